// The mutations of XML parts and packages, and the hostile documents built from scratch.
#include "mutate/mutate.h"

#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qz_mutate {

namespace {

// Numbers at and around the edges of the integer types a reader may hold them in.
constexpr const char *kExtremes[] = {
    "2147483647", "-2147483648", "2147483648", "-2147483649", "4294967295", "4294967296", "-1", "0",
    "65535",      "65536",       "32767",      "-32768",      "9223372036854775807", "-9223372036854775808",
    "18446744073709551616", "99999999999999999999999999",
};

std::string_view localName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

size_t skipPast(std::string_view x, size_t from, std::string_view terminator) {
  size_t at = x.find(terminator, from);
  return at == std::string_view::npos ? x.size() : at + terminator.size();
}

std::string describe(const char *kind, const std::string &detail) { return std::string(kind) + " " + detail; }

}  // namespace

const char *kindName(Kind kind) {
  switch (kind) {
    case Kind::Extremes:
      return "extremes";
    case Kind::Truncate:
      return "truncate";
    case Kind::Duplicate:
      return "duplicate";
    case Kind::DropClosing:
      return "drop-closing";
    case Kind::Deepen:
      return "deepen";
  }
  return "?";
}

std::vector<Element> scanElements(std::string_view x) {
  std::vector<Element> out;
  std::vector<int> open;
  size_t i = 0;
  while ((i = x.find('<', i)) != std::string_view::npos) {
    std::string_view rest = x.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(x, i + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      i = skipPast(x, i + 9, "]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      i = skipPast(x, i + 2, "?>");
      continue;
    }
    if (rest.starts_with("<!")) {
      i = skipPast(x, i + 2, ">");
      continue;
    }
    size_t j = i + 1;
    char quote = 0;
    for (; j < x.size(); j++) {
      char c = x[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (j >= x.size()) break;
    bool closing = x[i + 1] == '/';
    size_t nameStart = i + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < j && std::strchr(" \t\r\n/>", x[nameEnd]) == nullptr) nameEnd++;
    std::string_view name = x.substr(nameStart, nameEnd - nameStart);
    if (closing) {
      // An end tag closes the innermost open element of its name and leaves those inside it unclosed.
      for (size_t k = open.size(); k-- > 0;) {
        if (out[static_cast<size_t>(open[k])].name != name) continue;
        out[static_cast<size_t>(open[k])].end = j + 1;
        out[static_cast<size_t>(open[k])].closed = true;
        open.resize(k);
        break;
      }
    } else {
      bool empty = x[j - 1] == '/';
      Element e{i, j + 1, j + 1, empty, std::string(name), open.empty() ? -1 : open.back(),
                static_cast<int>(open.size())};
      out.push_back(e);
      if (!empty) open.push_back(static_cast<int>(out.size() - 1));
    }
    i = j + 1;
  }
  return out;
}

std::string replaceNumbers(std::string_view x, std::mt19937_64 &random, std::string *what) {
  // Attribute values that start with a number ("24", "-1.5", "100%", "12pt"): the number is replaced.
  struct Span {
    size_t at, length;
  };
  std::vector<Span> numbers;
  for (size_t i = x.find("=\""); i != std::string_view::npos; i = x.find("=\"", i + 2)) {
    size_t at = i + 2, k = at;
    if (k < x.size() && x[k] == '-') k++;
    size_t digits = k;
    while (k < x.size() && (std::isdigit(static_cast<unsigned char>(x[k])) || x[k] == '.')) k++;
    if (k > digits) numbers.push_back({at, k - at});
  }
  std::string out(x);
  if (numbers.empty()) {
    *what = describe("extremes", "(no numbers)");
    return out;
  }
  // One number, a few, or a quarter of them all.
  size_t mode = pick(random, 3);
  size_t count = mode == 0 ? 1 : mode == 1 ? 1 + pick(random, 16) : std::max<size_t>(1, numbers.size() / 4);
  count = std::min(count, numbers.size());
  std::vector<size_t> chosen;
  for (size_t n = 0; n < count; n++) chosen.push_back(pick(random, numbers.size()));
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // Replaced from the back, so that the offsets of the ones before stay right.
  for (size_t n = chosen.size(); n-- > 0;) {
    const Span &s = numbers[chosen[n]];
    out.replace(s.at, s.length, kExtremes[pick(random, std::size(kExtremes))]);
  }
  *what = describe("extremes", std::to_string(chosen.size()) + " of " + std::to_string(numbers.size()) + " numbers");
  return out;
}

std::string truncateText(std::string_view x, std::mt19937_64 &random, std::string *what) {
  size_t at = pick(random, x.size());
  *what = describe("truncate", "at " + std::to_string(at) + " of " + std::to_string(x.size()));
  return std::string(x.substr(0, at));
}

std::string duplicateElement(std::string_view x, std::mt19937_64 &random, std::string *what, size_t mostBytes) {
  std::vector<Element> all = scanElements(x);
  std::vector<size_t> preferred, any;
  for (size_t i = 0; i < all.size(); i++) {
    const Element &e = all[i];
    if (!e.closed || e.depth == 0) continue;
    any.push_back(i);
    std::string_view n = localName(e.name);
    if (n == "p" || n == "tr" || n == "tc" || n == "r" || n == "row" || n == "c" || n == "sp" || n == "si")
      preferred.push_back(i);
  }
  const std::vector<size_t> &from = !preferred.empty() && pick(random, 4) != 0 ? preferred : any;
  if (from.empty()) {
    *what = describe("duplicate", "(no element)");
    return std::string(x);
  }
  const Element &e = all[from[pick(random, from.size())]];
  constexpr size_t kTimes[] = {2, 16, 256, 4096, 65536};
  std::string_view copy = x.substr(e.start, e.end - e.start);
  size_t times = repeatsWithin(x.size(), copy.size(), kTimes[pick(random, std::size(kTimes))], mostBytes);
  std::string out;
  out.reserve(x.size() + copy.size() * times);
  out.append(x.substr(0, e.end));
  for (size_t n = 0; n < times; n++) out.append(copy);
  out.append(x.substr(e.end));
  *what = describe("duplicate", e.name + " x" + std::to_string(times));
  return out;
}

std::string dropClosingTags(std::string_view x, std::mt19937_64 &random, std::string *what) {
  std::vector<Element> all = scanElements(x);
  struct Span {
    size_t at, length;
  };
  std::vector<Span> ends;
  for (const Element &e : all) {
    if (!e.closed || e.end == e.startTagEnd) continue;
    size_t at = x.rfind("</", e.end - 1);
    if (at != std::string_view::npos && at >= e.startTagEnd) ends.push_back({at, e.end - at});
  }
  std::string out(x);
  if (ends.empty()) {
    *what = describe("drop-closing", "(no end tags)");
    return out;
  }
  std::sort(ends.begin(), ends.end(), [](const Span &a, const Span &b) { return a.at < b.at; });
  size_t count = std::min(ends.size(), 1 + pick(random, 8));
  std::vector<size_t> chosen;
  for (size_t n = 0; n < count; n++) chosen.push_back(pick(random, ends.size()));
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  for (size_t n = chosen.size(); n-- > 0;) out.erase(ends[chosen[n]].at, ends[chosen[n]].length);
  *what = describe("drop-closing", std::to_string(chosen.size()) + " of " + std::to_string(ends.size()));
  return out;
}

std::string deepenNesting(std::string_view x, std::mt19937_64 &random, std::string *what, size_t mostBytes) {
  std::vector<Element> all = scanElements(x);
  std::vector<size_t> candidates;
  for (size_t i = 0; i < all.size(); i++)
    if (all[i].depth >= 2 && all[i].closed) candidates.push_back(i);
  if (candidates.empty()) {
    *what = describe("deepen", "(no nested element)");
    return std::string(x);
  }
  size_t target = candidates[pick(random, candidates.size())];
  // The ancestors below the top element, outermost first; a table among them is the likeliest choice, so
  // that tables end up nested in cells.
  std::vector<int> chain;
  for (int p = all[target].parent; p >= 0 && all[static_cast<size_t>(p)].depth >= 1; p = all[static_cast<size_t>(p)].parent)
    chain.insert(chain.begin(), p);
  size_t first = pick(random, chain.size());
  if (pick(random, 2) == 0)
    for (size_t k = 0; k < chain.size(); k++)
      if (localName(all[static_cast<size_t>(chain[k])].name) == "tbl") first = k;
  std::string open, close;
  for (size_t k = first; k < chain.size(); k++) {
    const Element &a = all[static_cast<size_t>(chain[k])];
    open.append(x.substr(a.start, a.startTagEnd - a.start));
    close.insert(0, "</" + a.name + ">");
  }
  constexpr size_t kDepths[] = {8, 64, 512, 4096, 32768};
  size_t depth = repeatsWithin(x.size(), open.size() + close.size(), kDepths[pick(random, std::size(kDepths))], mostBytes);
  const Element &e = all[target];
  std::string out;
  out.reserve(x.size() + (open.size() + close.size()) * depth);
  out.append(x.substr(0, e.start));
  for (size_t n = 0; n < depth; n++) out.append(open);
  out.append(x.substr(e.start, e.end - e.start));
  for (size_t n = 0; n < depth; n++) out.append(close);
  out.append(x.substr(e.end));
  *what = describe("deepen", e.name + " in " + std::to_string(depth) + " x " +
                                 all[static_cast<size_t>(chain[first])].name + ".." +
                                 all[static_cast<size_t>(chain.back())].name);
  return out;
}

bool mutatePackage(std::string_view archive, uint64_t seed, int index, std::string *out, std::string *what) {
  std::vector<Member> members;
  if (!readZip(archive, &members)) return false;
  std::vector<size_t> xml;
  size_t biggest = 0;
  for (size_t i = 0; i < members.size(); i++) {
    const std::string &n = members[i].name;
    if (!n.ends_with(".xml") && !n.ends_with(".rels")) continue;
    if (xml.empty() || members[i].data.size() > members[biggest].data.size()) biggest = i;
    xml.push_back(i);
  }
  if (xml.empty()) return false;
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
  // The main part (the biggest, in practice) half of the time, any XML part the other half.
  size_t part = pick(random, 2) == 0 ? biggest : xml[pick(random, xml.size())];
  // The kinds follow one another from a start the seed chooses, so that a few mutants of each of many files
  // still cover every kind.
  Kind kind = kKinds[(static_cast<size_t>(index) + static_cast<size_t>(seed % std::size(kKinds))) % std::size(kKinds)];
  std::string &data = members[part].data;
  std::string detail;
  switch (kind) {
    case Kind::Extremes:
      data = replaceNumbers(data, random, &detail);
      break;
    case Kind::Truncate:
      data = truncateText(data, random, &detail);
      break;
    case Kind::Duplicate:
      data = duplicateElement(data, random, &detail);
      break;
    case Kind::DropClosing:
      data = dropClosingTags(data, random, &detail);
      break;
    case Kind::Deepen:
      data = deepenNesting(data, random, &detail);
      break;
  }
  *what = members[part].name + ": " + detail;
  *out = writeZip(members);
  return true;
}

// ---- Hostile documents built from scratch -----------------------------------------------------------------

std::string docx(std::string_view bodyXml) {
  std::vector<Member> members = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
           std::string(bodyXml) + "</w:body></w:document>"},
  };
  return writeZip(members);
}

