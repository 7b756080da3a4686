// The process-level start and end of the DrawingML converter, which the OOXML agent runs with its own.
#pragma once

// Nothing to set up yet: every table and record lives in the import that uses it. Answers 0.
long Drawingml_initialise(void);
void Drawingml_finalise(void);
