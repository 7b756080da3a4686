// Script shapers: routines that rewrite the characters of one script into the order and forms the font's
// OpenType lookups expect, before the characters are mapped to glyphs, and mark characters with exclusion
// bits in their font-index words. They are kept as blocks in a small registry of the font state, sorted by
// the first code point of their range; for a text the first block whose test accepts it shapes it.
//
// The registry is changed only while the font engine starts up or its locale changes, with the font-state
// mutex held; shaping runs inside font calls that hold the same mutex.
#pragma once

#include <cstdint>

struct Shaper_Block;

// Whether the block shapes the text (1) or not (0).
typedef int (*Shaper_TestFn)(const Shaper_Block *block, const char16_t *chars, int32_t count);
// Rewrites count source characters into out (at most capacity written) and answers the length of the
// complete output, also when it did not fit. glyphs (one slot per output position, or NULL) and glyphCount
// let the shaper drop positions: a dropped position's slot becomes 0xFFFF and the count goes down by one.
// fontIndices receive the exclusion bits of the high byte, one word per output position (or NULL).
typedef int32_t (*Shaper_ReorderFn)(const Shaper_Block *block, const char16_t *chars, char16_t *out, uint16_t *glyphs,
                                    int32_t count, int32_t *glyphCount, uint16_t *fontIndices, int32_t capacity);

struct Shaper_Block {
  uint32_t size;  // of the record; the whole record is copied into the registry
  uint32_t id;
  uint16_t first, last;  // code-point range of the script, inclusive
  Shaper_TestFn test;    // NULL: every text
  Shaper_ReorderFn reorder;
  const void *data;  // the block's class table, or NULL
};

constexpr int32_t Shaper_MaxBlocks = 14;

struct Shaper_Registry {
  int32_t count;
  Shaper_Block blocks[Shaper_MaxBlocks];
};

// Block ids of this system.
constexpr uint32_t Shaper_Id_Devanagari = 6;
constexpr uint32_t Shaper_Id_Hebrew = 13;
constexpr uint32_t Shaper_Id_JaJp = 14;

// Exclusion bits the Indic reorder sets in the high byte of a font-index word.
constexpr uint16_t Shaper_Mark_Reph = 0x0100;
constexpr uint16_t Shaper_Mark_Below = 0x0200;
constexpr uint16_t Shaper_Mark_PreBase = 0x0400;
constexpr uint16_t Shaper_Mark_PostBase = 0x0800;
constexpr uint16_t Shaper_Mark_Base = 0x1000;

// An empty registry in an empty holder (an existing one stays): 1, or 0 without a holder or memory.
int Shaper_register(Shaper_Registry **holder);
void Shaper_deregister(Shaper_Registry **holder);
// 0 when the registry is missing or full; 1 without change when a block of that id is present; otherwise
// the block is copied in before the first block whose first code point is not below its own.
int Shaper_addBlock(Shaper_Registry *registry, const Shaper_Block *block);
void Shaper_removeBlock(Shaper_Registry *registry, uint32_t id);
const Shaper_Block *Shaper_getBlock(const Shaper_Registry *registry, const char16_t *chars, int32_t count);
// 1 when some character other than U+0020 lies in the block's range.
int Shaper_test(const Shaper_Block *block, const char16_t *chars, int32_t count);

int Shaper_Deva_register(Shaper_Registry *registry);
int Shaper_Hebr_register(Shaper_Registry *registry);
// With the engine locale "ja-jp" (any case) adds the yen block; otherwise removes it and answers 1.
int Shaper_JaJp_register(Shaper_Registry *registry);

int32_t Shaper_Indic_reorder(const Shaper_Block *block, const char16_t *chars, char16_t *out, uint16_t *glyphs,
                             int32_t count, int32_t *glyphCount, uint16_t *fontIndices, int32_t capacity);
int32_t Shaper_Hebr_reorder(const Shaper_Block *block, const char16_t *chars, char16_t *out, uint16_t *glyphs,
                            int32_t count, int32_t *glyphCount, uint16_t *fontIndices, int32_t capacity);
int32_t Shaper_JaJp_reorder(const Shaper_Block *block, const char16_t *chars, char16_t *out, uint16_t *glyphs,
                            int32_t count, int32_t *glyphCount, uint16_t *fontIndices, int32_t capacity);
