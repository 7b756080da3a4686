// The mutator of the fuzz targets whose inputs are ZIP packages: one member's bytes are mutated by
// libFuzzer's own mutator and the archive is written again with stored members and true checksums, so that
// mutations reach the parts' XML instead of stopping at a checksum or a broken deflate stream. Inputs that
// are no ZIP, and a share of the others, are mutated as raw bytes, so that the archive itself is fuzzed too.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stored_zip.h"

// libFuzzer's mutator; absent outside a libFuzzer build, where no mutator runs.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize) __attribute__((weak));

namespace qz_fuzz {

namespace package_detail {

using Members = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// A ZIP comment is at most this long, which bounds the search for the end record.
constexpr size_t kMostCommentBytes = 0xFFFF;
// Every stored member costs its name twice and these fixed bytes in the archive storedZip writes.
constexpr size_t kStoredMemberOverhead = kLocalSize + kCentralSize;

inline uint32_t get16(const uint8_t *p) { return p[0] | (p[1] << 8); }
inline uint32_t get32(const uint8_t *p) { return get16(p) | (get16(p + 2) << 16); }

// A raw deflate stream inflated whole into at most most bytes; false when it does not end within them.
inline bool inflateMember(const uint8_t *data, size_t size, size_t most, std::string *out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  out->assign(most, '\0');
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef *>(out->data());
  z.avail_out = static_cast<uInt>(most);
  int status = inflate(&z, Z_FINISH);
  out->resize(most - z.avail_out);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// The members of a ZIP archive through its central directory, each member's data no larger than most
// bytes; false for anything this cannot read, which is then mutated as raw bytes.
inline bool readZip(const uint8_t *data, size_t size, size_t most, Members *members) {
  if (size < kEndSize) return false;
  size_t end = size - kEndSize;
  size_t stop = end > kMostCommentBytes ? end - kMostCommentBytes : 0;
  while (get32(data + end) != kEndSignature) {
    if (end == stop) return false;
    --end;
  }
  size_t count = get16(data + end + 10);
  size_t at = get32(data + end + 16);
  for (size_t i = 0; i < count; ++i) {
    if (at > end || end - at < kCentralSize || get32(data + at) != kCentralSignature) return false;
    const uint8_t *c = data + at;
    uint32_t method = get16(c + 10), packed = get32(c + 20), unpacked = get32(c + 24);
    size_t nameLength = get16(c + 28), local = get32(c + 42);
    size_t next = at + kCentralSize + nameLength + get16(c + 30) + get16(c + 32);
    if (next > end || local > size || size - local < kLocalSize || get32(data + local) != kLocalSignature) return false;
    size_t start = local + kLocalSize + get16(data + local + 26) + get16(data + local + 28);
    if (start > size || size - start < packed) return false;
    std::string name(reinterpret_cast<const char *>(c + kCentralSize), nameLength);
    std::string bytes;
    if (method == 0) {
      if (packed > most) return false;
      bytes.assign(reinterpret_cast<const char *>(data + start), packed);
    } else if (method != 8 || !inflateMember(data + start, packed, std::min<size_t>(most, unpacked), &bytes)) {
      return false;
    }
    members->emplace_back(std::move(name), std::move(bytes));
    at = next;
  }
  return !members->empty();
}

inline size_t storedSize(const Members &members) {
  size_t size = kEndSize;
  for (const auto &[name, bytes] : members) size += kStoredMemberOverhead + 2 * name.size() + bytes.size();
  return size;
}

// The string mutated in place by libFuzzer's mutator, growing to at most most bytes; an empty one starts
// from one byte, as the mutator needs something to work on.
inline void mutateString(std::string *s, size_t most) {
  if (s->empty()) s->assign(1, ' ');
  size_t size = s->size();
  s->resize(std::max(most, size) + 1);
  size = LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(s->data()), size, std::max(most, size));
  s->resize(size);
}

}  // namespace package_detail

// What a libFuzzer custom mutator of a package target returns: the new size of the input in data.
inline size_t mutatePackage(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  using namespace package_detail;
  std::minstd_rand random(seed);
  Members members;
  // One mutation in eight works on the archive's own bytes.
  if (random() % 8 == 0 || !readZip(data, size, maxSize, &members)) return LLVMFuzzerMutate(data, size, maxSize);
  size_t overhead = storedSize(members);
  if (overhead > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  // Half the time the member is chosen by its size, so that the large parts that hold the content are
  // mutated more often than the small ones that name them.
  size_t index = random() % members.size();
  if (random() % 2 == 0) {
    size_t total = 0;
    for (const auto &member : members) total += member.second.size() + 1;
    size_t pick = random() % total;
    for (index = 0; pick > members[index].second.size(); ++index) pick -= members[index].second.size() + 1;
  }
  auto &[name, bytes] = members[index];
  size_t room = maxSize - overhead;
  switch (random() % 16) {
    case 0:
      // A part under another name, which relationships and manifests may no longer find.
      mutateString(&name, std::min<size_t>(name.size() + room / 2, 0xFFFF));
      break;
    case 1:
      if (members.size() > 1) {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(index));
      } else if (room >= storedSize({members[index]}) - kEndSize) {
        members.push_back(members[index]);
      }
      break;
    default:
      mutateString(&bytes, bytes.size() + room);
      break;
  }
  std::string out = storedZip(members);
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace qz_fuzz
