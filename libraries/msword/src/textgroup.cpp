// The characters of a DOC paragraph as the model's text: text groups holding stretches of one character
// style, page numbers, page and column breaks, pictures and drawn objects in the flow, and links taken
// from HYPERLINK and PAGEREF fields, with the field nesting kept on the document state's stack. In text
// output mode the text goes to the document's output function instead.
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "model_internal.h"
#include "msword/bte.h"
#include "msword/piece.h"
#include "msword/reader.h"
#include "msword/tables.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

using namespace msword_model;

// The Unicode paragraph separator, which paragraphEnd() writes as the closing character of a
// paragraph.
constexpr char16_t kParagraphSeparator = 0x2029;
// Bits set on characters shown in a symbol font: 0x41 becomes 0xF041, and a code already in 0xF000
// to 0xF0FF is unchanged because the bits are combined with OR.
constexpr char16_t kPrivateUse = 0xF000;

// Turns the collected rule into a style atom and puts it on the group. An atom of 0 leaves the
// group without a style and is not an error. The caller still owns the rule and has to finalise
// it.
long applyStyle(MSWord_Edr_Document *s, Edr_Object *group, MSWord_Edr_StyleRule *builder) {
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, s);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(s->document, group, atom);
  return err;
}

// Guards the unchecked array access in addFont(), so call it first with the same index.
bool fontInTable(const wordDocInfo *r, uint16_t ftc) { return r->fonts != nullptr && ftc < r->fontCount; }

// Adds the font's name as a string property. The index must already have passed fontInTable(); an
// entry without a name adds nothing and counts as success.
long addFont(MSWord_Edr_StyleRule *b, int32_t id, uint16_t ftc, MSWord_Edr_Document *s) {
  const char16_t *name = s->reader->fonts[ftc].name;
  if (name == nullptr) return 0;
  uint32_t n = 0;
  while (name[n] != 0) n++;
  return MSWord_Edr_StyleRule_addString(b, id, name, n, s);
}

// Maps the file's underline code to a model keyword. Codes without a case become a plain
// underline, which is how the value 1 set for revision marks in createStyleRule() is drawn. Only 0
// gives no underline.
uint16_t underline(uint8_t kul) {
  switch (kul) {
    case 0:
      return Edr_Style_PropertyValue_None;
    case 2:
      return Edr_Style_PropertyValue_ByWord;
    case 3:
      return Edr_Style_PropertyValue_Double;
    case 4:
    case 8:
      return Edr_Style_PropertyValue_Dotted;
    case 5:
    case 6:
      return Edr_Style_PropertyValue_Thick;
    case 7:
      return Edr_Style_PropertyValue_Dashed;
    case 9:
      return Edr_Style_PropertyValue_DotDash;
    case 10:
      return Edr_Style_PropertyValue_DotDotDash;
    case 11:
      return Edr_Style_PropertyValue_Wave;
    case 20:
      return Edr_Style_PropertyValue_DottedThick;
    case 23:
      return Edr_Style_PropertyValue_DashedThick;
    case 25:
      return Edr_Style_PropertyValue_DotDashThick;
    case 26:
      return Edr_Style_PropertyValue_DotDotDashThick;
    case 27:
      return Edr_Style_PropertyValue_WaveThick;
    case 39:
      return Edr_Style_PropertyValue_DashedLong;
    case 43:
      return Edr_Style_PropertyValue_WaveDouble;
    case 55:
      return Edr_Style_PropertyValue_DashedLongThick;
    default:
      return Edr_Style_PropertyValue_Underline;
  }
}

// A language whose code page is the font character set's; 0 for the sets that follow the file's language.
uint32_t charsetLanguage(uint8_t chs) {
  static constexpr struct {
    uint8_t chs;
    uint16_t lid;
  } kSets[] = {{128, 0x0411}, {129, 0x0412}, {134, 0x0804}, {136, 0x0404}, {161, 0x0408}, {162, 0x041F},
               {177, 0x040D}, {178, 0x0401}, {186, 0x0425}, {204, 0x0419}, {222, 0x041E}, {238, 0x0405}};
  // For example, chs 204 gives 0x0419, while chs 0 is not in the table and gives 0, so run() keeps
  // the language it had already chosen.
  for (const auto &set : kSets)
    if (set.chs == chs) return set.lid;
  return 0;
}

// The file holds only three colour bytes here, so the fourth component is fixed at 255, fully
// opaque.
Edr_Style_Color cvColour(const CHP &chp) { return {chp.cv[0], chp.cv[1], chp.cv[2], 255}; }

// ---- One block -------------------------------------------------------------------------------------------------

class Block {
 public:
  // A Block lives for one call of MSWord_Edr_TextGroup_add() and covers one stretch of characters
  // with a single set of character properties. The paragraph and document state are borrowed and
  // outlive it: open fields and the paragraph's group carry over to the next Block, while the text
  // group and pending text do not.
  Block(MSWord_Edr_Paragraph *p, uint32_t cpStart, uint32_t cpEnd, uint32_t *limit)
      : p_(p), s_(p->section->state), r_(s_->reader), doc_(s_->document), cpStart_(cpStart), cpEnd_(cpEnd),
        limit_(limit) {
    text_.paragraph = p;
    output_ = Edr_isTextOutputEnabled(doc_) != 0;
  }
  // Covers the early returns of run(), where a text group may still be open. On the normal path
  // finishGroup() has already released it and set it to null, so it is not released twice.
  ~Block() {
    if (text_.group != nullptr) Edr_Obj_releaseHandle(doc_, text_.group);
    Pal_Mem_free(pending_);
    Pal_Mem_free(converted_);
  }
  // A copy would share the group handle and both buffers, and the two destructors would release
  // them twice.
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  long run();

