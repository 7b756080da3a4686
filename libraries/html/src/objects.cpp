// The object stack of OBJECT, APPLET and EMBED elements: records filled by attributes and PARAM elements,
// the choice of the record a nest keeps, the content the kept records get at the end of the import, and the
// handlers of the object attributes.
#include "html/objects.h"

#include <cstring>

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/filetype.h"
#include "html/container.h"
#include "html/context.h"
#include "html/frames.h"
#include "html/handlers.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "url/url.h"

namespace {

using namespace html_filetype;

// The letters stay in lower case because isFlashClass compares exactly, and processClassidAttr
// lowers a page's class id before it is stored.
constexpr const char16_t kFlashClassId[] = u"clsid:d27cdb6e-ae6d-11cf-96b8-444553540000";
// Read with a default of 1, so externally handled OBJECT records are accepted unless the property
// is set to 0.
constexpr const char *kSupportObjectTag = "SupportObjectTagForDownloadableMimeTypes";
// Read with a default of 0, and just the value 1 turns it on.
constexpr const char *kAutoDownload = "AutoDownloadFirstEmbeddedItemOnPage";
constexpr int32_t kPlaceholderResolution = 96;
constexpr int32_t kPlaceholderFlags = 540;
constexpr int32_t kLinkFlags = 2;

// Attribute ids.
enum : int32_t {
  kArchive = 10, kClassid = 30, kCodebase = 34, kCodetype = 35, kData = 43, kDeclare = 45, kFlashvars = 55,
  kName = 89, kStandby = 136, kValue = 151,
};

// A null result is normal: the root of the kept list carries no record, and neither does a node
// whose record pop has moved away.
Html_Object *recordOf(const Container_Node *node) {
  return node != nullptr ? static_cast<Html_Object *>(Container_getData(node)) : nullptr;
}

// Takes ownership of url and destroys the old one first, so the caller must not pass the pointer
// the slot already holds.
void replaceUrl(Url **slot, Url *url) {
  Url_destroy(*slot);
  *slot = url;
}

long freeParam(Container_Node **node, void *) {
  auto *param = static_cast<Html_ObjectParam *>(Container_getData(*node));
  // The root of a parameter list is built with null data, so there is not always a parameter to
  // free.
  if (param != nullptr) {
    Pal_Mem_free(param->text);
    Pal_Mem_free(param);
  }
  return Container_destruct(node);
}

// Releasing a record's group handle needs the document, which the visitor gets through this
// struct.
struct DestroyWalk {
  Edr *document;
};

// The record goes before its node, since Container_destruct is not relied on to free the data. A
// node without a record is fine, as Html_Object_destruct returns on null.
long freeRecordNode(Container_Node **node, void *user) {
  Html_Object_destruct(recordOf(*node), static_cast<DestroyWalk *>(user)->document);
  return Container_destruct(node);
}

// Frees a tree of record nodes.
void freeRecords(Container_Node **root, Edr *document) {
  if (*root == nullptr) return;
  DestroyWalk walk{document};
  Container_visit(root, nullptr, freeRecordNode, &walk);
  *root = nullptr;
}

// These types are accepted without asking for an external handler. They are the pictures, the four
// document types and Flash, each with its own branch in makeContent, so a type added here needs a
// branch there too; otherwise it ends up as a link.
bool isInline(int32_t type) {
  for (int32_t t : {kBmp, kDoc, kFlash, kGif, kHtml, kJpeg, kJps, kPngs, kPdf, kPng, kTxt})
    if (t == type) return true;
  return false;
}
bool isPicture(int32_t type) {
  for (int32_t t : {kBmp, kGif, kJpeg, kJps, kPngs, kPng})
    if (t == type) return true;
  return false;
}

bool isFlashClass(const Url *classId) {
  Url *flash = Url_create(kFlashClassId);
  if (flash == nullptr) return false;
  // Only these three parts are compared, so a query or fragment on the class id does not prevent a
  // match.
  constexpr Url_SegmentMask kParts = Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path;
  char16_t *a = Url_toString(classId, kParts), *b = Url_toString(flash, kParts);
  // A failed string conversion counts as no match, and both strings are freed either way.
  bool same = a != nullptr && b != nullptr && ustrcmp(a, b) == 0;
  Pal_Mem_free(a);
  Pal_Mem_free(b);
  Url_destroy(flash);
  return same;
}

// The record's type: its data type, else its data URL's extension, else Flash by its class id.
int32_t typeOf(const Html_Object *o) {
  // A known data type wins over the URL: a record typed as PNG stays PNG even when its path ends
  // in .pdf. The stored codeType plays no part.
  int32_t type = o->dataType;
  if ((type == File_Type_Undetermined || type == kUnknown) && o->data != nullptr) {
    char16_t *path = nullptr;
    if (Url_extractSegment(o->data, Url_Segment_Path, &path) && path != nullptr)
      type = File_getTypeFromFileExtension(path, nullptr);
    Pal_Mem_free(path);
  }
  // Tested again after the extension step, so a data URL with an unhelpful extension still leaves
  // the class id its chance.
  if ((type == File_Type_Undetermined || type == kUnknown) && o->classId != nullptr && isFlashClass(o->classId))
    type = kFlash;
  return type;
}

bool accepted(WenaxContext *ctx, const Html_Object *o) {
  int32_t type = typeOf(o);
  // An undetermined type is refused at once, whereas kUnknown goes on and can still pass if the
  // URL has an external handler. A declared object is refused whatever its type.
  if (type == File_Type_Undetermined || o->declare) return false;
  if (isInline(type)) return true;
  if (o->data == nullptr || !Cde_canUrlBeHandledExternally(ctx, nullptr, o->data)) return false;
  // The property below governs OBJECT alone; records with another tag are accepted here.
  if (o->tag != Html_Tag_Object) return true;
  // Without a context there is no property to read, and the support counts as switched on.
  return ctx == nullptr || Pal_Properties_getInt(ctx, ctx->properties, kSupportObjectTag, 1) != 0;
}

// The chosen node stays null when the walk finds no acceptable record, and pop then keeps nothing
// from the nest.
struct ChooseWalk {
  WenaxContext *ctx;
  Container_Node *chosen;
};

long choose(Container_Node **node, void *user) {
  auto *walk = static_cast<ChooseWalk *>(user);
  Html_Object *o = recordOf(*node);
  // Returning 0 lets the walk go on to the next node.
  if (o == nullptr || !accepted(walk->ctx, o)) return 0;
  walk->chosen = *node;
  return 1;  // the first accepted record ends the walk
}

// Inserts an image with an empty URL at the given position. The URL is still owned here after the
// call, so it is destroyed on success and failure alike.
long placeholder(Edr *document, Edr_Object *target, int32_t position) {
  Url *empty = Url_create(u"");
  if (empty == nullptr) return Html_Err_NoMemory;
  long err = Edr_Primitive_imageUrl(document, target, position, nullptr, empty, kPlaceholderResolution, 0, 0, 0, 0,
                                    kPlaceholderFlags);
  Url_destroy(empty);
  return err;
}

// The group's attribute style rule gets the object's size and the inline-scale display.
long sizeGroup(Edr *document, const Html_Object *o) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(document, o->group, &rule);
  // An existing rule is extended so that the properties it already holds survive; a new one is
  // made just for a group that has none.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  err = Html_addLengthProp(rule, Edr_Style_PropertyType_Width, o->width, o->widthUnit);
  if (err == 0) err = Html_addLengthProp(rule, Edr_Style_PropertyType_Height, o->height, o->heightUnit);
  if (err == 0) err = addSimpleProp(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale);
  // The rule is handed to the group once all three properties are in. If one of them fails, the
  // group is not updated and the rule is destroyed below.
  if (err == 0) return Edr_Obj_setGroupAttrStyleRule(document, o->group, rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

// An absolute length is passed on negated and any other unit as 0: a width of 200 in
// Html_Unit_Length gives -200, while 50 in another unit gives 0.
int32_t exactSize(int32_t value, int32_t unit) { return unit == Html_Unit_Length ? -value : 0; }

// The content of one kept record; failures leave the object without content.
void makeContent(WenaxContext *ctx, Html_ImportContext *pc, Html_Object *o) {
  // The group is where the content goes and what carries the size, so a record without one gets
  // nothing.
  if (o->group == nullptr) return;
  int32_t type = typeOf(o);
  // Flash recognised by its class id may name its movie in a PARAM instead of a data URL. "src" is
  // tried before "movie", and the URL made from it belongs to the record, which frees it later.
  if (type == kFlash && o->data == nullptr) {
    char16_t *src = Html_Object_getParam(o, Html_Param_Src);
    if (src == nullptr) src = Html_Object_getParam(o, Html_Param_Movie);
    if (src != nullptr) o->data = Url_create(src);
    Pal_Mem_free(src);
  }
  // The data URL is resolved against the base, so both are needed. Flash that named no movie ends
  // here as well.
  if (o->documentBase == nullptr || o->data == nullptr) return;
  Url *url = Url_resolve(o->documentBase, o->data);
  if (url == nullptr) return;
  // Used for a dimension the element did not set: Flash gets its default size, other types get 0.
  int32_t fallback = type == kFlash ? Html_FlashDefaultSize : 0;
  // Push clears the record, so a unit of 0 means that no width was ever set. Width and height are
  // tested apart, and one given dimension keeps its value while the other gets the fallback.
  if (o->widthUnit == 0) {
    o->widthUnit = Html_Unit_Length;
    o->width = fallback;
  }
  if (o->heightUnit == 0) {
    o->heightUnit = Html_Unit_Length;
    o->height = fallback;
  }
  Edr *document = pc->document;
  // Sizing comes first, and if it fails no content is inserted.
  if (sizeGroup(document, o) == 0) {
    int32_t width = exactSize(o->width, o->widthUnit), height = exactSize(o->height, o->heightUnit);
    if (isPicture(type)) {
      Html_Edr_createChildDocument(ctx, document, Edr_InsertPosition_FirstChild, o->group, width, height, 0, 0, 0,
                                   url);
    } else if (type == kDoc || type == kHtml || type == kPdf || type == kTxt) {
      Html_Edr_createChildDocument(ctx, document, Edr_InsertPosition_FirstChild, o->group, width, height, -1, -1, 1,
                                   url);
    } else if (type == kFlash) {
      // Flash gets an empty image inside its group; the resolved URL is not loaded here.
      placeholder(document, o->group, Edr_InsertPosition_FirstChild);
    } else {
      // Reached by types outside isInline, which were accepted because their URL can be handled
      // externally. Only the first such URL is remembered, and it is copied because url is
      // destroyed at the end of this function.
      if (pc->firstEmbeddedUrl == nullptr && ctx != nullptr &&
          Pal_Properties_getInt(ctx, ctx->properties, kAutoDownload, 0) == 1)
        pc->firstEmbeddedUrl = Url_copy(url);
      Edr_Object *link = nullptr;
      // The link group goes after the object's group, not inside it, and the placeholder image
      // becomes the link's content. Without a hyperlink the placeholder is left out, but the
      // handle is released in both cases.
      if (Edr_Primitive_group(document, o->group, Edr_InsertPosition_After, 0, &link) == 0) {
        if (Edr_Obj_setHyperlink(document, link, url, kLinkFlags) == 0)
          placeholder(document, link, Edr_InsertPosition_LastChild);
        Edr_Obj_releaseHandle(document, link);
      }
    }
  }
  Url_destroy(url);
}

// ---- Attribute handlers ---------------------------------------------------------------------------------

Html_Objects *stackOf(const Html_AttributeArgs *a) { return &a->pc->objects; }

// An absent attribute gives no error and a null URL, and the record is left alone. Otherwise the
// URL's ownership passes to the setter, which also disposes of it when no object is open.
long urlAttribute(Html_AttributeArgs *a, int32_t attribute, long (*set)(Html_Objects *, Url *)) {
  Url *url = nullptr;
  long err = Html_urlFromAttribute(a, attribute, false, &url);
  if (err != 0 || url == nullptr) return err;
  return set(stackOf(a), url);
}

long processClassidAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = Html_trimmedAttribute(a, kClassid, &n);
  if (v == nullptr) return 0;
  char16_t *clean = Html_cleanUrlText(v, n, a->pc->encoding);
  if (clean == nullptr) return Html_Err_NoMemory;
  // Only ASCII letters are lowered, which is enough for the exact comparison in isFlashClass:
  // "CLSID:D27C" becomes "clsid:d27c".
  for (char16_t *c = clean; *c != 0; c++)
    if (*c >= u'A' && *c <= u'Z') *c = static_cast<char16_t>(*c - u'A' + u'a');
  Url *url = Url_create(clean);
  Pal_Mem_free(clean);
  // Text that yields no URL is ignored without an error, and an earlier class id stays in place.
  return url != nullptr ? Html_Objects_setClassid(stackOf(a), url) : 0;
}
long processCodebaseAttr(Html_AttributeArgs *a) {
  // On APPLET the attribute is skipped, so codeBase stays unset for such a record.
  return a->tag == Html_Tag_Applet ? 0 : urlAttribute(a, kCodebase, Html_Objects_setCodebase);
}
// Despite the setter's name, the URL lands in the record's data field, which typeOf and
// makeContent read.
long processDataAttr(Html_AttributeArgs *a) { return urlAttribute(a, kData, Html_Objects_setDatabase); }

long textAttribute(Html_AttributeArgs *a, int32_t attribute,
                   long (*set)(Html_Objects *, const char16_t *, size_t)) {
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, attribute, &n);
  // An empty value is treated like a missing attribute and does not overwrite what the record
  // holds.
  if (v == nullptr || n == 0) return 0;
  return set(stackOf(a), v, n);
}
long processCodetypeAttr(Html_AttributeArgs *a) { return textAttribute(a, kCodetype, Html_Objects_setCodetype); }
long processArchiveAttr(Html_AttributeArgs *a) {
  return a->tag == Html_Tag_Applet ? 0 : textAttribute(a, kArchive, Html_Objects_setArchive);
}
long processStandbyAttr(Html_AttributeArgs *a) { return textAttribute(a, kStandby, Html_Objects_setStandby); }
long processDeclareAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kDeclare, &n);
  return v != nullptr && n > 0 ? Html_Objects_setDeclaration(stackOf(a), 1) : 0;
}
long processFlashvarsAttr(Html_AttributeArgs *) { return 0; }

