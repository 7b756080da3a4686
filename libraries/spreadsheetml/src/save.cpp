// The XLSX save driver: the source package walked from its relationships, the parts the workbook model owns
// written again and the others copied as they are, with the services its part writers share.
#include "spreadsheetml/save.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/save.h"
#include "fs/file.h"
#include "fs/savefile.h"
#include "ooxml/ooxml_parser.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "save_internal.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/utils.h"
#include "ssheet/palette.h"
#include "text/utf8.h"
#include "url/url.h"
#include "xml/xml_writer.h"

using namespace ssml_save;

namespace {

constexpr const char16_t *kOfficeDocumentType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char *kSstContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char *kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr const char *kCommentsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr const char *kVmlContentType = "application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr const char *kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char *kChartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr const char *kTableContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr const char *kPivotContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
// The access of the source (read, random access) and of the destination (truncated).
constexpr uint32_t kSourceAccess = File_Flag_Read | File_Flag_RandomAccess;
constexpr uint32_t kDestinationAccess = File_Flag_Truncate;

// A name inside the package: absolute, with no empty, "." or ".." segment and no backslash.
bool staysInPackage(const std::u16string &name) {
  if (name.size() < 2 || name[0] != u'/') return false;
  size_t start = 1;
  while (start <= name.size()) {
    size_t end = name.find(u'/', start);
    if (end == std::u16string::npos) end = name.size();
    std::u16string seg = name.substr(start, end - start);
    if (seg.empty() || seg == u"." || seg == u".." || seg.find(u'\\') != std::u16string::npos ||
        seg.find(u':') != std::u16string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

// The absolute name of a relationship's target seen from the part (none: the package); false when the
// target leads outside the package or is no part name.
bool resolveTarget(const char16_t *partName, const char16_t *target, std::u16string *out) {
  if (target == nullptr || target[0] == 0) return false;
  std::u16string t(target);
  // Fragments and queries are not part of the name.
  size_t cut = t.find_first_of(u"#?");
  if (cut != std::u16string::npos) t.resize(cut);
  if (t.empty()) return false;
  std::vector<std::u16string> segments;
  if (t[0] != u'/' && partName != nullptr) {
    std::u16string base(partName);
    size_t start = 1;
    for (size_t slash; (slash = base.find(u'/', start)) != std::u16string::npos; start = slash + 1)
      segments.push_back(base.substr(start, slash - start));
  }
  size_t start = t[0] == u'/' ? 1 : 0;
  while (start <= t.size()) {
    size_t end = t.find(u'/', start);
    if (end == std::u16string::npos) end = t.size();
    std::u16string seg = t.substr(start, end - start);
    if (seg == u"..") {
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!seg.empty() && seg != u".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  out->clear();
  for (const std::u16string &seg : segments) *out += u"/" + seg;
  return staysInPackage(*out);
}

bool blank(const std::string &t) { return t.find_first_not_of(" \t\r\n") == std::string::npos; }

long XMLCALL getError(void *data) { return static_cast<Ssml_Save_Context *>(data)->error; }

}  // namespace

// Helpers shared by the part writers.

std::string ssml_save::utf8(const char16_t *s) {
  if (s == nullptr) return {};
  char *p = Ustring_unicodeToUtf8(s);
  if (p == nullptr) throw std::bad_alloc();
  std::string out(p);
  Pal_Mem_free(p);
  return out;
}

std::u16string ssml_save::utf16(const char *s) {
  if (s == nullptr) return {};
  char16_t *p = Ustring_utf8ToUnicode(s);
  if (p == nullptr) throw std::bad_alloc();
  std::u16string out(p);
  Pal_Mem_free(p);
  return out;
}

const char *ssml_save::localName(const char *name) {
  const char *colon = std::strrchr(name, ':');
  const char *space = std::strrchr(name, ' ');
  const char *cut = colon > space ? colon : space;
  return cut != nullptr ? cut + 1 : name;
}

const char *ssml_save::attributeOf(const char **atts, const char *name) {
  for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
  return nullptr;
}

std::string ssml_save::argbOf(uint32_t colour) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", (colour >> 24) & 0xFF, colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

long ssml_save::flushText(Ssml_Save_Context *save) {
  std::string &text = save->echo.text;
  long err = 0;
  if (!text.empty() && !(save->echo.dropBlankText && blank(text)))
    err = XmlWriter_characters(save->writer, text.data(), text.size());
  text.clear();
  return err;
}

long ssml_save::copyPartBytes(Ssml_Save_Context *save, const char16_t *name) {
  // The bytes are streamed rather than copied as a stored member, so that a member stored under another
  // spelling of the name is written under the part's name.
  Opc_Part *in = nullptr;
  long err = Opc_Part_open(save->source, name, &in);
  if (err != 0) return err == Opc_Err_NoSuchPart ? 0 : err;
  Opc_Part *out = nullptr;
  err = Opc_Part_create(save->package, name, &out);
  std::vector<char> buffer(16384);
  while (err == 0) {
    size_t got = 0;
    err = Opc_Part_read(in, buffer.data(), buffer.size(), &got);
    if (err != 0 || got == 0) break;
    err = Opc_Part_write(out, buffer.data(), got);
  }
  long e = out != nullptr ? Opc_Part_close(out) : 0;
  if (err == 0) err = e;
  Opc_Part_close(in);
  char16_t *type = nullptr;
  if (err == 0 && Opc_getContentType(save->source, name, &type) == 0 && type != nullptr)
    err = Opc_addContentType(save->package, Opc_ContentType_Override, type, name);
  Pal_Mem_free(type);
  return err;
}

namespace {

long copyRelsPart(Ssml_Save_Context *save, const char16_t *name) {
  char16_t *relsName = nullptr;
  long err = Opc_resolveRelsPartName(name, &relsName);
  if (err == 0) err = copyPartBytes(save, relsName);
  Pal_Mem_free(relsName);
  return err;
}

}  // namespace

long ssml_save::copyRaw(Ssml_Save_Context *save, const char16_t *name) {
  long err = copyPartBytes(save, name);
  if (err == 0) err = copyRelsPart(save, name);
  return err;
}

bool ssml_save::wellFormed(Ssml_Save_Context *save, const char16_t *name) {
  XML_Parser parser = nullptr;
  if (Ooxml_Parser_create(nullptr, nullptr, &parser) != 0) return false;
  long err = Ooxml_Parser_parse(save->source, parser, name, nullptr);
  Ooxml_Parser_destroy(parser);
  return err == 0;
}

// The services of the part writers.

long Ssml_Save_createPart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr || partName == nullptr) return Ssml_Save_Err_BadArgument;
  long err = Opc_Part_create(save->package, partName, &save->part);
  if (err != 0) return err;
  err = XmlWriter_createFromOpcPart(save->ctx, save->part, &save->writer);
  if (err == 0) err = XmlWriter_startDocument(save->writer, "1.0", "UTF-8", "yes");
  if (err != 0) {
    XmlWriter_destroy(save->writer);
    save->writer = nullptr;
    Opc_Part_close(save->part);
    save->part = nullptr;
  }
  return err;
}

long Ssml_Save_closePart(Ssml_Save_Context *save) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  long err = XmlWriter_endDocument(save->writer);
  long e = XmlWriter_destroy(save->writer);
  if (err == 0) err = e;
  save->writer = nullptr;
  e = save->part != nullptr ? Opc_Part_close(save->part) : 0;
  if (err == 0) err = e;
  save->part = nullptr;
  return err;
}

long Ssml_Save_startElement(Ssml_Save_Context *save, const char *name, const char **attributes) {
  if (save == nullptr || name == nullptr) return Ssml_Save_Err_BadArgument;
  long err = XmlWriter_startElement(save->writer, name);
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i][0] != '\0' &&
                  attributes[i + 1] != nullptr;
       i += 2)
    err = XmlWriter_attribute(save->writer, attributes[i], attributes[i + 1]);
  return err;
}

