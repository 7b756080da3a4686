// The sixteen-bit span plotters: b5g6r5 screens without and with a g8 alpha plane, and b5g5r5x1 screens.
#include "plotter_internal.h"
#include "wasp/plotter.h"

using namespace wasp::plot;

// ------------------------------------------------------------------------------------------------
// b5g6r5 screens without an alpha plane: every blend is blend565 at k8 of the pixel's alpha.
// ------------------------------------------------------------------------------------------------

namespace {

using F1 = Rgb565Pixels;

// Builds the plotters for sixteen-bit screens by combining shared span templates with a screen
// type, a fill type and an alpha type. The three families are b5g6r5 alone, b5g6r5 with an alpha
// plane, and b5g5r5x1. Each plotter object holds a setup function that loads what it needs from
// the fill and alpha slots and then fills a Wasp_PlotterOps with matching operations. Setup must
// run before those operations are used, and value-alpha setups switch to solid operations at 255.
// Some edge and off runs are also published in wasp::plot.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_on_run = &onRun<F1, ColourTo565, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_edge_run = &edgeRun<F1, ColourTo565, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_edge_pixel = &edgePixel<F1, ColourTo565, SolidAlpha>;
// Used when one alpha value below 255 applies to the whole fill; the screen and fill types are
// those of the solid set above.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_on_run = &onRun<F1, ColourTo565, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_edge_run = &edgeRun<F1, ColourTo565, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_edge_pixel = &edgePixel<F1, ColourTo565, ValueAlpha>;
// Takes its alpha from a mask rather than from one value, so its setup never chooses the solid
// set.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_on_run = &onRun<F1, ColourTo565, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_edge_run = &edgeRun<F1, ColourTo565, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_edge_pixel = &edgePixel<F1, ColourTo565, MaskAlpha>;
// Bitmap16 supplies pixels already in the screen's format, so unlike ColourTo565 the fill type
// names no conversion.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_on_run = &onRun<F1, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_edge_run = &edgeRun<F1, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_edge_pixel = &edgePixel<F1, Bitmap16, SolidAlpha>;
// The edge run that belongs with this pair is defined further down in wasp::plot, because it is
// published under that namespace.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_on_run = &onRun<F1, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_pixel = &edgePixel<F1, Bitmap16, ValueAlpha>;
// The mask set for bitmap fills is complete here, with its edge run kept local to this file.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_on_run = &onRun<F1, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_edge_run = &edgeRun<F1, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_edge_pixel = &edgePixel<F1, Bitmap16, MaskAlpha>;

// Uses ColourRaw although the drawing operations use ColourTo565. An off run only moves pointers,
// so the colour conversion plays no part in it.
constexpr auto Wasp_Plotter_screen16_any_c_any_v_off_run = &offRun<F1, ColourRaw, ValueAlpha>;
constexpr auto Wasp_Plotter_screen16_any_c_alpha8_m_off_run = &offRun<F1, ColourRaw, MaskAlpha>;
// Bitmap fills need their own off run, because the position in the bitmap has to keep pace with
// the screen across a gap.
constexpr auto Wasp_Plotter_screen16_fill16_b_any_v_off_run = &offRun<F1, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_screen16_fill16_b_alpha8_m_off_run = &offRun<F1, Bitmap16, MaskAlpha>;

}  // namespace

namespace wasp::plot {
// Completes the value-alpha bitmap set above. Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_setup installs it
// whenever the alpha is not 255.
const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_run = &edgeRun<F1, Bitmap16, ValueAlpha>;
// A colour fill that is already a b5g6r5 pixel: the run of one colour in a squim.
const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_edge_run = &edgeRun<F1, ColourRaw, ValueAlpha>;
// Gives the file-local off run a name in wasp::plot, to go with the colour edge run above: a
// caller that uses that edge run directly also needs a way to skip gaps with the same fill and
// alpha types.
const OffRunOp Wasp_Plotter_screen16_any_c_any_v_off_run_565 = Wasp_Plotter_screen16_any_c_any_v_off_run;
}  // namespace wasp::plot

namespace {

// The fill is loaded as a word because the colour has four bytes, where the g8 plotters load a
// single byte. The off run is the same in both branches, and only the three drawing operations
// depend on the alpha being 255.
void Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_setup(Wasp_PlotterOps *ops, void **fill, void **alpha) {
  loadWord(fill);
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_on_run, Wasp_Plotter_screen16_any_c_any_v_off_run,
            Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_on_run, Wasp_Plotter_screen16_any_c_any_v_off_run,
            Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_edge_pixel};
}

