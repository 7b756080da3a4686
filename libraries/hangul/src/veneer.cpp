// The section-stream reader: the records of one top-level paragraph gathered whole into memory with the
// offsets of the records the paragraph readers look for, the record header decoding and the search over
// records in memory, and the names of the section streams.
#include <cstdio>
#include <cstring>

#include "hangul/records.h"
#include "hangul_internal.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kExtendedHeaderBytes = 8;
// A record header is one 32-bit word with the tag in bits 0 to 9, the level in bits 10 to 19 and
// the size in bits 20 to 31. For example, 0x01800442 is tag 66 at level 1 with a 24-byte body.
constexpr uint32_t kTagMask = 0x3FF;
constexpr uint32_t kLevelShift = 10;
constexpr uint32_t kLevelMask = 0x3FF;
constexpr uint32_t kSizeShift = 20;
// "Section%u" of a 32-bit number fits with room to spare.
constexpr size_t kStreamNameMax = 20;

// Copies the record with its header, so the returned offset can be decoded again later. The sum is
// made in 64 bits so that it cannot wrap before hangulGrowBuffer sees it.
long appendRecord(Hangul_Veneer *v, const Hangul_Blockread *r, uint32_t *offset) {
  *offset = v->used;
  uint64_t needed = static_cast<uint64_t>(v->used) + r->length;
  if (long err = hangulGrowBuffer(&v->content, &v->capacity, needed); err != 0) return err;
  std::memcpy(v->content + v->used, r->buffer, r->length);
  v->used = static_cast<uint32_t>(needed);
  return 0;
}

}  // namespace

long hangulAppendControl(Hangul_SectionContent *c, uint32_t offset) {
  // The result goes into a separate pointer first, so if the reallocation fails the old array
  // stays attached to c and can still be freed by the reset.
  auto *grown = static_cast<uint32_t *>(Pal_Mem_realloc(c->controls, (c->controlCount + 1) * sizeof(uint32_t)));
  if (grown == nullptr) return Hangul_Err_NoMemory;
  c->controls = grown;
  c->controls[c->controlCount++] = offset;
  return 0;
}

// Takes no length, so the caller must already know that the header lies within its buffer, and
// must check the body size itself; Hangul_Veneer_getBlockInfoIn is the bounded form. A size of
// zero returns an error, though the outputs have been written by then.
long Hangul_Veneer_getBlockInfo(const uint8_t **body, uint32_t *size, uint32_t *tagAndLevel, const uint8_t *record) {
  if (body == nullptr || size == nullptr || tagAndLevel == nullptr || record == nullptr) return Hangul_Err_BadArgument;
  uint32_t header = hangulLe32(record);
  uint32_t n = header >> kSizeShift;
  const uint8_t *start = record + kHeaderBytes;
  if (n == Hangul_Record_ExtendedSize) {
    n = hangulLe32(record + kHeaderBytes);
    start = record + kExtendedHeaderBytes;
  }
  *tagAndLevel = (header & kTagMask) | ((header >> kLevelShift) & kLevelMask) << 16;
  *body = start;
  *size = n;
  return n == 0 ? Hangul_Err_Malformed : 0;
}

long Hangul_Veneer_getBlockInfoIn(Hangul_BlockInfo *info, const uint8_t *record, uint32_t length) {
  if (info == nullptr || record == nullptr) return Hangul_Err_BadArgument;
  *info = {};
  if (length < kHeaderBytes) return Hangul_Err_Malformed;
  uint32_t header = hangulLe32(record);
  uint32_t n = header >> kSizeShift;
  uint32_t headerBytes = kHeaderBytes;
  if (n == Hangul_Record_ExtendedSize) {
    if (length < kExtendedHeaderBytes) return Hangul_Err_Malformed;
    n = hangulLe32(record + kHeaderBytes);
    headerBytes = kExtendedHeaderBytes;
  }
  // Written as a subtraction because headerBytes + n could wrap for a large extended size; the
  // length tests above keep the subtraction from going below zero. With length 10 and a 4-byte
  // header, a size of 6 passes and 7 is refused.
  if (n > length - headerBytes) return Hangul_Err_Malformed;
  info->tag = static_cast<uint16_t>(header & kTagMask);
  info->level = static_cast<uint16_t>((header >> kLevelShift) & kLevelMask);
  info->size = n;
  info->body = record + headerBytes;
  return 0;
}

