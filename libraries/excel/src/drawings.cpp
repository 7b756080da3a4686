// The Office Art drawings of an XLS workbook: the drawing group, each sheet drawing with the OBJ and TXO
// records met between its MSODRAWING records, the object records with their pictures and charts, and the
// sheet's shapes, text boxes and embedded charts emitted into its document section.
#include "excel/drawings.h"

#include <algorithm>
#include <cstring>

#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "excel/biff.h"
#include "excel/table.h"
#include "package/ole.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "ssheet/palette.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_emit.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "vml/escher_record.h"
#include "wasp/transform.h"

namespace {

namespace rec {
constexpr uint16_t kObj = 0x005D;
constexpr uint16_t kImData = 0x007F;
constexpr uint16_t kDrawingGroup = 0x00EB;
constexpr uint16_t kDrawing = 0x00EC;
constexpr uint16_t kTxo = 0x01B6;
}  // namespace rec

// The OBJ layouts: BIFF5 holds the count, type and eleven words before its object-specific data, BIFF8 the
// ftCmo subrecord.
constexpr size_t kBiff5ObjFixed = 28;
// The object data starts at byte 28, but its length is the record length less 34, so the last six
// bytes of the body stay out of reach. A 60-byte body gives 26 data bytes, at offsets 28 to 53.
constexpr size_t kBiff5ObjTrailer = 34;
constexpr size_t kBiff8ObjFixed = 8;
// The format in the first four bytes and the length of the whole picture in the next four. The
// picture's bytes follow.
constexpr size_t kImDataFixed = 8;
// The client-data list starts with room for this many entries and doubles.
constexpr uint32_t kFirstClientData = 16;
// A shape's place on the grid: the XLS client anchor.
constexpr uint32_t kAnchorBytes = 18;
// Both bits are tested at once: the masked flags equal HaveAnchor exactly when the anchor bit is
// set and the deleted bit is clear.
constexpr uint16_t kAnchoredMask = Escher_ShapeFlag_HaveAnchor | Escher_ShapeFlag_Deleted;
// Colours with this bit name a workbook palette entry by their low byte.
constexpr uint32_t kPaletteColour = 0x08000000;
// Text properties of Office Art shapes.
constexpr uint32_t kPropTextLeft = 0x0081;
constexpr uint32_t kPropTextTop = 0x0082;
constexpr uint32_t kPropTextRight = 0x0083;
constexpr uint32_t kPropTextBottom = 0x0084;
constexpr uint32_t kPropTextFlow = 0x0088;
// The default text margins, 0.1 and 0.05 inch of EMU as 16.16 inches.
constexpr int32_t kDefaultMarginX = 1310;
constexpr int32_t kDefaultMarginY = 655;
constexpr int32_t kEmuPerInch = 914400;
// The anchor's offsets are 1/1024 of a column and 1/256 of a row.
constexpr int64_t kColumnOffsetUnits = 1024;
constexpr int64_t kRowOffsetUnits = 256;
// BIFF has no font 4: indexes above 3 are one too high.
constexpr uint16_t kMissingFont = 4;
constexpr int32_t kLastChild = 2;
// The error code that, like lack of memory, ends the emission of a sheet's shapes in
// Excel_Escher_emitDg.
constexpr long kShutdown = 51;

// Holds an object handle for the length of a scope, so early returns and chained errors release it
// too. It must not be copied, since both copies would release the same handle.
struct Handle {
  Edr *doc;
  Edr_Object *object = nullptr;
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  }
};

// Null until Excel_readDgg has built a reader, and null again after a full release, so callers
// test it.
Escher *readerOf(const Excel_ImportContext *context) { return static_cast<Escher *>(context->drawingGroup); }
// Null until the first OBJ or TXO record of a sheet drawing is stored by appendEntry.
Excel_ClientDataList *listOf(const Excel_ImportContext *context) {
  return static_cast<Excel_ClientDataList *>(context->drawingRecords);
}

// ---- Client data ----------------------------------------------------------------------------------------

void finaliseEntry(Excel_ClientData *entry) {
  // The kind decides which record is live in the entry, so it has to be set before anything can
  // finalise the entry.
  if (entry->kind == Excel_ClientData_Txo) {
    Excel_Txo_finalise(&entry->txo);
  } else {
    Excel_Obj_finalise(&entry->obj);
  }
}

// A new entry at the end of the context's list (made on first use), or null without memory.
Excel_ClientData *appendEntry(Excel_ImportContext *context) {
  // The count is not raised here. The caller raises it once the record is read, so a slot whose
  // read failed is taken again by the next call and is not seen by searches or by
  // Excel_rcd_destroy.
  Excel_ClientDataList *list = listOf(context);
  if (list == nullptr) {
    list = static_cast<Excel_ClientDataList *>(Pal_Mem_calloc(1, sizeof(Excel_ClientDataList)));
    if (list == nullptr) return nullptr;
    context->drawingRecords = list;
  }
  // Room goes from 0 to 16, then 32, 64 and so on.
  if (list->count == list->capacity) {
    uint32_t capacity = list->capacity == 0 ? kFirstClientData : list->capacity * 2;
    // Growing may move the entries, so a pointer to one holds only until the next append. If it
    // fails, the list still owns its old array.
    void *grown = Pal_Mem_realloc(list->entries, size_t{capacity} * sizeof(Excel_ClientData));
    if (grown == nullptr) return nullptr;
    list->entries = static_cast<Excel_ClientData *>(grown);
    list->capacity = capacity;
  }
  Excel_ClientData *entry = &list->entries[list->count];
  // Memory from the reallocation has no defined content, and the finalisers take a null attachment
  // to mean that nothing is owned.
  std::memset(entry, 0, sizeof *entry);
  return entry;
}

// Reads the OBJ or TXO record whose header was read into the list at the drawing length.
long readClientRecord(Excel_ImportContext *context, const Excel_RecordHeader &header, uint64_t position) {
  // The position is the number of drawing bytes joined before this record came. If 200 bytes were
  // joined when an OBJ arrives, it is stored at 200, and readClientDataCallback finds it when the
  // Office Art reader stands at offset 200.
  Excel_ClientData *entry = appendEntry(context);
  if (entry == nullptr) return Excel_Err_NoMemory;
  entry->position = position;
  long err;
  if (header.id == rec::kTxo) {
    entry->kind = Excel_ClientData_Txo;
    err = Excel_readTxo(context->stream, header.length, &entry->txo);
  } else {
    entry->kind = Excel_ClientData_Obj;
    entry->obj.context = context;
    err = Excel_readObj(context->stream, &entry->obj, Excel_Biff8, header.length);
  }
  if (err != 0) return err;
  // From here on the list owns what the entry holds. When reading an OBJ fails, Excel_readObj has
  // already given up its attachment, so leaving the entry uncounted loses nothing of it.
  listOf(context)->count++;
  return 0;
}

