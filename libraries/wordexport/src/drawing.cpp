// WordprocessingML drawings, pictures and ink: the recorded XML of each drawing replayed with the geometry
// the model holds now (size, position, wrapping, name and id), new pictures and ink written with parts and
// relationships free in both the source and the target package, and legacy VML pictures replayed with their
// wrapping and position style rebuilt.
#include "writer.h"

#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "drawing/picture.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/imageurl.h"
#include "edr/privdata.h"
#include "edr/traverse.h"
#include "fs/file.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "save_state.h"
#include "text/utf8.h"
#include "url/url.h"
#include "wordexport/xmlutil.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"
#include "xml/xmltree.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the w:drawing element of a drawing group and the recorded VML tree of a picture group.
// For each group the recorded XML tree is walked with callbacks that copy chosen parts to the XML
// writer, while size, position, wrapping and names come from the model. DrawingWriteState carries
// the writer, both relationship sets and the walk's filter through the helpers. New relationships
// are entered in the source set as well as the target set, with their URL, which is how a later
// drawing finds them again. Errors are returned as nonzero codes and stop further output, so
// elements already started stay open after a failure.
constexpr const char *kDrawingMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char *kPictureNs = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char *kInkNs = "http://schemas.microsoft.com/office/word/2010/wordprocessingInk";
constexpr const char16_t *kImageRelType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char16_t *kCustomXmlRelType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";
constexpr const char16_t *kInkContentType = u"application/inkml+xml";
// Also the end test of the copy loop in copyImageIntoPart: a read that gives fewer bytes than this
// is taken as the last one.
constexpr size_t kCopyPiece = 4096;
constexpr int32_t kEmuPerInch = 914400;
constexpr int kMaxDocPrName = 127;

using P = Edr_Style_PropertyValue;

using U16 = Export_U16;
using U8 = Export_U8;
// Holds one claimed object handle and releases it on every way out of a scope. A copy would
// release the same handle twice, so keep these as plain locals.
struct Claimed {
  Edr *document = nullptr;
  Edr_Object *object = nullptr;
  ~Claimed() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};
// Destroys its URL when the scope ends, so a function can return at any step after receiving one.
struct UrlHolder {
  Url *url = nullptr;
  ~UrlHolder() { Url_destroy(url); }
};

// The state of one drawing's writing.
struct DrawingWriteState {
  Export_SaveState *save;
  XmlWriter *writer;
  // The set of the part being written. The source set below is not read-only: new pictures and ink
  // are added to both.
  Opc_Rels *targetRels;
  Opc_Rels *sourceRels;
  // The replay's filter.
  int *found;
  // Number of open elements inside the subtree being copied; 0 means the walk is outside any
  // match.
  int32_t depth;
  // The element name to copy and, below it, the parent it must stand under; a null parent accepts
  // any. Both are set only while writeOpaqueXml runs.
  const char *element;
  const char *parent;
  const char *attribute;
  Edr_Object *group;
  uint32_t groupType;
  // First child of the group, claimed by initialise and released by a Claimed in the exported
  // function; the model's geometry is read from it.
  Edr_Object *picture;
  // The XML recorded when the document was read, or null for a drawing made since. Helpers take
  // null as nothing to copy.
  XmlTree *tree;
  // Width and height as decimal EMU text, filled in once before the envelope is written, so that
  // the extent and the shape size below it always agree.
  char cx[24];
  char cy[24];
  bool newPicture;  // written anew from the model
  // Points at the URL kept by the UrlHolder in WordML_Export_Drawing, which destroys it; code that
  // reads this field must not.
  Url *imageUrl;    // of a new picture without recorded XML, owned
};

Edr *documentOf(const DrawingWriteState *s) { return s->save->document; }

// A model length as EMU, truncated toward zero.
int64_t toEmu(int32_t length) { return static_cast<int64_t>(length) * kEmuPerInch / 65536; }

// The length is 16.16 inches: 0x18000 is 1.5 inches and gives "1371600".
void emuText(int32_t length, char *buffer, size_t size) {
  snprintf(buffer, size, "%lld", static_cast<long long>(toEmu(length)));
}

long toUtf16(const char *text, char16_t **out) {
  *out = nullptr;
  // Null text is not an error: the output stays null and callers test for that. Otherwise the
  // caller owns the buffer, as a rule through a U16.
  if (text == nullptr) return 0;
  const size_t units = Ustring_getLengthOfUtf8AsUnicode(text);
  *out = static_cast<char16_t *>(Pal_Mem_malloc(units * sizeof(char16_t)));
  if (*out == nullptr) return 1;
  Ustring_copyUtf8ToUnicode(*out, text);
  return 0;
}

const char *attrOf(const char **attributes, const char *name) {
  // The array alternates names and values and ends with a null. The value returned points into it
  // and is not a copy.
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// ---- Relationships --------------------------------------------------------------------------------------

// A target free in both sets: of the two proposals, the one with the higher number.
long findMutualRelTarget(Opc_Rels *a, Opc_Rels *b, const char16_t *type, const Url *url, char16_t **target) {
  *target = nullptr;
  U16 targetA, targetB;
  int32_t numberA = 0, numberB = 0;
  // Both sets propose a target for the same type and URL. The higher number is taken: with
  // proposals 3 and 5, number 5 is used, as the other set has got only as far as 3.
  long err = Opc_Rels_generateRelTarget(a, type, url, &targetA.text, &numberA);
  if (err == 0) err = Opc_Rels_generateRelTarget(b, type, url, &targetB.text, &numberB);
  if (err != 0) return err;
  U16 &chosen = numberA >= numberB ? targetA : targetB;
  *target = chosen.text;
  // Ownership passes to the caller, so the holder must forget the text or it would be freed on
  // return.
  chosen.text = nullptr;
  return 0;
}

// Carries the source relationship of a recorded id to the target set with the same id, target, type and
// mode. The id to write back is the recorded one, or a new one free in both sets when the target set
// already uses the recorded id for another relationship (the document writer's new hyperlinks take free
// ids of the target set, which the source may give to an external picture link). Null when the source
// has no such relationship.
long addRel(DrawingWriteState *s, const char *recordedId, char **idOut) {
  *idOut = nullptr;
  // A null id with no error tells the caller to write the recorded id as it stands.
  if (recordedId == nullptr || s->sourceRels == nullptr || s->targetRels == nullptr) return 0;
  U16 id;
  long err = toUtf16(recordedId, &id.text);
  if (err != 0) return err;
  Opc_Rel *source = nullptr;
  if (Opc_Rels_getRelById(s->sourceRels, id.text, &source) != 0 || source == nullptr) return 0;
  // Keeping the recorded id is the normal case: the attribute is then written back unchanged.
  err = Opc_Rels_addRelWithId(s->targetRels, id.text, Opc_Rel_getTarget(source), Opc_Rel_getType(source),
                              Opc_Rel_getMode(source), nullptr, nullptr);
  if (err == Opc_Err_DuplicateId) {
    Opc_Rel *existing = nullptr;
    err = 0;
    // The id is already taken. If target, type and mode are all the same, the relationship was
    // carried over earlier, for example by a second use of the same image, and the id can be
    // shared.
    if (Opc_Rels_getRelById(s->targetRels, id.text, &existing) == 0 && existing != nullptr &&
        ustrcmp(Opc_Rel_getTarget(existing), Opc_Rel_getTarget(source)) == 0 &&
        ustrcmp(Opc_Rel_getType(existing), Opc_Rel_getType(source)) == 0 &&
        Opc_Rel_getMode(existing) == Opc_Rel_getMode(source)) {
      return Export_getUtf8FromUnicode(id.text, idOut);
    }
    U16 fresh;
    // The id belongs to another relationship in the target set, so this one gets a new id, and the
    // caller writes that instead of the recorded one. It must be free in the source too, or a
    // later recorded id could collide with it.
    err = findMutualRelId(s->sourceRels, s->targetRels, &fresh.text);
    if (err == 0)
      err = Opc_Rels_addRelWithId(s->targetRels, fresh.text, Opc_Rel_getTarget(source), Opc_Rel_getType(source),
                                  Opc_Rel_getMode(source), nullptr, nullptr);
    if (err == 0) err = Export_getUtf8FromUnicode(fresh.text, idOut);
    return err;
  }
  if (err != 0) return err;
  return Export_getUtf8FromUnicode(id.text, idOut);
}

// The relationship attribute of a copied element, if it carries one.
const char *relAttributeOf(const char *name, const char **attributes) {
  // A linked picture is followed through r:link, an embedded one through r:embed. Only one
  // attribute per element is treated as a relationship; others are copied as text.
  if (strcmp(name, "a:blip") == 0) return attrOf(attributes, "r:link") != nullptr ? "r:link" : "r:embed";
  if (strcmp(name, "a:hlinkClick") == 0) return "r:id";
  return nullptr;
}

// Writes the attributes of a recorded element, the relationship one carried to the target set.
long writeRecordedAttributes(DrawingWriteState *s, const char *name, const char **attributes) {
  const char *relAttribute = relAttributeOf(name, attributes);
  long err = 0;
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    // Only the relationship attribute may change its value, because its id must exist in the
    // target set; the order of the attributes is kept.
    if (relAttribute != nullptr && strcmp(attributes[i], relAttribute) == 0) {
      U8 id;
      err = addRel(s, attributes[i + 1], &id.text);
      if (err == 0) err = XmlWriter_attribute(s->writer, attributes[i], id.text != nullptr ? id.text : attributes[i + 1]);
    } else {
      err = XmlWriter_attribute(s->writer, attributes[i], attributes[i + 1]);
    }
  }
  return err;
}

