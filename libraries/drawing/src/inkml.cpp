// The ink record: its contexts, channels and brushes, the pen path with its bounds, the drawable children
// of the ink group and the private-data callbacks.
#include "drawing/inkml.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "style_primitives_internal.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace drawing_inkml;

namespace {

// A copy of the text in engine memory; false only when a text was given and could not be copied.
bool copyText(const char *text, char **out) {
  *out = nullptr;
  if (text == nullptr) return true;
  *out = Ustring_strdup(text);
  return *out != nullptr;
}

// Room for one more entry behind count, the capacity doubling from 4.
template <class E>
bool grow(E *&entries, int32_t count, int32_t &capacity) {
  // A free slot behind count is enough, so the block is left where it is until the array is full.
  if (count < capacity) return true;
  // Doubling a capacity above this would overflow int32_t, so the growth is refused.
  if (capacity > INT32_MAX / 2) return false;
  // Capacities run 0, 4, 8, 16: a fifth entry in a full array of 4 takes it to 8.
  int32_t grown = capacity == 0 ? 4 : capacity * 2;
  void *moved = Pal_Mem_realloc(entries, static_cast<size_t>(grown) * sizeof(E));
  // Neither entries nor capacity has been changed yet, so a failed growth leaves the array as it
  // was.
  if (moved == nullptr) return false;
  // The block may have moved. Pointers and references to entries taken before this are stale, and
  // that includes the ones the append functions hand out.
  entries = static_cast<E *>(moved);
  // The new slots start as zeros: growing from 4 to 8 clears the four behind the old entries.
  std::memset(entries + count, 0, static_cast<size_t>(grown - count) * sizeof(E));
  capacity = grown;
  return true;
}

// Frees what the channel owns, the texts of its properties before the array that holds them. The
// channel itself lies in its context's array and stays, with stale pointers in it, so a slot that
// remains in use has to be reset afterwards, as InkML_Info_appendChannel does.
void freeChannel(InkML_Channel &channel) {
  for (int32_t i = 0; i < channel.propertyCount; i++) {
    Pal_Mem_free(channel.properties[i].name);
    Pal_Mem_free(channel.properties[i].value);
    Pal_Mem_free(channel.properties[i].units);
  }
  Pal_Mem_free(channel.properties);
  for (char *text : {channel.name, channel.type, channel.min, channel.max, channel.units}) Pal_Mem_free(text);
}

// Works from the inside out: the channels have to be freed while the array that holds them still
// exists.
void freeContext(InkML_Context &context) {
  for (int32_t i = 0; i < context.channelCount; i++) freeChannel(context.channels[i]);
  Pal_Mem_free(context.channels);
  Pal_Mem_free(context.id);
  Pal_Mem_free(context.timestamp);
}

// Equal edges pass, so a single point or a flat line has valid bounds; edges the wrong way round
// do not.
bool validBounds(const BoundingBox &box) { return box.x1 >= box.x0 && box.y1 >= box.y0; }

// The brush that the change functions edit, or null when there is no record, no brush or an index
// outside the array. Those callers turn null into kMissing.
InkML_Brush *currentBrush(InkML_Info *info) {
  if (info == nullptr || info->brushes == nullptr || info->currentBrush < 0 || info->currentBrush >= info->brushCount)
    return nullptr;
  return &info->brushes[info->currentBrush];
}

// The 16.16 factor that takes the extent to the size, rounded to nearest; 1 for an extent that is not
// positive, and held to what a factor can be.
int32_t factor(int32_t size, int64_t extent) {
  if (extent <= 0) return 0x10000;
  // Widened to 64 bits first, since a 32-bit size times 65536 does not fit in 32.
  int64_t scaled = int64_t{size} * 0x10000;
  // Half the extent is added before the division, and a negative size is negated around it so that
  // both signs round alike. Size 2 over extent 3 gives (131072 + 1) / 3 = 43691, where plain
  // division would give 43690.
  int64_t q = scaled >= 0 ? (scaled + extent / 2) / extent : -((-scaled + extent / 2) / extent);
  return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q);
}

