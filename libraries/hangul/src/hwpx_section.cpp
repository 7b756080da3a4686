// The HWPX section parts: the section root, paragraphs, runs and text with their symbol and Wingdings runs,
// full-width spaces, line breaks, tabs and the marker pen, and the page of the section properties.
#include <cstring>
#include <iterator>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_drawing.h"
#include "hangul/pagesetup.h"
#include "hangul/paragraph.h"
#include "hangul/tables.h"
#include "hwpx_internal.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

using hwpx_internal::importOf;

namespace {

// Held in a paragraph's charIndex when no line feed is owed at its end. createParagraph starts
// with it, runStart replaces it with the run's index, and text() puts it back when character data
// arrives, so endParagraph can tell a paragraph whose runs had no text.
constexpr int32_t kNoCharIndex = -1;
constexpr uint32_t kNoCharStyle = 8;  // the style a run gets when the header has no character properties
constexpr const char16_t *kWingdings = u"Wingdings";

using Run = HwpML_Run;

// The record of an open t element, sized in HwpML_Parser_Tables_t_create. It carries the marker
// pen from markpenBegin to the text pieces that follow in the same t. penColour has a meaning only
// while pen is nonzero.
struct TextScratch {
  uint32_t pen;
  uint32_t penColour;
};

// The record of an open secPr. secPrStart notes the paragraph, pagePrStart and marginStart fill
// the page in place, and pagePrEnd turns the result into a style rule.
struct PageScratch {
  HwpML_Paragraph *paragraph;
  Hwpx_PageDef page;
};

uint32_t tag(uint32_t slot, const char *name) { return Owpml_tagIdOf(slot, name); }

// The user data of the nearest ancestor (the frame itself included) that is the element, at most n up.
template <class T>
T *nearest(HwpML_ParserFrame *frame, uint32_t tagId, int n) {
  // The limit counts steps, not frames: n = 1 looks at the frame and its parent. A t therefore
  // reaches its run with 1, and a child of t needs 2. The bound also keeps a handler from picking
  // up a matching element further out.
  for (int i = 0; i <= n && frame != nullptr; ++i, frame = HwpML_Parser_parent(frame)) {
    if (HwpML_Parser_tagId(frame) == tagId) return hwpx_internal::recordAt<T>(frame, 0);
  }
  return nullptr;
}

// The tag id is looked up on the first call and kept for the life of the process, so the id of
// "run" must not change from one parse to the next.
Run *runOf(HwpML_ParserFrame *frame, int n) {
  static const uint32_t id = tag(Owpml_Ns_Paragraph, "run");
  return nearest<Run>(frame, id, n);
}

// ---- Text clean-up and character classes -------------------------------------------------------------------

bool isSymbolChar(char16_t c) { return c >= 0x25A0 && c <= 0x25FF; }
// The low byte of such a character is the code sent to the Wingdings font: text() turns 0xF0FC
// into 0x00FC before the group is made.
bool isWingdingsChar(char16_t c) { return c >= 0xF000 && c <= 0xF0FF; }

// The HWP text clean-up: spaces at a line start become no-break spaces, a few marks are replaced, and
// supplementary characters become a character and a zero-width joiner.
void setMatchingText(char16_t *units, uint32_t count) {
  // Both ends of a range are included, and a range maps onto consecutive characters that begin at
  // first. For example 0xF02B3 is 2 past 0xF02B1, so it becomes 0x2460 + 2 = 0x2462.
  struct Mapped {
    uint32_t from, to;
    char16_t first;
  };
  static constexpr Mapped kSupplementary[] = {{0xF02B1, 0xF02B9, 0x2460}, {0xF02EF, 0xF02EF, 0x00B7},
                                              {0xF02FC, 0xF02FC, 0x25B6}, {0xF03C5, 0xF03C5, 0x274F},
                                              {0xF03DA, 0xF03DA, 0x25A2}, {0xF0852, 0xF0852, 0x201C},
                                              {0xF0853, 0xF0853, 0x201D}, {0xF0854, 0xF0854, 0x300E},
                                              {0xF0855, 0xF0855, 0x300F}};
  if (units == nullptr || count == 0) return;
  // The pass works in place and forwards, so the line-start test sees the previous unit already
  // cleaned. In two leading spaces the first becomes 0x00A0 and the second stays 0x0020, since no
  // line feed or start stands before it. The order of the tests matters too: 0x001F must become a
  // space first to be eligible for the no-break form.
  for (uint32_t i = 0; i < count; ++i) {
    char16_t &c = units[i];
    if (c == 0x001F) c = 0x0020;
    if (c == 0x0020 && (i == 0 || units[i - 1] == 0x000A || units[i - 1] == 0x000D)) c = 0x00A0;
    if (c == 0x2024 || c == 0x2219) c = 0x00B7;
    // Only a complete surrogate pair is replaced. The check on i + 1 keeps the look-ahead inside
    // the text, and a lone surrogate passes through unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins the pair into a code point. For 0xDB80 0xDEB3 that is 0x10000 + (0x380 << 10) +
      // 0x2B3 = 0xF02B3. A code point outside the table keeps the asterisk set below.
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      char16_t replacement = 0x002A;
      for (const Mapped &m : kSupplementary) {
        if (cp >= m.from && cp <= m.to) replacement = static_cast<char16_t>(m.first + (cp - m.from));
      }
      c = replacement;
      // The joiner fills the place of the low surrogate, so the text keeps its length and the
      // caller's count stays right. Advancing i here skips the unit just written.
      units[++i] = 0x200D;
    }
  }
}

