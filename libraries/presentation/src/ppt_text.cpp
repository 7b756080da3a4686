// PPT text boxes: the client text box of a shape, or the slide-list text a placeholder points at, as text box,
// paragraph and span groups with their styles, meta characters (slide numbers, dates, footers) and links.
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "ppt_internal.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

using namespace ppt_err;
using namespace ppt_rt;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Means that there is no such position. A position inside the text is below a 32-bit length and so
// can never equal it, which lets buildParagraphs compare without a separate test.
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
constexpr uint8_t kUrlHyperlink = 8;
constexpr int32_t kTextOutputParagraph = 2;
constexpr char16_t kParagraphSeparator = 0x2029;

// The month stays zero-based as in std::tm, which is why PPT_formatDate adds 1 to it in numeric
// dates. The year is made a full one.
void systemClock(PPT_DateTime *now) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  *now = {local.tm_year + 1900, local.tm_mon, local.tm_mday, local.tm_wday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Shared by the whole process and called when a date field is read. PPT_setClock replaces it, and
// a null function brings this default back.
PPT_ClockFn currentClock = systemClock;

PPT_Reader *readerOf(void *user) { return static_cast<PPT_Reader *>(user); }

// Raw property bytes kept on a paragraph or span for the save: {u64 length, the bytes}.
long privateDataCopier(void *data, void **copy) {
  // The block carries its own length in front, since the copier is given nothing but a pointer.
  // Any change to this layout must be made in attachRaw too.
  if (data == nullptr || copy == nullptr) return 8;
  uint64_t length = 0;
  std::memcpy(&length, data, sizeof length);
  auto *c = Pal_Mem_malloc(size_t(length) + 8);
  if (c == nullptr) return kNoMemory;
  std::memcpy(c, data, size_t(length) + 8);
  *copy = c;
  return 0;
}

void privateDataDestructor(void *data) { Pal_Mem_free(data); }

// Hangs a copy of the raw bytes on a group, with the length in front: 10 bytes take a block of 18.
// No raw bytes means nothing to attach and no error. Once the call below succeeds the document
// owns the block; after a failure it is freed here.
long attachRaw(Edr *document, Edr_Object *group, const uint8_t *raw, uint32_t length) {
  if (raw == nullptr) return 0;
  auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(length) + 8));
  if (data == nullptr) return kNoMemory;
  uint64_t n = length;
  std::memcpy(data, &n, sizeof n);
  std::memcpy(data + 8, raw, length);
  long err = Edr_Obj_setPrivData(document, group, data, privateDataCopier, nullptr, privateDataDestructor);
  if (err != 0) Pal_Mem_free(data);
  return err;
}

// Applies the TextSpecialInfoAtom's languages over the character runs, splitting a run that goes on past
// the part a special-info run covers.
long applySpecialInfo(const uint8_t *body, uint32_t length, PPT_CharRuns *chars) {
  uint32_t ci = 0;
  uint32_t at = 0;
  // Walks two lists at once: special-info runs by byte position, and character runs by index. It
  // ends when either is used up. The character runs must exist already, so a style record that
  // comes later would bring runs without these languages.
  while (length - at >= 8 && ci < chars->count) {
    uint32_t count = PPT_u32(body + at), mask = PPT_u32(body + at + 4);
    at += 8;
    // A special-info run without a language field sets 0 on the characters it covers, and
    // PPT_create_text takes 0 as no language.
    uint32_t language = 0;
    // Only the three fields named here are known; a run with others cannot be stepped over.
    if (mask & ~0x7u) break;
    if (mask & 1) {
      if (length - at < 2) break;
      at += 2;
    }
    if (mask & 2) {
      if (length - at < 2) break;
      language = PPT_u16(body + at);
      at += 2;
    }
    if (mask & 4) {
      if (length - at < 2) break;
      at += 2;
    }
    while (count > 0 && ci < chars->count) {
      PPT_CharRun &run = chars->runs[ci];
      // The whole character run is covered, so it is marked and count goes down by its length. The
      // rest of count goes on into the next run.
      if (run.count <= count) {
        run.language = language;
        count -= run.count;
        ++ci;
        continue;
      }
      // The special info ends inside this run, so the run is cut in two. With a run of 10 and 4
      // characters left, the first part keeps 4 and gets the language, and the other 6 wait for
      // the next special-info run.
      PPT_CharRun rest = run;
      rest.count = run.count - count;
      rest.raw = nullptr;
      // The second part needs raw bytes of its own, because freeing the list frees them run by
      // run.
      if (run.raw != nullptr) {
        rest.raw = static_cast<uint8_t *>(Pal_Mem_malloc(run.rawLength == 0 ? 1 : run.rawLength));
        if (rest.raw == nullptr) return kNoMemory;
        std::memcpy(rest.raw, run.raw, run.rawLength);
      }
      if (chars->count == chars->capacity) {
        uint32_t room = chars->capacity * 2 + 4;
        auto *grown = static_cast<PPT_CharRun *>(Pal_Mem_realloc(chars->runs, room * sizeof(PPT_CharRun)));
        if (grown == nullptr) {
          Pal_Mem_free(rest.raw);
          return kNoMemory;
        }
        chars->runs = grown;
        chars->capacity = room;
      }
      // Opens a gap after run ci: with 5 runs and ci = 1, the 3 runs from index 2 move up to index
      // 3.
      std::memmove(chars->runs + ci + 2, chars->runs + ci + 1, (chars->count - ci - 1) * sizeof(PPT_CharRun));
      chars->runs[ci + 1] = rest;
      ++chars->count;
      // The array is indexed again here because the reallocation above may have moved it and left
      // the reference run pointing at freed memory.
      chars->runs[ci].count = count;
      chars->runs[ci].language = language;
      // Goes on to the second part, which the next special-info run starts with.
      ++ci;
      count = 0;
    }
  }
  return 0;
}

