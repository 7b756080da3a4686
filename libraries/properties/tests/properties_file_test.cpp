// Reading the properties file: byte orders, the INI grammar with its continuations, and lines it refuses.
#include "properties_test_support.h"

#include "properties/properties.h"
#include "properties_internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using props_test::dump;
using props_test::Order;
using props_test::utf16Bytes;
using props_test::writeFile;

struct GrammarCase {
  const char *what;
  std::u16string text;
  const char *expected;
};

// Where a case says reading stops, everything read before that point stays in the expected dump;
// where a line is ignored, reading goes on after it. A replaced entry shows at its new place: a=1,
// b=2, a=3 gives b=2,a=3. Names come back as Latin-1 and values as UTF-8, so U+00E9 is one byte,
// E9, in a name but C3 A9 in a value. The text with a unit 0 is given a length because the literal
// would otherwise end there.
const std::vector<GrammarCase> &grammarCases() {
  static const std::vector<GrammarCase> cases = {
      {"plain keys", u"[default]\nA=1\nB=two words\n", "[default]A=1,B=two words"},
      {"comments, empty lines, leading blanks", u"# note\n; note\n\n \t [s]\n\tk = v\n", "[s]k=v"},
      {"blanks in a section name", u"[  my \t  section  ]\nk=v\n", "[my section]k=v"},
      {"blanks in a key; a value keeps inner and loses trailing ones", u"[s]\n  my   key  =  value  with  inner \t \n",
       "[s]my key=value  with  inner"},
      {"value continued after a blank", u"[s]\nk=abc -\ndef\n", "[s]k=abc def"},
      {"value continued right after a letter", u"[s]\nk=abc-\ndef\n", "[s]k=abcdef"},
      {"leading blanks of a continued value line stay", u"[s]\nk=abc-\n   def\n", "[s]k=abc   def"},
      {"blanks after the continuation mark", u"[s]\nk=abc-  \ndef\n", "[s]k=abc  def"},
      {"key continued", u"[s]\nmy -\n   key=v\n", "[s]my key=v"},
      {"section name continued", u"[my-\nsec]\nk=v\n", "[mysec]k=v"},
      {"three lines joined", u"[s]\nk=a-\nb-\nc\nj=2\n", "[s]k=abc,j=2"},
      {"carriage returns", u"[s]\r\nk=v\r\nj=x\ry\r\n", "[s]k=v,j=xy"},
      {"a line without = is ignored", u"[s]\nnothing here\nk=v\n", "[s]k=v"},
      {"a line starting with = stops reading", u"[s]\na=1\n  =2\nb=3\n", "[s]a=1"},
      {"a key before any section stops reading", u"a=1\n[s]\nb=2\n", ""},
      {"a line without = before any section is ignored", u"junk\n[s]\nb=2\n", "[s]b=2"},
      {"an empty section name stops reading", u"[s]\na=1\n[  ]\nb=2\n", "[s]a=1"},
      {"a line end inside a header stops reading", u"[s]\na=1\n[t\nb=2\n", "[s]a=1"},
      {"the end of the file inside a header drops it", u"[s]\na=1\n[t", "[s]a=1"},
      {"a repeated section replaces the earlier one", u"[s]\na=1\n[t]\nx=1\n[s]\nb=2\n", "[t]x=1;[s]b=2"},
      {"a repeated key replaces the earlier one", u"[s]\na=1\nb=2\na=3\n", "[s]b=2,a=3"},
      {"empty values are no values", u"[s]\na=\nb=  \t\n", "[s]a=<none>,b=<none>"},
      {"a backslash at the start of a line is skipped", u"[s]\n\\  k=v\n\\[t]\nj=w\n", "[s]k=v;[t]j=w"},
      {"the last line needs no line end", u"[s]\nk=v", "[s]k=v"},
      {"a unit 0 ends reading", std::u16string(u"[s]\na=1\n\0b=2\n", 14), "[s]a=1"},
      {"names beyond Latin-1 become ?", u"[\u00e9\u0416]\nk\u0416=\u0416\u00e9\n", "[\xe9?]k?=\xd0\x96\xc3\xa9"},
      {"the rest of a header line is ignored", u"[s] trailing junk -\nk=v\n", "[s]k=v"},
      {"a comment ending in - does not continue", u"[s]\n# note -\nk=v\n", "[s]k=v"},
      {"a tab inside a value stays", u"[s]\nk=a\tb\n", "[s]k=a\tb"},
  };
  return cases;
}

class PropertiesFile : public props_test::InTempDir {
 protected:
  std::string readBack(const std::string &bytes) {
    writeFile("qzlib", bytes);
    // The set is opened as QZLib although the file is qzlib: the name is lowercased before it is
    // used.
    Pal_Properties *set = Pal_Properties_initialise(nullptr, u"QZLib");
    EXPECT_NE(set, nullptr);
    // A fatal assertion can't be used in a function that returns a value, so a marker string that
    // matches no expected dump is returned.
    if (set == nullptr) return "<no set>";
    // Holds even for an empty file: loaded tells that a file was read, not that it had entries.
    // The line buffer must be gone again by then.
    EXPECT_EQ(set->loaded, 1);
    EXPECT_EQ(set->lineBuffer, nullptr);
    std::string out = dump(set);
    // Reading adds entries but must not mark the set dirty, since a dirty set is due to be written
    // out.
    EXPECT_EQ(set->dirty, 0);
    Pal_Properties_finalise(nullptr, set);
    return out;
  }
};

