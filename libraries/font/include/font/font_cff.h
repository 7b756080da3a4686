// CFF fonts: the tables of a "CFF " table (INDEXes, DICTs, the Top and Private DICTs, charsets, encodings,
// FDSelect), the font record with its font DICTs and unpacked subroutines, the Type 2 charstring
// interpreter that turns a glyph into a cubic outline, and the OpenType glue that serves a font's outlines.
//
// Every reader works on a stream over the CFF data alone, positioned by absolute offsets within it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"

struct EStream;
struct Font_Outline;
struct PDF2UnicodeMap;
struct WenaxContext;
struct Font_TrueType_Info_Table;

// Error codes.
constexpr long CFF_Err_NoCharstring = 3328;     // a glyph without a charstring; name data ending early
constexpr long CFF_Err_IndexLimit = 3330;       // an INDEX passes its limit
constexpr long CFF_Err_IndexOffSize = 3331;     // an INDEX offSize outside 1 to 4
constexpr long CFF_Err_IndexElement = 3334;     // INDEX element number out of range
constexpr long CFF_Err_IndexOrder = 3335;       // INDEX element offsets out of order or beyond the INDEX
constexpr long CFF_Err_DictOperands = 3336;     // more than 48 DICT operands
constexpr long CFF_Err_DictEnds = 3337;         // DICT data ends inside an item
constexpr long CFF_Err_DictOperand = 3338;      // wrong operand count or a real operand for a DICT operator
constexpr long CFF_Err_TopDictOperator = 3339;  // a Top DICT operator outside its table
constexpr long CFF_Err_NoCharStrings = 3340;    // the font has no CharStrings
constexpr long CFF_Err_NoCharset = 3341;        // no charset (building a font from outlines)
constexpr long CFF_Err_PrivateOperator = 3343;  // a Private DICT operator it does not accept
constexpr long CFF_Err_DataEnds = 3344;         // subroutine or charstring data ends early
constexpr long CFF_Err_Operands = 3345;         // too few or a wrong number of charstring operands
constexpr long CFF_Err_Transient = 3346;        // a transient array index outside 0 to 31
constexpr long CFF_Err_StackOverflow = 3347;    // stack overflow in dup, random, index or roll
constexpr long CFF_Err_RollCount = 3348;        // roll with a negative count
constexpr long CFF_Err_Subroutine = 3349;       // a subroutine outside the set, empty, nested too deep
constexpr long CFF_Err_Return = 3350;           // return outside a subroutine
constexpr long CFF_Err_Charstring = 3351;       // no charstring operator, a number cut off, a full stack
constexpr long CFF_Err_FDSelectEnds = 3352;     // FDSelect data ends early
constexpr long CFF_Err_FDSelectGlyph = 3353;    // FDSelect glyph out of range, or no such font DICT
constexpr long CFF_Err_FDSelectRanges = 3354;   // FDSelect format 3 ranges invalid
constexpr long CFF_Err_FDSelectFormat = 3355;   // FDSelect format other than 0 and 3
constexpr long CFF_Err_FontDictPrivate = 3356;  // a font DICT without a Private DICT
constexpr long CFF_Err_NoPrivate = 3357;        // a non-CID font without a Private DICT
constexpr long CFF_Err_CharsetGlyph = 3358;     // charset glyph out of range
constexpr long CFF_Err_CharsetFormat = 3359;    // charset format other than 0, 1 and 2
constexpr long CFF_Err_CharsetEnds = 3360;      // charset data ends early
constexpr long CFF_Err_StandardString = 3361;   // a standard string's SID given to sid2string
constexpr long CFF_Err_StringIndex = 3362;      // SID beyond the String INDEX
constexpr long CFF_Err_StringEnds = 3363;       // string data ends early
constexpr long CFF_Err_EncodingCount = 3365;    // encoding codes for more glyphs than the font has
constexpr long CFF_Err_EncodingFormat = 3366;   // encoding format other than 0 and 1
constexpr long CFF_Err_EncodingEnds = 3367;     // encoding data ends early
constexpr long CFF_Err_NoGlyphNames = 3371;     // building a font from a non-CID font without a glyph-name map
constexpr long CFF_Err_Real = 3372;             // invalid real number

