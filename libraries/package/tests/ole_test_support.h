// Shared helpers of the compound-file tests: a context with the disk file system and a private directory,
// a builder of compound-file images laid out independently of the writer, listings of documents as the
// reader sees them, and the olefile listing script run by the system's Python.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "compress/zlib_glue.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "ole_internal.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "tools_on_path.h"
#include "url/url.h"

namespace ole_test {

// Replaces the file rather than truncating it, which some file systems follow with a flush at close.
using qz_test::readFile;
using qz_test::writeFile;

inline std::string patterned(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

inline uint32_t crcOf(const std::string &bytes) {
  return Zlib_crc32(Zlib_crc32(0, nullptr, 0), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

inline void put16(std::string &b, size_t at, uint16_t v, bool be = false) {
  b[at + (be ? 1 : 0)] = char(v & 0xFF);
  b[at + (be ? 0 : 1)] = char(v >> 8);
}
inline void put32(std::string &b, size_t at, uint32_t v, bool be = false) {
  for (int i = 0; i < 4; ++i) b[at + (be ? 3 - i : i)] = char((v >> (8 * i)) & 0xFF);
}
inline uint32_t get32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}
inline uint16_t get16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// One directory entry of a built image; start and size are filled in from data unless given.
struct BuildEntry {
  std::u16string name;
  uint8_t type = Ole_Type_Stream;
  uint32_t left = Ole_Sector_Free, right = Ole_Sector_Free, child = Ole_Sector_Free;
  std::string data;
  bool keepStart = false;  // use start and size as given
  uint32_t start = Ole_Sector_End;
  uint32_t size = 0;
};

// Lays out an image (version 3 with 512-byte sectors unless told otherwise): regular streams, the mini
// stream, the mini FAT, the directory and then the FAT, each chain contiguous; where things landed is kept
// for patching. A version 4 header fills a whole sector.
struct Builder {
  bool bigEndian = false;
  uint16_t major = 3;
  uint16_t shift = 9;
  bool metaFirst = false;  // the FAT and the directory before the data, as most writers place them
  uint32_t cutoff = 4096;
  std::vector<BuildEntry> entries;
  // Layout after build().
  std::vector<uint32_t> fatSectors;
  uint32_t directoryStart = Ole_Sector_End, miniFatStart = Ole_Sector_End, miniStreamStart = Ole_Sector_End;
  uint32_t miniFatCount = 0;
  std::vector<uint32_t> links;
  std::vector<std::string> sectors;
  uint32_t base = 0;  // number of the first sector in sectors

  uint32_t sectorSize() const { return uint32_t(1) << shift; }
  uint32_t perTable() const { return sectorSize() / 4; }
  size_t headerSize() const { return major == 4 && sectorSize() > 512 ? sectorSize() : 512; }

  uint32_t putChain(const std::string &bytes) {
    if (bytes.empty()) return Ole_Sector_End;
    uint32_t first = base + uint32_t(sectors.size());
    size_t ss = sectorSize();
    size_t n = (bytes.size() + ss - 1) / ss;
    for (size_t i = 0; i < n; ++i) {
      std::string s = bytes.substr(i * ss, ss);
      s.resize(ss, '\0');
      sectors.push_back(s);
      links.push_back(i + 1 < n ? first + uint32_t(i) + 1 : Ole_Sector_End);
    }
    return first;
  }

  std::string linksBytes(const std::vector<uint32_t> &v) const {
    std::string b(v.size() * 4, '\0');
    for (size_t i = 0; i < v.size(); ++i) put32(b, 4 * i, v[i], bigEndian);
    return b;
  }

  std::string build() {
    if (!metaFirst) return layOut(0, 0);
    // A first pass counts the sectors; the second places the FAT and the directory ahead of them.
    layOut(0, 0);
    uint32_t perDir = sectorSize() / 128;
    uint32_t dirSectors = uint32_t((entries.size() + perDir - 1) / perDir);
    uint32_t total = uint32_t(sectors.size());
    uint32_t fatCount = 0;
    while ((total + fatCount + perTable() - 1) / perTable() > fatCount) ++fatCount;
    return layOut(fatCount, dirSectors);
  }

  // With reserved FAT and directory sectors, those come first and everything else follows them.
  std::string layOut(uint32_t reservedFat, uint32_t reservedDir) {
    sectors.clear();
    links.clear();
    fatSectors.clear();
    base = reservedFat + reservedDir;
    if (base != 0) links.assign(base, Ole_Sector_Free);
    std::string mini;
    std::vector<uint32_t> miniLinks;
    for (size_t i = 1; i < entries.size(); ++i) {
      BuildEntry &e = entries[i];
      if (e.keepStart || e.type != Ole_Type_Stream) continue;
      e.size = uint32_t(e.data.size());
      if (e.data.empty()) {
        e.start = Ole_Sector_End;
      } else if (e.data.size() >= cutoff) {
        e.start = putChain(e.data);
      } else {
        uint32_t first = uint32_t(mini.size() / 64);
        size_t n = (e.data.size() + 63) / 64;
        std::string padded = e.data;
        padded.resize(n * 64, '\0');
        mini += padded;
        for (size_t k = 0; k < n; ++k) miniLinks.push_back(k + 1 < n ? first + uint32_t(k) + 1 : Ole_Sector_End);
        e.start = first;
      }
    }
    BuildEntry &root = entries[0];
    if (!root.keepStart) {
      miniStreamStart = putChain(mini);
      root.start = miniStreamStart;
      root.size = uint32_t(mini.size());
    }
    if (!miniLinks.empty()) {
      miniLinks.resize((miniLinks.size() + perTable() - 1) / perTable() * perTable(), Ole_Sector_Free);
      miniFatStart = putChain(linksBytes(miniLinks));
      miniFatCount = uint32_t(miniLinks.size() / perTable());
    }
    std::string dir;
    for (const BuildEntry &e : entries) {
      std::string r(128, '\0');
      for (size_t k = 0; k < e.name.size() && k < 32; ++k) put16(r, 2 * k, e.name[k], bigEndian);
      put16(r, 64, uint16_t((e.name.size() + 1) * 2), bigEndian);
      r[66] = char(e.type);
      r[67] = 1;
      put32(r, 68, e.left, bigEndian);
      put32(r, 72, e.right, bigEndian);
      put32(r, 76, e.child, bigEndian);
      put32(r, 116, e.start, bigEndian);
      put32(r, 120, e.size, bigEndian);
      dir += r;
    }
    while (dir.size() % sectorSize() != 0) {
      std::string r(128, '\0');
      put32(r, 68, Ole_Sector_Free, bigEndian);
      put32(r, 72, Ole_Sector_Free, bigEndian);
      put32(r, 76, Ole_Sector_Free, bigEndian);
      dir += r;
    }
    std::vector<std::string> front;
    uint32_t fatCount = 0;
    if (base == 0) {
      directoryStart = putChain(dir);
      while ((sectors.size() + fatCount + perTable() - 1) / perTable() > fatCount) ++fatCount;
      for (uint32_t k = 0; k < fatCount; ++k) {
        fatSectors.push_back(uint32_t(sectors.size()));
        sectors.push_back(std::string(sectorSize(), '\0'));
        links.push_back(Ole_Sector_Fat);
      }
    } else {
      fatCount = reservedFat;
      for (uint32_t k = 0; k < fatCount; ++k) {
        fatSectors.push_back(k);
        links[k] = Ole_Sector_Fat;
      }
      directoryStart = fatCount;
      for (uint32_t k = 0; k < reservedDir; ++k)
        links[fatCount + k] = k + 1 < reservedDir ? fatCount + k + 1 : Ole_Sector_End;
      for (uint32_t k = 0; k < reservedDir; ++k) front.push_back(dir.substr(size_t(k) * sectorSize(), sectorSize()));
      std::vector<std::string> data = std::move(sectors);
      sectors.assign(fatCount, std::string(sectorSize(), '\0'));
      sectors.insert(sectors.end(), front.begin(), front.end());
      sectors.insert(sectors.end(), data.begin(), data.end());
    }
    std::vector<uint32_t> fat = links;
    uint32_t L = perTable();
    fat.resize(fatCount * L, Ole_Sector_Free);
    for (uint32_t k = 0; k < fatCount; ++k)
      sectors[fatSectors[k]] = linksBytes(std::vector<uint32_t>(fat.begin() + k * L, fat.begin() + k * L + L));
    std::string h(headerSize(), '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) h[i] = char(sig[i]);
    put16(h, 24, 0x3E, bigEndian);
    put16(h, 26, major, bigEndian);
    h[28] = char(bigEndian ? 0xFF : 0xFE);
    h[29] = char(bigEndian ? 0xFE : 0xFF);
    put16(h, 30, shift, bigEndian);
    put16(h, 32, 6, bigEndian);
    put32(h, 44, fatCount, bigEndian);
    put32(h, 48, directoryStart, bigEndian);
    put32(h, 56, cutoff, bigEndian);
    put32(h, 60, miniFatStart, bigEndian);
    put32(h, 64, miniFatCount, bigEndian);
    put32(h, 68, Ole_Sector_End, bigEndian);
    for (uint32_t i = 0; i < 109; ++i) put32(h, 76 + 4 * i, i < fatCount ? fatSectors[i] : Ole_Sector_Free, bigEndian);
    std::string out = h;
    for (const std::string &s : sectors) out += s;
    return out;
  }

  // File offsets of things to patch (little-endian images).
  size_t sectorOffset(uint32_t sector) const { return headerSize() + size_t(sector) * sectorSize(); }
  size_t fatEntryOffset(uint32_t sector) const {
    return sectorOffset(fatSectors[sector / perTable()]) + (sector % perTable()) * 4;
  }
  size_t directoryOffset(uint32_t index) const {
    uint32_t perDir = sectorSize() / 128;
    return sectorOffset(directoryStart + index / perDir) + (index % perDir) * 128;
  }
  size_t miniFatEntryOffset(uint32_t mini) const {
    return sectorOffset(miniFatStart + mini / perTable()) + (mini % perTable()) * 4;
  }
};

// A root with the given children as one right-leaning sibling chain.
inline Builder flatBuilder(const std::vector<std::pair<std::u16string, std::string>> &streams) {
  Builder b;
  BuildEntry root;
  root.name = u"Root Entry";
  root.type = Ole_Type_Root;
  root.child = streams.empty() ? Ole_Sector_Free : 1;
  b.entries.push_back(root);
  for (size_t i = 0; i < streams.size(); ++i) {
    BuildEntry e;
    e.name = streams[i].first;
    e.data = streams[i].second;
    if (i + 1 < streams.size()) e.right = uint32_t(i + 2);
    b.entries.push_back(e);
  }
  return b;
}

// The shared engine fixture, with compound files opened and created by path.
class OleTest : public qz_test::EngineTest {
 protected:
  OleTest() : qz_test::EngineTest("qzole") {}

  long openPath(const std::string &fullPath, Ole_docFile **doc) {
    Url *u = urlOf(fullPath);
    long err = Ole_docFile_open(u, doc, ctx_);
    Url_destroy(u);
    return err;
  }

  long openBytes(const std::string &bytes, Ole_docFile **doc, const std::string &name = "doc.bin") {
    writeFile(path(name), bytes);
    return openPath(path(name), doc);
  }

  long createPath(const std::string &fullPath, Ole_docFile **doc) {
    Url *u = urlOf(fullPath);
    long err = Ole_docFile_create(u, doc, ctx_);
    Url_destroy(u);
    return err;
  }
};

// Reads a whole stream; the error of the first failing read, or 0.
inline long readAll(Ole_docFile *doc, int32_t entry, std::string *out) {
  out->clear();
  Ole_stream *s = nullptr;
  long err = Ole_stream_open(doc, &s, entry);
  if (err != 0) return err;
  uint32_t size = Ole_stream_size(s);
  std::string bytes;
  char chunk[7000];
  while (bytes.size() < size) {
    uint32_t got = 0;
    uint32_t want = uint32_t(std::min<size_t>(sizeof chunk, size - bytes.size()));
    err = Ole_stream_readBlock(s, want, &got, chunk);
    bytes.append(chunk, got);
    if (err != 0 || got == 0) break;
  }
  Ole_stream_close(&s);
  *out = bytes;
  if (err == 0 && bytes.size() != size) err = -1;
  return err;
}

// A name as it appears in listings: printable ASCII as it is, anything else (and the separators) as \uXXXX,
// unpaired surrogates as U+FFFD.
inline std::string escapeName(const std::u16string &name) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
      out += buf;
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(name[++i]));
      out += buf;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '/') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
      out += buf;
    }
  }
  return out;
}

