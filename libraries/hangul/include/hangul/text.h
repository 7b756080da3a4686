// HWP paragraph text: the UTF-16 text split into spans (text, tabs, special spaces, Wingdings characters and
// the eight-unit control blocks), each span given the character shape of its run and the colour of its
// highlight, the spans converted into span groups or handed to the control readers, and the character
// clean-up and tests that the HWPX importer shares.
#pragma once

#include <cstdint>

struct Edr_Object;
struct Hangul_DocInfo;
struct Hangul_SectionContent;

// The kinds of span.
enum : uint32_t {
  Hangul_SpanKind_None = 0,
  Hangul_SpanKind_Text = 1,
  Hangul_SpanKind_Tab = 2,
  Hangul_SpanKind_Table = 3,
  Hangul_SpanKind_Drawing = 4,
  Hangul_SpanKind_Section = 5,
  Hangul_SpanKind_Columns = 6,
  Hangul_SpanKind_Header = 7,
  Hangul_SpanKind_Footer = 8,
  Hangul_SpanKind_AutoNumber = 9,
  Hangul_SpanKind_PageNumberPos = 10,
  Hangul_SpanKind_NewNumber = 11,
  Hangul_SpanKind_PageHiding = 12,
  Hangul_SpanKind_Equation = 13,
};
constexpr uint32_t Hangul_SpanKindCount = 14;

// A control block: the unit, six units of data, the unit again.
constexpr uint32_t Hangul_ControlBlockUnits = 8;
// A range tag whose top byte is this is a highlight with the colour in its low 24 bits.
constexpr uint32_t Hangul_RangeTag_Highlight = 1;
constexpr uint32_t Hangul_LineSegmentBytes = 36;
constexpr uint32_t Hangul_LineSegment_Width = 7;  // the u32 of the segment width

// Control ids: four characters with the first in the top byte.
constexpr uint32_t Hangul_ctrlId(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

struct Hangul_Span {
  uint32_t start;
  uint32_t length;
  uint32_t controlIndex;
  uint32_t charShape;
  uint32_t wingdings;
  uint8_t highlight[4];  // red, green, blue, alpha
  uint32_t highlighted;
  Hangul_Span *previous;
  Hangul_Span *next;
};

// What the paragraph readers hand on: the parent (the paragraph group for its text), the nesting level,
// the document information and the paragraph's records; and whether the paragraph is known to hold text
// already, which once found stays so.
struct Hangul_ParagraphRequest {
  Edr_Object *parent;
  uint32_t level;
  Hangul_DocInfo *info;
  Hangul_SectionContent *content;
  int holdsText;
};

typedef long (*Hangul_TextSplitFn)(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                                   const Hangul_SectionContent *content);
typedef long (*Hangul_TextConvertFn)(Hangul_ParagraphRequest *request, Hangul_Span *list, char16_t *text,
                                     uint32_t count);
// A control reader: the paragraph group, the control header record, the end of the paragraph's records,
// the level of the paragraph's children and the document information.
typedef long (*Hangul_ControlFn)(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                                 Hangul_DocInfo *info);

// The readers of the control spans by kind; a kind whose reader is not installed is passed over.
struct Hangul_ControlReaders {
  Hangul_ControlFn readers[Hangul_SpanKindCount];
};
Hangul_ControlReaders *Hangul_controlReaders(void);

long Hangul_Text_Std_parse(Edr_Object *paragraph, Hangul_SectionContent *content, uint32_t level, Hangul_DocInfo *info,
                           Hangul_TextSplitFn split, Hangul_TextConvertFn convert);
long Hangul_Text_Std_chopText(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                              const Hangul_SectionContent *content);
long Hangul_Text_Std_chopControlBlock(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                                      const Hangul_SectionContent *content);
long Hangul_Text_Std_chopStyle(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                               const Hangul_SectionContent *content);
long Hangul_Text_Std_chopHighlight(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                                   const Hangul_SectionContent *content);
long Hangul_Text_Std_convertSpanToEdr(Hangul_ParagraphRequest *request, Hangul_Span *list, char16_t *text,
                                      uint32_t count);
uint32_t Hangul_Text_Std_checkBufferType(const char16_t *first, const char16_t *end);
long Hangul_Text_Std_addText(Hangul_ParagraphRequest *request, Hangul_Span *span, char16_t *text);

// The span list ends with an empty marker, which the list pointer names.
long Hangul_Span_initialise(Hangul_Span **list);
void Hangul_Span_finalise(Hangul_Span **list);
Hangul_Span *Hangul_Span_getHead(Hangul_Span *span);
long Hangul_Span_pushBack(Hangul_Span *list, Hangul_Span *span);
long Hangul_Span_pushBackSimple(Hangul_Span *list, uint32_t start, uint32_t length, uint32_t controlIndex);
long Hangul_Span_insert(Hangul_Span *span, Hangul_Span *fresh);

long Hangul_Chopper_controlBlock(Hangul_Span *list, char16_t *first, char16_t *end);
long Hangul_Chopper_fontStyle(Hangul_Span *list, const uint8_t *firstRun, const uint8_t *end);
long Hangul_Chopper_highlightStyle(Hangul_Span *list, const uint8_t *firstTag, const uint8_t *end);

void Hangul_Util_setMatchingText(char16_t *units, uint32_t count);
void Hangul_Util_substituteSurrogatePairs(char16_t *units, uint32_t count);
int Hangul_Util_isControlBlock(char16_t unit);
int Hangul_Util_isControlBlockHasProperty(char16_t unit);
int Hangul_Util_isSingleControlChar(char16_t unit);
int Hangul_Util_isWingdingsChar(char16_t unit);
int Hangul_Util_isSymbolChar(char16_t unit);
