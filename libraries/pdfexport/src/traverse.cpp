// The generic page walk: pages, their containers' clips, and the display objects drawn as content items.
#include "pdfexport/traverse.h"

#include <atomic>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/thread.h"
#include "pdfexport/annot.h"
#include "pdfexport/contents.h"
#include "pdfexport/gradient.h"
#include "pdfexport/image.h"
#include "pdfexport/structure.h"
#include "pdfexport/text.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace {

// Text, links, images and gradients are drawn by this library's own writers; worksheet grids join when
// their writer installs a table that carries them.
constexpr PdfExport_WalkHooks kDefaultHooks = {PdfExport_drawText,      PdfExport_processLinks,     PdfExport_drawImage,
                                               PdfExport_drawImageFill, PdfExport_drawGradientFill, nullptr};

std::atomic<const PdfExport_WalkHooks *> walkHooks{&kDefaultHooks};

constexpr int32_t kUnit = 0x10000;
constexpr int kFill = 0;
constexpr int kStroke = 1;

uint32_t rgba(Edr_Style_Color c) { return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24; }

int32_t pageHeight(const DisplayCont *root) { return root == nullptr ? 0 : -root->box.y0; }

struct PathHolder {
  Wasp_Path *path = nullptr;
  ~PathHolder() { Wasp_Path_destroy(path); }
};

Wasp_Point offsetOf(const Edr_Layout_StaticObject *o) { return {o->offsetX, o->offsetY}; }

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
    moved.path = PdfExport_createTransformedPathFromPath(s->root, line.path, o->transform, offsetOf(o));
    if (moved.path == nullptr) return pdf_export::kNoMemory;
    err = PdfExportContents_addStrokedPath(s->context, s->contents, moved.path, &style);
  }
  return err;
}

long drawPath(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const Edr_Layout_PathPart &part = o->u.path;
  if (part.path == nullptr) return 0;
  PathHolder moved;
  moved.path = PdfExport_createTransformedPathFromPath(s->root, part.path, o->transform, offsetOf(o));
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
  PathHolder rect, moved;
  long err = Wasp_Path_create(&rect.path, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_box(rect.path, &b);
  if (err != 0) return err;
  moved.path = PdfExport_createTransformedPathFromPath(s->root, rect.path, o->transform, offsetOf(o));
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
  moved.path = PdfExport_createTransformedPathFromPath(s->root, path, w->object->transform, offsetOf(w->object));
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
  Wasp_Path_clear(w->scratch);
  long err = Wasp_Path_moveTo(w->scratch, corners[0].x, corners[0].y);
  for (int i = 1; i < 4 && err == 0; ++i) err = Wasp_Path_lineTo(w->scratch, corners[i].x, corners[i].y);
  if (err != 0) return err;
  PathHolder moved;
  moved.path = PdfExport_createTransformedPathFromPath(s->root, w->scratch, w->object->transform, offsetOf(w->object));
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
  return hooks->compactTableQuads(&o->u.compactTable, drawQuad, &w);
}

long traverseStaticObjs(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
                        uint32_t *) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  if (++s->visited >= pdf_walk::kYieldEvery) {
    Pal_Thread_yield();
    s->visited = 0;
  }
  if (o->flags & edr_layout_flag::kHidden) return 0;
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
    moved.path = PdfExport_createTransformedPathFromPath(s->root, c->path, c->transform, {c->offsetX, c->offsetY});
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

long writePage(PdfExportTraversalState *s, Edr_Layout_Page *page, uint32_t *flags) {
  PdfExportContext *ctx = s->context;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &s->page);
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Contents, &s->contents);
  if (err != 0) return err;
  s->root = Edr_Layout_getPageBase(page);
  if (s->root == nullptr) return pdf_export::kNullArgument;
  err = PdfExportPage_setDimensions(ctx, s->page, s->root->box.x1, -s->root->box.y0);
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

}  // namespace

void PdfExport_installWalkHooks(const PdfExport_WalkHooks *hooks) { walkHooks.store(hooks); }

const PdfExport_WalkHooks *PdfExport_defaultWalkHooks(void) { return &kDefaultHooks; }

Wasp_Path *PdfExport_createTransformedPathFromPath(const DisplayCont *root, const Wasp_Path *path,
                                                   const Wasp_Transform *transform, Wasp_Point offset) {
  if (path == nullptr) return nullptr;
  Wasp_Transform t = transform != nullptr ? *transform : Wasp_Transform{kUnit, 0, 0, kUnit, 0, 0};
  // Offsets and page heights are both within the page store's range; wider sums wrap as the renderer's do.
  t.tx = static_cast<int32_t>(static_cast<uint32_t>(t.tx) + static_cast<uint32_t>(offset.x));
  t.ty = static_cast<int32_t>(static_cast<uint32_t>(t.ty) + static_cast<uint32_t>(offset.y) +
                              static_cast<uint32_t>(pageHeight(root)));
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
