// The Office Art of the corpus's DOC, XLS and PPT files walked with the record iterator: every property
// table (0xF00B, and the secondary and tertiary ones 0xF121 and 0xF122) parses, and parsing, writing and
// parsing again gives an equal set.
//
// Where each format keeps its drawings: a DOC file in its table stream at the range the FIB names
// (fcDggInfo, lcbDggInfo: the drawing group, then each drawing after a one-byte label) and beside each
// inline picture in its Data stream; an XLS file in the bodies of its MSODRAWINGGROUP and MSODRAWING
// records (with their CONTINUE records), one stream per sheet; a PPT file anywhere in the record tree of
// its "PowerPoint Document" stream, which is read through the compound-file stream itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "escher_fixture.h"
#include "escher_path_fixture.h"
#include "package/ole.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "vml/escher_drawing.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_record.h"

namespace {

using escher_test::describe;
using escher_test::SetPtr;
using escher_test::WriteBuffer;

uint32_t get16(const std::string &b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t get32(const std::string &b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

struct Tally {
  int files = 0;   // files in which Office Art records were found
  int tables = 0;  // property tables parsed
  int records = 0;
  int drawn = 0;  // freeforms whose outline holds something
  std::vector<std::string> failures;
};

struct WalkState;
// What the walk does with each property table's body.
typedef void (*TableFn)(WalkState *w, const Escher_RecordHeader *h, const std::string &body);

struct WalkState {
  Tally *tally;
  const std::string *file;
  TableFn table;
  // The instance of the last shape record (0xF00A) met: the type of the shape whose tables follow it.
  uint32_t shapeType = 0;
};

bool isPropertyTable(uint32_t type) { return type == 0xF00B || type == 0xF121 || type == 0xF122; }

void checkTable(WalkState *w, const Escher_RecordHeader *h, const std::string &body) {
  ++w->tally->tables;
  std::string where = *w->file + " table of type " + std::to_string(h->type);
  SetPtr first(Escher_Properties_create(escher_test::bytes(body), body.size(), h->instance));
  if (first.get() == nullptr) {
    w->tally->failures.push_back(where + ": no set");
    return;
  }
  WriteBuffer out;
  size_t written = 0;
  uint32_t count = 0;
  if (out.write(first.get(), &written, &count) != 0) {
    w->tally->failures.push_back(where + ": not written");
    return;
  }
  SetPtr second(Escher_Properties_create(out.data, written, count));
  if (describe(second.get()) != describe(first.get())) w->tally->failures.push_back(where + ": differs after writing");
}

long walkChild(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<WalkState *>(user);
  // A child that runs past its container is the container's end; the iterator stops after it.
  if (it->consumed > it->length) return 0;
  if (h->type >= 0xF000 && h->type <= 0xF1FF) ++w->tally->records;
  if (h->type == 0xF00A) w->shapeType = h->instance;
  if (isPropertyTable(h->type)) {
    std::string body(h->length, '\0');
    long err = Escher_stream_read(it->stream, body.data(), h->length);
    if (err != 0) return err;
    w->table(w, h, body);
    return 0;
  }
  if (h->version == Escher_ContainerVersion) return Escher_iteratorStart(it->stream, h->length, walkChild, user);
  return 0;
}

// Walks `length` bytes of records from the stream's position as the children of one container.
long walk(WalkState *w, Escher_stream *stream, uint32_t length) {
  return Escher_iteratorStart(stream, length, walkChild, w);
}

long walkMemory(WalkState *w, const std::string &bytes, size_t from, size_t length) {
  Escher_stream s;
  Escher_stream_from_memory(&s, bytes.data(), uint32_t(bytes.size()));
  long err = Escher_stream_seek(&s, int64_t(from), 0);
  return err != 0 ? err : walk(w, &s, uint32_t(length));
}

class EscherCorpusTest : public qz_test::EngineTest {
 protected:
  EscherCorpusTest() : qz_test::EngineTest("qzvml") {}
  void TearDown() override {
    Ole_docFile_close(&doc_);
    qz_test::EngineTest::TearDown();
  }

  bool open(const std::string &file) {
    Ole_docFile_close(&doc_);
    Url *u = urlOf(file);
    long err = Ole_docFile_open(u, &doc_, ctx_);
    Url_destroy(u);
    return err == 0;
  }
  bool readStream(const char16_t *name, std::string *out) {
    Ole_stream *s = nullptr;
    if (Ole_stream_openByName(doc_, &s, 0, name) != 0) return false;
    out->assign(Ole_stream_size(s), '\0');
    long err = Ole_stream_readGeneric(s, out->data(), uint32_t(out->size()));
    Ole_stream_close(&s);
    return err == 0;
  }

  // Public for the table of formats below.
 public:
  // The table stream's drawings, and the shape and blips stored after each inline picture's header.
  void walkDoc(WalkState *w) {
    std::string word, table, data;
    if (!readStream(u"WordDocument", &word) || word.size() < 0x232) return;
    uint32_t flags = get16(word, 0x0A);
    if ((flags & 0x100) != 0) return;  // encrypted
    uint32_t fc = get32(word, 0x22A), lcb = get32(word, 0x22E);
    if (lcb != 0 && readStream((flags & 0x200) != 0 ? u"1Table" : u"0Table", &table) && fc < table.size()) {
      size_t end = std::min<size_t>(table.size(), size_t(fc) + lcb);
      Escher_stream s;
      Escher_stream_from_memory(&s, table.data(), uint32_t(end));
      Escher_stream_seek(&s, fc, 0);
      for (bool first = true; Escher_stream_tell(&s) + 8 <= end; first = false) {
        if (!first && Escher_stream_skip(&s, 1) != 0) break;  // the drawing's label
        Escher_RecordHeader h;
        if (Escher_readRecordHeader(&s, &h) != 0) break;
        if (walk(w, &s, h.length) != 0) break;
      }
    }
    if (!readStream(u"Data", &data)) return;
    // A picture header: its length, cbHeader 0x44 and a shape mapping mode, then the shape container.
    for (size_t at = 0; at + 0x44 + 8 <= data.size();) {
      uint32_t lcbPicture = get32(data, at), cbHeader = get16(data, at + 4), mm = get16(data, at + 6);
      size_t shape = at + 0x44;
      if (mm == 0x66) shape += 1 + uint8_t(data[shape]);
      if (cbHeader == 0x44 && (mm == 0x64 || mm == 0x66) && lcbPicture <= data.size() - at &&
          shape + 8 <= at + lcbPicture && get16(data, shape + 2) == 0xF004 && (get16(data, shape) & 0xF) == 0xF) {
        walkMemory(w, data, shape, at + lcbPicture - shape);
        at += lcbPicture;
      } else {
        ++at;
      }
    }
  }

  void walkXls(WalkState *w) {
    std::string book;
    if (!readStream(u"Workbook", &book) && !readStream(u"Book", &book)) return;
    // The bodies of each run of drawing records, joined; a CONTINUE belongs to the record it follows.
    std::vector<std::string> streams;
    uint32_t current = 0, last = 0;
    for (size_t at = 0; at + 4 <= book.size();) {
      uint32_t type = get16(book, at), length = get16(book, at + 2);
      std::string body = book.substr(at + 4, length);
      bool drawing = type == 0xEB || type == 0xEC;
      if (drawing || (type == 0x3C && (last == 0xEB || last == 0xEC))) {
        uint32_t kind = drawing ? type : last;
        if (current != kind) streams.emplace_back();
        streams.back() += body;
        current = last = kind;
      } else {
        if (type == 0x0809) current = 0;  // a sheet's BOF starts its own drawing
        last = type;
      }
      at += 4 + size_t(length);
    }
    for (const std::string &s : streams) walkMemory(w, s, 0, s.size());
  }

  void walkPpt(WalkState *w) {
    Ole_stream *s = nullptr;
    if (Ole_stream_openByName(doc_, &s, 0, u"PowerPoint Document") != 0) return;
    Escher_stream stream;
    Escher_stream_from_ole(&stream, s);
    walk(w, &stream, Escher_stream_size(&stream));
    Ole_stream_close(&s);
  }

  struct Format {
    const char *dir;
    const char *extension;
    void (EscherCorpusTest::*walk)(WalkState *);
  };
  // Walks every DOC, XLS and PPT file of the corpus with the table step, one tally per format.
  template <typename Report>
  void walkCorpus(TableFn table, Report report) {
    const Format formats[] = {
        {"doc", ".doc", &EscherCorpusTest::walkDoc},
        {"sheet", ".xls", &EscherCorpusTest::walkXls},
        {"slides", ".ppt", &EscherCorpusTest::walkPpt},
    };
    for (const Format &f : formats) {
      std::vector<std::string> files;
      for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(qz_test::corpusDir()) / f.dir))
        if (e.path().extension() == f.extension) files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      Tally tally;
      for (const std::string &file : files) {
        if (!open(file)) continue;
        int before = tally.records;
        WalkState w{&tally, &file, table};
        (this->*f.walk)(&w);
        if (tally.records > before) ++tally.files;
      }
      report(f.extension, tally);
      for (const std::string &failure : tally.failures) ADD_FAILURE() << failure;
    }
  }

  Ole_docFile *doc_ = nullptr;
};

TEST_F(EscherCorpusTest, EveryPropertyTableParsesAndWritesBackEqual) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  walkCorpus(checkTable, [](const char *extension, const Tally &tally) {
    std::printf("%s: %d files with Office Art, %d records, %d property tables\n", extension, tally.files, tally.records,
                tally.tables);
    EXPECT_GT(tally.files, 0) << extension;
    EXPECT_GT(tally.tables, 0) << extension;
  });
}

