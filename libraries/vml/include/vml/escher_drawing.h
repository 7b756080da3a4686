// The records of an Office Art drawing in memory: the drawing with its shapes, and each shape's type, flags,
// anchors, property set and the host format's raw client records.
#pragma once

#include <cstdint>

#include "vml/escher_record.h"

struct Escher_Properties;

// Shape flags: the low 12 bits of the shape record's flag word. Bits 12 to 15 never come from a file.
enum : uint16_t {
  Escher_ShapeFlag_Group = 0x001,
  Escher_ShapeFlag_Child = 0x002,
  Escher_ShapeFlag_Patriarch = 0x004,
  Escher_ShapeFlag_Deleted = 0x008,
  Escher_ShapeFlag_OleShape = 0x010,
  Escher_ShapeFlag_HaveMaster = 0x020,
  Escher_ShapeFlag_FlipH = 0x040,
  Escher_ShapeFlag_FlipV = 0x080,
  Escher_ShapeFlag_Connector = 0x100,
  Escher_ShapeFlag_HaveAnchor = 0x200,
  Escher_ShapeFlag_Background = 0x400,
  Escher_ShapeFlag_HaveShapeType = 0x800,
};
constexpr uint16_t Escher_ShapeFlag_FileBits = 0x0FFF;

// A client record's body as the host format's bytes: owned, or filled by the host when the record is empty.
struct Escher_ClientRecord {
  uint8_t *data;
  uint32_t length;
};

// One entry of a tertiary property table: the opid as stored (id and the two flag bits) and its op.
struct Escher_TertiaryPair {
  uint16_t opid;
  int32_t op;
};

struct Escher_Shape {
  uint32_t type;  // the shape record's instance
  uint32_t id;    // spid
  uint16_t flags;
  // The child anchor as 16.16 fractions of the parent group's coordinate box.
  int32_t x, y, width, height;
  // The child anchor record as read.
  int32_t anchorLeft, anchorTop, anchorRight, anchorBottom;
  // A group shape's coordinate box.
  int32_t groupLeft, groupTop, groupRight, groupBottom;
  Escher_Properties *properties;  // owned, or NULL
  Escher_ClientRecord clientTextbox;
  Escher_ClientRecord clientData;
  Escher_ClientRecord clientAnchor;
  Escher_ClientRecord tertiaryOptions;
  Escher_RecordHeader tertiaryHeader;  // of the tertiary property table, its length included
  uint32_t tertiaryPairCount;
  Escher_TertiaryPair *tertiaryPairs;  // owned
  // The nesting level: a group's own shape stands at the level of its siblings, its children one deeper.
  int32_t depth;
};

// A solver container kept raw.
struct Escher_SolverBlock {
  Escher_SolverBlock *next;
  Escher_RecordHeader header;
  uint32_t length;
  uint8_t *bytes;  // owned
};

struct Escher_Drawing {
  uint32_t id;           // the drawing record's instance
  uint32_t lastShapeId;  // spidCur
  Escher_SolverBlock *solvers;
  uint32_t shapeCapacity;
  int32_t shapeCount;
  Escher_Shape background;
  Escher_Shape *shapes;
};