// Registered with the Office Art reader by Excel_readDgg. It hands a shape the OBJ or TXO record
// that stood at the reader's present offset in the joined drawing. When no entry has that offset,
// the slot is left as it was and the call still succeeds.
long readClientDataCallback(void *user, Escher_ClientRecord *slot) {
  auto *context = static_cast<Excel_ImportContext *>(user);
  const Excel_ClientDataList *list = listOf(context);
  const Escher *reader = readerOf(context);
  if (list == nullptr || reader == nullptr) return 0;
  uint64_t offset = Escher_stream_tell(&reader->stream);
  // The search runs from the newest entry back, so of two records stored at one offset the later
  // one is taken.
  for (uint32_t i = list->count; i-- > 0;) {
    if (list->entries[i].position != offset) continue;
    // The shape's copy shares what the entry owns; the entry stays the owner.
    auto *copy = static_cast<Excel_ClientData *>(Pal_Mem_malloc(sizeof(Excel_ClientData)));
    if (copy == nullptr) return Excel_Err_NoMemory;
    *copy = list->entries[i];
    // The slot's length is set to the size of the struct, which is the mark clientDataOf looks for
    // before it casts the bytes back.
    slot->data = reinterpret_cast<uint8_t *>(copy);
    slot->length = sizeof(Excel_ClientData);
    return 0;
  }
  return 0;
}

// A slot whose length differs from the struct's size was not filled by readClientDataCallback, so
// its bytes are not taken for an entry.
const Excel_ClientData *clientDataOf(const Escher_ClientRecord &record) {
  if (record.data == nullptr || record.length != sizeof(Excel_ClientData)) return nullptr;
  return reinterpret_cast<const Excel_ClientData *>(record.data);
}

// Null also for a shape whose client data is a TXO record.
const Excel_Obj *objectOf(const Escher_Shape &shape) {
  const Excel_ClientData *data = clientDataOf(shape.clientData);
  return data != nullptr && data->kind == Excel_ClientData_Obj ? &data->obj : nullptr;
}

// Finds the shape of a cell note by its object id, which Excel_readObj puts in fields[0]. The
// result points into the drawing itself, so a write through it changes the shape's flags as
// isPlaced later reads them, and it is good only while the drawing lives. The first match is
// taken; a null drawing gives null.
uint16_t *noteShapeFlags(void *drawing, uint32_t objectId) {
  auto *d = static_cast<Escher_Drawing *>(drawing);
  for (int32_t i = 0; d != nullptr && i < d->shapeCount; i++) {
    const Excel_Obj *object = objectOf(d->shapes[i]);
    if (object != nullptr && object->type == Excel_Object_Note && object->fields[0] == objectId)
      return &d->shapes[i].flags;
  }
  return nullptr;
}

// ---- Joined records -------------------------------------------------------------------------------------

// A growing byte buffer of the joined bodies.
struct Joined {
  // The buffer is freed on scope exit unless release() has handed it over. The first length bytes
  // are filled, the rest up to capacity is spare.
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
  ~Joined() { Pal_Mem_free(bytes); }
  // Appends the next n bytes of the stream.
  long append(Ole_stream *stream, uint32_t n) {
    if (n == 0) return 0;
    if (length + n > capacity) {
      // At least doubling keeps a drawing cut into many records from being reallocated for each
      // one. A full buffer of 8000 bytes that takes 500 more grows to 16000, not 8500.
      uint32_t want = std::max(length + n, capacity * 2);
      void *grown = Pal_Mem_realloc(bytes, want);
      if (grown == nullptr) return Excel_Err_NoMemory;
      bytes = static_cast<uint8_t *>(grown);
      capacity = want;
    }
    long err = Excel_readExactly(stream, bytes + length, n);
    // The length moves on only after a complete read, so bytes of a failed read do not count as
    // joined.
    if (err == 0) length += n;
    return err;
  }
  // The caller becomes the owner and frees the bytes with Pal_Mem_free. The length stays in place,
  // but the buffer must not be appended to afterwards.
  uint8_t *release() {
    uint8_t *b = bytes;
    bytes = nullptr;
    return b;
  }
};

// The full size of the Office Art container at the start of the bytes: its header and body.
uint64_t containerSize(const Joined &joined) {
  // At least a whole record header must have been joined; both callers check the first record's
  // length for that. The header's length field counts the body alone, so the header size is added,
  // in 64 bits so that the sum cannot wrap.
  Escher_RecordHeader header{};
  Escher_translateRecordHeader(joined.bytes, &header);
  return uint64_t{header.length} + Escher_RecordHeaderBytes;
}

// Whether another piece of the body, of the given length, fits the bytes still missing.
bool fits(uint64_t have, uint64_t full, uint16_t length) { return have + length <= full; }

// ---- Emission -------------------------------------------------------------------------------------------

Escher_PropertyEntry *numberProp(Escher_Shape &shape, uint32_t id) {
  // The entry comes back writable so that paletteColours can change it in place. A property that
  // is missing or holds something other than a number gives null.
  auto *e = const_cast<Escher_PropertyEntry *>(Escher_Properties_findProp(id, shape.properties));
  return e != nullptr && e->kind == Escher_PropKind_Number ? e : nullptr;
}

// Turns palette references in a shape's line and fill colours into plain colours before the shape
// is emitted. A value of 0x08000011 becomes the colour of palette entry 0x11.
void paletteColours(const Excel_ImportContext *context, Escher_Shape &shape) {
  for (uint32_t id : {uint32_t{Escher_Prop_lineColor}, uint32_t{Escher_Prop_fillColor},
                      uint32_t{Escher_Prop_fillBackColor}}) {
    Escher_PropertyEntry *e = numberProp(shape, id);
    if (e == nullptr || (e->number & kPaletteColour) == 0) continue;
    const uint32_t *colour = SSheet_Palette_getColour(context->workbook->palette, e->number & 0xFF);
    // The mask clears the palette bit as well, so a later pass over the same shape finds a plain
    // colour and leaves it alone. A number the palette has no colour for keeps its old value.
    if (colour != nullptr) e->number = *colour & 0x00FFFFFF;
  }
}

