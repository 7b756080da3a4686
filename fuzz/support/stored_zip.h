// A ZIP archive of stored members, for fuzz targets that wrap their input in a small package.
#pragma once

#include "compress/zlib_glue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz_fuzz {

namespace zip_detail {

// Appends the low byte first, as ZIP fields are little-endian; bits above the lowest 16 are
// dropped, so 0x12345 goes out as 45 23.
inline void put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first: 0x04034b50 becomes the bytes 50 4B 03 04, which start with "PK".
inline void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace zip_detail

// A ZIP archive of stored members.
inline std::string storedZip(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out, central;
  for (const auto &[name, data] : members) {
    // Taken before the local header is appended, because the central entry has to point at that
    // header's signature, not at the data.
    auto offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Zlib_crc32(Zlib_crc32(0, nullptr, 0), reinterpret_cast<const unsigned char *>(data.data()),
                              data.size());
    auto size = static_cast<uint32_t>(data.size());
    zip_detail::put32(out, 0x04034b50);
    zip_detail::put16(out, 20);
    zip_detail::put16(out, 0);
    // Method 0 means stored, which is why the packed and unpacked sizes below are the same number.
    zip_detail::put16(out, 0);
    zip_detail::put32(out, 0);
    zip_detail::put32(out, crc);
    zip_detail::put32(out, size);
    zip_detail::put32(out, size);
    zip_detail::put16(out, static_cast<uint32_t>(name.size()));
    zip_detail::put16(out, 0);
    out += name;
    out += data;
    zip_detail::put32(central, 0x02014b50);
    zip_detail::put16(central, 20);
    zip_detail::put16(central, 20);
    zip_detail::put16(central, 0);
    zip_detail::put16(central, 0);
    zip_detail::put32(central, 0);
    zip_detail::put32(central, crc);
    zip_detail::put32(central, size);
    zip_detail::put32(central, size);
    zip_detail::put16(central, static_cast<uint32_t>(name.size()));
    // Extra length, comment length, disk number and internal attributes; readZip adds the first
    // two to find the next entry.
    for (int i = 0; i < 4; i++) zip_detail::put16(central, 0);
    zip_detail::put32(central, 0);
    zip_detail::put32(central, offset);
    central += name;
  }
  // Must be read before the directory is appended. One member "a" of 3 bytes gives 30 + 1 + 3 =
  // 34, and a whole archive of 34 + 47 + 22 = 103 bytes, as storedSize computes.
  auto centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  zip_detail::put32(out, 0x06054b50);
  zip_detail::put16(out, 0);
  zip_detail::put16(out, 0);
  // Entries on this disk, then in total: equal in a single-disk archive.
  zip_detail::put16(out, static_cast<uint32_t>(members.size()));
  zip_detail::put16(out, static_cast<uint32_t>(members.size()));
  zip_detail::put32(out, static_cast<uint32_t>(central.size()));
  zip_detail::put32(out, centralOffset);
  zip_detail::put16(out, 0);
  return out;
}

// The content types of a package whose parts are all XML.
inline constexpr const char *kXmlContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/></Types>";

// A package of XML parts: the members, after the content types that say so.
inline std::string xmlPackage(std::vector<std::pair<std::string, std::string>> members) {
  // The vector is a by-value copy, so the caller's list stays without this entry.
  members.insert(members.begin(), {"[Content_Types].xml", kXmlContentTypes});
  return storedZip(members);
}

}  // namespace qz_fuzz