// ---- Groups ------------------------------------------------------------------------------------------------

// Adds a style name to a group's list unless it is there.
long appendGroupStyle(Edr *document, Edr_Object *group, uint32_t name) {
  return Hangul_Edr_appendGroupStyle(document, group, name);
}

// A text group with the characters as the last child of the parent.
long addTextChild(Edr *document, Edr_Object *parent, const char16_t *text, uint32_t length, uint32_t style) {
  Edr_Object *group = nullptr;
  long err = Hangul_Edr_createGroup(document, parent, &group, Hangul_Group_TextGroup, style);
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, &made, text, length);
  // Releasing the handles gives up the references taken here, not the objects, which stay in the
  // tree under the parent. Both are released on failure as well, hence the null tests.
  if (made != nullptr) Edr_Obj_releaseHandle(document, made);
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  return err;
}

// Puts a font family on the group as a style primitive, added after the children it already has.
// addTextGroup calls it before adding the text, so the font precedes the characters it is for. The
// property gets its own copy of the name, terminator included, while the length passed with it
// leaves the terminator out.
long addFontFamily(Edr *document, Edr_Object *group, const char16_t *face) {
  size_t n = ustrlen(face);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return Hwpx_Err_NoMemory;
  std::memcpy(copy, face, (n + 1) * sizeof(char16_t));
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, copy, static_cast<int64_t>(n));
  long err = Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// The character style of a run: its property's, the first property's when the index is out of range.
uint32_t charStyleOf(const Hwpx_Context *c, uint32_t index) {
  if (c->charShapes == nullptr || c->charShapeCount == 0) return kNoCharStyle;
  return c->charShapes[index < c->charShapeCount ? index : 0].styleName;
}

// The face the run's character property names for the Symbol language; null when the font table lacks it.
const char16_t *symbolFace(const Hwpx_Context *c, uint32_t index) {
  if (c->charShapes == nullptr || index >= c->charShapeCount || c->fonts == nullptr) return nullptr;
  // The fonts of all languages share one array, so the slot is the start of the Symbol block plus
  // the face id: a block at 30 and face id 2 give slot 32, which needs a capacity of at least 33.
  // The sum is taken in 64 bits so that a huge id cannot wrap round to a valid slot. Unlike
  // charStyleOf, an index out of range gives null and not the first property.
  uint64_t at = static_cast<uint64_t>(Hangul_Font_Std_getArrayBaseFor(c->fontCounts, Hangul_Lang_Symbol)) +
                c->charShapes[index].faceIds[Hangul_Lang_Symbol];
  return at < c->fontCapacity ? c->fonts[at].name : nullptr;
}

}  // namespace

// One run of text in its own group: the symbol face or Wingdings for the flagged runs, the marker pen's colour
// as a background rule, then the character style.
long addTextGroup(HwpML_Paragraph *paragraph, const TextScratch *scratch, Edr *document, const char16_t *text,
                  uint32_t count, uint32_t style, int wingdings, int symbol, uint32_t charIndex, Hwpx_Context *c) {
  Edr_Object *group = nullptr;
  // The group starts with type 0 and no style. It becomes a text group only after its font, text
  // and style names are in place, and a failure on the way leaves it without that type.
  long err = Hangul_Edr_createGroup(document, paragraph->group, &group, 0, 0);
  if (err != 0) return err;
  // The symbol flag wins when both flags are set. A missing face is not an error: the group then
  // simply gets no font property of its own.
  if (symbol) {
    const char16_t *face = symbolFace(c, charIndex);
    if (face != nullptr) err = addFontFamily(document, group, face);
  } else if (wingdings) {
    err = addFontFamily(document, group, kWingdings);
  }
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, &made, text, count);
  if (made != nullptr) Edr_Obj_releaseHandle(document, made);
  // A null scratch means no pen, which lets callers without an open t use this function. The
  // colour becomes a rule in the paragraph's style sheet, and the group refers to it by the name
  // that addStyleRule hands back.
  if (err == 0 && scratch != nullptr && scratch->pen) {
    Edr_StyleRule *rule = nullptr;
    uint32_t name = 0;
    err = Edr_StyleRule_create(&rule);
    Edr_Style_Property p;
    if (err == 0) err = Hangul_Edr_addPropertyColor(rule, &p, Edr_Style_PropertyType_BackgroundColor, scratch->penColour);
    if (err == 0) err = Hangul_Edr_addStyleRule(document, &rule, &name, paragraph->styleSheet);
    // addStyleRule receives the address of the pointer and may clear it. Whatever is still held
    // here, after a failure included, is destroyed.
    if (rule != nullptr) Edr_StyleRule_destroy(rule);
    if (err == 0) err = appendGroupStyle(document, group, name);
  }
  if (err == 0) err = appendGroupStyle(document, group, style);
  if (err == 0) err = Edr_Obj_setGroupType(document, group, Hangul_Group_TextGroup);
  if (err != 0) {
    Edr_Obj_releaseHandle(document, group);
    return err;
  }
  Edr_Obj_releaseHandle(document, group);
  // Set only after everything succeeded. It tells text() that the number or bullet is already out,
  // and endParagraph that no line feed is needed.
  paragraph->hasText = 1;
  return 0;
}

