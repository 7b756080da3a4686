// The UI event hook through which the host hears the engine's UI events, and the translation and
// rotation of key codes between the host and the engine.
#pragma once

#include <cstdint>

struct WenaxContext;

// Receives the five arguments of one UI event; its result is the sender's.
typedef long (*UIEventHandler_Fn)(void *userData, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);

struct UIEventHandler {
  WenaxContext *context;
  UIEventHandler_Fn fn;  // NULL until installed
  void *userData;
};

namespace ui_event {
// Host key codes start above the characters; the first four are two pairs of opposite direction keys.
constexpr int32_t kFirstHostKey = 0x10001;
constexpr int32_t kLastHostKey = 0x10014;
constexpr int32_t kLastCharacter = 0xFFFF;
}  // namespace ui_event

// Makes the context's empty hook (kept when there is one). 1 out of memory: the member stays NULL.
long UIEventHandler_initialise(WenaxContext *ctx);
// Frees the hook and clears the member.
void UIEventHandler_finalise(WenaxContext *ctx);
long UIEventHandler_setHandlerFn(UIEventHandler *handler, UIEventHandler_Fn fn, void *userData);
// Calls the installed function and returns its result; with none installed the event is dropped (0).
long UIEventHandler_sendEvent(UIEventHandler *handler, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);

// Host key code to engine key code (1 to 22); characters pass unchanged, other codes give 0.
int32_t UIEventWenax_keyTranslateToWenax(int32_t key);
// Engine key code to host key code; codes without a host key pass unchanged.
int32_t UIEventWenax_keyTranslateFromWenax(int32_t key);
// Turns the four direction keys with the view's rotation (1, -1 or 2); other keys and rotations pass.
int32_t UIEventWenax_rotateKey(int32_t key, int32_t rotation);
// Undoes UIEventWenax_rotateKey for the same rotation.
int32_t UIEventWenax_unrotateKey(int32_t key, int32_t rotation);