long toUnicode(PPT_Reader *state, const char *utf8, char16_t **out) {
  return Uconv_toUnicode(utf8, out, Uconv_Utf8, state->ctx);
}

// Place and record type of a meta character, one that stands for a slide number, date or footer. A
// box keeps one, so a later record replaces an earlier one.
struct Meta {
  uint32_t position = kNoPosition;
  uint32_t type = 0;
};

// What one text box works on: its text and runs, owned unless they belong to a slide-list entry.
struct TextBox {
  uint32_t textType = PPT_TextTypeOther;
  char16_t *text = nullptr;
  uint32_t length = 0;
  PPT_ParaRuns ownParas;
  PPT_CharRuns ownChars;
  PPT_HyperlinkRefs ownRefs;
  // These point at the box's own lists until a placeholder turns them to a slide-list entry. As
  // they may point into the object itself, a TextBox must not be copied or moved.
  PPT_ParaRuns *paras = &ownParas;
  PPT_CharRuns *chars = &ownChars;
  PPT_HyperlinkRefs *refs = &ownRefs;
  // Set when the text is borrowed from a slide-list entry. The destructor then leaves the text
  // alone, while the own lists, which may hold default runs, are still freed.
  bool placeholder = false;
  Meta meta;
  uint32_t datePosition = kNoPosition;
  // Finished text for the date field, or null if there is none. When it is set, buildParagraphs
  // uses datePosition in place of meta.position.
  char16_t *date = nullptr;
  ~TextBox() {
    if (!placeholder) Pal_Mem_free(text);
    PPT_ParaRuns_free(&ownParas);
    PPT_CharRuns_free(&ownChars);
    PPT_HyperlinkRefs_free(&ownRefs);
    Pal_Mem_free(date);
  }
};

