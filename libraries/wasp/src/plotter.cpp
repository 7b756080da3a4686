// The plotter selection table, the shared alpha routines and the plotters for g8 screens.
#include "plotter_internal.h"
#include "wasp/plotter.h"

using namespace wasp::plot;

// Selects the plotter for a combination of screen, fill and alpha formats, and supplies the
// plotters for g8 screens. Wasp_getPlotter folds its arguments into one number and looks it up in
// a table of plotters. The caller then runs the chosen plotter's setup, which prepares the fill
// and alpha slots and fills a Wasp_PlotterOps with the on run, off run, edge run and edge pixel
// operations. Those operations are instances of shared templates, combined from a screen type, a
// fill type and an alpha type.
uint32_t Wasp_Blend_alphaCombine(uint32_t a, uint32_t b) { return alphaCombine(a, b); }

uint32_t Wasp_Blend_alphaCol(uint32_t colour, uint32_t a) { return alphaCol(colour, a); }

namespace {

using P = G8Pixels;

// The three template arguments are the screen, the fill and the alpha source. The solid set is
// what the value setups choose when the alpha is 255.
constexpr auto Wasp_Plotter_g8_g8_c_solid_on_run = &onRun<P, Colour8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_solid_edge_run = &edgeRun<P, Colour8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_solid_edge_pixel = &edgePixel<P, Colour8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_g8_v_on_run = &onRun<P, Colour8, ValueAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_g8_v_edge_run = &edgeRun<P, Colour8, ValueAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_g8_v_edge_pixel = &edgePixel<P, Colour8, ValueAlpha>;
// The mask set has no solid counterpart, because its setup does not look at the alpha.
constexpr auto Wasp_Plotter_g8_g8_c_g8_m_on_run = &onRun<P, Colour8, MaskAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_g8_m_edge_run = &edgeRun<P, Colour8, MaskAlpha>;
constexpr auto Wasp_Plotter_g8_g8_c_g8_m_edge_pixel = &edgePixel<P, Colour8, MaskAlpha>;
// The same operations with Bitmap8 in place of Colour8 as the fill.
constexpr auto Wasp_Plotter_g8_g8_b_solid_on_run = &onRun<P, Bitmap8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_solid_edge_run = &edgeRun<P, Bitmap8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_solid_edge_pixel = &edgePixel<P, Bitmap8, SolidAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_v_on_run = &onRun<P, Bitmap8, ValueAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_v_edge_run = &edgeRun<P, Bitmap8, ValueAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_v_edge_pixel = &edgePixel<P, Bitmap8, ValueAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_m_on_run = &onRun<P, Bitmap8, MaskAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_m_edge_run = &edgeRun<P, Bitmap8, MaskAlpha>;
constexpr auto Wasp_Plotter_g8_g8_b_g8_m_edge_pixel = &edgePixel<P, Bitmap8, MaskAlpha>;

// Off runs depend on the fill and alpha types but not on the alpha's value, so the solid and value
// cases share this one.
constexpr auto Wasp_Plotter_screen8_any_c_any_v_off_run = &offRun<P, Colour8, ValueAlpha>;
constexpr auto Wasp_Plotter_screen8_any_c_alpha8_m_off_run = &offRun<P, Colour8, MaskAlpha>;
constexpr auto Wasp_Plotter_screen8_fill8_b_any_v_off_run = &offRun<P, Bitmap8, ValueAlpha>;
constexpr auto Wasp_Plotter_screen8_fill8_b_alpha8_m_off_run = &offRun<P, Bitmap8, MaskAlpha>;

// The fill's returned byte is not needed, so that call is made for its effect on the slot. The
// alpha is loaded in both cases, and only its value decides between the solid and the blending
// operations.
void Wasp_Plotter_g8_g8_c_g8_v_setup(Wasp_PlotterOps *ops, void **fill, void **alpha) {
  loadByte(fill);
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_g8_g8_c_solid_on_run, Wasp_Plotter_screen8_any_c_any_v_off_run,
            Wasp_Plotter_g8_g8_c_solid_edge_run, Wasp_Plotter_g8_g8_c_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_g8_g8_c_g8_v_on_run, Wasp_Plotter_screen8_any_c_any_v_off_run,
            Wasp_Plotter_g8_g8_c_g8_v_edge_run, Wasp_Plotter_g8_g8_c_g8_v_edge_pixel};
}

