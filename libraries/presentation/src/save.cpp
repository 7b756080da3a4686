// The PPTX save: the source package rewritten to the target, with the slide parts, the slide list of the
// presentation part, their relationship parts and the outline view regenerated from the document and every
// other part copied as it stands; plain or encrypted on either side.
#include "fs/savefile.h"
#include "presentation/pptx_save.h"

#include "presentation/ppml_edit.h"
#include "presentation/ppml_list.h"
#include "presentation/presentationml.h"

#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/file_services.h"
#include "ooxml/ooxml_context.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/utf8.h"
#include "url/url.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Builds the target package from the document's slides and the source package. Ppml_Save_callback
// opens both sides and passes one Save through the steps: list the slide records, number the
// duplicates, write slides, relationships, presentation part and outline view. Steps that replace
// or drop a source part put its name on the written list, and copyParts then copies the source
// parts not listed there. Numbering therefore has to come before writing, and the copy after both.
// Teardown follows success and failure alike, and a target that is also the source is swapped in
// by a rename at the end.
constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
constexpr const char16_t *kPresentationPart = u"/ppt/presentation.xml";
// A part's relationships sit in a _rels folder beside it, under the part's own name plus .rels, as
// the package format lays down.
constexpr const char16_t *kPresentationRels = u"/ppt/_rels/presentation.xml.rels";
constexpr const char16_t *kViewPropsPart = u"/ppt/viewProps.xml";
constexpr const char16_t *kViewPropsRels = u"/ppt/_rels/viewProps.xml.rels";
constexpr const char *kSlideRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
// Slide ids below this are reserved; a duplicated slide's id is always above it.
constexpr uint64_t kFirstSlideId = 256;
// The image list: room for this many at first, growing by the step.
constexpr int32_t kImageListCapacity = 10;
constexpr int32_t kImageListGrowth = 5;

// The state of one save.
struct Save {
  WenaxContext *engine = nullptr;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  Ooxml_Context *ooxml = nullptr;
  Opc *target = nullptr;
  // In document order, which becomes the order of the slide list in the presentation part. Null
  // stands for a document without slides.
  Ppml_List *slides = nullptr;   // Ppml_SldPrivData records, not owned
  Ppml_List *written = nullptr;  // owned UTF-16 part names
  // One block of names, each closed by a zero, with an empty name at the end.
  char16_t *partNames = nullptr;
  ArrayListPtr *images = nullptr;
  // Both counters and the image list run on from slide to slide instead of starting again for
  // each.
  int32_t imageCounter = 0;
  int32_t inkCounter = 0;
};

// A parsed kept part, released with its owner.
struct Parsed {
  XMLParserData data;
  // Zeroed so that the destructor can also run on data that a failed parse never filled.
  Parsed() { std::memset(&data, 0, sizeof data); }
  ~Parsed() { XmlParser_destroyXMLParserData(&data); }
  // A copy would share the node tree and destroy it a second time.
  Parsed(const Parsed &) = delete;
  Parsed &operator=(const Parsed &) = delete;
  // May be null even after a parse that reported success, which is why the functions that walk the
  // children test it first.
  NodeMngr_Node *root() { return data.nodeManager.first; }
  NodeMngr *manager() { return &data.nodeManager; }
};

Ooxml_TagId presentationTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }
Ooxml_TagId relationshipTag() { return Ooxml_getBuiltInTagId(Ooxml_Ns_PackageRelationships, "Relationship"); }

int partnameCmp(const void *data, const void *key) {
  return ustrcmp(static_cast<const char16_t *>(data), static_cast<const char16_t *>(key));
}

bool isWritten(Save &save, const char16_t *name) { return Ppml_List_find(save.written, name, partnameCmp) != 0; }

// Stores a copy, so the caller still frees its own name. The same name may go in twice, as when
// two slides are written from one source part; the lookup needs just one of them.
long addWritten(Save &save, const char16_t *name) {
  char16_t *copy = ustrdup(name);
  if (copy == nullptr) return kNoMemory;
  if (Ppml_List_pushBack(&save.written, copy) != 0) {
    Pal_Mem_free(copy);
    return kNoMemory;
  }
  return 0;
}

// Element destructor for the written names, the image list and the ids gathered in saveViewProps.
void freeName(void *name) { Pal_Mem_free(name); }

// A part name of a pattern with one number, as UTF-16.
long numberedName(const char *pattern, uint32_t number, char16_t **name) {
  // The longest name made here, a slide's relationship part with a ten-digit number, takes 43
  // characters including its end.
  char text[96];
  Pal_snprintf(text, sizeof text, pattern, static_cast<unsigned>(number));
  *name = ustrdupchar(text);
  return *name != nullptr ? 0 : kNoMemory;
}

