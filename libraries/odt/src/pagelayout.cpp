// ODT page layouts and master pages: one entry per page layout, master page and paragraph style that starts
// a master page, their section properties, the header and footer identifiers that the header/footer
// manager resolves, and the look-ups of the section properties a paragraph, the body or a page break starts.
#include "odt/odt.h"
#include "odt/styles.h"
#include "odt_util.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "wordml/schema.h"
#include "wordml/sectpr.h"

namespace {

constexpr uint32_t S = Ooxml_Ns_OdfStyle;
// Units per inch handed to Odt_inchesToUnits: a twip is 1/1440 inch, so half an inch comes out as
// 720.
constexpr int32_t kTwips = 1440;

OdtStylesInfo *stylesInfoOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? info->stylesInfo : nullptr;
}

// The entry that property and header/footer handlers write to. The index is checked against the
// count, so -1 after a reset gives NULL. The pointer leads into the growable array and must not be
// kept across OdtStyles_addPageLayoutStyle, whose realloc may move the entries.
OdtPageLayoutStyle *currentEntry(Drml_Parser *frame) {
  OdtStylesInfo *s = stylesInfoOf(frame);
  if (s == nullptr || s->current < 0 || s->current >= s->pageLayoutCount) return nullptr;
  return &s->pageLayouts[s->current];
}

SectionPr *currentSection(Drml_Parser *frame) {
  OdtPageLayoutStyle *entry = currentEntry(frame);
  return entry != nullptr ? &entry->sectionPr : nullptr;
}

// The index of the entry of that name in reading order, -1 for none.
int32_t findEntry(const OdtStylesInfo *s, const char *name) {
  // A NULL name counts as not found, which lets callers chain look-ups through optional fields
  // such as masterPageName without testing them first. Layouts, master pages and paragraph styles
  // share this one search, and the first entry with the name wins.
  if (s == nullptr || name == nullptr) return -1;
  for (int32_t i = 0; i < s->pageLayoutCount; i++)
    if (odt::equals(s->pageLayouts[i].name, name)) return i;
  return -1;
}

