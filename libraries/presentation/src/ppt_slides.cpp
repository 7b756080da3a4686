// PPT slides, masters and drawings in the document model: the document's dictionary and style sheet, slide
// and master groups with their drawings, colour schemes, transitions and header and footer settings, and the
// callbacks through which the Office Art reader reads the presentation's streams.
#include <cstdio>
#include <cstring>
#include <string>

#include "drawing/drawinginfo.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "text/ustrdict.h"
#include "vml/escher_callbacks.h"

namespace {

using namespace ppt_err;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

constexpr char kDictionarySeed[] = "Block\0Drawing\0MasterBackground\0MasterObjects\0MasterScheme\0Slide\0";
// The top bit of an id marks a master and the low 31 bits hold its number, so a slide and a master
// can share a number without clashing.
constexpr uint32_t kMasterBit = 0x80000000u;
constexpr int32_t kMasterKind = 2;
constexpr int32_t kTextOutputSlide = 6;

PPT_Reader *readerOf(void *user) { return static_cast<PPT_Reader *>(user); }

// Converts master units, 576 to the inch, to 16.16 fixed point inches. Adding 288, half the
// divisor, rounds non-negative values to the nearest: 1 gives 65824 / 576 = 114, where plain
// division would give 113. A width of 5760 gives 655360, which is 10.0. The product is formed in
// 64 bits because v * 65536 leaves the 32-bit range from 32768 upwards.
int32_t masterUnits(int32_t v) { return int32_t((int64_t(v) * 65536 + 288) / 576); }

// Destroys the property whether or not the rule took it, so callers have nothing to release
// afterwards and can set the same variable again for the next property.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}

// Disposes of the rule on success and on failure, so a caller must not touch it after this call.
// The sheet receives the rule's address, and the destroy that follows acts on whatever pointer is
// left in it.
long addTypeRule(Edr_StyleSheet *sheet, Edr_StyleRule *rule, uint32_t atom) {
  long err = Edr_StyleRule_setTypeSelector(rule, atom);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

long displayRule(Edr_StyleSheet *sheet, uint32_t atom, uint16_t display) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, P::Edr_Style_PropertyType_Display, display);
  err = addProperty(rule, &p);
  // Until addTypeRule is called the rule still belongs to this function, so an early return has to
  // destroy it here.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return addTypeRule(sheet, rule, atom);
}

// Builds the rule that applies to groups of type kSlide. It takes the page size and first slide
// number from documentAtom, so that atom must have been read before the style sheet is built.
long slideRule(PPT_Reader *state, Edr_StyleSheet *sheet) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_Width, masterUnits(state->documentAtom.slideSizeX));
  err = addProperty(rule, &p);
  Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_Height, masterUnits(state->documentAtom.slideSizeY));
  if (err == 0) err = addProperty(rule, &p);
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_WenaxPageNumberStart,
                              int32_t(state->documentAtom.firstSlideNumber));
  if (err == 0) err = addProperty(rule, &p);
  Edr_Style_setPropertyType(&p, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  if (err == 0) err = addProperty(rule, &p);
  Edr_Style_setPropertyType(&p, P::Edr_Style_PropertyType_WhiteSpace, V::Edr_Style_PropertyValue_Wrap);
  if (err == 0) err = addProperty(rule, &p);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return addTypeRule(sheet, rule, ppt_atom::kSlide);
}