// The group's name; a PARAM with a value also gives its pair to the current object.
// A new image map of the name, the first one when there was none.
long newMap(Html_ImportContext *pc, const char16_t *name, size_t length) {
  // The name is copied before the map is created, so a failure of either step frees the copy and
  // reports no memory. On success the map holds the copy.
  char16_t *copy = Html_copyText(name, length);
  if (copy == nullptr || html_createMap(&pc->currentMap) != 0) {
    Pal_Mem_free(copy);
    return Html_Err_NoMemory;
  }
  // firstMap is set once and stays on the first map while currentMap moves on to each new one.
  if (pc->firstMap == nullptr) pc->firstMap = pc->currentMap;
  pc->currentMap->name = copy;
  return 0;
}

// Names the group first and then whatever else the tag stands for: the current widget, a frame, an
// image map or a parameter. The first error stops the later steps.
long processNameAttribute(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kName, &n);
  if (v == nullptr || n == 0) return 0;
  Html_ImportContext *pc = a->pc;
  long err = Edr_Obj_setGroupNameString(pc->document, a->group, v, n);
  if (err == 0 && pc->inWidget && pc->currentWidget != nullptr) {
    err = Edr_Obj_controlSetName(pc->document, pc->currentWidget, v, n);
    // A control that cannot take a name is no reason to fail the import.
    if (err == edr_err::kNotAvailable) err = 0;
  }
  if (err == 0 && a->tag == Html_Tag_Frame) err = Html_Frame_setFrameName(pc->frames, pc->document, v, n);
  if (err == 0 && a->tag == Html_Tag_Map) err = newMap(pc, v, n);
  if (err != 0 || a->tag != Html_Tag_Param) return err;
  size_t valueLength = 0;
  // The value is looked up from the same tag here, so the pair is complete whichever of the two
  // attributes was written first.
  const char16_t *value = Html_findAttribute(a->tagText, a->attributes, kValue, &valueLength);
  if (value == nullptr || valueLength == 0) return 0;
  return Html_Objects_processParam(stackOf(a), v, n, value, valueLength);
}

}  // namespace

