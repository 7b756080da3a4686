// Text objects: each Text display object becomes text objects drawn with embedded fonts, one per glyph run
// of the font engine, with the effect passes of shadowed, outset and inset text and the decoration lines.
#pragma once

#include <cstdint>

#include "pdfexport/export.h"
#include "wasp/types.h"

struct Font_Object;
struct Edr_Layout_StaticObject;

// What the callbacks of one pass over a Text object share.
struct PdfExportTextRun {
  PdfExportTraversalState *state;
  Edr_Layout_StaticObject *object;
  uint32_t colour;           // red in the low byte, then green, blue, alpha
  Wasp_Point origin;         // 16.16 inches, page space
  Wasp_Transform transform;  // the run's, without translation
};

namespace pdf_text {
// Text flags read here.
constexpr uint32_t kRightToLeft = 0x20;   // a right-to-left run: drawn from its last character to its first
constexpr uint32_t kDecorations = 0x207;  // underline, overline, line-through and double line-through
constexpr uint32_t kShadow = 0x2000;
constexpr uint32_t kOutset = 0x400;
constexpr uint32_t kInset = 0x800;
// Effect offsets: the font size (16.16 points) over these gives 16.16 inches, 1/24 and 1/36 of the size.
constexpr int32_t kShadowDivisor = 1728;
constexpr int32_t kEmbossDivisor = 2592;
constexpr uint8_t kShadowGrey = 192;
constexpr uint8_t kEmbossGrey = 128;
// Stands for a character that the standard font's Latin-1 encoding lacks.
constexpr char16_t kMissingCharacter = u'?';

// The glyph-run callback handed to the font engine (the run context is a PdfExportTextRun).
long glyphCallback(void *run, Font_Object *font, const char16_t *characters, const uint16_t *glyphs,
                   const uint16_t *originalGlyphs, const int16_t *kerns, int32_t count);
// The decoration-line callback: a line from (x0, y) to (x1, y) in the run's space.
long underlineCallback(void *run, int32_t y, int32_t thickness, int32_t x0, int32_t x1);
}  // namespace pdf_text

// The walk's text hook: the Text object's passes, their glyph runs and decorations.
long PdfExport_drawText(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);
