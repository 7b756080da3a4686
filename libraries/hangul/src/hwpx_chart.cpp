// The chart reader of HWPX and HWP: the chart part parsed into a node tree over the OOXML tag dictionaries,
// then converted by the DrawingML chart conversion under the rules of these formats (the built-in theme
// colours, no save data, cell references or gradients, one pie colour per point).
#include "hangul/hwpx_chart.h"

#include "drawingml/drml_chart.h"
#include "drawingml/drml_theme.h"
#include "edr/style.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_parser.h"
#include "pal/mem.h"
#include "xml/limits.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <expat.h>
#include <cstring>

// Turns a chart, read from a package part or an OLE stream, into a node tree and emits that tree
// into a document group. A record is first made empty by prepare, then filled by read, whose expat
// handlers build the tree inside the converter; emitting needs a record that came through both
// steps. Either step destroys the record when it fails, so a creator hands back a complete chart
// or null. The part path is kept as the caller's pointer, not copied, and must outlive the record.
struct OwpDrawingml_Chart {
  Drawingml_Chart *converter;  // the node tree, the title texts, the boxes and the rest of one conversion
  Owpml_Context *package;      // none for an OLE chart
  const char16_t *partPath;
  Ooxml_TagNameList dictionaries[Ooxml_NamespaceCount];
};