// Maps an attribute id to its handler. Ids unknown here go on to Html_linkHandler, so the lookup
// is a chain and a case added here takes precedence over that one.
Html_AttributeHandler Html_objectHandler(int32_t attribute) {
  switch (attribute) {
    case kArchive: return processArchiveAttr;
    case kClassid: return processClassidAttr;
    case kCodebase: return processCodebaseAttr;
    case kCodetype: return processCodetypeAttr;
    case kData: return processDataAttr;
    case kDeclare: return processDeclareAttr;
    case kFlashvars: return processFlashvarsAttr;
    case kName: return processNameAttribute;
    case kStandby: return processStandbyAttr;
    default: return Html_linkHandler(attribute);
  }
}

// ---- The stack ------------------------------------------------------------------------------------------

long Html_Objects_construct(Edr *document, Html_Objects *stack) {
  *stack = Html_Objects{document, nullptr, nullptr, nullptr};
  return 0;
}

// Null outside an open object element; the setters rely on this to do nothing there.
Html_Object *Html_Objects_current(const Html_Objects *stack) { return recordOf(stack->current); }

// Opens a record for a new element. The zeroed memory matters: null pointers and zero units are
// how later code recognises what was not set. On failure the stack is unchanged.
long Html_Objects_push(Html_Objects *stack, WenaxContext *) {
  auto *o = static_cast<Html_Object *>(Pal_Mem_calloc(1, sizeof(Html_Object)));
  if (o == nullptr) return Html_Err_NoMemory;
  Container_Node *node = nullptr;
  if (Container_construct(&node, o) != 0) {
    Pal_Mem_free(o);
    return Html_Err_NoMemory;
  }
  // A record opened inside another becomes its child. If A contains B and then C, B and C are both
  // children of A, because closing B moves current back to A without removing B.
  if (stack->current != nullptr)
    Container_appendChild(stack->current, node);
  else
    stack->root = node;
  stack->current = node;
  return 0;
}

