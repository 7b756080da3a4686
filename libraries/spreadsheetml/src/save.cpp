// The XLSX save driver, the shared-strings writer and the workbook part's reader and writer.
#include "spreadsheetml/save.h"

#include <expat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/save.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/file.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "spreadsheetml/utils.h"
#include "ssheet/palette.h"
#include "text/utf8.h"
#include "url/url.h"
#include "xml/xml_writer.h"

namespace {

constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char16_t *kSharedStringsType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char16_t *kOfficeDocumentType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char *kWorkbookContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char *kSstContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

struct SaveNode {
  CompactTable_Worksheet *sheet;
  std::u16string relId;
  std::u16string partName;
};

struct PartNode {
  std::u16string name;
  int32_t kind;
  CompactTable_Worksheet *sheet;
};

// Attributes of a source element kept to be written again: name and value pairs in source order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct PivotCache {
  std::string cacheId;
  std::string relId;
};

std::string utf8(const char16_t *s) {
  if (s == nullptr) return {};
  char *p = Ustring_unicodeToUtf8(s);
  if (p == nullptr) throw std::bad_alloc();
  std::string out(p);
  Pal_Mem_free(p);
  return out;
}

std::u16string utf16(const char *s) {
  if (s == nullptr) return {};
  char16_t *p = Ustring_utf8ToUnicode(s);
  if (p == nullptr) throw std::bad_alloc();
  std::u16string out(p);
  Pal_Mem_free(p);
  return out;
}

// The attributes in no namespace; the parser gives names in a namespace as the URI, a space and the local name.
Attributes attributesOf(const char **atts) {
  Attributes out;
  for (int i = 0; atts != nullptr && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    if (std::strchr(atts[i], ' ') == nullptr) out.emplace_back(atts[i], atts[i + 1]);
  return out;
}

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

}  // namespace

struct Ssml_Save_Context {
  long error = 0;
  Edr *document = nullptr;
  WenaxContext *ctx = nullptr;
  Opc *source = nullptr;
  Opc *package = nullptr;
  Opc_Rels *workbookRels = nullptr;
  File *sourceFile = nullptr;
  File *destinationFile = nullptr;
  const Url *destination = nullptr;  // where the package is written: beside the source when saving over it
  Url *beside = nullptr;
  CompactTable_Workbook *workbook = nullptr;
  std::vector<Attributes> workbookViews;
  CompactTable_Worksheet *currentSheet = nullptr;
  int sharedStringsWritten = 0;
  int stylesWritten = 0;
  std::vector<SaveNode> saveList;
  std::vector<PartNode> parts;
  Attributes workbookPr;
  Attributes calcPr;
  bool workbookPrSeen = false;
  bool calcPrSeen = false;
  std::vector<PivotCache> pivotCaches;  // newest first
  Opc_Part *part = nullptr;
  XmlWriter *writer = nullptr;
};

namespace {

long createPart(Ssml_Save_Context *save, const char16_t *name) {
  long err = Opc_Part_create(save->package, name, &save->part);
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

long closePart(Ssml_Save_Context *save) {
  long err = XmlWriter_endDocument(save->writer);
  long e = XmlWriter_destroy(save->writer);
  if (err == 0) err = e;
  save->writer = nullptr;
  e = Opc_Part_close(save->part);
  if (err == 0) err = e;
  save->part = nullptr;
  return err;
}

long addContentType(Ssml_Save_Context *save, const char16_t *name, const char *fallback) {
  char16_t *type = nullptr;
  if (save->source != nullptr) Opc_getContentType(save->source, name, &type);
  long err;
  if (type != nullptr) {
    err = Opc_addContentType(save->package, Opc_ContentType_Override, type, name);
    Pal_Mem_free(type);
  } else {
    err = Opc_addContentTypeAsUtf8(save->package, Opc_ContentType_Override, fallback, utf8(name).c_str());
  }
  return err;
}

bool inPartsList(Ssml_Save_Context *save, const std::u16string &name) {
  for (const PartNode &p : save->parts)
    if (p.name == name) return true;
  return false;
}

// The part's relationships: internal targets join the parts list; the workbook's own go into the new
// workbook relationship set with their Ids, and its sheets' targets name the save-list nodes' parts.
long walkRels(Ssml_Save_Context *save, const char16_t *partName, bool isWorkbook) {
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(save->source, partName, &rels);
  if (err != 0 || rels == nullptr) return partName == nullptr ? (err != 0 ? err : Opc_Err_NoSuchPart) : 0;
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
      if (!inPartsList(save, target)) save->parts.push_back({target, kind, save->currentSheet});
    }
    if (!isWorkbook || kind == Ssml_Rel_CalcChain) continue;
    if (kind == Ssml_Rel_Worksheet || kind == Ssml_Rel_Chartsheet) {
      SaveNode *node = nullptr;
      for (SaveNode &n : save->saveList)
        if (n.relId == Opc_Rel_getId(rel)) node = &n;
      // A sheet deleted from the workbook loses its relationship with its part.
      if (node == nullptr) continue;
      node->partName = target;
    }
    err = Opc_Rels_addRelWithId(save->workbookRels, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel), Opc_Rel_getType(rel),
                                Opc_Rel_getMode(rel), nullptr, nullptr);
  }
  Opc_Rels_close(rels);
  return err;
}