// What one file holds: storage paths, and for each stream its size and the CRC-32 of its bytes, or "BAD".
struct Listing {
  bool opened = false;
  long error = 0;
  std::map<std::string, int> storages;
  std::map<std::string, std::pair<uint32_t, std::string>> streams;
};

// The document as the reader lists it, walking every entry's parents up to the root.
inline Listing listDocument(Ole_docFile *doc) {
  Listing l;
  l.opened = true;
  for (Ole_ppsentry *e = doc->entries; e != nullptr; e = e->next) {
    if (e->index == 0) continue;
    std::string p = escapeName(std::u16string(e->name));
    int32_t parent = e->parent;
    bool orphan = false;
    for (int guard = 0; parent != 0; ++guard) {
      Ole_ppsentry *pe = nullptr;
      if (guard > 1000 || Ole_ppsentry_getPpsPointer(doc, parent, &pe) != 0) {
        orphan = true;
        break;
      }
      p = escapeName(std::u16string(pe->name)) + "/" + p;
      parent = pe->parent;
    }
    if (orphan) p = "?/" + p;
    if (e->type == Ole_Type_Stream) {
      std::string bytes;
      long err = readAll(doc, e->index, &bytes);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08x", crcOf(bytes));
      l.streams[p] = {e->size, err == 0 ? std::string(crc) : "BAD"};
    } else {
      l.storages[p] = 1;
    }
  }
  return l;
}

