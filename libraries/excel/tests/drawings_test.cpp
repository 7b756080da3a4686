// Office Art drawings of XLS sheets: the drawing joined over its MSODRAWING records with the OBJ and TXO
// records between them, the object records with their pictures, palette colours, the text boxes in the
// document model and their placement on the grid, embedded charts, and the corpus workbooks with drawings.
#include <algorithm>
#include <string>
#include <vector>

#include "compacttable/grid.h"
#include "compacttable/services.h"
#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/text.h"
#include "excel/drawings.h"
#include "excel/table.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

// ---- Office Art records ---------------------------------------------------------------------------------

std::string art(uint16_t version, uint16_t instance, uint16_t type, const std::string &body) {
  return u16(uint16_t(version | instance << 4)) + u16(type) + u32(uint32_t(body.size())) + body;
}
std::string box(uint16_t type, const std::string &children) { return art(0xF, 0, type, children); }
std::string sp(uint16_t shapeType, uint32_t id, uint32_t flags) { return art(2, shapeType, 0xF00A, u32(id) + u32(flags)); }
std::string opt(const std::vector<std::pair<uint16_t, uint32_t>> &props) {
  std::string body;
  for (auto &p : props) body += u16(p.first) + u32(p.second);
  return art(3, uint16_t(props.size()), 0xF00B, body);
}
// The XLS client anchor: columns with offsets in 1/1024, rows with offsets in 1/256.
std::string anchor(uint16_t c1, uint16_t dx1, uint16_t r1, uint16_t dy1, uint16_t c2, uint16_t dx2, uint16_t r2,
                   uint16_t dy2) {
  return art(0, 0, 0xF010, u16(2) + u16(c1) + u16(dx1) + u16(r1) + u16(dy1) + u16(c2) + u16(dx2) + u16(r2) + u16(dy2));
}
std::string clientData() { return art(0, 0, 0xF011, ""); }
std::string clientTextbox() { return art(0, 0, 0xF00D, ""); }
constexpr uint32_t kAnchored = 0xA00;  // has an anchor and a shape type

// The drawing container's head: its drawing record and the patriarch group; the shapes follow.
std::string drawingHead(size_t shapesBytes, uint32_t shapeCount) {
  std::string patriarch = box(0xF004, art(1, 0, 0xF009, std::string(16, '\0')) + sp(0, 1024, 0x005));
  std::string group = u16(0xF) + u16(0xF003) + u32(uint32_t(patriarch.size() + shapesBytes)) + patriarch;
  std::string dg = art(0, 1, 0xF008, u32(shapeCount) + u32(1024 + shapeCount));
  return u16(0xF) + u16(0xF002) + u32(uint32_t(dg.size() + group.size() + shapesBytes)) + dg + group;
}
// A shape container opened: its header with the full length it will have.
std::string shapeOpen(size_t bodyBytes) { return u16(0xF) + u16(0xF004) + u32(uint32_t(bodyBytes)); }

std::string drawingGroupBody() {
  return box(0xF000, art(0, 0, 0xF006, u32(2050) + u32(2) + u32(4) + u32(1) + u32(1) + u32(4)));
}
std::string drawingGroup() { return record(0x00EB, drawingGroupBody()); }
std::string msodrawing(const std::string &bytes) { return record(0x00EC, bytes); }
// A BIFF8 OBJ: the ftCmo with its type and id, then the ftEnd.
std::string obj(uint16_t type, uint16_t id) {
  return record(0x005D, u16(0x15) + u16(0x12) + u16(type) + u16(id) + u16(0) + std::string(12, '\0') + u32(0));
}
// A TXO with its text and its runs, the last one marking the text's end.
std::string txo(const std::string &text, const std::vector<std::pair<uint16_t, uint16_t>> &runs, uint16_t options = 0) {
  std::string runBytes;
  for (auto &r : runs) runBytes += u16(r.first) + u16(r.second) + u32(0);
  return record(0x01B6, u16(options) + u16(0) + std::string(6, '\0') + u16(uint16_t(text.size())) +
                            u16(uint16_t(runBytes.size())) + u32(0)) +
         record(0x003C, u8(0) + text) + record(0x003C, runBytes);
}
std::string window2(uint16_t options) { return record(0x023E, u16(options) + std::string(16, '\0')); }
std::string margin(uint16_t id, double inches) { return record(id, f64(inches)); }

