// The 16 HWPX namespace slots with their URIs and sorted element names, the prefix table that binds declared
// prefixes to slots, and tag ids computed from a qualified name.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "hangul/hwpx_parser.h"
#include "pal/mem.h"

namespace {

// Maps the qualified names of HWPX elements to numeric tag ids. Owpml_processXmlns binds each
// declared prefix to the slot of its namespace URI; a lookup then splits a name at its last colon,
// finds the slot by the prefix and the local name by binary search in that slot's list, and joins
// slot and position into the id. The position is therefore part of the id, and a name inserted
// into a list shifts the ids of those after it. The lists are constant, while the prefix table
// belongs to the caller and owns its strings.
constexpr const char *kApp[] = {"CaretPosition", "HWPApplicationSetting"};
constexpr const char *kCore[] = {"color", "endPt",     "fillBrush", "gradation", "img",       "intent", "left",
                                 "next",  "prev",      "pt",        "pt0",       "pt1",       "pt2",    "pt3",
                                 "right", "rotMatrix", "scaMatrix", "startPt",   "transMatrix", "winBrush"};
constexpr const char *kHead[] = {
    "align",          "autoSpacing", "backSlash",   "beginNum",     "bold",           "border",
    "borderFill",     "borderFills", "bottomBorder", "breakSetting", "bullet",         "bullets",
    "charPr",         "charProperties", "compatibleDocument", "diagonal", "docOption", "font",
    "fontRef",        "fontface",    "fontfaces",   "head",         "heading",        "italic",
    "leftBorder",     "lineSpacing", "margin",      "numbering",    "numberings",     "offset",
    "paraHead",       "paraPr",      "paraProperties", "ratio",     "refList",        "relSz",
    "rightBorder",    "slash",       "spacing",     "strikeout",    "style",          "styles",
    "tabProperties",  "topBorder",   "trackchageConfig", "underline"};
constexpr const char *kParagraph[] = {
    "arc",        "autoNum",      "autoNumFormat", "case",        "cellAddr",     "cellMargin",   "cellSpan",
    "cellSz",     "chart",        "colPr",         "colSz",       "container",    "ctrl",         "curSz",
    "curve",      "default",      "drawText",      "effects",     "ellipse",      "endNotePr",    "equation",
    "flip",       "footNotePr",   "footer",        "fwSpace",     "grid",         "header",       "imgClip",
    "imgDim",     "imgRect",      "inMargin",      "line",        "lineBreak",    "lineNumberShape", "lineShape",
    "lineseg",    "linesegarray", "margin",        "markpenBegin", "markpenEnd",  "newNum",       "noteLine",
    "noteSpacing", "numbering",   "offset",        "orgSz",       "outMargin",    "p",            "pageBorderFill",
    "pageNum",    "pagePr",       "pic",           "placement",   "polygon",      "pos",          "rect",
    "renderingInfo", "rotationInfo", "run",        "script",      "secPr",        "seg",          "shadow",
    "shapeComment", "startNum",   "subList",       "switch",      "sz",           "t",            "tab",          "tbl",
    "tc",         "textMargin",   "tr",            "visibility"};
constexpr const char *kSection[] = {"sec"};
constexpr const char *kVersion[] = {"HCFVersion"};
constexpr const char *kChart[] = {
    "area3DChart",   "areaChart",      "axId",          "axPos",        "backWall",       "bar3DChart",
    "barChart",      "barDir",         "bubble3D",      "bubbleChart",  "builtInUnit",    "cat",
    "catAx",         "chart",          "chartSpace",    "custUnit",     "dLblPos",        "dLbls",
    "dPt",           "delete",         "depthPercent",  "dispUnits",    "doughnutChart",  "explosion",
    "f",             "firstSliceAng",  "formatCode",    "gapWidth",     "gradFill",       "grouping",
    "h",             "hPercent",       "hiLowLines",    "idx",          "invertIfNegative", "layout",
    "legend",        "legendPos",      "line3DChart",   "lineChart",    "ln",             "logBase",
    "majorGridlines", "majorTickMark", "majorUnit",     "manualLayout", "marker",         "max",
    "min",           "noFill",         "numCache",      "numFmt",       "numLit",         "numRef",
    "ofPieChart",    "orientation",    "overlap",       "perspective",  "pie3DChart",     "pieChart",
    "plotArea",      "pt",             "ptCount",       "rAngAx",       "radarChart",     "radarStyle",
    "rich",          "rotX",           "rotY",          "scaling",      "scatterChart",   "scatterStyle",
    "ser",           "shape",          "showBubbleSize", "showCatName", "showLeaderLines", "showLegendKey",
    "showPercent",   "showSerName",    "showVal",       "spPr",         "stockChart",     "strCache",
    "strLit",        "strRef",         "style",         "surface3DChart", "surfaceChart", "symbol",
    "tickLblPos",    "title",          "tx",            "txPr",         "upDownBars",     "userShapes",
    "v",             "val",            "valAx",         "varyColors",   "view3D",         "w",
    "x",             "xMode",          "xVal",          "y",            "yMode",          "yVal"};
constexpr const char *kOpf[] = {"item", "itemref", "language", "manifest", "meta", "metadata", "package", "spine",
                                "title"};
constexpr const char *kConfig[] = {"configItem", "configItemSet"};

// Adding or dropping a name in one of these three lists stops the build here, since it would also
// move the tag ids of the names that follow.
static_assert(std::size(kHead) == 46 && std::size(kParagraph) == 75 && std::size(kChart) == 108);

// True when the list rises strictly in unsigned byte order, the order that strcmp uses in the
// lookup. Capitals and digits come before small letters, so "fontRef" stands before "fontface" and
// "pie3DChart" before "pieChart".
constexpr bool sortedByBytes(const char *const *names, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    const char *a = names[i - 1];
    const char *b = names[i];
    size_t k = 0;
    while (a[k] != 0 && a[k] == b[k]) ++k;
    // Equal names both end at the terminator, and 0 >= 0 rejects them, so duplicates fail as well.
    // A name that is the start of the next one passes: "lineseg" ends where "linesegarray" has an
    // "a".
    if (static_cast<unsigned char>(a[k]) >= static_cast<unsigned char>(b[k])) return false;
  }
  return true;
}
// The section and version lists are left out because a single name is always in order.
static_assert(sortedByBytes(kApp, std::size(kApp)) && sortedByBytes(kCore, std::size(kCore)) &&
              sortedByBytes(kHead, std::size(kHead)) && sortedByBytes(kParagraph, std::size(kParagraph)) &&
              sortedByBytes(kChart, std::size(kChart)) && sortedByBytes(kOpf, std::size(kOpf)) &&
              sortedByBytes(kConfig, std::size(kConfig)),
              "binary search needs every list in byte order");