// Loads the colour and leaves the mask slot alone. The off run must be the MaskAlpha one, so that
// the mask position advances over skipped pixels too.
void Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_setup(Wasp_PlotterOps *ops, void **fill, void **) {
  loadWord(fill);
  *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_on_run, Wasp_Plotter_screen16_any_c_alpha8_m_off_run,
          Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_edge_pixel};
}

// Leaves the bitmap slot untouched and loads only the alpha. The alpha is loaded before the choice
// is made, so the slot is in the same state whichever set is installed.
void Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_setup(Wasp_PlotterOps *ops, void **, void **alpha) {
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_solid_on_run, Wasp_Plotter_screen16_fill16_b_any_v_off_run,
            Wasp_Plotter_b5g6r5_b5g6r5_b_solid_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_on_run, Wasp_Plotter_screen16_fill16_b_any_v_off_run,
            Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_pixel};
}

// Needs no loading, since bitmap and mask are both passed on as given; the setup only installs the
// operations.
void Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_setup(Wasp_PlotterOps *ops, void **, void **) {
  *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_on_run, Wasp_Plotter_screen16_fill16_b_alpha8_m_off_run,
          Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_edge_pixel};
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// b5g6r5 screens with a g8 alpha plane: every blend is blend_565_8, and both planes move.
// ------------------------------------------------------------------------------------------------

namespace {

using F2 = Rgb565AlphaPixels;

// The same fill and alpha combinations as in the first family. Only the screen type changes to F2,
// which brings in the alpha plane and its own blend.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_on_run = &onRun<F2, ColourTo565, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_edge_run = &edgeRun<F2, ColourTo565, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_edge_pixel = &edgePixel<F2, ColourTo565, SolidAlpha>;
// Chosen for alpha values other than 255. The on run and both edge operations come from one screen
// type, so interior and edges blend alike.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_on_run = &onRun<F2, ColourTo565, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_edge_run = &edgeRun<F2, ColourTo565, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_edge_pixel = &edgePixel<F2, ColourTo565, ValueAlpha>;
// Here g8 appears twice in the name: the first stands for the mask that supplies the alpha, the
// last for the screen's own alpha plane.
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_on_run = &onRun<F2, ColourTo565, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_edge_run = &edgeRun<F2, ColourTo565, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_edge_pixel = &edgePixel<F2, ColourTo565, MaskAlpha>;
// Solid bitmap fills still go through F2, so the screen's alpha plane is handled together with the
// colour.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_on_run = &onRun<F2, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_edge_run = &edgeRun<F2, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_edge_pixel = &edgePixel<F2, Bitmap16, SolidAlpha>;
// As in the first family, the matching edge run is defined in wasp::plot below.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_on_run = &onRun<F2, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_pixel = &edgePixel<F2, Bitmap16, ValueAlpha>;
// The mask variant has its three drawing operations here, so nothing outside this block is needed
// to complete it.
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_on_run = &onRun<F2, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_edge_run = &edgeRun<F2, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_edge_pixel = &edgePixel<F2, Bitmap16, MaskAlpha>;

// The off runs of the first family cannot be reused: F2 has a second plane whose pointer must move
// as well, or colour and alpha would fall out of step after the first gap.
constexpr auto Wasp_Plotter_screen16_any_c_any_v_g8_off_run = &offRun<F2, ColourRaw, ValueAlpha>;
constexpr auto Wasp_Plotter_screen16_any_c_alpha8_m_g8_off_run = &offRun<F2, ColourRaw, MaskAlpha>;
// Moves the bitmap position along with both screen planes.
constexpr auto Wasp_Plotter_screen16_fill16_b_any_v_g8_off_run = &offRun<F2, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_screen16_fill16_b_alpha8_m_g8_off_run = &offRun<F2, Bitmap16, MaskAlpha>;

}  // namespace

namespace wasp::plot {
// Installed by Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_setup when the alpha is not 255.
const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_run = &edgeRun<F2, Bitmap16, ValueAlpha>;
// For a colour that is already a b5g6r5 pixel: ColourRaw hands it over as it is, where ColourTo565
// would convert it a second time.
const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_g8_edge_run = &edgeRun<F2, ColourRaw, ValueAlpha>;
// The partner of the colour edge run above for screens with an alpha plane. Mixing it with the off
// run for plain screens would leave the alpha plane behind.
const OffRunOp Wasp_Plotter_screen16_any_c_any_v_off_run_565_g8 = Wasp_Plotter_screen16_any_c_any_v_g8_off_run;
}  // namespace wasp::plot

