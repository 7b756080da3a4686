// The generic page walk: pages, their containers' clips, and the display objects drawn as content items.
#include "pdfexport/traverse.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pdfexport/annot.h"
#include "pdfexport/contents.h"
#include "pdfexport/gradient.h"
#include "pdfexport/image.h"
#include "pdfexport/structure.h"
#include "pdfexport/text.h"
#include "properties/properties.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// Text, links, images and gradients are drawn by this library's own writers; worksheet grids join when
// their writer installs a table that carries them.
constexpr PdfExport_WalkHooks kDefaultHooks = {PdfExport_drawText,
                                               PdfExport_processLinks,
                                               PdfExport_drawImage,
                                               PdfExport_drawImageFill,
                                               PdfExport_drawGradientFill,
                                               nullptr,
                                               nullptr};

std::atomic<const PdfExport_WalkHooks *> walkHooks{&kDefaultHooks};

constexpr int32_t kUnit = 0x10000;
constexpr int kFill = 0;
constexpr int kStroke = 1;

uint32_t rgba(Edr_Style_Color c) { return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24; }

struct PathHolder {
  Wasp_Path *path = nullptr;
  ~PathHolder() { Wasp_Path_destroy(path); }
};

Wasp_Point offsetOf(const Edr_Layout_StaticObject *o) { return {o->offsetX, o->offsetY}; }

constexpr int32_t kInch = 0x10000;
constexpr int32_t kPointsPerInch = 72;
// Lines may reach past the box of what they draw by half their width: what comes this near to a piece of a
// cut page is drawn on it too, where the page clips it.
constexpr int32_t kCullMargin = kInch / 8;

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The box of the points under the transform (none: the identity), moved by the offset, in layout space.
BoundingBox boxOfPoints(Wasp_Point *points, int n, const Wasp_Transform *transform, Wasp_Point offset) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    if (transform != nullptr) Wasp_Transform_transformPoint(&points[i], transform);
    const int64_t x = int64_t{points[i].x} + offset.x, y = int64_t{points[i].y} + offset.y;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  return {clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
}

// The object's box in layout space; false for an object without a box, which no window leaves out.
bool layoutBox(const Edr_Layout_StaticObject *o, BoundingBox *out) {
  const BoundingBox &b = o->box;
  if (!(b.x0 < b.x1 && b.y0 < b.y1)) return false;
  Wasp_Point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  *out = boxOfPoints(corners, 4, o->transform, offsetOf(o));
  return true;
}

bool outsideWindow(const PdfExportTraversalState *s, const BoundingBox &b, int32_t margin) {
  const BoundingBox &w = s->window;
  return int64_t{b.x1} + margin <= w.x0 || int64_t{b.x0} - margin >= w.x1 || int64_t{b.y1} + margin <= w.y0 ||
         int64_t{b.y0} - margin >= w.y1;
}

// Whether the four corners, in order, are those of a rectangle whose sides run along the axes.
bool axisAligned(const Wasp_Point p[4]) {
  return (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y) ||
         (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x);
}

// On a piece of a cut page, an untransformed rectangle that reaches past the piece is filled only to just
// beyond its edges: the page clips it there anyway, the numbers stay within what readers take, and the
// pieces of a long grid write the same stream where they show the same.
void fitToWindow(const PdfExportTraversalState *s, const Wasp_Transform *transform, Wasp_Point offset,
                 Wasp_Point p[4]) {
  if (!s->culling || transform != nullptr || !axisAligned(p)) return;
  const BoundingBox &w = s->window;
  const int64_t x0 = int64_t{w.x0} - kCullMargin - offset.x, x1 = int64_t{w.x1} + kCullMargin - offset.x;
  const int64_t y0 = int64_t{w.y0} - kCullMargin - offset.y, y1 = int64_t{w.y1} + kCullMargin - offset.y;
  for (int i = 0; i < 4; ++i) {
    p[i].x = clamp32(std::clamp<int64_t>(p[i].x, x0, x1));
    p[i].y = clamp32(std::clamp<int64_t>(p[i].y, y0, y1));
  }
}

// Whether the object is left off the piece of a cut page being written: text whose box misses the piece,
// anything else that does not come near it.
bool leftOut(const PdfExportTraversalState *s, const Edr_Layout_StaticObject *o) {
  if (!s->culling) return false;
  BoundingBox b;
  if (!layoutBox(o, &b)) return false;
  return outsideWindow(s, b, o->kind == LayoutObject_Text ? 0 : kCullMargin);
}

