// Display containers by hand and the drawing of a container tree into a screen: the walk with its occlusion
// short cut, groups and soft masks, each container's background, clips (rectangles reduced to a pixel box,
// other paths through edge buffers) and group alpha through an off-screen bitmap, the decoration pass, the
// cost estimate of a tree and the stereo variant. The container record and its destruction are the display
// records' own (display/displaycont.h).
#pragma once

#include <cstdint>

#include "display/displaycont.h"
#include "display/render_types.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Path;
struct Wasp_Screen;
struct DisplayList;

// Every callback of the walk.
typedef long (*DisplayCont_Callback)(WenaxContext *ctx, DisplayCont *container, const Wasp_Transform *transform,
                                     Renderer_Target *target, const Renderer_Options *options, void *extra);

// A new container with the list's objects (the list record is destroyed), the box (the maximal box when
// none) and the background; kind 0 and alpha 255. Null when memory runs out (the list is then left alone).
DisplayCont *DisplayCont_create(DisplayList *list, const BoundingBox *box, uint32_t background);
// Moves the list's objects behind the objects of the chain's last container; the list stays, empty.
void DisplayCont_appendDl(DisplayCont *chain, DisplayList *list);
void DisplayCont_append(DisplayCont *chain, DisplayCont *container);
DisplayCont *DisplayCont_getLast(DisplayCont *chain);
void DisplayCont_clearObjects(DisplayCont *container);
void DisplayCont_clearClip(DisplayCont *container);
// Both take the path and transform over on success (1 when the entry cannot be allocated; setClip has then
// already destroyed the old clips).
long DisplayCont_setClip(DisplayCont *container, Wasp_Path *path, Wasp_Transform *transform, uint32_t flags,
                         Wasp_Point offset);
long DisplayCont_addClip(DisplayCont *container, Wasp_Path *path, Wasp_Transform *transform, uint32_t flags,
                         Wasp_Point offset);
uint32_t DisplayCont_makeColour(uint32_t colour);
void DisplayCont_getClipBox(WenaxContext *ctx, const DisplayCont *container, const Wasp_Transform *transform,
                            const Wasp_Screen *screen, int32_t originX, int32_t originY, BoundingBox *out);

long DisplayCont_iterate(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *transform,
                         Renderer_Target *target, const Renderer_Options *options, DisplayCont_Callback callback,
                         void *extra);
long DisplayCont_draw(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *transform, Renderer_Target *target,
                      const Renderer_Options *options);
long DisplayCont_drawOne(WenaxContext *ctx, DisplayCont *container, const Wasp_Transform *transform,
                         Renderer_Target *target, const Renderer_Options *options, void *extra);
long DisplayCont_drawOneDecorations(WenaxContext *ctx, DisplayCont *container, const Wasp_Transform *transform,
                                    Renderer_Target *target, const Renderer_Options *options, void *extra);
long DisplayCont_getCost(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *transform,
                         Renderer_Target *target, const Renderer_Options *options, uint32_t *cost);
long DisplayCont_drawStereo(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *transform,
                            Renderer_Target *target, const Renderer_Options *options, int32_t eye);
// extra: the address of the eye value (int32_t).
long DisplayCont_drawOneStereo(WenaxContext *ctx, DisplayCont *container, const Wasp_Transform *transform,
                               Renderer_Target *target, const Renderer_Options *options, void *extra);