namespace {

// Follows the setup for plain b5g6r5 screens step by step, but installs F2 operations throughout.
// The four operations must come from one screen type, because they share the same moving pointers.
void Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_setup(Wasp_PlotterOps *ops, void **fill, void **alpha) {
  loadWord(fill);
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_on_run, Wasp_Plotter_screen16_any_c_any_v_g8_off_run,
            Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_solid_g8_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_on_run, Wasp_Plotter_screen16_any_c_any_v_g8_off_run,
            Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_edge_pixel};
}

// Loads only the colour word. The mask is read by the operations, so there is no test for 255 and
// no solid set.
void Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_setup(Wasp_PlotterOps *ops, void **fill, void **) {
  loadWord(fill);
  *ops = {Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_on_run, Wasp_Plotter_screen16_any_c_alpha8_m_g8_off_run,
          Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_edge_run, Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_edge_pixel};
}

// Here an alpha of 255 selects the solid operations and any other value, 0 included, the blending
// ones. The bitmap slot is not loaded in either case.
void Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_setup(Wasp_PlotterOps *ops, void **, void **alpha) {
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_on_run, Wasp_Plotter_screen16_fill16_b_any_v_g8_off_run,
            Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_solid_g8_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_on_run, Wasp_Plotter_screen16_fill16_b_any_v_g8_off_run,
            Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_pixel};
}

// Installs the mask operations without loading anything; bitmap and mask stay as the caller
// supplied them.
void Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_setup(Wasp_PlotterOps *ops, void **, void **) {
  *ops = {Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_on_run, Wasp_Plotter_screen16_fill16_b_alpha8_m_g8_off_run,
          Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_edge_run, Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_edge_pixel};
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// b5g5r5x1 screens: colour fills through mix888, bitmap fills through blend555 at kr, except the
// value-alpha edge operations, which mix the widened source at eight bits a channel.
// ------------------------------------------------------------------------------------------------

namespace {

using F3c = Rgb555ColourPixels;
using F3b = Rgb555BitmapPixels;
using F3m = Rgb555BitmapMixPixels;

// Uses ColourRaw, so the loaded colour reaches the blend at full precision instead of being cut to
// sixteen bits first, as ColourTo565 does for b5g6r5 screens.
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_on_run = &onRun<F3c, ColourRaw, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_edge_run = &edgeRun<F3c, ColourRaw, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_edge_pixel = &edgePixel<F3c, ColourRaw, SolidAlpha>;
// For colour fills the on run and the edge operations share F3c, unlike the bitmap fills below,
// where the edges may use another type.
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_on_run = &onRun<F3c, ColourRaw, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_edge_run = &edgeRun<F3c, ColourRaw, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_edge_pixel = &edgePixel<F3c, ColourRaw, ValueAlpha>;
// Mask alpha with a colour fill also stays with F3c in its three drawing operations.
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_on_run = &onRun<F3c, ColourRaw, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_edge_run = &edgeRun<F3c, ColourRaw, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_edge_pixel = &edgePixel<F3c, ColourRaw, MaskAlpha>;

// An opaque bitmap fill uses F3b for interior and edges alike; the switch to F3m happens only in
// the value-alpha set.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_on_run = &onRun<F3b, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_edge_run = &edgeRun<F3b, Bitmap16, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_edge_pixel = &edgePixel<F3b, Bitmap16, SolidAlpha>;
// The interior blends through F3b while the two edge operations below use F3m. Changing this to
// match them would alter the blending of the interior.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_on_run = &onRun<F3b, Bitmap16, ValueAlpha>;
// Together with the edge pixel below, this is where the bitmap fill changes to F3m. The two must
// agree, or runs and single pixels along one edge would be blended differently.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_edge_run = &edgeRun<F3m, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_edge_pixel = &edgePixel<F3m, Bitmap16, ValueAlpha>;
// With a mask the edges stay on F3b, so the exception for edges applies to value alpha only.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_on_run = &onRun<F3b, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_edge_run = &edgeRun<F3b, Bitmap16, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_edge_pixel = &edgePixel<F3b, Bitmap16, MaskAlpha>;

// The fill is a b5g6r5 bitmap on a b5g5r5x1 screen, so Bitmap565To555 converts each pixel before
// the same F3b blend is used. The bitmap itself stays in its own format.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_on_run = &onRun<F3b, Bitmap565To555, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_edge_run = &edgeRun<F3b, Bitmap565To555, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_edge_pixel = &edgePixel<F3b, Bitmap565To555, SolidAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_on_run = &onRun<F3b, Bitmap565To555, ValueAlpha>;
// Same exception as for b5g5r5x1 bitmaps: value-alpha edges use F3m, here on pixels that have
// first been converted.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_edge_run = &edgeRun<F3m, Bitmap565To555, ValueAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_edge_pixel = &edgePixel<F3m, Bitmap565To555, ValueAlpha>;
// Mask alpha keeps F3b for the three drawing operations, with the same conversion of the fill.
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_on_run = &onRun<F3b, Bitmap565To555, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_edge_run = &edgeRun<F3b, Bitmap565To555, MaskAlpha>;
constexpr auto Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_edge_pixel = &edgePixel<F3b, Bitmap565To555, MaskAlpha>;

// This family's off runs move the same pointers as those of b5g6r5 screens without an alpha plane.
constexpr auto Wasp_Plotter_screen16_any_c_any_v_555_off_run = &offRun<F3c, ColourRaw, ValueAlpha>;
// The mask version of the colour off run, which also carries the mask position across the gap.
constexpr auto Wasp_Plotter_screen16_any_c_alpha8_m_555_off_run = &offRun<F3c, ColourRaw, MaskAlpha>;
// Serves both kinds of bitmap fill in this family. Bitmap565To555 differs from Bitmap16 in the
// value it yields, but both bitmaps have two-byte pixels, so skipping moves by the same amount.
constexpr auto Wasp_Plotter_screen16_fill16_b_any_v_555_off_run = &offRun<F3b, Bitmap16, ValueAlpha>;
constexpr auto Wasp_Plotter_screen16_fill16_b_alpha8_m_555_off_run = &offRun<F3b, Bitmap16, MaskAlpha>;

// Loads the colour word, then the alpha byte, and picks the solid or blending set. Both sets use
// F3c, so the choice changes only how alpha is supplied.
void Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_setup(Wasp_PlotterOps *ops, void **fill, void **alpha) {
  loadWord(fill);
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_on_run, Wasp_Plotter_screen16_any_c_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_edge_run, Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_on_run, Wasp_Plotter_screen16_any_c_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_edge_run, Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_edge_pixel};
}

// Prepares the colour and relies on the caller's mask slot, pairing the mask operations with the
// mask off run.
void Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_setup(Wasp_PlotterOps *ops, void **fill, void **) {
  loadWord(fill);
  *ops = {Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_on_run, Wasp_Plotter_screen16_any_c_alpha8_m_555_off_run,
          Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_edge_run, Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_edge_pixel};
}

// At 255 the edge operations come from F3b, and below that from F3m. The choice therefore changes
// the edge blending as well as the alpha source, which matters when comparing output on either
// side of 255.
void Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_setup(Wasp_PlotterOps *ops, void **, void **alpha) {
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_on_run, Wasp_Plotter_screen16_fill16_b_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_edge_run, Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_on_run, Wasp_Plotter_screen16_fill16_b_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_edge_run, Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_edge_pixel};
}

