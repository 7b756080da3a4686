// Graphics of a DOC file in the model: the Office Art tables read at the start of the import (the shape
// address tables and the drawings of the drawing group), inline pictures from the Data stream (metafiles and
// Office Art pictures with their borders), OLE objects through their metafile presentations in the object
// pool, floating drawn objects with their anchors and wraps, and the text boxes of shapes.
#include <cmath>
#include <cstdio>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "image/limits.h"
#include "metafile/wmf_edr.h"
#include "model_internal.h"
#include "msword/model.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/structures.h"
#include "msword/tables.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "vml/escher.h"
#include "vml/escher_emit.h"
#include "vml/escher_metadata.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/path.h"

namespace {

using namespace msword_model;

// The table holds n + 1 character positions of 4 bytes and then n records, so its length is 4 + n
// * kSpaEntry. buildSpa turns the length back into n with this.
constexpr uint32_t kSpaEntry = 4 + msword_size::kFspa;
// readPicf accepts a header only when its stated length is exactly the one for the file's version.
// The fields it then reads at fixed offsets depend on that check.
constexpr uint16_t kWord97PicfBytes = 68;
constexpr uint16_t kWord6PicfBytes = 58;
// Kinds 98 and 99 are refused with an error of their own and 100 is read as an Office Art picture.
// What remains is played as a metafile.
constexpr uint16_t kMmOfficeArt = 100;
constexpr uint16_t kMmUnsupported98 = 98;
constexpr uint16_t kMmUnsupported99 = 99;
constexpr uint16_t kMmAnisotropic = 8;
// The metafile player's code for a picture it recognised but had nothing to draw from.
constexpr long kMetafileNothingDrawn = 13315;
// The largest anchor a text box is made for: 22 inches.
constexpr int32_t kMaxTextBoxAnchor = 22 * 0x10000;
// Lengths here count 65536 to the inch, so 1000 is about 0.015 inch, or 1.1 points.
constexpr int32_t kBoundingBoxLineWidth = 1000;
// 0.1 and 0.05 inch: the insets of a text box whose shape names none.
constexpr int32_t kDefaultInsetX = 6554;
constexpr int32_t kDefaultInsetY = 3277;
// An eighth of an inch: emuToLength gives 114300 * 65536 / 914400 = 8192.
constexpr int32_t kDefaultWrapDistanceX = 114300;  // EMU

// Office Art properties that only the Word import reads.
enum : uint32_t {
  kProp_lTxid = 0x0080,
  kProp_dxTextLeft = 0x0081,
  kProp_dyTextTop = 0x0082,
  kProp_dxTextRight = 0x0083,
  kProp_dyTextBottom = 0x0084,
  kProp_txflTextFlow = 0x0088,
  kProp_dxWrapDistLeft = 0x0384,
  kProp_dyWrapDistTop = 0x0385,
  kProp_dxWrapDistRight = 0x0386,
  kProp_dyWrapDistBottom = 0x0387,
  // A value of 1 moves the vertical anchor to the page when the FSPA itself asks for the
  // paragraph.
  kProp_posrelv = 0x0391,
};
// The behind-document bit of the group booleans.
constexpr uint32_t kBehindDocument = 1u << 5;

// The picture header (PICF) as the import reads it.
struct Picf {
  // Counts the header as well, so the picture data is lcb - cbHeader bytes long.
  uint32_t lcb;
  uint16_t cbHeader;
  uint16_t mm;
  // The goal size is in twips and the scales below it are in thousandths: a goal of 1440 with a
  // scale of 500 gives 720 twips, half an inch.
  uint16_t dxaGoal, dyaGoal;
  uint16_t mx, my;
  BRC borders[4];  // top, left, bottom, right
};

// An inch is 914400 EMU and 65536 length units. The product needs 64 bits, but for an input that
// fits 32 bits the quotient does too, so the cast loses nothing except the fraction, which is cut
// toward zero.
int32_t emuToLength(int64_t emu) { return static_cast<int32_t>(emu * 65536 / 914400); }

// The largest byte count a metafile may have before it is loaded. A property of the context
// overrides the built-in default.
uint32_t pictureLimit(const wordDocInfo *info) {
  uint32_t limit = static_cast<uint32_t>(Image_DefaultMaxSize);
  if (info->ctx != nullptr && info->ctx->properties != nullptr)
    limit = static_cast<uint32_t>(Pal_Properties_getInt(info->ctx, info->ctx->properties, Image_MaxSizeKey, limit));
  // Zero means no limit of its own, and a larger value is cut to the same ceiling, so callers can
  // compare against the result without a special case.
  if (limit == 0 || limit > static_cast<uint32_t>(Image_MaxSizeUnlimited))
    limit = static_cast<uint32_t>(Image_MaxSizeUnlimited);
  return limit;
}

// A null shape, a missing property and a property of another kind all come back as null, which
// callers answer with their default. The entry returned is the shape's own, so a change made
// through it is seen by whatever reads the shape later.
const Escher_PropertyEntry *numberProp(const Escher_Shape *shape, uint32_t id) {
  const Escher_PropertyEntry *e = shape != nullptr ? Escher_Properties_findProp(id, shape->properties) : nullptr;
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}

long appendStyle(Edr *doc, Edr_Object *group, Edr_Style_Property *p) {
  return Edr_Primitive_style(doc, group, Edr_InsertPosition_LastChild, nullptr, p);
}

// Adds the position as a style child at the end of the group. Call it before adding the content
// that is to stand at that origin.
long appendPosition(Edr *doc, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return appendStyle(doc, group, &p);
}

// A claimed group.
class Group {
 public:
  // Holds one handle and releases it when the scope ends, so the early error returns below need no
  // cleanup for groups. Copying is barred because two holders would release the same handle.
  explicit Group(Edr *doc) : doc_(doc) {}
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;
  ~Group() { reset(); }
  Edr_Object *get() const { return g_; }
  // For a call that creates a group and stores its handle here. Use it while the holder is empty,
  // since a handle already held would be overwritten without being released.
  Edr_Object **out() { return &g_; }
  // The caller takes over the handle, and the destructor then finds nothing to release.
  Edr_Object *release() {
    Edr_Object *g = g_;
    g_ = nullptr;
    return g;
  }
  void reset() {
    if (g_ != nullptr) Edr_Obj_releaseHandle(doc_, g_);
    g_ = nullptr;
  }

 private:
  Edr *doc_;
  Edr_Object *g_ = nullptr;
};

// A style builder finished into the group's style atom.
long applyStyle(MSWord_Edr_StyleRule *builder, Edr_Object *group, MSWord_Edr_Document *state) {
  // An atom that stays 0 means there is no style to set. The group is then left as it is, and that
  // is not an error. The builder still has to be finalised by the caller.
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, state);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(state->document, group, atom);
  return err;
}