 private:
  // The top of the field stack, or null outside any field. The pointer refers to a stack slot that
  // the next field begin at that depth reuses, so it should not be kept across a field mark.
  MSWord_Edr_Field *innermost() { return s_->fieldDepth != 0 ? &s_->fields[s_->fieldDepth - 1] : nullptr; }
  // True once the innermost field has passed its separator, that is, when characters belong to its
  // result and not to its code.
  bool showingResult() {
    MSWord_Edr_Field *f = innermost();
    return f != nullptr && f->character == kFieldSeparator;
  }
  // Compares with the run's current font, which character() may just have replaced for a symbol
  // character. The 0xFFFF tests keep an unset index from matching a run whose own font index is
  // 0xFFFF.
  bool symbolFont() const {
    uint16_t ftc = text_.chp.ftc;
    return (r_->symbolFont != 0xFFFF && ftc == r_->symbolFont) || (r_->wingdingsFont != 0xFFFF && ftc == r_->wingdingsFont);
  }

  long textGroup();
  long finishGroup();
  long addText(const char16_t *chars, uint32_t n);
  long flush();
  long pageNumber(const char16_t *chars, uint32_t n);
  long createBreak(uint32_t type, char16_t ch);
  long continueInCopy();
  long addHyperlink(const char16_t *target, uint32_t n);
  long processFieldCodeWithHyperlinkTag();
  long fieldMark(uint32_t cp, char16_t ch, bool *skipRest);
  long endField();
  long object(uint32_t cp, char16_t ch);
  long character(uint32_t cp, char16_t ch, bool *endChunk, bool *skipRest);
  // Collects characters so that flush() can send them out as one piece of text. The buffer grows
  // 256, 512, 1024 and so on, and the old pointer is kept until the reallocation succeeds, so the
  // destructor can still free it after a failure. False means out of memory, which callers report
  // as 1.
  bool push(char16_t ch) {
    if (pendingCount_ == pendingCapacity_) {
      uint32_t grown = pendingCapacity_ == 0 ? 256 : pendingCapacity_ * 2;
      void *q = Pal_Mem_realloc(pending_, grown * sizeof(char16_t));
      if (q == nullptr) return false;
      pending_ = static_cast<char16_t *>(q);
      pendingCapacity_ = grown;
    }
    pending_[pendingCount_++] = ch;
    return true;
  }

  MSWord_Edr_Paragraph *p_;
  MSWord_Edr_Document *s_;
  wordDocInfo *r_;
  Edr *doc_;
  uint32_t cpStart_, cpEnd_;
  // The caller's end position, only ever lowered, when a paragraph mark turns up before the end of
  // the block.
  uint32_t *limit_;
  // The open text group with the run's properties. The group handle is null until there is
  // something to put in it. The properties are not constant: a symbol character changes the font
  // in them, and finishGroup() uses what they hold at that moment.
  MSWord_Edr_TextGroup text_{};
  // True when the document sends text to its output function. This is separate from s_->output,
  // which says whether the current field state lets text through at all.
  bool output_;
  // Set when this block has met a field separator and never cleared, so a later field begin in the
  // same block applies the enclosing field's link first.
  bool sawSeparator_ = false;
  char16_t *pending_ = nullptr;
  // The count returns to 0 at each completed flush while the capacity stays, so the buffer is
  // reused for the whole block.
  uint32_t pendingCount_ = 0, pendingCapacity_ = 0;
  // The current chunk as 16-bit characters, owned here and replaced for each chunk. Pending text
  // is copied out of it, so replacing it loses nothing.
  char16_t *converted_ = nullptr;
};

// Creates the group on first use only, so a block that yields no content leaves no empty group in
// the paragraph. It can be called before each insertion.
long Block::textGroup() {
  if (text_.group != nullptr) return 0;
  return Edr_Primitive_group(doc_, p_->group, Edr_InsertPosition_LastChild, kTextGroup, &text_.group);
}

// Styles the current text group by the run against the paragraph mark and lets it go.
long Block::finishGroup() {
  if (text_.group == nullptr) return 0;
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  // The rule is made against the paragraph mark's properties, so mostly differences from the mark
  // are written.
  long err = MSWord_Edr_TextGroup_createStyleRule(&text_.chp, &p_->markChp, &b, s_, 0);
  if (err == 0) err = applyStyle(s_, text_.group, &b);
  MSWord_Edr_StyleRule_finalise(&b);
  // The handle is released even when styling failed. The null below makes the next insertion open
  // a fresh group and keeps the destructor from releasing this one again.
  Edr_Obj_releaseHandle(doc_, text_.group);
  text_.group = nullptr;
  return err;
}

long Block::addText(const char16_t *chars, uint32_t n) {
  // Inside field code the output state is 0 and the text is dropped here. The test comes before
  // the text output branch, so field code does not reach the output function either.
  if (s_->output == 0 || n == 0) return 0;
  if (output_) return Edr_Primitive_textExportN(doc_, kOutputText, chars, n);
  long err = textGroup();
  if (err != 0) return err;
  p_->hasText = 1;
  Edr_Object *made = nullptr;
  err = Edr_Primitive_text(doc_, text_.group, Edr_InsertPosition_LastChild, &made, chars, n);
  if (made != nullptr) Edr_Obj_releaseHandle(doc_, made);
  return err;
}

// The pending text as the innermost field wants it: a PAGE result becomes a page number and a link's
// result its link; code text joins the field's code; then the text goes out.
long Block::flush() {
  // With nothing pending, neither a link nor a page number is made, so an empty field result
  // leaves no trace.
  if (pendingCount_ == 0) return 0;
  long err = 0;
  if (MSWord_Edr_Field *f = innermost()) {
    if (f->character == kFieldSeparator) {
      // For a PAGE field the output state is still 0 after the separator, so pageNumber() inserts
      // the result and the addText() call further down drops the same characters instead of
      // showing them twice.
      if (f->type == kFieldPage) err = pageNumber(pending_, pendingCount_);
      if (err == 0) err = processFieldCodeWithHyperlinkTag();
    } else {
      // The extra unit is for the terminating zero, which codeLength does not count. With 5 units
      // stored and 3 pending, room is made for 9. Code may arrive over several flushes and blocks,
      // so it is appended. On failure the old code stays with the field.
      void *grown = Pal_Mem_realloc(f->code, (static_cast<size_t>(f->codeLength) + pendingCount_ + 1) * sizeof(char16_t));
      if (grown == nullptr) return 1;
      f->code = static_cast<char16_t *>(grown);
      std::memcpy(f->code + f->codeLength, pending_, pendingCount_ * sizeof(char16_t));
      f->codeLength += pendingCount_;
      f->code[f->codeLength] = 0;
      // A code made of the single character 0x01 stands for a picture, so the run's picture
      // position is kept with the field. createStyleRule() later writes it into the style.
      if (f->codeLength == 1 && f->code[0] == 0x01) f->picturePosition = static_cast<int32_t>(text_.chp.fcPic);
    }
  }
  if (err == 0) err = addText(pending_, pendingCount_);
  pendingCount_ = 0;
  return err;
}

