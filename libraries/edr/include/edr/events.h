// Document events: the records the document model posts on the engine's event queue for the host (errors,
// information codes, requests, DOM events, transitions, thumbnails, script runs), their copy, destroy and
// coalescing functions, and the synchronous questions asked through confirm events.
//
// Every payload that names a document holds its own weak reference, so a document may be destroyed while
// its events are still pending; the handle of a request of kind 10 is claimed for the event.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

struct Event_Queue;
struct Event_Record;
struct ConfirmEvent_Request;
struct Wenax_AgentLoadData;

// Event types the model posts (the queue's Event_Type values).
namespace edr_event {
constexpr int32_t kError = 0;
constexpr int32_t kInformation = 1;
constexpr int32_t kRequest = 2;
constexpr int32_t kDocument = 5;
constexpr int32_t kTransition = 6;
constexpr int32_t kThumbnail = 8;
constexpr int32_t kScriptRun = 9;

// Error levels.
constexpr int32_t kLevelError = 3;
constexpr int32_t kLevelSerious = 4;
constexpr int32_t kLevelAbort = 5;

// Request kinds.
constexpr int32_t kRequestInput = 0;
constexpr int32_t kRequestEditDone = 1;
constexpr int32_t kRequestFocusMoved = 3;
constexpr int32_t kRequestFocusLeft = 4;
constexpr int32_t kRequestObject = 10;

// Information codes.
constexpr int32_t kInfoLoadStarted = 0;
constexpr int32_t kInfoPageAdded = 1;
constexpr int32_t kInfoPagesChanged = 2;
constexpr int32_t kInfoNestedGone = 3;
constexpr int32_t kInfoLoadFinished = 10;
constexpr int32_t kInfoLayoutComplete = 17;
constexpr int32_t kInfoLayoutCompleteFailed = 18;
constexpr int32_t kInfoAllLayoutsComplete = 19;
constexpr int32_t kInfoProgressChanged = 32;
constexpr int32_t kInfoProgressLimit = 33;
constexpr int32_t kInfoMimeType = 40;
constexpr int32_t kInfoTitle = 41;
constexpr int32_t kInfoEditable = 42;
constexpr int32_t kInfoEdited = 43;
constexpr int32_t kInfoClean = 44;
constexpr int32_t kInfoRemoteSecure1 = 45;
constexpr int32_t kInfoRemoteSecure2 = 46;
constexpr int32_t kInfoSourceOther = 47;
constexpr int32_t kInfoCoalescing50 = 50;
constexpr int32_t kInfoUndoState = 52;

// Confirm kinds.
constexpr int32_t kConfirmLoad = 0;
constexpr int32_t kConfirmReferrer = 1;
constexpr int32_t kConfirmInsecure = 2;

// DOM event types that carry owned data.
constexpr int32_t kDomKeyUp = 14;
}  // namespace edr_event

// A frame of a document named so that the name survives the document: kind 0 invalid, 1 top level (or a
// new top-level window), 2 a frame in a nested document.
struct Edr_DomRef {
  int32_t kind;
  Edr_WeakRef *document;
  Edr_Object *object;  // claimed in the document, or none
};

// Copies the reference with a weak reference and handle of its own; a gone document gives an invalid one.
long Edr_copyDomRef(const Edr_DomRef *source, Edr_DomRef *destination);
// Releases what the reference holds; its fields are left as they were.
void Edr_destroyDomRef(Edr_DomRef *reference);

// Error payload (type 0).
struct Edr_Event_Error {
  int32_t level;
  int64_t code;
  Edr_WeakRef *document;
  char16_t *message;  // event memory, owned; may be none
};

// Information payload (type 1); as a sender's record its document field is ignored.
struct Edr_Event_Information {
  int32_t code;
  Edr_WeakRef *document;
  int64_t data;
};

// Request payload (type 2).
struct Edr_Event_Request {
  int32_t kind;
  Edr_WeakRef *document;
  Edr_Object *object;  // kind 10: claimed for the event; kinds 3 and 4: the sender's focus object
  char16_t *prompt;    // kind 0: event memory, owned
  int32_t hasSecond;   // kind 0: 1 when a second string follows
  char16_t *second;
};

