// Presentation animation: the capture of a slide's timing tree and laid-out shape ids while its drawing is laid
// out, and the flat list of animation commands built from it when the page is finished.
#pragma once

#include <cstdint>

#include "animtiming/timing_tree.h"

struct Edr_Object;
struct Layout_State;
struct Layout_StateShared;
struct Layout_AnimationCommand;

// A time value: kind 0 a number of milliseconds, 1 indefinite, 2 not set.
struct Layout_AnimationTime {
  int32_t kind;
  int32_t milliseconds;
};

struct Layout_AnimationPoint {
  int32_t x;
  int32_t y;
};

// One behaviour of an effect. kind: 1 set, 2 animate, 3 animate effect, 4 animate scale, 5 animate rotation,
// 6 animate colour.
struct Layout_AnimationBehaviour {
  int32_t kind;
  Layout_AnimationTime duration;
  Layout_AnimationTime delay;
  int32_t makesVisible;   // set
  const char *attribute;  // animate: the first attribute name (borrowed from the tree)
  const char *to;         // animate: the "to" value
  int32_t filter;         // animate effect
  int32_t transition;     // 0 in, 1 out
  int32_t image;
  float opacity;
  int32_t hasBy;  // animate scale
  Layout_AnimationPoint by;
  Layout_AnimationPoint from;
  Layout_AnimationPoint toPoint;
  int32_t hasRotationBy;  // animate rotation, 1/60000 degree
  int32_t rotationBy;
  int32_t rotationFrom;
  int32_t rotationTo;
};

struct Layout_AnimationEffect {
  int32_t presetId;
  int32_t presetClass;
  int32_t presetSubtype;
  Layout_AnimationTime delay;
  int32_t iterateType;
  int32_t nodeType;
  int32_t autoReverse;
  int32_t acceleration;
  int32_t deceleration;
  Layout_AnimationTime repeatCount;
  int32_t targetShapeId;
  int32_t targetParagraph;
  Layout_AnimationBehaviour *behaviours;
  int32_t behaviourCount;
  int32_t behaviourCapacity;
};

constexpr int32_t kLayout_AnimationNoShape = static_cast<int32_t>(0x80000000u);

// Starts a capture of the child group's timing tree (a previous capture is discarded). 1 when out of memory.
long Layout_PptxAnimation_prepare(Layout_State *state, Edr_Object *child);
// Records a laid-out shape's id (decimal text) while a capture is active. 1 when out of memory.
long Layout_PptxAnimation_recordShapeId(Layout_State *state, const char *shapeId, int group);
// Builds the finished page's command list into its page description and ends the capture.
long Layout_PptxAnimation_build(Layout_State *state);
// Frees a capture left in the shared state.
void Layout_PptxAnimation_discard(Layout_StateShared *shared);

// Recognises one effect from its common time node (exposed for tests).
long Layout_PptxAnimation_recogniseEffect(Pptx_CT_TLCommonTimeNodeData *node, Layout_AnimationEffect *effect);
void Layout_PptxAnimation_freeEffect(Layout_AnimationEffect *effect);

void Layout_installPptxAnimation(void);