// Puts the digits in a page number group inside the text group. The section's number format picks
// the keyword: 2 gives lower-case Roman, while 0 or anything above 4 gives decimal.
long Block::pageNumber(const char16_t *chars, uint32_t n) {
  if (output_) return Edr_Primitive_textExportN(doc_, kOutputText, chars, n);
  long err = textGroup();
  Edr_Object *group = nullptr;
  if (err == 0) err = Edr_Primitive_group(doc_, text_.group, Edr_InsertPosition_LastChild, kPageNumber, &group);
  if (err == 0) {
    static constexpr uint16_t kFormats[5] = {Edr_Style_PropertyValue_Decimal, Edr_Style_PropertyValue_UpperRoman,
                                             Edr_Style_PropertyValue_LowerRoman, Edr_Style_PropertyValue_UpperAlpha,
                                             Edr_Style_PropertyValue_LowerAlpha};
    uint8_t nfc = p_->section->sep.nfcPgn;
    MSWord_Edr_StyleRule b;
    MSWord_Edr_StyleRule_initialise(&b);
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_WenaxInsertPageNumber,
                                          nfc >= 1 && nfc <= 4 ? kFormats[nfc] : kFormats[0], s_);
    if (err == 0) err = applyStyle(s_, group, &b);
    MSWord_Edr_StyleRule_finalise(&b);
  }
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(doc_, group, Edr_InsertPosition_LastChild, &made, chars, n);
  if (made != nullptr) Edr_Obj_releaseHandle(doc_, made);
  if (group != nullptr) Edr_Obj_releaseHandle(doc_, group);
  // Set only after everything was inserted, so a failed page number does not mark the paragraph as
  // having text.
  if (err == 0) p_->hasText = 1;
  return err;
}

// Inserts the break as a group of its own directly in the paragraph's group. Any open text group
// is closed here, so later characters open a new group after the break and the reading order
// holds. Callers flush first, or earlier characters would end up behind the break.
long Block::createBreak(uint32_t type, char16_t ch) {
  if (output_) return Edr_Primitive_textExportN(doc_, type == kPageBreak ? kOutputPageBreak : kOutputColumnBreak, &ch, 1);
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc_, p_->group, Edr_InsertPosition_LastChild, type, &group);
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  uint32_t atom = 0;
  // With no base given, the rule is made against default properties and not against the paragraph
  // mark.
  if (err == 0) err = MSWord_Edr_TextGroup_createStyleRule(&text_.chp, nullptr, &b, s_, 0);
  if (err == 0) err = MSWord_Edr_StyleRule_getReference(&b, &atom, s_);
  MSWord_Edr_StyleRule_finalise(&b);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(doc_, group, atom);
  // The text group before the break is let go below without passing through finishGroup(), so it
  // takes the same style atom here.
  if (err == 0 && atom != 0 && text_.group != nullptr) err = Edr_Obj_setGroupStyle(doc_, text_.group, atom);
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(doc_, group, Edr_InsertPosition_LastChild, &made, &ch, 1);
  if (made != nullptr) Edr_Obj_releaseHandle(doc_, made);
  if (group != nullptr) Edr_Obj_releaseHandle(doc_, group);
  if (text_.group != nullptr) {
    Edr_Obj_releaseHandle(doc_, text_.group);
    text_.group = nullptr;
  }
  return err;
}

// After a page break the paragraph goes on in a copy of its group, placed after it.
long Block::continueInCopy() {
  if (output_) return 0;
  Edr_Object *copy = nullptr;
  // The paragraph's handles are replaced only after the clone succeeded; on failure the paragraph
  // still holds its old, valid ones.
  long err = MSWord_Edr_cloneGroup(doc_, p_->paragraphGroup, &copy);
  if (err != 0) return err;
  // The two fields may hold the same handle, and the comparison keeps it from being released
  // twice. Afterwards both refer to the copy, so later text goes after the break.
  if (p_->group != p_->paragraphGroup) Edr_Obj_releaseHandle(doc_, p_->group);
  Edr_Obj_releaseHandle(doc_, p_->paragraphGroup);
  p_->paragraphGroup = copy;
  p_->group = copy;
  return 0;
}

// Sets the link on the whole text group, creating the group if needed so the link is there before
// its text is inserted. An empty target or text output mode does nothing.
long Block::addHyperlink(const char16_t *target, uint32_t n) {
  if (output_ || n == 0) return 0;
  long err = textGroup();
  if (err != 0) return err;
  bool slash = false, colon = false, at = false;
  for (uint32_t i = 0; i < n; i++) {
    slash = slash || target[i] == u'\\' || target[i] == u'/';
    colon = colon || target[i] == u':';
    at = at || target[i] == u'@';
  }
  // A bare name is a bookmark of the document.
  bool bookmark = !slash && !(colon && at);
  // Two more units than the target has: one for the leading '#' and one for the terminating zero.
  // The target "Part2" becomes "#Part2", while a mail target with both ':' and '@' is passed on as
  // it is.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 2) * sizeof(char16_t)));
  if (text == nullptr) return 1;
  uint32_t k = 0;
  if (bookmark) text[k++] = u'#';
  for (uint32_t i = 0; i < n; i++) text[k++] = target[i];
  text[k] = 0;
  Url *url = Url_create(text);
  Pal_Mem_free(text);
  if (url == nullptr) return 1;
  err = Edr_Obj_setHyperlink(doc_, text_.group, url, 0);
  Url_destroy(url);
  return err;
}

