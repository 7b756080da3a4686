// VML objects drawn into the document model: each top-level object's placed group, its style objects and
// outline, a group's children with the group's turn and flips, arrowheads, pictures (metafiles played,
// bitmaps by URL), text boxes, and the page background of a v:background.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/fillgroups.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "metafile/wmf_edr.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "url/url.h"
#include "vml/limits.h"
#include "vml/vml_draw.h"
#include "vml/vml_fill.h"
#include "vml/vml_path.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// One in 16.16 fixed point. Opacity, arc size and angles in degrees are held in it, and lengths
// run 65,536 to the inch, so 0.75 point is 0.75 / 72 * 65,536 = 683.
constexpr int32_t kOne = 0x10000;
constexpr int32_t kLeastArrowWeight = 683;  // 0.75 point
// Added to the stroke weight before an arrowhead is sized, so heads on thin lines stay visible;
// 1365 is 1.5 points.
constexpr int32_t kArrowBase = 1365;
constexpr int32_t kOvalInset = 9601;                      // of 65,536: the inscribed rectangle's margin
constexpr int32_t kInsetX = 0x1999, kInsetY = 0xCCC;      // 0.1 and 0.05 inch
constexpr int32_t kTextBoxFontSize = 7282;                // 8 points
// Measured from the corner of the box, not from the end of the arc: 1 - 0.5523, the usual cubic
// approximation of a quarter circle.
constexpr double kBezierCircle = 0.4477152502;            // a rounded corner's control distance, of its radius
constexpr int32_t kImageResolution = 96;
constexpr int32_t kImageFlags = 517;
// Half of kOne, so a picture watermark is drawn at 50 percent.
constexpr int32_t kWatermarkOpacity = 0x8000;
constexpr int kTransparent = 17;  // the standard colour
constexpr long kMetafileDone = 0x3404;  // the player's "nothing more to play"

// The append helpers put a style object at the end of the group, so the order of calls is the
// order in the document. Styles meant for a path, picture or text have to be appended before it.
long append(Edr *doc, Edr_Object *group, const Edr_Style_Property &p) {
  return Edr_Primitive_style(doc, group, Edr_InsertPosition_LastChild, nullptr, &p);
}
// The value is cut to 16 bits, which suits enumerated property values but not lengths; those go
// through appendLength.
long appendWord(Edr *doc, Edr_Object *group, int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, uint16_t(value));
  return append(doc, group, p);
}
long appendLength(Edr *doc, Edr_Object *group, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return append(doc, group, p);
}
long appendColour(Edr *doc, Edr_Object *group, int32_t id, const Edr_Style_Color &colour) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &colour);
  return append(doc, group, p);
}
long appendPosition(Edr *doc, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return append(doc, group, p);
}

// A transform property; the matrix belongs to the property.
long transformProperty(const Wasp_Transform &t, Edr_Style_Property *p) {
  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  if (m == nullptr) return 1;
  *m = {t.a, t.b, t.c, t.d, t.tx, t.ty};
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyTransform(p, Edr_Style_PropertyType_WenaxTransform, m);
  return 0;
}

// Adds each property to the rule, freeing what it holds; the first error wins.
struct RuleBuilder {
  Edr_StyleRule *rule = nullptr;
  long err = 0;
  ~RuleBuilder() { Edr_StyleRule_destroy(rule); }
  void add(Edr_Style_Property &p) {
    if (err == 0) err = Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
    // Destroyed on the error path too, so a caller must not use the property after add().
    Edr_Style_destroyProperty(&p);
  }
  void word(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, uint16_t(value));
    add(p);
  }
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    add(p);
  }
  void number(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, value);
    add(p);
  }
  void transform(const Wasp_Transform &t) {
    Edr_Style_Property p;
    if (err == 0) err = transformProperty(t, &p);
    // add() destroys the property it is given, so it is skipped when transformProperty failed and
    // left p uninitialised.
    if (err == 0) add(p);
  }
  // Hands the rule over.
  Edr_StyleRule *take() {
    Edr_StyleRule *r = rule;
    // Cleared so that the destructor does not destroy a rule that now belongs to the receiver.
    rule = nullptr;
    return r;
  }
};