// Gives the group an inline rule holding an eight-entry palette. With null colors the palette is
// still set, as eight opaque black entries. The scratch property must be initialised on entry.
// Once the palette exists, scratch is destroyed and initialised again before returning, even after
// an error, so that the next call can reuse it.
long setColorScheme(Edr *document, Edr_Object *group, const PPT_Color *colors, Edr_Style_Property *scratch) {
  Edr_Style_Palette *palette = nullptr;
  long err = Edr_Style_Palette_create(&palette, 8);
  if (err != 0) return err;
  Edr_Style_Color *entries = Edr_Style_Palette_colors(palette);
  for (int i = 0; i < 8; ++i)
    entries[i] = colors != nullptr ? Edr_Style_Color{colors[i].r, colors[i].g, colors[i].b, 255}
                                   : Edr_Style_Color{0, 0, 0, 255};
  Edr_Style_setPropertyPalette(scratch, palette);
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, scratch);
  if (err == 0) {
    err = Edr_Obj_setGroupInlineStyleRule(document, group, rule);
    // The document has the rule once this call is made, whatever it returned. Clearing the pointer
    // keeps the destroy below from releasing it a second time, and that destroy still covers a
    // failed addProperty.
    rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  Edr_Style_destroyProperty(scratch);
  Edr_Style_initialiseProperty(scratch);
  return err;
}

// A null value is stored as an empty string, so a header or footer that is flagged as present but
// has no text still yields an attribute.
long setAttribute(Edr *document, Edr_Object *group, const char16_t *name, const char16_t *value) {
  return Edr_Obj_setW3CPropertyString(document, group, name, value != nullptr ? value : u"");
}

// Uses the slide's own settings once they have been read and falls back to the document's
// otherwise. The choice is for the whole set: the two are never mixed field by field. Each item
// that is present becomes one attribute on the content group.
long setHeadersFooters(PPT_Reader *state, Edr_Object *content) {
  const PPT_HeadersFooters *hf = state->slide.headersFooters.unread ? &state->documentHeadersFooters
                                                                     : &state->slide.headersFooters;
  Edr *document = state->document;
  long err = 0;
  if (hf->hasDate) {
    char16_t text[16];
    // The Date attribute has two forms, told apart by the first character. Text typed by the user
    // is stored after a '#', so "May" becomes "#May", while an automatic date is stored as its
    // bare format number, such as "3".
    if (hf->hasUserDate) {
      size_t n = hf->userDate != nullptr ? std::char_traits<char16_t>::length(hf->userDate) : 0;
      // The two extra characters are the leading '#' and the terminator. With no user text the
      // result is just "#".
      auto *date = static_cast<char16_t *>(Pal_Mem_malloc((n + 2) * sizeof(char16_t)));
      if (date == nullptr) return kNoMemory;
      date[0] = u'#';
      if (n != 0) std::memcpy(date + 1, hf->userDate, n * sizeof(char16_t));
      date[n + 1] = 0;
      err = setAttribute(document, content, u"Date", date);
      Pal_Mem_free(date);
    } else {
      char digits[16];
      // A 32-bit unsigned number has at most ten digits, so both 16-element buffers have room for
      // it and the terminator.
      std::snprintf(digits, sizeof digits, "%u", hf->formatId);
      size_t i = 0;
      for (; digits[i] != 0; ++i) text[i] = char16_t(digits[i]);
      text[i] = 0;
      err = setAttribute(document, content, u"Date", text);
    }
  }
  if (err == 0 && hf->hasSlideNumber) err = setAttribute(document, content, u"SlideNumber", u"t");
  if (err == 0 && hf->hasHeader) err = setAttribute(document, content, u"Header", hf->header);
  if (err == 0 && hf->hasFooter) err = setAttribute(document, content, u"Footer", hf->footer);
  return err;
}

// The number after "MasterID-" in a style name string, when there is one.
bool nextMaster(const char16_t *styles, uint32_t *id) {
  // The key is searched for at every position because the string can hold other style names before
  // it, such as the MasterObjects name that PPT_createMasterSlide sets first. Only the first match
  // counts. "MasterObjects MasterID-12" gives 12 with the master bit added, 0x8000000C.
  if (styles == nullptr) return false;
  static constexpr char16_t kKey[] = u"MasterID-";
  for (const char16_t *s = styles; *s != 0; ++s) {
    size_t k = 0;
    while (kKey[k] != 0 && s[k] == kKey[k]) ++k;
    if (kKey[k] != 0) continue;
    // The digit loop stops once n passes 31 bits, so the 64-bit accumulator cannot overflow
    // however long the digit run is.
    uint64_t n = 0;
    const char16_t *d = s + k;
    while (*d >= u'0' && *d <= u'9' && n <= 0x7FFFFFFF) n = n * 10 + uint64_t(*d++ - u'0');
    *id = uint32_t(n & 0x7FFFFFFF) | kMasterBit;
    return true;
  }
  return false;
}