// Sums are made in 64 bits and brought back here, so values out of range stop at the 32-bit limits
// and do not wrap to the other sign.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The grid's geometry, with the default sizes past the stored columns and rows.
struct Grid {
  // May be null for a table without geometry; every measure below is then 0.
  const CompactTable_RowColInfo *info;
  int64_t columnWidth(uint32_t c) const {
    if (info != nullptr && c < static_cast<uint32_t>(std::max(info->columnCount, 0)) && info->columnWidthsFixed)
      return info->columnWidthsFixed[c];
    return info != nullptr ? info->defaultColumnWidth : 0;
  }
  // A negative stored count is taken as 0, as it would otherwise turn into a huge unsigned number.
  uint32_t columns() const { return info != nullptr ? static_cast<uint32_t>(std::max(info->columnCount, 0)) : 0; }
  // The left edge of column c.
  int64_t columnLeft(uint32_t c) const {
    // Stored widths are summed and the default width stands for the columns past them. With three
    // stored columns of 100 and a default of 80, column 5 starts at 300 + 2 * 80 = 460.
    int64_t x = 0;
    uint32_t stored = std::min(c, columns());
    for (uint32_t i = 0; i < stored; i++) x += columnWidth(i);
    return x + int64_t{c - stored} * (info != nullptr ? info->defaultColumnWidth : 0);
  }
  int64_t rowHeight(uint32_t r) const {
    if (info != nullptr && r < static_cast<uint32_t>(std::max(info->rowCount, 0)) && info->rows != nullptr)
      return info->rows[r].height;
    return info != nullptr ? info->defaultRowHeight : 0;
  }
  int64_t rowTop(uint32_t r) const {
    if (info == nullptr) return 0;
    uint32_t stored = static_cast<uint32_t>(std::max(info->rowCount, 0));
    // Without a row array nothing is stored, whatever the count says, and each row has the default
    // height.
    if (info->rows == nullptr) stored = 0;
    // A row's top is the bottom of the row before it, so nothing has to be summed. With stored
    // bottoms 20 and 45 and a default height of 15, row 2 starts at 45 and row 4 at 45 + 2 * 15 =
    // 75.
    if (r <= stored) return r == 0 ? 0 : int64_t{info->rows[r - 1].bottom};
    int64_t bottom = stored == 0 ? 0 : info->rows[stored - 1].bottom;
    return bottom + int64_t{r - stored} * info->defaultRowHeight;
  }
  // The widths of the stored columns after column c (a column past them counts as the last).
  int64_t columnsAfter(uint32_t c) const {
    // Used for right-to-left sheets, where a column's distance from the left is the width of the
    // columns after it. With widths 100, 50 and 70, column 0 has 120 after it and column 2 has 0.
    uint32_t n = columns();
    if (n == 0) return 0;
    c = std::min(c, n - 1);
    int64_t x = 0;
    for (uint32_t i = c + 1; i < n; i++) x += columnWidth(i);
    return x;
  }
};

// A rectangle kept by its four edges, unlike Escher_Rect with its width and height. Shrinking and
// turning work on the edges, and the sizes are taken again when a chart or text box is made.
struct Box {
  int32_t left, top, right, bottom;
};

// A negative width or height runs back from the origin, so the edges are put in order: x 50 with
// width -20 becomes 30 to 50.
Box normalised(const Escher_Rect &r) {
  int64_t x0 = r.x, x1 = int64_t{r.x} + r.width, y0 = r.y, y1 = int64_t{r.y} + r.height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  return {clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
}

// The shape's own value is in EMU and is converted, while the default passes through as it is
// given.
int32_t marginOf(Escher_Shape &shape, uint32_t id, int32_t byDefault) {
  const Escher_PropertyEntry *e = numberProp(shape, id);
  if (e == nullptr) return byDefault;
  return FixedMath_divRounded(static_cast<int32_t>(e->number), kEmuPerInch);
}

// The rectangle shrunk by the shape's text margins.
Box subtractTextMargins(Escher_Shape &shape, Box b) {
  // Margins wider than the shape leave right below left or bottom above top. The box is returned
  // that way, and processClientData makes no text box of it.
  int64_t left = int64_t{b.left} + marginOf(shape, kPropTextLeft, kDefaultMarginX);
  int64_t top = int64_t{b.top} + marginOf(shape, kPropTextTop, kDefaultMarginY);
  int64_t right = int64_t{b.right} - marginOf(shape, kPropTextRight, kDefaultMarginX);
  int64_t bottom = int64_t{b.bottom} - marginOf(shape, kPropTextBottom, kDefaultMarginY);
  return {clamp32(left), clamp32(top), clamp32(right), clamp32(bottom)};
}

// The turn of a shape's text flow in degrees, 0 when its text runs as written.
int32_t textFlowAngle(Escher_Shape &shape) {
  // The sign here is the opposite of the turn that gets drawn: addTextBox passes the negated angle
  // to addTurn. shapeCallback only needs to know whether the angle is 0, to swap the sides of the
  // box.
  const Escher_PropertyEntry *e = numberProp(shape, kPropTextFlow);
  if (e == nullptr) return 0;
  switch (e->number) {
    case 1:
    case 3:
    case 5:
      return 90;
    case 2:
      return -90;
    default:
      return 0;
  }
}

// The hook takes left, top, width and height, not the four edges. Without a chart or a hook this
// succeeds and inserts nothing, and the chart stays with its owner in either case.
long insertChart(Excel_ImportContext *context, Edr_Object *group, void *chart, const Box &b) {
  const Excel_Hooks *hooks = Excel_getHooks();
  if (chart == nullptr || hooks->insertChartEmbedded == nullptr) return 0;
  const int32_t rect[4] = {b.left, b.top, clamp32(int64_t{b.right} - b.left), clamp32(int64_t{b.bottom} - b.top)};
  return hooks->insertChartEmbedded(context, group, chart, rect);
}

// The property is destroyed whether or not the rule took it, so the builders below hand it over
// and have nothing to clean up after an error.
long addToRule(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}
long addType(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return addToRule(rule, &p);
}
long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return addToRule(rule, &p);
}
long addTurn(Edr_StyleRule *rule, int32_t degrees) {
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  // The angle is passed in 16.16 degrees: 90 becomes 5898240.
  Wasp_Transform_rotate(&t, degrees * 65536);
  // The matrix is allocated because the property is given a pointer to it. It goes along with the
  // property and is not freed separately here.
  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  if (m == nullptr) return Excel_Err_NoMemory;
  *m = {t.a, t.b, t.c, t.d, t.tx, t.ty};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
  return addToRule(rule, &p);
}

// Bits 4 to 6 of the TXO options. Options 0x0012 give 1, so top; 0x0024 gives 2, which falls to
// the default, the middle.
uint16_t verticalAlignment(uint16_t options) {
  switch ((options >> 4) & 7) {
    case 1:
      return Edr_Style_PropertyValue_Top;
    case 3:
      return Edr_Style_PropertyValue_Bottom;
    default:
      return Edr_Style_PropertyValue_Middle;
  }
}