// The DOM event record carried by document events (type 5).
struct Edr_DomEvent {
  int32_t eventClass;  // 2 input, 3 document, 4 focus, 5 object update
  int32_t type;        // a DOM event type
  int32_t holdsTarget;
  union {
    struct {
      uint64_t data;
      int32_t x;
      int32_t y;
      int64_t more[2];
      uint8_t detail;
    } input;
    struct {
      uint32_t value;  // 1 on a key-up event means that text holds the key's text
      uint32_t reserved;
      union {
        uint64_t code;
        char16_t *text;  // event memory, owned by the event
      } key;
      uint16_t extra;
    } key;
    struct {
      int32_t notifyManager;
      int32_t updateNeeded;
      int32_t value;  // the updater's value, carried to the handler
    } update;
  } data;
  int32_t stopPropagation;
  int32_t defaultPrevented;
  Edr_Object *target;
};

// Transition payload (type 6): a request to navigate.
struct Edr_Event_Transition {
  Edr_WeakRef *document;
  Edr_WeakRef *parent;
  Url *url;  // owned
  Edr_DomRef target;
  int32_t flags;
  Wenax_AgentLoadData *loadData;  // owned
};

// Thumbnail payload (type 8).
struct Edr_Event_Thumbnail {
  Edr_WeakRef *document;
  int32_t page;
  int32_t value;
};

// Script-run payload (type 9).
struct Edr_Event_ScriptRun {
  Edr_WeakRef *document;
  char16_t *script;  // owned
  int32_t value;
};

// The payload of the model's confirm questions. A host handler reads it and answers through the request's
// answer pointer; the poster's record then holds the answer.
struct Edr_ConfirmEvent {
  int32_t kind;
  Edr_WeakRef *document;  // set by the dispatcher for the duration of the question
  int32_t answer;         // preset by the asker to its default
  char *first;
  char *second;  // 8-bit, the asker's
};

// Dispatchers; 1 out of memory (what the dispatcher was to take over is freed then), else the queue's answer.
long Edr_Event_dispatchErrorActual(Edr *document, Event_Queue *queue, Edr_Event_Error *error);
long Edr_Event_dispatchInfoActual(Edr *document, Event_Queue *queue, const Edr_Event_Information *info,
                                  const char *file, int line, const char *function);
long Edr_Event_dispatchRequest(Event_Queue *queue, const Edr_Event_Request *request);
long Edr_Event_dispatchDocument(Event_Queue *queue, const Edr_DomEvent *event);
long Edr_Event_dispatchThumb(Edr *document, Event_Queue *queue, const Edr_Event_Thumbnail *thumbnail);
long Edr_Event_dispatchTransition(Event_Queue *queue, Edr_Event_Transition *transition);
long Edr_Event_dispatchScriptRun(Event_Queue *queue, Edr_Event_ScriptRun *scriptRun);
long Edr_Event_dispatchEdrConfirm(Edr *document, Event_Queue *queue, Edr_ConfirmEvent *confirm);

// The queue's functions for the model's events.
void Edr_Event_destroy(Event_Record *event, void *destroyArg);
long Edr_Event_copy(const Event_Record *event, Event_Record *newEvent);
int32_t Edr_Event_compare(const Event_Record *newEvent, const Event_Record *pending);
int32_t Edr_Event_compareInputRequest(const Event_Record *newEvent, const Event_Record *pending);
long Edr_ConfirmEvent_copy(const ConfirmEvent_Request *source, ConfirmEvent_Request *destination);
void Edr_ConfirmEvent_destroy(ConfirmEvent_Request *request);

// Conveniences over the dispatchers for the engine's main queue of the document's context.
long Edr_Event_dispatchInfo(Edr *document, int32_t code, int64_t data);
// An error of the level with the code's message text (for levels that carry one) or the given text.
long Edr_Event_dispatchError(Edr *document, int32_t level, long code, const char16_t *message);

// The document's handler on the engine's main queue (information and error events), which reacts through
// edrEventHandler.
long Edr_Event_registerDocumentHandler(Edr *document);
void Edr_Event_deregisterDocumentHandler(Edr *document);