// The adjust getter of the tests: property 327 + index of the shape, else the default.
double shapeAdjust(void *context, int32_t index, double defaultValue) {
  const auto *shape = static_cast<const Escher_Shape *>(context);
  const Escher_PropertyEntry *e =
      Escher_Properties_findProp(Escher_Prop_adjustValue + uint32_t(index), shape->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? double(int32_t(e->number)) : defaultValue;
}

// Builds the outline of each freeform's primary table (type 0 with vertices and segments) in a few boxes.
void buildFreeform(WalkState *w, const Escher_RecordHeader *h, const std::string &body) {
  if (h->type != 0xF00B || w->shapeType != 0) return;
  SetPtr set(Escher_Properties_create(escher_test::bytes(body), body.size(), h->instance));
  if (set.get() == nullptr || Escher_Properties_findProp(Escher_Prop_pVertices, set.get()) == nullptr ||
      Escher_Properties_findProp(Escher_Prop_pSegmentInfo, set.get()) == nullptr)
    return;
  ++w->tally->tables;
  bool drawn = false;
  Escher_Shape shape = {};
  shape.properties = set.get();
  const int32_t boxes[][2] = {{21600, 21600}, {5 * 65536, 2 * 65536}, {-3 * 65536, 65536}, {0, 0}};
  for (const auto &box : boxes) {
    escher_test::PathPtr path;
    Escher_ExtraPath *extras = nullptr;
    long err = Escher_makePath(nullptr, 0, box[0], box[1], shapeAdjust, &shape, 65536, path.get(), &extras);
    if (err != 0) w->tally->failures.push_back(*w->file + ": a freeform gives " + std::to_string(err));
    if (extras != nullptr) w->tally->failures.push_back(*w->file + ": a freeform made extra paths");
    drawn |= !Wasp_Path_isEmpty(path.get());
    Escher_destroyExtraPaths(extras);
  }
  if (drawn) ++w->tally->drawn;
}

TEST_F(EscherCorpusTest, EveryFreeformBuildsItsOutline) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  int freeforms = 0, drawn = 0;
  walkCorpus(buildFreeform, [&](const char *extension, const Tally &tally) {
    std::printf("%s: %d freeforms, %d drawn\n", extension, tally.tables, tally.drawn);
    freeforms += tally.tables;
    drawn += tally.drawn;
  });
  EXPECT_GT(freeforms, 0);
  EXPECT_EQ(drawn, freeforms) << "every freeform of the corpus draws something";
}

