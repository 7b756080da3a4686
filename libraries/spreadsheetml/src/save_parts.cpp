// The XLSX save's smaller part writers: shared strings from the workbook's table, the workbook part from its
// sheets with what the source workbook part says of views, pivot caches, dates and calculation, and the
// comments and legacy drawing echoed from their source parts with each comment at its current cell.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compacttable/address.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "save_internal.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/save.h"
#include "spreadsheetml/utils.h"
#include "ssheet/refs.h"
#include "text/utf8.h"
#include "xml/xml_writer.h"

using namespace ssml_save;

namespace {

// The namespaces the writers put out. The workbook reader also accepts the strict pair declared
// further down, so a part read in the strict namespace is written again in this one.
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char16_t *kSharedStringsType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char *kWorkbookContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char *kSstContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char *kExcelVmlNs = "urn:schemas-microsoft-com:office:excel";

// The attributes in no namespace; the parser gives names in a namespace as the URI, a space and the local name.
Attributes attributesOf(const char **atts) {
  // Names are told apart by the space: "name" is kept, while a relationship Id arrives as the URI,
  // a space and "id" and is left out. Code that writes these attributes again has to add the
  // relationship Id itself, as the sheet entries do through XmlWriter_attributeNS.
  Attributes out;
  for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    if (std::strchr(atts[i], ' ') == nullptr) out.emplace_back(atts[i], atts[i + 1]);
  return out;
}

}  // namespace

// Shared strings.