long Html_Objects_pop(Html_Objects *stack, WenaxContext *ctx) {
  if (stack->current == nullptr) return 0;
  // Closing an inner element only steps up to its parent. Its record stays in the tree, since the
  // choice is made over the whole nest when the outermost element closes.
  if (stack->current != stack->root) {
    stack->current = Container_getParent(stack->current);
    return 0;
  }
  ChooseWalk walk{ctx, nullptr};
  Container_visit(&stack->root, choose, nullptr, &walk);
  long err = 0;
  if (walk.chosen != nullptr) {
    // The kept list is built on first use, under a root that carries no record of its own.
    if (stack->kept == nullptr) err = Container_construct(&stack->kept, nullptr);
    Container_Node *keep = nullptr;
    if (err == 0) err = Container_construct(&keep, Container_getData(walk.chosen));
    if (err == 0) {
      // The record now belongs to the new node. Clearing the old one keeps freeRecords below from
      // destroying it; this is done only after the new node exists, so on failure the record is
      // freed with its nest.
      Container_setData(walk.chosen, nullptr);
      Container_appendChild(stack->kept, keep);
    }
  }
  // The nest is freed on the error path too, leaving the stack empty and ready for the next
  // outermost element.
  freeRecords(&stack->root, stack->document);
  stack->current = nullptr;
  return err;
}