// Applies the slide's direct master as a style of the content group, then climbs from master page
// to master page by reading the MasterID- name out of each page's style string. A slide with no
// master reference is left alone.
long masterChain(PPT_Reader *state, Edr_Object *content) {
  Edr *document = state->document;
  uint32_t master = state->slide.atom.masterIdRef;
  if (master == 0) return 0;
  uint32_t atom = 0;
  long err = PPT_getEdrSlideId(document, master | kMasterBit, &atom);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, content, atom);
  uint32_t visited[PPT_MaxMasterChain];
  int steps = 0;
  // Two things bound the climb: the visited list ends it with success when a master comes round
  // again, and the step limit keeps steps within the visited array. Without them, masters that
  // refer to each other would loop for ever.
  while (err == 0 && steps < PPT_MaxMasterChain) {
    for (int i = 0; i < steps; ++i)
      if (visited[i] == master) return 0;
    visited[steps++] = master;
    PPT_Group page{document};
    err = Edr_getMasterPageGroup(document, master & 0x7FFFFFFF, kMasterKind, &page.object);
    // A master with no page group ends the chain. That is not an error unless the lookup itself
    // reported one.
    if (err != 0 || page.object == nullptr) return err;
    char16_t *styles = nullptr;
    err = Edr_Obj_getGroupStyleString(document, page.object, &styles);
    uint32_t next = 0;
    bool more = err == 0 && nextMaster(styles, &next);
    Pal_Mem_free(styles);
    if (!more) return err;
    err = PPT_getEdrSlideId(document, next, &atom);
    if (err == 0) err = Edr_Obj_setGroupId(document, content, atom);
    master = next;
  }
  return err;
}

// Drawings are read out of sequence, at a position noted earlier, so the record stream is put back
// where it was even when the read fails. The drawing's error takes precedence over one from the
// seek back. A null shapeCb means no callback is made for the shapes.
long readDrawing(PPT_Reader *state, uint32_t position, Edr_Object *group, Escher_ShapeFn shapeCb) {
  Escher_stream *records = &state->records;
  uint32_t back = Escher_stream_tell(records);
  long err = Escher_stream_seek(records, position, 0);
  if (err == 0)
    err = Escher_readDrawingToEdr(PPT_readCb, PPT_doneCb, PPT_indentCb, anchorCb, dataCb, textCb, shapeCb, state,
                                  state->document, group);
  long seekErr = Escher_stream_seek(records, back, 0);
  return err != 0 ? err : seekErr;
}

// ---- Client data ------------------------------------------------------------------------------------------

struct ClientData {
  PPT_Reader *state;
  Edr_Object *group;
  // Points at the caller's buffer pointer. What it points to must be null or a Pal_Mem block on
  // entry, because binaryTag_cb frees it before storing a new one.
  uint8_t **extra;
  int32_t *extraLength;
  // The tag name, owned here between the name record and the data record that follows it. It is
  // null when no name is pending.
  char16_t *name;
};

// Requires both strings to end together, so "___PPT" and "___PPT9x" are both rejected.
bool isPpt9(const char16_t *name) {
  static constexpr char16_t kName[] = u"___PPT9";
  if (name == nullptr) return false;
  size_t i = 0;
  while (kName[i] != 0 && name[i] == kName[i]) ++i;
  return kName[i] == 0 && name[i] == 0;
}