// Builds the outline of each shape (but freeforms) with its own adjust values, in a wide and a tall box; the
// types without an outline are passed over.
void buildShape(WalkState *w, const Escher_RecordHeader *h, const std::string &body) {
  if (h->type != 0xF00B || w->shapeType == 0 || w->shapeType > 202) return;
  escher_test::Outline probe;
  escher_test::build(&probe, w->shapeType, 21600, 21600);
  if (Wasp_Path_isEmpty(probe.path.get())) return;
  SetPtr set(Escher_Properties_create(escher_test::bytes(body), body.size(), h->instance));
  if (set.get() == nullptr) return;
  ++w->tally->tables;
  Escher_Shape shape = {};
  shape.type = w->shapeType;
  shape.properties = set.get();
  bool drawn = true;
  for (const auto &box : {std::pair{4 * 65536, 65536}, std::pair{-65536, 3 * 65536}}) {
    escher_test::PathPtr path;
    Escher_ExtraPath *extras = nullptr;
    long err =
        Escher_makePath(nullptr, w->shapeType, box.first, box.second, shapeAdjust, &shape, 65536, path.get(), &extras);
    if (err != 0)
      w->tally->failures.push_back(*w->file + ": type " + std::to_string(w->shapeType) + " gives " + std::to_string(err));
    drawn &= !Wasp_Path_isEmpty(path.get());
    Escher_destroyExtraPaths(extras);
  }
  if (drawn) ++w->tally->drawn;
}

TEST_F(EscherCorpusTest, EveryShapeBuildsItsOutline) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  int shapes = 0, drawn = 0;
  walkCorpus(buildShape, [&](const char *extension, const Tally &tally) {
    std::printf("%s: %d shapes with an outline, %d drawn\n", extension, tally.tables, tally.drawn);
    shapes += tally.tables;
    drawn += tally.drawn;
  });
  EXPECT_GT(shapes, 0);
  EXPECT_EQ(drawn, shapes) << "every shape of the corpus draws something";
}

}  // namespace