// Scales the path about the origin, marks the record edited and measures the path again.
long scalePath(InkML_Info *info, int32_t sx, int32_t sy) {
  // Only the two scale factors are set; with no translation a path that does not start at the
  // origin moves as well as grows.
  const Wasp_Transform scale{sx, 0, 0, sy, 0, 0};
  if (long err = Wasp_Path_transform(info->path, info->path, &scale); err != 0) return err;
  info->edited = 1;
  BoundingBox box = BoundingBox_empty;
  // The path is already scaled at this point, so a failed measurement is not reported as an error;
  // the bounds fall back to BoundingBox_max.
  if (Wasp_Path_getBoundingBox(nullptr, info->path, nullptr, &box) != 0 || !validBounds(box)) box = BoundingBox_max;
  info->bounds = box;
  return 0;
}

using drawing_style::addKeyword;
using drawing_style::addStyle;

// The brush's style primitives: colours, width, a stroked path with its caps and join, and the alignment.
long addBrushStyles(Edr *document, Edr_Object *group, const InkML_Brush &brush) {
  Edr_Style_Color colour = brush.colour;
  // The alpha drawn comes from transparency and not from the stored colour, because
  // InkML_Info_changeBrushOpacity changes transparency alone.
  colour.a = static_cast<uint8_t>(255 - brush.transparency);
  // Raster operation 0, which putBrush writes as noOp, leaves the ink fully transparent.
  if (brush.rasterOp == 0) colour.a = 0;
  // Operation 2, written as maskPen, is held to at most half opacity: transparency 0 would give
  // alpha 255 and becomes 127, while transparency 200 keeps its 55.
  if (brush.rasterOp == 2 && brush.transparency < 128) colour.a = 127;
  Edr_Style_Property property;
  long err = 0;
  // The same colour is set as stroke colour and as plain colour. From here on the first error
  // skips the remaining additions and is returned at the end.
  for (int32_t id : {Edr_Style_PropertyType_WenaxStrokeColor, Edr_Style_PropertyType_Color}) {
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyColor(&property, id, &colour);
    if (err == 0) err = addStyle(document, group, property);
  }
  // The style takes a single width, so the larger side of the pen tip is used.
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_WenaxStrokeWidth,
                              brush.width > brush.height ? brush.width : brush.height);
  if (err == 0) err = addStyle(document, group, property);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
  // Any tip bit but the drop's makes a rectangular pen.
  bool square = (static_cast<uint32_t>(brush.tip) & ~2u) != 0;
  // Tips 0 and 2 get round caps and a round join; tips 1 and 3 get square caps and a bevel.
  uint16_t cap = square ? Edr_Style_PropertyValue_Square : Edr_Style_PropertyValue_Round;
  uint16_t join = square ? Edr_Style_PropertyValue_Bevel : Edr_Style_PropertyValue_Round;
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxStartCapStyle, cap);
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxEndCapStyle, cap);
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxJoinStyle, join);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_VerticalAlign,
                     Edr_Style_PropertyValue_WenaxBoundingBoxAlign);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_WenaxHorizontalAlign,
                     Edr_Style_PropertyValue_WenaxBoundingBoxAlign);
  return err;
}

// ---- InkML text ----------------------------------------------------------------------------------------

// Path units (65536 per inch) to thousandths of a centimetre.
constexpr int32_t kTraceScale = 2540;
// The force written with every point: the middle of the channel's range.
constexpr int32_t kPressure = 16383;
// Room for one formatted piece with its terminator. snprintf cuts longer text without an error
// here, so a longer element needs a larger buffer.
constexpr size_t kPieceSize = 128;

// The state shared by the put functions and the path callbacks while one document is written.
struct InkWriter {
  InkML_WriteFunction write;
  void *userData;
  // Set by the first write that returns non-zero and not cleared again, so later pieces are no
  // longer sent.
  bool failed;
  // True while a trace element still needs its closing tag.
  bool traceOpen;
};

// The single place that calls the writer. It returns false on and after the first failure, which
// lets callers chain pieces with && and stop early.
bool put(InkWriter &w, const char *text) {
  if (!w.failed && w.write(text, w.userData) != 0) w.failed = true;
  return !w.failed;
}

bool putAll(InkWriter &w, std::initializer_list<const char *> pieces) {
  for (const char *piece : pieces)
    if (!put(w, piece)) return false;
  return true;
}

