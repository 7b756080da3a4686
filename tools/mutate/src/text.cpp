// The mutations of text documents: CSV, HTML, plain text and XML documents.
#include <algorithm>
#include <cctype>

#include "internal.h"
#include "mutate/mutate.h"
#include "mutate/text.h"

namespace qz_mutate {

namespace {

// The biggest text a growing mutation makes: text converts to a page for every few kilobytes, so a text
// past this measures only how fast pages are made.
constexpr size_t kMostTextBytes = size_t{2} << 20;

struct Line {
  size_t at, length;  // without its line end
};

std::vector<Line> linesOf(std::string_view t) {
  std::vector<Line> out;
  for (size_t at = 0; at < t.size();) {
    size_t end = t.find('\n', at);
    if (end == std::string_view::npos) end = t.size();
    size_t length = end - at;
    if (length > 0 && t[at + length - 1] == '\r') length--;
    out.push_back({at, length});
    at = end + 1;
  }
  return out;
}

bool isMarkup(TextFormat f) { return f == TextFormat::Html || f == TextFormat::Xml; }

// A place in the text: in markup, just after the end of a tag (so that what goes in lands among the
// content), else anywhere.
size_t placeIn(std::string_view t, TextFormat f, std::mt19937_64 &random) {
  if (isMarkup(f)) {
    std::vector<size_t> ends;
    for (size_t at = t.find('>'); at != std::string_view::npos && ends.size() < 100000; at = t.find('>', at + 1))
      ends.push_back(at + 1);
    // The second half of the tags holds the body more often than the head.
    if (!ends.empty()) return ends[ends.size() / 4 + pick(random, ends.size() - ends.size() / 4)];
  }
  return pick(random, t.size() + 1);
}

std::string inserted(std::string_view t, size_t at, std::string_view what) {
  std::string out;
  out.reserve(t.size() + what.size());
  out.append(t.substr(0, at));
  out.append(what);
  out.append(t.substr(at));
  return out;
}

std::string repeated(std::string_view one, size_t times) {
  std::string out;
  out.reserve(one.size() * times);
  for (size_t n = 0; n < times; n++) out.append(one);
  return out;
}

char separatorOf(std::string_view t) {
  std::string_view first = t.substr(0, std::min(t.find('\n'), t.size()));
  char best = ',';
  size_t most = 0;
  for (char c : {',', ';', '\t', '|'}) {
    size_t n = static_cast<size_t>(std::count(first.begin(), first.end(), c));
    if (n > most) {
      most = n;
      best = c;
    }
  }
  return best;
}

constexpr size_t kLongLines[] = {size_t{1} << 16, size_t{1} << 18, size_t{1} << 20};
constexpr size_t kWideRows[] = {1000, 10000, 100000};
constexpr size_t kNestings[] = {64, 512, 4096, 32768, 100000};

std::string nesting(std::string_view t, TextFormat f, std::mt19937_64 &random, std::string *what) {
  if (f == TextFormat::Xml || pick(random, 3) == 0) {
    std::string out = deepenNesting(t, random, what, kMostTextBytes);
    if (out.size() != t.size() || f == TextFormat::Xml) return out;
  }
  // Tags that nest in HTML, alone or as the chain a table or list needs.
  constexpr const char *kChains[][3] = {{"div", nullptr, nullptr}, {"table", "tr", "td"}, {"ul", "li", nullptr},
                                        {"b", nullptr, nullptr},   {"blockquote", nullptr, nullptr},
                                        {"span", nullptr, nullptr}, {"ol", "li", nullptr},
                                        {"font size=\"7\"", nullptr, nullptr}, {"dl", "dd", nullptr},
                                        {"center", nullptr, nullptr}};
  const auto &chain = kChains[pick(random, std::size(kChains))];
  std::string open, close, name;
  for (const char *tag : chain) {
    if (tag == nullptr) break;
    std::string n(tag);
    n = n.substr(0, n.find(' '));
    open += "<" + std::string(tag) + ">";
    close.insert(0, "</" + n + ">");
    name += (name.empty() ? "" : ">") + n;
  }
  size_t depth = repeatsWithin(t.size(), open.size() + close.size(), kNestings[pick(random, std::size(kNestings))],
                               kMostTextBytes);
  *what = "nesting " + name + " x" + std::to_string(depth);
  return inserted(t, placeIn(t, f, random), repeated(open, depth) + "deep" + repeated(close, depth));
}

std::string unclosed(std::string_view t, TextFormat f, std::mt19937_64 &random, std::string *what) {
  size_t mode = pick(random, 3);
  if (mode == 0 || f == TextFormat::Xml) {
    std::string out = dropClosingTags(t, random, what);
    if (mode == 0 || pick(random, 2) == 0) return out;
  }
  if (mode == 2) {
    // A tag that never ends: its attribute's quote is open to the end of the text.
    *what = "unclosed: a tag cut in its attribute";
    return inserted(t, placeIn(t, f, random), "<div class=\"open");
  }
  constexpr const char *kStarts[] = {"<p>", "<td>", "<li>", "<font color=red>", "<a href=\"#x\">", "<table>", "<tr>",
                                     "<div>", "<b>", "<select>", "<option>", "<i><u>"};
  constexpr size_t kCounts[] = {64, 1024, 16384, 100000};
  const char *start = kStarts[pick(random, std::size(kStarts))];
  size_t count = repeatsWithin(t.size(), std::char_traits<char>::length(start) + 1,
                               kCounts[pick(random, std::size(kCounts))], kMostTextBytes);
  *what = std::string("unclosed: ") + start + " x" + std::to_string(count);
  return inserted(t, placeIn(t, f, random), repeated(std::string(start) + "x", count));
}

std::string longLine(std::string_view t, TextFormat f, std::mt19937_64 &random, std::string *what) {
  size_t target = kLongLines[pick(random, std::size(kLongLines))];
  size_t mode = pick(random, isMarkup(f) ? 3 : 2);
  if (mode == 2) {
    std::string out(t);
    size_t n = 0;
    for (char &c : out)
      if (c == '\n' || c == '\r') {
        c = ' ';
        n++;
      }
    *what = "long line: " + std::to_string(n) + " line ends made spaces";
    return out;
  }
  if (mode == 0) {
    std::vector<Line> lines = linesOf(t);
    std::vector<Line> full;
    for (const Line &l : lines)
      if (l.length > 0) full.push_back(l);
    if (!full.empty()) {
      const Line &l = full[pick(random, full.size())];
      std::string_view one = t.substr(l.at, l.length);
      size_t times = repeatsWithin(t.size(), one.size(), target / one.size() + 1, kMostTextBytes);
      // In CSV the copies of a line join its last field to the first: the row grows wide and one field long.
      *what = "long line: line at " + std::to_string(l.at) + " x" + std::to_string(times) + " on itself";
      return inserted(t, l.at + l.length, repeated(one, times - 1));
    }
  }
  std::string word;
  word.reserve(target);
  for (size_t i = 0; i < target; i++) word.push_back(static_cast<char>('a' + i % 26));
  *what = "long line: a word of " + std::to_string(target) + " letters";
  return inserted(t, placeIn(t, f, random), word);
}

std::string wideRows(std::string_view t, std::mt19937_64 &random, std::string *what) {
  char sep = separatorOf(t);
  size_t fields = kWideRows[pick(random, std::size(kWideRows))];
  std::vector<Line> lines = linesOf(t);
  size_t mode = pick(random, 3);
  if (mode == 0 && !lines.empty()) {
    // A row's own fields repeated along it.
    const Line &l = lines[pick(random, lines.size())];
    std::string one(t.substr(l.at, l.length));
    size_t per = static_cast<size_t>(std::count(one.begin(), one.end(), sep)) + 1;
    size_t times = repeatsWithin(t.size(), one.size() + 1, fields / per + 1, kMostTextBytes);
    std::string wide = one;
    for (size_t n = 1; n < times; n++) (wide += sep) += one;
    *what = "wide row: line at " + std::to_string(l.at) + " of " + std::to_string(per) + " fields x" + std::to_string(times);
    return std::string(t.substr(0, l.at)) + wide + std::string(t.substr(l.at + l.length));
  }
  if (mode == 1 && lines.size() >= 2) {
    // Every other row made wide with empty fields, the rest left as they were.
    size_t each = repeatsWithin(t.size(), lines.size() / 2 + 1, fields, kMostTextBytes);
    std::string out;
    std::string empty(each, sep);
    for (size_t i = 0; i < lines.size(); i++) {
      out.append(t.substr(lines[i].at, lines[i].length));
      if (i % 2 == 1) out += empty;
      out += '\n';
    }
    *what = "wide rows: every other row " + std::to_string(each) + " fields wider";
    return out;
  }
  size_t count = repeatsWithin(t.size(), 2, fields, kMostTextBytes);
  std::string row;
  for (size_t n = 0; n < count; n++) (row += std::to_string(n % 10)) += sep;
  row.back() = '\n';
  *what = "wide row of " + std::to_string(count) + " fields";
  size_t at = lines.empty() ? 0 : lines[pick(random, lines.size())].at;
  return inserted(t, at, row);
}

std::string quotes(std::string_view t, std::mt19937_64 &random, std::string *what) {
  char sep = separatorOf(t);
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < t.size() && starts.size() < 100000; i++)
    if (t[i] == sep || t[i] == '\n') starts.push_back(i + 1);
  size_t at = std::min(starts[pick(random, starts.size())], t.size());
  switch (pick(random, 3)) {
    case 0:
      *what = "quotes: one that never ends at " + std::to_string(at);
      return inserted(t, at, "\"");
    case 1:
      *what = "quotes: inside a field at " + std::to_string(at);
      return inserted(t, at, "a\"b\"\"c\"d");
    default: {
      size_t count = repeatsWithin(t.size(), 1, 1 + pick(random, 100000), kMostTextBytes);
      *what = "quotes: a field of " + std::to_string(count) + " line ends";
      return inserted(t, at, "\"" + std::string(count, '\n') + "\"" + std::string(1, sep));
    }
  }
}

std::string nulBytes(std::string_view t, std::mt19937_64 &random, std::string *what) {
  std::string out(t);
  if (pick(random, 3) == 0) {
    size_t count = 1 + pick(random, 65536);
    out.insert(pick(random, out.size() + 1), std::string(count, '\0'));
    *what = "NUL: a run of " + std::to_string(count);
    return out;
  }
  size_t count = 1 + pick(random, 16);
  for (size_t n = 0; n < count; n++) out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(random, out.size() + 1)), '\0');
  *what = "NUL: " + std::to_string(count) + " bytes";
  return out;
}

