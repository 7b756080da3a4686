// Framesets and frames: the records FRAMESET and FRAME build while the document is parsed, the division of
// rows and columns over a frame, and the loading of the frames' pages once the document is built.
#include "html/frames.h"

#include <cstring>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "html/context.h"
#include "html/handlers.h"
#include "html/html.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// Collects the geometry and pages of a frameset document, then creates one child document for each
// frame that has both a page and a group. A frameset is opened with Html_Frames_addFrameset;
// processColsAttr then cuts the area of the current frame into cells and rewinds the cursor to the
// first. The setters write to the frame that current points at, and Html_Frames_nextFrame moves it
// on. Html_Frames_closeFrameset returns to the enclosing set. The order matters: without an open
// set Html_Frames_addFrame adds nothing, and the root frame takes no URL.
constexpr int kMostDigits = 9;  // a tenth digit takes the whole total

Html_Frame *newFrame() {
  auto *f = static_cast<Html_Frame *>(Pal_Mem_calloc(1, sizeof(Html_Frame)));
  if (f == nullptr) return nullptr;
  // Margins start at -1 for "not given", because 0 is a margin that a page can ask for.
  f->marginHeight = f->marginWidth = -1;
  return f;
}

void freeFrame(Html_Frame *f, Edr *document) {
  if (f == nullptr) return;
  Url_destroy(f->url);
  Pal_Mem_free(f->name);
  // A handle goes back to the document it was claimed from; the document passed in is used just
  // for a frame that recorded none.
  if (f->group != nullptr) Edr_Obj_releaseHandle(f->document != nullptr ? f->document : document, f->group);
  Pal_Mem_free(f);
}

int64_t clampTo(int64_t v, int64_t total) { return v < 0 ? 0 : v > total ? total : v; }

// Doubling needs a room of at least 1 to start from; Html_Frames_getDivs starts at 2. On failure
// the old list stays valid and remains the caller's to free.
long push(Html_FrameDiv **list, int32_t *count, int32_t *room, int32_t kind, int64_t value) {
  if (*count == *room) {
    int32_t grown = *room * 2;
    auto *bigger = static_cast<Html_FrameDiv *>(Pal_Mem_realloc(*list, static_cast<size_t>(grown) * sizeof(Html_FrameDiv)));
    if (bigger == nullptr) return Html_Err_NoMemory;
    *list = bigger;
    *room = grown;
  }
  (*list)[(*count)++] = Html_FrameDiv{kind, static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value)};
  return 0;
}

}  // namespace

// The root frame stands for the whole window and belongs to no frameset, so
// Html_Frames_destroyFrames frees it separately. A size of 0 in the load data keeps the default,
// and a negative size counts by its magnitude. On failure *frames is null.
long Html_Frames_createFrames(const Html_AgentLoadData *loadData, Html_Frames **frames) {
  *frames = static_cast<Html_Frames *>(Pal_Mem_calloc(1, sizeof(Html_Frames)));
  if (*frames == nullptr) return Html_Err_NoMemory;
  Html_Frame *root = newFrame();
  if (root == nullptr) {
    Pal_Mem_free(*frames);
    *frames = nullptr;
    return Html_Err_NoMemory;
  }
  root->width = Html_RootFrameWidth;
  root->height = Html_RootFrameHeight;
  if (loadData != nullptr && loadData->width != 0) root->width = loadData->width < 0 ? -loadData->width : loadData->width;
  if (loadData != nullptr && loadData->height != 0)
    root->height = loadData->height < 0 ? -loadData->height : loadData->height;
  (*frames)->root = root;
  (*frames)->current = root;
  return 0;
}

void Html_Frames_destroyFrames(Html_Frames **frames, Edr *document) {
  if (frames == nullptr || *frames == nullptr) return;
  Html_Frames *f = *frames;
  freeFrame(f->root, document);
  if (f->group != nullptr) Edr_Obj_releaseHandle(document, f->group);
  for (Html_Frameset *set = f->first; set != nullptr;) {
    // The link is read before the record that holds it is freed; the inner loop does the same for
    // frames.
    Html_Frameset *next = set->next;
    for (Html_Frame *frame = set->first; frame != nullptr;) {
      Html_Frame *after = frame->next;
      freeFrame(frame, document);
      frame = after;
    }
    Pal_Mem_free(set);
    set = next;
  }
  Pal_Mem_free(f);
  *frames = nullptr;
}

