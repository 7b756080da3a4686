// The metafile agent: placeable, standard (also behind an 8- or 16-byte prefix) and enhanced metafiles, each
// played into one page of its own.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "metafile/wmf_edr.h"
#include "pal/cursor.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"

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

// The page a picture is fitted into, centred and keeping its proportions: 8.5 by 6.3 inches.
constexpr int32_t kPageWidth = 557056;
constexpr int32_t kPageHeight = 412876;
// The document's names: "Block" is atom 1, "Page" atom 2, the type of the page group.
constexpr char kNames[] = "Block\0Page\0";
constexpr uint32_t kPageAtom = 2;

// The document's sheet with the rule that sizes the page group; the sheet goes to the document.
long addPageSheet(Edr *doc) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, kPageAtom);
  for (auto [id, length] :
       {std::pair{Edr_Style_PropertyType_Width, kPageWidth}, std::pair{Edr_Style_PropertyType_Height, kPageHeight}}) {
    if (err != 0) break;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, length);
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  Edr_StyleSheet *sheet = nullptr;
  if (err == 0) err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &sheet);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  if (err == 0) {
    err = Edr_addStyleSheet(doc, sheet);
  } else {
    Edr_StyleSheet_destroy(sheet);
  }
  // A rule the sheet did not take.
  Edr_StyleRule_destroy(rule);
  return err;
}

long wmfTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *parent) {
  long err = Edr_setDocType(doc, edr_doctype::kWmf);
  if (err == 0) {
    Ustrdict *names = Ustrdict_create(kNames);
    err = names != nullptr ? Edr_setStringDictionary(doc, names) : 1;
    if (err != 0) Ustrdict_destroy(names);
  }
  if (err == 0) err = addPageSheet(doc);
  Edr_Object *page = nullptr;
  if (err == 0) err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, kPageAtom, &page);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  if (err == 0) err = File_readAll(file, &data, &size);
  if (err == 0) {
    const int32_t box[4] = {0, 0, kPageWidth, kPageHeight};
    err = WMF_parse(data, size, doc, page, box, nullptr, 1, 1);
  }
  Edr_Obj_releaseHandle(doc, page);
  long closed = File_close(file);
  return err != 0 ? err : closed;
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
