// The CSV importer over a file system of our own that hands out reads of a chosen size: the tree of rows and
// cells for a table of cases, the decoder choice over one table in four encodings, characters cut by reads,
// the style dictionary, and the corpus files.
#include "ssml_fixture.h"

#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/text.h"
#include "fs/fss.h"
#include "spreadsheetml/csv.h"
#include "spreadsheetml/limits.h"
#include "properties/properties.h"
#include "text/ustrdict.h"

#include <filesystem>

namespace {

using Table = std::vector<std::vector<std::u16string>>;

// The bytes of one file, served from the front in windows of at most `chunk` bytes.
struct Source {
  std::string bytes;
  size_t chunk = CSV_ReadBytes;
  size_t position = 0;
  size_t lent = 0;
};

long sourceRead(File *file, size_t n, const uint8_t **window, size_t *got) {
  auto *s = static_cast<Source *>(file->fssData);
  size_t left = s->bytes.size() - s->position;
  size_t take = n < s->chunk ? n : s->chunk;
  s->lent = take < left ? take : left;
  *window = reinterpret_cast<const uint8_t *>(s->bytes.data()) + s->position;
  *got = s->lent;
  return 0;
}

long sourceReadDone(File *file, size_t consumed) {
  auto *s = static_cast<Source *>(file->fssData);
  s->position += consumed < s->lent ? consumed : s->lent;
  s->lent = 0;
  return 0;
}

class CsvTest : public ssml_test::SsmlTest {
 protected:
  static constexpr int kSlot = 10;
  void SetUp() override {
    SsmlTest::SetUp();
    Fss record{};
    record.name = "chunks";
    record.read = sourceRead;
    record.readDone = sourceReadDone;
    ASSERT_EQ(Fs_registerSlot(ctx_, 1, kSlot, record), 0);
  }
  void TearDown() override {
    dropCsv();
    Fss record{};
    Fs_registerSlot(ctx_, 0, kSlot, record);
    SsmlTest::TearDown();
  }
  void dropCsv() {
    if (csvDoc_ == nullptr) return;
    Edr_Obj_releaseHandle(csvDoc_, csvRoot_);
    Edr_destroy(csvDoc_);
    csvDoc_ = nullptr;
    csvRoot_ = nullptr;
  }

  // Parses the bytes into a new document, reading at most chunk bytes at a time.
  long parse(const std::string &bytes, size_t chunk = CSV_ReadBytes) {
    dropCsv();
    EXPECT_EQ(Edr_create(ctx_, &csvDoc_, &csvRoot_), 0);
    Source source{bytes, chunk};
    File file{};
    file.fssData = &source;
    file.fssIndex = kSlot;
    file.flags = File_Flag_Read;
    file.context = ctx_;
    long err = CSV_Parse(ctx_, &file, csvDoc_, csvRoot_);
    EXPECT_EQ(source.position, err == 0 ? bytes.size() : source.position) << "every byte is given back";
    return err;
  }

  std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(csvDoc_, group, &child);
    while (child != nullptr) {
      out.push_back(child);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(csvDoc_, child, &next);
      child = next;
    }
    return out;
  }
  void release(const std::vector<Edr_Object *> &list) {
    for (Edr_Object *o : list) Edr_Obj_releaseHandle(csvDoc_, o);
  }
  uint32_t style(Edr_Object *group) {
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(csvDoc_, group, 0, &atom);
    return atom;
  }

  // The table that the last parse built, checking the groups' shape and styles on the way.
  Table table() {
    Table out;
    std::vector<Edr_Object *> outer = children(csvRoot_);
    EXPECT_EQ(outer.size(), 1u);
    if (outer.size() != 1) return release(outer), out;
    EXPECT_EQ(style(outer[0]), CSV_Style_BackgroundColor);
    std::vector<Edr_Object *> tables = children(outer[0]);
    EXPECT_EQ(tables.size(), 1u);
    if (tables.size() == 1) {
      EXPECT_EQ(style(tables[0]), CSV_Style_Table);
      std::vector<Edr_Object *> rows = children(tables[0]);
      for (Edr_Object *row : rows) {
        EXPECT_TRUE(Edr_Obj_isGroup(csvDoc_, row));
        EXPECT_EQ(style(row), CSV_Style_TableRow);
        out.emplace_back();
        std::vector<Edr_Object *> cells = children(row);
        for (Edr_Object *cell : cells) {
          EXPECT_EQ(style(cell), CSV_Style_TableCell);
          std::vector<Edr_Object *> texts = children(cell);
          EXPECT_LE(texts.size(), 1u) << "one text object at most";
          std::u16string value;
          for (Edr_Object *t : texts) {
            EXPECT_TRUE(Edr_Obj_isText(csvDoc_, t));
            char16_t *units = nullptr;
            EXPECT_EQ(Edr_Obj_getText(csvDoc_, t, &units), 0);
            if (units != nullptr) value += units;
            EXPECT_FALSE(value.empty()) << "no text object for an empty field";
            Pal_Mem_free(units);
          }
          release(texts);
          out.back().push_back(value);
        }
        release(cells);
      }
      release(rows);
    }
    release(tables);
    release(outer);
    return out;
  }