long Ssml_Save_endElement(Ssml_Save_Context *save) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  long err = flushText(save);
  if (err == 0) err = XmlWriter_endElement(save->writer);
  return err;
}

void XMLCALL Ssml_Save_charDataHandler(void *data, const XML_Char *text, int length) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save == nullptr || save->error != 0 || save->echo.skipFrom != 0 || text == nullptr || length <= 0) return;
  try {
    if (save->echo.capture != 0)
      save->echo.captured.append(text, static_cast<size_t>(length));
    else
      save->echo.text.append(text, static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    save->error = Ssml_Save_Err_NoMemory;
  }
}

long Ssml_Save_addWorkbookRel(Ssml_Save_Context *save, const char16_t *type, const char *target, Opc_Rel **rel) {
  if (save == nullptr || type == nullptr || target == nullptr || save->workbookRels == nullptr)
    return Ssml_Save_Err_BadArgument;
  char16_t *wide = Ustring_utf8ToUnicode(target);
  if (wide == nullptr) return Ssml_Save_Err_NoMemory;
  long err = Opc_Rels_addRel(save->workbookRels, wide, type, Opc_TargetMode_Internal, nullptr, rel);
  Pal_Mem_free(wide);
  return err;
}

long Ssml_Save_addContentType(Ssml_Save_Context *save, const char16_t *partName, const char *contentType) {
  if (save == nullptr || partName == nullptr || contentType == nullptr) return Ssml_Save_Err_BadArgument;
  char16_t *type = nullptr;
  if (save->source != nullptr) Opc_getContentType(save->source, partName, &type);
  // The source's own type (a macro-enabled workbook's, say) unless it only knew the part as XML.
  if (type != nullptr && std::u16string_view(type) == u"application/xml") {
    Pal_Mem_free(type);
    type = nullptr;
  }
  long err;
  if (type != nullptr) {
    err = Opc_addContentType(save->package, Opc_ContentType_Override, type, partName);
    Pal_Mem_free(type);
    return err;
  }
  char *name = Ustring_unicodeToUtf8(partName);
  if (name == nullptr) return Ssml_Save_Err_NoMemory;
  err = Opc_addContentTypeAsUtf8(save->package, Opc_ContentType_Override, contentType, name);
  Pal_Mem_free(name);
  return err;
}

