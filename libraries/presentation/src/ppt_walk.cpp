// The walk of the PPT document container: fonts, master text styles, hyperlinks, headers and footers, the
// pictures of the "___PPT9" tag, the master list and the slide list with each slide's texts.
#include <cstring>

#include "edr/edr.h"
#include "edr/sections.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ppt_internal.h"
#include "text/uconv.h"
#include "vml/escher_callbacks.h"

namespace {

using namespace ppt_err;
using namespace ppt_rt;

PPT_Reader *readerOf(void *user) { return static_cast<PPT_Reader *>(user); }

// Both strings must end together for a match, so a prefix does not count: "___PPT" against
// "___PPT9" fails. A null text compares unequal, and the loop stops at the first difference, so
// neither string is read past its terminator.
bool equalsAscii(const char16_t *text, const char *ascii) {
  if (text == nullptr) return false;
  while (*ascii != 0 && *text == char16_t(static_cast<unsigned char>(*ascii))) ++text, ++ascii;
  return *ascii == 0 && *text == 0;
}

// ---- Fonts ------------------------------------------------------------------------------------------------

}  // namespace

// Walks the same bytes twice: the first pass counts the font atoms to size the table, the second
// fills each slot chosen by the record's instance. On success the caller owns the table and must
// free it with Pal_Mem_free, even when the count is 0. On failure neither output is written.
long PPT_parseFontEntities(const uint8_t *body, uint32_t length, PPT_FontEntry **table, uint32_t *count) {
  uint32_t n = 0;
  // The 64-bit offset keeps a huge record length from wrapping round, so the loop ends as soon as
  // no whole header fits in the body.
  for (uint64_t at = 0; at + Escher_RecordHeaderBytes <= length;) {
    Escher_RecordHeader h{};
    Escher_translateRecordHeader(body + at, &h);
    if (h.type == kFontEntityAtom) ++n;
    at += Escher_RecordHeaderBytes + uint64_t(h.length);
  }
  // An empty collection still allocates one entry, so a null result can mean nothing but lack of
  // memory. Zeroed memory leaves a slot that no atom fills with an empty name.
  auto *fonts = static_cast<PPT_FontEntry *>(Pal_Mem_calloc(n == 0 ? 1 : n, sizeof(PPT_FontEntry)));
  if (fonts == nullptr) return kNoMemory;
  for (uint64_t at = 0; at + Escher_RecordHeaderBytes <= length;) {
    Escher_RecordHeader h{};
    Escher_translateRecordHeader(body + at, &h);
    uint64_t start = at + Escher_RecordHeaderBytes;
    // The instance is the table index, so it must lie below the count. With three atoms numbered
    // 0, 1 and 5, n is 3, the atom numbered 5 is dropped and slot 2 stays zeroed. An atom shorter
    // than 68 bytes, or cut off by the end of the body, is counted but not read.
    if (h.type == kFontEntityAtom && h.instance < n && h.length >= 68 && start + 68 <= length) {
      PPT_FontEntry &f = fonts[h.instance];
      const uint8_t *b = body + start;
      for (int i = 0; i < 32; ++i) f.name[i] = char16_t(PPT_u16(b + 2 * i));
      // The 32 stored units need not contain a terminator, so one is added after them.
      f.name[32] = 0;
      f.charset = b[64];
      f.flags = b[65];
      f.fontType = b[66];
      // One byte holds two values: 0x12 gives pitch 2 from the low four bits and family 1 from the
      // high four.
      f.pitch = b[67] & 0x0F;
      f.family = b[67] >> 4;
    }
    at = start + uint64_t(h.length);
  }
  *table = fonts;
  *count = n;
  return 0;
}