// ---- The filtered replay ----------------------------------------------------------------------------------

int64_t filterStart(void *data, const char *parentName, const char *name, const char **attributes) {
  auto *s = static_cast<DrawingWriteState *>(data);
  // The name and parent are tested only outside a match. Inside one, each element is copied
  // whatever its name, until filterEnd brings the depth back to 0. An element that does not match
  // returns 0 and writes nothing, and several matches are copied one after the other.
  if (s->depth == 0) {
    if (s->element == nullptr || strcmp(name, s->element) != 0) return 0;
    if (s->parent != nullptr && (parentName == nullptr || strcmp(parentName, s->parent) != 0)) return 0;
    if (s->found != nullptr) *s->found = 1;
  }
  s->depth++;
  long err = XmlWriter_startElement(s->writer, name);
  // A recorded pic:pic without attributes lacks its own namespace declaration, and the copied
  // subtree uses the prefix, so the declaration is added here.
  if (err == 0 && strcmp(name, "pic:pic") == 0 && (attributes == nullptr || attributes[0] == nullptr))
    err = XmlWriter_attribute(s->writer, "xmlns:pic", kPictureNs);
  if (err == 0) err = writeRecordedAttributes(s, name, attributes);
  return err;
}

int64_t filterEnd(void *data) {
  auto *s = static_cast<DrawingWriteState *>(data);
  // At depth 0 this is the end of an element that filterStart did not write, so there is nothing
  // to close.
  if (s->depth == 0) return 0;
  s->depth--;
  return XmlWriter_endElement(s->writer);
}

int64_t filterText(void *data, const char *bytes, int32_t length) {
  auto *s = static_cast<DrawingWriteState *>(data);
  // Text outside a match is dropped, just like the elements around it.
  if (s->depth == 0 || length <= 0) return 0;
  return XmlWriter_characters(s->writer, bytes, static_cast<size_t>(length));
}

// Copies every recorded element of the name under a parent of the name, with its subtree.
long writeOpaqueXml(DrawingWriteState *s, const char *element, const char *parent, int *found = nullptr) {
  // The flag lets a caller tell nothing recorded from copied and write a default instead; it is
  // cleared even when there is no tree.
  if (found != nullptr) *found = 0;
  if (s->tree == nullptr) return 0;
  s->element = element;
  s->parent = parent;
  s->found = found;
  s->depth = 0;
  long err = static_cast<long>(XmlTree_iterate(s->tree, filterStart, filterEnd, filterText, s));
  // The filter is cleared after the walk, since its pointers belong to this call alone.
  s->element = s->parent = nullptr;
  s->found = nullptr;
  return err;
}

// State of one attrStart walk; written becomes true at the first element that has the attribute.
struct AttributePick {
  DrawingWriteState *state;
  const char *element;
  const char *attribute;
  bool written;
};

int64_t pickStart(void *data, const char *, const char *name, const char **attributes) {
  auto *p = static_cast<AttributePick *>(data);
  // An attribute goes on the open element once: a second one would make the element malformed.
  if (p->written || strcmp(name, p->element) != 0) return 0;
  // An element of the right name without the attribute does not end the search; a later one may
  // still supply it.
  const char *value = attrOf(attributes, p->attribute);
  if (value == nullptr) return 0;
  p->written = true;
  long err = 0;
  // When the picked attribute is the element's relationship, it goes through addRel just as in a
  // full copy, so the id written exists in the target set.
  if (relAttributeOf(name, attributes) != nullptr && strcmp(relAttributeOf(name, attributes), p->attribute) == 0) {
    U8 id;
    err = addRel(p->state, value, &id.text);
    if (err == 0) err = XmlWriter_attribute(p->state->writer, p->attribute, id.text != nullptr ? id.text : value);
  } else {
    err = XmlWriter_attribute(p->state->writer, p->attribute, value);
  }
  return err;
}

// Writes on the open element the attribute of that name of the first recorded element of the given name
// that has it.
long attrStart(DrawingWriteState *s, const char *element, const char *attribute) {
  // Call this right after starting an element and before any content, as an attribute cannot
  // follow content. Without a tree the attribute is simply left out.
  if (s->tree == nullptr) return 0;
  AttributePick pick{s, element, attribute, false};
  return static_cast<long>(XmlTree_iterate(s->tree, pickStart, nullptr, nullptr, &pick));
}

// ---- Geometry -----------------------------------------------------------------------------------------------

struct Geometry {
  // What the model holds for a picture now. The codes are Edr style property values; top, left,
  // width and height are 16.16 inches.
  uint16_t wrapping = 0, side = 0;
  int32_t zIndex = 0;
  uint16_t anchorV = 0, anchorH = 0, positionV = 0, positionH = 0;
  int32_t top = 0, left = 0;
  int32_t width = 0, height = 0;
};

// An anchor without a case gives "column", so the required attribute always has a value. The VML
// counterpart, horizontalRelative, returns null instead.
const char *horizontalRelativeFrom(uint16_t anchor) {
  switch (anchor) {
    case P::Edr_Style_PropertyValue_Page: return "page";
    case P::Edr_Style_PropertyValue_Margin: return "margin";
    case P::Edr_Style_PropertyValue_Column: return "column";
    case P::Edr_Style_PropertyValue_Character: return "character";
    case P::Edr_Style_PropertyValue_LeftMarginArea: return "leftMargin";
    case P::Edr_Style_PropertyValue_RightMarginArea: return "rightMargin";
    case P::Edr_Style_PropertyValue_InnerMarginArea: return "insideMargin";
    case P::Edr_Style_PropertyValue_OuterMarginArea: return "outsideMargin";
    default: return "column";
  }
}

// Works like the horizontal map, with "paragraph" as the fallback.
const char *verticalRelativeFrom(uint16_t anchor) {
  switch (anchor) {
    case P::Edr_Style_PropertyValue_Page: return "page";
    case P::Edr_Style_PropertyValue_Margin: return "margin";
    case P::Edr_Style_PropertyValue_Paragraph: return "paragraph";
    case P::Edr_Style_PropertyValue_Line: return "line";
    case P::Edr_Style_PropertyValue_TopMarginArea: return "topMargin";
    case P::Edr_Style_PropertyValue_BottomMarginArea: return "bottomMargin";
    case P::Edr_Style_PropertyValue_InnerMarginArea: return "insideMargin";
    case P::Edr_Style_PropertyValue_OuterMarginArea: return "outsideMargin";
    default: return "paragraph";
  }
}

const char *wrapTextOf(uint16_t side) {
  switch (side) {
    case P::Edr_Style_PropertyValue_LeftSide: return "left";
    case P::Edr_Style_PropertyValue_RightSide: return "right";
    case P::Edr_Style_PropertyValue_LargestSide: return "largest";
    default: return "bothSides";
  }
}

