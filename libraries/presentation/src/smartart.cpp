// The SmartArt pre-pass of a slide: before the slide is read, two light parses of its part mark which graphic
// frames of its shape tree (group shapes included) show a diagram, for the DrawingML graphic-frame import.
#include "presentation/ppml_translate.h"

#include "presentation/presentationml.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

namespace {

Ooxml_TagId tag(uint32_t ns, const char *local) { return Ooxml_getBuiltInTagId(ns, local); }

void graphicFrameCountStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *count = static_cast<uint32_t *>(Drml_Parser_globalUserData(frame));
  if (*count < UINT32_MAX) (*count)++;
}

void graphicFrameStart(Drml_Parser *, const char **) {}

void graphicFrameEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *info = static_cast<Ooxml_SmartArtInfo *>(Drml_Parser_globalUserData(frame));
  info->nextFrame++;
}

void relIdsStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *info = static_cast<Ooxml_SmartArtInfo *>(Drml_Parser_globalUserData(frame));
  if (info->nextFrame < info->frameCount) info->frames[info->nextFrame] = 1;
}

void relIdsEnd(Drml_Parser *) {}

// p:sld > p:cSld > p:spTree > (p:grpSp >)* p:graphicFrame, and in the marking pass a:graphic > a:graphicData >
// dgm:relIds.
struct PrePassTables {
  Drml_Parser_TableNode root, sld, cSld, spTree, frame, graphic, graphicData;
  Drml_Parser_TableRow rootRow, sldRow, cSldRow, spTreeRows[2], frameRow, graphicRow, graphicDataRow;

  explicit PrePassTables(bool marking) {
    const uint32_t p = Ooxml_Ns_PresentationMain;
    rootRow = {tag(p, "sld"), nullptr, nullptr, &sld};
    sldRow = {tag(p, "cSld"), nullptr, nullptr, &cSld};
    cSldRow = {tag(p, "spTree"), nullptr, nullptr, &spTree};
    // The graphic-frame import advances through the marks at every frame's end, those inside group shapes too,
    // so their frames are counted and marked as well.
    spTreeRows[0] = marking ? Drml_Parser_TableRow{tag(p, "graphicFrame"), graphicFrameStart, graphicFrameEnd, &frame}
                            : Drml_Parser_TableRow{tag(p, "graphicFrame"), graphicFrameCountStart, nullptr, &frame};
    spTreeRows[1] = {tag(p, "grpSp"), nullptr, nullptr, &spTree};
    frameRow = {tag(Ooxml_Ns_DrawingMain, "graphic"), nullptr, nullptr, &graphic};
    graphicRow = {tag(Ooxml_Ns_DrawingMain, "graphicData"), nullptr, nullptr, &graphicData};
    graphicDataRow = {tag(Ooxml_Ns_Diagram, "relIds"), relIdsStart, relIdsEnd, &graphicData};
    root = {0, nullptr, 1, &rootRow};
    sld = {0, nullptr, 1, &sldRow};
    cSld = {0, nullptr, 1, &cSldRow};
    spTree = {0, nullptr, 2, spTreeRows};
    // The counting pass reads no children of a frame.
    frame = {0, nullptr, marking ? 1 : 0, &frameRow};
    graphic = {0, nullptr, 1, &graphicRow};
    graphicData = {0, nullptr, 1, &graphicDataRow};
  }
};

long parsePass(Ooxml_Context *ooxml, void *userData, const char16_t *part, bool marking) {
  PrePassTables tables(marking);
  char *prefixes[Ooxml_NamespaceCount] = {};
  long err = Drml_Parser_parse(userData, part, prefixes, ooxml, ooxml->package, nullptr, nullptr, &tables.root, nullptr,
                               nullptr, "p14");
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

void destroyInfo(Ooxml_SmartArtInfo *info) {
  if (info == nullptr) return;
  Pal_Mem_free(info->frames);
  Pal_Mem_free(info);
}

}  // namespace

long Ppml_smartArtPrePass(Ooxml_Context *ooxml, Edr_Object *slide) {
  if (ooxml == nullptr || slide == nullptr) return Ppml_Err_BadArgument;
  char16_t *part = nullptr;
  if (Edr_Obj_getW3CPropertyString(ooxml->document, slide, u"part", &part) != 0 || part == nullptr) return 0;
  pal::MemPtr<char16_t> owned(part);
  uint32_t count = 0;
  long err = parsePass(ooxml, &count, part, false);
  if (err != 0 || count == 0) return err;
  auto *info = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  if (info == nullptr) return Ppml_Err_NoMemory;
  info->frames = static_cast<uint8_t *>(Pal_Mem_calloc(count, 1));
  if (info->frames == nullptr) {
    destroyInfo(info);
    return Ppml_Err_NoMemory;
  }
  info->frameCount = count;
  err = parsePass(ooxml, info, part, true);
  if (err != 0) {
    destroyInfo(info);
    return err;
  }
  Ooxml_Context_releaseSmartArtInfo(ooxml);
  info->nextFrame = 0;
  ooxml->smartArt = info;
  return 0;
}