// Releases what an entry owns but not the entry itself, which lies inside the array. It serves
// both a half-built entry and the final clean-up; replaced texts are set to NULL so that no stale
// pointer stays behind.
void destroyEntry(OdtPageLayoutStyle *e) {
  for (char **text : {&e->name, &e->pageLayoutName, &e->masterPageName, &e->nextStyleName}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
  SectionPr_finalise(&e->sectionPr);
}

// A length attribute in twips into a field, with its presence bit.
void twipsInto(const char **attributes, const char *name, int32_t *field, SectionPr *s, uint32_t bit) {
  int32_t v = 0;
  // An absent or unconvertible length leaves both the field and its bit as they were, so an
  // earlier value survives.
  if (!Odt_inchesToUnits(attributes, nullptr, name, &v, kTwips)) return;
  *field = v;
  s->flags |= bit;
}

// "header_normal" and the like followed by a master page name; NULL when memory runs out.
char *identifier(const char *prefix, const char *name) {
  // There is no separator: "header_normal" and "Standard" give "header_normalStandard", 13 + 8
  // characters plus the terminator, so 22 bytes. A NULL name yields the prefix alone.
  size_t a = Pal_strlen(prefix), b = name != nullptr ? Pal_strlen(name) : 0;
  auto *text = static_cast<char *>(Pal_Mem_malloc(a + b + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, prefix, a);
  if (b > 0) std::memcpy(text + a, name, b);
  text[a + b] = 0;
  return text;
}

// Builds the identifier, stores it in the given slot and frees the temporary text on success and
// failure alike, so callers have nothing to release.
long setIdentifier(SectionPr *s, const char *prefix, const char *name, int32_t slot) {
  char *id = identifier(prefix, name);
  if (id == nullptr) return Odt_Err_NoMemory;
  long err = SectionPr_setHeaderFooterRelIds(s, id, slot);
  Pal_Mem_free(id);
  return err;
}

// A master page may name itself as its next one: the identifier is copied before its slot is replaced.
long copyIdentifier(SectionPr *s, const SectionPr *from, int32_t slot) {
  // An empty source slot is no error and leaves the target slot untouched.
  if (from->references[slot] == nullptr) return 0;
  char *id = odt::copy(from->references[slot]);
  if (id == nullptr) return Odt_Err_NoMemory;
  long err = SectionPr_setHeaderFooterRelIds(s, id, slot);
  Pal_Mem_free(id);
  return err;
}

// The default (or even-page) slot: the default one unless it is filled.
int32_t defaultSlot(const SectionPr *s, int32_t defaultRef, int32_t evenRef) {
  return s->references[defaultRef] == nullptr ? defaultRef : evenRef;
}

// Assigns the identifiers for a plain header or footer. Without a next master the text fills the
// default slot, or the even one if the default is taken. With a next master this page is treated
// as a first page, so its own text goes to the first slot and the remaining slots are settled from
// the next master.
long normalHeaderFooter(OdtStylesInfo *styles, OdtPageLayoutStyle *master, bool footer) {
  const char *prefix = footer ? "footer_normal" : "header_normal";
  int32_t first = footer ? SectionPr_FirstFooter : SectionPr_FirstHeader;
  int32_t byDefault = footer ? SectionPr_DefaultFooter : SectionPr_DefaultHeader;
  int32_t even = footer ? SectionPr_EvenFooter : SectionPr_EvenHeader;
  SectionPr *s = &master->sectionPr;
  if (master->nextStyleName == nullptr) return setIdentifier(s, prefix, master->name, defaultSlot(s, byDefault, even));
  // The next master may stand later in the document and not be an entry yet; next is then NULL and
  // the fallback below applies.
  int32_t found = findEntry(styles, master->nextStyleName);
  const OdtPageLayoutStyle *next = found >= 0 ? &styles->pageLayouts[found] : nullptr;
  // This must come before the test of the next master's slots: when a master names itself, s and
  // next->sectionPr are the same object and the test sees what was stored here.
  long err = setIdentifier(s, prefix, master->name,
                           s->references[first] == nullptr ? first : defaultSlot(s, byDefault, even));
  if (err != 0) return err;
  // The pages after the first take the next master's headers when it has been read; otherwise they are
  // named after it, to be found when the header/footer manager reads the master pages.
  if (next != nullptr && (next->sectionPr.references[byDefault] != nullptr || next->sectionPr.references[even] != nullptr)) {
    err = copyIdentifier(s, &next->sectionPr, byDefault);
    if (err == 0) err = copyIdentifier(s, &next->sectionPr, even);
    return err;
  }
  err = setIdentifier(s, prefix, master->name, byDefault);
  if (err == 0) err = setIdentifier(s, prefix, master->nextStyleName, even);
  return err;
}

// Applies a master page and its layout together: the layout carries the master's name as its revision id and
// the master's headers and footers, and becomes current.
SectionPr *applyMasterPageLayout(OdtStylesInfo *styles, int32_t master, int32_t layout) {
  // Either index may be -1. With both missing nothing is current any more; with one missing the
  // other entry supplies both the section and the revision name.
  if (master < 0 && layout < 0) {
    styles->current = -1;
    return nullptr;
  }
  OdtPageLayoutStyle *m = master >= 0 ? &styles->pageLayouts[master] : nullptr;
  OdtPageLayoutStyle *l = layout >= 0 ? &styles->pageLayouts[layout] : nullptr;
  OdtPageLayoutStyle *result = l != nullptr ? l : m;
  const char *revision = m != nullptr ? m->name : l->name;
  if (SectionPr_setRsidSect(&result->sectionPr, revision) != 0) return nullptr;
  if (m != nullptr && l != nullptr && SectionPr_applyHdrFtrRef(&m->sectionPr, &l->sectionPr) != 0) return nullptr;
  // Moved only after both calls succeed, so a failure returns NULL with the previous entry still
  // current. Later calls to OdtStyles_findNextPageLayoutPr and OdtStyles_setPageLayoutBgCol start
  // from this index.
  styles->current = l != nullptr ? layout : master;
  return &result->sectionPr;
}

}  // namespace

void OdtStyles_destroyPageLayouts(OdtStylesInfo *styles) {
  if (styles == nullptr) return;
  for (int32_t i = 0; i < styles->pageLayoutCount; i++) destroyEntry(&styles->pageLayouts[i]);
  Pal_Mem_free(styles->pageLayouts);
  styles->pageLayouts = nullptr;
  // Zero count and capacity with a NULL array are a valid empty state: the next odt::grow
  // allocates afresh.
  styles->pageLayoutCount = styles->pageLayoutCapacity = 0;
  styles->current = -1;
}

// Records one entry for a page layout, a master page or a paragraph style. A style without a
// master page name, or a master page without a layout name, adds nothing. Names are copied, so the
// attributes need not outlive the call.
void OdtStyles_addPageLayoutStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtStylesInfo *styles = stylesInfoOf(frame);
  const char *name = odt::attr(attributes, "style:name");
  if (styles == nullptr || name == nullptr) return;
  bool style = Odt_is(frame, S, "style"), master = Odt_is(frame, S, "master_page");
  const char *masterName = style ? odt::attr(attributes, "style:master-page-name") : nullptr;
  const char *layoutName = master ? odt::attr(attributes, "style:page-layout-name") : nullptr;
  const char *nextName = master ? odt::attr(attributes, "style:next-style-name") : nullptr;
  if ((style && masterName == nullptr) || (master && layoutName == nullptr)) return;
  if (!style && !master && !Odt_is(frame, S, "page_layout")) return;
  // Room is made before the entry's address is taken, because growing may move the whole array.
  if (Drml_Parser_checkError(frame, odt::grow(&styles->pageLayouts, styles->pageLayoutCount, &styles->pageLayoutCapacity,
                                              OdtStyles_GrowStep)))
    return;
  // The slot just past the counted entries. Memory from realloc is not initialised, so it is
  // cleared first; odt::replace frees the old pointer in each field and would otherwise free
  // garbage.
  OdtPageLayoutStyle *e = &styles->pageLayouts[styles->pageLayoutCount];
  *e = OdtPageLayoutStyle{};
  SectionPr_initialise(&e->sectionPr);
  long err = odt::replace(&e->name, name);
  if (err == 0) err = odt::replace(&e->masterPageName, masterName);
  if (err == 0) err = odt::replace(&e->pageLayoutName, layoutName);
  if (err == 0) err = odt::replace(&e->nextStyleName, nextName);
  if (err != 0) {
    destroyEntry(e);
    Drml_Parser_checkError(frame, err);
    return;
  }
  // Counted only once every copy has succeeded, so a failed entry is destroyed above without any
  // look-up having been able to find it.
  styles->pageLayoutCount++;
  // A paragraph style does not become current, so properties read afterwards still go to the
  // latest layout or master page.
  if (!style) styles->current = styles->pageLayoutCount - 1;
}

