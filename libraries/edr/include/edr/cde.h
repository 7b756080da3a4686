// The loader and paging context that the engine context carries for all documents: the engine's list of
// documents, the count of detached document jobs still running, and the settings shared by all documents.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "pal/thread.h"

struct Edr_StyleDefaults;

typedef int (*Cde_CanHandleUrlFn)(void *context, const Url *url);
typedef long (*Cde_CheckBeforeLoadFn)(void *context, Edr *document, const Url *url, int32_t flags);
typedef long (*Cde_CreateExternalFn)(void *context, Edr *document, const Url *url);
typedef void (*Cde_DestroyExternalFn)(void *context, Edr *document);

struct Cde_State {
  Pal_Mutex mutex;  // guards the running-job count and the document list
  Edr *docListHead;
  int32_t docListCount;  // insertions so far; only grows
  int32_t runningDocJobs;
  Pal_Semaphore jobsFinished;  // signalled when the running-job count reaches 0
  int32_t flowMode;
  int32_t flowWidth;
  int32_t flowHeight;
  int32_t fontSize;
  Edr_StyleDefaults *styleDefaults;
  int32_t reflowRejectWidth;
  int32_t reflowRejectHeight;
  int32_t thumbMinSize;
  int32_t thumbMaxSize;
  int32_t thumbRes;
  int32_t thumbHqMultiplier;
  int32_t incrementalLayout;
  int32_t navigationMode;
  Cde_CanHandleUrlFn canHandleUrl;
  Cde_CheckBeforeLoadFn checkBeforeLoad;
  Cde_CreateExternalFn createExternal;
  Cde_DestroyExternalFn destroyExternal;
  int32_t renderBufferState;
  Pal_Mutex renderBufferMutex;
  int32_t extendedRenderBuffer;
  int32_t onDemandPagesBefore;
  int32_t onDemandPagesAfter;
  Edr_PluginHook documentPlugin;
};