long Ssml_Save_getNsPrefix(const char **attributes, const char *uri, char **prefix, size_t *length) {
  if (attributes == nullptr || uri == nullptr || prefix == nullptr || length == nullptr)
    return Ssml_Save_Err_BadArgument;
  *prefix = nullptr;
  *length = 0;
  for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr && attributes[i + 1][0] != '\0'; i += 2) {
    const char *colon = std::strchr(attributes[i], ':');
    if (colon == nullptr || std::strncmp(attributes[i], "xmlns:", 6) != 0 || std::strcmp(attributes[i + 1], uri) != 0)
      continue;
    size_t n = std::strlen(colon + 1);
    *prefix = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (*prefix == nullptr) return Ssml_Save_Err_NoMemory;
    std::memcpy(*prefix, colon + 1, n + 1);
    *length = n;
    return 0;
  }
  return 0;
}

char *Ssml_Save_createElement(const char *prefix, const char *name) {
  if (prefix == nullptr || name == nullptr) return nullptr;
  size_t a = std::strlen(prefix), b = std::strlen(name);
  auto *out = static_cast<char *>(Pal_Mem_malloc(a + b + 2));
  if (out == nullptr) return nullptr;
  std::memcpy(out, prefix, a);
  out[a] = ':';
  std::memcpy(out + a + 1, name, b + 1);
  return out;
}

