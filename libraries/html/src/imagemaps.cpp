// Client-side image maps: the map, area and placeholder records, and the invisible clickable groups that an
// image's areas become once the document is built.
#include "html/imagemaps.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace {

constexpr int32_t kTitleAttribute = 144;
constexpr int32_t kPixelsPerInch = 96;
// The default shape covers everything the picture can hold.
constexpr int32_t kWholePicture = 32767;
constexpr size_t kMostCoords = 64;  // numbers read from one coordinate text

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// Converts pixels to 16.16 fixed-point inches, so 96 pixels give 65536 and 48 give 32768. The
// product is taken in 64 bits because anything above 32767 pixels times 65536 no longer fits in 32
// bits; the division drops the fraction.
int32_t toInches(int32_t pixels) { return static_cast<int32_t>(int64_t{pixels} * 65536 / kPixelsPerInch); }

// Compares without regard to case after dropping one leading '#' from the wanted name only, so
// "#Nav" matches a map called "nav". A null on either side matches nothing, which keeps unnamed
// maps and placeholders apart.
bool sameName(const char16_t *wanted, const char16_t *name) {
  if (wanted == nullptr || name == nullptr) return false;
  if (*wanted == u'#') wanted++;
  size_t n = ustrlen(wanted);
  return n == ustrlen(name) && ustrncasecmp(wanted, name, n) == 0;
}

// The area's outline in 16.16 inches; NULL in *out when it cannot be made.
long areaPath(const Html_Area *area, Wasp_Path **out) {
  *out = nullptr;
  // Zeroed because html_readCoords writes only the entries it counts.
  int32_t v[kMostCoords] = {};
  size_t count = area->coords != nullptr
                     ? html_readCoords(area->coords, static_cast<size_t>(area->coordsLength), v, kMostCoords)
                     : 0;
  Wasp_Path *path = nullptr;
  long err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution);
  if (err != 0) return err;
  switch (area->shape) {
    case Html_AreaShape_Default: {
      BoundingBox box{0, 0, toInches(kWholePicture), toInches(kWholePicture)};
      err = Wasp_Path_box(path, &box);
      break;
    }
    case Html_AreaShape_Rect: {
      // A rectangle with too few numbers collapses to an empty box at the origin instead of using
      // a partial set.
      if (count < 4) v[0] = v[1] = v[2] = v[3] = 0;
      BoundingBox box{toInches(v[0]), toInches(v[1]), toInches(v[2]), toInches(v[3])};
      err = Wasp_Path_box(path, &box);
      break;
    }
    case Html_AreaShape_Circle: {
      if (count < 3) v[0] = v[1] = v[2] = 0;
      // The lower corner may lie below zero; the division rounds it toward zero.
      BoundingBox box{toInches(v[0] - v[2]), toInches(v[1] - v[2]), toInches(v[0] + v[2]), toInches(v[1] + v[2])};
      // The arc starts and ends at the same point, halfway down the right edge of the box. For
      // "50,40,10" the box runs from 40 to 60 across and 30 to 50 down, so the start is pixel (60,
      // 40), stored as (40960, 27306).
      int32_t startX = box.x1, startY = (box.y0 + box.y1) / 2;
      err = Wasp_Path_arcTo(path, &box, startX, startY, startX, startY);
      if (err == 0) err = Wasp_Path_close(path);
      break;
    }
    case Html_AreaShape_Poly: {
      // Fewer than three points cannot enclose anything, so the polygon becomes three points at
      // the origin.
      if (count < 6) {
        count = 6;
        for (size_t i = 0; i < 6; i++) v[i] = 0;
      }
      err = Wasp_Path_moveTo(path, toInches(v[0]), toInches(v[1]));
      // Point 0 was used by the moveTo. The i + 1 test drops an unpaired last number: with 7
      // numbers the loop draws to points 2 and 3 and ignores the seventh.
      for (size_t i = 2; err == 0 && i + 1 < count; i += 2)
        err = Wasp_Path_lineTo(path, toInches(v[i]), toInches(v[i + 1]));
      if (err == 0) err = Wasp_Path_close(path);
      break;
    }
    default:
      break;
  }
  if (err != 0) {
    Wasp_Path_destroy(path);
    return err;
  }
  *out = path;
  return 0;
}