// No slot is loaded, and the edges use F3b like the interior.
void Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_setup(Wasp_PlotterOps *ops, void **, void **) {
  *ops = {Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_on_run, Wasp_Plotter_screen16_fill16_b_alpha8_m_555_off_run,
          Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_edge_run, Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_edge_pixel};
}

// Differs from the b5g5r5x1 bitmap setup only in its drawing operations, which convert the fill;
// the off run is shared with that setup.
void Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_setup(Wasp_PlotterOps *ops, void **, void **alpha) {
  if (loadByte(alpha) == 255)
    *ops = {Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_on_run, Wasp_Plotter_screen16_fill16_b_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_edge_run, Wasp_Plotter_b5g5r5x1_b5g6r5_b_solid_edge_pixel};
  else
    *ops = {Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_on_run, Wasp_Plotter_screen16_fill16_b_any_v_555_off_run,
            Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_edge_run, Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_edge_pixel};
}

// Installs the converting mask operations together with the shared bitmap mask off run, leaving
// both slots as they came.
void Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_setup(Wasp_PlotterOps *ops, void **, void **) {
  *ops = {Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_on_run, Wasp_Plotter_screen16_fill16_b_alpha8_m_555_off_run,
          Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_edge_run, Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_edge_pixel};
}

}  // namespace

// These objects are what the selection table points to. Each holds only a setup function, so they
// carry no state and can be shared between fills.
const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v = {&Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m = {&Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v = {&Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m = {&Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_setup};
// The plotters whose names end in a further g8 are for screens with an alpha plane, and are chosen
// when the lookup key is formed with screenAlpha 1.
const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8 = {&Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8 = {&Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8 = {&Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_setup};
const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8 = {&Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8_setup};
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v = {&Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m = {&Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m_setup};
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v = {&Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m = {&Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m_setup};
// Handles a b5g6r5 bitmap drawn on a b5g5r5x1 screen. There is no plotter here for the opposite
// pairing.
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v = {&Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v_setup};
const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m = {&Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m_setup};