long Ssml_Save_parsePart(Ssml_Save_Context *save, const char16_t *partName, Ssml_Save_InstallFn install) {
  if (save == nullptr || partName == nullptr || install == nullptr || save->source == nullptr)
    return Ssml_Save_Err_BadArgument;
  XML_Parser parser = nullptr;
  // Names arrive as written, so that an echoed element keeps its prefix.
  long err = Ooxml_Parser_create(save, nullptr, &parser);
  if (err != 0) return err;
  save->echo = Echo{};
  install(parser);
  err = Ooxml_Parser_parse(save->source, parser, partName, getError);
  Ooxml_Parser_destroy(parser);
  if (err == 0) err = save->error;
  return err;
}

// The driver.

namespace {

bool inPartsList(Ssml_Save_Context *save, const std::u16string &name) {
  for (const PartNode &p : save->parts)
    if (p.name == name) return true;
  return false;
}

KeptSheet *keptSheetOf(Ssml_Save_Context *save, const char16_t *relId) {
  for (KeptSheet &k : save->keptSheets)
    if (utf16(k.relId.c_str()) == relId) return &k;
  return nullptr;
}

// The part's relationships: internal targets join the parts list; the workbook's own go into the new
// workbook relationship set with their Ids, and its sheets' targets name the save-list nodes' parts.
long walkRels(Ssml_Save_Context *save, const char16_t *partName, bool isWorkbook) {
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(save->source, partName, &rels);
  if (err != 0 || rels == nullptr) return partName == nullptr ? (err != 0 ? err : Opc_Err_NoSuchPart) : 0;
  std::vector<std::string> keptRelIds;
  Opc_Rel *rel = nullptr;
  while (err == 0 && Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
    int32_t kind = Ssml_Rels_getType(Opc_Rel_getType(rel));
    bool internal = Opc_Rel_getMode(rel) == Opc_TargetMode_Internal;
    std::u16string target;
    if (internal) {
      // A target that leaves the package is not followed, and the relationship to it is not kept.
      if (!resolveTarget(partName, Opc_Rel_getTarget(rel), &target)) continue;
      // The package layer's name, with escapes decoded, is the part's name.
      char16_t *abs = nullptr;
      if (Ooxml_Opc_getAbsoluteRelTarget(rel, &abs) == 0 && abs != nullptr) target = abs;
      Pal_Mem_free(abs);
      if (!staysInPackage(target)) continue;
    }
    KeptSheet *kept = isWorkbook ? keptSheetOf(save, Opc_Rel_getId(rel)) : nullptr;
    if (isWorkbook && (kind == Ssml_Rel_Worksheet || kind == Ssml_Rel_Chartsheet)) {
      SaveNode *node = nullptr;
      for (SaveNode &n : save->saveList)
        if (n.relId == Opc_Rel_getId(rel)) node = &n;
      if (node != nullptr) {
        node->partName = target;
      } else if (kept != nullptr && !kept->numberedId && internal) {
        // A sheet the import passed over for its id is copied as it stands.
        save->keptParts.push_back(target);
      } else {
        // A sheet deleted from the workbook loses its relationship with its part.
        continue;
      }
    }
    if (kept != nullptr && internal) keptRelIds.push_back(kept->relId);
    if (internal && !inPartsList(save, target)) save->parts.push_back({target, kind, save->currentSheet});
    if (!isWorkbook || kind == Ssml_Rel_CalcChain) continue;
    err = Opc_Rels_addRelWithId(save->workbookRels, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel), Opc_Rel_getType(rel),
                                Opc_Rel_getMode(rel), nullptr, nullptr);
  }
  Opc_Rels_close(rels);
  if (isWorkbook) {
    // Passed-over entries whose relationship leads to no part of the package are not written again.
    std::vector<KeptSheet> kept;
    for (KeptSheet &k : save->keptSheets)
      for (const std::string &id : keptRelIds)
        if (id == k.relId) {
          kept.push_back(k);
          break;
        }
    save->keptSheets.swap(kept);
  }
  return err;
}