// The wrapping element of a mode, with whether it says which side the text takes; null for a mode without.
const char *wrapElementOf(uint16_t mode, bool *withSide) {
  *withSide = false;
  switch (mode) {
    case P::Edr_Style_PropertyValue_Square: *withSide = true; return "wp:wrapSquare";
    case P::Edr_Style_PropertyValue_Tight: *withSide = true; return "wp:wrapTight";
    case P::Edr_Style_PropertyValue_Through: *withSide = true; return "wp:wrapThrough";
    // Both modes give the same element. What tells them apart is the behindDoc attribute set in
    // writePictureAnchor.
    case P::Edr_Style_PropertyValue_Behind:
    case P::Edr_Style_PropertyValue_Front: return "wp:wrapNone";
    case P::Edr_Style_PropertyValue_TopAndBottom: return "wp:wrapTopAndBottom";
    default: return nullptr;
  }
}

long readGeometry(Edr *document, Edr_Object *picture, Geometry *g) {
  // Stops at the first failure, which may leave the structure partly filled, so callers must not
  // use it after a nonzero result.
  long err = Edr_Obj_getPictureTextWrap(document, picture, &g->wrapping, &g->side, &g->zIndex);
  if (err == 0)
    err = Edr_Obj_getPicturePosition(document, picture, &g->anchorV, &g->anchorH, &g->positionV, &g->positionH,
                                     &g->top, &g->left);
  if (err == 0) err = Edr_Obj_getPictureSize(document, picture, &g->width, &g->height);
  return err;
}

// ---- Ink ------------------------------------------------------------------------------------------------

bool isContentPart(DrawingWriteState *s) { return Edr_Drawing_isWordmlContentPart(documentOf(s), s->group) != 0; }
bool isNewInk(DrawingWriteState *s) { return Edr_Drawing_isWordmlNewInk(documentOf(s), s->group) != 0; }


// The ink group at its fixed place under the drawing, claimed; null when there is none.
Edr_Object *inkGroupOf(DrawingWriteState *s) {
  Edr *document = documentOf(s);
  uint32_t inkType = 0;
  // Without the "inkML" name in the dictionary no group can be of that type, and the walk is
  // skipped.
  if (Edr_Dict_findString(document, u"inkML", &inkType) != 0 || inkType == 0) return nullptr;
  Edr_Object *at = nullptr;
  // The group gets a claim of its own because the loop releases each object it leaves, the first
  // one included; the caller's handle must survive that.
  if (Edr_Obj_claimHandle(document, s->group, &at) != 0) return nullptr;
  // Goes six levels down, by the first child each time except at the third step, which takes the
  // last child. An object that is not a group, or has no such child, ends the walk with null.
  for (int step = 0; step < 6 && at != nullptr; ++step) {
    Edr_Object *next = nullptr;
    if (!Edr_Obj_isGroup(document, at) ||
        (step == 2 ? Edr_Obj_getLastChild(document, at, &next) : Edr_Obj_getFirstChild(document, at, &next)) != 0)
      next = nullptr;
    Edr_Obj_releaseHandle(document, at);
    at = next;
  }
  if (at == nullptr) return nullptr;
  uint32_t type = 0;
  // The fixed path may lead to something else in a drawing of another shape, so the type decides
  // whether this is ink.
  if (!Edr_Obj_isGroup(document, at) || Edr_Obj_getGroupType(document, at, &type) != 0 || type != inkType) {
    Edr_Obj_releaseHandle(document, at);
    return nullptr;
  }
  return at;
}

// The ink record the ink group holds; null without one.
const InkML_Info *inkRecordOf(DrawingWriteState *s, Edr_Object *inkGroup) {
  void *data = nullptr;
  if (inkGroup == nullptr || Edr_Obj_getPrivData(documentOf(s), inkGroup, &data) != 0) return nullptr;
  return static_cast<const InkML_Info *>(data);
}

// Whether the ink of a content part was changed since it was read; unchanged ink is replayed as recorded.
// The walk holds the document's read lock, so the ink group is found where the drawing keeps it rather
// than through the drawing model's search, which may add to the dictionary.
bool inkIsEdited(DrawingWriteState *s) {
  // The claim lasts until the record has been read, then is released on return.
  Claimed ink{documentOf(s), inkGroupOf(s)};
  return InkML_Info_isEdited(inkRecordOf(s, ink.object)) != 0;
}

// Where the ink's InkML goes: the part, and the first failure of a write.
struct InkPartWriting {
  Opc_Part *part;
  long error;
};

long writeInkXmlCallback(const char *text, void *data) {
  auto *w = static_cast<InkPartWriting *>(data);
  const size_t length = strlen(text);
  // After the first failure later pieces are skipped, and the same error is returned each time.
  if (length > 0 && w->error == 0) w->error = Opc_Part_write(w->part, text, length);
  return w->error;
}

// The ink part of a drawing other than a picture, written from the ink group's record under "/word/" and
// the target, with its Override content type. A drawing without an ink group writes no part; an ink group
// whose record cannot be written (none, or no path or brush) ends the save, since an empty part would
// leave the relationship naming no ink. A part an earlier drawing already wrote is kept.
long writeInkPart(DrawingWriteState *s, const char16_t *target) {
  // The test for a null target also stops a part being named from nothing.
  if (s->groupType == Wordml_Group_drawingPicture || target == nullptr) return 0;
  Claimed ink{documentOf(s), inkGroupOf(s)};
  if (ink.object == nullptr) return 0;
  const InkML_Info *info = inkRecordOf(s, ink.object);
  if (info == nullptr) return drawing_inkml::kMissing;
  // A target with a leading slash already names the part from the package root; any other is
  // relative to "/word/", so "ink1.xml" becomes "/word/ink1.xml".
  std::u16string partName = target[0] == u'/' ? u"" : u"/word/";
  partName += target;
  Opc_Part *part = nullptr;
  long err = Opc_Part_create(s->save->targetPackage, partName.c_str(), &part);
  // Must be tested before the general error check, because an existing part is success here.
  if (err == Opc_Err_PartExists) return 0;
  if (err != 0) return err;
  err = Opc_addContentType(s->save->targetPackage, Opc_ContentType_Override, kInkContentType, partName.c_str());
  InkPartWriting writing{part, 0};
  // A result of 1 means the text was written. Otherwise the part's own write error is the more
  // exact cause and wins; with none, the record lacked something.
  if (err == 0 && InkML_Info_getXML(info, writeInkXmlCallback, &writing) != 1)
    err = writing.error != 0 ? writing.error : drawing_inkml::kMissing;
  // The part is closed on failure too, but a close error counts only when nothing failed before
  // it.
  long closed = Opc_Part_close(part);
  return err != 0 ? err : closed;
}

// "ink" followed by the group's id and ".xml", the stand-in URL of ink without a recorded relationship.
long generateInkMLDummyUrl(DrawingWriteState *s, Url **url) {
  *url = nullptr;
  U8 id;
  if (Edr_Obj_getGroupIdStringChar(documentOf(s), s->group, &id.text) != 0) id.text = nullptr;
  std::string text = "file:///ink";
  text += id.text != nullptr ? id.text : "0";
  text += ".xml";
  U16 wide;
  long err = toUtf16(text.c_str(), &wide.text);
  if (err != 0) return err;
  *url = Url_create(wide.text);
  return *url != nullptr ? 0 : 1;
}

// The recorded content part's relationship id, when the tree holds one.
struct ContentPartId {
  const char *id;
  bool seen;
};
int64_t contentPartStart(void *data, const char *, const char *name, const char **attributes) {
  auto *c = static_cast<ContentPartId *>(data);
  if (strcmp(name, "w14:contentPart") != 0 || c->seen) return 0;
  // The first content part decides, even when it has no r:id; then the id stays null and the ink
  // is handled as having no recorded relationship.
  c->seen = true;
  c->id = attrOf(attributes, "r:id");
  return 0;
}

const char *getContentPartRelId(DrawingWriteState *s) {
  if (s->tree == nullptr) return nullptr;
  ContentPartId c{nullptr, false};
  XmlTree_iterate(s->tree, contentPartStart, nullptr, nullptr, &c);
  return c.id;
}