// Bits 1 to 3 of the same options word. Options 0x0012 give 1, so left; 0x0024 gives 2, which
// falls to the default, centred.
uint16_t textAlignment(uint16_t options) {
  switch ((options >> 1) & 7) {
    case 1:
      return Edr_Style_PropertyValue_Left;
    case 3:
      return Edr_Style_PropertyValue_Right;
    case 4:
      return Edr_Style_PropertyValue_Justify;
    default:
      return Edr_Style_PropertyValue_Center;
  }
}

// The style atom of a workbook font for text boxes, made on first use.
long claimRef(Excel_ImportContext *context, uint16_t font, uint32_t *atom) {
  *atom = 0;
  // Index 3 stays 3, while 5 becomes 4 and 6 becomes 5, which are the places in the arrays without
  // the gap.
  uint32_t n = font > kMissingFont - 1 ? font - 1u : font;
  // An unknown font is not an error: the atom stays 0 and addPiece leaves its group without a
  // style of its own.
  if (n >= context->fontCount || context->fontRules == nullptr || context->fontRuleAtoms == nullptr) return 0;
  // Zero marks a font whose atom has not been made yet, so each font's rule is registered once and
  // then shared by the text pieces that use it.
  if (context->fontRuleAtoms[n] != 0) {
    *atom = context->fontRuleAtoms[n];
    return 0;
  }
  if (context->fontRules[n] == nullptr) return 0;
  Edr_StyleRule *copy = nullptr;
  // The style callback is given a copy, so the rule in the workbook's font table is not the one
  // handed over.
  long err = Edr_StyleRule_copy(&copy, context->fontRules[n]);
  if (err == 0) err = Excel_styleCallback(context, &copy, atom);
  if (err == 0) context->fontRuleAtoms[n] = *atom;
  return err;
}

// One piece of a text box: a group of the run's font holding the characters.
long addPiece(Excel_ImportContext *context, Edr_Object *box, uint16_t font, const char16_t *text, size_t count) {
  // Each step runs only if those before it succeeded, and the handle of the new group is released
  // on return either way. The style is set before the text is added, and only when the font has an
  // atom.
  uint32_t atom = 0;
  long err = claimRef(context, font, &atom);
  Handle piece{context->document};
  if (err == 0) err = Edr_Primitive_group(context->document, box, kLastChild, 0, &piece.object);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(context->document, piece.object, atom);
  if (err == 0) err = Edr_Primitive_text(context->document, piece.object, kLastChild, nullptr, text, count);
  return err;
}

// The characters from first to end of a run, cut after every line feed.
long addRun(Excel_ImportContext *context, Edr_Object *box, uint16_t font, const char16_t *text, uint32_t first,
            uint32_t end) {
  // The line feed stays at the end of its piece: "ab", line feed, "cd" gives a piece of three
  // characters and one of two. Text that ends in a line feed leaves no empty piece behind it.
  uint32_t start = first;
  for (uint32_t i = first; i < end; i++) {
    if (text[i] != u'\n') continue;
    if (long err = addPiece(context, box, font, text + start, i + 1 - start); err != 0) return err;
    start = i + 1;
  }
  return start < end ? addPiece(context, box, font, text + start, end - start) : 0;
}

// Builds a text box in three steps: its position goes into the parent as a style, a group is made
// for the box and given a rule with its size, turn and alignment, and the text is added run by
// run. The caller has checked that there is text and that the box has a positive size.
long addTextBox(Excel_ImportContext *context, Edr_Object *group, const Excel_Txo &txo, const Box &b, int32_t angle) {
  Edr *doc = context->document;
  Edr_Style_Property position;
  Edr_Style_initialiseProperty(&position);
  Edr_Style_setPropertyPosition(&position, Edr_Style_PropertyType_Position,
                                Edr_Style_PropertyValue_Kind_PositionedOrigins, b.left, b.top);
  long err = Edr_Primitive_style(doc, group, kLastChild, nullptr, &position);
  Edr_Style_destroyProperty(&position);
  Handle box{doc};
  if (err == 0) err = Edr_Primitive_group(doc, group, kLastChild, 0, &box.object);
  // Until the style callback is called the rule belongs to this function. An error on the way
  // there therefore ends in the destroy branch below, while a completed rule goes to the callback.
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Width, clamp32(int64_t{b.right} - b.left));
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Height, clamp32(int64_t{b.bottom} - b.top));
  // Turned against the sign of the flow angle, so a flow of 90 is drawn with a turn of -90. The
  // width and height set above are those of the box before the turn.
  if (err == 0 && angle != 0) err = addTurn(rule, -angle);
  if (err == 0)
    err = addType(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, verticalAlignment(txo.options));
  if (err == 0) err = addType(rule, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden);
  if (err == 0) err = addType(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = addType(rule, Edr_Style_PropertyType_TextAlign, textAlignment(txo.options));
  if (err == 0) err = addType(rule, Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
  uint32_t atom = 0;
  if (err == 0) {
    err = Excel_styleCallback(context, &rule, &atom);
  } else {
    Edr_StyleRule_destroy(rule);
  }
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, box.object, atom);
  if (err != 0) return err;

  // A run reaches from its first character to that of the next run, so the last run serves as the
  // end mark. Runs at 0, 5 and 12 in a text of 12 characters give 0 to 5 in the first font and 5
  // to 12 in the second.
  const uint32_t length = txo.textLength;
  const uint16_t firstFont = txo.runCount > 0 ? txo.runs[0].font : 0;
  // Characters before the first run take that run's font. A text without runs goes out whole in
  // font 0, as firstRun is then the full length.
  uint32_t firstRun = txo.runCount > 0 ? std::min<uint32_t>(static_cast<uint32_t>(std::max(txo.runs[0].firstCharacter, 0)), length) : length;
  if (firstRun > 0) err = addRun(context, box.object, firstFont, txo.text, 0, firstRun);
  for (uint32_t i = 0; err == 0 && i + 1 < txo.runCount; i++) {
    // Starts are held between 0 and the text length, so the characters read stay inside the text.
    // Runs that start out of order give an empty span and are passed over.
    uint32_t from = std::min<uint32_t>(static_cast<uint32_t>(std::max(txo.runs[i].firstCharacter, 0)), length);
    uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(std::max(txo.runs[i + 1].firstCharacter, 0)), length);
    if (to > from) err = addRun(context, box.object, txo.runs[i].font, txo.text, from, to);
  }
  return err;
}