bool isKeptPart(Ssml_Save_Context *save, const std::u16string &name) {
  for (const std::u16string &p : save->keptParts)
    if (p == name) return true;
  return false;
}

// The grid whose comment objects the comments and legacy drawing of the current sheet name.
bool currentGrid(Ssml_Save_Context *save) {
  return save->currentSheet != nullptr && save->currentSheet->kind == CompactTable_Sheet_Grid &&
         save->currentSheet->content.table != nullptr;
}

long processPart(Ssml_Save_Context *save, const PartNode &node, std::u16string *workbookName) {
  save->currentSheet = node.sheet;
  const char16_t *name = node.name.c_str();
  long err = 0;
  bool walk = true;
  switch (node.kind) {
    case Ssml_Rel_CalcChain:
      break;
    case Ssml_Rel_OfficeDocument:
      *workbookName = node.name;
      save->workbookName = node.name;
      err = Ssml_Save_Workbook_parsePart(save, name);
      if (err == 0) err = Opc_Rels_create(save->package, name, &save->workbookRels);
      if (err == 0) err = walkRels(save, name, true);
      return err;
    case Ssml_Rel_SharedStrings: {
      int written = 0;
      if (CompactTable_SharedString_getNumber(save->workbook) > 0) {
        err = Ssml_Save_Sst_savePart(save, name, &written);
        if (err == 0) err = Ssml_Save_addContentType(save, name, kSstContentType);
      } else {
        err = copyRaw(save, name);
      }
      save->sharedStringsWritten = 1;
      walk = false;
      break;
    }
    case Ssml_Rel_Styles:
      err = Ssml_Save_Stylesheet_savePart(save, name);
      if (err == 0) err = Ssml_Save_addContentType(save, name, kStylesContentType);
      save->stylesWritten = 1;
      walk = false;
      break;
    case Ssml_Rel_Comments:
      // Without the sheet's grid no comment could be found again, and none is dropped for that.
      if (currentGrid(save) && wellFormed(save, name)) {
        err = Ssml_Save_Comments_savePart(save, name);
        if (err == 0) err = Ssml_Save_addContentType(save, name, kCommentsContentType);
      } else {
        err = copyRaw(save, name);
      }
      walk = false;
      break;
    case Ssml_Rel_VmlDrawing:
      // A drawing that is not well-formed, which the import passed over too, is kept as it stands.
      if (currentGrid(save) && wellFormed(save, name)) {
        err = Ssml_Save_Vml_savePart(save, name);
        if (err == 0) err = Ssml_Save_addContentType(save, name, kVmlContentType);
      } else {
        err = copyPartBytes(save, name);
      }
      if (err == 0) err = copyRelsPart(save, name);
      break;
    case Ssml_Rel_Worksheet:
    case Ssml_Rel_Chartsheet: {
      SaveNode *owner = nullptr;
      for (SaveNode &n : save->saveList)
        if (n.partName == node.name) owner = &n;
      if (owner == nullptr && !isKeptPart(save, node.name)) return 0;  // a deleted sheet: nothing it alone reaches
      save->currentSheet = owner != nullptr ? owner->sheet : nullptr;
      // A worksheet part that is not well-formed, which the import could not have read either, stays as it is.
      if (node.kind == Ssml_Rel_Worksheet && owner != nullptr && currentGrid(save) && wellFormed(save, name)) {
        err = Ssml_Save_Worksheet_savePart(save, name);
        if (err == 0) err = Ssml_Save_addContentType(save, name, kWorksheetContentType);
        if (err == 0) err = copyRelsPart(save, name);
      } else {
        err = copyRaw(save, name);
      }
      break;
    }
    case Ssml_Rel_Chart: {
      // A chart part that no chart object of the document was read from is kept as it stands.
      int found = 0;
      if (wellFormed(save, name)) err = Ssml_Save_Chart_savePart(save, name, &found);
      if (err == 0 && found) err = Ssml_Save_addContentType(save, name, kChartContentType);
      if (err == 0) err = found ? copyRelsPart(save, name) : copyRaw(save, name);
      break;
    }
    case Ssml_Rel_Table:
    case Ssml_Rel_PivotTable: {
      const bool pivot = node.kind == Ssml_Rel_PivotTable;
      if (currentGrid(save) && wellFormed(save, name)) {
        err = Ssml_Save_Table_savePart(save, name, pivot ? 1 : 0);
        if (err == 0) err = Ssml_Save_addContentType(save, name, pivot ? kPivotContentType : kTableContentType);
        if (err == 0) err = copyRelsPart(save, name);
      } else {
        err = copyRaw(save, name);
      }
      break;
    }
    default:
      err = copyRaw(save, name);
      break;
  }
  if (err == 0 && walk) err = walkRels(save, name, false);
  return err;
}