namespace {

long env_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_Reader *state = readerOf(user);
  if (h->type == kFontCollection) {
    // The first collection that holds fonts wins. An empty one leaves the count at 0, so a later
    // collection can still replace its table, which is why the old table is freed below.
    if (state->fontCount != 0) return 0;
    uint8_t *body = nullptr;
    long err = PPT_readBody(it->stream, h->length, &body);
    PPT_FontEntry *fonts = nullptr;
    uint32_t count = 0;
    if (err == 0) err = PPT_parseFontEntities(body, h->length, &fonts, &count);
    // The parsed entries hold copies of the names, so the raw body can go before the error check,
    // which covers both outcomes with one free.
    Pal_Mem_free(body);
    if (err != 0) return err;
    Pal_Mem_free(state->fonts);
    state->fonts = fonts;
    state->fontCount = count;
    return 0;
  }
  if (h->type == kTxMasterStyleAtom) return PPT_readTxMasterStyleAtom(state, h);
  return PPT_notProcessed(user, it, h);
}

// ---- Headers and footers ----------------------------------------------------------------------------------

struct HeadersFootersWalk {
  PPT_Reader *state;
  PPT_HeadersFooters *hf;
};

// Fills the settings from one child record at a time. Strings and the flags atom may come in
// either order, since each writes its own fields.
long headersFooters_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *walk = static_cast<HeadersFootersWalk *>(user);
  PPT_HeadersFooters *hf = walk->hf;
  long err = 0;
  if (h->type == kCString) {
    char16_t *text = nullptr;
    err = PPT_readCString(it->stream, h->length, &text);
    if (err != 0) return err;
    // Instance 0 is the user date, 2 the footer, and every other number falls to the header. A
    // repeated string frees the earlier one and takes its place.
    char16_t **slot = h->instance == 0 ? &hf->userDate : h->instance == 2 ? &hf->footer : &hf->header;
    Pal_Mem_free(*slot);
    *slot = text;
  } else if (h->type == kHeadersFootersAtom) {
    if (h->length != 4) return kBadFile;
    uint8_t b[4];
    err = Escher_stream_read(it->stream, b, sizeof b);
    if (err != 0) return err;
    hf->formatId = PPT_u16(b);
    // The flags come from the third byte alone. A value of 0x29 sets bits 0, 3 and 5: date, slide
    // number and footer.
    uint32_t flags = b[2];
    hf->hasDate = flags & 1;
    hf->hasTodayDate = (flags >> 1) & 1;
    hf->hasUserDate = (flags >> 2) & 1;
    hf->hasSlideNumber = (flags >> 3) & 1;
    hf->hasHeader = (flags >> 4) & 1;
    hf->hasFooter = (flags >> 5) & 1;
  } else {
    err = PPT_notProcessed(walk->state, it, h);
    if (err != 0) return err;
  }
  // Reached after any child that raised no error, even an unrecognised one. A container without
  // children therefore still counts as unread, and doc_cb will fall back to the defaults for the
  // document's settings.
  hf->unread = 0;
  return 0;
}

// ---- Hyperlinks -------------------------------------------------------------------------------------------

struct HyperlinkWalk {
  // State of the hyperlink walk, shared by the list level and the level inside each link. The walk
  // owns text until it is handed over, and an id of 0xFFFFFFFF means none has been read.
  PPT_Reader *state;
  char16_t *text;
  uint32_t id;
  uint32_t inside;
};

