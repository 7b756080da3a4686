// The resource limits of the XML library, in one place: named constants, and the properties that change
// the ones a host may want to move.
#pragma once

#include <cstdint>

struct WenaxContext;

namespace xml_limits {

// The deepest element nesting any of the library's parsers follows. Every open element costs memory, and
// the trees built here are read by code that follows their nesting, so a document of nothing but start
// tags is refused instead of being followed without bound; real parts nest a few dozen levels.
constexpr uint32_t kMaxDepth = 4096;

}  // namespace xml_limits

// The most bytes one parsed tree may hold: a DOM with its names and texts, or a node tree with its
// attributes and texts. A part's tree takes several times the part's own bytes, and a small package can
// hold a part that inflates to a gigabyte, so the tree is bounded on its own: past the limit its parse
// stops with the parser's out-of-memory code and frees what it built. The default holds the tree of a
// 20 MB part of ordinary markup; the property changes it (0 takes the default).
inline constexpr const char *Xml_MaxTreeBytesKey = "XmlMaxTreeBytes";
constexpr uint32_t Xml_DefaultMaxTreeBytes = uint32_t{256} << 20;

// The limit in force: the property when the context has a properties store, else the default.
uint64_t Xml_getMaxTreeBytes(WenaxContext *ctx);