long addNewInk(DrawingWriteState *s, const Url *url, char16_t **id, char16_t **target) {
  long err = findMutualRelId(s->sourceRels, s->targetRels, id);
  if (err == 0) err = findMutualRelTarget(s->sourceRels, s->targetRels, kCustomXmlRelType, url, target);
  if (err == 0)
    err = Opc_Rels_addRelWithId(s->sourceRels, *id, *target, kCustomXmlRelType, Opc_TargetMode_Internal, url, nullptr);
  if (err == 0)
    err = Opc_Rels_addRelWithId(s->targetRels, *id, *target, kCustomXmlRelType, Opc_TargetMode_Internal, nullptr,
                                nullptr);
  return err;
}

// The size comes from the same texts as the envelope's extent, with the offset fixed at zero.
long writeInkXfrm(DrawingWriteState *s) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "w14:xfrm");
  if (err == 0) err = XmlWriter_text(w, "<a:off x=\"0\" y=\"0\"/>");
  if (err == 0) err = Export_writeElementWithAttrs(w, "a:ext", 2, "cx", s->cx, "cy", s->cy);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writeDrawingInk(DrawingWriteState *s) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "a:graphicData");
  if (err == 0) err = XmlWriter_attribute(w, "uri", kInkNs);
  if (err == 0) err = XmlWriter_startElement(w, "w14:contentPart");
  if (err == 0) err = XmlWriter_attribute(w, "bwMode", "auto");
  if (err != 0) return err;
  U16 id;
  U16 target;
  Opc_Rel *rel = nullptr;
  const char *recorded = getContentPartRelId(s);
  if (recorded != nullptr) {
    err = toUtf16(recorded, &id.text);
    if (err == 0 && Opc_Rels_getRelById(s->sourceRels, id.text, &rel) != 0) rel = nullptr;
  }
  UrlHolder dummy;
  if (err == 0 && rel == nullptr && recorded == nullptr) {
    // Ink without a recorded relationship (new ink, or a content part read without its id).
    err = generateInkMLDummyUrl(s, &dummy.url);
    if (err == 0 && Opc_Rels_getRelByUrl(s->sourceRels, dummy.url, &rel) != 0) rel = nullptr;
  }
  if (err != 0) return err;
  if (rel != nullptr) {
    // The holder frees only what it points to at the end, so the recorded text must go before the
    // field is replaced.
    Pal_Mem_free(id.text);
    id.text = ustrdup(Opc_Rel_getId(rel));
    target.text = ustrdup(Opc_Rel_getTarget(rel));
    if (id.text == nullptr || target.text == nullptr) return 1;
  } else {
    Pal_Mem_free(id.text);
    id.text = nullptr;
    if (dummy.url == nullptr) err = generateInkMLDummyUrl(s, &dummy.url);
    if (err == 0) err = addNewInk(s, dummy.url, &id.text, &target.text);
    if (err != 0) return err;
  }
  err = writeInkPart(s, target.text);
  U8 id8;
  if (err == 0) err = Export_getUtf8FromUnicode(id.text, &id8.text);
  // The id belongs to w14:contentPart, which is still open, so it has to be written before the
  // first child starts.
  if (err == 0) err = XmlWriter_attribute(w, "r:id", id8.text);
  if (err == 0) err = XmlWriter_startElement(w, "w14:nvContentPartPr");
  if (err == 0) err = Export_writeElementWithAttrs(w, "w14:cNvContentPartPr", 0);
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = writeInkXfrm(s);
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// ---- New pictures -------------------------------------------------------------------------------------

struct ImageSearch {
  Edr_Object *found;
};

long findImageStep(Edr *document, Edr_Object *object, int *stop, int *, void *data) {
  auto *search = static_cast<ImageSearch *>(data);
  // Returning without setting stop lets the traversal go on; the first image found ends it.
  if (!Edr_Obj_isImage(document, object)) return 0;
  *stop = 1;
  return Edr_Obj_claimHandle(document, object, &search->found);
}

// The URL of the first image object inside the picture; 1576 when there is none.
long findImageUrlHelper(DrawingWriteState *s, Url **url) {
  *url = nullptr;
  Edr *document = documentOf(s);
  ImageSearch search{nullptr};
  long err = Edr_traverseHandle(document, findImageStep, nullptr, &search, 0, s->group);
  // The holder is made before the error test, so a handle claimed before a failure is still
  // released.
  Claimed image{document, search.found};
  if (err != 0) return err;
  if (image.object == nullptr) return drawing_picture::kNoImage;
  Edr_Object *parent = nullptr;
  if (Edr_Obj_getParent(document, image.object, &parent) != 0) parent = nullptr;
  Claimed parentHolder{document, parent};
  err = Edr_Obj_getImageUrlAttrs(document, parent, image.object, url, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
  if (err == 0 && *url == nullptr) err = drawing_picture::kNoImage;
  return err;
}

// A copy of the URL with the extension of its path in lower case.
Url *lowerCasedExtension(const Url *url) {
  U16 text;
  text.text = Url_toString(url, Url_Segment_All);
  if (text.text == nullptr) return nullptr;
  char16_t *slash = ustrrchr(text.text, u'/');
  char16_t *dot = ustrrchr(text.text, u'.');
  // The dot counts only after the last slash, so one in a directory name is left alone.
  // Lower-casing ends at a query or fragment: "photo.PNG?A" becomes "photo.png?A".
  if (dot != nullptr && (slash == nullptr || dot > slash)) {
    for (char16_t *p = dot + 1; *p != 0 && *p != u'?' && *p != u'#'; ++p)
      if (*p >= u'A' && *p <= u'Z') *p = static_cast<char16_t>(*p + 32);
  }
  return Url_create(text.text);
}

// The extension of the URL's path (after its last "."), UTF-16; null when it has none.
char16_t *extensionOf(const Url *url) {
  U16 path;
  path.text = Url_toString(url, Url_Segment_Path);
  if (path.text == nullptr) return nullptr;
  char16_t *slash = ustrrchr(path.text, u'/');
  char16_t *dot = ustrrchr(path.text, u'.');
  // Gives null for "/a.b/photo", whose dot lies in a directory, and for a name that ends in a dot.
  if (dot == nullptr || (slash != nullptr && dot < slash) || dot[1] == 0) return nullptr;
  return ustrdup(dot + 1);
}

// The key that lets new pictures come from anywhere the file layer reaches; 0 (the default) takes only
// pictures of the source package and of files in the document's own directory.
constexpr const char *kAllowOutsidePicturesKey = "VorlixConfigWordExport_allowPicturesOutsideDocument";

// Decides whether the bytes behind a URL may be put into the saved package. The configuration key
// is asked first and allows any source; after it come the document's own location and, for a pack
// URL, the location of its container.
bool pictureSourceAllowed(DrawingWriteState *s, const Url *url) {
  WenaxContext *ctx = s->save->context;
  if (ctx != nullptr && ctx->properties != nullptr &&
      Pal_Properties_getInt(ctx, ctx->properties, kAllowOutsidePicturesKey, 0) != 0)
    return true;
  if (Edr_isUrlInsideDocument(documentOf(s), url)) return true;
  if (Url_getScheme(url) == Url_Scheme_Pack) {
    Url *container = nullptr;
    if (PackUri_getAuthorityAsUrl(url, &container) == 0 && container != nullptr) {
      // One level only: a container that is itself a pack URL is refused, and so is a pack URL
      // whose container cannot be read.
      bool inside = Url_getScheme(container) != Url_Scheme_Pack && Edr_isUrlInsideDocument(documentOf(s), container);
      Url_destroy(container);
      return inside;
    }
  }
  return false;
}

// Copies the image file into the new part with a Default content type for its extension.
long copyImageIntoPart(DrawingWriteState *s, const Url *url, const Url *lowerCased, const char16_t *partName) {
  File *file = nullptr;
  // The image is opened before the part is created, so a file that cannot be opened leaves no
  // empty part in the package.
  long err = File_open(url, File_Flag_Read, &file, nullptr, s->save->context);
  if (err != 0) return err;
  Opc_Part *part = nullptr;
  err = Opc_Part_create(s->save->targetPackage, partName, &part);
  if (err == 0) {
    U16 extension;
    extension.text = extensionOf(lowerCased);
    const char16_t *mime = nullptr;
    if (File_getInfo(file, File_Info_MimeType, &mime) != 0) mime = nullptr;
    // The type is registered by extension for the whole package, so it needs both an extension and
    // a known MIME type; without either the step is left out.
    if (extension.text != nullptr && mime != nullptr)
      err = Opc_addContentType(s->save->targetPackage, Opc_ContentType_Default, mime, extension.text);
  }
  // Reads in windows of up to 4096 bytes: 10000 bytes come as 4096, 4096 and 1808, and the short
  // one ends the loop. A length that is an exact multiple needs one more read, giving 0 bytes.
  while (err == 0) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(file, kCopyPiece, &window, &got);
    if (err != 0) break;
    if (got > 0) err = Opc_Part_write(part, window, got);
    // The window is handed back even if writing it failed, and the earlier error is kept.
    long done = File_readDone(file, got);
    if (err == 0) err = done;
    if (got < kCopyPiece) break;
  }
  // Part and file are closed on all paths from here; the first error is the one returned.
  if (part != nullptr) {
    long closed = Opc_Part_close(part);
    if (err == 0) err = closed;
  }
  long closed = File_close(file);
  return err != 0 ? err : closed;
}