// Serves two levels: a link container starts a nested walk with this same callback, which leaves
// the link's string in the shared walk. Once that returns, the outer call reads the id and joins
// the two.
long exObjList_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *walk = static_cast<HyperlinkWalk *>(user);
  if (h->type == kExHyperlink) {
    Pal_Mem_free(walk->text);
    walk->text = nullptr;
    walk->id = 0xFFFFFFFF;
    walk->inside = 1;
    // The nested walk moves the stream, so the start of the container's body is kept for the jump
    // back to the id.
    uint32_t start = Escher_stream_tell(it->stream);
    long err = Escher_iteratorStart(it->stream, h->length, exObjList_cb, walk);
    if (err != 0) return err;
    // The exHyperlinkId of the ExHyperlinkAtom that opens the container.
    if (h->length >= 12) {
      uint8_t id[4];
      // Eight bytes skip the child's record header and the id takes the next four, hence the
      // minimum body length of 12.
      err = Escher_stream_seek(it->stream, int64_t(start) + 8, 0);
      if (err == 0) err = Escher_stream_read(it->stream, id, sizeof id);
      if (err != 0) return err;
      walk->id = PPT_u32(id);
    }
    if (walk->id != 0xFFFFFFFF && walk->text != nullptr) {
      char16_t *text = walk->text;
      // The walk lets go of the string before the call, so the closing free in doc_cb cannot
      // release what the hyperlink list was given.
      walk->text = nullptr;
      return PPT_addHyperlink(&walk->state->hyperlinks, text, walk->id);
    }
    return 0;
  }
  if (h->type == kCString && walk->inside) {
    char16_t *text = nullptr;
    long err = PPT_readCString(it->stream, h->length, &text);
    if (err != 0) return err;
    // When a container holds several strings, the last one read is kept.
    Pal_Mem_free(walk->text);
    walk->text = text;
    return 0;
  }
  if (h->type == kExHyperlinkAtom) return 0;
  // Any other record drops the link being gathered and clears inside, so strings after it are not
  // collected until the next link container begins.
  Pal_Mem_free(walk->text);
  walk->text = nullptr;
  walk->id = 0xFFFFFFFF;
  walk->inside = 0;
  return PPT_notProcessed(walk->state, it, h);
}

// ---- Programmable tags ------------------------------------------------------------------------------------

struct TagWalk {
  // Holds a tag's name between the record that carries it and the data record that follows. The
  // walk owns the name.
  PPT_Reader *state;
  char16_t *name;
};

long blipCollection9_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_Reader *state = readerOf(user);
  // Two bytes come before the picture record, and the length test also keeps the subtraction below
  // from going under zero.
  if (h->type != kBlipEntityAtom || h->length < 2) return PPT_notProcessed(user, it, h);
  uint8_t b[2];
  long err = Escher_stream_read(it->stream, b, sizeof b);
  if (err != 0) return err;
  Escher_BlipTarget target{state->ctx, state->document, 1, int32_t(h->instance)};
  return Escher_readOfficeArtBlip(b[0], h->length - 2, &target, PPT_readCb, PPT_doneCb, PPT_indentCb, state);
}

// Enforces strict pairs of a name and then its data. Data without a name, a second name in a row
// or any other record is a bad file.
long progBinaryTag_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *walk = static_cast<TagWalk *>(user);
  if (h->type == kCString && walk->name == nullptr) return PPT_readCString(it->stream, h->length, &walk->name);
  if (h->type == kBinaryTagData && walk->name != nullptr) {
    long err = 0;
    // The data is itself a record, so its header is read by hand to learn what it holds. Data
    // under other names is passed over without error.
    if (equalsAscii(walk->name, "___PPT9") && h->length >= Escher_RecordHeaderBytes) {
      Escher_RecordHeader first{};
      err = Escher_readRecordHeader(it->stream, &first);
      if (err == 0 && first.type == kBlipCollection9)
        err = Escher_iteratorStart(it->stream, first.length, blipCollection9_cb, walk->state);
      else if (err == 0)
        err = PPT_notProcessed(walk->state, it, &first);
    }
    // Clearing the name readies the walk for another pair, and it happens on failure too.
    Pal_Mem_free(walk->name);
    walk->name = nullptr;
    return err;
  }
  return kBadFile;
}

long progTags_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  if (h->type != kProgBinaryTag) return PPT_notProcessed(user, it, h);
  TagWalk walk{readerOf(user), nullptr};
  long err = Escher_iteratorStart(it->stream, h->length, progBinaryTag_cb, &walk);
  // Frees a name whose data never arrived, or one left by a walk that stopped early.
  Pal_Mem_free(walk.name);
  return err;
}

long list_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  if (h->type == kProgTags) return Escher_iteratorStart(it->stream, h->length, progTags_cb, user);
  return PPT_notProcessed(user, it, h);
}

// ---- Masters ----------------------------------------------------------------------------------------------

