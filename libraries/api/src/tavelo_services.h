// Services of other subsystems that the library API calls before they exist in this build: the font engine,
// the layout results store with its display updates, open pages, image loading and the layout
// search.
//
// The table is absent until a provider installs it, and then each slot may still be absent; the library does
// without a service that is not there (nothing installed, no pages counted, nobody told).
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Url;
struct TaveloDoc;

// A region of laid-out pages that changed: the document, the section, the page within it and a box.
struct Tavelo_DisplayUpdate {
  Edr *document;
  int32_t section;
  int32_t page;
  int32_t box[4];
};

typedef void (*Tavelo_DocumentUpdateFn)(void *userData, const Tavelo_DisplayUpdate *update);
typedef void (*Tavelo_MovieFrameUpdateFn)(void *userData, const Tavelo_DisplayUpdate *update, Edr_Object *object);
typedef void (*Tavelo_ThumbnailUpdateFn)(void *userData, const Tavelo_DisplayUpdate *update);

struct Tavelo_Services {
  // Installs every font of a directory whose URL ends in '/'.
  long (*installFonts)(WenaxContext *ctx, const Url *directory);
  // The number of laid-out pages of a document.
  long (*countPages)(Edr *doc, int *count);
  long (*registerUpdateFns)(Edr *doc, void *userData, Tavelo_DocumentUpdateFn document,
                            Tavelo_MovieFrameUpdateFn movieFrame, Tavelo_ThumbnailUpdateFn thumbnail);
  void (*deregisterUpdateFns)(Edr *doc, void *userData, Tavelo_DocumentUpdateFn document,
                              Tavelo_MovieFrameUpdateFn movieFrame, Tavelo_ThumbnailUpdateFn thumbnail);
  // Tells the document's open pages of the section and page that the box changed; the status mutex is held.
  void (*informOpenPages)(TaveloDoc *doc, int32_t section, int32_t page, const int32_t box[4]);
  // The box, relative to the document, of an object's picture on the update's page; 0 or an error.
  long (*objectBoxOnPage)(TaveloDoc *doc, const Tavelo_DisplayUpdate *update, Edr_Object *object, int32_t box[4]);
  void (*stopImages)(Edr *doc);
  void (*layoutSearchDestroy)(Edr *doc);
};

// The installed table, or NULL; a provider installs it before the first library is made.
void Tavelo_Services_install(const Tavelo_Services *table);
const Tavelo_Services *Tavelo_Services_get(void);
