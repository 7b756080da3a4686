// Questions about drawing groups: drawings, slides and shapes, master slides named by style names, the
// master placeholder of a placeholder shape, the WordprocessingML content of a drawing and a Word
// picture's size.
#include "drawing/drawingqueries.h"

#include <cstring>
#include <initializer_list>

#include "drawing/drawinginfo.h"
#include "drawing_queries_internal.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "image/image.h"
#include "locks_internal.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"
#include "wasp/transform.h"
#include "wasp/types.h"

namespace {

using namespace drawing_err;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// A style name such as "MasterID-256" ties a drawing to the master slide whose record id is 256;
// Edr_Drawing_masterSlideFromName parses it.
constexpr char kMasterPrefix[] = "MasterID-";
// sizeof counts the closing NUL, so one is taken off: 9 characters are compared, and the number
// starts at index 9.
constexpr size_t kMasterPrefixLength = sizeof(kMasterPrefix) - 1;

// The master-page group kind that holds a presentation's master slides and layouts.
constexpr int32_t kMasterSlideKind = 2;

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// 0 stands for NULL and for objects that are no group, so comparing the result with an atom of 0
// would match those too.
uint32_t typeOf(Edr_Object *o) { return isGroup(o) ? Edr_getGroupData(o)->groupType : 0; }

// The group's own ancestor (or itself) of the group type; NULL when none, or for type 0.
Edr_Object *selfOrAncestorOfType(Edr_Object *o, uint32_t type) {
  // typeOf gives 0 for anything that is no group, so a search for type 0 would return the first
  // such object.
  if (type == 0) return nullptr;
  for (; o != nullptr; o = Edr_getParentObject(o))
    if (typeOf(o) == type) return o;
  return nullptr;
}

// An absent property equals nothing, not even another absent one, so a shape without an id never
// matches a placeholder without one.
bool sameText(const char16_t *a, const char16_t *b) { return a != nullptr && b != nullptr && ustrcmp(a, b) == 0; }
bool isText(const char16_t *a, const char *b) { return a != nullptr && ustrcmpchar(a, b) == 0; }

// The next group of a depth-first walk below root (root itself excluded), without recursion so that a deep
// tree costs no stack; NULL at the walk's end.
Edr_Object *nextInWalk(Edr_Object *root, Edr_Object *o) {
  // Children come before siblings; an empty group falls through to the climb below. With root
  // holding A and B, and A holding A1, the order is A, A1, B, NULL.
  if (isGroup(o)) {
    if (Edr_Object *child = Edr_getFirstObjectInGroup(o); child != nullptr) return child;
  }
  while (o != root && o != nullptr && Edr_getNextObjectInGroup(o) == nullptr) o = Edr_getParentObject(o);
  // The climb stops at root before root's own next sibling is asked for, so the walk never leaves
  // the subtree.
  if (o == root || o == nullptr) return nullptr;
  return Edr_getNextObjectInGroup(o);
}

// The master placeholder of s whose id is the wanted one; the shape itself never counts.
Edr_Object *findById(Edr_Object *s, const char16_t *id, const Edr_Object *shape) {
  // Passing s as both root and current object yields the first object below s, so s itself is not
  // tested.
  for (Edr_Object *o = nextInWalk(s, s); o != nullptr; o = nextInWalk(s, o)) {
    if (o != shape && isGroup(o) && sameText(Edr_Internal_getW3CProperty(o, u"PlaceholderID"), id)) return o;
  }
  return nullptr;
}

// The first placeholder of s of the wanted type, a subtitle also taking a body and a centred title a title.
Edr_Object *findByType(Edr_Object *s, const char16_t *wanted, const Edr_Object *shape) {
  // The fallback works one way only: a wanted "subTitle" accepts a "body", but a wanted "body"
  // does not accept a "subTitle".
  const char *fallback = isText(wanted, "subTitle") ? "body" : isText(wanted, "ctrTitle") ? "title" : nullptr;
  for (Edr_Object *o = nextInWalk(s, s); o != nullptr; o = nextInWalk(s, o)) {
    if (o == shape || !isGroup(o)) continue;
    const char16_t *type = Edr_Internal_getW3CProperty(o, u"PlaceholderType");
    if (type == nullptr) continue;
    // Exact and fallback types are tested in the same pass, so walk order decides: a "body" met
    // before a "subTitle" is the one returned.
    if (sameText(type, wanted) || (fallback != nullptr && isText(type, fallback))) return o;
  }
  return nullptr;
}

// The first child of the slide that is a "Drawing" group.
Edr_Object *firstDrawingChild(Edr_Object *slide, uint32_t drawingType) {
  for (Edr_Object *c = Edr_getFirstObjectInGroup(slide); c != nullptr; c = Edr_getNextObjectInGroup(c))
    if (typeOf(c) == drawingType) return c;
  return nullptr;
}

// The group five steps down the WordprocessingML drawing: first, first, last, first, first child.
Edr_Object *wordmlContent(Edr *doc, Edr_Object *drawing) {
  if (!Edr_Drawing_isDrawing(doc, drawing)) return nullptr;
  Edr_Object *o = drawing;
  // Step 2, the third, takes the last child and the others the first. A missing child ends the
  // loop early with NULL, which the final isGroup test turns into "no content".
  for (int step = 0; step < 5 && o != nullptr; ++step) {
    if (!isGroup(o)) return nullptr;
    o = step == 2 ? Edr_getLastObjectInGroup(o) : Edr_getFirstObjectInGroup(o);
  }
  return isGroup(o) ? o : nullptr;
}

bool wordmlContentIs(Edr *doc, Edr_Object *drawing, const char *type) {
  Edr_Object *o = wordmlContent(doc, drawing);
  if (o == nullptr) return false;
  const Ustrdict *dict = Edr_Internal_getStringDictionary(doc);
  // The name is only looked up, not added, so asking the question leaves the dictionary as it was;
  // an atom of 0 is answered with no match.
  uint32_t atom = dict != nullptr ? Ustrdict_findCharString(dict, type) : 0;
  return atom != 0 && typeOf(o) == atom;
}

}  // namespace