// The part's bytes under its own name, with its content type; a part the source does not have is no error.
// The bytes are streamed rather than copied as a stored member, so that a member stored under another
// spelling of the name is written under the part's name.
long copyPartBytes(Ssml_Save_Context *save, const char16_t *name) {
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

// The part and its relationship part, as they are.
long copyRaw(Ssml_Save_Context *save, const char16_t *name) {
  long err = copyPartBytes(save, name);
  char16_t *relsName = nullptr;
  if (err == 0) err = Opc_resolveRelsPartName(name, &relsName);
  if (err == 0) err = copyPartBytes(save, relsName);
  Pal_Mem_free(relsName);
  return err;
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
      err = Ssml_Save_Workbook_parsePart(save, name);
      if (err == 0) err = Opc_Rels_create(save->package, name, &save->workbookRels);
      if (err == 0) err = walkRels(save, name, true);
      return err;
    case Ssml_Rel_SharedStrings: {
      int written = 0;
      if (CompactTable_SharedString_getNumber(save->workbook) > 0) {
        err = Ssml_Save_Sst_savePart(save, name, &written);
        if (err == 0) err = addContentType(save, name, kSstContentType);
      } else {
        err = copyRaw(save, name);
      }
      save->sharedStringsWritten = 1;
      walk = false;
      break;
    }
    case Ssml_Rel_Styles:
      // Written again with the workbook's formats once that writer exists; the source's styles still
      // describe every cell the raw sheets carry.
      err = copyRaw(save, name);
      save->stylesWritten = 1;
      walk = false;
      break;
    case Ssml_Rel_Worksheet:
    case Ssml_Rel_Chartsheet: {
      SaveNode *owner = nullptr;
      for (SaveNode &n : save->saveList)
        if (n.partName == node.name) owner = &n;
      if (owner == nullptr) return 0;  // a deleted sheet: nothing it alone reaches is written
      save->currentSheet = owner->sheet;
      err = copyRaw(save, name);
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
  if (err == 0) err = Ssml_Save_Workbook_savePart(save, workbookName.c_str());
  return err;
}

long saveWithoutOriginal(Ssml_Save_Context *save) {
  long err = Opc_Rels_create(save->package, Ssml_Save_Workbook_getDefaultName(), &save->workbookRels);
  if (err == 0) err = Ssml_Save_Workbook_savePart(save, nullptr);
  return err;
}

long addPackageRels(Ssml_Save_Context *save) {
  if (save->source != nullptr) {
    char16_t *relsName = nullptr;
    long err = Opc_resolveRelsPartName(u"/", &relsName);
    if (err == 0) err = copyPartBytes(save, relsName);
    Pal_Mem_free(relsName);
    return err;
  }
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_create(save->package, nullptr, &rels);
  if (err == 0) err = Opc_Rels_addRelWithId(rels, u"rId1", u"xl/workbook.xml", kOfficeDocumentType,
                                            Opc_TargetMode_Internal, nullptr, nullptr);
  long e = rels != nullptr ? Opc_Rels_close(rels) : 0;
  return err != 0 ? err : e;
}

long openOriginalFile(Ssml_Save_Context *save) {
  Url *url = nullptr;
  if (Edr_getSourceUrl(save->document, &url) != 0 || url == nullptr) return 0;
  uint32_t flags = 0;
  long err = File_open(url, File_Flag_Read | File_Flag_RandomAccess, &save->sourceFile, &flags, save->ctx);
  Url_destroy(url);
  if (err != 0) {
    // No source package to copy from: the model alone is written.
    save->sourceFile = nullptr;
    return 0;
  }
  err = Opc_createFromFile(save->ctx, save->sourceFile, Opc_Flag_Read, &save->source);
  if (err != 0) {
    File_close(save->sourceFile);
    save->sourceFile = nullptr;
    save->source = nullptr;
    return 0;
  }
  return 0;
}

long runSave(Ssml_Save_Context *save) {
  for (CompactTable_Worksheet *s = save->workbook->sheets; s != nullptr; s = s->next) save->saveList.push_back({s, {}, {}});
  long err = openOriginalFile(save);
  if (err != 0) return err;
  uint32_t flags = 0;
  err = File_open(save->destination, File_Flag_Truncate, &save->destinationFile, &flags, save->ctx);
  if (err == 0) err = Opc_createFromFile(save->ctx, save->destinationFile, Opc_Flag_Write, &save->package);
  if (err == 0) err = save->source != nullptr ? processOriginalFile(save) : saveWithoutOriginal(save);
  if (err == 0 && !save->sharedStringsWritten) {
    int written = 0;
    err = Ssml_Save_Sst_savePart(save, nullptr, &written);
  }
  if (err == 0) err = addPackageRels(save);
  return err;
}

}  // namespace

long Ssml_Save_saveAsCallback(WenaxContext *ctx, Edr *document, const Url *url) {
  if (ctx == nullptr || document == nullptr || url == nullptr) return Ssml_Save_Err_BadArgument;
  CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(document);
  if (workbook == nullptr) return Ssml_Save_Err_NoWorkbook;
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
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
  Url *source = nullptr;
  if (Edr_getSourceUrl(document, &source) == 0 && source != nullptr && Url_cmp(source, url, Url_Segment_All) == 0) {
    char16_t *text = Url_toString(url, Url_Segment_All);
    std::u16string besideText = text != nullptr ? std::u16string(text) + u".saving" : std::u16string();
    Pal_Mem_free(text);
    save->beside = besideText.empty() ? nullptr : Url_create(besideText.c_str());
    if (save->beside == nullptr) err = Ssml_Save_Err_NoMemory;
    save->destination = save->beside;
  }
  Url_destroy(source);
  try {
    if (err == 0) err = runSave(save);
  } catch (const std::bad_alloc &) {
    err = Ssml_Save_Err_NoMemory;
  }
  if (save->writer != nullptr) closePart(save);
  if (save->source != nullptr) Opc_destroy(save->source);
  if (save->sourceFile != nullptr) File_close(save->sourceFile);
  long e = save->workbookRels != nullptr ? Opc_Rels_close(save->workbookRels) : 0;
  if (err == 0) err = e;
  e = save->package != nullptr ? Opc_destroy(save->package) : 0;
  if (err == 0) err = e;
  e = save->destinationFile != nullptr ? File_close(save->destinationFile) : 0;
  if (err == 0) err = e;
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

// Font properties.

namespace {

std::string argb(const Edr_Style_Color &c) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.a, c.r, c.g, c.b);
  return text;
}

long element(XmlWriter *w, const char *name, const char *val) {
  long err = XmlWriter_startElement(w, name);
  if (err == 0 && val != nullptr) err = XmlWriter_attribute(w, "val", val);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The size in points from a length in 1/65536 inch, to the half point.
std::string points(int32_t length) {
  int64_t halves = (int64_t{length} * 144 + 32768) / 65536;
  std::string out = std::to_string(halves / 2);
  if (halves % 2 != 0) out += ".5";
  return out;
}

long writeFontProps(Ssml_Save_Context *save, const Edr_StyleRule *font, const char *nameElement) {
  XmlWriter *w = save->writer;
  long err = 0;
  auto keyword = [&](int32_t type) -> int32_t {
    const Edr_Style_Property *p = font != nullptr ? Edr_StyleRule_getProperty(font, type) : nullptr;
    return p != nullptr ? Edr_Style_getPropertyValue(p) : -1;
  };
  int32_t weight = keyword(Edr_Style_PropertyType_FontWeight);
  if (weight == Edr_Style_PropertyValue_700 || weight == Edr_Style_PropertyValue_Bold) err = element(w, "b", nullptr);
  if (err == 0 && keyword(Edr_Style_PropertyType_FontStyle) == Edr_Style_PropertyValue_Italic)
    err = element(w, "i", nullptr);
  int32_t underline = keyword(Edr_Style_PropertyType_WenaxUnderlineType);
  if (err == 0 && underline >= 0 && underline != Edr_Style_PropertyValue_Default &&
      underline != Edr_Style_PropertyValue_None) {
    const char *val = underline == Edr_Style_PropertyValue_Double             ? "double"
                      : underline == Edr_Style_PropertyValue_DoubleAccounting ? "doubleAccounting"
                      : underline == Edr_Style_PropertyValue_SingleAccounting ? "singleAccounting"
                                                                              : nullptr;
    err = element(w, "u", val);
  }
  if (err == 0 && keyword(Edr_Style_PropertyType_TextDecoration) == Edr_Style_PropertyValue_LineThrough)
    err = element(w, "strike", nullptr);
  int32_t vertical = keyword(Edr_Style_PropertyType_VerticalAlign);
  if (err == 0 && (vertical == Edr_Style_PropertyValue_Super || vertical == Edr_Style_PropertyValue_Sub))
    err = element(w, "vertAlign", vertical == Edr_Style_PropertyValue_Super ? "superscript" : "subscript");
  const Edr_Style_Property *size = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_FontSize) : nullptr;
  if (err == 0) err = element(w, "sz", size != nullptr ? points(Edr_Style_getPropertyLength(size)).c_str() : "11");
  const Edr_Style_Property *colour = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_Color) : nullptr;
  Edr_Style_Color c = colour != nullptr ? Edr_Style_getPropertyColor(colour)
                                        : SSheet_Colour_toStyle(SSheet_Palette_getDefaultColour(0));
  if (err == 0) err = XmlWriter_startElement(w, "color");
  if (err == 0) err = XmlWriter_attribute(w, "rgb", argb(c).c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  const Edr_Style_Property *family = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_FontFamily) : nullptr;
  // The property hands out a copy of its text.
  char16_t *name = family != nullptr ? Edr_Style_getPropertyString(family) : nullptr;
  std::string nameText;
  try {
    nameText = name != nullptr ? utf8(name) : "Calibri";
  } catch (const std::bad_alloc &) {
    Pal_Mem_free(name);
    return Ssml_Save_Err_NoMemory;
  }
  Pal_Mem_free(name);
  if (err == 0) err = element(w, nameElement != nullptr ? nameElement : "name", nameText.c_str());
  return err;
}

}  // namespace