long master_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *master = static_cast<PPT_MasterState *>(user);
  switch (h->type) {
    case kSlideAtom:
      return PPT_readSlideAtom(it->stream, &master->atom);
    case kDrawing:
      // The drawing is not read here. Its position is noted so that it can be found once the
      // master's other records are known.
      master->drawingPosition = Escher_stream_tell(it->stream);
      return 0;
    case kColorSchemeAtom:
      if (h->instance != 1) return 0;
      master->hasScheme = 1;
      return PPT_readColorSchemeAtom(it->stream, master->scheme);
    case kTxMasterStyleAtom:
      return PPT_readTxMasterStyleAtom(master->reader, h);
    default:
      return PPT_notProcessed(master->reader, it, h);
  }
}

// Handles one entry of the master list: the persist id leads to the master's own record elsewhere
// in the stream, which is then walked and built. Entries must be persist atoms announcing no
// texts, or the list is rejected.
long rms_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_Reader *state = readerOf(user);
  if (h->type != kSlidePersistAtom) return kBadMasterList;
  PPT_SlidePersistAtom persist{};
  long err = PPT_readSlidePersistAtom(it->stream, &persist);
  if (err != 0) return err;
  if (persist.cTexts != 0) return kBadMasterList;
  err = PPT_seekPersist(state, persist.persistIdRef);
  Escher_RecordHeader record{};
  if (err == 0) err = Escher_readRecordHeader(it->stream, &record);
  if (err != 0) return err;
  PPT_MasterState master{};
  master.reader = state;
  master.slideId = persist.slideId;
  // A master stored as a slide record is built without touching the style sheet. The reset,
  // complete and flush steps below apply to main masters.
  if (record.type == kSlide) {
    err = Escher_iteratorStart(it->stream, record.length, master_cb, &master);
    if (err == 0) err = PPT_createMasterSlide(state, &master);
    return err;
  }
  if (record.type != kMainMaster) return 0;
  // The order matters: the reset clears the previous main master's styles, the walk adds this
  // one's, completion follows once all are in, and the flush needs the id of a master that has
  // already been created.
  PPT_StyleSheet_reset(state);
  err = Escher_iteratorStart(it->stream, record.length, master_cb, &master);
  if (err != 0) return err;
  PPT_StyleSheet_complete(state);
  err = PPT_createMasterSlide(state, &master);
  Edr_Object *page = nullptr;
  if (err == 0) err = Edr_getMasterPageGroup(state->document, persist.slideId & 0x7FFFFFFF, 2, &page);
  // The page handle is not used further and is released at once. What counts is whether the lookup
  // failed, since an error stops the flush.
  if (page != nullptr) Edr_Obj_releaseHandle(state->document, page);
  uint32_t atom = 0;
  // The page lookup takes the id with its top bit cleared and this call takes it with the bit set:
  // id 5 becomes 5 there and 0x80000005 here.
  if (err == 0) err = PPT_getEdrSlideId(state->document, persist.slideId | 0x80000000u, &atom);
  if (err == 0) err = PPT_StyleSheet_flush(state, atom);
  return err;
}

// ---- Slides -----------------------------------------------------------------------------------------------

long slide_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_Reader *state = readerOf(user);
  PPT_SlideState &slide = state->slide;
  switch (h->type) {
    case kSlideAtom:
      return PPT_readSlideAtom(it->stream, &slide.atom);
    case kDrawing:
      slide.drawingPosition = Escher_stream_tell(it->stream);
      return 0;
    case kColorSchemeAtom:
      if (h->instance != 1) return 0;
      slide.hasScheme = 1;
      return PPT_readColorSchemeAtom(it->stream, slide.scheme);
    case kSSSlideInfoAtom:
      return PPT_readSSSlideInfoAtom(it->stream, &slide.transition);
    case kHeadersFooters:
      // A damaged headers-footers container only loses its own settings.
      PPT_headersFooters(state, h->length, &slide.headersFooters);
      return 0;
    default:
      return PPT_notProcessed(user, it, h);
  }
}