// The format must hold exactly one %s, which text fills. The text goes in unescaped, so it has to
// be plain, as the fixed words and hex colour from putBrush are.
bool putBrushProperty(InkWriter &w, const char *format, const char *text) {
  char piece[kPieceSize];
  std::snprintf(piece, sizeof piece, format, text);
  return put(w, piece);
}

// A brush length in centimetres, as single-precision arithmetic gives it.
bool putBrushLength(InkWriter &w, const char *name, int32_t length) {
  char piece[kPieceSize];
  // A length of 65536 is one inch and is written as 2.540000; 32768 gives 1.270000.
  float centimetres = static_cast<float>(length) * 2.54f / 65536.0f;
  std::snprintf(piece, sizeof piece,
                "<inkml:brushProperty name=\"%s\" value=\"%f\" units=\"cm\"></inkml:brushProperty>", name,
                static_cast<double>(centimetres));
  return put(w, piece);
}

// The id is fixed as br0, whatever the brush's own id, because openTrace refers to the brush by
// that name.
bool putBrush(InkWriter &w, const InkML_Brush &brush) {
  if (!put(w, "<inkml:brush xml:id=\"br0\">") || !putBrushLength(w, "width", brush.width) ||
      !putBrushLength(w, "height", brush.height))
    return false;
  // Tips other than 1 and 2 are written as an ellipse.
  const char *tip = brush.tip == 1 ? "rectangle" : brush.tip == 2 ? "drop" : "ellipse";
  if (!putBrushProperty(w, "<inkml:brushProperty name=\"tip\" value=\"%s\"></inkml:brushProperty>", tip)) return false;
  // Operations other than 0 and 2 are written as copyPen, which covers the default of 1 from
  // InkML_Info_appendBrush.
  const char *rasterOp = brush.rasterOp == 0 ? "noOp" : brush.rasterOp == 2 ? "maskPen" : "copyPen";
  if (!putBrushProperty(w, "<inkml:brushProperty name=\"rasterOp\" value=\"%s\"></inkml:brushProperty>", rasterOp))
    return false;
  char colour[16];
  // Six digits with leading zeros, so red 0, green 128, blue 255 becomes #0080ff. Alpha is not
  // part of it and travels as the transparency property.
  std::snprintf(
      colour, sizeof colour, "#%.6x",
      static_cast<unsigned>(brush.colour.r) << 16 | static_cast<unsigned>(brush.colour.g) << 8 | brush.colour.b);
  if (!putBrushProperty(w, "<inkml:brushProperty name=\"color\" value=\"%s\"></inkml:brushProperty>", colour))
    return false;
  // An opaque brush is written without a transparency property.
  if (brush.transparency != 0) {
    char piece[kPieceSize];
    std::snprintf(piece, sizeof piece, "<inkml:brushProperty name=\"transparency\" value=\"%d\"></inkml:brushProperty>",
                  static_cast<int>(brush.transparency));
    if (!put(w, piece)) return false;
  }
  return put(w, "</inkml:brush>");
}

// A point of a trace, y up as InkML has it.
bool putPoint(InkWriter &w, const char *format, const int32_t *point) {
  // The format takes x, y and the force in that order, the order in which InkML_Info_getXML
  // declares the channels. y is widened before it is negated, since the lowest int32_t has no
  // positive counterpart.
  char piece[kPieceSize];
  std::snprintf(piece, sizeof piece, format, static_cast<long long>(point[0]), -static_cast<long long>(point[1]),
                kPressure);
  return put(w, piece);
}

// Starts a trace at the point, first closing the one before, so that traces do not nest. The first
// point is written plainly, as in "2540 -1270 16383".
bool openTrace(InkWriter &w, const int32_t *point) {
  if (w.traceOpen && !put(w, "</inkml:trace>")) return false;
  w.traceOpen = true;
  return put(w, "<inkml:trace contextRef=\"#ctx0\" brushRef=\"#br0\">") && putPoint(w, "%lld %lld %d", point);
}

// Tells the path walk that a write failed; 0 lets it go on.
constexpr long kWriteStopped = 1;