// NULL matches nothing, not even another NULL, so an object without an id is never picked by name.
bool equalsText(const char *a, const char *b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
bool isWatermark(const char *id) {
  return id != nullptr && (std::strstr(id, "WaterMark") != nullptr || std::strstr(id, "Watermark") != nullptr);
}
// Decides both whether join and arrow styles are appended before the outline and whether the
// arrows are reset after it; the two uses in drawGraphicObject have to agree.
bool takesArrows(uint32_t kind) { return kind == Vml_Kind_Arc || kind == Vml_Kind_Line || kind == Vml_Kind_Shape; }

// A 16.16 product truncated toward zero, held to 32 bits.
int32_t mul(int32_t a, int32_t b) {
  int64_t v = int64_t(a) * b / kOne;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
// Converts a value from a shape's coordinate space to document lengths. With a coordinate extent
// of 21,600 and a real extent of 65,536, 5,400 becomes 16,384. A coordinate extent of 0 gives 0
// instead of a division by zero.
int32_t scaled(int64_t v, int32_t extent, int32_t coordinateExtent) {
  if (coordinateExtent == 0) return 0;
  int64_t r = v * extent / coordinateExtent;
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : int32_t(r);
}

// Turns a vector about the origin by an angle in 16.16 degrees. Callers pass offsets from a centre
// and add the centre themselves.
Wasp_Point rotated(int32_t x, int32_t y, int32_t angle) {
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  Wasp_Transform_rotate(&t, angle);
  Wasp_Point p = {x, y};
  Wasp_Transform_transformPoint(&p, &t);
  return p;
}

// Display None on the group's attribute rule, made when it has none.
long hide(Edr *doc, Edr_Object *group) {
  RuleBuilder b;
  // The existing rule is fetched and extended because place() may already have set one on this
  // group, holding the margins, before drawGraphicObject calls here.
  b.err = Edr_Obj_getGroupAttrStyleRule(doc, group, &b.rule);
  if (b.err == 0 && b.rule == nullptr) b.err = Edr_StyleRule_create(&b.rule);
  b.word(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None);
  if (b.err != 0) return b.err;
  return Edr_Obj_setGroupAttrStyleRule(doc, group, b.take());
}

// Position, size and text wrapping of a top-level object's group.
long place(Edr *doc, Edr_Object *g, Vml_Obj *o) {
  int32_t mode = Edr_Style_PropertyValue_Inline, side = 0, z = 0;
  RuleBuilder b;
  if (o->position == Edr_Style_PropertyValue_Static) {
    b.err = Edr_StyleRule_create(&b.rule);
  } else {
    b.err = Edr_Obj_setPicturePosition(doc, g, uint16_t(o->verticalRelative), uint16_t(o->horizontalRelative),
                                       uint16_t(o->verticalAlignment), uint16_t(o->horizontalAlignment), o->marginTop,
                                       o->marginLeft);
    // Fetched after the picture position is set, so that a rule already on the group by then is
    // extended rather than replaced.
    if (b.err == 0) b.err = Edr_Obj_getGroupAttrStyleRule(doc, g, &b.rule);
    if (b.err == 0 && b.rule == nullptr) b.err = Edr_StyleRule_create(&b.rule);
    b.length(Edr_Style_PropertyType_MarginBottom, o->wrapDistanceBottom);
    b.length(Edr_Style_PropertyType_MarginLeft, o->wrapDistanceLeft);
    b.length(Edr_Style_PropertyType_MarginRight, o->wrapDistanceRight);
    b.length(Edr_Style_PropertyType_MarginTop, o->wrapDistanceTop);
    side = o->wrapSide;
    z = o->zIndex;
  }
  if (b.err != 0) return b.err;
  long err = Edr_Obj_setGroupAttrStyleRule(doc, g, b.take());
  if (err == 0) err = Edr_Obj_setPictureSize(doc, g, o->width, o->height, 0);
  if (err != 0) return err;
  if (o->position == Edr_Style_PropertyValue_Absolute || o->position == Edr_Style_PropertyValue_Relative) {
    // With no wrapping given, the z-index decides: 1 puts the object in front of the text, 0 or -1
    // behind it. The choice is stored in the object.
    if (o->wrapType == 0) o->wrapType = o->zIndex > 0 ? Edr_Style_PropertyValue_Front : Edr_Style_PropertyValue_Behind;
    mode = o->wrapType;
  }
  return Edr_Obj_setPictureTextWrap(doc, g, uint16_t(mode), uint16_t(side), z);
}

// What appendShapePath needs besides the path, passed through the untyped user pointer of
// Vml_drawShapePath. It lives on the stack of drawGraphicObject, for the length of that call.
struct PathTarget {
  Vml_Info *reader;
  Edr_Object *group;
};

// Callback for each path that Vml_drawShapePath delivers. Vml_appendPath takes the path over
// whether it succeeds or fails.
long appendShapePath(void *user, Wasp_Path *path, int32_t pathStyle, Vml_Obj *shape) {
  auto *t = static_cast<PathTarget *>(user);
  return Vml_appendPath(t->reader->context, t->reader->document, t->group, path, pathStyle, shape);
}

// The outline of an object of the fixed kinds, or NULL for none.
long buildGeometry(const Vml_Obj *o, Wasp_Path *path, bool *drawn) {
  const int32_t w = o->width, h = o->height;
  *drawn = true;
  switch (o->kind) {
    case Vml_Kind_Arc: {
      BoundingBox box = {0, 0, w, -h};
      const int32_t cx = w / 2, cy = -h / 2;
      // Each end starts as a vector pointing straight up from the centre and is turned by its
      // angle. With h = 100 the centre is at y = -50, and angle 0 gives -50 + 50 = 0, the top
      // edge. The length is h / 2 in every direction, so in a box that is not square the points
      // need not lie on the ellipse.
      const Wasp_Point a = rotated(0, h / 2, -o->u.arc.startAngle);
      const Wasp_Point e = rotated(0, h / 2, -o->u.arc.endAngle);
      // A start angle beyond the end angle is passed on by exchanging the box's y edges, so (0, 0,
      // w, -h) becomes (0, -h, w, 0).
      if (o->u.arc.startAngle > o->u.arc.endAngle) std::swap(box.y0, box.y1);
      return Wasp_Path_arcTo(path, &box, cx + a.x, cy + a.y, cx + e.x, cy + e.y);
    }
    case Vml_Kind_Curve: {
      const auto &c = o->u.curve;
      if (c.from.x == c.to.x && c.from.y == c.to.y) break;
      long err = Wasp_Path_moveTo(path, c.from.x, -c.from.y);
      if (err == 0)
        err = Wasp_Path_bezierTo(path, c.control1.x, -c.control1.y, c.control2.x, -c.control2.y, c.to.x, -c.to.y);
      return err;
    }
    case Vml_Kind_Line: {
      const auto &l = o->u.line;
      if (l.from.x == l.to.x && l.from.y == l.to.y) break;
      long err = Wasp_Path_moveTo(path, l.from.x, -l.from.y);
      if (err == 0) err = Wasp_Path_lineTo(path, l.to.x, -l.to.y);
      return err;
    }
    case Vml_Kind_Oval: {
      const BoundingBox box = {0, 0, w, -h};
      // The start and end points coincide, which asks for the whole ellipse instead of a part of
      // it.
      return Wasp_Path_arcTo(path, &box, 0, 0, 0, 0);
    }
    case Vml_Kind_Polyline: {
      const int32_t *p = o->u.polyline.points;
      const int32_t n = o->u.polyline.count;
      // The count is of numbers, not points: fewer than 4 cannot make a segment.
      if (p == nullptr || n < 4) break;
      long err = Wasp_Path_moveTo(path, p[0], -p[1]);
      // Testing i + 1 drops an unpaired last number. With n = 5 the points are (p[0], p[1]) and
      // (p[2], p[3]), and p[4] is never read as an x.
      for (int32_t i = 2; err == 0 && i + 1 < n; i += 2) err = Wasp_Path_lineTo(path, p[i], -p[i + 1]);
      return err;
    }
    case Vml_Kind_Rect: {
      const BoundingBox box = {0, -h, w, 0};
      return Wasp_Path_box(path, &box);
    }
    case Vml_Kind_RoundRect: {
      const int32_t rw = mul(w, o->u.arcSize), rh = mul(h, o->u.arcSize);
      // The smaller share serves both directions, which keeps the corners circular. With w =
      // 65,536, h = 32,768 and an arc size of 13,107, rw is 13,107 and rh is 6,553, so r = 6,553
      // and k = 2,933.
      const int32_t r = rw < rh ? rw : rh;
      const int32_t k = int32_t(double(r) * kBezierCircle);
      // Starts on the right edge, r above the bottom, and runs through the bottom right, bottom
      // left, top left and top right corners. Closing the path draws the right edge.
      long err = Wasp_Path_moveTo(path, w, r - h);
      if (err == 0) err = Wasp_Path_bezierTo(path, w, k - h, w - k, -h, w - r, -h);
      if (err == 0) err = Wasp_Path_lineTo(path, r, -h);
      if (err == 0) err = Wasp_Path_bezierTo(path, k, -h, 0, k - h, 0, r - h);
      if (err == 0) err = Wasp_Path_lineTo(path, 0, -r);
      if (err == 0) err = Wasp_Path_bezierTo(path, 0, -k, k, 0, r, 0);
      if (err == 0) err = Wasp_Path_lineTo(path, w - r, 0);
      if (err == 0) err = Wasp_Path_bezierTo(path, w - k, 0, w, -k, w, -r);
      if (err == 0) err = Wasp_Path_close(path);
      return err;
    }
    default:
      break;
  }
  *drawn = false;
  // Having no outline is not an error: the caller discards the empty path and still goes on to the
  // picture and the text box.
  return 0;
}

// The picture of an object with an image relationship id: a metafile played into the group, or a bitmap
// by URL in a scaled child group.
long drawPicture(Vml_Obj *o, Vml_Info *reader, Edr_Object *g) {
  Edr *doc = reader->document;
  Url *url = nullptr;
  char16_t *part = nullptr;
  int external = 0;
  long err = Vml_graphicResolver(o->imageRelId, reader, &url, &part, &external, nullptr, nullptr);
  // An id the part's relationships do not hold names no picture.
  if (err != 0 || url == nullptr) {
    Pal_Mem_free(part);
    if (url != nullptr) Url_destroy(url);
    return err;
  }
  char16_t *type = nullptr;
  if (part != nullptr) {
    err = Opc_getContentType(reader->package, part, &type);
    // A target outside the package need not have a content type in it, so a failed lookup is
    // forgiven there. For a part inside the package it stays an error.
    if (err != 0 && external) err = 0;
  }
  // Compares whole strings, ignoring ASCII case in the content type only, so the names passed in
  // must be lower case. A shorter type fails at its terminating zero, before anything beyond it is
  // read.
  auto typeIs = [type](const char *name) {
    if (type == nullptr) return false;
    size_t i = 0;
    for (; name[i] != 0; ++i) {
      char16_t c = type[i];
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      if (c != char16_t(name[i])) return false;
    }
    return type[i] == 0;
  };
  if (err == 0 && (typeIs("image/x-wmf") || typeIs("image/x-emf"))) {
    Url *again = nullptr;
    char16_t *partAgain = nullptr;
    uint8_t *data = nullptr;
    size_t length = 0;
    err = Vml_graphicResolver(o->imageRelId, reader, &again, &partAgain, nullptr, &data, &length);
    if (err == 0 && data != nullptr) {
      // Edges, not sizes: left, top, right, bottom. With left = 100 and width = 50 the third
      // number is 150.
      const int32_t target[4] = {o->left, o->top, int32_t(int64_t(o->left) + o->width),
                                 int32_t(int64_t(o->top) + o->height)};
      err = WMF_parse(data, length, doc, g, target, nullptr, 0, 0);
      // Reaching the end of the metafile comes back as a nonzero code; left alone it would stop
      // the drawing of everything that follows.
      if (err == kMetafileDone) err = 0;
    }
    Pal_Mem_free(data);
    Pal_Mem_free(partAgain);
    if (again != nullptr) Url_destroy(again);
  } else if (err == 0) {
    // The position goes into the object's group, and the scaled size into the rule of a child
    // group that holds just the image, so the size does not apply to the outline or the text.
    err = appendWord(doc, g, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute);
    if (err == 0) err = appendLength(doc, g, Edr_Style_PropertyType_Left, o->left);
    if (err == 0) err = appendLength(doc, g, Edr_Style_PropertyType_Top, o->top);
    RuleBuilder b;
    if (err == 0) b.err = Edr_StyleRule_create(&b.rule);
    b.word(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale);
    b.length(Edr_Style_PropertyType_Width, o->width);
    b.length(Edr_Style_PropertyType_Height, o->height);
    b.number(Edr_Style_PropertyType_WenaxBrightness, o->blackLevel);
    b.number(Edr_Style_PropertyType_WenaxContrast, o->gain);
    if (isWatermark(o->id)) b.number(Edr_Style_PropertyType_WenaxOpacity, kWatermarkOpacity);
    if (err == 0) err = b.err;
    Edr_Object *holder = nullptr;
    if (err == 0) err = Edr_Primitive_group(doc, g, Edr_InsertPosition_LastChild, 0, &holder);
    if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(doc, holder, b.take());
    if (err == 0)
      err = Edr_Primitive_imageUrl(doc, holder, Edr_InsertPosition_LastChild, nullptr, url, kImageResolution, 0, 0, 0, 0,
                                   kImageFlags);
    // Gives up only the handle; the group itself stays in the document. Done on failure as well.
    if (holder != nullptr) Edr_Obj_releaseHandle(doc, holder);
  }
  Pal_Mem_free(type);
  Pal_Mem_free(part);
  Url_destroy(url);
  return err;
}

// The rectangle of a text box: the shape's text-box rectangle scaled out of its coordinate space, else
// the object's own box.
long textRectangle(Vml_Obj *o, int32_t x, int32_t y, int32_t r[4]) {
  r[0] = x;
  r[1] = y;
  r[2] = o->width;
  r[3] = o->height;
  const bool shaped = o->kind == Vml_Kind_Shape || o->kind == Vml_Kind_ShapeType;
  if (!shaped || o->u.shape.textboxRect == nullptr) return 0;
  int64_t *list = nullptr;
  int32_t count = 0;
  if (long err = Vml_parseNumbersList(o, o->u.shape.textboxRect, nullptr, &list, &count)) return err;
  // Any other count keeps the object's own box. With a width of 65,536 over a coordinate width of
  // 21,600, edges 5,400 and 16,200 give an offset of 16,384 and a width of 32,768.
  if (count == 4) {
    const int64_t l = list[0], t = list[1], rr = list[2], b = list[3];
    r[0] = int32_t(int64_t(x) + scaled(l, o->width, o->coordWidth));
    r[1] = int32_t(int64_t(y) + scaled(t, o->height, o->coordHeight));
    r[2] = scaled(rr - l, o->width, o->coordWidth);
    r[3] = scaled(b - t, o->height, o->coordHeight);
  }
  Pal_Mem_free(list);
  return 0;
}

// Works out the inner rectangle, positions it, then fills a content group: either one already
// built and held in textboxContent, or a new one with default text styles. Text in textGroup goes
// to the end of whichever is used.
long drawTextBox(Vml_Obj *o, Vml_Info *reader, Edr_Object *g, int32_t x, int32_t y) {
  Edr *doc = reader->document;
  int32_t r[4];
  if (long err = textRectangle(o, x, y, r)) return err;
  // An oval's default insets keep the text inside the curve: a box 65,536 wide loses 9,601 on each
  // side. Other kinds get fixed margins.
  const int32_t dx = o->kind == Vml_Kind_Oval ? int32_t(int64_t(r[2]) * kOvalInset / kOne) : kInsetX;
  const int32_t dy = o->kind == Vml_Kind_Oval ? int32_t(int64_t(r[3]) * kOvalInset / kOne) : kInsetY;
  // A negative inset means none was given. The default is written back to the object, so later
  // readers see the value in use.
  if (o->insetLeft < 0) o->insetLeft = dx;
  if (o->insetRight < 0) o->insetRight = dx;
  if (o->insetTop < 0) o->insetTop = dy;
  if (o->insetBottom < 0) o->insetBottom = dy;
  int64_t left = o->insetLeft, right = o->insetRight, top = o->insetTop, bottom = o->insetBottom;
  // Insets that would use up the whole extent are dropped as a pair, so the size does not turn
  // zero or negative because of them. A width of 10,000 with insets of 6,553 on both sides keeps
  // its full 10,000.
  if (r[2] <= left + right) left = right = 0;
  if (r[3] <= top + bottom) top = bottom = 0;
  int64_t ox = int64_t(r[0]) + left, oy = int64_t(r[1]) + top;
  int64_t w = r[2] - left - right, h = r[3] - top - bottom;
  const bool vertical = o->layoutFlow == 1 || o->layoutFlow == 2;
  Wasp_Transform turn;
  Wasp_Transform_setId(&turn);
  if (vertical) {
    Wasp_Transform_rotate(&turn, (o->bottomToTop ? 90 : -90) * kOne);
    // Sideways text is laid out in a box with width and height exchanged about the same centre, so
    // that a quarter turn about it covers the original rectangle. A box of 200 by 100 at (0, 0)
    // becomes 100 by 200 at (50, -50); both have their centre at (100, 50).
    ox += (w - h) / 2;
    oy -= (w - h) / 2;
    std::swap(w, h);
  }
  auto clamp = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); };
  // A second position in the same group, for the text. It has to come after the outline, which
  // uses the one drawGraphicObject appended, and before the content.
  if (long err = appendPosition(doc, g, clamp(ox), clamp(oy))) return err;

  const bool imported = o->textboxContent != nullptr;
  Edr_Object *content = o->textboxContent;
  RuleBuilder b;
  if (imported) {
    // Content that was built earlier may already have an inline rule; it is extended with the size
    // and alignment below, and gets no default colour or font size.
    b.err = Edr_Obj_getGroupInlineStyleRule(doc, content, &b.rule);
    if (b.err == 0 && b.rule == nullptr) b.err = Edr_StyleRule_create(&b.rule);
  } else {
    b.err = Edr_Primitive_group(doc, g, Edr_InsertPosition_LastChild, 0, &content);
    if (b.err == 0) b.err = Edr_StyleRule_create(&b.rule);
    b.word(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    if (b.err == 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      const Edr_Style_Color black = {0, 0, 0, 255};
      Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &black);
      b.add(p);
    }
    b.length(Edr_Style_PropertyType_FontSize, kTextBoxFontSize);
  }
  long err = b.err;
  if (err == 0 && o->textGroup != nullptr && Edr_getFirstObjectInGroup(o->textGroup) != nullptr)
    err = Edr_insertObject(doc, content, Edr_InsertPosition_LastChild, o->textGroup, nullptr);
  // Carries a failed insertion into the builder, so the additions below leave the rule alone but
  // still free their properties.
  b.err = err;
  b.length(Edr_Style_PropertyType_Width, clamp(w));
  b.length(Edr_Style_PropertyType_Height, clamp(h));
  b.word(Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, o->textAnchor);
  if (vertical) {
    b.transform(turn);
    // Both vertical flows turn the whole box; flow 2 also sets a turn for East Asian glyphs, its
    // side following the direction of the text.
    if (o->layoutFlow == 2)
      b.word(Edr_Style_PropertyType_WenaxEastAsianGlyphRotate,
             o->bottomToTop ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left);
  }
  err = b.err;
  if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(doc, content, b.take());
  if (imported) {
    if (err == 0) err = Edr_insertObject(doc, g, Edr_InsertPosition_LastChild, content, nullptr);
    if (err == 0) {
      Edr_Obj_releaseHandle(doc, content);
      // Now that the content is in the document and its handle released, the object must forget
      // it, or a later user would hold a released handle. On failure the object keeps it.
      o->textboxContent = nullptr;
    }
  } else if (content != nullptr) {
    Edr_Obj_releaseHandle(doc, content);
  }
  return err;
}

