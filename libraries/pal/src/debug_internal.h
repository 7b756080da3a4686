// Test access to the debug channel: an observer that sees every text the channel is given.
#pragma once

namespace pal_debug {
typedef void (*Observer)(const char *text);
void setObserver(Observer observer);
}  // namespace pal_debug