void OdtStyles_parsePageLayoutPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtPageLayoutStyle *entry = currentEntry(frame);
  if (entry == nullptr || attributes == nullptr) return;
  SectionPr *s = &entry->sectionPr;
  const char *background = odt::attr(attributes, "fo:background-color");
  // Absent and "transparent" both leave the background unset, and OdtStyles_setPageLayoutBgCol
  // then adds no property.
  if (background != nullptr && !odt::equals(background, "transparent")) {
    int32_t isAuto = 0, rgb = 0;
    Schema_ParseSt_hexColor(odt::colourText(background), &isAuto, &rgb);
    entry->backgroundRgb = static_cast<uint32_t>(rgb) & 0xFFFFFF;
    entry->backgroundSet = 1;
  }
  twipsInto(attributes, "fo:page-width", &s->pageWidth, s, SectionPr_PageWidth);
  twipsInto(attributes, "fo:page-height", &s->pageHeight, s, SectionPr_PageHeight);
  // The margins have to be read before the header and footer styles: OdtStyles_parseHeaderFooterPr
  // may enlarge the top or bottom one, and reading it here afterwards would overwrite the enlarged
  // value.
  twipsInto(attributes, "fo:margin-top", &s->marginTop, s, SectionPr_MarginTop);
  twipsInto(attributes, "fo:margin-left", &s->marginLeft, s, SectionPr_MarginLeft);
  twipsInto(attributes, "fo:margin-bottom", &s->marginBottom, s, SectionPr_MarginBottom);
  twipsInto(attributes, "fo:margin-right", &s->marginRight, s, SectionPr_MarginRight);
  if (const char *mode = odt::attr(attributes, "style:writing-mode")) {
    if (Pal_strstr(mode, "rl") != nullptr)
      s->switches |= SectionPr_RightToLeft;
    else
      s->switches &= ~static_cast<uint32_t>(SectionPr_RightToLeft);
    // The bit in flags says that a direction was given, the one in switches says which. An
    // explicit "lr-tb" therefore differs from no writing mode at all.
    s->flags |= SectionPr_RightToLeft;
  }
}

