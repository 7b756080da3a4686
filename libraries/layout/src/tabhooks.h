// The tab operations of the line set-up as the layout hooks call them.
#pragma once

#include <cstdint>

struct Edr_Style_Context;
struct Layout_Hooks;
struct Layout_LineTabs;
struct Layout_State;

// Keeps the style's tab list with the line's record (default stops half an inch apart when the style has no
// tab width); 1 out of memory.
long applyTabbingHook(Layout_State *state, Edr_Style_Context *style, int32_t contentWidth, int nonPaged, int32_t origin,
                      Layout_LineTabs *tabs);
void releaseTabbingHook(Layout_LineTabs *tabs);
int32_t moveToNextTabstopHook(Layout_State *state, Layout_LineTabs *tabs, int32_t x, int automaticTab, int ignoreLineEnd);
void Layout_installTabs(Layout_Hooks *hooks);