// Serves both of a shape's record slots, since either may hold an OBJ or a TXO entry. An OBJ gives
// output only when it is a chart that still has its attachment.
long processClientData(Excel_ImportContext *context, Edr_Object *group, const Escher_ClientRecord &record,
                       const Box &b, int32_t angle) {
  const Excel_ClientData *data = clientDataOf(record);
  if (data == nullptr) return 0;
  if (data->kind == Excel_ClientData_Obj) {
    if (data->obj.type == Excel_ObjType_Chart && data->obj.attachment != nullptr)
      return insertChart(context, group, data->obj.attachment, b);
    return 0;
  }
  const Excel_Txo &txo = data->txo;
  // No text, or a box used up by its margins, is a normal case and leaves nothing in the document.
  if (txo.text == nullptr || txo.textLength == 0 || b.right <= b.left || b.bottom <= b.top) return 0;
  return addTextBox(context, group, txo, b, angle);
}

// Registered with the Office Art reader by Excel_readDgg to add the sheet's own content, text or a
// chart, to a shape being emitted. A shape without either record has nothing to add.
long shapeCallback(void *user, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *rect, int32_t) {
  auto *context = static_cast<Excel_ImportContext *>(user);
  if (shape == nullptr || rect == nullptr || (shape->clientData.data == nullptr && shape->clientTextbox.data == nullptr))
    return 0;
  Box b = normalised(*rect);
  int32_t angle = textFlowAngle(*shape);
  // Text that runs sideways needs a box with its sides exchanged, which the turn in addTextBox
  // then lays over the shape. A box from 0,0 to 200,100 has its centre at 100,50 and becomes
  // 50,-50 to 150,150, so 100 wide and 200 high.
  if (angle != 0) {
    // The text's box turns about its centre.
    int64_t cx = (int64_t{b.left} + b.right) / 2, cy = (int64_t{b.top} + b.bottom) / 2;
    int64_t halfW = (int64_t{b.right} - b.left) / 2, halfH = (int64_t{b.bottom} - b.top) / 2;
    b = {clamp32(cx - halfH), clamp32(cy - halfW), clamp32(cx + halfH), clamp32(cy + halfW)};
  }
  // The margins come off after the exchange, so they apply to the box in which the text is laid
  // out, not to the sides of the shape as it stands.
  b = subtractTextMargins(*shape, b);
  long err = processClientData(context, group, shape->clientData, b, angle);
  if (err == 0) err = processClientData(context, group, shape->clientTextbox, b, angle);
  return err;
}

// The object's chart leaves every entry that holds it, then is destroyed.
void dropChart(Excel_ImportContext *context, void *chart) {
  // A shape's copy shares its chart with the list entry it was made from. The entries are cleared
  // before the chart goes, or Excel_rcd_destroy would destroy it a second time. The caller clears
  // the pointer in the shape's own copy.
  if (Excel_ClientDataList *list = listOf(context))
    for (uint32_t i = 0; i < list->count; i++)
      if (list->entries[i].kind == Excel_ClientData_Obj && list->entries[i].obj.attachment == chart)
        list->entries[i].obj.attachment = nullptr;
  if (Excel_getHooks()->destroyChart != nullptr) Excel_getHooks()->destroyChart(chart);
}

// Whether the shape stands on the grid by an XLS client anchor and is not deleted.
bool isPlaced(const Escher_Shape &shape) {
  // The exact length matters: Excel_anchorRect and Excel_drawingExtent read the anchor at fixed
  // offsets, up to byte 17, and rely on this check.
  return (shape.flags & kAnchoredMask) == Escher_ShapeFlag_HaveAnchor && shape.clientAnchor.length == kAnchorBytes &&
         shape.clientAnchor.data != nullptr;
}

// ---- Hooks ----------------------------------------------------------------------------------------------

long readObjHook(Excel_ImportContext *context, Excel_BoundSheet *sheet, uint16_t length) {
  // The record is read into a local object first, so the sheet's array changes only when the whole
  // read has succeeded.
  Excel_Obj object{};
  object.context = context;
  long err = Excel_readObj(context->stream, &object, context->biffVersion, length);
  if (err != 0) return err;
  // The count is 16 bits wide. Once it is full, further objects are read, so that the stream moves
  // past them, and then dropped without an error.
  if (sheet->objectCount == 0xFFFF) {
    Excel_Obj_finalise(&object);
    return 0;
  }
  // If this fails, the sheet keeps its old array and count, and only the new object is given up.
  void *grown = Pal_Mem_realloc(sheet->objects, (size_t{sheet->objectCount} + 1) * sizeof(Excel_Obj));
  if (grown == nullptr) {
    Excel_Obj_finalise(&object);
    return Excel_Err_NoMemory;
  }
  sheet->objects = grown;
  // The plain copy moves the attachment to the array, which Excel_deleteObjs later frees, so the
  // local object must not be finalised after this.
  static_cast<Excel_Obj *>(grown)[sheet->objectCount++] = object;
  return 0;
}

// Reads the IMDATA that may follow a picture, with its CONTINUE records.
long readImData(Ole_stream *stream, Excel_Obj *object) {
  Excel_RecordHeader header{};
  long err = Excel_readRecordHeader(stream, &header);
  if (err != 0) return err;
  // Some other record follows, so the picture has no data. Its four header bytes are given back
  // for the next reader.
  if (header.id != rec::kImData) return Ole_stream_seek(stream, -4, 1);
  if (header.length < kImDataFixed) return Ole_stream_seek(stream, header.length, 1);
  uint8_t fixed[kImDataFixed];
  if ((err = Excel_readExactly(stream, fixed, sizeof fixed)) != 0) return err;
  uint32_t remaining = header.length - kImDataFixed;
  uint32_t total = Excel_le32(fixed + 4);
  // Data the stream cannot hold is not there to read: nothing is made of it.
  uint32_t at = Ole_stream_tell(stream), size = Ole_stream_size(stream);
  // The check comes before the allocation, so a wrong length in the file cannot ask for more
  // memory than the stream has bytes left. The inner comparison keeps the subtraction from
  // wrapping.
  if (total > (size > at ? size - at : 0)) return Ole_stream_seek(stream, remaining, 1);
  auto *image = static_cast<Excel_ImageData *>(Pal_Mem_calloc(1, sizeof(Excel_ImageData)));
  if (image == nullptr) return Excel_Err_NoMemory;
  image->format = Excel_le32(fixed);
  image->length = total;
  // One byte is asked for even when the picture is empty, so a null result can only mean lack of
  // memory.
  image->data = static_cast<uint8_t *>(Pal_Mem_malloc(std::max<uint32_t>(total, 1)));
  if (image->data == nullptr) {
    Pal_Mem_free(image);
    return Excel_Err_NoMemory;
  }
  // Attached before its bytes are read, so that after a failure further on the finalise call in
  // Excel_readObj frees it.
  object->attachment = image;
  // With 10000 bytes in total and an IMDATA of 8224, 8216 bytes are read here and the remaining
  // 1784 come from CONTINUE records. When the record holds more than the total, the surplus is
  // skipped.
  uint32_t done = std::min(remaining, total);
  err = Excel_readExactly(stream, image->data, done);
  if (err == 0 && remaining > done) err = Ole_stream_seek(stream, remaining - done, 1);
  while (err == 0 && done < total) {
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) break;
    // The picture is still incomplete, so a record of another kind here means the stream is
    // broken.
    if (header.id != excel_record::kContinue) {
      err = Excel_Err_Structure;
      break;
    }
    uint32_t take = std::min<uint32_t>(header.length, total - done);
    if ((err = Excel_readExactly(stream, image->data + done, take)) != 0) break;
    done += take;
    // Steps over what the CONTINUE holds beyond the picture, so that the stream stands at the next
    // record header.
    if (header.length > take) err = Ole_stream_seek(stream, header.length - take, 1);
  }
  // Without an error this is 0, since the loop above ends only when the total has been reached.
  image->missing = total - done;
  return err;
}