// Each move begins a new trace, so a path with three moves gives three trace elements.
long traceMove(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  return openTrace(*static_cast<InkWriter *>(user), points) ? 0 : kWriteStopped;
}

long traceLine(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  auto &w = *static_cast<InkWriter *>(user);
  // A line with no move before it still needs a trace to stand in. The trace starts at the
  // previous point, or at the line's own point when there is none.
  if (!w.traceOpen && !openTrace(w, previous != nullptr ? previous : points)) return kWriteStopped;
  // The comma separates points, and the exclamation marks are InkML's prefix for explicit values,
  // so these are coordinates and not differences from the last point.
  return putPoint(w, ",!%lld!%lld!%d", points) ? 0 : kWriteStopped;
}

bool putTraces(InkWriter &w, const Wasp_Path *path) {
  // The scaling is done on a copy, as the record's path must keep its own units.
  Wasp_Path *scaled = Wasp_Path_copy(path);
  // As a 16.16 factor 2540 is 2540/65536, so the point (65536, 32768) becomes (2540, 1270), the
  // thousandths of a centimetre in one inch and in half an inch.
  const Wasp_Transform scale{kTraceScale, 0, 0, kTraceScale, 0, 0};
  bool written = scaled != nullptr && Wasp_Path_transform(scaled, scaled, &scale) == 0;
  if (written) {
    Wasp_Path_ElementFns fns{};
    // Moves and lines are the only elements given a callback; the other entries stay null.
    fns.fns[Wasp_Path_Move] = traceMove;
    fns.fns[Wasp_Path_Line] = traceLine;
    written = Wasp_Path_processElements(scaled, &fns, &w) == 0;
  }
  Wasp_Path_destroy(scaled);
  // The last trace has no move after it to close it, so it is closed here.
  return written && (!w.traceOpen || put(w, "</inkml:trace>"));
}

}  // namespace

long Inkml_Info_create(InkML_Info **out) {
  if (out == nullptr) return kMissing;
  *out = static_cast<InkML_Info *>(Pal_Mem_calloc(1, sizeof(InkML_Info)));
  // The rest of the record is zero: no path, no brushes or contexts, not edited, and brush index
  // 0.
  if (*out == nullptr) return kNoMemory;
  (*out)->bounds = BoundingBox_max;
  return 0;
}

// Frees the record with all it owns: contexts, brush ids, brushes and path. It takes the address
// of the caller's pointer so that it can be cleared, and does nothing for a null one, which lets
// failed builds call it freely.
void Inkml_Info_destroy(InkML_Info **info) {
  if (info == nullptr || *info == nullptr) return;
  InkML_Info *record = *info;
  for (int32_t i = 0; i < record->contextCount; i++) freeContext(record->contexts[i]);
  Pal_Mem_free(record->contexts);
  for (int32_t i = 0; i < record->brushCount; i++) Pal_Mem_free(record->brushes[i].id);
  Pal_Mem_free(record->brushes);
  Wasp_Path_destroy(record->path);
  Pal_Mem_free(record);
  *info = nullptr;
}

// The first brush with the id wins when ids repeat. When none matches, the current brush stays as
// it was; brushes without an id are passed over.
long Inkml_Info_selectBrush(InkML_Info *info, const char *id) {
  if (info == nullptr || id == nullptr) return kMissing;
  for (int32_t i = 0; i < info->brushCount; i++) {
    if (info->brushes[i].id != nullptr && std::strcmp(info->brushes[i].id, id) == 0) {
      info->currentBrush = i;
      return 0;
    }
  }
  return kNotFound;
}