namespace {

// ---- The text buffer ---------------------------------------------------------------------------------------

void startBuffer(HwpML_TextBuffer *b) {
  // Serves both to begin and to drop a buffer: it frees the text and zeroes length and capacity,
  // so a repeated call has nothing left to free.
  Pal_Mem_free(b->text);
  *b = {};
}

long appendBuffer(HwpML_TextBuffer *b, const char16_t *text, uint32_t length) {
  // The sum with the terminator must fit 32 bits. This test comes first because the next one adds
  // in 32 bits and could otherwise wrap and skip the growth.
  if (b->length + static_cast<uint64_t>(length) + 1 > UINT32_MAX) return Hwpx_Err_NoMemory;
  if (b->length + length + 1 > b->capacity) {
    // Grows to twice the need, counted in UTF-16 units: 10 units held plus 5 new ones and the
    // terminator need 16, so room is made for 32. If the reallocation fails, the old text and its
    // capacity are left as they were for startBuffer to free.
    uint64_t room = (static_cast<uint64_t>(b->length) + length + 1) * 2;
    if (room > UINT32_MAX) room = UINT32_MAX;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(b->text, room * sizeof(char16_t)));
    if (grown == nullptr) return Hwpx_Err_NoMemory;
    b->text = grown;
    b->capacity = static_cast<uint32_t>(room);
  }
  std::memcpy(b->text + b->length, text, length * sizeof(char16_t));
  b->length += length;
  b->text[b->length] = 0;
  return 0;
}

// ---- Section and paragraphs --------------------------------------------------------------------------------

void nothing(HwpML_ParserFrame *frame, const char **) { HwpML_Parser_checkError(frame, 0); }
void nothingAtEnd(HwpML_ParserFrame *frame) { HwpML_Parser_checkError(frame, 0); }

// The paragraph goes under the context's current section. createParagraph does the null checks,
// and its result is handed straight to the parser, so a failed paragraph is reported on this
// frame.
void pStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  HwpML_Parser_checkError(frame, HwpML_Common_createParagraph(c, c != nullptr ? c->section : nullptr, p, attributes));
}

void pEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  // A paragraph without a group was never created properly. There is no handle to release then,
  // but its text buffer is still freed before the error is reported.
  if (p == nullptr || p->group == nullptr) {
    if (p != nullptr) startBuffer(&p->textBuffer);
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // After an earlier error the paragraph is not finished, only released. The release has to come
  // after endParagraph, which still needs the group, and before the last checkError so that it
  // happens on both paths.
  long err = HwpML_Parser_checkError(frame, 0) ? 0 : HwpML_Common_endParagraph(c, p);
  HwpML_Common_releaseParagraph(p);
  HwpML_Parser_checkError(frame, err);
}

void runStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *run = static_cast<Run *>(HwpML_Parser_userData(frame));
  auto *p = hwpx_internal::recordOfTag<HwpML_Paragraph>(frame, 1, tag(Owpml_Ns_Paragraph, "p"));
  if (run == nullptr || p == nullptr || p->document == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // The elements inside the run find their paragraph and its document through this pointer, so
  // runStart must have succeeded before any of them can add content.
  run->paragraph = p;
  run->charIndex = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "charPrIDRef"));
  // endParagraph takes the style for an empty paragraph's line feed from this index. With several
  // runs the last one counts. An index above INT32_MAX turns negative here and is then read as no
  // index.
  p->charIndex = static_cast<int32_t>(run->charIndex);
  HwpML_Parser_checkError(frame, 0);
}