// Builds the rule that styles one area's group: a transparent fill, selected by style number. The
// caller owns the rule in *out; on failure it is destroyed here and *out stays null.
long areaRule(uint32_t styleNumber, bool wholePicture, Edr_StyleRule **out) {
  *out = nullptr;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_Color clear;
  Edr_Style_setStandardColor(&clear, kEdrStyle_StandardColorTransparent);
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &clear);
  err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0) {
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Filled);
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  if (err == 0) {
    // The empty-cells property carries the wholePicture flag: Show for an area of the default
    // shape, Hide for the other shapes.
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_EmptyCells,
                              wholePicture ? Edr_Style_PropertyValue_Show : Edr_Style_PropertyValue_Hide);
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, styleNumber);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *out = rule;
  return 0;
}

// One area of a map as a group inside the picture; any failure leaves the rest of the area out.
void buildArea(Edr *doc, Edr_Object *picture, Html_Area *area, uint32_t *styleNumber, Edr_StyleSheet *sheet) {
  // Set before anything can fail, so it records that a picture asked for the area, not that its
  // group was completed.
  area->used = 1;
  Edr_Object *group = nullptr;
  if (Edr_Primitive_group(doc, picture, Edr_InsertPosition_LastChild, 0, &group) != 0 || group == nullptr) return;
  long err = Edr_Obj_setDomStatus(doc, group, 0);
  // The group gets the same number that areaRule puts in the selector, which is what ties the two
  // together. The counter advances only after the rule is in the sheet, so the next area built
  // gets a different number.
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, group, *styleNumber);
  Wasp_Path *path = nullptr;
  if (err == 0) err = areaPath(area, &path);
  Edr_StyleRule *rule = nullptr;
  if (err == 0 && path != nullptr) err = areaRule(*styleNumber, area->shape == Html_AreaShape_Default, &rule);
  if (err == 0 && rule != nullptr) err = Edr_StyleSheet_addRule(sheet, &rule);
  Edr_StyleRule_destroy(rule);
  if (err != 0 || path == nullptr) {
    Wasp_Path_destroy(path);
    Edr_Obj_releaseHandle(doc, group);
    return;
  }
  (*styleNumber)++;
  err = Edr_Primitive_path(doc, group, Edr_InsertPosition_LastChild, nullptr, path);
  // Without the graphics layer the path stays with its maker.
  if (err == edr_err::kBadState) Wasp_Path_destroy(path);
  // These steps form a chain: if the hyperlink cannot be set, the title and target are skipped
  // too. The path already added stays in the group.
  if (err == 0 && area->url != nullptr) err = Edr_Obj_setHyperlink(doc, group, area->url, 0);
  if (err == 0 && area->title != nullptr) err = Edr_Obj_setPropertyString(doc, group, kTitleAttribute, area->title);
  if (err == 0 && area->target != nullptr) Edr_Obj_setGroupTarget(doc, group, area->target, ustrlen(area->target));
  Edr_Obj_releaseHandle(doc, group);
}

}  // namespace

// Reads at most room numbers, separated by commas, white space or both, and returns how many were
// stored. An empty item counts as 0, so "10,,20" gives 10, 0, 20 and ",5" gives 0, 5, while a
// trailing comma adds nothing: "10," is one item.
size_t html_readCoords(const char16_t *text, size_t length, int32_t *numbers, size_t room) {
  size_t count = 0;
  size_t i = 0;
  bool afterComma = true;  // a comma at the start gives an item
  while (i < length && count < room) {
    while (i < length && isSpace(text[i])) i++;
    if (i >= length) break;
    if (text[i] == u',') {
      if (afterComma) numbers[count++] = 0;
      afterComma = true;
      i++;
      continue;
    }
    size_t start = i;
    while (i < length && text[i] != u',' && !isSpace(text[i])) i++;
    // Only plain digits up to 65535 count. An item such as "-3", "12.5" or "65536" is stored as 0
    // rather than skipped, so the numbers after it keep their positions. Stopping at the first
    // value over the limit also keeps the sum from overflowing.
    int64_t value = 0;
    bool number = i > start;
    for (size_t k = start; k < i && number; k++) {
      number = text[k] >= u'0' && text[k] <= u'9';
      if (number) value = value * 10 + (text[k] - u'0');
      if (value > 0xFFFF) number = false;
    }
    numbers[count++] = number ? static_cast<int32_t>(value) : 0;
    afterComma = false;
    // The separator after an item belongs to it, so that "10, 20" is two items.
    while (i < length && isSpace(text[i])) i++;
    if (i < length && text[i] == u',') {
      afterComma = true;
      i++;
    }
  }
  return count;
}