// Goes through the records in file order and fills box. The order matters: styles need the text
// before them, and ruler and special info need the runs. What was read before an error stays in
// box, and its destructor frees it.
long readRecords(PPT_Reader *state, const uint8_t *body, uint32_t length, const uint8_t *extension,
                 uint32_t extensionLength, const PPT_HeadersFooters *hf, TextBox *box) {
  uint32_t at = 0;
  while (at < length) {
    if (length - at < Escher_RecordHeaderBytes) return kBadFile;
    Escher_RecordHeader h{};
    Escher_translateRecordHeader(body + at, &h);
    at += Escher_RecordHeaderBytes;
    // Compared with what is left instead of adding to at, so a huge length cannot wrap around. The
    // cases below can then rely on h.length bytes at b.
    if (h.length > length - at) return kBadFile;
    const uint8_t *b = body + at;
    long err = 0;
    switch (h.type) {
      case kTextHeaderAtom:
        if (h.length >= 4) box->textType = PPT_u32(b);
        break;
      case kTextCharsAtom:
      case kTextBytesAtom: {
        // Two-byte text gives half as many characters as bytes and drops an odd last byte.
        // One-byte text widens each byte to the character of the same number, so 0xE9 becomes
        // U+00E9.
        uint32_t count = h.type == kTextCharsAtom ? h.length / 2 : h.length;
        Pal_Mem_free(box->text);
        box->text = static_cast<char16_t *>(Pal_Mem_malloc((size_t(count) + 1) * sizeof(char16_t)));
        if (box->text == nullptr) return kNoMemory;
        for (uint32_t i = 0; i < count; ++i)
          box->text[i] = h.type == kTextCharsAtom ? char16_t(PPT_u16(b + 2 * i)) : char16_t(b[i]);
        box->text[count] = 0;
        box->length = count;
        break;
      }
      case kStyleTextPropAtom:
        // Without text there is no length to tell where the paragraph runs end, so styles that
        // come first are ignored. Runs of an earlier style record are freed before new ones are
        // read.
        if (box->text != nullptr) {
          PPT_ParaRuns_free(&box->ownParas);
          PPT_CharRuns_free(&box->ownChars);
          err = PPT_translateStyleTextPropAtom(b, h.length, extension, extensionLength, box->length, &box->ownParas,
                                               &box->ownChars);
        }
        break;
      case kTextRulerAtom:
        // The ruler changes runs that are already there. If none have been read it has nothing to
        // act on and is skipped.
        if (box->ownParas.count != 0) PPT_applyTextRuler(b, h.length, &box->ownParas);
        break;
      case kTextSpecialInfoAtom:
        err = applySpecialInfo(b, h.length, &box->ownChars);
        break;
      case kSlideNumberMCAtom:
      case kGenericDateMCAtom:
      case kFooterMCAtom:
        if (h.length >= 4) box->meta = {PPT_u32(b), h.type};
        break;
      case kDateTimeMCAtom:
        // The record needs a 4-byte position and the format byte after it. With neither today's
        // date nor a user date set, date stays null and the character in the text is shown as it
        // is.
        if (h.length >= 5) {
          box->datePosition = PPT_u32(b);
          Pal_Mem_free(box->date);
          box->date = nullptr;
          if (hf->hasTodayDate) {
            PPT_DateTime now{};
            currentClock(&now);
            char text[PPT_DateTextMax];
            PPT_formatDate(b[4], &now, text, sizeof text);
            err = toUnicode(state, text, &box->date);
          } else if (hf->userDate != nullptr) {
            size_t n = std::char_traits<char16_t>::length(hf->userDate);
            box->date = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
            if (box->date == nullptr) return kNoMemory;
            std::memcpy(box->date, hf->userDate, (n + 1) * sizeof(char16_t));
          }
        }
        break;
      case kInteractiveInfo:
        // Comes in a pair with the next case: this one adds a reference, and the text range that
        // follows it is filled into the last one added.
        err = PPT_addHyperlinkRef(state, &box->ownRefs, b, h.length);
        break;
      case kTextInteractiveInfoAtom:
        PPT_setHyperlinkRange(state, &box->ownRefs, b, h.length);
        break;
      default:
        break;
    }
    if (err != 0) return err;
    at += h.length;
  }
  return 0;
}

// Character and paragraph runs consumed one character at a time.
struct Runs {
  TextBox *box;
  uint32_t pi = 0, ci = 0;
  uint32_t pLeft = 0, cLeft = 0;
  bool started = false;
  // Must be called before para() or chars() after something has been consumed, since only this
  // moves on to the next run. It also steps over runs with a count of 0. Running out of runs is a
  // bad file, as the runs have to reach one character past the text.
  long ensure() {
    PPT_ParaRuns *paras = box->paras;
    PPT_CharRuns *chars = box->chars;
    if (!started) {
      if (paras->count == 0 || chars->count == 0) return kBadFile;
      pLeft = paras->runs[0].count;
      cLeft = chars->runs[0].count;
      started = true;
    }
    while (pLeft == 0) {
      if (++pi >= paras->count) return kBadFile;
      pLeft = paras->runs[pi].count;
    }
    while (cLeft == 0) {
      if (++ci >= chars->count) return kBadFile;
      cLeft = chars->runs[ci].count;
    }
    return 0;
  }
  PPT_ParaRun &para() { return box->paras->runs[pi]; }
  PPT_CharRun &chars() { return box->chars->runs[ci]; }
  // Takes n characters from both current runs, so n must not exceed what is left in either. The
  // callers take one at a time after a check.
  void consume(uint32_t n) {
    pLeft -= n;
    cLeft -= n;
  }
};