void runEnd(HwpML_ParserFrame *frame) {
  auto *run = static_cast<Run *>(HwpML_Parser_userData(frame));
  if (run == nullptr) return;
  long err = 0;
  // The objects held back during the run go to the end of the paragraph in their stored order,
  // after the run's own text. After a failed move the rest are not moved, but the loop goes on so
  // that their handles are still released.
  for (uint32_t i = 0; i < run->deferredCount; ++i) {
    Edr_Object *moved = nullptr;
    if (err == 0 && run->paragraph != nullptr && run->paragraph->group != nullptr)
      err = Edr_moveObject(run->paragraph->document, run->paragraph->group, Edr_InsertPosition_LastChild,
                           run->deferred[i], &moved);
    if (moved != nullptr) Edr_Obj_releaseHandle(run->paragraph->document, moved);
    if (run->paragraph != nullptr) Edr_Obj_releaseHandle(run->paragraph->document, run->deferred[i]);
  }
  Pal_Mem_free(run->deferred);
  // Pointers and count are cleared along with the memory, so the record holds nothing stale after
  // the run.
  run->deferred = nullptr;
  run->deferredCount = 0;
  Pal_Mem_free(run->requiredNamespace);
  run->requiredNamespace = nullptr;
  HwpML_Parser_checkError(frame, err);
}

void tStart(HwpML_ParserFrame *frame, const char **) {
  Run *run = runOf(frame, 1);
  // Each t starts with an empty buffer, so textBuffer holds the text of one t and not of the whole
  // run or paragraph.
  if (run != nullptr && run->paragraph != nullptr) startBuffer(&run->paragraph->textBuffer);
  HwpML_Parser_checkError(frame, 0);
}

void tEnd(HwpML_ParserFrame *frame) {
  Run *run = runOf(frame, 1);
  if (run != nullptr && run->paragraph != nullptr) startBuffer(&run->paragraph->textBuffer);
  HwpML_Parser_checkError(frame, 0);
}

// The run kinds of the text split.
enum class Kind { Empty, Plain, Wingdings };

