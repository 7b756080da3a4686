// Client-side image maps: the maps and their areas collected while the document is parsed, the pictures
// that ask for a map, and the clickable area groups made inside those pictures once the document is built.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Url;

// Area shapes.
enum Html_AreaShape : uint32_t {
  Html_AreaShape_Default = 1,
  Html_AreaShape_Rect = 2,
  Html_AreaShape_Circle = 3,
  Html_AreaShape_Poly = 4,
};

struct Html_Area {
  uint32_t shape;
  uint32_t used;  // area groups were made of it
  Url *url;       // owned
  char16_t *title;
  char16_t *target;
  char16_t *coords;
  int64_t coordsLength;
  Html_Area *next;
  Html_Area *previous;
};

struct Html_ImageMap {
  uint32_t closed;
  char16_t *name;
  Html_Area *firstArea;
  Html_Area *currentArea;  // the last one created
  Html_ImageMap *previous;
  Html_ImageMap *next;
};

struct Html_PlaceHolder {
  Edr_Object *group;  // claimed: the picture's group
  char16_t *mapName;  // as written in usemap
  Html_PlaceHolder *next;
};

// A new empty map linked after *current (which is closed) that becomes *current; 1 when out of memory.
long html_createMap(Html_ImageMap **current);
// A new area of shape rect linked after the map's current area, becoming its current (and first) area.
long html_createArea(Html_ImageMap *map, Html_Area **current);
// A new empty placeholder appended after *last, becoming *last.
long html_addPlaceHolder(Html_PlaceHolder **last);
// Builds the area groups of every placeholder whose map exists, each with a style rule named from
// *styleNumber (which advances per area); failures skip the area and never leave the function.
long html_addImageMapsToDocument(Edr *document, Html_PlaceHolder *firstPlaceHolder, Html_ImageMap *firstMap,
                                 uint32_t *styleNumber, Edr_StyleSheet *sheet);
void html_cleanImageMaps(Html_ImageMap *firstMap);
void html_cleanPlaceHolders(Edr *document, Html_PlaceHolder *firstPlaceHolder);

// The numbers of an area's coordinate text (separated by commas, white space or both; an empty item or
// one that is not an unsigned 16-bit number counts as 0), at most room of them; returns how many there are.
size_t html_readCoords(const char16_t *text, size_t length, int32_t *numbers, size_t room);
