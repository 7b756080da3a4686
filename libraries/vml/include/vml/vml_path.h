// The VML shape path language: a shape's path text read command by command in its coordinate space, each
// finished subpath scaled to the shape's size and handed on with its style code.
#pragma once

#include <cstdint>

#include "vml/vml_obj.h"

struct Wasp_Path;

// Receives one finished path and its style code (a path style value word, or 0 for neither fill nor
// stroke) and owns the path from then on, whatever it returns; a non-zero result stops the reading.
typedef long (*Vml_PathAppender)(void *user, Wasp_Path *path, int32_t pathStyle, Vml_Obj *shape);

// The path style code of the two flags and the shape's fill type.
int32_t Vml_pathStyle(const Vml_Obj *shape, bool stroke, bool fill);

// Reads the shape's path text and hands every finished subpath to the appender; 0 when there is no path
// text, else 0 or the first error of the number reader, the path operations or the appender.
long Vml_drawShapePath(Vml_Obj *shape, Vml_PathAppender appender, void *user);