// The relationship id of the image of a picture without recorded XML, its part made on first use.
long addNewBlip(DrawingWriteState *s, const Url *imageUrl, char **idOut) {
  *idOut = nullptr;
  UrlHolder lower;
  lower.url = lowerCasedExtension(imageUrl);
  if (lower.url == nullptr) return 1;
  Opc_Rel *existing = nullptr;
  // A picture used twice finds the relationship made for its first use, so both refer to one part.
  // The lookup goes by the lower-cased URL, the same one stored with the relationship below.
  if (Opc_Rels_getRelByUrl(s->sourceRels, lower.url, &existing) == 0 && existing != nullptr)
    return Export_getUtf8FromUnicode(Opc_Rel_getId(existing), idOut);
  U16 id, target;
  // Id and target must be free in both sets because the same pair is added to each.
  long err = findMutualRelId(s->sourceRels, s->targetRels, &id.text);
  if (err == 0) err = findMutualRelTarget(s->sourceRels, s->targetRels, kImageRelType, lower.url, &target.text);
  if (err == 0)
    err = Opc_Rels_addRelWithId(s->sourceRels, id.text, target.text, kImageRelType, Opc_TargetMode_Internal, lower.url,
                                nullptr);
  if (err == 0)
    err = Opc_Rels_addRelWithId(s->targetRels, id.text, target.text, kImageRelType, Opc_TargetMode_Internal, nullptr,
                                nullptr);
  if (err != 0) return err;
  std::u16string partName = u"/word/";
  partName += target.text;
  // The file is read under its own name: on a file system that tells cases apart the lower-cased name is
  // another file; the lower-cased copy only names the part and the relationship.
  err = copyImageIntoPart(s, imageUrl, lower.url, partName.c_str());
  if (err == 0) err = Export_getUtf8FromUnicode(id.text, idOut);
  return err;
}

long writeABlip(DrawingWriteState *s) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "a:blip");
  if (err != 0) return err;
  // With recorded XML the blip keeps its embedded image through the recorded id; only a picture
  // without any needs a new part.
  if (s->tree != nullptr) {
    err = attrStart(s, "a:blip", "r:embed");
  } else {
    U8 id;
    err = s->imageUrl != nullptr ? addNewBlip(s, s->imageUrl, &id.text) : drawing_picture::kNoImage;
    if (err == 0) err = XmlWriter_attribute(w, "r:embed", id.text);
  }
  if (err == 0) err = XmlWriter_attribute(w, "cstate", "print");
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writePictureNvPicPr(DrawingWriteState *s, const char *id, const char *name) {
  int found = 0;
  // Prefers the recorded properties, which may hold more than id and name. The default below is
  // written only when none were copied.
  long err = writeOpaqueXml(s, "pic:nvPicPr", "pic:pic", &found);
  if (err != 0 || found) return err;
  XmlWriter *w = s->writer;
  err = XmlWriter_startElement(w, "pic:nvPicPr");
  if (err == 0) err = Export_writeElementWithAttrs(w, "pic:cNvPr", 2, "id", id, "name", name != nullptr ? name : "Picture");
  if (err == 0) err = Export_writeElementWithAttrs(w, "pic:cNvPicPr", 0);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writePicSpPr(DrawingWriteState *s) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "pic:spPr");
  // Attributes come first: bwMode must be written before a:xfrm starts, and rot before the offset
  // inside it.
  if (err == 0) err = attrStart(s, "pic:spPr", "bwMode");
  if (err == 0) err = XmlWriter_startElement(w, "a:xfrm");
  if (err == 0) err = attrStart(s, "a:xfrm", "rot");
  if (err == 0) err = XmlWriter_text(w, "<a:off x=\"0\" y=\"0\"/>");
  if (err == 0) err = Export_writeElementWithAttrs(w, "a:ext", 2, "cx", s->cx, "cy", s->cy);
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_text(w, "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>");
  // The fill and outline are kept from the recorded shape properties, while the geometry above is
  // written as a plain rectangle and the size comes from the model.
  if (err == 0) err = writeOpaqueXml(s, "a:noFill", "pic:spPr");
  if (err == 0) err = writeOpaqueXml(s, "a:ln", "pic:spPr");
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// A picture written anew inside a:graphic.
long writeDrawingPicture(DrawingWriteState *s, const char *id, const char *name) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "a:graphicData");
  if (err == 0) err = XmlWriter_attribute(w, "uri", kPictureNs);
  if (err == 0) err = XmlWriter_startElement(w, "pic:pic");
  if (err == 0) err = XmlWriter_attribute(w, "xmlns:pic", kPictureNs);
  // The children follow the schema's order: non-visual properties, blip fill, shape properties.
  // Within the fill, the recorded crop stands between the blip and the stretch.
  if (err == 0) err = writePictureNvPicPr(s, id, name);
  if (err == 0) err = XmlWriter_startElement(w, "pic:blipFill");
  if (err == 0) err = writeABlip(s);
  if (err == 0) err = writeOpaqueXml(s, "a:srcRect", "pic:blipFill");
  if (err == 0) err = XmlWriter_text(w, "<a:stretch><a:fillRect/></a:stretch>");
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = writePicSpPr(s);
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// ---- The drawing envelope -------------------------------------------------------------------------------

struct DocPr {
  U8 id;
  U8 name;
  // Holds the text for nameText when the model has no name, so the pointer returned stays valid as
  // long as the DocPr.
  std::string fallbackName;
  const char *nameText() const { return name.text != nullptr ? name.text : fallbackName.c_str(); }
  const char *idText() const { return id.text != nullptr ? id.text : "0"; }
};

long readDocPr(DrawingWriteState *s, DocPr *d) {
  Edr *document = documentOf(s);
  // A failed lookup of id or name is not an error; idText then gives "0" and the name falls back
  // to the text chosen below.
  if (Edr_Obj_getGroupIdStringChar(document, s->group, &d->id.text) != 0) d->id.text = nullptr;
  if (Edr_Obj_getGroupNameStringChar(document, s->group, &d->name.text) != 0) d->name.text = nullptr;
  if (d->name.text == nullptr) {
    if (isContentPart(s) || isNewInk(s)) {
      // For example "Ink 5" for id 5, cut to 127 characters.
      d->fallbackName = std::string("Ink ") + d->idText();
      if (d->fallbackName.size() > kMaxDocPrName) d->fallbackName.resize(kMaxDocPrName);
    } else {
      d->fallbackName = "Picture";
    }
  }
  return 0;
}

long writePictureDocPr(DrawingWriteState *s, const DocPr &d) {
  return Export_writeElementWithAttrs(s->writer, "wp:docPr", 2, "id", d.idText(), "name", d.nameText());
}

long writePictureExtent(DrawingWriteState *s) {
  char name[16];
  snprintf(name, sizeof name, "%s:extent", "wp");
  return Export_writeElementWithAttrs(s->writer, name, 2, "cx", s->cx, "cy", s->cy);
}

bool isEditable(DrawingWriteState *s);

