// The SmartArt scan of a word-processing part: before the part is read, a first light parse counts its
// drawings and a second marks, drawing by drawing in document order, those whose graphic holds a diagram. The
// scan enters the same containers as the body handlers, so that both number the same drawings alike.
#include "wordml/drawing.h"

#include "wordml/parse_state.h"
#include "wordml/wordml.h"

#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

#include <initializer_list>

namespace {

constexpr uint32_t W = Ooxml_Ns_WordMain;
constexpr uint32_t MC = Ooxml_Ns_MarkupCompatibility;
constexpr uint32_t V = Ooxml_Ns_Vml;
constexpr uint32_t WP = Ooxml_Ns_WordDrawing;
constexpr uint32_t A = Ooxml_Ns_DrawingMain;
constexpr uint32_t DGM = Ooxml_Ns_Diagram;

// The global user data of the marking pass: the record, and how many drawings have started so far (each
// drawing is numbered at its start, as the drawing handlers number it).
struct Marking {
  Ooxml_SmartArtInfo *info;
  uint32_t started;
};

void inlineOrAnchorCountStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *count = static_cast<uint32_t *>(Drml_Parser_globalUserData(frame));
  if (*count < UINT32_MAX) (*count)++;
}

void inlineOrAnchorStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *marking = static_cast<Marking *>(Drml_Parser_globalUserData(frame));
  marking->info->nextFrame = marking->started;
  if (marking->started < UINT32_MAX) marking->started++;
}

void inlineOrAnchorEnd(Drml_Parser *) {}

void relIdsStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Ooxml_SmartArtInfo *info = static_cast<Marking *>(Drml_Parser_globalUserData(frame))->info;
  if (info->nextFrame < info->frameCount) info->frames[info->nextFrame] = 1;
}

void relIdsEnd(Drml_Parser *) {}

struct Name {
  uint32_t ns;
  const char *local;
};

// The containers entered with their children in the same node: the parts' roots, the body's blocks and
// runs, tracked changes, content controls, links, the elements the body reads through, and the legacy
// pictures whose text boxes hold paragraphs of their own.
constexpr Name kContainers[] = {
    {W, "document"}, {W, "endnotes"},   {W, "footnotes"},  {W, "endnote"},    {W, "footnote"},  {W, "body"},
    {W, "background"}, {W, "hdr"},      {W, "ftr"},        {W, "p"},          {W, "r"},         {W, "tbl"},
    {W, "tr"},       {W, "tc"},         {W, "moveFrom"},   {W, "moveTo"},     {W, "ins"},       {W, "del"},
    {MC, "AlternateContent"}, {MC, "Fallback"}, {W, "sdt"}, {W, "sdtContent"}, {W, "hyperlink"},
    {W, "smartTag"}, {W, "fldSimple"},  {W, "customXml"},  {W, "dir"},        {W, "bdo"},       {W, "pict"},
    {W, "object"},   {V, "shape"},      {V, "rect"},       {V, "roundrect"},  {V, "oval"},      {V, "group"},
    {V, "arc"},      {V, "curve"},      {V, "line"},       {V, "polyline"},   {V, "image"},     {V, "textbox"},
    {W, "txbxContent"},
};
constexpr size_t kContainerCount = sizeof(kContainers) / sizeof(kContainers[0]);

struct ScanTables {
  Drml_Parser_TableNode root{}, drawing{}, envelope{}, graphic{}, graphicData{}, relIds{};
  Drml_Parser_TableRow rootRows[kContainerCount + 1]{};
  Drml_Parser_TableRow drawingRows[2]{};
  Drml_Parser_TableRow envelopeRow{}, graphicRow{}, graphicDataRow{};

  ScanTables(const Ooxml_TagNameList *dictionaries, bool marking) {
    int64_t n = 0;
    for (const Name &name : kContainers) {
      Ooxml_TagId tag = Wordml_tagId(dictionaries, name.ns, name.local);
      if (tag != Ooxml_TagId_None) rootRows[n++] = {tag, nullptr, nullptr, nullptr};
    }
    Ooxml_TagId drawingTag = Wordml_tagId(dictionaries, W, "drawing");
    if (drawingTag != Ooxml_TagId_None) rootRows[n++] = {drawingTag, nullptr, nullptr, &drawing};
    root = {0, nullptr, n, rootRows};

    int64_t d = 0;
    for (const char *local : {"inline", "anchor"}) {
      Ooxml_TagId tag = Wordml_tagId(dictionaries, WP, local);
      if (tag == Ooxml_TagId_None) continue;
      drawingRows[d++] = marking ? Drml_Parser_TableRow{tag, inlineOrAnchorStart, inlineOrAnchorEnd, &envelope}
                                 : Drml_Parser_TableRow{tag, inlineOrAnchorCountStart, nullptr, &relIds};
    }
    drawing = {0, nullptr, d, drawingRows};
    // The counting pass reads nothing inside a drawing: relIds has no rows.
    envelopeRow = {Wordml_tagId(dictionaries, A, "graphic"), nullptr, nullptr, &graphic};
    graphicRow = {Wordml_tagId(dictionaries, A, "graphicData"), nullptr, nullptr, &graphicData};
    graphicDataRow = {Wordml_tagId(dictionaries, DGM, "relIds"), relIdsStart, relIdsEnd, &relIds};
    envelope = {0, nullptr, envelopeRow.tagId != Ooxml_TagId_None ? 1 : 0, &envelopeRow};
    graphic = {0, nullptr, graphicRow.tagId != Ooxml_TagId_None ? 1 : 0, &graphicRow};
    graphicData = {0, nullptr, graphicDataRow.tagId != Ooxml_TagId_None ? 1 : 0, &graphicDataRow};
    relIds = {0, nullptr, 0, nullptr};
  }
};

long scanPass(Ooxml_Context *ooxml, void *userData, const char16_t *partName, bool marking) {
  ScanTables tables(ooxml->dictionaries, marking);
  char *prefixes[Ooxml_NamespaceCount] = {};
  long err = Drml_Parser_parse(userData, partName, prefixes, ooxml, ooxml->package, nullptr, nullptr, &tables.root,
                               nullptr, nullptr, "wpi");
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

void destroyRecord(Ooxml_SmartArtInfo *info) {
  if (info == nullptr) return;
  Pal_Mem_free(info->frames);
  Pal_Mem_free(info);
}

}  // namespace

long Wordml_scanDocumentForSmartArt(Ooxml_Context *ooxml, const char16_t *partName) {
  if (ooxml == nullptr || partName == nullptr) return Wordml_Err_Missing;
  uint32_t count = 0;
  long err = scanPass(ooxml, &count, partName, false);
  if (err != 0 || count == 0) return err;
  auto *info = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  if (info == nullptr) return Wordml_Err_NoMemory;
  info->frames = static_cast<uint8_t *>(Pal_Mem_calloc(count, 1));
  if (info->frames == nullptr) {
    destroyRecord(info);
    return Wordml_Err_NoMemory;
  }
  info->frameCount = count;
  Marking marking{info, 0};
  err = scanPass(ooxml, &marking, partName, true);
  if (err != 0) {
    destroyRecord(info);
    return err;
  }
  Ooxml_Context_releaseSmartArtInfo(ooxml);
  info->nextFrame = 0;
  ooxml->smartArt = info;
  return 0;
}
