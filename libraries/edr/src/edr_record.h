// The document record and the visual-data block it shares with layout and rendering.
#pragma once

#include <cstdint>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/editcallbacks.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr/save.h"
#include "pal/thread.h"
#include "text/ustrbuffer.h"

struct File;
struct Progress;
struct Font_Lang;
struct Font_Embedded;
struct Edr_UpdateQ;
struct Edr_Redirection;
struct Edr_OnDemand;
struct Edr_SaveJob;
struct Edr_ChangeSetState;
struct Edr_AnnotationList;
struct Edr_NoteList;
struct Event_Queue;
struct Worker_Job;
struct DocumentAgent;
struct Edr_PrivDataStore;

// The block readers of laid-out pages reach; it outlives the document while weak references remain.
struct Edr_VisualBlock {
  RWLock lock;
  Edr *document;
  Edr_VisualData *visualData;
  Layout_Context *layoutContext;
  void *selections[3];  // selection lists of the editing layer
};

// Master-page entry: four page groups made on demand.
struct Edr_MasterPageEntry {
  uint32_t key;
  int32_t types;
  Edr_Object *pageGroups[4];
  Edr_MasterPageEntry *next;
};

struct Edr_FillGroupEntry {
  int32_t id;
  Edr_Object *group;
  Edr_FillGroupEntry *next;
};

// A script event handler attached to an object.
struct Edr_DynamicHandler {
  Edr_DynamicHandler *next;
  char16_t *name;
};

struct Edr_SharedRule {
  uint32_t key;
  Edr_StyleRule *rule;
};

typedef void (*Edr_NotifyHandlerFn)(Edr *document, int32_t width, int32_t height);

// The document manager's fields, guarded by the manager mutex.
struct Edr_DocManager {
  Pal_Mutex mutex;
  Worker_Job *job;
  uint32_t layoutStartTime;
  uint32_t activityStartTime;
  uint32_t activityEndTime;
  int32_t animationTimerState[2];  // the marquee and blink timer's id and tick count
  int32_t animationSuspended;
  uint32_t timerId;
  uint32_t animatedContent;
  uint32_t delay;
  int32_t displayRunning;
  int32_t loadFailed;
  int32_t shuttingDown;
  int32_t finalised;
  int32_t pending;
  int32_t reflowState;
  int32_t timerMode;
  int32_t runRequested;
  int32_t heldByAtomicUpdate;
  int32_t abortable;
  int32_t interrupted;
  Pal_Semaphore idle;
  const void *updatingThread;  // identity of the thread applying queued updates, or none
  int32_t layoutState;
  int32_t timerPauseCount;
  int32_t layoutRunning;
  int32_t activityCount;
  int32_t animationCount;
  Edr_Object *focusHandle;
  int32_t keepVisible;
  int32_t mutationPage;
  int32_t atomicDepth;
  int32_t changedDuringAtomicUpdate;
  Edr_Object *atomicSelectionHandle;
  int32_t highlightPending;
  Edr_NotifyHandlerFn notifyHandler;
  int32_t notifyWidth;
  int32_t notifyHeight;
  int32_t initialised;
  Pal_Semaphore onDemand;
  int64_t layoutError;
  int32_t suspendCount;
  Pal_Semaphore suspension;
  int32_t waitingWhileSuspended;
};