// Three shapes split where the XLS writers split them: after each client record, with its OBJ or TXO
// following; the first piece is cut once more so that five MSODRAWING records carry the drawing.
struct Drawing {
  std::string records;
  uint64_t full;
};
Drawing threeShapes(uint32_t lineColour, const std::string &text,
                    const std::vector<std::pair<uint16_t, uint16_t>> &runs, const std::string &textAnchor) {
  std::string a = sp(1, 1025, kAnchored) + opt({{Escher_Prop_lineColor, lineColour}}) +
                  anchor(1, 0, 1, 0, 3, 0, 4, 0) + clientData();
  std::string b = sp(202, 1026, kAnchored) + textAnchor + clientData();
  std::string bText = clientTextbox();
  std::string c = sp(1, 1027, kAnchored) + anchor(5, 0, 5, 0, 6, 0, 6, 0) + clientData();
  size_t shapes = 8 + a.size() + 8 + b.size() + bText.size() + 8 + c.size();
  std::string head = drawingHead(shapes, 4);
  std::string first = head + shapeOpen(a.size()) + a;
  std::string second = shapeOpen(b.size() + bText.size()) + b;
  std::string records = msodrawing(first.substr(0, 40)) + msodrawing(first.substr(40)) + obj(1, 11) +
                        msodrawing(second) + obj(6, 12) + msodrawing(bText) + txo(text, runs) +
                        msodrawing(shapeOpen(c.size()) + c) + obj(1, 13);
  return {records, head.size() + shapes};
}

// What the sheet drawing held when the sheet's table was made.
struct DrawingSeen {
  int32_t shapes = 0;
  std::vector<int32_t> objectIds;  // per shape, -1 without an OBJ
  std::vector<std::string> texts;  // per shape, the TXO's text
  std::vector<uint64_t> positions;
  uint16_t windowOptions = 0;
};
DrawingSeen *g_seen = nullptr;
long (*g_builtInsert)(Excel_ImportContext *, Excel_BoundSheet *, int32_t, uint32_t) = nullptr;

long recordDrawing(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t number, uint32_t visibility) {
  auto *d = static_cast<Escher_Drawing *>(context->sheetDrawing);
  if (g_seen != nullptr && d != nullptr) {
    g_seen->shapes = d->shapeCount;
    g_seen->windowOptions = sheet->window.options;
    for (int32_t i = 0; i < d->shapeCount; i++) {
      const Escher_Shape &s = d->shapes[i];
      int32_t id = -1;
      std::string text;
      if (s.clientData.length == sizeof(Excel_ClientData)) {
        auto *c = reinterpret_cast<const Excel_ClientData *>(s.clientData.data);
        if (c->kind == Excel_ClientData_Obj) id = c->obj.fields[0];
        g_seen->positions.push_back(c->position);
      }
      if (s.clientTextbox.length == sizeof(Excel_ClientData)) {
        auto *c = reinterpret_cast<const Excel_ClientData *>(s.clientTextbox.data);
        if (c->kind == Excel_ClientData_Txo) text = narrow(c->txo.text);
      }
      g_seen->objectIds.push_back(id);
      g_seen->texts.push_back(text);
    }
  }
  return g_builtInsert(context, sheet, number, visibility);
}

// The document frees its grids through the model's table of grid operations.
const Edr_CompactTableServices kGrids = [] {
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  return t;
}();

