// Geometry of DrawingML shapes: the adjust values of preset shapes (a:avLst) and the paths of custom
// geometry (a:pathLst), which become the vertex and segment arrays that the engine shares with its binary
// drawing formats. The OpenDocument importer ends its own paths with the same path-list end.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

// The segment words of a path: move, one line, one cubic curve (three vertices), close, end, and the two
// escapes that mark a path without fill or without line.
constexpr uint16_t Drml_Segment_MoveTo = 0x4000;
constexpr uint16_t Drml_Segment_LineTo = 0x0001;
constexpr uint16_t Drml_Segment_CurveTo = 0x2001;
constexpr uint16_t Drml_Segment_Close = 0x6001;
constexpr uint16_t Drml_Segment_End = 0x8000;
constexpr uint16_t Drml_Segment_NoFill = 0xAA00;
constexpr uint16_t Drml_Segment_NoLine = 0xAB00;

// Stores the collected path (the ODT importer's collector in ODT documents, else the frame's own) as the
// vertex and segment arrays of the collector's rule, then empties the collector; out of memory is recorded
// through the frame as 1 and leaves the rule without them.
void Drml_pathLstEndCommon(Drml_Parser *frame);

// Row callbacks of the av, custGeom, pathLst and path nodes.
void Drml_gdStart(Drml_Parser *frame, const char **attributes);
void Drml_pathLstStart(Drml_Parser *frame, const char **attributes);
void Drml_pathStart(Drml_Parser *frame, const char **attributes);
void Drml_pathEnd(Drml_Parser *frame);
void Drml_moveToStart(Drml_Parser *frame, const char **attributes);
void Drml_moveToEnd(Drml_Parser *frame);
void Drml_lnToStart(Drml_Parser *frame, const char **attributes);
void Drml_cubicBezToStart(Drml_Parser *frame, const char **attributes);
void Drml_quadBezToStart(Drml_Parser *frame, const char **attributes);
void Drml_quadBezToEnd(Drml_Parser *frame);
void Drml_arcToStart(Drml_Parser *frame, const char **attributes);
void Drml_closeStart(Drml_Parser *frame, const char **attributes);
void Drml_ptStart(Drml_Parser *frame, const char **attributes);
