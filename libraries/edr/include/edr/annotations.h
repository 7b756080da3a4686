// The document's annotations (comments): a record per annotation with its number, section, subtype, author,
// timestamp, text, popup place and size, colours and flags, and the indicator group in the object tree that
// marks where the annotation sits and draws its marker.
//
// The records live in a list of the document and die with it. Operations by id take the tree lock
// themselves (readers the read lock, setters the write lock) and answer 8 for an id that no record has; the
// record accessors expect the caller to hold a lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "edr/edr.h"

struct Edr_AnnotationRecord;
struct Edr_AnnotationList;
struct Edr_CompactPathShared;
struct Wasp_Path;

// The settings: the fill colour of new annotations (RGBA integer 0xRRGGBBAA) and the line ending that the
// text of an annotation or a note is handed out with.
constexpr const char *Edr_Annotation_ColourKey = "VorlixConfig_annotationColour";
constexpr uint32_t Edr_Annotation_DefaultFillColour = 0xFFFF007Eu;
constexpr const char *Edr_LineEndingKey = "Vorlix_lineEnding";
constexpr const char *Edr_DefaultLineEnding = "\r\n";

constexpr uint32_t Edr_Annotation_DefaultLineColour = 0x000000FFu;
constexpr int32_t Edr_Annotation_DefaultLineWidth = 400;
// The popup's default size in 16.16 inches: 2.5 by 1.6667 inches.
constexpr int32_t Edr_Annotation_DefaultPopupWidth = 163840;
constexpr int32_t Edr_Annotation_DefaultPopupHeight = 109226;
// A popup position that was never set.
constexpr int32_t Edr_Annotation_PositionUnset = static_cast<int32_t>(0x80000000u);

// The flag bits of a record.
constexpr uint8_t Edr_Annotation_PopupPlaced = 0x01;
constexpr uint8_t Edr_Annotation_TimestampSet = 0x02;
constexpr uint8_t Edr_Annotation_Ink = 0x04;
constexpr uint8_t Edr_Annotation_Persistent = 0x08;
constexpr uint8_t Edr_Annotation_Inline = 0x10;
constexpr uint8_t Edr_Annotation_Footnote = 0x20;
constexpr uint8_t Edr_Annotation_Endnote = 0x40;

typedef void (*Edr_AnnotationAgentDataDestroyFn)(void *data);
// Called for each record; a non-zero result or a set stop flag ends the walk.
typedef long (*Edr_AnnotationEnumerateFn)(Edr_AnnotationRecord *record, int *stop, void *data);

// Adds an annotation: *id -1 takes the next free number, any other value is used as given; the number is
// handed back. author NULL stands for the last author; timestamp NULL for now. With indicator, the new
// indicator group comes back claimed. *agentData (when given) is taken over and the slot cleared.
long Edr_Annotation_add(Edr *document, int32_t section, uint32_t subtype, const char *author,
                        const struct tm *timestamp, int32_t *id, Edr_Object **indicator, void **agentData,
                        Edr_AnnotationAgentDataDestroyFn destroy);
// Removes the record whose indicator the group is, marking its section changed.
long Edr_Annotation_remove(Edr *document, Edr_Object *indicator);
// Removes the record with the id (nothing for an unknown one); the section is not marked.
long Edr_Annotation_removeById(Edr *document, int32_t id);
int32_t Edr_Annotation_count(Edr *document);
// Walks the records in list order without a lock; the last callback result.
long Edr_Annotation_enumerate(Edr *document, Edr_AnnotationEnumerateFn callback, void *data);
// Document destruction: every record and the list.
void Edr_Internal_finaliseAnnotations(Edr *document, Edr_AnnotationList *holder);
// 1 when an indicator changed since the last layout; each such record's section is marked changed. The
// caller holds the write lock.
int Edr_Internal_detectChangedAnnotations(Edr *document, Edr_AnnotationList *holder);
void Edr_dumpAnnotations(FILE *output, Edr *document, Edr_AnnotationList *holder);

// Indicators. The group of a record is made on first use and handed out claimed; the caller places it.
long Edr_Annotation_createIndicator(Edr *document, int32_t id, Edr_Object **group);
long Edr_AnnotationRecord_getRootHandle(Edr *document, Edr_AnnotationRecord *record, Edr_Object **group);
long Edr_Annotation_getIndicator(Edr *document, int32_t id, Edr_Object **group);
// Draws the default marker, a speech bubble 1/8 inch square, into the group in the colour (0xRRGGBBAA).
long Edr_Annotation_createIndicatorPath(Edr *document, Edr_Object *parent, uint32_t colour);
// Replaces the marker by the path drawn in the record's colours; the path stays the caller's.
long Edr_Annotation_setIndicatorPath(Edr *document, int32_t id, Wasp_Path *path);
// The compact path of the marker drawn by a given path (not a copy) and its box.
long Edr_Annotation_getIndicatorPath(Edr *document, int32_t id, const Edr_CompactPathShared **path);
long Edr_Annotation_getIndicatorBox(Edr *document, int32_t id, int32_t box[4]);
Edr_AnnotationRecord *Edr_Internal_annotationRecordFromIndicator(Edr *document, Edr_Object *object);
// Whether the object lies in an annotation group; with editObject that group comes back claimed.
long Edr_Obj_isAnnotation(Edr *document, Edr_Object *object, int *isAnnotation, Edr_Object **editObject);
// The same without locking: the group and whether the popup was moved from the origin.
int Edr_Object_isAnnotation(Edr_Object *object, Edr_Object **group, int *popupPlaced);
long Edr_Obj_getAnnotationSectionNumber(Edr *document, Edr_Object *object, int32_t *section);