// Gives each child its own group and passes the parent's turn and flip on to it. x and y are the
// parent's origin in the document, and children are offset from it by margin plus left and top. A
// parent with no width or no height draws no children.
long drawChildren(Vml_Obj *group, Vml_Info *reader, Edr_Object *g, int32_t x, int32_t y, int32_t depth) {
  const int32_t W = group->width, H = group->height, r = group->rotation, f = group->flip;
  if (W == 0 || H == 0) return 0;
  // Deeper groups are left out rather than followed without bound.
  if (depth >= Vml_MaxGroupDepth) return 0;
  Edr *doc = reader->document;
  for (int32_t i = 0; i < group->u.group.childCount; ++i) {
    Vml_Obj *c = group->u.group.children[i];
    Edr_Object *cg = nullptr;
    if (long err = Edr_Primitive_group(doc, g, Edr_InsertPosition_LastChild, 0, &cg)) return err;
    const int32_t ox = int32_t(int64_t(c->marginLeft) + c->left), oy = int32_t(int64_t(c->marginTop) + c->top);
    // The parent's centre as seen from the child's origin, with y upward as in paths. In a 200 by
    // 100 parent, a child at (150, 10) gets cx = 100 - 150 = -50 and cy = 10 - 50 = -40: the
    // centre lies 50 to the left and 40 below.
    const int32_t cx = int32_t(int64_t(W / 2) - ox), cy = int32_t(int64_t(oy) - H / 2);
    Wasp_Transform t;
    handleFlipAndRotate(&t, f, r, cx, cy);
    const int32_t at_x = int32_t(int64_t(x) + ox), at_y = int32_t(int64_t(y) + oy);
    long err = 0;
    if (Wasp_Transform_isId(&t)) {
      err = drawGraphicObject(c, reader, cg, nullptr, at_x, at_y, depth + 1);
    } else if (c->kind == Vml_Kind_Group) {
      if (r != 0) {
        // A nested group has no outline to transform, so the turn is added to its own rotation,
        // which its children receive in turn, and its box is moved around the parent's centre.
        c->rotation = int32_t(int64_t(c->rotation) + r);
        const int32_t dx = int32_t(int64_t(W / 2) - ox - c->width / 2);
        const int32_t dy = int32_t(int64_t(H / 2) - oy - c->height / 2);
        const Wasp_Point p = rotated(dx, dy, r);
        // The child's centre moves to the parent's centre minus the turned offset. A 100 by 100
        // group at (0, 0) in a 200 by 200 parent has dx = dy = 50; half a turn makes p (-50, -50),
        // which puts the child at (100, 100), the opposite corner.
        err = drawGraphicObject(c, reader, cg, nullptr, int32_t(int64_t(at_x) + dx - p.x),
                                int32_t(int64_t(at_y) + dy - p.y), depth + 1);
      } else {
        err = drawGraphicObject(c, reader, cg, nullptr, at_x, at_y, depth + 1);
      }
    } else {
      Edr_Style_Property p;
      Edr_Object *style = nullptr;
      err = transformProperty(t, &p);
      if (err == 0) {
        // Made unattached because its place is inside the child's group, after the child's colours
        // and before its outline, and only drawGraphicObject knows that moment. It is separate
        // from the transform Vml_appendPath adds for the child's own turn and flip.
        err = Edr_Primitive_style(doc, nullptr, Edr_InsertPosition_Unattached, &style, &p);
        Edr_Style_destroyProperty(&p);
      }
      if (err == 0) err = drawGraphicObject(c, reader, cg, style, at_x, at_y, depth + 1);
      if (style != nullptr) Edr_Obj_releaseHandle(doc, style);
    }
    // Released before the error is looked at, so a failing child does not leave its handle behind.
    Edr_Obj_releaseHandle(doc, cg);
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// Builds the transform for a path, whose y axis points up, and hence negates the rotation. Without
// flip or rotation the result is the exact identity, which callers test for to avoid adding a
// needless style.
void handleFlipAndRotate(Wasp_Transform *transform, int32_t flip, int32_t rotation, int32_t cx, int32_t cy) {
  Wasp_Transform_setId(transform);
  if (rotation != 0) Wasp_Transform_rotate(transform, -rotation);
  const Wasp_Transform mirrorX = {-kOne, 0, 0, kOne, 0, 0};
  const Wasp_Transform mirrorY = {kOne, 0, 0, -kOne, 0, 0};
  switch (flip) {
    case Vml_Flip_X:
      Wasp_Transform_update(transform, &mirrorX);
      break;
    case Vml_Flip_Y:
      Wasp_Transform_update(transform, &mirrorY);
      break;
    // The two double flips differ only in order, and mirroring in both axes gives the same result
    // either way: half a turn.
    case Vml_Flip_XY:
      Wasp_Transform_update(transform, &mirrorY);
      Wasp_Transform_update(transform, &mirrorX);
      break;
    case Vml_Flip_YX:
      Wasp_Transform_update(transform, &mirrorX);
      Wasp_Transform_update(transform, &mirrorY);
      break;
    default:
      if (rotation == 0) return;
      break;
  }
  // About the centre: it maps onto itself.
  Wasp_Point c = {cx, cy};
  Wasp_Transform_transformPoint(&c, transform);
  // Shifts the result so that the centre stays where it was. Mirroring x about (50, -20) first
  // sends the centre to (-50, -20); the shift of 100 then maps each x to 100 - x.
  Wasp_Transform_translate(transform, int32_t(int64_t(cx) - c.x), int32_t(int64_t(cy) - c.y));
}

// Without a head nothing is appended and *capLength is left as it was. Otherwise the length is
// stored for Vml_appendPath, which moves the path's ends by it, so this has to run before the
// outline is appended.
long createArrowStyle(Edr *document, Edr_Object *group, int32_t strokeWeight, int32_t capProperty, int32_t head,
                      int32_t lengthCode, int32_t widthCode, int32_t *capLength) {
  if (head == 0) return 0;
  if (long err = appendWord(document, group, capProperty, head)) return err;
  // A 1 point stroke (910) gives a base of 2,275; length code 1 makes the head 6,825 long and
  // width code 1 makes it 3,412 wide. Strokes under 0.75 point are sized as if they were 0.75
  // point, with a base of 2,048.
  const int64_t base = int64_t(strokeWeight > kLeastArrowWeight ? strokeWeight : kLeastArrowWeight) + kArrowBase;
  auto held = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); };
  static constexpr int32_t kLengths[] = {2, 3, 5};
  // A code outside 0 to 2 keeps the length already in *capLength, whereas such a width code gives
  // a width of 0.
  if (lengthCode >= 0 && lengthCode <= 2) *capLength = held(base * kLengths[lengthCode]);
  if (long err = appendLength(document, group, Edr_Style_PropertyType_WenaxTriangleCapLength, *capLength)) return err;
  static constexpr int32_t kWidths[] = {2, 3, 5};  // halves of the base
  const int32_t width = widthCode >= 0 && widthCode <= 2 ? held(base * kWidths[widthCode] / 2) : 0;
  return appendLength(document, group, Edr_Style_PropertyType_WenaxTriangleCapWidth, width);
}