// The name the part binds the officeDocument relationships to, for the r:id attributes it carries.
void relationshipAttribute(char **prefixes, char *out, size_t size) {
  // A part that binds the namespace to "rel" gets "rel:id"; a missing or empty binding falls back
  // to "r:id".
  const char *prefix = prefixes[Ooxml_Ns_Relationships];
  Pal_snprintf(out, size, "%s:id", prefix != nullptr && prefix[0] != '\0' ? prefix : "r");
}

// The decimal number at the start of the text, 0 for none; numbers past 32 bits are the largest.
uint64_t decimalOf(const char *text) {
  uint64_t value = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Checked after each digit, so value never grows far enough to overflow its 64 bits:
    // 4294967296 already returns 4294967295.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return value;
}

// Tells whether a relationship still has its slide. Ask this after updatePrivateData: until then a
// duplicate carries the id of the slide it was copied from, and a deleted original would seem to
// be present.
bool slideHasRelId(Save &save, const char *id) {
  if (id == nullptr) return false;
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    if (slide->sldRId != nullptr && std::strcmp(slide->sldRId, id) == 0) return true;
  }
  return false;
}

// For parts with relationship ids of their own, where the slide's part number is the common key.
bool slideHasPartNum(Save &save, uint32_t number) {
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next)
    if (static_cast<Ppml_SldPrivData *>(n->data)->partNum == number) return true;
  return false;
}

// Looks the type up in the source package under the old name and declares it in the target under
// the new one, so a slide9.xml made from slide2.xml gets the type of slide2.xml. A source part
// without a type adds nothing and is no error.
long addOverride(Save &save, const char16_t *sourceName, const char16_t *targetName) {
  char16_t *type = nullptr;
  long err = Opc_getContentType(save.ooxml->package, sourceName, &type);
  if (err == 0 && type != nullptr) err = Opc_addContentType(save.target, Opc_ContentType_Override, type, targetName);
  Pal_Mem_free(type);
  return err;
}

// Calls step for each child of the slide type under the root, with its private data; 0x8104 for a slide
// without.
template <class Step>
long forEachSlideGroup(Save &save, Step step) {
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(save.doc, save.root, &child);
  while (err == 0 && child != nullptr) {
    if (Ppml_Edit_isGroupType(save.doc, child, "Slide")) {
      void *data = nullptr;
      err = Edr_Obj_getPrivData(save.doc, child, &data);
      if (err == 0 && data == nullptr) err = Ppml_Err_SaveState;
      // The record stays the document's: step may change its fields but must not free it.
      if (err == 0) err = step(child, static_cast<Ppml_SldPrivData *>(data));
    }
    // Stays null when the step failed, which ends the loop once the current handle is released.
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(save.doc, child, &next);
    Edr_Obj_releaseHandle(save.doc, child);
    child = next;
  }
  Edr_Obj_releaseHandle(save.doc, child);
  return err;
}

long getAllParts(Save &save) {
  long err = Opc_getAllPartNames(save.ooxml->package, &save.partNames);
  // Without names copyParts would copy nothing and still succeed, so a missing list is an error
  // here.
  if (err == 0 && save.partNames == nullptr) err = Ppml_Err_SaveState;
  return err;
}

long createSlideList(Save &save) {
  return forEachSlideGroup(save, [&](Edr_Object *, Ppml_SldPrivData *slide) {
    return Ppml_List_pushBack(&save.slides, slide) != 0 ? kNoMemory : 0;
  });
}