// Every case in both byte orders, with and without a byte-order mark: without one, the first character is
// read like any other.
TEST_F(PropertiesFile, GrammarInEveryByteOrder) {
  struct Encoding {
    const char *name;
    Order order;
    bool bom;
  };
  // Without a mark only the bytes themselves can tell the order: a leading [ is 5B 00 in
  // little-endian and 00 5B in big-endian.
  const Encoding encodings[] = {{"UTF-16LE with BOM", Order::kLittle, true},
                                {"UTF-16BE with BOM", Order::kBig, true},
                                {"UTF-16LE without BOM", Order::kLittle, false},
                                {"UTF-16BE without BOM", Order::kBig, false}};
  for (const GrammarCase &c : grammarCases()) {
    for (const Encoding &e : encodings) {
      SCOPED_TRACE(std::string(c.what) + ", " + e.name);
      EXPECT_EQ(readBack(utf16Bytes(c.text, e.order, e.bom)), c.expected);
    }
  }
}

// The byte order belongs to each file: reading one file never changes how the next is read.
TEST_F(PropertiesFile, EachFileHasItsOwnByteOrder) {
  // The second and fourth files carry no mark and differ in order from the file before them, so a
  // byte order left over from that file would garble them.
  EXPECT_EQ(readBack(utf16Bytes(u"[a]\nk=1\n", Order::kBig, true)), "[a]k=1");
  EXPECT_EQ(readBack(utf16Bytes(u"[b]\nk=2\n", Order::kLittle, false)), "[b]k=2");
  EXPECT_EQ(readBack(utf16Bytes(u"[c]\nk=3\n", Order::kLittle, true)), "[c]k=3");
  EXPECT_EQ(readBack(utf16Bytes(u"[d]\nk=4\n", Order::kBig, false)), "[d]k=4");
}

// U+1F600 is stored as two units, D83D DE00, and has to come back as one four-byte UTF-8 sequence.
TEST_F(PropertiesFile, CharactersBeyondAsciiKeepTheirOrder) {
  // U+4E00 is 4E 00: its low byte is zero, which must not be taken for a little-endian hint after a mark.
  for (Order order : {Order::kBig, Order::kLittle})
    EXPECT_EQ(readBack(utf16Bytes(u"[s]\nk=\u4e00\u00ff\U0001F600\n", order, true)),
              "[s]k=\xe4\xb8\x80\xc3\xbf\xf0\x9f\x98\x80");
}

TEST_F(PropertiesFile, ShortAndOddFilesReadWhatIsWhole) {
  EXPECT_EQ(readBack(""), "");
  // One byte is only half a unit, so there is no character to read.
  EXPECT_EQ(readBack("["), "");
  EXPECT_EQ(readBack(utf16Bytes(u"", Order::kLittle, true)), "");
  // The added byte 41 has no partner and is dropped, while the value before it stays whole.
  std::string odd = utf16Bytes(u"[s]\nk=v", Order::kLittle, true) + "\x41";
  EXPECT_EQ(readBack(odd), "[s]k=v");
}

TEST_F(PropertiesFile, LongLinesGrowTheBuffer) {
  // With k= the line has 5002 units, well past the 1024 the buffer starts with. The key j after it
  // shows that the line ended where it should.
  std::u16string value(5000, u'x');
  EXPECT_EQ(readBack(utf16Bytes(u"[s]\nk=" + value + u"\nj=1\n", Order::kLittle, true)),
            "[s]k=" + std::string(5000, 'x') + ",j=1");
}

TEST_F(PropertiesFile, ALineBeyondTheLimitStopsReading) {
  // The value alone fills the limit of 65536 units, so k= takes the line to 65538. The key read
  // before it stays, and b after it is never reached.
  std::u16string huge(properties_internal::kMaxLogicalLine, u'y');
  EXPECT_EQ(readBack(utf16Bytes(u"[s]\na=1\nk=" + huge + u"\nb=2\n", Order::kLittle, true)), "[s]a=1");
}

// A set is still returned and can be used; only loaded, which stays 0, tells that there was no
// file.
TEST_F(PropertiesFile, AMissingFileIsNoFailure) {
  Pal_Properties *set = Pal_Properties_initialise(nullptr, u"QZLib");
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "qzlib");
  EXPECT_EQ(set->loaded, 0);
  EXPECT_EQ(dump(set), "");
  Pal_Properties_finalise(nullptr, set);
}

// A FIFO with no writer would block a plain open for ever; a directory cannot be read. Both count as no file.
TEST_F(PropertiesFile, SomethingOtherThanARegularFileIsNoFile) {
  for (const char *what : {"fifo", "directory"}) {
    SCOPED_TRACE(what);
    if (std::string(what) == "fifo")
      ASSERT_EQ(mkfifo("qzlib", 0600), 0);
    else
      ASSERT_EQ(mkdir("qzlib", 0700), 0);
    Pal_Properties *set = Pal_Properties_initialise(nullptr, u"QZLib");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->loaded, 0);
    Pal_Properties_finalise(nullptr, set);
    // Frees the name for the next kind; remove also takes an empty directory.
    std::remove("qzlib");
  }
}

TEST_F(PropertiesFile, AnEmptyNameReadsNothing) {
  Pal_Properties *set = Pal_Properties_initialise(nullptr, u"");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->loaded, 0);
  Pal_Properties_finalise(nullptr, set);
  // A null name is accepted too and still gives a set.
  set = Pal_Properties_initialise(nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "");
  Pal_Properties_finalise(nullptr, set);
}

}  // namespace