long Inkml_Info_setBrush(InkML_Info *info, int32_t width, int32_t height, uint32_t colour, int32_t tip,
                         int32_t rasterOp) {
  if (info == nullptr) return kMissing;
  if (info->brushes == nullptr || info->brushCount <= 0) {
    // The new array is obtained before the old one is freed, so running out of memory leaves the
    // record as it was.
    auto *brushes = static_cast<InkML_Brush *>(Pal_Mem_calloc(1, sizeof(InkML_Brush)));
    if (brushes == nullptr) return kNoMemory;
    for (int32_t i = 0; i < info->brushCount; i++) Pal_Mem_free(info->brushes[i].id);
    // An array can exist with no brush in it, when InkML_Info_appendBrush made room and then
    // failed to copy the id.
    Pal_Mem_free(info->brushes);
    info->brushes = brushes;
    info->brushCount = 1;
    info->brushCapacity = 1;
  }
  char *id = nullptr;
  // Copied before the brush is touched, so a failure here does not leave it half changed.
  if (!copyText("br0", &id)) return kNoMemory;
  InkML_Brush &brush = info->brushes[0];
  Pal_Mem_free(brush.id);
  brush.id = id;
  brush.width = width;
  brush.height = height;
  Edr_Style_Color_setRgba(&brush.colour, colour);
  // Transparency is the complement of alpha and has to be updated with the colour: alpha 64 gives
  // 191.
  brush.transparency = static_cast<uint8_t>(255 - brush.colour.a);
  brush.tip = tip;
  brush.rasterOp = rasterOp;
  brush.antialiased = 1;
  brush.fitToCurve = 0;
  brush.ignorePressure = 0;
  return 0;
}

long Inkml_Info_changeBrushColour(InkML_Info *info, uint32_t colour) {
  InkML_Brush *brush = currentBrush(info);
  if (brush == nullptr) return kMissing;
  Edr_Style_Color_setRgba(&brush->colour, colour);
  brush->transparency = static_cast<uint8_t>(255 - brush->colour.a);
  info->edited = 1;
  return 0;
}

long Inkml_Info_changeBrushSize(InkML_Info *info, int32_t width, int32_t height) {
  InkML_Brush *brush = currentBrush(info);
  if (brush == nullptr) return kMissing;
  brush->width = width;
  brush->height = height;
  info->edited = 1;
  return 0;
}

long Inkml_Info_changeBrushOpacity(InkML_Info *info, int32_t opacity) {
  InkML_Brush *brush = currentBrush(info);
  if (brush == nullptr) return kMissing;
  // Held to the range of a byte first: 300 counts as 255 and gives transparency 0, and -5 counts
  // as 0 and gives 255.
  opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
  brush->transparency = static_cast<uint8_t>(255 - opacity);
  info->edited = 1;
  return 0;
}

// Builds the path from the points, the first as a move and the rest as lines. It returns 1 on
// success and 0 on failure, not an error code, and refuses a record that already has a path.
int InkML_Info_setPathPoints(InkML_Info *info, const Wasp_Point *points, int32_t count) {
  if (info == nullptr || info->path != nullptr || points == nullptr || count < 1) return 0;
  Wasp_Path *path = nullptr;
  long err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution);
  BoundingBox box = BoundingBox_empty;
  for (int32_t i = 0; err == 0 && i < count; i++) {
    err = i == 0 ? Wasp_Path_moveTo(path, points[i].x, points[i].y) : Wasp_Path_lineTo(path, points[i].x, points[i].y);
    // A point is joined as a box without extent, so a single point yields valid bounds, for which
    // InkML_Info_isDot answers 1.
    BoundingBox point{points[i].x, points[i].y, points[i].x, points[i].y};
    BoundingBox_join(&box, &point);
  }
  // Moved to the origin, the points must still be lengths.
  if (err != 0 || !validBounds(box) || int64_t{box.x1} - box.x0 > INT32_MAX || int64_t{box.y1} - box.y0 > INT32_MAX) {
    Wasp_Path_destroy(path);
    info->bounds = BoundingBox_max;
    return 0;
  }
  // Negated as unsigned because the lowest int32_t cannot be negated as signed. Points (100, 50)
  // and (300, 90) are shifted by (-100, -50) and get the bounds (0, 0) to (200, 40); where they
  // lay before is not kept.
  Wasp_Path_translate(path, static_cast<int32_t>(0u - static_cast<uint32_t>(box.x0)),
                      static_cast<int32_t>(0u - static_cast<uint32_t>(box.y0)));
  info->path = path;
  info->bounds = BoundingBox{0, 0, box.x1 - box.x0, box.y1 - box.y0};
  info->edited = 0;
  return 1;
}

