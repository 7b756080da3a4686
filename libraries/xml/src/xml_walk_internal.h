// What the walker's sources and tests share: its record and its limits.
#pragma once

#include "xml/xml_walk.h"

#include "xml/limits.h"

#include "pal/list.h"

#include <expat.h>

#include <cstdint>

namespace xml_walk_internal {

// The deepest nesting the walker follows. Every open element costs a node, so a document of nothing but
// start tags must not be able to claim memory without bound; real package parts nest a few levels.
constexpr int32_t kMaxDepth = static_cast<int32_t>(xml_limits::kMaxDepth);
// Items of the ancestors list allocated at a time.
constexpr uint32_t kAncestorPool = 8;
// Bytes handed to the parser in one call: it counts in int.
constexpr size_t kMaxParseChunk = size_t{1} << 30;

}  // namespace xml_walk_internal

struct Xml_Walk {
  void *userData;
  int64_t error;  // the first error of the walk; once set it stays
  XML_Parser parser;
  int32_t stop;       // set by a callback to end the walk without error
  int32_t skipDepth;  // 0, or the depth of the element whose descendants are passed over
  int32_t depth;      // depth of the innermost open element, 1 for the root
  List *ancestors;    // open ancestors of the current node, innermost at the head
  List_Item *top;     // head of the ancestors list
  Xml_Walk_Node *current;
  int32_t startCount;
  Xml_Walk_StartElementFn *startFns;
  int32_t endCount;
  Xml_Walk_EndElementFn *endFns;
  int32_t charDataCount;
  Xml_Walk_CharDataFn *charDataFns;
};