namespace drawing {

// Returns 0 when there is no document or no dictionary; hasStyleName takes that 0 as a name no
// group has.
uint32_t findAtom(Edr *doc, const char *name) {
  const Ustrdict *dict = doc != nullptr ? Edr_Internal_getStringDictionary(doc) : nullptr;
  return dict != nullptr ? Ustrdict_findCharString(dict, name) : 0;
}

// The list belongs to the group's data and ends with a 0 atom; callers must test for NULL before
// reading the first entry.
const uint32_t *styleNames(Edr_Object *group) { return isGroup(group) ? Edr_getGroupData(group)->styleNames : nullptr; }

bool hasStyleName(Edr_Object *group, uint32_t atom) {
  // 0 is the list's terminator and so cannot be a name in it.
  if (atom == 0) return false;
  for (const uint32_t *n = styleNames(group); n != nullptr && *n != 0; ++n)
    if (*n == atom) return true;
  return false;
}

// Returns the group's own rule without claiming anything, so it may be used only while the group
// is kept alive. Any kind other than the two named cases yields the inline rule.
Edr_StyleRule *groupRule(Edr_Object *group, int32_t kind) {
  if (!isGroup(group)) return nullptr;
  const Edr_GroupOptional *x = Edr_getGroupData(group)->extras;
  if (x == nullptr) return nullptr;
  switch (kind) {
    case edr_groupstyle::kAttributeRule:
      return x->attributeRule;
    case edr_groupstyle::kAttributeStyleRule:
      return x->attributeStyleRule;
    default:
      return x->inlineStyleRule;
  }
}

}  // namespace drawing

int Edr_Drawing_isDrawing(Edr *doc, Edr_Object *object) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  // The isGroup test keeps an object that is no group, whose typeOf is 0, from matching a type
  // atom of 0.
  return info != nullptr && isGroup(object) && typeOf(object) == info->drawingTypeAtom ? 1 : 0;
}