// Links a zeroed map in after *current, marks the earlier one closed and makes the new one
// current. Only the current map is handed back, so the caller must keep the first one itself to
// walk the list later. Returns 1 and changes nothing when memory runs out.
long html_createMap(Html_ImageMap **current) {
  auto *map = static_cast<Html_ImageMap *>(Pal_Mem_calloc(1, sizeof(Html_ImageMap)));
  if (map == nullptr) return 1;
  if (*current != nullptr) {
    map->next = (*current)->next;
    if (map->next != nullptr) map->next->previous = map;
    (*current)->next = map;
    (*current)->closed = 1;
    map->previous = *current;
  }
  *current = map;
  return 0;
}

// Adds an area after the map's current one, so areas stay in the order they were created. The
// shape starts as a rectangle until something else sets it. The current parameter may be null; map
// may not.
long html_createArea(Html_ImageMap *map, Html_Area **current) {
  auto *area = static_cast<Html_Area *>(Pal_Mem_calloc(1, sizeof(Html_Area)));
  if (area == nullptr) return 1;
  area->shape = Html_AreaShape_Rect;
  Html_Area *after = map->currentArea;
  if (after != nullptr) {
    area->next = after->next;
    if (area->next != nullptr) area->next->previous = area;
    after->next = area;
    area->previous = after;
  }
  if (map->firstArea == nullptr) map->firstArea = area;
  map->currentArea = area;
  if (current != nullptr) *current = area;
  return 0;
}

// *last must be the tail of the list, since its next pointer is overwritten. The caller keeps the
// first holder.
long html_addPlaceHolder(Html_PlaceHolder **last) {
  auto *holder = static_cast<Html_PlaceHolder *>(Pal_Mem_calloc(1, sizeof(Html_PlaceHolder)));
  if (holder == nullptr) return 1;
  if (*last != nullptr) (*last)->next = holder;
  *last = holder;
  return 0;
}

// Pairs each map with each placeholder of the same name, so one map can serve several pictures and
// its areas are then built once for each. The result is 0 even when an area fails, because
// buildArea reports nothing back.
long html_addImageMapsToDocument(Edr *document, Html_PlaceHolder *firstPlaceHolder, Html_ImageMap *firstMap,
                                 uint32_t *styleNumber, Edr_StyleSheet *sheet) {
  if (document == nullptr || styleNumber == nullptr || sheet == nullptr) return 0;
  for (Html_ImageMap *map = firstMap; map != nullptr; map = map->next) {
    for (Html_PlaceHolder *holder = firstPlaceHolder; holder != nullptr; holder = holder->next) {
      // A placeholder without a group has no picture to put the areas in.
      if (holder->group == nullptr || !sameName(holder->mapName, map->name)) continue;
      for (Html_Area *area = map->firstArea; area != nullptr; area = area->next)
        if (area->shape >= Html_AreaShape_Default && area->shape <= Html_AreaShape_Poly)
          buildArea(document, holder->group, area, styleNumber, sheet);
    }
  }
  return 0;
}

// Frees the given map and those after it, with their areas and strings. It does not follow
// previous, so it must be given the first map to free the whole list.
void html_cleanImageMaps(Html_ImageMap *map) {
  while (map != nullptr) {
    Html_ImageMap *next = map->next;
    for (Html_Area *area = map->firstArea; area != nullptr;) {
      Html_Area *following = area->next;
      Url_destroy(area->url);
      Pal_Mem_free(area->title);
      Pal_Mem_free(area->target);
      Pal_Mem_free(area->coords);
      Pal_Mem_free(area);
      area = following;
    }
    Pal_Mem_free(map->name);
    Pal_Mem_free(map);
    map = next;
  }
}

// Releases the group handles along with the records, so it has to run while the document still
// exists and after html_addImageMapsToDocument has used the groups.
void html_cleanPlaceHolders(Edr *document, Html_PlaceHolder *holder) {
  while (holder != nullptr) {
    Html_PlaceHolder *next = holder->next;
    if (holder->group != nullptr) Edr_Obj_releaseHandle(document, holder->group);
    Pal_Mem_free(holder->mapName);
    Pal_Mem_free(holder);
    holder = next;
  }
}
