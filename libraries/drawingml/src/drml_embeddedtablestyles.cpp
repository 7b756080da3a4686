// The built-in table styles: fifteen style sets, each a template of the thirteen table parts with
// placeholder colours and up to seven colour variants, and the record of the variant a style id names, in
// the form a table styles part gives.
#include "drawingml/drml_color.h"
#include "drawingml/drml_tablestyles.h"
#include "drml_frames.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <cstdlib>

using namespace drml;

namespace {

// A border of a part: a positive width in EMU, or minus the index of a theme line style; 0 for none.
struct BorderTemplate {
  // The sign picks the property buildPart writes: 12700 is a line width of one point, while -2 is
  // a reference to theme line style 2.
  int32_t width;
  const char *compound;  // not used
  // A scheme colour name or one of the placeholders. If it does not resolve, the border keeps its
  // width or line style and gets no colour.
  const char *colour;
  // Alpha and tint are in DrawingML's thousandths of a percent, so 20000 is 20%. Zero means no
  // transform, not a transform to zero, and 16 bits hold no more than 65535, so 100% cannot be
  // written here.
  uint16_t alpha;
  uint16_t tint;
};

// One part of a style set; null texts and zero values are unset.
struct PartTemplate {
  const char *bold;  // "on" bold, another text not bold
  const char *italic;
  const char *fontRef;  // non-null: the minor theme font
  // Used only where schemeText is null or does not resolve.
  const char *presetText;
  const char *schemeText;
  // The order is shared by three places: this array, kBorderRules and the bits of Side. A change
  // to one needs the same change in the others.
  BorderTemplate borders[6];  // left, right, top, bottom, inside horizontal, inside vertical
  // Null switches off the whole fill: buildPart then ignores the alpha, tint, shade and fillRef
  // below.
  const char *fill;
  uint16_t fillAlpha;
  uint16_t fillTint;
  uint16_t fillShade;
  uint16_t fillRef;
};
// With 8-byte pointers the sum is 40 for the five texts, 6 * 32 for the borders, 8 for the fill
// and 8 for the four 16-bit values. A target with smaller pointers fails here.
static_assert(sizeof(PartTemplate) == 248, "the templates keep the layout of the style table they were typed from");

// The border rule each template border goes into.
constexpr int32_t kBorderRules[6] = {Drml_TableStyle_BorderLeft,    Drml_TableStyle_BorderRight,
                                     Drml_TableStyle_BorderTop,     Drml_TableStyle_BorderBottom,
                                     Drml_TableStyle_BorderInsideH, Drml_TableStyle_BorderInsideV};

// Sides of a template border, combined.
enum Side : uint32_t { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8, kInsideH = 16, kInsideV = 32 };
// The bit of a side is 1 shifted by its index in the borders array: kBottom is 8, or 1 << 3, and
// stands for borders[3].
constexpr uint32_t kFrame = kLeft | kRight | kTop | kBottom;
constexpr uint32_t kGrid = kFrame | kInsideH | kInsideV;

// Builds a template: each step answers a copy with more set.
struct Part {
  // Starts with everything unset, so a bare Part{} is an empty template. As the steps work on
  // copies, a shared start such as kBold is not changed by what is chained onto it.
  PartTemplate t{};
  constexpr Part bold() const {
    Part p = *this;
    p.t.bold = "on";
    return p;
  }
  // The text in the minor theme font and a scheme colour, black where the scheme has none.
  constexpr Part text(const char *scheme) const {
    Part p = *this;
    p.t.fontRef = "minor";
    p.t.schemeText = scheme;
    p.t.presetText = "black";
    return p;
  }
  // Sets all four values, so a second fill on the same chain also clears the transforms of the
  // first. fill(C1, 0, 20000) is the first placeholder colour with a 20% tint.
  constexpr Part fill(const char *colour, uint16_t alpha = 0, uint16_t tint = 0, uint16_t shade = 0) const {
    Part p = *this;
    p.t.fill = colour;
    p.t.fillAlpha = alpha;
    p.t.fillTint = tint;
    p.t.fillShade = shade;
    return p;
  }
  // Takes effect only together with fill(), because buildPart reads the index inside its test for
  // a fill colour.
  constexpr Part fillRef(uint16_t index) const {
    Part p = *this;
    p.t.fillRef = index;
    return p;
  }
  constexpr Part border(uint32_t sides, int32_t width, const char *colour, uint16_t tint = 0) const {
    Part p = *this;
    // Each chosen side is replaced as a whole, so where two steps name the same side the later one
    // wins. kTop | kBottom is 12, which has bits 2 and 3 set and fills borders[2] and borders[3].
    for (int i = 0; i < 6; i++)
      if ((sides & (1u << i)) != 0) p.t.borders[i] = BorderTemplate{width, nullptr, colour, 0, tint};
    return p;
  }
  // A border drawn in the theme's line style of the index.
  constexpr Part lineRef(uint32_t sides, int32_t index, const char *colour, uint16_t tint = 0) const {
    // The minus sign is what tells a theme line style from a width, so the index has to be
    // positive; 0 would read as no border.
    return border(sides, -index, colour, tint);
  }
};

// The thirteen parts in slot order.
struct Parts {
  // The designated initialisers of the sets have to follow this order of declaration, and a part
  // they leave out stays empty. templateOf maps the slots by name, so it must be extended when a
  // part is added.
  Part wholeTbl{}, band1H{}, band2H{}, band1V{}, band2V{}, lastCol{}, firstCol{}, lastRow{}, seCell{}, swCell{},
      firstRow{}, neCell{}, nwCell{};
};

struct StyleEntry {
  // Null marks an unused place in the array of seven, which the search skips.
  const char *id;
  const char *name;
  // What the placeholders stand for in this variant. Null leaves a placeholder unresolved, so the
  // property it would have coloured gets no colour from it.
  const char *colour1;
  const char *colour2;
};

struct Background {
  // Null means the set has no background fill, and build then makes no background rule for it.
  const char *fillRef;  // decimal text
  const char *fillColour;
  const char *effectRef;  // not used
  const char *effectColour;
};

// One set of parts serves all of its entries, so a change to a template changes each colour
// variant of that set.
struct StyleSet {
  StyleEntry entries[7];
  Background background;
  Parts parts;
};

constexpr Part kBold = Part{}.bold();
// Compared by text in resolve, which swaps them for the colours of the entry. A template without
// them looks the same in each variant.
constexpr const char *C1 = "color#1";
constexpr const char *C2 = "color#2";

// In search order: the normal, theme, light and dark sets, the two dark default sets, the grid and the empty
// style.
constexpr StyleSet kSets[] = {
    // normal 1
    {{
         {"{793D81CF-94F2-401A-BA57-92F5A7B2D0C5}", "보통 스타일 1", "dk1", nullptr},
         {"{B301B821-A1FF-4177-AEE7-76D212191A09}", "보통 스타일 1 - 강조 1", "accent1", nullptr},
         {"{9DCAF9ED-07DC-4A11-8D7F-57B35C25682E}", "보통 스타일 1 - 강조 2", "accent2", nullptr},
         {"{1FECB4D8-DB02-4DC6-A0A2-4F2EBAE1DC90}", "보통 스타일 1 - 강조 3", "accent3", nullptr},
         {"{1E171933-4619-4E11-9A3F-F7608DF75F80}", "보통 스타일 1 - 강조 4", "accent4", nullptr},
         {"{FABFCF23-3B69-468F-B69F-88F6DE6A72F2}", "보통 스타일 1 - 강조 5", "accent5", nullptr},
         {"{10A1B5D5-9B99-4C35-A422-299274C87663}", "보통 스타일 1 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill("lt1").border(kFrame | kInsideH, 12700, C1),
      .band1H = Part{}.fill(C1, 0, 20000),
      .band1V = Part{}.fill(C1, 0, 20000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.fill("lt1").border(kTop, 50800, C1),
      .firstRow = kBold.text("lt1").fill(C1)}},
    // normal 2
    {{
         {"{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", "보통 스타일 2", "dk1", nullptr},
         {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "보통 스타일 2 - 강조 1", "accent1", nullptr},
         {"{21E4AEA4-8DFA-4A89-87EB-49C32662AFE0}", "보통 스타일 2 - 강조 2", "accent2", nullptr},
         {"{F5AB1C69-6EDB-4FF4-983F-18BD219EF322}", "보통 스타일 2 - 강조 3", "accent3", nullptr},
         {"{00A15C55-8517-42AA-B614-E9B94910E393}", "보통 스타일 2 - 강조 4", "accent4", nullptr},
         {"{7DF18680-E054-41AD-8BC1-D1AEF772440D}", "보통 스타일 2 - 강조 5", "accent5", nullptr},
         {"{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", "보통 스타일 2 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill(C1, 0, 20000).border(kGrid, 12700, "lt1"),
      .band1H = Part{}.fill(C1, 0, 40000),
      .band1V = Part{}.fill(C1, 0, 40000),
      .lastCol = kBold.text("lt1").fill(C1),
      .firstCol = kBold.text("lt1").fill(C1),
      .lastRow = kBold.text("lt1").fill(C1).border(kTop, 38100, "lt1"),
      .firstRow = kBold.text("lt1").fill(C1).border(kBottom, 38100, "lt1")}},
    // normal 3
    {{
         {"{8EC20E35-A176-4012-BC5E-935CFFF8708E}", "보통 스타일 3", "dk1", nullptr},
         {"{6E25E649-3F16-4E02-A733-19D2CDBF48F0}", "보통 스타일 3 - 강조 1", "accent1", nullptr},
         {"{85BE263C-DBD7-4A20-BB59-AAB30ACAA65A}", "보통 스타일 3 - 강조 2", "accent2", nullptr},
         {"{EB344D84-9AFB-497E-A393-DC336BA19D2E}", "보통 스타일 3 - 강조 3", "accent3", nullptr},
         {"{EB9631B5-78F2-41C9-869B-9F39066F8104}", "보통 스타일 3 - 강조 4", "accent4", nullptr},
         {"{74C1A8A3-306A-4EB7-A6B1-4F7E0EB9C5D6}", "보통 스타일 3 - 강조 5", "accent5", nullptr},
         {"{2A488322-F2BA-4B5B-9748-0D474271808F}", "보통 스타일 3 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill("lt1").border(kTop | kBottom, 25400, "dk1"),
      .band1H = Part{}.fill("dk1", 0, 20000),
      .band1V = Part{}.fill("dk1", 0, 20000),
      .lastCol = kBold.text("lt1").fill(C1),
      .firstCol = kBold.text("lt1").fill(C1),
      .lastRow = kBold.fill("lt1").border(kTop, 50800, "dk1"),
      .seCell = kBold.text("dk1"),
      .swCell = kBold.text("dk1"),
      .firstRow = kBold.text("lt1").fill(C1).border(kBottom, 25400, "dk1")}},
    // normal 4
    {{
         {"{D7AC3CCA-C797-4891-BE02-D94E43425B78}", "보통 스타일 4", "dk1", nullptr},
         {"{69CF1AB2-1976-4502-BF36-3FF5EA218861}", "보통 스타일 4 - 강조 1", "accent1", nullptr},
         {"{8A107856-5554-42FB-B03E-39F5DBC370BA}", "보통 스타일 4 - 강조 2", "accent2", nullptr},
         {"{0505E3EF-67EA-436B-97B2-0124C06EBD24}", "보통 스타일 4 - 강조 3", "accent3", nullptr},
         {"{C4B1156A-380E-4F78-BDF5-A606A8083BF9}", "보통 스타일 4 - 강조 4", "accent4", nullptr},
         {"{22838BEF-8BB2-4498-84A7-C5851F593DF1}", "보통 스타일 4 - 강조 5", "accent5", nullptr},
         {"{16D9F66E-5EB9-4882-86FB-DCBF35E3C3E4}", "보통 스타일 4 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill(C1, 0, 20000).border(kGrid, 12700, C1),
      .band1H = Part{}.fill(C1, 0, 40000),
      .band1V = Part{}.fill(C1, 0, 40000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.fill(C1, 0, 20000).border(kTop, 25400, C1),
      .firstRow = kBold.fill(C1, 0, 20000)}},
    // theme 1
    {{
         {"{3C2FFA5D-87B4-456A-9821-1D502468CF0F}", "테마 스타일 1 - 강조 1", "accent1", nullptr},
         {"{284E427A-3D55-4303-BF80-6455036E1DE7}", "테마 스타일 1 - 강조 2", "accent2", nullptr},
         {"{69C7853C-536D-4A76-A0AE-DD22124D55A5}", "보통 스타일 1 - 강조 3", "accent3", nullptr},
         {"{775DCB02-9BB8-47FD-8907-85C794F793BA}", "테마 스타일 1 - 강조 4", "accent4", nullptr},
         {"{35758FB7-9AC5-4552-8A53-C91805E547FA}", "테마 스타일 1 - 강조 5", "accent5", nullptr},
         {"{08FB837D-C827-4EFA-A057-4D05807E0F7C}", "테마 스타일 1 - 강조 6", "accent6", nullptr},
         {},
     },
     {"2", C1, nullptr, nullptr},
     {.wholeTbl = Part{}.text("dk1").lineRef(kGrid, 1, C1),
      .band1H = Part{}.fill(C1, 40000),
      .band1V = Part{}.fill(C1, 0, 4000).lineRef(kTop | kBottom, 1, C1),
      .lastCol = kBold.lineRef(kLeft, 2, C1).lineRef(kRight | kTop | kBottom | kInsideH, 1, C1),
      .firstCol = kBold.lineRef(kLeft | kTop | kBottom | kInsideH, 1, C1).lineRef(kRight, 2, C1),
      .lastRow = kBold.lineRef(kLeft | kRight, 1, C1).lineRef(kTop | kBottom, 2, C1),
      .firstRow = kBold.text("lt1").fill(C1).lineRef(kLeft | kRight | kTop, 1, C1).lineRef(kBottom, 2, "lt1")}},
    // theme 2
    {{
         {"{D113A9D2-9D6B-4929-AA2D-F23B5EE8CBE7}", "테마 스타일 2 - 강조 1", "accent1", nullptr},
         {"{18603FDC-E32A-4AB5-989C-0864C3EAD2B8}", "테마 스타일 2 - 강조 2", "accent2", nullptr},
         {"{306799F8-075E-4A3A-A7F6-7FBC6576F1A4}", "보통 스타일 2 - 강조 3", "accent3", nullptr},
         {"{E269D01E-BC32-4049-B463-5C60D7B0CCD2}", "테마 스타일 2 - 강조 4", "accent4", nullptr},
         {"{327F97BB-C833-4FB7-BDE5-3F7075034690}", "테마 스타일 2 - 강조 5", "accent5", nullptr},
         {"{638B1855-1B75-4FBE-930C-398BA8C253C6}", "테마 스타일 2 - 강조 6", "accent6", nullptr},
         {},
     },
     {"3", C1, nullptr, nullptr},
     {.wholeTbl = Part{}.text("lt1").lineRef(kFrame, 1, C1, 50000),
      .band1H = Part{}.fill("lt1", 20000),
      .band1V = Part{}.fill("lt1", 20000),
      .lastCol = kBold.lineRef(kLeft, 2, "lt1"),
      .firstCol = kBold.lineRef(kRight, 2, "lt1"),
      .lastRow = kBold.lineRef(kTop, 2, "lt1"),
      .firstRow = kBold.fill(C1).lineRef(kBottom, 3, "lt1")}},
    // light 1
    {{
         {"{9D7B26C5-4107-4FEC-AEDC-1716B250A1EF}", "밝은 스타일 1", "tx1", nullptr},
         {"{3B4B98B0-60AC-42C2-AFA5-B58CD77FA1E5}", "밝은 스타일 1 - 강조 1", "accent1", nullptr},
         {"{0E3FDE45-AF77-4B5C-9715-49D594BDF05E}", "밝은 스타일 1 - 강조 2", "accent2", nullptr},
         {"{C083E6E3-FA7D-4D7B-A595-EF9225AFEA82}", "밝은 스타일 1 - 강조 3", "accent3", nullptr},
         {"{D27102A9-8310-4765-A935-A1911B00CA55}", "밝은 스타일 1 - 강조 4", "accent4", nullptr},
         {"{5FD0F851-EC5A-4D38-B0AD-8093EC10F338}", "밝은 스타일 1 - 강조 5", "accent5", nullptr},
         {"{68D230F3-CF80-4859-8CE7-A43EE81993B5}", "밝은 스타일 1 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("tx1").border(kTop | kBottom, 12700, C1),
      .band1H = Part{}.fill(C1, 20000),
      .band1V = Part{}.fill(C1, 20000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.border(kTop, 12700, C1),
      .firstRow = kBold.border(kBottom, 12700, C1)}},
    // light 2
    {{
         {"{7E9639D4-E3E2-4D34-9284-5A2195B3D0D7}", "밝은 스타일 2", "tx1", nullptr},
         {"{69012ECD-51FC-41F1-AA8D-1B2483CD663E}", "밝은 스타일 2 - 강조 1", "accent1", nullptr},
         {"{72833802-FEF1-4C79-8D5D-14CF1EAF98D9}", "밝은 스타일 2 - 강조 2", "accent2", nullptr},
         {"{F2DE63D5-997A-4646-A377-4702673A728D}", "밝은 스타일 2 - 강조 3", "accent3", nullptr},
         {"{17292A2E-F333-43FB-9621-5CBBE7FDCDCB}", "밝은 스타일 2 - 강조 4", "accent4", nullptr},
         {"{5A111915-BE36-4E01-A7E5-04B1672EAD32}", "밝은 스타일 2 - 강조 5", "accent5", nullptr},
         {"{912C8C85-51F0-491E-9774-3900AFEF0FD7}", "밝은 스타일 2 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("tx1").lineRef(kFrame, 1, C1),
      .band1H = Part{}.lineRef(kTop | kBottom, 1, C1),
      .band1V = Part{}.lineRef(kLeft | kRight, 1, C1),
      .band2V = Part{}.lineRef(kLeft | kRight, 1, C1),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.border(kTop, 50800, C1),
      .firstRow = kBold.text("bg1").fill(C1).fillRef(1)}},
    // light 3
    {{
         {"{616DA210-FB5B-4158-B5E0-FEB733F419BA}", "밝은 스타일 3", "tx1", nullptr},
         {"{BC89EF96-8CEA-46FF-86C4-4CE0E7609802}", "밝은 스타일 3 - 강조 1", "accent1", nullptr},
         {"{5DA37D80-6434-44D0-A028-1B22A696006F}", "밝은 스타일 3 - 강조 2", "accent2", nullptr},
         {"{8799B23B-EC83-4686-B30A-512413B5E67A}", "밝은 스타일 3 - 강조 3", "accent3", nullptr},
         {"{ED083AE6-46FA-4A59-8FB0-9F97EB10719F}", "밝은 스타일 3 - 강조 4", "accent4", nullptr},
         {"{BDBED569-4797-4DF1-A0F4-6AAB3CD982D8}", "밝은 스타일 3 - 강조 5", "accent5", nullptr},
         {"{E8B1032C-EA38-4F05-BA0D-38AFFFC7BED3}", "밝은 스타일 3 - 강조 6", "accent6", nullptr},
     },
     {},
     {.wholeTbl = Part{}.text("tx1").border(kGrid, 12700, C1),
      .band1H = Part{}.fill(C1, 20000),
      .band1V = Part{}.fill(C1, 20000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.border(kTop, 50800, C1),
      .firstRow = kBold.border(kBottom, 25400, C1)}},
    // dark 1
    {{
         {"{125E5076-3810-47DD-B79F-674D7AD40C01}", "어두운 스타일 1 - 강조 1", "accent1", nullptr},
         {"{37CE84F3-28C3-443E-9E96-99CF82512B78}", "어두운 스타일 1 - 강조 2", "accent2", nullptr},
         {"{D03447BB-5D67-496B-8E87-E561075AD55C}", "어두운 스타일 1 - 강조 3", "accent3", nullptr},
         {"{E929F9F4-4A8F-4326-A1B4-22849713DDAB}", "어두운 스타일 1 - 강조 4", "accent4", nullptr},
         {"{8FD4443E-F989-4FC4-A0C8-D5A2AF1F390B}", "어두운 스타일 1 - 강조 5", "accent5", nullptr},
         {"{AF606853-7671-496A-8E4F-DF71F8EC918B}", "어두운 스타일 1 - 강조 6", "accent6", nullptr},
         {},
     },
     {},
     {.wholeTbl = Part{}.text("lt1").fill(C1),
      .band1H = Part{}.fill(C1, 0, 0, 60000),
      .band1V = Part{}.fill(C1, 0, 0, 60000),
      .lastCol = kBold.fill(C1, 0, 0, 60000).border(kLeft, 25400, "lt1"),
      .firstCol = kBold.fill(C1, 0, 0, 60000).border(kRight, 25400, "lt1"),
      .lastRow = kBold.fill(C1, 0, 0, 60000).border(kTop, 25400, "lt1"),
      .firstRow = kBold.fill("dk1").border(kBottom, 25400, "lt1")}},
    // dark 2
    {{
         {"{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}", "어두운 스타일 2 - 강조 1/강조 2", "accent1", "accent2"},
         {"{91EBBBCC-DAD2-459C-BE2E-F6DE35CF9A28}", "어두운 스타일 2 - 강조 3/강조 4", "accent3", "accent4"},
         {"{46F890A9-2807-4EBB-B81D-B2AA78EC7F39}", "어두운 스타일 2 - 강조 5/강조 6", "accent5", "accent6"},
         {},
         {},
         {},
         {},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill(C1, 0, 20000),
      .band1H = Part{}.fill(C1, 0, 40000),
      .band1V = Part{}.fill(C1, 0, 40000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.fill(C1, 0, 20000).border(kTop, 50800, "dk1"),
      .firstRow = kBold.text("lt1").fill(C2).border(kBottom, 25400, "lt1")}},
    // dark default 1
    {{
         {"{E8034E78-7F5D-4C2E-B375-FC64B27BC917}", "어두운 스타일 1", "dk1", nullptr},
         {},
         {},
         {},
         {},
         {},
         {},
     },
     {},
     {.wholeTbl = Part{}.text("lt1").fill(C1, 0, 20000),
      .band1H = Part{}.fill(C1, 0, 40000),
      .band1V = Part{}.fill(C1, 0, 40000),
      .lastCol = kBold.fill(C1, 0, 60000).border(kLeft, 25400, "lt1"),
      .firstCol = kBold.fill(C1, 0, 60000).border(kRight, 25400, "lt1"),
      .lastRow = kBold.fill(C1, 0, 60000).border(kTop, 25400, "lt1"),
      .firstRow = kBold.fill(C1).border(kBottom, 25400, "lt1")}},
    // dark default 2
    {{
         {"{5202B0CA-FC54-4496-8BCA-5EF66A818D29}", "어두운 스타일 2", "dk1", nullptr},
         {},
         {},
         {},
         {},
         {},
         {},
     },
     {},
     {.wholeTbl = Part{}.text("dk1").fill(C1, 0, 20000),
      .band1H = Part{}.fill(C1, 0, 40000),
      .band1V = Part{}.fill(C1, 0, 40000),
      .lastCol = kBold,
      .firstCol = kBold,
      .lastRow = kBold.fill(C1, 0, 20000).border(kTop, 50800, "dk1"),
      .firstRow = kBold.text("lt1").fill(C1)}},
    // line
    {{
         {"{5940675A-B579-460E-94D1-54222C63F5DA}", "스타일 없음, 표 눈금", nullptr, nullptr},
         {},
         {},
         {},
         {},
         {},
         {},
     },
     {},
     {.wholeTbl = Part{}.text("tx1").border(kGrid, 12700, "tx1")}},
    // no style
    {{
         {"{2D5ABB26-0587-4C30-8999-92F81FD0307C}", "스타일 없음, 눈금 없음", nullptr, nullptr},
         {},
         {},
         {},
         {},
         {},
         {},
     },
     {},
     {}},
};

const PartTemplate &templateOf(const Parts &parts, int32_t slot) {
  // The seats follow the slot numbers of Drml_TableStyle. Seat 0 has no part and is null, so a
  // caller must start at the whole-table slot. If SlotCount grew without a new seat here, the
  // added slots would be null as well.
  const Part *bySlot[Drml_TableStyle_SlotCount] = {
      nullptr,         &parts.wholeTbl, &parts.band1H, &parts.band2H, &parts.band1V,   &parts.band2V, &parts.lastCol,
      &parts.firstCol, &parts.lastRow,  &parts.seCell, &parts.swCell, &parts.firstRow, &parts.neCell, &parts.nwCell};
  // The array is local but the template is not: the reference points into the parts passed in,
  // which for kSets last as long as the program.
  return bySlot[slot]->t;
}

// Decides whether a part is made at all, so a new field of PartTemplate that can stand alone must
// be tested here too. The fill's transforms and fillRef are left out because they do nothing
// without a fill colour.
bool isEmpty(const PartTemplate &t) {
  if (t.bold != nullptr || t.italic != nullptr || t.fontRef != nullptr || t.presetText != nullptr ||
      t.schemeText != nullptr || t.fill != nullptr)
    return false;
  // Width alone decides, since buildPart skips a border of width 0 whatever its colour.
  for (const BorderTemplate &b : t.borders)
    if (b.width != 0) return false;
  return true;
}

// The theme colour index of a colour name of the templates, the placeholders standing for the entry's
// colours; false when it names no scheme colour.
bool resolve(const char *name, const StyleEntry &entry, uint16_t *index) {
  if (name == nullptr) return false;
  if (Pal_strcasecmp(name, C1) == 0)
    name = entry.colour1;
  else if (Pal_strcasecmp(name, C2) == 0)
    name = entry.colour2;
  // The name can have become null through the entry: the grid style has no colours, and entries
  // outside the second dark set have no second one.
  return name != nullptr && Drml_Color_getSchemeColorIndex(name, index) != 0;
}

// The theme colour index as the property, with the transforms whose values are given, in order, replacing.
struct Transform {
  // A value of 0 leaves the transform out, which lets callers list every transform they know and
  // pass the template's fields unchecked.
  int32_t kind;
  uint16_t value;
};
long putIndexColour(Edr_StyleRule *rule, int32_t id, uint16_t index, std::initializer_list<Transform> transforms) {
  Edr_Style_Property colour;
  Edr_Style_initialiseProperty(&colour);
  // Stores the theme index, not a fixed colour, so the colour is still a reference to the theme.
  Edr_Style_setPropertyColorIndex(&colour, id, index, Drml_Color_IndexFlag);
  long err = 0;
  // List order is the order of application, and tint before shade need not equal shade before
  // tint. With alpha 0, tint 20000 and shade 0 only the tint is added. After a failure the
  // remaining turns do nothing.
  for (const Transform &t : transforms)
    if (err == 0 && t.value != 0) err = Edr_Style_addColorTransform(&colour, t.kind, t.value);
  if (err == 0) err = put(rule, colour, true);
  // Reached on success and failure alike, as the steps above carry the error in err and do not
  // return early.
  Edr_Style_destroyProperty(&colour);
  return err;
}

long putText(Edr_StyleRule *rule, int32_t id, const char *text) {
  char16_t *wide = ustrdupchar(text);
  if (wide == nullptr) return kErrNoMemory;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyString(&property, id, wide, static_cast<int64_t>(ustrlen(wide)));
  long err = put(rule, property, true);
  Edr_Style_destroyProperty(&property);
  return err;
}

// Fills one part from its template. Each step runs only while err is 0, so the first error is the
// one returned, and the part may then be half filled; the record it belongs to is destroyed by
// Drml_EmbeddedTableStyle_create.
long buildPart(Drml_TableStylePart *part, const PartTemplate &t, const StyleEntry &entry) {
  long err = Edr_StyleRule_create(&part->textRule);
  // Read before err is tested, but used only in steps that require err to be 0.
  Edr_StyleRule *text = part->textRule;
  // Only the presence of fontRef counts, not its text. "+mn-lt" is DrawingML's name for the Latin
  // face of the theme's minor font, so the font follows the theme.
  if (err == 0 && t.fontRef != nullptr) err = putText(text, Edr_Style_PropertyType_WenaxLatinFont, "+mn-lt");
  // Null leaves the weight unset, while a text other than "on" sets it to normal explicitly.
  // Italic below works the same way.
  if (err == 0 && t.bold != nullptr)
    err =
        putValue(text, Edr_Style_PropertyType_FontWeight,
                 Pal_strcmp(t.bold, "on") == 0 ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal, false);
  if (err == 0 && t.italic != nullptr)
    err = putValue(text, Edr_Style_PropertyType_FontStyle,
                   Pal_strcmp(t.italic, "on") == 0 ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal,
                   false);
  // Shared by the text, border and fill steps; each one reads it only after its own resolve has
  // answered true.
  uint16_t index = 0;
  // The scheme colour has priority. Since the resolve is part of the condition, a name that is no
  // scheme colour falls through to the preset colour and is not an error.
  if (err == 0 && t.schemeText != nullptr && resolve(t.schemeText, entry, &index)) {
    err = putIndexColour(text, Edr_Style_PropertyType_Color, index, {});
  } else if (err == 0 && t.presetText != nullptr) {
    // Opaque black is set before the lookup, so the colour starts from a defined value.
    Edr_Style_Color rgba{0, 0, 0, 255};
    Drml_Color_find(t.presetText, &rgba);
    Edr_Style_Property colour;
    Edr_Style_initialiseProperty(&colour);
    // A fixed colour this time, not a theme index, so it does not change with the theme.
    Edr_Style_setPropertyColor(&colour, Edr_Style_PropertyType_Color, &rgba);
    err = put(text, colour, false);
  }
  // Made even when the template has no fill, so a finished part has both a text rule and a cell
  // rule. Border rules exist only for the sides that have a border.
  if (err == 0) err = Edr_StyleRule_create(&part->cellRule);
  for (int i = 0; i < 6 && err == 0; i++) {
    const BorderTemplate &b = t.borders[i];
    if (b.width == 0) continue;
    // A reference to the pointer in the part, so the new rule is stored there at once and belongs
    // to the part even if a later step fails. kBorderRules turns the template's side into the
    // index of that rule.
    Edr_StyleRule *&rule = part->borderRules[kBorderRules[i]];
    err = Edr_StyleRule_create(&rule);
    // A negative width is turned back into its index: lineRef(kLeft, 2, C1) stored -2 and writes
    // line reference 2, whereas 12700 is written as a width.
    if (err == 0)
      err = b.width < 0 ? putNumber(rule, Edr_Style_PropertyType_Drawing_lnRef, -b.width, false)
                        : putNumber(rule, Edr_Style_PropertyType_Drawing_lineWidth, b.width, false);
    // A border without a resolvable colour is kept as it is, with no colour property and no error.
    if (err == 0 && resolve(b.colour, entry, &index))
      err = putIndexColour(rule, Edr_Style_PropertyType_Drawing_lineColor, index,
                           {{Edr_Style_ColorTransform_Alpha, b.alpha}, {Edr_Style_ColorTransform_Tint, b.tint}});
  }
  if (err == 0 && t.fill != nullptr) {
    // The reference and the colour go side by side into the cell rule. The first row of the second
    // light set gets both: theme fill 1 and its accent colour.
    if (t.fillRef != 0) err = putNumber(part->cellRule, Edr_Style_PropertyType_Drawing_fillRef, t.fillRef, false);
    // Transforms go in as alpha, tint, shade. The banding of the first dark set has only a shade
    // of 60000, so a single transform is added.
    if (err == 0 && resolve(t.fill, entry, &index))
      err = putIndexColour(part->cellRule, Edr_Style_PropertyType_BackgroundColor, index,
                           {{Edr_Style_ColorTransform_Alpha, t.fillAlpha},
                            {Edr_Style_ColorTransform_Tint, t.fillTint},
                            {Edr_Style_ColorTransform_Shade, t.fillShade}});
  }
  return err;
}

// Fills a zeroed record from one set and one of its entries. On an error it returns at once and
// leaves what it has made in the record, so the caller must destroy it.
long build(const StyleSet &set, const StyleEntry &entry, Drml_TableStyle *record) {
  // Copied from the table and not from the id asked for, so the record has the table's spelling
  // even if the request differed in letter case.
  record->styleId = Ustring_strdup(entry.id);
  record->styleName = Ustring_strdup(entry.name);
  // Tested once after both copies; if only one failed, the other is already in the record and goes
  // with it.
  if (record->styleId == nullptr || record->styleName == nullptr) return kErrNoMemory;
  const Background &background = set.background;
  long err = 0;
  // The rule stays null for a set without a background. The two theme sets are the ones with a
  // fill reference.
  if (background.fillRef != nullptr || background.effectRef != nullptr)
    err = Edr_StyleRule_create(&record->backgroundRule);
  uint16_t index = 0;
  if (err == 0 && background.fillRef != nullptr) {
    // The reference is kept as text in the table: "2" in the first theme set becomes the number 2.
    err =
        putNumber(record->backgroundRule, Edr_Style_PropertyType_Drawing_fillRef, std::atoi(background.fillRef), false);
    // Here the colour goes into the drawing fill colour, where a part's fill uses the background
    // colour property, and the empty list adds no transforms.
    if (err == 0 && resolve(background.fillColour, entry, &index))
      err = putIndexColour(record->backgroundRule, Edr_Style_PropertyType_Drawing_fillColor, index, {});
  }
  // Starts at the whole-table slot because templateOf has no part for the slot before it. An error
  // ends the loop through its condition.
  for (int32_t slot = Drml_TableStyle_WholeTbl; slot < Drml_TableStyle_SlotCount && err == 0; slot++) {
    const PartTemplate &t = templateOf(set.parts, slot);
    // An empty template makes no part, as a part the styles part leaves out.
    if (isEmpty(t)) continue;
    // Asked for only after the empty test, so that slots without a template stay without a part.
    Drml_TableStylePart *part = Drml_TableStyle_ensurePart(record, slot);
    err = part != nullptr ? buildPart(part, t, entry) : kErrNoMemory;
  }
  return err;
}

}  // namespace

// Returns 0 both when a style was made and when the id names none, so a caller has to test *record
// as well as the result. A record that is handed out belongs to the caller, to be released with
// Drml_TableStyle_destroy.
long Drml_EmbeddedTableStyle_create(const char *styleId, Drml_TableStyle **record) {
  if (record == nullptr) return kErrNullArgument;
  *record = nullptr;
  // No id is treated like an unknown one: no error and no record.
  if (styleId == nullptr) return 0;
  // A linear search in table order that ends at the first match, so an id entered twice would only
  // ever give its first entry.
  for (const StyleSet &set : kSets) {
    for (const StyleEntry &entry : set.entries) {
      // Unused places have a null id and are passed over before the comparison. Letter case is
      // ignored, as the hexadecimal digits of a GUID can be written either way.
      if (entry.id == nullptr || Pal_strcasecmp(entry.id, styleId) != 0) continue;
      // The memory must be zeroed: build sets only what the style has, and the null pointers left
      // over mark the rules and parts that do not exist.
      auto *made = static_cast<Drml_TableStyle *>(Pal_Mem_calloc(1, sizeof(Drml_TableStyle)));
      if (made == nullptr) return kErrNoMemory;
      long err = build(set, entry, made);
      if (err != 0) {
        // Releases the partly built record. *record has been null since the start, so a failure
        // leaves the caller nothing to free.
        Drml_TableStyle_destroy(made);
        return err;
      }
      *record = made;
      // Even the last set, whose parts are all empty, comes through here: its record has an id and
      // a name but no background rule and no parts, which tells it apart from an unknown id.
      return 0;
    }
  }
  return 0;
}
