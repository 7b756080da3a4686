// The property modifier lists (grpprl) of a DOC file: the walker that splits a list of either file
// generation into its modifiers (sprms) and calls back for each, the containers a list stands in, the
// entry that applies every modifier of a container to the in-memory property records, the appliers of
// each property group and the small converters they share.
//
// A modifier is an opcode and its operand. Word 97 to 2003 lists have two-byte opcodes; Word 6 and 95 lists
// have one-byte opcodes, which the walker maps to the Word 97 form (or to one of this reader's own where the
// old operand differs), so that the appliers see one set of opcodes.
#pragma once

#include <cstdint>

struct wordDocInfo;
struct SEP;
struct PAP;
struct CHP;
struct TAP;
struct PIC;
struct SHD;
struct DTTM;
struct ANLV;

// ---- Error codes --------------------------------------------------------------------------------------------

// A null list or callback given to the walker.
constexpr long MSWord_Sprm_Err_BadArgument = 8;
// A container kind outside UpxListKind.
constexpr long MSWord_Err_ListKind = 3870;
// The FIB magic is neither generation's.
constexpr long MSWord_Err_SprmMagic = 3871;
// A modifier's group is none of the five; skipped when applying.
constexpr long MSWord_Err_SprmGroup = 3872;
// An opcode that its group's applier does not handle; skipped when applying.
constexpr long MSWord_Err_SprmNotHandled = 3873;
// An operand shorter than its opcode reads.
constexpr long MSWord_Err_SprmOperand = 3876;
// A picture border code above 3.
constexpr long MSWord_Err_PictureBorder = 3878;

// ---- Opcodes --------------------------------------------------------------------------------------------

// The property groups (sgc) and operand size classes (spra) of an opcode.
namespace msword_sgc {
constexpr uint32_t kParagraph = 1;
constexpr uint32_t kCharacter = 2;
constexpr uint32_t kPicture = 3;
constexpr uint32_t kSection = 4;
constexpr uint32_t kTable = 5;
}  // namespace msword_sgc
constexpr uint32_t MSWord_SpraVariable = 6;

// What the walker knows of one modifier.
struct SprmInfo {
  // The first operand byte; for a variable operand, the byte after its length byte or count.
  uint8_t *operand;
  uint16_t opcode;  // a Word 6 opcode as mapped
  uint32_t ispmd;
  uint32_t fSpec;
  uint32_t sgc;
  uint32_t spra;
  uint32_t size;  // of the operand, in bytes
};

// Fills info from the opcode alone (operand null, size 0 for a variable operand); 0, or 3872 when sgc is
// not 1 to 5 (the fields are filled all the same).
long MSWord_Sprm_sprmInitialise(uint16_t opcode, SprmInfo *info);

// The Word 97 opcode a Word 6 one-byte opcode maps to; 0xFFFF for none.
uint16_t MSWord_Sprm_word60Opcode(uint8_t opcode);
// The Word 97 opcode whose one-byte operand a single-modifier PRM carries (isprm 0 to 127); 0 for none.
uint16_t MSWord_Sprm_convertWord80Var1ToSprm(uint32_t isprm);

// ---- The walker -----------------------------------------------------------------------------------------

// Called for every modifier; setting *stop ends the walk with 0. The callback may write through the
// operand pointer: the bytes are the caller's.
typedef long (*MSWord_SprmCallback)(SprmInfo *info, uint32_t *stop, void *userData);

// Walks the length bytes of modifiers at list for the file generation of magic (the FIB's wIdent). 8 for a
// null list or callback, 0 for an empty list, 3871 for an unknown magic, else the callback's first non-zero
// result or 0. A list that ends inside a modifier ends quietly before it.
long MSWord_Sprm_traverseSprmInfo(uint8_t *list, uint32_t length, uint16_t magic, MSWord_SprmCallback callback,
                                  void *userData);

// ---- Applying containers ------------------------------------------------------------------------------------

// The containers of a list, with where its modifiers start and how many bytes they cover.
enum UpxListKind : int32_t {
  UpxList_StyleParagraph = 1,  // u16 cb, u16 istd, cb - 2 bytes
  UpxList_Papx = 2,            // u8 cw (Word 97: 0, then the real cw), u16 istd, 2cw - 2 bytes
  UpxList_ParagraphList = 3,   // u16 cb, cb bytes: a piece's, a Clx entry's or a Data-stream list
  UpxList_StyleCharacter = 6,  // u16 cb, cb bytes
  UpxList_Chpx = 7,            // u8 cb, cb bytes
  UpxList_CharacterList = 8,   // u16 cb, cb bytes: a piece's
  UpxList_Sepx = 11,           // u16 cb, cb bytes
  UpxList_SectionList = 12,    // u16 cb, cb bytes: a piece's
};

// Applies the modifiers of the container to the targets, any of which may be null. A PAPX (kind 2) first
// puts its paragraph style's properties into pap. 3870 for another kind; 0 for a null container or when
// every target is null; modifiers of other groups and opcodes no applier handles are skipped; any other
// error of an applier ends the walk and is returned. The container must hold the bytes its count says.
long MSWord_Sprm_applyUpxList(SEP *sep, PAP *pap, CHP *chp, TAP *tap, PIC *pic, int32_t kind, const uint8_t *container,
                              wordDocInfo *docInfo);

// ---- The appliers -------------------------------------------------------------------------------------------

// Each changes its record by one modifier: 0, 3873 (opcode not handled), 3876 (operand too short, the
// record unchanged) or a nested call's error.
long MSWord_Sprm_CharacterSprmCHP(const SprmInfo *info, CHP *chp, wordDocInfo *docInfo);
// The paragraph applier also takes the row's properties, for a paragraph list kept in the Data stream; 1
// when that list cannot be held in memory.
long MSWord_Sprm_ParagraphSprmPAP(const SprmInfo *info, PAP *pap, TAP *tap, wordDocInfo *docInfo);
long MSWord_Sprm_SectionSprmSEP(const SprmInfo *info, SEP *sep, wordDocInfo *docInfo);
long MSWord_Sprm_TableSprmTAP(const SprmInfo *info, TAP *tap, wordDocInfo *docInfo);
long MSWord_Sprm_PictureSprmPIC(const SprmInfo *info, PIC *pic, wordDocInfo *docInfo);

// Applies one of the toggled character flags (bold, italic, strike, outline, shadow, small caps, caps,
// hidden, and the right-to-left bold and italic): below 0x80 the operand is the value; 0x80 takes the
// value the run's styles give, 0x81 its opposite. 0 or 3876, or the style application's error.
long MSWord_Sprm_readSingleBitProperty(wordDocInfo *docInfo, CHP *chp, const SprmInfo *info);

// ---- Converters -----------------------------------------------------------------------------------------

void MSWord_Sprm_setDTTM(uint32_t value, DTTM *dttm);
// Splits a two-byte shading into its foreground and background colour indexes and its pattern.
void MSWord_Sprm_setSHD(uint16_t value, SHD *shd);
// An ANLV of the file (16 bytes) into the record.
void MSWord_Sprm_setANLV(const uint8_t *source, ANLV *anlv);
// The number of trailing zero bits; 32 for 0.
uint32_t ctz(uint32_t value);