// Reads the link target from the innermost field's code once its result has begun. It may run
// several times for one field, since each block with part of the result has its own text group
// that needs the link. Outside a result, or for other field types, it does nothing.
long Block::processFieldCodeWithHyperlinkTag() {
  MSWord_Edr_Field *f = innermost();
  if (f == nullptr || f->character != kFieldSeparator || f->code == nullptr) return 0;
  const char16_t *code = f->code;
  uint32_t n = f->codeLength;
  if (f->type == kFieldPageRef) {
    static constexpr char16_t kWord[] = u"PAGEREF";
    constexpr uint32_t kWordLength = 7;
    // For the code "PAGEREF _Toc1 \h", the scan skips the spaces after the word, takes "_Toc1" up
    // to the next space, and addHyperlink() makes it "#_Toc1". The comparison is case-sensitive.
    for (uint32_t i = 0; i + kWordLength <= n; i++) {
      if (std::memcmp(code + i, kWord, kWordLength * sizeof(char16_t)) != 0) continue;
      uint32_t a = i + kWordLength;
      while (a < n && code[a] == u' ') a++;
      uint32_t e = a;
      while (e < n && code[e] != u' ') e++;
      // A name with no space after it is not taken for a target.
      if (e >= n || e == a) return 0;
      return addHyperlink(code + a, e - a);
    }
    return 0;
  }
  if (f->type != kFieldHyperlink) return 0;
  // The target is found from the end of the code: one trailing 0x01, one space and one quote are
  // dropped, in that order, then the start is sought back to the previous quote or space. For
  // HYPERLINK \l "Part2" followed by a space, this leaves Part2.
  uint32_t e = n;
  if (e > 0 && code[e - 1] == 0x01) e--;
  if (e > 0 && code[e - 1] == u' ') e--;
  if (e > 0 && code[e - 1] == u'"') e--;
  uint32_t a = e;
  while (a > 0 && code[a - 1] != u'"' && code[a - 1] != u' ') a--;
  if (a >= e) return 0;
  pal::MemPtr<char16_t> target(static_cast<char16_t *>(Pal_Mem_malloc((e - a + 1) * sizeof(char16_t))));
  if (!target) return 1;
  uint32_t k = 0;
  // Backslashes are doubled in the field code, and each pair is reduced to one: C:\\docs\\a.doc
  // becomes C:\docs\a.doc. The result can only be shorter than the source, so the buffer is large
  // enough.
  for (uint32_t i = a; i < e; i++) {
    target.get()[k++] = code[i];
    if (code[i] == u'\\' && i + 1 < e && code[i + 1] == u'\\') i++;
  }
  return addHyperlink(target.get(), k);
}

long Block::endField() {
  MSWord_Edr_Field *f = innermost();
  if (f == nullptr) return 0;
  // Holds the depth before the pop: closing the inner of two fields leaves 2 here and 1 in
  // fieldDepth.
  s_->lastPoppedDepth = s_->fieldDepth;
  s_->fieldDepth--;
  Pal_Mem_free(f->code);
  f->code = nullptr;
  f->codeLength = 0;
  f->picturePosition = -1;
  // Brings back the state from before the field began. A field that ends inside another field's
  // code therefore returns to 0, and the text after it is collected as code again.
  s_->output = f->savedOutput;
  p_->oleLocation = 0;
  // The text after the field is not part of its result or its link.
  return finishGroup();
}

long Block::fieldMark(uint32_t cp, char16_t ch, bool *skipRest) {
  // Pending characters belong to the state before the mark, so they go out first. Otherwise code
  // text would be taken for the result after a separator, and result text would land outside the
  // field after an end.
  long err = flush();
  if (err != 0) return err;
  if (ch == kFieldBegin && sawSeparator_) {
    if ((err = processFieldCodeWithHyperlinkTag()) != 0) return err;
  }
  FLD fld{};
  err = getFieldCodeInformation(cp, r_->subDocument, r_, &fld);
  uint8_t kind = static_cast<uint8_t>(ch);
  int32_t type = 0;
  // Without a field record for this position, the character itself decides the kind of mark, and a
  // begin gets the unknown type. With a record, the record's kind is used even if it differs from
  // the character.
  if (err == MSWord_Err_NoFieldCharacter) {
    type = kind == kFieldBegin ? kFieldUnknown : 0;
    err = 0;
  } else if (err != 0) {
    return err;
  } else {
    kind = fld.ch;
    type = fld.flt;
  }
  switch (kind) {
    case kFieldBegin: {
      // When the stack is full nothing is pushed and the rest of the block is skipped, which keeps
      // the index below within the array.
      if (s_->fieldDepth >= kMaxFieldDepth) {
        *skipRest = true;
        return MSWord_Err_FieldDepth;
      }
      MSWord_Edr_Field &f = s_->fields[s_->fieldDepth++];
      // The slot is reused and the assignment below overwrites its code pointer, so code still
      // held there has to be freed first.
      Pal_Mem_free(f.code);
      f = {kFieldBegin, type, s_->output, nullptr, 0, -1};
      // Hides what follows, since characters up to the separator are field code. The previous
      // state was saved in the slot just above.
      s_->output = 0;
      return 0;
    }
    case kFieldSeparator: {
      MSWord_Edr_Field *f = innermost();
      if (f == nullptr) return 0;
      f->character = kFieldSeparator;
      sawSeparator_ = true;
      if (text_.chp.fOle2 != 0) p_->oleLocation = text_.chp.fcPic;
      // A PAGE result stays switched off because flush() inserts it through pageNumber().
      if (f->type != kFieldPage) s_->output = 1;
      return 0;
    }
    case kFieldEnd:
      return endField();
    default:
      return 0;
  }
}