int Html_Frames_checkFrames(const Html_Frames *frames) { return frames != nullptr && frames->isFrameset; }
// True for a frameset document while no set is open, that is, before the first one opens or after
// the outermost one has closed.
int Html_Frames_checkRootFrameset(const Html_Frames *frames) {
  return frames != nullptr && frames->currentSet == nullptr && frames->isFrameset;
}
int Html_Frames_checkBody(const Html_Frames *frames) { return frames != nullptr && frames->hasBody; }

// This and Html_Frames_setBody exclude each other: whichever is called first decides what the
// document is, and the later call changes nothing.
long Html_Frames_setFrame(Html_Frames *frames) {
  if (frames != nullptr && !frames->hasBody) frames->isFrameset = 1;
  return 0;
}
void Html_Frames_setBody(Html_Frames *frames) {
  if (frames != nullptr && !frames->isFrameset) frames->hasBody = 1;
}

// Sets are chained in order of creation whatever their nesting, which lets loading and freeing run
// over a flat list; parent alone records the nesting. The current frame is left as it is, because
// the new set is about to divide it.
long Html_Frames_addFrameset(Html_Frames *frames) {
  auto *set = static_cast<Html_Frameset *>(Pal_Mem_calloc(1, sizeof(Html_Frameset)));
  if (set == nullptr) return Html_Err_NoMemory;
  set->parent = frames->currentSet;
  set->previous = frames->last;
  if (frames->last != nullptr)
    frames->last->next = set;
  else
    frames->first = set;
  frames->last = set;
  frames->currentSet = set;
  return 0;
}

void Html_Frames_closeFrameset(Html_Frames *frames) {
  if (frames == nullptr || frames->currentSet == nullptr) return;
  Html_Frameset *parent = frames->currentSet->parent;
  frames->currentSet = parent;
  if (parent == nullptr) {
    frames->current = frames->root;
    return;
  }
  // The nested frameset filled the enclosing one's frame: the next frame is the current one.
  if (parent->cursor != nullptr) parent->cursor = parent->cursor->next;
  // Null once the enclosing set has no frame left; the setters then do nothing.
  frames->current = parent->cursor;
}

long Html_Frames_addFrame(Html_Frames *frames, int32_t width, int32_t height, int32_t columnKind, int32_t rowKind,
                          int32_t x, int32_t y) {
  Html_Frameset *set = frames->currentSet;
  if (set == nullptr) return 0;
  Html_Frame *f = newFrame();
  if (f == nullptr) return Html_Err_NoMemory;
  f->width = width;
  f->height = height;
  f->columnKind = columnKind;
  f->rowKind = rowKind;
  f->x = x;
  f->y = y;
  f->border = 1;
  // Appends behind the cursor, which is the last frame of the set while processColsAttr adds its
  // cells.
  if (set->cursor != nullptr)
    set->cursor->next = f;
  else
    set->first = f;
  f->previousCursor = set->cursor;
  set->cursor = f;
  frames->current = f;
  return 0;
}

// Past the last frame both cursor and current become null, so the attributes of surplus FRAME tags
// are dropped.
void Html_Frames_nextFrame(Html_Frames *frames) {
  Html_Frameset *set = frames != nullptr ? frames->currentSet : nullptr;
  if (set == nullptr) return;
  if (set->cursor != nullptr) set->cursor = set->cursor->next;
  frames->current = set->cursor;
}

// Takes over the URL on every path: it is stored in the frame or destroyed, and the caller must
// not use it afterwards.
long Html_Frames_setUrl(Html_Frames *frames, Edr_Object *group, Edr *document, Url *url) {
  Html_Frame *f = frames != nullptr ? frames->current : nullptr;
  if (f == nullptr || f == frames->root) {
    Url_destroy(url);
    return 0;
  }
  Edr_Object *claimed = nullptr;
  if (group != nullptr) {
    // Claimed before anything is replaced, so a failed claim leaves the frame with its old page
    // and group.
    long err = Edr_Obj_claimHandle(document, group, &claimed);
    if (err != 0) {
      Url_destroy(url);
      return err;
    }
  }
  Url_destroy(f->url);
  f->url = url;
  // Must come before document is overwritten, because the old handle belongs to the old document.
  if (f->group != nullptr) Edr_Obj_releaseHandle(f->document, f->group);
  f->group = claimed;
  f->document = document;
  return 0;
}