// The picture group (unattached) with its content group, which carries the positioned origin of what the
// picture holds.
long makePictureGroups(Edr *doc, Edr_Object *parent, Group *picture, Group *content) {
  // With a null parent the picture stays outside the tree and the caller passes it on. With a
  // parent it is attached at once as the last child. If a later step fails, the handles made so
  // far are in the two holders and go with them.
  long err =
      Edr_Primitive_group(doc, parent, parent != nullptr ? Edr_InsertPosition_LastChild : Edr_InsertPosition_Unattached,
                          kPictureGroup, picture->out());
  if (err == 0) err = Edr_Primitive_group(doc, picture->get(), Edr_InsertPosition_LastChild, 0, content->out());
  if (err == 0) err = appendPosition(doc, content->get(), 0, 0);
  return err;
}

// Where a picture's content group stands and how text flows round it, in the group's inline rule, where
// layout finds the objects that text wraps round.
struct Placement {
  uint16_t anchorVertical, anchorHorizontal;  // 0 for none
  // Written only when at least one anchor is set; without an anchor the offsets are dropped.
  int32_t top, left;
  uint16_t wrap, side;  // 0 for none
  int32_t zIndex;       // 0 for none
  int32_t width, height;
};

// Adds to the content group's inline rule if it has one and otherwise starts a new rule. The
// helpers below share one property and one error: after the first failure they do nothing, so that
// error is the one returned.
long setPlacement(Edr *doc, Edr_Object *content, const Placement &p) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupInlineStyleRule(doc, content, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property q;
  Edr_Style_initialiseProperty(&q);
  // Zero stands for "not given" and adds no property, which lets callers leave fields of Placement
  // cleared.
  auto word = [&](int32_t id, uint16_t value) {
    if (value == 0 || err != 0) return;
    Edr_Style_setPropertyType(&q, id, value);
    err = Edr_StyleRule_addPropertyUnique(rule, &q, nullptr);
  };
  auto length = [&](int32_t id, int32_t value) {
    if (err != 0) return;
    Edr_Style_setPropertyLength(&q, id, value);
    err = Edr_StyleRule_addPropertyUnique(rule, &q, nullptr);
  };
  word(Edr_Style_PropertyType_WenaxImageAnchorVertical, p.anchorVertical);
  word(Edr_Style_PropertyType_WenaxImageAnchorHorizontal, p.anchorHorizontal);
  // Offsets have a meaning only relative to an anchor. Zero offsets are still written once there
  // is one.
  if (p.anchorVertical != 0 || p.anchorHorizontal != 0) {
    length(Edr_Style_PropertyType_Top, p.top);
    length(Edr_Style_PropertyType_Left, p.left);
  }
  word(Edr_Style_PropertyType_WenaxTextWrapping, p.wrap);
  word(Edr_Style_PropertyType_WenaxTextWrappingType, p.side);
  // Zero leaves the stacking unset. Any other value is also reported to the document as a z-index
  // in use.
  if (err == 0 && p.zIndex != 0) {
    Edr_Style_setPropertyNumber(&q, Edr_Style_PropertyType_Zindex, p.zIndex);
    err = Edr_StyleRule_addPropertyUnique(rule, &q, nullptr);
    if (err == 0) err = Edr_setHighestZIndex(doc, p.zIndex);
  }
  // Width and height go in even when they are zero, unlike the values above.
  length(Edr_Style_PropertyType_Width, p.width);
  length(Edr_Style_PropertyType_Height, p.height);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return Edr_Obj_setGroupInlineStyleRule(doc, content, rule);
}

long setWrapAndSize(Edr *doc, Edr_Object *content, uint16_t wrap, uint16_t side, int32_t zIndex, int32_t width,
                    int32_t height) {
  // Anchors stay 0 here, so setPlacement writes no top or left and the content keeps its place in
  // the flow.
  Placement p{};
  p.wrap = wrap, p.side = side, p.zIndex = zIndex, p.width = width, p.height = height;
  return setPlacement(doc, content, p);
}

// The inline picture's frame from its paragraph: type, anchors, offsets and wrap.
struct Frame {
  bool framed;
  uint16_t anchorVertical, anchorHorizontal;
  int32_t top, left;
  uint16_t wrap, side;
};

// A paragraph without a frame gives an inline wrap with no anchors, side or offsets, which
// setPlacement then writes as wrap and size alone.
Frame frameOf(const PAP &pap) {
  Frame f{};
  f.wrap = Edr_Style_PropertyValue_Inline;
  // No vertical offset, or the value 3 for both reference codes, counts as no frame.
  if (pap.dyaAbs == 0 || (pap.pcVert == 3 && pap.pcHorz == 3)) return f;
  f.framed = true;
  // Indexed by pcVert, as the next table is by pcHorz. A code of 3 in one of them leaves that
  // direction without an anchor while the other keeps its own.
  static constexpr uint16_t kVertical[3] = {Edr_Style_PropertyValue_Margin, Edr_Style_PropertyValue_Page,
                                            Edr_Style_PropertyValue_Paragraph};
  static constexpr uint16_t kHorizontal[3] = {Edr_Style_PropertyValue_Column, Edr_Style_PropertyValue_Margin,
                                              Edr_Style_PropertyValue_Page};
  f.anchorVertical = pap.pcVert < 3 ? kVertical[pap.pcVert] : 0;
  f.anchorHorizontal = pap.pcHorz < 3 ? kHorizontal[pap.pcHorz] : 0;
  f.top = MSWord_twipsToLength(pap.dyaAbs);
  f.left = MSWord_twipsToLength(pap.dxaAbs);
  // Indexed by wr: 0 and 2 wrap square, 1 and 3 stand inline, 4 is tight and 5 is through. The
  // side table beneath runs in step with it and has 0 where the picture is inline, as no text
  // flows beside it.
  static constexpr uint16_t kWraps[6] = {Edr_Style_PropertyValue_Square, Edr_Style_PropertyValue_Inline,
                                         Edr_Style_PropertyValue_Square, Edr_Style_PropertyValue_Inline,
                                         Edr_Style_PropertyValue_Tight,  Edr_Style_PropertyValue_Through};
  static constexpr uint16_t kSides[6] = {Edr_Style_PropertyValue_BothSides, 0,
                                         Edr_Style_PropertyValue_BothSides, 0,
                                         Edr_Style_PropertyValue_BothSides, Edr_Style_PropertyValue_BothSides};
  // A wr above 5 keeps the inline wrap set at the start and no side.
  if (pap.wr <= 5) f.wrap = kWraps[pap.wr], f.side = kSides[pap.wr];
  return f;
}

