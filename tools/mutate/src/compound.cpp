// The mutator's own compound-file reader and writer, and the mutations of a compound file's own tables.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "internal.h"
#include "mutate/binary.h"

namespace qz_mutate {

namespace {

constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Entry fields.
constexpr size_t kNameLengthAt = 64, kTypeAt = 66, kLeftAt = 68, kRightAt = 72, kChildAt = 76, kStartAt = 116,
                 kSizeAt = 120;

std::string entryName(std::string_view raw) {
  size_t bytes = std::min<size_t>(get16(raw, kNameLengthAt), 64);
  std::string out;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint32_t c = get16(raw, i);
    if (c == 0) break;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The chain from a start through a table, ending at the first entry that is no sector of the table or that
// was met before.
std::vector<uint32_t> chainOf(const std::vector<uint32_t> &table, uint32_t start, size_t limit) {
  std::vector<uint32_t> out;
  std::vector<bool> seen(table.size(), false);
  for (uint32_t s = start; s < table.size() && s < limit && !seen[s];) {
    seen[s] = true;
    out.push_back(s);
    s = table[s];
  }
  return out;
}

// The tree walk that names the entries: siblings left and right, children below, each entry once.
void namePaths(Compound &c, uint32_t id, const std::string &prefix, std::vector<bool> &seen, int depth) {
  if (id >= c.entries.size() || seen[id] || depth > 256) return;
  seen[id] = true;
  CompoundEntry &e = c.entries[id];
  namePaths(c, get32(e.raw, kLeftAt), prefix, seen, depth + 1);
  namePaths(c, get32(e.raw, kRightAt), prefix, seen, depth + 1);
  e.path = prefix + entryName(e.raw);
  if (e.type == 1) namePaths(c, get32(e.raw, kChildAt), e.path + "/", seen, depth + 1);
}

}  // namespace

bool readCompound(std::string_view f, Compound *out) {
  *out = Compound{};
  if (f.size() < kHeaderBytes || f.substr(0, 8) != std::string_view(kSignature, 8)) return false;
  uint32_t shift = get16(f, 30);
  if ((shift != 9 && shift != 12) || get16(f, 32) != 6) return false;
  CompoundLayout &l = out->layout;
  l.sectorBytes = 1u << shift;
  const size_t ssz = l.sectorBytes;
  const size_t sectors = (f.size() - std::min(f.size(), ssz) + ssz - 1) / ssz;
  auto sectorAt = [&](uint32_t s) { return (static_cast<size_t>(s) + 1) * ssz; };
  auto whole = [&](uint32_t s) { return s < sectors && sectorAt(s) + ssz <= f.size(); };
  out->header.assign(f.substr(0, kHeaderBytes));

  // The FAT's sectors: the header's DIFAT, then the chain of DIFAT sectors.
  std::vector<uint32_t> fatSectors;
  uint32_t fatCount = get32(f, 44);
  for (size_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; i++) fatSectors.push_back(get32(f, 76 + 4 * i));
  uint32_t difat = get32(f, 68);
  for (size_t hops = 0; difat < sectors && fatSectors.size() < fatCount && hops < sectors; hops++) {
    if (!whole(difat)) return false;
    size_t at = sectorAt(difat);
    for (size_t i = 0; i + 1 < ssz / 4 && fatSectors.size() < fatCount; i++) fatSectors.push_back(get32(f, at + 4 * i));
    difat = get32(f, at + ssz - 4);
  }
  for (uint32_t s : fatSectors) {
    if (!whole(s)) return false;
    for (size_t i = 0; i < ssz / 4; i++) {
      l.fatEntryAt.push_back(sectorAt(s) + 4 * i);
      l.fat.push_back(get32(f, sectorAt(s) + 4 * i));
    }
  }
  auto readChain = [&](const std::vector<uint32_t> &chain, std::string *data) {
    for (uint32_t s : chain) {
      size_t at = sectorAt(s);
      if (at >= f.size()) break;
      data->append(f.substr(at, std::min(ssz, f.size() - at)));
    }
  };

  // The directory.
  std::vector<uint32_t> dirChain = chainOf(l.fat, get32(f, 48), sectors);
  if (dirChain.empty()) return false;
  for (uint32_t s : dirChain)
    for (size_t i = 0; i + kDirectoryEntryBytes <= ssz && sectorAt(s) + i + kDirectoryEntryBytes <= f.size();
         i += kDirectoryEntryBytes) {
      CompoundEntry e;
      e.raw.assign(f.substr(sectorAt(s) + i, kDirectoryEntryBytes));
      e.type = static_cast<uint8_t>(e.raw[kTypeAt]);
      out->entries.push_back(std::move(e));
      l.entryAt.push_back(sectorAt(s) + i);
    }
  if (out->entries.empty() || out->entries[0].type != 5) return false;

  // The mini FAT and the mini stream.
  std::vector<uint32_t> miniFatChain = chainOf(l.fat, get32(f, 60), sectors);
  for (uint32_t s : miniFatChain)
    for (size_t i = 0; i < ssz / 4 && sectorAt(s) + 4 * i + 4 <= f.size(); i++) {
      l.miniFatEntryAt.push_back(sectorAt(s) + 4 * i);
      l.miniFat.push_back(get32(f, sectorAt(s) + 4 * i));
    }
  const CompoundEntry &root = out->entries[0];
  std::vector<uint32_t> miniChain = chainOf(l.fat, get32(root.raw, kStartAt), sectors);
  std::string mini;
  readChain(miniChain, &mini);
  mini.resize(std::min<size_t>(mini.size(), get32(root.raw, kSizeAt)));

  uint32_t cutoff = get32(f, 56);
  l.chains.resize(out->entries.size());
  l.inMini.resize(out->entries.size(), false);
  l.chains[0] = miniChain;
  for (size_t i = 1; i < out->entries.size(); i++) {
    CompoundEntry &e = out->entries[i];
    if (e.type != 2) continue;
    uint32_t start = get32(e.raw, kStartAt);
    size_t size = get32(e.raw, kSizeAt);
    if (size < cutoff) {
      l.inMini[i] = true;
      l.chains[i] = chainOf(l.miniFat, start, mini.size() / 64 + 1);
      for (uint32_t s : l.chains[i]) {
        size_t at = static_cast<size_t>(s) * 64;
        if (at < mini.size()) e.data.append(mini.substr(at, std::min<size_t>(64, mini.size() - at)));
      }
    } else {
      l.chains[i] = chainOf(l.fat, start, sectors);
      readChain(l.chains[i], &e.data);
    }
    e.data.resize(std::min(e.data.size(), size));
  }
  std::vector<bool> seen(out->entries.size(), false);
  seen[0] = true;
  namePaths(*out, get32(root.raw, kChildAt), "", seen, 0);
  return true;
}

std::string writeCompound(const Compound &c) {
  constexpr size_t ssz = 512, perSector = ssz / 4;
  // The mini stream and its FAT.
  std::string mini;
  std::vector<uint32_t> miniFat;
  std::vector<std::pair<uint32_t, uint32_t>> placed(c.entries.size(), {kEndOfChain, 0});
  for (size_t i = 1; i < c.entries.size(); i++) {
    const CompoundEntry &e = c.entries[i];
    if (e.type != 2 || e.data.size() >= kMiniStreamCutoff) continue;
    placed[i] = {e.data.empty() ? kEndOfChain : static_cast<uint32_t>(miniFat.size()),
                 static_cast<uint32_t>(e.data.size())};
    size_t count = (e.data.size() + 63) / 64;
    for (size_t k = 0; k < count; k++)
      miniFat.push_back(k + 1 < count ? static_cast<uint32_t>(miniFat.size() + 1) : kEndOfChain);
    mini += e.data;
    mini.resize(miniFat.size() * 64, '\0');
  }
  // The big chains in the order they are laid down: the mini stream, the big streams, the directory, the
  // mini FAT.
  struct Blob {
    std::string bytes;
    int entry;  // -1 for the directory and the mini FAT
  };
  std::vector<Blob> blobs;
  blobs.push_back({mini, 0});
  for (size_t i = 1; i < c.entries.size(); i++)
    if (c.entries[i].type == 2 && c.entries[i].data.size() >= kMiniStreamCutoff)
      blobs.push_back({c.entries[i].data, static_cast<int>(i)});
  std::string directory;
  for (const CompoundEntry &e : c.entries) directory += e.raw;
  directory.resize((directory.size() + ssz - 1) / ssz * ssz, '\0');
  // Padding entries of a last directory sector are unused entries with no links.
  for (size_t at = c.entries.size() * kDirectoryEntryBytes; at < directory.size(); at += kDirectoryEntryBytes)
    for (size_t k : {kLeftAt, kRightAt, kChildAt}) set32(directory, at + k, kNoStream);
  std::string miniFatBytes;
  for (uint32_t v : miniFat) put32(miniFatBytes, v);
  while (miniFatBytes.size() % ssz != 0) put32(miniFatBytes, kFreeSector);

  size_t dataSectors = 0;
  for (const Blob &b : blobs) dataSectors += (b.bytes.size() + ssz - 1) / ssz;
  size_t dirSectors = directory.size() / ssz, miniFatSectors = miniFatBytes.size() / ssz;
  size_t body = dataSectors + dirSectors + miniFatSectors;
  size_t fatSectors = 0, difatSectors = 0;
  for (;;) {
    size_t total = body + fatSectors + difatSectors;
    size_t needFat = (total + perSector - 1) / perSector;
    size_t needDifat = needFat > kHeaderDifatEntries ? (needFat - kHeaderDifatEntries + perSector - 2) / (perSector - 1) : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  std::vector<uint32_t> fat(fatSectors * perSector, kFreeSector);
  std::string sectors;
  auto lay = [&](const std::string &bytes) -> uint32_t {
    size_t count = (bytes.size() + ssz - 1) / ssz;
    if (count == 0) return kEndOfChain;
    uint32_t first = static_cast<uint32_t>(sectors.size() / ssz);
    for (size_t k = 0; k < count; k++) fat[first + k] = k + 1 < count ? static_cast<uint32_t>(first + k + 1) : kEndOfChain;
    sectors += bytes;
    sectors.resize((first + count) * ssz, '\0');
    return first;
  };
  uint32_t miniStart = kEndOfChain;
  for (const Blob &b : blobs) {
    uint32_t first = lay(b.bytes);
    if (b.entry == 0) miniStart = first;
    else placed[static_cast<size_t>(b.entry)] = {first, static_cast<uint32_t>(b.bytes.size())};
  }
  // The directory with every entry's place; storages and unused entries hold none.
  for (size_t i = 0; i < c.entries.size(); i++) {
    size_t at = i * kDirectoryEntryBytes;
    int type = c.entries[i].type;
    uint32_t start = i == 0 ? miniStart : type == 2 ? placed[i].first : 0;
    uint32_t size = i == 0 ? static_cast<uint32_t>(mini.size()) : type == 2 ? placed[i].second : 0;
    set32(directory, at + kStartAt, type == 2 && size == 0 ? kEndOfChain : start);
    set32(directory, at + kSizeAt, size);
    set32(directory, at + kSizeAt + 4, 0);
  }
  uint32_t dirStart = lay(directory);
  uint32_t miniFatStart = miniFat.empty() ? kEndOfChain : lay(miniFatBytes);
  uint32_t fatStart = static_cast<uint32_t>(sectors.size() / ssz);
  for (size_t k = 0; k < fatSectors; k++) fat[fatStart + k] = kFatSector;
  uint32_t difatStart = fatStart + static_cast<uint32_t>(fatSectors);
  for (size_t k = 0; k < difatSectors; k++) fat[difatStart + k] = kDifatSector;
  for (uint32_t v : fat) put32(sectors, v);
  // DIFAT sectors: the FAT sectors past the header's 109, each sector ending in the next one's number.
  for (size_t k = 0; k < difatSectors; k++) {
    for (size_t i = 0; i + 1 < perSector; i++) {
      size_t n = kHeaderDifatEntries + k * (perSector - 1) + i;
      put32(sectors, n < fatSectors ? fatStart + static_cast<uint32_t>(n) : kFreeSector);
    }
    put32(sectors, k + 1 < difatSectors ? difatStart + static_cast<uint32_t>(k + 1) : kEndOfChain);
  }

  std::string header(kHeaderBytes, '\0');
  std::memcpy(header.data(), kSignature, 8);
  if (c.header.size() >= 24) std::memcpy(header.data() + 8, c.header.data() + 8, 16);
  set16(header, 24, 0x3E);
  set16(header, 26, 3);
  set16(header, 28, 0xFFFE);
  set16(header, 30, 9);
  set16(header, 32, 6);
  set32(header, 44, static_cast<uint32_t>(fatSectors));
  set32(header, 48, dirStart);
  set32(header, 56, kMiniStreamCutoff);
  set32(header, 60, miniFatStart);
  set32(header, 64, static_cast<uint32_t>(miniFat.empty() ? 0 : miniFatSectors));
  set32(header, 68, difatSectors > 0 ? difatStart : kEndOfChain);
  set32(header, 72, static_cast<uint32_t>(difatSectors));
  for (size_t i = 0; i < kHeaderDifatEntries; i++)
    set32(header, 76 + 4 * i, i < fatSectors ? fatStart + static_cast<uint32_t>(i) : kFreeSector);
  return header + sectors;
}

int findEntry(const Compound &c, std::string_view path) {
  // Names compare without regard to case, as compound files hold them.
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (size_t i = 0; i < c.entries.size(); i++)
    if (c.entries[i].type == 2 && same(c.entries[i].path, path)) return static_cast<int>(i);
  return -1;
}

CompoundFormat compoundFormat(const Compound &c) {
  if (findEntry(c, "WordDocument") >= 0) return CompoundFormat::Doc;
  if (findEntry(c, "Workbook") >= 0 || findEntry(c, "Book") >= 0) return CompoundFormat::Xls;
  if (findEntry(c, "PowerPoint Document") >= 0) return CompoundFormat::Ppt;
  if (findEntry(c, "FileHeader") >= 0 && findEntry(c, "DocInfo") >= 0) return CompoundFormat::Hwp;
  return CompoundFormat::Other;
}

const char *compoundFormatName(CompoundFormat format) {
  switch (format) {
    case CompoundFormat::Doc:
      return "doc";
    case CompoundFormat::Xls:
      return "xls";
    case CompoundFormat::Ppt:
      return "ppt";
    case CompoundFormat::Hwp:
      return "hwp";
    case CompoundFormat::Other:
      break;
  }
  return "compound";
}

const char *binaryKindName(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::SectorChain:
      return "sector-chain";
    case BinaryKind::Directory:
      return "directory";
    case BinaryKind::Header:
      return "header";
    case BinaryKind::Length:
      return "length";
    case BinaryKind::Type:
      return "type";
    case BinaryKind::Cut:
      return "cut";
    case BinaryKind::Numbers:
      return "numbers";
    case BinaryKind::Repeat:
      return "repeat";
    case BinaryKind::Tables:
      return "tables";
  }
  return "?";
}

namespace {

// Values a chain or link may be made to hold.
uint32_t hostileSector(std::mt19937_64 &random, const std::vector<uint32_t> &chain, size_t count, size_t k) {
  switch (pick(random, 7)) {
    case 0:
      return chain[k];  // itself: a loop of one
    case 1:
      return chain[pick(random, k + 1)];  // back to an earlier sector: a loop
    case 2:
      return kEndOfChain;  // the chain ends early
    case 3:
      return kFreeSector;
    case 4:
      return static_cast<uint32_t>(count + pick(random, 64));  // past the table
    case 5:
      return kFatSector;
    default:
      return 0x7FFFFFFF;
  }
}

std::string sectorChain(std::string file, const Compound &c, std::mt19937_64 &random, std::string *what) {
  const CompoundLayout &l = c.layout;
  std::vector<size_t> streams;
  for (size_t i = 0; i < l.chains.size(); i++)
    if (!l.chains[i].empty()) streams.push_back(i);
  if (streams.empty()) {
    *what = "sector-chain (no chain)";
    return file;
  }
  size_t i = streams[pick(random, streams.size())];
  const std::vector<uint32_t> &chain = l.chains[i];
  size_t k = pick(random, chain.size());
  bool mini = l.inMini[i];
  const std::vector<size_t> &entryAt = mini ? l.miniFatEntryAt : l.fatEntryAt;
  if (chain[k] >= entryAt.size()) {
    *what = "sector-chain (entry outside the table)";
    return file;
  }
  uint32_t value = hostileSector(random, chain, entryAt.size(), k);
  set32(file, entryAt[chain[k]], value);
  *what = std::string("sector-chain ") + (mini ? "mini FAT" : "FAT") + " of " +
          (c.entries[i].path.empty() ? std::string("root") : c.entries[i].path) + ": sector " + std::to_string(k) +
          " of " + std::to_string(chain.size()) + " -> " + std::to_string(value);
  return file;
}

std::string directoryEntry(std::string file, const Compound &c, std::mt19937_64 &random, std::string *what) {
  const CompoundLayout &l = c.layout;
  std::vector<size_t> used;
  for (size_t i = 0; i < c.entries.size(); i++)
    if (c.entries[i].type != 0) used.push_back(i);
  size_t i = used[pick(random, used.size())];
  size_t at = l.entryAt[i];
  const std::string &raw = c.entries[i].raw;
  std::string name = c.entries[i].path.empty() ? "root" : c.entries[i].path;
  uint32_t count = static_cast<uint32_t>(c.entries.size());
  switch (pick(random, 6)) {
    case 0: {
      constexpr uint32_t kSizes[] = {0, 1, 4095, 4096, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000000};
      uint32_t size = pick(random, 3) == 0 ? get32(raw, kSizeAt) * 2 + 1 : kSizes[pick(random, std::size(kSizes))];
      set32(file, at + kSizeAt, size);
      if (pick(random, 4) == 0) set32(file, at + kSizeAt + 4, 0xFFFFFFFF);
      *what = "directory " + name + ": size " + std::to_string(size);
      break;
    }
    case 1: {
      uint32_t start = pick(random, 2) == 0 ? kEndOfChain : static_cast<uint32_t>(pick(random, 2) == 0 ? 0x7FFFFFFF : l.fat.size() + 3);
      set32(file, at + kStartAt, start);
      *what = "directory " + name + ": start " + std::to_string(start);
      break;
    }
    case 2: {
      // A link to itself, to the root, past the directory or to an entry that links back.
      constexpr size_t kLinks[] = {kLeftAt, kRightAt, kChildAt};
      size_t link = kLinks[pick(random, 3)];
      uint32_t values[] = {static_cast<uint32_t>(i), 0, count + 5, 0x7FFFFFFF, static_cast<uint32_t>(pick(random, count))};
      uint32_t value = values[pick(random, std::size(values))];
      set32(file, at + link, value);
      *what = "directory " + name + ": " + (link == kLeftAt ? "left" : link == kRightAt ? "right" : "child") + " -> " +
              std::to_string(value);
      break;
    }
    case 3: {
      constexpr uint8_t kTypes[] = {0, 1, 2, 3, 5, 0xFF};
      uint8_t type = kTypes[pick(random, std::size(kTypes))];
      file[at + kTypeAt] = static_cast<char>(type);
      *what = "directory " + name + ": type " + std::to_string(type);
      break;
    }
    case 4: {
      constexpr uint32_t kLengths[] = {0, 1, 3, 64, 66, 0xFFFF};
      uint32_t length = kLengths[pick(random, std::size(kLengths))];
      set16(file, at + kNameLengthAt, length);
      *what = "directory " + name + ": name length " + std::to_string(length);
      break;
    }
    default: {
      // The name's terminator replaced, so that a reader must stop at the field's end.
      for (size_t k = 0; k < 64; k++) file[at + k] = static_cast<char>('A' + k % 26);
      *what = "directory " + name + ": name without end";
      break;
    }
  }
  return file;
}

std::string headerField(std::string file, const Compound &c, std::mt19937_64 &random, std::string *what) {
  struct Field {
    size_t at;
    bool wide;
    const char *name;
  };
  constexpr Field kFields[] = {{26, false, "major version"}, {30, false, "sector shift"}, {32, false, "mini sector shift"},
                               {40, true, "directory sectors"}, {44, true, "FAT sectors"}, {48, true, "first directory sector"},
                               {56, true, "mini stream cutoff"}, {60, true, "first mini FAT sector"},
                               {64, true, "mini FAT sectors"}, {68, true, "first DIFAT sector"}, {72, true, "DIFAT sectors"},
                               {76, true, "DIFAT[0]"}, {80, true, "DIFAT[1]"}};
  size_t mode = pick(random, 4);
  if (mode == 0) {
    // Cut on a sector boundary or anywhere.
    size_t at = pick(random, 2) == 0 ? (pick(random, file.size() / c.layout.sectorBytes) + 1) * c.layout.sectorBytes
                                     : pick(random, file.size());
    at = std::min(at, file.size());
    *what = "header: file cut at " + std::to_string(at) + " of " + std::to_string(file.size());
    file.resize(at);
    return file;
  }
  const Field &f = kFields[pick(random, std::size(kFields))];
  uint32_t value;
  if (!f.wide) {
    constexpr uint32_t kSmall[] = {0, 1, 4, 7, 16, 31, 32, 64, 0xFFFF};
    value = kSmall[pick(random, std::size(kSmall))];
    set16(file, f.at, value);
  } else {
    uint32_t old = get32(file, f.at);
    uint32_t values[] = {0, 1, old + 1, old == 0 ? 0 : old - 1, 0x7FFFFFFF, 0xFFFFFFFF, kEndOfChain, 0x00100000};
    value = values[pick(random, std::size(values))];
    set32(file, f.at, value);
  }
  *what = std::string("header: ") + f.name + " " + std::to_string(value);
  return file;
}

}  // namespace

bool mutateCompound(std::string_view file, BinaryKind kind, std::mt19937_64 &random, std::string *out,
                    std::string *what, CompoundFormat *format) {
  Compound c;
  if (!readCompound(file, &c)) return false;
  if (format != nullptr) *format = compoundFormat(c);
  switch (kind) {
    case BinaryKind::SectorChain:
      *out = sectorChain(std::string(file), c, random, what);
      break;
    case BinaryKind::Directory:
      *out = directoryEntry(std::string(file), c, random, what);
      break;
    case BinaryKind::Header:
      *out = headerField(std::string(file), c, random, what);
      break;
    default: {
      if (!mutateStreams(c, kind, random, what)) {
        // A file whose streams hold nothing the record mutations know gets a container mutation instead.
        *out = sectorChain(std::string(file), c, random, what);
        break;
      }
      *out = writeCompound(c);
      break;
    }
  }
  return true;
}

}  // namespace qz_mutate