namespace {

// Looks at the two ends of the text: " a" and "a\n" give true, "a b" gives false. The test for
// empty text comes first because front() and back() need at least one character.
bool needsPreserve(const std::string &t) {
  if (t.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return ws(t.front()) || ws(t.back());
}

// The attribute has to follow the start of the element and precede its characters, while the start
// tag can still take it. Empty text still gives a "t" element, just without content.
long writeText(XmlWriter *w, const std::string &t) {
  long err = XmlWriter_startElement(w, "t");
  if (err == 0 && needsPreserve(t)) err = XmlWriter_attribute(w, "xml:space", "preserve");
  if (err == 0 && !t.empty()) err = XmlWriter_characters(w, t.data(), t.size());
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

}  // namespace

// An empty string table gives success with *written left at 0 and no part, relationship or content
// type. With a null partName the default part is used and its relationship and content type are
// added here; with a given name neither is added by this function. *written becomes 1 after the
// part has been both filled and closed without error.
long Ssml_Save_Sst_savePart(Ssml_Save_Context *save, const char16_t *partName, int *written) {
  if (save == nullptr || written == nullptr) return Ssml_Save_Err_BadArgument;
  *written = 0;
  uint32_t count = CompactTable_SharedString_getNumber(save->workbook);
  if (count == 0) return 0;
  long err = 0;
  std::u16string name = partName != nullptr ? partName : u"/xl/sharedStrings.xml";
  if (partName == nullptr) {
    err = Ssml_Save_addWorkbookRel(save, kSharedStringsType, "sharedStrings.xml", nullptr);
    if (err == 0) err = Opc_addContentTypeAsUtf8(save->package, Opc_ContentType_Override, kSstContentType,
                                                 "/xl/sharedStrings.xml");
    if (err != 0) return err;
  }
  // The total of uses over all entries, for the "count" attribute, in 64 bits since it sums many
  // counters. Entries used 3, 0 and 2 times give count 5 and uniqueCount 3: an unused entry adds
  // nothing to the first but is still written and counted in the second.
  int64_t references = 0;
  for (uint32_t i = 0; i < count; i++) {
    const CompactTable_SharedString *e = CompactTable_SharedString_getEntry(save->workbook, static_cast<int32_t>(i));
    if (e != nullptr && e->referenceCount > 0) references += e->referenceCount;
  }
  err = Ssml_Save_createPart(save, name.c_str());
  if (err != 0) return err;
  XmlWriter *w = save->writer;
  err = XmlWriter_defaultNamespace(w, kMainNs);
  if (err == 0) err = XmlWriter_startElement(w, "sst");
  if (err == 0) err = XmlWriter_attribute(w, "count", std::to_string(references).c_str());
  if (err == 0) err = XmlWriter_attribute(w, "uniqueCount", std::to_string(count).c_str());
  // Cells name a shared string by its place in this list, so each index gets its "si" element,
  // even one with a null entry or no text. Leaving one out would shift the strings of the cells
  // that use later indexes.
  for (uint32_t i = 0; err == 0 && i < count; i++) {
    const CompactTable_SharedString *e = CompactTable_SharedString_getEntry(save->workbook, static_cast<int32_t>(i));
    std::u16string text = e != nullptr && e->text != nullptr ? e->text : u"";
    err = XmlWriter_startElement(w, "si");
    if (err == 0 && (e == nullptr || e->runCount == 0 || e->runs == nullptr)) {
      err = writeText(w, utf8(text.c_str()));
    } else if (err == 0) {
      // Run k reaches from its first character to the next run's first; text before the first run is
      // written as a run without properties.
      auto clamp = [&](int32_t at) { return at < 0 ? size_t{0} : std::min(static_cast<size_t>(at), text.size()); };
      // With the text "Hello world" and a first run at 6, first is 6 and "Hello " goes out as a
      // run of its own. A first run at 0 or below gives 0 and no such extra run.
      size_t first = clamp(e->runs[0].position);
      if (first > 0) {
        err = XmlWriter_startElement(w, "r");
        if (err == 0) err = writeText(w, utf8(text.substr(0, first).c_str()));
        if (err == 0) err = XmlWriter_endElement(w);
      }
      // Runs at 0 and 5 of an eight-character text cover 0 to 5 and 5 to 8. The lower bounds keep
      // positions that go backwards from giving a negative length: runs at 5 and 3 give a leading
      // run 0 to 5, an empty run at 5, then 5 to 8. A position past the end is clamped to the
      // text's size. Each character is thus written once.
      for (uint16_t r = 0; err == 0 && r < e->runCount; r++) {
        size_t from = std::max(clamp(e->runs[r].position), first);
        size_t to = r + 1 < e->runCount ? std::max(clamp(e->runs[r + 1].position), from) : text.size();
        err = XmlWriter_startElement(w, "r");
        // The run's font is counted from 1, with 0 for no font of its own, hence the subtraction.
        // The properties have to stand before the "t" element in the run.
        if (err == 0 && e->runs[r].font > 0) {
          err = XmlWriter_startElement(w, "rPr");
          if (err == 0) err = Ssml_Save_Stylesheet_writeFontProps(save, e->runs[r].font - 1);
          if (err == 0) err = XmlWriter_endElement(w);
        }
        if (err == 0) err = writeText(w, utf8(text.substr(from, to - from).c_str()));
        if (err == 0) err = XmlWriter_endElement(w);
        first = from;
      }
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  // The part is closed after a failure too, since it was created above. The first error is the one
  // returned; an error from closing counts when nothing failed before it.
  long e = Ssml_Save_closePart(save);
  if (err == 0) err = e;
  if (err == 0) *written = 1;
  return err;
}

// The workbook part.

namespace {

// The strict forms of the two namespaces, used for recognising elements and attributes while
// reading.
constexpr const char *kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char *kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// The relationship Id among the attributes, whatever prefix the part bound to the namespace.
const char *relId(const char **atts) {
  // The last space separates the URI from the local name. A plain "id" in no namespace has no
  // space and is passed over, and so is an "id" from some other namespace. The result points into
  // the parser's attribute array, so callers copy it before the handler returns.
  for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
    const char *space = std::strrchr(atts[i], ' ');
    if (space == nullptr || std::strcmp(space + 1, "id") != 0) continue;
    std::string uri(atts[i], static_cast<size_t>(space - atts[i]));
    if (uri == kRelNs || uri == kStrictRelNs) return atts[i + 1];
  }
  return nullptr;
}

const char *attr(const char **atts, const char *name) { return attributeOf(atts, name); }

// The import's reading of a sheetId: an optional sign and digits within 32 bits.
bool numberedId(const char *text) {
  // "12", "+7" and "-5" are accepted; null, empty text, a lone sign, "12a" and "2147483648" are
  // not. Testing the limit after each digit also keeps the 64-bit value from overflowing on a long
  // row of digits.
  if (text == nullptr) return false;
  const char *p = text;
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;
  }
  return *p == '\0';
}

// Collects into the save what Ssml_Save_Workbook_savePart writes later. Exceptions are caught here
// because they must not pass through the C parser that calls the handler; the error is recorded
// instead, and later calls return at once.
void XMLCALL workbookStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0) return;
  try {
    // Elements of other namespaces (an extension's own workbookPr) are not the workbook's.
    const char *space = std::strchr(name, ' ');
    if (space == nullptr) return;
    std::string uri(name, static_cast<size_t>(space - name));
    if (uri != kMainNs && uri != kStrictMainNs) return;
    const char *local = space + 1;
    if (std::strcmp(local, "workbookView") == 0) {
      save->workbookViews.push_back(attributesOf(atts));
    } else if (std::strcmp(local, "workbookPr") == 0) {
      save->workbookPr = attributesOf(atts);
      save->workbookPrSeen = true;
    } else if (std::strcmp(local, "calcPr") == 0) {
      save->calcPr = attributesOf(atts);
      save->calcPrSeen = true;
    } else if (std::strcmp(local, "pivotCache") == 0) {
      const char *id = attr(atts, "cacheId");
      const char *rid = relId(atts);
      // Inserting at the front keeps the newest first: caches read as 1, 2, 3 are stored, and
      // later written, as 3, 2, 1. An entry without a cacheId or a relationship Id is left out.
      if (id != nullptr && rid != nullptr) save->pivotCaches.insert(save->pivotCaches.begin(), {id, rid});
    } else if (std::strcmp(local, "sheet") == 0) {
      const char *sheetName = attr(atts, "name");
      const char *rid = relId(atts);
      if (sheetName == nullptr || rid == nullptr) {
        // Each path of this branch adds one element to sourceSheets, with null where no model
        // sheet belongs. The index in that vector therefore equals the entry's place in the
        // source, which is what localSheetId counts; a path that added none would move sheet-local
        // names to the wrong sheet.
        save->sourceSheets.push_back(nullptr);
        return;
      }
      std::u16string n = utf16(sheetName);
      // A node takes an entry while its relationship Id is still empty, so it is matched once; a
      // second entry of the same name ends up among the kept sheets. This needs saveList to be
      // filled before the part is parsed.
      for (SaveNode &node : save->saveList)
        if (node.sheet->name != nullptr && n == node.sheet->name && node.relId.empty()) {
          node.relId = utf16(rid);
          save->sourceSheetsMatched++;
          save->sourceSheets.push_back(node.sheet);
          return;
        }
      // An entry the model has no sheet for: deleted since the import, or passed over by it. The
      // workbook's relationships tell which.
      save->keptSheets.push_back({attributesOf(atts), rid, save->sourceSheetsMatched, numberedId(attr(atts, "sheetId")),
                                  save->sourceSheets.size()});
      // Comes after the kept sheet was stored, because that took the vector's size as its own
      // index. For source entries A, X, B where the model has A and B, X gets before 1 and
      // sourceIndex 1.
      save->sourceSheets.push_back(nullptr);
    } else if (std::strcmp(local, "definedName") == 0) {
      const char *sheet = attr(atts, "localSheetId");
      int64_t local = -1;
      // Three cases: no attribute leaves -1, a name for the whole workbook; a usable number is
      // kept as the index of a source entry; anything else becomes -2. A written "-1" also becomes
      // -2, so it can't be mistaken for a workbook-wide name.
      if (sheet != nullptr) {
        local = numberedId(sheet) ? std::strtoll(sheet, nullptr, 10) : -2;
        if (local < 0) local = -2;  // names no sheet: not written again
      }
      save->definedNames.push_back({attributesOf(atts), {}, local});
      save->inDefinedName = true;
    } else if (std::strcmp(local, "externalReference") == 0) {
      const char *rid = relId(atts);
      if (rid != nullptr) save->externalReferences.push_back(rid);
    }
  } catch (const std::bad_alloc &) {
    save->error = Ssml_Save_Err_NoMemory;
  }
}

// Any end tag stops the collecting. That suffices because a defined name holds text and no child
// elements.
void XMLCALL workbookEnd(void *data, const char *) { static_cast<Ssml_Save_Context *>(data)->inDefinedName = false; }

// The parser may deliver one formula in several pieces, so each is appended to the name opened
// last. The length has to be used, as the text has no terminator.
void XMLCALL workbookText(void *data, const XML_Char *text, int length) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0 || !save->inDefinedName || save->definedNames.empty() || length <= 0) return;
  try {
    save->definedNames.back().text.append(text, static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    save->error = Ssml_Save_Err_NoMemory;
  }
}