// Reads the picture header at the location of the Data stream.
long readPicf(wordDocInfo *info, uint32_t location, Picf *picf) {
  if (info->data == nullptr) return MSWord_Err_NoDataStream;
  const bool word97 = MSWord_isWord97(info);
  uint8_t *head = nullptr;
  // The first six bytes hold the total length and the header length. They are read alone so that
  // the header length can be checked before it decides how much to read.
  if (MSWord_readStreamBytes(info->data, location, 6, &head) != 0) return MSWord_Err_ShortPicture;
  const uint16_t cbHeader = readUint16NoInc(head + 4);
  Pal_Mem_free(head);
  if (cbHeader != (word97 ? kWord97PicfBytes : kWord6PicfBytes)) return MSWord_Err_PictureHeader;
  uint8_t *bytes = nullptr;
  long err = MSWord_readStreamBytes(info->data, location, cbHeader, &bytes);
  // Lack of memory is reported as such; other failures of this read mean that the stream ends
  // inside the header.
  if (err == MSWord_Err_NoMemory) return err;
  if (err != 0) return MSWord_Err_ShortPicture;
  *picf = {};
  picf->lcb = readUint32NoInc(bytes);
  picf->cbHeader = cbHeader;
  picf->mm = readUint16NoInc(bytes + 6);
  picf->dxaGoal = readUint16NoInc(bytes + 28);
  picf->dyaGoal = readUint16NoInc(bytes + 30);
  picf->mx = readUint16NoInc(bytes + 32);
  picf->my = readUint16NoInc(bytes + 34);
  // The border readers move this cursor on by the size of one record, which differs between the
  // two formats. The start of the buffer stays in bytes, which is what must be freed.
  const uint8_t *cursor = bytes + 46;
  for (BRC &b : picf->borders) {
    if (word97)
      MSWord_readBrc80(&cursor, &b);
    else
      MSWord_readBrcW6(&cursor, &b);
  }
  Pal_Mem_free(bytes);
  return 0;
}

// The first shape of a drawing with its id, counted over all drawings in order: its drawing, index and
// z-index (1 + the shapes before it); false when no shape has the id.
bool findShape(Escher *reader, uint32_t spid, Escher_Drawing **drawing, int32_t *index, int32_t *zIndex) {
  if (reader == nullptr || reader->drawings == nullptr) return false;
  Escher_Drawing **slots = Escher_DrawingTable_slots(reader->drawings);
  // Kept in 64 bits so that the sum over the drawings cannot wrap before the z-index is capped.
  // With 3 shapes in the first drawing, a hit at index 1 of the second gives 3 + 1 + 1 = 5.
  int64_t before = 0;
  for (uint32_t d = 0; d < reader->drawings->slotCount; d++) {
    Escher_Drawing *dg = slots[d];
    // A slot stays empty when its drawing was not read, and it adds nothing to the count.
    if (dg == nullptr) continue;
    for (int32_t i = 0; i < dg->shapeCount; i++) {
      if (dg->shapes[i].id == spid) {
        *drawing = dg;
        *index = i;
        *zIndex = static_cast<int32_t>(before + i + 1 > INT32_MAX ? INT32_MAX : before + i + 1);
        return true;
      }
    }
    before += dg->shapeCount;
  }
  return false;
}

}  // namespace

// ---- The tables -------------------------------------------------------------------------------------------

long buildSpa(wordDocInfo *info) {
  // Index 0 is the main text and index 1 the headers. getFSPA picks its table by the same two
  // numbers.
  const uint32_t fc[2] = {info->fib.fcPlcSpaMom, info->fib.fcPlcSpaHdr};
  const uint32_t lcb[2] = {info->fib.lcbPlcSpaMom, info->fib.lcbPlcSpaHdr};
  for (int i = 0; i < 2; i++) {
    // A table that is not a whole number of entries is taken as absent, not as a count that wrapped.
    if (lcb[i] < 4 || (lcb[i] - 4) % kSpaEntry != 0) continue;
    uint8_t *bytes = nullptr;
    long err = MSWord_readStreamBytes(info->table, fc[i], lcb[i], &bytes);
    if (err != 0) return err;
    // The buffer belongs to info from here on, also when reading the second table fails.
    info->spaTables[i] = bytes;
    // A table of just 4 bytes gives 0 entries, which getFSPA treats like a missing table.
    info->spaCounts[i] = (lcb[i] - 4) / kSpaEntry;
  }
  return 0;
}

long buildDggInfo(wordDocInfo *info) {
  const uint32_t fc = info->fib.fcDggInfo, lcb = info->fib.lcbDggInfo;
  // Without drawing data, a table stream or the Word 97 format there is nothing to read. That is a
  // success with info->escher left as it was; findShape copes with a null reader.
  if (lcb == 0 || info->table == nullptr || !MSWord_isWord97(info)) return 0;
  if (long err = Ole_stream_seek(info->table, fc, 0); err != 0) return err;
  Escher *reader = nullptr;
  // Reads the drawing group from where the seek left the table stream. MSWord_shapeCallback is
  // registered here with info as its user data, and that is how the text boxes of floating shapes
  // get made later.
  long err = Escher_create(info->ctx, info->edrDocument != nullptr ? info->edrDocument->document : nullptr, info->table,
                           info->wordDocument, &reader, MSWord_shapeCallback, nullptr, info);
  if (err != 0) return err;
  // Stored before the drawings are read, so that those read ahead of a failure can still be found
  // by findShape.
  info->escher = reader;
  if (reader->drawings == nullptr) return 0;
  // Added in 64 bits, as offset plus length from the file could wrap in 32 and end the loop too
  // early.
  const uint64_t end = uint64_t{fc} + lcb;
  Escher_Drawing **slots = Escher_DrawingTable_slots(reader->drawings);
  long held = 0;
  for (uint32_t i = 0; i < reader->drawings->slotCount; i++) {
    const uint32_t at = Escher_stream_tell(&reader->stream);
    if (at >= end) break;
    uint8_t label = 0;
    // One byte stands before a drawing and has to be consumed for the drawing's first record to
    // line up. Its value is not used.
    if ((err = Escher_stream_read(&reader->stream, &label, 1)) == 0) {
      Escher_Drawing *drawing = nullptr;
      err = Escher_readDrawing(reader, &drawing);
      slots[i] = drawing;
    }
    // Decides whether the error ends the import. One that does not is kept in held and returned
    // after the loop, along with the drawings already stored.
    if (MSWord_suppressError(err, &held) != 0) return err;
    // A drawing that could not be read leaves the stream where the next one cannot be found.
    if (err != 0 || Escher_stream_tell(&reader->stream) <= at) break;
  }
  return held;
}

long buildEscherInfo(wordDocInfo *info) {
  // The shape address tables come first; if they fail, the drawings are not read. Both are needed
  // to place a floating shape: getFSPA gives its id and box, findShape its drawing.
  long err = buildSpa(info);
  if (err == 0) err = buildDggInfo(info);
  return err;
}