// Works in two passes: the first finds the highest relationship number, slide id and part number,
// the second gives the values after them to slides without a slide id. With 260, rId9 and part 4
// as the highest, the first duplicate becomes 261, rId10 and slide5.xml, the next 262, rId11 and
// slide6.xml.
long updatePrivateData(Save &save) {
  Parsed rels;
  long err = Ppml_Save_Xml_parsePart(kPresentationRels, save.ooxml, &rels.data);
  if (err != 0) return err;
  if (rels.root() == nullptr) return Ppml_Err_PartStructure;
  uint64_t highestRel = 0;
  for (uint32_t i = 0; i < rels.root()->childCount; i++) {
    NodeMngr_Node *rel = rels.root()->children[i];
    if (rel->tagId != relationshipTag()) continue;
    const char *id = NodeMngr_findXmlAttrValue("Id", rel);
    // Relationships of other types count too, because an id has to be unique within the part. Ids
    // that do not start with rId cannot clash with a generated one and are passed over.
    if (id == nullptr || std::strncmp(id, "rId", 3) != 0) continue;
    // A number beyond 32 bits comes back as 4294967295, so a duplicate then fails the limit test
    // below instead of getting a wrapped id.
    uint64_t number = decimalOf(id + 3);
    if (number > highestRel) highestRel = number;
  }
  uint64_t highestId = 0, highestPart = 0;
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    if (slide->sldId != nullptr && slide->sldId[0] != '\0') {
      uint64_t id = decimalOf(slide->sldId);
      if (id > highestId) highestId = id;
    }
    if (slide->partNum > highestPart) highestPart = slide->partNum;
  }
  // Starts one below the first allowed id, so that the increment below yields 256 when no slide
  // has an id that high.
  uint64_t nextId = highestId < kFirstSlideId ? kFirstSlideId - 1 : highestId;
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    // Kept before any renumbering: saveSlide finds the source part by this number, and a
    // difference from partNum is how saveNewSlideRels recognises a duplicate.
    slide->sourcePartNum = slide->partNum;
    // A value left from an earlier save would make savePresentationRels add another relationship
    // for a slide that already has one.
    Pal_Mem_free(slide->prevSldRId);
    slide->prevSldRId = nullptr;
    if (slide->sldId != nullptr && slide->sldId[0] != '\0') continue;
    // A duplicate: a slide id, a relationship and a part of its own, all above the highest in use.
    if (nextId >= UINT32_MAX || highestRel >= UINT32_MAX || highestPart >= UINT32_MAX) return Ppml_Err_SaveState;
    char text[32];
    Pal_snprintf(text, sizeof text, "%u", static_cast<unsigned>(++nextId));
    char *id = Ustring_strdup(text);
    Pal_snprintf(text, sizeof text, "rId%u", static_cast<unsigned>(++highestRel));
    char *relId = Ustring_strdup(text);
    if (id == nullptr || relId == nullptr) {
      Pal_Mem_free(id);
      Pal_Mem_free(relId);
      return kNoMemory;
    }
    Pal_Mem_free(slide->sldId);
    slide->sldId = id;
    // The pointer moves instead of being copied. The old id now belongs to prevSldRId, where
    // savePresentationRels finds the relationship to imitate.
    slide->prevSldRId = slide->sldRId;
    slide->sldRId = relId;
    slide->partNum = static_cast<uint32_t>(++highestPart);
  }
  return 0;
}

// Combines each slide's source part with its group in the document. A duplicate of slide 2 that
// was given number 9 reads slide2.xml and writes slide9.xml; an ordinary slide reads and writes
// the same name.
long saveSlide(Save &save) {
  long err = ArrayListPtr_create(kImageListCapacity, kImageListGrowth, freeName, &save.images);
  if (err != 0) return err;
  return forEachSlideGroup(save, [&](Edr_Object *group, Ppml_SldPrivData *slide) {
    char16_t *sourceName = nullptr, *targetName = nullptr;
    long e = numberedName("/ppt/slides/slide%u.xml", slide->sourcePartNum, &sourceName);
    if (e == 0) e = numberedName("/ppt/slides/slide%u.xml", slide->partNum, &targetName);
    if (e == 0) e = addOverride(save, sourceName, targetName);
    if (e == 0)
      e = Pptx_Save_Slide_process(save.ooxml, save.target, sourceName, targetName, group, slide->sourcePartNum,
                                  slide->partNum, &save.written, &save.imageCounter, save.images, &save.inkCounter);
    // Listing the source name keeps copyParts from bringing in the old slide part as well.
    if (e == 0) e = addWritten(save, sourceName);
    Pal_Mem_free(sourceName);
    Pal_Mem_free(targetName);
    return e;
  });
}

// Gives each duplicate a relationship part under its new number with the content of its source
// slide's. Slides that kept their number are passed over.
long saveNewSlideRels(Save &save) {
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    if (slide->partNum == slide->sourcePartNum) continue;
    char16_t *sourceName = nullptr, *targetName = nullptr;
    long err = numberedName("/ppt/slides/_rels/slide%u.xml.rels", slide->sourcePartNum, &sourceName);
    if (err == 0) err = numberedName("/ppt/slides/_rels/slide%u.xml.rels", slide->partNum, &targetName);
    if (err == 0) {
      Parsed rels;
      // The copy's relationships are its source slide's: without them it cannot be written.
      if (Ppml_Save_Xml_parsePart(sourceName, save.ooxml, &rels.data) != 0) err = kNoMemory;
      // The slide writer is handed the written list too, and a name entered there is not printed a
      // second time.
      if (err == 0 && !isWritten(save, targetName))
        err = Ppml_Save_Xml_print(sourceName, targetName, rels.root(), save.target, save.ooxml, rels.data.prefixTable);
    }
    Pal_Mem_free(sourceName);
    Pal_Mem_free(targetName);
    if (err != 0) return err;
  }
  return 0;
}