void OdtStyles_parseHeaderFooterPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  SectionPr *s = currentSection(frame);
  int32_t height = 0;
  if (s == nullptr || !Odt_inchesToUnits(attributes, nullptr, "fo:min-height", &height, kTwips)) return;
  bool dynamic = odt::equals(odt::attr(attributes, "style:dynamic-spacing"), "true");
  bool header = Odt_parentIs(frame, S, "header_style"), footer = Odt_parentIs(frame, S, "footer_style");
  if (!header && !footer) return;
  // References pick the header or footer fields once, so the arithmetic below serves both.
  int32_t &distance = header ? s->headerDistance : s->footerDistance;
  int32_t &margin = header ? s->marginTop : s->marginBottom;
  uint32_t distanceBit = header ? SectionPr_HeaderDistance : SectionPr_FooterDistance;
  uint32_t marginBit = header ? SectionPr_MarginTop : SectionPr_MarginBottom;
  if (dynamic) {
    // The old margin has to be saved as the distance before it grows. With a top margin of 1440
    // and a height of 720, the header distance becomes 1440 and the margin 2160. Each further call
    // would add its height again.
    distance = margin;
    int64_t grown = static_cast<int64_t>(margin) + height;
    // The sum is formed in 64 bits and clamped, since two large 32-bit lengths could overflow.
    margin = grown > INT32_MAX ? INT32_MAX : grown < INT32_MIN ? INT32_MIN : static_cast<int32_t>(grown);
    s->flags |= marginBit;
  } else {
    distance = height;
  }
  s->flags |= distanceBit;
}

void OdtStyles_parsePageColumns(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  SectionPr *s = currentSection(frame);
  if (s == nullptr) return;
  const char *count = odt::attr(attributes, "fo:column-count");
  // A missing count gives 0 and a negative one is raised to 0.
  long n = count != nullptr ? Pal_strtol(count, nullptr, 10) : 0;
  s->colsNum = n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  int32_t gap = 0;
  // A common gap marks the columns as equally wide. Without one, colsSpace keeps its value and the
  // single columns bring their own widths and spacing through OdtStyles_parsePageColumn.
  s->equalWidth = Odt_inchesToUnits(attributes, nullptr, "fo:column-gap", &gap, kTwips) ? 1 : 0;
  if (s->equalWidth) s->colsSpace = gap;
  // Cleared for the new set of columns; OdtStyles_parsePageColumnSep sets it again, so it has to
  // run after this handler.
  s->separator = 0;
  s->flags |= SectionPr_Columns;
}

