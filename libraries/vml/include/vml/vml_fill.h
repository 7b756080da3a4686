// The VML child elements that describe how an object looks and where its pictures come from: v:fill,
// v:stroke, v:path and v:imagedata, and the resolution of a relationship id of the part being read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vml/vml_info.h"
#include "vml/vml_obj.h"

struct Url;

// v:fill into the object's fill block; 0, 1 when out of memory, or an error of resolving its picture.
long Vml_parseFill(Vml_Obj *object, const char **attributes, Vml_Info *reader);
// v:stroke into the object's outline and arrowheads.
void Vml_parseStroke(Vml_Obj *object, const char **attributes);
// v:path: the text-box rectangle of a shape or shape type; 1 when out of memory.
long Vml_parsePath(Vml_Obj *object, const char **attributes);
// v:imagedata: the source, gain, black level and relationship id; 1 when out of memory.
long Vml_parseImageData(Vml_Obj *object, char *const *prefixes, const char **attributes);
// Resolves a relationship id of the current part into its target URL and part name and, when data is
// given, the part's bytes (length 0 and no buffer for an empty part). An unknown id gives 0 with no URL;
// a part named "NULL" is not read; a part larger than the image size limit fails as an unreadable one.
long Vml_graphicResolver(const char *relationshipId, Vml_Info *reader, Url **url, char16_t **partName, int *isExternal,
                         uint8_t **data, size_t *length);