// Takes the count from the array's type, so it cannot drift from the list.
template <size_t N>
constexpr Owpml_NameTable table(const char *const (&names)[N]) {
  return {static_cast<uint32_t>(N), names};
}

// Indexed by slot, in the same order as kUris: the paragraph list is entry 6 in both. A slot with
// a null list can still have a prefix bound to it, but its elements get no id of their own.
constexpr Owpml_NameTable kNames[Owpml_SlotCount] = {
    table(kApp),   table(kCore), table(kHead), {0, nullptr}, {0, nullptr}, {0, nullptr},   table(kParagraph),
    table(kSection), table(kVersion), {0, nullptr}, {0, nullptr}, table(kChart), {0, nullptr}, table(kOpf),
    {0, nullptr},  table(kConfig)};

// The maker's slots are its prefix and a path; the others are standards' URIs.
struct SlotUri {
  // Tells whether text is only the part after Owpml_MakerUriPrefix or the whole URI.
  bool maker;
  const char *text;
};
constexpr SlotUri kUris[Owpml_SlotCount] = {
    {true, "/hwpml/2011/app"},
    {true, "/hwpml/2011/core"},
    {true, "/hwpml/2011/head"},
    {true, "/hwpml/2011/history"},
    {true, "/hwpml/2011/hpf"},
    {true, "/hwpml/2011/master-page"},
    {true, "/hwpml/2011/paragraph"},
    {true, "/hwpml/2011/section"},
    {true, "/hwpml/2011/version"},
    {true, "/hwpml/2016/paragraph"},
    {false, "http://purl.org/dc/elements/1.1/"},
    {true, "/hwpml/2016/ooxmlchart"},
    {true, "/hwpml/2016/HwpUnitChar"},
    {false, "http://www.idpf.org/2007/opf/"},
    {false, "http://www.idpf.org/2007/ops"},
    {false, "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
};

// The slot of a namespace URI; -1 for a URI outside the table.
int slotOfUri(const char *uri) {
  size_t prefixLength = std::strlen(Owpml_MakerUriPrefix);
  // Tested once for all slots. It also guards the comparison in the loop, which skips prefixLength
  // bytes of the URI and must not do so when the URI may be shorter than that.
  bool makers = std::strncmp(uri, Owpml_MakerUriPrefix, prefixLength) == 0;
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
    const SlotUri &u = kUris[slot];
    if (u.maker ? makers && std::strcmp(uri + prefixLength, u.text) == 0 : std::strcmp(uri, u.text) == 0)
      return static_cast<int>(slot);
  }
  return -1;
}