// Puts the cap styles back to 0 at the ends that had an arrow, so that they do not remain in force
// for what is added to the group later. The cap lengths and widths are not touched.
long Vml_resetArrowStyle(Vml_Info *reader, const Vml_Obj *strokeBlock, Edr_Object *group) {
  if (reader == nullptr || strokeBlock == nullptr) return 16;
  long err = 0;
  if (strokeBlock->startArrow != 0) err = appendWord(reader->document, group, Edr_Style_PropertyType_WenaxStartCapStyle, 0);
  if (err == 0 && strokeBlock->endArrow != 0)
    err = appendWord(reader->document, group, Edr_Style_PropertyType_WenaxEndCapStyle, 0);
  return err;
}

// Appends the styles a path needs and then the path itself. It takes the path over in every case:
// on an error it destroys it, otherwise it goes to the document, so the caller must not use or
// destroy it afterwards.
long Vml_appendPath(WenaxContext *context, Edr *document, Edr_Object *group, Wasp_Path *path, int32_t pathStyle,
                    const Vml_Obj *object) {
  long err = 0;
  // Neither stroked nor filled: the path still goes into the document, as a stroke in the
  // transparent colour.
  if (pathStyle == 0) {
    Edr_Style_Color clear;
    Edr_Style_setStandardColor(&clear, kTransparent);
    err = appendColour(document, group, Edr_Style_PropertyType_WenaxStrokeColor, clear);
    pathStyle = Edr_Style_PropertyValue_Stroked;
  }
  if (err == 0) err = appendWord(document, group, Edr_Style_PropertyType_WenaxPathStyle, pathStyle);
  if (err == 0 && object != nullptr) {
    Edr_Style_Property gradient;
    Edr_Style_initialiseProperty(&gradient);
    err = Vml_createGradientStyle(&gradient, &object->fill);
    // Success does not mean there is a gradient; the property's id tells whether one was made.
    if (err == 0 && gradient.id == Edr_Style_PropertyType_WenaxGradient) err = append(document, group, gradient);
    Edr_Style_destroyProperty(&gradient);
  }
  if (err == 0 && object != nullptr) {
    int32_t cx = object->width / 2, cy = -(object->height / 2);
    // An object without a size of its own has no box to take a centre from, so the path's bounding
    // box supplies it.
    if (object->width == 0 && object->height == 0) {
      BoundingBox box = {};
      err = Wasp_Path_getRawBoundingBox(context, path, &box);
      cx = int32_t((int64_t(box.x0) + box.x1) / 2);
      cy = int32_t((int64_t(box.y0) + box.y1) / 2);
    }
    Wasp_Transform t;
    handleFlipAndRotate(&t, object->flip, object->rotation, cx, cy);
    if (err == 0 && !Wasp_Transform_isId(&t)) {
      Edr_Style_Property p;
      err = transformProperty(t, &p);
      if (err == 0) {
        err = append(document, group, p);
        Edr_Style_destroyProperty(&p);
      }
    }
    if (err == 0 && (object->startCapLength != 0 || object->endCapLength != 0))
      err = Wasp_Path_moveArrowHeads(path, object->startCapLength, object->endCapLength);
  }
  if (err != 0) {
    Wasp_Path_destroy(path);
    return err;
  }
  return Edr_Primitive_path(document, group, Edr_InsertPosition_LastChild, nullptr, path);
}

