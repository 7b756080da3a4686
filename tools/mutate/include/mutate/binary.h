// Hostile copies of binary documents: compound files (DOC, XLS, PPT, HWP) changed in their own tables
// (sector chains, directory entries, header fields) and in the records of their streams (lengths, types,
// truncated bodies, numbers, repeats, nesting, the offsets and counts of the format's own tables), and other
// binary files (pictures) changed byte by byte. Each copy is the same for the same seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qz_mutate {

// ---- Little-endian fields ---------------------------------------------------------------------------------

uint32_t get16(std::string_view b, size_t at);
uint32_t get32(std::string_view b, size_t at);
void put16(std::string &b, uint32_t v);
void put32(std::string &b, uint32_t v);
void set16(std::string &b, size_t at, uint32_t v);
void set32(std::string &b, size_t at, uint32_t v);

// ---- Compound files ---------------------------------------------------------------------------------------

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr size_t kDirectoryEntryBytes = 128;
constexpr size_t kMiniStreamCutoff = 4096;

// One directory entry: its 128 bytes as they stand, its place in the tree as a path ("BodyText/Section0",
// "" for an entry no walk reaches) and, for a stream, its bytes.
struct CompoundEntry {
  std::string raw;
  std::string path;
  int type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
  std::string data;
};

// Where a compound file keeps its own tables, for the mutations that change them in place: the file
// offset of every FAT entry, mini FAT entry and directory entry, and each stream's chain of sectors.
struct CompoundLayout {
  uint32_t sectorBytes = 512;
  std::vector<uint32_t> fat;
  std::vector<size_t> fatEntryAt;
  std::vector<uint32_t> miniFat;
  std::vector<size_t> miniFatEntryAt;
  std::vector<size_t> entryAt;
  // Per entry: its chain in the FAT (big streams, the root's mini stream) or the mini FAT.
  std::vector<std::vector<uint32_t>> chains;
  std::vector<bool> inMini;
};

struct Compound {
  std::string header;  // the first 512 bytes
  std::vector<CompoundEntry> entries;
  CompoundLayout layout;
};

// A compound file read by the mutator's own reader (corpus files are sane, but chains and the tree walk are
// still bounded); false when the bytes are no compound file it takes.
bool readCompound(std::string_view file, Compound *out);
// The entries written again as a compound file of 512-byte sectors with streams under the cutoff in the mini
// stream, the directory in its order (so the tree links stay right), each entry's start and size set.
std::string writeCompound(const Compound &compound);
// The entry of a stream by its path, or -1.
int findEntry(const Compound &compound, std::string_view path);

// The format a compound file holds, by its streams.
enum class CompoundFormat { Other, Doc, Xls, Ppt, Hwp };
CompoundFormat compoundFormat(const Compound &compound);
const char *compoundFormatName(CompoundFormat format);

// The mutations of a compound file, in the order the mutants take them.
enum class BinaryKind {
  SectorChain,  // a FAT or mini FAT entry made a cycle, an early end, free or out of range
  Directory,    // a directory entry's size, start, links, type or name length
  Header,       // a header field (counts, first sectors, DIFAT, sector shift) or the file cut short
  Length,       // a record's length field
  Type,         // a record's type
  Cut,          // a record or a stream cut short
  Numbers,      // numbers in a record body at their extremes
  Repeat,       // a record repeated many times, or nested in copies of its containers
  Tables,       // the offsets and counts of the format's own tables
};
constexpr BinaryKind kBinaryKinds[] = {BinaryKind::SectorChain, BinaryKind::Directory, BinaryKind::Header,
                                       BinaryKind::Length,      BinaryKind::Type,      BinaryKind::Cut,
                                       BinaryKind::Numbers,     BinaryKind::Repeat,    BinaryKind::Tables};
const char *binaryKindName(BinaryKind kind);

// One mutation of a compound file of the given kind; *what says what it did, *format (when given) what the
// file holds. False when the bytes are no compound file.
bool mutateCompound(std::string_view file, BinaryKind kind, std::mt19937_64 &random, std::string *out,
                    std::string *what, CompoundFormat *format = nullptr);

// ---- Records of the formats' streams ----------------------------------------------------------------------

// One record as a scanner found it: where its header starts, the header's and the body's sizes, its type
// and its depth in the nesting of containers (or the record's own level field, for HWP).
struct BinaryRecord {
  size_t at;
  size_t headerBytes;
  size_t bodyBytes;
  uint32_t type;
  int depth;
  bool container;
  int parent;  // -1 at the top
};
// XLS workbook streams: 4-byte headers, flat.
std::vector<BinaryRecord> scanBiff(std::string_view stream);
// PPT streams and Office Art: 8-byte headers, version 0xF marking containers.
std::vector<BinaryRecord> scanOfficeArt(std::string_view stream, size_t from = 0, size_t to = SIZE_MAX);
// HWP record streams: 32-bit headers of tag, level and size, the size 0xFFF followed by a 32-bit size.
std::vector<BinaryRecord> scanHwp(std::string_view stream);

// HWP streams are raw deflate when the file header says so.
bool inflateRawStream(std::string_view in, std::string *out, size_t most);
std::string deflateRawStream(std::string_view in);

// ---- Other binary files -----------------------------------------------------------------------------------

// A picture or other binary file: cut short, bytes flipped, header fields at their extremes, a block
// repeated; a PNG's chunks keep their checksums right so that the change reaches past them.
std::string mutateBytes(std::string_view file, std::mt19937_64 &random, std::string *what);

}  // namespace qz_mutate
