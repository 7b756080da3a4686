// The metafile agent: placeable, standard (also behind an 8- or 16-byte prefix) and enhanced metafiles.
#include <cstring>
#include <initializer_list>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "fs/file.h"
#include "pal/ustr.h"

namespace {

constexpr size_t kHeaderBytes = 52;
constexpr int32_t kTypeWmf = 34;
constexpr uint32_t kPlaceableSignature = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A standard header at h; the caller guarantees 18 bytes from h.
bool standardHeaderAt(const uint8_t *b, size_t h, uint64_t fileLength) {
  const uint8_t *p = b + h;
  if (u16(p) != 1 || u16(p + 2) != 9 || u32(p + 12) < 5 || u16(p + 16) != 0) return false;
  return fileLength == 0 || static_cast<uint64_t>(u32(p + 6)) * 2 == fileLength;
}

bool placeableHeader(const uint8_t *b) {
  if (u32(b) != kPlaceableSignature || u16(b + 4) != 0 || u16(b + 16) != 0) return false;
  uint16_t x = 0;
  for (int i = 0; i < 10; i++) x ^= u16(b + 2 * i);
  return u16(b + 20) == x;
}

long wmfMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = 0;
  for (const char *name : {"application/x-msmetafile", "image/x-wmf", "image/x-emf"})
    if (mime != nullptr && ustrcasecmpchar(mime, name) == 0) *score = 100;
  return 0;
}

long wmfContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  uint64_t length = 0;
  if (File_getInfo(file, File_Info_Size, &length) != 0) length = 0;
  const uint8_t *b = nullptr;
  size_t got = 0;
  long err = File_read(file, kHeaderBytes, &b, &got);
  if (err != 0) return err;
  if (got >= kHeaderBytes) {
    if (placeableHeader(b)) {
      *score = 100;
    } else if (standardHeaderAt(b, 0, length) || standardHeaderAt(b, 8, length) || isStandardWMFHeader(b, length)) {
      *score = 100;
    } else if (u32(b) == 1 && u32(b + 40) == kEmfSignature && length != 0) {
      *score = u32(b + 48) == length ? 100 : 50;
    }
  }
  if (*score != 0) *fileType = kTypeWmf;
  return File_readDone(file, 0);
}

long wmfTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *, Edr_Object *) {
  File_close(file);
  return kDocAgentFormatNotAvailable;
}

long wmfFinalise(WenaxContext *, DocumentAgent *) { return 0; }

}  // namespace

int isStandardWMFHeader(const uint8_t *header, uint64_t fileLength) {
  return header != nullptr && standardHeaderAt(header, 16, fileLength) ? 1 : 0;
}

long DA_Wmf_initialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = wmfMime;
  agent->evaluateContent = wmfContent;
  agent->translate = wmfTranslate;
  agent->finalise = wmfFinalise;
  agent->evaluatesContent = 1;
  return 0;
}