// What the document holds of a sheet's drawing: the positions set and the texts, in document order.
struct ModelSeen {
  std::vector<std::pair<int32_t, int32_t>> positions;
  std::vector<std::string> texts;
  std::vector<Edr_Object *> textParents;
};
void walk(Edr *doc, Edr_Object *object, ModelSeen *out) {
  Edr_Object *child = nullptr;
  if (Edr_Obj_getFirstChild(doc, object, &child) != 0) return;
  while (child != nullptr) {
    if (Edr_Obj_isText(doc, child) || Edr_Obj_isCompactText(doc, child)) {
      char16_t *text = nullptr;
      if (Edr_Obj_getText(doc, child, &text) == 0) out->texts.push_back(narrow(text));
      Pal_Mem_free(text);
      out->textParents.push_back(object);
    } else if (Edr_Obj_isStyle(doc, child)) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      if (Edr_Obj_getStyleProperty(doc, child, &p) == 0 && p.id == Edr_Style_PropertyType_Position)
        out->positions.push_back({p.data.position[0], p.data.position[1]});
      Edr_Style_destroyProperty(&p);
    } else if (Edr_Obj_isGroup(doc, child)) {
      walk(doc, child, out);
    }
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

// The workbook's sheets destroy their drawings as the engine's start-up has them do.
const CompactTable_DrawingServices kDrawingServices = {Escher_Drawing_destroy};

class Drawings : public XlsTest {
 protected:
  // Pictures are decoded and documents keep their drawing registries, as in the engine.
  Drawings() : XlsTest({u"QZXlsTest", false, false, false, true, true}) {}
  void SetUp() override {
    XlsTest::SetUp();
    CompactTable_installDrawingServices(&kDrawingServices);
    Excel_installHooks(nullptr);
    Edr_Services_installCompactTable(&kGrids);
    // The shapes' outlines are paths of the model.
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
  }
  void TearDown() override {
    g_seen = nullptr;
    XlsTest::TearDown();
    Edr_Services_installCompactTable(nullptr);
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    CompactTable_installDrawingServices(nullptr);
  }
  // Imports the workbook with the built-in hooks, the sheet's drawing recorded before its table is made.
  long importRecorded(const std::string &stream, DrawingSeen *seen) {
    Excel_Hooks hooks = *Excel_getHooks();
    g_builtInsert = hooks.tableInsert;
    hooks.tableInsert = recordDrawing;
    Excel_installHooks(&hooks);
    g_seen = seen;
    ImportSeen s;
    long err = importStream(stream, &s);
    Excel_installHooks(nullptr);
    return err;
  }
  // Imports the workbook and hands the document to check while it lives.
  long importModel(const std::string &stream, const std::function<void(Edr *)> &check) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    long err = Edr_create(ctx_, &doc, &root);
    if (err != 0) return err;
    Url *u = urlOf(compound(stream));
    Ole_docFile *file = nullptr;
    err = Ole_docFile_open(u, &file, ctx_);
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, file, doc, root);
    Ole_docFile_close(&file);
    if (err == 0) check(doc);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    return err;
  }
};

TEST_F(Drawings, RecordsBetweenThePiecesJoinTheirShapes) {
  Drawing d = threeShapes(0x08000012, "Hello\nWorld!", {{0, 0}, {12, 0}}, anchor(1, 0, 7, 0, 3, 0, 9, 0));
  DrawingSeen seen;
  // The WINDOW2 behind the drawing's last OBJ is the sheet's own.
  ASSERT_EQ(importRecorded(workbook(drawingGroup(), {{"S", number(0, 0, 1) + d.records + window2(0x06B6)}}), &seen), 0);
  ASSERT_EQ(seen.shapes, 4);
  EXPECT_EQ(seen.objectIds, (std::vector<int32_t>{-1, 11, 12, 13}));
  EXPECT_EQ(seen.texts[2], "Hello\nWorld!");
  // The last object was met once the drawing was complete: at its full length.
  ASSERT_EQ(seen.positions.size(), 3u);
  EXPECT_EQ(seen.positions.back(), d.full);
  EXPECT_EQ(seen.windowOptions, 0x06B6);
}