std::string invalidUtf8(std::string_view t, std::mt19937_64 &random, std::string *what) {
  constexpr std::string_view kBad[] = {"\xFF", "\xFE", "\x80", "\xBF\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF",
                                       "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                                       "\xC3", "\xE2\x82", "\xF0\x9F\x98"};
  std::string out(t);
  size_t count = 1 + pick(random, 8);
  std::string detail;
  for (size_t n = 0; n < count; n++) {
    std::string_view bad = kBad[pick(random, std::size(kBad))];
    out.insert(pick(random, out.size() + 1), bad);
  }
  // Half of the time the text also ends inside a sequence.
  if (pick(random, 2) == 0) out += "\xE2\x82";
  *what = "invalid UTF-8: " + std::to_string(count) + " sequences";
  return out;
}

std::string byteOrderMark(std::string_view t, std::mt19937_64 &random, std::string *what) {
  constexpr std::string_view kMarks[] = {"\xFF\xFE", "\xFE\xFF", std::string_view("\xFF\xFE\x00\x00", 4),
                                         std::string_view("\x00\x00\xFE\xFF", 4), "\xEF\xBB\xBF", "\xEF\xBB",
                                         "\x2B\x2F\x76\x38", "\xF7\x64\x4C", "\x0E\xFE\xFF"};
  constexpr const char *kNames[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "UTF-8", "cut UTF-8",
                                    "UTF-7",    "UTF-1",    "SCSU"};
  std::string_view body = t;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  else if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) body.remove_prefix(2);
  size_t k = pick(random, std::size(kMarks));
  std::string mark(kMarks[k]);
  switch (pick(random, 4)) {
    case 0:
      *what = std::string("byte-order mark: ") + kNames[k] + " on the text";
      return mark + std::string(body);
    case 1:
      *what = std::string("byte-order mark: ") + kNames[k] + " twice";
      return mark + mark + std::string(body);
    case 2: {
      size_t at = pick(random, body.size() + 1);
      *what = std::string("byte-order mark: ") + kNames[k] + " at " + std::to_string(at);
      return std::string(t.substr(0, t.size() - body.size())) + inserted(body, at, mark);
    }
    default: {
      // A UTF-16 mark on text of an odd length: the last unit is cut.
      std::string out = (k == 1 ? mark : std::string("\xFF\xFE")) + std::string(body);
      if (out.size() % 2 == 0) out.pop_back();
      *what = "byte-order mark: UTF-16 on an odd length";
      return out;
    }
  }
}