long alphaFirst(PdfExportTraversalState *s, int target, uint32_t alpha) {
  return alpha < 255 ? PdfExport_createAndAddAlpha(s, target, alpha) : 0;
}

// A border line of width w between two layout points; a double line becomes two lines a third as wide,
// a third of the width on either side of it.
long processBorder(PdfExportTraversalState *s, const Edr_Layout_StaticObject *o, const Layout_BorderSide &side,
                   Wasp_Point a, Wasp_Point b) {
  if (side.width <= 0 || side.style == pdf_walk::kNoBorder) return 0;
  int32_t width = side.width;
  int32_t shift[2] = {0, 0};
  int lines = 1;
  if (side.style == pdf_walk::kDoubleBorder) {
    width = side.width / 3;
    shift[0] = -width;
    shift[1] = width;
    lines = 2;
  }
  long err = alphaFirst(s, kStroke, side.colour.a);
  if (err == 0) err = PdfExportContents_addStrokeColour(s->context, s->contents, rgba(side.colour));
  Wasp_StrokeStyle style = {};
  style.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Butt, Wasp_Cap_Butt);
  style.width = width;
  for (int i = 0; i < lines && err == 0; ++i) {
    Wasp_Point p = a, q = b;
    if (a.x == b.x && a.y != b.y) {
      p.x += shift[i];
      q.x += shift[i];
    } else if (a.y == b.y && a.x != b.x) {
      p.y += shift[i];
      q.y += shift[i];
    }
    PathHolder line, moved;
    err = Wasp_Path_create(&line.path, Wasp_Path_DefaultResolution);
    if (err == 0) err = Wasp_Path_moveTo(line.path, p.x, p.y);
    if (err == 0) err = Wasp_Path_lineTo(line.path, q.x, q.y);
    if (err != 0) break;
    moved.path = PdfExport_createTransformedPathFromPath(s, line.path, o->transform, offsetOf(o));
    if (moved.path == nullptr) return pdf_export::kNoMemory;
    err = PdfExportContents_addStrokedPath(s->context, s->contents, moved.path, &style);
  }
  return err;
}

long drawPath(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const Edr_Layout_PathPart &part = o->u.path;
  if (part.path == nullptr) return 0;
  PathHolder moved;
  moved.path = PdfExport_createTransformedPathFromPath(s, part.path, o->transform, offsetOf(o));
  if (moved.path == nullptr) return pdf_export::kNoMemory;
  PdfExportContext *ctx = s->context;
  long err = PdfExportContents_saveGraphicsState(ctx, s->contents);
  const LayoutPathAttrs *attrs = part.attrs;
  const PdfExport_WalkHooks *hooks = walkHooks.load();
  if (err == 0 && attrs != nullptr && attrs->stroked == 1) {
    if (part.fill.kind == edr_layout_fill::kSolid) {
      Edr_Style_Color c = part.fill.value.colour;
      err = alphaFirst(s, kStroke, c.a);
      if (err == 0) err = PdfExportContents_addStrokeColour(ctx, s->contents, rgba(c));
      if (err == 0) err = PdfExportContents_addStrokedPath(ctx, s->contents, moved.path, &attrs->paint.stroke);
      if (err == 0) err = PdfExportContents_addFillColour(ctx, s->contents, rgba(c));
      if (err == 0) err = PdfExportContents_addStrokedPathCaps(ctx, s->contents, moved.path, &attrs->paint.stroke);
    }
  } else if (err == 0 && attrs != nullptr && attrs->stroked == 0) {
    int32_t rule = attrs->paint.fill.evenOdd != 0 ? 1 : 0;
    switch (part.fill.kind) {
      case edr_layout_fill::kSolid: {
        Edr_Style_Color c = part.fill.value.colour;
        err = alphaFirst(s, kFill, c.a);
        if (err == 0) err = PdfExportContents_addFillColour(ctx, s->contents, rgba(c));
        if (err == 0) err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, rule);
        break;
      }
      case edr_layout_fill::kGradient:
        // Without the gradient writer there is no pattern, and the current colour would be a wrong fill.
        if (hooks != nullptr && hooks->gradientFill != nullptr && part.fill.value.gradient != nullptr) {
          err = hooks->gradientFill(s, o, part.fill.value.gradient, moved.path);
          if (err == 0) err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, rule);
        }
        break;
      case edr_layout_fill::kImage:
        if (hooks != nullptr && hooks->imageFill != nullptr) err = hooks->imageFill(s, o, moved.path);
        break;
      default:
        err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, rule);
        break;
    }
  }
  if (err == 0) err = PdfExportContents_restoreGraphicsState(ctx, s->contents);
  return err;
}