long getFSPA(uint32_t cp, FSPA *fspa, wordDocInfo *info) {
  int table = 0;
  // Shapes can be looked up from the main text and from headers. In another subdocument the call
  // fails before a table is touched.
  if (info->subDocument == MSWord_SubDoc_Headers)
    table = 1;
  else if (info->subDocument != MSWord_SubDoc_Main)
    return MSWord_Err_NoDataStream;
  const uint8_t *plc = info->spaTables[table];
  const uint32_t n = info->spaCounts[table];
  if (plc == nullptr || n == 0) return MSWord_Err_NoFspa;
  uint32_t relative = 0;
  // The tables count positions from the start of their subdocument, while the caller has one
  // counted over the whole document.
  if (long err = MSWord_Header_convertCP_absToRel(info->subDocument, cp, &relative, info); err != 0) return err;
  // Entry i covers the positions from its own up to, but not including, the next one. Reading i +
  // 1 is in range because n + 1 positions are stored.
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t from = readUint32NoInc(plc + 4 * static_cast<size_t>(i));
    const uint32_t to = readUint32NoInc(plc + 4 * (static_cast<size_t>(i) + 1));
    if (from <= relative && relative < to) {
      // The records start after all n + 1 positions. With n = 3 and i = 2 the record is at 4 * 4 +
      // 2 * kFspa, the last one in the table.
      const uint8_t *record = plc + 4 * (static_cast<size_t>(n) + 1) + msword_size::kFspa * static_cast<size_t>(i);
      MSWord_readFSPA(&record, fspa);
      return 0;
    }
  }
  return MSWord_Err_NoFspa;
}

// ---- Styles and boxes -------------------------------------------------------------------------------------

long addOleObjectStyle(MSWord_Edr_TextGroup *run, MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state) {
  long err = 0;
  const MSWord_Edr_Paragraph *p = run->paragraph;
  // A location of 0 means that the paragraph has no object, and no tag is added.
  if (p != nullptr && p->oleLocation != 0)
    err = MSWord_Edr_StyleRule_addNumber(builder, Edr_Style_PropertyType_WenaxWordTagObj,
                                         static_cast<int32_t>(p->oleLocation), state);
  // Fields nest, and the picture is marked with the innermost open one, at fieldDepth - 1. Its
  // code, its type and the depth go into the style; a field without code text gets an empty
  // string.
  if (err == 0 && state->fieldDepth != 0) {
    const MSWord_Edr_Field &f = state->fields[state->fieldDepth - 1];
    static constexpr char16_t kEmpty[] = u"";
    err = MSWord_Edr_StyleRule_addString(builder, Edr_Style_PropertyType_WenaxWordFieldCode,
                                         f.code != nullptr ? f.code : kEmpty, f.code != nullptr ? f.codeLength : 0,
                                         state);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addNumber(builder, Edr_Style_PropertyType_WenaxWordFieldType, f.type, state);
    if (err == 0)
      err =
          MSWord_Edr_StyleRule_addNumber(builder, Edr_Style_PropertyType_WenaxWordFieldBegin, state->fieldDepth, state);
  }
  return err;
}

long addBoundingBoxToPicture(Edr *doc, Edr_Object *group, int32_t x, int32_t y, int32_t width, int32_t height,
                             const Edr_Style_Color &colour, int32_t lineWidth) {
  Group box(doc);
  // Goes in as the first child, ahead of whatever the group already holds.
  long err = Edr_Primitive_group(doc, group, Edr_InsertPosition_FirstChild, 0, box.out());
  if (err == 0) err = appendPosition(doc, box.get(), x, y);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (err == 0) {
    // The stroke settings are children of the same group and must precede the path that they apply
    // to.
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
    err = appendStyle(doc, box.get(), &p);
  }
  if (err == 0) {
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_WenaxStrokeColor, &colour);
    err = appendStyle(doc, box.get(), &p);
  }
  if (err == 0) {
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_WenaxStrokeWidth, lineWidth);
    err = appendStyle(doc, box.get(), &p);
  }
  if (err != 0) return err;
  Wasp_Path *path = nullptr;
  if (Wasp_Path_create(&path, 0x10000) != 0) return MSWord_Err_NoMemory;
  // The box hangs down from y: with y = 0 and a height of 100 its bottom is at -100. The sums are
  // made in 64 bits before they are narrowed.
  const int32_t right = static_cast<int32_t>(int64_t{x} + width), bottom = static_cast<int32_t>(int64_t{y} - height);
  err = Wasp_Path_moveTo(path, x, y);
  if (err == 0) err = Wasp_Path_lineTo(path, x, bottom);
  if (err == 0) err = Wasp_Path_lineTo(path, right, bottom);
  if (err == 0) err = Wasp_Path_lineTo(path, right, y);
  if (err == 0) err = Wasp_Path_lineTo(path, x, y);
  if (err == 0) err = Wasp_Path_close(path);
  // The path is still owned here, so a failed step has to destroy it. After this it is handed to
  // the document.
  if (err != 0) {
    Wasp_Path_destroy(path);
    return err;
  }
  return Edr_Primitive_path(doc, box.get(), Edr_InsertPosition_LastChild, nullptr, path);
}

// Joins an inline picture that has no image of its own to the drawn object that
// MSWord_Edr_Embedded_officeArt left pending on the paragraph. The picture's content moves under
// the drawn object, and the emptied picture group becomes an adaptor. The pending object is used
// up by this, so a second picture will not find it.
long addFrameToContent(MSWord_Edr_TextGroup *run, Edr *doc, Edr_Object *pictureGroup, Edr_Object *contentGroup,
                       uint32_t styleAtom, uint16_t wrap, uint16_t side, int32_t width, int32_t height) {
  MSWord_Edr_Paragraph *p = run->paragraph;
  if (pictureGroup == nullptr || p == nullptr || p->drawnObjects[0] == nullptr) return 0;
  long err = Edr_moveObject(doc, contentGroup, Edr_InsertPosition_LastChild, p->drawnObjects[0], nullptr);
  if (err == 0 && styleAtom != 0) err = Edr_Obj_setGroupStyle(doc, contentGroup, styleAtom);
  if (err == 0) err = setWrapAndSize(doc, contentGroup, wrap, side, 0, width, height);
  if (err == 0) err = Edr_Obj_setGroupType(doc, pictureGroup, kInlinePictureAdaptor);
  // The drawn object's content gets a thin black outline of the box that was stored with it.
  if (err == 0 && p->drawnObjects[1] != nullptr) {
    const Edr_Style_Color black{0, 0, 0, 255};
    err = addBoundingBoxToPicture(doc, p->drawnObjects[1], p->drawnBox[0], p->drawnBox[1], p->drawnBox[2],
                                  p->drawnBox[3], black, kBoundingBoxLineWidth);
  }
  // Taken out of the slot before the paragraph lets go of its drawn object, because the handle is
  // needed for the wrap and size below. From here this function must release it, on failure too.
  Edr_Object *pendingContent = p->drawnObjects[1];
  p->drawnObjects[1] = nullptr;
  MSWord_Edr_Paragraph_releaseDrawnObject(p);
  if (pendingContent != nullptr) {
    if (err == 0) err = setWrapAndSize(doc, pendingContent, wrap, side, 0, p->drawnBox[2], p->drawnBox[3]);
    Edr_Obj_releaseHandle(doc, pendingContent);
  }
  return err;
}

