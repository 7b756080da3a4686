// Shared inside the importer: the buffered source over the file and the font mappings.
#pragma once

#include <cstddef>
#include <cstdint>

struct File;

namespace drawfile {

// ---- Buffered source --------------------------------------------------------------------------------------

// The file read through windows of up to 4,096 bytes lent by the file layer; the end-of-file flag is set
// when a read delivers fewer bytes than it asked for.
struct Source {
  File *file = nullptr;
  const uint8_t *buffer = nullptr;  // the window lent by the last read
  size_t length = 0;                // its length
  size_t position = 0;              // the next byte in it
  bool lent = false;                // the window must be given back
  bool endOfFile = false;
  uint64_t base = 0;               // the file offset of the window's first byte
  uint64_t fileSize = UINT64_MAX;  // as the file system tells it, when it does
};

constexpr size_t kSourceWindow = 4096;

void initialiseSource(Source *source, File *file);
// Copies the next n bytes, fetching windows as needed; 13572 when the file ends first.
long readBlock(Source *source, void *destination, size_t n);
// Passes over the next n bytes without copying them; 13572 when the file ends first.
long skipBlock(Source *source, uint64_t n);
// Gives the window back, moves the file to the offset and probes one byte there to set the end-of-file flag;
// 13572 for an offset past the file's end.
long seek(Source *source, uint64_t offset);
// The file offset of the next byte.
inline uint64_t tell(const Source *source) { return source->base + source->position; }
// Whether another byte follows: the window is used up and the file delivers nothing more.
long hasMore(Source *source, bool *more);
// Gives the last window back.
void deleteSource(Source *source);

// ---- Fonts ------------------------------------------------------------------------------------------------

constexpr size_t kFontNameBytes = 32;

// What a Draw font name maps to; the values are style keywords.
struct FontMapping {
  char name[kFontNameBytes];
  char family[kFontNameBytes];
  uint16_t style;
  uint16_t variant;
  uint16_t weight;
  uint16_t stretch;
};

// Font number 0, the desktop's own font.
extern const FontMapping systemFont;

// The mapping of a name in the table of known fonts, or null.
const FontMapping *findFontMapping(const char *name, size_t length);
// Whether the mapping is one of the built-in ones, which are never freed.
bool isBuiltInMapping(const FontMapping *mapping);
// A new mapping for a name the table does not hold (the caller frees it with Pal_Mem_free); null when
// memory runs out.
FontMapping *makeFontMapping(const char *name, size_t length);

}  // namespace drawfile