// The chart substream behind an embedded chart's BOF: read into a chart by the chart reader, else passed
// over to its EOF.
long readEmbeddedChart(Ole_stream *stream, Excel_Obj *object) {
  Excel_RecordHeader header{};
  long err = Excel_readRecordHeader(stream, &header);
  if (err != 0) return err;
  // The chart's BOF has to follow its OBJ record directly.
  if (header.id != excel_record::kBof) return Excel_Err_Structure;
  Excel_TempBuffer body;
  if ((err = Excel_readTempBuffer(stream, header.length, &body)) != 0) return err;
  Excel_Bof bof{};
  err = Excel_readBof(body.cursor, header.length, &bof);
  Excel_freeTempBuffer(&body);
  // The BOF is decoded only to check it. Without an import context the substream cannot be read,
  // and the stream is left just after the BOF.
  if (err != 0 || object->context == nullptr) return err;
  const Excel_Hooks *hooks = Excel_getHooks();
  // The reader puts its chart in the attachment, which makes the object its owner until dropChart
  // or Excel_Obj_finalise destroys it.
  if (hooks->readChart != nullptr) return hooks->readChart(object->context, &object->attachment);
  CompactTable_RecordBlock *block = nullptr;
  // The records are gathered only to move the stream past the substream, and the block is thrown
  // away at once.
  err = readUnsupportedWorksheetSubstream(object->context, &block);
  CompactTable_RecordBlock_destroy(block);
  return err;
}

}  // namespace

// Reads one OBJ record and whatever belongs to it in the following records. The stream must stand
// just after the four-byte record header, and the object must be zeroed with its context set.
// recordPosition becomes the start of that header, endPosition the place after the picture or
// chart behind the record. On an error no attachment is left in the object.
long Excel_readObj(Ole_stream *stream, Excel_Obj *object, uint32_t version, uint16_t length) {
  object->recordPosition = object->endPosition = Ole_stream_tell(stream) - 4;
  Excel_TempBuffer buffer;
  long err = Excel_readTempBuffer(stream, length, &buffer);
  if (err != 0) return err;
  const uint8_t *body = buffer.cursor;
  const bool biff5 = version == Excel_Biff5;
  const size_t fixed = biff5 ? kBiff5ObjFixed : kBiff8ObjFixed;
  if (length < fixed) {
    // A body too short for its fields is passed over: the object stays without a type.
    Excel_freeTempBuffer(&buffer);
    object->endPosition = Ole_stream_tell(stream);
    return 0;
  }
  // Both layouts have the type at byte 4, after the four-byte count in BIFF5 and after the
  // subrecord's own header in BIFF8.
  object->type = Excel_le16(body + 4);
  if (biff5) {
    object->objectCount = Excel_le32(body);
    // The eleven words take bytes 6 to 27, which ends the 28 fixed bytes.
    for (int i = 0; i < 11; i++) object->fields[i] = Excel_le16(body + 6 + 2 * i);
  } else {
    // The object id, by which noteShapeFlags finds a note's shape.
    object->fields[0] = Excel_le16(body + 6);
  }
  const uint8_t *data = body + fixed;
  size_t dataLength = length - fixed;
  if (biff5) dataLength = length >= kBiff5ObjTrailer ? length - kBiff5ObjTrailer : 0;
  // Bytes past the end of the data read as 0, so a short record gives empty fields and no read
  // outside the buffer.
  auto byteAt = [&](size_t i) -> uint8_t { return i < dataLength ? data[i] : 0; };
  auto wordAt = [&](size_t i) -> uint16_t { return i + 2 <= dataLength ? Excel_le16(data + i) : 0; };
  const bool picture = object->type == Excel_ObjType_Picture;
  const bool chart = object->type == Excel_ObjType_Chart;
  if (picture || (chart && biff5)) {
    // The data byte at offset 3 is passed over.
    const size_t at[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; i++) object->chartBytes[i] = byteAt(at[i]);
  }
  if (picture) {
    object->pictureWords[0] = wordAt(10);
    object->pictureWords[1] = wordAt(16);
  }
  // The body has been used up. The picture or chart is read from records of its own, which follow
  // this one in the stream.
  Excel_freeTempBuffer(&buffer);
  if (picture) {
    err = readImData(stream, object);
  } else if (chart) {
    err = readEmbeddedChart(stream, object);
  }
  if (err != 0) {
    Excel_Obj_finalise(object);
    return err;
  }
  object->endPosition = Ole_stream_tell(stream);
  return 0;
}

void Excel_Obj_finalise(Excel_Obj *object) {
  // The type tells what the attachment is, so it must not change while one is held. The pointer is
  // cleared at the end, which makes a second call on the same object harmless, but not one on
  // another copy that shares the attachment.
  if (object == nullptr || object->attachment == nullptr) return;
  if (object->type == Excel_ObjType_Chart) {
    if (Excel_getHooks()->destroyChart != nullptr) Excel_getHooks()->destroyChart(object->attachment);
  } else {
    auto *image = static_cast<Excel_ImageData *>(object->attachment);
    Pal_Mem_free(image->data);
    Pal_Mem_free(image);
  }
  object->attachment = nullptr;
}