long drawBox(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const Edr_Layout_BoxAttrs &box = o->u.box;
  const BoundingBox &b = o->box;
  // A plain fill may stop short of a far edge (a gradient is laid over the whole box); the borders stay on
  // the box's own edges.
  Wasp_Point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  if (box.fill.kind == edr_layout_fill::kSolid) fitToWindow(s, o->transform, offsetOf(o), corners);
  const BoundingBox filled = {corners[0].x, corners[0].y, corners[2].x, corners[2].y};
  PathHolder rect, moved;
  long err = Wasp_Path_create(&rect.path, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_box(rect.path, &filled);
  if (err != 0) return err;
  moved.path = PdfExport_createTransformedPathFromPath(s, rect.path, o->transform, offsetOf(o));
  if (moved.path == nullptr) return pdf_export::kNoMemory;
  PdfExportContext *ctx = s->context;
  err = PdfExportContents_saveGraphicsState(ctx, s->contents);
  const PdfExport_WalkHooks *hooks = walkHooks.load();
  if (err == 0 && box.fill.kind == edr_layout_fill::kGradient && hooks != nullptr && hooks->gradientFill != nullptr &&
      box.fill.value.gradient != nullptr) {
    err = hooks->gradientFill(s, o, box.fill.value.gradient, moved.path);
    if (err == 0) err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, 0);
  } else if (err == 0 && box.fill.kind == edr_layout_fill::kSolid && box.fill.value.colour.a != 0) {
    Edr_Style_Color c = box.fill.value.colour;
    err = alphaFirst(s, kFill, c.a);
    if (err == 0) err = PdfExportContents_addFillColour(ctx, s->contents, rgba(c));
    if (err == 0) err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, 0);
  }
  // The record keeps left, top, bottom, right; they are drawn left, top, right, bottom.
  struct Line {
    const Layout_BorderSide *side;
    Wasp_Point a, b;
  };
  const Line lines[] = {
      {&box.left, {b.x0, b.y0}, {b.x0, b.y1}},      {&box.top, {b.x0, b.y1}, {b.x1, b.y1}},
      {&box.right, {b.x1, b.y1}, {b.x1, b.y0}},     {&box.bottom, {b.x1, b.y0}, {b.x0, b.y0}},
      {&box.diagonal1, {b.x1, b.y1}, {b.x0, b.y0}}, {&box.diagonal2, {b.x0, b.y1}, {b.x1, b.y0}},
  };
  for (const Line &l : lines) {
    if (err != 0) break;
    err = processBorder(s, o, *l.side, l.a, l.b);
  }
  if (err == 0) err = PdfExportContents_restoreGraphicsState(ctx, s->contents);
  return err;
}

struct CompactWalk {
  PdfExportTraversalState *state;
  const Edr_Layout_StaticObject *object;
};

long drawCompactEntry(const Wasp_Path *path, const CompactPath_Attrs *attrs, void *user) {
  auto *w = static_cast<CompactWalk *>(user);
  PdfExportTraversalState *s = w->state;
  PathHolder moved;
  moved.path = PdfExport_createTransformedPathFromPath(s, path, w->object->transform, offsetOf(w->object));
  if (moved.path == nullptr) return pdf_export::kNoMemory;
  PdfExportContext *ctx = s->context;
  long err = PdfExportContents_saveGraphicsState(ctx, s->contents);
  uint32_t fillAlpha = attrs->fillColour >> 24;
  if (err == 0 && fillAlpha != 0) {
    err = alphaFirst(s, kFill, fillAlpha);
    if (err == 0) err = PdfExportContents_addFillColour(ctx, s->contents, attrs->fillColour);
    if (err == 0) err = PdfExportContents_addFilledPath(ctx, s->contents, moved.path, attrs->fillRule & 1);
  }
  uint32_t strokeAlpha = attrs->strokeColour >> 24;
  if (err == 0 && strokeAlpha != 0) {
    err = alphaFirst(s, kStroke, strokeAlpha);
    if (err == 0) err = PdfExportContents_addStrokeColour(ctx, s->contents, attrs->strokeColour);
    if (err == 0) err = PdfExportContents_addStrokedPath(ctx, s->contents, moved.path, &attrs->stroke);
  }
  if (err == 0) err = PdfExportContents_restoreGraphicsState(ctx, s->contents);
  return err;
}