// Each piece of a t's text: the paragraph's number or bullet before its first text, then the text in runs of
// plain, symbol and Wingdings characters.
void text(HwpML_ParserFrame *frame, const char *bytes, int32_t length) {
  if (HwpML_Parser_checkError(frame, 0)) return;
  Hwpx_Context *c = importOf(frame);
  Run *run = runOf(frame, 2);
  if (c == nullptr || c->charShapes == nullptr || run == nullptr || run->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  HwpML_Paragraph *p = run->paragraph;
  // Character data has arrived, so endParagraph is not to add its line feed. This happens before
  // the checks on length and shape.
  p->charIndex = kNoCharIndex;
  Hangul_DocInfo &info = c->docInfo;
  uint32_t shape = p->attrs[HwpML_ParaAtt_ParaPr];
  // The shape index comes from the file and is used on the table just below, so it is tested
  // first.
  if (shape >= info.tables.paraShapeCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // The heading kind is the two bits 23 and 24 of the attributes: 0x01000000 >> 23 is 2, so the
  // kind is 2. It is stored in the document information shared by the whole import, which both
  // calls below receive, and so must be set again for each paragraph.
  info.headingKind = (info.tables.paraShapes[shape].attributes >> 23) & 3;
  long err = 0;
  // hasText is still 0 until the first group of text is made, which keeps the number or bullet to
  // the front of the paragraph. Kinds 1 and 2 need the tab stop array built before it is added;
  // kind 3 goes straight to the adding.
  if (!p->hasText && info.headingKind != 0) {
    if (info.headingKind == 1 || info.headingKind == 2) err = Hangul_Edr_Paragraph_Build_tabStopArray(&info, shape);
    if (err == 0)
      err = Hangul_Edr_Paragraph_Std_addTabStopArray(p->document, c->charShapes, c->charShapeCount, run->charIndex,
                                                     p->group, &info, shape);
    if (err != 0) {
      HwpML_Parser_checkError(frame, err);
      return;
    }
  }
  uint32_t style = charStyleOf(c, run->charIndex);
  // Comes after the heading step, so an empty piece can still bring out the number or bullet.
  if (length <= 0) return;
  char16_t *units = hwpx_internal::utf16Of(bytes, length);
  if (units == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  auto count = static_cast<uint32_t>(ustrlen(units));
  setMatchingText(units, count);
  // The buffer takes the cleaned text before the loop below strips Wingdings characters to their
  // low byte, so it keeps the 0xF0xx values. If this fails, err stops the loop and the flushes.
  err = appendBuffer(&p->textBuffer, units, count);
  auto *scratch = nearest<TextScratch>(frame, tag(Owpml_Ns_Paragraph, "t"), 1);
  uint32_t start = 0;
  Kind kind = Kind::Empty;
  bool symbol = false;
  // Sends the units from start up to, but not including, end as one group and moves start on. An
  // empty range makes no group, and after an error nothing more is added, though start still
  // moves.
  auto flush = [&](uint32_t end, bool wingdings, bool withSymbol) {
    if (err == 0 && end > start)
      err = addTextGroup(p, scratch, p->document, units + start, end - start, style, wingdings, withSymbol,
                         run->charIndex, c);
    start = end;
  };
  // A group is closed when the class of character changes. For "A", 0xF0FC, "B" the second unit
  // flushes "A" as plain text, "B" flushes 0x00FC in Wingdings, and the flush after the loop sends
  // "B".
  for (uint32_t i = 0; i < count && err == 0; ++i) {
    char16_t ch = units[i];
    if (isSymbolChar(ch)) {
      symbol = true;
      if (kind == Kind::Empty) kind = Kind::Plain;
    } else if (symbol) {
      flush(i, false, true);
      symbol = false;
      kind = Kind::Plain;
    } else if (isWingdingsChar(ch)) {
      units[i] = static_cast<char16_t>(ch & 0xFF);
      if (kind == Kind::Plain) flush(i, false, false);
      kind = Kind::Wingdings;
    } else {
      if (kind == Kind::Wingdings) flush(i, true, false);
      kind = Kind::Plain;
    }
  }
  flush(count, kind == Kind::Wingdings, false);
  // Freed after the last flush, since the groups are made from pointers into this array.
  Pal_Mem_free(units);
  HwpML_Parser_checkError(frame, err);
}

// fwSpace, lineBreak and tab: one character in the run's style.
void addRunCharacter(HwpML_ParserFrame *frame, char16_t ch) {
  // The character goes straight into the paragraph and not through the text buffer or the
  // clean-up, so a line feed or tab stays as it is. text() leaves nothing pending when it returns,
  // so the character lands after the text already read.
  Hwpx_Context *c = importOf(frame);
  Run *run = runOf(frame, 2);
  if (c == nullptr || run == nullptr || run->paragraph == nullptr || run->paragraph->group == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  HwpML_Parser_checkError(frame, addTextChild(run->paragraph->document, run->paragraph->group, &ch, 1,
                                              charStyleOf(c, run->charIndex)));
}

void fwSpaceStart(HwpML_ParserFrame *frame, const char **) { addRunCharacter(frame, 0x0020); }
void lineBreakStart(HwpML_ParserFrame *frame, const char **) { addRunCharacter(frame, 0x000A); }
void tabStart(HwpML_ParserFrame *frame, const char **) { addRunCharacter(frame, 0x0009); }

void markpenBeginStart(HwpML_ParserFrame *frame, const char **attributes) {
  Run *run = runOf(frame, 2);
  auto *scratch = nearest<TextScratch>(frame, tag(Owpml_Ns_Paragraph, "t"), 1);
  if (run == nullptr || run->paragraph == nullptr || scratch == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Without a colour attribute the pen stays as it was. A second markpenBegin before the end
  // replaces the colour for the text that follows.
  if (const char *colour = HwpML_getAttribute(attributes, "color")) {
    scratch->pen = 1;
    scratch->penColour = HwpML_Util_getColor(colour);
  }
  HwpML_Parser_checkError(frame, 0);
}

void markpenEnd(HwpML_ParserFrame *frame) {
  // Only the flag is cleared; the old colour is ignored until a begin sets both again. An end
  // without a begin changes nothing.
  if (auto *scratch = nearest<TextScratch>(frame, tag(Owpml_Ns_Paragraph, "t"), 1)) scratch->pen = 0;
  HwpML_Parser_checkError(frame, 0);
}

// ---- Section properties ------------------------------------------------------------------------------------

PageScratch *pageOf(HwpML_ParserFrame *frame, int n) {
  // n is the distance to the secPr: 0 from the element itself, 1 from pagePr, and 2 from a margin
  // inside pagePr.
  return hwpx_internal::recordOfTag<PageScratch>(frame, n, tag(Owpml_Ns_Paragraph, "secPr"));
}

void secPrStart(HwpML_ParserFrame *frame, const char **) {
  auto *page = pageOf(frame, 0);
  Run *run = runOf(frame, 1);
  if (page != nullptr && run != nullptr) {
    // The section properties stand inside a run, and this paragraph is the way from there to the
    // section that the page rule is put on.
    page->paragraph = run->paragraph;
    if (run->paragraph != nullptr) startBuffer(&run->paragraph->textBuffer);
  }
  HwpML_Parser_checkError(frame, 0);
}

void secPrEnd(HwpML_ParserFrame *frame) {
  auto *page = pageOf(frame, 0);
  if (page != nullptr && page->paragraph != nullptr) startBuffer(&page->paragraph->textBuffer);
  HwpML_Parser_checkError(frame, 0);
}

void pagePrStart(HwpML_ParserFrame *frame, const char **attributes) {
  if (HwpML_Parser_checkError(frame, 0)) return;
  auto *s = pageOf(frame, 1);
  if (s == nullptr) return;
  Hwpx_PageDef &page = s->page;
  // "NARROWLY" is the turned paper: the corpus's portrait pages say "WIDELY".
  if (const char *landscape = HwpML_getAttribute(attributes, "landscape")) {
    // Any value other than this one clears the flag, while a missing attribute leaves it alone.
    // pageRule reads the bit to swap the paper's sides.
    if (std::strcmp(landscape, "NARROWLY") == 0)
      page.flags |= 1u;
    else
      page.flags &= ~1u;
  }
  if (const char *w = HwpML_getAttribute(attributes, "width")) page.width = HwpML_Util_normalSignedNumber(w);
  if (const char *h = HwpML_getAttribute(attributes, "height")) page.height = HwpML_Util_normalSignedNumber(h);
  // A value that matches none of the three names leaves the gutter type unchanged.
  if (const char *g = HwpML_getAttribute(attributes, "gutterType")) {
    if (std::strcmp(g, "LEFT_ONLY") == 0) page.gutterType = 0;
    if (std::strcmp(g, "LEFT_RIGHT") == 0) page.gutterType = 1;
    if (std::strcmp(g, "TOP_BOTTOM") == 0) page.gutterType = 2;
  }
}

void marginStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *s = pageOf(frame, 2);
  if (s != nullptr) {
    Hwpx_PageDef &page = s->page;
    // Pairs each attribute with the member it fills, by pointer into the secPr's record. An
    // attribute that is not there leaves its member as it was, so a new margin needs only a new
    // entry here.
    struct Field {
      const char *name;
      int32_t *value;
    } fields[] = {{"header", &page.header}, {"footer", &page.footer}, {"gutter", &page.gutter},
                  {"left", &page.left},     {"right", &page.right},   {"top", &page.top},
                  {"bottom", &page.bottom}};
    for (const Field &f : fields) {
      if (const char *v = HwpML_getAttribute(attributes, f.name)) *f.value = HwpML_Util_normalSignedNumber(v);
    }
  }
  HwpML_Parser_checkError(frame, 0);
}

// The section's page rule; the import context takes the page only when the rule is on the section.
long pageRule(Hwpx_Context *c, HwpML_Paragraph *p, const Hwpx_PageDef &page) {
  // Width and height are kept as the file gives them and are swapped only for the rule: 600 by 800
  // with the flag set gives a page 800 wide and 600 high.
  const bool turned = (page.flags & 1u) != 0;
  // Adds in 64 bits and clamps to the int32_t range, since both numbers come from the file and a
  // signed overflow would be undefined. The rule's top margin includes the header and its bottom
  // margin the footer: a top of 5000 and a header of 4000 give 9000.
  auto with = [](int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
  };
  const Hangul_PageRuleValues v{turned ? page.height : page.width, turned ? page.width : page.height,
                                with(page.top, page.header), with(page.bottom, page.footer), page.left, page.right};
  Edr_StyleRule *rule = nullptr;
  long err = Hangul_Edr_createPageRule(&rule, &v);
  uint32_t name = 0;
  if (err == 0) err = Hangul_Edr_addStyleRule(p->document, &rule, &name, p->styleSheet);
  // Destroys the rule if addStyleRule has left it here, and also when that step was never reached.
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  if (err == 0) err = appendGroupStyle(p->document, p->section, name);
  if (err == 0) c->pageDef = page;
  return err;
}

void pagePrEnd(HwpML_ParserFrame *frame) {
  // The rule is made at the end of pagePr because the margins arrive after its start tag. After an
  // earlier error no rule is made, and without a section there is nothing to style.
  if (HwpML_Parser_checkError(frame, 0)) return;
  Hwpx_Context *c = importOf(frame);
  auto *s = pageOf(frame, 1);
  if (c == nullptr || s == nullptr || s->paragraph == nullptr || s->paragraph->section == nullptr) return;
  // A page that cannot be styled leaves the section as it was; the import goes on.
  (void)pageRule(c, s->paragraph, s->page);
}

}  // namespace

Hangul_PageDef hwpxBuilderPage(const Hwpx_PageDef &p) {
  // The builder's fields are unsigned, so a negative length becomes 0; a plain cast would turn -1
  // into 4294967295.
  auto units = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v); };
  Hangul_PageDef d{};
  d.paperWidth = units(p.width);
  d.paperHeight = units(p.height);
  d.marginLeft = units(p.left);
  d.marginRight = units(p.right);
  d.marginTop = units(p.top);
  d.marginBottom = units(p.bottom);
  d.header = units(p.header);
  d.footer = units(p.footer);
  d.gutter = units(p.gutter);
  // The sides are not swapped here as they are in pageRule. The turned-paper bit travels along in
  // the attributes instead.
  d.attributes = p.flags;
  return d;
}

// ---- Paragraph helpers -------------------------------------------------------------------------------------

long HwpML_Common_readParaAtts(uint32_t *attrs, const char **attributes) {
  // The array must have room for all the HwpML_ParaAtt slots written below. Nothing is checked
  // against the document here; the caller tests the shape index.
  if (attrs == nullptr || attributes == nullptr) return Hwpx_Err_Structure;
  attrs[HwpML_ParaAtt_Id] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "id"));
  attrs[HwpML_ParaAtt_ParaPr] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "paraPrIDRef"));
  attrs[HwpML_ParaAtt_Style] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "styleIDRef"));
  // Read as signed and stored unsigned, so -1 becomes 0xFFFFFFFF. createParagraph tests only for
  // nonzero, and a negative value therefore counts as a break.
  attrs[HwpML_ParaAtt_PageBreak] =
      static_cast<uint32_t>(HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "pageBreak")));
  attrs[HwpML_ParaAtt_ColumnBreak] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "columnBreak"));
  attrs[HwpML_ParaAtt_Merged] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "merged"));
  return 0;
}