// Frees a slot's prefix, or hands it to the save table.
void dropPrefix(char **save, char **prefixes, uint32_t slot) {
  if (prefixes[slot] == nullptr) return;
  if (save != nullptr) {
    Pal_Mem_free(save[slot]);
    // Ownership moves to the save table, so the string is not freed here.
    save[slot] = prefixes[slot];
  } else {
    Pal_Mem_free(prefixes[slot]);
  }
  prefixes[slot] = nullptr;
}

// The length leaves out the terminator, which is added here, so the text need not be terminated
// itself. The caller frees the copy; null means out of memory.
char *copyText(const char *text, size_t length) {
  auto *copy = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// The slot bound to a prefix of the given length; -1 when none is.
int slotOfPrefix(char *const *prefixes, const char *prefix, size_t length) {
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
    const char *p = prefixes[slot];
    // The prefix is usually the start of a longer qualified name and has no terminator, so the
    // lengths must agree first: for "hp:run" the length is 2, and a bound "hpx" does not match. An
    // empty string is a bound default namespace, unlike null, which is an unbound slot.
    if (p != nullptr && std::strlen(p) == length && std::strncmp(p, prefix, length) == 0) return static_cast<int>(slot);
  }
  return -1;
}

// With "hh" bound to slot 2, "hh:bold" gives the id of slot 2 and position 4. HwpML_TagId_Any is
// the answer for null input, an unbound prefix, a slot without names or an unknown name.
uint32_t lookUp(const char *qualifiedName, char *const *prefixes, const Owpml_NameTable *names) {
  if (qualifiedName == nullptr || prefixes == nullptr || names == nullptr) return HwpML_TagId_Any;
  const char *colon = std::strrchr(qualifiedName, ':');
  const char *local = colon == nullptr ? qualifiedName : colon + 1;
  // A name without a colon has prefix length 0 and so matches only a declared default namespace.
  size_t prefixLength = colon == nullptr ? 0 : static_cast<size_t>(colon - qualifiedName);
  int slot = slotOfPrefix(prefixes, qualifiedName, prefixLength);
  if (slot < 0) return HwpML_TagId_Any;
  // The slot indexes the caller's array directly, so names must have Owpml_SlotCount entries, as
  // the copy in Owpml_Context has.
  const Owpml_NameTable &list = names[slot];
  if (list.names == nullptr) return HwpML_TagId_Any;
  const char *const *end = list.names + list.count;
  const char *const *found =
      std::lower_bound(list.names, end, local, [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  // The search gives the first name that is not less than the one sought, which may be a
  // neighbour: "menu" would land on "meta" in the package list. Only an exact match counts.
  if (found == end || std::strcmp(*found, local) != 0) return HwpML_TagId_Any;
  return Owpml_tagId(static_cast<uint32_t>(slot), static_cast<uint32_t>(found - list.names));
}

}  // namespace

// Writes the full URI and returns 1, or returns 0 and leaves the buffer alone when the slot is out
// of range, out is null or the room is too small.
int Owpml_namespaceUri(uint32_t slot, char *out, size_t room) {
  if (slot >= Owpml_SlotCount || out == nullptr) return 0;
  const char *head = kUris[slot].maker ? Owpml_MakerUriPrefix : "";
  size_t a = std::strlen(head);
  size_t b = std::strlen(kUris[slot].text);
  // The room includes the terminator: a URI of 30 bytes needs 31.
  if (a + b + 1 > room) return 0;
  std::memcpy(out, head, a);
  std::memcpy(out + a, kUris[slot].text, b + 1);
  return 1;
}

// Works from the slot and the built-in lists, without a prefix table. A slot without names has a
// count of 0 and gives HwpML_TagId_Any.
uint32_t Owpml_tagIdOf(uint32_t slot, const char *localName) {
  if (slot >= Owpml_SlotCount || localName == nullptr) return HwpML_TagId_Any;
  const Owpml_NameTable &list = kNames[slot];
  for (uint32_t i = 0; i < list.count; ++i) {
    if (std::strcmp(list.names[i], localName) == 0) return Owpml_tagId(slot, i);
  }
  return HwpML_TagId_Any;
}

// The returned names point into the static lists and must not be freed. A slot out of range gives
// an empty table.
Owpml_NameTable Owpml_nameList(uint32_t slot) { return slot < Owpml_SlotCount ? kNames[slot] : Owpml_NameTable{}; }

// Returns 1 when the attributes have been gone through, even if none declares a namespace, and 0
// for a null prefix table or when memory runs out. With reset the old bindings are freed first;
// otherwise new ones are added to them. With a save table, replaced prefixes are moved there
// instead of being freed.
int Owpml_processXmlns(char **save, char **prefixes, const char **attributes, int reset) {
  if (prefixes == nullptr) return 0;
  if (reset) {
    for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
      Pal_Mem_free(prefixes[slot]);
      prefixes[slot] = nullptr;
    }
  }
  if (save != nullptr) save[0] = nullptr;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    const char *name = a[0];
    const char *prefix = nullptr;
    // A plain "xmlns" is stored as the empty prefix, which is what a lookup of a name without a
    // colon searches for.
    if (std::strcmp(name, "xmlns") == 0)
      prefix = "";
    else if (std::strncmp(name, "xmlns:", 6) == 0)
      prefix = name + 6;
    if (prefix == nullptr || a[1] == nullptr) continue;
    int slot = slotOfUri(a[1]);
    if (slot < 0) continue;
    char *copy = copyText(prefix, std::strlen(prefix));
    if (copy == nullptr) {
      if (save != nullptr) {
        for (uint32_t s = 0; s < Owpml_SlotCount; ++s) {
          Pal_Mem_free(save[s]);
          save[s] = nullptr;
        }
      }
      return 0;
    }
    // A prefix names one namespace at a time.
    for (uint32_t other = 0; other < Owpml_SlotCount; ++other) {
      // If "p" is bound to slot 2 and now declared for slot 6, slot 2 has to let go: slotOfPrefix
      // returns the lowest match and would otherwise still answer 2.
      if (static_cast<int>(other) != slot && prefixes[other] != nullptr && std::strcmp(prefixes[other], copy) == 0)
        dropPrefix(save, prefixes, other);
    }
    // A slot holds one prefix, so its old string must go before the copy takes its place, or it
    // would leak.
    dropPrefix(save, prefixes, static_cast<uint32_t>(slot));
    prefixes[slot] = copy;
  }
  return 1;
}