// By id. Texts handed out are new copies the caller frees.
int32_t Edr_getAnnotationSectionFromID(Edr *document, int32_t id);
Edr_AnnotationRecord *Edr_Internal_annotationRecordFromID(Edr *document, int32_t id);
long Edr_Annotation_getAuthor(Edr *document, int32_t id, char **author);
long Edr_Annotation_getAuthorId(Edr *document, int32_t id, int32_t *author);
long Edr_Annotation_setAuthor(Edr *document, int32_t id, const char *author);
// "%d/%m/%Y %H:%M:%S", or "not set!" for a record without a timestamp.
long Edr_Annotation_getTimestamp(Edr *document, int32_t id, char **text);
long Edr_Annotation_getTimestampStruct(Edr *document, int32_t id, struct tm *timestamp);
// The content is stored with LF line ends; it is handed out with the configured line ending, or raw.
long Edr_Annotation_setContent(Edr *document, int32_t id, const char *text);
long Edr_Annotation_appendContent(Edr *document, int32_t id, const char *text, size_t length);
long Edr_Annotation_getContent(Edr *document, int32_t id, char **text);
long Edr_Annotation_getRawContent(Edr *document, int32_t id, char **text);
long Edr_Annotation_setPopupPosition(Edr *document, int32_t id, int32_t x, int32_t y);
// extent {width, height}; NULL stores the default size.
long Edr_Annotation_setPopupExtent(Edr *document, int32_t id, const int32_t *extent);
// Before the popup was placed the position is unset and *hasExtent 0.
long Edr_Annotation_getPopupLimits(Edr *document, int32_t id, int32_t position[2], int32_t extent[2], int *hasExtent);
long Edr_Annotation_hasPopup(Edr *document, int32_t id, int *hasPopup);
long Edr_Annotation_getSubname(Edr *document, int32_t id, uint32_t *subtype);
long Edr_Annotation_getFillColour(Edr *document, int32_t id, uint32_t *colour);
long Edr_Annotation_setFillColour(Edr *document, int32_t id, uint32_t colour);
long Edr_Annotation_getLineColour(Edr *document, int32_t id, uint32_t *colour);
long Edr_Annotation_setLineColour(Edr *document, int32_t id, uint32_t colour);
long Edr_Annotation_getLineWidth(Edr *document, int32_t id, int32_t *width);
long Edr_Annotation_setLineWidth(Edr *document, int32_t id, int32_t width);
long Edr_Annotation_setPersistent(Edr *document, int32_t id, int on);
long Edr_Annotation_setInline(Edr *document, int32_t id, int on);
long Edr_Annotation_setFootnote(Edr *document, int32_t id, int on);
long Edr_Annotation_setEndnote(Edr *document, int32_t id, int on);
long Edr_Annotation_getPersistent(Edr *document, int32_t id, int *on);
long Edr_Annotation_getInline(Edr *document, int32_t id, int *on);

// Of a record the caller holds.
Edr_Object *Edr_getIndicator(const Edr_AnnotationRecord *record);
int32_t Edr_getAnnotationSection(const Edr_AnnotationRecord *record);
int32_t Edr_getAnnotationIdx(const Edr_AnnotationRecord *record);
int Edr_getAnnotationPersistent(const Edr_AnnotationRecord *record);
int Edr_getAnnotationInline(const Edr_AnnotationRecord *record);
int Edr_getAnnotationFootnote(const Edr_AnnotationRecord *record);
int Edr_getAnnotationEndnote(const Edr_AnnotationRecord *record);
void Edr_setAnnotationInline(Edr_AnnotationRecord *record, int on);
long Edr_Annotation_getAuthorFromRecord(const Edr_AnnotationRecord *record, char **author);
long Edr_Annotation_getTimestampStructFromRecord(const Edr_AnnotationRecord *record, struct tm *timestamp);
long Edr_Annotation_getContentFromRecord(const Edr_AnnotationRecord *record, char **text);
void *Edr_AnnotationRecord_getAgentData(const Edr_AnnotationRecord *record);
// Takes *data over (clearing the slot), destroying the data held before.
long Edr_AnnotationRecord_setAgentData(Edr *document, Edr_AnnotationRecord *record, void **data);
long Edr_AnnotationRecord_setAgentDataDestructor(Edr *document, Edr_AnnotationRecord *record,
                                                 Edr_AnnotationAgentDataDestroyFn destroy);