long Html_Objects_destruct(Html_Objects *stack, WenaxContext *ctx, Html_ImportContext *pc) {
  // Records of nests that never closed are dropped.
  freeRecords(&stack->root, stack->document);
  stack->current = nullptr;
  // Without an import context the kept records get no content and are simply freed.
  if (stack->kept != nullptr && pc != nullptr) {
    // Starts at the first child because the root has no record, and runs in the order in which the
    // nests were closed.
    for (Container_Node *n = Container_getFirstChild(stack->kept); n != nullptr; n = Container_getNextSibling(n))
      if (Html_Object *o = recordOf(n)) makeContent(ctx, pc, o);
  }
  freeRecords(&stack->kept, stack->document);
  return 0;
}

// ---- Setters --------------------------------------------------------------------------------------------

namespace {

// Takes ownership of url in both cases: the record keeps it, or it is destroyed when no object is
// open. Callers must not use it afterwards.
long setUrl(Html_Objects *stack, Url *Html_Object::*field, Url *url) {
  Html_Object *o = Html_Objects_current(stack);
  if (o == nullptr)
    Url_destroy(url);
  else
    replaceUrl(&(o->*field), url);
  return 0;
}

long setText(Html_Objects *stack, char16_t *Html_Object::*field, const char16_t *text, size_t length) {
  Html_Object *o = Html_Objects_current(stack);
  if (o == nullptr) return 0;
  // The copy is made before the old text is freed, so running out of memory leaves the earlier
  // value intact.
  char16_t *copy = Html_copyText(text, length);
  if (copy == nullptr) return Html_Err_NoMemory;
  Pal_Mem_free(o->*field);
  o->*field = copy;
  return 0;
}

long setNumber(Html_Objects *stack, int32_t Html_Object::*field, int32_t value) {
  if (Html_Object *o = Html_Objects_current(stack)) o->*field = value;
  return 0;
}

// An absolute size below one pixel is raised to one pixel.
long setSize(Html_Objects *stack, int32_t Html_Object::*size, int32_t Html_Object::*unit, int32_t value,
             int32_t unitKind) {
  Html_Object *o = Html_Objects_current(stack);
  if (o == nullptr) return 0;
  // Zero and negative lengths are raised as well, while a value in another unit is stored as
  // given. A nonzero unit also tells makeContent that the size was set, which keeps its fallback
  // away.
  o->*size = unitKind == Html_Unit_Length && value < Html_ObjectSmallestSize ? Html_ObjectSmallestSize : value;
  o->*unit = unitKind;
  return 0;
}

}  // namespace

