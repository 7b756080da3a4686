// The property modifier lists (grpprl) of a DOC file as the reader applies them: the containers a list
// stands in and the entry that applies every modifier of a container to the in-memory property records.
#pragma once

#include <cstdint>

struct wordDocInfo;
struct SEP;
struct PAP;
struct CHP;
struct TAP;
struct PIC;

// The containers of a list, with where its modifiers start and how many bytes they cover.
enum UpxListKind : int32_t {
  UpxList_StyleParagraph = 1,   // u16 cb, u16 istd, cb - 2 bytes
  UpxList_Papx = 2,             // u8 cw (Word 97: 0, then the real cw), u16 istd, 2cw - 2 bytes
  UpxList_ParagraphList = 3,    // u16 cb, cb bytes: a piece's, a Clx entry's or a Data-stream list
  UpxList_StyleCharacter = 6,   // u16 cb, cb bytes
  UpxList_Chpx = 7,             // u8 cb, cb bytes
  UpxList_CharacterList = 8,    // u16 cb, cb bytes: a piece's
  UpxList_Sepx = 11,            // u16 cb, cb bytes
  UpxList_SectionList = 12,     // u16 cb, cb bytes: a piece's
};

// Applies the modifiers of the container to the targets, any of which may be null; a null container
// applies nothing.
long MSWord_Sprm_applyUpxList(SEP *sep, PAP *pap, CHP *chp, TAP *tap, PIC *pic, int32_t kind, const uint8_t *container,
                              wordDocInfo *docInfo);
// The Word 97 opcode whose one-byte operand a single-modifier PRM carries (isprm 0 to 127); 0 for none.
uint16_t MSWord_Sprm_convertWord80Var1ToSprm(uint32_t isprm);
