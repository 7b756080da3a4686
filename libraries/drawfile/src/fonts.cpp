// The Draw fonts: the outline font names of the desktop mapped to the standard families, and the rule for
// names the table does not hold.
#include <algorithm>
#include <string_view>

#include "drawfile_internal.h"
#include "edr/style.h"
#include "pal/mem.h"

namespace drawfile {

namespace {

using V = Edr_Style_PropertyValue;

constexpr uint16_t kNormal = V::Edr_Style_PropertyValue_Normal;
constexpr uint16_t kItalic = V::Edr_Style_PropertyValue_Italic;
constexpr uint16_t kOblique = V::Edr_Style_PropertyValue_Oblique;
constexpr uint16_t kBold = V::Edr_Style_PropertyValue_Bold;
constexpr uint16_t k200 = V::Edr_Style_PropertyValue_200;
constexpr uint16_t k500 = V::Edr_Style_PropertyValue_500;
constexpr uint16_t k600 = V::Edr_Style_PropertyValue_600;

// The struct starts out zeroed and each copy stops after 31 bytes, so both strings keep their
// terminator. Weight comes before style here, the reverse of the struct's order, and a swapped
// pair would still compile.
constexpr FontMapping font(const char *name, const char *family, uint16_t weight, uint16_t style) {
  FontMapping m{};
  for (size_t i = 0; name[i] != 0 && i + 1 < kFontNameBytes; i++) m.name[i] = name[i];
  for (size_t i = 0; family[i] != 0 && i + 1 < kFontNameBytes; i++) m.family[i] = family[i];
  m.style = style;
  m.variant = kNormal;
  m.weight = weight;
  m.stretch = kNormal;
  return m;
}

// Sorted by name, byte by byte, for the bisection.
constexpr FontMapping fontMap[] = {
    font("Churchill.Medium.Italic", "ZapfChancery", k500, kItalic),
    font("Clare.Demi", "AvantGarde", k600, kNormal),
    font("Clare.Demi.Oblique", "AvantGarde", k600, kOblique),
    font("Clare.Medium", "AvantGarde", k500, kNormal),
    font("Clare.Medium.Oblique", "AvantGarde", k500, kOblique),
    font("Corpus.Bold", "Courier", kBold, kNormal),
    font("Corpus.Bold.Oblique", "Courier", kBold, kOblique),
    font("Corpus.Medium", "Courier", k500, kNormal),
    font("Corpus.Medium.Oblique", "Courier", k500, kOblique),
    font("Homerton.Bold", "Helvetica", kBold, kNormal),
    font("Homerton.Bold.Oblique", "Helvetica", kBold, kOblique),
    font("Homerton.Medium", "Helvetica", k500, kNormal),
    font("Homerton.Medium.Oblique", "Helvetica", k500, kOblique),
    font("NewHall.Bold", "NewCenturySchlbk", kBold, kNormal),
    font("NewHall.Bold.Italic", "NewCenturySchlbk", kBold, kItalic),
    font("NewHall.Medium", "NewCenturySchlbk", k500, kNormal),
    font("NewHall.Medium.Italic", "NewCenturySchlbk", k500, kItalic),
    font("Pembroke.Bold", "Palatino", kBold, kNormal),
    font("Pembroke.Bold.Italic", "Palatino", kBold, kItalic),
    font("Pembroke.Medium", "Palatino", k500, kNormal),
    font("Pembroke.Medium.Italic", "Palatino", k500, kItalic),
    font("Robinson.Demi", "Bookman", k600, kNormal),
    font("Robinson.Demi.Italic", "Bookman", k600, kItalic),
    font("Robinson.Light", "Bookman", k200, kNormal),
    font("Robinson.Light.Italic", "Bookman", k200, kItalic),
    font("Selwyn", "ZapfDingbats", kNormal, kNormal),
    font("Sidney", "Symbol", kNormal, kNormal),
    font("Trinity.Bold", "Times", kBold, kNormal),
    font("Trinity.Bold.Italic", "Times", kBold, kItalic),
    font("Trinity.Medium", "Times", k500, kNormal),
    font("Trinity.Medium.Italic", "Times", k500, kItalic),
};
static_assert(std::size(fontMap) == 31);

// Byte-wise comparison of a name with a table entry's name: below, equal or above zero.
int fontcmp(std::string_view name, const char *entry) {
  std::string_view e(entry);
  size_t n = std::min(name.size(), e.size());
  for (size_t i = 0; i < n; i++) {
    // Bytes compare as unsigned, as std::string_view does in sortedByName; with signed char the
    // two orders would differ from 0x80 up.
    auto a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(e[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // When the shared bytes agree, the shorter name is the lower: "Clare.Demi" against
  // "Clare.Demi.Oblique" agrees over 10 bytes and gives -1.
  return name.size() == e.size() ? 0 : name.size() < e.size() ? -1 : 1;
}

// Strict order between neighbours also rules out duplicate names, so a search can match one entry
// at most.
constexpr bool sortedByName() {
  for (size_t i = 1; i < std::size(fontMap); i++)
    if (!(std::string_view(fontMap[i - 1].name) < std::string_view(fontMap[i].name))) return false;
  return true;
}
static_assert(sortedByName(), "the font table is searched by bisection");

struct NameValue {
  std::string_view word;
  uint16_t value;
};
// The order decides when several words occur: Bold is tried first, so "Light.Bold" gives kBold
// although Light stands earlier in the text.
constexpr NameValue weightMap[] = {{"Bold", kBold}, {"Demi", k600}, {"Light", k200}, {"Medium", k500}};
constexpr NameValue styleMap[] = {{"Italic", kItalic}, {"Oblique", kOblique}};

// The search is case-sensitive and takes a word anywhere in the text, so "SemiBold" counts as Bold
// while "bold" falls to kNormal.
uint16_t firstFound(std::string_view text, const NameValue *map, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (text.find(map[i].word) != std::string_view::npos) return map[i].value;
  return kNormal;
}

}  // namespace

// It stands outside fontMap, so findFontMapping gives null for its name and isBuiltInMapping has
// to test its address separately.
const FontMapping systemFont = font("System Font", "monospace", kNormal, kNormal);

const FontMapping *findFontMapping(const char *name, size_t length) {
  std::string_view wanted(name, length);
  // The candidates are the entries from low up to but not including high. For "Sidney" the probes
  // are entries 15, 23, 27, 25 and 26, where it matches.
  size_t low = 0, high = std::size(fontMap);
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    int c = fontcmp(wanted, fontMap[mid].name);
    if (c == 0) return &fontMap[mid];
    if (c < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

// Identity goes by address alone, so a copy of a table entry does not count as built in.
bool isBuiltInMapping(const FontMapping *mapping) {
  return mapping == &systemFont || (mapping >= std::begin(fontMap) && mapping < std::end(fontMap));
}

FontMapping *makeFontMapping(const char *name, size_t length) {
  // The zeroed memory supplies the family's terminator and leaves the name field empty.
  auto *m = static_cast<FontMapping *>(Pal_Mem_calloc(1, sizeof(FontMapping)));
  if (m == nullptr) return nullptr;
  std::string_view whole(name, length);
  size_t dot = whole.find('.');
  // Without a dot, find gives npos and substr takes the whole name as the family.
  std::string_view family = whole.substr(0, dot);
  family = family.substr(0, kFontNameBytes - 1);
  std::copy(family.begin(), family.end(), m->family);
  m->style = m->variant = m->weight = m->stretch = kNormal;
  // Without this test npos + 1 would wrap to 0 and the whole name would be searched, turning an
  // undotted "Boldface" bold. For "Foo.Bold.Italic" the rest is "Bold.Italic", which gives kBold
  // and kItalic.
  if (dot != std::string_view::npos) {
    std::string_view rest = whole.substr(dot + 1);
    m->weight = firstFound(rest, weightMap, std::size(weightMap));
    m->style = firstFound(rest, styleMap, std::size(styleMap));
  }
  return m;
}

}  // namespace drawfile