// ---- Metafiles and OLE objects -------------------------------------------------------------------------

long handleWMF(MSWord_Edr_TextGroup *run, uint32_t location, int32_t width, int32_t height, const uint8_t *data,
               size_t size, Edr_Object **out) {
  *out = nullptr;
  MSWord_Edr_Document *state = run->paragraph->section->state;
  Edr *doc = state->document;
  Group picture(doc), content(doc);
  // Both groups are made without a parent. The picture is handed out through out at the end, and
  // on failure the holders drop it and out stays null.
  long err = makePictureGroups(doc, nullptr, &picture, &content);
  if (err == 0) err = setWrapAndSize(doc, content.get(), Edr_Style_PropertyValue_Inline, 0, 0, width, height);
  MSWord_Edr_StyleRule builder;
  MSWord_Edr_StyleRule_initialise(&builder);
  // For an OLE 2 object the location is the number of its storage in the object pool, not a place
  // in the Data stream, so it is not recorded as an image id.
  if (err == 0 && run->chp.fOle2 == 0)
    err = MSWord_Edr_StyleRule_addNumber(&builder, Edr_Style_PropertyType_WenaxListImageId,
                                         static_cast<int32_t>(location), state);
  if (err == 0) err = addOleObjectStyle(run, &builder, state);
  if (err == 0) err = applyStyle(&builder, content.get(), state);
  MSWord_Edr_StyleRule_finalise(&builder);
  // Without data the groups are still returned with their size, so the picture keeps its room in
  // the text.
  if (err == 0 && size != 0) {
    // The metafile is fitted to the picture's size, measured from the content group's origin.
    const int32_t target[4] = {0, 0, width, height};
    err = WMF_parse(data, size, doc, content.get(), target, nullptr, 0, 0);
    if (err == kMetafileNothingDrawn) err = 0;
  }
  if (err != 0) return err;
  *out = picture.release();
  return 0;
}

long MSWord_Edr_Embedded_ole2Object(MSWord_Edr_TextGroup *run, uint32_t, Edr_Object **out) {
  *out = nullptr;
  wordDocInfo *info = run->paragraph->section->state->reader;
  Ole_docFile *ole = info->oleFile;
  // No compound file means no object. The call succeeds and out stays null, which callers must
  // allow for.
  if (ole == nullptr) return 0;
  int32_t pool = 0, object = 0;
  long err = Ole_entry_find(ole, 0, &pool, u"ObjectPool");
  if (err != 0) return err;
  char name[16];
  // Objects are stored under an underscore and the decimal number, so fcPic 1234 is looked up as
  // "_1234". The longest name has 11 characters and fits.
  std::snprintf(name, sizeof name, "_%u", run->chp.fcPic);
  // Zero-filled, which ends the widened name, as the loop does not copy the terminator.
  char16_t wide[16] = {};
  for (int i = 0; name[i] != 0; i++) wide[i] = static_cast<char16_t>(name[i]);
  if ((err = Ole_entry_find(ole, pool, &object, wide)) != 0) return err;
  Ole_stream *pic = nullptr, *meta = nullptr;
  uint16_t xScale = 0, yScale = 0;
  // The name begins with the character of code 3. The hex escape ends there because P is not a hex
  // digit, and neither is the M of the META name further down.
  err = Ole_stream_openByName(ole, &pic, object, u"\x0003PIC");
  if (err == 0) {
    uint8_t scales[6] = {};
    uint32_t got = 0;
    // Six bytes from offset 44: the first two are the horizontal scale and the last two the
    // vertical one, in thousandths. Fewer bytes than six count as the end of the stream.
    err = Ole_stream_readBlockFrom(pic, 44, sizeof scales, &got, scales);
    if (err == 0 && got != sizeof scales) err = Ole_Err_EndOfStream;
    xScale = readUint16NoInc(scales);
    yScale = readUint16NoInc(scales + 4);
  }
  Ole_stream_close(&pic);
  if (err == 0) err = Ole_stream_openByName(ole, &meta, object, u"\x0003META");
  uint8_t *bytes = nullptr;
  const uint32_t size = meta != nullptr ? Ole_stream_size(meta) : 0;
  // Checked before the stream is loaded, since its size comes from the file.
  if (err == 0 && size > pictureLimit(info)) err = MSWord_Err_NoMemory;
  if (err == 0) err = MSWord_readStreamBytes(meta, 0, size, &bytes);
  Ole_stream_close(&meta);
  // Eight bytes of header come before the metafile: the mapping mode, then the two extents. A
  // presentation in another mode, or a shorter one, gives no picture and no error.
  if (err == 0 && size >= 8 && readUint16NoInc(bytes) == kMmAnisotropic) {
    const int64_t xExt = readUint16NoInc(bytes + 2), yExt = readUint16NoInc(bytes + 4);
    // Extents are in hundredths of a millimetre, 2540 to the inch. An extent of 5080 with a scale
    // of 500 gives 5080 * 65536 / 2540 = 131072, then half of that, 65536, or one inch.
    const int64_t width = xExt * 65536 / 2540 * xScale / 1000, height = yExt * 65536 / 2540 * yScale / 1000;
    err = handleWMF(run, run->chp.fcPic, static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width),
                    static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height), bytes + 8, size - 8, out);
  }
  Pal_Mem_free(bytes);
  return err;
}

// ---- Inline pictures -----------------------------------------------------------------------------------