// The system's Python with olefile, or "" when there is none.
inline std::string olefilePython() {
  for (const std::string &candidate : package_test::programsOnPath("python3")) {
    std::string cmd = candidate + " -c 'import olefile' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return candidate;
  }
  return "";
}

// Runs the listing script over the files; one listing per file, keyed by the path given.
inline std::map<std::string, Listing> olefileListings(const std::string &python,
                                                      const std::vector<std::string> &files) {
  std::map<std::string, Listing> out;
  std::string listPath = (std::filesystem::temp_directory_path() / "qzole-list.XXXXXX").string();
  int fd = mkstemp(listPath.data());
  if (fd < 0) return out;
  close(fd);
  {
    std::ofstream f(listPath);
    for (const std::string &p : files) f << p << "\n";
  }
  std::string cmd = python + " " + qz_test::sourceDir() + "/libraries/package/tools/ole_listing.py < " + listPath;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  pclose(pipe);
  std::remove(listPath.c_str());
  Listing *current = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> f;
    size_t s = 0;
    for (;;) {
      size_t t = line.find('\t', s);
      f.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
      if (t == std::string::npos) break;
      s = t + 1;
    }
    if (f[0] == "F" && f.size() >= 3) {
      current = &out[f[1]];
      current->opened = f[2] == "OK";
    } else if (current != nullptr && f[0] == "T" && f.size() >= 2) {
      current->storages[f[1]] = 1;
    } else if (current != nullptr && f[0] == "S" && f.size() >= 4) {
      current->streams[f[1]] = {uint32_t(std::stoul(f[2])), f[3]};
    }
  }
  return out;
}

}  // namespace ole_test