// The search starts at the object itself and climbs, so a drawing returns itself and nested
// drawings give the innermost one. No reference is claimed for the caller.
Edr_Object *Edr_Drawing_groupGetDrawing(Edr *doc, Edr_Object *object) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  return info != nullptr ? selfOrAncestorOfType(object, info->drawingTypeAtom) : nullptr;
}

Edr_Object *Edr_Drawing_groupGetSlide(Edr *doc, Edr_Object *object) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  return info != nullptr ? selfOrAncestorOfType(object, info->slideTypeAtom) : nullptr;
}

// The return value is only an error code; the answer is in *kind, which is reset to kNone first so
// that each early return leaves a defined value.
long Edr_Object_isShape(Edr *doc, Edr_Object *object, int *kind) {
  if (kind == nullptr) return kMissing;
  *kind = drawing_shape::kNone;
  if (doc == nullptr || object == nullptr) return 0;
  // The guard lives until the function returns, so the rule fetched below is read under the lock.
  drawing::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  if (!isGroup(object) || Edr_getManagerType(object) != Edr_ManagerType_Drawing) return 0;
  // Importers keep a shape's anchor with its other drawing attributes, in the attribute style rule.
  const Edr_StyleRule *rule = drawing::groupRule(object, edr_groupstyle::kAttributeStyleRule);
  // The client anchor is tested first and wins if a rule carries both; a shape with neither is
  // still reported, as kShape.
  if (rule != nullptr && Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos) != nullptr)
    *kind = drawing_shape::kClientAnchor;
  else if (rule != nullptr &&
           Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos) != nullptr)
    *kind = drawing_shape::kChildAnchor;
  else
    *kind = drawing_shape::kShape;
  return 0;
}

// Reads the tag in place and takes no lock itself, unlike Edr_Drawing_isGroupShape, which fetches
// a string it has to free.
int Edr_Drawing_Internal_isGroupShape(Edr *, Edr_Object *object) {
  return isGroup(object) && isText(Edr_Internal_getW3CProperty(object, u"SaveShapeTag"), "grpSp") ? 1 : 0;
}

int Edr_Drawing_isGroupShape(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || object == nullptr) return 0;
  char16_t *tag = nullptr;
  // A failed fetch is reported as "not a group shape", since the result has no room for an error.
  if (Edr_Obj_getW3CPropertyString(doc, object, u"SaveShapeTag", &tag) != 0) return 0;
  int is = isText(tag, "grpSp") ? 1 : 0;
  Pal_Mem_free(tag);
  return is;
}

const char16_t *Edr_Drawing_getPartName(Edr *, Edr_Object *object) {
  return Edr_Internal_getW3CProperty(object, u"part");
}

const char16_t *Edr_Drawing_getPlaceholderId(Edr *, Edr_Object *object) {
  return Edr_Internal_getW3CProperty(object, u"PlaceholderID");
}

const char16_t *Edr_Drawing_getPlaceholderType(Edr *, Edr_Object *object) {
  return Edr_Internal_getW3CProperty(object, u"PlaceholderType");
}

// Finding no slide is not an error: the result is 0 with *slide NULL. For "MasterID-256" the id is
// 256, and the first child of slide type in that master-page group is returned.
long Edr_Drawing_masterSlideFromName(Edr *doc, uint32_t atom, Edr_Object **slide) {
  if (slide == nullptr) return kMissing;
  *slide = nullptr;
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr || atom == 0) return 0;
  char *text = nullptr;
  if (long err = Edr_Internal_Dict_getCharString(doc, atom, &text); err != 0) return err;
  // The outcome is kept in a flag instead of returning here, so that the text is freed on one path
  // whatever it holds.
  bool named = text != nullptr && std::strncmp(text, kMasterPrefix, kMasterPrefixLength) == 0;
  uint64_t id = 0;
  bool digits = false;
  if (named) {
    const char *p = text + kMasterPrefixLength;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    // The loop stops once id passes UINT32_MAX, so the 64-bit value cannot overflow however many
    // digits follow. Text after the digits is ignored: "MasterID-12x" gives 12.
    for (; *p >= '0' && *p <= '9' && id <= UINT32_MAX; ++p, digits = true) id = id * 10 + static_cast<uint64_t>(*p - '0');
  }
  Pal_Mem_free(text);
  // A number too large for a record id names no record.
  if (!named || !digits || id > UINT32_MAX) return 0;
  Edr_Object *group = Edr_Internal_findMasterPageGroup(doc, static_cast<uint32_t>(id), kMasterSlideKind);
  if (group == nullptr) return 0;
  for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
    if (typeOf(c) == info->slideTypeAtom) {
      *slide = c;
      break;
    }
  }
  return 0;
}

