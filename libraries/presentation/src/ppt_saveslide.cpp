// Writing one slide of a PPT save: the Slide container rebuilt from its source record and the model, its
// shape tree written from the model's shape groups (source records reused for shapes of this slide, new
// records for shapes added, pasted or copied), every property table made from the shape's style, text
// boxes rewritten from the model, shape ids renumbered where needed with the drawing's rules following; and
// the private data re-based on the file just written after a successful save.
#include <cstdint>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "presentation/ppt_save.h"
#include "vml/escher_callbacks.h"
#include "vml/escher_properties.h"
#include "vml/escher_shapetypes.h"

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Ties a shape's id in the source file to the one it got in the output. processShape adds one pair
// for a shape once its records are written, and outputIdOf reads them to redirect the drawing's
// rules.
struct PPT_IdPair {
  uint32_t source;  // 0xFFFFFFFF for a new shape
  uint32_t output;
};

// Working state for one slide, living on the stack of PPT_SaveSlide_process and reached by the
// record callbacks through writer->slide. It gathers the id pairs, the last id given and the
// scratch buffer while the slide's records are walked.
struct PPT_SlideWriter {
  // Position of the drawing container's header in the source. The offsets kept in the shapes'
  // private data count from here, not from the start of the file.
  uint32_t sourceDgOffset;
  // Position of the same header in the output; the new shape offsets are taken relative to it, so
  // they keep the meaning the source offsets have.
  uint32_t outputDgOffset;
  Edr_Object *topShapeGroup;
  int32_t depth;
  // Scratch space shared by the record readers and the property writer. A later readBody
  // overwrites it, and growing it may move it, so a pointer into it must not be held across such a
  // call.
  uint8_t *buffer;
  uint32_t bufferSize;
  // Non-zero for a slide new in this save; its shapes then get fresh ids even where their source
  // records are reused.
  int32_t isNew;
  int32_t slideId;
  Edr_Object *shape;
  // Set by processShape for the current shape. It decides both whether the id in the shape record
  // is replaced and whether the shape's picture use is counted.
  int32_t renumber;
  Escher_Properties *properties;
  PPT_TextEntry text;
  int32_t hasSpecialInfo;
  int32_t textChanged;
  // Sized once by countShapes before writing starts and not grown later, so that count has to
  // follow the same rules as the walk in processContainer.
  PPT_IdPair *pairs;
  uint32_t pairCount;
  uint32_t pairCapacity;
  uint32_t shapeIdCounter;
  // Output position of the drawing record's header, or -1 while there is none to patch.
  int64_t fdgOffset;
  // The ids of the shape being written: its source spid (none for a new shape) and its output spid.
  uint32_t sourceId;
  uint32_t outputId;
  // Set when the model's tree goes out, so that a second group container in the same drawing does
  // not write the tree again.
  int32_t treeWritten;
};

namespace {

using namespace ppt_err;
using ppt_save_err::kNoShapeType;
using ppt_save_err::kTableFull;

// Stands for "no id" on both sides of a pair: as the source of a shape with no source record, and
// as the value the two ids hold until a shape record has been handled.
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kFirstBuffer = 256;

constexpr uint32_t kDgContainer = 0xF002;
constexpr uint32_t kSpgrContainer = 0xF003;
constexpr uint32_t kSpContainer = 0xF004;
constexpr uint32_t kSolverContainer = 0xF005;
constexpr uint32_t kFdg = 0xF008;
constexpr uint32_t kFsp = 0xF00A;
constexpr uint32_t kOpt = 0xF00B;
constexpr uint32_t kClientTextbox = 0xF00D;
constexpr uint32_t kClientAnchor = 0xF010;
constexpr uint32_t kConnectorRule = 0xF012;
constexpr uint32_t kAlignRule = 0xF013;
constexpr uint32_t kArcRule = 0xF014;
constexpr uint32_t kCalloutRule = 0xF017;
constexpr uint32_t kFillOpacity = 0x0182;
constexpr uint32_t kFillColour = 0x0181;
// Has anchor, has shape type.
constexpr uint32_t kNewShapeFlags = 0x00000A00;
constexpr uint32_t kNewTextType = 4;
constexpr uint32_t kComplexFlag = 2;

// The Office Art properties whose complex value is an array of elements.
constexpr uint32_t kArrayIds[] = {0x0145, 0x0146, 0x0151, 0x0152, 0x0155, 0x0156, 0x0157, 0x0197, 0x01CF,
                                  0x0383, 0x03A0, 0x0504, 0x0508, 0x054F, 0x058F, 0x05CF, 0x060F};

using pal::le::put16;
using pal::le::put32;

uint32_t outputOffset(const PPT_Writer *w) { return Ole_stream_tell(w->outputStream); }

// A claimed handle released when the guard goes.
struct Claimed {
  // Copying a guard that holds an object would release the same handle twice, so pass guards by
  // reference or pointer to their object field.
  Edr *document;
  Edr_Object *object = nullptr;
  ~Claimed() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};

// Owns the style rule that the group calls hand back and destroys it at scope end, which covers
// the early returns. Properties looked up in the rule point into it and must not outlive the
// guard.
struct RuleCopy {
  Edr_StyleRule *rule = nullptr;
  ~RuleCopy() { Edr_StyleRule_destroy(rule); }
};

// The object's first child, claimed; NULL when it has none.
long objFirstChild(Edr *document, Edr_Object *object, Edr_Object **child) {
  *child = nullptr;
  // A null parent counts as having no child, so the caller can chain from a slide to its drawing
  // and on to the top group without testing in between.
  if (object == nullptr) return 0;
  return Edr_Obj_getFirstChild(document, object, child);
}

// The import's shape record on the group, NULL when it has none (or private data of another kind).
PPT_ShapePrivData *shapeData(Edr *document, Edr_Object *group) {
  void *data = nullptr;
  Edr_PrivCopyFn copy = nullptr;
  if (Edr_Obj_getPrivData(document, group, &data) != 0 || data == nullptr) return nullptr;
  // Private data is an untyped pointer, so the copy callback registered with it serves as the type
  // tag. The cast below is valid only when that callback is the shape copier.
  if (Edr_Obj_getPrivDataCallbacks(document, group, &copy, nullptr, nullptr) != 0 || copy != shapePrivateDataCopier)
    return nullptr;
  return static_cast<PPT_ShapePrivData *>(data);
}

PPT_SlidePrivData *slideData(Edr *document, Edr_Object *group) {
  void *data = nullptr;
  Edr_PrivCopyFn copy = nullptr;
  if (Edr_Obj_getPrivData(document, group, &data) != 0 || data == nullptr) return nullptr;
  // Same test as in shapeData, with the slide copier as the tag.
  if (Edr_Obj_getPrivDataCallbacks(document, group, &copy, nullptr, nullptr) != 0 || copy != slidePrivateDataCopier)
    return nullptr;
  return static_cast<PPT_SlidePrivData *>(data);
}

// ---- Buffers and records --------------------------------------------------------------------------------

// Grows the slide writer's buffer to hold `total` bytes: 256 at first, then doubled.
long bufferRequestAlloc(void *user, size_t total) {
  // Has the callback form Escher_Properties_write expects, so the property writer can enlarge the
  // same buffer while it works. The contents survive growth, but the address may change.
  auto *sw = static_cast<PPT_SlideWriter *>(user);
  if (total <= sw->bufferSize) return 0;
  uint64_t size = sw->bufferSize != 0 ? sw->bufferSize : kFirstBuffer;
  // For 1000 bytes the size goes 256, 512, 1024. It is held in 64 bits so that doubling 2^31 is
  // seen as too large instead of wrapping to 0 and looping on.
  while (size < total) {
    size *= 2;
    if (size > 0xFFFFFFFFu) return kTableFull;
  }
  // The result goes into a separate variable because a failed realloc leaves the old block
  // allocated; sw->buffer must still point at it for the final cleanup.
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(sw->buffer, size_t(size)));
  if (grown == nullptr) return kNoMemory;
  sw->buffer = grown;
  sw->bufferSize = uint32_t(size);
  return 0;
}

