// The OpenDocument text save: the package with its manifest, the content part, and the two walks over the
// model with the paragraph, list, run, text, table and frame writers they call.
#include "odt_writer.h"

#include "drawing/drawingqueries.h"
#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "fs/file.h"
#include "odt/content.h"
#include "package/opc.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "save_state.h"
#include "url/url.h"
#include "text/uconv.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/numbering.h"
#include "wordml/saveback.h"
#include "wordml/styles.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"
#include "xml/xmltree.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Result of writeNewOdtPicture when the picture holds no object with an image URL.
// OdtML_Export_Drawing turns it back into success, so a drawing of that kind does not fail the
// save.
constexpr long kNoImage = 1576;

using U16 = Export_U16;
using U8 = Export_U8;

// An object that is no group and a failed type query both give 0, so callers can compare or switch
// on the result without an error path of their own.
uint32_t groupType(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(document, object) || Edr_Obj_getGroupType(document, object, &type) != 0) return 0;
  return type;
}

// The caller picks the record type to cast to from the object's group type. A failed query gives
// null, the same as an object without a record, and the callers here never free the result.
void *privData(Edr *document, Edr_Object *object) {
  void *data = nullptr;
  if (Edr_Obj_getPrivData(document, object, &data) != 0) return nullptr;
  return data;
}

// The copy comes from Pal_Mem_malloc and belongs to the caller, who frees it with Pal_Mem_free.
// Null comes back for null input or a failed allocation, so a caller passing a real string can
// read null as out of memory.
char *copyOf(const char *s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s) + 1;
  auto *c = static_cast<char *>(Pal_Mem_malloc(n));
  if (c != nullptr) std::memcpy(c, s, n);
  return c;
}

// A part name without its leading '.', '/' and '\' characters.
const char *bare(const char *name) {
  while (*name == '.' || *name == '/' || *name == '\\') ++name;
  // The result points into the argument and lives no longer than it. "./Pictures/a.png",
  // "/Pictures/a.png" and "Pictures/a.png" all give "Pictures/a.png", which makes the result
  // usable as the key of the name sets below.
  return name;
}

// Both walks ask this same question: the scan counts a picture list entry for the group and the
// writing walk then uses the entries, so a type added here reaches both.
bool isDrawingGroup(Edr *document, Edr_Object *object, uint32_t type) {
  return type == Wordml_Group_drawingCanvas || type == Wordml_Group_drawingChart ||
         type == Wordml_Group_drawingDiagram || type == Wordml_Group_drawingPicture ||
         Edr_Drawing_isDrawing(document, object);
}

// ---- Manifest -----------------------------------------------------------------------------------------

long writeManifestEntry(Opc *source, XmlWriter *manifest, const char16_t *partName, const char *utf8Name,
                        const char *mediaType) {
  // Holds the converted name when the caller passes none. utf8Name then points into it, so it has
  // to stay in scope until the attributes are written.
  U8 name;
  if (utf8Name == nullptr) {
    long err = Export_getUtf8FromUnicode(partName, &name.text);
    if (err != 0) return err;
    utf8Name = name.text;
  }
  U8 type;
  // The source is asked only when the caller gives no media type. A failed lookup is not an error:
  // mediaType stays null and the attribute is written with an empty value.
  if (mediaType == nullptr && source != nullptr && partName != nullptr) {
    U16 wide;
    if (Opc_getContentType(source, partName, &wide.text) == 0 && wide.text != nullptr &&
        Export_getUtf8FromUnicode(wide.text, &type.text) == 0)
      mediaType = type.text;
  }
  long err = XmlWriter_startElement(manifest, "manifest:file-entry");
  // The package itself is "/"; every part is named without its leading characters.
  const char *fullPath = std::strcmp(utf8Name, "/") == 0 ? utf8Name : bare(utf8Name);
  if (err == 0) err = XmlWriter_attribute(manifest, "manifest:full-path", fullPath);
  if (err == 0) err = XmlWriter_attribute(manifest, "manifest:media-type", mediaType != nullptr ? mediaType : "");
  if (err == 0) err = XmlWriter_endElement(manifest);
  return err;
}

// A wide string shorter than the ASCII one fails at its terminator, which differs from the next
// ASCII character, so the loop does not read past its end. The last test refuses a wide string
// that is longer.
bool equalsAscii(const char16_t *wide, const char *ascii) {
  for (; *ascii != 0; ++wide, ++ascii)
    if (*wide != static_cast<unsigned char>(*ascii)) return false;
  return *wide == 0;
}

// The pictures the writing walk named, each once.
long copyImages(Export_SaveState *state, XmlWriter *manifest, std::set<std::string> *copied) {
  long err = 0;
  for (int32_t i = 0; err == 0 && i < state->imageCount; ++i) {
    const char *name = state->imageNames != nullptr ? state->imageNames[i] : nullptr;
    // Entries stay null where a counted drawing named no picture. The insert fails for a picture
    // used twice and for a part generateOdtPackage has already copied, so neither the part nor its
    // manifest entry is written a second time.
    if (name == nullptr || !copied->insert(bare(name)).second) continue;
    // Recorded names may come with or without the leading slash; part names are looked up with it,
    // so "Pictures/a.png" becomes "/Pictures/a.png".
    std::string part = std::string("/") + bare(name);
    char16_t *wide = nullptr;
    err = Uconv_toUnicode(part.c_str(), &wide, Uconv_Utf8, nullptr);
    if (err != 0) break;
    // A conversion that reports success but gives no string is treated as a failed allocation, for
    // which this code uses the result 1.
    if (wide == nullptr) return 1;
    // A new picture is already in the target.
    const char *type = state->imageMediaTypes != nullptr ? state->imageMediaTypes[i] : nullptr;
    // Only writeNewOdtPicture records a media type along with the name. A null type therefore
    // marks a picture that came from the source and still has to be copied over.
    const bool isNew = type != nullptr;
    if (!isNew) err = Opc_copyPart(state->sourcePackage, state->targetPackage, wide);
    if (err == 0) err = writeManifestEntry(state->sourcePackage, manifest, wide, part.c_str(), type);
    Pal_Mem_free(wide);
  }
  return err;
}

}  // namespace

