// Tracked changes of word-processing documents: the engine's feature switch, the dictionary of change
// authors with their numbers, the authors' colours, and the style that shows a tracked change.
//
// One state per engine context, counted: the style defaults and the word-processing importers each hold a
// reference for as long as they run. Author numbers stay stable for the life of the state and are shared
// by every document of the context.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr_Object;
struct Edr_Style_Color;
struct Edr_Style_Property;

// The settings: whether tracked changes are shown at all (integer, default 0), and the user's own author
// name, which an author of that very name stands for (default "Tavelo").
constexpr const char *TrackChanges_FeatureKey = "VorlixConfig_trackChangesFeature";
constexpr const char *TrackChanges_AnnotationAuthorKey = "VorlixConfig_annotationAuthor";
constexpr const char *TrackChanges_DefaultAuthor = "Tavelo";

constexpr long TrackChanges_Err_NoMemory = 1;
constexpr long TrackChanges_Err_NoState = 19;

// Creates the context's state or references it; resets the last author and reads the feature switch.
long TrackChanges_initialise(WenaxContext *context);
// Drops one reference; the last one frees the authors and the state.
void TrackChanges_finalise(WenaxContext *context);
// 0 without a context or a state.
int TrackChanges_featureEnabled(WenaxContext *context);
// Stores the switch in the properties store and in the state.
void TrackChanges_enableFeature(WenaxContext *context, int on);

// Registers an author (8-bit name; NULL: the last author again, else the default one) and gives its number.
long TrackChanges_addAuthor(WenaxContext *context, const char *name, int32_t *number);
// A new 8-bit copy of the author's name, which the caller frees; NULL for a number without a name.
char *TrackChanges_getAuthorName(WenaxContext *context, int32_t number);
// The author's standard colour, or with pale set the author's pale background colour.
void TrackChanges_getAuthorColor(int32_t number, int pale, Edr_Style_Color *color);

// Receives each property of a change's display style; a non-zero result stops the work and is returned.
typedef long (*TrackChanges_SetPropertyFn)(void *data, const Edr_Style_Property *property);

// Adds the display style of a tracked change of the kind (a value word of WenaxTrackChange) to a group,
// under the caller's tree lock; current marks the document's current change.
long TrackChanges_applyStyle(WenaxContext *context, Edr_Object *group, uint16_t kind, int32_t author, int current,
                             TrackChanges_SetPropertyFn setProperty, void *data);