long HwpML_Common_createParagraph(Hwpx_Context *c, Edr_Object *parent, HwpML_Paragraph *p, const char **attributes) {
  if (c == nullptr || c->package == nullptr || attributes == nullptr || p == nullptr || c->builder == nullptr)
    return Hwpx_Err_Value;
  // The paragraph borrows the document, engine, style sheet and section from the context, which
  // must outlive it. The group made below is a handle of its own, given back by
  // HwpML_Common_releaseParagraph.
  p->document = c->package->document;
  p->engine = c->package->engine;
  p->styleSheet = c->builder->sheet;
  p->section = parent;
  p->charIndex = kNoCharIndex;
  p->columnChange = 0;
  p->hasText = 0;
  long err = HwpML_Common_readParaAtts(p->attrs, attributes);
  if (err != 0) return err;
  // Refuses a shape the header does not define before the builder uses the index.
  if (p->attrs[HwpML_ParaAtt_ParaPr] >= c->docInfo.tables.paraShapeCount) return Hwpx_Err_Structure;
  // The paragraph shapes of this format carry no border fill: the builder reads one empty fill.
  static const Hangul_BorderFill kNoFill{};
  err = Hangul_Edr_Paragraph_Std_create(p->document, parent, p->styleSheet, &kNoFill, 1, &c->docInfo,
                                        p->attrs[HwpML_ParaAtt_ParaPr], &p->group);
  // The break is a style name on the finished group. If adding it fails, the group stays in p for
  // the paragraph's end to release.
  if (err == 0 && p->attrs[HwpML_ParaAtt_PageBreak] != 0)
    err = appendGroupStyle(p->document, p->group, Hangul_Style_PageBreak);
  return err;
}