TEST_F(Drawings, AnUnrelatedRecordAfterTheDrawingIsTheSheets) {
  std::string a = sp(1, 1025, kAnchored) + anchor(1, 0, 1, 0, 2, 0, 2, 0);
  std::string bytes = drawingHead(8 + a.size(), 2) + shapeOpen(a.size()) + a;
  DrawingSeen seen;
  ASSERT_EQ(importRecorded(workbook(drawingGroup(), {{"S", number(0, 0, 1) + msodrawing(bytes) + window2(0x06B6)}}),
                           &seen),
            0);
  EXPECT_EQ(seen.shapes, 2);
  EXPECT_EQ(seen.windowOptions, 0x06B6);
}

TEST_F(Drawings, BrokenDrawings) {
  std::string a = sp(1, 1025, kAnchored) + anchor(1, 0, 1, 0, 2, 0, 2, 0) + clientData();
  std::string bytes = drawingHead(8 + a.size(), 2) + shapeOpen(a.size()) + a;
  struct Case {
    const char *what;
    std::string globals, records;
    long expected;
  } cases[] = {
      {"no drawing group", "", msodrawing(bytes), Excel_Err_BufferEnd},
      {"a piece longer than what is missing", drawingGroup(),
       msodrawing(bytes.substr(0, 30)) + msodrawing(bytes.substr(30) + "xx"), Excel_Err_Structure},
      {"another record before the drawing is complete", drawingGroup(),
       msodrawing(bytes.substr(0, 30)) + number(0, 0, 1), Excel_Err_Structure},
      // A body too short for a container's header is passed over.
      {"an eight-byte body", drawingGroup(), msodrawing(bytes.substr(0, 8)) + number(0, 0, 1), 0},
      {"a drawing group too short for its header", record(0x00EB, "abcd"), number(0, 0, 1), 0},
      // A drawing group over a CONTINUE record serves the sheet's drawing.
      {"a drawing group continued", record(0x00EB, drawingGroupBody().substr(0, 12)) +
                                         record(0x003C, drawingGroupBody().substr(12)),
       msodrawing(bytes), 0},
      {"a drawing group cut short by another record",
       record(0x00EB, drawingGroupBody().substr(0, 12)) + record(0x0042, u16(1252)),
       number(0, 0, 1), Excel_Err_Structure},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ImportSeen s;
    EXPECT_EQ(importStream(workbook(c.globals, {{"S", c.records}}), &s), c.expected);
  }
}

TEST_F(Drawings, TextBoxesInTheModel) {
  // Runs at 0 and 12 of twelve characters with a line feed at 5: two pieces, the line feed with the first.
  Drawing d = threeShapes(0x08000012, "Hello\nWorld!", {{0, 0}, {12, 0}}, anchor(3, 0, 7, 0, 1, 0, 9, 0));
  std::string sheet = margin(0x0026, 1.0) + margin(0x0028, 0.5) + number(0, 0, 1) + d.records;
  ASSERT_EQ(importModel(workbook(drawingGroup(), {{"S", sheet}}),
                        [&](Edr *doc) {
                          ModelSeen m;
                          Edr_Object *root = nullptr;
                          ASSERT_EQ(Edr_getRoot(doc, &root), 0);
                          walk(doc, root, &m);
                          Edr_Obj_releaseHandle(doc, root);
                          EXPECT_EQ(m.texts, (std::vector<std::string>{"Hello\n", "World!"}));
                          ASSERT_EQ(m.textParents.size(), 2u);
                          EXPECT_NE(m.textParents[0], m.textParents[1]);
                          // The anchor runs from column 3 back to column 1: the box starts at column 1,
                          // the text 0.02 inch in from the left and 0.01 inch down from the top.
                          CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
                          CompactTable *t = CompactTable_Workbook_getTableBySheetIndex(wb, 0);
                          ASSERT_NE(t, nullptr);
                          int32_t x = 65536 + t->info->columnWidthsFixed[0] + 1310;
                          int32_t y = 32768 + t->info->rows[6].bottom + 655;
                          EXPECT_NE(std::find(m.positions.begin(), m.positions.end(), std::make_pair(x, y)),
                                    m.positions.end());
                          // The line colour named the palette's entry 18.
                          const Escher_Drawing *drawing = wb->sheets->drawing;
                          ASSERT_NE(drawing, nullptr);
                          const Escher_PropertyEntry *colour =
                              Escher_Properties_findProp(Escher_Prop_lineColor, drawing->shapes[1].properties);
                          ASSERT_NE(colour, nullptr);
                          EXPECT_EQ(colour->number, 0x800000u);
                        }),
            0);
}