long Html_Frame_setFrameName(Html_Frames *frames, Edr *, const char16_t *text, size_t length) {
  Html_Frame *f = frames != nullptr ? frames->current : nullptr;
  // The first name stays; later ones are ignored.
  if (f == nullptr || f->name != nullptr || text == nullptr) return 0;
  f->name = Html_copyText(text, length);
  return f->name != nullptr ? 0 : Html_Err_NoMemory;
}

void Html_Frames_setMargin(Html_Frames *frames, int32_t value, int width) {
  Html_Frame *f = frames != nullptr ? frames->current : nullptr;
  if (f == nullptr) return;
  (width ? f->marginWidth : f->marginHeight) = value;
}

void Html_Frames_setBorder(Html_Frames *frames, int32_t flag) {
  if (frames != nullptr && frames->current != nullptr) frames->current->border = flag;
}

void Html_Frames_enforceWidth(Html_Frames *frames) {
  Html_Frame *f = frames != nullptr ? frames->current : nullptr;
  // A frame that is relative in either direction is not fixed, so a "*" row also keeps the width
  // free. Html_Frames_enforceHeight applies the same test.
  if (f != nullptr && f->columnKind != Html_Div_Relative && f->rowKind != Html_Div_Relative) f->fixedWidth = 1;
}
void Html_Frames_enforceHeight(Html_Frames *frames) {
  Html_Frame *f = frames != nullptr ? frames->current : nullptr;
  if (f != nullptr && f->columnKind != Html_Div_Relative && f->rowKind != Html_Div_Relative) f->fixedHeight = 1;
}

// Turns a list such as "100,25%,*" into sizes within total. The caller frees the list. For a
// single division count stays 0 although the list holds one entry, and callers read that 0 as "not
// divided".
long Html_Frames_getDivs(const char16_t *text, size_t length, Html_FrameDiv **divisions, int32_t *count,
                         int32_t total) {
  *divisions = nullptr;
  *count = 0;
  int32_t room = 2, n = 0;
  auto *list = static_cast<Html_FrameDiv *>(Pal_Mem_malloc(static_cast<size_t>(room) * sizeof(Html_FrameDiv)));
  if (list == nullptr) return Html_Err_NoMemory;
  // 1. The divisions as written.
  int32_t kind = Html_Div_Absolute;
  int64_t value = 0;
  int digits = 0;
  // Tells whether a division still waits to be stored after the loop; an overlong number that ends
  // the text has been stored already.
  bool open = true;
  long err = 0;
  for (size_t i = 0; i < length && err == 0; i++) {
    char16_t c = text != nullptr ? text[i] : u' ';
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
    if (c == u'%') {
      kind = Html_Div_Percent;
    } else if (c == u'*') {
      kind = Html_Div_Relative;
    } else if (c == u',') {
      // An empty place between commas counts too: "100,,*" gives 100 pixels, 0 pixels and one
      // relative share.
      err = push(&list, &n, &room, kind, value);
      kind = Html_Div_Absolute;
      value = 0;
      digits = 0;
      open = true;
    } else if (c >= u'0' && c <= u'9') {
      if (++digits > kMostDigits) {
        err = push(&list, &n, &room, Html_Div_Absolute, total);
        while (i + 1 < length && text[i + 1] != u',') i++;
        open = false;
        if (i + 1 < length) {
          i++;
          if (err == 0) err = push(&list, &n, &room, Html_Div_Absolute, 0);
          open = true;
        }
        kind = Html_Div_Absolute;
        value = 0;
        digits = 0;
      } else {
        value = value * 10 + (c - u'0');
      }
    }
  }
  if (err == 0 && open) err = push(&list, &n, &room, kind, value);
  if (err != 0) {
    Pal_Mem_free(list);
    return err;
  }
  // 2. One division is the whole.
  if (n == 1) {
    // Whatever was written, a lone division takes the full total. Missing text comes out here as
    // well, since the empty list still yields one division.
    list[0].value = total;
    *divisions = list;
    return 0;
  }
  // 3. The sums, in 64 bits.
  const int64_t T = total < 0 ? 0 : total;
  // A and P are in layout units, 96 pixels making 65536 of them; Pabs holds plain pixels, Q
  // percent and R shares. In 32 bits the product would overflow from 32768 pixels on.
  int64_t A = 0, Pabs = 0, P = 0, Q = 0, R = 0;
  for (int32_t k = 0; k < n; k++) {
    Html_FrameDiv &d = list[k];
    // A bare "*" was read with the value 0 and counts as "1*".
    if (d.kind == Html_Div_Relative && d.value == 0) d.value = 1;
    if (d.kind == Html_Div_Absolute) {
      A += int64_t{d.value} * 65536 / 96;
      Pabs += d.value;
    } else if (d.kind == Html_Div_Percent) {
      P += int64_t{d.value} * T / 100;
      Q += d.value;
    } else {
      R += d.value;
    }
  }
  // With a total of 60000, "50%,*,2*" has P = 30000 and R = 3. The percentage gets 30000, and the
  // remaining 30000 is shared as 10000 and 20000. If fixed sizes and percentages already fill the
  // total, relative divisions get 0 and percentages are taken from what the fixed sizes leave.
  for (int32_t k = 0; k < n; k++) {
    Html_FrameDiv &d = list[k];
    int64_t size = 0;
    // Pixel sizes that fall short keep their proportions: "100,300" in 655360 becomes 163840 and
    // 491520. Where percentages fall short and nothing is relative, the last branch stretches them
    // over the space beside the fixed sizes: "25%,25%" in 60000 gives Q = 50 and 25 * 60000 / 50 =
    // 30000 each.
    if (P == 0 && R == 0 && A >= 1 && A < T) {
      // 4. Pixel sizes stretched to the total.
      size = Pabs > 0 ? T * d.value / Pabs : 0;
    } else if (P < 1 || R > 0 || P >= T - A) {
      // 5.
      if (d.kind == Html_Div_Absolute)
        size = int64_t{d.value} * 65536 / 96;
      else if (d.kind == Html_Div_Percent)
        size = A + P < T ? T * d.value / 100 : A >= T ? 0 : int64_t{d.value} * (T - A) / 100;
      else
        size = A + P < T && R > 0 ? int64_t{d.value} * (T - A - P) / R : 0;
    } else {
      // 6.
      if (d.kind == Html_Div_Absolute)
        size = int64_t{d.value} * 65536 / 96;
      else if (d.kind == Html_Div_Percent)
        size = Q > 0 ? int64_t{d.value} * (T - A) / Q : 0;
    }
    // A fixed size wider than the whole frame is cut to the total here.
    d.value = static_cast<int32_t>(clampTo(size, T));
  }
  *divisions = list;
  *count = n;
  return 0;
}

