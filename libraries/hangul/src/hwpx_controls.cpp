// The HWPX control element of a run: page numbers, headers and footers with their paragraphs in master-page
// groups, automatic and new numbers, and column definitions with the section change they make.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "edr/edr.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_controls.h"
#include "hangul/pagecontrols.h"
#include "hangul/pagesetup.h"
#include "hwpx_internal.h"
#include "pal/mem.h"
#include "text/utf8.h"

using hwpx_internal::importOf;

namespace {

// Maps an element name to its id in the paragraph namespace. Handlers that need the id on each
// call keep it in a function-local static instead of looking it up again.
uint32_t tag(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Paragraph, name); }

const char *attr(const char **attributes, const char *name) { return HwpML_getAttribute(attributes, name); }

// The index of the value among the names; -1 for any other value.
int32_t indexOf(const char *value, std::initializer_list<const char *> names) {
  if (value == nullptr) return -1;
  int32_t i = 0;
  for (const char *n : names) {
    if (std::strcmp(value, n) == 0) return i;
    ++i;
  }
  return -1;
}

// The user data of the nearest element of the tag at or above the frame, at most n up.
template <class T>
T *nearest(HwpML_ParserFrame *frame, uint32_t id, int n) {
  // The frame itself counts as step 0, so n + 1 frames are looked at. The walk also stops at the
  // root, where the parent is null.
  for (int i = 0; i <= n && frame != nullptr; ++i, frame = HwpML_Parser_parent(frame))
    if (HwpML_Parser_tagId(frame) == id) return hwpx_internal::recordAt<T>(frame, 0);
  return nullptr;
}

// A control's children lie at most three levels below it (ctrl, header, subList, p).
constexpr int kControlDepth = 3;
Hwpx_ControlRecord *controlOf(HwpML_ParserFrame *frame) {
  // Works from the control itself and from elements nested in it, so the handlers below share one
  // record whatever their depth. Null means that no control lies within reach, which they report
  // as an error.
  static const uint32_t id = tag("ctrl");
  return nearest<Hwpx_ControlRecord>(frame, id, kControlDepth);
}

// The character style of a character property, the first property's when the index is out of range.
uint32_t charStyleOf(const Hwpx_Context *c, uint32_t index) {
  // Without character properties the answer is style 0. Otherwise an index such as 9 in a list of
  // 5 falls back to entry 0, so the array is not read past its end.
  if (c->charShapes == nullptr || c->charShapeCount == 0) return 0;
  return c->charShapes[index < c->charShapeCount ? index : 0].styleName;
}

// Guards the later uses of the package's document and the builder's style sheet, which the
// handlers dereference without further checks.
bool usable(const Hwpx_Context *c) { return c != nullptr && c->package != nullptr && c->builder != nullptr; }

// Handles are released through the document, which is reached by the paragraph that ctrlStart
// stored. Clearing the pointer lets headerFooterEnd and ctrlEnd both call this without a double
// release.
void releaseGroup(Hwpx_ControlRecord *r) {
  if (r->masterPage != nullptr && r->paragraph != nullptr) Edr_Obj_releaseHandle(r->paragraph->document, r->masterPage);
  r->masterPage = nullptr;
}

// Frees the size array before the definition that points to it. The pointer is nulled, so colPrEnd
// and then ctrlEnd may both call it.
void freeColumns(Hwpx_ControlRecord *r) {
  if (r->columns == nullptr) return;
  Pal_Mem_free(r->columns->sizes);
  Pal_Mem_free(r->columns);
  r->columns = nullptr;
}

// ---- Page numbers ------------------------------------------------------------------------------------------

void pageNumStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  if (!usable(c) || r == nullptr || r->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_PageNumPos number{};
  int32_t position = indexOf(attr(attributes, "pos"),
                             {"NONE", "TOP_LEFT", "TOP_CENTER", "TOP_RIGHT", "BOTTOM_LEFT", "BOTTOM_CENTER",
                              "BOTTOM_RIGHT", "OUTSIDE_TOP", "OUTSIDE_BOTTOM", "INSIDE_TOP", "INSIDE_BOTTOM"});
  int32_t format = hwpxNumberFormatIndex(attr(attributes, "formatType"));
  // Packs the format into the low bits and the position from bit 8 up. BOTTOM_CENTER is index 5,
  // so with format 0 the word is 0x0500. Unknown names count as 0 in both fields.
  number.attributes =
      static_cast<uint32_t>(format < 0 ? 0 : format) | static_cast<uint32_t>(position < 0 ? 0 : position) << 8;
  // One attribute supplies both sides: a sideChar of "-" puts a dash before and after the number.
  // A missing attribute gives 0 for both.
  number.prefix = number.suffix = Hwpx_firstChar(attr(attributes, "sideChar"));
  number.styleName = charStyleOf(c, c->pageNumberCharShape);
  // The counter is shared with headers and footers and is raised before use, so a page number and
  // a header in the same import do not take the same counter value.
  c->masterPageId++;
  const Hangul_PageDef page = hwpxBuilderPage(c->pageDef);
  HwpML_Parser_checkError(
      frame, Hangul_Edr_createMasterPageForPageNumber(c->package->document, c->builder->sheet, number.styleName, &page,
                                                      r->paragraph->group, c->masterPageId, &number));
}

// ---- Headers and footers -----------------------------------------------------------------------------------

void headerFooterStart(HwpML_ParserFrame *frame, const char **attributes, bool header) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  if (!usable(c) || r == nullptr || r->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Edr *document = c->package->document;
  Edr_StyleSheet *sheet = c->builder->sheet;
  int32_t type = indexOf(attr(attributes, "applyPageType"), {"BOTH", "EVEN", "ODD"});
  uint32_t pageType = type < 0 ? 0 : static_cast<uint32_t>(type);
  c->masterPageId++;
  // The page type sits in the low byte and the counter in the byte above it. With counter 3 and
  // ODD, index 2, the id is 0x0302, or 770.
  uint32_t id = (c->masterPageId << 8 | pageType) & 0xFFFF;
  // Drops a group still held from an earlier header or footer of the same control, whose handle
  // would otherwise be overwritten and lost below.
  releaseGroup(r);
  auto setStyle = header ? Hangul_setHeaderStyleNumber : Hangul_setFooterStyleNumber;
  // The steps depend on each other: the style call yields the master page type that is registered
  // last, and the group must exist before list properties, with the top or bottom page margin, can
  // be applied to it.
  long err = setStyle(document, sheet, r->paragraph->group, pageType, id, &r->masterPageType);
  if (err == 0)
    err = Edr_getMasterPageGroup(document, id, header ? Hangul_Master_Header : Hangul_Master_Footer, &r->masterPage);
  if (err == 0)
    err = header ? Hangul_applyParagraphListPropsToHeaderGroup(document, sheet, r->masterPage, 0, c->pageDef.top)
                 : Hangul_applyParagraphListPropsToFooterGroup(document, sheet, r->masterPage, 0, c->pageDef.bottom);
  if (err == 0) err = Edr_addMasterPageType(document, id, r->masterPageType);
  // After a failure no group stays behind, so pStart refuses to add paragraphs to a half-prepared
  // header.
  if (err != 0) releaseGroup(r);
  HwpML_Parser_checkError(frame, err);
}

void headerStart(HwpML_ParserFrame *frame, const char **attributes) { headerFooterStart(frame, attributes, true); }
void footerStart(HwpML_ParserFrame *frame, const char **attributes) { headerFooterStart(frame, attributes, false); }