struct Edr {
  Pal_Mutex mutex;  // counts, frame count, being-destroyed flag, object counts, private-data store
  int32_t strongCount;
  int32_t weakCount;
  int32_t frameCount;
  RWLock treeLock;
  int32_t beingDestroyed;
  int32_t noMoreInsertions;
  uint32_t id;
  Edr_Object *contents;
  Edr_Object *root;
  Edr_Object *unattached;
  Edr_AnnotationList *annotations;  // made on the first annotation
  int32_t annotationHighestId;       // the highest annotation number used
  Edr_NoteList *footnotes;          // made on the first note of each kind
  Edr_NoteList *endnotes;
  int32_t sharedRuleCapacity;
  int32_t sharedRuleCount;
  Edr_SharedRule *sharedRules;
  // Guards the shared rule table: groups destroyed outside the document lock (the manager's purge) release
  // their rules while an import shares new ones.
  Pal_Mutex sharedRuleMutex;
  Ustrdict *dictionary;
  int32_t highestZIndex;
  Pal_Mutex loaderMutex;
  int32_t loaderActive;
  int32_t loadAborted;
  Worker_Job *loaderJob;
  int32_t onDemandLoading;
  Edr_MasterPageEntry *masterPages;
  uint32_t masterPageHighestKey;  // the highest key any master page was given
  Edr_FillGroupEntry *fillGroups;
  int32_t classWord;
  int64_t lastModified;
  char16_t *mimeType;
  uint64_t size;
  int32_t fileType;
  int32_t docType;
  File *inputFile;
  File *outputFile;
  Edr_TextOutputFn textOutput;
  void *textOutputData;
  Url *sourceUrl;
  Url *saveTarget;  // where a running save's file goes in the end, when it is written elsewhere first
  char *sourcePassword;  // wiped before it is freed
  char *destinationPassword;
  Url *baseUrl;
  char16_t *baseTarget;
  Edr *parent;  // a weak reference
  Edr_Object *parentView;
  char16_t *title;
  int32_t encoding;
  Edr_StyleData *styleData;
  Edr_Redirection *redirection;
  Edr_DynamicHandler *dynamicHandlers;
  int32_t temporary;
  Event_Queue *eventQueue;
  void *eventData;
  Edr_DocManager manager;
  Edr *listNext;
  uint32_t listOrdinal;
  WenaxContext *context;
  int32_t layoutPolicy;
  void *scriptContext;
  Font_Embedded **embeddedFonts;
  int32_t embeddedFontCapacity;
  int32_t embeddedFontCount;
  Ustrbuffer fontList;
  Font_Lang *fontLanguage;
  Progress *progress;
  Edr_UpdateQ *updateQueue;
  uint16_t treeChangeCounter;
  int32_t sourceSecure;
  int32_t allowInsecure;
  Pal_Semaphore insecureContent;
  Edr_CertInfo *certInfo;
  int32_t autoDisplay;
  int32_t nestedDepth;
  DocumentAgent *matchedAgent;
  void *agentContext;
  int32_t referrerPolicy;
  Edr_OnDemand *onDemandData;
  Edr_VisualBlock *visual;
  Edr_PrivDataStore *privData;
  Pal_Mutex displayMutex;
  void *displayUpdates;
  Edr_SaveAsFn saveAs;
  Edr_SaveStartingFn saveStarting;
  Edr_SaveCompleteFn saveComplete;
  Edr_SaveJob *saveJob;
  Edr_DocumentEditCallbacks editCallbacks;  // the format's editing operations, all zero until installed
  Edr_ChangeSetState *changeSets;
  int32_t edited;
  int32_t readOnlyRecommended;
  int32_t savingOverSource;
  void *drawingInfo;
  int32_t wordmlDrmlDirect;
  int32_t isOdt;
  int32_t lastUniqueId;
  int32_t trackAuthorId;
  int32_t tracking;
  int32_t trackNextChangeId;
  int32_t trackDisplayState;
  Edr_Object *trackCurrentChange;
  int32_t trackCurrentChangePage;
  int32_t trackCurrentChangeId;
  int32_t recalculationNeeded;
  int32_t annotationPermission;
  int32_t printQuality;
  void *plugin;
  int64_t lastSaveTime;
  Edr_PasswordRequestFn passwordRequest;
  void *passwordRequestData;
  // Whether the tree lock, visual-data lock, document mutex and the others exist, so that a creation that
  // fails halfway undoes exactly what it made.
  uint32_t made;
};

inline Edr *asEdr(Edr_WeakRef *weak) { return reinterpret_cast<Edr *>(weak); }
inline const Edr *asEdr(const Edr_WeakRef *weak) { return reinterpret_cast<const Edr *>(weak); }
inline Edr_WeakRef *asWeak(Edr *doc) { return reinterpret_cast<Edr_WeakRef *>(doc); }