long Hangul_Veneer_findBlockId(const uint8_t **record, uint16_t tag, uint16_t level, const uint8_t *start,
                               uint32_t length) {
  if (record == nullptr || start == nullptr) return Hangul_Err_BadArgument;
  *record = nullptr;
  uint32_t at = 0;
  while (at < length) {
    Hangul_BlockInfo info;
    // A record that runs past the range is as broken as one of no size.
    if (Hangul_Veneer_getBlockInfoIn(&info, start + at, length - at) != 0) return Hangul_Err_Malformed;
    // The match comes before the zero-size check, so a wanted record with no body is still found,
    // while an empty one on the way ends the search. Running out of records is also
    // Hangul_Err_Malformed, with *record null.
    if (info.tag == tag && info.level == level) {
      *record = start + at;
      return 0;
    }
    if (info.size == 0) return Hangul_Err_Malformed;
    at = static_cast<uint32_t>(info.body - start) + info.size;
  }
  return Hangul_Err_Malformed;
}

long Hangul_Veneer_init(Hangul_Veneer **slot, Ole_docFile *file, uint32_t compressed) {
  if (slot == nullptr || file == nullptr) return Hangul_Err_BadArgument;
  if (*slot == nullptr) {
    *slot = static_cast<Hangul_Veneer *>(Pal_Mem_calloc(1, sizeof(Hangul_Veneer)));
    if (*slot == nullptr) return Hangul_Err_NoMemory;
  }
  Hangul_Veneer *v = *slot;
  if (v->content == nullptr) {
    v->content = static_cast<uint8_t *>(Pal_Mem_malloc(Hangul_Veneer_InitialSize));
    if (v->content == nullptr) return Hangul_Err_NoMemory;
    v->capacity = Hangul_Veneer_InitialSize;
  }
  // A reader already in the slot keeps its buffer for the next section. Clearing the flags drops a
  // record pushed back from the previous stream, which must not be delivered as part of the new
  // one.
  v->used = 0;
  v->flags = 0;
  Hangul_Blockread_closeHandle(&v->reader);
  v->file = file;
  v->compressed = compressed;
  return 0;
}

long Hangul_Veneer_startReadBlock(uint32_t *hasRecord, Hangul_Veneer *v, const char16_t *name, int32_t storage) {
  if (hasRecord == nullptr || v == nullptr) return Hangul_Err_BadArgument;
  *hasRecord = 0;
  if (v->reader == nullptr || v->reader->stream == nullptr)
    return Hangul_Blockread_getFirstBlock(hasRecord, &v->reader, name, v->file, storage, v->compressed);
  // The pushed-back record is still in the reader's buffer, so clearing the flag is enough to
  // deliver it again. Reading on here would lose the header of the next paragraph.
  if ((v->flags & Hangul_Veneer_PushedBack) != 0) {
    v->flags &= static_cast<uint8_t>(~Hangul_Veneer_PushedBack);
    *hasRecord = 1;
    return 0;
  }
  return Hangul_Blockread_getNextBlock(hasRecord, v->reader);
}

long Hangul_Veneer_SectionStream_getFirstContent(Hangul_Veneer **slot, Hangul_SectionContent *content,
                                                 Ole_docFile *file, const char16_t *name, int32_t storage,
                                                 uint32_t compressed) {
  if (long err = Hangul_Veneer_init(slot, file, compressed); err != 0) return err;
  return Hangul_Veneer_SectionStream_getNextContent(*slot, content, name, storage);
}