void headerFooterEnd(HwpML_ParserFrame *frame) {
  // Closes the group that the start handler opened. A missing group means the start failed or did
  // not run, and that is reported as a value error.
  Hwpx_ControlRecord *r = controlOf(frame);
  if (r == nullptr || r->masterPage == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  releaseGroup(r);
}

void pStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  // The new paragraph's parent is the header or footer group held by the control, not the body
  // text. The group must therefore stay open until the header or footer element ends.
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  if (r == nullptr || r->masterPage == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  HwpML_Parser_checkError(frame, HwpML_Common_createParagraph(c, r->masterPage, p, attributes));
}

// ---- Numbers -----------------------------------------------------------------------------------------------

void autoNumStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_ControlRecord *r = controlOf(frame);
  if (r == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // The number is kept in the control's record, cut to 16 bits. A missing attribute leaves the
  // earlier value in place.
  if (const char *v = attr(attributes, "num")) r->number = static_cast<uint16_t>(HwpML_Util_normalNumber(v));
  int32_t kind = indexOf(attr(attributes, "numType"),
                         {"PAGE", "FOOTNOTE", "ENDNOTE", "PICTURE", "TABLE", "EQUATION", "TOTAL_PAGE"});
  // The kind takes the low four bits and leaves the format above them alone. TABLE, for instance,
  // is index 4. An unknown name changes nothing.
  if (kind >= 0) r->autoNumber = (r->autoNumber & ~0xFu) | static_cast<uint32_t>(kind);
  HwpML_Parser_checkError(frame, 0);
}

void autoNumFormatStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  static const uint32_t runTag = tag("run");
  // The run is exactly three levels up from here (run, ctrl, autoNum, autoNumFormat), which is the
  // limit of the search. Its character index gives the style of the number.
  HwpML_Run *run = nearest<HwpML_Run>(frame, runTag, kControlDepth);
  if (!usable(c) || r == nullptr || run == nullptr || r->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  int32_t format = hwpxNumberFormatIndex(attr(attributes, "type"));
  // The format goes into bits 4 to 11, next to the kind that autoNumStart stored. A word of 0x23
  // means kind 3, PICTURE, with format 2, and is taken apart again by the same shifts below.
  if (format >= 0) r->autoNumber = (r->autoNumber & ~0xFF0u) | static_cast<uint32_t>(format) << 4;
  if (const char *v = attr(attributes, "userChar")) r->userChar = Hwpx_firstChar(v);
  if (const char *v = attr(attributes, "prefixChar")) r->prefixChar = Hwpx_firstChar(v);
  if (const char *v = attr(attributes, "suffixChar")) r->suffixChar = Hwpx_firstChar(v);
  long err = 0;
  // Only a page number shows the page: a caption's table or picture number is not one.
  if ((r->autoNumber & 0xF) == Hwpx_NumberKind_Page)
    err = Hangul_Edr_addPageNumber(c->package->document, c->builder->sheet, charStyleOf(c, run->charIndex),
                                   r->paragraph->group, (r->autoNumber >> 4) & 0xFF, r->prefixChar, r->suffixChar);
  HwpML_Parser_checkError(frame, err);
}

void newNumStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  if (!usable(c) || r == nullptr || r->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // The start value belongs to the paragraph's group and is cut to 16 bits before it is set there.
  auto number = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "num")));
  HwpML_Parser_checkError(
      frame, Hangul_Edr_setPageNumberStart(c->package->document, c->builder->sheet, r->paragraph->group, number));
}

// ---- Columns -----------------------------------------------------------------------------------------------

void colPrStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_ControlRecord *r = controlOf(frame);
  if (r == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // A second definition in the same control replaces the first, so the old one is freed before the
  // pointer is reused.
  freeColumns(r);
  auto *d = static_cast<Hwpx_ColumnDef *>(Pal_Mem_calloc(1, sizeof(Hwpx_ColumnDef)));
  if (d == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  d->id = HwpML_Util_normalNumber(attr(attributes, "id"));
  int32_t kind = indexOf(attr(attributes, "type"), {"NEWSPAPER", "BALANCED_NEWSPAPER", "PARALLEL"});
  int32_t layout = indexOf(attr(attributes, "layout"), {"LEFT", "RIGHT", "MIRROR"});
  d->kind = kind < 0 ? 0 : static_cast<uint32_t>(kind);
  d->layout = layout < 0 ? 0 : static_cast<uint32_t>(layout);
  d->count = HwpML_Util_normalNumber(attr(attributes, "colCount"));
  d->sameSize = HwpML_Util_normalNumber(attr(attributes, "sameSz")) != 0 ? 1 : 0;
  d->sameGap = HwpML_Util_normalNumber(attr(attributes, "sameGap"));
  // A section has at most as many columns as the model's 16-bit counts address.
  if (d->count > Hwpx_MaxListItems) {
    Pal_Mem_free(d);
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // A count of 0 leaves the size array null, and colSzStart then reports an error for a size
  // element. Otherwise the array is zeroed, so sizes missing from the file read as width 0 and gap
  // 0.
  if (d->count > 0) {
    d->sizes = static_cast<Hwpx_ColumnSize *>(Pal_Mem_calloc(d->count, sizeof(Hwpx_ColumnSize)));
    if (d->sizes == nullptr) {
      Pal_Mem_free(d);
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
  }
  // The record gets the definition only after both allocations have succeeded. Until then the
  // local pointer owns it, which is why the error paths above free it themselves.
  r->columns = d;
  HwpML_Parser_checkError(frame, 0);
}

void colSzStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_ControlRecord *r = controlOf(frame);
  if (r == nullptr || r->columns == nullptr || r->columns->sizes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  Hwpx_ColumnDef *d = r->columns;
  // Size elements beyond the declared column count are skipped without an error, since the array
  // has exactly count entries.
  if (d->sizesRead < d->count) {
    d->sizes[d->sizesRead].width = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "width")));
    d->sizes[d->sizesRead].gap = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "gap")));
    d->sizesRead++;
  }
  HwpML_Parser_checkError(frame, 0);
}