long processOriginalFile(Ssml_Save_Context *save) {
  long err = walkRels(save, nullptr, false);
  std::u16string workbookName;
  // The list grows while it is walked.
  for (size_t i = 0; err == 0 && i < save->parts.size(); i++) {
    PartNode node = save->parts[i];
    err = processPart(save, node, &workbookName);
  }
  if (err == 0 && workbookName.empty()) err = Ooxml_Opc_Err_NoMainPart;
  // The worksheets the source does not have are written from their grids.
  if (err == 0) err = Ssml_Save_Worksheet_saveUnprocessed(save);
  // A chart sheet the source does not have has nothing to be written from.
  for (const SaveNode &n : save->saveList)
    if (err == 0 && (n.partName.empty() || n.relId.empty())) err = Ssml_Save_Err_SheetNotWritable;
  if (err == 0) Ssml_Save_Worksheet_finishNames(save);
  // The rewritten comments name the current cells, which a later save finds them by.
  for (const SaveNode &n : save->saveList)
    if (err == 0 && n.sheet->kind == CompactTable_Sheet_Grid && n.sheet->content.table != nullptr)
      Ssml_AttachedObj_Comments_update(n.sheet->content.table);
  if (err == 0) err = Ssml_Save_Workbook_savePart(save, workbookName.c_str());
  return err;
}

long saveWithoutOriginal(Ssml_Save_Context *save) {
  long err = Opc_Rels_create(save->package, Ssml_Save_Workbook_getDefaultName(), &save->workbookRels);
  if (err == 0) err = Ssml_Save_Worksheet_savePart(save, nullptr);
  for (const SaveNode &n : save->saveList)
    if (err == 0 && (n.partName.empty() || n.relId.empty())) err = Ssml_Save_Err_SheetNotWritable;
  if (err == 0) err = Ssml_Save_Workbook_savePart(save, nullptr);
  return err;
}

long addPackageRels(Ssml_Save_Context *save) {
  if (save->source != nullptr) return copyRelsPart(save, u"/");
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_create(save->package, nullptr, &rels);
  if (err == 0) err = Opc_Rels_addRelWithId(rels, u"rId1", u"xl/workbook.xml", kOfficeDocumentType,
                                            Opc_TargetMode_Internal, nullptr, nullptr);
  long e = rels != nullptr ? Opc_Rels_close(rels) : 0;
  return err != 0 ? err : e;
}

