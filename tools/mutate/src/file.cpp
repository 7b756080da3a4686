// The mutant of any corpus file: the file's kind chosen by its bytes and its extension.
#include <cctype>

#include "internal.h"
#include "mutate/binary.h"
#include "mutate/mutate.h"
#include "mutate/text.h"

namespace qz_mutate {

namespace {

std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string out(name.substr(dot + 1));
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool textFormatOf(const std::string &extension, TextFormat *format) {
  if (extension == "csv" || extension == "tsv") *format = TextFormat::Csv;
  else if (extension == "html" || extension == "htm" || extension == "xhtml") *format = TextFormat::Html;
  else if (extension == "txt" || extension == "text" || extension == "md") *format = TextFormat::Plain;
  else if (extension == "xml") *format = TextFormat::Xml;
  else return false;
  return true;
}

}  // namespace

bool mutateFile(std::string_view bytes, std::string_view fileName, uint64_t seed, int index, std::string *out,
                std::string *what, std::string *format) {
  if (bytes.empty()) return false;
  std::string extension = extensionOf(fileName);
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
  auto turn = [&](size_t kinds) {
    return (static_cast<size_t>(index) + static_cast<size_t>(seed % kinds)) % kinds;
  };
  if (bytes.starts_with("PK\x03\x04") && mutatePackage(bytes, seed, index, out, what)) {
    *format = extension.empty() ? "package" : extension;
    return true;
  }
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    BinaryKind kind = kBinaryKinds[turn(std::size(kBinaryKinds))];
    CompoundFormat holds;
    if (mutateCompound(bytes, kind, random, out, what, &holds)) {
      *format = compoundFormatName(holds);
      return true;
    }
  }
  TextFormat text;
  if (textFormatOf(extension, &text)) {
    const std::vector<TextKind> &kinds = textKinds(text);
    TextKind kind = kinds[turn(kinds.size())];
    *out = mutateText(bytes, text, kind, random, what);
    *format = extension;
    return true;
  }
  *out = mutateBytes(bytes, random, what);
  *format = extension.empty() ? "bytes" : extension;
  return true;
}

}  // namespace qz_mutate