// Finds the text that the following atoms belong to. It gives null before the first text header,
// and also after a header beyond PPT_MaxTexts, so that the surplus text's atoms do not overwrite
// the last stored entry.
PPT_TextEntry *latestText(PPT_Reader *state) {
  PPT_SlideState &slide = state->slide;
  if (slide.textCount == 0 || slide.ignoringText) return nullptr;
  return &slide.texts[slide.textCount - 1];
}

// Replaces the entry's text with a terminated copy. The old text is freed first, so units must not
// point into it. If memory runs out, the entry is left with a null text and length 0.
long setText(PPT_TextEntry *entry, const char16_t *units, uint32_t count) {
  Pal_Mem_free(entry->text);
  entry->text = static_cast<char16_t *>(Pal_Mem_malloc((size_t(count) + 1) * sizeof(char16_t)));
  entry->length = 0;
  if (entry->text == nullptr) return kNoMemory;
  if (count != 0) std::memcpy(entry->text, units, size_t(count) * sizeof(char16_t));
  entry->text[count] = 0;
  entry->length = count;
  return 0;
}

struct SlideListWalk {
  PPT_Reader *state;
  // Stays 1 until the first persist atom, when there is no earlier slide to build.
  uint32_t first;
  bool skipping;  // the entry being read names no Slide record: it and its texts are passed over
};

long buildSlide(PPT_Reader *state) {
  // Checked before each slide, so that a long load can be abandoned between slides.
  if (Pal_Thread_testShutdown() != 0) return kShutdown;
  return PPT_createEdrSlide(state, nullptr);
}