// The largest text size of the paragraph that starts at pos, its end (CR or the text's end) included, when
// every character run over it sets its size; 0 when one leaves its size to the masters. The layout takes a
// paragraph's line spacing from the paragraph's own size, which otherwise is the master's and may be far
// from the size its text shows.
uint16_t paragraphTextSize(const Runs &runs, const char16_t *text, uint32_t pos, uint32_t length) {
  uint32_t end = pos;
  while (end < length && text[end] != 0x0D) ++end;
  // One more for the paragraph's end: "Hello" and its CR make 6. With runs of 4 at size 24 and 2
  // at size 32 the result is 32.
  uint32_t left = end - pos + 1;
  const PPT_CharRuns *chars = runs.box->chars;
  // Copies of the position are used, so looking ahead consumes nothing of the runs.
  uint32_t ci = runs.ci;
  uint32_t inRun = runs.cLeft;
  uint16_t size = 0;
  while (left > 0 && ci < chars->count) {
    const PPT_CharStyle &style = chars->runs[ci].style;
    // A run with count 0 covers no character, so a size missing there must not count as missing
    // for the paragraph.
    if (inRun != 0) {
      if ((style.flags & ppt_cf::kSize) == 0) return 0;
      if (style.fontSize > size) size = style.fontSize;
      uint32_t n = inRun < left ? inRun : left;
      left -= n;
    }
    if (++ci < chars->count) inRun = chars->runs[ci].count;
  }
  return size;
}

// Makes the span first and then fetches it back as the paragraph's last child, because
// PPT_create_text does not return it. It therefore depends on that function adding its group at
// the end.
long spanWithStyle(PPT_Reader *state, Edr_Object *paragraph, const PPT_CharRun &run, const char16_t *text,
                   size_t length, uint16_t attribute, int32_t attributeId) {
  (void)attributeId;
  Edr *document = state->document;
  long err = PPT_create_text(state, &run, paragraph, text, length);
  if (err != 0 || attribute == 0) return err;
  PPT_Group span{document};
  err = Edr_Obj_getLastChild(document, paragraph, &span.object);
  if (err != 0 || span.object == nullptr) return err;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, attributeId, attribute);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0) {
    err = Edr_Obj_setGroupAttrStyleRule(document, span.object, rule);
    // Cleared whatever the result was, so the rule counts as handed over once the call has been
    // made.
    rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  return err;
}