// Adds before it removes. A duplicate can outlive the slide it was made from, and its lookup needs
// the original's relationship, which the second loop would by then have destroyed.
long savePresentationRels(Save &save) {
  Parsed rels;
  long err = Ppml_Save_Xml_parsePart(kPresentationRels, save.ooxml, &rels.data);
  if (err != 0) return err;
  NodeMngr_Node *root = rels.root();
  if (root == nullptr) return Ppml_Err_PartStructure;
  const Ooxml_TagId relTag = relationshipTag();
  // Each duplicate gets a relationship like the one of the slide it copies.
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    if (slide->prevSldRId == nullptr) continue;
    NodeMngr_Node *found = nullptr;
    for (uint32_t i = 0; i < root->childCount && found == nullptr; i++) {
      NodeMngr_Node *rel = root->children[i];
      const char *id = rel->tagId == relTag ? NodeMngr_findXmlAttrValue("Id", rel) : nullptr;
      if (id != nullptr && std::strcmp(id, slide->prevSldRId) == 0) found = rel;
    }
    if (found == nullptr) return Ppml_Err_PartStructure;
    const char *type = NodeMngr_findXmlAttrValue("Type", found);
    char target[48];
    Pal_snprintf(target, sizeof target, "slides/slide%u.xml", static_cast<unsigned>(slide->partNum));
    // Names and values alternate up to a closing null. A missing type needs an array of its own,
    // since a null value in the middle would look like the end.
    const char *withType[] = {"Id", slide->sldRId, "Type", type, "Target", target, nullptr};
    const char *withoutType[] = {"Id", slide->sldRId, "Target", target, nullptr};
    if (NodeMngr_insertCreateNode(rels.manager(), root, NodeMngr_LastChild, relTag,
                                  type != nullptr ? withType : withoutType) == nullptr)
      return Ppml_Err_PartStructure;
  }
  // A slide relationship that no slide holds any longer belongs to a deleted slide: its part and the part's
  // relationships go with it.
  for (uint32_t i = 0; i < root->childCount;) {
    NodeMngr_Node *rel = root->children[i];
    const char *type = rel->tagId == relTag ? NodeMngr_findXmlAttrValue("Type", rel) : nullptr;
    const char *id = NodeMngr_findXmlAttrValue("Id", rel);
    if (type == nullptr || std::strcmp(type, kSlideRelType) != 0 || id == nullptr || slideHasRelId(save, id)) {
      i++;
      continue;
    }
    uint32_t number = Ppml_Edit_partnameNum(NodeMngr_findXmlAttrValue("Target", rel));
    char16_t *slideName = nullptr, *relsName = nullptr;
    err = numberedName("/ppt/slides/slide%u.xml", number, &slideName);
    if (err == 0) err = numberedName("/ppt/slides/_rels/slide%u.xml.rels", number, &relsName);
    // Listing the names without writing the parts is what drops them, as copyParts passes over
    // listed names. A target of "slides/slide5.xml" lists slide5.xml and slide5.xml.rels.
    if (err == 0) err = addWritten(save, slideName);
    if (err == 0) err = addWritten(save, relsName);
    Pal_Mem_free(slideName);
    Pal_Mem_free(relsName);
    if (err != 0) return err;
    // The following child moves into this place, so i is not advanced after a removal.
    if (!NodeMngr_destroyBranch(rel, 1)) return Ppml_Err_PartStructure;
  }
  err = Ppml_Save_Xml_print(kPresentationRels, kPresentationRels, root, save.target, save.ooxml, rels.data.prefixTable);
  if (err == 0) err = addWritten(save, kPresentationRels);
  return err;
}

