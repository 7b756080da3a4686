// Hostile copies of documents: package documents (any ZIP of XML parts) with numbers replaced by extremes,
// parts truncated, elements duplicated, closing tags dropped and nesting deepened, and every other format
// through mutateFile (binary.h and text.h hold those mutations); each copy the same for the same seed. The
// sweep converts them (scripts/sweep --convert --mutate N); tests and benches build their hostile documents
// with the same helpers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qz_mutate {

struct Member {
  std::string name;
  std::string data;
};

// The members of a ZIP archive in directory order, stored and deflated ones inflated; false when the bytes
// are no archive this reader takes (it is a tool's reader, not the engine's).
bool readZip(std::string_view archive, std::vector<Member> *members);
// A ZIP archive of the members, in their order, deflated (or stored when deflate is false).
std::string writeZip(const std::vector<Member> &members, bool deflate = true);

// The biggest part a mutation makes by default: duplicating and deepening stop short of it.
constexpr size_t kMostPartBytes = size_t{24} << 20;

enum class Kind { Extremes, Truncate, Duplicate, DropClosing, Deepen };
constexpr Kind kKinds[] = {Kind::Extremes, Kind::Truncate, Kind::Duplicate, Kind::DropClosing, Kind::Deepen};
const char *kindName(Kind kind);

// One element of an XML text as the scanner found it: offsets of its start tag and of the end of its end
// tag (the end of the start tag when it is empty or never closed), its name and its ancestors' indices.
struct Element {
  size_t start;
  size_t startTagEnd;
  size_t end;
  bool closed;
  std::string name;
  int parent;  // -1 at the top
  int depth;
};
// The elements in document order; a malformed text gives what could be matched.
std::vector<Element> scanElements(std::string_view xml);

// The mutations of one XML text; each says in *what what it did.
std::string replaceNumbers(std::string_view xml, std::mt19937_64 &random, std::string *what);
std::string truncateText(std::string_view xml, std::mt19937_64 &random, std::string *what);
// Repeats an element (a paragraph or row where there is one) next to itself.
std::string duplicateElement(std::string_view xml, std::mt19937_64 &random, std::string *what,
                             size_t mostBytes = kMostPartBytes);
std::string dropClosingTags(std::string_view xml, std::mt19937_64 &random, std::string *what);
// Wraps an element in copies of the chain of start tags from one of its ancestors down to its parent (so a
// paragraph in a table cell ends up in tables nested in cells), closed again after it.
std::string deepenNesting(std::string_view xml, std::mt19937_64 &random, std::string *what,
                          size_t mostBytes = kMostPartBytes);

// One mutant of a package: the kinds follow kKinds from one the seed picks, so that indices 0 to 4 give
// all five; the part is the main document part or another XML part chosen by the seed. False when the
// bytes are no package of XML parts.
bool mutatePackage(std::string_view archive, uint64_t seed, int index, std::string *out, std::string *what);

// One mutant of any corpus file, chosen by what it holds: a package as mutatePackage does, a compound file
// at the record level and in its own tables, a CSV, HTML, text or XML document by its format (named by the
// file's extension), any other file byte by byte. As for packages, the kinds follow each other from a start
// the seed picks. *format names what the file was taken for ("docx", "xls", "csv", "bytes"...). False when
// the file is empty.
bool mutateFile(std::string_view bytes, std::string_view fileName, uint64_t seed, int index, std::string *out,
                std::string *what, std::string *format);

// ---- Hostile documents built from scratch -----------------------------------------------------------------

// A DOCX package whose document body holds the given XML (paragraphs, tables...); the w and r prefixes are
// declared.
std::string docx(std::string_view bodyXml);
// Tables nested in the first cell of each other, depth levels deep, with a paragraph in the innermost cell.
std::string nestedTablesBody(int depth);
// One paragraph holding one word of the given number of letters.
std::string longWordBody(size_t letters);
// One paragraph of hyperlinks nested in each other, depth levels deep, with a run of text in the innermost.
std::string nestedLinksBody(int depth);
// One paragraph whose run has the given run properties (e.g. "<w:sz w:val=\"2147483647\"/>").
std::string runPropertiesBody(std::string_view runProperties, std::string_view text);

}  // namespace qz_mutate