// Takes a copy, so the caller keeps its own path. Unlike InkML_Info_setPathPoints this leaves the
// path where it lies, so the bounds need not start at 0.
int InkML_Info_setPath(InkML_Info *info, const Wasp_Path *path) {
  if (info == nullptr || path == nullptr || info->path != nullptr) return 0;
  Wasp_Path *copy = Wasp_Path_copy(path);
  BoundingBox box = BoundingBox_empty;
  if (copy == nullptr || Wasp_Path_getBoundingBox(nullptr, copy, nullptr, &box) != 0 || !validBounds(box)) {
    Wasp_Path_destroy(copy);
    info->bounds = BoundingBox_max;
    return 0;
  }
  info->path = copy;
  info->bounds = box;
  return 1;
}

long InkML_Info_emitIntoEdrGroup(InkML_Info *info, Edr *document, Edr_Object *group) {
  if (info == nullptr || document == nullptr || group == nullptr || info->brushes == nullptr || info->brushCount <= 0 ||
      info->path == nullptr)
    return kMissing;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property indent;
  Edr_Style_initialiseProperty(&indent);
  Edr_Style_setPropertyLength(&indent, Edr_Style_PropertyType_TextIndent, 0);
  err = Edr_StyleRule_addProperty(rule, &indent);
  // The group has not been given the rule yet, so it is destroyed here.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  if ((err = Edr_Obj_setGroupAttrRule(document, group, rule)) != 0) return err;
  Edr_Object *child = nullptr;
  if ((err = Edr_Obj_getFirstChild(document, group, &child)) != 0) return err;
  // A group that already has children gets just another path; the brush styles are added to an
  // empty group alone. The child's handle served only for this test and is given back.
  if (child != nullptr) {
    Edr_Obj_releaseHandle(document, child);
  } else {
    // An index outside the array falls back to the first brush here, where currentBrush would give
    // null.
    int32_t current = info->currentBrush >= 0 && info->currentBrush < info->brushCount ? info->currentBrush : 0;
    if ((err = addBrushStyles(document, group, info->brushes[current])) != 0) return err;
  }
  // The group gets a path of its own, so the record can still be scaled or emitted again.
  Wasp_Path *copy = Wasp_Path_copy(info->path);
  if (copy == nullptr) return kNoMemory;
  return Edr_Primitive_path(document, group, Edr_InsertPosition_LastChild, nullptr, copy);
}

long InkML_Info_changeSize(InkML_Info *info, int32_t width, int32_t height) {
  if (info == nullptr || info->path == nullptr || !validBounds(info->bounds)) return kMissing;
  const BoundingBox &box = info->bounds;
  // A dot has no extent to scale, so it is left alone and not marked as edited.
  if (box.x0 == box.x1 && box.y0 == box.y1) return 0;
  // Bounds of 200 by 40 taken to 400 by 20 give the factors 0x20000 and 0x8000. A path that is
  // flat in one direction keeps factor 1 there. The extents are taken in 64 bits because the
  // bounds can span more than an int32_t.
  return scalePath(info, factor(width, int64_t{box.x1} - box.x0), factor(height, int64_t{box.y1} - box.y0));
}

// The factors are 16.16, so 0x10000 leaves an axis as it is.
long InkML_Info_changeScale(InkML_Info *info, int32_t xFactor, int32_t yFactor) {
  if (info == nullptr || info->path == nullptr || !validBounds(info->bounds)) return kMissing;
  return scalePath(info, xFactor, yFactor);
}

int InkML_Info_isEdited(const InkML_Info *info) { return info != nullptr && info->edited != 0 ? 1 : 0; }

int InkML_Info_isDot(const InkML_Info *info) {
  if (info == nullptr || info->path == nullptr || !validBounds(info->bounds)) return 0;
  return info->bounds.x0 == info->bounds.x1 && info->bounds.y0 == info->bounds.y1 ? 1 : 0;
}

// The context handed out lies in the record's array and is good until the next context is
// appended, which may move the array.
long InkML_Info_appendContext(InkML_Info *info, const char *id, InkML_Context **out) {
  if (out != nullptr) *out = nullptr;
  if (info == nullptr) return kMissing;
  if (!grow(info->contexts, info->contextCount, info->contextCapacity)) return kNoMemory;
  InkML_Context &context = info->contexts[info->contextCount];
  context = InkML_Context{};
  if (!copyText(id, &context.id)) return kNoMemory;
  // Counted only once complete, so a failed copy leaves the record with the contexts it had.
  info->contextCount++;
  if (out != nullptr) *out = &context;
  return 0;
}