// The source package: a remote file through the cached open, an encrypted one through its container. With
// no source password a source that cannot be opened is no error: the model alone is written.
long openOriginalFile(Ssml_Save_Context *save) {
  Url *url = nullptr;
  if (Edr_getSourceUrl(save->document, &url) != 0 || url == nullptr) return 0;
  uint32_t granted = 0;
  File *file = nullptr;
  long err = File_isRemoteUrl(save->ctx, url)
                 ? File_openCached(url, kSourceAccess, &file, &granted, save->ctx,
                                   reinterpret_cast<void *>(Edr_progressCallback), Edr_getId(save->document), 0)
                 : File_open(url, kSourceAccess, &file, &granted, save->ctx);
  if (err == 0 && save->sourcePassword != nullptr) {
    // The container takes the file over, and the package is read from its decrypted bytes; its parameters
    // are the template of an encrypted save.
    err = OoxmlCrypt_openFile(save->ctx, file, &save->templateCrypt);
    file = nullptr;
    if (err == 0) err = OoxmlCrypt_tryPassword(save->templateCrypt, save->sourcePassword);
    if (err == 0) {
      save->boundSource = Url_copy(url);
      if (save->boundSource == nullptr) err = Ssml_Save_Err_NoMemory;
    }
    if (err == 0) {
      Url_setArchiveInfo(save->boundSource, reinterpret_cast<Url_ArchiveInfo *>(save->templateCrypt));
      err = File_open(save->boundSource, kSourceAccess, &file, &granted, save->ctx);
    }
  } else if (err == 0 && save->destinationPassword != nullptr) {
    err = OoxmlCrypt_openGenericSource(save->ctx, &save->templateCrypt);
  }
  Url_destroy(url);
  if (err == 0) err = Opc_createFromFile(save->ctx, file, Opc_Flag_Read, &save->source);
  if (err == 0) {
    save->sourceFile = file;
    return 0;
  }
  save->source = nullptr;
  if (file != nullptr) File_close(file);
  if (save->sourcePassword != nullptr) return err;
  // The built-in template serves the destination password all the same.
  if (save->destinationPassword != nullptr && save->templateCrypt == nullptr)
    return OoxmlCrypt_openGenericSource(save->ctx, &save->templateCrypt);
  return 0;
}

// The destination, inside an encrypting container when a destination password is set.
long openDestination(Ssml_Save_Context *save) {
  uint32_t granted = 0;
  File *file = nullptr;
  long err = File_open(save->destination, kDestinationAccess, &file, &granted, save->ctx);
  if (err != 0) return err;
  if (save->destinationPassword == nullptr) {
    save->destinationFile = file;
    return 0;
  }
  err = OoxmlCrypt_openFile(save->ctx, file, &save->writerCrypt);
  if (err == 0) err = OoxmlCrypt_setPassword(save->templateCrypt, save->writerCrypt, save->destinationPassword);
  if (err == 0) {
    save->boundDestination = Url_copy(save->destination);
    if (save->boundDestination == nullptr) err = Ssml_Save_Err_NoMemory;
  }
  if (err == 0) {
    Url_setArchiveInfo(save->boundDestination, reinterpret_cast<Url_ArchiveInfo *>(save->writerCrypt));
    err = File_open(save->boundDestination, kDestinationAccess, &save->destinationFile, &granted, save->ctx);
  }
  return err;
}

long runSave(Ssml_Save_Context *save) {
  for (CompactTable_Worksheet *s = save->workbook->sheets; s != nullptr; s = s->next)
    if (s->kind == CompactTable_Sheet_Grid || s->kind == CompactTable_Sheet_Chart) save->saveList.push_back({s, {}, {}});
  long err = Edr_getSourcePassword(save->document, &save->sourcePassword);
  if (err == 0) err = Edr_getDestPassword(save->document, &save->destinationPassword);
  if (err == 0) err = openOriginalFile(save);
  if (err == 0) err = openDestination(save);
  if (err == 0) err = Opc_createFromFile(save->ctx, save->destinationFile, Opc_Flag_Write, &save->package);
  if (err == 0) err = save->source != nullptr ? processOriginalFile(save) : saveWithoutOriginal(save);
  if (err == 0 && !save->sharedStringsWritten) {
    int written = 0;
    err = Ssml_Save_Sst_savePart(save, nullptr, &written);
  }
  if (err == 0 && !save->stylesWritten) err = Ssml_Save_Stylesheet_savePart(save, nullptr);
  if (err == 0) err = addPackageRels(save);
  return err;
}

void wipe(char *password) {
  if (password != nullptr) Edr_Password_destroy(password);
}