long Html_Frames_loadFrames(WenaxContext *ctx, Html_Frames *frames) {
  if (frames == nullptr) return 0;
  frames->loading = 1;
  for (Html_Frameset *set = frames->first; set != nullptr; set = set->next) {
    for (Html_Frame *f = set->first; f != nullptr; f = f->next) {
      frames->current = f;
      // 1. The border takes its room, or goes when there is none.
      if (f->border) {
        if (f->width <= Html_FrameBorderSize)
          f->border = 0;
        else
          f->width -= Html_FrameBorderSize;
      }
      if (f->border) {
        if (f->height <= Html_FrameBorderSize)
          f->border = 0;
        else
          f->height -= Html_FrameBorderSize;
      }
      // 2.
      if (f->url == nullptr || f->group == nullptr) continue;
      // 3. Fixed sizes are exact.
      const Html_Frameset *sizing = frames->currentSet != nullptr ? frames->currentSet : frames->first;
      int32_t width = f->width, height = f->height;
      // A negative size tells the child document that the size is fixed. It applies just where the
      // set is divided in that direction, as columns and rows are 0 for a single division.
      if (f->fixedWidth && sizing != nullptr && sizing->columns != 0) width = -width;
      if (f->fixedHeight && sizing != nullptr && sizing->rows != 0) height = -height;
      // 4.
      long err = Html_Edr_createChildDocument(ctx, f->document, Edr_InsertPosition_LastChild, f->group,
                                              width == 0 ? -1 : width, height == 0 ? -1 : height, f->marginWidth,
                                              f->marginHeight, f->border, f->url);
      // The handle was needed as the place of insertion. Clearing the field keeps freeFrame from
      // releasing it a second time.
      Edr_Obj_releaseHandle(f->document, f->group);
      f->group = nullptr;
      // 5.
      if (err == Html_Err_NoMemory || err == Html_Err_Stop) {
        frames->loading = 0;
        return err;
      }
    }
  }
  frames->loading = 0;
  return 0;
}

// ---- Attribute handlers ---------------------------------------------------------------------------------