long MSWord_Edr_Embedded_picture(MSWord_Edr_TextGroup *run, uint32_t, Edr_Object **out) {
  *out = nullptr;
  MSWord_Edr_Paragraph *paragraph = run->paragraph;
  MSWord_Edr_Document *state = paragraph->section->state;
  wordDocInfo *info = state->reader;
  Edr *doc = state->document;
  const uint32_t location = run->chp.fcPic;
  Picf picf;
  long err = readPicf(info, location, &picf);
  if (err != 0) return err;
  // Multiplied in 64 bits, as two 16-bit values can exceed a signed 32-bit product.
  const int32_t width = MSWord_twipsToLength(static_cast<int32_t>(int64_t{picf.dxaGoal} * picf.mx / 1000));
  const int32_t height = MSWord_twipsToLength(static_cast<int32_t>(int64_t{picf.dyaGoal} * picf.my / 1000));
  if (picf.mm == kMmUnsupported98) return MSWord_Err_PictureKind98;
  if (picf.mm == kMmUnsupported99) return MSWord_Err_PictureKind99;
  // Where the data begins, kept in 64 bits because the location comes from the file.
  const uint64_t dataStart = uint64_t{location} + picf.cbHeader;
  if (picf.mm != kMmOfficeArt) {
    const uint32_t streamSize = Ole_stream_size(info->data);
    // A total no longer than the header means no data. With a total of 1068, a header of 68 and
    // data starting at 168 the length is 1000; if the stream ends at 700 it is cut to 532.
    uint64_t length = picf.lcb > picf.cbHeader ? picf.lcb - picf.cbHeader : 0;
    // What the stream does not hold is not there to play.
    if (dataStart >= streamSize)
      length = 0;
    else if (length > streamSize - dataStart)
      length = streamSize - dataStart;
    if (length > pictureLimit(info)) return MSWord_Err_NoMemory;
    uint8_t *data = nullptr;
    // For a length of 0 nothing is read, and handleWMF gets a null pointer with size 0, from which
    // it makes an empty picture.
    if (length != 0 && (err = MSWord_readStreamBytes(info->data, static_cast<uint32_t>(dataStart),
                                                     static_cast<uint32_t>(length), &data)) != 0)
      return err;
    err = handleWMF(run, location, width, height, data, static_cast<size_t>(length), out);
    Pal_Mem_free(data);
    return err;
  }

  Group picture(doc), content(doc), third(doc);
  if ((err = makePictureGroups(doc, nullptr, &picture, &content)) != 0) return err;
  MSWord_Edr_StyleRule builder;
  MSWord_Edr_StyleRule_initialise(&builder);
  // Hidden text keeps its picture in the model but does not display it.
  if (run->chp.fVanish != 0)
    err =
        MSWord_Edr_StyleRule_addKeyword(&builder, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None, state);
  const Frame frame = frameOf(paragraph->pap);
  // The group type marks a picture whose paragraph is framed; otherwise it stays an ordinary
  // picture group.
  if (err == 0 && frame.framed) err = Edr_Obj_setGroupType(doc, picture.get(), kParagraphFrame);
  if (err == 0)
    err = setPlacement(doc, content.get(),
                       {frame.anchorVertical, frame.anchorHorizontal, frame.top, frame.left, frame.wrap, frame.side, 0,
                        width, height});
  if (err == 0)
    err = MSWord_Edr_StyleRule_addNumber(&builder, Edr_Style_PropertyType_WenaxListImageId,
                                         static_cast<int32_t>(location), state);
  if (err == 0) err = addOleObjectStyle(run, &builder, state);
  // The atom is kept instead of calling applyStyle, because addFrameToContent sets it again after
  // it has moved the content.
  uint32_t atom = 0;
  if (err == 0) err = MSWord_Edr_StyleRule_getReference(&builder, &atom, state);
  MSWord_Edr_StyleRule_finalise(&builder);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(doc, content.get(), atom);
  if (err != 0) return err;

  // The Office Art picture that follows the header.
  Escher *reader = nullptr;
  // Escher_createMSWordPicture reads from the current position of the stream, which has to be just
  // past the header.
  if ((err = Ole_stream_seek(info->data, static_cast<int64_t>(dataStart), 0)) != 0) return err;
  err = Escher_createMSWordPicture(info->ctx, doc, info->data, &reader, MSWord_shapeCallback, info);
  if (err != 0) return err;
  Escher_Drawing *drawing = reader->wordPicture;
  Escher_Shape *shape = drawing != nullptr && drawing->shapeCount > 0 ? &drawing->shapes[0] : nullptr;
  // Without a numeric pib property the shape refers to no image, and the picture may instead
  // belong to a pending drawn object. The const is cast away because the number is changed below.
  Escher_PropertyEntry *pib =
      shape != nullptr ? const_cast<Escher_PropertyEntry *>(numberProp(shape, Escher_Prop_pib)) : nullptr;
  if (pib != nullptr) {
    const BRC *border = nullptr;
    // One border stands for the whole outline: the first one found with a type supplies width and
    // colour.
    for (int side = 0; side < 3 && border == nullptr; side++)
      if (picf.borders[side].brcType != 0) border = &picf.borders[side];
    const int32_t w = border != nullptr ? border->width : 0;
    const Edr_Style_Color colour = border != nullptr ? MSWord_Edr_Support_getColor(border->ico) : Edr_Style_Color{};
    err = Edr_Primitive_group(doc, content.get(), Edr_InsertPosition_LastChild, 0, third.out());
    if (err == 0 && w != 0) err = addBoundingBoxToPicture(doc, third.get(), 0, 0, width, height, colour, w);
    // The picture's own blip store holds its one blip.
    pib->number = 1;
    // The image is inset by half the border on each side. With a border of 1000 and a width of
    // 65536 it starts at 500 and is 64536 wide.
    const Escher_Rect rect{w / 2, w / 2, width - w, height - w};
    if (err == 0) err = Escher_emitShape(doc, third.get(), reader, drawing, 0, &rect, 0);
  } else if (paragraph->drawnObjects[0] != nullptr) {
    err = addFrameToContent(run, doc, picture.get(), content.get(), atom, frame.wrap, frame.side, width, height);
  }
  // The drawing is destroyed by itself and the reader's pointer cleared, so that destroying the
  // reader does not meet it again. This comes before the error check so that failures free both as
  // well.
  Escher_Drawing_destroy(drawing);
  reader->wordPicture = nullptr;
  Escher_destroy(reader);
  if (err != 0) return err;
  *out = picture.release();
  return 0;
}

// ---- Drawn objects -------------------------------------------------------------------------------------

