// The text scanner shared by the first pass and the page builder: the characters it rewrites, text blocks,
// web addresses turned into link groups, and the text held back from one call for the next.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;

namespace txt {

// What one section's scan carries from call to call.
struct TextState {
  // Text held back: an unfinished "http://" or "https://" comparison, or an address still open. An open
  // address is only ever extended, never scanned again, so one very long address costs linear time.
  char16_t *held = nullptr;
  size_t heldLength = 0;
  size_t heldCapacity = 0;
  bool heldIsAddress = false;
  // The scan carries the line start over block boundaries, and the emitted text whether it ended in a
  // carriage return, so that a CR LF pair cut by a boundary stays one line break.
  bool lineStart = true;
  bool endedInCr = false;
  uint32_t maxLinkLength = 0;

  TextState() = default;
  TextState(const TextState &) = delete;
  TextState &operator=(const TextState &) = delete;
  ~TextState();
  // Starts a new section: nothing held, at a line start.
  void reset();
};

// Turns UTF-16 text into objects of the section group; the text is rewritten in place (NUL and leading
// spaces) and needs one unit of room past its end. Without text the held text alone is flushed. last says
// that this is the file's last block.
long processText(Edr *document, Edr_Object *group, char16_t *text, size_t length, TextState *state, bool textBlocks,
                 bool last);

// The legal characters of an address.
bool legalUrlChar(char16_t c);

}  // namespace txt