struct QuadWalk {
  PdfExportTraversalState *state;
  const Edr_Layout_StaticObject *object;
  Wasp_Path *scratch;
};

long drawQuad(void *user, uint32_t colour, const Wasp_Point corners[4]) {
  auto *w = static_cast<QuadWalk *>(user);
  PdfExportTraversalState *s = w->state;
  Wasp_Point p[4] = {corners[0], corners[1], corners[2], corners[3]};
  if (s->culling) {
    Wasp_Point moved[4] = {p[0], p[1], p[2], p[3]};
    if (outsideWindow(s, boxOfPoints(moved, 4, w->object->transform, offsetOf(w->object)), kCullMargin)) return 0;
    fitToWindow(s, w->object->transform, offsetOf(w->object), p);
  }
  Wasp_Path_clear(w->scratch);
  long err = Wasp_Path_moveTo(w->scratch, p[0].x, p[0].y);
  for (int i = 1; i < 4 && err == 0; ++i) err = Wasp_Path_lineTo(w->scratch, p[i].x, p[i].y);
  if (err != 0) return err;
  PathHolder moved;
  moved.path = PdfExport_createTransformedPathFromPath(s, w->scratch, w->object->transform, offsetOf(w->object));
  if (moved.path == nullptr) return pdf_export::kNoMemory;
  err = PdfExportContents_addFillColour(s->context, s->contents, colour);
  if (err == 0) err = PdfExportContents_addFilledPath(s->context, s->contents, moved.path, 0);
  return err;
}

long drawCompactTable(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const PdfExport_WalkHooks *hooks = walkHooks.load();
  if (hooks == nullptr || hooks->compactTableQuads == nullptr) return 0;
  PathHolder scratch;
  long err = Wasp_Path_create(&scratch.path, Wasp_Path_DefaultResolution);
  if (err != 0) return err;
  QuadWalk w = {s, o, scratch.path};
  // On a piece of a cut page the grid need not make the quads that the piece leaves out: those beyond the
  // window's margin, in the grid's own space.
  BoundingBox within;
  const BoundingBox *bounds = nullptr;
  if (s->culling && o->transform == nullptr) {
    const BoundingBox &win = s->window;
    within = {clamp32(int64_t{win.x0} - kCullMargin - o->offsetX), clamp32(int64_t{win.y0} - kCullMargin - o->offsetY),
              clamp32(int64_t{win.x1} + kCullMargin - o->offsetX), clamp32(int64_t{win.y1} + kCullMargin - o->offsetY)};
    bounds = &within;
  }
  return hooks->compactTableQuads(&o->u.compactTable, bounds, drawQuad, &w);
}

long traverseStaticObjs(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
                        uint32_t *) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  if (++s->visited >= pdf_walk::kYieldEvery) {
    Pal_Thread_yield();
    s->visited = 0;
  }
  if (o->flags & edr_layout_flag::kHidden) return 0;
  if (leftOut(s, o)) return 0;
  const PdfExport_WalkHooks *hooks = walkHooks.load();
  if (o->kind == LayoutObject_Path) {
    long err = drawPath(s, o);
    if (err == 0 && hooks != nullptr && hooks->links != nullptr) err = hooks->links(s, o);
    return err;
  }
  if (o->kind == LayoutObject_Box) return drawBox(s, o);
  if (o->kind == LayoutObject_CompactPath) {
    if (o->u.compactPath.data == nullptr) return 0;
    CompactWalk w = {s, o};
    return CompactPath_iterate(static_cast<const CompactPath_Stored *>(o->u.compactPath.data), drawCompactEntry, &w);
  }
  if (o->kind == LayoutObject_CompactTable) return drawCompactTable(s, o);
  if (o->kind == LayoutObject_Text) {
    if (hooks == nullptr) return 0;
    long err = hooks->text != nullptr ? hooks->text(s, o) : 0;
    if (err == 0 && hooks->links != nullptr) err = hooks->links(s, o);
    return err;
  }
  if (o->kind == LayoutObject_Image || o->kind == LayoutObject_ImageUrl) {
    return hooks != nullptr && hooks->image != nullptr ? hooks->image(s, o) : 0;
  }
  return 0;
}

