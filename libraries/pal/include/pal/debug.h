// The engine's debug channel: formatted lines and hex dumps that go to an output routine which discards them.
#pragma once

#include <cstddef>

// The channel's output routine: the text goes nowhere.
void Pal_Debug_puts(const char *text);
void Pal_Debug_initialise(void);
void Pal_Debug_finalise(void);
// An observer that sees every text the channel is given, for checks that a debug dump ran or did not; NULL
// removes it. The channel still discards the text.
typedef void (*Pal_Debug_Observer)(const char *text);
void Pal_Debug_setObserver(Pal_Debug_Observer observer);

// Format with the engine's formatter and hand the text to Pal_Debug_puts in pieces of at most 511 bytes.
void Debug_printf(const char *format, ...);
void Debug_stackFriendlyPrintf(const char *format, ...);
// At most length bytes of text (none for a negative length).
void Debug_puts(const char *text, int length);
// One line: each byte as two hex digits, a space before every group of four.
void Debug_conciseHexDump(const void *data, size_t length);
// An addressed dump of data + offset, sixteen bytes a line with a character column; header adds a title line.
void Debug_hexDump(const void *data, size_t offset, size_t length, int header);