uint32_t Owpml_getTagId(const char *qualifiedName, char *const *prefixes, const Owpml_NameTable *names) {
  return lookUp(qualifiedName, prefixes, names);
}

// Looks up the name with each dash read as an underscore, so "x:a-b" is sought as "x:a_b". The
// work is done in a fixed buffer; a name above 1023 bytes gives HwpML_TagId_Any instead of being
// cut.
uint32_t Owpml_getTagIdReplaceDash(const char *qualifiedName, char *const *prefixes, const Owpml_NameTable *names) {
  constexpr size_t kMaxName = 1023;
  if (qualifiedName == nullptr) return HwpML_TagId_Any;
  size_t length = std::strlen(qualifiedName);
  if (length > kMaxName) return HwpML_TagId_Any;
  char buffer[kMaxName + 1];
  // Runs up to and including length, so the terminator is copied too.
  for (size_t i = 0; i <= length; ++i) buffer[i] = qualifiedName[i] == '-' ? '_' : qualifiedName[i];
  return lookUp(buffer, prefixes, names);
}

uint32_t Owpml_getNsId(const char *qualifiedName, char *const *prefixes) {
  // One past the last slot, so it cannot be mistaken for a real one; callers must test for it
  // before using the result as an index.
  constexpr uint32_t kNone = 16;
  if (qualifiedName == nullptr || prefixes == nullptr) return kNone;
  const char *colon = std::strrchr(qualifiedName, ':');
  // Unlike the tag lookup, this gives no slot to a name without a colon, even when a default
  // namespace is bound.
  if (colon == nullptr) return kNone;
  int slot = slotOfPrefix(prefixes, qualifiedName, static_cast<size_t>(colon - qualifiedName));
  return slot < 0 ? kNone : static_cast<uint32_t>(slot);
}

// Frees the strings but not the table itself. Each slot is set to null, so the table can be filled
// again or passed here a second time.
void Owpml_freePrefixes(char **prefixes) {
  if (prefixes == nullptr) return;
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
    Pal_Mem_free(prefixes[slot]);
    prefixes[slot] = nullptr;
  }
}
