// The chart legend: its box, a font size that lets the longest entry fit, the entries in a column or in
// rows, and each entry's key (a box, a line, a marker or a circle) and name.
#include <algorithm>

#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"
#include "layout/state.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_layout_internal;

namespace {

// Draws the legend in one pass over its entries. The longest name sets the font size, the font
// size sets the key and name boxes of the first entry, and the loop moves these boxes on, drawing
// key and name each time. Pie and doughnut charts list the points of the first series; other
// charts list their series. The fitted size and the alignment are written into the legend's own
// text properties, which all entries share.
constexpr int32_t kLegendDefaultSize = 15000;
constexpr uint16_t kLabelFormat = 1;
constexpr int32_t kKeyLineMils = 30;
constexpr int32_t kCircleStyle = 1536;

enum class Key { None, Box, Line, Marker, Circle };

// A scatter series shows its marker, or a line when it has none. Types not listed get no key, but
// their name is still drawn in the usual place.
Key keyOf(int32_t type, const Edr_Chart_Series &s) {
  switch (type) {
    case 1: case 3: case 5: case 11: return Key::Box;
    case 4: case 10: return Key::Line;
    case 8: return s.marker != nullptr ? Key::Marker : Key::Line;
    case 9: return Key::Circle;
    default: return Key::None;
  }
}

// The longest category label of the first series, a new text or NULL.
char16_t *longestCategory(Edr_Chart_SeriesCollection *series, WenaxContext *context, int32_t bufferSize) {
  const Edr_Chart_Series &first = series->series[0];
  // Takes the larger of the two counts, as there may be more values than category labels or the
  // reverse.
  const int32_t n = std::max(Edr_Chart_Category_getCount(first.category), first.values.count);
  char16_t *longest = nullptr;
  size_t length = 0;
  for (int32_t i = 0; i < n; i++) {
    char16_t *label = Edr_Chart_Category_getLabel(first.category, kLabelFormat, nullptr, bufferSize, context, i);
    const size_t l = ustrlen(label);
    // At most one label is kept at a time: a longer one replaces and frees the previous, and
    // others are freed at once. Of equally long labels the first stays. The caller frees the
    // result.
    if (label != nullptr && (longest == nullptr || l > length)) {
      Pal_Mem_free(longest);
      longest = label;
      length = l;
    } else {
      Pal_Mem_free(label);
    }
  }
  return longest;
}

}  // namespace