// Limits.
constexpr int32_t CFF_Dict_MaxOperands = 48;
constexpr int32_t CFF_Charstring_MaxStack = 48;
constexpr int32_t CFF_Charstring_TransientSize = 32;
// Deepest subroutine nesting, as the Type 2 format sets it.
constexpr int32_t CFF_Charstring_MaxDepth = 10;
// Most charstring bytes one glyph may run, subroutines counted each time they are called: calls can
// multiply the work of a small font without bound. Every glyph of the URW and Noto CJK fonts runs under
// 8 KB; beyond this a glyph fails with CFF_Err_Subroutine.
constexpr int64_t CFF_Charstring_MaxBytesRun = 256 * 1024;
// Most charstring bytes that building a font from a whole CFF font may run, per byte of the CFF data: each
// glyph keeps its own limit above, and many small glyphs calling the same subroutines would otherwise run
// that limit each. A font built past it fails with CFF_Err_Subroutine.
constexpr int64_t CFF_Interpret_MaxBytesRunPerByte = 64;
// The first standard string's SID after the 391 predefined ones.
constexpr uint32_t CFF_StandardStrings = 391;

// --- INDEX.
struct CFF_Index {
  EStream *stream;
  uint32_t start;
  int32_t limit;     // the end of the data it may use
  int32_t offSize;   // 1 to 4; -1 when empty
  uint32_t offsets;  // start + 3
  int64_t base;      // start + 2 + offSize * (count + 1); -1 when empty
  int32_t count;
  uint32_t end;
};
long CFF_Index_initialise(CFF_Index *index, EStream *stream, int64_t start, int64_t limit);
long CFF_Index_process(CFF_Index *index);
int32_t CFF_Index_count(const CFF_Index *index);
long CFF_Index_index(CFF_Index *index, int32_t i, uint32_t *start, uint32_t *end);
uint32_t CFF_Index_end(const CFF_Index *index);
// Walk the element starts in order: *cursor is the element number reached.
long CFF_Index_getFirstAddress(CFF_Index *index, int32_t *cursor, uint32_t *address);
long CFF_Index_getNextAddress(CFF_Index *index, int32_t *cursor, uint32_t *address);

// --- DICT.
struct CFF_Dict;
typedef long (*CFF_Dict_HandlerFn)(CFF_Dict *dict);
struct CFF_Dict_Operand {
  int32_t isReal;
  int32_t value;  // or the bits of a float
};
struct CFF_Dict {
  CFF_Dict_HandlerFn handler;
  void (*destroy)(CFF_Dict *dict);
  EStream *stream;
  uint32_t start, end;
  int32_t operandCount;
  CFF_Dict_Operand operands[CFF_Dict_MaxOperands];
  int32_t op;  // 0 to 21, or 256 + b for 12 b
};
long CFF_Dict_initialise(CFF_Dict *dict, EStream *stream, uint32_t start, uint32_t end);
long CFF_Dict_process(CFF_Dict *dict);
void CFF_Dict_finalise(CFF_Dict *dict);
float CFF_Dict_operandValue(const CFF_Dict_Operand &operand);

// --- Charset, encoding, FDSelect.
struct CFF_Charset {
  EStream *stream;
  uint32_t offset;
  int32_t glyphCount;
  uint16_t *sids;
};
long CFF_Charset_initialise(CFF_Charset *charset, EStream *stream, uint32_t offset);
long CFF_Charset_process(CFF_Charset *charset, int32_t glyphCount);
long CFF_Charset_index(const CFF_Charset *charset, int32_t glyph, uint16_t *sid);
void CFF_Charset_finalise(CFF_Charset *charset);