long writePictureGraphic(DrawingWriteState *s, const DocPr &d) {
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, "a:graphic");
  if (err == 0) err = XmlWriter_attribute(w, "xmlns:a", kDrawingMainNs);
  if (err != 0) return err;
  if (s->newPicture) {
    // Passes the raw name, which may be null; writePictureNvPicPr then puts "Picture" in its
    // place.
    err = writeDrawingPicture(s, d.idText(), d.name.text);
  } else if (isEditable(s) && ((isContentPart(s) && inkIsEdited(s)) || isNewInk(s))) {
    // Only editable ink that is new, or changed since it was read, is written from the model.
    err = writeDrawingInk(s);
  } else {
    // Anything else, such as a chart, a shape or unchanged ink, gets its recorded graphic data
    // back.
    err = writeOpaqueXml(s, "a:graphicData", "a:graphic");
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

bool isEditable(DrawingWriteState *s) {
  uint32_t editable = 0;
  // If the question itself fails, the object counts as not editable, which leads to the recorded
  // XML rather than a rewrite.
  if (Edr_Document_Edit_isObjEditable(documentOf(s), s->group, &editable, nullptr) != 0) editable = 0;
  return editable != 0;
}

long writePositionElement(DrawingWriteState *s, const char *name, const char *relativeFrom, int32_t offset) {
  XmlWriter *w = s->writer;
  char emu[24];
  // Offsets may be negative; 0x8000, half an inch, gives "457200".
  emuText(offset, emu, sizeof emu);
  long err = XmlWriter_startElement(w, name);
  if (err == 0) err = XmlWriter_attribute(w, "relativeFrom", relativeFrom);
  if (err == 0) err = XmlWriter_startElement(w, "wp:posOffset");
  if (err == 0) err = XmlWriter_characters(w, emu, strlen(emu));
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writePicturePosition(DrawingWriteState *s, const Geometry &g) {
  // The element is written with zeros because the schema wants it first; the anchor's simplePos
  // attribute of 0 makes the two positions after it count.
  long err = Export_writeElementWithAttrs(s->writer, "wp:simplePos", 2, "x", "0", "y", "0");
  if (err == 0) err = writePositionElement(s, "wp:positionH", horizontalRelativeFrom(g.anchorH), g.left);
  if (err == 0) err = writePositionElement(s, "wp:positionV", verticalRelativeFrom(g.anchorV), g.top);
  return err;
}

long writePictureWrapping(DrawingWriteState *s, const Geometry &g) {
  bool withSide = false;
  const char *name = wrapElementOf(g.wrapping, &withSide);
  // A wrapping mode without an element writes nothing, and the save goes on.
  if (name == nullptr) return 0;
  XmlWriter *w = s->writer;
  long err = XmlWriter_startElement(w, name);
  if (err == 0 && withSide) err = XmlWriter_attribute(w, "wrapText", wrapTextOf(g.side));
  // The recorded extent and polygon are copied only from under the same wrapping element. If the
  // wrapping went from tight to square, the old wrapTight does not match and its polygon is left
  // out.
  if (err == 0) err = writeOpaqueXml(s, "wp:effectExtent", name);
  if (err == 0) err = writeOpaqueXml(s, "wp:wrapPolygon", name);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writePictureInline(DrawingWriteState *s, const DocPr &d) {
  long err = XmlWriter_startElement(s->writer, "wp:inline");
  // The order of the children is set by the schema: extent, effect extent, properties, frame
  // properties, graphic. An inline drawing has no position or wrapping.
  if (err == 0) err = writePictureExtent(s);
  if (err == 0) err = writeOpaqueXml(s, "wp:effectExtent", "wp:inline");
  if (err == 0) err = writePictureDocPr(s, d);
  if (err == 0) err = writeOpaqueXml(s, "wp:cNvGraphicFramePr", "wp:inline");
  if (err == 0) err = writePictureGraphic(s, d);
  if (err == 0) err = XmlWriter_endElement(s->writer);
  return err;
}

long writePictureAnchor(DrawingWriteState *s, const Geometry &g, const DocPr &d) {
  XmlWriter *w = s->writer;
  char z[16];
  snprintf(z, sizeof z, "%d", g.zIndex);
  long err = XmlWriter_startElement(w, "wp:anchor");
  // The wrapping code for behind gives behindDoc "1"; each other floating mode gives "0". The z
  // index goes out unchanged as relativeHeight.
  const char *const attributes[] = {"simplePos", "0", "relativeHeight", z, "behindDoc",
                                    g.wrapping == P::Edr_Style_PropertyValue_Behind ? "1" : "0", "locked", "0",
                                    "layoutInCell", "1", "allowOverlap", "1", nullptr};
  if (err == 0) err = XmlWriter_attributes(w, attributes);
  // As in the inline form, the child order matters to readers: position, extent, effect extent,
  // wrapping, properties, frame properties, graphic.
  if (err == 0) err = writePicturePosition(s, g);
  if (err == 0) err = writePictureExtent(s);
  if (err == 0) err = writeOpaqueXml(s, "wp:effectExtent", "wp:anchor");
  if (err == 0) err = writePictureWrapping(s, g);
  if (err == 0) err = writePictureDocPr(s, d);
  if (err == 0) {
    // Ink gets an empty frame element. Other drawings get the recorded one, or none if nothing was
    // recorded.
    if (isContentPart(s) || isNewInk(s))
      err = Export_writeElementWithAttrs(w, "wp:cNvGraphicFramePr", 0);
    else
      err = writeOpaqueXml(s, "wp:cNvGraphicFramePr", "wp:anchor");
  }
  if (err == 0) err = writePictureGraphic(s, d);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// ---- VML pictures ---------------------------------------------------------------------------------------

constexpr const char *kVmlNames[] = {"a:blip",   "a:hlinkClick", "v:arc",       "v:curve",   "v:group",
                                     "v:image",  "v:line",       "v:oval",      "v:polyline", "v:rect",
                                     "v:roundrect", "v:shape",   "v:shapetype", "v:textbox", "v:textpath",
                                     "w10:wrap"};

int vmlNameIndex(const char *name) {
  // Only whether the name was found matters to the caller, so the order of the table carries no
  // meaning.
  for (size_t i = 0; i < sizeof kVmlNames / sizeof kVmlNames[0]; ++i)
    if (strcmp(name, kVmlNames[i]) == 0) return static_cast<int>(i);
  return -1;
}

// State of one VML replay: the drawing state, the model's geometry with the wrapping words derived
// from it, and the text boxes still to be placed.
struct VmlWriteState {
  DrawingWriteState *drawing;
  Geometry geometry;
  // False keeps the recorded w10:wrap attributes and style; geometry must then not be read.
  bool hasGeometry;
  // Each of these is null when its attribute is to be left out of w10:wrap.
  const char *wrapType, *wrapSide, *anchorX, *anchorY;
  std::vector<Edr_Object *> textBoxes;  // claimed, in document order
  // Index of the text box that the next v:textbox element receives.
  size_t nextTextBox;
};

void wrapFromStyle(VmlWriteState *v) {
  const Geometry &g = v->geometry;
  // Cleared first, so codes without a case, such as behind and front, leave the attribute out.
  v->wrapType = v->wrapSide = v->anchorX = v->anchorY = nullptr;
  if (!v->hasGeometry) return;
  switch (g.wrapping) {
    case P::Edr_Style_PropertyValue_Inline: v->wrapType = "none"; break;
    case P::Edr_Style_PropertyValue_Square: v->wrapType = "square"; break;
    case P::Edr_Style_PropertyValue_Tight: v->wrapType = "tight"; break;
    case P::Edr_Style_PropertyValue_TopAndBottom: v->wrapType = "topAndBottom"; break;
    case P::Edr_Style_PropertyValue_Through: v->wrapType = "through"; break;
    default: break;
  }
  switch (g.side) {
    case P::Edr_Style_PropertyValue_LeftSide: v->wrapSide = "left"; break;
    case P::Edr_Style_PropertyValue_RightSide: v->wrapSide = "right"; break;
    case P::Edr_Style_PropertyValue_LargestSide: v->wrapSide = "largest"; break;
    default: break;
  }
  // The margin areas all become "margin" here; the exact area is written in the style by
  // horizontalRelative. Column and character anchors give no attribute.
  switch (g.anchorH) {
    case P::Edr_Style_PropertyValue_Page: v->anchorX = "page"; break;
    case P::Edr_Style_PropertyValue_Margin:
    case P::Edr_Style_PropertyValue_LeftMarginArea:
    case P::Edr_Style_PropertyValue_RightMarginArea:
    case P::Edr_Style_PropertyValue_InnerMarginArea:
    case P::Edr_Style_PropertyValue_OuterMarginArea: v->anchorX = "margin"; break;
    default: break;
  }
  switch (g.anchorV) {
    case P::Edr_Style_PropertyValue_Page: v->anchorY = "page"; break;
    case P::Edr_Style_PropertyValue_Margin:
    case P::Edr_Style_PropertyValue_TopMarginArea:
    case P::Edr_Style_PropertyValue_BottomMarginArea:
    case P::Edr_Style_PropertyValue_InnerMarginArea:
    case P::Edr_Style_PropertyValue_OuterMarginArea: v->anchorY = "margin"; break;
    default: break;
  }
}

const char *horizontalRelative(const Geometry &g) {
  // An inline picture moves with the text, so its anchor code is ignored; verticalRelative does
  // the same with "text". Null means that no declaration is written.
  if (g.wrapping == P::Edr_Style_PropertyValue_Inline) return "char";
  switch (g.anchorH) {
    case P::Edr_Style_PropertyValue_Page: return "page";
    case P::Edr_Style_PropertyValue_Margin: return "margin";
    case P::Edr_Style_PropertyValue_Column: return "column";
    case P::Edr_Style_PropertyValue_Character: return "char";
    case P::Edr_Style_PropertyValue_LeftMarginArea: return "left-margin-area";
    case P::Edr_Style_PropertyValue_RightMarginArea: return "right-margin-area";
    case P::Edr_Style_PropertyValue_InnerMarginArea: return "inner-margin-area";
    case P::Edr_Style_PropertyValue_OuterMarginArea: return "outer-margin-area";
    default: return nullptr;
  }
}

const char *verticalRelative(const Geometry &g) {
  if (g.wrapping == P::Edr_Style_PropertyValue_Inline) return "text";
  // A paragraph anchor has no case here and gives null, so the style then carries no
  // vertical-relative entry.
  switch (g.anchorV) {
    case P::Edr_Style_PropertyValue_Page: return "page";
    case P::Edr_Style_PropertyValue_Margin: return "margin";
    case P::Edr_Style_PropertyValue_Line: return "line";
    case P::Edr_Style_PropertyValue_TopMarginArea: return "top-margin-area";
    case P::Edr_Style_PropertyValue_BottomMarginArea: return "bottom-margin-area";
    case P::Edr_Style_PropertyValue_InnerMarginArea: return "inner-margin-area";
    case P::Edr_Style_PropertyValue_OuterMarginArea: return "outer-margin-area";
    default: return nullptr;
  }
}

const char *horizontalPosition(uint16_t position) {
  switch (position) {
    case P::Edr_Style_PropertyValue_Absolute: return "absolute";
    case P::Edr_Style_PropertyValue_Center: return "center";
    case P::Edr_Style_PropertyValue_Inside: return "inside";
    case P::Edr_Style_PropertyValue_Left: return "left";
    case P::Edr_Style_PropertyValue_Outside: return "outside";
    case P::Edr_Style_PropertyValue_Right: return "right";
    default: return nullptr;
  }
}

const char *verticalPosition(uint16_t position) {
  switch (position) {
    case P::Edr_Style_PropertyValue_Absolute: return "absolute";
    case P::Edr_Style_PropertyValue_Bottom: return "Bottom";
    case P::Edr_Style_PropertyValue_Center: return "center";
    case P::Edr_Style_PropertyValue_Inside: return "inside";
    case P::Edr_Style_PropertyValue_Outside: return "outside";
    case P::Edr_Style_PropertyValue_Top: return "top";
    default: return nullptr;
  }
}

void saveCssDeclaration(std::string *out, const std::string &name, const std::string &value) {
  *out += name;
  *out += ':';
  *out += value;
  *out += ';';
}

std::string trimmed(const std::string &text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  // Text of nothing but white space gives an empty string, which keeps empty pieces between
  // semicolons out of the style.
  if (start == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

std::string points(int32_t length) {
  char text[48];
  // There are 72 points to an inch, so 0x8000 gives "36.00pt".
  snprintf(text, sizeof text, "%.2fpt", static_cast<double>(length) * 72.0 / 65536.0);
  return text;
}

// The recorded style with the model's position and stacking in place of the recorded ones.
std::string shapeCssHandler(const VmlWriteState *v, const char *recorded) {
  const Geometry &g = v->geometry;
  std::string out;
  std::string text = recorded != nullptr ? recorded : "";
  size_t start = 0;
  // Each round takes the text up to the next semicolon. The last piece ends at the end of the
  // text, which puts start past the size and ends the loop; an empty style makes one round and
  // adds nothing.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string declaration = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = declaration.find(':');
    if (colon == std::string::npos) {
      // A piece without a colon is not a declaration that can be changed, but it is kept.
      if (!trimmed(declaration).empty()) out += trimmed(declaration) + ';';
      continue;
    }
    const std::string name = trimmed(declaration.substr(0, colon));
    std::string value = trimmed(declaration.substr(colon + 1));
    // Dropped here and written again after the loop from the model, so a relative entry never
    // appears twice.
    if (name == "mso-position-horizontal-relative" || name == "mso-position-vertical-relative") continue;
    // These values are replaced only where the recorded style has them; a style without
    // margin-left does not gain one.
    if (name == "z-index") value = std::to_string(g.zIndex);
    if (name == "margin-left") value = points(g.left);
    if (name == "margin-top") value = points(g.top);
    saveCssDeclaration(&out, name, value);
  }
  if (const char *relative = horizontalRelative(g)) saveCssDeclaration(&out, "mso-position-horizontal-relative", relative);
  if (const char *relative = verticalRelative(g)) saveCssDeclaration(&out, "mso-position-vertical-relative", relative);
  if (const char *position = horizontalPosition(g.positionH)) saveCssDeclaration(&out, "mso-position-horizontal", position);
  if (const char *position = verticalPosition(g.positionV)) saveCssDeclaration(&out, "mso-position-vertical", position);
  return out;
}

int64_t pictureBlockPreCB(void *data, const char *, const char *name, const char **attributes) {
  auto *v = static_cast<VmlWriteState *>(data);
  DrawingWriteState *s = v->drawing;
  XmlWriter *w = s->writer;
  // There is no filter here, unlike filterStart: each recorded element is started, and
  // pictureBlockPostCB ends each one.
  long err = XmlWriter_startElement(w, name);
  if (err != 0) return err;
  const int index = vmlNameIndex(name);
  // Names outside the table and the two DrawingML ones are copied as recorded, with the ids of
  // a:blip and a:hlinkClick carried to the target set. The remaining VML elements may have their
  // style rebuilt.
  if (index < 0 || strcmp(name, "a:blip") == 0 || strcmp(name, "a:hlinkClick") == 0) {
    err = writeRecordedAttributes(s, name, attributes);
  } else if (strcmp(name, "w10:wrap") == 0) {
    if (!v->hasGeometry) {
      err = writeRecordedAttributes(s, name, attributes);
    } else {
      // With geometry the recorded attributes are ignored altogether, and a null word leaves its
      // attribute out.
      if (v->wrapType != nullptr) err = XmlWriter_attribute(w, "type", v->wrapType);
      if (err == 0 && v->wrapSide != nullptr) err = XmlWriter_attribute(w, "side", v->wrapSide);
      if (err == 0 && v->anchorX != nullptr) err = XmlWriter_attribute(w, "anchorx", v->anchorX);
      if (err == 0 && v->anchorY != nullptr) err = XmlWriter_attribute(w, "anchory", v->anchorY);
    }
  } else {
    for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
         i += 2) {
      // Only style depends on the model; the other attributes of the shape are copied.
      if (v->hasGeometry && strcmp(attributes[i], "style") == 0) {
        const std::string style = shapeCssHandler(v, attributes[i + 1]);
        err = XmlWriter_attribute(w, "style", style.c_str());
      } else {
        err = XmlWriter_attribute(w, attributes[i], attributes[i + 1]);
      }
    }
    // The boxes are matched by position: the first v:textbox gets the first collected group, and
    // so on. Their content comes from the model through the block writer, after the attributes.
    // Once the list is used up, further elements get no model content.
    if (err == 0 && strcmp(name, "v:textbox") == 0 && v->nextTextBox < v->textBoxes.size()) {
      Edr_Object *box = v->textBoxes[v->nextTextBox++];
      err = WordML_Export_blockLevelWriter(s->save, box, w, s->targetRels, s->sourceRels);
    }
  }
  return err;
}

int64_t pictureBlockPostCB(void *data) { return XmlWriter_endElement(static_cast<VmlWriteState *>(data)->drawing->writer); }

int64_t pictureCharData(void *data, const char *bytes, int32_t length) {
  if (length <= 0) return 0;
  return XmlWriter_characters(static_cast<VmlWriteState *>(data)->drawing->writer, bytes, static_cast<size_t>(length));
}

long collectTextBoxes(Edr *document, Edr_Object *object, int *, int *skip, void *data) {
  auto *v = static_cast<VmlWriteState *>(data);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  uint32_t type = 0;
  // Pictures and other groups are passed over but still searched inside, because skip is set only
  // for a text box.
  if (Edr_Obj_getGroupType(document, object, &type) != 0 || type != Wordml_Group_textBox) return 0;
  // A text box's own pictures are written with its content.
  *skip = 1;
  Edr_Object *claimed = nullptr;
  // The claim keeps the object usable after the traversal, until the caller's release loop.
  long err = Edr_Obj_claimHandle(document, object, &claimed);
  if (err != 0) return err;
  v->textBoxes.push_back(claimed);
  return 0;
}

long initialise(DrawingWriteState *s, Export_SaveState *save, Edr_Object *group, uint32_t groupType, XmlWriter *writer,
                Opc_Rels *targetRels, Opc_Rels *sourceRels) {
  *s = DrawingWriteState{};
  s->save = save;
  s->writer = writer;
  s->targetRels = targetRels;
  s->sourceRels = sourceRels;
  s->group = group;
  s->groupType = groupType;
  // The state only borrows the tree; nothing here frees it.
  s->tree = Opaque_Edr_getXmlTree(save->document, group);
  // This claims the handle, so callers put it into a Claimed before they test the error.
  return Edr_Obj_getFirstChild(save->document, group, &s->picture);
}

}  // namespace

// An id free in both sets: each proposes its next free id until the numbers agree.
long findMutualRelId(Opc_Rels *a, Opc_Rels *b, char16_t **id) {
  *id = nullptr;
  U16 idA, idB;
  int32_t numberA = 0, numberB = 0;
  // Each set hands out its next id with its number. The two agree when the numbers are equal, and
  // then either text will do.
  long err = Opc_Rels_generateRelId(a, &idA.text, &numberA);
  if (err == 0) err = Opc_Rels_generateRelId(b, &idB.text, &numberB);
  // Each proposal moves a counter on, so the loop ends when one passes the other's gaps.
  for (int rounds = 0; err == 0 && numberA != numberB; ++rounds) {
    // An upper limit of about a million rounds, so two counters that never meet end in an error
    // and not in an endless loop.
    if (rounds > (1 << 20)) return Opc_Err_CounterExhausted;
    // The set that is behind proposes again: with 3 and 7, set a goes on until it reaches or
    // passes 7, and if it lands on 9, set b moves next. The old text is freed first because the
    // holder takes the new one.
    U16 &lower = numberA < numberB ? idA : idB;
    Pal_Mem_free(lower.text);
    lower.text = nullptr;
    err = numberA < numberB ? Opc_Rels_generateRelId(a, &idA.text, &numberA)
                            : Opc_Rels_generateRelId(b, &idB.text, &numberB);
  }
  if (err != 0) return err;
  *id = idA.text;
  // The caller now owns this text; the one from the other set is freed by its holder.
  idA.text = nullptr;
  return 0;
}

long WordML_Export_Drawing(Export_SaveState *save, Edr_Object *drawingGroup, uint32_t groupType, XmlWriter *writer,
                           Opc_Rels *targetRels, Opc_Rels *sourceRels) {
  if (save == nullptr || writer == nullptr) return 16;
  if (drawingGroup == nullptr) return 8;
  DrawingWriteState s;
  long err = initialise(&s, save, drawingGroup, groupType, writer, targetRels, sourceRels);
  Claimed picture{save->document, s.picture};
  UrlHolder image;
  if (err != 0) return err;
  // Only an editable picture is written anew. Other drawings, and pictures that are not editable,
  // go by their recorded graphic.
  s.newPicture = groupType == Wordml_Group_drawingPicture && isEditable(&s);
  // A new picture with recorded XML already has its image relationship there, so a URL is needed
  // only without it. This runs before w:drawing is started, so a picture that is left out leaves
  // no empty element behind.
  if (s.newPicture && s.tree == nullptr) {
    err = findImageUrlHelper(&s, &image.url);
    if (err != 0) return err;
    // A picture whose bytes lie outside the document is left out; the rest of the document is saved.
    if (!pictureSourceAllowed(&s, image.url)) return 0;
    s.imageUrl = image.url;
  }
  Geometry g;
  // A drawing the model gives no picture geometry (no envelope was read) keeps what it recorded.
  if (picture.object == nullptr || readGeometry(save->document, picture.object, &g) != 0) {
    err = XmlWriter_startElement(writer, "w:drawing");
    // Both forms are tried; the one that was not recorded copies nothing.
    if (err == 0) err = writeOpaqueXml(&s, "wp:inline", "w:drawing");
    if (err == 0) err = writeOpaqueXml(&s, "wp:anchor", "w:drawing");
    if (err == 0) err = XmlWriter_endElement(writer);
    return err;
  }
  // Must come before the envelope, as the extent, the picture and the ink all use these texts.
  snprintf(s.cx, sizeof s.cx, "%lld", static_cast<long long>(toEmu(g.width)));
  snprintf(s.cy, sizeof s.cy, "%lld", static_cast<long long>(toEmu(g.height)));
  DocPr docPr;
  err = readDocPr(&s, &docPr);
  if (err == 0) err = XmlWriter_startElement(writer, "w:drawing");
  if (err == 0) {
    // The wrapping held now decides the form, not the recorded one, so a picture changed from
    // floating to inline is written as wp:inline.
    if (g.wrapping == P::Edr_Style_PropertyValue_Inline)
      err = writePictureInline(&s, docPr);
    else
      err = writePictureAnchor(&s, g, docPr);
  }
  if (err == 0) err = XmlWriter_endElement(writer);
  return err;
}

long WordML_Export_Picture(Export_SaveState *save, Edr_Object *pictGroup, XmlWriter *writer, Opc_Rels *targetRels,
                           Opc_Rels *sourceRels) {
  if (save == nullptr || writer == nullptr) return 16;
  if (pictGroup == nullptr) return 8;
  DrawingWriteState s;
  long err = initialise(&s, save, pictGroup, Wordml_Group_picture, writer, targetRels, sourceRels);
  Claimed picture{save->document, s.picture};
  if (err != 0) return err;
  // Zeroed, so geometry and wrapping words start out empty even when the model has none.
  VmlWriteState v{};
  v.drawing = &s;
  // A picture the model gives no geometry keeps its recorded wrapping and style.
  v.hasGeometry = picture.object != nullptr && readGeometry(save->document, picture.object, &v.geometry) == 0;
  // Must run after hasGeometry is set and before the replay, which uses the words it derives.
  wrapFromStyle(&v);
  // The text boxes are collected before the replay so that each v:textbox can find its content in
  // document order.
  err = Edr_traverseHandle(save->document, collectTextBoxes, nullptr, &v, 1, pictGroup);
  if (err == 0 && s.tree != nullptr)
    err = static_cast<long>(XmlTree_iterate(s.tree, pictureBlockPreCB, pictureBlockPostCB, pictureCharData, &v));
  // Runs after a failure too, since boxes claimed before it still have to be released.
  for (Edr_Object *box : v.textBoxes) Edr_Obj_releaseHandle(save->document, box);
  return err;
}