std::string csvNumbers(std::string_view t, std::mt19937_64 &random, std::string *what) {
  constexpr const char *kValues[] = {"1e308", "-1e309", "99999999999999999999999", "NaN", "2147483648", "-2147483649",
                                     "1/1/99999", "-0", "9.999999999999999e307", "0x7FFFFFFF", "1E-400",
                                     "12345678901234567890.123456789", "=1/0", "=A1048577", "31/13/2000", "1,5E+99999"};
  struct Span {
    size_t at, length;
  };
  std::vector<Span> numbers;
  for (size_t i = 0; i < t.size() && numbers.size() < 1000000;) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) {
      i++;
      continue;
    }
    size_t at = i > 0 && t[i - 1] == '-' ? i - 1 : i;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) i++;
    numbers.push_back({at, i - at});
  }
  std::string out(t);
  if (numbers.empty()) {
    *what = "numbers (none)";
    return inserted(t, 0, std::string(kValues[pick(random, std::size(kValues))]) + "\n");
  }
  size_t count = std::min(numbers.size(), 1 + pick(random, 16));
  std::vector<size_t> chosen;
  for (size_t n = 0; n < count; n++) chosen.push_back(pick(random, numbers.size()));
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  for (size_t n = chosen.size(); n-- > 0;)
    out.replace(numbers[chosen[n]].at, numbers[chosen[n]].length, kValues[pick(random, std::size(kValues))]);
  *what = "numbers: " + std::to_string(chosen.size()) + " of " + std::to_string(numbers.size());
  return out;
}

