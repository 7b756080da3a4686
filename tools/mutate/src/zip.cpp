// The mutator's own small ZIP reader and writer over zlib: one disk, 32-bit sizes, stored and deflated
// members.
#include <zlib.h>

#include <cstring>

#include "mutate/binary.h"
#include "mutate/mutate.h"

namespace qz_mutate {

namespace {

// A corpus file is trusted to be sane, but its members are still not inflated past this.
constexpr size_t kMostInflatedBytes = size_t{512} << 20;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralRecordBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;

bool inflateRaw(std::string_view in, size_t expected, std::string *out) {
  if (expected > kMostInflatedBytes) return false;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  out->assign(expected, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef *>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == expected;
}

}  // namespace

bool inflateRawStream(std::string_view in, std::string *out, size_t most) {
  out->clear();
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK && out->size() <= most) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out->append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && out->size() <= most;
}

std::string deflateRawStream(std::string_view in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

bool readZip(std::string_view a, std::vector<Member> *members) {
  members->clear();
  if (a.size() < kEndRecordBytes) return false;
  size_t end = std::string_view::npos;
  size_t lowest = a.size() > kEndRecordBytes + 0xFFFF ? a.size() - kEndRecordBytes - 0xFFFF : 0;
  for (size_t at = a.size() - kEndRecordBytes + 1; at-- > lowest;)
    if (get32(a, at) == kEndSignature) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) return false;
  uint32_t count = get16(a, end + 10);
  size_t at = get32(a, end + 16);
  for (uint32_t i = 0; i < count; i++) {
    if (at + kCentralRecordBytes > a.size() || get32(a, at) != kCentralSignature) return false;
    uint32_t method = get16(a, at + 10);
    size_t packed = get32(a, at + 20), size = get32(a, at + 24);
    size_t nameLength = get16(a, at + 28), extra = get16(a, at + 30), comment = get16(a, at + 32);
    size_t local = get32(a, at + 42);
    if (at + kCentralRecordBytes + nameLength > a.size()) return false;
    Member m;
    m.name.assign(a.substr(at + kCentralRecordBytes, nameLength));
    at += kCentralRecordBytes + nameLength + extra + comment;
    if (local + kLocalHeaderBytes > a.size() || get32(a, local) != kLocalSignature) return false;
    size_t data = local + kLocalHeaderBytes + get16(a, local + 26) + get16(a, local + 28);
    if (data > a.size() || packed > a.size() - data) return false;
    std::string_view bytes = a.substr(data, packed);
    if (method == 0) {
      if (packed != size) return false;
      m.data.assign(bytes);
    } else if (method != 8 || !inflateRaw(bytes, size, &m.data)) {
      return false;
    }
    members->push_back(std::move(m));
  }
  return true;
}

std::string writeZip(const std::vector<Member> &members, bool deflate) {
  std::string out, central;
  for (const Member &m : members) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(m.data.data()),
                                               static_cast<uInt>(m.data.size())));
    std::string packed = deflate ? deflateRawStream(m.data) : std::string();
    bool deflated = deflate && (!packed.empty() || m.data.empty());
    const std::string &body = deflated ? packed : m.data;
    uint32_t method = deflated ? 8 : 0;
    for (std::string *record : {&out, &central}) {
      bool isCentral = record == &central;
      put32(*record, isCentral ? kCentralSignature : kLocalSignature);
      if (isCentral) put16(*record, 20);
      put16(*record, 20);
      put16(*record, 0);
      put16(*record, method);
      put32(*record, 0);
      put32(*record, crc);
      put32(*record, static_cast<uint32_t>(body.size()));
      put32(*record, static_cast<uint32_t>(m.data.size()));
      put16(*record, static_cast<uint32_t>(m.name.size()));
      put16(*record, 0);
      if (isCentral) {
        put16(*record, 0);
        put16(*record, 0);
        put16(*record, 0);
        put32(*record, 0);
        put32(*record, offset);
      }
      *record += m.name;
    }
    out += body;
  }
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

}  // namespace qz_mutate