// Inserts what stands behind an object character: an embedded object or picture for 0x01,
// otherwise a drawn object. Text before it is flushed first, so the object keeps its place in the
// flow. In text output mode only that flush takes place.
long Block::object(uint32_t cp, char16_t ch) {
  long err = flush();
  if (err != 0) return err;
  if (output_) return 0;
  Edr_Object *made = nullptr;
  if (ch == 0x01) {
    // A picture can be the whole result of a link. No characters are pending then and flush() sets
    // nothing, so the link is put on the group here, before the picture goes in.
    if (innermost() != nullptr && (err = processFieldCodeWithHyperlinkTag()) != 0) return err;
    err = text_.chp.fOle2 != 0 ? MSWord_Edr_Embedded_ole2Object(&text_, cp, &made)
                               : MSWord_Edr_Embedded_picture(&text_, cp, &made);
  } else {
    if (!MSWord_isWord97(r_)) return 0;
    err = MSWord_Edr_Embedded_officeArt(&text_, cp, &made);
  }
  if (err == 0 && made != nullptr) {
    // The text group is created only when there is an object to insert, so a picture that yields
    // nothing leaves no empty group.
    if ((err = textGroup()) == 0) err = Edr_insertObject(doc_, text_.group, Edr_InsertPosition_LastChild, made, nullptr);
    if (err == 0) r_->fib.flags |= 1u << 3;
  }
  if (made != nullptr) Edr_Obj_releaseHandle(doc_, made);
  return err;
}

// Handles one character: plain ones are collected, the rest flush and act. endChunk is set at the
// paragraph's end and skipRest when the block has to be abandoned. A return of 1 means out of
// memory; run() remembers most other errors and goes on.
long Block::character(uint32_t cp, char16_t ch, bool *endChunk, bool *skipRest) {
  const bool inTable = p_->pap.fInTable != 0;
  // Special characters get their special meaning only where text is shown. In field code the
  // output state is 0, so a 0x01 falls through to the default branch below and is collected as
  // part of the code, where flush() looks for it.
  if (text_.chp.fSpec != 0 && s_->output == 1) {
    switch (ch) {
      case 0x00: {
        long err = flush();
        static constexpr char16_t kZero = u'0';
        return err != 0 ? err : pageNumber(&kZero, 1);
      }
      case 0x01:
      case 0x08:
        return object(cp, ch);
      case 0x28:
        // The character in the text is only a placeholder; the real one and its font come from the
        // run's properties. Writing the font back and marking it as set makes symbolFont() and the
        // style in finishGroup() use it. A hyphen keeps its plain code.
        text_.chp.ftc = text_.chp.ftcSym;
        text_.chp.ftcSet = 1;
        ch = text_.chp.xchSym;
        if (symbolFont() && ch != u'-') ch |= kPrivateUse;
        return push(ch) ? 0 : 1;
      case 0x09:
      case 0x0D:
      case 0x11:
      case 0x12:
      case 0x13:
      case 0x14:
      case 0x15:
      case 0x1F:
      case 0x20:
        break;
      default:
        // Special characters without a case, up to 0x29, are dropped. Higher ones are treated as
        // ordinary text below.
        if (ch <= 0x29) return 0;
    }
  }
  switch (ch) {
    case 0x07:
      p_->cellEnd = 1;
      // The mark's properties become the paragraph's base, which run() starts from and falls back
      // on when it finds no properties for a block.
      p_->baseChp = text_.chp;
      return flush();
    case 0x0B:
      p_->hasText = 0;
      return push(ch) ? 0 : 1;
    case 0x0C: {
      int mark = 0;
      // The same character ends a section and marks a page break. For a section mark only the
      // pending text goes out and no break is made.
      isSectionMarkCp(cp, &mark, r_);
      long err = flush();
      if (err != 0 || mark != 0) return err;
      // Blocks that start at or after the text boxes' first position, and paragraphs in tables,
      // get no break, since continueInCopy() would split the paragraph there.
      if (cpStart_ >= r_->subDocumentStart[MSWord_SubDoc_TextBoxes] || inTable) return 0;
      if ((err = createBreak(kPageBreak, ch)) != 0) return err;
      return continueInCopy();
    }
    case 0x0D:
      // In a cell of an inner table the paragraph mark ends the cell, so it is handled as 0x07.
      // endChunk stays false and the characters after it are still processed.
      if (p_->pap.fInnerTableCell != 0) return character(cp, 0x07, endChunk, skipRest);
      p_->baseChp = text_.chp;
      *endChunk = true;
      // Either way run() flushes after its character loop, so text held back here for a field
      // result still goes out.
      return showingResult() ? 0 : flush();
    case 0x0E: {
      if (cpStart_ >= r_->subDocumentStart[MSWord_SubDoc_TextBoxes] || inTable) return 0;
      long err = flush();
      return err != 0 ? err : createBreak(kColumnBreak, ch);
    }
    case 0x13:
    case 0x14:
    case 0x15:
      return fieldMark(cp, ch, skipRest);
    case 0x1E:
    case 0x1F: {
      long err = flush();
      static constexpr char16_t kHyphen = u'-';
      // Both characters become an ordinary '-'. It goes out directly and not through push(), so it
      // gets no symbol font bits, and the flush before it keeps the order.
      return err != 0 ? err : addText(&kHyphen, 1);
    }
    case 0x2D:
      return push(ch) ? 0 : 1;
    default:
      if (symbolFont()) ch |= kPrivateUse;
      return push(ch) ? 0 : 1;
  }
}