std::string repeatLine(std::string_view t, std::mt19937_64 &random, std::string *what) {
  std::vector<Line> lines = linesOf(t);
  if (lines.empty()) {
    *what = "repeat (no line)";
    return std::string(t);
  }
  constexpr size_t kTimes[] = {16, 256, 4096, 65536, size_t{1} << 20};
  const Line &l = lines[pick(random, lines.size())];
  std::string one = std::string(t.substr(l.at, l.length)) + "\n";
  size_t times = repeatsWithin(t.size(), one.size(), kTimes[pick(random, std::size(kTimes))], kMostTextBytes);
  *what = "repeat: line at " + std::to_string(l.at) + " x" + std::to_string(times);
  return inserted(t, l.at, repeated(one, times));
}

std::string entities(std::string_view t, TextFormat f, std::mt19937_64 &random, std::string *what) {
  constexpr const char *kRefs[] = {"&#x110000;", "&#99999999999999;", "&#0;",  "&#xD800;", "&#xDFFF;", "&", "&amp",
                                   "&#",         "&#x;",              "&nosuchentity;", "&#x7FFFFFFF;", "&#-1;"};
  std::string out(t);
  size_t count = 1 + pick(random, 8);
  for (size_t n = 0; n < count; n++) out = inserted(out, placeIn(out, f, random), kRefs[pick(random, std::size(kRefs))]);
  if (pick(random, 3) == 0) {
    size_t many = repeatsWithin(out.size(), 6, 1 + pick(random, 200000), kMostTextBytes);
    out = inserted(out, placeIn(out, f, random), repeated("&#65;", many));
    *what = "entities: " + std::to_string(count) + " out of range and " + std::to_string(many) + " in a row";
    return out;
  }
  *what = "entities: " + std::to_string(count) + " out of range or unended";
  return out;
}

}  // namespace