long traverseContainer(DisplayCont *container, void *user, Edr_Layout_Page *page, uint32_t *flags) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  PdfExportContext *ctx = s->context;
  long err = 0;
  const bool clipped = container->clipList != nullptr;
  if (clipped) err = PdfExportContents_saveGraphicsState(ctx, s->contents);
  for (const Edr_Layout_Clip *c = container->clipList; c != nullptr && err == 0; c = c->next) {
    if (c->path == nullptr) continue;
    PathHolder moved;
    moved.path = PdfExport_createTransformedPathFromPath(s, c->path, c->transform, {c->offsetX, c->offsetY});
    if (moved.path == nullptr) return pdf_export::kNoMemory;
    err = PdfExportContents_addClippedPath(ctx, s->contents, moved.path, c->evenOdd != 0 ? 1 : 0);
  }
  if (err == 0) err = Edr_Visual_traverseStaticObjsInContainer(page, container, traverseStaticObjs, s, flags);
  if (err == 0 && clipped) err = PdfExportContents_restoreGraphicsState(ctx, s->contents);
  return err;
}

bool listed(const PdfExportTraversalState *s, int32_t number) {
  for (int32_t i = 0; i < s->pageCount; ++i)
    if (s->pageList[i] == number) return true;
  return false;
}

// Writes the window of the laid-out page that the state shows as one PDF page.
long writeWindow(PdfExportTraversalState *s, Edr_Layout_Page *page, uint32_t *flags) {
  PdfExportContext *ctx = s->context;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &s->page);
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Contents, &s->contents);
  if (err != 0) return err;
  const BoundingBox &w = s->window;
  err = PdfExportPage_setDimensions(ctx, s->page, clamp32(int64_t{w.x1} - w.x0), clamp32(int64_t{w.y1} - w.y0));
  if (err == 0) err = Edr_Visual_traverseContainersInSinglePage(page, traverseContainer, s, flags);
  uint32_t number = 0;
  if (err == 0) err = PdfExportContext_addEntry(ctx, s->contents, &number);
  if (err == 0) {
    s->contents = nullptr;
    err = PdfExportPage_setContents(ctx, s->page, number);
  }
  if (err == 0 && s->annots != nullptr) {
    err = PdfExportContext_addEntry(ctx, s->annots, &number);
    if (err == 0) {
      s->annots = nullptr;
      err = PdfExportPage_setAnnots(ctx, s->page, number);
    }
  }
  if (err == 0) err = PdfExportContext_addEntry(ctx, s->page, nullptr);
  if (err == 0) s->page = nullptr;
  return err;
}

// ---- Pages larger than PDF allows -------------------------------------------------------------------------

using Spans = std::vector<std::pair<int64_t, int64_t>, pal::Allocator<std::pair<int64_t, int64_t>>>;
using Positions = std::vector<int64_t, pal::Allocator<int64_t>>;

// What a cut must respect along one axis, as distances from the page's left or top edge: the spans of texts,
// which no cut goes through where it can help it, and the edges of grid cells, where cuts go by preference.
struct Axis {
  Spans texts;
  Positions edges;
};

struct Survey {
  Axis axes[2];         // 0 across, 1 down
  int64_t deepest = 0;  // the distance from the top of the lowest object's bottom
  const PdfExport_WalkHooks *hooks = nullptr;
  const Edr_Layout_StaticObject *grid = nullptr;  // whose edges are being added
};

void addEdge(void *user, int axis, int32_t position) {
  auto *survey = static_cast<Survey *>(user);
  const Edr_Layout_StaticObject *o = survey->grid;
  if (axis == 0)
    survey->axes[0].edges.push_back(int64_t{position} + o->offsetX);
  else
    survey->axes[1].edges.push_back(-(int64_t{position} + o->offsetY));
}

long surveyObject(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
                  uint32_t *) {
  auto *survey = static_cast<Survey *>(user);
  if (o->flags & edr_layout_flag::kHidden) return 0;
  BoundingBox b;
  if (!layoutBox(o, &b)) return 0;
  survey->deepest = std::max<int64_t>(survey->deepest, -int64_t{b.y0});
  if (o->kind == LayoutObject_Text) {
    survey->axes[0].texts.push_back({b.x0, b.x1});
    survey->axes[1].texts.push_back({-int64_t{b.y1}, -int64_t{b.y0}});
  } else if (o->kind == LayoutObject_CompactTable && o->transform == nullptr && survey->hooks != nullptr &&
             survey->hooks->compactTableEdges != nullptr) {
    survey->grid = o;
    survey->hooks->compactTableEdges(o, addEdge, survey);
  }
  return 0;
}