// A slide's texts follow its persist atom, so a slide is complete only when the next persist atom
// arrives or the list ends. Each new entry therefore builds the one before it, and doc_cb builds
// the last.
long slideListWithText_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *walk = static_cast<SlideListWalk *>(user);
  PPT_Reader *state = walk->state;
  PPT_SlideState &slide = state->slide;
  if (walk->skipping && h->type != kSlidePersistAtom) return 0;
  switch (h->type) {
    case kSlidePersistAtom: {
      if (walk->first) {
        walk->first = 0;
      } else {
        long err = walk->skipping ? 0 : buildSlide(state);
        // Clean-up runs even when the build failed or the entry was skipped, so the next entry
        // never inherits texts or settings. The error is returned afterwards.
        PPT_slide_finalise(state);
        PPT_SlideState_reset(state);
        if (err != 0) return err;
      }
      long err = PPT_readSlidePersistAtom(it->stream, &slide.persist);
      if (err == 0) err = PPT_seekPersist(state, slide.persist.persistIdRef);
      if (err != 0) return err;
      // Taken before the header is read, so it points at the slide record itself and not at its
      // body.
      slide.recordOffset = Escher_stream_tell(it->stream);
      Escher_RecordHeader record{};
      err = Escher_readRecordHeader(it->stream, &record);
      if (err != 0) return err;
      // An entry naming the document, a master or any other record is no slide; walking that record for
      // every such entry would also read the whole document once per entry.
      walk->skipping = record.type != kSlide;
      if (walk->skipping) return 0;
      return Escher_iteratorStart(it->stream, record.length, slide_cb, state);
    }
    case kTextHeaderAtom: {
      if (slide.textCount >= PPT_MaxTexts) {
        // Stays set until PPT_slide_finalise, so every later atom of this slide's texts is ignored
        // as well.
        slide.ignoringText = 1;
        return 0;
      }
      uint32_t type = 0;
      long err = PPT_readTextHeaderAtom(it->stream, &type);
      if (err != 0) return err;
      PPT_TextEntry &entry = slide.texts[slide.textCount++];
      // Clears what an earlier slide left in the slot. Its memory was already released by
      // PPT_slide_finalise, so nothing leaks.
      entry = PPT_TextEntry{};
      entry.textType = type;
      entry.instance = h->instance;
      return 0;
    }
    case kTextCharsAtom:
    case kTextBytesAtom: {
      PPT_TextEntry *entry = latestText(state);
      if (entry == nullptr) return 0;
      uint8_t *body = nullptr;
      long err = PPT_readBody(it->stream, h->length, &body);
      if (err != 0) return err;
      // Character atoms use two bytes a unit, so 7 bytes give 3 units and the odd byte is ignored.
      // Byte atoms give one unit a byte with a zero high half: 0xE9 becomes U+00E9.
      uint32_t count = h->type == kTextCharsAtom ? h->length / 2 : h->length;
      auto *units = static_cast<char16_t *>(Pal_Mem_malloc((size_t(count) + 1) * sizeof(char16_t)));
      if (units == nullptr) err = kNoMemory;
      for (uint32_t i = 0; err == 0 && i < count; ++i)
        units[i] = h->type == kTextCharsAtom ? char16_t(PPT_u16(body + 2 * i)) : char16_t(body[i]);
      if (err == 0) err = setText(entry, units, count);
      Pal_Mem_free(units);
      Pal_Mem_free(body);
      return err;
    }
    case kStyleTextPropAtom: {
      PPT_TextEntry *entry = latestText(state);
      // Style runs are translated against the text's length, so a style atom that comes before its
      // text has nothing to apply to and is passed over.
      if (entry == nullptr || entry->text == nullptr) return 0;
      uint8_t *body = nullptr;
      long err = PPT_readBody(it->stream, h->length, &body);
      if (err == 0) {
        // A second style atom replaces the runs of the first, so those are freed before the
        // pointers are filled again.
        PPT_ParaRuns_free(&entry->paragraphs);
        PPT_CharRuns_free(&entry->characters);
        err = PPT_translateStyleTextPropAtom(body, h->length, nullptr, 0, entry->length, &entry->paragraphs,
                                             &entry->characters);
      }
      Pal_Mem_free(body);
      return err;
    }
    case kTextRulerAtom: {
      PPT_TextEntry *entry = latestText(state);
      // The ruler adjusts existing paragraph runs, so it has an effect only after a style atom has
      // produced some.
      if (entry == nullptr || entry->paragraphs.count == 0) return 0;
      uint8_t *body = nullptr;
      long err = PPT_readBody(it->stream, h->length, &body);
      if (err == 0) PPT_applyTextRuler(body, h->length, &entry->paragraphs);
      Pal_Mem_free(body);
      return err;
    }
    case kInteractiveInfo:
    // The two kinds work together on the entry's refs: the container adds a link reference, and
    // the range atom sets a range in that same list.
    case kTextInteractiveInfoAtom: {
      PPT_TextEntry *entry = latestText(state);
      if (entry == nullptr) return 0;
      uint8_t *body = nullptr;
      long err = PPT_readBody(it->stream, h->length, &body);
      if (err == 0) {
        if (h->type == kInteractiveInfo)
          err = PPT_addHyperlinkRef(state, &entry->refs, body, h->length);
        else
          PPT_setHyperlinkRange(state, &entry->refs, body, h->length);
      }
      Pal_Mem_free(body);
      return err;
    }
    case kInteractiveInfoAtom:
      return 0;
    default:
      return PPT_notProcessed(state, it, h);
  }
}

// ---- The document -----------------------------------------------------------------------------------------