long InkML_Info_appendChannel(InkML_Context *context, const char *name, const char *type, const char *min,
                              const char *max, const char *units) {
  if (context == nullptr) return kMissing;
  if (!grow(context->channels, context->channelCount, context->channelCapacity)) return kNoMemory;
  InkML_Channel &channel = context->channels[context->channelCount];
  channel = InkML_Channel{};
  if (!copyText(name, &channel.name) || !copyText(type, &channel.type) || !copyText(min, &channel.min) ||
      !copyText(max, &channel.max) || !copyText(units, &channel.units)) {
    // Some texts may already be copied. They are freed and the slot is cleared, so that no stale
    // pointer stays behind count.
    freeChannel(channel);
    channel = InkML_Channel{};
    return kNoMemory;
  }
  context->channelCount++;
  return 0;
}

long InkML_Info_appendChannelProperty(InkML_Channel *channel, const char *name, const char *value, const char *units) {
  if (channel == nullptr) return kMissing;
  if (!grow(channel->properties, channel->propertyCount, channel->propertyCapacity)) return kNoMemory;
  InkML_ChannelProperty &property = channel->properties[channel->propertyCount];
  property = InkML_ChannelProperty{};
  if (!copyText(name, &property.name) || !copyText(value, &property.value) || !copyText(units, &property.units)) {
    // As for channels, the copies made so far are freed and the uncounted slot is cleared.
    for (char *text : {property.name, property.value, property.units}) Pal_Mem_free(text);
    property = InkML_ChannelProperty{};
    return kNoMemory;
  }
  channel->propertyCount++;
  return 0;
}

long InkML_Info_setTimestamp(InkML_Context *context, const char *timeString) {
  if (context == nullptr) return kMissing;
  char *copy = nullptr;
  // Copied before the old text is freed, so a failure keeps the old timestamp. A null text clears
  // it.
  if (!copyText(timeString, &copy)) return kNoMemory;
  Pal_Mem_free(context->timestamp);
  context->timestamp = copy;
  return 0;
}

long InkML_Info_appendBrush(InkML_Info *info, const char *id, InkML_Brush **out) {
  if (out != nullptr) *out = nullptr;
  if (info == nullptr) return kMissing;
  if (!grow(info->brushes, info->brushCount, info->brushCapacity)) return kNoMemory;
  InkML_Brush &brush = info->brushes[info->brushCount];
  brush = InkML_Brush{};
  // A new brush is opaque black with raster operation 1 until the caller fills it in; width and
  // height start at 0.
  brush.colour = Edr_Style_Color{0, 0, 0, 255};
  brush.rasterOp = 1;
  brush.antialiased = 1;
  if (!copyText(id, &brush.id)) return kNoMemory;
  info->brushCount++;
  if (out != nullptr) *out = &brush;
  return 0;
}

// Makes a deep copy by running the source through the append functions, so that the two records
// share no memory and can be destroyed separately.
long InkML_Info_opaqueDataCopier(void *data, void **copy) {
  if (data == nullptr || copy == nullptr) return kMissing;
  *copy = nullptr;
  const auto *source = static_cast<const InkML_Info *>(data);
  InkML_Info *target = nullptr;
  long err = Inkml_Info_create(&target);
  for (int32_t i = 0; err == 0 && i < source->brushCount; i++) {
    InkML_Brush *brush = nullptr;
    err = InkML_Info_appendBrush(target, source->brushes[i].id, &brush);
    if (err == 0) {
      // The assignment below would overwrite the copied id with the source's pointer, and both
      // records would then free the same text. The copy is set aside and put back.
      char *id = brush->id;
      *brush = source->brushes[i];
      brush->id = id;
    }
  }
  for (int32_t i = 0; err == 0 && i < source->contextCount; i++) {
    const InkML_Context &from = source->contexts[i];
    InkML_Context *context = nullptr;
    err = InkML_Info_appendContext(target, from.id, &context);
    if (err == 0) err = InkML_Info_setTimestamp(context, from.timestamp);
    for (int32_t c = 0; err == 0 && c < from.channelCount; c++) {
      const InkML_Channel &channel = from.channels[c];
      err = InkML_Info_appendChannel(context, channel.name, channel.type, channel.min, channel.max, channel.units);
      for (int32_t p = 0; err == 0 && p < channel.propertyCount; p++) {
        const InkML_ChannelProperty &property = channel.properties[p];
        // The channel is looked up by index each time, since appending a channel may have moved
        // the array.
        err = InkML_Info_appendChannelProperty(&context->channels[c], property.name, property.value, property.units);
      }
    }
  }
  if (err == 0 && source->path != nullptr && (target->path = Wasp_Path_copy(source->path)) == nullptr) err = kNoMemory;
  if (err != 0) {
    // Frees whatever was copied before the failure.
    Inkml_Info_destroy(&target);
    return err;
  }
  target->currentBrush = source->currentBrush;
  target->bounds = source->bounds;
  // The copy counts as edited whether or not the source did.
  target->edited = 1;
  *copy = target;
  return 0;
}