// Appends in a fixed order: position, stroke, fill and arrow styles, the parent's transform, the
// outline, then the picture and the text box, and last the arrow reset. Groups skip to their
// children instead of an outline. It changes the object on the way, in its colours, cap lengths
// and insets.
long drawGraphicObject(Vml_Obj *o, Vml_Info *reader, Edr_Object *g, Edr_Object *transformStyle, int32_t x, int32_t y,
                       int32_t depth) {
  if (o == nullptr || reader == nullptr) return 16;
  Edr *doc = reader->document;
  // Hiding marks the group but does not end the drawing; the content is still built inside it.
  if (o->hidden)
    if (long err = hide(doc, g)) return err;
  auto insertTransform = [&]() -> long {
    if (transformStyle == nullptr) return 0;
    return Edr_insertObject(doc, g, Edr_InsertPosition_LastChild, transformStyle, nullptr);
  };
  if (o->kind == Vml_Kind_Group) {
    long err = insertTransform();
    if (err == 0) err = drawChildren(o, reader, g, x, y, depth);
    if (err != 0) return err;
  } else {
    if (!o->stroked) o->strokeColour.a = 0;
    // Opacity is held between 0 and kOne before scaling, because a value outside would wrap in the
    // 8-bit alpha. 0x8000 gives 127. An object that is not filled gets alpha 0 but keeps its
    // colour.
    o->fillColour.a = o->filled ? uint8_t(int64_t(o->opacity < 0 ? 0 : o->opacity > kOne ? kOne : o->opacity) * 255 / kOne)
                                : 0;
    long err = appendPosition(doc, g, x, y);
    if (err == 0) err = appendWord(doc, g, Edr_Style_PropertyType_WenaxWindingRule, Edr_Style_PropertyValue_NonZero);
    if (err == 0) err = appendColour(doc, g, Edr_Style_PropertyType_WenaxStrokeColor, o->strokeColour);
    if (err == 0) err = appendLength(doc, g, Edr_Style_PropertyType_WenaxStrokeWidth, o->strokeWeight);
    if (err == 0) err = appendColour(doc, g, Edr_Style_PropertyType_Color, o->fillColour);
    if (err == 0 && takesArrows(o->kind)) {
      err = appendWord(doc, g, Edr_Style_PropertyType_WenaxJoinStyle, o->joinStyle);
      if (err == 0)
        err = createArrowStyle(doc, g, o->strokeWeight, Edr_Style_PropertyType_WenaxStartCapStyle, o->startArrow,
                               o->startArrowLength, o->startArrowWidth, &o->startCapLength);
      if (err == 0)
        err = createArrowStyle(doc, g, o->strokeWeight, Edr_Style_PropertyType_WenaxEndCapStyle, o->endArrow,
                               o->endArrowLength, o->endArrowWidth, &o->endCapLength);
    }
    if (err == 0) err = insertTransform();
    if (err != 0) return err;
    if (o->kind == Vml_Kind_Shape) {
      PathTarget target = {reader, g};
      err = Vml_drawShapePath(o, appendShapePath, &target);
    } else {
      Wasp_Path *path = nullptr;
      bool drawn = false;
      err = Wasp_Path_create(&path, kOne);
      if (err == 0) err = buildGeometry(o, path, &drawn);
      if (err == 0 && drawn) {
        err = Vml_appendPath(reader->context, doc, g, path, Vml_pathStyle(o, o->stroked != 0, o->fill.on != 0), o);
        // Vml_appendPath has taken the path, even if it failed. What is left for the destroy below
        // is a path that was never handed over.
        path = nullptr;
      }
      Wasp_Path_destroy(path);
    }
    if (err != 0) return err;
  }
  if (o->imageRelId != nullptr && reader->relationships != nullptr)
    if (long err = drawPicture(o, reader, g)) return err;
  if (o->textboxContent != nullptr || o->textGroup != nullptr)
    if (long err = drawTextBox(o, reader, g, x, y)) return err;
  // Comes last because the outline above needs the arrow styles in force.
  if (takesArrows(o->kind)) return Vml_resetArrowStyle(reader, o, g);
  return 0;
}