long Hangul_Veneer_SectionStream_getNextContent(Hangul_Veneer *v, Hangul_SectionContent *c, const char16_t *name,
                                                int32_t storage) {
  // Gathers records up to the next level 0 paragraph header or the end of the stream. If the
  // stream has no more records, the result is 0 with c->header still -1, which is how a caller can
  // tell that no paragraph was read.
  if (v == nullptr || c == nullptr || v->content == nullptr) return Hangul_Err_BadArgument;
  Hangul_Veneer_resetSection0Content(c);
  v->used = 0;
  uint32_t has = 0;
  long err = Hangul_Veneer_startReadBlock(&has, v, name, storage);
  while (err == 0 && has != 0) {
    const Hangul_Blockread *r = v->reader;
    uint32_t header = hangulLe32(r->buffer);
    uint32_t tag = header & kTagMask;
    uint32_t level = (header >> kLevelShift) & kLevelMask;
    if (tag == Hangul_Tag_ParaHeader && level == 0) {
      if (c->header >= 0) {
        v->flags |= Hangul_Veneer_PushedBack;  // this record starts the next paragraph
        return 0;
      }
      if (v->used != 0) return Hangul_Err_Malformed;
    } else if (c->header < 0) {
      return Hangul_Err_Malformed;  // records before the first paragraph header
    }
    uint32_t offset = 0;
    if ((err = appendRecord(v, r, &offset)) != 0) break;
    // Set again after each append because growing may move the buffer. The memory belongs to v,
    // and the next call overwrites it, so a paragraph must be used up before the next is fetched.
    c->data = v->content;
    c->length = v->used;
    if (tag == Hangul_Tag_ParaHeader && level == 0) {
      c->header = 0;
    } else if (level == 1) {
      // Other records stay in the buffer without a noted offset, apart from a level 2 PageDef. If
      // a tag comes twice the later offset wins, whereas control headers are collected in a list.
      switch (tag) {
        case Hangul_Tag_ParaText: c->text = offset; break;
        case Hangul_Tag_ParaCharShape: c->charShapes = offset; break;
        case Hangul_Tag_ParaLineSeg: c->lineSegments = offset; break;
        case Hangul_Tag_ParaRangeTag: c->rangeTags = offset; break;
        case Hangul_Tag_CtrlHeader: err = hangulAppendControl(c, offset); break;
        default: break;
      }
    } else if (level == 2 && tag == Hangul_Tag_PageDef) {
      c->pageDef = offset;
    }
    if (err == 0) err = Hangul_Veneer_startReadBlock(&has, v, name, storage);
  }
  return err;
}

void Hangul_Veneer_resetSection0Content(Hangul_SectionContent *c) {
  if (c == nullptr) return;
  // Because this frees controls, c must be zeroed before its first use. The data pointer is only
  // dropped, since the reader owns that buffer. The header gets -1 because 0 is its real offset
  // once found.
  Pal_Mem_free(c->controls);
  *c = {};
  c->header = -1;
}

void Hangul_Veneer_close(Hangul_Veneer **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Pal_Mem_free((*slot)->content);
  Hangul_Blockread_closeHandle(&(*slot)->reader);
  Pal_Mem_free(*slot);
  *slot = nullptr;
}

void Hangul_Veneer_DocInfo_closeFontNames(char16_t ***names, uint32_t *count) {
  if (names == nullptr || *names == nullptr) return;
  uint32_t n = count != nullptr ? *count : 0;
  // The strings are reached through the array, so they are freed before it.
  for (uint32_t i = 0; i < n; i++) Pal_Mem_free((*names)[i]);
  Pal_Mem_free(*names);
  *names = nullptr;
  if (count != nullptr) *count = 0;
}

long Hangul_Util_getStreamName(WenaxContext *ctx, uint32_t section, char16_t **name) {
  if (name == nullptr) return Hangul_Err_BadArgument;
  char text[kStreamNameMax];
  std::snprintf(text, sizeof text, "Section%u", section);
  char16_t *made = nullptr;
  if (long err = Uconv_toUnicode(text, &made, Uconv_Utf8, ctx); err != 0) return err;
  // The old name is freed only after the conversion has succeeded, so a failure leaves *name as it
  // was. On entry *name must be null or a block from Pal_Mem.
  Pal_Mem_free(*name);
  *name = made;
  return 0;
}
