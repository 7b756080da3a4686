// The carry-over data of the DOC import: the document's record on the root group (the source's fonts,
// lists and styles with the rules made from them, the style sheet, the editing context and the FIB words
// a save needs) and the record of every paragraph group, with their release, copy and dump operations.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/stylesheet.h"
#include "model_internal.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
#include "msword/reader.h"
#include "msword/styles.h"
#include "pal/mem.h"
#include "wordml/stsh.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"


namespace {

// The sti of a slot in the style table that holds no style.
constexpr int32_t kEmptySlot = 0x0FFF;
// Takes the place of kEmptySlot in paragraph records, so that a paragraph's sti never equals the
// mark of an empty slot.
constexpr int32_t kNoStyleStored = 0x0FFE;
// The most bytes one formatting step of a dump adds.
constexpr size_t kDumpStep = 64;
constexpr size_t kParagraphDumpBytes = 80;

// Null comes back both for a null source and for failed memory; callers tell them apart by testing
// the source first.
char16_t *copyText(const char16_t *text) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) n++;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// A growing UTF-8 text of the dumps.
class Dump {
 public:
  // Covers the early returns of the dump functions. release() clears text_, so a text handed out
  // survives this.
  ~Dump() { Pal_Mem_free(text_); }
  bool printf(const char *format, ...) {
    char step[kDumpStep + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(step, sizeof step, format, args);
    va_end(args);
    if (n < 0) return false;
    // vsnprintf returns the length the full text would have had, so it is clamped to what the
    // buffer holds: a result of 80 appends 64 bytes.
    size_t add = static_cast<size_t>(n) < kDumpStep ? static_cast<size_t>(n) : kDumpStep;
    return append(step, add);
  }
  // UTF-16 as UTF-8, at most kDumpStep bytes of it.
  bool text(const char16_t *s) {
    // The loop checks n before a character, not within it. One begun at n = 63 may write three
    // bytes and end at 66, so the buffer needs room beyond kDumpStep.
    char step[kDumpStep + 4];
    size_t n = 0;
    for (; s != nullptr && *s != 0 && n < kDumpStep; s++) {
      char32_t c = *s;
      if (c < 0x80) {
        step[n++] = static_cast<char>(c);
      } else if (c < 0x800) {
        // U+00E9 becomes C3 A9 here; U+20AC takes the three-byte branch and becomes E2 82 AC.
        step[n++] = static_cast<char>(0xC0 | (c >> 6));
        step[n++] = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        step[n++] = static_cast<char>(0xE0 | (c >> 12));
        step[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        step[n++] = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return append(step, n);
  }
  // Passes the text to the caller, who frees it, cut to limit bytes if longer. It is null when
  // nothing was ever appended.
  char *release(size_t limit) {
    if (text_ != nullptr && length_ > limit) text_[limit] = 0;
    char *t = text_;
    text_ = nullptr;
    return t;
  }

 private:
  bool append(const char *bytes, size_t n) {
    // Realloc keeps the old block when it fails, so text_ stays valid for the destructor. The
    // extra byte is for the terminator, which length_ does not count.
    auto *grown = static_cast<char *>(Pal_Mem_realloc(text_, length_ + n + 1));
    if (grown == nullptr) return false;
    text_ = grown;
    std::memcpy(text_ + length_, bytes, n);
    length_ += n;
    text_[length_] = 0;
    return true;
  }
  char *text_ = nullptr;
  size_t length_ = 0;
};

// Finalises the builder whether or not the reference was made, so a caller finalises only when
// creating the rule failed before this call.
long styleReference(MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state, int32_t *reference) {
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, state);
  MSWord_Edr_StyleRule_finalise(builder);
  *reference = static_cast<int32_t>(atom);
  return err;
}

// Makes one entry per slot of the style sheet, empty ones included, so that a style's index stays
// its position here. On an error the half-filled table stays with priv for Export_releasePrivData
// to free.
long buildStyleTable(wordDocInfo *info, Export_PrivData *priv) {
  MSWord_Edr_Document *state = info->edrDocument;
  uint32_t count = info->stshi.cstd;
  // Set before the table exists, which is why the loops over styleTable elsewhere test the pointer
  // as well as the count.
  priv->styleCount = static_cast<int32_t>(count);
  priv->istdMaxFixedWhenSaved = info->stshi.istdMaxFixedWhenSaved;
  if (count == 0) return 0;
  priv->styleTable = static_cast<Export_Style *>(Pal_Mem_calloc(count, sizeof(Export_Style)));
  if (priv->styleTable == nullptr) return 1;
  for (uint32_t i = 0; i < count; i++) {
    Export_Style &out = priv->styleTable[i];
    // Marked empty first: slots skipped below keep this sti, a null name and rules of 0.
    out.sti = kEmptySlot;
    // The header's count sizes the table while info->cstd bounds the styles actually held, so an
    // index must pass both.
    if (i >= info->cstd || info->styles == nullptr || info->styles[i].defined == 0 || state == nullptr) continue;
    const StyleEntry &style = info->styles[i];
    MSWord_Edr_StyleRule builder;
    long err = 0;
    // A style whose paragraph properties carry no style index gets only a text rule, and its
    // paragraphRule stays 0.
    if (style.pap.istd != MSWord_NoStyle) {
      MSWord_Edr_StyleRule_initialise(&builder);
      err = MSWord_Edr_Paragraph_createStyleRule(&style.pap, &style.chp, &builder, state);
      if (err == 0) err = styleReference(&builder, state, &out.paragraphRule);
      else MSWord_Edr_StyleRule_finalise(&builder);
    }
    if (err == 0) {
      MSWord_Edr_StyleRule_initialise(&builder);
      err = MSWord_Edr_TextGroup_createStyleRule(&style.chp, nullptr, &builder, state, 0);
      if (err == 0) err = styleReference(&builder, state, &out.textRule);
      else MSWord_Edr_StyleRule_finalise(&builder);
    }
    if (err != 0) return err;
    // Copied because wordDocInfo_destroy frees the reader's names while this record lives on with
    // the document. The test on the source keeps an unnamed style from counting as failed memory.
    if (style.name != nullptr && (out.name = copyText(style.name)) == nullptr) return 1;
    out.sti = style.sti;
    out.istdBase = style.istdBase;
  }
  return 0;
}

// The style sheet of the import as the editing's style record: the sheet with a reference of its own, and
// the counter past every style name the import gave out, so that styles made by editing name new rules.
long styleRecord(wordDocInfo *info, Edr *document, Export_PrivData *priv) {
  MSWord_Edr_Document *state = info->edrDocument;
  if (state == nullptr) return 0;
  auto *stsh = static_cast<Wordml_Stsh *>(Pal_Mem_calloc(1, sizeof(Wordml_Stsh)));
  if (stsh == nullptr) return 1;
  stsh->document = document;
  stsh->sheet = state->sheet;
  Edr_StyleSheet_createReference(stsh->sheet);
  // The atom given out last is one below the next. With nextStyleAtom at 41 the counter becomes
  // 40, or kGroupTypes if that is larger.
  uint32_t last = state->nextStyleAtom - 1;
  stsh->counter = static_cast<int32_t>(last > msword_model::kGroupTypes ? last : msword_model::kGroupTypes);
  priv->styles = stsh;
  return 0;
}

}  // namespace

// Also clears up a half-built record after Msword_addPrivData fails, so it has to cope with parts
// never filled in. A null fonts pointer must go with a fontCount of 0, since that loop tests only
// the count.
void Export_releasePrivData(void *data) {
  auto *priv = static_cast<Export_PrivData *>(data);
  if (priv == nullptr) return;
  for (int32_t i = 0; i < priv->fontCount; i++) Pal_Mem_free(priv->fonts[i].name);
  Pal_Mem_free(priv->fonts);
  MSWord_freeLists(priv->lists, static_cast<uint32_t>(priv->listCount));
  for (int32_t i = 0; priv->styleTable != nullptr && i < priv->styleCount; i++) Pal_Mem_free(priv->styleTable[i].name);
  Pal_Mem_free(priv->styleTable);
  if (priv->edit != nullptr) Word_Edit_destroy(priv->edit);
  Wordml_Stsh_destroy(priv->styles);
  Pal_Mem_free(priv);
}

// Gives a text such as "... 2 fonts, 1 level lists, styles: Normal=5/6", the numbers being the
// paragraph and text rules. The caller owns the string; null means no record or no memory.
char *Export_dumpPrivData(void *data, Edr_Object *) {
  auto *priv = static_cast<Export_PrivData *>(data);
  if (priv == nullptr) return nullptr;
  Dump dump;
  if (!dump.printf("... %d fonts, %d level lists, styles:", priv->fontCount, priv->listCount)) return nullptr;
  bool first = true;
  for (int32_t i = 0; priv->styleTable != nullptr && i < priv->styleCount; i++) {
    const Export_Style &style = priv->styleTable[i];
    // Empty slots have no name and are left out, so the separator depends on first and not on the
    // index.
    if (style.name == nullptr) continue;
    if (!dump.printf("%s", first ? " " : ", ") || !dump.text(style.name) ||
        !dump.printf("=%d/%d", style.paragraphRule, style.textRule))
      return nullptr;
    first = false;
  }
  // This limit cuts nothing, as the length depends on how many styles there are.
  return dump.release(SIZE_MAX);
}

// Frees the copied name and the list along with the record, and so also serves
// Export_copyParagraphPrivData when a copy fails halfway.
void Export_releaseParagraphPrivData(void *data) {
  auto *priv = static_cast<Export_ParagraphPrivData *>(data);
  if (priv == nullptr) return;
  Export_Lst_destroy(priv->list);
  Pal_Mem_free(priv->name);
  Pal_Mem_free(priv);
}

// The record owns nothing beyond its own block, which is also why its copy below is a plain
// assignment.
void Export_releaseAnchorPrivData(void *data) { Pal_Mem_free(data); }

// A null source is a success with a null copy; only failed memory returns 1.
long Export_copyAnchorPrivData(void *data, void **out) {
  *out = nullptr;
  if (data == nullptr) return 0;
  auto *copy = static_cast<Export_AnchorPrivData *>(Pal_Mem_malloc(sizeof(Export_AnchorPrivData)));
  if (copy == nullptr) return 1;
  *copy = *static_cast<Export_AnchorPrivData *>(data);
  *out = copy;
  return 0;
}

char *Export_dumpAnchorPrivData(void *data, Edr_Object *) {
  if (data == nullptr) return nullptr;
  Dump dump;
  if (!dump.printf("length:%d", static_cast<Export_AnchorPrivData *>(data)->length)) return nullptr;
  return dump.release(64);
}

void Export_releaseSectionPrivData(void *data) { Pal_Mem_free(data); }

long Export_copySectionPrivData(void *data, void **out) {
  *out = nullptr;
  if (data == nullptr) return 0;
  auto *copy = static_cast<Export_SectionPrivData *>(Pal_Mem_malloc(sizeof(Export_SectionPrivData)));
  if (copy == nullptr) return 1;
  *copy = *static_cast<Export_SectionPrivData *>(data);
  *out = copy;
  return 0;
}

char *Export_dumpSectionPrivData(void *data, Edr_Object *) {
  if (data == nullptr) return nullptr;
  const int32_t *ids = static_cast<Export_SectionPrivData *>(data)->unusedIds;
  Dump dump;
  if (!dump.printf("unused stories:%d %d %d %d %d %d", ids[0], ids[1], ids[2], ids[3], ids[4], ids[5])) return nullptr;
  return dump.release(96);
}

// Drops the list and leaves the rest of the record in place. The pointer is cleared because the
// record's release destroys whatever list it still holds.
long Export_removeParagraphList(Edr *, Edr_Object *, void *data) {
  auto *priv = static_cast<Export_ParagraphPrivData *>(data);
  if (priv == nullptr) return 0;
  Export_Lst_destroy(priv->list);
  priv->list = nullptr;
  return 0;
}

// The name and the list are duplicated, since each record frees its own.
long Export_copyParagraphPrivData(void *data, void **out) {
  *out = nullptr;
  auto *source = static_cast<Export_ParagraphPrivData *>(data);
  if (source == nullptr) return 0;
  // Zeroed so that the release function can run on the copy at whatever point it fails.
  auto *copy = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
  if (copy == nullptr) return 1;
  copy->sti = source->sti;
  copy->outlineLevel = source->outlineLevel;
  copy->outlineLevelGiven = source->outlineLevelGiven;
  // The assignment sits inside the test so that a null result counts as a failure only when there
  // was a name to copy.
  bool failed = source->name != nullptr && (copy->name = copyText(source->name)) == nullptr;
  if (!failed && source->list != nullptr) failed = Export_Lst_copy(source->list, &copy->list) != 0;
  if (failed) {
    Export_releaseParagraphPrivData(copy);
    return 1;
  }
  *out = copy;
  return 0;
}

char *Export_dumpParagraphPrivData(void *data, Edr_Object *) {
  auto *priv = static_cast<Export_ParagraphPrivData *>(data);
  if (priv == nullptr) return nullptr;
  Dump dump;
  if (!dump.printf("\"") || !dump.text(priv->name) ||
      !dump.printf("\" h:%d, v:%d, x:%d, y:%d, ", priv->pcHorz, priv->pcVert, priv->dxaAbs, priv->dyaAbs) ||
      !dump.printf("outline level:%d", priv->outlineLevelGiven != 0 ? priv->outlineLevel : -1))
    return nullptr;
  return dump.release(kParagraphDumpBytes);
}

// Builds a new record from the paragraph's properties and the reader's style table; the caller
// owns it. The list is left null here.
long MSWord_Edr_Paragraph_getPrivData(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph,
                                      Export_ParagraphPrivData **out) {
  *out = nullptr;
  auto *priv = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
  if (priv == nullptr) return 1;
  const wordDocInfo *reader = state->reader;
  const PAP &pap = paragraph->pap;
  priv->sti = MSWord_NoStyle;
  // A paragraph whose index is out of range or names an undefined style keeps MSWord_NoStyle and
  // no name, without an error.
  if (reader->styles != nullptr && pap.istd < reader->cstd && reader->styles[pap.istd].defined != 0) {
    const StyleEntry &style = reader->styles[pap.istd];
    priv->sti = style.sti;
    if (style.name != nullptr && (priv->name = copyText(style.name)) == nullptr) {
      // Only the record itself exists at this point, so a plain free is enough.
      Pal_Mem_free(priv);
      return 1;
    }
  }
  if (priv->sti == kEmptySlot) priv->sti = kNoStyleStored;
  priv->pcHorz = pap.pcHorz;
  priv->pcVert = pap.pcVert;
  priv->dxaAbs = pap.dxaAbs;
  priv->dyaAbs = pap.dyaAbs;
  priv->outlineLevel = pap.lvl;
  // Keeps apart a level the paragraph was given from the value lvl holds regardless.
  priv->outlineLevelGiven = (pap.flags & msword_pap::kLvlGiven) != 0 ? 1 : 0;
  *out = priv;
  return 0;
}

// Does the steps that can fail first and moves the fonts and lists across last. Whatever step
// fails, the record is released and info still owns its tables.
long Msword_addPrivData(wordDocInfo *info, Edr *document) {
  auto *priv = static_cast<Export_PrivData *>(Pal_Mem_calloc(1, sizeof(Export_PrivData)));
  if (priv == nullptr) return 1;
  long err = buildStyleTable(info, priv);
  if (err == 0) err = Word_Edit_create(document, &priv->edit);
  if (err == 0) {
    MsWord_Edit_registerListHandler(priv->edit);
    MsWord_Edit_registerPrivDataHandler(priv->edit);
    MsWord_Edit_registerFieldCodeHandler(priv->edit);
    err = styleRecord(info, document, priv);
  }
  Edr_Object *root = nullptr;
  if (err == 0) err = Edr_getRoot(document, &root);
  if (err == 0) {
    // For a moment both sides point at the same tables. The result of the call below decides which
    // keeps them, and the other is cleared, or they would be freed twice.
    priv->fonts = info->fonts;
    priv->fontCount = static_cast<int32_t>(info->fontCount);
    priv->lists = info->lists;
    priv->listCount = static_cast<int32_t>(info->listCount);
    priv->wIdent = info->fib.wIdent;
    priv->lidFE = info->fib.fibRgW[msword_fib::kRgWLidFE];
    priv->nFib = info->fib.nFib;
    priv->fFarEast = (info->fib.flags & msword_fib::kFarEast) != 0 ? 1 : 0;
    priv->lKeyProtDoc = info->dop.lKeyProtDoc;
    priv->fProtEnabled = info->dop.fProtEnabled != 0 ? 1 : 0;
    priv->fLockRev = info->dop.fLockRev != 0 ? 1 : 0;
    priv->fLockAtn = info->dop.fLockAtn != 0 ? 1 : 0;
    // The drawing data's offset and length are taken only from a Word 97 FIB; for Word 6 both stay
    // 0.
    if (MSWord_isWord97(info)) {
      priv->fcDggInfo = info->fib.fcDggInfo;
      priv->lcbDggInfo = info->fib.lcbDggInfo;
    }
    err = Edr_Obj_setPrivData(document, root, priv, nullptr, Export_dumpPrivData, Export_releasePrivData);
    if (err == 0) {
      // The record owns the tables now. Counts are cleared with the pointers because
      // wordDocInfo_destroy loops by fontCount without testing fonts.
      info->fonts = nullptr;
      info->fontCount = 0;
      info->lists = nullptr;
      info->listCount = 0;
    } else {
      // The release below would otherwise free tables that info still holds.
      priv->fonts = nullptr;
      priv->fontCount = 0;
      priv->lists = nullptr;
      priv->listCount = 0;
    }
  }
  // The handle is given back on success and failure alike; root is null if it was never obtained.
  if (root != nullptr) Edr_Obj_releaseHandle(document, root);
  if (err != 0) Export_releasePrivData(priv);
  return err;
}