  Edr *csvDoc_ = nullptr;
  Edr_Object *csvRoot_ = nullptr;
};

// The text as the cells hold it: every unit up to a space as a no-break space.
std::u16string cell(const std::u16string &s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c == '\t')
      out += u"\u00A0\u00A0\u00A0\u00A0";
    else
      out += c <= 0x20 ? u'\u00A0' : c;
  }
  return out;
}

TEST_F(CsvTest, RecordsAndFieldsBecomeRowsAndCells) {
  struct Case {
    const char *name;
    std::string bytes;
    Table expected;
  };
  const Case cases[] = {
      {"an empty file has no row", "", {}},
      {"CR LF ends a record, the last one needs no break", "a,b\r\nc", {{u"a", u"b"}, {u"c"}}},
      {"a final line break adds no row", "a,b\r\nc\r\n", {{u"a", u"b"}, {u"c"}}},
      {"a lone CR ends a record", "a\rb", {{u"a"}, {u"b"}}},
      {"a lone LF ends a record", "a\nb\n", {{u"a"}, {u"b"}}},
      {"LF CR gives an extra row of one empty cell", "a\n\rb", {{u"a"}, {u""}, {u"b"}}},
      {"an empty line is a row of one empty cell", "a\n\nb", {{u"a"}, {u""}, {u"b"}}},
      {"a trailing comma gives an empty last cell", "a,\nb,", {{u"a", u""}, {u"b", u""}}},
      {"rows are not padded", "a,b,c\nd", {{u"a", u"b", u"c"}, {u"d"}}},
      {"a quoted comma stays in its field", "\"a,b\",c", {{u"a,b", u"c"}}},
      {"doubled quotes give one", "\"say \"\"hi\"\"\"", {{u"say\u00A0\"hi\""}}},
      {"text after the closing quote goes on unquoted", "\"ab\"cd,e", {{u"abcd", u"e"}}},
      {"a quote inside an unquoted field stays", "ab\"cd", {{u"ab\"cd"}}},
      {"an unterminated quote keeps the rest of the file", "x,\"ab,\ncd", {{u"x", u"ab,\u00A0cd"}}},
      {"CR LF inside quotes is one no-break space", "\"a\r\nb\"", {{u"a\u00A0b"}}},
      {"a tab is four no-break spaces, a space one", "a\tb c", {{cell(u"a\tb c")}}},
      {"an empty quoted field has no text", "\"\",a", {{u"", u"a"}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(c.bytes), 0) << c.name;
    EXPECT_EQ(table(), c.expected) << c.name;
  }
}

// The fields a file may hold are bounded by a named limit that a property changes: one field more is refused,
// an empty field counts as one, and the default lets the wide and long files of real use through.
TEST_F(CsvTest, FieldsPastTheLimitRefuseTheFile) {
  Pal_Properties_setInt(ctx_, ctx_->properties, CSV_FieldLimit.key, 4, 0);
  const struct {
    const char *bytes;
    long result;
  } cases[] = {
      {"a,b\nc,d", 0}, {"a,b\nc,d\n", 0}, {"a,b\nc,d,e", CSV_Err_TooManyFields}, {"a,\n,", 0},
      {"a,,\n,,", CSV_Err_TooManyFields}, {"\n\n\n\n\n", CSV_Err_TooManyFields},
  };
  for (const auto &c : cases) EXPECT_EQ(parse(c.bytes), c.result) << c.bytes;
  Pal_Properties_setInt(ctx_, ctx_->properties, CSV_FieldLimit.key, static_cast<int32_t>(CSV_FieldLimit.defaultValue),
                        0);
  std::string wide;
  for (int i = 0; i < 100000; i++) wide += i == 0 ? "1" : ",1";
  EXPECT_EQ(parse(wide + "\n"), 0) << "a line of 100,000 fields";
}

TEST_F(CsvTest, ReadsOfSevenBytesBuildTheSameTree) {
  std::string bytes = "name,\"quoted, with\r\nbreak\",x\r\n\"a\"\"b\",\tc\n\r";
  for (int i = 0; i < 40; i++) bytes += "r" + std::to_string(i) + ",G\xC3\xB3rnik \xF0\x9F\x98\x80,\"\xE2\x82\xAC\"\r\n";
  ASSERT_EQ(parse(bytes, CSV_ReadBytes), 0);
  Table whole = table();
  ASSERT_EQ(whole.size(), 43u);
  EXPECT_EQ(whole[3][1], u"G\u00F3rnik\u00A0\U0001F600");
  for (size_t chunk : {1, 2, 3, 7, 1000}) {
    ASSERT_EQ(parse(bytes, chunk), 0) << chunk;
    EXPECT_EQ(table(), whole) << chunk;
  }
}

TEST_F(CsvTest, OneTableInFourEncodingsGivesTheSameCells) {
  const Table expected = {{u"Górnik", u"Saint-Étienne"}, {u"café", u"naïve"}};
  const std::string utf8 = "G\xC3\xB3rnik,Saint-\xC3\x89tienne\r\ncaf\xC3\xA9,na\xC3\xAFve\r\n";
  const std::string cp1252 = "G\xF3rnik,Saint-\xC9tienne\r\ncaf\xE9,na\xEFve\r\n";
  std::string utf16 = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char16_t c : std::u16string(u"Górnik,Saint-Étienne\r\ncafé,naïve\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c & 0xFF);
  }
  const struct {
    const char *name;
    std::string bytes;
    bool detected;  // telling it from UTF-8 takes more than a byte or two of text
  } files[] = {{"UTF-8", utf8, false},
               {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, false},
               {"UTF-16LE with a mark", utf16, false},
               {"UTF-16BE with a mark", utf16be, false},
               {"windows-1252", cp1252, true}};
  for (const auto &[name, bytes, detected] : files) {
    // Reads of one or two bytes split the marks.
    for (size_t chunk : {CSV_ReadBytes, size_t{7}, size_t{2}, size_t{1}}) {
      if (detected && chunk < 3) continue;
      ASSERT_EQ(parse(bytes, chunk), 0) << name;
      EXPECT_EQ(table(), expected) << name << " in reads of " << chunk;
    }
  }
}

TEST_F(CsvTest, CharactersCutByTheReadsDecodeWhole) {
  // A four-byte character across the first 1,024-byte boundary, after ASCII that leaves the choice open.
  std::string bytes(1022, 'a');
  bytes += "\xF0\x9F\x98\x80,b";
  ASSERT_EQ(parse(bytes), 0);
  Table t = table();
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 2u);
  EXPECT_EQ(t[0][0], std::u16string(1022, u'a') + u"\U0001F600");
  EXPECT_EQ(t[0][1], u"b");

  // The file ends inside a character: one replacement character, and the import ends.
  ASSERT_EQ(parse("x,\xC3\xA9\xE2\x82", 1), 0);
  EXPECT_EQ(table(), (Table{{u"x", u"\u00E9\uFFFD"}}));

  // A file that is no more than the start of a mark reads in reads of one byte as in one read.
  for (const char *start : {"\xEF", "\xEF\xBB", "\xFE", "\xFF"}) {
    ASSERT_EQ(parse(start), 0);
    Table whole = table();
    EXPECT_EQ(whole.size(), 1u) << start;
    ASSERT_EQ(parse(start, 1), 0);
    EXPECT_EQ(table(), whole) << start;
  }

  // A byte that UTF-8 cannot read is one replacement character, not the end of the import.
  ASSERT_EQ(parse("\xEF\xBB\xBF" "a,\xFF,b", 7), 0);
  EXPECT_EQ(table(), (Table{{u"a", u"\uFFFD", u"b"}}));
}

