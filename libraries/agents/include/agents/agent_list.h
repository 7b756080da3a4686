// The document agent registry: the record each input format fills, the context's list of registered
// agents, and the choice of the agent for a file by its content, then its MIME type, then its name's
// extension.
//
// Agents are registered once per context during start-up, in a fixed order that decides ties; the list
// does not change after that and is read without a lock by every loading thread.
#pragma once

#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct File;
struct Edr;
struct Edr_Object;
struct DocumentAgent;
struct Wenax_AgentLoadData;

// Error codes.
// What an agent's translate answers while the importer of its format is not part of the engine.
constexpr long AgentList_Err_FormatNotAvailable = 0x5100;  // 20736
constexpr long AgentList_Err_NoAgent = 0x5101;    // 20737: no agent recognises the file
constexpr long AgentList_Err_EmptyFile = 0x5102;  // 20738: an empty file, and empty files are not allowed
constexpr long AgentList_Err_Empty205 = 0x5104;   // 20740: an empty file that came with status 205
constexpr long AgentList_Err_NoMemory = 1;        // from an agent: ends the choice
constexpr long AgentList_Err_MissingSlot = 8;     // an agent left a required slot empty
constexpr long AgentList_Err_StopRequested = 51;  // from an agent, or the thread was asked to stop

// The property that lets empty files go on to the agents (default 1).
inline constexpr const char *AgentList_AllowEmptyFilesKey = "Vorlix_AllowEmptyFiles";

// The score of certainty: it ends every walk over the agents.
constexpr int32_t AgentList_CertainScore = 100;

// Scores run from 0 (not this format) to 100 (certainly this format).
typedef long (*DocumentAgent_EvaluateMimeTypeFn)(WenaxContext *ctx, DocumentAgent *agent, const char16_t *mimeType,
                                                 int32_t *score);
// Reads the start of an open file without consuming it; the file type it recognised (0 none).
typedef long (*DocumentAgent_EvaluateContentFn)(WenaxContext *ctx, DocumentAgent *agent, File *file, int32_t *score,
                                                int32_t *fileType);
// Builds the document model under the parent group; owns the file from the call on.
typedef long (*DocumentAgent_TranslateFn)(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loadData,
                                          File *file, Edr *document, Edr_Object *parent);
typedef long (*DocumentAgent_TranslatePageFn)(Edr *document, Edr_Object *section);
// Lets go of what the agent holds for a section that became a placeholder again.
typedef long (*DocumentAgent_ReleasePageFn)(Edr *document, Edr_Object *section);
typedef long (*DocumentAgent_FinaliseContextFn)(Edr *document);
typedef long (*DocumentAgent_GetInnerFn)(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group,
                                         char16_t **text);
typedef long (*DocumentAgent_SetInnerFn)(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group,
                                         const char16_t *text, int32_t length);
typedef long (*DocumentAgent_GetPropertyValueFn)(Edr *document, Edr_Object *group, const char16_t *name,
                                                 int32_t nameLength, char16_t **value);
typedef long (*DocumentAgent_SetPropertyValueFn)(Edr *document, Edr_Object *group, const char16_t *name,
                                                 int32_t nameLength, const char16_t *value);
typedef long (*DocumentAgent_IsAttributeFn)(const char16_t *name);
typedef long (*DocumentAgent_FinaliseFn)(WenaxContext *ctx, DocumentAgent *agent);

// Filled by an agent's initialise function on a zero-filled record. Slots 0, 1, 2 and 14 are required.
struct DocumentAgent {
  DocumentAgent_EvaluateMimeTypeFn evaluateMimeType;  // 0
  DocumentAgent_EvaluateContentFn evaluateContent;    // 1
  DocumentAgent_TranslateFn translate;                // 2
  DocumentAgent_TranslatePageFn translatePage;        // 3, optional
  DocumentAgent_ReleasePageFn releasePage;            // 4, optional
  DocumentAgent_FinaliseContextFn finaliseContext;    // 5, optional: ends an agent's per-document context
  DocumentAgent_GetInnerFn getInnerHtml;              // 6, optional
  DocumentAgent_GetInnerFn getInnerText;              // 7, optional
  DocumentAgent_SetInnerFn setInnerHtml;              // 8, optional
  DocumentAgent_SetInnerFn setInnerText;              // 9, optional
  DocumentAgent_GetPropertyValueFn getPropertyValue;  // 10, optional
  DocumentAgent_SetPropertyValueFn setPropertyValue;  // 11, optional
  DocumentAgent_IsAttributeFn isAttribute;            // 12, optional
  void *reserved13;                                   // 13, NULL
  DocumentAgent_FinaliseFn finalise;                  // 14: releases the agent's private data
  void *privateData;                                  // 15, owned by the agent
  int32_t reserved;                                   // 0
  int32_t evaluatesContent;                           // 1: takes part in content scoring; 0: skipped there
};

typedef long (*DocumentAgent_InitialiseFn)(WenaxContext *ctx, DocumentAgent *agent);

struct AgentList_Node {
  DocumentAgent agent;
  AgentList_Node *next;
};

struct AgentList {
  AgentList_Node *head;
  AgentList_Node *tail;
  Pal_Mutex mutex;  // guards appends
};

// Load parameters carried from the document model to an agent's translate function; their meaning is
// shared between the one who posts them and the agent.
struct Wenax_AgentLoadData {
  void (*finalise)(Wenax_AgentLoadData *data);                    // called before the record is freed
  Wenax_AgentLoadData *(*copy)(const Wenax_AgentLoadData *data);  // a new copy, or NULL
  intptr_t data1;
  intptr_t data2;
  int32_t value;
};

// An empty list with its mutex; 1 out of memory.
long AgentList_initialise(WenaxContext *ctx, AgentList **list);
// Calls initialise on a zero-filled record and appends a copy of it to the context's list when it
// succeeded and filled every required slot. Otherwise the agent's own error, 8 for an empty required
// slot or 1 when the node cannot be made, after the record's finalise (when set) ran.
long AgentList_initialiseAgent(WenaxContext *ctx, DocumentAgent_InitialiseFn initialise);
// Every agent's finalise in list order, then the nodes, the mutex and the list; clears the context's
// member when it is this list. A NULL list does nothing.
void AgentList_finalise(WenaxContext *ctx, AgentList *list);

// The content stage alone: the best score, its file type and its agent (0 and NULL when no agent scored
// above 0).
long AgentList_evaluateContentOnly(WenaxContext *ctx, File *file, int32_t *score, int32_t *fileType,
                                   DocumentAgent **agent);
// The whole choice: the chosen agent and the MIME type of the chosen file type (a string of the file
// type tables, not a copy; NULL when the type has none). A file whose content no agent recognises gives
// 20737, unless it is an "about" page, which goes by its MIME type and extension alone.
long AgentList_evaluateContentAndExt(WenaxContext *ctx, File *file, const char16_t **mimeType, DocumentAgent **agent);
// The MIME stage alone: every agent scores the MIME type and the first with the highest score wins (0 and
// NULL when none scored above 0), for a load that names its format whatever the contents look like.
long AgentList_evaluateMimeTypeOnly(WenaxContext *ctx, const char16_t *mimeType, int32_t *score, DocumentAgent **agent);

// A record whose finalise does nothing and whose copy copies every field; all values 0. NULL when out
// of memory.
Wenax_AgentLoadData *Wenax_AgentLoadData_create(void);
// Calls the record's finalise, frees it and clears the pointer; NULL is accepted.
void Wenax_AgentLoadData_destroy(Wenax_AgentLoadData **data);
