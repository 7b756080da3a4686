// Views, frames and the documents they show, the well-known objects a document's DOM exposes, and the two
// operations that turn an object into a document event (an update request for layout, and an activation).
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct Edr_DomEvent;
struct Event_Queue;

// Frames and views. A View object holds a nested document; the group that owns a View is a frame.
// The first View child of the group, caller-locked; null for null arguments or a non-group.
Edr_Object *Edr_Internal_getViewFromFrame(Edr *document, Edr_Object *group);
// The same under the read lock after a handle check, claimed.
Edr_Object *Edr_getViewFromFrame(Edr *document, Edr_Object *group);
// The nested document of a View, or of the group's first View child; no reference is taken.
Edr *Edr_getDocFromView(Edr *document, Edr_Object *view);
Edr *Edr_getDocFromFrame(Edr *document, Edr_Object *group);
// The parent document (a strong reference) and the frame group (claimed) that show this document; both null
// for a top-level document. 8 for null arguments, 1537 when the parent no longer shows it.
long Edr_getFrameFromDoc(Edr *document, Edr **parent, Edr_Object **frame);
// The View in the parent document that still shows this document, claimed; otherwise null. Always 0.
long Edr_getParentView(Edr *document, Edr_Object **view);
// The group's first child, claimed, or null.
Edr_Object *Edr_getImageFromGroup(Edr *document, Edr_Object *group);
// Makes the View show another document (a strong reference is taken on it) at the section and page. The old
// document loses the View's reference; when that was its last, it is destroyed on a detached worker job, or
// at once when no job starts.
long Edr_Obj_changeView(WenaxContext *ctx, Edr *document, Edr_Object *view, Edr *newDocument, int32_t section,
                        int32_t page);

// Document objects, each claimed; null when absent.
// The root group.
Edr_Object *Edr_getWindowObject(Edr *document);
// The root's first child.
Edr_Object *Edr_getDocumentObject(Edr *document);
// In the root's first child, the first child that has children, else its last group child.
Edr_Object *Edr_getDocumentElement(Edr *document);
// In the root's first child, the first group that has children; of its children the second, or the first
// when there is no second.
Edr_Object *Edr_getContentObject(Edr *document);
Edr_Object *Edr_Internal_getContentObject(Edr *document);  // caller-locked, unclaimed

// The document's script context (read lock).
void *Edr_getScriptContext(Edr *document);
// Offers a movie frame to the document's display-update listeners (listener data: their update record);
// 35840 when none took it or no display layer is installed.
long Edr_movieFrameUpdate(int32_t update, const void *listenerData, int32_t frame);

// Object events.
// Asks for a layout update of one object through the document's event queue: the low word of the
// parameters is the notify-manager flag, the high word the update-needed flag. While an update of the object
// waits, a request with a low word of 0 posts nothing. 0x60A while the document is torn down, 0x601 for an
// object being destroyed, else the dispatch's error.
long Edr_Obj_update(Edr *document, Edr_Object *object, uint64_t parameters, int32_t value);
long Edr_Obj_updateLayout(Edr *document, Edr_Object *object, uint32_t a, uint32_t b, int32_t value);
// Dispatches a copy of the caller's document event about the object. An event that already holds its
// target goes as it is; otherwise the event takes a reference on the object (0x601 when it is being
// destroyed). 0x60A while the document is torn down.
long Edr_Obj_activate(Edr *document, Edr_Object *object, const Edr_DomEvent *event);
// The document's own queue of DOM events, none until its event layer gives it one (a document without one
// has no DOM listeners); the setter does not take the queue over.
Event_Queue *Edr_getDomEventQueue(Edr *document);
void Edr_setDomEventQueue(Edr *document, Event_Queue *queue);