long surveyContainer(DisplayCont *container, void *user, Edr_Layout_Page *page, uint32_t *flags) {
  return Edr_Visual_traverseStaticObjsInContainer(page, container, surveyObject, user, flags);
}

// The spans sorted and merged where they overlap; positions sorted once each.
void tidy(Axis &axis) {
  std::sort(axis.texts.begin(), axis.texts.end());
  size_t n = 0;
  for (const auto &span : axis.texts) {
    if (n > 0 && span.first < axis.texts[n - 1].second)
      axis.texts[n - 1].second = std::max(axis.texts[n - 1].second, span.second);
    else
      axis.texts[n++] = span;
  }
  axis.texts.resize(n);
  std::sort(axis.edges.begin(), axis.edges.end());
  axis.edges.erase(std::unique(axis.edges.begin(), axis.edges.end()), axis.edges.end());
}

// The merged text span that the position lies strictly inside, or none.
const std::pair<int64_t, int64_t> *spanAround(const Axis &axis, int64_t position) {
  auto after = std::upper_bound(axis.texts.begin(), axis.texts.end(), std::pair<int64_t, int64_t>{position, INT64_MAX});
  if (after == axis.texts.begin()) return nullptr;
  const auto &span = *(after - 1);
  return span.first < position && position < span.second ? &span : nullptr;
}

// Where the page is cut along the axis, its length cut into pieces of at most most: at the last free cell edge
// past a quarter of the piece, else at the last place no text lies across, else at the most; the cuts begin
// with 0 and end with the length.
long cutsAlong(const Axis &axis, int64_t length, int64_t most, Positions &cuts) {
  cuts.push_back(0);
  for (int64_t start = 0; length - start > most;) {
    const int64_t end = start + most, floor = start + most / 4;
    int64_t cut = -1;
    for (auto it = std::upper_bound(axis.edges.begin(), axis.edges.end(), end); it != axis.edges.begin();) {
      --it;
      if (*it <= floor) break;
      if (spanAround(axis, *it) == nullptr) {
        cut = *it;
        break;
      }
    }
    if (cut < 0) {
      const std::pair<int64_t, int64_t> *span = spanAround(axis, end);
      cut = span == nullptr ? end : span->first > floor ? span->first : end;
    }
    cuts.push_back(cut);
    start = cut;
  }
  cuts.push_back(length);
  return 0;
}

int64_t mostUnits(PdfExportTraversalState *s) {
  WenaxContext *wenax = PdfExportContext_getWenaxContext(s->context);
  int32_t points = pdf_page::kMaxSize;
  if (wenax != nullptr && wenax->properties != nullptr)
    points = static_cast<int32_t>(Pal_Properties_getInt(wenax, wenax->properties, pdf_page::kMaxSizeKey, points));
  points = std::max(points, pdf_page::kLeastMaxSize);
  return int64_t{points} * kInch / kPointsPerInch;
}

// Writes a page larger than PDF allows as pieces, down its height first and then across, each piece showing
// what lies in its window. A page the page store shortened to its height limit has its lower content
// written too.
long writeInPieces(PdfExportTraversalState *s, Edr_Layout_Page *page, uint32_t *flags, int64_t width, int64_t height,
                   int64_t most) {
  Survey survey;
  survey.hooks = walkHooks.load();
  uint32_t surveyFlags = 0;
  long err = Edr_Visual_traverseContainersInSinglePage(page, surveyContainer, &survey, &surveyFlags);
  if (err != 0) return err;
  if (height == edr_page::kMaxPageHeight) height = std::max(height, std::min<int64_t>(survey.deepest, INT32_MAX));
  Positions across, down;
  for (Axis &axis : survey.axes) tidy(axis);
  cutsAlong(survey.axes[0], width, most, across);
  cutsAlong(survey.axes[1], height, most, down);
  for (size_t i = 0; i + 1 < across.size() && err == 0; ++i) {
    for (size_t j = 0; j + 1 < down.size() && err == 0; ++j) {
      s->window = {clamp32(across[i]), clamp32(-down[j + 1]), clamp32(across[i + 1]), clamp32(-down[j])};
      s->shiftX = clamp32(-across[i]);
      s->shiftY = clamp32(down[j + 1]);
      s->culling = 1;
      err = writeWindow(s, page, flags);
      // Whatever the piece left pending goes with it.
      PdfExportContext_destroyEntry(s->context, s->annots);
      PdfExportContext_destroyEntry(s->context, s->contents);
      PdfExportContext_destroyEntry(s->context, s->page);
      s->annots = s->contents = s->page = nullptr;
    }
  }
  return err;
}

