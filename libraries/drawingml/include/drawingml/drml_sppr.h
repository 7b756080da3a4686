// Shape properties: the transform of a:xfrm (rotation and flips), the anchors of a:off and a:ext (a shape's
// box on its page as a client anchor, or in its group's coordinate space as a child anchor), the extent of
// an inline drawing, the text rectangle of SmartArt shapes and the callbacks of the shape-properties rows
// (geometry names, child spaces, fills, lines and style references). The word-processing and spreadsheet
// importers call the transform, anchor and extent steps for their own rows too; the callbacks report into
// the parse's error slot.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Edr_StyleRule;
struct Ooxml_SmartArtInfo;

// Reads "x" and "y" (or "cx" and "cy") in EMU and stores the pair in 16.16 inches: into the SmartArt record
// when one is given and the property is an anchor position (an anchor size), else as the property added to
// the rule. Without both attributes nothing is stored. Returns the model's code.
long Drml_Common_xyToEdr(Edr_StyleRule *rule, int32_t property, const char **attributes, Ooxml_SmartArtInfo *smartArt);
long Drml_Common_cxcyToEdr(Edr_StyleRule *rule, int32_t property, const char **attributes,
                           Ooxml_SmartArtInfo *smartArt);

// a:xfrm and its twins: rotation and flips into the shape's inline rule (the raw values into the SmartArt
// record for the graphic frame showing the current diagram).
void Drml_Common_xfrmStart(Drml_Parser *frame, const char **attributes);
// a:off and a:ext: the shape's client or child anchor, chosen by the element's grandparent.
void Drml_Common_offStart(Drml_Parser *frame, const char **attributes);
void Drml_Common_extStart(Drml_Parser *frame, const char **attributes);
// The anchors of an inline drawing of cx by cy EMU into the shape record of the frame's parent: a client box
// at (0, 0) that is also its own child space, and the inline scale. Returns the first failure.
long Drml_Common_inlineExtent(Drml_Parser *frame, int32_t cx, int32_t cy);
// dsp:txXfrm: the rotation of a SmartArt shape's text rectangle.
void Drml_Common_txXfrmStart(Drml_Parser *frame, const char **attributes);

// Row callbacks of the shape-properties node.
void Drml_prstGeomStart(Drml_Parser *frame, const char **attributes);
void Drml_custGeomStart(Drml_Parser *frame, const char **attributes);
void Drml_chOffStart(Drml_Parser *frame, const char **attributes);
void Drml_chExtStart(Drml_Parser *frame, const char **attributes);
void Drml_spPrSolidFillStart(Drml_Parser *frame, const char **attributes);  // a:solidFill and a:pattFill
void Drml_spPrNoFillStart(Drml_Parser *frame, const char **attributes);
void Drml_grpFillStart(Drml_Parser *frame, const char **attributes);
void Drml_grpFillEnd(Drml_Parser *frame);
void Drml_spPrLnStart(Drml_Parser *frame, const char **attributes);