const std::vector<TextKind> &textKinds(TextFormat format) {
  using K = TextKind;
  static const std::vector<TextKind> kCsv = {K::WideRows, K::LongLine,      K::Quotes,  K::Nul,   K::InvalidUtf8,
                                             K::ByteOrderMark, K::Numbers, K::Repeat, K::Truncate};
  static const std::vector<TextKind> kHtml = {K::Nesting,       K::Unclosed, K::LongLine, K::Nul,      K::InvalidUtf8,
                                              K::ByteOrderMark, K::Numbers,  K::Repeat,   K::Entities, K::Truncate};
  static const std::vector<TextKind> kPlain = {K::LongLine, K::Nul, K::InvalidUtf8, K::ByteOrderMark, K::Repeat,
                                               K::Truncate};
  static const std::vector<TextKind> kXml = {K::Nesting,     K::Unclosed,      K::Numbers,  K::Repeat, K::Nul,
                                             K::InvalidUtf8, K::ByteOrderMark, K::Entities, K::Truncate};
  switch (format) {
    case TextFormat::Csv:
      return kCsv;
    case TextFormat::Html:
      return kHtml;
    case TextFormat::Plain:
      return kPlain;
    case TextFormat::Xml:
      break;
  }
  return kXml;
}

const char *textKindName(TextKind kind) {
  switch (kind) {
    case TextKind::Nesting:
      return "nesting";
    case TextKind::Unclosed:
      return "unclosed";
    case TextKind::LongLine:
      return "long-line";
    case TextKind::WideRows:
      return "wide-rows";
    case TextKind::Quotes:
      return "quotes";
    case TextKind::Nul:
      return "nul";
    case TextKind::InvalidUtf8:
      return "invalid-utf8";
    case TextKind::ByteOrderMark:
      return "byte-order-mark";
    case TextKind::Numbers:
      return "numbers";
    case TextKind::Repeat:
      return "repeat";
    case TextKind::Entities:
      return "entities";
    case TextKind::Truncate:
      return "truncate";
  }
  return "?";
}

std::string mutateText(std::string_view t, TextFormat f, TextKind kind, std::mt19937_64 &random, std::string *what) {
  switch (kind) {
    case TextKind::Nesting:
      return nesting(t, f, random, what);
    case TextKind::Unclosed:
      return unclosed(t, f, random, what);
    case TextKind::LongLine:
      return longLine(t, f, random, what);
    case TextKind::WideRows:
      return wideRows(t, random, what);
    case TextKind::Quotes:
      return quotes(t, random, what);
    case TextKind::Nul:
      return nulBytes(t, random, what);
    case TextKind::InvalidUtf8:
      return invalidUtf8(t, random, what);
    case TextKind::ByteOrderMark:
      return byteOrderMark(t, random, what);
    case TextKind::Numbers:
      return f == TextFormat::Csv ? csvNumbers(t, random, what) : replaceNumbers(t, random, what);
    case TextKind::Repeat:
      return isMarkup(f) ? duplicateElement(t, random, what, kMostTextBytes) : repeatLine(t, random, what);
    case TextKind::Entities:
      return entities(t, f, random, what);
    case TextKind::Truncate:
      return truncateText(t, random, what);
  }
  return std::string(t);
}

}  // namespace qz_mutate