// One pass of the outer loop makes one paragraph, and the inner loop makes its spans. The text
// "A", CR, "B" gives two paragraphs and uses 4 counts of the runs: three characters and the end of
// the text. A text that ends in CR gives an empty last paragraph.
long buildParagraphs(PPT_Reader *state, Edr_Object *textBox, TextBox *box) {
  Edr *document = state->document;
  void *outputData = nullptr;
  Edr_TextOutputFn output = Edr_getTextOutputFunction(document, &outputData);
  uint32_t type = box->textType < uint32_t(PPT_TextTypes) ? box->textType : PPT_TextTypeOther;
  // One meta position is honoured for a box, and a date with text goes before a slide number or
  // footer.
  uint32_t meta = box->date != nullptr ? box->datePosition : box->meta.position;
  const char16_t *text = box->text != nullptr ? box->text : u"";
  uint32_t length = box->text != nullptr ? box->length : 0;
  Runs runs{box};
  uint32_t pos = 0;
  for (;;) {
    long err = runs.ensure();
    if (err != 0) return err;
    PPT_ParaRun &prun = runs.para();
    // A level outside the sheet is treated as level 0, both for the style lookup and for the
    // group's atom.
    uint32_t level = prun.indentLevel < uint32_t(PPT_TextLevels) ? prun.indentLevel : 0;
    PPT_Group paragraph{document};
    err = Edr_Primitive_group(document, textBox, Edr_InsertPosition_LastChild, state->levelAtoms[level], &paragraph.object);
    if (err != 0) return err;
    // The completed copy is used for decisions about the bullet. The run itself is not completed
    // in full, so that inherited values remain with the style sheet and are not written on the
    // paragraph.
    PPT_ParaStyle completed = prun.style;
    PPT_completeParaStyle(&completed, &state->sheet[type][level].paras);
    // A run may change a part of the bullet without saying whether there is one. PPT_addParaStyle
    // needs the flag word to write a marker, so the word is taken from the sheet's style here.
    if ((prun.style.mask & ppt_pf::kBulletParts) != 0 && (prun.style.mask & ppt_pf::kBulletFlags) == 0) {
      prun.style.bulletFlags = (completed.mask & ppt_pf::kBulletFlags) != 0 ? completed.bulletFlags : 0;
      prun.style.mask |= ppt_pf::kBulletFlags;
    }
    bool bullet = (completed.mask & ppt_pf::kBulletFlags) != 0 && (completed.bulletFlags & ppt_pf::kHasBullet) != 0;
    prun.style.display = bullet ? V::Edr_Style_PropertyValue_ListItem : V::Edr_Style_PropertyValue_Block;
    if ((completed.mask & ppt_pf::kBulletFlags) != 0 && (completed.mask & ppt_pf::kBulletParts) != 0)
      PPT_completeBulletStyle(&prun.style, &state->sheet[type][level].paras);
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    if (err == 0) err = PPT_addParaStyle(state, &prun.style, rule);
    // Has to be asked before the characters are consumed, while runs still stands at the
    // paragraph's start. A size of 0 means that none is written.
    if (uint16_t size = paragraphTextSize(runs, text, pos, length); err == 0 && size != 0) {
      PPT_CharStyle sized{};
      sized.flags = ppt_cf::kSize;
      sized.fontSize = size;
      err = PPT_addCharStyle(state, &sized, rule);
    }
    if (err == 0) {
      err = Edr_Obj_setGroupInlineStyleRule(document, paragraph.object, rule);
      rule = nullptr;
    }
    Edr_StyleRule_destroy(rule);
    if (err == 0) err = attachRaw(document, paragraph.object, prun.raw, prun.rawLength);
    if (err != 0) return err;
    // The characters of the paragraph.
    for (;;) {
      err = runs.ensure();
      if (err != 0) return err;
      uint32_t start = pos;
      // Gathers the longest stretch that has one paragraph run and one character run and holds no
      // CR or meta character. For "Ab12" with character runs of 2 and 3 this makes the spans "Ab"
      // and "12", and the last count pays for the paragraph's end.
      while (runs.pLeft > 0 && runs.cLeft > 0 && pos < length && text[pos] != 0x0D && pos != meta) {
        ++pos;
        runs.consume(1);
      }
      if (pos > start) {
        // chars() still names the run just used, even when it is used up, because the index moves
        // on in ensure() and not in consume().
        err = PPT_create_text(state, &runs.chars(), paragraph.object, text + start, pos - start);
        if (err != 0) return err;
        if (state->refsActive) state->charPosition += pos - start;
      }
      // The meta character stands for a field. A date replaces it with its own text, whatever its
      // length, while the other kinds keep the character and mark its span. In each case one
      // character is consumed.
      if (pos < length && pos == meta && text[pos] != 0x0D) {
        err = runs.ensure();
        if (err != 0) return err;
        if (box->date != nullptr) {
          err = PPT_create_text(state, &runs.chars(), paragraph.object, box->date,
                                std::char_traits<char16_t>::length(box->date));
        } else if (box->meta.type == kSlideNumberMCAtom) {
          err = spanWithStyle(state, paragraph.object, runs.chars(), text + pos, 1,
                              V::Edr_Style_PropertyValue_Decimal, P::Edr_Style_PropertyType_WenaxInsertPageNumber);
        } else {
          err = spanWithStyle(state, paragraph.object, runs.chars(), text + pos, 1,
                              V::Edr_Style_PropertyValue_DrawingPlaceholder, P::Edr_Style_PropertyType_Display);
        }
        if (err != 0) return err;
        runs.consume(1);
        ++pos;
        continue;
      }
      if (pos >= length || text[pos] == 0x0D) break;
    }
    // The paragraph's end. A paragraph that holds no text takes its character run's properties as well, so
    // that an empty line is as tall as its own text would be.
    err = runs.ensure();
    if (err != 0) return err;
    // The inline rule is set a second time here, so the paragraph properties are added again along
    // with the character properties instead of the latter alone.
    if (Edr_Obj_countChildren(document, paragraph.object) == 0) {
      Edr_StyleRule *both = nullptr;
      err = Edr_StyleRule_create(&both);
      if (err == 0) err = PPT_addParaStyle(state, &prun.style, both);
      if (err == 0) err = PPT_addCharStyle(state, &runs.chars().style, both);
      if (err == 0) {
        err = Edr_Obj_setGroupInlineStyleRule(document, paragraph.object, both);
        both = nullptr;
      }
      Edr_StyleRule_destroy(both);
      if (err != 0) return err;
    }
    if (output != nullptr) {
      err = output(outputData, kTextOutputParagraph, "");
      if (err != 0) return err;
    }
    // The paragraph's end gets a span of its own with the style of the run that covers it. When an
    // output function is present it has been told of the paragraph's end already, and the span is
    // given no characters.
    err = PPT_create_text(state, &runs.chars(), paragraph.object, &kParagraphSeparator, output != nullptr ? 0 : 1);
    if (err != 0) return err;
    state->charPosition += 1;
    // The last paragraph ends with the text and not with a CR, so there is no character to
    // consume.
    if (pos >= length) return 0;
    runs.consume(1);  // the CR
    ++pos;
  }
}

}  // namespace