long HwpML_Common_endParagraph(Hwpx_Context *c, HwpML_Paragraph *p) {
  if (p == nullptr || p->document == nullptr || p->group == nullptr || c == nullptr) return Hwpx_Err_Value;
  long err = 0;
  // True when a run opened with a valid character property but no character data came and no text
  // group was made. The sign is tested first, because kNoCharIndex cast to unsigned would be a
  // huge number.
  if (p->charIndex >= 0 && static_cast<uint32_t>(p->charIndex) < c->charShapeCount && !p->hasText) {
    // An empty paragraph gets its line height from a line feed, unless a table ends it.
    Edr_Object *last = nullptr;
    uint32_t type = 0;
    // If the last child or its type cannot be read, type stays 0 and the paragraph is treated as
    // one that does not end in a table.
    if (Edr_Obj_getLastChild(p->document, p->group, &last) == 0 && last != nullptr) {
      (void)Edr_Obj_getGroupType(p->document, last, &type);
      Edr_Obj_releaseHandle(p->document, last);
    }
    if (type != Hangul_Group_Table) {
      char16_t lf = 0x000A;
      err = addTextChild(p->document, p->group, &lf, 1, c->charShapes[p->charIndex].styleName);
      if (err != 0) {
        p->charIndex = kNoCharIndex;
        return err;
      }
    }
  }
  // On a column change an empty section just before this one is removed. Its first child is first
  // moved to the front of this section, since destroying the old section would take the child with
  // it.
  if (p->columnChange && p->section != nullptr) {
    Edr_Object *previous = nullptr;
    if (Edr_Obj_getPreviousSibling(p->document, p->section, &previous) == 0 && previous != nullptr) {
      if (Hangul_Edr_sectionIsEmpty(p->document, previous)) {
        Edr_Object *first = nullptr;
        if (Edr_Obj_getFirstChild(p->document, previous, &first) == 0 && first != nullptr) {
          Edr_Object *moved = nullptr;
          (void)Edr_moveObject(p->document, p->section, Edr_InsertPosition_FirstChild, first, &moved);
          if (moved != nullptr) Edr_Obj_releaseHandle(p->document, moved);
          Edr_Obj_releaseHandle(p->document, first);
        }
        (void)Edr_Obj_destroy(p->document, previous);
      }
      // The handle is released whether or not the section was empty. The results of the move and
      // the removal are ignored, so they do not fail the paragraph.
      Edr_Obj_releaseHandle(p->document, previous);
    }
  }
  // Both marks are used up here, so a second call for the same paragraph adds no further line feed
  // and merges no further section.
  p->columnChange = 0;
  p->charIndex = kNoCharIndex;
  return err;
}