long Ssml_Save_Stylesheet_writeFontProps(Ssml_Save_Context *save, int32_t font) {
  if (save == nullptr || save->writer == nullptr) return Ssml_Save_Err_BadArgument;
  const Edr_StyleRule *rule =
      font >= 0 && font < save->workbook->fontCount && save->workbook->fonts != nullptr ? save->workbook->fonts[font] : nullptr;
  return writeFontProps(save, rule, "rFont");
}

// Shared strings.

namespace {

bool needsPreserve(const std::string &t) {
  if (t.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return ws(t.front()) || ws(t.back());
}

long writeText(XmlWriter *w, const std::string &t) {
  long err = XmlWriter_startElement(w, "t");
  if (err == 0 && needsPreserve(t)) err = XmlWriter_attribute(w, "xml:space", "preserve");
  if (err == 0 && !t.empty()) err = XmlWriter_characters(w, t.data(), t.size());
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

}  // namespace

long Ssml_Save_Sst_savePart(Ssml_Save_Context *save, const char16_t *partName, int *written) {
  if (save == nullptr || written == nullptr) return Ssml_Save_Err_BadArgument;
  *written = 0;
  uint32_t count = CompactTable_SharedString_getNumber(save->workbook);
  if (count == 0) return 0;
  long err = 0;
  std::u16string name = partName != nullptr ? partName : u"/xl/sharedStrings.xml";
  if (partName == nullptr) {
    err = Opc_Rels_addRel(save->workbookRels, u"sharedStrings.xml", kSharedStringsType, Opc_TargetMode_Internal,
                          nullptr, nullptr);
    if (err == 0) err = Opc_addContentTypeAsUtf8(save->package, Opc_ContentType_Override, kSstContentType,
                                                 "/xl/sharedStrings.xml");
    if (err != 0) return err;
  }
  int64_t references = 0;
  for (uint32_t i = 0; i < count; i++) {
    const CompactTable_SharedString *e = CompactTable_SharedString_getEntry(save->workbook, static_cast<int32_t>(i));
    if (e != nullptr && e->referenceCount > 0) references += e->referenceCount;
  }
  err = createPart(save, name.c_str());
  if (err != 0) return err;
  XmlWriter *w = save->writer;
  err = XmlWriter_defaultNamespace(w, kMainNs);
  if (err == 0) err = XmlWriter_startElement(w, "sst");
  if (err == 0) err = XmlWriter_attribute(w, "count", std::to_string(references).c_str());
  if (err == 0) err = XmlWriter_attribute(w, "uniqueCount", std::to_string(count).c_str());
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
      size_t first = clamp(e->runs[0].position);
      if (first > 0) {
        err = XmlWriter_startElement(w, "r");
        if (err == 0) err = writeText(w, utf8(text.substr(0, first).c_str()));
        if (err == 0) err = XmlWriter_endElement(w);
      }
      for (uint16_t r = 0; err == 0 && r < e->runCount; r++) {
        size_t from = std::max(clamp(e->runs[r].position), first);
        size_t to = r + 1 < e->runCount ? std::max(clamp(e->runs[r + 1].position), from) : text.size();
        err = XmlWriter_startElement(w, "r");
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
  long e = closePart(save);
  if (err == 0) err = e;
  if (err == 0) *written = 1;
  return err;
}

// The workbook part.

namespace {

constexpr const char *kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

const char *localName(const char *name) {
  const char *space = std::strrchr(name, ' ');
  return space != nullptr ? space + 1 : name;
}

// The relationship Id among the attributes, whatever prefix the part bound to the namespace.
const char *relId(const char **atts) {
  for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
    const char *space = std::strrchr(atts[i], ' ');
    if (space == nullptr || std::strcmp(space + 1, "id") != 0) continue;
    std::string uri(atts[i], static_cast<size_t>(space - atts[i]));
    if (uri == kRelNs || uri == kStrictRelNs) return atts[i + 1];
  }
  return nullptr;
}

const char *attr(const char **atts, const char *name) {
  for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
    if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
  return nullptr;
}

void XMLCALL workbookStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0) return;
  try {
    const char *local = localName(name);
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
      if (id != nullptr && rid != nullptr) save->pivotCaches.insert(save->pivotCaches.begin(), {id, rid});
    } else if (std::strcmp(local, "sheet") == 0) {
      const char *sheetName = attr(atts, "name");
      const char *rid = relId(atts);
      if (sheetName == nullptr || rid == nullptr) return;
      std::u16string n = utf16(sheetName);
      for (SaveNode &node : save->saveList)
        if (node.sheet->name != nullptr && n == node.sheet->name) {
          node.relId = utf16(rid);
          break;
        }
    }
  } catch (const std::bad_alloc &) {
    save->error = Ssml_Save_Err_NoMemory;
  }
}

