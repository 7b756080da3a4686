// Image-URL objects: a leaf that names a picture by URL and, once the document manager has started loading
// it, holds the image handle through which layout and rendering reach the decoded pixels.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Url;

// Makes an image-URL object for the URL (which may be null) with the display resolution, the two creation
// hints, the requested size and the creation flags (bit 0: loaded at once, never a pending activity), moves
// it to the initial state, links it at the position relative to the target and queues its loading; the
// result of queueing it. A failure before it is linked destroys it.
long Edr_ImageUrl_create(Edr *document, Edr_Object *target, int32_t position, Edr_Object **out, const Url *url,
                         int32_t resolution, int64_t hint1, int64_t hint2, int32_t width, int32_t height,
                         int32_t flags, int32_t initialState);

// Moves the object between its load states (0 idle, 1 loaded, 2 animating, 4 loading; others do nothing),
// keeping the document's activity, animation and progress counts in step.
void Edr_ImageUrl_status(Edr_Object *imageObject, int32_t state);

// The image framework's callbacks, bound with the object as their data: a decoded area in pixels, and the
// picture's natural size.
void Edr_ImageUrl_update(void *imageObject, int32_t x, int32_t y, int32_t width, int32_t height);
void Edr_ImageUrl_resize(void *imageObject, int32_t width, int32_t height, int32_t resolution);