// Gives back the group handle and the text but leaves the group in the document. The pointer is
// cleared, so another call finds nothing to release. The document pointer must still be valid
// here.
void HwpML_Common_releaseParagraph(HwpML_Paragraph *p) {
  if (p == nullptr) return;
  if (p->group != nullptr) Edr_Obj_releaseHandle(p->document, p->group);
  p->group = nullptr;
  startBuffer(&p->textBuffer);
}

// ---- Tables ------------------------------------------------------------------------------------------------

HwpML_Parser_TableRow *HwpML_Parser_Tables_section_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                          HwpML_Parser_TableRow *rows) {
  // The caller's rows must have room for HwpML_SectionRootRows entries. The result points just
  // past them, which is where the next table can start.
  if (root == nullptr || tables == nullptr || rows == nullptr) return nullptr;
  rows[0] = {tag(Owpml_Ns_Section, "sec"), nothing, nothingAtEnd, nullptr};
  // The row refers to its child table by address, so the paragraph node may be filled in later,
  // but the tables object must not move while the rows are in use.
  rows[1] = {tag(Owpml_Ns_Paragraph, "p"), pStart, pEnd, &tables->nodes[HwpML_Node_Paragraph]};
  root->section = {0, nullptr, HwpML_SectionRootRows, rows};
  return rows + HwpML_SectionRootRows;
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_p_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  next[0] = {tag(Owpml_Ns_Paragraph, "run"), runStart, runEnd, &tables->nodes[HwpML_Node_Run]};
  next[1] = {tag(Owpml_Ns_Paragraph, "linesegarray"), nothing, nothingAtEnd, nullptr};
  // The size is that of the record the p handlers cast their user data to. The count must match
  // the rows written above and the distance returned, or the next table would overwrite rows still
  // in use.
  tables->nodes[HwpML_Node_Paragraph] = {sizeof(HwpML_Paragraph), nullptr, 2, next};
  return next + 2;
}

// The run's secPr, t, controls and tables, then its drawing objects.
HwpML_Parser_TableRow *HwpML_Parser_Tables_run_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  next[0] = {tag(Owpml_Ns_Paragraph, "secPr"), secPrStart, secPrEnd, &tables->nodes[HwpML_Node_SecPr]};
  next[1] = {tag(Owpml_Ns_Paragraph, "t"), tStart, tEnd, &tables->nodes[HwpML_Node_Text]};
  next[2] = {tag(Owpml_Ns_Paragraph, "tbl"), tblStart, tblEnd, &tables->nodes[HwpML_Node_Table]};
  next[3] = {tag(Owpml_Ns_Paragraph, "ctrl"), ctrlStart, ctrlEnd, &tables->nodes[HwpML_Node_Ctrl]};
  // The drawing rows follow directly after the four set here, because a node describes one
  // unbroken block. A row added above has to move this offset, the node's count and the returned
  // pointer together.
  HwpML_Parser_Tables_runDrawing_rows(tables, next + 4);
  tables->nodes[HwpML_Node_Run] = {sizeof(Run), nullptr, 4 + HwpML_RunDrawingRows, next};
  return next + 4 + HwpML_RunDrawingRows;
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_secPr_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  // The rows without handlers name elements from which nothing is taken. The two with handlers
  // work on the same PageScratch, whose size is given to fillNode below.
  const HwpML_Parser_TableRow rows[] = {
      {tag(Owpml_Ns_Paragraph, "grid"), nullptr, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "visibility"), nullptr, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "lineNumberShape"), nullptr, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "pagePr"), pagePrStart, pagePrEnd, nullptr},
      {tag(Owpml_Ns_Paragraph, "margin"), marginStart, nothingAtEnd, nullptr},
      {tag(Owpml_Ns_Paragraph, "footNotePr"), nullptr, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "endNotePr"), nullptr, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "pageBorderFill"), nullptr, nullptr, nullptr},
  };
  return hwpx_internal::fillNode(tables, HwpML_Node_SecPr, sizeof(PageScratch), nullptr, rows, next);
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_t_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  // The begin and end of the pen are two separate elements and not one that encloses text, so the
  // pen's state must live in the t's record between them.
  const HwpML_Parser_TableRow rows[] = {
      {tag(Owpml_Ns_Paragraph, "fwSpace"), fwSpaceStart, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "lineBreak"), lineBreakStart, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "markpenBegin"), markpenBeginStart, nullptr, nullptr},
      {tag(Owpml_Ns_Paragraph, "markpenEnd"), nullptr, markpenEnd, nullptr},
      {tag(Owpml_Ns_Paragraph, "tab"), tabStart, nullptr, nullptr},
  };
  // This node alone passes a character data handler, text(), where the secPr node passes null. The
  // record size must stay that of TextScratch, which the pen handlers and text() read.
  return hwpx_internal::fillNode(tables, HwpML_Node_Text, sizeof(TextScratch), text, rows, next);
}