char *InkML_Info_opaqueDataDumper(void *data, Edr_Object *) {
  if (data == nullptr) return nullptr;
  const auto *info = static_cast<const InkML_Info *>(data);
  // The longest text is 14 characters of heading, four numbers of up to 11 and three separators of
  // 2: 64, or 65 with the terminator.
  constexpr size_t kDumpSize = 80;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kDumpSize));
  if (text == nullptr) return nullptr;
  std::snprintf(text, kDumpSize, "InkML: bounds:%d, %d, %d, %d", info->bounds.x0, info->bounds.y0, info->bounds.x1,
                info->bounds.y1);
  return text;
}

void InkML_Info_opaqueDataDestructor(void *data) {
  auto *info = static_cast<InkML_Info *>(data);
  // Clears the local pointer only; whoever held data must drop it.
  Inkml_Info_destroy(&info);
}

// Sends the document to the writer piece by piece and returns 1 when all of it was taken. On a
// failure the pieces already sent are not withdrawn, so the receiver has to discard them.
int InkML_Info_getXML(const InkML_Info *info, InkML_WriteFunction write, void *userData) {
  if (info == nullptr || write == nullptr || info->path == nullptr || info->brushes == nullptr || info->brushCount <= 0)
    return 0;
  InkWriter w{write, userData, false, false};
  // The resolution of 1000 per centimetre declared here has to agree with kTraceScale, and the
  // force maximum of 32767 with kPressure. The && chain keeps the order and stops at the first
  // failure.
  bool written =
      putAll(w, {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n",
                 "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\">", "<inkml:definitions>",
                 "<inkml:context xml:id=\"ctx0\">", "<inkml:inkSource xml:id=\"inkSrc0\">", "<inkml:traceFormat>",
                 "<inkml:channel name=\"X\" type=\"integer\" min=\"-2.14748E9\" max=\"2.14748E9\" "
                 "units=\"cm\"></inkml:channel>",
                 "<inkml:channel name=\"Y\" type=\"integer\" min=\"-2.14748E9\" max=\"2.14748E9\" "
                 "units=\"cm\"></inkml:channel>",
                 "<inkml:channel name=\"F\" type=\"integer\" max=\"32767\" units=\"dev\"/>", "</inkml:traceFormat>",
                 "<inkml:channelProperties>",
                 "<inkml:channelProperty channel=\"X\" name=\"resolution\" value=\"1000\" "
                 "units=\"1/cm\"></inkml:channelProperty>",
                 "<inkml:channelProperty channel=\"Y\" name=\"resolution\" value=\"1000\" "
                 "units=\"1/cm\"></inkml:channelProperty>",
                 "<inkml:channelProperty channel=\"F\" name=\"resolution\" value=\"0\" units=\"1/dev\"/>",
                 "</inkml:channelProperties>", "</inkml:inkSource>", "</inkml:context>"}) &&
      putBrush(w, info->brushes[0]) && put(w, "</inkml:definitions>") && putTraces(w, info->path) &&
      put(w, "</inkml:ink>");
  return written ? 1 : 0;
}