long writeRecordFromBuffer(PPT_Writer *w, const Escher_RecordHeader *header, uint32_t length) {
  // Version, instance and type come from the given header while the length is set to what the
  // buffer really holds, since the rewritten body can differ in size from the source's.
  Escher_RecordHeader h = *header;
  h.length = length;
  return Escher_writeRecord(w->outputStream, &h, w->slide->buffer);
}

// Reads the record's body into the slide writer's buffer.
long readBody(PPT_Writer *w, const Escher_RecordHeader *header) {
  uint32_t size = Escher_stream_size(&w->records), at = Escher_stream_tell(&w->records);
  // The length is checked against what is left in the stream before anything is allocated, so a
  // damaged header cannot ask for a huge buffer. Testing at > size first keeps the subtraction
  // from wrapping.
  if (at > size || header->length > size - at) return Ole_Err_EndOfStream;
  long err = bufferRequestAlloc(w->slide, header->length);
  if (err == 0) err = Escher_stream_read(&w->records, w->slide->buffer, header->length);
  return err;
}

// Reads the header at a source offset: it must be of the type.
long readSourceHeader(PPT_Writer *w, uint64_t offset, uint32_t type, Escher_RecordHeader *header) {
  // Callers add two 32-bit numbers in 64 bits, so a sum past the 32-bit range arrives here intact
  // and is refused rather than wrapping to some other record.
  if (offset > 0xFFFFFFFFu) return kBadFile;
  // On success the stream stands on the first byte of the record's body, where the iterators
  // started by the callers begin.
  long err = Escher_stream_seek(&w->records, int64_t(offset), 0);
  if (err == 0) err = Escher_readRecordHeader(&w->records, header);
  if (err == 0 && header->type != type) err = kBadFile;
  return err;
}

// ---- Shapes ---------------------------------------------------------------------------------------------

// The counter holds the drawing's last id given, as the drawing record's spidCur does: a new id is the one
// after it, never the last shape's own.
uint32_t nextShapeId(PPT_SlideWriter *sw) { return ++sw->shapeIdCounter; }

// Gives the capacity of the id pair table. It makes the same choices as processContainer: a group
// counts itself, and its children are visited only when its private data marks it as a group
// container. Change one and the other must follow, or processShape runs out of pairs.
uint32_t countShapes(Edr *document, Edr_Object *group) {
  if (group == nullptr) return 0;
  uint32_t n = 1;
  PPT_ShapePrivData *data = shapeData(document, group);
  // A groupOffset of -1 marks a plain shape, whose child groups, such as its text, are not shapes
  // to count.
  if (data == nullptr || data->groupOffset == -1) return n;
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(document, group, &child);
  while (child != nullptr) {
    if (Edr_Obj_isGroup(document, child)) n += countShapes(document, child);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  return n;
}

// Records that a shape given a new id uses a picture. The uses collected here are added to the
// reference counts when the picture store is copied.
long processShapeBlipInfo(PPT_Writer *w, Edr_Object *shape) {
  RuleCopy rule;
  long err = Edr_Obj_getGroupInlineStyleRule(w->document, shape, &rule.rule);
  if (err != 0 || rule.rule == nullptr) return err;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule.rule, P::Edr_Style_PropertyType_Drawing_pib);
  if (p == nullptr) p = Edr_StyleRule_getProperty(rule.rule, P::Edr_Style_PropertyType_Drawing_fillBlip);
  if (p == nullptr || p->value != V::Edr_Style_PropertyValue_Kind_Number) return 0;
  uint32_t index = uint32_t(p->data.number);
  // An index whose upper half is all ones is cut to its lower 16 bits: 0xFFFF0003 becomes 3.
  if (index >= 0xFFFF0000u) index &= 0xFFFF;
  return PPT_Save_addToBlipInfo(w, index);
}