long applyColumns(Hwpx_Context *c, Hwpx_ControlRecord *r) {
  Hwpx_ColumnDef *d = r->columns;
  HwpML_Paragraph *p = r->paragraph;
  Edr *document = c->package->document;
  const Hwpx_PageDef &page = c->pageDef;
  // With flag bit 0 set the page's height serves as the line direction in place of its width. The
  // sum is signed and 64 bits wide, so margins larger than the page give a negative value, which
  // later steps treat as 0.
  int64_t available = static_cast<int64_t>((page.flags & 1) != 0 ? page.height : page.width) - page.left - page.right;
  Edr_Style_Columns *columns = nullptr;
  long err = 0;
  uint32_t n = d->count;
  if (n >= 2) {
    bool equal = d->sameSize != 0;
    err = Edr_Style_Columns_create(&columns, static_cast<int32_t>(n), equal ? 1 : 2,
                                   Hangul_Edr_unitsToLength(static_cast<int32_t>(available < 0 ? 0 : available)));
    // One array holds both results: the first n entries are the widths and the next n are the
    // gaps. With three columns, widths[4] is the gap after the second column.
    auto *widths = static_cast<uint32_t *>(Pal_Mem_calloc(2 * n, sizeof(uint32_t)));
    if (err == 0 && widths == nullptr) err = Hwpx_Err_NoMemory;
    if (err == 0) {
      Hwpx_columnWidths(d, available, widths, widths + n);
      for (uint32_t i = 0; i < n; i++) {
        Edr_Style_ColumnPair pair{Hangul_Edr_unsignedUnitsToLength(widths[i]),
                                  Hangul_Edr_unsignedUnitsToLength(widths[n + i])};
        Edr_Style_Columns_fill(columns, static_cast<int32_t>(i), &pair);
      }
    }
    Pal_Mem_free(widths);
  }
  // Fewer than two columns are passed on as a count of 1 without a column style, so a definition
  // with a count of 0 also means a single column.
  if (err == 0 && p != nullptr)
    err = Hangul_Edr_handleNewMulCol(document, p->section, p->group, c->builder->sheet, n < 2 ? 1 : n,
                                     n >= 2 ? columns : nullptr);
  if (columns != nullptr) Edr_Style_Columns_destroy(&columns);
  // A column change that started a new section moves the reading on to it.
  if (err == 0 && p != nullptr && p->section != nullptr && p->section == c->section) {
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(document, p->section, &next);
    if (err == 0 && next != nullptr) {
      // The context gives up its handle on the old section before it takes over the new one. The
      // paragraph gets a plain copy of the same pointer, so the handle must not be released
      // through it as well.
      Edr_Obj_releaseHandle(document, c->section);
      c->section = next;
      p->section = next;
      p->columnChange = 1;
    }
  }
  return err;
}

void colPrEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  Hwpx_ControlRecord *r = controlOf(frame);
  if (r == nullptr) return;
  long err = 0;
  // After an earlier parse error the columns are not applied, but they are still freed below.
  if (!HwpML_Parser_checkError(frame, 0) && usable(c) && r->columns != nullptr) err = applyColumns(c, r);
  freeColumns(r);
  HwpML_Parser_checkError(frame, err);
}

}  // namespace