// Loads the colour but leaves the alpha slot as the caller set it, so one set of operations serves
// whatever the mask holds.
void Wasp_Plotter_g8_g8_c_g8_m_setup(Wasp_PlotterOps *ops, void **fill, void **) {
  loadByte(fill);
  *ops = {Wasp_Plotter_g8_g8_c_g8_m_on_run, Wasp_Plotter_screen8_any_c_alpha8_m_off_run,
          Wasp_Plotter_g8_g8_c_g8_m_edge_run, Wasp_Plotter_g8_g8_c_g8_m_edge_pixel};
}

// A bitmap fill is left as the caller passed it; only the alpha value is loaded and tested for
// 255.
void Wasp_Plotter_g8_g8_b_g8_v_setup(Wasp_PlotterOps *ops, void **, void **alpha) {
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_g8_g8_b_solid_on_run, Wasp_Plotter_screen8_fill8_b_any_v_off_run,
            Wasp_Plotter_g8_g8_b_solid_edge_run, Wasp_Plotter_g8_g8_b_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_g8_g8_b_g8_v_on_run, Wasp_Plotter_screen8_fill8_b_any_v_off_run,
            Wasp_Plotter_g8_g8_b_g8_v_edge_run, Wasp_Plotter_g8_g8_b_g8_v_edge_pixel};
}

// Neither slot is touched: bitmap and mask both reach the operations as the caller gave them.
void Wasp_Plotter_g8_g8_b_g8_m_setup(Wasp_PlotterOps *ops, void **, void **) {
  *ops = {Wasp_Plotter_g8_g8_b_g8_m_on_run, Wasp_Plotter_screen8_fill8_b_alpha8_m_off_run,
          Wasp_Plotter_g8_g8_b_g8_m_edge_run, Wasp_Plotter_g8_g8_b_g8_m_edge_pixel};
}

}  // namespace

// Callers outside reach the setup functions through these objects, since the functions themselves
// are local to this file.
const Wasp_Plotter Wasp_Plotter_g8_g8_c_g8_v = {&Wasp_Plotter_g8_g8_c_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_g8_g8_c_g8_m = {&Wasp_Plotter_g8_g8_c_g8_m_setup};
const Wasp_Plotter Wasp_Plotter_g8_g8_b_g8_v = {&Wasp_Plotter_g8_g8_b_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_g8_g8_b_g8_m = {&Wasp_Plotter_g8_g8_b_g8_m_setup};

namespace {

// Pairs a packed format key with a plotter that has static lifetime, so rows never own what they
// point to.
struct PlotterRow {
  // Must be formed exactly as Wasp_getPlotter forms it; changing a factor there means recomputing
  // the whole table.
  int32_t key;
  const Wasp_Plotter *plotter;
};

// Searched from the first row to the last.
const PlotterRow plotters[] = {
    {5830, &Wasp_Plotter_g8_g8_c_g8_v},
    {5841, &Wasp_Plotter_g8_g8_c_g8_m},
    {6072, &Wasp_Plotter_g8_g8_b_g8_v},
    {6083, &Wasp_Plotter_g8_g8_b_g8_m},
    {29304, &Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v},
    {29315, &Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m},
    {29788, &Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v},
    {29799, &Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m},
    {30998, &Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v},
    {31009, &Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m},
    {35112, &Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v},
    {35113, &Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8},
    {35123, &Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m},
    {35124, &Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8},
    {36322, &Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v},
    {36323, &Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8},
    {36333, &Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m},
    {36334, &Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8},
};

}  // namespace

// Packs the arguments as digits: formats and screenAlpha count to 11, bitmap and mask to 2, with
// screenFormat highest and screenAlpha lowest. Formats 1, 1, 1 with the rest zero give 12, then
// 24, 265, 530 and 5830, the first row. Setting mask adds 11 and gives 5841. Keys are distinct
// only while each argument stays within its digit's range.
const Wasp_Plotter *Wasp_getPlotter(int32_t screenFormat, int32_t fillFormat, int32_t alphaFormat, int32_t bitmap,
                                    int32_t mask, int32_t screenAlpha) {
  // Formed in 64 bits so that values outside the formats' range cannot overflow into a valid key.
  int64_t key = screenAlpha +
                11 * (mask + 2 * (static_cast<int64_t>(alphaFormat) +
                                  11 * (bitmap + 2 * (static_cast<int64_t>(fillFormat) + 11 * screenFormat))));
  // A linear scan is enough for so short a table. The keys are all different, so the order of the
  // rows does not change the result.
  for (const PlotterRow &row : plotters)
    if (row.key == key) return row.plotter;
  // An unsupported combination gives null, which callers must test before using the plotter.
  return nullptr;
}