// Undoes readObjHook: the attachments go first, then the array that holds the objects.
void Excel_deleteObjs(void *objects, uint16_t count) {
  auto *array = static_cast<Excel_Obj *>(objects);
  for (uint16_t i = 0; array != nullptr && i < count; i++) Excel_Obj_finalise(&array[i]);
  Pal_Mem_free(array);
}

long Excel_readDgg(Excel_ImportContext *context, uint16_t length) {
  Ole_stream *stream = context->stream;
  // Too short to hold a container header, so the record is skipped and a drawing group read
  // earlier stays in use.
  if (length < Escher_RecordHeaderBytes) return Ole_stream_seek(stream, length, 1);
  Joined joined;
  long err = joined.append(stream, length);
  if (err != 0) return err;
  const uint64_t full = containerSize(joined);
  // A container larger than one record goes on in further drawing group or CONTINUE records until
  // its own length is reached. One of 20000 bytes may come as 8224, 8224 and 3552; a piece that
  // would run past the end is a structure error.
  while (joined.length < full) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) return err;
    if ((header.id != rec::kDrawingGroup && header.id != excel_record::kContinue) ||
        !fits(joined.length, full, header.length))
      return Excel_Err_Structure;
    if ((err = joined.append(stream, header.length)) != 0) return err;
  }
  // A second drawing group replaces the first.
  Escher_destroy(readerOf(context));
  context->drawingGroup = nullptr;
  Pal_Mem_free(context->drawingGroupData);
  context->drawingGroupData = nullptr;
  Escher *reader = nullptr;
  // Until this succeeds the joined bytes belong to the local buffer, which frees them on an error.
  err = Escher_createFromMemory(context->ctx, context->document, joined.bytes, joined.length, &reader, shapeCallback,
                                readClientDataCallback, context);
  if (err != 0) return err;
  // The blips stay reachable through the second stream; the first one serves the sheet drawings.
  reader->pictureStream = reader->stream;
  // Left without a source here; Excel_readDg attaches each sheet's drawing to it for the length of
  // one read.
  Escher_stream_none(&reader->stream);
  context->drawingGroup = reader;
  // The picture stream still points into these bytes, so they have to live as long as the reader.
  context->drawingGroupData = joined.release();
  return 0;
}

long Excel_readDg(Excel_ImportContext *context, uint16_t length) {
  Ole_stream *stream = context->stream;
  // A record with nothing after the container header is skipped, and the drawing and client
  // records of before stay.
  if (length <= Escher_RecordHeaderBytes) return Ole_stream_seek(stream, length, 1);
  // Stored positions count from the start of one drawing, so entries of an earlier drawing would
  // match shapes of this one by chance.
  Excel_rcd_destroy(context);
  Joined joined;
  long err = joined.append(stream, length);
  if (err != 0) return err;
  const uint64_t full = containerSize(joined);
  // The drawing's pieces are joined while the OBJ and TXO records between them go to the client
  // list. Those records do not add to the joined length, so the next piece continues exactly where
  // the last one ended.
  while (joined.length < full) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) return err;
    if (header.id == excel_record::kContinue || header.id == rec::kDrawing) {
      if (!fits(joined.length, full, header.length)) return Excel_Err_Structure;
      err = joined.append(stream, header.length);
    } else if (header.id == rec::kObj || header.id == rec::kTxo) {
      err = readClientRecord(context, header, joined.length);
    } else {
      err = Excel_Err_Structure;
    }
    if (err != 0) return err;
  }
  // The record of the drawing's last shape follows its last piece.
  Excel_RecordHeader header{};
  if ((err = Excel_readRecordHeader(stream, &header)) != 0) return err;
  if (header.id == rec::kObj || header.id == rec::kTxo) {
    // Stored at the full size, the offset the reader has when it comes to the end of the joined
    // drawing.
    err = readClientRecord(context, header, full);
  } else {
    err = Ole_stream_seek(stream, -4, 1);
  }
  if (err != 0) return err;

  Escher *reader = readerOf(context);
  // A sheet drawing is read through the drawing group's reader, so without one it fails even
  // though its records have been joined.
  if (reader == nullptr) return Excel_Err_BufferEnd;
  // The bytes are only lent to the reader. The local buffer frees them on return, which is why the
  // stream is detached again below whether or not the read succeeded.
  Escher_stream_from_memory(&reader->stream, joined.bytes, joined.length);
  // A drawing this context does not own is merely let go. The one read next belongs to the
  // context.
  if (context->ownsSheetDrawing != 0) Escher_Drawing_destroy(static_cast<Escher_Drawing *>(context->sheetDrawing));
  context->sheetDrawing = nullptr;
  context->ownsSheetDrawing = 1;
  Escher_Drawing *drawing = nullptr;
  err = Escher_readDrawing(reader, &drawing);
  // Stored before the error is returned, so whatever the reader has made is freed with the
  // context's drawing.
  context->sheetDrawing = drawing;
  Escher_stream_none(&reader->stream);
  return err;
}

// Frees what the OBJ and TXO entries own. The shapes' copies share those pointers, so they must
// not be used afterwards. The list pointer is cleared, and the next record starts a new list.
void Excel_rcd_destroy(Excel_ImportContext *context) {
  Excel_ClientDataList *list = listOf(context);
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; i++) finaliseEntry(&list->entries[i]);
  Pal_Mem_free(list->entries);
  Pal_Mem_free(list);
  context->drawingRecords = nullptr;
}

void Excel_releaseDrawings(Excel_ImportContext *context, int sheetOnly) {
  if (context->ownsSheetDrawing != 0) Escher_Drawing_destroy(static_cast<Escher_Drawing *>(context->sheetDrawing));
  context->sheetDrawing = nullptr;
  // With sheetOnly set, the drawing group stays for the sheets to come, and so do the client
  // records, which the next Excel_readDg drops. In a full release the drawing goes before the
  // records its shapes share data with.
  if (sheetOnly != 0) return;
  Excel_rcd_destroy(context);
  Escher_destroy(readerOf(context));
  context->drawingGroup = nullptr;
}

bool Excel_hasAnchoredShapes(const Escher_Drawing *drawing) {
  for (int32_t i = 0; drawing != nullptr && i < drawing->shapeCount; i++)
    if (isPlaced(drawing->shapes[i])) return true;
  return false;
}

