// The metafile agent: placeable, standard (also behind an 8- or 16-byte prefix) and enhanced metafiles.
#include <cstring>
#include <initializer_list>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "fs/file.h"
#include "pal/cursor.h"
#include "pal/ustr.h"

namespace {

constexpr size_t kHeaderBytes = 52;
constexpr int32_t kTypeWmf = 34;
constexpr uint32_t kPlaceableSignature = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;

// The first bytes of the file as the sniffer reads them; a field beyond them is not there.
struct Header {
  pal::Cursor bytes;
  uint16_t u16(size_t at) const {
    uint16_t v = 0;
    return bytes.peekAt(at, &v) == 0 ? v : 0;
  }
  uint32_t u32(size_t at) const {
    uint32_t v = 0;
    return bytes.peekAt(at, &v) == 0 ? v : 0;
  }
  bool has(size_t at, size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
};

constexpr size_t kStandardHeaderBytes = 18;

// A standard header at h.
bool standardHeaderAt(const Header &b, size_t h, uint64_t fileLength) {
  if (!b.has(h, kStandardHeaderBytes)) return false;
  if (b.u16(h) != 1 || b.u16(h + 2) != 9 || b.u32(h + 12) < 5 || b.u16(h + 16) != 0) return false;
  return fileLength == 0 || static_cast<uint64_t>(b.u32(h + 6)) * 2 == fileLength;
}

bool placeableHeader(const Header &b) {
  if (!b.has(0, 22) || b.u32(0) != kPlaceableSignature || b.u16(4) != 0 || b.u16(16) != 0) return false;
  uint16_t x = 0;
  for (int i = 0; i < 10; i++) x ^= b.u16(2 * size_t(i));
  return b.u16(20) == x;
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
    Header h{pal::Cursor(b, kHeaderBytes, 0)};
    if (placeableHeader(h)) {
      *score = 100;
    } else if (standardHeaderAt(h, 0, length) || standardHeaderAt(h, 8, length) || standardHeaderAt(h, 16, length)) {
      *score = 100;
    } else if (h.u32(0) == 1 && h.u32(40) == kEmfSignature && length != 0) {
      *score = h.u32(48) == length ? 100 : 50;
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

// The caller hands at least the header's 34 bytes, as the content test reads them.
int isStandardWMFHeader(const uint8_t *header, uint64_t fileLength) {
  if (header == nullptr) return 0;
  return standardHeaderAt(Header{pal::Cursor(header, 16 + kStandardHeaderBytes, 0)}, 16, fileLength) ? 1 : 0;
}

long DA_Wmf_initialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = wmfMime;
  agent->evaluateContent = wmfContent;
  agent->translate = wmfTranslate;
  agent->finalise = wmfFinalise;
  agent->evaluatesContent = 1;
  return 0;
}