struct CFF_Encoding {
  EStream *stream;
  uint32_t offset;
  const CFF_Charset *charset;
  int32_t glyphCount;
  uint16_t *codes;  // custom encodings only
};
long CFF_Encoding_initialise(CFF_Encoding *encoding, EStream *stream, uint32_t offset);
long CFF_Encoding_process(CFF_Encoding *encoding, const CFF_Charset *charset, int32_t glyphCount);
// The Unicode value of each code: the predefined encodings, and for a custom one the Unicode value of each
// coded glyph's name: standard strings by their table, custom strings read from the String INDEX and taken
// through the glyph-name map (a PDF2UnicodeMap, which hands out private-use codes; without one, 0).
long CFF_Encoding_fillArray(const CFF_Encoding *encoding, const CFF_Index *strings, const void *glyphNames,
                            char16_t out[256]);
void CFF_Encoding_finalise(CFF_Encoding *encoding);

struct CFF_FDSelect {
  EStream *stream;
  uint32_t offset;
  int32_t glyphCount;
  uint8_t *fds;
};
long CFF_FDSelect_initialise(CFF_FDSelect *fdselect, EStream *stream, uint32_t offset);
long CFF_FDSelect_process(CFF_FDSelect *fdselect, int32_t glyphCount);
long CFF_FDSelect_index(const CFF_FDSelect *fdselect, int32_t glyph, int32_t *fd);
void CFF_FDSelect_finalise(CFF_FDSelect *fdselect);

// --- Private DICT.
struct CFF_PrivateDict {
  CFF_Dict dict;
  int32_t subrsPresent;
  CFF_Index subrs;
  int32_t defaultWidthX, nominalWidthX;
};
long CFF_PrivateDict_create(EStream *stream, uint32_t start, uint32_t end, CFF_PrivateDict **dict);
long CFF_PrivateDict_process(CFF_PrivateDict *dict);
void CFF_PrivateDict_destroy(CFF_PrivateDict *dict);
void CFF_PrivateDict_getWidths(const CFF_PrivateDict *dict, int32_t *defaultWidthX, int32_t *nominalWidthX);
CFF_Index *CFF_PrivateDict_getSubrs(CFF_PrivateDict *dict);

// --- Top DICT.
struct CFF_ROS {
  int32_t registry, ordering, supplement;
};
struct CFF_TopDict {
  CFF_Dict dict;
  int32_t charsetPresent;
  CFF_Charset charset;
  int32_t encodingPresent;
  CFF_Encoding encoding;
  int32_t charStringsPresent;
  CFF_Index charStrings;
  CFF_PrivateDict *priv;
  int32_t fdArrayPresent;
  CFF_Index fdArray;
  int32_t fdSelectPresent;
  CFF_FDSelect fdSelect;
  int32_t rosPresent;
  CFF_ROS ros;
  int32_t designSize;
  float matrix[6];
  int32_t matrixPresent;
};
long CFF_TopDict_create(EStream *stream, uint32_t start, uint32_t end, CFF_TopDict **dict, int32_t designSize);
long CFF_TopDict_process(CFF_TopDict *dict);
void CFF_TopDict_destroy(CFF_TopDict *dict);
CFF_Index *CFF_TopDict_charStrings(CFF_TopDict *dict);
CFF_PrivateDict *CFF_TopDict_getPrivateDict(CFF_TopDict *dict);
CFF_FDSelect *CFF_TopDict_getFDSelect(CFF_TopDict *dict);
CFF_Index *CFF_TopDict_getFDArray(CFF_TopDict *dict);
CFF_Charset *CFF_TopDict_getCharset(CFF_TopDict *dict);
CFF_Encoding *CFF_TopDict_getEncoding(CFF_TopDict *dict);
const CFF_ROS *CFF_TopDict_getROS(const CFF_TopDict *dict);
int32_t CFF_TopDict_getDesignSize(const CFF_TopDict *dict);
int CFF_TopDict_getTransformationMatrix(const CFF_TopDict *dict, float matrix[6]);
int CFF_TopDict_hasTransformationMatrix(const CFF_TopDict *dict);
void CFF_TopDict_adjustDesignSize(CFF_TopDict *dict, int32_t size);
void CFF_TopDict_composeTransformationMatrix(CFF_TopDict *dict, const float outer[6], int32_t outerDesignSize);