// Property conversion.
struct Convert {
  // Passed through the property walk. The rule is carried along because converting a fill colour
  // must look at another property of the same rule, and err brings a callback's failure out of the
  // walk.
  PPT_Writer *writer;
  const Edr_StyleRule *rule;
  long err;
};

long createShapePropertiesFromEdrPropertyCount(Edr_Style_Property *, int, void *data, int *) {
  ++*static_cast<uint32_t *>(data);
  return 0;
}

bool isArrayId(uint32_t id) {
  for (uint32_t a : kArrayIds)
    if (a == id) return true;
  return false;
}

uint32_t get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }

// The entries {u16 id; u16 flags; u32 value or length; data} the import keeps for properties it has no
// style property for.
long addUnknownEntries(Escher_Properties *set, const uint8_t *bytes, uint64_t length) {
  uint64_t at = 0;
  // The data of a complex entry follows it directly, so entries have no fixed spacing. For 22
  // bytes holding a plain entry and then a complex one of length 6, the position goes 0, 8, 16, 22
  // and the loop ends.
  while (at + 8 <= length) {
    uint32_t id = get16(bytes + at), flags = get16(bytes + at + 2), value = get32(bytes + at + 4);
    at += 8;
    long err = 0;
    if ((flags & kComplexFlag) != 0) {
      // A length reaching past the end stops the reading without an error, and the entries already
      // added stay. The position is at most length here, so the subtraction cannot wrap.
      if (value > length - at) break;
      err = Escher_Properties_addPropertyData(set, id, flags, value, bytes + at);
      at += value;
    } else {
      err = Escher_Properties_addPropertyNumber(set, id, value);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Turns one style property into an Office Art property of the set. A property with no Office Art
// id is dropped, apart from the array of kept entries, which is unpacked back into the set.
long createShapePropertiesFromEdrPropertyCb(Edr_Style_Property *p, int, void *data, int *stop) {
  auto *c = static_cast<Convert *>(data);
  Escher_Properties *set = c->writer->slide->properties;
  int32_t mapped = Escher_convertPropTypeEdrToEscher(p->id);
  long err = 0;
  if (mapped < 0) {
    if (p->id == P::Edr_Style_PropertyType_Drawing_Unknown && p->value == V::Edr_Style_PropertyValue_Kind_Array) {
      int64_t count = 0, size = 0;
      auto *bytes = static_cast<const uint8_t *>(Edr_Style_getPropertyArray(p, &count, &size));
      if (bytes != nullptr && count > 0 && size > 0) err = addUnknownEntries(set, bytes, uint64_t(count) * uint64_t(size));
    }
  } else {
    const uint32_t id = uint32_t(mapped);
    switch (p->value) {
      case V::Edr_Style_PropertyValue_Kind_Number:
        err = Escher_Properties_addPropertyNumber(set, id, uint32_t(p->data.number));
        break;
      case V::Edr_Style_PropertyValue_Kind_Color: {
        // Red 0x11, green 0x22 and blue 0x33 become 0x00332211. For a fill the alpha is scaled
        // from 0..255 to 0..65536, so 255 gives 65536 and 128 gives 32896; the largest product,
        // 255 * 65536, still fits 32 bits.
        const Edr_Style_Color &colour = p->data.color;
        // Office Art colours hold red in the low byte.
        err = Escher_Properties_addPropertyNumber(set, id,
                                                  uint32_t(colour.r) | uint32_t(colour.g) << 8 | uint32_t(colour.b) << 16);
        // The fill's alpha is its opacity, unless the style gives that itself.
        if (err == 0 && id == kFillColour &&
            Edr_StyleRule_getProperty(c->rule, P::Edr_Style_PropertyType_Drawing_fillOpacity) == nullptr)
          err = Escher_Properties_addPropertyNumber(set, kFillOpacity, uint32_t(colour.a) * 65536u / 255u);
        break;
      }
      case V::Edr_Style_PropertyValue_Kind_String: {
        char16_t *text = Edr_Style_getPropertyString(p);
        // A null string is reported as lack of memory rather than skipped, so the save fails
        // instead of losing the property.
        if (text == nullptr) {
          err = kNoMemory;
          break;
        }
        err = Escher_Properties_addPropertyUnicode(set, id, text, c->writer->ctx);
        Pal_Mem_free(text);
        break;
      }
      case V::Edr_Style_PropertyValue_Kind_Array: {
        int64_t count = 0, size = 0;
        auto *elements = static_cast<const uint8_t *>(Edr_Style_getPropertyArray(p, &count, &size));
        if (elements == nullptr || count <= 0 || size <= 0) break;
        if (isArrayId(id)) {
          // An Office Art array states its element count and element size in 16-bit fields, so a
          // larger array is left out.
          if (count > 0xFFFF || size > 0xFFFF) break;
          err = Escher_Properties_addPropertyArray(set, id, uint32_t(count), uint32_t(size), elements);
        } else {
          // A complex value kept whole: {u16 id; u16 flags; u32 length; data}.
          uint64_t total = uint64_t(count) * uint64_t(size);
          if (total < 8) break;
          uint32_t length = get32(elements + 4);
          // The total is at least 8 at this point, so the subtraction cannot wrap, and a stated
          // length larger than the stored bytes is not followed.
          if (length > total - 8) break;
          // The id and flags are taken from the kept bytes themselves, not from the mapped id.
          err = Escher_Properties_addPropertyData(set, get16(elements), get16(elements + 2), length, elements + 8);
        }
        break;
      }
      default:
        // An unhandled kind of value is reported and left out; it does not fail the save.
        Debug_printf("PPT_SaveSlide_process: Warning: Unhandled property: type=%d\n", int(p->id));
        break;
    }
  }
  if (err != 0) {
    c->err = err;
    *stop = 1;
  }
  return err;
}

// Makes the property table from the shape's inline style alone. The source table's body is not
// read, so what the style or its kept entries do not hold is not written.
long processShapeOPT(PPT_Writer *w, const Escher_RecordHeader *header) {
  PPT_SlideWriter *sw = w->slide;
  RuleCopy rule;
  long err = Edr_Obj_getGroupInlineStyleRule(w->document, sw->shape, &rule.rule);
  if (err != 0) return err;
  uint32_t count = 0;
  if (rule.rule != nullptr) Edr_StyleRule_foreachProperty(rule.rule, createShapePropertiesFromEdrPropertyCount, &count);
  // Room for at least one property is requested, so a shape without a style rule still gets a
  // valid set and an empty table. The count is an estimate, since one style property can add
  // several entries or none.
  sw->properties = Escher_Properties_allocate(count != 0 ? count : 1);
  if (sw->properties == nullptr) return kNoMemory;
  Convert c{w, rule.rule, 0};
  if (rule.rule != nullptr) {
    err = Edr_StyleRule_foreachProperty(rule.rule, createShapePropertiesFromEdrPropertyCb, &c);
    if (err == 0) err = c.err;
  }
  size_t written = 0;
  uint32_t entries = 0;
  // Makes sure the buffer exists before its address is handed to the property writer.
  if (err == 0) err = bufferRequestAlloc(sw, kFirstBuffer);
  if (err == 0) err = Escher_Properties_write(sw->properties, &sw->buffer, bufferRequestAlloc, sw, &written, &entries);
  Escher_Properties_destroy(sw->properties);
  // Cleared after the destroy because PPT_SaveSlide_process destroys sw.properties again on its
  // way out.
  sw->properties = nullptr;
  // The number of entries goes into the record header's instance, which has 12 bits, so 4095 is
  // the most a table can hold.
  if (err == 0 && (written > 0xFFFFFFFFu || entries > 0xFFF)) err = kTableFull;
  if (err != 0) return err;
  Escher_RecordHeader h = *header;
  h.instance = uint16_t(entries);
  return writeRecordFromBuffer(w, &h, uint32_t(written));
}

long processShapeClientAnchor(PPT_Writer *w, const Escher_RecordHeader *header) {
  PPT_SlideWriter *sw = w->slide;
  RuleCopy rule;
  long err = Edr_Obj_getGroupAttrStyleRule(w->document, sw->shape, &rule.rule);
  if (err != 0) return err;
  uint8_t body[8] = {};
  const Edr_Style_Property *pos =
      rule.rule != nullptr ? Edr_StyleRule_getProperty(rule.rule, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos)
                           : nullptr;
  const Edr_Style_Property *size =
      rule.rule != nullptr ? Edr_StyleRule_getProperty(rule.rule, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize)
                           : nullptr;
  // Without both position and size the body stays zero, and an anchor record is still written.
  if (pos != nullptr && size != nullptr) {
    int32_t left = PPT_SaveSlide_anchorUnits(pos->data.position[0]);
    int32_t top = PPT_SaveSlide_anchorUnits(pos->data.position[1]);
    // The right edge is the rounded left plus the rounded width, not a rounded right edge, so the
    // width in units does not depend on where the shape stands.
    int32_t right = left + PPT_SaveSlide_anchorUnits(size->data.position[0]);
    int32_t bottom = top + PPT_SaveSlide_anchorUnits(size->data.position[1]);
    // Left and width each fit 16 bits but their sum may not: 30000 + 10000 is written as 32767
    // instead of wrapping to a negative edge.
    auto clamp16 = [](int32_t v) { return uint32_t(uint16_t(int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v))); };
    put16(body, clamp16(top));
    put16(body + 2, clamp16(left));
    put16(body + 4, clamp16(right));
    put16(body + 6, clamp16(bottom));
  }
  Escher_RecordHeader h = *header;
  h.length = sizeof body;
  return Escher_writeRecord(w->outputStream, &h, body);
}

// Releases the runs and hyperlink references and resets the entry to empty, so it can be filled
// again or freed a second time. It runs before each refill, as one entry serves the slide's text
// boxes in turn.
void freeText(PPT_TextEntry *entry) {
  PPT_slideText_finalise(entry);
  PPT_HyperlinkRefs_free(&entry->refs);
  *entry = PPT_TextEntry{};
}

// A text is written only with its characters and at least one paragraph run and one character run;
// otherwise a new shape gets no text box and an existing box is copied as it was.
bool writable(const PPT_TextEntry &t) {
  return t.text != nullptr && t.paragraphs.count != 0 && t.characters.count != 0;
}

// Builds a text box for a shape with no source record. The shape's text is its first child when
// that child is a group; without one, no record is written and this is not an error.
long processNewShapeClientTextBox(PPT_Writer *w, Edr_Object *shape) {
  PPT_SlideWriter *sw = w->slide;
  Claimed text{w->document};
  long err = objFirstChild(w->document, shape, &text.object);
  if (err != 0 || text.object == nullptr || !Edr_Obj_isGroup(w->document, text.object)) return err;
  freeText(&sw->text);
  err = PPT_Save_updateText(w, text.object, &sw->text);
  if (err != 0 || !writable(sw->text)) return err;
  Escher_RecordHeader box{Escher_ContainerVersion, 0, kClientTextbox, 0};
  err = PPT_Save_pushContainer(w, &box);
  // The box starts with the text header atom, then the text, then its style runs: PowerPoint's
  // text atoms belong to the header before them, and the runs count characters of the text just
  // written.
  uint8_t type[4];
  put32(type, kNewTextType);
  Escher_RecordHeader header{0, 0, ppt_rt::kTextHeaderAtom, sizeof type};
  if (err == 0) err = Escher_writeRecord(w->outputStream, &header, type);
  if (err == 0) err = PPT_Save_writeTextData(w, &sw->text);
  if (err == 0) err = PPT_Save_writeStyleTextProp(w, &sw->text);
  if (err == 0) err = PPT_Save_popContainer(w);
  return err;
}

// Pass 1: whether the source box has a TextSpecialInfoAtom.
long processShapeClientTextBoxCbSpecialInfoPresent(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (h->type == ppt_rt::kTextSpecialInfoAtom) w->slide->hasSpecialInfo = 1;
  return 0;
}

// Pass 2: whether the source text differs from the new one.
long processShapeClientTextBoxCbTextChanged(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  if (h->type != ppt_rt::kTextCharsAtom && h->type != ppt_rt::kTextBytesAtom) return 0;
  const PPT_TextEntry &t = sw->text;
  const bool chars = h->type == ppt_rt::kTextCharsAtom;
  const uint32_t length = chars ? h->length / 2 : h->length;
  // Lengths are compared in characters, so a 10-byte two-byte atom matches a text of 5. An odd
  // byte count cannot be whole characters and counts as changed.
  if (length != t.length || (chars && h->length % 2 != 0)) {
    sw->textChanged = 1;
    return 0;
  }
  // Reads into the shared buffer, which is free at this time because this pass writes nothing.
  long err = readBody(w, h);
  if (err != 0) return err;
  bool same = true;
  for (uint32_t i = 0; i < length && same; ++i)
    same = chars ? get16(sw->buffer + 2 * size_t(i)) == t.text[i] : sw->buffer[i] == t.text[i];
  sw->textChanged = same ? 0 : 1;
  return 0;
}

// Pass 3: the box written with the new text and runs.
long processShapeClientTextBoxCb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  switch (h->type) {
    case ppt_rt::kTextCharsAtom:
    case ppt_rt::kTextBytesAtom:
      return PPT_Save_writeTextData(w, &sw->text);
    case ppt_rt::kStyleTextPropAtom:
      return PPT_Save_writeStyleTextProp(w, &sw->text);
    case ppt_rt::kTextSpecialInfoAtom:
      // The special info atom describes runs of the old text by character count, so it is carried
      // over only when the text is unchanged.
      if (sw->textChanged) return 0;
      [[fallthrough]];
    default:
      return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
  }
}

// Rewrites an existing text box in up to three passes over the same source body: look for special
// info, compare the text, then write. The order matters because the last pass must already know
// whether the special info atom may be kept.
long processClientTextbox(PPT_Writer *w, Escher_Iterator *it, const Escher_RecordHeader *h) {
  PPT_SlideWriter *sw = w->slide;
  Claimed text{w->document};
  long err = objFirstChild(w->document, sw->shape, &text.object);
  if (err != 0) return err;
  uint32_t id = 0;
  if (text.object != nullptr && Edr_Obj_isGroup(w->document, text.object)) err = Edr_Obj_getGroupId(w->document, text.object, &id);
  if (err != 0) return err;
  // A text box showing a text of the slide list keeps its reference.
  if (text.object == nullptr || !Edr_Obj_isGroup(w->document, text.object) || id != 0)
    return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
  freeText(&sw->text);
  err = PPT_Save_updateText(w, text.object, &sw->text);
  if (err != 0) return err;
  if (!writable(sw->text)) return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
  // Remembered before the first pass, since each pass moves the source stream and the next has to
  // start from here again.
  const uint32_t body = Escher_stream_tell(&w->records);
  sw->hasSpecialInfo = 0;
  // Starts as changed, so a box in which the comparison finds no text atom does not keep its
  // special info.
  sw->textChanged = 1;
  err = Escher_iteratorStart(&w->records, h->length, processShapeClientTextBoxCbSpecialInfoPresent, w);
  // The comparison serves only the special info atom, so it is skipped when the box has none.
  if (err == 0 && sw->hasSpecialInfo) {
    err = Escher_stream_seek(&w->records, body, 0);
    if (err == 0) err = Escher_iteratorStart(&w->records, h->length, processShapeClientTextBoxCbTextChanged, w);
  }
  if (err == 0) err = Escher_stream_seek(&w->records, body, 0);
  if (err == 0) err = PPT_Save_pushContainer(w, h);
  if (err == 0) err = Escher_iteratorStart(&w->records, h->length, processShapeClientTextBoxCb, w);
  if (err == 0) err = PPT_Save_popContainer(w);
  return err;
}

long processShapeCbSpContainer(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  switch (h->type) {
    case kFsp: {
      // Too short to hold an id: the record is copied, both ids stay at "none", and no rule is
      // redirected through this shape.
      if (h->length < 4) return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
      long err = readBody(w, h);
      if (err != 0) return err;
      sw->sourceId = get32(sw->buffer);
      sw->outputId = sw->sourceId;
      // The id is patched in the buffer, leaving the rest of the shape record as the source had
      // it.
      if (sw->renumber) {
        sw->outputId = nextShapeId(sw);
        put32(sw->buffer, sw->outputId);
      }
      return writeRecordFromBuffer(w, h, h->length);
    }
    case kOpt:
      if (h->version == Escher_ContainerVersion) break;
      return processShapeOPT(w, h);
    case kClientTextbox:
      return processClientTextbox(w, it, h);
    case kClientAnchor:
      return processShapeClientAnchor(w, h);
    default:
      break;
  }
  return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
}

// Writes the contents of a shape container with no source record behind it: shape record, property
// table, text box and anchor, in that order. The caller has already opened the container.
long writeNewShape(PPT_Writer *w, Edr_Object *shape) {
  PPT_SlideWriter *sw = w->slide;
  uint32_t atom = 0;
  long err = Edr_Obj_getGroupType(w->document, shape, &atom);
  if (err != 0) return err;
  if (atom == 0) return kNoShapeType;
  char *name = nullptr;
  err = Edr_Dict_getCharString(w->document, atom, &name);
  if (err != 0) return err;
  int32_t type = -1;
  long found = name != nullptr ? Escher_Shape_convertNameToType(name, &type) : kNoShapeType;
  Pal_Mem_free(name);
  // The shape type is stored in the 12-bit instance of the record header, so a type above 0xFFF
  // cannot be written.
  if (found != 0 || type < 0 || type > 0xFFF) return kNoShapeType;
  uint8_t fsp[8];
  sw->sourceId = kNoId;
  sw->outputId = nextShapeId(sw);
  put32(fsp, sw->outputId);
  put32(fsp + 4, kNewShapeFlags);
  Escher_RecordHeader h{2, uint16_t(type), kFsp, sizeof fsp};
  err = Escher_writeRecord(w->outputStream, &h, fsp);
  // The zero instance is a placeholder; processShapeOPT puts the number of entries there.
  Escher_RecordHeader opt{3, 0, kOpt, 0};
  if (err == 0) err = processShapeOPT(w, &opt);
  if (err == 0) err = processNewShapeClientTextBox(w, shape);
  Escher_RecordHeader anchor{0, 0, kClientAnchor, 0};
  if (err == 0) err = processShapeClientAnchor(w, &anchor);
  return err;
}

// Writes one shape container, either by walking its source record or from the model alone, then
// counts its picture use if needed and records its id pair.
long processShape(PPT_Writer *w, Edr_Object *shape) {
  PPT_SlideWriter *sw = w->slide;
  PPT_ShapePrivData *data = shapeData(w->document, shape);
  sw->shape = shape;
  // The logical or is evaluated before the conditional, so a new slide or missing private data
  // settles the answer before data is dereferenced.
  sw->renumber = sw->isNew || data == nullptr ? 1 : data->isNew != 0;
  sw->sourceId = kNoId;
  sw->outputId = kNoId;
  Escher_RecordHeader fresh{Escher_ContainerVersion, 0, kSpContainer, 0};
  long err = 0;
  // Taken before the container is opened, so it points at the header itself. It is kept apart from
  // shapeOffset, which must go on describing the source until the save has succeeded.
  if (data != nullptr) data->outputShapeOffset = int32_t(outputOffset(w) - sw->outputDgOffset);
  // The stored offset has a meaning only within the drawing of the slide it came from. A shape
  // moved or pasted from another slide therefore takes the other branch and is written anew.
  if (data != nullptr && data->slideId == sw->slideId) {
    Escher_RecordHeader h{};
    err = readSourceHeader(w, uint64_t(sw->sourceDgOffset) + uint32_t(data->shapeOffset), kSpContainer, &h);
    if (err == 0 && data->shapeOffset < 0) err = kBadFile;
    if (err == 0) err = PPT_Save_pushContainer(w, &h);
    if (err == 0) err = Escher_iteratorStart(&w->records, h.length, processShapeCbSpContainer, w);
  } else {
    err = PPT_Save_pushContainer(w, &fresh);
    if (err == 0) err = writeNewShape(w, shape);
  }
  // A shape keeping its id is already counted in the source's picture store; counting it again
  // would raise the reference count on every save.
  if (err == 0 && sw->renumber) err = processShapeBlipInfo(w, shape);
  if (err == 0) {
    if (sw->pairCount >= sw->pairCapacity) return kTableFull;
    sw->pairs[sw->pairCount++] = {sw->sourceId, sw->outputId};
    err = PPT_Save_popContainer(w);
  }
  sw->shape = nullptr;
  return err;
}

// Writes a group and its children depth first, or hands a plain shape to processShape. The offsets
// recorded on the way are relative to the output drawing.
long processContainer(PPT_Writer *w, Edr_Object *group) {
  PPT_SlideWriter *sw = w->slide;
  Edr *document = w->document;
  PPT_ShapePrivData *data = shapeData(document, group);
  if (data == nullptr || data->groupOffset == -1) {
    if (data != nullptr) data->outputGroupOffset = data->outputShapeOffset = -1;
    return processShape(w, group);
  }
  data->outputGroupOffset = int32_t(outputOffset(w) - sw->outputDgOffset);
  // A provisional value: processShape replaces it when it writes the group's own shape record.
  data->outputShapeOffset = -1;
  ++sw->depth;
  Escher_RecordHeader h{Escher_ContainerVersion, 0, kSpgrContainer, 0};
  long err = 0;
  // For a group of this slide the source header is read back, keeping its instance; one from
  // elsewhere uses the fresh header above.
  if (data->slideId == sw->slideId)
    err = data->groupOffset < 0 ? kBadFile
                                : readSourceHeader(w, uint64_t(sw->sourceDgOffset) + uint32_t(data->groupOffset),
                                                   kSpgrContainer, &h);
  if (err == 0) err = PPT_Save_pushContainer(w, &h);
  // The group's own shape container must come first inside the group container, as Office Art
  // takes the first one to describe the group.
  if (err == 0) err = processShape(w, group);
  Edr_Object *child = nullptr;
  if (err == 0) err = Edr_Obj_getFirstChild(document, group, &child);
  while (err == 0 && child != nullptr) {
    if (Edr_Obj_isGroup(document, child)) err = processContainer(w, child);
    Edr_Object *next = nullptr;
    // The next sibling is fetched while the current handle is still held, since it is reached
    // through it.
    if (err == 0) err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  // Releases a handle given by a child or sibling call that also reported an error; after a normal
  // end of the loop there is none.
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  if (err == 0) err = PPT_Save_popContainer(w);
  --sw->depth;
  return err;
}

// ---- The drawing ----------------------------------------------------------------------------------------

uint32_t outputIdOf(const PPT_SlideWriter *sw, uint32_t id) {
  // An id with no pair is returned unchanged, as is one whose pair has no output id.
  for (uint32_t i = 0; i < sw->pairCount; ++i)
    if (sw->pairs[i].source == id) return sw->pairs[i].output != kNoId ? sw->pairs[i].output : id;
  return id;
}

// Redirects the shape ids in the drawing's rules. The pairs are filled while the shape tree is
// written, so this depends on the solver container coming after the tree in the drawing.
long processCbSolverContainer(void *user, Escher_Iterator *, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  long err = readBody(w, h);
  if (err != 0) return err;
  uint8_t *b = sw->buffer;
  auto remap = [&](uint32_t at) {
    // A field that would reach past the end of the record is skipped, so short rules are written
    // back without reading outside them.
    if (uint64_t(at) + 4 <= h->length) put32(b + at, outputIdOf(sw, get32(b + at)));
  };
  switch (h->type) {
    case kConnectorRule:
      remap(4), remap(8), remap(12);
      break;
    case kAlignRule:
      if (h->length >= 12) {
        uint32_t count = get32(b + 8);
        // The list is bounded by the record as well as by its stated count: a record of 20 bytes
        // has room for two ids, at 12 and 16, even if the count says 100.
        for (uint64_t k = 0; k < count && 12 + 4 * k + 4 <= h->length; ++k) remap(uint32_t(12 + 4 * k));
      }
      break;
    case kArcRule:
    case kCalloutRule:
      remap(4);
      break;
    default:
      break;
  }
  return writeRecordFromBuffer(w, h, h->length);
}

long processCbDgContainer(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  switch (h->type) {
    case kFdg: {
      // Only a record that holds both counts is patched.
      if (h->length >= 8) sw->fdgOffset = outputOffset(w);
      long err = readBody(w, h);
      return err != 0 ? err : writeRecordFromBuffer(w, h, h->length);
    }
    case kSpgrContainer:
      // The shape tree comes from the model once; a drawing the model has no shapes of keeps its records.
      if (sw->topShapeGroup != nullptr && !sw->treeWritten) {
        // The source tree is not walked from here. Its records are looked up shape by shape from
        // the model, so a shape deleted from the model drops out because nothing asks for its
        // records.
        sw->treeWritten = 1;
        return processContainer(w, sw->topShapeGroup);
      }
      break;
    case kSolverContainer:
      return PPT_Save_saveContainerRecord(w, h, processCbSolverContainer, nullptr);
    default:
      break;
  }
  return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
}

// Writes the drawing container, then goes back to fill in the shape count and last id, which are
// known only after the tree has been written.
long processCbPPDrawingGroup(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  PPT_SlideWriter *sw = w->slide;
  if (h->type != kDgContainer) return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
  // The stream has already passed the record's header, so its size is taken off to get the
  // header's own position.
  sw->sourceDgOffset = Escher_stream_tell(&w->records) - uint32_t(Escher_RecordHeaderBytes);
  sw->outputDgOffset = outputOffset(w);
  sw->fdgOffset = -1;
  long err = PPT_Save_saveContainerRecord(w, h, processCbDgContainer, nullptr);
  if (err == 0 && sw->fdgOffset >= 0) {
    uint8_t fdg[8];
    put32(fdg, sw->pairCount);
    put32(fdg + 4, sw->shapeIdCounter);
    uint32_t end = outputOffset(w);
    err = Ole_stream_seek(w->outputStream, sw->fdgOffset + int64_t(Escher_RecordHeaderBytes), 0);
    if (err == 0) err = Ole_stream_writeGeneric(w->outputStream, fdg, sizeof fdg);
    // The output position is restored even when the patch failed, and the first error is the one
    // returned.
    long back = Ole_stream_seek(w->outputStream, end, 0);
    if (err == 0) err = back;
  }
  return err;
}

long processCbSlide(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (h->type == ppt_rt::kDrawing) return PPT_Save_saveContainerRecord(w, h, processCbPPDrawingGroup, nullptr);
  return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
}

// ---- Re-basing the private data -------------------------------------------------------------------------

struct Rebase {
  // Starts at -1, so the root is visited at depth 0 and the slides at depth 1.
  int32_t depth;
  // The id of the slide being walked, handed on to the shapes below it.
  int32_t slideId;
  long err;
};

// Makes the output offsets the source offsets for the next save. It must not run after a failed
// save: a slide whose outputPersistId is still -1 would lose its place in the source.
long updateIndexesTraversePre(Edr *document, Edr_Object *object, int *stop, int *skip, void *user) {
  auto *r = static_cast<Rebase *>(user);
  ++r->depth;
  if (r->depth == 1) {
    r->slideId = -1;
    int32_t id = -1;
    long err = PPT_getSlideIdForSection(document, object, &id);
    PPT_SlidePrivData *data = err == 0 ? slideData(document, object) : nullptr;
    Claimed drawing{document};
    if (err == 0 && data != nullptr) err = objFirstChild(document, object, &drawing.object);
    if (err != 0) {
      // The error is kept in the walk's own state because the callback returns 0;
      // PPT_SaveSlide_updateIndexes picks it up afterwards.
      r->err = err;
      *skip = 1;
      *stop = 1;
      return 0;
    }
    r->slideId = id;
    if (data == nullptr) return 0;
    // Gives the drawing the last id used in the file, so that the next save numbers new shapes
    // after it. A value of -1 means there is none to hand over.
    if (drawing.object != nullptr && data->lastShapeId >= 0)
      Edr_Drawing_updateLastId(document, drawing.object, uint32_t(data->lastShapeId));
    data->slideId = id;
    data->persistId = data->outputPersistId;
    data->isNew = 0;
    // Back to -1 after use, so a value from this save cannot be taken for a result of the next
    // one.
    data->outputPersistId = -1;
    data->lastShapeId = -1;
    return 0;
  }
  if (r->depth < 1) return 0;
  int kind = 0;
  if (Edr_Object_isShape(document, object, &kind) != 0 || kind == 0) return 0;
  PPT_ShapePrivData *data = shapeData(document, object);
  if (data == nullptr) return 0;
  // A shape pasted from another slide now has records in this slide's drawing, so the next save
  // can reuse them.
  data->slideId = r->slideId;
  data->groupOffset = data->outputGroupOffset;
  data->shapeOffset = data->outputShapeOffset;
  data->isNew = 0;
  data->outputGroupOffset = 0;
  data->outputShapeOffset = 0;
  return 0;
}

long updateIndexesTraversePost(Edr *, Edr_Object *, int *, void *user) {
  --static_cast<Rebase *>(user)->depth;
  return 0;
}

}  // namespace

// Converts a model length to anchor units, 65536 giving 576, and limits the result to the 16 bits
// an anchor field has.
int16_t PPT_SaveSlide_anchorUnits(int32_t value) {
  // Rounded to the nearest unit, halves upwards, negative positions as well: a division that truncated toward
  // zero would move every shape left of or above the slide by one unit on each save.
  int64_t scaled = int64_t(value) * 576 + 32768;
  // Integer division truncates, so the negative branch rounds the magnitude up to get a floor. For
  // -65536, scaled is -37715968, or -575.5 units, and the result is -576; plain division would
  // give -575.
  int64_t v = scaled >= 0 ? scaled / 65536 : -((-scaled + 65535) / 65536);
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Writes one slide from its source record and the model. The new ids are left in the slide's
// private data as pending values, which PPT_SaveSlide_updateIndexes takes over once the file is
// complete.
long PPT_SaveSlide_process(PPT_Writer *writer, Edr_Object *section, uint32_t index) {
  if (writer == nullptr || section == nullptr || index >= writer->sectionCount) return kNullArgument;
  Edr *document = writer->document;
  PPT_SaveSection &saved = writer->sections[index];
  PPT_SlidePrivData *data = slideData(document, section);
  if (!saved.hasData || data == nullptr) return ppt_save_err::kNoSlideRecord;
  PPT_SlideWriter sw{};
  sw.slideId = saved.data.slideId;
  sw.isNew = saved.data.isNew;
  sw.fdgOffset = -1;
  Claimed drawing{document}, top{document};
  long err = objFirstChild(document, section, &drawing.object);
  if (err == 0) err = objFirstChild(document, drawing.object, &top.object);
  // A first child that is not a group is no shape tree; it is released here and cleared so the
  // guard does not release it again.
  if (err == 0 && top.object != nullptr && !Edr_Obj_isGroup(document, top.object)) {
    Edr_Obj_releaseHandle(document, top.object);
    top.object = nullptr;
  }
  // Returning directly is fine up to this point, as only the guarded handles are held and
  // writer->slide is not yet set.
  if (err != 0) return err;
  sw.topShapeGroup = top.object;
  sw.pairCapacity = countShapes(document, top.object);
  if (sw.pairCapacity != 0) {
    sw.pairs = static_cast<PPT_IdPair *>(Pal_Mem_malloc(sizeof(PPT_IdPair) * sw.pairCapacity));
    if (sw.pairs == nullptr) return kNoMemory;
  }
  sw.shapeIdCounter = drawing.object != nullptr ? Edr_Drawing_GetLastId(document, drawing.object) : 0;
  writer->slide = &sw;
  // The slide's offset in the new directory.
  int32_t outputId = saved.outputPersistId;
  if (outputId < 0 || uint32_t(outputId) >= writer->outputPersistCount) err = kBadFile;
  // The persist directory has to point at the slide's header, so the position is noted before the
  // container is written.
  if (err == 0) writer->outputPersist[outputId] = int32_t(outputOffset(writer));
  // The source record: for a new slide, that of the slide it was copied from.
  int32_t id = saved.data.persistId;
  if (err == 0 && (id < 0 || uint32_t(id) >= writer->sourcePersistCount || writer->sourcePersist[id] < 0))
    err = ppt_save_err::kNoSlideRecord;
  Escher_RecordHeader h{};
  if (err == 0) err = readSourceHeader(writer, uint32_t(writer->sourcePersist[id]), ppt_rt::kSlide, &h);
  if (err == 0) err = PPT_Save_saveContainerRecord(writer, &h, processCbSlide, nullptr);
  if (err == 0) {
    data->outputPersistId = outputId;
    data->lastShapeId = int32_t(sw.shapeIdCounter);
  }
  // The state lives on this stack frame, so the writer must not keep pointing at it after the
  // return.
  writer->slide = nullptr;
  freeText(&sw.text);
  Escher_Properties_destroy(sw.properties);
  Pal_Mem_free(sw.pairs);
  Pal_Mem_free(sw.buffer);
  return err;
}

// Walks the whole document after a successful save and moves the pending offsets and ids into
// place. An error from the walk itself takes precedence over one stored by the callback.
long PPT_SaveSlide_updateIndexes(Edr *document) {
  if (document == nullptr) return kNullArgument;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err != 0 || root == nullptr) return err;
  Rebase r{-1, -1, 0};
  err = Edr_traverseHandle(document, updateIndexesTraversePre, updateIndexesTraversePost, &r, 1, root);
  Edr_Obj_releaseHandle(document, root);
  return err != 0 ? err : r.err;
}