void OdtStyles_parsePageColumn(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  SectionPr *s = currentSection(frame);
  if (s == nullptr) return;
  int32_t width = 0;
  const char *relative = odt::attr(attributes, "style:rel-width");
  size_t n = relative != nullptr ? Pal_strlen(relative) : 0;
  // A relative width such as "4536*" is read up to the asterisk and its number used as it stands.
  // Text without the asterisk is converted as a length, and failure there means width 0.
  if (n > 0 && relative[n - 1] == '*') {
    long v = Pal_strtol(relative, nullptr, 10);
    width = v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v);
  } else if (!Odt_inchesToUnits(attributes, relative, nullptr, &width, kTwips)) {
    width = 0;
  }
  int32_t start = 0, end = 0;
  if (!Odt_inchesToUnits(attributes, nullptr, "fo:start-indent", &start, kTwips)) start = 0;
  if (!Odt_inchesToUnits(attributes, nullptr, "fo:end-indent", &end, kTwips)) end = 0;
  // The indents lie inside the column's width, so they are taken off it. Width 4536 with start 0
  // and end 360 leaves 4176; indents wider than the column give 0 instead of a negative width.
  int64_t net = static_cast<int64_t>(width) - start - end;
  int32_t columnWidth = net < 0 ? 0 : net > INT32_MAX ? INT32_MAX : static_cast<int32_t>(net);
  // The space after a column is twice its end indent, so 360 gives 720. The next column's start
  // indent is not consulted here.
  int64_t after = end > 0 ? 2 * static_cast<int64_t>(end) : 0;
  Drml_Parser_checkError(frame, SectionPr_Cols_addCol(s, after > INT32_MAX ? INT32_MAX : static_cast<int32_t>(after),
                                                      columnWidth));
}

void OdtStyles_parsePageColumnSep(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  SectionPr *s = currentSection(frame);
  if (s == nullptr) return;
  s->separator = 1;
  s->flags |= SectionPr_Columns;
}

// Fills the header or footer slot of the current master page, which OdtStyles_addPageLayoutStyle
// must have made current beforehand. First and left variants map straight to the first and even
// slots; plain ones go through normalHeaderFooter because their slots depend on the next master.
// An element of another name leaves err at 0.
void OdtStyles_headerFooter(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtStylesInfo *styles = stylesInfoOf(frame);
  OdtPageLayoutStyle *master = currentEntry(frame);
  if (styles == nullptr || master == nullptr) return;
  SectionPr *s = &master->sectionPr;
  long err = 0;
  if (Odt_is(frame, S, "header_first"))
    err = setIdentifier(s, "header_first", master->name, SectionPr_FirstHeader);
  else if (Odt_is(frame, S, "footer_first"))
    err = setIdentifier(s, "footer_first", master->name, SectionPr_FirstFooter);
  else if (Odt_is(frame, S, "header_left"))
    err = setIdentifier(s, "header_left", master->name, SectionPr_EvenHeader);
  else if (Odt_is(frame, S, "footer_left"))
    err = setIdentifier(s, "footer_left", master->name, SectionPr_EvenFooter);
  else if (Odt_is(frame, S, "header"))
    err = normalHeaderFooter(styles, master, false);
  else if (Odt_is(frame, S, "footer"))
    err = normalHeaderFooter(styles, master, true);
  Drml_Parser_checkError(frame, err);
}

