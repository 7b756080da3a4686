// The packer: the free space of one layout area as a set of maximal free rectangles, handed out in reading
// order and cut by every box placed, with margins, clearance, a chain of further layout areas and a twin
// packer that mirrors the page body and its footnote area into each other.
#pragma once

#include <cstdint>

#include "wasp/types.h"

// The free space starts as a plane much larger than any page: about 21,845 inches each way.
constexpr int32_t kPacker_PlaneEdge = 0x55555554;
constexpr int32_t kPacker_InitialCapacity = 8;

// Sort modes of a walk.
constexpr int32_t kPacker_TopLeft = 1;
constexpr int32_t kPacker_TopRight = 2;

// Modes of Packer_clear; any other value clears both sides.
constexpr int32_t kPacker_ClearLeft = 0;
constexpr int32_t kPacker_ClearRight = 1;
constexpr int32_t kPacker_ClearBoth = 2;

struct Packer_LayoutAreaNode {
  BoundingBox box;
  Packer_LayoutAreaNode *next;
};

struct Packer {
  BoundingBox layoutArea;
  // The layout area less the left, right and bottom margins and less max(top margin, clearance) at the top.
  BoundingBox contentBox;
  // The union of every placed box clipped to the layout area; {0, 0, 0, 0} until the first box.
  BoundingBox usedArea;
  BoundingBox *freeAreas;  // an entry of {0, 0, 0, 0} is dead
  int32_t capacity;
  int32_t count;
  int32_t sorted;
  int32_t sortMode;
  int32_t walkPosition;
  int32_t topCandidates;  // -1: recount before the next step
  int32_t lastCandidate;  // -1: none
  int32_t clearance;
  int32_t topMargin;
  BoundingBox walkResult;  // the clipped copy handed out by a walk
  int32_t overrunAllowed;
  int32_t startedNewLayoutArea;
  Packer_LayoutAreaNode *chainHead;
  Packer_LayoutAreaNode *chainCurrent;
  Packer *twin;  // not owned
  int32_t bodyTop;
  int32_t bodyBottom;
  int32_t contentBottom;
  int32_t twinTop;
};

// 0, or 1 when memory runs out (nothing then stays allocated).
long Packer_create(const BoundingBox *box, Packer **packer);
void Packer_destroy(Packer *packer);

void Packer_getMargins(const Packer *packer, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom);
void Packer_setMargins(Packer *packer, int32_t left, int32_t right, int32_t top, int32_t bottom);
int32_t Packer_getClearance(const Packer *packer);
void Packer_setClearance(Packer *packer, int32_t clearance);
long Packer_clear(Packer *packer, int32_t mode);

// A walk's area points at the packer's walk result: valid until the next walk step, clear or look-ahead.
BoundingBox *Packer_firstFreeArea(Packer *packer, BoundingBox **area, int32_t mode);
BoundingBox *Packer_nextFreeArea(Packer *packer, BoundingBox **area);
// Places a box, mirroring it into the twin; 0, or 1 when memory runs out.
long Packer_place(Packer *packer, const BoundingBox *box);
void Packer_dropFirstFreeArea(Packer *packer);
int32_t Packer_maxWidth(const Packer *packer);
int32_t Packer_topMaxWidth(const Packer *packer);
int Packer_moreSpaceOnLine(Packer *packer, const BoundingBox *line);

BoundingBox *Packer_getLayoutArea(Packer *packer);
void Packer_setLayoutArea(Packer *packer, const BoundingBox *box);
long Packer_addLayoutArea(Packer *packer, const BoundingBox *box);
void Packer_nextLayoutArea(Packer *packer, BoundingBox **box);
int Packer_hasStartedNewLayoutArea(Packer *packer);
int Packer_willStartNewLayoutArea(const Packer *packer);
long Packer_usedArea(Packer *packer, BoundingBox **box);
void Packer_setOverrun(Packer *packer, int32_t flag);
int32_t Packer_canOverrun(const Packer *packer);

void Packer_setTwin(Packer *packer, Packer *twin);
void Packer_setBodyTopAndBottom(Packer *packer, int32_t top, int32_t bottom);
int32_t Packer_getContentHeight(const Packer *packer);
int32_t Packer_getTwinTop(const Packer *packer);
