// The text mutations, kind by kind on small CSV, HTML and plain texts, and the choice of mutation by what a
// file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "mutate/binary.h"
#include "mutate/crafted.h"
#include "mutate/mutate.h"
#include "mutate/text.h"

namespace {

using qz_mutate::TextFormat;
using qz_mutate::TextKind;

// The header and each of the three rows hold three fields, which is the width of 3 that the
// WideRows case expects of the source. The word "alpha" holds no digits, so the Numbers case can
// demand that it survives.
constexpr const char *kCsv = "name,count,price\nalpha,1,2.5\nbeta,-20,300\ngamma,4,0.125\n";
// The text is one line of balanced tags without elements such as br that lack an end tag, so
// deepestTags can count it. Its deepest point is 5 (html, body, table, tr, td), so a Nesting
// mutant has to reach at least 13. It holds no "&", so one found by the Entities case was put in
// by the mutation.
constexpr const char *kHtml =
    "<html><head><title>T</title></head><body><table width=\"80\"><tr><td colspan=\"2\">a</td></tr></table>"
    "<div><p>One <b>two</b></p><ul><li>x</li></ul></div></body></html>";
// Plain ASCII of 37 bytes without a NUL, so a NUL or a malformed sequence found in a mutant cannot
// come from the source.
constexpr const char *kPlain = "First line\nSecond line, longer\n\nLast\n";

// The maximum is taken at each character, so a last line without a newline counts too. The newline
// itself is not part of the length.
size_t longestLine(const std::string &t) {
  size_t most = 0, run = 0;
  for (char c : t) {
    run = c == '\n' ? 0 : run + 1;
    most = std::max(most, run);
  }
  return most;
}

// A row has one field more than it has commas, so run starts at 1. Quotes are not heeded: a comma
// inside a quoted field counts as a separator.
size_t widestRow(const std::string &t) {
  size_t most = 0, run = 1;
  for (char c : t) {
    if (c == ',') run++;
    if (c == '\n') {
      most = std::max(most, run);
      run = 1;
    }
  }
  // The last row may lack its newline and is compared here: "a\nb,c" gives 2.
  return std::max(most, run);
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
size_t count(const std::string &t, const std::string &what) {
  size_t n = 0;
  for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) n++;
  return n;
}

bool validUtf8(const std::string &t) {
  for (size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte gives the length of the sequence, and 0 marks a byte that cannot lead one.
    // 0xC3 gives 2, while 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start
    // overlong forms, and bytes above 0xF4 lie past Unicode's range.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4 : 0;
    // This test comes before t[i + k] is read, so a sequence cut off by the end of the text is
    // refused without reading past it. A length of 0 has to leave here, as i would no longer
    // advance.
    if (n == 0 || i + n > t.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    // ED A0 and up would encode the surrogates from U+D800, which UTF-8 does not allow.
    if (n == 3 && c == 0xED && static_cast<unsigned char>(t[i + 1]) >= 0xA0) return false;
    // E0 with a second byte below A0 is overlong: E0 9F BF would be U+07FF, which fits in two
    // bytes.
    if (n == 3 && c == 0xE0 && static_cast<unsigned char>(t[i + 1]) < 0xA0) return false;
    // F4 90 80 80 would be U+110000, one past the last code point.
    if (n == 4 && c == 0xF4 && static_cast<unsigned char>(t[i + 1]) >= 0x90) return false;
    i += n;
  }
  return true;
}

// The deepest nesting of start tags without their end tags, in a text of balanced tags.
int deepestTags(const std::string &t) {
  int depth = 0, most = 0;
  for (size_t i = 0; i + 1 < t.size(); i++) {
    if (t[i] != '<') continue;
    // A "<" followed by "/" closes a level and any other "<" opens one, so a comment or an element
    // without an end tag would raise the depth for good.
    depth += t[i + 1] == '/' ? -1 : 1;
    most = std::max(most, depth);
  }
  return most;
}

struct Case {
  TextFormat format;
  TextKind kind;
  const char *source;
  // Gets the source beside the mutant, so that a case can compare the two instead of relying on
  // fixed numbers.
  std::function<bool(const std::string &source, const std::string &out)> holds;
};

TEST(MutateText, EachKindDoesWhatItSays) {
  const std::vector<Case> cases = {
      {TextFormat::Csv, TextKind::WideRows, kCsv, [](auto &s, auto &o) { return widestRow(o) >= 1000 && widestRow(s) == 3; }},
      {TextFormat::Csv, TextKind::LongLine, kCsv, [](auto &, auto &o) { return longestLine(o) >= 65536; }},
      {TextFormat::Csv, TextKind::Quotes, kCsv, [](auto &s, auto &o) { return count(o, "\"") > count(s, "\""); }},
      {TextFormat::Csv, TextKind::Numbers, kCsv, [](auto &s, auto &o) { return o != s && o.find("alpha") != std::string::npos; }},
      {TextFormat::Csv, TextKind::Repeat, kCsv, [](auto &s, auto &o) { return count(o, "\n") >= count(s, "\n") + 16; }},
      {TextFormat::Html, TextKind::Nesting, kHtml, [](auto &s, auto &o) { return deepestTags(o) >= deepestTags(s) + 8; }},
      {TextFormat::Html, TextKind::Unclosed, kHtml,
       [](auto &s, auto &o) { return count(o, "</") < count(s, "</") || count(o, "<") - count(o, "</") > count(s, "<") - count(s, "</"); }},
      {TextFormat::Html, TextKind::Entities, kHtml, [](auto &, auto &o) { return o.find('&') != std::string::npos; }},
      {TextFormat::Html, TextKind::Numbers, kHtml, [](auto &s, auto &o) { return o != s; }},
      {TextFormat::Html, TextKind::Repeat, kHtml, [](auto &s, auto &o) { return o.size() > s.size(); }},
      {TextFormat::Html, TextKind::LongLine, kHtml, [](auto &s, auto &o) { return longestLine(o) >= std::max<size_t>(longestLine(s), 65536) || o.find('\n') == std::string::npos; }},
      {TextFormat::Plain, TextKind::Nul, kPlain, [](auto &, auto &o) { return o.find('\0') != std::string::npos; }},
      {TextFormat::Plain, TextKind::InvalidUtf8, kPlain, [](auto &, auto &o) { return !validUtf8(o); }},
      {TextFormat::Plain, TextKind::ByteOrderMark, kPlain,
       [](auto &s, auto &o) { return o.size() != s.size() && (o.find("\xFF\xFE") != std::string::npos || o.find("\xFE\xFF") != std::string::npos || o.find("\xEF\xBB") != std::string::npos || o.find("\x2B\x2F\x76") != std::string::npos || o.find("\xF7\x64\x4C") != std::string::npos || o.find("\x0E\xFE\xFF") != std::string::npos); }},
      {TextFormat::Plain, TextKind::Truncate, kPlain, [](auto &s, auto &o) { return o.size() < s.size() && s.compare(0, o.size(), o) == 0; }},
  };
  for (const Case &c : cases) {
    // begin and end come from separate calls, so the comparison needs textKinds to give the same
    // container each time for a format. A kind that is not listed for its format ends the whole
    // test here.
    ASSERT_NE(std::find(qz_mutate::textKinds(c.format).begin(), qz_mutate::textKinds(c.format).end(), c.kind),
              qz_mutate::textKinds(c.format).end());
    for (uint64_t seed = 0; seed < 12; seed++) {
      // Two generators with the same seed: the first call advances its own, so repeating the
      // mutation needs a fresh one in the same state.
      std::mt19937_64 random(seed), again(seed);
      std::string what, whatAgain;
      std::string out = qz_mutate::mutateText(c.source, c.format, c.kind, random, &what);
      EXPECT_TRUE(c.holds(c.source, out)) << qz_mutate::textKindName(c.kind) << ": " << what;
      EXPECT_EQ(out, qz_mutate::mutateText(c.source, c.format, c.kind, again, &whatAgain)) << what;
      // The bound is 2 MiB plus four times the source, for kPlain 2097152 + 148 bytes. It keeps
      // the growing kinds, such as LongLine and Nesting, from running away.
      EXPECT_LE(out.size(), (size_t{2} << 20) + 4 * std::string(c.source).size()) << what;
    }
  }
}

// The mutant of a file is chosen by what it holds, the same for a seed, and a few mutants of one file
// already cover several kinds.
TEST(MutateFile, KindFollowsTheFileAndRepeatsForTheSeed) {
  struct Source {
    std::string name, bytes, format;
  };
  // The last field is the format name mutateFile has to report. "a.CSV" expects "csv" in lower
  // case, and a name without an extension expects "bytes".
  const std::vector<Source> sources = {
      {"a.docx", qz_mutate::docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), "docx"},
      {"a.xls", qz_mutate::xls({qz_mutate::biffRecord(0x0203, std::string(14, '\0'))}), "xls"},
      {"a.CSV", kCsv, "csv"},
      {"a.html", kHtml, "html"},
      {"a.txt", kPlain, "txt"},
      {"a.xml", "<?xml version=\"1.0\"?><w:wordDocument><w:body><w:p w:x=\"1\"><w:t>x</w:t></w:p></w:body></w:wordDocument>", "xml"},
      {"a.gif", "GIF89a\x10\x00\x10\x00\x80\x00\x00" + std::string(40, '\x01'), "gif"},
      {"noextension", std::string("\x01\x02\x03\x04", 4), "bytes"},
  };
  for (const Source &s : sources) {
    std::set<std::string> whats;
    for (int index = 0; index < 5; index++) {
      std::string out, what, format, again, whatAgain, formatAgain;
      ASSERT_TRUE(qz_mutate::mutateFile(s.bytes, s.name, 3, index, &out, &what, &format)) << s.name;
      ASSERT_TRUE(qz_mutate::mutateFile(s.bytes, s.name, 3, index, &again, &whatAgain, &formatAgain));
      EXPECT_EQ(out, again) << s.name << " " << what;
      EXPECT_EQ(format, s.format) << s.name;
      // Keeps the description up to its second space, so "a b 7" and "a b 9" count as one kind.
      // With fewer than two spaces the whole text is kept.
      whats.insert(what.substr(0, what.find(' ', what.find(' ') + 1)));
    }
    EXPECT_GE(whats.size(), 2u) << s.name << " " << *whats.begin();
  }
  std::string out, what, format;
  // An empty input is refused with false. The qz_package_mutate tool relies on this answer to
  // leave its loop and pass over empty files.
  EXPECT_FALSE(qz_mutate::mutateFile("", "empty.txt", 1, 0, &out, &what, &format));
}

}  // namespace
