// The run bookkeeping of the content handlers, for the handlers of notes, annotations and tracked changes:
// ending the run of the element's parent and opening the one that follows, plain runs, and the XML capture
// of an element with its character data.
#pragma once

#include "ooxml/drml_parser.h"

struct XmlTree;

long OdtRuns_endRunInternal(Drml_Parser *frame, bool save, char **spanStyle);
// Takes over spanStyle.
long OdtRuns_createRunInternal(Drml_Parser *frame, char *spanStyle);
long OdtRuns_openRun(Drml_Parser *frame, const char *styleName);
long OdtRuns_closeRun(Drml_Parser *frame);
long OdtRuns_endDefaultParagraphRun(Drml_Parser *frame, bool save);
long OdtRuns_openDefaultRun(Drml_Parser *frame);
long OdtRuns_startCapture(Drml_Parser *frame, const char **attributes, XmlTree **tree);
long OdtRuns_endCapture(Drml_Parser *frame, XmlTree *tree);