// Writes the target package in a fixed order: mimetype, content part, then the manifest together
// with the remaining parts. The content part must precede the manifest because its walk fills
// state->imageNames, which decides what the copying loop leaves out and what copyImages adds.
long generateOdtPackage(Export_SaveState *state) {
  if (state == nullptr || state->sourcePackage == nullptr || state->targetPackage == nullptr) return 16;
  Opc *source = state->sourcePackage;
  Opc *target = state->targetPackage;
  U16 mainName;
  long err = Ooxml_OdtOpc_getMainTargetName(source, &mainName.text);
  if (err != 0) return err;
  if (mainName.text == nullptr) return 16;
  // The mimetype goes first, as stored as it was, so that the package is known by its first bytes.
  long mimeErr = Opc_copyPart(source, target, u"/mimetype");
  // A source without a mimetype part is accepted and the target then has none either. Any other
  // failure ends the save before anything else is written.
  if (mimeErr != 0 && mimeErr != Opc_Err_NoSuchPart) return mimeErr;

  Opc_Part *part = nullptr;
  err = Opc_Part_create(target, mainName.text, &part);
  if (err != 0) return err;
  err = OdtML_Export_documentPart(state, part);
  // The part is closed even when writing it failed. The writer's error is reported ahead of the
  // closing one, since it came first.
  long closed = Opc_Part_close(part);
  if (err == 0) err = closed;
  if (err != 0) return err;

  Opc_Part *manifestPart = nullptr;
  err = Opc_Part_create(target, u"/META-INF/manifest.xml", &manifestPart);
  if (err != 0) return err;
  // From here on nothing returns early: each step is guarded by err, and control always reaches
  // the destroy and close calls at the end.
  XmlWriter *manifest = nullptr;
  err = XmlWriter_createFromOpcPart(state->context, manifestPart, &manifest);
  if (err == 0) err = XmlWriter_startDocument(manifest, "1.0", "UTF-8", "yes");
  if (err == 0) err = XmlWriter_namespace(manifest, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", "manifest");
  if (err == 0) err = XmlWriter_startElement(manifest, "manifest:manifest");
  // The null source keeps writeManifestEntry from looking up a content type, as the package entry
  // "/" is not a part.
  if (err == 0) err = writeManifestEntry(nullptr, manifest, nullptr, "/", "application/vnd.oasis.opendocument.text");
  // The copying loop below passes over the main part because it is written anew, so its manifest
  // entry has to be made here.
  if (err == 0) err = writeManifestEntry(nullptr, manifest, nullptr, "content.xml", "text/xml");

  // Parts the walk names come last; references that gave no picture at import are left out.
  std::set<std::string> leftOut;
  // Bare names of the parts that are in the target and have their manifest entry. copyImages goes
  // on with the same set.
  std::set<std::string> copied;
  if (state->styles != nullptr) {
    // Both the returned pointer and the list it points to may be null, which the loop condition
    // tests on each round.
    ArrayListPtr **paths = Styles_OdtDocDefault_getInitialImagePaths(state->styles);
    for (int32_t i = 0; paths != nullptr && *paths != nullptr && i < ArrayListPtr_size(*paths); ++i) {
      void *path = nullptr;
      ArrayListPtr_get(*paths, i, &path);
      // A path on this list reaches the target only if the walk named it as well, and then through
      // copyImages.
      if (path != nullptr) leftOut.insert(bare(static_cast<const char *>(path)));
    }
  }
  for (int32_t i = 0; i < state->imageCount; ++i)
    if (state->imageNames != nullptr && state->imageNames[i] != nullptr) leftOut.insert(bare(state->imageNames[i]));

  U16 names;
  // The names come back as one block of terminated strings, with an empty string marking the end.
  if (err == 0) err = Opc_getAllPartNames(source, &names.text);
  // Steps over one string and its terminator: from "/a", of length 2, the next name starts 3
  // characters on.
  for (const char16_t *name = names.text; err == 0 && name != nullptr && *name != 0; name += ustrlen(name) + 1) {
    // This function writes these three itself, so copying the source's versions would collide with
    // the new parts.
    if (ustrcmp(name, mainName.text) == 0 || equalsAscii(name, "/mimetype") ||
        equalsAscii(name, "/META-INF/manifest.xml"))
      continue;
    U8 utf8;
    err = Export_getUtf8FromUnicode(name, &utf8.text);
    if (err != 0) break;
    if (leftOut.count(bare(utf8.text)) != 0) continue;
    // Kept apart from err because one of its failures is tolerated below and must not end the
    // loop.
    long copyErr = Opc_copyPart(source, target, name);
    // A name the source lists without a member (a directory entry of its manifest) is no part to keep.
    if (copyErr == Opc_Err_NoSuchPart) continue;
    if (copyErr != 0) {
      err = copyErr;
      break;
    }
    copied.insert(bare(utf8.text));
    // The null media type makes writeManifestEntry take the part's content type from the source
    // package.
    err = writeManifestEntry(source, manifest, name, utf8.text, nullptr);
  }
  // Pictures follow the other parts because copied must be complete before they are checked
  // against it.
  if (err == 0) err = copyImages(state, manifest, &copied);
  if (err == 0) err = XmlWriter_endDocument(manifest);
  // The writer goes before the part it writes into is closed. Both steps run after an error too,
  // and the earliest error is the one returned.
  long destroyed = manifest != nullptr ? XmlWriter_destroy(manifest) : 0;
  closed = Opc_Part_close(manifestPart);
  if (err == 0) err = destroyed;
  if (err == 0) err = closed;
  return err;
}

// ---- The content part ---------------------------------------------------------------------------------

namespace {

// The namespaces the source's content part declares beyond the standard ones: the recorded styles,
// frames and annotations replayed into the new part use their prefixes.
long declareSourceNamespaces(Export_SaveState *state, XmlWriter *writer, std::string *version) {
  // Must run before the root element is started, as the declarations are to stand on that element.
  // A source that cannot be opened, read or parsed gives 0 with nothing declared; only a failure
  // of the writer is returned as an error.
  U16 mainName;
  if (Ooxml_OdtOpc_getMainTargetName(state->sourcePackage, &mainName.text) != 0 || mainName.text == nullptr) return 0;
  Opc_Part *part = nullptr;
  if (Opc_Part_open(state->sourcePackage, mainName.text, &part) != 0 || part == nullptr) return 0;
  std::string head;
  char buffer[4096];
  size_t count = 0;
  // Reads only as much as the root tag needs. The size is tested before each read, so head can
  // grow to at most 65535 + 4096 = 69631 bytes.
  while (head.size() < 65536 && Opc_Part_read(part, buffer, sizeof buffer, &count) == 0 && count > 0) {
    head.append(buffer, count);
    // While the element name has not been read, the inner find gives npos and the search for '>'
    // from there fails too. A '>' of the XML declaration in front of the element therefore does
    // not end the reading.
    if (head.find('>', head.find("document-content")) != std::string::npos &&
        head.find("document-content") != std::string::npos)
      break;
  }
  Opc_Part_close(part);
  const size_t start = head.find("document-content");
  if (start == std::string::npos) return 0;
  const size_t end = head.find('>', start);
  if (end == std::string::npos) return 0;
  const std::string tag = head.substr(start, end - start);
  // The version the other parts were written for, which says how they are read.
  if (size_t v = tag.find("office:version="); v != std::string::npos && v + 16 < tag.size()) {
    // "office:version=" is 15 characters long, so the quote stands at v + 15 and the value starts
    // at v + 16. For office:version="1.2" the closing quote is at v + 19 and the length comes to
    // 3.
    const char quote = tag[v + 15];
    const size_t close = tag.find(quote, v + 16);
    if ((quote == '"' || quote == '\'') && close != std::string::npos) {
      std::string text = tag.substr(v + 16, close - v - 16);
      // Only 1 to 15 digits and dots are accepted. Anything else leaves version empty, and the
      // caller then writes no version attribute.
      bool plain = !text.empty() && text.size() < 16;
      for (char ch : text) plain = plain && (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.');
      if (plain) *version = text;
    }
  }
  // Starts with the standard prefixes, since declaring a prefix twice on one element is not
  // well-formed XML. Prefixes found in the tag are added as they are declared, which covers
  // repeats as well.
  std::set<std::string> known;
  for (const Export_Namespace &ns : Export_OdtNamespaces) known.insert(ns.prefix);
  size_t at = 0;
  while ((at = tag.find("xmlns:", at)) != std::string::npos) {
    // Skips the 6 characters of "xmlns:" so that at stands on the prefix. A default declaration,
    // plain "xmlns=", does not match the search and is passed over.
    at += 6;
    const size_t eq = tag.find('=', at);
    if (eq == std::string::npos || eq + 1 >= tag.size()) break;
    const char quote = tag[eq + 1];
    // Text that does not have the form name="value" ends the search. The namespaces declared up to
    // then are kept.
    if (quote != '"' && quote != '\'') break;
    const size_t close = tag.find(quote, eq + 2);
    if (close == std::string::npos) break;
    const std::string prefix = tag.substr(at, eq - at);
    const std::string uri = tag.substr(eq + 2, close - eq - 2);
    // The search resumes behind the closing quote, so text inside a value is not taken for another
    // declaration.
    at = close + 1;
    // The URI is raw markup here. One with an entity in it would have to be decoded before being
    // handed to the writer, so it is skipped instead.
    bool plain = !prefix.empty() && uri.find('&') == std::string::npos && uri.find('<') == std::string::npos;
    for (char ch : prefix) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.');
    if (!plain || !known.insert(prefix).second) continue;
    long err = XmlWriter_namespace(writer, uri.c_str(), prefix.c_str());
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// Opens the writer on the part, declares the namespaces, starts the root element and lets
// OdtML_Export_blockLevelWriter fill it from the model's root. The caller keeps the part and
// closes it.
long OdtML_Export_documentPart(Export_SaveState *state, Opc_Part *part) {
  if (state == nullptr || part == nullptr) return 16;
  XmlWriter *writer = nullptr;
  long err = XmlWriter_createFromOpcPart(state->context, part, &writer);
  if (err != 0) return err;
  err = XmlWriter_startDocument(writer, "1.0", "UTF-8", nullptr);
  if (err == 0) err = Export_writeXmlNamespaceOdt(writer);
  std::string version;
  // Has to stand between the standard namespaces, whose prefixes it leaves out, and the start of
  // the root element.
  if (err == 0) err = declareSourceNamespaces(state, writer, &version);
  if (err == 0) err = XmlWriter_startElement(writer, "office:document-content");
  // An attribute must be written before any child content, so the version is read from the source
  // before the walks begin.
  if (err == 0 && !version.empty()) err = XmlWriter_attribute(writer, "office:version", version.c_str());
  Edr_Object *root = nullptr;
  if (err == 0) err = Edr_getRoot(state->document, &root);
  if (err == 0 && root != nullptr) {
    err = OdtML_Export_blockLevelWriter(state, root, writer);
    Edr_Obj_releaseHandle(state->document, root);
  }
  // Nothing here or in the walks ends office:document-content, office:body or office:text one by
  // one; the code relies on endDocument for that.
  if (err == 0) err = XmlWriter_endDocument(writer);
  // The writer is destroyed on failure too. Its own error counts only if nothing failed earlier.
  long destroyed = XmlWriter_destroy(writer);
  return err != 0 ? err : destroyed;
}

// ---- Paragraphs and lists ------------------------------------------------------------------------------

namespace {

// Ids of 0 and below mean no list, so they are not looked up.
Numbering_Instance *instanceOf(Export_SaveState *state, int32_t numId) {
  if (state->numbering == nullptr || numId <= 0) return nullptr;
  return Numbering_getInstance(state->numbering, numId);
}

// The list style an instance made from an OpenDocument list carries: its definition's name, under which
// import filed the list style.
const char *listStyleNameOf(Numbering_Instance *instance) {
  if (instance == nullptr) return nullptr;
  // Falls back in order: the definition's name, the definition's id, the id kept in the instance
  // itself. The string belongs to the instance or its definition, so it must not be freed.
  if (instance->abstractNum != nullptr && instance->abstractNum->name != nullptr) return instance->abstractNum->name;
  if (instance->abstractNum != nullptr && instance->abstractNum->abstractNumId != nullptr)
    return instance->abstractNum->abstractNumId;
  return instance->abstractNumId;
}

// Level 0 alone decides for the whole list. A list without that level, or with a format the map
// does not know, counts as numbered; only "bullet" gives 0.
int32_t isNumbered(Numbering_Instance *instance) {
  Numbering_Lvl *level = Numbering_Instance_getLvl(instance, 0);
  if (level == nullptr) return 1;
  const char *format = Export_Schema_MapSt_numberFormat(level->numberFormat);
  return format != nullptr && std::strcmp(format, "bullet") == 0 ? 0 : 1;
}

// Opens two elements, the list and its first item, and counts them as one level.
// OdtML_Export_endList is the counterpart that closes both.
long startOdtList(OdtExport_Context *c, XmlWriter *w, const ParagraphPr *p) {
  long err = XmlWriter_startElement(w, "text:list");
  // Only the outermost list names its style. In OpenDocument a nested list without a style name
  // takes the style of the list around it.
  if (err == 0 && c->listDepth == 0) {
    int32_t numId = 0, ilvl = 0;
    ParagraphPr_getNumPr(p, &numId, &ilvl);
    const char *name = listStyleNameOf(instanceOf(c->base.saveState, numId));
    if (name != nullptr) err = XmlWriter_attribute(w, "text:style-name", name);
  }
  // An ordinary paragraph closes every open list, so a list resumed after it is a new element.
  // This attribute lets its numbers go on instead of starting over.
  if (err == 0) err = XmlWriter_attribute(w, "text:continue-numbering", "true");
  if (err == 0) err = XmlWriter_startElement(w, "text:list-item");
  c->listDepth++;
  return err;
}

// The model can hold one source paragraph as several groups. Each one after the first carries this
// flag and shares the text element of the first.
bool isClonedParagraphOdt(Edr *document, Edr_Object *paragraph) {
  const auto *record = static_cast<const Wordml_Paragraph *>(privData(document, paragraph));
  return record != nullptr && record->continuesPrevious != 0;
}

// Looks one sibling ahead so that a paragraph knows whether its element must stay open. A sibling
// of another type, or none, means the paragraph ends here.
bool isNextParagraphClonedOdt(Edr *document, Edr_Object *object) {
  Edr_Object *next = nullptr;
  if (Edr_Obj_getNextSibling(document, object, &next) != 0 || next == nullptr) return false;
  const bool answer = groupType(document, next) == Wordml_Group_paragraph && isClonedParagraphOdt(document, next);
  Edr_Obj_releaseHandle(document, next);
  return answer;
}

// Such a paragraph only carries a drawing: the scan registers no style for it and the writing walk
// puts no text element around its content.
bool isOdtDrawingOnlyParagraph(Edr *document, Edr_Object *paragraph) {
  const auto *record = static_cast<const Wordml_Paragraph *>(privData(document, paragraph));
  return record != nullptr && record->drawingOnly != 0;
}

}  // namespace

long OdtML_Export_endList(OdtExport_Context *c) {
  // With no list open this does nothing. The depth goes down before the elements are ended, so
  // callers can loop on listDepth.
  if (c == nullptr || c->listDepth <= 0) return 0;
  c->listDepth--;
  // The first end closes the item and the second the list, which requires that everything written
  // inside the item is closed already.
  long err = XmlWriter_endElement(c->base.writer);
  if (err == 0) err = XmlWriter_endElement(c->base.writer);
  return err;
}

// Runs twice for a paragraph. With scan set it writes nothing: it registers the list style and the
// paragraph style and leaves a new style's name in the record. Without scan it adjusts the open
// lists, starts the element under that name and puts the record's earlier style back. The element
// stays open until writePost.
long OdtML_Export_paragraphWriter(OdtExport_Context *c, Edr_Object *paragraph, int scan) {
  if (c == nullptr || c->base.writer == nullptr || c->base.saveState == nullptr) return 16;
  if (paragraph == nullptr) return 8;
  Export_SaveState *state = c->base.saveState;
  XmlWriter *w = c->base.writer;
  // These names belong to the previous paragraph, and getTextTag would otherwise compare the next
  // runs with them.
  Pal_Mem_free(c->paragraphStyleName);
  c->paragraphStyleName = nullptr;
  c->paragraphBaseName = nullptr;
  auto *record = static_cast<Wordml_Paragraph *>(privData(state->document, paragraph));
  c->base.currentParagraph = record;
  // A paragraph without a record has no properties to register, and is written as a plain text:p
  // without a style.
  if (record == nullptr) return scan != 0 ? 0 : XmlWriter_startElement(w, "text:p");
  ParagraphPr *p = &record->paragraphPr;
  // The level starts as ParagraphPr_NoLevel, so a paragraph that gives no level fails the range
  // test for list paragraphs below.
  int32_t numId = 0, ilvl = ParagraphPr_NoLevel;
  const bool hasNumPr = ParagraphPr_isSet(p, ParagraphPr_NumId) || ParagraphPr_isSet(p, ParagraphPr_Ilvl);
  if (hasNumPr) ParagraphPr_getNumPr(p, &numId, &ilvl);
  // Membership in the default list marks a heading. It becomes text:h with an outline level and is
  // kept out of text:list.
  const bool heading = hasNumPr && numId == OdtList_getDefaultListId(state->styles, state->numbering);
  // Both the list id and the level must be set, and the level must lie from 0 up to but not
  // including ParagraphPr_NoLevel.
  const bool listParagraph = !heading && numId > 0 && ParagraphPr_isSet(p, ParagraphPr_Ilvl) &&
                             ParagraphPr_isSet(p, ParagraphPr_NumId) && ilvl >= 0 && ilvl < ParagraphPr_NoLevel;
  if (scan != 0) {
    const char *listStyle = nullptr;
    if (listParagraph) {
      Numbering_Instance *instance = instanceOf(state, numId);
      listStyle = listStyleNameOf(instance);
      if (listStyle != nullptr) {
        long err = Odt_Export_Styles_addListStyle(c, isNumbered(instance), listStyle);
        if (err != 0) return err;
      }
    }
    // The properties the style is made from: the record's own, or a copy with the pending break
    // added. The copy keeps the break out of the record, where it would otherwise stay after the
    // save.
    const ParagraphPr *props = p;
    if (c->pendingPageBreak != 0 || c->pendingMasterPage != nullptr) {
      auto *copy = static_cast<ParagraphPr *>(Pal_Mem_calloc(1, sizeof(ParagraphPr)));
      if (copy == nullptr) return 1;
      ParagraphPr_initialise(state->document, copy);
      long err = ParagraphPr_applyTo(p, copy);
      // When a master page and a page break are both pending, only the master page is set on the
      // copy.
      if (err == 0 && c->pendingMasterPage != nullptr) {
        err = ParagraphPr_setMasterPageName(copy, c->pendingMasterPage);
      } else if (err == 0) {
        ParagraphPr_set(copy, ParagraphPr_PageBreakBefore);
        copy->secondToggles |= static_cast<uint8_t>(ParagraphPr_PageBreakBefore & ~3);
      }
      // The context takes the copy before the error is checked, so a failure does not leave it
      // without an owner.
      c->ownedParaPr.push_back(copy);
      if (err != 0) return err;
      props = copy;
    }
    // Goes in as the paragraph's present style and may come back as the name of a newly made one,
    // with isNew saying which.
    const char *name = ParagraphPr_isSet(p, ParagraphPr_PStyle) ? p->styleId : nullptr;
    int32_t isNew = 0;
    long err = Odt_Export_Styles_addParagraphStyle(c, props, listStyle, &name, &isNew);
    // The writing walk finds the new name through the record. The name goes into p even when the
    // style was built from the copy.
    if (err == 0 && isNew != 0 && name != nullptr) err = ParagraphPr_setPStyle(p, name);
    return err;
  }
  long err = 0;
  if (listParagraph) {
    const int32_t level = ilvl;
    // Same level as the open list: only the item changes. With listDepth 1 and ilvl 0, the open
    // item is ended and a new one started in the same list.
    if (level + 1 == c->listDepth) {
      if (c->listItemOpen != 0) err = XmlWriter_endElement(w);
      if (err == 0) err = XmlWriter_startElement(w, "text:list-item");
      c->listItemOpen = 1;
    } else if (level >= c->listDepth) {
      while (err == 0 && c->listDepth <= level) err = startOdtList(c, w, p);
      c->listItemOpen = 1;
    } else {
      while (err == 0 && c->listDepth > level + 1) err = OdtML_Export_endList(c);
      if (err == 0 && c->listItemOpen != 0) err = XmlWriter_endElement(w);
      if (err == 0) err = XmlWriter_startElement(w, "text:list-item");
      c->listItemOpen = 1;
    }
  } else {
    while (err == 0 && c->listDepth > 0) err = OdtML_Export_endList(c);
    c->listItemOpen = 0;
  }
  if (err == 0) err = XmlWriter_startElement(w, heading ? "text:h" : "text:p");
  if (err == 0 && ParagraphPr_isSet(p, ParagraphPr_PStyle) && p->styleId != nullptr) {
    // Copied because the record's style is changed just below, while the name is still needed for
    // the attribute and for getTextTag during the runs.
    c->paragraphStyleName = copyOf(p->styleId);
    if (c->paragraphStyleName == nullptr) return 1;
    const char *basedOn = nullptr;
    // A style derived in the scan is taken out of the record again, so the model keeps the name it
    // had before the save. If the derived style has no base and bears the generated prefix of 15
    // characters, the property is removed altogether.
    if (Odt_Export_Styles_getBasedOnParagraphStyle(c, c->paragraphStyleName, &basedOn)) {
      c->paragraphBaseName = basedOn;
      if (basedOn != nullptr)
        err = ParagraphPr_setPStyle(p, basedOn);
      else if (std::strncmp(c->paragraphStyleName, "TaveloParaStyle", 15) == 0)
        ParagraphPr_unset(p, ParagraphPr_PStyle);
    }
    // Writes the copied name, which may be the derived one, and not the one just put back into the
    // record.
    if (err == 0) err = XmlWriter_attribute(w, "text:style-name", c->paragraphStyleName);
  }
  if (err == 0 && heading && ParagraphPr_isSet(p, ParagraphPr_Ilvl)) {
    char level[16];
    // Model levels count from 0 and outline levels from 1, so ilvl 0 is written as "1".
    err = XmlWriter_attribute(w, "text:outline-level", Export_Schema_MapSt_decimalNumber(ilvl + 1, level, sizeof level));
  }
  return err;
}

// ---- Runs and text -------------------------------------------------------------------------------------

const char *getTextTag(const OdtExport_Context *c) {
  // Null means that the text goes straight into the paragraph. That holds for a run without a
  // style and for one whose style is the paragraph's own, where a span would add nothing.
  if (c == nullptr || c->runTextStyleName == nullptr) return nullptr;
  if (c->paragraphStyleName != nullptr && std::strcmp(c->paragraphStyleName, c->runTextStyleName) == 0) return nullptr;
  // A run named after its paragraph's style keeps doing so when that style was derived for the save.
  if (c->paragraphBaseName != nullptr && std::strcmp(c->paragraphBaseName, c->runTextStyleName) == 0) return nullptr;
  return "text:span";
}

namespace {

struct AnnotationIter {
  XmlWriter *w;
  // Counts the elements started and not yet ended, so that exportOdtAnnotation can close what a
  // tree leaves open.
  int32_t open = 0;
};

// The attributes arrive as a flat list of names and values that ends with a null; a name without a
// value ends it as well.
int64_t annotStart(void *data, const char *, const char *name, const char **attributes) {
  auto *s = static_cast<AnnotationIter *>(data);
  long err = XmlWriter_startElement(s->w, name);
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(s->w, attributes[i], attributes[i + 1]);
  // Counted only after a successful start, so that the number matches the elements really open in
  // the writer.
  if (err == 0) s->open++;
  return err;
}

int64_t annotEnd(void *data) {
  auto *s = static_cast<AnnotationIter *>(data);
  // An end without a matching start is ignored, as it would close an element that belongs to the
  // run or the paragraph.
  if (s->open <= 0) return 0;
  s->open--;
  return XmlWriter_endElement(s->w);
}

int64_t annotCharData(void *data, const char *bytes, int32_t length) {
  return XmlWriter_characters(static_cast<AnnotationIter *>(data)->w, bytes, static_cast<size_t>(length));
}

long exportOdtAnnotation(OdtExport_Context *c) {
  XmlTree *tree = c->pendingAnnotation;
  // Cleared before writing, so the annotation goes out once even though the text writer calls this
  // for each piece of a run.
  c->pendingAnnotation = nullptr;
  if (tree == nullptr) return 0;
  AnnotationIter it{c->base.writer};
  // Iterates with callbacks that repeat the recorded elements into the writer. The loop that
  // follows ends whatever is still open, so the span around the annotation can be closed
  // correctly.
  long err = static_cast<long>(XmlTree_iterate(tree, annotStart, annotEnd, annotCharData, &it));
  while (err == 0 && it.open > 0) err = annotEnd(&it);
  return err;
}

// Leaves the element open; the caller writes the content and ends it.
long writeTextTag(OdtExport_Context *c, const char *element) {
  long err = XmlWriter_startElement(c->base.writer, element);
  if (err == 0 && c->runTextStyleName != nullptr)
    err = XmlWriter_attribute(c->base.writer, "text:style-name", c->runTextStyleName);
  return err;
}

int isParagraphMark(Edr *document, Edr_Object *run) { return isParagraphMarker(document, run); }

}  // namespace

// Prepares a run for either walk. The scan registers the run's style; the writing walk sets
// runTextStyleName and pendingAnnotation, which OdtML_Export_textWriter then uses for the run's
// text objects. An annotation that no text will follow is written here.
long OdtML_Export_textRunWriter(OdtExport_Context *c, Edr_Object *run, int scan, int *skipChildren) {
  if (c == nullptr || c->base.writer == nullptr || skipChildren == nullptr || c->base.saveState == nullptr) return 16;
  Edr *document = c->base.saveState->document;
  const uint32_t type = run != nullptr ? groupType(document, run) : 0;
  if (type != Wordml_Group_textGroup && type != Wordml_Group_columnBreak && type != Wordml_Group_pageBreak) return 8;
  c->base.lineBreakClearAll = 0;
  c->pendingAnnotation = nullptr;
  // The run that only marks the paragraph's end holds no text to write, so its children are passed
  // over in both walks.
  if (isParagraphMark(document, run)) {
    *skipChildren = 1;
    return 0;
  }
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getStyleRule(document, run, &rule);
  if (err != 0) return err;
  auto *record = static_cast<Wordml_Run *>(privData(document, run));
  Wordml_Run *temporary = nullptr;
  // A run without a record gets a temporary one, so the style rule can be applied and the same
  // code used. It is destroyed before returning.
  if (record == nullptr) {
    err = Wordml_Run_create(&temporary);
    record = temporary;
  }
  // The rule's properties go into the record first, because the style registered below is built
  // from the record.
  if (err == 0 && rule != nullptr) err = Opaque_Edr_updateRunFromStyleRule(rule, &record->runPr);
  Edr_StyleRule_destroy(rule);
  if (err == 0) {
    if ((record->runFlags & Wordml_Run_ClearAllBreak) != 0) c->base.lineBreakClearAll = 1;
    c->pendingAnnotation = record->annotationXml;
    RunPr *r = &record->runPr;
    if (scan == 0) {
      Pal_Mem_free(c->runTextStyleName);
      c->runTextStyleName = nullptr;
      if (RunPr_isSet(r, RunPr_RStyle) && r->rStyle != nullptr) {
        // Copied because the record's style may be changed just below, and because a temporary
        // record is gone by the time the text is written.
        c->runTextStyleName = copyOf(r->rStyle);
        if (c->runTextStyleName == nullptr) err = 1;
        const char *basedOn = nullptr;
        // As for paragraphs: a style derived in the scan is replaced in the record by its base, or
        // removed if it has none, while the copied name is what gets written.
        if (err == 0 && Odt_Export_Styles_getBasedOnTextStyle(c, c->runTextStyleName, &basedOn)) {
          if (basedOn != nullptr)
            err = RunPr_setRStyle(r, basedOn);
          else if (std::strncmp(c->runTextStyleName, "TaveloTextStyle", 15) == 0)
            RunPr_unset(r, RunPr_RStyle);
        }
      }
    } else if (c->pendingAnnotation == nullptr && temporary == nullptr) {
      // Not done for runs with an annotation or with a temporary record. A new name is handed to
      // the writing walk through the record, and a temporary one would lose it.
      const char *name = RunPr_isSet(r, RunPr_RStyle) ? r->rStyle : nullptr;
      int32_t isNew = 0;
      err = Odt_Export_Styles_addTextStyle(c, r, &name, &isNew);
      if (err == 0 && isNew != 0 && name != nullptr) err = RunPr_setRStyle(r, name);
    }
  }
  // A run in a symbol font writes its text as it is, in its own style, whose font is declared.
  if (err == 0 && scan == 0 && c->pendingAnnotation != nullptr) {
    Edr_Object *first = nullptr;
    Edr_Obj_getFirstChild(document, run, &first);
    // With no child, or with a field start that the walk skips, no text may come to carry the
    // annotation. In other cases the text writer puts it in front of the run's first piece.
    const bool here = first == nullptr || groupType(document, first) == Wordml_Group_fieldBegin;
    if (first != nullptr) Edr_Obj_releaseHandle(document, first);
    if (here) {
      const char *tag = getTextTag(c);
      if (tag != nullptr) err = writeTextTag(c, tag);
      if (err == 0) err = exportOdtAnnotation(c);
      if (err == 0 && tag != nullptr) err = XmlWriter_endElement(c->base.writer);
    }
  }
  if (temporary != nullptr) Wordml_Run_destroy(temporary);
  return err;
}

// Gathers characters into piece and writes it out whenever a character needs an element of its
// own, and once more at the end. The context may be null; the text then goes out without spans or
// annotations.
long OdtML_Export_textWriter(Export_SaveState *state, Edr_Object *text, XmlWriter *w, OdtExport_Context *c) {
  if (state == nullptr || w == nullptr) return 16;
  if (text == nullptr || !Edr_Obj_isText(state->document, text)) return 8;
  U16 content;
  long err = Edr_Obj_getText(state->document, text, &content.text);
  if (err != 0 || content.text == nullptr) return err;
  const char *tag = c != nullptr ? getTextTag(c) : nullptr;
  std::u16string piece;
  // Each piece gets its own span, so tabs, breaks and counted spaces stand between spans and not
  // inside them. An empty piece writes nothing unless an annotation is still waiting.
  auto flush = [&]() -> long {
    if (piece.empty() && (c == nullptr || c->pendingAnnotation == nullptr)) return 0;
    // The order matters: span, then annotation, then text, so that the annotation stands inside
    // the span and ahead of the words.
    long e = tag != nullptr ? writeTextTag(c, tag) : 0;
    if (e == 0 && c != nullptr) e = exportOdtAnnotation(c);
    if (e == 0 && !piece.empty()) {
      U8 utf8;
      e = Export_getUtf8FromUnicode(piece.c_str(), &utf8.text);
      if (e == 0) e = XmlWriter_characters(w, utf8.text, std::strlen(utf8.text));
    }
    if (e == 0 && tag != nullptr) e = XmlWriter_endElement(w);
    piece.clear();
    return e;
  };
  for (const char16_t *ch = content.text; err == 0 && *ch != 0; ++ch) {
    switch (*ch) {
      case 0x0009:
        err = flush();
        if (err == 0) err = Export_writeElementWithAttrs(w, "text:tab", 0);
        break;
      case 0x000B:
        err = flush();
        if (err == 0) err = Export_writeElementWithAttrs(w, "text:line-break", 0);
        break;
      // These two control characters write nothing themselves. They only end the current piece, so
      // the text after them starts a new span.
      case 0x000C:
      case 0x000E:
        err = flush();
        break;
      // The paragraph separator is dropped and the piece goes on across it, as the paragraph's end
      // is written by writePost.
      case 0x2029:
        break;
      case u' ':
        // Readers fold a run of spaces into one: every space after the first is written as text:s.
        if (ch != content.text && ch[-1] == u' ') {
          // For "a", three spaces, "b": the first space joins the piece; at the second, n is 2, "a
          // " is flushed and text:s is written with a count of 2. A single extra space needs no
          // count, as 1 is the default.
          int32_t n = 0;
          while (ch[n] == u' ') ++n;
          err = flush();
          char number[16];
          if (err == 0 && n == 1) err = Export_writeElementWithAttrs(w, "text:s", 0);
          if (err == 0 && n > 1)
            err = Export_writeElementWithAttrs(w, "text:s", 1, "text:c",
                                               Export_Schema_MapSt_decimalNumber(n, number, sizeof number));
          // The loop's own increment adds the last step, so ch ends up on the first character
          // behind the spaces.
          ch += n - 1;
        } else {
          piece += *ch;
        }
        break;
      default:
        piece += *ch;
        break;
    }
  }
  // Writes the rest of the text, or an annotation still pending when the text was empty.
  if (err == 0) err = flush();
  return err;
}

// ---- Tables --------------------------------------------------------------------------------------------

long OdtML_Export_tablePr(OdtExport_Context *c, Edr_Object *rowGroup, XmlWriter *w) {
  // Starts table:table from the first row group and leaves it open; writePost ends it when the
  // table group itself is finished.
  if (c == nullptr || c->base.saveState == nullptr || w == nullptr) return 16;
  if (rowGroup == nullptr) return 8;
  Wordml_Table *record = Opaque_Edr_getTable(c->base.saveState->document, rowGroup);
  long err = XmlWriter_startElement(w, "table:table");
  if (err != 0 || record == nullptr) return err;
  if ((record->tablePr.flags & TablePr_Style) != 0 && record->tablePr.style != nullptr)
    err = XmlWriter_attribute(w, "table:style-name", record->tablePr.style);
  // The columns come before any row, as the format requires: one element per grid column, with a
  // style name where the grid has one.
  if (err == 0 && record->grid.count > 0) {
    err = XmlWriter_startElement(w, "table:table-columns");
    for (int32_t i = 0; err == 0 && i < record->grid.count; ++i) {
      err = XmlWriter_startElement(w, "table:table-column");
      const char *name = TableGrid_getColStyleNameByIndex(&record->grid, i);
      if (err == 0 && name != nullptr) err = XmlWriter_attribute(w, "table:style-name", name);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  return err;
}

long OdtML_Export_tableRowWriter(OdtExport_Context *c, Edr_Object *row, XmlWriter *w) {
  if (c == nullptr || c->base.saveState == nullptr || w == nullptr) return 16;
  if (row == nullptr) return 8;
  long err = XmlWriter_startElement(w, "table:table-row");
  const auto *record = static_cast<const Wordml_TableRow *>(privData(c->base.saveState->document, row));
  // A row without a record, or whose record names no style, is written as a plain row. writePost
  // ends the element.
  const char *name = record != nullptr ? TableRowPr_getRowStyleName(&record->rowPr) : nullptr;
  if (err == 0 && name != nullptr) err = XmlWriter_attribute(w, "table:style-name", name);
  return err;
}

long OdtML_Export_tableCellWriter(OdtExport_Context *c, Edr_Object *cell, XmlWriter *w) {
  if (c == nullptr || c->base.saveState == nullptr || w == nullptr) return 16;
  if (cell == nullptr) return 8;
  Edr *document = c->base.saveState->document;
  const auto *record = static_cast<const Wordml_TableCell *>(privData(document, cell));
  // With no property flag set there is no span or merge to work out, so the plain cell is enough.
  if (record == nullptr || record->cellPr.flags == 0) return XmlWriter_startElement(w, "table:table-cell");
  const TableCellPr *p = &record->cellPr;
  const char *styleName = TableCellPr_getCellStyleName(p);
  const char *element = "table:table-cell";
  int32_t rowSpan = 0;
  if ((p->flags & TableCellPr_VMerge) != 0) {
    // The value 1 marks the cell that starts a vertical merge. Any other value marks a cell hidden
    // beneath it, which still needs an element to hold its place in the row.
    if (p->vMerge != 1) {
      element = "table:covered-table-cell";
    } else {
      // The number of merged rows is not in the cell's record but in a style property, so the
      // cell's rules are searched. The list of selectors ends with 0, and the first rule giving a
      // nonzero span settles it.
      uint32_t *atoms = nullptr;
      if (Edr_Obj_getGroupStyles(document, cell, &atoms) == 0 && atoms != nullptr) {
        for (uint32_t *a = atoms; *a != 0 && rowSpan == 0; ++a) {
          Edr_StyleRule *rule = nullptr;
          if (Edr_StyleSheet_findRuleBySelector(document, *a, &rule) != 0 || rule == nullptr) continue;
          if (const Edr_Style_Property *prop = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxTableRowSpan))
            rowSpan = Edr_Style_getPropertyNumber(prop);
          // Each rule found is released within its own round, also when it gave no span.
          Edr_StyleRule_destroy(rule);
        }
        Pal_Mem_free(atoms);
      }
    }
  }
  const int32_t columnSpan = (p->flags & TableCellPr_GridSpan) != 0 ? p->gridSpan : 0;
  char number[16];
  long err = XmlWriter_startElement(w, element);
  if (err == 0 && styleName != nullptr) err = XmlWriter_attribute(w, "table:style-name", styleName);
  if (err == 0 && rowSpan > 0)
    err = XmlWriter_attribute(w, "table:number-rows-spanned", Export_Schema_MapSt_decimalNumber(rowSpan, number, sizeof number));
  if (err == 0 && columnSpan > 0) {
    err = XmlWriter_attribute(w, "table:number-columns-spanned",
                              Export_Schema_MapSt_decimalNumber(columnSpan, number, sizeof number));
    // The covered cells must follow the cell, so they are only counted here and writePost writes
    // them. A gridSpan of 3 gives the attribute 3 and two covered cells.
    c->coveredCells = columnSpan - 1;
  }
  return err;
}

// ---- Frames --------------------------------------------------------------------------------------------

namespace {

// Elements whose position and size the model holds. If the root of a recorded drawing is one of
// them, its geometry is replaced; other roots are repeated as recorded.
bool isDrawingElement(const char *name) {
  static const char *const kElements[] = {"draw:custom-shape", "draw:frame",   "draw:arc",       "draw:circle",
                                          "draw:ellipse",      "draw:line",    "draw:connector", "draw:polyline",
                                          "draw:polygon",      "draw:path",    "draw:caption",   "draw:rect"};
  for (const char *e : kElements)
    if (std::strcmp(e, name) == 0) return true;
  return false;
}


}  // namespace

// The recorded attributes but the geometry and style, then the model's geometry in inches.
long writeOdtDrawing(XmlWriter *w, const char **attributes, const OdtExport_Geometry &g, bool isNewFrame) {
  // The order is tied to the indexes used with had below: 0 and 1 are x and y, 2 and 3 the start
  // point, 4 and 5 the end point, 6 and 7 width and height, 8 the style.
  static const char *const kReplaced[] = {"svg:x",  "svg:y",  "svg:x1",    "svg:y1",     "svg:x2",
                                          "svg:y2", "svg:width", "svg:height", "draw:style-name"};
  bool had[9] = {};
  long err = 0;
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    int replaced = -1;
    for (int k = 0; k < 9; ++k)
      if (std::strcmp(attributes[i], kReplaced[k]) == 0) replaced = k;
    if (replaced >= 0) {
      // Remembering which attributes were there lets the new geometry take the same form: start
      // and end points for lines, position and size for the rest.
      had[replaced] = true;
      continue;
    }
    err = XmlWriter_attribute(w, attributes[i], attributes[i + 1]);
  }
  if (err != 0) return err;
  // Lengths are fixed-point inches with 65536 to the inch, so 98304 is written as 1.5 inches.
  auto in = [](int32_t length, char *buffer, size_t size) {
    return Export_Schema_MapSt_inches(buffer, size, static_cast<float>(length) / 65536.0f);
  };
  char buffer[48];
  const bool startPoint = had[2] || had[3];
  const bool anyStart = had[0] || had[1] || startPoint;
  const bool endPoint = had[4] || had[5];
  // A zero offset is left out if the recorded element had no position at all. A new frame always
  // states its position.
  if (g.left != 0 || anyStart || isNewFrame)
    err = XmlWriter_attribute(w, startPoint ? "svg:x1" : "svg:x", in(g.left, buffer, sizeof buffer));
  if (err == 0 && (g.top != 0 || anyStart || isNewFrame))
    err = XmlWriter_attribute(w, startPoint ? "svg:y1" : "svg:y", in(g.top, buffer, sizeof buffer));
  // An end point is start plus extent. With left 65536 and width 131072, svg:x1 is 1 inch and
  // svg:x2 is 3 inches.
  if (err == 0) {
    if (endPoint)
      err = XmlWriter_attribute(w, "svg:x2", in(g.left + g.width, buffer, sizeof buffer));
    else
      err = XmlWriter_attribute(w, "svg:width", in(g.width, buffer, sizeof buffer));
  }
  // Unlike the width, the height is written only if the element had one, has an end point, or is
  // new. A frame recorded without a height thus stays without one.
  if (err == 0 && (had[7] || endPoint || isNewFrame)) {
    if (endPoint)
      err = XmlWriter_attribute(w, "svg:y2", in(g.top + g.height, buffer, sizeof buffer));
    else
      err = XmlWriter_attribute(w, "svg:height", in(g.height, buffer, sizeof buffer));
  }
  // The recorded style name was dropped above, so the attribute appears only when the model
  // supplies a name.
  if (err == 0 && g.styleName != nullptr) err = XmlWriter_attribute(w, "draw:style-name", g.styleName);
  return err;
}

namespace {

using Geometry = OdtExport_Geometry;

struct DrawingIter {
  Export_SaveState *state;
  XmlWriter *w;
  const Geometry *geometry;
  // Zero while the root element is being started; only there is the geometry replaced. Frames
  // nested deeper keep their recorded attributes.
  int32_t depth = 0;
  int32_t slot;  // the drawing's entry in the picture list
};

// Records a picture for copyImages. Without a list, or with a slot outside it, nothing is recorded
// and the result is still 0.
long addPicture(Export_SaveState *state, int32_t slot, const char *href, const char *mediaType) {
  if (state->imageNames == nullptr || slot < 0 || slot >= state->imageCount) return 0;
  if (state->imageNames[slot] != nullptr) {
    // A second picture of the same drawing takes a new entry at the end.
    auto **names = static_cast<char **>(Pal_Mem_realloc(state->imageNames, sizeof(char *) * (state->imageCount + 1)));
    if (names == nullptr) return 1;
    // Stored at once, because the old block may be gone after the realloc and the second one can
    // still fail.
    state->imageNames = names;
    auto **types =
        static_cast<char **>(Pal_Mem_realloc(state->imageMediaTypes, sizeof(char *) * (state->imageCount + 1)));
    if (types == nullptr) return 1;
    state->imageMediaTypes = types;
    // The count rises only after both arrays have room, so they keep the same length.
    slot = state->imageCount++;
    names[slot] = nullptr;
    types[slot] = nullptr;
  }
  while (*href == '.') ++href;
  // Together with the dots dropped above, "./Pictures/a.png" and "Pictures/a.png" are both kept as
  // "/Pictures/a.png".
  std::string name = *href == '/' ? href : std::string("/") + href;
  state->imageNames[slot] = copyOf(name.c_str());
  if (state->imageNames[slot] == nullptr) return 1;
  // Left null for a recorded picture, which tells copyImages to fetch the part from the source
  // package.
  if (mediaType != nullptr) {
    state->imageMediaTypes[slot] = copyOf(mediaType);
    if (state->imageMediaTypes[slot] == nullptr) return 1;
  }
  return 0;
}

int64_t drawingStart(void *data, const char *, const char *name, const char **attributes) {
  auto *s = static_cast<DrawingIter *>(data);
  long err = XmlWriter_startElement(s->w, name);
  if (err == 0 && s->depth == 0 && isDrawingElement(name)) {
    err = writeOdtDrawing(s->w, attributes, *s->geometry, false);
  } else {
    for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
         i += 2) {
      // An image inside the package is registered so that its part gets copied. A reference with
      // "://" points elsewhere and is only repeated as an attribute.
      if (std::strcmp(name, "draw:image") == 0 && std::strcmp(attributes[i], "xlink:href") == 0 &&
          std::strstr(attributes[i + 1], "://") == nullptr)
        err = addPicture(s->state, s->slot, attributes[i + 1], nullptr);
      if (err == 0) err = XmlWriter_attribute(s->w, attributes[i], attributes[i + 1]);
    }
  }
  s->depth++;
  return err;
}

int64_t drawingEnd(void *data) {
  auto *s = static_cast<DrawingIter *>(data);
  s->depth--;
  return XmlWriter_endElement(s->w);
}

int64_t drawingCharData(void *data, const char *bytes, int32_t length) {
  return XmlWriter_characters(static_cast<DrawingIter *>(data)->w, bytes, static_cast<size_t>(length));
}

// The picture's image copied into the target under a new "/Pictures/" name.
long addNewOdtImageFile(Export_SaveState *state, const Url *url, std::string *partName, std::string *mediaType) {
  U16 path;
  path.text = Url_toString(url, Url_Segment_Path);
  if (path.text == nullptr) return 1;
  // Only the last segment of the path is used. A path that ends with a slash gives an empty name,
  // for which "image" stands in.
  const char16_t *slash = ustrrchr(path.text, u'/');
  U8 file;
  long err = Export_getUtf8FromUnicode(slash != nullptr ? slash + 1 : path.text, &file.text);
  if (err != 0) return err;
  std::string base = file.text[0] != 0 ? file.text : "image";
  // A name the target already holds gets a number before its extension.
  for (int n = 0; n < 10000; ++n) {
    std::string candidate = base;
    if (n > 0) {
      // The number goes before the last dot: "a.png" becomes "a-1.png", and "image" becomes
      // "image-1".
      const size_t dot = base.rfind('.');
      candidate = (dot == std::string::npos ? base : base.substr(0, dot)) + "-" + std::to_string(n) +
                  (dot == std::string::npos ? "" : base.substr(dot));
    }
    std::string full = "/Pictures/" + candidate;
    int found = 0;
    if (Opc_matchExistingPartName(state->targetPackage, full.c_str(), &found) == 0 && found == 0) {
      // The source counts as well: its other parts are copied into the target after the content
      // part, and one with the same name would clash with the new picture.
      int inSource = 0;
      Opc_matchExistingPartName(state->sourcePackage, full.c_str(), &inSource);
      if (inSource == 0) {
        *partName = full;
        break;
      }
    }
  }
  // No free name was found among the candidates, so there is nothing to create.
  if (partName->empty()) return Opc_Err_PartExists;
  char16_t *wide = nullptr;
  err = Uconv_toUnicode(partName->c_str(), &wide, Uconv_Utf8, nullptr);
  if (err != 0) return err;
  if (wide == nullptr) return 1;
  Opc_Part *part = nullptr;
  err = Opc_Part_create(state->targetPackage, wide, &part);
  Pal_Mem_free(wide);
  if (err != 0) return err;
  // The target part is open from here on, so failures below no longer return directly but run on
  // to the closing calls.
  File *in = nullptr;
  uint32_t granted = 0;
  err = File_open(url, File_Flag_Read, &in, &granted, state->context);
  char buffer[4096];
  while (err == 0) {
    size_t count = 0;
    err = File_readBuffer(in, buffer, sizeof buffer, &count);
    if (err == 0 && count > 0) err = Opc_Part_write(part, buffer, count);
    // A read shorter than the buffer is taken as the end of the file. A file whose size is an
    // exact multiple of 4096 ends with a read of 0 bytes.
    if (count < sizeof buffer) break;
  }
  const char16_t *mime = nullptr;
  if (err == 0 && File_getInfo(in, File_Info_MimeType, &mime) == 0 && mime != nullptr) {
    U8 type;
    if (Export_getUtf8FromUnicode(mime, &type.text) == 0) *mediaType = type.text;
  }
  // Filled in even when the file reports no type, because a type that is present is how copyImages
  // knows a new picture.
  if (mediaType->empty()) *mediaType = "application/octet-stream";
  if (in != nullptr) File_close(in);
  long closed = Opc_Part_close(part);
  return err != 0 ? err : closed;
}

// Writes a drawing that has no recorded XML. The image file is copied first and the elements
// started only after that succeeds, so a picture without an image leaves no half-written frame in
// the content part.
long writeNewOdtPicture(Export_SaveState *state, Edr_Object *drawing, Edr_Object *picture, XmlWriter *w,
                        const Geometry &g, uint16_t wrapping, int32_t slot) {
  Edr *document = state->document;
  // The first image object inside the picture.
  struct Found {
    Url *url = nullptr;
  } found;
  long err = Edr_traverseHandle(
      document,
      [](Edr *doc, Edr_Object *object, int *stop, int *, void *data) -> long {
        auto *f = static_cast<Found *>(data);
        // Groups are only walked through; the image hangs on an object that is not a group.
        if (Edr_Obj_isGroup(doc, object)) return 0;
        Edr_Object *parent = nullptr;
        Edr_Obj_getParent(doc, object, &parent);
        Url *url = nullptr;
        Edr_Obj_getImageUrlAttrs(doc, parent, object, &url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (parent != nullptr) Edr_Obj_releaseHandle(doc, parent);
        if (url != nullptr) {
          // The URL passes from the callback to found and is destroyed after the file has been
          // copied. Stopping at the first one keeps a later URL from replacing it.
          f->url = url;
          *stop = 1;
        }
        return 0;
      },
      nullptr, &found, 0, picture);
  Url *url = found.url;
  if (err == 0 && url == nullptr) err = kNoImage;
  std::string partName;
  std::string mediaType;
  if (err == 0) err = addNewOdtImageFile(state, url, &partName, &mediaType);
  Url_destroy(url);
  if (err != 0) return err;
  (void)drawing;
  err = XmlWriter_startElement(w, "draw:frame");
  if (err == 0) err = writeOdtDrawing(w, nullptr, g, true);
  // An inline picture is placed in the line like a character; any other wrapping anchors the frame
  // to the paragraph.
  if (err == 0)
    err = XmlWriter_attribute(w, "text:anchor-type", wrapping == Edr_Style_PropertyValue_Inline ? "as-char" : "paragraph");
  if (err == 0) err = XmlWriter_startElement(w, "draw:image");
  if (err == 0) err = XmlWriter_attribute(w, "xlink:type", "simple");
  if (err == 0) err = XmlWriter_attribute(w, "xlink:show", "embed");
  if (err == 0) err = XmlWriter_attribute(w, "xlink:actuate", "onLoad");
  // References from the content part are relative to the package, so the leading slash is dropped:
  // "Pictures/a.png".
  if (err == 0) err = XmlWriter_attribute(w, "xlink:href", bare(partName.c_str()));
  if (err == 0) err = XmlWriter_attribute(w, "draw:mime-type", mediaType.c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_endElement(w);
  // The media type given here marks the part as already present in the target, so copyImages only
  // writes its manifest entry.
  if (err == 0) err = addPicture(state, slot, partName.c_str(), mediaType.c_str());
  return err;
}

}  // namespace

// Writes one drawing: recorded XML is repeated with the model's current geometry in its root
// element, and a drawing without it is built anew from its picture. The scan counted the drawing
// beforehand, which is where its entry in the picture list comes from.
long OdtML_Export_Drawing(Export_SaveState *state, OdtExport_Context *, Edr_Object *drawing, XmlWriter *w) {
  if (state == nullptr || w == nullptr) return 16;
  if (drawing == nullptr) return 8;
  Edr *document = state->document;
  Geometry g;
  char *styleName = nullptr;
  Edr_Object *picture = nullptr;
  if (Edr_Obj_getFirstChild(document, drawing, &picture) != 0) picture = nullptr;
  // The frame's style name is the drawing's, or, as imported, its picture's.
  if (Edr_Obj_getGroupNameStringChar(document, drawing, &styleName) != 0 || styleName == nullptr) {
    styleName = nullptr;
    if (picture != nullptr && Edr_Obj_isGroup(document, picture) &&
        Edr_Obj_getGroupNameStringChar(document, picture, &styleName) != 0)
      styleName = nullptr;
  }
  // Only borrowed: the string stays with this function and is freed after the drawing has been
  // written.
  g.styleName = styleName;
  uint16_t wrapping = 0, wrapType = 0;
  if (picture != nullptr) {
    uint16_t vA = 0, hA = 0, vP = 0, hP = 0;
    // The results of these queries are not checked. If one fails, the drawing is still written
    // with the values the geometry holds by then.
    Edr_Obj_getPicturePosition(document, picture, &vA, &hA, &vP, &hP, &g.top, &g.left);
    Edr_Obj_getPictureSize(document, picture, &g.width, &g.height);
    Edr_Obj_getPictureTextWrap(document, picture, &wrapping, &wrapType, nullptr);
  }
  long err = 0;
  XmlTree *tree = Opaque_Edr_getXmlTree(document, drawing);
  // The next free entry of the picture list.
  int32_t free = 0;
  while (free < state->imageCount && state->imageNames != nullptr && state->imageNames[free] != nullptr) ++free;
  if (tree != nullptr) {
    // The depth starts at 0 so that the first element met is treated as the root, and free is
    // where its first picture is recorded.
    DrawingIter it{state, w, &g, 0, free};
    err = static_cast<long>(XmlTree_iterate(tree, drawingStart, drawingEnd, drawingCharData, &it));
  } else if (picture != nullptr) {
    err = writeNewOdtPicture(state, drawing, picture, w, g, wrapping, free);
    // A frame without a picture (a text box or shape made without its source) has nothing to write.
    if (err == kNoImage || err == 1577) err = 0;
  }
  if (picture != nullptr) Edr_Obj_releaseHandle(document, picture);
  Pal_Mem_free(styleName);
  return err;
}

// ---- The walks -----------------------------------------------------------------------------------------

namespace {

// First walk: registers the styles the writing walk will name and counts the drawings, without
// writing anything. Styles have to be known in advance because they stand before the body in the
// content part.
long scanPre(Edr *document, Edr_Object *object, int *, int *skip, void *data) {
  auto *c = static_cast<OdtExport_Context *>(data);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  const uint32_t type = groupType(document, object);
  if (c->insideField != 0 && type != Wordml_Group_fieldEnd) {
    *skip = 1;
    return 0;
  }
  switch (type) {
    case Wordml_Group_columnSection:
    case Wordml_Group_section: {
      // The section record names no master page: the paragraph that starts the section keeps the master
      // page and the break of its recorded style, so nothing is made pending for it.
      c->pendingMasterPage = nullptr;
      return 0;
    }
    case Wordml_Group_fieldBegin:
      // The field's result is written as the text of its runs, which are registered like any other.
      *skip = 1;
      return 0;
    case Wordml_Group_fieldEnd:
      return 0;
    case Wordml_Group_pageBreak:
      // A break is no element of its own in the output. It waits here for the next paragraph that
      // gets a style, which then carries it.
      c->pendingPageBreak = 1;
      return 0;
    case Wordml_Group_paragraph: {
      // These start no text element, so they need no style. They leave a pending break in place
      // for the next paragraph that does.
      if (isClonedParagraphOdt(document, object) || isOdtDrawingOnlyParagraph(document, object)) return 0;
      long err = OdtML_Export_paragraphWriter(c, object, 1);
      c->base.currentParagraph = nullptr;
      // The break has gone into this paragraph's style; left set, it would repeat on the following
      // one.
      c->pendingPageBreak = 0;
      c->pendingMasterPage = nullptr;
      return err;
    }
    // The table of contents is repeated from its recorded XML, so the styles of the paragraphs
    // inside it are not registered.
    case Wordml_Group_tableOfContents:
      *skip = 1;
      return 0;
    case Wordml_Group_tableRowGroup:
      return OdtML_Export_scanTableStyles(c, object);
    case Wordml_Group_textGroup:
      return OdtML_Export_textRunWriter(c, object, 1, skip);
    default:
      if (isDrawingGroup(document, object, type)) {
        long err = OdtML_Export_scanDrawingStyles(c, object);
        // Only counted here; the two arrays are allocated between the walks, when the number is
        // known.
        if (err == 0) c->base.saveState->imageCount++;
        *skip = 1;
        return err;
      }
      return 0;
  }
}

}  // namespace

namespace {

// Makes one text element out of a paragraph and the groups that continue it. For A, B and C, where
// B and C continue A: A starts the element and sets paragraphContinues, B leaves it set, C clears
// it, and the post step of C ends the element.
long paragraphPreOdt(OdtExport_Context *c, Edr_Object *paragraph) {
  Edr *document = c->base.saveState->document;
  if (isClonedParagraphOdt(document, paragraph)) {
    // writePost cleared this after the group before. It has to be set again because a table inside
    // a paragraph is told from one at block level by it.
    c->base.currentParagraph = static_cast<Wordml_Paragraph *>(privData(document, paragraph));
    if (!isNextParagraphClonedOdt(document, paragraph)) c->base.paragraphContinues = 0;
    return 0;
  }
  // An element still marked as continuing is ended before another paragraph starts, or the new one
  // would be nested in it.
  if (c->base.paragraphContinues != 0) {
    long err = XmlWriter_endElement(c->base.writer);
    c->base.paragraphContinues = 0;
    if (err != 0) return err;
  }
  long err = OdtML_Export_paragraphWriter(c, paragraph, 0);
  if (err == 0 && isNextParagraphClonedOdt(document, paragraph)) c->base.paragraphContinues = 1;
  return err;
}

long writeBookmarkOdt(OdtExport_Context *c, Edr_Object *group, bool end) {
  Edr *document = c->base.saveState->document;
  const char *id = static_cast<const char *>(privData(document, group));
  U16 name;
  long err = Edr_Obj_getGroupNameString(document, group, &name.text);
  if (err != 0) return err;
  // A nameless end is passed over, but a start without a name is an error, since the attribute
  // cannot be written.
  if (name.text == nullptr) return end ? 0 : 16;
  U8 name8;
  err = Export_getUtf8FromUnicode(name.text, &name8.text);
  if (err != 0) return err;
  // A group with an id opens a range that a later end element closes. Without one the bookmark is
  // a single point and needs no end.
  const char *element = end ? "text:bookmark-end" : id != nullptr ? "text:bookmark-start" : "text:bookmark";
  return Export_writeElementWithAttrs(c->base.writer, element, 1, "text:name", name8.text);
}

// Repeats an element with its attributes, like annotStart, but keeps no count: the tree's own end
// events do the closing.
int64_t tocStart(void *data, const char *, const char *name, const char **attributes) {
  auto *w = static_cast<XmlWriter *>(data);
  long err = XmlWriter_startElement(w, name);
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(w, attributes[i], attributes[i + 1]);
  return err;
}
int64_t tocEnd(void *data) { return XmlWriter_endElement(static_cast<XmlWriter *>(data)); }
int64_t tocCharData(void *data, const char *bytes, int32_t length) {
  return XmlWriter_characters(static_cast<XmlWriter *>(data), bytes, static_cast<size_t>(length));
}

long writeTocOdt(OdtExport_Context *c, Edr_Object *group) {
  XmlTree *first = nullptr;
  XmlTree *second = nullptr;
  Opaque_Edr_getTocXmlTree(c->base.saveState->document, group, &first, &second);
  // Without a recorded tree nothing is written, and as writePre skips the group's children, the
  // table of contents is then absent from the output.
  if (first == nullptr) return 0;
  return static_cast<long>(XmlTree_iterate(first, tocStart, tocEnd, tocCharData, c->base.writer));
}

long processSectionOdt(OdtExport_Context *c, Edr_Object *section) {
  // The body is started once, at the first section or at the first content before one. Later
  // sections add nothing here.
  if (c->bodyStarted != 0) return 0;
  // Runs before office:body is started, so that what it writes comes ahead of the body.
  long err = OdtML_Export_sectionWriter(c, section);
  // 8 is the answer these writers give for a null object. Here it is expected, as a body can be
  // needed without any section.
  if (err == 8 && section == nullptr) err = 0;
  c->base.pendingSection = c->base.currentSection;
  if (err == 0) err = XmlWriter_startElement(c->base.writer, "office:body");
  if (err == 0) err = XmlWriter_startElement(c->base.writer, "office:text");
  c->bodyStarted = 1;
  return err;
}

// Second walk: starts the element for each group and leaves it open for writePost to end. Setting
// skip keeps the walk out of a group's children, either because the group was written whole or
// because it has no form here.
long writePre(Edr *document, Edr_Object *object, int *, int *skip, void *data) {
  auto *c = static_cast<OdtExport_Context *>(data);
  XmlWriter *w = c->base.writer;
  if (Edr_Obj_isText(document, object)) {
    if (c->insideField != 0) return 0;
    return OdtML_Export_textWriter(c->base.saveState, object, w, c);
  }
  if (!Edr_Obj_isGroup(document, object)) return 0;
  const uint32_t type = groupType(document, object);
  if (c->insideField != 0 && type != Wordml_Group_fieldEnd) {
    *skip = 1;
    return 0;
  }
  // Content before any section still needs the body around it.
  if (c->bodyStarted == 0 && type != Wordml_Group_document && type != Wordml_Group_section &&
      type != Wordml_Group_columnSection) {
    long err = processSectionOdt(c, nullptr);
    if (err != 0) return err;
  }
  switch (type) {
    case Wordml_Group_anchorGroup:
      return writeBookmarkOdt(c, object, false);
    case Wordml_Group_anchorGroupEnd:
      return writeBookmarkOdt(c, object, true);
    // Nothing is written for these. A page break has already gone into a paragraph style during
    // the scan, and the document group only holds the others.
    case Wordml_Group_columnBreak:
    case Wordml_Group_continuationSeparator:
    case Wordml_Group_pageBreak:
    case Wordml_Group_separator:
    case Wordml_Group_document:
      return 0;
    case Wordml_Group_columnSection:
    case Wordml_Group_section:
      return processSectionOdt(c, object);
    case Wordml_Group_fieldBegin:
      // A field's result stays as the text of its runs; its instruction has no form here.
      *skip = 1;
      return 0;
    case Wordml_Group_fieldEnd:
      c->insideField = 0;
      return 0;
    // A picture inside a drawing is handled by OdtML_Export_Drawing, which takes in the whole
    // group, so one met here on its own is passed over.
    case Wordml_Group_picture:
      *skip = 1;
      return 0;
    case Wordml_Group_hyperlink: {
      long err = XmlWriter_startElement(w, "text:a");
      // The link's private data is a flat list of attribute names and values that ends with a
      // null, and is repeated as it stands.
      const auto *attributes = static_cast<const char *const *>(privData(document, object));
      for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
           i += 2)
        err = XmlWriter_attribute(w, attributes[i], attributes[i + 1]);
      return err;
    }
    case Wordml_Group_paragraph:
      if (isOdtDrawingOnlyParagraph(document, object)) return 0;
      return paragraphPreOdt(c, object);
    case Wordml_Group_table:
      // False until a row group has started the table element. Being a stack, it lets a table
      // inside a cell keep its own state.
      c->tables.push_back(false);
      // Outside a paragraph, a table would end up inside the last list item, so open lists are
      // closed first. Inside a paragraph the lists stay as they are.
      if (c->base.currentParagraph == nullptr) {
        long err = 0;
        while (err == 0 && c->listDepth > 0) err = OdtML_Export_endList(c);
        c->listItemOpen = 0;
        return err;
      }
      return 0;
    case Wordml_Group_tableRowGroup:
      // One table element for the table, however many row groups it holds.
      if (!c->tables.empty() && c->tables.back()) return 0;
      if (!c->tables.empty()) c->tables.back() = true;
      return OdtML_Export_tablePr(c, object, w);
    case Wordml_Group_tableRow:
      return OdtML_Export_tableRowWriter(c, object, w);
    case Wordml_Group_tableCell:
      return OdtML_Export_tableCellWriter(c, object, w);
    case Wordml_Group_tableOfContents:
      *skip = 1;
      return writeTocOdt(c, object);
    case Wordml_Group_textGroup:
      return OdtML_Export_textRunWriter(c, object, 0, skip);
    default:
      if (isDrawingGroup(document, object, type)) {
        *skip = 1;
        return OdtML_Export_Drawing(c->base.saveState, c, object, w);
      }
      *skip = 1;
      return 0;
  }
}

// Ends exactly what writePre left open, so a group type that starts an element there needs its end
// here.
long writePost(Edr *document, Edr_Object *object, int *, void *data) {
  auto *c = static_cast<OdtExport_Context *>(data);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  const uint32_t type = groupType(document, object);
  if (c->insideField != 0) return 0;
  XmlWriter *w = c->base.writer;
  switch (type) {
    case Wordml_Group_document: {
      // Lists are otherwise closed by the next paragraph or table. A document that ends in a list
      // has neither, so they are closed here.
      long err = 0;
      while (err == 0 && c->listDepth > 0) err = OdtML_Export_endList(c);
      return err;
    }
    case Wordml_Group_hyperlink:
      return XmlWriter_endElement(w);
    case Wordml_Group_paragraph: {
      long err = 0;
      // The element stays open while a continuing group follows, and a drawing-only paragraph
      // never started one.
      if (c->base.paragraphContinues == 0 && !isOdtDrawingOnlyParagraph(document, object)) err = XmlWriter_endElement(w);
      c->base.currentParagraph = nullptr;
      Pal_Mem_free(c->paragraphStyleName);
      c->paragraphStyleName = nullptr;
      c->paragraphBaseName = nullptr;
      return err;
    }
    case Wordml_Group_table: {
      // The table element is the row group's; a table without one has none to close.
      const bool started = !c->tables.empty() && c->tables.back();
      // Popped whether or not the element was started, because writePre pushes an entry for every
      // table group.
      if (!c->tables.empty()) c->tables.pop_back();
      return started ? XmlWriter_endElement(w) : 0;
    }
    case Wordml_Group_tableRow:
      return XmlWriter_endElement(w);
    case Wordml_Group_tableCell: {
      long err = XmlWriter_endElement(w);
      // Covered cells are siblings of the spanning cell, so they can only be written once it has
      // ended.
      for (; err == 0 && c->coveredCells > 0; --c->coveredCells)
        err = Export_writeElementWithAttrs(w, "table:covered-table-cell", 0);
      c->coveredCells = 0;
      return err;
    }
    case Wordml_Group_textGroup:
      // Text met after this run must not pick up its style through getTextTag.
      Pal_Mem_free(c->runTextStyleName);
      c->runTextStyleName = nullptr;
      return 0;
    default:
      return 0;
  }
}

// The table group holds the table element the row group's writer opens: the table's post step closes it.

}  // namespace

// Walks the model twice under one context: scanPre registers styles and counts drawings, then
// writePre and writePost produce the XML. The picture list is allocated in between and stays in
// the state for generateOdtPackage.
long OdtML_Export_blockLevelWriter(Export_SaveState *state, Edr_Object *root, XmlWriter *writer) {
  if (state == nullptr || writer == nullptr) return 16;
  if (root == nullptr) return 8;
  OdtExport_Context c{};
  c.base.saveState = state;
  c.base.writer = writer;
  const uint32_t type = groupType(state->document, root);
  c.base.startedAtSection = type == Wordml_Group_section || type == Wordml_Group_columnSection;
  // Generated names start above every number the source's own automatic styles already use.
  {
    XmlTree *recorded = nullptr;
    Edr_Object *section = nullptr;
    Edr_Object *at = nullptr;
    if (Edr_Obj_getFirstChild(state->document, root, &at) == 0) {
      while (at != nullptr && section == nullptr) {
        const uint32_t t = groupType(state->document, at);
        if (t == Wordml_Group_section || t == Wordml_Group_columnSection) {
          // The handle is kept instead of being released like those of the siblings passed over,
          // and is given back once the record has been read.
          section = at;
          break;
        }
        Edr_Object *next = nullptr;
        Edr_Obj_getNextSibling(state->document, at, &next);
        Edr_Obj_releaseHandle(state->document, at);
        at = next;
      }
    }
    if (section != nullptr) {
      auto *record = static_cast<Wordml_Section *>(privData(state->document, section));
      if (record != nullptr) recorded = record->sectionXml;
      Edr_Obj_releaseHandle(state->document, section);
    }
    c.nameCounter = OdtExport_firstFreeNumber(recorded);
  }
  // A state used for an earlier save still holds that save's lists. They are freed and the count
  // set to 0, because the scan counts upwards from it.
  for (int32_t i = 0; i < state->imageCount; ++i) {
    if (state->imageNames != nullptr) Pal_Mem_free(state->imageNames[i]);
    if (state->imageMediaTypes != nullptr) Pal_Mem_free(state->imageMediaTypes[i]);
  }
  Pal_Mem_free(state->imageNames);
  Pal_Mem_free(state->imageMediaTypes);
  state->imageNames = nullptr;
  state->imageMediaTypes = nullptr;
  state->imageCount = 0;
  c.scan = 1;
  long err = Edr_traverseHandle(state->document, scanPre, nullptr, &c, 0, root);
  // Whatever the scan left behind, such as a page break after the last paragraph, must not carry
  // over into the writing walk.
  c.insideField = 0;
  c.pendingPageBreak = 0;
  c.pendingMasterPage = nullptr;
  c.base.currentParagraph = nullptr;
  if (err == 0 && state->imageCount > 0) {
    // Zeroed memory makes every entry null, which is how OdtML_Export_Drawing recognises a free
    // one.
    state->imageNames = static_cast<char **>(Pal_Mem_calloc(static_cast<size_t>(state->imageCount), sizeof(char *)));
    state->imageMediaTypes =
        static_cast<char **>(Pal_Mem_calloc(static_cast<size_t>(state->imageCount), sizeof(char *)));
    if (state->imageNames == nullptr || state->imageMediaTypes == nullptr) err = 1;
  }
  c.scan = 0;
  if (err == 0) err = Edr_traverseHandle(state->document, writePre, writePost, &c, 0, root);
  if (err == 0 && c.bodyStarted == 0) {
    // A document without any content still has its body.
    err = processSectionOdt(&c, nullptr);
  }
  // Reached after success and failure alike, since nothing returns between the creation of the
  // context and this line.
  OdtExport_Context_release(&c);
  return err;
}