// Draws the children of the collecting group, each in a new group under the target. Without a name
// every child is drawn and placed; with one, only children whose id or spid matches, and these are
// not placed here. The search does not stop at the first match.
long Vml_Obj_draw(Vml_Obj *pending, Vml_Info *reader, Edr_Object *targetGroup, const char *name) {
  if (pending == nullptr || reader == nullptr || pending->kind != Vml_Kind_Group) return 16;
  Edr *doc = reader->document;
  for (int32_t i = 0; i < pending->u.group.childCount; ++i) {
    Vml_Obj *c = pending->u.group.children[i];
    if (name != nullptr && !equalsText(c->id, name) && !equalsText(c->spid, name)) continue;
    // Text watermarks are left out; picture watermarks are drawn.
    if (isWatermark(c->id) && c->imageRelId == nullptr) continue;
    Edr_Object *g = nullptr;
    if (long err = Edr_Primitive_group(doc, targetGroup, Edr_InsertPosition_LastChild, 0, &g)) return err;
    long err = name == nullptr ? place(doc, g, c) : 0;
    if (err == 0) err = drawGraphicObject(c, reader, g, nullptr, c->left, c->top, 0);
    Edr_Obj_releaseHandle(doc, g);
    if (err != 0) return err;
  }
  return 0;
}