long Html_Objects_setDocumentbase(Html_Objects *stack, Url *url) { return setUrl(stack, &Html_Object::documentBase, url); }
long Html_Objects_setClassid(Html_Objects *stack, Url *url) { return setUrl(stack, &Html_Object::classId, url); }
long Html_Objects_setCodebase(Html_Objects *stack, Url *url) { return setUrl(stack, &Html_Object::codeBase, url); }
long Html_Objects_setDatabase(Html_Objects *stack, Url *url) { return setUrl(stack, &Html_Object::data, url); }
long Html_Objects_setCodetype(Html_Objects *stack, const char16_t *text, size_t length) {
  return setNumber(stack, &Html_Object::codeType, File_getTypeFromMimeString(text, length));
}
// The type stored here is the first one typeOf looks at, ahead of the URL's extension and the
// class id.
long Html_Objects_setDatatype(Html_Objects *stack, const char16_t *text, size_t length) {
  return setNumber(stack, &Html_Object::dataType, File_getTypeFromMimeString(text, length));
}
long Html_Objects_setArchive(Html_Objects *stack, const char16_t *text, size_t length) {
  return setText(stack, &Html_Object::archive, text, length);
}
long Html_Objects_setStandby(Html_Objects *stack, const char16_t *text, size_t length) {
  return setText(stack, &Html_Object::standby, text, length);
}
// A nonzero flag makes accepted turn the record down.
long Html_Objects_setDeclaration(Html_Objects *stack, int32_t flag) {
  return setNumber(stack, &Html_Object::declare, flag);
}
long Html_Objects_setTagRef(Html_Objects *stack, int32_t tag) { return setNumber(stack, &Html_Object::tag, tag); }
long Html_Objects_setWidth(Html_Objects *stack, int32_t value, int32_t unitKind) {
  return setSize(stack, &Html_Object::width, &Html_Object::widthUnit, value, unitKind);
}
long Html_Objects_setHeight(Html_Objects *stack, int32_t value, int32_t unitKind) {
  return setSize(stack, &Html_Object::height, &Html_Object::heightUnit, value, unitKind);
}
long Html_Objects_setGroup(Html_Objects *stack, Edr_Object *group) {
  Html_Object *o = Html_Objects_current(stack);
  if (o == nullptr) return 0;
  Edr_Object *claimed = nullptr;
  if (group != nullptr) {
    // The new handle is claimed before the old one is released, so passing the same group again
    // does not drop it in between, and a failed claim leaves the record as it was. A null group
    // just clears the field.
    long err = Edr_Obj_claimHandle(stack->document, group, &claimed);
    if (err != 0) return err;
  }
  Edr_Obj_releaseHandle(stack->document, o->group);
  o->group = claimed;
  return 0;
}
long Html_Objects_setFlashvars(Html_Objects *stack, const char16_t *text, size_t length) {
  Html_Object *o = Html_Objects_current(stack);
  // Adds to the list without replacing earlier values; Html_Object_getParam joins them when they
  // are read.
  return o != nullptr ? Html_Object_addParam(o, Html_Param_Flashvars, text, length) : 0;
}