// Expects a name record followed by a data record. Data without a name, or a second name before
// any data, is a bad file. Data under the ___PPT9 name is unpacked into the caller's extra buffer,
// and data under another name goes to PPT_notProcessed. Freeing the name at the end readies the
// struct for the next pair.
long binaryTag_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *data = static_cast<ClientData *>(user);
  if (h->type == ppt_rt::kCString && data->name == nullptr) return PPT_readCString(it->stream, h->length, &data->name);
  if (h->type != ppt_rt::kBinaryTagData || data->name == nullptr) return kBadFile;
  long err = 0;
  if (isPpt9(data->name)) {
    Escher_RecordHeader first{};
    // The length is checked before the inner header is read, which also keeps the subtraction in
    // the next test from wrapping below zero. With an outer length of 20 and an 8-byte header, for
    // instance, the inner body may take at most 12 bytes.
    err = h->length >= Escher_RecordHeaderBytes ? Escher_readRecordHeader(it->stream, &first) : kBadFile;
    if (err == 0 && (first.type != ppt_rt::kStyleTextProp9Atom || first.length > h->length - Escher_RecordHeaderBytes))
      err = kBadFile;
    uint8_t *body = nullptr;
    if (err == 0) err = PPT_readBody(it->stream, first.length, &body);
    if (err == 0) {
      // A later ___PPT9 tag replaces the block of an earlier one, and the old block is released
      // only after the new body has been read.
      Pal_Mem_free(*data->extra);
      *data->extra = body;
      *data->extraLength = int32_t(first.length);
    }
  } else {
    err = PPT_notProcessed(data->state, it, h);
  }
  Pal_Mem_free(data->name);
  data->name = nullptr;
  return err;
}

long progTags_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *data = static_cast<ClientData *>(user);
  if (h->type != ppt_rt::kProgBinaryTag) return PPT_notProcessed(data->state, it, h);
  long err = Escher_iteratorStart(it->stream, h->length, binaryTag_cb, data);
  // A walk can stop between a name and its data. Dropping the leftover here keeps it from being
  // paired with data in the next tag.
  Pal_Mem_free(data->name);
  data->name = nullptr;
  return err;
}

long clientDataCb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *data = static_cast<ClientData *>(user);
  if (h->type == ppt_rt::kOEPlaceholderAtom && h->length >= 8) {
    uint8_t b[8];
    long err = Escher_stream_read(it->stream, b, sizeof b);
    if (err != 0) return err;
    const char *name = PPT_placeholderIDName(b[4]);
    char16_t wide[40];
    size_t i = 0;
    // Copies at most 39 characters, leaving room for the terminator; a longer name would be cut
    // short.
    for (; name[i] != 0 && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = char16_t(name[i]);
    wide[i] = 0;
    return Edr_Obj_setW3CPropertyString(data->state->document, data->group, u"PlaceholderID", wide);
  }
  if (h->type == ppt_rt::kProgTags) return Escher_iteratorStart(it->stream, h->length, progTags_cb, data);
  return PPT_notProcessed(data->state, it, h);
}