uint16_t Hwpx_firstChar(const char *value) {
  if (value == nullptr || value[0] == 0) return 0;
  uint32_t cp = 0;
  // Decodes one UTF-8 character. Broken input gives 0, and so does a character above 0xFFFF,
  // because the result has to fit one 16-bit unit.
  if (Ustring_getUtf32FromUtf8(value, &cp) == nullptr) return 0;
  return static_cast<uint16_t>(cp > 0xFFFF ? 0 : cp);
}

void Hwpx_columnWidths(const Hwpx_ColumnDef *d, int64_t available, uint32_t *widths, uint32_t *gaps) {
  uint32_t n = d->count;
  if (n == 0) return;
  uint64_t w = available < 0 ? 0 : static_cast<uint64_t>(available);
  uint64_t sum = 0;
  // The sum covers every width and gap, the last gap included. If it is 0, there are no
  // proportions to scale by, and the equal layout below is used.
  if (d->sameSize == 0)
    for (uint32_t i = 0; i < n; i++) sum += static_cast<uint64_t>(d->sizes[i].width) + d->sizes[i].gap;
  if (d->sameSize != 0 || sum == 0) {
    uint64_t gaps64 = static_cast<uint64_t>(d->sameGap) * (n - 1);
    // Takes the gaps off first and splits the rest, dropping the remainder. For 42520 units, two
    // columns and a gap of 1134, each column gets (42520 - 1134) / 2 = 20693. Gaps that use up the
    // whole width leave columns of 0.
    uint64_t each = gaps64 < w ? (w - gaps64) / n : 0;
    for (uint32_t i = 0; i < n; i++) {
      widths[i] = static_cast<uint32_t>(each);
      gaps[i] = i + 1 < n ? d->sameGap : 0;
    }
    return;
  }
  // Scales the stored sizes to the width at hand. Widths 100 and 90 with a first gap of 10 sum to
  // 200; in 40000 units they become 20000 and 18000 with a gap of 2000. The last column's gap is
  // written as 0.
  for (uint32_t i = 0; i < n; i++) {
    widths[i] = static_cast<uint32_t>(d->sizes[i].width * w / sum);
    gaps[i] = i + 1 < n ? static_cast<uint32_t>(d->sizes[i].gap * w / sum) : 0;
  }
}

void ctrlStart(HwpML_ParserFrame *frame, const char **) {
  auto *r = static_cast<Hwpx_ControlRecord *>(HwpML_Parser_userData(frame));
  static const uint32_t runTag = tag("run");
  auto *run = hwpx_internal::recordOfTag<HwpML_Run>(frame, 1, runTag);
  if (r == nullptr || run == nullptr || run->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Stores the run's paragraph in the control, where the child handlers find it through controlOf.
  // It has to be set before any child is read, as the handlers that add to the document refuse to
  // work without it.
  r->paragraph = run->paragraph;
  HwpML_Parser_checkError(frame, 0);
}

void ctrlEnd(HwpML_ParserFrame *frame) {
  // Last cleanup for the control: it catches a group or column definition that its own end handler
  // did not release, and does nothing where that has already happened.
  auto *r = static_cast<Hwpx_ControlRecord *>(HwpML_Parser_userData(frame));
  if (r == nullptr) return;
  releaseGroup(r);
  freeColumns(r);
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_ctrl_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  // Rows with a null last field are read with this same table, which is how subList and p are
  // found below a header. A paragraph row names its own node, so its content is read with the
  // paragraph table.
  const HwpML_Parser_TableRow rows[] = {
      {tag("pageNum"), pageNumStart, nullptr, nullptr},
      {tag("header"), headerStart, headerFooterEnd, nullptr},
      {tag("footer"), footerStart, headerFooterEnd, nullptr},
      {tag("subList"), nullptr, nullptr, nullptr},
      {tag("p"), pStart, hwpx_internal::finishParagraph<Hwpx_Err_Value>, &tables->nodes[HwpML_Node_Paragraph]},
      {tag("autoNum"), autoNumStart, nullptr, nullptr},
      {tag("autoNumFormat"), autoNumFormatStart, nullptr, nullptr},
      {tag("newNum"), newNumStart, nullptr, nullptr},
      {tag("colPr"), colPrStart, colPrEnd, nullptr},
      {tag("colSz"), colSzStart, nullptr, nullptr},
  };
  return hwpx_internal::fillNode(tables, HwpML_Node_Ctrl, sizeof(Hwpx_ControlRecord), nullptr, rows, next);
}