// Raw style data is recognised by the address of its copier, so other private data on a group must
// use a different function.
bool PPT_isRawTextData(Edr_PrivCopyFn copy) { return copy == privateDataCopier; }

void PPT_setClock(PPT_ClockFn fn) { currentClock = fn != nullptr ? fn : systemClock; }

// Writes a date as UTF-8 text, cut to size by snprintf and still terminated. An unknown format
// gives month/day/year. Names come from the locale, with an empty string where there is none, and
// two-digit years are the year modulo 100, so 2005 prints as 05.
void PPT_formatDate(uint32_t format, const PPT_DateTime *t, char *buffer, size_t size) {
  const char *month = Time_getLocalisedMonth(t->month, 1);
  const char *weekday = Time_getLocalisedWeekday(t->weekday, 1);
  if (month == nullptr) month = "";
  if (weekday == nullptr) weekday = "";
  int hour12 = t->hour % 12;
  const char *ampm = t->hour < 12 ? "AM" : "PM";
  int yy = t->year % 100;
  switch (format) {
    case 2: std::snprintf(buffer, size, "%s, %s %02d, %4d", weekday, month, t->day, t->year); break;
    case 3: std::snprintf(buffer, size, "%2d %s %4d", t->day, month, t->year); break;
    case 4: std::snprintf(buffer, size, "%s %02d, %4d", month, t->day, t->year); break;
    case 5: std::snprintf(buffer, size, "%2d-%.3s-%02d", t->day, month, yy); break;
    case 6: std::snprintf(buffer, size, "%s %02d", month, yy); break;
    case 7: std::snprintf(buffer, size, "%.3s-%02d", month, yy); break;
    case 8:
      std::snprintf(buffer, size, "%02d/%02d/%04d %2d:%02d %s", t->month + 1, t->day, t->year, hour12, t->minute, ampm);
      break;
    case 9:
      std::snprintf(buffer, size, "%02d/%02d/%04d %2d:%02d:%02d %s", t->month + 1, t->day, t->year, hour12, t->minute,
                    t->second, ampm);
      break;
    case 10: std::snprintf(buffer, size, "%02d:%02d", t->hour, t->minute); break;
    case 11: std::snprintf(buffer, size, "%02d:%02d:%02d", t->hour, t->minute, t->second); break;
    case 12: std::snprintf(buffer, size, "%2d:%02d %s", hour12, t->minute, ampm); break;
    case 13: std::snprintf(buffer, size, "%2d:%02d:%02d %s", hour12, t->minute, t->second, ampm); break;
    default: std::snprintf(buffer, size, "%02d/%02d/%04d", t->month + 1, t->day, t->year); break;
  }
}

long PPT_addHyperlinkRef(PPT_Reader *state, PPT_HyperlinkRefs *list, const uint8_t *body, uint32_t length) {
  // The record is read up to byte 20: the link's id at 12 and its kind at 20, hence 21 bytes.
  // Without a hyperlink table an id could not be resolved, so no reference is made.
  if (state->hyperlinks == nullptr || state->hyperlinks->count == 0 || length < 21) return 0;
  if (body[20] != kUrlHyperlink) return 0;
  if (list->count == list->capacity) {
    uint32_t room = list->capacity + 10;
    auto *grown = static_cast<PPT_HyperlinkRef *>(Pal_Mem_realloc(list->refs, room * sizeof(PPT_HyperlinkRef)));
    if (grown == nullptr) return kNoMemory;
    list->refs = grown;
    list->capacity = room;
  }
  list->refs[list->count++] = {PPT_u32(body + 12), body[20], 0, 0};
  state->refsActive = 1;
  // Lets the next range record fill in this reference, once. For a link of another kind the
  // function has returned before this point and added nothing.
  state->rangePending = 1;
  return 0;
}