TEST_F(Drawings, ShapesStartWhereTheGridStarts) {
  // Margins of no width are raised for the grid, and the shapes go with it.
  Drawing d = threeShapes(0, "Box", {{0, 0}, {3, 0}}, anchor(1, 0, 7, 0, 3, 0, 9, 0));
  std::string sheet = margin(0x0026, 0.0) + margin(0x0028, 0.0) + number(0, 0, 1) + d.records;
  ASSERT_EQ(importModel(workbook(drawingGroup(), {{"S", sheet}}),
                        [&](Edr *doc) {
                          ModelSeen m;
                          Edr_Object *root = nullptr;
                          ASSERT_EQ(Edr_getRoot(doc, &root), 0);
                          walk(doc, root, &m);
                          Edr_Obj_releaseHandle(doc, root);
                          CompactTable *t =
                              CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook_retrieveFromEdr(doc), 0);
                          ASSERT_NE(t, nullptr);
                          auto at = std::make_pair(Excel_MinMargin + t->info->columnWidthsFixed[0] + 1310,
                                                   Excel_MinMargin + t->info->rows[6].bottom + 655);
                          EXPECT_NE(std::find(m.positions.begin(), m.positions.end(), at), m.positions.end());
                        }),
            0);
}

TEST_F(Drawings, ShapesWithoutCellsStillGetTheirGrid) {
  Drawing d = threeShapes(0, "Box", {{0, 0}, {3, 0}}, anchor(1, 0, 40, 0, 12, 0, 44, 0));
  ASSERT_EQ(importModel(workbook(drawingGroup(), {{"S", d.records}}),
                        [&](Edr *doc) {
                          CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
                          CompactTable *t = CompactTable_Workbook_getTableBySheetIndex(wb, 0);
                          ASSERT_NE(t, nullptr);
                          // The grid reaches past the farthest anchor.
                          EXPECT_EQ(t->info->rowCount, 45);
                          EXPECT_EQ(t->info->columnCount, 13);
                        }),
            0);
}