long writePage(PdfExportTraversalState *s, Edr_Layout_Page *page, uint32_t *flags) {
  DisplayCont *root = Edr_Layout_getPageBase(page);
  if (root == nullptr) return pdf_export::kNullArgument;
  PdfExport_showWholePage(s, root);
  const int64_t width = root->box.x1, height = -int64_t{root->box.y0};
  const int64_t most = mostUnits(s);
  if (width <= most && height <= most) return writeWindow(s, page, flags);
  try {
    return writeInPieces(s, page, flags, width, height, most);
  } catch (const std::bad_alloc &) {
    return pdf_export::kNoMemory;
  }
}

}  // namespace

void PdfExport_installWalkHooks(const PdfExport_WalkHooks *hooks) { walkHooks.store(hooks); }

void PdfExport_showWholePage(PdfExportTraversalState *s, DisplayCont *root) {
  s->root = root;
  s->window = root != nullptr ? root->box : BoundingBox{};
  s->shiftX = 0;
  s->shiftY = root != nullptr ? -root->box.y0 : 0;
  s->culling = 0;
}

const PdfExport_WalkHooks *PdfExport_defaultWalkHooks(void) { return &kDefaultHooks; }

Wasp_Path *PdfExport_createTransformedPathFromPath(const PdfExportTraversalState *s, const Wasp_Path *path,
                                                   const Wasp_Transform *transform, Wasp_Point offset) {
  if (s == nullptr || path == nullptr) return nullptr;
  Wasp_Transform t = transform != nullptr ? *transform : Wasp_Transform{kUnit, 0, 0, kUnit, 0, 0};
  // Offsets and page heights are both within the page store's range; wider sums wrap as the renderer's do.
  t.tx = static_cast<int32_t>(static_cast<uint32_t>(t.tx) + static_cast<uint32_t>(offset.x) +
                              static_cast<uint32_t>(s->shiftX));
  t.ty = static_cast<int32_t>(static_cast<uint32_t>(t.ty) + static_cast<uint32_t>(offset.y) +
                              static_cast<uint32_t>(s->shiftY));
  Wasp_Path *copy = Wasp_Path_copy(path);
  if (copy == nullptr) return nullptr;
  if (Wasp_Path_transform(copy, copy, &t) != 0) {
    Wasp_Path_destroy(copy);
    return nullptr;
  }
  return copy;
}

long PdfExport_createAndAddAlpha(PdfExportTraversalState *state, int target, uint32_t alpha) {
  if (state == nullptr || state->context == nullptr) return pdf_export::kNullArgument;
  PdfExportContext *ctx = state->context;
  PdfExportEntry *gs = nullptr;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_ExtGState, &gs);
  if (err != 0) return err;
  err = target == kFill ? PdfExportExtGState_setFillAlpha(ctx, gs, alpha)
                        : PdfExportExtGState_setStrokeAlpha(ctx, gs, alpha);
  uint32_t number = 0;
  if (err == 0) err = PdfExportContext_addEntry(ctx, gs, &number);
  if (err != 0) {
    PdfExportContext_destroyEntry(ctx, gs);
    return err;
  }
  return PdfExportContents_addGraphicsState(ctx, state->contents, number);
}

long PdfExportMain_genericTraversePage(Edr_Layout_Page *page, void *user, uint32_t *flags) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  if (s == nullptr || page == nullptr || flags == nullptr) return pdf_export::kNullArgument;
  int32_t number = ++s->pagesVisited;
  if (s->pageList != nullptr && !listed(s, number)) return 0;
  long err = writePage(s, page, flags);
  // Whatever the page left pending goes with it.
  PdfExportContext_destroyEntry(s->context, s->annots);
  PdfExportContext_destroyEntry(s->context, s->contents);
  PdfExportContext_destroyEntry(s->context, s->page);
  s->annots = s->contents = s->page = nullptr;
  // The walk of one page's containers must not end the walk over the pages.
  *flags &= ~edr_walk::kStop;
  return err;
}
