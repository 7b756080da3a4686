// Helpers the Office Art reader's files share: bounded reads of record bodies and little-endian fields.
#pragma once

#include <cstdint>

#include "vml/escher_record.h"

struct Escher;
struct Escher_Drawing;

namespace escher {

// Record types the reader and the copier know.
enum : uint32_t {
  kDggContainer = 0xF000,
  kBStoreContainer = 0xF001,
  kDgContainer = 0xF002,
  kSpgrContainer = 0xF003,
  kSpContainer = 0xF004,
  kSolverContainer = 0xF005,
  kDgg = 0xF006,
  kBse = 0xF007,
  kDg = 0xF008,
  kSpgr = 0xF009,
  kSp = 0xF00A,
  kOpt = 0xF00B,
  kClientTextbox = 0xF00D,
  kChildAnchor = 0xF00F,
  kClientAnchor = 0xF010,
  kClientData = 0xF011,
  kTertiaryOpt = 0xF122,
};

// The FBSE's fixed part: btWin32, btMacOS, the 16-byte id, tag, size, reference count, foDelay and 4 more
// bytes; a blip record that the entry carries follows it.
constexpr uint32_t kBseFixedBytes = 36;
constexpr uint32_t kBseSizeAt = 20;
constexpr uint32_t kBseOffsetAt = 28;
// foDelay of an entry whose blip is nowhere.
constexpr uint32_t kNoBlipOffset = 0xFFFFFFFF;

// 0 when the stream holds n more bytes from its position, else the error a read of them would give.
long checkHeld(const Escher_stream *stream, uint64_t n);
// Reads n bytes into new engine memory (null for n = 0), after checking that the stream holds them.
long readBody(Escher_stream *stream, uint32_t n, uint8_t **body);

// The instance of a blip record of the blip type that carries one 16-byte id (the instance with its lowest
// bit flipped carries two); 0 for a type that has no blip record.
uint32_t blipInstance(uint32_t blipType);
// Whether blips of the type are bitmaps for the image decoders (JPEG, PNG, DIB and CMYK JPEG), which carry a
// tag byte before their data, rather than metafiles.
bool isBitmapBlip(uint32_t blipType);

// The bytes the image decoders are given for a bitmap blip's data, in new engine memory: a DIB (blip type
// 7) gets the BMP file header it is stored without, any other bitmap is copied. Null when out of memory.
uint8_t *bitmapFile(uint32_t blipType, const uint8_t *data, uint32_t length, uint32_t *fileLength);

// A drawing with room for `room` shapes, zeroed; null when out of memory.
Escher_Drawing *allocateDrawing(uint32_t room);
// Reads the group or shape container whose header has just been read as the top group of the drawing, its
// shapes at depth 0 and below; any other record is left unread.
long readTopGroup(Escher *reader, Escher_Drawing *drawing, const Escher_RecordHeader *header);

inline uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline void putLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace escher
