// Reads one part of an opened package through the pPr and rPr nodes alone: every w:pPr and w:rPr met
// anywhere gets a fresh record as its target, and the run properties inside a w:pPr get one through
// whichever route the w:pPr's holder selects. The tests and the property fuzz target share it.
#pragma once

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/ppr_edr.h"
#include "wordml/rpr.h"
#include "wordml/rpr_edr.h"
#include "wordml/wordml.h"

#include "edr/stylerule.h"
#include "ooxml/drml_parser.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wordml_props {

struct Harness;

// What the parse is given: the global user data first, so that a handler reaches the harness from it.
struct Global {
  WordmlGlobalUserData data;
  Harness *owner;
};

struct Harness {
  Global g{};
  WordmlGlobalUserData &global = g.data;
  std::vector<ParagraphPr *> paragraphs;
  std::vector<RunPr *> runs;
  // The route each run record inside a w:pPr came through: 's' style, 'n' numbering level, 'd' body.
  std::string routes;
  char pendingRoute = 0;
  // Off: the w:pPr and w:rPr met at the top open no record, so their children find no target.
  bool giveTargets = true;

  Harness() = default;
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;
  ~Harness() {
    for (ParagraphPr *p : paragraphs) {
      ParagraphPr_finalise(p);
      Pal_Mem_free(p);
    }
    for (RunPr *r : runs) {
      RunPr_finalise(r);
      Pal_Mem_free(r);
    }
  }

  static Harness *of(Drml_Parser *frame) { return static_cast<Global *>(Drml_Parser_globalUserData(frame))->owner; }

  static void startP(Drml_Parser *frame, const char **) {
    Harness *h = of(frame);
    if (!h->giveTargets) return;
    auto *p = static_cast<ParagraphPr *>(Pal_Mem_malloc(sizeof(ParagraphPr)));
    if (p == nullptr) return;
    ParagraphPr_initialise(h->global.document, p);
    h->paragraphs.push_back(p);
    h->global.targets.paragraphPr = p;
  }
  static void endP(Drml_Parser *frame) { of(frame)->global.targets.paragraphPr = nullptr; }
  static void startR(Drml_Parser *frame, const char **) {
    Harness *h = of(frame);
    if (!h->giveTargets) return;
    auto *r = static_cast<RunPr *>(Pal_Mem_malloc(sizeof(RunPr)));
    if (r == nullptr) return;
    RunPr_initialise(r);
    h->runs.push_back(r);
    h->global.targets.runPr = r;
    if (h->pendingRoute != 0) h->routes.push_back(h->pendingRoute);
    h->pendingRoute = 0;
  }
  static void endR(Drml_Parser *frame) { of(frame)->global.targets.runPr = nullptr; }
  static void styleR(Drml_Parser *frame, const char **a) {
    of(frame)->pendingRoute = 's';
    startR(frame, a);
  }
  static void levelR(Drml_Parser *frame, const char **a) {
    of(frame)->pendingRoute = 'n';
    startR(frame, a);
  }
  static void bodyR(Drml_Parser *frame, const char **a) {
    of(frame)->pendingRoute = 'd';
    startR(frame, a);
  }

  // The library's own operations plus the three routes of a w:rPr inside a w:pPr.
  static void installRoutes() {
    Wordml_Hooks hooks{};
    Wordml_getBuiltInHooks(&hooks);
    hooks.stylesRPr = Wordml_ElementHandlers{styleR, endR};
    hooks.numberingRPr = Wordml_ElementHandlers{levelR, endR};
    hooks.documentRPr = Wordml_ElementHandlers{bodyR, endR};
    Wordml_installHooks(&hooks);
  }

  // Every record read turned into a style rule; the first error.
  long transformAll() const {
    for (const ParagraphPr *p : paragraphs) {
      Edr_StyleRule *rule = nullptr;
      long err = ParagraphPr_Edr_transformToStyleRule(nullptr, p, &rule);
      if (err == 0) err = ParagraphPr_Edr_addBorder(p, rule);
      Edr_StyleRule_destroy(rule);
      if (err != 0) return err;
    }
    for (const RunPr *r : runs) {
      Edr_StyleRule *rule = nullptr;
      long err = RunPr_Edr_transformToStyleRule(nullptr, r, &rule);
      Edr_StyleRule_destroy(rule);
      if (err != 0) return err;
    }
    return 0;
  }

  // Parses the part; with body set the parse reads as the main document part does (a part context exists).
  long parse(Ooxml_Context *ooxml, const char16_t *partName, bool body) {
    g.owner = this;
    global.ooxmlContext = ooxml;
    global.document = ooxml->document;
    WordmlInfo info{};
    info.context = ooxml->context;
    info.document = ooxml->document;
    global.info = &info;
    DocumentMlContext *context = nullptr;
    if (body) {
      long err = Document_createDocumentMlContext(&info, nullptr, &context);
      if (err != 0) return err;
      global.documentContext = context;
    }
    std::vector<Drml_Parser_TableNode> nodes(Wordml_SlotCount + 1);
    std::vector<Drml_Parser_TableRow> rows(Wpml_PPrRowCount + Wpml_RPrRowCount + 3);
    Drml_Parser_TableRow *cursor = rows.data();
    long err = Wpml_Parser_Tables_pPr_create(nodes.data(), &cursor, ooxml->dictionaries);
    if (err == 0) err = Wpml_Parser_Tables_rPr_create(nodes.data(), &cursor, ooxml->dictionaries);
    if (err == 0) {
      Drml_Parser_TableNode &root = nodes[Wordml_SlotCount];
      root.rows = cursor;
      *cursor++ = {Wordml_tagId(ooxml->dictionaries, Ooxml_Ns_WordMain, "pPr"), startP, endP,
                   &nodes[Wordml_Slot_ParagraphPr]};
      *cursor++ = {Wordml_tagId(ooxml->dictionaries, Ooxml_Ns_WordMain, "rPr"), startR, endR,
                   &nodes[Wordml_Slot_RunPr]};
      *cursor++ = {Ooxml_TagId_None, nullptr, nullptr, nullptr};
      root.rowCount = 3;
      char *prefixes[Ooxml_NamespaceCount] = {};
      err = Drml_Parser_parse(&g, partName, prefixes, ooxml, ooxml->package, nullptr, nullptr, &root, nullptr,
                              nullptr, nullptr);
      Ooxml_clearPrefixTable(prefixes);
    }
    global.documentContext = nullptr;
    global.info = nullptr;
    if (context != nullptr) {
      long remembered = Document_finaliseDocumentMlContext(context);
      if (err == 0) err = remembered;
    }
    return err;
  }
};

static_assert(offsetof(Global, data) == 0);

}  // namespace wordml_props