long XMLCALL getError(void *data) { return static_cast<Ssml_Save_Context *>(data)->error; }

long writeAttributes(XmlWriter *w, const Attributes &list) {
  long err = 0;
  for (const auto &a : list)
    if (err == 0) err = XmlWriter_attribute(w, a.first.c_str(), a.second.c_str());
  return err;
}

}  // namespace

// Has to run after saveList is filled and before the workbook part is written: it gives the nodes
// their relationship Ids, and a sheet without one is not written. The vectors are appended to and
// not cleared, so a second call on the same save would add the entries again.
long Ssml_Save_Workbook_parsePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr || partName == nullptr || save->source == nullptr) return Ssml_Save_Err_BadArgument;
  XML_Parser parser = nullptr;
  // With namespaces resolved: the part may bind the relationships namespace to any prefix.
  long err = Ooxml_Parser_create(save, " ", &parser);
  if (err != 0) return err;
  XML_SetElementHandler(parser, workbookStart, workbookEnd);
  XML_SetCharacterDataHandler(parser, workbookText);
  err = Ooxml_Parser_parse(save->source, parser, partName, getError);
  Ooxml_Parser_destroy(parser);
  // An error recorded by a handler counts even when the parse itself reports success.
  if (err == 0) err = save->error;
  return err;
}

