// The corpus's DOC and XLS drawings read by the Office Art reader and compared with what an independent walker
// of their bytes (tools/officeart_census.py, with ImageMagick's identify for the pixel sizes) found: each blip
// store entry, each drawing with its background and its shapes' types, spids, flags and depths. Every DOC
// file's Office Art copied into new streams reads back with the same shapes and the same blips.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "escher_emit_internal.h"
#include "escher_reader_fixture.h"
#include "testsupport/testsupport.h"
#include "vml/escher_emit.h"
#include "vml/escher_gradient.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/path.h"

namespace {

using namespace escher_test;

// The bytes go through uint8_t because plain char may be signed, and a byte such as 0xF0 would
// otherwise spread ones over the higher bits. Bytes 02 F0 give 0xF002. There is no bounds check,
// so the caller makes sure that at + 1 is inside b.
uint32_t get16(const std::string &b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
// Low half first; the caller must have four bytes at the offset.
uint32_t get32(const std::string &b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// One file's findings: the blip entries and the drawings, in the walker's words.
struct Census {
  // Words parted by spaces, one per store entry in store order, or "-" for a store without
  // entries.
  std::string blips;
  // Drawings joined by "; ", or "-" when there are none. A drawing with id 1, last shape id 1026,
  // no background and one top-level shape reads "1:1026 bg - shapes 1/1026/2560/0".
  std::string drawings;
};

// Keyed by the name as files() builds it, such as "doc/a.doc". A file that cannot be read gives an
// empty map, which the census test asserts against.
std::map<std::string, Census> expectedCensus() {
  std::map<std::string, Census> out;
  std::ifstream in(qz_test::sourceDir() + "/libraries/vml/tests/data/officeart_census.tsv");
  std::string line;
  while (std::getline(in, line)) {
    // With no tab at all, a is npos and a + 1 wraps to 0, so the second search is still well
    // defined and the check below drops the line.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    // For "doc/a.doc", tab, "e", tab, "-" the tabs are at 9 and 11, so the blips are the one
    // character at 10 and the drawings all from 12 on.
    out[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  return out;
}

// Bits outside flagMask are cleared before printing, so two censuses can be compared without a
// flag that is known to differ. The depth adds a third slash, by which the census test tells
// shapes from backgrounds.
std::string shapeText(const Escher_Shape &s, uint16_t flagMask, bool depth) {
  std::string t = std::to_string(s.type) + "/" + std::to_string(s.id) + "/" + std::to_string(s.flags & flagMask);
  return depth ? t + "/" + std::to_string(s.depth) : t;
}

// Holds one compound file open at a time. A test opens a file, runs the census function of its
// format, and may set onDrawing_ to be handed each drawing that reads without error on the way.
class EscherReaderCorpusTest : public ReaderTest {
 protected:
  void TearDown() override {
    // Streams go before the file they were opened from, here and in openFile.
    for (Ole_stream *&s : open_) Ole_stream_close(&s);
    Ole_docFile_close(&file_);
    ReaderTest::TearDown();
    // After the document, which frees the paths and pictures emitted into it through them.
    Edr_Services_installImage(nullptr);
    Edr_Services_installGraphics(nullptr);
  }

  // Closes the former file first, so stream pointers got from stream() or kept in a DocArt end
  // with the next call. The tests skip a file for which this returns false.
  bool openFile(const std::string &fullPath) {
    for (Ole_stream *&s : open_) Ole_stream_close(&s);
    // Without this, the next openFile or TearDown would go over the old entries again.
    open_.clear();
    Ole_docFile_close(&file_);
    Url *u = urlOf(fullPath);
    long err = Ole_docFile_open(u, &file_, ctx_);
    // Freed before the result is looked at, so that a failed open does not leak it.
    Url_destroy(u);
    return err == 0;
  }
  // The stream belongs to open_ and callers must not close it. Null means that it could not be
  // opened, for instance because the file has none of that name.
  Ole_stream *stream(const char16_t *name) {
    Ole_stream *s = nullptr;
    if (Ole_stream_openByName(file_, &s, 0, name) != 0) return nullptr;
    open_.push_back(s);
    return s;
  }
  bool readAll(const char16_t *name, std::string *out) {
    Ole_stream *s = stream(name);
    if (s == nullptr) return false;
    // The assign replaces whatever an earlier failed call left, so censusOfXls can try two names
    // with the same string.
    out->assign(Ole_stream_size(s), '\0');
    return Ole_stream_readGeneric(s, out->data(), uint32_t(out->size())) == 0;
  }

  // Each entry as the walker writes it: e when empty, else the blip type, with ! for a blip refused for its
  // instance or size, ? for one its stream does not hold, and the decoded size of JPEG and PNG blips.
  std::string blipText(Escher *reader) {
    std::string out;
    for (int32_t i = 0; i < reader->blipCount; ++i) {
      Escher_BStoreEntry *e = &reader->blips[i];
      std::string t;
      if (e->size == 0) {
        t = "e";
      } else {
        t = std::to_string(e->blipType);
        // Only these two types are decoded to learn their pixel size; any other blip is loaded
        // undecoded and shows its type number and perhaps an error mark.
        bool decoded = e->blipType == Escher_BlipType_Jpeg || e->blipType == Escher_BlipType_Png;
        long err = Escher_readImageData(reader, e, decoded);
        // Asked before the general error test, which would turn this "!" into "?".
        if (err == escher_err::kBlipInstance) {
          t += "!";
        } else if (err != 0) {
          t += "?";
        } else if (decoded) {
          // A missing image, a decoding error and a zero width all end up as "=bad".
          image_test::Decoded d = e->image != nullptr ? decode(e->image) : image_test::Decoded{};
          t += d.err == 0 && d.width != 0 ? "=" + std::to_string(d.width) + "x" + std::to_string(d.height) : "=bad";
        }
      }
      out += (out.empty() ? "" : " ") + t;
    }
    return out.empty() ? "-" : out;
  }

  // The drawing whose container starts at the stream's position; the stream is left at the container's end,
  // as far as its length and the range allow.
  std::string drawingText(Escher *reader, uint32_t end, uint16_t flagMask = 0xFFFF) {
    // The header is read only for the record's length; the stream then goes back here, so that
    // Escher_readDrawing starts at the header itself.
    uint32_t at = Escher_stream_tell(&reader->stream);
    Escher_RecordHeader h;
    if (Escher_readRecordHeader(&reader->stream, &h) != 0) return "header";
    // Summed in 64 bits, as a damaged length could wrap: 0x100 + 8 + 0xFFFFFFF8 would be 0x100
    // again in 32 bits, while here the stop is cut down to end.
    uint64_t stop = std::min<uint64_t>(end, uint64_t(at) + 8 + h.length);
    Escher_stream_seek(&reader->stream, at, 0);
    DrawingPtr d;
    long err = Escher_readDrawing(reader, d.out());
    // Done before the error is looked at and whatever the reader consumed, so a drawing that fails
    // does not shift the ones after it.
    Escher_stream_seek(&reader->stream, int64_t(stop), 0);
    if (err == escher_err::kBeforeDrawingRecord) return "before";
    if (err != 0) return "error " + std::to_string(err);
    if (d.drawing == nullptr) return "none";
    // Set before the callback runs, because the emitting test needs the reader and its blips along
    // with the drawing.
    drawingReader_ = reader;
    // The drawing is held by the local d, so the callback must not keep the pointer after it
    // returns.
    if (onDrawing_) onDrawing_(d.drawing);
    const Escher_Shape &bg = d->background;
    std::string t = std::to_string(d->id) + ":" + std::to_string(d->lastShapeId) + " bg ";
    // A background whose type, id and flags are all zero counts as absent. The test uses the
    // unmasked flags.
    t += bg.type == 0 && bg.id == 0 && bg.flags == 0 ? "-" : shapeText(bg, flagMask, false);
    t += " shapes";
    for (int32_t i = 0; i < d->shapeCount; ++i) t += " " + shapeText(d->shapes[i], flagMask, true);
    return d->shapeCount == 0 ? t + " -" : t;
  }

  // A DOC file's Office Art: the drawing group at the offset of the record stream, then each drawing after its
  // label.
  bool censusOfDoc(Ole_stream *records, Ole_stream *pictures, uint32_t fc, uint32_t lcb, Census *out,
                   uint16_t flagMask = 0xFFFF, ReaderPtr *keep = nullptr) {
    // The reader is created with the record stream standing at fc. Its positions count from the
    // start of that stream, which is why end below is fc + lcb and not lcb.
    if (Ole_stream_seek(records, fc, 0) != 0) return false;
    ReaderPtr local;
    // With keep, the reader outlives this call in the caller's hands and its blips can be looked
    // at further; otherwise it goes with local on return.
    ReaderPtr *r = keep != nullptr ? keep : &local;
    if (Escher_create(ctx_, doc_, records, pictures, r->out(), nullptr, nullptr, nullptr) != 0) return false;
    // Runs before the drawings, so that JPEG and PNG entries already have their images when
    // onDrawing_ is called.
    out->blips = blipText(r->reader);
    uint32_t end = fc + lcb;
    std::string drawings;
    while (Escher_stream_tell(&r->reader->stream) < end) {
      // Skips the one-byte label, then wants room for a whole 8-byte record header. With end at
      // 500 and a drawing ending at 495, the skip leads to 496, and 504 is past the end, so the
      // loop stops.
      if (Escher_stream_skip(&r->reader->stream, 1) != 0 || Escher_stream_tell(&r->reader->stream) + 8 > end) break;
      drawings += (drawings.empty() ? "" : "; ") + drawingText(r->reader, end, flagMask);
    }
    out->drawings = drawings.empty() ? "-" : drawings;
    return true;
  }

  // Where a DOC file's Office Art lies: lcb bytes at fc in the table stream. Both streams belong
  // to open_ and last until the next openFile.
  struct DocArt {
    Ole_stream *word = nullptr, *table = nullptr;
    uint32_t fc = 0, lcb = 0;
  };
  bool docArt(DocArt *art) {
    // 0x232 bytes reach exactly to the end of the last field read, the four bytes at 0x22E.
    std::string fib(0x232, '\0');
    art->word = stream(u"WordDocument");
    if (art->word == nullptr || Ole_stream_size(art->word) < fib.size()) return false;
    if (Ole_stream_readGeneric(art->word, fib.data(), uint32_t(fib.size())) != 0) return false;
    uint32_t flags = get16(fib, 0x0A);
    art->fc = get32(fib, 0x22A);
    art->lcb = get32(fib, 0x22E);
    if ((flags & 0x100) != 0 || art->lcb == 0) return false;
    // Bit 0x200 of the flags chooses which of the two table streams the offset refers to.
    art->table = stream((flags & 0x200) != 0 ? u"1Table" : u"0Table");
    // A 64-bit sum, because fc 0xFFFFFFF0 with lcb 0x20 would wrap to 0x10 and seem to fit.
    return art->table != nullptr && uint64_t(art->fc) + art->lcb <= Ole_stream_size(art->table);
  }

  bool censusOfXls(Census *out) {
    std::string book;
    if (!readAll(u"Workbook", &book) && !readAll(u"Book", &book)) return false;
    // The drawing group's bodies joined, and each substream's drawing bodies joined. A CONTINUE belongs to the
    // record before it; after a text object's text and formatting runs (two CONTINUEs when it has text),
    // and after an object record, CONTINUEs go on with the drawing records before.
    std::string group;
    // Kept in the order in which the substreams begin, which is also the order of the drawings in
    // the result.
    std::vector<std::string> substreams;
    // A stack of indexes, innermost last. Indexes stay good when substreams grows, while pointers
    // to its strings would not.
    std::vector<size_t> openSubstreams;
    // The owner is the type of the last record that was not a CONTINUE, drawingKind the drawing
    // record that CONTINUEs may still extend, and txoLeft the CONTINUEs still due to a text
    // object's text.
    uint32_t owner = 0, drawingKind = 0, txoLeft = 0;
    for (size_t at = 0; at + 4 <= book.size();) {
      uint32_t type = get16(book, at), length = get16(book, at + 2);
      // substr stops at the end of the book, so a cut-off last record gives a shorter body instead
      // of an error.
      std::string body = book.substr(at + 4, length);
      // A nested substream takes the drawing bytes until it ends; the one around it then goes on
      // collecting into its own string.
      if (type == 0x0809) {
        substreams.emplace_back();
        openSubstreams.push_back(substreams.size() - 1);
      } else if (type == 0x000A && !openSubstreams.empty()) {
        openSubstreams.pop_back();
      }
      uint32_t kind = 0;
      if (type == 0x3C) {
        // These carry text or formatting, so kind stays 0 and they are left out. After a text
        // object with text, the first two CONTINUEs are dropped and a third joins the drawing.
        if (owner == 0x1B6 && txoLeft > 0)
          --txoLeft;
        else if (owner == 0xEB || owner == 0xEC || owner == 0x5D || owner == 0x1B6)
          kind = drawingKind;
      } else {
        kind = owner = type;
        // An object or text record leaves drawingKind alone: in 0xEC, 0x5D, 0x3C the CONTINUE has
        // owner 0x5D and still extends the 0xEC data. Any other record sets it to 0, so CONTINUEs
        // of, say, a string table add nothing.
        if (type == 0xEB || type == 0xEC)
          drawingKind = type;
        else if (type == 0x1B6)
          txoLeft = body.size() >= 12 && get16(body, 10) > 0 ? 2 : 0;
        else if (type != 0x5D)
          drawingKind = 0;
      }
      if (kind == 0xEB) group += body;
      if (kind == 0xEC && !openSubstreams.empty()) substreams[openSubstreams.back()] += body;
      at += 4 + size_t(length);
    }
    // Less than one record header means that the book has no drawing group, and the file counts as
    // one without Office Art.
    if (group.size() < 8) return false;
    ReaderPtr r;
    if (fromMemory(group, &r) != 0) return false;
    out->blips = blipText(r.reader);
    std::string drawings;
    for (const std::string &s : substreams) {
      // The same reader goes on with the blip entries of the group; only its stream is switched,
      // so positions start at 0 for each substream.
      Escher_stream_from_memory(&r->stream, s.data(), uint32_t(s.size()));
      while (Escher_stream_tell(&r->stream) + 8 <= s.size())
        drawings += (drawings.empty() ? "" : "; ") + drawingText(r.reader, uint32_t(s.size()));
    }
    out->drawings = drawings.empty() ? "-" : drawings;
    return true;
  }

  std::vector<std::string> files(const char *dir, const char *extension) {
    std::vector<std::string> out;
    // Does not go into subdirectories, and throws if the directory is missing. The name is joined
    // with "/" by hand to match the keys of the census table.
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(qz_test::corpusDir()) / dir))
      if (e.path().extension() == extension) out.push_back(std::string(dir) + "/" + e.path().filename().string());
    // The iterator's order is unspecified; sorting makes runs comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // A presentation's Office Art: the drawing group of its PPDrawingGroup and the drawing of every PPDrawing,
  // found by walking the record tree of its document stream.
  bool drawingsOfPpt() {
    std::string doc;
    if (!readAll(u"PowerPoint Document", &doc)) return false;
    std::string group;
    std::vector<std::pair<size_t, size_t>> drawings;
    // A std::function because the lambda calls itself.
    std::function<void(size_t, size_t, int)> walk = [&](size_t at, size_t end, int depth) {
      while (at + 8 <= end) {
        uint32_t version = get16(doc, at) & 0xF, type = get16(doc, at + 2), length = get32(doc, at + 4);
        // The loop condition keeps end - at - 8 from going below zero. A record longer than its
        // parent ends this level only, and what was found before it is kept.
        if (length > end - at - 8) return;
        if (type == 0xF000 && group.empty()) group = doc.substr(at, 8 + size_t(length));
        // The length includes the 8-byte header, since drawingText reads the record from its
        // header on.
        if (type == 0xF002) drawings.emplace_back(at, 8 + size_t(length));
        // Version 0xF marks a container, whose body is records again. A drawing is taken whole and
        // not entered, and the depth limit bounds the recursion on damaged files.
        if (version == 0xF && type != 0xF002 && depth < 32) walk(at + 8, at + 8 + length, depth + 1);
        at += 8 + size_t(length);
      }
    };
    walk(0, doc.size(), 0);
    if (group.empty()) return false;
    ReaderPtr r;
    if (fromMemory(group, &r) != 0) return false;
    for (auto [at, length] : drawings) {
      std::string body = doc.substr(at, length);
      Escher_stream_from_memory(&r->stream, body.data(), uint32_t(body.size()));
      // The text is dropped; the call is made for onDrawing_.
      drawingText(r.reader, uint32_t(body.size()));
    }
    return true;
  }

  // Called by drawingText for each drawing read without error; while empty, nothing is called.
  std::function<void(const Escher_Drawing *)> onDrawing_;
  Escher *drawingReader_ = nullptr;  // whose drawing onDrawing_ hears of
  Ole_docFile *file_ = nullptr;
  std::vector<Ole_stream *> open_;
};

TEST_F(EscherReaderCorpusTest, DrawingsShapesAndBlipsMatchAnIndependentWalk) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::map<std::string, Census> expected = expectedCensus();
  ASSERT_FALSE(expected.empty());
  std::map<std::string, int> filesOf, drawingsOf, shapesOf, blipsOf;
  for (const char *format : {"doc", "sheet"}) {
    for (const std::string &name : files(format, std::string(format) == "doc" ? ".doc" : ".xls")) {
      if (!openFile(qz_test::corpusDir() + "/" + name)) continue;
      Census got;
      bool found = false;
      if (std::string(format) == "doc") {
        DocArt art;
        found = docArt(&art) && censusOfDoc(art.table, art.word, art.fc, art.lcb, &got);
      } else {
        found = censusOfXls(&got);
      }
      auto want = expected.find(name);
      // Fails both ways: for Office Art that the table does not list, and for a listed file in
      // which none was found.
      EXPECT_EQ(found, want != expected.end()) << name;
      if (!found || want == expected.end()) continue;
      EXPECT_EQ(got.blips, want->second.blips) << name;
      EXPECT_EQ(got.drawings, want->second.drawings) << name;
      ++filesOf[format];
      std::istringstream blips(got.blips), drawings(got.drawings);
      // Refused and unreadable blips count too, as only "-" and "e" are left out.
      for (std::string t; blips >> t;) blipsOf[format] += t != "-" && t != "e";
      for (std::string t; drawings >> t;) {
        // The word "bg" stands once in each drawing's text, with or without a background.
        drawingsOf[format] += t == "bg";
        // Three slashes mark a shape with its depth; a background has only two.
        shapesOf[format] += std::count(t.begin(), t.end(), '/') == 3;
      }
    }
  }
  for (const char *format : {"doc", "sheet"})
    std::printf("%s: %d files with Office Art, %d drawings, %d shapes, %d blips\n", format, filesOf[format],
                drawingsOf[format], shapesOf[format], blipsOf[format]);
  // Keeps the test from passing when every file was skipped.
  EXPECT_GT(filesOf["doc"], 0);
  EXPECT_GT(filesOf["sheet"], 0);
}

// Every shade-filled shape of the corpus's DOC, XLS and PPT drawings, made into a gradient as the emitter does
// (the fill colour when it is a plain colour, else white): 2 to 20 stops or none, never an error.
TEST_F(EscherReaderCorpusTest, EveryShadeFilledShapeMakesAGradientOrNone) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::string current, format;
  int shapes = 0, made = 0;
  std::map<std::string, int> shapesOf;
  // An ASSERT in here returns from the lambda only, so the test goes on with the next drawing.
  onDrawing_ = [&](const Escher_Drawing *drawing) {
    for (int32_t i = 0; i < drawing->shapeCount; ++i) {
      const Escher_Properties *set = drawing->shapes[i].properties;
      const Escher_PropertyEntry *type = Escher_Properties_findProp(Escher_Prop_fillType, set);
      if (type == nullptr || type->kind != Escher_PropKind_Number || type->number < 5 || type->number > 7) continue;
      const Escher_PropertyEntry *fill = Escher_Properties_findProp(Escher_Prop_fillColor, set);
      // Values from 0x08000000 up are not plain colours and fall back to white.
      uint32_t colour = fill != nullptr && fill->kind == Escher_PropKind_Number && fill->number < 0x08000000
                            ? fill->number
                            : 0xFFFFFF;
      Escher_GradientDesc *d = nullptr;
      ASSERT_EQ(Escher_GradientDesc_create(int32_t(type->number), &d), 0);
      // Red is in the lowest byte: 0x0000FF gives red 255, green 0 and blue 0.
      d->first.c.color = Edr_Style_Color{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 255};
      Edr_Style_Gradient *g = nullptr;
      // Making the gradient is tried only after a successful read. No error with g still null is
      // the allowed "none" case.
      long err = Escher_readGradient(d, set);
      if (err == 0) err = Escher_makeGradient(d, &g);
      EXPECT_EQ(err, 0) << current << " shape " << drawing->shapes[i].id;
      if (g != nullptr) {
        EXPECT_TRUE(g->count >= 2 && g->count <= 20) << current << " shape " << drawing->shapes[i].id;
        ++made;
      }
      ++shapes;
      ++shapesOf[format];
      Edr_Style_Gradient_destroy(g);
      Escher_GradientDesc_destroy(d);
    }
  };
  int withDrawings = 0;
  for (const char *dir : {"doc", "sheet", "slides"}) {
    format = dir;
    for (const std::string &name : files(dir, format == "doc" ? ".doc" : format == "sheet" ? ".xls" : ".ppt")) {
      if (!openFile(qz_test::corpusDir() + "/" + name)) continue;
      current = name;
      // Filled but not looked at: the census runs here only to bring the drawings to onDrawing_.
      Census got;
      DocArt art;
      bool found = format == "doc"     ? docArt(&art) && censusOfDoc(art.table, art.word, art.fc, art.lcb, &got)
                   : format == "sheet" ? censusOfXls(&got)
                                       : drawingsOfPpt();
      withDrawings += found;
    }
  }
  std::printf("%d files with drawings, %d shade-filled shapes (doc %d, sheet %d, slides %d), %d gradients made\n",
              withDrawings, shapes, shapesOf["doc"], shapesOf["sheet"], shapesOf["slides"], made);
  EXPECT_GT(shapes, 0);
}

TEST_F(EscherReaderCorpusTest, EveryDocFilesOfficeArtCopiedReadsBackTheSame) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  int copied = 0, blipsCompared = 0;
  for (const std::string &name : files("doc", ".doc")) {
    if (!openFile(qz_test::corpusDir() + "/" + name)) continue;
    DocArt art;
    if (!docArt(&art)) continue;
    // The copy carries no OLE-shape flag.
    Census before, after;
    ReaderPtr source, copy;
    // Both censuses leave out this flag. The cast is needed because ~ works on a promoted int.
    if (!censusOfDoc(art.table, art.word, art.fc, art.lcb, &before, uint16_t(~Escher_ShapeFlag_OleShape), &source))
      continue;
    // The results come in the order of the names given, so out[0] is Data and out[1] is Table.
    std::vector<std::string> out = written("copy.doc", {u"Data", u"Table"}, [&](std::vector<Ole_stream *> &target) {
      EXPECT_EQ(Escher_saveMSWordPicture(art.word, art.table, target[0], target[1], art.fc, art.lcb), 0) << name;
    });
    ASSERT_EQ(out[1].size(), art.lcb) << name;
    // The running count gives each file's copy a name of its own: back0.doc, back1.doc and so on.
    std::vector<Ole_stream *> back =
        compound("back" + std::to_string(copied) + ".doc", {{u"Data", out[0]}, {u"Table", out[1]}});
    // In the copy the Office Art starts at offset 0 of its table stream, with the length checked
    // above.
    ASSERT_TRUE(censusOfDoc(back[1], back[0], 0, art.lcb, &after, uint16_t(~Escher_ShapeFlag_OleShape), &copy)) << name;
    EXPECT_EQ(after.drawings, before.drawings) << name;
    EXPECT_EQ(after.blips, before.blips) << name;
    // The blips the source holds come back byte for byte (loaded again undecoded: decoded data is the image's).
    ASSERT_EQ(copy->blipCount, source->blipCount) << name;
    for (int32_t i = 0; i < source->blipCount; ++i) {
      Escher_BStoreEntry &a = source->blips[i], &b = copy->blips[i];
      // Drops what the census loaded, on both sides, so that the reads below fetch the raw bytes
      // afresh.
      Escher_BStore_destroyBlip(source.reader, i);
      Escher_BStore_destroyBlip(copy.reader, i);
      // A blip that the source itself cannot deliver has nothing to compare with.
      if (Escher_readImageData(source.reader, &a, 0) != 0 || a.data == nullptr) continue;
      ASSERT_EQ(Escher_readImageData(copy.reader, &b, 0), 0) << name << " blip " << i;
      ASSERT_NE(b.data, nullptr) << name << " blip " << i;
      // The lengths are compared first, so memcmp runs only when both buffers have a.dataLength
      // bytes.
      EXPECT_TRUE(b.dataLength == a.dataLength && std::memcmp(a.data, b.data, size_t(a.dataLength)) == 0)
          << name << " blip " << i << " of " << a.dataLength << " bytes comes back as " << b.dataLength;
      ++blipsCompared;
    }
    ++copied;
  }
  std::printf("%d DOC files copied, %d blips compared byte for byte\n", copied, blipsCompared);
  EXPECT_GT(copied, 0);
}

// The outline paths, path styles and image objects of an emitted shape's group, nested groups included;
// the compact paths of played metafiles are not outlines.
struct Counted {
  int paths = 0, pathStyles = 0, images = 0;
};
Counted counted(Edr_Object *g) {
  Counted c;
  for (Edr_Object *o = Edr_getFirstObjectInGroup(g); o != nullptr; o = Edr_getNextObjectInGroup(o)) {
    switch (Edr_getObjectType(o)) {
      case Edr_ObjectType_Path:
        ++c.paths;
        break;
      case Edr_ObjectType_ImageUrl:
        ++c.images;
        break;
      case Edr_ObjectType_Style:
        // Adds 1 only for a path style; above zero, it tells the emitting test that an outline was
        // drawn.
        c.pathStyles += Edr_getStyleData(o)->id == Edr_Style_PropertyType_WenaxPathStyle;
        break;
      case Edr_ObjectType_Group: {
        Counted inner = counted(o);
        c.paths += inner.paths;
        c.pathStyles += inner.pathStyles;
        c.images += inner.images;
        break;
      }
      default:
        break;
    }
  }
  return c;
}

// How many paths the shape's outline makes, its own and its extra paths (empty ones are left out of the
// document); a picture frame's frame is one.
int outlinePathsOf(const Escher_Shape &shape, const Escher_Rect &rect) {
  if (shape.type == 75) return 1;
  const bool vertices = Escher_Properties_findProp(Escher_Prop_pVertices, shape.properties) != nullptr;
  const bool segments = Escher_Properties_findProp(Escher_Prop_pSegmentInfo, shape.properties) != nullptr;
  // Types that default to a freeform are passed on as type 0, so the path is made from the shape's
  // own vertices and segments.
  const uint32_t type = escher::typeDefaultOf(shape.type, vertices, segments) == escher::kDrawFreeform ? 0 : shape.type;
  Wasp_Path *path = nullptr;
  // -1 can never equal a count of paths, so a failure here shows up as a mismatch in the test.
  if (Wasp_Path_create(&path, 0x10000) != 0) return -1;
  Escher_ExtraPath *extras = nullptr;
  const bool flipH = (shape.flags & Escher_ShapeFlag_FlipH) != 0, flipV = (shape.flags & Escher_ShapeFlag_FlipV) != 0;
  // A flip is passed as a negative size: a width of 0x20000 flipped horizontally becomes -0x20000.
  Escher_makePath(nullptr, type, flipH ? -rect.width : rect.width, flipV ? -rect.height : rect.height,
                  Escher_Shape_getAdj, const_cast<Escher_Shape *>(&shape), 0x10000, path, &extras);
  int n = Wasp_Path_isEmpty(path) ? 0 : 1;
  for (Escher_ExtraPath *e = extras; e != nullptr; e = e->next) n += e->path != nullptr && !Wasp_Path_isEmpty(e->path);
  Escher_destroyExtraPaths(extras);
  Wasp_Path_destroy(path);
  return n;
}

// Every top-level shape (and the background) of every drawing of the corpus's DOC and XLS files emitted into
// a group of its own: no error, and each drawn shape's objects counted.
TEST_F(EscherReaderCorpusTest, EveryDrawingIsEmittedIntoTheDocument) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  // The services must be in place before the first shape is emitted; TearDown takes them out
  // again.
  Edr_Services_installGraphics(Display_graphicsServices());
  Edr_Services_installImage(Drawing_imageServices());
  std::string current;
  int shapes = 0, paths = 0, images = 0, drawings = 0, checked = 0, pictures = 0;
  std::map<std::string, int> filesOf;
  // Counts for the printed summary and, unlike counted(), includes compact paths.
  std::function<void(Edr_Object *)> tally = [&](Edr_Object *g) {
    for (Edr_Object *c = Edr_getFirstObjectInGroup(g); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
      uint32_t type = Edr_getObjectType(c);
      paths += type == Edr_ObjectType_Path || type == Edr_ObjectType_CompactPath;
      images += type == Edr_ObjectType_ImageUrl;
      if (type == Edr_ObjectType_Group) tally(c);
    }
  };
  onDrawing_ = [&](const Escher_Drawing *constDrawing) {
    auto *drawing = const_cast<Escher_Drawing *>(constDrawing);
    ++drawings;
    // Index -1 stands for the background, for Escher_emitShape as well as for the choice of shape
    // below.
    for (int32_t i = -1; i < drawing->shapeCount; ++i) {
      // Only shapes at depth 0 get a group of their own; nested ones are not emitted separately.
      if (i >= 0 && drawing->shapes[i].depth != 0) continue;
      Edr_Object *g = nullptr;
      ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
      // Two units wide and one high, with 0x10000 as one unit.
      const Escher_Rect rect = {0, 0, 2 * 0x10000, 0x10000};
      EXPECT_EQ(Escher_emitShape(doc_, g, drawingReader_, drawing, i, &rect, 0), 0) << current << " shape " << i;
      ++shapes;
      tally(g);
      const Escher_Shape &shape = i < 0 ? drawing->background : drawing->shapes[i];
      // Groups are left out because the paths found under them would be those of several shapes,
      // not one outline.
      if ((shape.flags & (Escher_ShapeFlag_Group | Escher_ShapeFlag_Deleted)) == 0) {
        const Counted c = counted(g);
        // A drawn, undashed outline is its path and one per extra path of its type.
        const Escher_PropertyEntry *dashing = Escher_Properties_findProp(Escher_Prop_lineDashing, shape.properties);
        // Without a path style no outline was drawn, and dashing may change the number of paths,
        // so both cases are left unchecked. A dashing value of 0 counts as undashed.
        if (c.pathStyles > 0 && (dashing == nullptr || dashing->number == 0)) {
          EXPECT_EQ(c.paths, outlinePathsOf(shape, rect)) << current << " shape " << shape.id << " type " << shape.type;
          ++checked;
        }
        // A bitmap picture is one image object.
        const Escher_PropertyEntry *pib = Escher_Properties_findProp(Escher_Prop_pib, shape.properties);
        // The number is one-based: 1 means blips[0], and 0 means no picture. Widening to int64_t
        // keeps a large unsigned number from turning negative against the signed blipCount.
        if (pib != nullptr && pib->kind == Escher_PropKind_Number && pib->number >= 1 &&
            int64_t(pib->number) <= drawingReader_->blipCount) {
          const Escher_BStoreEntry &b = drawingReader_->blips[pib->number - 1];
          if (b.kind != Escher_BlipKind_Other && b.image != nullptr) {
            EXPECT_GE(c.images, 1) << current << " shape " << shape.id;
            ++pictures;
          }
        }
      }
      Edr_Obj_releaseHandle(doc_, g);
    }
  };
  for (const char *dir : {"doc", "sheet"}) {
    std::string format = dir;
    for (const std::string &name : files(dir, format == "doc" ? ".doc" : ".xls")) {
      if (!openFile(qz_test::corpusDir() + "/" + name)) continue;
      current = name;
      Census got;
      DocArt art;
      bool found =
          format == "doc" ? docArt(&art) && censusOfDoc(art.table, art.word, art.fc, art.lcb, &got) : censusOfXls(&got);
      filesOf[format] += found;
    }
  }
  // The callback refers to this test's local variables, which are gone by the time TearDown runs.
  onDrawing_ = nullptr;
  std::printf(
      "%d DOC and %d XLS files with Office Art: %d drawings, %d top-level shapes emitted, %d paths, %d "
      "images; %d outlines and %d bitmap pictures checked\n",
      filesOf["doc"], filesOf["sheet"], drawings, shapes, paths, images, checked, pictures);
  EXPECT_GT(shapes, 0);
  // Keeps the outline comparison from passing without a single shape having been compared.
  EXPECT_GT(checked, 0);
  EXPECT_GT(paths, 0);
}

}  // namespace
