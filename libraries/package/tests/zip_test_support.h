// Shared helpers of the ZIP tests: a context with the disk file system, the encoding layer and a
// properties set, a private temporary directory, an archive builder whose every field can be set or
// broken, and helpers that open archives and read members whole.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "text/utf8.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace zip_test {

using Bytes = std::string;

using qz_test::readFile;
using qz_test::utf16;
using qz_test::utf8;
using qz_test::writeFile;

inline void put16(Bytes &b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(Bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void set16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void set32(Bytes &b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}
inline uint32_t get16(const Bytes &b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
inline uint32_t get32(const Bytes &b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

inline uint32_t crcOf(const Bytes &data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate data of the whole input, as ZIP members hold it.
inline Bytes rawDeflate(const Bytes &data, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text that compresses but not to nothing.
inline Bytes sampleText(size_t size, int seed = 0) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "line " + std::to_string(i * 7 + seed) + " of member text\n";
  s.resize(size);
  return s;
}

// One member of a built archive. Every field the writer of the archive would set can be overridden.
struct Member {
  Bytes name;
  Bytes data;  // uncompressed
  uint16_t method = 8;
  uint16_t flags = 0;
  uint8_t host = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  Bytes extra;
  Bytes comment;
  // Overrides; the natural values when unset.
  bool setCrc = false;
  uint32_t crc = 0;
  bool setCompressedSize = false;
  uint32_t compressedSize = 0;
  bool setSize = false;
  uint32_t size = 0;
  bool setPayload = false;
  Bytes payload;  // the bytes stored after the local header
};

// Positions of the records of a built archive, for tests that break one field.
struct Layout {
  std::vector<size_t> localHeaders;
  std::vector<size_t> centralRecords;
  size_t centralStart = 0;
  size_t endRecord = 0;
};

struct Archive {
  std::vector<Member> members;
  Bytes prefix;   // bytes before the archive; offsets count from the archive's start
  Bytes comment;  // the archive comment
  Bytes trailer;  // bytes after the end record and its comment
  // Overrides of the end record.
  bool setCount = false;
  uint16_t count = 0;

  Bytes build(Layout *layout = nullptr) const {
    Bytes out;
    Layout l;
    std::vector<Bytes> payloads;
    for (const Member &m : members) {
      Bytes payload = m.setPayload ? m.payload : m.method == 8 ? rawDeflate(m.data) : m.data;
      l.localHeaders.push_back(out.size());
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, m.flags);
      put16(out, m.method);
      put16(out, m.time);
      put16(out, m.date);
      put32(out, m.setCrc ? m.crc : crcOf(m.data));
      put32(out, m.setCompressedSize ? m.compressedSize : static_cast<uint32_t>(payload.size()));
      put32(out, m.setSize ? m.size : static_cast<uint32_t>(m.data.size()));
      put16(out, static_cast<uint32_t>(m.name.size()));
      put16(out, 0);
      out += m.name;
      out += payload;
      payloads.push_back(payload);
    }
    l.centralStart = out.size();
    for (size_t i = 0; i < members.size(); ++i) {
      const Member &m = members[i];
      l.centralRecords.push_back(out.size());
      put32(out, 0x02014b50);
      out.push_back(0x14);
      out.push_back(static_cast<char>(m.host));
      put16(out, 20);
      put16(out, m.flags);
      put16(out, m.method);
      put16(out, m.time);
      put16(out, m.date);
      put32(out, m.setCrc ? m.crc : crcOf(m.data));
      put32(out, m.setCompressedSize ? m.compressedSize : static_cast<uint32_t>(payloads[i].size()));
      put32(out, m.setSize ? m.size : static_cast<uint32_t>(m.data.size()));
      put16(out, static_cast<uint32_t>(m.name.size()));
      put16(out, static_cast<uint32_t>(m.extra.size()));
      put16(out, static_cast<uint32_t>(m.comment.size()));
      put16(out, 0);
      put16(out, 0);
      put32(out, 0);
      put32(out, static_cast<uint32_t>(l.localHeaders[i]));
      out += m.name;
      out += m.extra;
      out += m.comment;
    }
    l.endRecord = out.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    uint32_t n = setCount ? count : static_cast<uint32_t>(members.size());
    put16(out, n);
    put16(out, n);
    put32(out, static_cast<uint32_t>(l.endRecord - l.centralStart));
    put32(out, static_cast<uint32_t>(l.centralStart));
    put16(out, static_cast<uint32_t>(comment.size()));
    out += comment;
    out += trailer;
    if (!prefix.empty()) {
      out = prefix + out;
      for (size_t &p : l.localHeaders) p += prefix.size();
      for (size_t &p : l.centralRecords) p += prefix.size();
      l.centralStart += prefix.size();
      l.endRecord += prefix.size();
    }
    if (layout != nullptr) *layout = l;
    return out;
  }
};

inline Member stored(const std::string &name, const Bytes &data) {
  Member m;
  m.name = name;
  m.data = data;
  m.method = 0;
  return m;
}
inline Member deflated(const std::string &name, const Bytes &data) {
  Member m;
  m.name = name;
  m.data = data;
  m.method = 8;
  return m;
}

// The shared engine fixture with the encoding layer, a properties set and the ZIP module.
class ZipTest : public qz_test::EngineTest {
 protected:
  ZipTest() : qz_test::EngineTest("qzzip") {}
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"ziptests");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Zip_initialise(), 0);
  }
  void TearDown() override {
    Zip_finalise();
    if (ctx_ != nullptr) {
      Pal_Properties_finalise(ctx_, ctx_->properties);
      Uconv_finalise(ctx_);
    }
    qz_test::EngineTest::TearDown();
  }

  // Opens bytes as an archive: the result of Zip_File_open, with the handle in *zf on success. Each call
  // gets a file of its own: rewriting one file in place makes the file system flush it every time.
  long openBytes(const Bytes &bytes, File **file, Zip_File **zf) {
    *zf = nullptr;
    *file = fileWith(bytes, "archive" + std::to_string(++files_) + ".zip");
    if (*file == nullptr) return -1;
    return Zip_File_open(ctx_, *file, zf);
  }

  // Reads a member whole through a buffer of the given size; the first error ends it.
  static long readAll(Zip_Zipped_File *m, Bytes *out, size_t chunk = 4096) {
    out->clear();
    std::vector<char> buffer(chunk);
    for (;;) {
      size_t got = 0;
      long err = Zip_Zipped_File_read(m, buffer.data(), buffer.size(), &got);
      out->append(buffer.data(), got);
      if (err != 0) return err;
      if (got == 0) return 0;
    }
  }

  // Opens the named member and reads it whole; returns the first error.
  static long readMember(Zip_File *zf, const std::string &name, Bytes *out, size_t chunk = 4096) {
    out->clear();
    Zip_Zipped_File *m = nullptr;
    std::u16string wide = utf16(name);
    long err = Zip_Zipped_File_open(zf, wide.c_str(), &m);
    if (err != 0) return err;
    err = readAll(m, out, chunk);
    long closeErr = Zip_Zipped_File_close(m);
    return err != 0 ? err : closeErr;
  }

  // Names of the entries in directory order.
  static std::vector<std::string> listNames(Zip_File *zf) {
    std::vector<std::string> names;
    Zip_File_rewindDir(zf);
    for (;;) {
      const Zip_Entry *e = nullptr;
      if (Zip_File_readDir(zf, &e) != 0 || e == nullptr) break;
      names.push_back(utf8(Zip_File_getEntryName(e)));
    }
    return names;
  }

  int files_ = 0;
};

using qz_test::haveCommand;
using qz_test::runCommand;

// CRC-32 and Adler-32 of the bytes together: the member fingerprint the listing script prints too.
inline uint64_t fingerprint(const Bytes &data) {
  const auto *p = reinterpret_cast<const Bytef *>(data.data());
  auto n = static_cast<uInt>(data.size());
  return uint64_t{static_cast<uint32_t>(crc32(0, p, n))} << 32 | static_cast<uint32_t>(adler32(1, p, n));
}

// The interpreter behind "python3", found once: version managers put a slow launcher in front of it.
inline const std::string &python() {
  static const std::string path = [] {
    int status = 0;
    std::string out = runCommand("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", &status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return status == 0 && !out.empty() ? "'" + out + "'" : std::string("python3");
  }();
  return path;
}

// What the listing script says of one archive.
struct Expected {
  bool refused = false;
  std::vector<std::string> entries;            // names in directory order
  std::map<std::string, std::string> members;  // name: "<size> <fingerprint>" or "bad"
};

inline std::string unhex(const std::string &hex) {
  if (hex == "-") return "";
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Runs the listing script over the paths and parses what it prints.
inline std::map<std::string, Expected> pythonListing(const std::vector<std::string> &paths, std::string *problem) {
  std::map<std::string, Expected> result;
  qz_test::TempDir scratch("qzzip-list");
  std::string list = scratch.path() + "/list";
  {
    std::ofstream f(list);
    for (const std::string &p : paths) f << p << "\n";
  }
  int status = 0;
  std::string out = runCommand(
      python() + " '" + qz_test::sourceDir() + "/libraries/package/tests/zip_listing.py' < '" + list + "'", &status);
  if (status != 0) {
    *problem = "the listing script failed with status " + std::to_string(status);
    return result;
  }
  std::istringstream in(out);
  std::string line;
  Expected *current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "archive") {
      current = &result[line.substr(8)];
    } else if (current == nullptr) {
      continue;
    } else if (kind == "refused") {
      current->refused = true;
    } else if (kind == "entry") {
      std::string hex;
      words >> hex;
      current->entries.push_back(unhex(hex));
    } else if (kind == "member") {
      std::string size, print, hex;
      words >> size >> print >> hex;
      current->members[unhex(hex)] = size + " " + print;
    } else if (kind == "bad") {
      std::string hex;
      words >> hex;
      current->members[unhex(hex)] = "bad";
    }
  }
  return result;
}

}  // namespace zip_test