TEST_F(CsvTest, TheStyleNamesAreAtomsOneToFour) {
  ASSERT_EQ(parse("a"), 0);
  const char *names[] = {"BackgroundColor", "Table", "TableCell", "TableRow"};
  for (uint32_t atom = 1; atom <= 4; atom++) {
    char16_t *name = nullptr;
    ASSERT_EQ(Ustrdict_getStringE(Edr_Internal_getStringDictionary(csvDoc_), atom, &name), 0) << atom;
    std::string narrow;
    for (const char16_t *p = name; p != nullptr && *p != 0; p++) narrow += static_cast<char>(*p);
    EXPECT_EQ(narrow, names[atom - 1]);
    Pal_Mem_free(name);
  }
}

TEST_F(CsvTest, CorpusFilesImport) {
  const std::string dir = qz_test::corpusDir();
  if (dir.empty() || !std::filesystem::exists(dir + "/sheet")) GTEST_SKIP() << "no corpus";
  int seen = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir + "/sheet")) {
    if (entry.path().extension() != ".csv") continue;
    seen++;
    dropCsv();
    ASSERT_EQ(Edr_create(ctx_, &csvDoc_, &csvRoot_), 0);
    File *file = openFile(entry.path().string(), File_Flag_Read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(CSV_Parse(ctx_, file, csvDoc_, csvRoot_), 0) << entry.path();
    EXPECT_EQ(File_close(file), 0);
    Table t = table();
    if (entry.path().filename().string().find("trash_item") != std::string::npos) {
      bool gornik = false, etienne = false;
      for (const auto &row : t)
        for (const auto &c : row) {
          gornik |= c.find(u"Górnik") != std::u16string::npos;
          etienne |= c.find(u"Saint-Étienne") != std::u16string::npos;
        }
      EXPECT_TRUE(gornik && etienne) << "8-bit Latin text";
    }
  }
  EXPECT_EQ(seen, 13);
}

}  // namespace