long Html_Objects_processParam(Html_Objects *stack, const char16_t *name, size_t nameLength, const char16_t *value,
                               size_t valueLength) {
  Html_Object *o = Html_Objects_current(stack);
  if (o == nullptr || name == nullptr) return 0;
  // Names and keys are parallel arrays, so an entry added to one needs its partner at the same
  // index and a higher loop bound.
  const char *names[] = {"movie", "src", "loop", "wmode", "bgcolor", "flashvars"};
  const int32_t keys[] = {Html_Param_Movie, Html_Param_Src,     Html_Param_Loop,
                          Html_Param_Wmode, Html_Param_Bgcolor, Html_Param_Flashvars};
  for (size_t i = 0; i < 6; i++) {
    size_t k = std::strlen(names[i]);
    // The length is tested first so that the comparison stays inside the name. Case is ignored,
    // and names that match no entry are dropped without an error.
    if (nameLength >= k && ustrncasecmpchar(name, names[i], k) == 0)
      return Html_Object_addParam(o, keys[i], value, valueLength);
  }
  return 0;
}

// ---- Records --------------------------------------------------------------------------------------------

long Html_Object_addParam(Html_Object *object, int32_t key, const char16_t *text, size_t length) {
  // The list is created with the first parameter, under a root without data; readers therefore
  // start at its first child.
  if (object->params == nullptr && Container_construct(&object->params, nullptr) != 0) return Html_Err_NoMemory;
  auto *param = static_cast<Html_ObjectParam *>(Pal_Mem_malloc(sizeof(Html_ObjectParam)));
  if (param == nullptr) return Html_Err_NoMemory;
  param->key = key;
  param->text = Html_copyText(text, length);
  Container_Node *node = nullptr;
  // One exit covers a failed text copy and a failed node, so no half-built parameter reaches the
  // list.
  if (param->text == nullptr || Container_construct(&node, param) != 0) {
    Pal_Mem_free(param->text);
    Pal_Mem_free(param);
    return Html_Err_NoMemory;
  }
  return Container_appendChild(object->params, node);
}

// Joins the texts of all parameters with this key, in the order they were added, with "&" between
// them. Returns null when there is none; otherwise the caller frees the result.
char16_t *Html_Object_getParam(const Html_Object *object, int32_t key) {
  if (object == nullptr || object->params == nullptr) return nullptr;
  size_t total = 0;
  int count = 0;
  for (Container_Node *n = Container_getFirstChild(object->params); n != nullptr; n = Container_getNextSibling(n)) {
    auto *p = static_cast<Html_ObjectParam *>(Container_getData(n));
    if (p->key != key) continue;
    // The extra unit pays for a separator or the final zero. "a=1" and "b=2" count 4 + 4 = 8, and
    // "a=1&b=2" with its zero takes exactly 8.
    total += ustrlen(p->text) + 1;
    count++;
  }
  if (count == 0) return nullptr;
  auto *joined = static_cast<char16_t *>(Pal_Mem_malloc(total * sizeof(char16_t)));
  if (joined == nullptr) return nullptr;
  size_t at = 0;
  for (Container_Node *n = Container_getFirstChild(object->params); n != nullptr; n = Container_getNextSibling(n)) {
    auto *p = static_cast<Html_ObjectParam *>(Container_getData(n));
    // This filter must match the one in the first pass, or the text would outgrow the buffer
    // measured there.
    if (p->key != key) continue;
    // Testing the position and not the index avoids a leading "&" when the first text is empty.
    if (at > 0) joined[at++] = u'&';
    size_t len = ustrlen(p->text);
    std::memcpy(joined + at, p->text, len * sizeof(char16_t));
    at += len;
  }
  joined[at] = 0;
  return joined;
}

// Frees everything the record owns. The document must be the one its group handle was claimed
// from.
void Html_Object_destruct(Html_Object *o, Edr *document) {
  if (o == nullptr) return;
  Url_destroy(o->documentBase);
  Url_destroy(o->classId);
  Url_destroy(o->codeBase);
  Url_destroy(o->data);
  Pal_Mem_free(o->archive);
  Pal_Mem_free(o->standby);
  if (o->group != nullptr) Edr_Obj_releaseHandle(document, o->group);
  if (o->params != nullptr) Container_visit(&o->params, nullptr, freeParam, nullptr);
  // The record itself goes last, because the parameter list is reached through it.
  Pal_Mem_free(o);
}
