// DrawingML pictures: the blipFill node's rows (the picture of a:blip loaded into the document's blip
// store, the crop of a:srcRect and the tiling of a:tile), and the loading of one picture part for a picture
// target, which the OpenDocument importer calls for its own image references.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Drml_RuleTarget;
struct Ooxml_Context;
struct Url;

// Reads the picture at url into the blip store and records its index in the target's rule under property
// (Drawing_pib or Drawing_fillBlip): list 0 and the index + 1, or list 1 and the index itself for the
// bullet rule when the rule holds one. A part that gives no picture adds nothing. Returns 0 or the first
// failure of reading, storing or adding.
long Drml_Blipfill_addBlip(Ooxml_Context *context, Drml_RuleTarget *target, const Url *url, int32_t property);

void Drml_blipStart(Drml_Parser *frame, const char **attributes);
void Drml_srcRectStart(Drml_Parser *frame, const char **attributes);
void Drml_tileStart(Drml_Parser *frame, const char **attributes);