// Reads the block's properties once, then walks its text chunk by chunk, passing each character to
// character(). Row end paragraphs yield nothing. Errors that do not stop the work are held and
// returned at the end, so one failed object does not cost the rest of the text.
long Block::run() {
  if (p_->rowEnd != 0) return 0;
  text_.chp = p_->baseChp;
  long err = getCharacterProperties(cpStart_, &text_.chp, r_, 0);
  long held = 0;
  // Text whose run cannot be found keeps the paragraph's characters.
  if (err == MSWord_Err_NotFound || err == MSWord_Err_NoParagraphEnd) {
    text_.chp = p_->baseChp;
    held = err;
    err = 0;
  }
  if (err != 0) return err;
  uint32_t cp = cpStart_;
  bool skipRest = false;
  while (cp < cpEnd_ && !skipRest) {
    uint32_t chunkEnd = cpEnd_;
    MSWord_TextSpan span{};
    err = MSWord_Edr_TextGroup_getTextFromDocument(cp, cpEnd_, &chunkEnd, &span, r_);
    if (err != 0) return held != 0 ? held : err;
    // A chunk that does not advance would repeat forever, so the loop ends.
    if (chunkEnd <= cp) break;
    uint32_t count = chunkEnd - cp;
    const char16_t *chars = nullptr;
    if (span.isUnicode != 0) {
      Pal_Mem_free(converted_);
      converted_ = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(char16_t)));
      if (converted_ == nullptr) return 1;
      // The file stores 16-bit characters low byte first: the bytes 0x41 0x04 give 0x0441.
      // Building them by hand works on any byte order and alignment.
      for (uint32_t i = 0; i < count; i++)
        converted_[i] = static_cast<char16_t>(span.bytes[2 * i] | (span.bytes[2 * i + 1] << 8));
      chars = converted_;
    } else {
      Pal_Mem_free(converted_);
      converted_ = nullptr;
      span.count = count;
      // The language decides the code page for 8-bit text. The run's own language is used when it
      // is flagged as differing, otherwise the file's.
      uint32_t lid = text_.chp.fChsDiff != 0 ? text_.chp.lid0 : r_->fib.lid;
      // Word 6 and 95 keep all text in 8 bits: a run in a font of another character set is in that set's
      // code page, whatever language the file names.
      if (text_.chp.fChsDiff == 0 && !MSWord_isWord97(r_) && text_.chp.ftc < r_->fontCount && r_->fonts != nullptr)
        if (uint32_t fromFont = charsetLanguage(r_->fonts[text_.chp.ftc].chs); fromFont != 0) lid = fromFont;
      uint32_t units = 0;
      err = convertUint8ToUnicode(&span, r_->fib.reserved3 == msword_fib::kMacintoshCharacterSet ? 1 : 0, lid,
                                  &converted_, r_->ctx, &units);
      if (err != 0) return err;
      // Positions are computed as cp + i, so there must be exactly one unit per character of the
      // file. A conversion with another count would shift field marks and object positions.
      if (converted_ == nullptr || units != count) return MSWord_Err_CpNotInPiece;
      chars = converted_;
    }
    uint32_t i = 0;
    bool endChunk = false;
    for (; i < count && !endChunk && !skipRest; i++) {
      char16_t ch = chars[i];
      err = character(cp + i, ch, &endChunk, &skipRest);
      if (err == 0 && s_->fieldDepth != 0 && ch != 0x13 && ch != 0x14 && ch != 0x15) {
        FLD fld{};
        if (getFieldCodeInformation(cp + i, r_->subDocument, r_, &fld) == 0 && fld.ch == kFieldEnd) err = endField();
      }
      // Out of memory, a stop request and teardown end the block at once. Other errors are held,
      // the latest replacing the earlier one, and the next character is processed.
      if (err == 1 || err == MSWord_Err_Stopped || err == MSWord_Err_TornDown) return err;
      if (err != 0) held = err;
    }
    // Sent out per chunk, so pending text never spans two chunks.
    if (long e = flush(); e != 0) {
      if (e == 1) return e;
      held = e;
    }
    // Tells the caller where the paragraph really ended. For a block from 100 to 150 with the mark
    // at 120, i is 21 after the loop and the limit drops to 121, the position just after the mark.
    if (endChunk && cp + i < cpEnd_ && cp + i < *limit_) *limit_ = cp + i;
    if (endChunk) break;
    cp += count;
  }
  if (text_.group != nullptr) {
    if (long e = finishGroup(); e != 0) return e;
  }
  return held;
}

}  // namespace

