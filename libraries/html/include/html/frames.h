// Framesets: the tree of frameset records that FRAMESET and FRAME elements build, the division of rows and
// columns, and the loading of every frame's page into a child document at the frame's group.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct Html_AgentLoadData;
struct Url;
struct WenaxContext;

// Kinds of divisions.
constexpr int32_t Html_Div_Percent = 0, Html_Div_Absolute = 1, Html_Div_Relative = 2;

struct Html_FrameDiv {
  int32_t kind;
  int32_t value;  // as written; after the division the size in 16.16 inches
};

struct Html_Frame {
  int32_t height;
  int32_t width;
  int32_t y;
  int32_t x;
  int32_t marginHeight;  // -1 when not given
  int32_t marginWidth;
  int32_t border;
  Url *url;
  Edr_Object *group;  // claimed
  Edr *document;
  int32_t columnKind;
  int32_t rowKind;
  int32_t fixedWidth;
  int32_t fixedHeight;
  char16_t *name;
  Html_Frame *next;
  Html_Frame *previousCursor;
};
static_assert(sizeof(Html_Frame) == 96, "frames are 96 bytes");

struct Html_Frameset {
  Html_Frame *first;
  Html_Frame *cursor;  // while dividing the last frame added, then the frame the next FRAME fills
  int32_t rows;
  int32_t columns;
  int32_t placedInRow;
  Html_Frameset *next;
  Html_Frameset *previous;
  Html_Frameset *parent;
};

struct Html_Frames {
  int32_t hasBody;
  int32_t isFrameset;
  int32_t loading;
  Edr_Object *group;
  Html_Frame *current;
  Html_Frame *root;
  Html_Frameset *first;
  Html_Frameset *last;
  Html_Frameset *currentSet;
};

// The root frame's size without load data: 8.25 by 6.8 inches.
constexpr int32_t Html_RootFrameWidth = 540672, Html_RootFrameHeight = 445644;
// A frame border takes 3 pt of each size.
constexpr int32_t Html_FrameBorderSize = 2730;

long Html_Frames_createFrames(const Html_AgentLoadData *loadData, Html_Frames **frames);
void Html_Frames_destroyFrames(Html_Frames **frames, Edr *document);
int Html_Frames_checkFrames(const Html_Frames *frames);
int Html_Frames_checkRootFrameset(const Html_Frames *frames);
int Html_Frames_checkBody(const Html_Frames *frames);
long Html_Frames_setFrame(Html_Frames *frames);
void Html_Frames_setBody(Html_Frames *frames);
long Html_Frames_addFrameset(Html_Frames *frames);
void Html_Frames_closeFrameset(Html_Frames *frames);
long Html_Frames_addFrame(Html_Frames *frames, int32_t width, int32_t height, int32_t columnKind, int32_t rowKind,
                          int32_t x, int32_t y);
// The current frameset's cursor moves to its next frame, which becomes the current frame.
void Html_Frames_nextFrame(Html_Frames *frames);
long Html_Frames_setUrl(Html_Frames *frames, Edr_Object *group, Edr *document, Url *url);
long Html_Frame_setFrameName(Html_Frames *frames, Edr *document, const char16_t *text, size_t length);
void Html_Frames_setMargin(Html_Frames *frames, int32_t value, int width);
void Html_Frames_setBorder(Html_Frames *frames, int32_t flag);
void Html_Frames_enforceWidth(Html_Frames *frames);
void Html_Frames_enforceHeight(Html_Frames *frames);
// Divides a rows or cols value over the total; *count is 0 for a single division (of the whole total). The
// caller frees the list.
long Html_Frames_getDivs(const char16_t *text, size_t length, Html_FrameDiv **divisions, int32_t *count,
                         int32_t total);
long Html_Frames_loadFrames(WenaxContext *ctx, Html_Frames *frames);