long Layout_Chart_Legend_display(Layout_State *state, Edr_Chart_Legend *legend, const BoundingBox *chartBox,
                                 const BoundingBox *, Edr_Chart_SeriesCollection *series,
                                 const Edr_Style_Palette *palette, int32_t bufferSize, int threeDimensional,
                                 const Edr_Chart_TypeSettings *) {
  if (state == nullptr || chartBox == nullptr) return cl_err::kMissing;
  if (legend == nullptr || series == nullptr || series->count == 0) return 0;
  if (legend->properties == nullptr) return cl_err::kMissing;
  const Edr_Chart_Pattern *lp = legend->patterns;
  if (lp != nullptr) {
    Colours c{lp->fill, lp->gradient, lp->stroke};
    c.settle();
    if (long err = Layout_Chart_displayBoxRelative(state, &legend->box, chartBox, c.fill, c.gradient, c.stroke);
        err != 0)
      return err;
  }
  const bool categories = Edr_Chart_Series_isPieCollection(series) != 0 || Edr_Chart_Series_isDoughnutCollection(series) != 0;
  const int32_t n = categories ? std::max(Edr_Chart_Category_getCount(series->series[0].category),
                                          series->series[0].values.count)
                               : series->count;
  if (n < 0) return cl_err::kRefused;
  if (n == 0) return 0;
  const BoundingBox &L = legend->box;
  const int64_t W = int64_t{L.x1} - L.x0, H = int64_t{L.y1} - L.y0;
  // A box taller than it is wide is laid out as a column whatever its arrangement says.
  const bool column = legend->arrangement == Edr_Chart_Legend_Column || W < H;
  Edr_Chart_TextProperties *p = legend->properties;

  // The font size the longest name fits at.
  char16_t *owned = nullptr;
  const char16_t *longest = nullptr;
  if (categories) {
    // Category labels are new texts and must be freed, so owned tracks them; a series name is
    // borrowed and owned stays null, which makes the frees below harmless.
    longest = owned = longestCategory(series, state->engine, bufferSize);
  } else {
    int32_t length = 0;
    Edr_Chart_SeriesCollection_getLongestName(series, &longest, &length);
  }
  if (longest != nullptr && *longest != 0) {
    // A quarter of the width is set aside for the key and a tenth of the rest as margin on both
    // sides. With a width of 20000 that is 5000 and 1500, so the name is fitted between 6500 and
    // 18500 from the left edge.
    const int64_t m = (W - (W / 100) * 25) / 100 * 10;
    const BoundingBox text{clamp32(L.x0 + (W / 100) * 25 + m), clamp32(L.y0 + (H / 100) * 10), clamp32(L.x0 + W - m),
                           clamp32(L.y0 + H - (H / 100) * 10)};
    int32_t size = p->fontSize;
    if (long err = Layout_Chart_fitTextToBox(state, p, &text, longest, clamp32(H), n, column ? 1 : 0, &size); err != 0) {
      Pal_Mem_free(owned);
      return err;
    }
    p->fontSize = size;
  }
  if (longest != nullptr || !categories) {
    p->textAlign = Edr_Style_PropertyValue_Left;
    p->verticalAlign = Edr_Style_PropertyValue_Center;
  }

  // The arrangement.
  if (p->fontSize == 0) p->fontSize = kLegendDefaultSize;
  const int64_t e = p->fontSize;
  int64_t itemWidth = W, itemHeight = 2 * e;
  BoundingBox key{}, name{};
  if (column) {
    const int64_t t = n * e;
    int64_t y = L.y0 + e / 2;
    // Entries are two font sizes high, so they need 2t in all. If the height allows that, they are
    // centred: 3 entries at size 1000 in a height of 10000 give t = 3000 and a shift of 2000, so
    // the keys start at 2500, 4500 and 6500. Otherwise they start at the top. The test of t guards
    // the division.
    if (t > 0 && H / t >= 2) y += H / 2 - t;
    key = {clamp32(L.x0 + e / 2), clamp32(y), clamp32(L.x0 + e), clamp32(y + e)};
    name = {clamp32(L.x0 + 2 * e), clamp32(y), clamp32(L.x0 + W), clamp32(y + e)};
  } else {
    int32_t w = 1;
    if (longest != nullptr && *longest != 0)
      if (long err = measureAt(state, p, p->fontSize, longest, static_cast<int32_t>(ustrlen(longest)), &w); err != 0) {
        Pal_Mem_free(owned);
        return err;
      }
    itemWidth = 3 * e / 2 + w;
    int64_t kx = L.x0 + e / 4, tx = L.x0 + 3 * e / 2, y = L.y0 + e / 2;
    // A row is centred when the entries fill at most half the width. With size 1000 and a name
    // 2500 wide an entry is 4000; three in a width of 30000 take 12000, so the shift is 15000 - 3
    // * 5000 / 2 = 7500, and the row is also centred vertically.
    if (itemWidth * n > 0 && W / (itemWidth * n) >= 2) {
      const int64_t shift = W / 2 - n * (itemWidth + e) / 2;
      kx += shift;
      tx += shift;
      y = L.y0 + H / 2 - e / 2;
    }
    key = {clamp32(kx), clamp32(y), clamp32(kx + e), clamp32(y + e)};
    name = {clamp32(tx), clamp32(y), clamp32(tx + itemWidth), clamp32(y + e)};
  }
  // For pies, longest points into this text, so it must not be read from here on.
  Pal_Mem_free(owned);
  const BoundingBox firstKey = key, firstName = name;

  const Edr_Chart_Series &first = series->series[0];
  for (int32_t i = 0; i < n; i++) {
    // Entries that would pass the bottom edge are left out without an error.
    if (name.y1 > L.y1) break;
    char16_t *label = nullptr;
    const char16_t *entryName = nullptr;
    const Edr_Chart_Pattern *pattern = nullptr;
    const Edr_Chart_Marker *marker = nullptr;
    Key kind = Key::Box;
    if (categories) {
      label = Edr_Chart_Category_getLabel(first.category, kLabelFormat, nullptr, bufferSize, state->engine, i);
      entryName = label;
      pattern = Edr_Chart_Pattern_search(first.pointPatterns, i);
      if (pattern == nullptr) pattern = first.seriesPatterns;
    } else {
      const Edr_Chart_Series &s = series->series[i];
      entryName = Edr_Chart_Series_getName(&s);
      pattern = s.seriesPatterns;
      marker = s.marker;
      kind = keyOf(s.chartType, s);
    }
    // The colours chosen below may point into this pattern, so it is destroyed only after the key
    // has been drawn.
    Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(i, palette);
    if (automatic == nullptr) {
      Pal_Mem_free(label);
      return cl_err::kNoMemory;
    }
    long err = 0;
    const Wasp_Point centre{clamp32((int64_t{key.x0} + key.x1) / 2), clamp32((int64_t{key.y0} + key.y1) / 2)};
    const Wasp_Point origin{chartBox->x0, chartBox->y0};
    switch (kind) {
      case Key::Box: {
        Colours c{automatic->fill, automatic->gradient, automatic->stroke};
        if (pattern != nullptr) {
          // Fill and gradient are replaced as a pair, so an automatic gradient does not mix with
          // the pattern's own fill. The stroke is taken from the pattern even when it is null.
          if (pattern->fill != nullptr || pattern->gradient != nullptr) {
            c.fill = pattern->fill;
            c.gradient = pattern->gradient;
          }
          c.stroke = pattern->stroke;
        }
        c.settle();
        err = Layout_Chart_displayBoxRelative(state, &key, chartBox, c.fill, c.gradient, c.stroke);
        break;
      }
      case Key::Marker:
        err = Layout_Chart_Marker_display(state, &centre, &origin, marker, i);
        break;
      case Key::Circle: {
        const Edr_Style_Color *fill = pattern != nullptr && pattern->fill != nullptr ? pattern->fill : automatic->fill;
        err = Layout_Chart_displayMarkerRelative(state, kCircleStyle, &centre, &origin, fill, i);
        break;
      }
      case Key::Line: {
        // In a 3D chart a line's colour is the pattern's fill, otherwise its stroke. If the
        // pattern has no such colour, neither the line nor its marker is drawn.
        const Edr_Style_Color *colour =
            pattern != nullptr ? (threeDimensional != 0 ? pattern->fill : pattern->stroke) : automatic->fill;
        if (colour != nullptr) {
          const Wasp_Point a{key.x0, centre.y}, b{key.x1, centre.y};
          err = Layout_Chart_displayLineRelative(state, &a, &b, &origin, colour, kKeyLineMils);
          if (err == 0) err = Layout_Chart_Marker_display(state, &centre, &origin, marker, i);
        }
        break;
      }
      case Key::None:
        break;
    }
    Edr_Chart_Pattern_destroy(automatic);
    if (err == 0 && entryName != nullptr && *entryName != 0) {
      // A category label is already a text of its own and is handed over as it is; a series name
      // belongs to the series and is duplicated first. Clearing label keeps the free below from
      // releasing the text passed to the display call.
      char16_t *copy = label != nullptr ? label : ustrdup(entryName);
      label = nullptr;
      if (copy == nullptr) err = cl_err::kNoMemory;
      else err = Layout_Chart_displayTextRelative(state, p, &name, chartBox, copy, 1);
    }
    Pal_Mem_free(label);
    if (err != 0) return err;
    if (column) {
      key.y0 = clamp32(int64_t{key.y0} + itemHeight);
      key.y1 = clamp32(int64_t{key.y1} + itemHeight);
      name.y0 = clamp32(int64_t{name.y0} + itemHeight);
      name.y1 = clamp32(int64_t{name.y1} + itemHeight);
    } else {
      key.x0 = clamp32(int64_t{key.x0} + itemWidth);
      key.x1 = clamp32(int64_t{key.x1} + itemWidth);
      name.x0 = clamp32(int64_t{name.x0} + itemWidth);
      name.x1 = clamp32(int64_t{name.x1} + itemWidth);
      // An entry wraps when more than a quarter of its width would pass the right edge. With size
      // 1000, entries 4000 wide and a legend width of 10000, the second name ends at 9500 and
      // stays; the third would end at 13500, and as 12500 is beyond 10000 it starts a new row 2000
      // lower.
      if (L.x1 < int64_t{name.x1} - itemWidth / 4) {
        key = {firstKey.x0, clamp32(int64_t{key.y0} + itemHeight), firstKey.x1, clamp32(int64_t{key.y1} + itemHeight)};
        name = {firstName.x0, clamp32(int64_t{name.y0} + itemHeight), firstName.x1,
                clamp32(int64_t{name.y1} + itemHeight)};
      }
    }
  }
  return 0;
}