// Gives the newest reference its range, begin included and end excluded. A range with no reference
// waiting for it is ignored.
void PPT_setHyperlinkRange(PPT_Reader *state, PPT_HyperlinkRefs *list, const uint8_t *body, uint32_t length) {
  if (!state->refsActive || !state->rangePending || list->count == 0 || length < 8) return;
  PPT_HyperlinkRef &ref = list->refs[list->count - 1];
  ref.begin = PPT_u32(body);
  ref.end = PPT_u32(body + 4);
  state->rangePending = 0;
}

// Clears the position within the links of one box. A null list leaves the references themselves
// alone, which textCb needs because the box or the slide-list entry owns them.
void PPT_resetHyperlinkRefs(PPT_Reader *state, PPT_HyperlinkRefs *list) {
  if (list != nullptr) PPT_HyperlinkRefs_free(list);
  state->refs = nullptr;
  state->currentRef = 0;
  state->charPosition = 0;
  state->refsActive = 0;
  state->rangePending = 0;
}

long PPT_setHyperLinkEdr(PPT_Reader *state, Edr_Object *span) {
  // currentRef is the reference that PPT_create_text has matched to the span. Without one there is
  // nothing to link, and that is no error.
  if (state->refs == nullptr || state->currentRef >= state->refs->count) return 0;
  uint32_t id = state->refs->refs[state->currentRef].id;
  const char16_t *target = nullptr;
  // A reference to a missing entry, or a target that makes no URL, leaves the span unlinked.
  if (PPT_getHyperlink(state->hyperlinks, &target, &id) != 0 || target == nullptr) return 0;
  Url *url = Url_create(target);
  if (url == nullptr) return 0;
  long err = Edr_Obj_setHyperlink(state->document, span, url, 0);
  Url_destroy(url);
  return err;
}

// Adds a new span at the end of the paragraph and puts the text in last, after direction, style,
// raw bytes and link. It reads charPosition but does not advance it; the caller does that after
// the call.
long PPT_create_text(PPT_Reader *state, const PPT_CharRun *run, Edr_Object *paragraph, const char16_t *text,
                     size_t length) {
  Edr *document = state->document;
  PPT_Group span{document};
  long err = Edr_Primitive_group(document, paragraph, Edr_InsertPosition_LastChild, 0, &span.object);
  if (err != 0) return err;
  if (run->language != 0 && Pal_Locale_isRtl(run->language)) {
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, P::Edr_Style_PropertyType_Direction, V::Edr_Style_PropertyValue_Rtl);
    if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
    if (err == 0) err = Edr_Obj_updateGroupInlineStyleRule(document, span.object, &rule);
    Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
  }
  if (run->style.flags != 0) {
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    if (err == 0) err = PPT_addCharStyle(state, &run->style, rule);
    if (err == 0) err = Edr_Obj_updateGroupInlineStyleRule(document, span.object, &rule);
    Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
  }
  if (err == 0) err = attachRaw(document, span.object, run->raw, run->rawLength);
  if (err == 0 && state->refsActive && state->refs != nullptr && state->currentRef < state->refs->count) {
    const PPT_HyperlinkRef &ref = state->refs->refs[state->currentRef];
    // charPosition is where this span starts. For a reference from 4 to 9 a span starting at 4 is
    // linked and one starting at 9 is not. The index then moves on even if the target gave no
    // link, so the references have to be in text order.
    if (state->charPosition >= ref.begin && state->charPosition < ref.end) {
      err = PPT_setHyperLinkEdr(state, span.object);
      ++state->currentRef;
    }
  }
  Edr_Object *object = nullptr;
  if (err == 0) err = Edr_Primitive_text(document, span.object, Edr_InsertPosition_LastChild, &object, text, length);
  if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  return err;
}