TEST(DrawingAnchors, RectanglesOnTheGrid) {
  int32_t widths[3] = {1000, 2000, 4000};
  CompactTable_RowInfo rows[2] = {{300, 300, 0, 0, 0}, {700, 400, 0, 0, 0}};
  CompactTable_RowColInfo info{};
  info.columnCount = 3;
  info.rowCount = 2;
  info.columnWidthsFixed = widths;
  info.rows = rows;
  info.defaultColumnWidth = 500;
  info.defaultRowHeight = 100;
  CompactTable table{};
  table.info = &info;
  auto bytes = [](std::vector<uint16_t> words) {
    std::string s = u16(0);
    for (uint16_t w : words) s += u16(w);
    return s;
  };
  struct Case {
    const char *what;
    std::vector<uint16_t> anchor;  // column, offset, row, offset, column, offset, row, offset
    int32_t rightToLeft;
    Escher_Rect expected;
  } cases[] = {
      {"halfway into the columns and rows", {1, 512, 0, 128, 2, 256, 1, 64}, 0, {10000 + 2000, 20000 + 150, 2000, 250}},
      {"past the stored columns and rows", {3, 0, 2, 0, 5, 512, 4, 128}, 0, {10000 + 7000, 20000 + 700, 1250, 250}},
      {"ends before the starts", {2, 0, 1, 0, 0, 0, 0, 0}, 0, {10000 + 3000, 20000 + 300, -3000, -300}},
      {"right to left", {0, 0, 0, 0, 1, 256, 1, 0}, 1, {10000 + 4000 + 1500, 20000, 6000 + 1000 - 5500, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    table.rightToLeft = c.rightToLeft;
    std::string a = bytes(c.anchor);
    Escher_Rect r{};
    Excel_anchorRect(&table, reinterpret_cast<const uint8_t *>(a.data()), 10000, 20000, &r);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

// ---- Object records -------------------------------------------------------------------------------------

class Objects : public XlsTest {
 protected:
  // Reads the first record of the stream as an OBJ of the version.
  long read(const std::string &records, uint32_t version, Excel_Obj *object) {
    Url *u = urlOf(compound(records));
    Ole_docFile *file = nullptr;
    long err = Ole_docFile_open(u, &file, ctx_);
    Url_destroy(u);
    if (err != 0) return err;
    Ole_stream *stream = nullptr;
    err = Ole_stream_openByName(file, &stream, 0, u"Workbook");
    Excel_RecordHeader header{};
    if (err == 0) err = Excel_readRecordHeader(stream, &header);
    *object = Excel_Obj{};
    if (err == 0) err = Excel_readObj(stream, object, version, header.length);
    end = Ole_stream_tell(stream);
    Ole_stream_close(&stream);
    Ole_docFile_close(&file);
    return err;
  }
  uint32_t end = 0;
};

// A BIFF5 OBJ of the type: count, type, the eleven words and the object-specific data.
std::string obj5(uint16_t type, const std::string &data) {
  std::string words;
  for (int i = 0; i < 11; i++) words += u16(uint16_t(i + 1));
  return record(0x005D, u32(1) + u16(type) + words + data + std::string(6, '\0'));
}
std::string imdata(uint32_t length, const std::string &bytes) {
  return record(0x007F, u16(9) + u16(1) + u32(length) + bytes);
}

TEST_F(Objects, Biff5PicturesWithTheirData) {
  std::string data = std::string("\x01\x02\x03\x00\x04", 5) + std::string(5, '\0') + u16(0x1234) + std::string(4, '\0') + u16(0x5678);
  Excel_Obj o{};
  // The data goes on in a CONTINUE record.
  ASSERT_EQ(read(obj5(8, data) + imdata(6, "abcd") + record(0x003C, "ef") + eof(), Excel_Biff5, &o), 0);
  EXPECT_EQ(o.type, 8);
  EXPECT_EQ(o.objectCount, 1u);
  EXPECT_EQ(o.fields[0], 1);
  EXPECT_EQ(o.fields[10], 11);
  EXPECT_EQ(o.chartBytes[0], 1);
  EXPECT_EQ(o.chartBytes[3], 4);
  EXPECT_EQ(o.pictureWords[0], 0x1234);
  EXPECT_EQ(o.pictureWords[1], 0x5678);
  auto *image = static_cast<Excel_ImageData *>(o.attachment);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->missing, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(image->data), image->length), "abcdef");
  EXPECT_EQ(o.endPosition, end);
  Excel_Obj_finalise(&o);
  EXPECT_EQ(o.attachment, nullptr);
}

TEST_F(Objects, BodiesReadWithinTheirRecords) {
  std::string data(24, '\0');
  struct Case {
    const char *what;
    std::string records;
    uint32_t version;
    long expected;
    uint16_t type;
    bool image;
  } cases[] = {
      {"a BIFF8 body too short for its ftCmo", record(0x005D, u16(0x15) + u16(0x12)) + eof(), Excel_Biff8, 0, 0, false},
      {"a BIFF5 body too short for its words", record(0x005D, u32(1) + u16(8) + u16(1)) + eof(), Excel_Biff5, 0, 0, false},
      {"IMDATA past the stream's end", obj5(8, data) + imdata(0x7FFFFFF0, "ab") + eof(), Excel_Biff5, 0, 8, false},
      {"IMDATA too short for its length", obj5(8, data) + record(0x007F, u16(9)) + eof(), Excel_Biff5, 0, 8, false},
      {"a missing CONTINUE", obj5(8, data) + imdata(6, "ab") + eof(), Excel_Biff5, Excel_Err_Structure, 8, false},
      {"a chart without its BOF", obj(5, 1) + eof(), Excel_Biff8, Excel_Err_Structure, 5, false},
      {"no IMDATA", obj5(8, data) + eof(), Excel_Biff5, 0, 8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Excel_Obj o{};
    // The BIFF8 OBJ helper carries a record header: the stream's first record is the object.
    EXPECT_EQ(read(c.records, c.version, &o), c.expected);
    EXPECT_EQ(o.type, c.type);
    EXPECT_EQ(o.attachment != nullptr, c.image);
    Excel_Obj_finalise(&o);
  }
}

// ---- Embedded charts ------------------------------------------------------------------------------------

int g_charts = 0, g_inserted = 0, g_destroyed = 0;
int32_t g_rect[4] = {};
long readChart(Excel_ImportContext *context, void **chart) {
  CompactTable_RecordBlock *block = nullptr;
  long err = readUnsupportedWorksheetSubstream(context, &block);
  CompactTable_RecordBlock_destroy(block);
  *chart = Pal_Mem_malloc(1);
  g_charts++;
  return err;
}
void destroyChart(void *chart) {
  Pal_Mem_free(chart);
  g_destroyed++;
}
long insertChart(Excel_ImportContext *, Edr_Object *, void *, const int32_t rect[4]) {
  std::copy(rect, rect + 4, g_rect);
  g_inserted++;
  return 0;
}

TEST_F(Drawings, AnEmbeddedChartIsInsertedOnceAndDestroyed) {
  Excel_Hooks hooks = *Excel_getHooks();
  hooks.readChart = readChart;
  hooks.destroyChart = destroyChart;
  hooks.insertChartEmbedded = insertChart;
  Excel_installHooks(&hooks);
  g_charts = g_inserted = g_destroyed = 0;
  std::string a = sp(201, 1025, kAnchored) + anchor(1, 0, 1, 0, 4, 0, 8, 0) + clientData();
  std::string bytes = drawingHead(8 + a.size(), 2) + shapeOpen(a.size()) + a;
  std::string chart = obj(5, 3) + bof(Excel_Substream_Chart) + number(0, 0, 2) + eof();
  ASSERT_EQ(importModel(workbook(drawingGroup(), {{"S", number(0, 0, 1) + msodrawing(bytes) + chart}}), [](Edr *) {}),
            0);
  EXPECT_EQ(g_charts, 1);
  EXPECT_EQ(g_inserted, 1);
  EXPECT_EQ(g_destroyed, 1);
  // The chart's box is the anchor's less the text margins.
  EXPECT_GT(g_rect[2], 0);
  EXPECT_GT(g_rect[3], 0);
}

// ---- The corpus -----------------------------------------------------------------------------------------

TEST_F(Drawings, CorpusWorkbooksWithDrawings) {
  const char *files[] = {"drawings", "15556", "45538_form_Header", "ConditionalFormattingSamples", "NoGutsRecords",
                         "text"};
  for (const char *name : files) {
    SCOPED_TRACE(name);
    std::string file = qz_test::corpusPath("sheet/poi--test-data_spreadsheet_" + std::string(name) + ".xls");
    if (FILE *f = std::fopen(file.c_str(), "rb")) {
      std::fclose(f);
    } else {
      GTEST_SKIP() << "corpus not present";
    }
    int shapes = 0;
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    Url *u = urlOf(file);
    Ole_docFile *compoundFile = nullptr;
    long err = Ole_docFile_open(u, &compoundFile, ctx_);
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compoundFile, doc, root);
    Ole_docFile_close(&compoundFile);
    EXPECT_EQ(err, 0);
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
    for (const CompactTable_Worksheet *w = wb != nullptr ? wb->sheets : nullptr; w != nullptr; w = w->next)
      if (w->drawing != nullptr) shapes += w->drawing->shapeCount;
    EXPECT_GT(shapes, 0);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
}

}  // namespace