// Writes character properties into a rule, most of them only where they differ from the base, or
// from default properties when the base is null. Working copies are changed, so the caller's
// properties stay as they are. It also reads the field stack and updates writtenFieldDepth, so the
// result depends on when it is called.
long MSWord_Edr_TextGroup_createStyleRule(const CHP *chpIn, const CHP *baseIn, MSWord_Edr_StyleRule *b,
                                          MSWord_Edr_Document *s, int hidden) {
  CHP chp = *chpIn, base;
  if (baseIn != nullptr) base = *baseIn;
  else initCHP(&base);
  const wordDocInfo *r = s->reader;
  // Revision marks change the run itself.
  if (chp.fRMarkDel != 0) {
    if (r->dop.fRMView != 0) chp.fStrike = 1;
    else chp.fVanish = 1;
  }
  if (chp.fRMark != 0 && r->dop.fRMView != 0) chp.kul = 1;
  long err = 0;
  // Once an error has occurred, this and flag() do nothing, so a long series of calls needs no
  // check in between and the first error is the one returned.
  auto key = [&](bool when, int32_t id, uint16_t value) {
    if (err == 0 && when) err = MSWord_Edr_StyleRule_addKeyword(b, id, value, s);
  };
  // Writes a keyword only when run and base differ. The off value matters too: a plain run in a
  // bold paragraph has to state normal weight, or it would look bold.
  auto flag = [&](uint8_t mine, uint8_t theirs, int32_t id, uint16_t on, uint16_t off) {
    key(mine != theirs, id, mine != 0 ? on : off);
  };
  using V = Edr_Style_PropertyValue;
  flag(chp.fBiDi, base.fBiDi, Edr_Style_PropertyType_Direction, V::Edr_Style_PropertyValue_Rtl, V::Edr_Style_PropertyValue_Ltr);
  flag(chp.fBold, base.fBold, Edr_Style_PropertyType_FontWeight, V::Edr_Style_PropertyValue_Bold, V::Edr_Style_PropertyValue_Normal);
  if (err == 0 && chp.hpsKern != 0) err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_KernThreshold, chp.hpsKern, s);
  if (err == 0 && chp.wCharScale != base.wCharScale)
    err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_CharScale, chp.wCharScale, s);
  if (err == 0 && chp.dxaSpace != base.dxaSpace)
    err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_CharSpace, chp.dxaSpace, s);
  if (err == 0 && chp.fUsePgsuSettings != base.fUsePgsuSettings && chp.fUsePgsuSettings < 128)
    err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_CharUsePgsuSettings, chp.fUsePgsuSettings, s);
  flag(chp.fItalic, base.fItalic, Edr_Style_PropertyType_FontStyle, V::Edr_Style_PropertyValue_Italic, V::Edr_Style_PropertyValue_Normal);
  flag(chp.fSmallCaps, base.fSmallCaps, Edr_Style_PropertyType_FontVariant, V::Edr_Style_PropertyValue_SmallCaps,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fCaps, base.fCaps, Edr_Style_PropertyType_TextTransform, V::Edr_Style_PropertyValue_Uppercase,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fEmboss, base.fEmboss, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_Outset,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fImprint, base.fImprint, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_Inset,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fOutline, base.fOutline, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_Outline,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fShadow, base.fShadow, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_Shadow,
       V::Edr_Style_PropertyValue_Normal);
  flag(chp.fVanish, base.fVanish, Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_None, V::Edr_Style_PropertyValue_Block);
  flag(chp.fStrike, base.fStrike, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_LineThrough,
       V::Edr_Style_PropertyValue_Normal);
  if (chp.fDStrike == 0 || chp.fDStrike == 1) {
    flag(chp.fDStrike, base.fDStrike, Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_DoubleLineThrough,
         V::Edr_Style_PropertyValue_Normal);
  } else if (chp.fDStrike == 0x81) {
    key(true, Edr_Style_PropertyType_TextDecoration,
        base.fDStrike != 0 ? V::Edr_Style_PropertyValue_Normal : V::Edr_Style_PropertyValue_DoubleLineThrough);
  }
  flag(chp.fLowerCase, base.fLowerCase, Edr_Style_PropertyType_TextTransform, V::Edr_Style_PropertyValue_Lowercase,
       V::Edr_Style_PropertyValue_Normal);
  if (err == 0 && r->fonts != nullptr && r->fontCount != 0) {
    uint16_t ascii = r->stshi.ftcAsci, eastAsian = r->stshi.ftcFE;
    // The font is left out only when run and base both use the style sheet's default font. A run
    // that sets no font gets that default written out, as long as it is in the font table.
    if (chp.ftcSet != 0) {
      if (!(chp.ftc == ascii && chp.ftc == base.ftc) && fontInTable(r, chp.ftc))
        err = addFont(b, Edr_Style_PropertyType_FontFamily, chp.ftc, s);
    } else if (fontInTable(r, ascii)) {
      err = addFont(b, Edr_Style_PropertyType_FontFamily, ascii, s);
    }
    if (err == 0 && chp.ftcFESet != 0) {
      // A far-eastern font is written only if it is neither of the two style sheet defaults nor
      // index 0. A run that sets none gets the style sheet's far-eastern font.
      if (chp.ftcFE != ascii && chp.ftcFE != eastAsian && chp.ftcFE != 0 && fontInTable(r, chp.ftcFE))
        err = addFont(b, Edr_Style_PropertyType_WenaxWordFEFontFamily, chp.ftcFE, s);
    } else if (err == 0 && fontInTable(r, eastAsian)) {
      err = addFont(b, Edr_Style_PropertyType_WenaxWordFEFontFamily, eastAsian, s);
    }
  }
  // Sizes are in half points, 144 to the inch, and lengths in 65536ths of an inch: 24 half points,
  // or 12 points, give 24 * 65536 / 144 = 10922. The 64-bit step matters because the product
  // passes the signed 32-bit range from 32768 half points on.
  if (err == 0 && chp.hps != base.hps)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_FontSize,
                                         static_cast<int32_t>(int64_t{chp.hps} * 65536 / 144), s);
  if (err == 0) {
    // Superscript and subscript take precedence; a raised or lowered position counts only when
    // neither is set. A position of 6 half points gives a length of 2730.
    if (chp.iss == 1 && chp.iss != base.iss) key(true, Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Super);
    else if (chp.iss == 2 && chp.iss != base.iss) key(true, Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Sub);
    else if (chp.iss == 0 && chp.hpsPos != base.hpsPos)
      err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_VerticalAlign, chp.hpsPos * 65536 / 144, s);
  }
  key(chp.kul != base.kul, Edr_Style_PropertyType_WenaxUnderlineType, underline(chp.kul));
  if (err == 0) {
    // Two runs can both say that the colour is in the cv bytes and still differ in them, so equal
    // colour indexes need the second comparison.
    if (chp.ico != base.ico)
      err = MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_Color,
                                           chp.ico == MSWord_IcoFromCv ? cvColour(chp) : MSWord_Edr_Support_getColor(chp.ico), s);
    else if (chp.ico == MSWord_IcoFromCv && std::memcmp(chp.cv, base.cv, sizeof chp.cv) != 0)
      err = MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_Color, cvColour(chp), s);
  }
  // Highlight and shading are written whenever present, without comparison with the base.
  if (err == 0 && chp.fHighlight != 0)
    err = MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor, MSWord_Edr_Support_getColor(chp.icoHighlight), s);
  if (err == 0 && chp.shadingFlags != 0)
    err = MSWord_Edr_StyleRule_addColour(
        b, Edr_Style_PropertyType_BackgroundShadingColor,
        MSWord_Edr_Support_getTextShadingColor((chp.shadingFlags & msword_shading::kShd80) != 0 ? &chp.shd80 : nullptr,
                                               (chp.shadingFlags & msword_shading::kShd) != 0 ? &chp.shd : nullptr, 1),
        s);
  if (err == 0 && chp.brc.brcType != base.brc.brcType) {
    err = MSWord_Edr_StyleRule_addCharBorderStyle(&chp.brc, b, s);
    key(true, Edr_Style_PropertyType_CharBorderVisible, V::Edr_Style_PropertyValue_Off);
  }
  // Each open field is described by its code, type and picture position, outermost first. A field
  // with no code yet gets an empty string, so the three entries stay together for each level.
  if (err == 0 && s->fieldDepth != 0) {
    for (uint16_t i = 0; i < s->fieldDepth && err == 0; i++) {
      const MSWord_Edr_Field &f = s->fields[i];
      static constexpr char16_t kEmpty[] = u"";
      err = MSWord_Edr_StyleRule_addString(b, Edr_Style_PropertyType_WenaxWordFieldCode, f.code != nullptr ? f.code : kEmpty,
                                           f.code != nullptr ? f.codeLength : 0, s);
      if (err == 0) err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_WenaxWordFieldType, f.type, s);
      if (err == 0) err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_WenaxListImageId, f.picturePosition, s);
    }
    // The depth is written only when it has changed since the last rule: the first group in a
    // field carries it and later ones at the same depth do not. Outside all fields the remembered
    // depth returns to 0, so the next field writes it again.
    if (err == 0 && s->fieldDepth != s->writtenFieldDepth) {
      err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_WenaxWordFieldBegin, s->fieldDepth, s);
      s->writtenFieldDepth = s->fieldDepth;
    }
  } else {
    s->writtenFieldDepth = 0;
  }
  if (err == 0 && hidden != 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_Visibility, V::Edr_Style_PropertyValue_Hidden, s);
  return err;
}