// Rebuilds the slide list from the records instead of editing its entries, which settles deleted,
// duplicated and moved slides in one pass. The relationship part is saved from here as well, so
// that the ids in both agree.
long savePresentation(Save &save) {
  if (save.slides == nullptr) return 0;
  Parsed presentation;
  long err = Ppml_Save_Xml_parsePart(kPresentationPart, save.ooxml, &presentation.data);
  if (err != 0) return err;
  NodeMngr_Node *root = presentation.root();
  NodeMngr_Node *list = root != nullptr ? NodeMngr_findChildNode(root, presentationTag("sldIdLst")) : nullptr;
  if (list == nullptr) return Ppml_Err_PartStructure;
  char relAttribute[64];
  // Used both for writing the slide entries and for reading those of the custom shows, so it has
  // to match the prefix this part binds.
  relationshipAttribute(presentation.data.prefixTable, relAttribute, sizeof relAttribute);
  // The 0 empties the list but keeps the element for the new entries; the calls with 1 take out
  // the node itself.
  if (!NodeMngr_destroyBranch(list, 0)) return Ppml_Err_PartStructure;
  const Ooxml_TagId sldId = presentationTag("sldId");
  for (Ppml_List *n = save.slides; n != nullptr; n = n->next) {
    auto *slide = static_cast<Ppml_SldPrivData *>(n->data);
    const char *attributes[] = {"id", slide->sldId != nullptr ? slide->sldId : "", relAttribute,
                                slide->sldRId != nullptr ? slide->sldRId : "", nullptr};
    if (NodeMngr_insertCreateNode(presentation.manager(), list, NodeMngr_LastChild, sldId, attributes) == nullptr)
      return Ppml_Err_PartStructure;
  }
  // Custom shows keep the slides that are still there.
  NodeMngr_Node *shows = NodeMngr_findChildNode(root, presentationTag("custShowLst"));
  const Ooxml_TagId custShow = presentationTag("custShow");
  for (uint32_t s = 0; shows != nullptr && s < shows->childCount; s++) {
    NodeMngr_Node *show = shows->children[s];
    if (show->tagId != custShow) continue;
    NodeMngr_Node *entries = NodeMngr_findChildNode(show, presentationTag("sldLst"));
    if (entries == nullptr) return Ppml_Err_PartStructure;
    for (uint32_t i = 0; i < entries->childCount;) {
      const char *id = NodeMngr_findXmlAttrValue(relAttribute, entries->children[i]);
      // An entry that names no slide fails the save instead of being dropped unnoticed.
      if (id == nullptr) return Ppml_Err_PartStructure;
      // Duplicates carry new ids by now, so they join no custom show.
      if (slideHasRelId(save, id)) {
        i++;
      } else if (!NodeMngr_destroyBranch(entries->children[i], 1)) {
        return Ppml_Err_PartStructure;
      }
    }
  }
  err = Ppml_Save_Xml_print(kPresentationPart, kPresentationPart, root, save.target, save.ooxml,
                            presentation.data.prefixTable);
  if (err == 0) err = addOverride(save, kPresentationPart, kPresentationPart);
  if (err == 0) err = addWritten(save, kPresentationPart);
  if (err == 0) err = savePresentationRels(save);
  return err;
}

// Best effort: what it cannot do is left to the copy of the source parts.
void saveViewProps(Save &save) {
  if (save.slides == nullptr) return;
  Parsed view;
  if (Ppml_Save_Xml_parsePart(kViewPropsPart, save.ooxml, &view.data) != 0 || view.root() == nullptr) return;
  NodeMngr_Node *outline = NodeMngr_findChildNode(view.root(), presentationTag("outlineViewPr"));
  NodeMngr_Node *entries = outline != nullptr ? NodeMngr_findChildNode(outline, presentationTag("sldLst")) : nullptr;
  // Without an outline list there is nothing to prune, and the part is left to copyParts.
  if (entries == nullptr) return;
  Parsed rels;
  if (Ppml_Save_Xml_parsePart(kViewPropsRels, save.ooxml, &rels.data) != 0 || rels.root() == nullptr) return;
  // The relationship ids of slides that are gone, as a list of the relationship part's own strings.
  Ppml_List *gone = nullptr;
  bool failed = false;
  const Ooxml_TagId relTag = relationshipTag();
  NodeMngr_Node *relRoot = rels.root();
  for (uint32_t i = 0; i < relRoot->childCount && !failed;) {
    NodeMngr_Node *rel = relRoot->children[i];
    const char *type = rel->tagId == relTag ? NodeMngr_findXmlAttrValue("Type", rel) : nullptr;
    const char *target = NodeMngr_findXmlAttrValue("Target", rel);
    // The relationship ids here are this part's own and cannot be compared with those in the
    // records. The slide is found by part number instead: "slides/slide3.xml" stays as long as
    // some record has number 3.
    if (type == nullptr || std::strcmp(type, kSlideRelType) != 0 || target == nullptr ||
        slideHasPartNum(save, Ppml_Edit_partnameNum(target))) {
      i++;
      continue;
    }
    const char *id = NodeMngr_findXmlAttrValue("Id", rel);
    // Copied because the node carrying the id is destroyed next, while the id is still needed to
    // find the outline entry.
    char *copy = id != nullptr ? Ustring_strdup(id) : nullptr;
    if (id != nullptr && (copy == nullptr || Ppml_List_pushBack(&gone, copy) != 0)) {
      Pal_Mem_free(copy);
      failed = true;
    } else if (!NodeMngr_destroyBranch(rel, 1)) {
      failed = true;
    }
  }
  if (!failed)
    failed = Ppml_Save_Xml_print(kViewPropsRels, kViewPropsRels, relRoot, save.target, save.ooxml,
                                 rels.data.prefixTable) != 0 ||
             addWritten(save, kViewPropsRels) != 0;
  char relAttribute[64];
  relationshipAttribute(view.data.prefixTable, relAttribute, sizeof relAttribute);
  auto sameId = [](const void *data, const void *key) {
    return std::strcmp(static_cast<const char *>(data), static_cast<const char *>(key));
  };
  for (uint32_t i = 0; !failed && i < entries->childCount;) {
    const char *id = NodeMngr_findXmlAttrValue(relAttribute, entries->children[i]);
    if (id == nullptr) {
      failed = true;
    } else if (!Ppml_List_find(gone, id, sameId)) {
      i++;
    } else if (!NodeMngr_destroyBranch(entries->children[i], 1)) {
      failed = true;
    }
  }
  // Freed ahead of the failure test, so both outcomes release the ids.
  Ppml_List_destroy(&gone, freeName);
  if (failed) return;
  // A list that has lost its last entry is taken out whole instead of being left empty.
  if (entries->childCount == 0 && !NodeMngr_destroyBranch(entries, 1)) return;
  if (Ppml_Save_Xml_print(kViewPropsPart, kViewPropsPart, view.root(), save.target, save.ooxml,
                          view.data.prefixTable) != 0)
    return;
  if (addOverride(save, kViewPropsPart, kViewPropsPart) == 0) addWritten(save, kViewPropsPart);
}

