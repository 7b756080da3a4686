// The engine context: one record per library instance holding every module's state.
#pragma once

#include <cstdint>

// State records of the modules that own context members; each module defines its own.
struct Cde_State;
struct Dom_Style_CssParserFuncs;
struct Font_State;
struct Renderer_State;
struct AgentList;
struct Event_Queue;
struct ImageSubsystem;
struct ImageCache;
struct Widget_State;
struct Pal_ThreadRegistry;
struct Css_State;
struct Navigator_State;
struct Pal_Properties;
struct Pal_PropertyCallbacks;
struct Fs_State;
struct Worker;
struct Pal_ThreadCommon;
struct ComplexFill_State;
struct TrackChanges_State;
struct SSheet_State;
struct Wasp_State;
struct Uconv_State;
struct HistoryDb_State;
struct LayoutSearch_State;
struct DisplayUpdate_State;
struct ContentCheck_Hooks;
struct DocTracker;
struct History_State;
struct UIEventHandler;
struct ImagePlaceholder_State;
struct ShutdownCallbacks;

typedef void (*Pal_ThreadExitHook)(void);

// Zero-filled at creation; a zero member always means its service is not set up.
struct WenaxContext {
  Cde_State *loader;
  Dom_Style_CssParserFuncs *cssParser;
  Font_State *font;
  Renderer_State *renderer;
  AgentList *agentList;
  Event_Queue *eventQueue;
  ImageSubsystem *image;
  ImageCache *imageCache;
  Widget_State *widgets;
  Pal_ThreadRegistry *threadRegistry;
  Css_State *cssData;
  Navigator_State *navigator;
  Pal_Properties *properties;
  Pal_PropertyCallbacks *propertyCallbacks;
  Fs_State *fileSystems;
  Worker *workerPool;
  Pal_ThreadCommon *commonPerThreadData;
  ComplexFill_State *complexFills;
  TrackChanges_State *trackedChanges;
  SSheet_State *spreadsheetLanguage;
  Wasp_State *wasp;
  Uconv_State *uconv;
  HistoryDb_State *historyDatabase;
  uint8_t flags;  // bit 0: set just before the format agents are registered
  int32_t progressCount;
  LayoutSearch_State *layoutSearch;
  DisplayUpdate_State *displayUpdateCallbacks;
  ContentCheck_Hooks *contentCheckHooks;
  DocTracker *docTracker;
  History_State *history;
  UIEventHandler *uiEventHandler;
  ImagePlaceholder_State *imagePlaceholders;
  ShutdownCallbacks *shutdownCallbacks;
  Pal_ThreadExitHook threadExitHook;
};

constexpr uint8_t kWenaxFlagAgentsRegistering = 0x01;

// A new zero-filled context from the engine heap, or NULL when it is exhausted.
// There is no destroy: tear-down finalises the services and the owner frees the
// record with Pal_Mem_free.
WenaxContext *Wenax_newContext(void);