// A body handed to a client callback is walked as a container on the record stream, which the walk leaves
// at the body's end.
long walkBody(PPT_Reader *state, uint32_t length, Escher_IteratorFn fn, void *user) {
  // The end is worked out before the walk moves the stream. After a failed walk the position is
  // left as it is and the error is returned.
  uint32_t end = Escher_stream_tell(&state->records) + length;
  long err = Escher_iteratorStart(&state->records, length, fn, user);
  if (err == 0 && Escher_stream_tell(&state->records) != end) err = Escher_stream_seek(&state->records, end, 0);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

long PPT_Document_initialise(PPT_Reader *state) {
  Edr *document = state->document;
  long err = 0;
  // The dictionary is installed only once per reader, so a repeated call skips this step. Until
  // the document accepts it, it is destroyed here on failure, and state records it only after
  // that.
  if (state->dictionary == nullptr) {
    Ustrdict *dictionary = Ustrdict_create(kDictionarySeed);
    if (dictionary == nullptr) return kNoMemory;
    err = Edr_setStringDictionary(document, dictionary);
    if (err != 0) {
      Ustrdict_destroy(dictionary);
      return err;
    }
    state->dictionary = dictionary;
  }
  Edr_StyleSheet *sheet = nullptr;
  err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
  // Each step from here on runs only while err is zero, so the first failure falls through to the
  // single clean-up of the sheet at the end.
  for (int i = 0; err == 0 && i < PPT_TextTypes; ++i)
    err = Edr_Dict_addCharString(document, PPT_TextTypeNames[i], &state->typeAtoms[i]);
  for (int i = 0; err == 0 && i < PPT_TextLevels; ++i)
    err = Edr_Dict_addCharString(document, PPT_TextLevelNames[i], &state->levelAtoms[i]);
  if (err == 0) err = slideRule(state, sheet);
  if (err == 0) err = displayRule(sheet, ppt_atom::kBlock, V::Edr_Style_PropertyValue_Block);
  if (err == 0) err = displayRule(sheet, ppt_atom::kDrawing, V::Edr_Style_PropertyValue_Drawing);
  if (err == 0) {
    err = Edr_addStyleSheet(document, sheet);
    // After a successful add the sheet belongs to the document, so the pointer is cleared to keep
    // the destroy below away from it.
    if (err == 0) sheet = nullptr;
  }
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// Turns an id into the dictionary atom of a readable name: 256 becomes "SlideID-256" and
// 0x80000005 becomes "MasterID-5". The prefix keeps the two number ranges apart.
// PPT_getSlideIdForSection and nextMaster parse these names back, so a change of format must be
// made in all three.
long PPT_getEdrSlideId(Edr *document, uint32_t id, uint32_t *atom) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%u", (id & kMasterBit) != 0 ? "MasterID-" : "SlideID-", id & 0x7FFFFFFF);
  return Edr_Dict_addCharString(document, name, atom);
}

// Reads the number after the first '-' of the group's id, so "SlideID-256" gives 256. The result
// is -1 when there is no id string or no dash, and 0 when no digit follows the dash. Larger
// numbers are held at 0x7FFFFFFF. A missing id is not reported as an error.
long PPT_getSlideIdForSection(Edr *document, Edr_Object *group, int32_t *id) {
  *id = -1;
  char *text = nullptr;
  long err = Edr_Obj_getGroupIdStringChar(document, group, &text);
  if (err != 0 || text == nullptr) return err;
  const char *dash = std::strchr(text, '-');
  if (dash != nullptr) {
    int64_t n = 0;
    for (const char *d = dash + 1; *d >= '0' && *d <= '9' && n <= 0x7FFFFFFF; ++d) n = n * 10 + (*d - '0');
    *id = int32_t(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
  }
  Pal_Mem_free(text);
  return 0;
}

// Creates the group under state->parent only when the caller passes none. Either way the group
// gets the slide type, which slideRule's selector matches, and its SlideID- name.
long PPT_makeSlideGroup(PPT_Reader *state, Edr_Object **group) {
  Edr *document = state->document;
  long err = 0;
  if (*group == nullptr) {
    err = Edr_Primitive_group(document, state->parent, Edr_InsertPosition_LastChild, 0, group);
    if (err != 0) return err;
    uint32_t first = state->documentAtom.firstSlideNumber;
    if (Edr_getOnDemandLoading(document) && first < state->slideCounter)
      err = Edr_setPlaceHolderState(document, int32_t(state->slideCounter - first), 1);
  }
  uint32_t atom = 0;
  if (err == 0) err = Edr_Obj_setGroupType(document, *group, ppt_atom::kSlide);
  if (err == 0) err = PPT_getEdrSlideId(document, state->slide.persist.slideId & 0x7FFFFFFF, &atom);
  if (err == 0) err = Edr_Obj_setGroupId(document, *group, atom);
  return err;
}

// Builds one slide: a slide group with a drawing group inside it, which takes the master styles,
// the header and footer attributes and the shapes. The steps share err, so the first failure skips
// the rest, but the slide counter still advances. When given is not null, that group is filled in
// and stays the caller's.
long PPT_createEdrSlide(PPT_Reader *state, Edr_Object *given) {
  Edr *document = state->document;
  void *outputData = nullptr;
  Edr_TextOutputFn output = Edr_getTextOutputFunction(document, &outputData);
  long err = 0;
  if (output != nullptr) {
    char number[16];
    // slideCounter counts from zero, so the number announced to the text output is one higher.
    std::snprintf(number, sizeof number, "%u", state->slideCounter + 1);
    err = output(outputData, kTextOutputSlide, number);
  }
  PPT_Group slide{document, given};
  PPT_Group content{document};
  bool claimedGiven = given != nullptr;
  if (err == 0) err = PPT_makeSlideGroup(state, &slide.object);
  if (err == 0)
    err = Edr_Primitive_group(document, slide.object, Edr_InsertPosition_LastChild, ppt_atom::kDrawing, &content.object);
  const PPT_SlideAtom &atom = state->slide.atom;
  if (err == 0 && atom.fMasterBackground) err = Edr_Obj_setGroupStyle(document, content.object, ppt_atom::kMasterBackground);
  if (err == 0 && atom.fMasterObjects) err = Edr_Obj_setGroupStyle(document, content.object, ppt_atom::kMasterObjects);
  if (err == 0 && atom.fMasterScheme) err = Edr_Obj_setGroupStyle(document, content.object, ppt_atom::kMasterScheme);
  if (err == 0) err = masterChain(state, content.object);
  PPT_SlidePrivData *priv = nullptr;
  if (err == 0) err = PPT_attachSlidePrivData(document, slide.object, &priv);
  if (err == 0) {
    int32_t id = -1;
    // Parses the id back out of the group's name, which works only because PPT_makeSlideGroup has
    // already set it.
    err = PPT_getSlideIdForSection(document, slide.object, &id);
    priv->slideId = id;
    priv->persistId = int32_t(state->slide.persist.persistIdRef);
  }
  // Headers and footers are left out when the document sets fOmitTitlePlace and this slide's geom
  // is 0. Any other slide gets them.
  if (err == 0 && !(state->documentAtom.fOmitTitlePlace && atom.geom == 0)) err = setHeadersFooters(state, content.object);
  if (err == 0 && state->slide.drawingPosition != 0) {
    // A damaged drawing does not cost the slide: the failure is noted in drawingError and the
    // remaining steps go on. Only running out of memory or a shutdown stops the slide. A
    // drawingPosition of zero means there is no drawing to read.
    long drawing = readDrawing(state, state->slide.drawingPosition, content.object, slideShapeCb);
    if (drawing == kNoMemory || drawing == kShutdown)
      err = drawing;
    else if (drawing != 0)
      state->drawingError = 1;
  }
  if (err == 0)
    err = setColorScheme(document, slide.object, state->slide.hasScheme ? state->slide.scheme : nullptr,
                         &state->scratchProperty);
  if (err == 0)
    err = Edr_Section_setTransition(document, slide.object, state->slide.transition.type,
                                    state->slide.transition.direction, state->slide.transition.speed);
  if (claimedGiven) slide.object = nullptr;  // the caller's handle
  ++state->slideCounter;
  return err;
}

// Fills the master's page group with a slide group and, inside that, a drawing group. Nothing is
// built when text output is enabled. The MasterID- style put on the page for a master that has its
// own master is the link masterChain follows from one page to the next.
long PPT_createMasterSlide(PPT_Reader *state, PPT_MasterState *master) {
  Edr *document = state->document;
  if (Edr_isTextOutputEnabled(document)) return 0;
  PPT_Group page{document};
  long err = Edr_getMasterPageGroup(document, master->slideId & 0x7FFFFFFF, kMasterKind, &page.object);
  if (err != 0) return err;
  if (master->atom.masterIdRef != 0) {
    uint32_t atom = 0;
    err = PPT_getEdrSlideId(document, master->atom.masterIdRef | kMasterBit, &atom);
    if (err == 0 && master->atom.fMasterBackground)
      err = Edr_Obj_setGroupStyle(document, page.object, ppt_atom::kMasterBackground);
    if (err == 0 && master->atom.fMasterObjects)
      err = Edr_Obj_setGroupStyle(document, page.object, ppt_atom::kMasterObjects);
    if (err == 0 && master->atom.fMasterScheme)
      err = Edr_Obj_setGroupStyle(document, page.object, ppt_atom::kMasterScheme);
    if (err == 0) err = Edr_Obj_setGroupStyle(document, page.object, atom);
  }
  PPT_Group slide{document}, content{document};
  if (err == 0)
    err = Edr_Primitive_group(document, page.object, Edr_InsertPosition_LastChild, ppt_atom::kSlide, &slide.object);
  if (err == 0)
    err = Edr_Primitive_group(document, slide.object, Edr_InsertPosition_LastChild, ppt_atom::kDrawing, &content.object);
  if (err == 0)
    err = setColorScheme(document, content.object, master->hasScheme ? master->scheme : nullptr, &state->scratchProperty);
  // No shape callback is passed, so master shapes do not get the private data that slideShapeCb
  // attaches to slide shapes.
  if (err == 0 && master->drawingPosition != 0) err = readDrawing(state, master->drawingPosition, content.object, nullptr);
  return err;
}

// ---- Reader callbacks -------------------------------------------------------------------------------------

namespace {

// Serves both the record and the picture stream. A null buffer means the bytes are only skipped.
// Small reads use the one shared scratch block when it is free; larger reads, or a second buffer
// held at the same time, come from the heap. The caller must hand the buffer to PPT_doneCb, or the
// scratch block stays marked as taken. On failure nothing is left for the caller to release.
long readInto(PPT_Reader *state, Escher_stream *stream, uint8_t **buffer, uint32_t n) {
  if (buffer == nullptr) return Escher_stream_skip(stream, n);
  *buffer = nullptr;
  uint8_t *target = nullptr;
  bool scratch = n <= PPT_ScratchSize && !state->scratchInUse;
  if (scratch) {
    target = state->scratch;
  } else {
    // What the stream cannot hold is refused before anything is allocated for it.
    uint32_t size = Escher_stream_size(stream), at = Escher_stream_tell(stream);
    // Testing the position first keeps size - at from wrapping. With a size of 100 and a position
    // of 90, a request for 11 bytes is refused.
    if (at > size || n > size - at) return Ole_Err_EndOfStream;
    target = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
    if (target == nullptr) return kNoMemory;
  }
  long err = Escher_stream_read(stream, target, n);
  if (err != 0) {
    if (!scratch) Pal_Mem_free(target);
    return err;
  }
  // Marked as taken only after the read succeeds, since the caller gets no buffer to give back
  // after a failure.
  if (scratch) state->scratchInUse = 1;
  *buffer = target;
  return 0;
}

long pictureReadCb(void *user, uint8_t **buffer, uint32_t n) {
  PPT_Reader *state = readerOf(user);
  return readInto(state, &state->pictures, buffer, n);
}

long pictureSeekCb(void *user, uint64_t offset) {
  PPT_Reader *state = readerOf(user);
  // Offsets beyond 32 bits are refused here as past the end of the stream.
  if (offset > 0xFFFFFFFFu) return Ole_Err_EndOfStream;
  return Escher_stream_seek(&state->pictures, int64_t(offset), 0);
}

}  // namespace

long PPT_readCb(void *user, uint8_t **buffer, uint32_t n) {
  PPT_Reader *state = readerOf(user);
  return readInto(state, &state->records, buffer, n);
}

// Tells the shared scratch block from a heap block by its address, so the pointer must be exactly
// the one readInto handed out.
void PPT_doneCb(void *user, uint8_t *buffer) {
  PPT_Reader *state = readerOf(user);
  if (buffer == nullptr) return;
  if (buffer == state->scratch)
    state->scratchInUse = 0;
  else
    Pal_Mem_free(buffer);
}

void PPT_indentCb(void *user, int32_t delta) { readerOf(user)->records.nesting += delta; }

// Records and pictures have separate read callbacks because they come from different streams, but
// one done callback serves both, as their buffers come from the same scratch block or heap.
long PPT_readDgg(PPT_Reader *state) {
  return Escher_readDrawingGroup(PPT_readCb, PPT_doneCb, PPT_indentCb, pictureReadCb, PPT_doneCb, pictureSeekCb, state,
                                 state->document);
}

// Reads a shape's anchor as 16-bit values when the body has 8 bytes and 32-bit values when it has
// 16; other lengths are a bad file. The order in the stream is top, left, right, bottom. The
// position and the size are added to the rule as two separate properties.
long anchorCb(void *user, uint32_t length, Edr_StyleRule *rule) {
  PPT_Reader *state = readerOf(user);
  if (length != 8 && length != 16) return kBadFile;
  uint8_t b[16];
  long err = Escher_stream_read(&state->records, b, length);
  if (err != 0) return err;
  int64_t top, left, right, bottom;
  if (length == 8) {
    top = PPT_i16(b), left = PPT_i16(b + 2), right = PPT_i16(b + 4), bottom = PPT_i16(b + 6);
  } else {
    top = PPT_i32(b), left = PPT_i32(b + 4), right = PPT_i32(b + 8), bottom = PPT_i32(b + 12);
  }
  // The edges are held in 64 bits, so neither right - left nor the scaling can overflow. The clamp
  // then limits results to the 32-bit range instead of letting the narrowing wrap.
  auto clamp = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, clamp((left * 65536 + 256) / 576),
                                clamp((top * 65536 + 256) / 576));
  err = addProperty(rule, &p);
  if (err == 0) {
    Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                                  V::Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                  clamp(((right - left) * 65536 + 288) / 576), clamp(((bottom - top) * 65536 + 288) / 576));
    err = addProperty(rule, &p);
  }
  return err;
}

// Walks the shape's client data, which may set the placeholder attribute on the group and fill
// extra and extraLength. Both outputs are left untouched when there is no ___PPT9 tag, so the
// caller must initialise them.
long dataCb(void *user, uint32_t length, Edr_Object *group, uint8_t **extra, int32_t *extraLength) {
  PPT_Reader *state = readerOf(user);
  ClientData data{state, group, extra, extraLength, nullptr};
  long err = walkBody(state, length, clientDataCb, &data);
  Pal_Mem_free(data.name);
  return err;
}

// Records on each slide shape which slide it belongs to and the two offsets passed in by the
// reader. The slide number comes from state->slide, so that must still describe the slide whose
// drawing is being read.
long slideShapeCb(void *user, Edr *document, Edr_Object *group, int32_t groupOffset, int32_t shapeOffset) {
  PPT_Reader *state = readerOf(user);
  PPT_ShapePrivData *data = nullptr;
  long err = PPT_attachShapePrivData(document, group, &data);
  if (err != 0) return err;
  data->slideId = int32_t(state->slide.persist.slideId & 0x7FFFFFFF);
  data->groupOffset = groupOffset;
  data->shapeOffset = shapeOffset;
  return 0;
}