long MSWord_Edr_Embedded_officeArt(MSWord_Edr_TextGroup *run, uint32_t cp, Edr_Object **out) {
  *out = nullptr;
  MSWord_Edr_Paragraph *paragraph = run->paragraph;
  MSWord_Edr_Document *state = paragraph->section->state;
  wordDocInfo *info = state->reader;
  Edr *doc = state->document;
  FSPA fspa{};
  long err = getFSPA(cp, &fspa, info);
  if (err != 0) return err;
  Escher_Drawing *drawing = nullptr;
  int32_t index = 0, zIndex = 0;
  // An id that no drawing holds is not an error: the shape is left out and the paragraph's pending
  // object stays as it was.
  if (!findShape(info->escher, static_cast<uint32_t>(fspa.spid), &drawing, &index, &zIndex)) return 0;
  // In a header, a shape whose top lies further down than the section's header distance is left
  // out.
  if (info->subDocument == MSWord_SubDoc_Headers && int64_t{fspa.yaTop} > int64_t{paragraph->section->sep.dyaHdrTop})
    return 0;
  const int32_t x = MSWord_twipsToLength(fspa.xaLeft), y = MSWord_twipsToLength(fspa.yaTop);
  // Taken in 64 bits because two 32-bit edges can lie further apart than 32 bits can hold. Swapped
  // edges give the same size: left 2440 and right 1000 make 1440.
  const int64_t dx = int64_t{fspa.xaRight} - fspa.xaLeft, dy = int64_t{fspa.yaBottom} - fspa.yaTop;
  const int32_t width = MSWord_twipsToLength(static_cast<int32_t>(dx < 0 ? -dx : dx > INT32_MAX ? INT32_MAX : dx));
  const int32_t height = MSWord_twipsToLength(static_cast<int32_t>(dy < 0 ? -dy : dy > INT32_MAX ? INT32_MAX : dy));
  const Escher_Shape *shape = &drawing->shapes[index];

  Group picture(doc), content(doc), shapeGroup(doc);
  // Unlike an inline picture, this one is attached to the paragraph's group at once.
  if ((err = makePictureGroups(doc, paragraph->paragraphGroup, &picture, &content)) != 0) return err;
  if ((err = Edr_Primitive_group(doc, content.get(), Edr_InsertPosition_LastChild, 0, shapeGroup.out())) != 0)
    return err;
  // Two bits choose the anchor. The value 3 is treated like 2 in both tables, so the masked index
  // is in range.
  static constexpr uint16_t kHorizontal[4] = {Edr_Style_PropertyValue_Margin, Edr_Style_PropertyValue_Page,
                                              Edr_Style_PropertyValue_Column, Edr_Style_PropertyValue_Column};
  static constexpr uint16_t kVertical[4] = {Edr_Style_PropertyValue_Margin, Edr_Style_PropertyValue_Page,
                                            Edr_Style_PropertyValue_Paragraph, Edr_Style_PropertyValue_Paragraph};
  const uint16_t anchorHorizontal = kHorizontal[fspa.bx & 3];
  const Escher_PropertyEntry *posrelv = numberProp(shape, kProp_posrelv);
  // The shape's own property can replace a paragraph anchor by the page. Margin and page anchors
  // from the FSPA are kept.
  const uint16_t anchorVertical = (fspa.by & 3) >= 2 && posrelv != nullptr && posrelv->number == 1
                                      ? uint16_t{Edr_Style_PropertyValue_Page}
                                      : kVertical[fspa.by & 3];
  uint16_t wrap = Edr_Style_PropertyValue_TopAndBottom, side = 0;
  const Escher_PropertyEntry *group = numberProp(shape, Escher_Prop_groupShapeProps);
  switch (fspa.wr) {
    case 0:
    case 2:
      wrap = Edr_Style_PropertyValue_Square;
      break;
    case 1:
      wrap = Edr_Style_PropertyValue_TopAndBottom;
      break;
    case 4:
      wrap = Edr_Style_PropertyValue_Tight;
      break;
    case 5:
      wrap = Edr_Style_PropertyValue_Through;
      break;
    case 3:
      // No text wraps here, so what matters is the stacking: behind the text if either the FSPA or
      // the shape's group booleans say so, otherwise in front.
      wrap = fspa.fBelowText != 0 || (group != nullptr && (group->number & kBehindDocument) != 0)
                 ? Edr_Style_PropertyValue_Behind
                 : Edr_Style_PropertyValue_Front;
      break;
    default:
      break;
  }
  // A side makes sense only where text flows beside the shape. For top-and-bottom, behind and in
  // front it stays 0, as it does for an unknown wrk, and setPlacement then writes none.
  if ((fspa.wr == 0 || fspa.wr == 2 || fspa.wr == 4 || fspa.wr == 5) && fspa.wrk < 4) {
    static constexpr uint16_t kSides[4] = {Edr_Style_PropertyValue_BothSides, Edr_Style_PropertyValue_LeftSide,
                                           Edr_Style_PropertyValue_RightSide, Edr_Style_PropertyValue_LargestSide};
    side = kSides[fspa.wrk];
  }
  MSWord_Edr_StyleRule builder;
  MSWord_Edr_StyleRule_initialise(&builder);
  // Shapes in front of or behind the text keep no distance from it, so they get no margins.
  if (fspa.wr != 3) {
    // The shape's own distance in EMU wins, read as a signed number. The default is an eighth of
    // an inch at the left and right and nothing at the top and bottom.
    auto distance = [&](uint32_t id, int64_t byDefault) {
      const Escher_PropertyEntry *e = numberProp(shape, id);
      return emuToLength(e != nullptr ? static_cast<int32_t>(e->number) : byDefault);
    };
    err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_MarginLeft,
                                         distance(kProp_dxWrapDistLeft, kDefaultWrapDistanceX), state);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_MarginTop, distance(kProp_dyWrapDistTop, 0),
                                           state);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_MarginRight,
                                           distance(kProp_dxWrapDistRight, kDefaultWrapDistanceX), state);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_MarginBottom,
                                           distance(kProp_dyWrapDistBottom, 0), state);
  }
  if (err == 0)
    err = MSWord_Edr_StyleRule_addNumber(&builder, Edr_Style_PropertyType_WenaxListImageId, fspa.spid, state);
  // Starts at the origin because the place of the shape comes from the offsets in setPlacement,
  // not from its drawing.
  const Escher_Rect rect{0, 0, width, height};
  if (err == 0) err = Escher_emitShape(doc, shapeGroup.get(), info->escher, drawing, index, &rect, 0);
  // An object still pending from an earlier shape in this paragraph is let go before the slots are
  // filled again, or its handles would be lost.
  MSWord_Edr_Paragraph_releaseDrawnObject(paragraph);
  // Placement takes the vertical value before the horizontal one, hence y before x.
  if (err == 0)
    err = setPlacement(doc, content.get(), {anchorVertical, anchorHorizontal, y, x, wrap, side, zIndex, width, height});
  if (err == 0) err = applyStyle(&builder, content.get(), state);
  MSWord_Edr_StyleRule_finalise(&builder);
  if (err != 0) return err;
  // The result goes to the paragraph, which now owns both handles, and out stays null. The box is
  // stored for the outline that addFrameToContent draws if an inline picture claims this object.
  paragraph->drawnObjects[0] = picture.release();
  paragraph->drawnObjects[1] = content.release();
  paragraph->drawnBox[0] = x, paragraph->drawnBox[1] = y, paragraph->drawnBox[2] = width,
  paragraph->drawnBox[3] = height;
  return 0;
}

// ---- Text boxes of shapes ------------------------------------------------------------------------------

long cb_txt(MSWord_Edr_Document *state, uint32_t box, uint32_t txid, Edr_Object *group, wordDocInfo *info) {
  // Takes over the group's handle: it is released here when the text range is not found and
  // otherwise passed on with the text.
  uint32_t start = 0, end = 0;
  long err = getTxbxTextSttEndCp(box, txid & 0xFFFF, info, &start, &end);
  if (err != 0) {
    Edr_Obj_releaseHandle(state->document, group);
    return err;
  }
  // Text boxes of headers and of the main text are kept in separate subdocuments. The range found
  // is relative to one of them, and adding its start makes it absolute.
  const uint32_t base =
      info->subDocumentStart[info->subDocument == MSWord_SubDoc_Headers ? MSWord_SubDoc_HeaderTextBoxes
                                                                        : MSWord_SubDoc_TextBoxes];
  start += base;
  end += base;
  // The last position of the range is left out: 10 to 25 is passed on as 10 to 24. The test keeps
  // an empty range from ending before it starts.
  return MSWord_Edr_TextBox_addText(state, start, end > start ? end - 1 : start, group, info);
}