// Takes the last used row and column as indexes and gives back counts that also cover the placed
// shapes. With 9 and 4 passed in and a shape ending in row 20 and column 3, the result is 21 and
// 5. A null drawing leaves both values as they are, without the step from index to count.
void Excel_drawingExtent(const Escher_Drawing *drawing, uint32_t *rows, uint32_t *columns) {
  if (drawing == nullptr) return;
  uint32_t r = *rows, c = *columns;
  for (int32_t i = 0; i < drawing->shapeCount; i++) {
    const Escher_Shape &shape = drawing->shapes[i];
    if (!isPlaced(shape)) continue;
    r = std::max<uint32_t>(r, Excel_le16(shape.clientAnchor.data + 14));
    c = std::max<uint32_t>(c, Excel_le16(shape.clientAnchor.data + 10));
  }
  *rows = r + 1;
  *columns = c + 1;
}

// Turns an anchor's cells and offsets into a rectangle on the page. The anchor must hold 18 bytes,
// which isPlaced checks: left column and offset at bytes 2 and 4, top row and offset at 6 and 8,
// then the same for right and bottom from byte 10. The first two bytes are not used.
void Excel_anchorRect(const CompactTable *table, const uint8_t *anchor, int32_t leftMargin, int32_t topMargin,
                      Escher_Rect *rect) {
  const Grid grid{table != nullptr ? table->info : nullptr};
  const uint32_t leftColumn = Excel_le16(anchor + 2), rightColumn = Excel_le16(anchor + 10);
  const int64_t leftOffset = Excel_le16(anchor + 4), rightOffset = Excel_le16(anchor + 12);
  const uint32_t topRow = Excel_le16(anchor + 6), bottomRow = Excel_le16(anchor + 14);
  const int64_t topOffset = Excel_le16(anchor + 8), bottomOffset = Excel_le16(anchor + 16);
  int64_t left, right;
  // On a right-to-left sheet the edges change places: the right anchor cell gives the left edge.
  // With three columns of 100, an anchor from column 0 offset 256 to column 1 offset 512 gives a
  // left edge of 100 + 50 = 150 and a right edge of 200 + 75 = 275. A shape that starts past the
  // stored columns is placed as on a left-to-right sheet.
  if (table != nullptr && table->rightToLeft != 0 && leftColumn < grid.columns()) {
    left = grid.columnsAfter(rightColumn) +
           grid.columnWidth(rightColumn) * (kColumnOffsetUnits - rightOffset) / kColumnOffsetUnits;
    right = grid.columnsAfter(leftColumn) +
            grid.columnWidth(leftColumn) * (kColumnOffsetUnits - leftOffset) / kColumnOffsetUnits;
  } else {
    // An offset is a share of its column's width: in columns of 100, column 2 with offset 512
    // gives 200 + 50 = 250.
    left = grid.columnLeft(leftColumn) + grid.columnWidth(leftColumn) * leftOffset / kColumnOffsetUnits;
    right = grid.columnLeft(rightColumn) + grid.columnWidth(rightColumn) * rightOffset / kColumnOffsetUnits;
  }
  const int64_t top = grid.rowTop(topRow) + grid.rowHeight(topRow) * topOffset / kRowOffsetUnits;
  const int64_t bottom = grid.rowTop(bottomRow) + grid.rowHeight(bottomRow) * bottomOffset / kRowOffsetUnits;
  rect->x = clamp32(left + leftMargin);
  rect->y = clamp32(top + topMargin);
  // Taken from the edges before the margins were added, so the margins move the shape without
  // changing its size.
  rect->width = clamp32(right - left);
  rect->height = clamp32(bottom - top);
}

// Emits the sheet's placed shapes into the group in the order of the drawing. Charts go to the
// chart hook here, and other shapes to the Office Art emitter with the reader that carries
// shapeCallback. Without a drawing, reader or group there is nothing to do, which counts as
// success.
long Excel_Escher_emitDg(Excel_ImportContext *context, const CompactTable *table, Edr_Object *group) {
  auto *drawing = static_cast<Escher_Drawing *>(context->sheetDrawing);
  Escher *reader = readerOf(context);
  if (drawing == nullptr || reader == nullptr || group == nullptr) return 0;
  // Runs over the whole drawing before anything is emitted, including shapes that the loop below
  // passes over.
  for (int32_t i = 0; i < drawing->shapeCount; i++) paletteColours(context, drawing->shapes[i]);
  // The shapes start where the grid starts on its page: at the margins as the section raises them.
  const Excel_BoundSheet *sheet = context->currentWorksheet;
  const int32_t leftMargin = sheet != nullptr ? Excel_pageMargin(sheet->leftMargin) : 0;
  const int32_t topMargin = sheet != nullptr ? Excel_pageMargin(sheet->topMargin) : 0;
  for (int32_t i = 0; i < drawing->shapeCount; i++) {
    Escher_Shape &shape = drawing->shapes[i];
    if (!isPlaced(shape)) continue;
    Escher_Rect rect{};
    Excel_anchorRect(table, shape.clientAnchor.data, leftMargin, topMargin, &rect);
    // The entry is needed writable, because a chart's pointer is cleared in it once the chart has
    // been inserted.
    auto *data = const_cast<Excel_ClientData *>(clientDataOf(shape.clientData));
    Excel_Obj *object = data != nullptr && data->kind == Excel_ClientData_Obj ? &data->obj : nullptr;
    // Notes are left out here; noteShapeFlags gives access to their shapes separately.
    if (object != nullptr && object->type == Excel_Object_Note) continue;
    long err = 0;
    if (object != nullptr && object->type == Excel_ObjType_Chart) {
      void *chart = object->attachment;
      // A chart already emitted, or not read at all, has no attachment left, so emitting the
      // drawing again does not use a destroyed chart.
      if (chart == nullptr) continue;
      err = insertChart(context, group, chart, subtractTextMargins(shape, normalised(rect)));
      // The chart is destroyed even if inserting it failed, so the hook must have taken all it
      // needs before it returns. The list entries are cleared inside, the shape's copy on the next
      // line.
      dropChart(context, chart);
      object->attachment = nullptr;
    } else {
      err = Escher_emitShape(context->document, group, reader, drawing, i, &rect, 0);
    }
    // A shape that cannot be drawn leaves the others standing; only memory and shut-down stop the sheet.
    if (err == Excel_Err_NoMemory || err == kShutdown) return err;
  }
  return 0;
}

// Sets the hooks that this code serves and leaves the chart hooks alone; those are tested for null
// wherever they are called. readObjHook collects objects in the sheet's own array, while OBJ
// records met inside a drawing are read by Excel_readDg into the client list.
void Excel_installDrawingHooks(Excel_Hooks *hooks) {
  hooks->readDgg = Excel_readDgg;
  hooks->readDg = Excel_readDg;
  hooks->readObj = readObjHook;
  hooks->deleteObjs = Excel_deleteObjs;
  hooks->releaseDrawings = Excel_releaseDrawings;
  Excel_installNoteShapeLookup(noteShapeFlags);
}