// Returns a view of the text from cpStart on, served from a cache in the reader. It may end before
// cpEnd, at the end of the cached part, so callers continue from blockEnd. The bytes belong to the
// cache and are valid only until a call that has to reload it.
long MSWord_Edr_TextGroup_getTextFromDocument(uint32_t cpStart, uint32_t cpEnd, uint32_t *blockEnd,
                                              MSWord_TextSpan *text, wordDocInfo *reader) {
  MSWord_TextCache &cache = reader->text;
  uint32_t width = cache.isUnicode != 0 ? 2 : 1;
  // The start is compared before the subtraction, which would otherwise wrap for positions before
  // the cache. The cache length is in bytes and is divided by the character width.
  bool inside = cache.bytes != nullptr && cpStart >= cache.startCp && cpStart - cache.startCp < cache.length / width;
  if (!inside) {
    Pal_Mem_free(cache.bytes);
    // Emptied before anything can fail, so an error below leaves an empty cache and not a pointer
    // to freed memory.
    cache = {};
    uint32_t start = 0, end = 0;
    int unicode = 0;
    long err = getPieceBoundsCp(cpStart, &start, &end, &unicode, reader);
    if (err != 0) return err;
    width = unicode != 0 ? 2 : 1;
    // Reads from cpStart to the end of its piece, capped by the cache size. Staying in one piece
    // matters because the width and file position hold only within it.
    uint32_t chars = end - cpStart;
    if (chars > msword_model::kTextCacheBytes / width) chars = msword_model::kTextCacheBytes / width;
    uint32_t fc = 0;
    if ((err = cpToFc(cpStart, &fc, nullptr, reader)) != 0) return err;
    uint8_t *bytes = nullptr;
    if ((err = MSWord_readStreamBytes(reader->wordDocument, fc, chars * width, &bytes)) != 0) return err;
    cache.bytes = bytes;
    cache.length = chars * width;
    cache.isUnicode = unicode;
    cache.startCp = cpStart;
  }
  // With 400 cached bytes of 16-bit text from position 100, the cache ends at 300. A request for
  // 150 to 350 gets blockEnd 300, a byte offset of 100 and a count of 300, which is in bytes and
  // not characters.
  uint32_t cacheEnd = cache.startCp + cache.length / width;
  *blockEnd = cacheEnd < cpEnd ? cacheEnd : cpEnd;
  text->isUnicode = cache.isUnicode;
  text->bytes = cache.bytes + static_cast<size_t>(cpStart - cache.startCp) * width;
  text->count = (*blockEnd - cpStart) * width;
  return 0;
}

// The paragraph must have its section and group set. On return limit may have been lowered to just
// after a paragraph mark, and the paragraph's group may be a new copy if a page break was met.
long MSWord_Edr_TextGroup_add(uint32_t cpStart, uint32_t cpEnd, uint32_t *limit, MSWord_Edr_Paragraph *paragraph) {
  Block block(paragraph, cpStart, cpEnd, limit);
  return block.run();
}

// Creates the group at the end of the paragraph's group unless there is one already. The handle
// belongs to the caller, who has to release it.
long MSWord_Edr_TextGroup_createEdr(MSWord_Edr_TextGroup *textGroup) {
  if (textGroup->group != nullptr) return 0;
  MSWord_Edr_Paragraph *p = textGroup->paragraph;
  return Edr_Primitive_group(p->section->state->document, p->group, Edr_InsertPosition_LastChild, kTextGroup,
                             &textGroup->group);
}

// Adds text that does not come from the file's character stream, in a text group of its own. Empty
// text, row end paragraphs and paragraphs without a group are skipped with success. Without
// character properties the group gets no style, and hidden then has no effect.
long MSWord_Edr_TextGroup_addGeneratedText(const CHP *chp, MSWord_Edr_Paragraph *p, const char16_t *text,
                                           uint32_t count, int hidden) {
  if (count == 0 || text == nullptr || p->rowEnd != 0 || p->group == nullptr) return 0;
  MSWord_Edr_Document *s = p->section->state;
  MSWord_Edr_TextGroup group{};
  group.paragraph = p;
  long err = MSWord_Edr_TextGroup_createEdr(&group);
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(s->document, group.group, Edr_InsertPosition_LastChild, &made, text, count);
  if (made != nullptr) Edr_Obj_releaseHandle(s->document, made);
  if (err == 0 && chp != nullptr) {
    MSWord_Edr_StyleRule b;
    MSWord_Edr_StyleRule_initialise(&b);
    err = MSWord_Edr_TextGroup_createStyleRule(chp, &p->markChp, &b, s, hidden);
    if (err == 0) err = applyStyle(s, group.group, &b);
    MSWord_Edr_StyleRule_finalise(&b);
  }
  // Reached on success and failure alike, since errors above only skip steps, so the handle is not
  // leaked.
  if (group.group != nullptr) Edr_Obj_releaseHandle(s->document, group.group);
  return err;
}

// Ends the paragraph with a separator: through the output function in text output mode, otherwise
// as generated text. There the mark's properties are compared with themselves, so the rule holds
// only what is written regardless of the base, such as highlight, shading and field entries.
long MSWord_Edr_TextGroup_paragraphEnd(MSWord_Edr_Paragraph *p) {
  Edr *doc = p->section->state->document;
  if (Edr_isTextOutputEnabled(doc) != 0) {
    static constexpr char16_t kEnd = kParagraphSeparator;
    return Edr_Primitive_textExportN(doc, kOutputParagraphEnd, &kEnd, 1);
  }
  static constexpr char16_t kEnd = kParagraphSeparator;
  return MSWord_Edr_TextGroup_addGeneratedText(&p->markChp, p, &kEnd, 1, 0);
}
