// The tracked-changes services that the style model calls: started and stopped with the engine defaults,
// and asked by every computed style context to add the revision colours of a tracked change.
//
// The tracked-changes subsystem installs its table at start-up; until then the table is absent and styles are
// computed without revision marks.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Edr_Style_Property;

// Applies one property to the context as an own value; 19 for a NULL property.
typedef long (*Edr_Style_ApplyCallback)(Edr_Style_Context *context, const Edr_Style_Property *property);

struct Edr_Style_TrackChangesHooks {
  long (*initialise)(WenaxContext *ctx);
  void (*finalise)(WenaxContext *ctx);
  int (*featureEnabled)(WenaxContext *ctx);
  // Whether the document shows its tracked revisions, and the id of its current tracked change.
  int (*trackedRevisionsState)(Edr *doc);
  int32_t (*currentTrackedChangeId)(Edr *doc);
  // Hands the revision style of a change (the WenaxTrackChange value word) to the callback.
  long (*applyStyle)(WenaxContext *ctx, Edr_Object *object, uint16_t change, int32_t author, int current,
                     Edr_Style_ApplyCallback callback, Edr_Style_Context *context);
};

void Edr_Style_installTrackChanges(const Edr_Style_TrackChangesHooks *hooks);
const Edr_Style_TrackChangesHooks *Edr_Style_getTrackChanges(void);