namespace {

constexpr long kNoMemory = 1;
constexpr long kNullArgument = 16;

// The theme colours a chart's scheme and palette names stand for.
struct ThemeColour {
  const char *name;
  uint32_t rgb;
};
constexpr ThemeColour kThemeColors[] = {
    {"tx1", 0x000000},     {"bg1", 0xFFFFFF},     {"dk1", 0x000000},     {"lt1", 0xFFFFFF},      {"dk2", 0x44546A},
    {"lt2", 0xE7FFE6},     {"accent1", 0x5B7BC8}, {"accent2", 0xFB7642}, {"accent3", 0xA9A9A9},  {"accent4", 0xFBCD44},
    {"accent5", 0x2A8F68}, {"accent6", 0x9356AB}, {"hlink", 0x0563C1},   {"folHlink", 0x954F72},
};

// Looks the name up in the table above first and goes to the DrawingML lookup, without a theme,
// for names the table lacks. A table row is unpacked from its high byte down: accent1, 0x5B7BC8,
// becomes red 0x5B, green 0x7B and blue 0xC8 with full alpha 255.
long getThemeColor(const char *name, Edr_Style_Color *colour) {
  if (name == nullptr || colour == nullptr) return OwpChart_Err_BadArgument;
  for (const ThemeColour &row : kThemeColors) {
    if (std::strcmp(row.name, name) != 0) continue;
    *colour = Edr_Style_Color{static_cast<uint8_t>(row.rgb >> 16), static_cast<uint8_t>(row.rgb >> 8),
                              static_cast<uint8_t>(row.rgb), 255};
    return 0;
  }
  return Drawingml_Theme_getColourByName(nullptr, name, colour);
}

constexpr Drawingml_ChartRules kRules{.themeColour = getThemeColor,
                                      .keepSaveData = 0,
                                      .readGradients = 0,
                                      .pieColoursPerPoint = 1,
                                      .literalCategories = 1,
                                      .seriesTitleNeedsTitle = 1,
                                      .pointColoursInPalette = 1,
                                      .carryExplosion = 1,
                                      .barPalette = 1,
                                      .textlessCategoryEnds = 1};

// Lets the package parser ask the tree whether an element handler has failed, since expat handlers
// have no return value to report it with.
long treeError(void *data) { return static_cast<XMLParserData *>(data)->error; }

// A record with its dictionaries and an empty tree; the part is parsed into it by read.
long prepare(OwpDrawingml_Chart **out, Owpml_Context *package, const char16_t *partPath) {
  // Zeroed memory matters here: when a later step fails, destroy runs on the half-built record and
  // must find null pointers rather than garbage.
  auto *chart = static_cast<OwpDrawingml_Chart *>(Pal_Mem_calloc(1, sizeof(OwpDrawingml_Chart)));
  if (chart == nullptr) return kNoMemory;
  chart->package = package;
  chart->partPath = partPath;
  long err = Ooxml_setTagNameDictionaries(chart->dictionaries);
  // The tree is created over the dictionaries stored inside the record, so they have to be filled
  // first, and the record must stay at its address while the converter lives.
  if (err == 0) err = Drawingml_Chart_createForTree(&chart->converter, chart->dictionaries, &kRules, partPath);
  if (err == 0) {
    // A chart from an OLE stream has no package, so the byte limit is then asked for with a null
    // engine. It is set before parsing starts, because the tree grows during the parse.
    WenaxContext *engine = package != nullptr ? package->engine : nullptr;
    NodeMngr_setByteLimit(&Drawingml_Chart_tree(chart->converter)->nodeManager, Xml_getMaxTreeBytes(engine));
  }
  if (err != 0) {
    OwpDrawingml_Chart_destroy(chart);
    return err;
  }
  *out = chart;
  return 0;
}

// Runs parse over an expat parser that builds the record's tree; the record is freed on failure.
template <class Parse>
long read(OwpDrawingml_Chart **out, OwpDrawingml_Chart *chart, Parse parse) {
  // Takes ownership of the chart: on success it passes to the caller through out, on failure it is
  // destroyed here. The callback differs by source and gets the parser with its handlers already
  // set.
  XMLParserData *tree = Drawingml_Chart_tree(chart->converter);
  void *parser = nullptr;
  long err = Owpml_Parser_create(tree, nullptr, &parser);
  if (err == 0) {
    XML_SetElementHandler(static_cast<XML_Parser>(parser), XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(static_cast<XML_Parser>(parser), XmlParser_parserCharacterDataHandler);
    err = parse(parser);
    // A parse that returns 0 can still leave an error in the tree, set by a handler, so both are
    // checked before the chart counts as read.
    if (err == 0) err = tree->error;
    Owpml_Parser_destroy(parser);
  }
  if (err != 0) {
    OwpDrawingml_Chart_destroy(chart);
    return err;
  }
  *out = chart;
  return 0;
}

}  // namespace

long OwpDrawingml_Chart_create(OwpDrawingml_Chart **out, Owpml_Context *package, const char16_t *partName) {
  if (out == nullptr) return OwpChart_Err_BadArgument;
  *out = nullptr;
  if (package == nullptr || package->document == nullptr || package->package == nullptr || partName == nullptr)
    return OwpChart_Err_BadArgument;
  OwpDrawingml_Chart *chart = nullptr;
  long err = prepare(&chart, package, partName);
  if (err != 0) return err;
  return read(out, chart,
              [&](void *parser) { return Owpml_Parser_parse(package->package, parser, partName, treeError); });
}

long OwpDrawingml_Chart_createFromOle(OwpDrawingml_Chart **out, Ole_stream *stream, uint32_t length) {
  if (out == nullptr) return OwpChart_Err_BadArgument;
  *out = nullptr;
  if (stream == nullptr) return OwpChart_Err_BadArgument;
  OwpDrawingml_Chart *chart = nullptr;
  long err = prepare(&chart, nullptr, nullptr);
  if (err != 0) return err;
  return read(out, chart, [&](void *parser) { return Owpml_Parser_parseFromOle(stream, length, parser, treeError); });
}

// Accepts null, which lets convertPart call it whether or not creation succeeded. The converter
// goes before the dictionaries because its tree was built over them.
void OwpDrawingml_Chart_destroy(OwpDrawingml_Chart *chart) {
  if (chart == nullptr) return;
  Drawingml_Chart_destroy(chart->converter);
  Ooxml_freeTagNameDictionaries(chart->dictionaries);
  Pal_Mem_free(chart);
}

const char *OwpDrawingml_Chart_getUserShapeRid(const OwpDrawingml_Chart *chart) {
  return chart != nullptr ? Drawingml_Chart_getUserShapeRid(chart->converter) : nullptr;
}

long OwpDrawingml_Chart_emitEdr(OwpDrawingml_Chart *chart, Edr *document, Edr_Object *group, const BoundingBox *box,
                                int flag) {
  if (chart == nullptr || document == nullptr || group == nullptr || box == nullptr) return kNullArgument;
  return Drawingml_Chart_emitEdr(chart->converter, document, group, box, flag);
}

long OwpDrawingml_Chart_convertPart(Hwpx_Context *context, const char16_t *partName, Edr *document, Edr_Object *group,
                                    const BoundingBox *box) {
  OwpDrawingml_Chart *chart = nullptr;
  // A null context becomes a null package, which create rejects with its bad-argument code. Create
  // also nulls the chart pointer first, so the destroy below is valid on that path too.
  long err = OwpDrawingml_Chart_create(&chart, context != nullptr ? context->package : nullptr, partName);
  if (err == 0) err = OwpDrawingml_Chart_emitEdr(chart, document, group, box, 0);
  OwpDrawingml_Chart_destroy(chart);
  return err;
}