// Tries the style names in list order; names without the master prefix yield no slide and are
// passed over. The first slide found or the first error ends the search.
long Edr_Drawing_masterSlideFromDrawing(Edr *doc, Edr_Object *drawing, Edr_Object **slide) {
  if (slide == nullptr) return kMissing;
  *slide = nullptr;
  for (const uint32_t *n = drawing::styleNames(drawing); n != nullptr && *n != 0; ++n) {
    long err = Edr_Drawing_masterSlideFromName(doc, *n, slide);
    if (err != 0 || *slide != nullptr) return err;
  }
  return 0;
}

// Goes from the shape's drawing to the slide its style names refer to, searches that slide, then
// repeats from that slide's own drawing. It neither locks nor claims the result;
// Edr_Drawing_parentPlaceholder adds both.
long Edr_Drawing_Internal_parentPlaceholder(Edr *doc, Edr_Object *shape, Edr_Object **placeholder) {
  if (placeholder == nullptr) return kMissing;
  *placeholder = nullptr;
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr || !isGroup(shape)) return 0;
  const char16_t *id = Edr_Internal_getW3CProperty(shape, u"PlaceholderID");
  const char16_t *type = Edr_Internal_getW3CProperty(shape, u"PlaceholderType");
  if (id == nullptr && type == nullptr) return 0;
  Edr_Object *drawingGroup = Edr_Drawing_groupGetDrawing(doc, shape);
  // A layout passes the search on to its master: layouts that name each other, or themselves, stop at the
  // first slide met again.
  Edr_Object *visited[Edr_Drawing_MaxInheritanceSteps];
  int steps = 0;
  // The step limit is also the size of visited, so the write below stays inside the array.
  while (drawingGroup != nullptr && steps < Edr_Drawing_MaxInheritanceSteps) {
    Edr_Object *s = nullptr;
    if (long err = Edr_Drawing_masterSlideFromDrawing(doc, drawingGroup, &s); err != 0) return err;
    if (s == nullptr) return 0;
    for (int i = 0; i < steps; ++i)
      if (visited[i] == s) return 0;
    visited[steps++] = s;
    const char16_t *part = Edr_Internal_getW3CProperty(s, u"part");
    bool master = part != nullptr && ustrstrchar(part, "slideMaster") != nullptr;
    // Ids are compared on layouts only; on a master the match goes by type.
    Edr_Object *hit = !master && id != nullptr ? findById(s, id, shape) : nullptr;
    // Also reached on a layout when the id found nothing. A shape with an id but no type is looked
    // up as a "body".
    if (hit == nullptr) hit = findByType(s, type != nullptr ? type : u"body", shape);
    if (hit != nullptr) {
      *placeholder = hit;
      return 0;
    }
    // A master ends the chain, whether or not it had a match.
    if (master) return 0;
    // A layout without a drawing child gives NULL here, which ends the loop with no placeholder
    // found.
    drawingGroup = firstDrawingChild(s, info->drawingTypeAtom);
  }
  return 0;
}

long Edr_Drawing_parentPlaceholder(Edr *doc, Edr_Object *shape, Edr_Object **placeholder) {
  if (placeholder == nullptr) return kMissing;
  *placeholder = nullptr;
  if (doc == nullptr) return 0;
  drawing::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_Object *found = nullptr;
  long err = Edr_Drawing_Internal_parentPlaceholder(doc, shape, &found);
  if (err == 0 && found != nullptr) {
    // The claim is made while the read lock is still held, and *placeholder is set only if it
    // succeeds, so a non-NULL result carries a reference for the caller to release.
    err = Edr_Object_claimReference(doc, found);
    if (err == 0) *placeholder = found;
  }
  return err;
}

