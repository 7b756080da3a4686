// DrawingML shapes, groups and placeholders: the common start and end of every shape element, which the
// word-processing, spreadsheet, presentation and ODT importers also call for shapes they build themselves,
// and the callbacks of the shape rows of the DrawingML block (groups, shapes, pictures, connectors, the slide
// background, non-visual properties, placeholders, locks, text bodies and graphic frames).
#pragma once

#include "ooxml/drml_parser.h"

struct Edr_Object;

// The start of every shape: new attribute and inline rules and the shape's group after insertAfter, else as
// the last child of the group above (inside a new wrapper group when a wrapper type is given), typed by the
// own type name (untyped when NULL). The attributes are not read. Failures go to the parse's error slot.
void Drml_gSpStartCommon(Drml_Parser *frame, const char **attributes, Edr_Object *insertAfter, const char *wrapperType,
                         const char *ownType, int setManager);
// The start of a leaf shape: the common start, then the style "Shape", with line and fill off.
void Drml_spStartCommon(Drml_Parser *frame, const char **attributes, Edr_Object *insertAfter, const char *ownType,
                        int setManager);
// The end of a shape started by either: the rules handed to the group, the placeholder and style names, the
// text levels and the text body's type. With noGroupStyle 0 the group also gets "PH" or "NPH".
void Drml_spEndCommon(Drml_Parser *frame, int noGroupStyle);

// Row callbacks of the gSp node.
void Drml_grpSpStart(Drml_Parser *frame, const char **attributes);
void Drml_spStart(Drml_Parser *frame, const char **attributes);
void Drml_leafStart(Drml_Parser *frame, const char **attributes);  // cxnSp and pic
void Drml_spTreeStart(Drml_Parser *frame, const char **attributes);
void Drml_bgStart(Drml_Parser *frame, const char **attributes);
void Drml_spEnd(Drml_Parser *frame);     // with the group style
void Drml_groupEnd(Drml_Parser *frame);  // without it
void Drml_dspSpEnd(Drml_Parser *frame);  // a SmartArt drawing shape with its separate text shape
void Drml_copyCxtStart(Drml_Parser *frame, const char **attributes);  // dsp:spTree and a:txSp
// Graphic frames and their content elements.
void Drml_graphicFrameStart(Drml_Parser *frame, const char **attributes);
void Drml_graphicFrameEnd(Drml_Parser *frame);  // p:graphicFrame and xdr:graphicFrame
void Drml_nvGraphicFramePrStart(Drml_Parser *frame, const char **attributes);
void Drml_graphicStart(Drml_Parser *frame, const char **attributes);
void Drml_graphicDataStart(Drml_Parser *frame, const char **attributes);
void Drml_oleObjStart(Drml_Parser *frame, const char **attributes);
void Drml_oleObjEnd(Drml_Parser *frame);
// c:chart: a "chartStart" group holding the chart the relationship names, with the chart's user shapes.
void Drml_chartStart(Drml_Parser *frame, const char **attributes);
// dgm:relIds: the diagram's data part, read when SmartArt is enabled (the configuration key below, 1 by
// default; any other value leaves a diagram's frame an empty "@SmartArt" group).
void Drml_relIdsStart(Drml_Parser *frame, const char **attributes);
constexpr const char *kEnableSmartArtKey = "VorlixConfig_enableSmartArt";

// Row callbacks of the sp node.
void Drml_spPrStart(Drml_Parser *frame, const char **attributes);  // spPr, bgPr and style rows
void Drml_blipFillRowStart(Drml_Parser *frame, const char **attributes);
void Drml_cNvPrRowStart(Drml_Parser *frame, const char **attributes);
void Drml_txBodyStart(Drml_Parser *frame, const char **attributes);
void Drml_dspTxBodyStart(Drml_Parser *frame, const char **attributes);
void Drml_txBodyEnd(Drml_Parser *frame);

// Row callbacks of the nvSpPr and nvGrpSpPr nodes.
void Drml_phStart(Drml_Parser *frame, const char **attributes);
void Drml_spLocksStart(Drml_Parser *frame, const char **attributes);
void Drml_grpSpLocksStart(Drml_Parser *frame, const char **attributes);
