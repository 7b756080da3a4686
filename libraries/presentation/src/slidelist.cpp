// The slide-list entries of the presentation and master parts: each p:sldId, p:sldMasterId and p:sldLayoutId
// becomes a Slide group with its id, its part and its private data, under the document root for a slide and
// under a new master page for a master or layout.
#include "presentation/ppml_translate.h"

#include "presentation/ppml_edit.h"
#include "presentation/presentationml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/utf8.h"

#include <cstring>

namespace {

struct NumberSearch {
  uint32_t number;
  int found;
};

long findNumber(Edr *, Edr_Object *, uint32_t number, int32_t kind, int *stop, void *data) {
  auto *search = static_cast<NumberSearch *>(data);
  if (kind == Ppml_MasterPageKind && number == search->number) {
    search->found = 1;
    *stop = 1;
  }
  return 0;
}

// The part name as Latin-1, which the private data keeps; other characters become '?'.
char *latin1Of(const char16_t *name) {
  size_t length = ustrlen(name);
  auto *out = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < length; i++) out[i] = name[i] < 0x100 ? static_cast<char>(name[i]) : '?';
  out[length] = '\0';
  return out;
}

}  // namespace

long Ppml_createMasterPage(Edr *document, uint32_t *numberInOut, Edr_Object **group) {
  *group = nullptr;
  uint32_t number = *numberInOut;
  // Two entries may carry one number: the later one takes the next free number.
  for (;;) {
    NumberSearch search{number, 0};
    long err = Edr_iterateMasterPages(document, findNumber, &search);
    if (err != 0) return err;
    if (!search.found || number == UINT32_MAX) break;
    number++;
  }
  *numberInOut = number;
  return Edr_getMasterPageGroup(document, number, Ppml_MasterPageKind, group);
}

void Ppml_newSlide(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *id = nullptr;
  const char *relId = nullptr;
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "id") == 0) id = attributes[i + 1];
    else if (std::strcmp(attributes[i], "r:id") == 0) relId = attributes[i + 1];
  }
  if (relId == nullptr) return;
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Edr *doc = ooxml != nullptr ? ooxml->document : nullptr;
  if (doc == nullptr) {
    Drml_Parser_checkError(frame, Ppml_Err_BadArgument);
    return;
  }
  pal::MemPtr<char16_t> relId16(Ustring_utf8ToUnicode(relId));
  if (relId16.get() == nullptr) {
    Drml_Parser_checkError(frame, Ppml_Err_NoMemory);
    return;
  }
  Opc_Rel *rel = nullptr;
  long err = Drml_Parser_rels(frame) != nullptr ? Opc_Rels_getRelById(Drml_Parser_rels(frame), relId16.get(), &rel) : 0;
  if (err == 0 && rel == nullptr) err = Ppml_Err_NoRelationship;
  if (err != 0) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  char16_t *partName = nullptr;
  err = Ooxml_Opc_getAbsoluteRelTarget(rel, &partName);
  if (err == 0 && partName == nullptr) err = Ppml_Err_NoMemory;
  if (err != 0) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  pal::MemPtr<char16_t> partOwner(partName);
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  Edr_Object *parent = nullptr;
  char generated[16] = {};
  if (tag == Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sldId")) {
    err = Edr_Obj_claimHandle(doc, static_cast<Edr_Object *>(ooxml->userData), &parent);
    if (err == 0 && parent == nullptr) err = Ppml_Err_BadArgument;
  } else {
    // A master or layout part listed again is the page already made: building it twice would only be found
    // by the part's first page, and a list repeating one part thousands of times would cost as many parses.
    Pptx_MasterSearch search{partName, 0, 0};
    err = Edr_iterateMasterPages(doc, findMasterCallback, &search);
    if (err != 0 || search.found) {
      if (err != 0) Drml_Parser_checkError(frame, err);
      return;
    }
    const uint32_t wanted =
        id != nullptr ? static_cast<uint32_t>(Pal_strtoul(id, nullptr, 10)) : Drml_Parser_getNextMasterLayoutId(frame);
    uint32_t number = wanted;
    err = Ppml_createMasterPage(doc, &number, &parent);
    // The id is how layouts and slides find this page again, so it names the number the page was given: the
    // numbers made for entries without one start afresh in every part and would otherwise name the master.
    if (err == 0 && (id == nullptr || number != wanted)) {
      Pal_snprintf(generated, sizeof generated, "%u", number);
      id = generated;
    }
  }
  Edr_Object *group = nullptr;
  uint32_t slideAtom = 0;
  if (err == 0) err = Edr_Dict_addCharString(doc, "Slide", &slideAtom);
  if (err == 0) err = Edr_Primitive_group(doc, parent, 2, slideAtom, &group);
  if (err == 0 && (id == nullptr || id[0] == '\0')) err = Ppml_Err_BadArgument;
  if (err == 0) {
    pal::MemPtr<char16_t> id16(Ustring_utf8ToUnicode(id));
    uint32_t idAtom = 0;
    err = id16.get() == nullptr ? Ppml_Err_NoMemory : Edr_Dict_addString(doc, id16.get(), &idAtom);
    if (err == 0) err = Edr_Obj_setGroupId(doc, group, idAtom);
  }
  if (err == 0) err = Edr_Obj_setW3CPropertyString(doc, group, u"part", partName);
  if (err == 0) {
    pal::MemPtr<char> latin1(latin1Of(partName));
    err = latin1.get() == nullptr ? Ppml_Err_NoMemory : Ppml_Edit_attachSldPrivData(doc, group, id, relId, latin1.get());
  }
  Edr_Obj_releaseHandle(doc, group);
  Edr_Obj_releaseHandle(doc, parent);
  if (err != 0) Drml_Parser_checkError(frame, err);
}