int Edr_Drawing_isWordmlSmartArt(Edr *doc, Edr_Object *drawing) {
  return wordmlContentIs(doc, drawing, "@SmartArt") ? 1 : 0;
}

int Edr_Drawing_isWordmlContentPart(Edr *doc, Edr_Object *drawing) {
  return wordmlContentIs(doc, drawing, "contentPart") ? 1 : 0;
}

int Edr_Drawing_isWordmlNewInk(Edr *doc, Edr_Object *drawing) {
  return wordmlContentIs(doc, drawing, "drawingInk") ? 1 : 0;
}

long Edr_Drawing_getWordPictureOriginalSize(Edr *doc, Edr_Object *shape, int32_t *width, int32_t *height) {
  if (doc == nullptr || shape == nullptr || width == nullptr || height == nullptr) return kMissing;
  *width = *height = 0;
  Edr_Object *picture = shape;
  // The same path as in wordmlContent, but without requiring the starting object to be a drawing.
  for (int step = 0; step < 5 && picture != nullptr; ++step) {
    if (!isGroup(picture)) return 0;
    picture = step == 2 ? Edr_getLastObjectInGroup(picture) : Edr_getFirstObjectInGroup(picture);
  }
  if (!isGroup(picture)) return 0;
  // The reference is held just while the rule is read; the number is copied out, so nothing below
  // needs the picture.
  if (long err = Edr_Object_claimReference(doc, picture); err != 0) return err;
  const Edr_StyleRule *rule = drawing::groupRule(picture, edr_groupstyle::kInlineStyleRule);
  int64_t number = -1;
  // The picture's own blip is preferred to a fill blip; a property whose value is not a plain
  // number is passed over.
  for (int32_t id : {P::Edr_Style_PropertyType_Drawing_pib, P::Edr_Style_PropertyType_Drawing_fillBlip}) {
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
    if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Number) {
      // The unsigned cast keeps numbers with the top bit set from turning negative, since a
      // negative value means "none found" below.
      number = static_cast<uint32_t>(p->data.number);
      break;
    }
  }
  Edr_Object_releaseReference(doc, picture);
  if (number < 0) return 0;
  // Numbers from 0xFFFF0000 up count by their low 16 bits.
  if (number >= 0xFFFF0000ll) number &= 0xFFFF;
  Image *image = nullptr;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  // Blip numbers count from 1 and the lookup from 0: number 3 asks for index 2, and 0xFFFF0003 is
  // first cut to 3 and asks for the same one.
  if (long err = Edr_Drawing_getBlip(doc, 0, static_cast<int32_t>(number - 1), &image, &data, &length); err != 0)
    return err;
  // With no image the call still succeeds, leaving the size at 0 by 0.
  if (image == nullptr) return 0;
  Image_Info imageInfo{};
  uint32_t flags = 0;
  if (long err = Image_getInfo(image, &imageInfo, nullptr, &flags); err != 0) return err;
  *width = static_cast<int32_t>(imageInfo.width);
  *height = static_cast<int32_t>(imageInfo.height);
  return 0;
}

// Gives the inverse of the box's own scale and offset, which takes box coordinates back to a unit
// square. A NULL box leaves all zeros, the same result as an empty one.
void Edr_Drawing_geoTransform(Wasp_Transform *transform, const BoundingBox *box) {
  if (transform == nullptr) return;
  *transform = {0, 0, 0, 0, 0, 0};
  if (box == nullptr) return;
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  Wasp_Transform_scaleX(&t, box->x1 - box->x0);
  Wasp_Transform_scaleY(&t, box->y1 - box->y0);
  Wasp_Transform_translate(&t, box->x0, box->y0);
  // An empty box is singular and inverts to all zeros.
  Wasp_Transform_inverse(transform, &t);
}

void Edr_Drawing_finaliseObj(Edr *, Edr_Object *) {}