// Closes what the save opened; with all gone well an encrypted destination is written out. The first error.
long finish(Ssml_Save_Context *save, long err) {
  if (save->writer != nullptr) Ssml_Save_closePart(save);
  if (save->source != nullptr) Opc_destroy(save->source);
  if (save->sourceFile != nullptr) File_close(save->sourceFile);
  long e = save->workbookRels != nullptr ? Opc_Rels_close(save->workbookRels) : 0;
  if (err == 0) err = e;
  // Destroying the package writes its content types and central directory.
  e = save->package != nullptr ? Opc_destroy(save->package) : 0;
  if (err == 0) err = e;
  e = save->destinationFile != nullptr ? File_close(save->destinationFile) : 0;
  if (err == 0) err = e;
  if (err == 0 && save->writerCrypt != nullptr) err = OoxmlCrypt_writeDocument(save->templateCrypt, save->writerCrypt);
  OoxmlCrypt_closeFile(save->writerCrypt);
  OoxmlCrypt_closeFile(save->templateCrypt);
  Url_destroy(save->boundSource);
  Url_destroy(save->boundDestination);
  wipe(save->sourcePassword);
  wipe(save->destinationPassword);
  return err;
}

}  // namespace

long Ssml_Save_saveAsCallback(WenaxContext *ctx, Edr *document, const Url *url) {
  if (ctx == nullptr || document == nullptr || url == nullptr) return Ssml_Save_Err_BadArgument;
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
  CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(document);
  if (workbook == nullptr) {
    Edr_readUnlockDocument(document);
    return Ssml_Save_Err_NoWorkbook;
  }
  Ssml_Save_Context *save = new (std::nothrow) Ssml_Save_Context;
  if (save == nullptr) {
    Edr_readUnlockDocument(document);
    return Ssml_Save_Err_NoMemory;
  }
  save->ctx = ctx;
  save->document = document;
  save->destination = url;
  save->workbook = workbook;
  // Saving over the source writes beside it and replaces it only when all went well: the source is read
  // while the new package is written, and a failed save leaves it as it was.
  // The source is told by the file itself, however the target spells it; the file written beside it has a
  // name of its own, so that nothing else beside the source is overwritten or removed.
  Url *source = nullptr;
  if (Edr_getSourceUrl(document, &source) == 0 && source != nullptr) {
    char *sourcePath = File_localPathUtf8(ctx, source);
    char *targetPath = File_localPathUtf8(ctx, url);
    const bool onto = Url_cmp(source, url, Url_Segment_All) == 0 || File_pathsNameOneFile(sourcePath, targetPath);
    if (onto && targetPath != nullptr) {
      char *besidePath = nullptr;
      err = File_makeTemporaryBeside(targetPath, File_Err_Write, &besidePath, &save->beside);
      Pal_Mem_free(besidePath);
      save->destination = save->beside;
    } else if (onto) {
      // A source that is no local file is written beside itself under the same name with a suffix.
      char16_t *text = Url_toString(url, Url_Segment_All);
      if (text != nullptr) {
        std::u16string besideText = std::u16string(text) + u".saving";
        save->beside = Url_create(besideText.c_str());
      }
      Pal_Mem_free(text);
      if (save->beside == nullptr) err = Ssml_Save_Err_NoMemory;
      save->destination = save->beside;
    }
    Pal_Mem_free(sourcePath);
    Pal_Mem_free(targetPath);
  }
  Url_destroy(source);
  try {
    if (err == 0) err = runSave(save);
  } catch (const std::bad_alloc &) {
    err = Ssml_Save_Err_NoMemory;
  }
  err = finish(save, err);
  if (save->beside != nullptr) {
    if (err == 0) err = File_rename(ctx, save->beside, url);
    if (err != 0) File_delete(ctx, save->beside);
    Url_destroy(save->beside);
  }
  delete save;
  Edr_readUnlockDocument(document);
  return err;
}

long Ssml_Save_install(Edr *document) { return Edr_setSaveAsCallback(document, Ssml_Save_saveAsCallback); }
