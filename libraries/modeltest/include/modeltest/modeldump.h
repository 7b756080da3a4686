// A document's tree and style sheets as text, one line per object with exact values: what the importers'
// tests compare after an import, and what two imports of the same file must agree on.
#pragma once

#include <string>

struct Edr;
struct Edr_Object;
struct Edr_Style_Property;

namespace qz_test {

// One property: its name and value; lengths in 16.16 units, colours as r,g,b,a.
std::string describeProperty(const Edr_Style_Property *p);

// The tree below group, indented two spaces a level: groups with their type, style names and attribute
// rule (its properties by name), style objects, texts, paths (their elements in path units) and images.
std::string dumpTree(Edr *doc, Edr_Object *group);

// The document's style sheets: each rule's selector atom and its properties by name.
std::string dumpStyleSheets(Edr *doc);

}  // namespace qz_test