// --- Subroutines and font DICTs.
struct CFF_Subr {
  const uint8_t *bytes;
  int32_t length;
};
struct CFF_Subrs {
  CFF_Subr *entries;
  uint8_t *block;
  int32_t count;
};
void CFF_Subrs_initialise(CFF_Subrs *subrs);
void CFF_Subrs_finalise(CFF_Subrs *subrs);

struct CFF_FontDict {
  int32_t defaultWidthX, nominalWidthX;
  float matrix[6];
  CFF_Subrs local;
  CFF_Subrs global;  // the font record's, not owned
  // Where the local subroutines' INDEX starts, and whether they are an earlier font DICT's (not owned).
  uint32_t localStart;
  int32_t sharesLocal;
};

struct CFF {
  EStream *stream;
  CFF_Index names, topDicts, strings, globalSubrIndex;
  CFF_Subrs globalSubrs;
  uint8_t hdrSize, offSize;
  char **fontNames;
  int32_t fontNameCount;
  CFF_TopDict *top;
  CFF_Index *charStrings;
  CFF_FDSelect *fdSelect;
  uint8_t *buffer;
  uint32_t bufferSize;
  CFF_FontDict *fontDicts;
  int32_t fontDictCount;
  int64_t *runBudget;  // while a whole font is built: the charstring bytes it may still run
};

long CFF_create(EStream *stream, CFF **cff);
long CFF_loadTable(CFF *cff);
long CFF_getOutline(CFF *cff, uint16_t glyph, Font_Outline **outline);
// As CFF_getOutline, also giving the smallest x (the left side bearing) and the advance width.
long CFF_getOutlineMetrics(CFF *cff, uint16_t glyph, Font_Outline **outline, int32_t *smallestX, int32_t *advance);
void CFF_destroy(CFF *cff);
long CFF_fontList(CFF *cff, const char *const **names, int32_t *count);
// The text of a custom string (SID 391 on), NUL-terminated, the caller's to free with Pal_Mem_free.
long sid2string(CFF *cff, uint32_t sid, char **text);

// A built font (Font_Forge) of every glyph of font fontIndex, registered in the embedded-font registry and
// handed to the caller with a reference of its own. Characters are CID + 1 for CID fonts (with
// useCidCharset, the Unicode value of the CID through the charset of the font's ordering) and the Unicode
// values of the glyph names of other fonts, which need the glyph-name map (3371 without one). Glyphs without
// a charstring, or whose character is 0, are left out. A non-CID font's 256 code-to-Unicode entries go to *unicode (the caller's to
// free) when it is given. Called without the font-state mutex, which it takes around each step of the build.
long CFF_interpret(CFF *cff, int32_t fontIndex, WenaxContext *ctx, uint32_t value, PDF2UnicodeMap *glyphNames,
                   Font_Object **forge, char16_t **unicode, int useCidCharset);

long CFF_Charstring_interpret(Font_Outline *outline, const uint8_t *bytes, uint32_t length,
                              const CFF_FontDict *fontDict, int32_t *smallestX, int32_t *advance);

// --- The OpenType glue: the CFF layer's operations of the sfnt loader.
long Font_OpenType_loadCff(Font_Object *font, Font_TrueType_Info_Table *info);
long Font_OpenType_Cff_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline);
void Font_OpenType_destroyCff(Font_Object *font);