// Called for a shape while its drawing is turned into groups; adds a text box to the shape's group
// if the shape has text. Shapes without an anchor, without a text id or with an anchor over 22
// inches are passed over as a success.
long MSWord_shapeCallback(void *user, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *anchor, int32_t) {
  auto *info = static_cast<wordDocInfo *>(user);
  if (info == nullptr || info->edrDocument == nullptr) return MSWord_Err_NoShapeRecord;
  if (shape == nullptr || anchor == nullptr || (shape->flags & Escher_ShapeFlag_HaveAnchor) == 0) return 0;
  // Widened before the sign is changed, since the smallest 32-bit value has no positive
  // counterpart.
  const int64_t aw = anchor->width < 0 ? -int64_t{anchor->width} : anchor->width;
  const int64_t ah = anchor->height < 0 ? -int64_t{anchor->height} : anchor->height;
  if (aw > kMaxTextBoxAnchor || ah > kMaxTextBoxAnchor) return 0;
  const Escher_PropertyEntry *txid = numberProp(shape, kProp_lTxid);
  if (txid == nullptr) return 0;
  MSWord_Edr_Document *state = info->edrDocument;
  Edr *doc = state->document;

  int64_t bx = anchor->x, by = anchor->y, bw = aw, bh = ah;
  // For a known shape type that is not a child, the text area follows the geometry and its
  // adjustments. The rectangle comes in inches from the anchor's corner, so a top of 0.25 moves
  // the box by 16384. Otherwise the whole anchor is used.
  if (Escher_getMLObject(static_cast<int32_t>(shape->type)) >= 0 && (shape->flags & Escher_ShapeFlag_Child) == 0) {
    double adjusts[8] = {};
    Escher_Metadata_getShapeAdjust(shape, static_cast<int32_t>(aw), static_cast<int32_t>(ah), adjusts, 8);
    double r[4];  // top, left, bottom, right in inches
    Escher_getPathTextRect(static_cast<int32_t>(shape->type), adjusts, r, aw / 65536.0, ah / 65536.0);
    const int64_t top = std::llround(r[0] * 65536), left = std::llround(r[1] * 65536);
    bx = anchor->x + left, by = anchor->y + top;
    bw = std::llround(r[3] * 65536) - left, bh = std::llround(r[2] * 65536) - top;
  }
  int64_t insets[4];  // left, top, right, bottom
  switch (shape->type) {
    case 3:
      insets[0] = insets[2] = bw * 9601 / 65536;
      insets[1] = insets[3] = bh * 9601 / 65536;
      break;
    case 72:
      // These shapes give the edges of the text as parts of 65536, so the right and bottom insets
      // are what remains beyond the edge. At a width of 65536 the left inset is 16299, the right
      // one 65536 - 44418 = 21118, and 28119 is left for text.
      insets[0] = bw * 16299 / 65536, insets[1] = bh * 19363 / 65536;
      insets[2] = bw - bw * 44418 / 65536, insets[3] = bh - bh * 48347 / 65536;
      break;
    case 106:
      insets[0] = bw * 9032 / 65536, insets[1] = bh * 9897 / 65536;
      insets[2] = bw - bw * 51843 / 65536, insets[3] = bh - bh * 52601 / 65536;
      break;
    default:
      insets[0] = insets[2] = kDefaultInsetX;
      insets[1] = insets[3] = kDefaultInsetY;
  }
  // In the order of insets: left, top, right, bottom. A property replaces its own side and the
  // others keep the value chosen above.
  static constexpr uint32_t kInsetProps[4] = {kProp_dxTextLeft, kProp_dyTextTop, kProp_dxTextRight, kProp_dyTextBottom};
  for (int k = 0; k < 4; k++)
    if (const Escher_PropertyEntry *e = numberProp(shape, kInsetProps[k]); e != nullptr)
      insets[k] = emuToLength(static_cast<int32_t>(e->number));
  // Insets that would use up the whole width are ignored, so a small shape keeps its full text
  // area. The height is tested on its own in the same way.
  if (insets[0] + insets[2] < bw) bx += insets[0], bw -= insets[0] + insets[2];
  if (insets[1] + insets[3] < bh) by += insets[1], bh -= insets[1] + insets[3];
  const Escher_PropertyEntry *flow = numberProp(shape, kProp_txflTextFlow);
  const uint32_t txfl = flow != nullptr ? flow->number : 0;
  int turn = 0;
  // Flows 1, 3 and 5 turn the text one way and 2 the other; the remaining values leave it upright.
  if (txfl == 1 || txfl == 3 || txfl == 5)
    turn = -1;
  else if (txfl == 2)
    turn = 1;
  if (turn != 0) {
    // Swaps width and height about the same centre. A box at 0, 0 of 200 by 100 moves to 50, -50
    // and becomes 100 by 200; its centre stays at 100, 50.
    bx += (bw - bh) / 2;
    by += (bh - bw) / 2;
    const int64_t t = bw;
    bw = bh;
    bh = t;
  }
  auto sat = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
  // Comes before the text box is added, so that the box stands at this origin.
  long err = appendPosition(doc, group, sat(bx), sat(by));
  if (err != 0) return err;
  Group textBox(doc);
  if ((err = Edr_Primitive_group(doc, group, Edr_InsertPosition_LastChild, kTextBox, textBox.out())) != 0) return err;
  MSWord_Edr_StyleRule builder;
  MSWord_Edr_StyleRule_initialise(&builder);
  err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_Width, sat(bw), state);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(&builder, Edr_Style_PropertyType_Height, sat(bh), state);
  // A quarter turn in 16.16 fixed point, where 0x10000 is 1. The width and height set above are
  // those before the turn, which is why they were swapped.
  if (err == 0 && turn != 0) {
    auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    if (m == nullptr) {
      err = MSWord_Err_NoMemory;
    } else {
      *m = turn < 0 ? Edr_Style_Matrix{0, -0x10000, 0x10000, 0, 0, 0} : Edr_Style_Matrix{0, 0x10000, -0x10000, 0, 0, 0};
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
      err = MSWord_Edr_StyleRule_addStyle(&builder, &p, state);
    }
  }
  if (err == 0)
    err = MSWord_Edr_StyleRule_addNumber(&builder, Edr_Style_PropertyType_WenaxListImageId,
                                         static_cast<int32_t>(shape->id), state);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addNumber(&builder, Edr_Style_PropertyType_WenaxWordTextId,
                                         static_cast<int32_t>(txid->number), state);
  if (err == 0) err = applyStyle(&builder, textBox.get(), state);
  MSWord_Edr_StyleRule_finalise(&builder);
  if (err != 0) return err;
  // The upper half of the text id is the story number counted from 1, so 0x00030000 selects story
  // 2. cb_txt uses the lower half.
  const uint32_t story = (txid->number >> 16) - 1;
  // The handle is given up here, as cb_txt releases it or passes it on in either outcome.
  err = cb_txt(state, story, txid->number, textBox.release(), info);
  // An id that points to no text leaves an empty text box and does not stop the import of the
  // drawing.
  return err == MSWord_Err_TextBoxIndex ? 0 : err;
}
