// Image-URL objects: a leaf that names a picture by URL and, once the document manager has started loading
// it, holds the image handle through which layout and rendering reach the decoded pixels.
//
// The load state moves under the document manager's mutex together with the document's activity,
// animation and progress counts, so the decoding threads and the threads that make and replace the
// objects never see a state without its counts.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Url;
struct Image_Info;

// The creation flags that the objects made here use: recognised by content, counted as an activity.
constexpr int32_t kEdrImageUrl_DefaultFlags = 540;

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

// Without *object, makes one as the parent's last child (flags 540, no hints) and hands it out; with one,
// gives it a new image for the URL, finishing the old load first and keeping the old record on a spare
// object of the unattached list until the manager frees it. A resolution, width or height of 0 keeps the
// object's own (its natural size for the two). 1542 for an object that is no image-URL object.
long Edr_Obj_setImageUrlAttrs(Edr *document, Edr_Object *parent, Edr_Object **object, const Url *url,
                              int32_t resolution, int32_t width, int32_t height);

// The attributes of an image-URL object, each output optional: a copy of its URL (the image's own when the
// object has none), the format id of the image's source (0 before the image exists), the display
// resolution, the requested size, the creation flags and whether it is decoded (loaded or animating).
// Other objects leave the outputs alone. An invalid handle destroys a URL already in *url.
long Edr_Obj_getImageUrlAttrs(Edr *document, Edr_Object *parent, Edr_Object *object, Url **url, uint32_t *format,
                              int32_t *resolution, int32_t *width, int32_t *height, int32_t *flags, int *decoded);

// The natural size in pixels that the decoder reported (0 before it did); either output may be null.
long Edr_Obj_getImageUrlNaturalSize(Edr *document, Edr_Object *object, uint32_t *width, uint32_t *height);

// The information record of the object's image; untouched when the object has no image yet.
long Edr_Obj_getImageUrlInfo(Edr *document, Edr_Object *object, Image_Info *info);
