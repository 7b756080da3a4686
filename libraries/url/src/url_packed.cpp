// The packed form: one heap block holding the flag word, the hash key, pointer slots and the data they
// point at, and the view through which readers see either form.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

#include <cstring>

namespace url_internal {

namespace {

constexpr size_t kSlot = sizeof(void *);
// The nodes begin at 8 plus a whole number of slots, so pointer alignment is the most that their
// position provides.
static_assert(sizeof(Url_FileData) % alignof(Url_FileData) == 0 && alignof(Url_FileData) <= kSlot,
              "file-data nodes are laid end to end after the slots");

bool hasUnpairedSurrogate(const char16_t *s) {
  for (; *s != 0; ++s) {
    if (*s >= 0xD800 && *s <= 0xDBFF) {
      // A high surrogate at the very end is caught here as well, since the terminator that follows
      // is below 0xDC00.
      if (s[1] < 0xDC00 || s[1] > 0xDFFF) return true;
      // Steps over the low half of a valid pair, which the branch below would otherwise report as
      // unpaired.
      ++s;
    } else if (*s >= 0xDC00 && *s <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// How each item of a URL is stored and how many bytes the block needs.
struct Plan {
  // The three arrays share the index order of View::segment, which is also the order of the
  // segment slots.
  bool present[5] = {};
  bool utf8[5] = {};
  size_t bytes[5] = {};
  size_t refererBytes = 0;
  size_t headerBytes = 0;
  size_t fileNodes = 0;
  size_t fileNameBytes = 0;
  size_t slots = 0;
  size_t total = 0;
};

Plan planOf(const View &v) {
  Plan plan;
  // The flag word and the hash key, four bytes each.
  plan.total = 8;
  if (v.archive != nullptr) ++plan.slots;
  for (int i = 0; i < 5; ++i) {
    const Text &t = v.segment[i];
    // An empty path gets no slot, since viewOf supplies an empty one when the bit is missing. An
    // empty query or fragment is stored, because being present but empty differs from being
    // absent.
    if (!t.present() || (i == 2 && t.empty())) continue;
    plan.present[i] = true;
    ++plan.slots;
    size_t u8Bytes, u16Bytes;
    if (t.u16 != nullptr) {
      Ustring_calculateUtf8AndUnicodeSizes(t.u16, &u8Bytes, &u16Bytes);
      // UTF-8 would turn an unpaired surrogate into U+FFFD; such a segment stays UTF-16 so that the
      // packed copy still holds the same text.
      if (u8Bytes < u16Bytes && hasUnpairedSurrogate(t.u16)) u8Bytes = u16Bytes;
    } else {
      u8Bytes = std::strlen(t.u8) + 1;
      u16Bytes = 2 * Ustring_getLengthOfUtf8AsUnicode(t.u8);
    }
    // The comparison must stay strict: the surrogate case above forces UTF-16 by making both sizes
    // equal. Plain ASCII text goes to UTF-8, while a run of three-byte characters such as U+4E2D
    // stays in UTF-16.
    plan.utf8[i] = u8Bytes < u16Bytes;
    plan.bytes[i] = plan.utf8[i] ? u8Bytes : u16Bytes;
    plan.total += plan.bytes[i];
  }
  if (v.referer != nullptr) {
    ++plan.slots;
    plan.refererBytes = std::strlen(v.referer) + 1;
  }
  if (v.headers != nullptr) {
    ++plan.slots;
    plan.headerBytes = std::strlen(v.headers) + 1;
  }
  // One slot for the pointer to the body and one holding its length as a plain number.
  if (v.body != nullptr) plan.slots += 2;
  for (const Url_FileData *f = v.fileData; f != nullptr; f = f->next) {
    ++plan.fileNodes;
    plan.fileNameBytes += 2 * (ustrlen(f->name) + 1);
  }
  // With 8-byte pointers, a URL viewed as UTF-8 with authority "b.c" and path "/a" needs 8 + 2 * 8
  // + 4 + 3 = 31 bytes. No padding is counted, because Url_pack orders the data so that none is
  // needed.
  plan.total += plan.slots * kSlot + plan.refererBytes + plan.headerBytes + (v.body != nullptr ? v.bodyLength : 0) +
                plan.fileNodes * sizeof(Url_FileData) + plan.fileNameBytes;
  return plan;
}

// Reads one slot and moves the offset on, so calls have to follow the order in which Url_pack
// stored the slots.
const void *loadSlot(const unsigned char *base, size_t *offset) {
  const void *p;
  std::memcpy(&p, base + *offset, kSlot);
  *offset += kSlot;
  return p;
}

void storeSlot(unsigned char *base, size_t *offset, const void *p) {
  std::memcpy(base + *offset, &p, kSlot);
  *offset += kSlot;
}

}  // namespace

// The view borrows: its pointers lead into the URL or its block and hold only while that stays
// unchanged. Flags and hash key can be read before the form is known because both forms begin with
// them.
View viewOf(const Url *url) {
  View v;
  v.flags = url->flags;
  v.hashKey = url->hashKey;
  v.scheme = schemeOf(url->flags);
  if (!isPacked(url)) {
    v.archive = url->archiveInfo;
    if (v.scheme == Url_Scheme_Other) v.segment[0].u16 = url->schemeText;
    v.segment[1].u16 = url->authority;
    // Readers may use the path without a NULL test, even after Url_clearElements ran out of
    // memory.
    v.segment[2].u16 = url->path != nullptr ? url->path : u"";
    v.segment[3].u16 = url->query;
    v.segment[4].u16 = url->fragment;
    v.referer = url->referer;
    v.headers = url->headers;
    // A body of zero length is shown as absent, so neither a copy nor a packed block carries it.
    if (url->requestBody != nullptr && url->requestBodyLength != 0) {
      v.body = url->requestBody;
      v.bodyLength = url->requestBodyLength;
    }
    v.fileData = url->fileData;
    v.identifier = url->identifier;
    return v;
  }
  const auto *base = reinterpret_cast<const unsigned char *>(url);
  // Slots have no fixed places; each set bit uses up the next one. With 8-byte pointers, authority
  // and path alone lie at 8 and 16, but an archive in front moves them to 16 and 24.
  size_t offset = 8;
  if (v.flags & kPackedArchive) v.archive = static_cast<Url_ArchiveInfo *>(const_cast<void *>(loadSlot(base, &offset)));
  for (int i = 0; i < 5; ++i) {
    if (!(v.flags & kPackedSegmentBit[i])) continue;
    const void *p = loadSlot(base, &offset);
    if (v.flags & kPackedUtf8Bit[i]) {
      v.segment[i].u8 = static_cast<const char *>(p);
    } else {
      v.segment[i].u16 = static_cast<const char16_t *>(p);
    }
  }
  // Hidden only after its slot was read, so that the offset has already moved past it.
  if (v.scheme != Url_Scheme_Other) v.segment[0] = Text{};
  if (!v.segment[2].present()) v.segment[2].u16 = u"";
  if (v.flags & kPackedReferer) v.referer = static_cast<const char *>(loadSlot(base, &offset));
  if (v.flags & kPackedHeaders) v.headers = static_cast<const char *>(loadSlot(base, &offset));
  if (v.flags & kPackedBody) {
    v.body = static_cast<const uint8_t *>(loadSlot(base, &offset));
    // This slot is the length itself, not an address to follow.
    v.bodyLength = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loadSlot(base, &offset)));
  }
  // File data has no slot: its first node starts where the last slot ends, so this must come after
  // all other slots are read.
  if (v.flags & kPackedFileData) v.fileData = reinterpret_cast<const Url_FileData *>(base + offset);
  return v;
}

}  // namespace url_internal

using namespace url_internal;

size_t Url_getPackedSize(const Url *url) {
  if (url == nullptr) return 0;
  return planOf(viewOf(url)).total;
}

// Layout after the slots: the file-data nodes end to end (so that each stays aligned), their names, the
// UTF-16 segments, the UTF-8 segments, the referer, the header block and the body.
Url *Url_pack(void *dst, const Url *url) {
  // dst needs room for Url_getPackedSize(url) bytes and pointer alignment. The slots and node
  // links will hold absolute addresses within it, so the finished block cannot be moved by copying
  // its bytes.
  if (dst == nullptr || url == nullptr) return nullptr;
  View v = viewOf(url);
  Plan plan = planOf(v);
  auto *base = static_cast<unsigned char *>(dst);

  // Presence and encoding bits are worked out afresh from the plan, as those of a packed source
  // describe that block's own layout.
  uint32_t flags = (v.flags & kPackedKeptFlags) | Url_Flag_Packed;
  if (v.archive != nullptr) flags |= kPackedArchive;
  for (int i = 0; i < 5; ++i) {
    if (plan.present[i]) flags |= kPackedSegmentBit[i];
    if (plan.present[i] && plan.utf8[i]) flags |= kPackedUtf8Bit[i];
  }
  if (v.referer != nullptr) flags |= kPackedReferer;
  if (v.headers != nullptr) flags |= kPackedHeaders;
  if (v.body != nullptr) flags |= kPackedBody;
  if (plan.fileNodes != 0) flags |= kPackedFileData;
  std::memcpy(base, &flags, 4);
  std::memcpy(base + 4, &v.hashKey, 4);

  // take hands out consecutive byte ranges after the slots, so the order of its calls below is the
  // layout of the block.
  size_t data = 8 + plan.slots * kSlot;
  auto take = [&data](size_t n) {
    size_t at = data;
    data += n;
    return at;
  };

  // File data first: the readers find the first node where the slots end.
  size_t nodeAt = take(plan.fileNodes * sizeof(Url_FileData));
  size_t nameAt = take(plan.fileNameBytes);
  for (const Url_FileData *f = v.fileData; f != nullptr; f = f->next) {
    Url_FileData node{};
    size_t nameBytes = 2 * (ustrlen(f->name) + 1);
    // Name and next must point into the new block; the source's pointers would tie it to the life
    // of the source URL.
    node.name = reinterpret_cast<char16_t *>(base + nameAt);
    if (f->name != nullptr) {
      std::memcpy(base + nameAt, f->name, nameBytes);
    } else {
      std::memset(base + nameAt, 0, nameBytes);
    }
    node.offset = f->offset;
    node.next = f->next != nullptr ? reinterpret_cast<Url_FileData *>(base + nodeAt + sizeof(Url_FileData)) : nullptr;
    std::memcpy(base + nodeAt, &node, sizeof(node));
    nodeAt += sizeof(Url_FileData);
    nameAt += nameBytes;
  }

  size_t segmentAt[5] = {};
  // The first pass places UTF-16 segments and the second UTF-8 ones. Everything before the first
  // pass has an even size, so UTF-16 text lands on even offsets; a UTF-8 "/a" takes 3 bytes and
  // would put whatever follows it on an odd one.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 5; ++i) {
      if (!plan.present[i] || plan.utf8[i] != (pass == 1)) continue;
      segmentAt[i] = take(plan.bytes[i]);
      const Text &t = v.segment[i];
      if (plan.utf8[i]) {
        if (t.u16 != nullptr) {
          Ustring_copyUnicodeToUtf8(reinterpret_cast<char *>(base + segmentAt[i]), t.u16);
        } else {
          std::memcpy(base + segmentAt[i], t.u8, plan.bytes[i]);
        }
      } else if (t.u16 != nullptr) {
        std::memcpy(base + segmentAt[i], t.u16, plan.bytes[i]);
      } else {
        // A UTF-8 source is widened when UTF-8 would not be the smaller form.
        Ustring_copyUtf8ToUnicode(reinterpret_cast<char16_t *>(base + segmentAt[i]), t.u8);
      }
    }
  }
  size_t refererAt = take(plan.refererBytes);
  if (v.referer != nullptr) std::memcpy(base + refererAt, v.referer, plan.refererBytes);
  size_t headerAt = take(plan.headerBytes);
  if (v.headers != nullptr) std::memcpy(base + headerAt, v.headers, plan.headerBytes);
  // The body is copied as raw bytes without a terminator, so its length slot is the only record of
  // where it ends.
  size_t bodyAt = take(v.body != nullptr ? v.bodyLength : 0);
  if (v.body != nullptr) std::memcpy(base + bodyAt, v.body, v.bodyLength);

  // The slots are filled last, once each data offset is known, in exactly the order viewOf reads
  // them: archive, segments, referer, headers, body, body length.
  size_t offset = 8;
  if (v.archive != nullptr) {
    // The block holds a reference of its own, which Url_destroy or Url_clearElements gives back;
    // the source keeps its own.
    retainArchive(v.archive);
    storeSlot(base, &offset, v.archive);
  }
  for (int i = 0; i < 5; ++i) {
    if (plan.present[i]) storeSlot(base, &offset, base + segmentAt[i]);
  }
  if (v.referer != nullptr) storeSlot(base, &offset, base + refererAt);
  if (v.headers != nullptr) storeSlot(base, &offset, base + headerAt);
  if (v.body != nullptr) {
    storeSlot(base, &offset, base + bodyAt);
    storeSlot(base, &offset, reinterpret_cast<const void *>(static_cast<uintptr_t>(v.bodyLength)));
  }
  return static_cast<Url *>(dst);
}

Url *Url_copyPacked(const Url *url) {
  if (url == nullptr) return nullptr;
  size_t size = Url_getPackedSize(url);
  void *block = Pal_Mem_malloc(size);
  // Nothing has been retained yet, so failing here leaves the archive count alone. A block that is
  // returned is released with Url_destroy.
  if (block == nullptr) return nullptr;
  return Url_pack(block, url);
}