// Follows style to master page to layout by name and makes the result current. An unknown style or
// master returns NULL and keeps the current entry.
SectionPr *OdtStyles_findPageLayoutPr(Drml_Parser *frame, const char *paragraphStyleName) {
  OdtStylesInfo *styles = stylesInfoOf(frame);
  int32_t style = findEntry(styles, paragraphStyleName);
  // Also covers a NULL styles pointer, for which findEntry returns -1, so the next line may
  // dereference it.
  if (style < 0) return nullptr;
  int32_t master = findEntry(styles, styles->pageLayouts[style].masterPageName);
  if (master < 0) return nullptr;
  int32_t layout = findEntry(styles, styles->pageLayouts[master].pageLayoutName);
  // The layout may be -1 here; the master page's own section properties are then returned.
  return applyMasterPageLayout(styles, master, layout);
}

SectionPr *OdtStyles_findDefaultPageLayoutPr(Drml_Parser *frame) {
  OdtStylesInfo *styles = stylesInfoOf(frame);
  if (styles == nullptr) return nullptr;
  int32_t master = -1;
  // Only master pages carry a pageLayoutName, so a filled one identifies them. The loop ends at
  // the first hit because master is no longer negative.
  for (int32_t i = 0; i < styles->pageLayoutCount && master < 0; i++)
    if (styles->pageLayouts[i].pageLayoutName != nullptr) master = i;
  // The first master page's own layout; a master whose layout is not among the entries takes the first other
  // entry, as it was read.
  int32_t layout = master >= 0 ? findEntry(styles, styles->pageLayouts[master].pageLayoutName) : -1;
  // With no master page at all, i != master holds for every index and entry 0 is taken. If the
  // master page is the sole entry, layout stays -1 and the master stands alone.
  for (int32_t i = 0; i < styles->pageLayoutCount && layout < 0; i++)
    if (i != master) layout = i;
  return applyMasterPageLayout(styles, master, layout);
}

// Steps from the current layout to the one that follows it. If layout "pm1" belongs to master
// "First", whose next is "Standard" with layout "pm2", the call returns the section of "pm2" and
// makes it current, so a further call continues from there. When any link is missing it returns
// NULL and the current entry stays.
SectionPr *OdtStyles_findNextPageLayoutPr(Drml_Parser *frame) {
  OdtStylesInfo *styles = stylesInfoOf(frame);
  OdtPageLayoutStyle *current = currentEntry(frame);
  // A non-NULL entry also proves that styles is not NULL, since both come from the same look-up.
  if (current == nullptr) return nullptr;
  int32_t master = -1;
  // The current entry is normally a layout, which holds no link to its master, so the first master
  // page that uses it is searched for.
  for (int32_t i = 0; i < styles->pageLayoutCount && master < 0; i++)
    if (odt::equals(styles->pageLayouts[i].pageLayoutName, current->name)) master = i;
  if (master < 0 || styles->pageLayouts[master].nextStyleName == nullptr) return nullptr;
  int32_t next = findEntry(styles, styles->pageLayouts[master].nextStyleName);
  if (next < 0) return nullptr;
  int32_t layout = findEntry(styles, styles->pageLayouts[next].pageLayoutName);
  if (layout < 0) return nullptr;
  return applyMasterPageLayout(styles, next, layout);
}

// Reads the current entry, so one of the look-ups above has to select the layout first. No entry,
// rule or background is a success that leaves the rule unchanged.
long OdtStyles_setPageLayoutBgCol(Drml_Parser *frame, Edr_StyleRule *rule) {
  OdtPageLayoutStyle *entry = currentEntry(frame);
  if (entry == nullptr || rule == nullptr || !entry->backgroundSet) return 0;
  Edr_Style_Color colour;
  // The colour moves up one byte to make room for an opaque alpha: 0xFFCC00 becomes 0xFFCC00FF.
  Edr_Style_Color_setRgba(&colour, entry->backgroundRgb << 8 | 0xFF);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BackgroundColor, &colour);
  long err = Edr_StyleRule_addProperty(rule, &p);
  // The local property is destroyed whether or not adding it succeeded; err carries the outcome
  // past the clean-up.
  Edr_Style_destroyProperty(&p);
  return err;
}
