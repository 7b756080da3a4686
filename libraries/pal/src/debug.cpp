// The engine's debug channel: formatting into 511-byte pieces for an output routine that discards them.
#include "pal/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "debug_internal.h"
#include "pal/format.h"
#include "pal/veneers.h"

namespace {

// Formats debug text into a fixed stack buffer and hands it on, piece by piece, to an optional
// observer; with none set the text is dropped. The printing functions end in vprintPieces, whose
// cursor calls flushPiece when a piece is to be passed on, so one message may reach the observer
// as several calls.
constexpr size_t kPiece = 512;  // 511 bytes and a terminator
constexpr size_t kHexLine = 16;

std::atomic<pal_debug::Observer> observer{nullptr};

struct PieceCursor {
  // Must stay the first member: flushPiece gets only the cursor's address and casts it back to the
  // whole PieceCursor.
  str_cursor cursor;
  char buffer[kPiece];
};

int flushPiece(str_cursor *cursor) {
  PieceCursor *pc = reinterpret_cast<PieceCursor *>(cursor);
  *cursor->cur = '\0';
  Pal_Debug_puts(pc->buffer);
  cursor->cur = pc->buffer;
  // The end stops one byte short of the buffer, so the terminator written at cur always has room.
  cursor->end = pc->buffer + kPiece - 1;
  return 0;
}

void vprintPieces(const char *format, va_list args) {
  PieceCursor pc;
  pc.cursor = {pc.buffer, pc.buffer + kPiece - 1, flushPiece};
  Ustring_vFormatString(&pc.cursor, format, args);
  if (pc.cursor.cur != pc.buffer) flushPiece(&pc.cursor);
}

}  // namespace

namespace pal_debug {
void setObserver(Observer o) { observer.store(o, std::memory_order_release); }
}  // namespace pal_debug

void Pal_Debug_puts(const char *text) {
  // The pointer is loaded once, so clearing the observer between the test and the call cannot lead
  // to a null call.
  if (pal_debug::Observer o = observer.load(std::memory_order_acquire)) o(text);
}

void Pal_Debug_setObserver(Pal_Debug_Observer o) { pal_debug::setObserver(o); }

void Pal_Debug_initialise(void) {}
void Pal_Debug_finalise(void) {}

void Debug_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintPieces(format, args);
  va_end(args);
}

void Debug_stackFriendlyPrintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintPieces(format, args);
  va_end(args);
}

void Debug_puts(const char *text, int length) { Debug_printf("%.*s", length < 0 ? 0 : length, text); }

void Debug_conciseHexDump(const void *data, size_t length) {
  if (data == nullptr) return;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < length; ++i) Debug_printf("%s%02x", i % 4 == 0 ? " " : "", bytes[i]);
  Debug_printf("\n");
}

void Debug_hexDump(const void *data, size_t offset, size_t length, int header) {
  if (header != 0) Debug_printf("   Address   Offset Data\n");
  const uint8_t *bytes = static_cast<const uint8_t *>(data) + offset;
  char column[kHexLine + 1];
  size_t inLine = 0;
  for (size_t j = 0; j < length; ++j) {
    if (inLine == 0) Debug_printf("%10p %8lu ", static_cast<const void *>(bytes + j), offset + j);
    Debug_printf("%02x%s", bytes[j], (inLine + 1) % 4 == 0 ? " " : "");
    column[inLine++] = pal_ctype::is(bytes[j], pal_ctype::kPrint) ? static_cast<char>(bytes[j]) : '.';
    if (inLine == kHexLine) {
      column[inLine] = '\0';
      Debug_printf("   \"%s\"\n", column);
      inLine = 0;
    }
  }
  if (inLine != 0) {
    column[inLine] = '\0';
    // Pads a short last line to the width of a full one. After 5 bytes, 11 characters are out and
    // the 11 missing bytes add 25, giving the same 36 as 16 bytes.
    for (size_t k = inLine; k < kHexLine; ++k) Debug_printf((k + 1) % 4 == 0 ? "   " : "  ");
    Debug_printf("   \"%s\"\n", column);
  }
}