// Has to run when the written list is complete, since a name added later would already have been
// copied. The step of length plus one moves past a name and its closing zero.
long copyParts(Save &save) {
  for (const char16_t *name = save.partNames; name != nullptr && name[0] != 0; name += ustrlen(name) + 1) {
    if (isWritten(save, name)) continue;
    long err = Opc_copyPart(save.ooxml->package, save.target, name);
    if (err != 0) return err;
  }
  return 0;
}

// The model's part of the save, under the document's read lock.
long writeFromModel(Save &save) {
  long err = Edr_readLockDocument(save.doc);
  if (err != 0) return err;
  err = createSlideList(save);
  // Needs the list made just before, and has to precede the writers, which build part names from
  // the numbers assigned here.
  if (err == 0) err = updatePrivateData(save);
  if (err == 0) err = saveSlide(save);
  if (err == 0) err = saveNewSlideRels(save);
  if (err == 0) err = savePresentation(save);
  // Returns nothing, so trouble with the outline view does not fail the save.
  if (err == 0) saveViewProps(save);
  // Reached whichever step failed, once the lock has been taken.
  Edr_readUnlockDocument(save.doc);
  return err;
}

char *localPath(WenaxContext *ctx, const Url *url) { return File_localPathUtf8(ctx, url); }

// Whether the target is the file the save reads, however it is named.
bool isSourceFile(WenaxContext *ctx, const Url *source, const Url *target) {
  // Equivalent URLs settle the question without looking up paths. Otherwise the local paths are
  // compared as files, since two different names can lead to the same one.
  if (Url_cmpEquivalent(source, target)) return true;
  char *a = localPath(ctx, source);
  char *b = localPath(ctx, target);
  bool same = File_pathsNameOneFile(a, b);
  Pal_Mem_free(a);
  Pal_Mem_free(b);
  return same;
}

// A new file of a name nobody else has, beside the target: written while the target is read, it takes the
// target's place only once complete.
long besideTarget(WenaxContext *ctx, const Url *target, Url **temporary) {
  *temporary = nullptr;
  char16_t *path = nullptr;
  long err = File_getLocalFilename(target, &path, ctx);
  if (err != 0) return err;
  if (path == nullptr) return kNoMemory;
  char16_t *slash = ustrrchr(path, u'/');
  if (slash == nullptr) {
    Pal_Mem_free(path);
    return kBadArgument;
  }
  *slash = 0;
  // For "/home/decks/a.pptx" the folder is "/home/decks" and the prefix "a.pptx."; for "/a.pptx"
  // the cut leaves an empty folder, so "/" is passed instead. Staying in the target's folder
  // spares the final rename from crossing file systems.
  char16_t *prefix = ustrconcat(slash + 1, u".", static_cast<const char16_t *>(nullptr));
  err = prefix == nullptr ? kNoMemory : File_getTempUrl(ctx, path[0] != 0 ? path : u"/", prefix, temporary);
  Pal_Mem_free(prefix);
  Pal_Mem_free(path);
  return err;
}

