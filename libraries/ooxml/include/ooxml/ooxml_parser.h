// The parser wrapper of the OOXML readers: an OPC part streamed through an expat parser made with
// Ooxml_Parser_create.
#pragma once

#include "xml/ooxml_tags.h"

#include <expat.h>

struct Opc;

// Called with the parser's user data after every accepted chunk; a non-zero result (the error a reader's
// handlers recorded) ends the parse with that result.
typedef long (*Ooxml_Parser_CheckFn)(void *userData);

// Streams the part through the parser in 1,024-byte chunks. 16 for a NULL package, parser or part name, 1
// out of memory, the part layer's open or read error, 30214 for XML the parser rejects, or the check's
// result. The part is closed in every case.
long Ooxml_Parser_parse(Opc *package, XML_Parser parser, const char16_t *partName, Ooxml_Parser_CheckFn check);