namespace {

enum : int32_t { kCols = 37, kFrameborder = 58, kNoresize = 91, kRows = 123, kScrolling = 130 };

const char16_t *valueOf(const Html_AttributeArgs *a, int32_t attribute, size_t *n) {
  return Html_findAttribute(a->tagText, a->attributes, attribute, n);
}

// A frameset divides its frame: frames are added row by row and column by column.
long processColsAttr(Html_AttributeArgs *a) {
  Html_Frames *frames = a->pc->frames;
  if (a->tag != Html_Tag_Frameset || frames == nullptr || frames->current == nullptr) return 0;
  // Copied by value, because Html_Frames_addFrame moves current to the new cell while the area is
  // still being read.
  const Html_Frame area = *frames->current;
  size_t cn = 0, rn = 0;
  const char16_t *cols = valueOf(a, kCols, &cn);
  const char16_t *rows = valueOf(a, kRows, &rn);
  if (cols == nullptr && rows == nullptr)
    return Html_Frames_addFrame(frames, area.width, area.height, Html_Div_Absolute, Html_Div_Absolute, area.x, area.y);
  Html_FrameDiv *columnDivs = nullptr, *rowDivs = nullptr;
  int32_t columnCount = 0, rowCount = 0;
  long err = Html_Frames_getDivs(cols, cols != nullptr ? cn : 0, &columnDivs, &columnCount, area.width);
  if (err == 0) err = Html_Frames_getDivs(rows, rows != nullptr ? rn : 0, &rowDivs, &rowCount, area.height);
  if (err == 0 && (columnDivs == nullptr || rowDivs == nullptr)) err = Html_Err_NoMemory;
  if (err == 0) {
    // A count of 0 stands for one undivided direction, whose single entry is still in the list.
    int32_t nc = columnCount > 0 ? columnCount : 1, nr = rowCount > 0 ? rowCount : 1;
    int64_t y = area.y;
    for (int32_t r = 0; r < nr && err == 0; r++) {
      int64_t x = area.x;
      for (int32_t c = 0; c < nc && err == 0; c++) {
        err = Html_Frames_addFrame(frames, columnDivs[c].value, rowDivs[r].value, columnDivs[c].kind, rowDivs[r].kind,
                                   static_cast<int32_t>(x), static_cast<int32_t>(y));
        x += columnDivs[c].value;
      }
      y += rowDivs[r].value;
    }
    if (err == 0 && frames->currentSet != nullptr) {
      // The first FRAME fills the first frame added.
      frames->currentSet->cursor = frames->currentSet->first;
      frames->current = frames->currentSet->first;
      frames->currentSet->columns = columnCount;
      frames->currentSet->rows = rowCount;
    }
  }
  Pal_Mem_free(columnDivs);
  Pal_Mem_free(rowDivs);
  return err;
}

long processRowsAttr(Html_AttributeArgs *) { return 0; }  // read with the columns

long processFrameborderAttr(Html_AttributeArgs *a) {
  if (a->tag != Html_Tag_Frame) return 0;
  size_t n = 0;
  const char16_t *v = valueOf(a, kFrameborder, &n);
  if (v == nullptr || n == 0) return 0;
  // Words other than these four leave the border as it was, which is 1 for a new frame.
  if (Html_isExactKeyword(v, n, "0") || Html_isExactKeyword(v, n, "no"))
    Html_Frames_setBorder(a->pc->frames, 0);
  else if (Html_isExactKeyword(v, n, "1") || Html_isExactKeyword(v, n, "yes"))
    Html_Frames_setBorder(a->pc->frames, 1);
  return 0;
}

long processScrollingAttribute(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = valueOf(a, kScrolling, &n);
  // The length test is needed because Html_isPrefixKeyword accepts an empty value. Prefixes count,
  // so "n" works like "no".
  bool keep = Html_hasAttr(a->tagText, a->attributes, kNoresize) || (v != nullptr && n > 0 && Html_isPrefixKeyword(v, n, "no"));
  if (keep) {
    Html_Frames_enforceWidth(a->pc->frames);
    Html_Frames_enforceHeight(a->pc->frames);
  }
  return 0;
}

}  // namespace

// Html_controlHandler falls back on this table. For COLS and ROWS it is asked by
// processTextareaSize when the tag is not TEXTAREA. Null means that there is no handler.
Html_AttributeHandler Html_frameHandler(int32_t attribute) {
  switch (attribute) {
    case kCols: return processColsAttr;
    case kRows: return processRowsAttr;
    case kFrameborder: return processFrameborderAttr;
    case kScrolling: return processScrollingAttribute;
    default: return nullptr;
  }
}