long doc_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_Reader *state = readerOf(user);
  switch (h->type) {
    case kDocumentAtom: {
      long err = PPT_readDocumentAtom(it->stream, &state->documentAtom);
      if (err != 0) return err;
      state->haveDocumentAtom = 1;
      // Slide numbering starts from the document's own first number, not from a fixed 1.
      state->slideCounter = state->documentAtom.firstSlideNumber;
      return PPT_Document_initialise(state);
    }
    case kEnvironment:
      return Escher_iteratorStart(it->stream, h->length, env_cb, state);
    case kExObjList: {
      HyperlinkWalk walk{state, nullptr, 0xFFFFFFFF, 0};
      long err = Escher_iteratorStart(it->stream, h->length, exObjList_cb, &walk);
      // Frees a string left over from a link that was never completed, also when the walk failed.
      Pal_Mem_free(walk.text);
      return err;
    }
    case kDrawingGroup:
      return PPT_readDgg(state);
    case kList:
      return Escher_iteratorStart(it->stream, h->length, list_cb, state);
    case kHeadersFooters:
      // The first container of instance 3 that yields a record wins, and later ones are passed
      // over. A failure in it does not stop the document.
      if (h->instance == 3 && state->documentHeadersFooters.unread)
        PPT_headersFooters(state, h->length, &state->documentHeadersFooters);
      return 0;
    case kSlideListWithText:
      if (h->instance == 0) {
        // Styles and document settings must be settled before the first slide is built, which
        // happens inside the walk below.
        PPT_StyleSheet_complete(state);
        if (state->documentHeadersFooters.unread) PPT_HeadersFooters_defaults(&state->documentHeadersFooters);
        SlideListWalk walk{state, 1, false};
        long err = Escher_iteratorStart(it->stream, h->length, slideListWithText_cb, &walk);
        // No further persist atom follows the last slide, so it is built here. With three slides,
        // the callback builds two and this line the third. An empty list, or one ending in a
        // skipped entry, builds nothing.
        if (err == 0 && walk.first == 0 && !walk.skipping) err = buildSlide(state);
        PPT_slide_finalise(state);
        return err;
      }
      if (h->instance == 1) return Escher_iteratorStart(it->stream, h->length, rms_cb, state);
      return 0;
    default:
      return PPT_notProcessed(state, it, h);
  }
}

}  // namespace

// Walks a container from the current position of the reader's record stream, for a slide or for
// the whole document alike. Children already applied to hf stay there if a later one fails.
long PPT_headersFooters(PPT_Reader *state, uint32_t length, PPT_HeadersFooters *hf) {
  HeadersFootersWalk walk{state, hf};
  return Escher_iteratorStart(&state->records, length, headersFooters_cb, &walk);
}

// Frees the strings before the struct is overwritten, so hf must already be initialised, with each
// pointer null or owned.
void PPT_HeadersFooters_reset(PPT_HeadersFooters *hf) {
  Pal_Mem_free(hf->userDate);
  Pal_Mem_free(hf->footer);
  Pal_Mem_free(hf->header);
  *hf = PPT_HeadersFooters{};
  hf->unread = 1;
}

// Sets the flags and the date format but leaves the strings and unread as they are.
void PPT_HeadersFooters_defaults(PPT_HeadersFooters *hf) {
  hf->hasDate = 1;
  hf->hasTodayDate = 0;
  hf->hasUserDate = 1;
  hf->hasSlideNumber = 0;
  hf->hasHeader = 0;
  hf->hasFooter = 1;
  hf->formatId = 0;
}

// Releases the texts of the current slide. Setting the count to 0 makes a repeated call harmless,
// which matters because doc_cb calls it again after a walk that may have stopped just behind an
// earlier call.
void PPT_slide_finalise(PPT_Reader *state) {
  PPT_SlideState &slide = state->slide;
  for (uint32_t i = 0; i < slide.textCount && i < uint32_t(PPT_MaxTexts); ++i) PPT_TextEntry_free(&slide.texts[i]);
  slide.textCount = 0;
  slide.ignoringText = 0;
}

// Clears the per-slide fields other than the texts, which belong to PPT_slide_finalise. The slide
// list calls that one first and then this.
void PPT_SlideState_reset(PPT_Reader *state) {
  PPT_SlideState &slide = state->slide;
  PPT_HeadersFooters_reset(&slide.headersFooters);
  slide.atom = PPT_SlideAtom{};
  slide.recordOffset = 0;
  slide.hasScheme = 0;
  for (auto &c : slide.scheme) c = {0, 0, 0, 255};
  slide.persist = PPT_SlidePersistAtom{};
  slide.transition = PPT_Transition{};
  slide.drawingPosition = 0;
}

// Entry point: the record stream must stand at the start of the document container's body, and
// length is the size of that body. The first error from any nested walk that is passed up ends the
// whole walk and is returned.
long PPT_walkDocument(PPT_Reader *state, uint32_t length) {
  return Escher_iteratorStart(&state->records, length, doc_cb, state);
}
