// The render buffers: an engine-wide, counted reservation of memory that the layout of nested documents
// holds while it runs, made only when the engine uses the extended render buffers.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;

constexpr int kEdr_RenderBufferCount = 6;
constexpr size_t kEdr_RenderBufferSize = 0x28000;  // 160 KiB each

struct Edr_RenderBufferSet {
  void *buffers[kEdr_RenderBufferCount];
};

// 1 claimed, 0 refused. The first claim allocates the set; with acceptPartial a set short of some buffers
// (but with the first) is kept.
int Edr_Layout_claimRenderBuffer(WenaxContext *ctx, int acceptPartial);
// Drops one claim; the last frees the set and sends notification event 9. A count of 0 does nothing.
void Edr_Layout_freeRenderBuffer(WenaxContext *ctx);
// Drops every claim and frees the set, when the display state is finalised (its mutex is destroyed with
// the loader state that made it).
void Edr_Layout_destroyRenderBuffer(WenaxContext *ctx);