long getError(void *data) { return static_cast<Ssml_Save_Context *>(data)->error; }

long writeAttributes(XmlWriter *w, const Attributes &list) {
  long err = 0;
  for (const auto &a : list)
    if (err == 0) err = XmlWriter_attribute(w, a.first.c_str(), a.second.c_str());
  return err;
}

}  // namespace

long Ssml_Save_Workbook_parsePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr || partName == nullptr || save->source == nullptr) return Ssml_Save_Err_BadArgument;
  XML_Parser parser = nullptr;
  // With namespaces resolved: the part may bind the relationships namespace to any prefix.
  long err = Ooxml_Parser_create(save, " ", &parser);
  if (err != 0) return err;
  XML_SetStartElementHandler(parser, workbookStart);
  err = Ooxml_Parser_parse(save->source, parser, partName, getError);
  Ooxml_Parser_destroy(parser);
  if (err == 0) err = save->error;
  return err;
}

const char16_t *Ssml_Save_Workbook_getDefaultName(void) { return u"/xl/workbook.xml"; }

long Ssml_Save_Workbook_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  const char16_t *name = partName != nullptr ? partName : Ssml_Save_Workbook_getDefaultName();
  long err = createPart(save, name);
  if (err != 0) return err;
  XmlWriter *w = save->writer;
  err = addContentType(save, name, kWorkbookContentType);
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
  int32_t position = 0;
  for (CompactTable_Worksheet *s = save->workbook->sheets; err == 0 && s != nullptr; s = s->next) {
    position++;
    const SaveNode *node = nullptr;
    for (const SaveNode &n : save->saveList)
      if (n.sheet == s && !n.relId.empty() && !n.partName.empty()) node = &n;
    if (node == nullptr) continue;
    err = XmlWriter_startElement(w, "sheet");
    if (err == 0) err = XmlWriter_attribute(w, "name", utf8(s->name != nullptr ? s->name : u"").c_str());
    if (err == 0) err = XmlWriter_attribute(w, "sheetId", std::to_string(position).c_str());
    if (err == 0 && (s->visibility == 2 || s->visibility == 3))
      err = XmlWriter_attribute(w, "state", s->visibility == 2 ? "hidden" : "veryHidden");
    if (err == 0) err = XmlWriter_attributeNS(w, kRelNs, "id", utf8(node->relId.c_str()).c_str());
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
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
  long e = closePart(save);
  return err != 0 ? err : e;
}