// Puts the background into the reader's current style rule, which stays the reader's. Without a
// document or a rule there is nothing to do, and that counts as success. A fill picture takes
// precedence over a gradient.
long Vml_endBackground(Vml_Obj *object, Vml_Info *reader) {
  if (object == nullptr || reader == nullptr) return 16;
  Edr *doc = reader->document;
  Edr_StyleRule *rule = reader->styleRule;
  if (doc == nullptr || rule == nullptr) return 0;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (object->fillPicture == nullptr) {
    long err = Vml_createGradientStyle(&p, &object->fill);
    if (err == 0 && p.id == Edr_Style_PropertyType_WenaxGradient) err = Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
    Edr_Style_destroyProperty(&p);
    return err;
  }
  char16_t *path = Url_toString(object->fillPicture, Url_Segment_Path);
  if (path == nullptr) return 1;
  size_t n = 0;
  while (path[n] != 0) ++n;
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_BackgroundImage, path, int64_t(n));
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  if (err != 0) return err;
  int32_t id = 0;
  Edr_Object *fill = nullptr;
  // The picture itself is stored in the document's fill group, and the id obtained with it is
  // added to the rule below, which ties the two together.
  err = Edr_getFillGroup(doc, &id, &fill);
  if (err == 0)
    err = Edr_Primitive_imageUrl(doc, fill, Edr_InsertPosition_LastChild, nullptr, object->fillPicture,
                                 kImageResolution, 0, 0, 0, 0, kImageFlags);
  // The id is added only once the image is in the group, so the rule does not refer to a fill that
  // failed.
  if (err == 0) {
    Edr_Style_Property f;
    Edr_Style_initialiseProperty(&f);
    Edr_Style_setPropertyNumber(&f, Edr_Style_PropertyType_WenaxFillId, id);
    err = Edr_StyleRule_addProperty(rule, &f);
  }
  if (fill != nullptr) Edr_Obj_releaseHandle(doc, fill);
  return err;
}