long textCb(void *user, uint32_t length, Edr_Object *shape, uint8_t **extra, int32_t *extraLength) {
  PPT_Reader *state = readerOf(user);
  if (length == 0) return 0;
  Edr *document = state->document;
  uint8_t *body = nullptr;
  long err = PPT_readBody(&state->records, length, &body);
  if (err != 0) return err;
  PPT_Group textBox{document};
  err = Edr_Primitive_group(document, shape, Edr_InsertPosition_LastChild, 0, &textBox.object);
  const PPT_HeadersFooters *hf =
      state->slide.headersFooters.unread ? &state->documentHeadersFooters : &state->slide.headersFooters;
  // Raised for the time the box is built and lowered at the end, so nothing in between may return
  // early; errors are carried in err.
  state->records.nesting += 1;
  TextBox box;
  if (err == 0) {
    Escher_RecordHeader first{};
    if (length < Escher_RecordHeaderBytes) err = kBadFile;
    if (err == 0) Escher_translateRecordHeader(body, &first);
    if (err == 0 && first.length > length - Escher_RecordHeaderBytes) err = kBadFile;
    // The first record decides: a reference to an outline text makes the box a placeholder,
    // otherwise the records here hold the text itself.
    if (err == 0 && first.type == kOutlineTextRefAtom) {
      uint32_t index = first.length >= 4 ? PPT_u32(body + Escher_RecordHeaderBytes) : 0;
      box.placeholder = true;
      char16_t id[16];
      char digits[12];
      // The group's id is formed from the index, so index 3 gives "Ph3". It is set even when the
      // slide list has no such text.
      std::snprintf(digits, sizeof digits, "Ph%u", index);
      size_t n = 0;
      for (; digits[n] != 0; ++n) id[n] = char16_t(digits[n]);
      id[n] = 0;
      err = Edr_Obj_setGroupIdString(document, textBox.object, id, n);
      // An index outside the list leaves box.text null, and the box then stays an empty group.
      if (err == 0 && index < state->slide.textCount && index < uint32_t(PPT_MaxTexts)) {
        PPT_TextEntry &entry = state->slide.texts[index];
        box.textType = entry.textType;
        box.text = entry.text;
        box.length = entry.length;
        box.paras = &entry.paragraphs;
        box.chars = &entry.characters;
        box.refs = &entry.refs;
      }
    } else if (err == 0) {
      err = readRecords(state, body, length, extra != nullptr ? *extra : nullptr,
                        extraLength != nullptr && *extraLength > 0 ? uint32_t(*extraLength) : 0, hf, &box);
    }
  }
  // The body can go at this point because the text, the runs and their raw bytes are copies.
  Pal_Mem_free(body);
  // A placeholder without a text of the slide list has nothing to show.
  bool empty = box.placeholder && box.text == nullptr;
  if (err == 0 && !empty) {
    if (box.paras->count == 0) {
      PPT_ParaRun para{};
      // Text without style runs gets one paragraph run and one character run with nothing set, so
      // the styles come from the sheet. They cover one more than the text because buildParagraphs
      // also needs a count for the end.
      para.count = box.length + 1;
      PPT_CharRun chars{};
      chars.count = box.length + 1;
      PPT_ParaRuns_free(&box.ownParas);
      PPT_CharRuns_free(&box.ownChars);
      box.paras = &box.ownParas;
      box.chars = &box.ownChars;
      box.ownParas.runs = static_cast<PPT_ParaRun *>(Pal_Mem_malloc(sizeof(PPT_ParaRun)));
      box.ownChars.runs = static_cast<PPT_CharRun *>(Pal_Mem_malloc(sizeof(PPT_CharRun)));
      // The counts are still 0 here, so if one allocation failed the box's destructor frees the
      // other array without looking at its elements.
      if (box.ownParas.runs == nullptr || box.ownChars.runs == nullptr) {
        err = kNoMemory;
      } else {
        box.ownParas.runs[0] = para;
        box.ownParas.count = box.ownParas.capacity = 1;
        box.ownChars.runs[0] = chars;
        box.ownChars.count = box.ownChars.capacity = 1;
      }
    }
    uint32_t type = box.textType < uint32_t(PPT_TextTypes) ? box.textType : PPT_TextTypeOther;
    // This type on the box and the level on its paragraphs are the atoms that the rules from
    // PPT_StyleSheet_flush select on.
    if (err == 0) err = Edr_Obj_setGroupType(document, textBox.object, state->typeAtoms[type]);
    if (err == 0) {
      // The reader borrows the list from the box or the entry. The reset below has to run before
      // box goes out of scope, or state->refs would point at a destroyed object.
      state->refs = box.refs;
      state->currentRef = 0;
      state->charPosition = 0;
      state->refsActive = box.refs->count != 0;
      err = buildParagraphs(state, textBox.object, &box);
    }
  }
  PPT_resetHyperlinkRefs(state, nullptr);
  state->records.nesting -= 1;
  return err;
}
