// The debug dump of a document: its header data, style sheets with their rules and properties, the shared,
// attribute and inline rules, master pages, fill groups, the table of contents, the object tree, unattached
// objects, annotations and notes, written as text with the engine's formatted output. The standard output
// and error streams go to the debug channel; pass another stream to keep the text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "edr/edr.h"

struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Property;
struct Ustrdict;

// The whole document under the read lock, without addresses.
void Edr_dump(Edr *document, FILE *stream);
// The same with the choices: nested documents of views expanded, reference counts and addresses printed.
void Edr_dumpTree(Edr *document, FILE *stream, int expandViews, int referenceCounts, int addresses);
// The whole document, the highlighted object marked with "****"; the caller holds the read lock.
void Edr_dumpInternal(Edr *document, FILE *stream, Edr_Object *highlighted, int expandViews, int referenceCounts,
                      int addresses);
// One object and, for a group, its subtree; the caller holds the read lock.
void Edr_dumpObject(FILE *stream, Edr *document, Edr_Object *object, int32_t indent, Edr_Object *highlighted,
                    int expandViews, int referenceCounts, int addresses);
// "Null", "Group", ... "Bitmap" for the object types 0 to 10, "UnknownObjectType" above.
const char *Edr_getObjectTypeName(uint32_t type);

// What a sheet's dump needs: the stream, the dictionary its selectors' atoms live in, whether properties
// are printed by name, whether addresses are printed, and the sheet's position among the document's.
struct Edr_Style_DumpState {
  FILE *stream;
  Ustrdict *dictionary;
  int names;
  int addresses;
  int32_t position;
};
void Edr_Style_dumpSheet(Edr_StyleSheet *sheet, Edr_Style_DumpState *state);
// The rule at the indent: its selectors, a newline, then its properties at indent + 4 separated by ",\n";
// a newline at the end when asked.
void Edr_Style_dumpRule(Ustrdict *dictionary, const Edr_StyleRule *rule, int names, int32_t indent,
                        int trailingNewline, FILE *stream);
void Edr_Style_dumpProperty(const Edr_Style_Property *property, FILE *stream, int names, int32_t indent);
// Each property with a non-zero id, on the standard output, followed by ", ".
void Edr_Style_dumpPropertyArray(const Edr_Style_Property *properties, int32_t count);
