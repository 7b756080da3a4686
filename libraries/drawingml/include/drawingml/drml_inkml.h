// InkML parts: the callbacks of the inkMl node of the DrawingML block. The parse's global user data is a
// Drml_InkContext whose group receives an "inkML" group holding the ink's stroke path, with the ink record as
// that group's private data.
#pragma once

#include "ooxml/drml_parser.h"

void Drml_inkStart(Drml_Parser *frame, const char **attributes);
void Drml_inkEnd(Drml_Parser *frame);
void Drml_inkDefinitionsStart(Drml_Parser *frame, const char **attributes);
void Drml_inkContextStart(Drml_Parser *frame, const char **attributes);
void Drml_inkChannelStart(Drml_Parser *frame, const char **attributes);
void Drml_inkChannelPropertyStart(Drml_Parser *frame, const char **attributes);
void Drml_inkTimestampStart(Drml_Parser *frame, const char **attributes);
void Drml_inkBrushStart(Drml_Parser *frame, const char **attributes);
void Drml_inkBrushPropertyStart(Drml_Parser *frame, const char **attributes);
void Drml_inkTraceStart(Drml_Parser *frame, const char **attributes);
void Drml_inkTraceEnd(Drml_Parser *frame);
// The text of a trace, read point by point as it arrives.
void Drml_traceContent(Drml_Parser *frame, const char *text, int32_t length);