// Puts the finished file in the target's place with the target's permissions.
long replaceTarget(WenaxContext *ctx, const Url *temporary, const Url *target) {
  char *from = localPath(ctx, temporary);
  char *to = localPath(ctx, target);
  struct stat old = {};
  // Done before the rename, so that the permissions are in place when the file takes the target's
  // name. The mask drops the file type bits that st_mode also holds. Where stat finds no target
  // the mode is left alone.
  if (from != nullptr && to != nullptr && ::stat(to, &old) == 0) ::chmod(from, old.st_mode & 07777);
  Pal_Mem_free(from);
  Pal_Mem_free(to);
  return File_rename(ctx, temporary, target);
}

// An empty password counts as none, which means a plain file.
bool given(const char *password) { return password != nullptr && password[0] != '\0'; }

}  // namespace

// Runs as one chain on err: after a failure the later steps are skipped, but the teardown is still
// carried out. The file and container pointers therefore start as null, and each owned one is
// cleared when its ownership moves elsewhere.
long Ppml_Save_callback(WenaxContext *ctx, Edr *doc, const Url *url) {
  if (ctx == nullptr || doc == nullptr || url == nullptr) return kBadArgument;
  Save save;
  save.engine = ctx;
  save.doc = doc;
  char *sourcePassword = nullptr, *destPassword = nullptr;
  Url *sourceUrl = nullptr;
  long err = Edr_getSourcePassword(doc, &sourcePassword);
  if (err == 0) err = Edr_getDestPassword(doc, &destPassword);
  if (err == 0) err = Edr_getSourceUrl(doc, &sourceUrl);
  if (err == 0 && sourceUrl == nullptr) err = kBadArgument;
  if (err == 0) err = Edr_getRoot(doc, &save.root);

  // Step 2: the source file, and step 3: its decrypted package when it is encrypted.
  File *sourceFile = nullptr;
  File *packageFile = nullptr;  // the file the source package is read from
  OoxmlCrypt *sourceCrypt = nullptr;
  OoxmlCrypt *encryption = nullptr;  // whose layout an encrypted target takes: not owned
  OoxmlCrypt *templateCrypt = nullptr;
  if (err == 0) {
    uint32_t granted = 0;
    err = File_isRemoteUrl(ctx, sourceUrl)
              ? File_openCached(sourceUrl, File_Flag_Read, &sourceFile, &granted, ctx, nullptr, 0, 0)
              : File_open(sourceUrl, File_Flag_Read, &sourceFile, &granted, ctx);
  }
  if (err == 0 && given(sourcePassword)) {
    err = OoxmlCrypt_openFile(ctx, sourceFile, &sourceCrypt);
    // Cleared even when opening failed, so the teardown does not close a file that was handed
    // over.
    sourceFile = nullptr;  // the container's now
    if (err == 0) err = OoxmlCrypt_tryPassword(sourceCrypt, sourcePassword);
    Url *decrypted = nullptr;
    if (err == 0) {
      decrypted = Url_copy(sourceUrl);
      if (decrypted == nullptr) err = kNoMemory;
    }
    if (err == 0) {
      // The copied URL carries the container as its archive info, so opening it reaches the
      // decrypted package and not the outer file. The caller's URL stays unchanged.
      Url_setArchiveInfo(decrypted, reinterpret_cast<Url_ArchiveInfo *>(sourceCrypt));
      uint32_t granted = 0;
      err = File_open(decrypted, File_Flag_Read, &packageFile, &granted, ctx);
    }
    Url_destroy(decrypted);
    // An encrypted source lends its layout to the target, so its container has to stay open until
    // OoxmlCrypt_writeDocument has run.
    encryption = sourceCrypt;
  } else if (err == 0) {
    packageFile = sourceFile;
    sourceFile = nullptr;
    // A plain source has no layout to lend, so a generic one is opened, and only when the target
    // gets a password.
    if (given(destPassword)) {
      err = OoxmlCrypt_openGenericSource(ctx, &templateCrypt);
      encryption = templateCrypt;
    }
  }

  // Step 4: the package context. Opening a plain package clears the document's destination password, which
  // is the user's to keep for the saves to come.
  if (err == 0) {
    // The call may change the pointer it is given. Whatever it leaves there is what the teardown
    // still has to close.
    File *contextFile = packageFile;
    err = Ooxml_Context_create(ctx, &contextFile, doc, save.root, &save.ooxml);
    packageFile = contextFile;
    if (err == 0 && save.ooxml == nullptr) err = Ppml_Err_SaveState;
    // Put back even when creating the context failed; the earlier error is then the one reported.
    long restored = Edr_setDestPassword(doc, destPassword);
    if (err == 0) err = restored;
  }
  if (err == 0) err = getAllParts(save);

  // Step 6: the target, beside the source when it is the source; encrypted when a password is set.
  Url *temporary = nullptr;
  const Url *destination = url;
  // Decided before the target is opened, because opening truncates it and the source is still to
  // be read for the slides and the copied parts.
  if (err == 0 && isSourceFile(ctx, sourceUrl, url)) {
    err = besideTarget(ctx, url, &temporary);
    destination = temporary;
  }
  File *targetFile = nullptr;
  File *packageTarget = nullptr;  // the file the target package is written to
  OoxmlCrypt *writer = nullptr;
  if (err == 0) {
    uint32_t granted = 0;
    err = File_open(destination, File_Flag_Truncate, &targetFile, &granted, ctx);
  }
  if (err == 0 && given(destPassword)) {
    err = OoxmlCrypt_openFile(ctx, targetFile, &writer);
    targetFile = nullptr;  // the container's now
    if (err == 0) err = OoxmlCrypt_setPassword(encryption, writer, destPassword);
    Url *inside = nullptr;
    if (err == 0) {
      inside = Url_copy(destination);
      if (inside == nullptr) err = kNoMemory;
    }
    if (err == 0) {
      // As on the reading side, the URL leads into the container, so the package is written there
      // and is encrypted by OoxmlCrypt_writeDocument at the end.
      Url_setArchiveInfo(inside, reinterpret_cast<Url_ArchiveInfo *>(writer));
      uint32_t granted = 0;
      err = File_open(inside, File_Flag_Truncate, &packageTarget, &granted, ctx);
    }
    Url_destroy(inside);
  } else if (err == 0) {
    // The plain package goes straight into the target file. Moving the pointer leaves one owner,
    // so the file is closed once.
    packageTarget = targetFile;
    targetFile = nullptr;
  }
  if (err == 0) err = Opc_createFromFile(ctx, packageTarget, Opc_Flag_Write, &save.target);

  // Steps 8 and 9.
  if (err == 0) err = writeFromModel(save);
  if (err == 0) err = copyParts(save);
  // Called after writeFromModel has given the read lock back and the parts have been copied. An
  // error here still keeps the source from being replaced.
  if (err == 0) err = Pptx_Save_Slide_assignIndexes(doc, save.root);

  // Step 10.
  Ppml_List_destroy(&save.slides, nullptr);
  Ppml_List_destroy(&save.written, freeName);
  Pal_Mem_free(save.partNames);
  ArrayListPtr_destroy(&save.images);
  // The package has to be finished before the file under it is closed. Errors from both count,
  // because output can still fail at this point.
  long e = save.target != nullptr ? Opc_destroy(save.target) : 0;
  if (err == 0) err = e;
  e = packageTarget != nullptr ? File_close(packageTarget) : 0;
  if (err == 0) err = e;
  if (targetFile != nullptr) File_close(targetFile);
  // The context reads from packageFile, which may in turn read from sourceCrypt, so they are
  // released in that order.
  Ooxml_Context_destroy(save.ooxml);
  if (packageFile != nullptr) File_close(packageFile);
  if (sourceFile != nullptr) File_close(sourceFile);
  // The inner package is complete and closed by now, so the container can be written out. After an
  // error this is skipped, but the container is still closed.
  if (writer != nullptr && err == 0) err = OoxmlCrypt_writeDocument(encryption, writer);
  e = writer != nullptr ? OoxmlCrypt_closeFile(writer) : 0;
  if (err == 0) err = e;
  // Both stay open until here because encryption may point to either of them.
  OoxmlCrypt_closeFile(sourceCrypt);
  OoxmlCrypt_closeFile(templateCrypt);
  if (temporary != nullptr) {
    // The rename waits until source and target are closed. After an earlier error it is not tried:
    // the temporary file is deleted and the original keeps its content.
    if (err == 0) err = replaceTarget(ctx, temporary, url);
    if (err != 0) File_delete(ctx, temporary);
    Url_destroy(temporary);
  }
  Url_destroy(sourceUrl);
  Edr_Obj_releaseHandle(doc, save.root);
  // The passwords are wiped before their memory goes back.
  for (char *password : {sourcePassword, destPassword})
    if (password != nullptr) std::memset(password, 0, std::strlen(password));
  Pal_Mem_free(sourcePassword);
  Pal_Mem_free(destPassword);
  return err;
}
