// The process-level start and end of the DrawingML converter.
#include "drawingml/drawingml.h"

long Drawingml_initialise(void) { return 0; }

void Drawingml_finalise(void) {}