const char16_t *Ssml_Save_Workbook_getDefaultName(void) { return u"/xl/workbook.xml"; }

// Writes the children in the order the format's schema prescribes: properties, views, sheets,
// external references, defined names, calculation, pivot caches. New elements have to be put in at
// their place in that sequence. Wrapper elements are written when they have content, since the
// schema wants at least one child in them.
long Ssml_Save_Workbook_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  const char16_t *name = partName != nullptr ? partName : Ssml_Save_Workbook_getDefaultName();
  long err = Ssml_Save_createPart(save, name);
  if (err != 0) return err;
  XmlWriter *w = save->writer;
  err = Ssml_Save_addContentType(save, name, kWorkbookContentType);
  if (err == 0) err = XmlWriter_defaultNamespace(w, kMainNs);
  if (err == 0) err = XmlWriter_namespace(w, kRelNs, "r");
  if (err == 0) err = XmlWriter_startElement(w, "workbook");
  if (err == 0 && save->workbookPrSeen) {
    err = XmlWriter_startElement(w, "workbookPr");
    if (err == 0) err = writeAttributes(w, save->workbookPr);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0 && !save->workbookViews.empty()) {
    err = XmlWriter_startElement(w, "bookViews");
    for (const Attributes &view : save->workbookViews) {
      if (err == 0) err = XmlWriter_startElement(w, "workbookView");
      if (err == 0) err = writeAttributes(w, view);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_startElement(w, "sheets");
  // Counts all the workbook's sheets, also those that will be skipped below, so that the numbers
  // given to kept sheets can't meet a sheet's own. With three sheets these use 1 to 3 and the kept
  // ones get 4, 5 and so on.
  int32_t position = 0;
  for (CompactTable_Worksheet *s = save->workbook->sheets; s != nullptr; s = s->next) position++;
  // Sheets the import passed over keep their place among the others and their entry as read; a numbered
  // one is numbered after the workbook's own sheets.
  size_t written = 0;
  int32_t nextKeptId = position;
  // Where each source sheet entry went among the written ones, for the names local to a sheet.
  std::vector<int64_t> writtenAt(save->sourceSheets.size(), -1);
  int64_t entries = 0;
  auto writeKept = [&](bool all) {
    for (const KeptSheet &k : save->keptSheets) {
      // Without all, takes the kept sheets that stood behind exactly as many matched sheets as
      // have been written so far. With all, takes those whose number was not reached because fewer
      // sheets were written. As written grows by one between calls, each kept sheet goes out once:
      // with before 1, X follows the first written sheet, or comes last if none is written.
      if (err != 0 || (!all && k.before != written) || (all && k.before <= written)) continue;
      if (k.sourceIndex < writtenAt.size()) writtenAt[k.sourceIndex] = entries;
      entries++;
      err = XmlWriter_startElement(w, "sheet");
      for (const auto &a : k.attributes) {
        if (err != 0) break;
        if (a.first == "sheetId" && k.numberedId)
          err = XmlWriter_attribute(w, "sheetId", std::to_string(++nextKeptId).c_str());
        else
          err = XmlWriter_attribute(w, a.first.c_str(), a.second.c_str());
      }
      // The kept attributes hold no relationship Id, as attributesOf drops names in a namespace,
      // so it is added here.
      if (err == 0) err = XmlWriter_attributeNS(w, kRelNs, "id", k.relId.c_str());
      if (err == 0) err = XmlWriter_endElement(w);
    }
  };
  // Kept sheets that stood before the first matched sheet, while written is still 0.
  writeKept(false);
  position = 0;
  // The order of the tabs comes from the workbook's list, not from saveList. A sheet whose node
  // lacks a relationship Id or a part name is passed over, yet has used up its position, so the
  // sheetIds written may have gaps.
  for (CompactTable_Worksheet *s = save->workbook->sheets; err == 0 && s != nullptr; s = s->next) {
    position++;
    const SaveNode *node = nullptr;
    for (const SaveNode &n : save->saveList)
      if (n.sheet == s && !n.relId.empty() && !n.partName.empty()) node = &n;
    if (node == nullptr) continue;
    // Must come before entries is raised, as the index counts from 0. A sheet that is new since
    // the source was read matches no element and needs no mapping.
    for (size_t i = 0; i < save->sourceSheets.size(); i++)
      if (save->sourceSheets[i] == s) writtenAt[i] = entries;
    entries++;
    err = XmlWriter_startElement(w, "sheet");
    if (err == 0) err = XmlWriter_attribute(w, "name", utf8(s->name != nullptr ? s->name : u"").c_str());
    if (err == 0) err = XmlWriter_attribute(w, "sheetId", std::to_string(position).c_str());
    // Visibility 2 is written as "hidden" and 3 as "veryHidden"; other values get no attribute,
    // which the format reads as visible.
    if (err == 0 && (s->visibility == 2 || s->visibility == 3))
      err = XmlWriter_attribute(w, "state", s->visibility == 2 ? "hidden" : "veryHidden");
    if (err == 0) err = XmlWriter_attributeNS(w, kRelNs, "id", utf8(node->relId.c_str()).c_str());
    if (err == 0) err = XmlWriter_endElement(w);
    written++;
    writeKept(false);
  }
  writeKept(true);
  if (err == 0) err = XmlWriter_endElement(w);
  // External references and defined names as read, since the formulas of the copied worksheets use them; a
  // name local to a sheet that is not written goes with it.
  if (err == 0 && !save->externalReferences.empty()) {
    err = XmlWriter_startElement(w, "externalReferences");
    for (const std::string &id : save->externalReferences) {
      if (err == 0) err = XmlWriter_startElement(w, "externalReference");
      if (err == 0) err = XmlWriter_attributeNS(w, kRelNs, "id", id.c_str());
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  // The wrapper is opened at the first name that is really written, since all of them may be
  // dropped with their sheets.
  bool namesOpen = false;
  for (const DefinedName &n : save->definedNames) {
    if (err != 0) break;
    int64_t local = -1;
    // Translates the source index into the written one. With writtenAt of 0, -1, 1, a name local
    // to entry 2 is written with localSheetId 1 and a name local to entry 1 is dropped. An index
    // beyond the source's entries is dropped too, and so is the -2 set while reading. A
    // workbook-wide name has no localSheetId attribute, so its local of -1 is not written.
    if (n.localSheet >= 0) {
      local = static_cast<size_t>(n.localSheet) < writtenAt.size() ? writtenAt[static_cast<size_t>(n.localSheet)] : -1;
      if (local < 0) continue;
    } else if (n.localSheet != -1) {
      continue;
    }
    if (!namesOpen) {
      err = XmlWriter_startElement(w, "definedNames");
      namesOpen = true;
    }
    if (err == 0) err = XmlWriter_startElement(w, "definedName");
    for (const auto &a : n.attributes) {
      if (err != 0) break;
      err = XmlWriter_attribute(w, a.first.c_str(), a.first == "localSheetId" ? std::to_string(local).c_str() : a.second.c_str());
    }
    if (err == 0 && !n.text.empty()) err = XmlWriter_characters(w, n.text.data(), n.text.size());
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0 && namesOpen) err = XmlWriter_endElement(w);
  if (err == 0 && save->calcPrSeen) {
    err = XmlWriter_startElement(w, "calcPr");
    if (err == 0) err = writeAttributes(w, save->calcPr);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0 && !save->pivotCaches.empty()) {
    err = XmlWriter_startElement(w, "pivotCaches");
    for (const PivotCache &c : save->pivotCaches) {
      if (err == 0) err = XmlWriter_startElement(w, "pivotCache");
      if (err == 0) err = XmlWriter_attribute(w, "cacheId", c.cacheId.c_str());
      if (err == 0) err = XmlWriter_attributeNS(w, kRelNs, "id", c.relId.c_str());
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  // Closes the part on failure as well, and reports the earlier error in preference to the one
  // from closing.
  long e = Ssml_Save_closePart(save);
  return err != 0 ? err : e;
}

// Comments and legacy drawings.

namespace {

// The comment object of the current sheet whose recorded cell is the cell, or null.
CompactTable_AttachedObject *commentAt(Ssml_Save_Context *save, uint32_t row, uint32_t column) {
  // Relies on the current sheet being a grid with a table, which echoPart checks before parsing.
  // The comparison uses the cell recorded in the comment's data, not the object's present place,
  // because the source part still names the old cell. For a comment recorded at B2 and now at D5,
  // asking for B2 finds the object.
  CompactTable *grid = save->currentSheet->content.table;
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(grid, Ssml_AttachedObj_Comments_destructor);
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next) {
    const auto *data = static_cast<const Ssml_CommentData *>(CompactTable_attachedObjectData(o));
    if (data != nullptr && data->row == row && data->column == column) return o;
  }
  return nullptr;
}

// The echo of an element: the text before it goes to its parent, then its start tag as read.
long echoStart(Ssml_Save_Context *save, const char *name, const char **atts) {
  long err = flushText(save);
  if (err == 0) err = Ssml_Save_startElement(save, name, atts);
  return err;
}

// Keeps the first error. The handlers test it on entry and do nothing more once it is set.
void fail(Ssml_Save_Context *save, long err) {
  if (err != 0 && save->error == 0) save->error = err;
}

void XMLCALL commentsStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  // The depth is raised for skipped elements too, so that the end handler can find the end tag
  // that belongs to skipFrom.
  echo.depth++;
  if (echo.skipFrom != 0) return;
  if (std::strcmp(localName(name), "comment") != 0) {
    fail(save, echoStart(save, name, atts));
    return;
  }
  const char *ref = attributeOf(atts, "ref");
  // A comment without a cell is dropped with its content, while a reference that can't be resolved
  // fails the save.
  if (ref == nullptr || ref[0] == '\0') {
    echo.skipFrom = echo.depth;
    return;
  }
  uint32_t column = 0, row = 0;
  long err = Ssml_Utils_resolveRefs(ref, &column, &row, nullptr, nullptr, nullptr);
  if (err != 0) {
    fail(save, err);
    return;
  }
  // A comment deleted since the import has no object any more.
  CompactTable_AttachedObject *object = commentAt(save, row, column);
  if (object == nullptr) {
    echo.skipFrom = echo.depth;
    return;
  }
  // The cell the comment is at now, taken from the object and not from the source's ref.
  char cell[SSheet_RefStringMax];
  SSheet_Utils_getCellRefString(static_cast<uint32_t>(object->first.column), static_cast<uint32_t>(object->first.row), 0,
                                0, 0, cell);
  // Does the work of echoStart by hand because one attribute changes: the order of the attributes
  // stays as read and the value of "ref" is replaced by the current cell.
  err = flushText(save);
  if (err == 0) err = XmlWriter_startElement(save->writer, name);
  for (int i = 0; err == 0 && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(save->writer, atts[i], std::strcmp(atts[i], "ref") == 0 ? cell : atts[i + 1]);
  fail(save, err);
}

void XMLCALL echoEnd(void *data, const char *) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  if (echo.skipFrom != 0) {
    // The end of a skipped element writes nothing.
    if (echo.skipFrom == echo.depth) echo.skipFrom = 0;
    // Lowered after the comparison, because the start handler set skipFrom after raising the
    // depth. For a comment skipped at depth 3 with a child at 4, the child's end leaves skipFrom
    // set and lowers the depth to 3; the comment's own end then clears it.
    echo.depth--;
    return;
  }
  echo.depth--;
  fail(save, Ssml_Save_endElement(save));
}

void installComments(XML_Parser parser) {
  XML_SetElementHandler(parser, commentsStart, echoEnd);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

bool isPrefixed(const Echo &echo, const char *name, const char *local) {
  // With the prefix "x", "x:Row" matches "Row" and plain "Row" does not. Reading name[n] stays
  // within the string because its first n characters have just been found equal. Before a prefix
  // is known nothing matches, and the drawing is echoed without changes to its client data.
  size_t n = echo.vmlPrefix.size();
  return echo.prefixSeen && std::strncmp(name, echo.vmlPrefix.c_str(), n) == 0 && name[n] == ':' &&
         std::strcmp(name + n + 1, local) == 0;
}

// A whole number of the text, or -1.
int64_t wholeNumber(const std::string &text) {
  // White space around the digits is allowed: " 12 " gives 12. Blank text, "-4", "12 3" and values
  // above INT32_MAX give -1, which writeRowCol takes as no cell.
  size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return -1;
  int64_t v = 0;
  size_t i = from;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) return -1;
  }
  if (i == from || text.find_first_not_of(" \t\r\n", i) != std::string::npos) return -1;
  return v;
}

void XMLCALL vmlStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  echo.depth++;
  if (echo.skipFrom != 0) return;
  // The prefix is taken from the namespace declarations on the "xml" element, since the drawing
  // may bind any. The string handed back belongs to this function, so it is copied and then freed.
  if (!echo.prefixSeen && std::strcmp(localName(name), "xml") == 0) {
    char *prefix = nullptr;
    size_t length = 0;
    long err = Ssml_Save_getNsPrefix(atts, kExcelVmlNs, &prefix, &length);
    if (err != 0) {
      fail(save, err);
      return;
    }
    if (prefix != nullptr) {
      echo.vmlPrefix.assign(prefix, length);
      echo.prefixSeen = true;
    }
    Pal_Mem_free(prefix);
  }
  if (echo.inClientData && echo.noteData && (isPrefixed(echo, name, "Row") || isPrefixed(echo, name, "Column"))) {
    // Written again at the end of the client data, with the comment's current cell.
    fail(save, flushText(save));
    // No start tag is written for the captured element, so vmlEnd has to leave out its end tag as
    // well. This applies to notes; the Row and Column of other client data are echoed as they
    // stand.
    echo.capture = isPrefixed(echo, name, "Row") ? 1 : 2;
    echo.captured.clear();
    return;
  }
  if (isPrefixed(echo, name, "ClientData")) {
    const char *kind = attributeOf(atts, "ObjectType");
    echo.inClientData = true;
    echo.noteData = kind != nullptr && std::strcmp(kind, "Note") == 0;
    // Reset for each client data, so that a note lacking a Row or Column can't take the cell of
    // the note before it.
    echo.row = echo.column = -1;
  }
  fail(save, echoStart(save, name, atts));
}

long writeRowCol(Ssml_Save_Context *save) {
  Echo &echo = save->echo;
  // Nothing is written when either number is missing or when the comment no longer exists; the
  // rest of the client data has been echoed all the same. For a note read at row 4, column 1 whose
  // comment now sits at row 6, the elements say 6 and 1.
  if (echo.row < 0 || echo.column < 0) return 0;
  CompactTable_AttachedObject *object =
      commentAt(save, static_cast<uint32_t>(echo.row), static_cast<uint32_t>(echo.column));
  if (object == nullptr) return 0;
  long err = 0;
  for (int which = 0; err == 0 && which < 2; which++) {
    std::string element = echo.vmlPrefix + (which == 0 ? ":Row" : ":Column");
    std::string value = std::to_string(which == 0 ? object->first.row : object->first.column);
    err = XmlWriter_startElement(save->writer, element.c_str());
    if (err == 0) err = XmlWriter_characters(save->writer, value.data(), value.size());
    if (err == 0) err = XmlWriter_endElement(save->writer);
  }
  return err;
}

void XMLCALL vmlEnd(void *data, const char *name) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  if (echo.skipFrom != 0) {
    if (echo.skipFrom == echo.depth) echo.skipFrom = 0;
    echo.depth--;
    return;
  }
  echo.depth--;
  // Ends a captured Row or Column: its number is kept for writeRowCol and no end tag is written,
  // matching the start that was held back.
  if (echo.capture != 0) {
    (echo.capture == 1 ? echo.row : echo.column) = wholeNumber(echo.captured);
    echo.capture = 0;
    echo.captured.clear();
    return;
  }
  if (echo.inClientData && isPrefixed(echo, name, "ClientData")) {
    // Pending text goes out first, then the current Row and Column, and the end tag of the client
    // data last, so that both elements land inside it. They come after the other children wherever
    // they stood in the source.
    long err = flushText(save);
    if (err == 0 && echo.noteData) err = writeRowCol(save);
    echo.inClientData = echo.noteData = false;
    if (err != 0) {
      fail(save, err);
      return;
    }
  }
  fail(save, Ssml_Save_endElement(save));
}

void installVml(XML_Parser parser) {
  // White space between the drawing's elements is not kept.
  static_cast<Ssml_Save_Context *>(XML_GetUserData(parser))->echo.dropBlankText = true;
  XML_SetElementHandler(parser, vmlStart, vmlEnd);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

long echoPart(Ssml_Save_Context *save, const char16_t *partName, Ssml_Save_InstallFn install) {
  if (save == nullptr || partName == nullptr) return Ssml_Save_Err_BadArgument;
  // The handlers look comments up in the current sheet's table without testing it again, so the
  // caller has to set currentSheet to the sheet that owns the part.
  if (save->currentSheet == nullptr || save->currentSheet->kind != CompactTable_Sheet_Grid ||
      save->currentSheet->content.table == nullptr)
    return Ssml_Save_Err_BadArgument;
  long err = Ssml_Save_createPart(save, partName);
  if (err != 0) return err;
  // Reads the source part of the same name while the new one is open for writing; the installed
  // handlers write as they read. The new part is closed whether or not the parse succeeds.
  err = Ssml_Save_parsePart(save, partName, install);
  long e = Ssml_Save_closePart(save);
  return err != 0 ? err : e;
}

}  // namespace

long Ssml_Save_Comments_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  return echoPart(save, partName, installComments);
}

long Ssml_Save_Vml_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  return echoPart(save, partName, installVml);
}