std::string nestedTablesBody(int depth) {
  std::string open = "<w:tbl><w:tr><w:tc>", close = "</w:tc></w:tr></w:tbl>";
  std::string out;
  out.reserve((open.size() + close.size()) * static_cast<size_t>(std::max(depth, 0)) + 64);
  for (int i = 0; i < depth; i++) out += open;
  out += "<w:p><w:r><w:t>innermost</w:t></w:r></w:p>";
  // A cell ends with a paragraph, also around a nested table.
  for (int i = 0; i < depth; i++) out += "<w:p/>" + close;
  return out;
}

std::string longWordBody(size_t letters) {
  std::string out = "<w:p><w:r><w:t>";
  for (size_t i = 0; i < letters; i++) out.push_back(static_cast<char>('a' + i % 26));
  out += "</w:t></w:r></w:p>";
  return out;
}

std::string nestedLinksBody(int depth) {
  std::string out = "<w:p>";
  for (int i = 0; i < depth; i++) out += "<w:hyperlink w:anchor=\"top\">";
  out += "<w:r><w:t>linked</w:t></w:r>";
  for (int i = 0; i < depth; i++) out += "</w:hyperlink>";
  out += "</w:p>";
  return out;
}

std::string runPropertiesBody(std::string_view runProperties, std::string_view text) {
  return "<w:p><w:r><w:rPr>" + std::string(runProperties) + "</w:rPr><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

}  // namespace qz_mutate
