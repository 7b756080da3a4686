// The record mutations of compound files' streams: XLS workbook records, PPT and Office Art records with the
// persist offsets kept right, HWP records inflated and deflated again, and the information block, tables and
// property runs of DOC.
#include <algorithm>
#include <functional>

#include "internal.h"
#include "mutate/binary.h"

namespace qz_mutate {

namespace {

constexpr size_t kMostRecords = size_t{1} << 21;

// ---- Shared steps ---------------------------------------------------------------------------------------

std::string hex(uint32_t v) {
  static const char *digits = "0123456789ABCDEF";
  std::string out = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    uint32_t d = (v >> shift) & 0xF;
    if (d != 0 || started || shift < 16) {
      out.push_back(digits[d]);
      started = true;
    }
  }
  return out;
}

// A record chosen among those that pass a test, preferring the preferred ones three times in four.
int pickRecord(const std::vector<BinaryRecord> &records, std::mt19937_64 &random,
               const std::function<bool(const BinaryRecord &)> &usable,
               const std::function<bool(const BinaryRecord &)> &preferred = nullptr) {
  std::vector<int> any, best;
  for (size_t i = 0; i < records.size(); i++) {
    if (!usable(records[i])) continue;
    any.push_back(static_cast<int>(i));
    if (preferred && preferred(records[i])) best.push_back(static_cast<int>(i));
  }
  const std::vector<int> &from = !best.empty() && pick(random, 4) != 0 ? best : any;
  return from.empty() ? -1 : from[pick(random, from.size())];
}

// Numbers in a body at their extremes: one to four fields of two or four bytes, on their alignment.
std::string bodyNumbers(std::string &s, size_t bodyAt, size_t bodyBytes, std::mt19937_64 &random) {
  std::string detail;
  size_t count = std::min<size_t>(1 + pick(random, 4), std::max<size_t>(bodyBytes / 2, 1));
  for (size_t n = 0; n < count; n++) {
    size_t width = pick(random, 3) == 0 ? 4 : 2;
    if (bodyBytes < width) width = bodyBytes < 2 ? 1 : 2;
    if (bodyBytes < width) break;
    size_t at = bodyAt + pick(random, (bodyBytes - width) / width + 1) * width;
    uint32_t value;
    if (!setExtreme(s, at, width, random, &value)) break;
    detail += (detail.empty() ? "" : ", ") + std::string("+") + std::to_string(at - bodyAt) + "=" + hex(value);
  }
  return detail;
}

// Replaces [from, to) of a stream; the length of each Office Art container in the chain from parent up grows
// by the difference.
std::string splice(std::string_view s, size_t from, size_t to, std::string_view with,
                   const std::vector<BinaryRecord> &records, int parent, bool officeArtLengths) {
  std::string out;
  out.reserve(s.size() - (to - from) + with.size());
  out.append(s.substr(0, from));
  out.append(with);
  out.append(s.substr(to));
  if (officeArtLengths) {
    int64_t delta = static_cast<int64_t>(with.size()) - static_cast<int64_t>(to - from);
    for (int p = parent; p >= 0; p = records[static_cast<size_t>(p)].parent) {
      size_t at = records[static_cast<size_t>(p)].at + 4;
      set32(out, at, static_cast<uint32_t>(static_cast<int64_t>(get32(out, at)) + delta));
    }
  }
  return out;
}

// A record copied after itself many times (each copy passed through a step, e.g. to number its rows), within
// the biggest stream.
std::string repeatRecord(std::string_view s, const std::vector<BinaryRecord> &records, int index, bool officeArt,
                         std::mt19937_64 &random, std::string *detail,
                         const std::function<void(std::string &, size_t)> &eachCopy = nullptr) {
  const BinaryRecord &r = records[static_cast<size_t>(index)];
  size_t end = r.at + r.headerBytes + r.bodyBytes;
  std::string_view one = s.substr(r.at, end - r.at);
  size_t times = repeatsWithin(s.size(), one.size(), kRepeatCounts[pick(random, std::size(kRepeatCounts))],
                               kMostStreamBytes);
  std::string copies;
  copies.reserve(one.size() * times);
  for (size_t n = 1; n <= times; n++) {
    std::string copy(one);
    if (eachCopy) eachCopy(copy, n);
    copies += copy;
  }
  *detail = "record " + hex(r.type) + " at " + std::to_string(r.at) + " x" + std::to_string(times + 1);
  return splice(s, end, end, copies, records, r.parent, officeArt);
}

// ---- XLS ------------------------------------------------------------------------------------------------

constexpr uint32_t kBof = 0x0809, kBoundSheet = 0x0085, kSst = 0x00FC, kDimensions = 0x0200, kMerged = 0x00E5,
                   kRow = 0x0208, kColInfo = 0x007D, kXf = 0x00E0, kFont = 0x0031, kFormat = 0x041E;
bool isCell(uint32_t t) {
  return t == 0x0203 || t == 0x00FD || t == 0x027E || t == 0x0201 || t == 0x0204 || t == 0x0006 || t == 0x00BD ||
         t == 0x00BE || t == 0x0205;
}
constexpr uint32_t kBiffTypes[] = {0x0809, 0x000A, 0x0085, 0x00FC, 0x003C, 0x00FF, 0x0031, 0x00E0, 0x041E, 0x0208,
                                   0x00FD, 0x0203, 0x027E, 0x00BD, 0x00BE, 0x0201, 0x0204, 0x0006, 0x0207, 0x0200,
                                   0x00E5, 0x007D, 0x023E, 0x01B8, 0x001C, 0x005D, 0x01B6, 0x00EC, 0x00EB, 0x002F,
                                   0x0042, 0x0092, 0x0018, 0x01AE, 0x0017, 0x0221, 0x04BC, 0x0236, 0x0014, 0x00A1};

// The sheets' offsets in BOUNDSHEET records follow a change of the stream's length past them.
void moveSheetOffsets(std::string &s, size_t oldEnd, int64_t delta) {
  for (const BinaryRecord &r : scanBiff(s)) {
    if (r.type != kBoundSheet || r.bodyBytes < 4) continue;
    uint32_t v = get32(s, r.at + 4);
    if (v >= oldEnd) set32(s, r.at + 4, static_cast<uint32_t>(static_cast<int64_t>(v) + delta));
  }
}

std::string biffSplice(std::string_view s, size_t from, size_t to, std::string_view with) {
  std::string out = splice(s, from, to, with, {}, -1, false);
  moveSheetOffsets(out, to, static_cast<int64_t>(with.size()) - static_cast<int64_t>(to - from));
  return out;
}

bool mutateXls(std::string &s, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  std::vector<BinaryRecord> records = scanBiff(s);
  if (records.empty()) return false;
  auto any = [](const BinaryRecord &) { return true; };
  auto withBody = [](const BinaryRecord &r) { return r.bodyBytes >= 2; };
  switch (kind) {
    case BinaryKind::Length: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      uint32_t values[] = {0, static_cast<uint32_t>(r.bodyBytes) + 1, static_cast<uint32_t>(r.bodyBytes ? r.bodyBytes - 1 : 0),
                           0xFFFF, 8225, 8224};
      uint32_t v = other(values[pick(random, std::size(values))], static_cast<uint32_t>(r.bodyBytes), 0xFFFF);
      set16(s, r.at + 2, v);
      *what = "length of record " + hex(r.type) + " at " + std::to_string(r.at) + " " + std::to_string(r.bodyBytes) +
              " -> " + std::to_string(v);
      return true;
    }
    case BinaryKind::Type: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      uint32_t v = other(pick(random, 2) == 0 ? records[pick(random, records.size())].type
                                              : kBiffTypes[pick(random, std::size(kBiffTypes))],
                         r.type, 0xFFFF);
      set16(s, r.at, v);
      *what = "type of record at " + std::to_string(r.at) + " " + hex(r.type) + " -> " + hex(v);
      return true;
    }
    case BinaryKind::Cut: {
      if (pick(random, 3) == 0) {
        size_t at = pick(random, s.size());
        *what = "stream cut at " + std::to_string(at) + " of " + std::to_string(s.size());
        s.resize(at);
        return true;
      }
      int i = pickRecord(records, random, withBody);
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      size_t keep = pick(random, r.bodyBytes);
      std::string header = s.substr(r.at, 4);
      set16(header, 2, static_cast<uint32_t>(keep));
      *what = "record " + hex(r.type) + " at " + std::to_string(r.at) + " cut to " + std::to_string(keep) + " of " +
              std::to_string(r.bodyBytes);
      s = biffSplice(s, r.at, r.at + 4 + r.bodyBytes, header + s.substr(r.at + 4, keep));
      return true;
    }
    case BinaryKind::Numbers: {
      int i = pickRecord(records, random, withBody, [](const BinaryRecord &r) {
        return isCell(r.type) || r.type == kRow || r.type == kDimensions || r.type == kMerged || r.type == kXf ||
               r.type == kColInfo || r.type == kFont;
      });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      *what = "numbers of record " + hex(r.type) + " at " + std::to_string(r.at) + ": " +
              bodyNumbers(s, r.at + 4, r.bodyBytes, random);
      return true;
    }
    case BinaryKind::Repeat: {
      // Rows, columns, sheets or styles: a cell or row record repeated down the rows or along the columns,
      // a BOUNDSHEET (each copy naming the same sheet), or a FONT, XF or FORMAT.
      int i = pickRecord(records, random, withBody, [](const BinaryRecord &r) {
        return isCell(r.type) || r.type == kRow || r.type == kBoundSheet || r.type == kXf || r.type == kFont ||
               r.type == kFormat || r.type == kMerged;
      });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      bool cell = isCell(r.type) || r.type == kRow;
      bool alongColumns = cell && pick(random, 3) == 0 && r.bodyBytes >= 4;
      std::string detail;
      std::string grown = repeatRecord(s, records, i, false, random, &detail, [&](std::string &copy, size_t n) {
        if (!cell) return;
        size_t field = alongColumns ? 6 : 4;
        set16(copy, field, (get16(copy, field) + static_cast<uint32_t>(n)) & 0xFFFF);
      });
      size_t end = r.at + 4 + r.bodyBytes;
      moveSheetOffsets(grown, end, static_cast<int64_t>(grown.size()) - static_cast<int64_t>(s.size()));
      s = std::move(grown);
      *what = "repeat " + detail + (cell ? (alongColumns ? " along the columns" : " down the rows") : "");
      return true;
    }
    case BinaryKind::Tables: {
      // The offsets and counts the workbook keeps of itself: sheet offsets, string counts, extents, merged
      // ranges, column ranges.
      int i = pickRecord(records, random, [](const BinaryRecord &r) {
        return r.bodyBytes >= 4 && (r.type == kBoundSheet || r.type == kSst || r.type == kDimensions ||
                                    r.type == kMerged || r.type == kColInfo || r.type == 0x00FF || r.type == 0x020B);
      });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      size_t body = r.at + 4;
      uint32_t v;
      if (r.type == kBoundSheet) {
        // Into the middle of a record, past the end, or at another sheet's start.
        uint32_t values[] = {get32(s, body) + 1, static_cast<uint32_t>(s.size()), 0xFFFFFFFF, 0,
                             static_cast<uint32_t>(records[pick(random, records.size())].at)};
        v = values[pick(random, std::size(values))];
        set32(s, body, v);
        *what = "sheet offset at " + std::to_string(r.at) + " -> " + std::to_string(v);
      } else if (r.type == kMerged || r.type == kDimensions || r.type == kColInfo) {
        *what = "range of record " + hex(r.type) + " at " + std::to_string(r.at) + ": " +
                bodyNumbers(s, body, std::min<size_t>(r.bodyBytes, 14), random);
      } else {
        setExtreme(s, body + 4 * pick(random, std::min<size_t>(2, r.bodyBytes / 4)), 4, random, &v);
        *what = "count of record " + hex(r.type) + " at " + std::to_string(r.at) + " -> " + hex(v);
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- PPT ------------------------------------------------------------------------------------------------

constexpr uint32_t kPersistDirectory = 0x1772, kUserEdit = 0x0FF5;
constexpr uint32_t kOfficeArtTypes[] = {0x03E8, 0x03EE, 0x03F0, 0x03F8, 0x03EF, 0x03F3, 0x0FF0, 0x0FA0, 0x0FA8, 0x0FA1,
                                        0x0FA2, 0x0F9F, 0x0FAA, 0x0FA3, 0x0FA4, 0x07D0, 0x0FD9, 0x100E, 0x1011, 0x0FC3,
                                        0xF000, 0xF001, 0xF002, 0xF003, 0xF004, 0xF006, 0xF007, 0xF008, 0xF009, 0xF00A,
                                        0xF00B, 0xF00D, 0xF00F, 0xF010, 0xF011, 0xF01D, 0xF01E, 0xF118, 0xF122};

// The persist directory, the edit records and the current user's offset follow a change of the stream's
// length past them.
void movePersistOffsets(std::string &s, std::string *currentUser, size_t oldEnd, int64_t delta) {
  auto move = [&](std::string &b, size_t at) {
    if (at + 4 > b.size()) return;
    uint32_t v = get32(b, at);
    if (v >= oldEnd) set32(b, at, static_cast<uint32_t>(static_cast<int64_t>(v) + delta));
  };
  for (const BinaryRecord &r : scanOfficeArt(s)) {
    size_t body = r.at + 8, end = body + r.bodyBytes;
    if (r.type == kUserEdit && r.bodyBytes >= 16) {
      move(s, body + 8);
      move(s, body + 12);
    } else if (r.type == kPersistDirectory) {
      for (size_t at = body; at + 4 <= end;) {
        size_t count = get32(s, at) >> 20;
        at += 4;
        for (size_t k = 0; k < count && at + 4 <= end; k++, at += 4) move(s, at);
      }
    }
  }
  if (currentUser != nullptr) move(*currentUser, 16);
}

}  // namespace

std::string pptSplice(std::string_view s, std::string *currentUser, size_t from, size_t to, std::string_view with,
                      const std::vector<BinaryRecord> &records, int parent) {
  std::string out = splice(s, from, to, with, records, parent, true);
  movePersistOffsets(out, currentUser, to, static_cast<int64_t>(with.size()) - static_cast<int64_t>(to - from));
  return out;
}

namespace {

// Length, type, cut, numbers and repeat over Office Art records, shared by PPT streams and DOC drawings.
bool mutateOfficeArt(std::string &s, std::string *currentUser, size_t from, size_t to, BinaryKind kind,
                     std::mt19937_64 &random, std::string *what) {
  std::vector<BinaryRecord> records = scanOfficeArt(s, from, to);
  if (records.empty()) return false;
  auto any = [](const BinaryRecord &) { return true; };
  auto atom = [](const BinaryRecord &r) { return !r.container && r.bodyBytes >= 2; };
  switch (kind) {
    case BinaryKind::Length: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      uint32_t body = static_cast<uint32_t>(r.bodyBytes);
      uint32_t values[] = {0, body + 1, body ? body - 1 : 0, body / 2, 0x7FFFFFFF, 0xFFFFFFFF,
                           static_cast<uint32_t>(s.size() - r.at), 0x10000000};
      uint32_t v = other(values[pick(random, std::size(values))], body);
      set32(s, r.at + 4, v);
      *what = std::string("length of ") + (r.container ? "container " : "atom ") + hex(r.type) + " at " +
              std::to_string(r.at) + " (depth " + std::to_string(r.depth) + ") " + std::to_string(body) + " -> " +
              std::to_string(v);
      return true;
    }
    case BinaryKind::Type: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      size_t mode = pick(random, 4);
      if (mode == 0) {
        // A container read as an atom or an atom as a container.
        uint32_t verInst = get16(s, r.at) ^ 0x000F;
        set16(s, r.at, verInst);
        *what = "version of " + hex(r.type) + " at " + std::to_string(r.at) + " -> " + hex(verInst & 0xF);
      } else if (mode == 1) {
        uint32_t verInst = (get16(s, r.at) & 0xF) | 0xFFF0;
        set16(s, r.at, verInst);
        *what = "instance of " + hex(r.type) + " at " + std::to_string(r.at) + " -> 0xFFF";
      } else {
        uint32_t v = other(mode == 2 ? records[pick(random, records.size())].type
                                     : kOfficeArtTypes[pick(random, std::size(kOfficeArtTypes))],
                           r.type, 0xFFFF);
        set16(s, r.at + 2, v);
        *what = "type of record at " + std::to_string(r.at) + " " + hex(r.type) + " -> " + hex(v);
      }
      return true;
    }
    case BinaryKind::Cut: {
      if (pick(random, 4) == 0) {
        size_t at = from + pick(random, std::min(to, s.size()) - from);
        *what = "stream cut at " + std::to_string(at) + " of " + std::to_string(s.size());
        s.resize(at);
        return true;
      }
      int i = pickRecord(records, random, [](const BinaryRecord &r) { return r.bodyBytes >= 1; });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      size_t keep = pick(random, r.bodyBytes);
      std::string header = s.substr(r.at, 8);
      set32(header, 4, static_cast<uint32_t>(keep));
      *what = std::string(r.container ? "container " : "atom ") + hex(r.type) + " at " + std::to_string(r.at) +
              " cut to " + std::to_string(keep) + " of " + std::to_string(r.bodyBytes);
      s = pptSplice(s, currentUser, r.at, r.at + 8 + r.bodyBytes, header + s.substr(r.at + 8, keep), records,
                    r.parent);
      return true;
    }
    case BinaryKind::Numbers: {
      int i = pickRecord(records, random, atom);
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      *what = "numbers of atom " + hex(r.type) + " at " + std::to_string(r.at) + ": " +
              bodyNumbers(s, r.at + 8, r.bodyBytes, random);
      return true;
    }
    case BinaryKind::Repeat: {
      if (pick(random, 2) == 0) {
        // Nesting: a record wrapped in copies of the chain of its containers from an ancestor down.
        int i = pickRecord(records, random, [](const BinaryRecord &r) { return r.depth >= 1; },
                           [&](const BinaryRecord &r) {
                             return r.parent >= 0 && records[static_cast<size_t>(r.parent)].type == 0xF003;
                           });
        if (i >= 0) {
          const BinaryRecord &r = records[static_cast<size_t>(i)];
          std::vector<int> chain;
          for (int p = r.parent; p >= 0; p = records[static_cast<size_t>(p)].parent) chain.insert(chain.begin(), p);
          size_t first = pick(random, chain.size());
          std::string open;
          for (size_t k = first; k < chain.size(); k++) open += s.substr(records[static_cast<size_t>(chain[k])].at, 8);
          size_t end = r.at + 8 + r.bodyBytes;
          std::string_view inner = std::string_view(s).substr(r.at, end - r.at);
          size_t depth = repeatsWithin(s.size() + inner.size(), open.size(),
                                       kRepeatCounts[pick(random, std::size(kRepeatCounts))], kMostStreamBytes);
          // Each header's length covers the headers inside it and the record.
          size_t levels = chain.size() - first, headers = depth * levels;
          std::string nested;
          nested.reserve(headers * 8 + inner.size());
          for (size_t h = 0; h < headers; h++) {
            std::string header = open.substr((h % levels) * 8, 8);
            set32(header, 4, static_cast<uint32_t>((headers - h - 1) * 8 + inner.size()));
            nested += header;
          }
          nested += inner;
          *what = "nest " + hex(r.type) + " at " + std::to_string(r.at) + " in " + std::to_string(depth) + " x " +
                  std::to_string(levels) + " containers from " + hex(records[static_cast<size_t>(chain[first])].type);
          s = pptSplice(s, currentUser, r.at, end, nested, records, r.parent);
          return true;
        }
      }
      int i = pickRecord(records, random, any, [](const BinaryRecord &r) {
        return r.type == 0xF004 || r.type == 0x0FA0 || r.type == 0x0FA8 || r.type == 0x03F3 || r.type == 0x0FF0 ||
               r.type == 0x03EE || r.type == 0xF003;
      });
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      std::string detail;
      size_t end = r.at + 8 + r.bodyBytes;
      std::string grown = repeatRecord(s, records, i, true, random, &detail);
      movePersistOffsets(grown, currentUser, end, static_cast<int64_t>(grown.size()) - static_cast<int64_t>(s.size()));
      s = std::move(grown);
      *what = "repeat " + detail;
      return true;
    }
    default:
      return false;
  }
}

bool mutatePpt(Compound &c, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  int main = findEntry(c, "PowerPoint Document");
  int user = findEntry(c, "Current User");
  int pictures = findEntry(c, "Pictures");
  std::string &s = c.entries[static_cast<size_t>(main)].data;
  std::string *currentUser = user >= 0 ? &c.entries[static_cast<size_t>(user)].data : nullptr;
  if (kind == BinaryKind::Tables) {
    // The persist directory's offsets, the edit record's offsets and ids, the current user's offset, the
    // slide list's persist references.
    std::vector<BinaryRecord> records = scanOfficeArt(s);
    size_t mode = pick(random, 4);
    if (mode == 0 && currentUser != nullptr && currentUser->size() >= 20) {
      uint32_t v;
      setExtreme(*currentUser, 16, 4, random, &v);
      *what = "current user's edit offset -> " + hex(v);
      return true;
    }
    int i = pickRecord(records, random, [&](const BinaryRecord &r) {
      return (mode == 1 ? r.type == kPersistDirectory
                        : mode == 2 ? r.type == kUserEdit : r.type == 0x03F3 || r.type == 0x03EF || r.type == 0x03F8 ||
                                                              r.type == 0x0FF5 || r.type == kPersistDirectory) &&
             r.bodyBytes >= 8;
    });
    if (i < 0) i = pickRecord(records, random, [](const BinaryRecord &r) { return r.type == kPersistDirectory; });
    if (i < 0) return false;
    const BinaryRecord &r = records[static_cast<size_t>(i)];
    size_t body = r.at + 8;
    std::string detail;
    if (r.type == kPersistDirectory && pick(random, 2) == 0) {
      // An entry's count or first id: ids past the seed, counts past the atom.
      uint32_t head = get32(s, body);
      uint32_t values[] = {head | 0xFFF00000u, (head & 0xFFF00000u) | 0xFFFFF, head & 0xFFF00000u, 0};
      uint32_t v = values[pick(random, std::size(values))];
      set32(s, body, v);
      detail = "persist directory head " + hex(head) + " -> " + hex(v);
    } else if (r.type == kPersistDirectory) {
      size_t entry = body + 4 + 4 * pick(random, (r.bodyBytes - 4) / 4);
      uint32_t old = get32(s, entry);
      uint32_t values[] = {old + 1, old + 8, static_cast<uint32_t>(s.size()), 0xFFFFFFFF, 0,
                           static_cast<uint32_t>(records[pick(random, records.size())].at)};
      uint32_t v = values[pick(random, std::size(values))];
      set32(s, entry, v);
      detail = "persist offset " + std::to_string(old) + " -> " + std::to_string(v);
    } else {
      detail = "fields of " + hex(r.type) + " at " + std::to_string(r.at) + ": " +
               bodyNumbers(s, body, std::min<size_t>(r.bodyBytes, 28), random);
    }
    *what = detail;
    return true;
  }
  // The pictures stream holds Office Art records too; it takes one mutation in five when it is there.
  if (pictures >= 0 && kind != BinaryKind::Repeat && pick(random, 5) == 0 &&
      !c.entries[static_cast<size_t>(pictures)].data.empty()) {
    std::string &p = c.entries[static_cast<size_t>(pictures)].data;
    if (mutateOfficeArt(p, nullptr, 0, p.size(), kind, random, what)) {
      *what = "Pictures: " + *what;
      return true;
    }
  }
  return mutateOfficeArt(s, currentUser, 0, s.size(), kind, random, what);
}

// ---- HWP ------------------------------------------------------------------------------------------------

constexpr uint32_t kHwpParaHeader = 0x42, kHwpCtrlHeader = 0x47, kHwpListHeader = 0x48, kHwpTable = 0x4D,
                   kHwpDocProperties = 0x10, kHwpIdMappings = 0x11;

void setHwpHeader(std::string &s, size_t at, uint32_t tag, uint32_t level, uint32_t size) {
  set32(s, at, (tag & 0x3FF) | (level & 0x3FF) << 10 | (std::min<uint32_t>(size, 0xFFF) << 20));
}

bool mutateHwpRecords(std::string &s, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  std::vector<BinaryRecord> records = scanHwp(s);
  if (records.empty()) return false;
  auto any = [](const BinaryRecord &) { return true; };
  auto withBody = [](const BinaryRecord &r) { return r.bodyBytes >= 2; };
  // The record with the ones under it (those after it at deeper levels).
  auto subtreeEnd = [&](size_t i) {
    size_t k = i + 1;
    while (k < records.size() && records[k].depth > records[i].depth) k++;
    return k < records.size() ? records[k].at : s.size();
  };
  switch (kind) {
    case BinaryKind::Length: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      uint32_t h = get32(s, r.at);
      uint32_t body = static_cast<uint32_t>(r.bodyBytes);
      if (r.headerBytes == 8) {
        uint32_t values[] = {0, body + 1, body - 1, 0xFFFFFFFF, 0x7FFFFFFF};
        uint32_t v = other(values[pick(random, std::size(values))], body);
        set32(s, r.at + 4, v);
        *what = "long size of record " + hex(r.type) + " at " + std::to_string(r.at) + " -> " + std::to_string(v);
      } else {
        // 0xFFF makes the first four bytes of the body read as the size.
        uint32_t values[] = {0, body + 1, body ? body - 1 : 0, 0xFFF, 0xFFE};
        uint32_t v = other(values[pick(random, std::size(values))], body, 0xFFF);
        set32(s, r.at, (h & 0xFFFFF) | v << 20);
        *what = "size of record " + hex(r.type) + " at " + std::to_string(r.at) + " " + std::to_string(body) + " -> " +
                std::to_string(v);
      }
      return true;
    }
    case BinaryKind::Type: {
      const BinaryRecord &r = records[static_cast<size_t>(pickRecord(records, random, any))];
      uint32_t h = get32(s, r.at);
      if (pick(random, 2) == 0) {
        uint32_t v = other(pick(random, 2) == 0 ? records[pick(random, records.size())].type
                                                : static_cast<uint32_t>(0x10 + pick(random, 0x70)),
                           r.type, 0x3FF);
        set32(s, r.at, (h & ~0x3FFu) | v);
        *what = "tag of record at " + std::to_string(r.at) + " " + hex(r.type) + " -> " + hex(v);
      } else {
        uint32_t levels[] = {0, static_cast<uint32_t>(r.depth) + 1, static_cast<uint32_t>(r.depth) + 7, 0x3FF};
        uint32_t v = other(levels[pick(random, std::size(levels))], static_cast<uint32_t>(r.depth), 0x3FF);
        set32(s, r.at, (h & ~(0x3FFu << 10)) | v << 10);
        *what = "level of record " + hex(r.type) + " at " + std::to_string(r.at) + " " + std::to_string(r.depth) +
                " -> " + std::to_string(v);
      }
      return true;
    }
    case BinaryKind::Cut: {
      if (pick(random, 3) == 0) {
        size_t at = pick(random, s.size());
        *what = "records cut at " + std::to_string(at) + " of " + std::to_string(s.size());
        s.resize(at);
        return true;
      }
      int i = pickRecord(records, random, [](const BinaryRecord &r) { return r.bodyBytes >= 1 && r.headerBytes == 4; });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      size_t keep = pick(random, r.bodyBytes);
      std::string header = s.substr(r.at, 4);
      setHwpHeader(header, 0, r.type, static_cast<uint32_t>(r.depth), static_cast<uint32_t>(keep));
      *what = "record " + hex(r.type) + " at " + std::to_string(r.at) + " cut to " + std::to_string(keep) + " of " +
              std::to_string(r.bodyBytes);
      s = splice(s, r.at, r.at + 4 + r.bodyBytes, header + s.substr(r.at + 4, keep), records, -1, false);
      return true;
    }
    case BinaryKind::Numbers: {
      int i = pickRecord(records, random, withBody);
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      *what = "numbers of record " + hex(r.type) + " at " + std::to_string(r.at) + ": " +
              bodyNumbers(s, r.at + r.headerBytes, r.bodyBytes, random);
      return true;
    }
    case BinaryKind::Repeat: {
      // A record with the ones under it repeated (many paragraphs, shapes, styles), or repeated with each copy
      // one step deeper than the one before (deep tables and groups).
      int i = pickRecord(records, random, any, [](const BinaryRecord &r) {
        return r.type == kHwpParaHeader || r.type == kHwpCtrlHeader || r.type == 0x15 || r.type == 0x19;
      });
      size_t index = static_cast<size_t>(i);
      const BinaryRecord &r = records[index];
      size_t end = subtreeEnd(index);
      std::string_view one = std::string_view(s).substr(r.at, end - r.at);
      bool deeper = pick(random, 2) == 0;
      int span = 1;
      for (size_t k = index; k < records.size() && records[k].at < end; k++) span = std::max(span, records[k].depth - r.depth + 1);
      size_t wanted = kRepeatCounts[pick(random, std::size(kRepeatCounts))];
      if (deeper) wanted = std::min<size_t>(wanted, static_cast<size_t>((0x3FF - r.depth) / span));
      size_t times = repeatsWithin(s.size(), one.size(), std::max<size_t>(wanted, 1), kMostStreamBytes);
      std::string copies;
      copies.reserve(one.size() * times);
      std::vector<BinaryRecord> inner = scanHwp(one);
      for (size_t n = 1; n <= times; n++) {
        std::string copy(one);
        if (deeper)
          for (const BinaryRecord &q : inner) {
            uint32_t h = get32(copy, q.at);
            uint32_t level = static_cast<uint32_t>(q.depth) + static_cast<uint32_t>(n * static_cast<size_t>(span));
            set32(copy, q.at, (h & ~(0x3FFu << 10)) | (std::min<uint32_t>(level, 0x3FF) << 10));
          }
        copies += copy;
      }
      s = splice(s, end, end, copies, records, -1, false);
      *what = std::string(deeper ? "nest" : "repeat") + " record " + hex(r.type) + " at " + std::to_string(r.at) +
              " with " + std::to_string(inner.size()) + " records x" + std::to_string(times + 1);
      return true;
    }
    case BinaryKind::Tables: {
      // The counts the document keeps of itself: sections, the id mappings, a paragraph's characters and
      // runs, a table's rows and columns, a list's paragraphs, a control's kind.
      int i = pickRecord(records, random, [](const BinaryRecord &r) {
        return r.bodyBytes >= 4 && (r.type == kHwpDocProperties || r.type == kHwpIdMappings || r.type == kHwpParaHeader ||
                                    r.type == kHwpTable || r.type == kHwpListHeader || r.type == kHwpCtrlHeader);
      });
      if (i < 0) return false;
      const BinaryRecord &r = records[static_cast<size_t>(i)];
      size_t body = r.at + r.headerBytes;
      uint32_t v = 0;
      std::string field;
      switch (r.type) {
        case kHwpDocProperties:
          setExtreme(s, body, 2, random, &v);
          field = "section count";
          break;
        case kHwpIdMappings:
          setExtreme(s, body + 4 * pick(random, r.bodyBytes / 4), 4, random, &v);
          field = "id mapping count";
          break;
        case kHwpParaHeader: {
          constexpr size_t kAt[] = {0, 12, 14, 16};
          size_t k = kAt[pick(random, std::size(kAt))];
          if (k + 2 > r.bodyBytes) k = 0;
          setExtreme(s, body + k, k == 0 ? 4 : 2, random, &v);
          field = k == 0 ? "character count" : "run count +" + std::to_string(k);
          break;
        }
        case kHwpTable: {
          size_t k = r.bodyBytes >= 8 ? 4 + 2 * pick(random, 2) : 0;
          setExtreme(s, body + k, 2, random, &v);
          field = k == 4 ? "rows" : k == 6 ? "columns" : "properties";
          break;
        }
        case kHwpListHeader:
          setExtreme(s, body, 2, random, &v);
          field = "paragraph count";
          break;
        default: {
          constexpr const char *kControls[] = {"tbl ", "gso ", "secd", "cold", "head", "foot", "fn  ", "en  ", "eqed", "%hlk"};
          const char *id = kControls[pick(random, std::size(kControls))];
          // Control ids are stored as a little-endian number of the four letters in reading order.
          v = static_cast<uint32_t>(id[0]) << 24 | static_cast<uint32_t>(id[1]) << 16 |
              static_cast<uint32_t>(id[2]) << 8 | static_cast<uint32_t>(id[3]);
          set32(s, body, v);
          field = std::string("control '") + id + "'";
          break;
        }
      }
      *what = field + " of record " + hex(r.type) + " at " + std::to_string(r.at) + " -> " + hex(v);
      return true;
    }
    default:
      return false;
  }
}

bool mutateHwp(Compound &c, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  int header = findEntry(c, "FileHeader");
  std::string &fileHeader = c.entries[static_cast<size_t>(header)].data;
  bool compressed = fileHeader.size() >= 40 && (get32(fileHeader, 36) & 1) != 0;
  if (kind == BinaryKind::Tables && pick(random, 4) == 0 && fileHeader.size() >= 40) {
    // The header's own flags: compression said where there is none (or not said), encryption, distribution.
    uint32_t flags = get32(fileHeader, 36);
    uint32_t v = flags ^ (1u << pick(random, 3));
    set32(fileHeader, 36, v);
    *what = "FileHeader flags " + hex(flags) + " -> " + hex(v);
    return true;
  }
  std::vector<int> streams;
  for (size_t i = 0; i < c.entries.size(); i++) {
    const std::string &p = c.entries[i].path;
    if (c.entries[i].type == 2 && (p == "DocInfo" || p.starts_with("BodyText/"))) streams.push_back(static_cast<int>(i));
  }
  if (streams.empty()) return false;
  // The body text three times in four: it holds the paragraphs, tables and shapes.
  std::vector<int> body;
  for (int i : streams)
    if (c.entries[static_cast<size_t>(i)].path != "DocInfo") body.push_back(i);
  const std::vector<int> &from = !body.empty() && pick(random, 4) != 0 ? body : streams;
  CompoundEntry &e = c.entries[static_cast<size_t>(from[pick(random, from.size())])];
  std::string records;
  if (compressed) {
    if (!inflateRawStream(e.data, &records, kMostStreamBytes)) return false;
  } else {
    records = e.data;
  }
  if (!mutateHwpRecords(records, kind, random, what)) return false;
  *what = e.path + (compressed ? " (inflated): " : ": ") + *what;
  e.data = compressed ? deflateRawStream(records) : records;
  if (compressed && kind == BinaryKind::Cut && pick(random, 3) == 0) {
    // The compressed bytes themselves cut short.
    size_t at = pick(random, e.data.size());
    e.data.resize(at);
    *what += "; deflated stream cut at " + std::to_string(at);
  }
  return true;
}

// ---- DOC ------------------------------------------------------------------------------------------------

// The information block's tables: where the counts of characters and the offset and size pairs of the
// table stream's structures start.
struct Fib {
  size_t rgLwAt = 0, cslw = 0, fcLcbAt = 0, pairs = 0;
};

bool readFib(std::string_view w, Fib *fib) {
  if (w.size() < 64 || get16(w, 0) != 0xA5EC) return false;
  size_t csw = get16(w, 32);
  size_t at = 34 + 2 * csw;
  if (at + 2 > w.size()) return false;
  fib->cslw = get16(w, at);
  fib->rgLwAt = at + 2;
  at = fib->rgLwAt + 4 * fib->cslw;
  if (at + 2 > w.size()) return false;
  fib->pairs = get16(w, at);
  fib->fcLcbAt = at + 2;
  if (fib->fcLcbAt + 8 * fib->pairs > w.size()) return false;
  return true;
}

struct Sprm {
  size_t at;  // the opcode, in the WordDocument stream
  uint32_t opcode;
  size_t operandAt;
  size_t operandBytes;
};

// The property runs of the bin tables' pages, sprm by sprm.
std::vector<Sprm> fkpSprms(std::string_view w, std::string_view table, const Fib &fib) {
  std::vector<Sprm> out;
  for (int plc : {12, 13}) {
    bool papx = plc == 13;
    if (plc >= static_cast<int>(fib.pairs)) continue;
    uint32_t fc = get32(w, fib.fcLcbAt + 8 * plc), lcb = get32(w, fib.fcLcbAt + 8 * plc + 4);
    if (lcb < 12 || fc > table.size() || lcb > table.size() - fc) continue;
    size_t n = (lcb - 4) / 8;
    for (size_t i = 0; i < n && out.size() < kMostRecords; i++) {
      size_t pn = get32(table, fc + 4 * (n + 1) + 4 * i) & 0x3FFFFF;
      size_t page = pn * 512;
      if (page + 512 > w.size()) continue;
      size_t crun = static_cast<uint8_t>(w[page + 511]);
      for (size_t k = 0; k < crun; k++) {
        size_t bxAt = page + 4 * (crun + 1) + (papx ? 13 * k : k);
        if (bxAt >= page + 511) break;
        size_t off = static_cast<size_t>(static_cast<uint8_t>(w[bxAt])) * 2;
        if (off == 0) continue;
        size_t start, length;
        size_t cb = static_cast<uint8_t>(w[page + off]);
        if (papx) {
          if (cb == 0) {
            if (off + 1 >= 511) continue;
            length = 2 * static_cast<size_t>(static_cast<uint8_t>(w[page + off + 1]));
            start = page + off + 2;
          } else {
            length = 2 * cb - 1;
            start = page + off + 1;
          }
          start += 2;  // the style index
          length = length >= 2 ? length - 2 : 0;
        } else {
          start = page + off + 1;
          length = cb;
        }
        size_t end = std::min(start + length, page + 511);
        for (size_t p = start; p + 2 <= end;) {
          uint32_t op = get16(w, p);
          size_t size;
          size_t operand = p + 2;
          switch (op >> 13) {
            case 0:
            case 1:
              size = 1;
              break;
            case 2:
            case 4:
            case 5:
              size = 2;
              break;
            case 3:
              size = 4;
              break;
            case 7:
              size = 3;
              break;
            default:
              if (op == 0xD608 || op == 0xC615) {
                if (p + 4 > end) size = end - operand;
                else {
                  size = get16(w, p + 2) + 1;
                  operand = p + 3;
                }
              } else {
                size = p + 3 <= end ? static_cast<uint8_t>(w[p + 2]) : 0;
                operand = p + 3;
              }
          }
          if (operand + size > end) break;
          out.push_back({p, op, operand, size});
          p = operand + size;
        }
      }
    }
  }
  return out;
}

// Sprms that steer the structure: tables and their depth, lists, styles, sections, columns, sizes.
constexpr uint32_t kSprms[] = {0x6649, 0x2416, 0x2417, 0xD608, 0x7621, 0x5622, 0x4A43, 0x460B, 0x260A, 0x4A30,
                               0x500B, 0x840F, 0x8411, 0xA413, 0x6412, 0x2407, 0x3009, 0xB017, 0xD606, 0xD605,
                               0x7627, 0xD62F, 0x5400, 0xC60D, 0x6A03, 0x0800, 0x4845, 0x9407, 0xF614, 0x5624};

bool mutateDoc(Compound &c, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  std::string &w = c.entries[static_cast<size_t>(findEntry(c, "WordDocument"))].data;
  Fib fib;
  if (!readFib(w, &fib)) return false;
  int tableIndex = findEntry(c, (get16(w, 0x0A) & 0x0200) != 0 ? "1Table" : "0Table");
  if (tableIndex < 0) return false;
  std::string &table = c.entries[static_cast<size_t>(tableIndex)].data;
  auto fcAt = [&](size_t pair) { return fib.fcLcbAt + 8 * pair; };
  auto pairWith = [&](auto test) {
    std::vector<size_t> found;
    for (size_t k = 0; k < fib.pairs; k++) {
      uint32_t fc = get32(w, fcAt(k)), lcb = get32(w, fcAt(k) + 4);
      if (lcb > 0 && fc <= table.size() && lcb <= table.size() - fc && test(lcb)) found.push_back(k);
    }
    return found;
  };
  std::vector<Sprm> sprms = fkpSprms(w, table, fib);
  // The drawings' Office Art records (pair 50) answer the record mutations where there are any.
  constexpr size_t kDggInfo = 50;
  if ((kind == BinaryKind::Length || kind == BinaryKind::Type) && fib.pairs > kDggInfo && pick(random, 2) == 0) {
    uint32_t fc = get32(w, fcAt(kDggInfo)), lcb = get32(w, fcAt(kDggInfo) + 4);
    if (lcb > 8 && fc <= table.size() && lcb <= table.size() - fc &&
        mutateOfficeArt(table, nullptr, fc, fc + lcb, kind, random, what)) {
      *what = "drawing: " + *what;
      return true;
    }
  }
  switch (kind) {
    case BinaryKind::Length: {
      if (sprms.empty()) return false;
      const Sprm &s = sprms[pick(random, sprms.size())];
      // A property run's size byte, or a variable sprm's own size.
      size_t at = s.operandAt > s.at + 2 ? s.at + 2 : s.at - 1;
      uint32_t values[] = {0, 1, 0x7F, 0xFF};
      uint32_t v = values[pick(random, std::size(values))];
      w[at] = static_cast<char>(v);
      *what = "size byte at " + std::to_string(at) + " (sprm " + hex(s.opcode) + ") -> " + std::to_string(v);
      return true;
    }
    case BinaryKind::Type: {
      if (sprms.empty()) return false;
      const Sprm &s = sprms[pick(random, sprms.size())];
      uint32_t v = kSprms[pick(random, std::size(kSprms))];
      set16(w, s.at, v);
      *what = "sprm at " + std::to_string(s.at) + " " + hex(s.opcode) + " -> " + hex(v);
      return true;
    }
    case BinaryKind::Cut: {
      size_t mode = pick(random, 3);
      if (mode < 2) {
        std::string &s = mode == 0 ? w : table;
        size_t at = mode == 0 ? 1024 + pick(random, s.size() > 1024 ? s.size() - 1024 : 1) : pick(random, s.size());
        at = std::min(at, s.size());
        *what = std::string(mode == 0 ? "WordDocument" : "table stream") + " cut at " + std::to_string(at) + " of " +
                std::to_string(s.size());
        s.resize(at);
        return true;
      }
      std::vector<size_t> pairs = pairWith([](uint32_t lcb) { return lcb >= 2; });
      if (pairs.empty()) return false;
      size_t k = pairs[pick(random, pairs.size())];
      uint32_t lcb = get32(w, fcAt(k) + 4);
      uint32_t v = pick(random, 2) == 0 ? static_cast<uint32_t>(pick(random, lcb)) : lcb - 1;
      set32(w, fcAt(k) + 4, v);
      *what = "structure " + std::to_string(k) + " cut to " + std::to_string(v) + " of " + std::to_string(lcb);
      return true;
    }
    case BinaryKind::Numbers: {
      if (sprms.empty()) return false;
      // Structure-steering sprms are the likeliest choice: deep tables, huge sizes and spans, far list levels.
      std::vector<size_t> steering;
      for (size_t i = 0; i < sprms.size(); i++)
        if (std::find(std::begin(kSprms), std::end(kSprms), sprms[i].opcode) != std::end(kSprms)) steering.push_back(i);
      size_t i = !steering.empty() && pick(random, 2) == 0 ? steering[pick(random, steering.size())] : pick(random, sprms.size());
      const Sprm &s = sprms[i];
      *what = "operand of sprm " + hex(s.opcode) + " at " + std::to_string(s.at) + ": " +
              bodyNumbers(w, s.operandAt, s.operandBytes, random);
      return true;
    }
    case BinaryKind::Repeat: {
      // A structure of the table stream repeated where it is and placed at the stream's end: many pieces,
      // runs, styles, fields, bookmarks, sections.
      std::vector<size_t> pairs = pairWith([](uint32_t lcb) { return lcb >= 4; });
      if (pairs.empty()) return false;
      size_t k = pairs[pick(random, pairs.size())];
      uint32_t fc = get32(w, fcAt(k)), lcb = get32(w, fcAt(k) + 4);
      size_t times = repeatsWithin(table.size(), lcb, kRepeatCounts[pick(random, std::size(kRepeatCounts))],
                                   kMostStreamBytes);
      std::string one = table.substr(fc, lcb);
      uint32_t at = static_cast<uint32_t>(table.size());
      for (size_t n = 0; n < times; n++) table += one;
      set32(w, fcAt(k), at);
      set32(w, fcAt(k) + 4, static_cast<uint32_t>(std::min<size_t>(one.size() * times, 0xFFFFFFFF)));
      *what = "structure " + std::to_string(k) + " of " + std::to_string(lcb) + " bytes x" + std::to_string(times);
      return true;
    }
    case BinaryKind::Tables: {
      size_t mode = pick(random, 3);
      if (mode == 0 && fib.cslw > 4) {
        // The counts of characters of the stories.
        size_t k = 3 + pick(random, std::min<size_t>(fib.cslw - 3, 8));
        uint32_t v;
        setExtreme(w, fib.rgLwAt + 4 * k, 4, random, &v);
        *what = "character count " + std::to_string(k) + " -> " + hex(v);
        return true;
      }
      std::vector<size_t> pairs = pairWith([](uint32_t lcb) { return lcb >= 8; });
      if (mode == 1 && !pairs.empty()) {
        // A position inside a structure (a CP or FC of a PLC, a count at its head).
        size_t k = pairs[pick(random, pairs.size())];
        uint32_t fc = get32(w, fcAt(k)), lcb = get32(w, fcAt(k) + 4);
        *what = "inside structure " + std::to_string(k) + ": " + bodyNumbers(table, fc, std::min<uint32_t>(lcb, 64), random);
        return true;
      }
      if (fib.pairs == 0) return false;
      size_t k = !pairs.empty() && pick(random, 4) != 0 ? pairs[pick(random, pairs.size())] : pick(random, fib.pairs);
      bool size = pick(random, 2) == 0;
      uint32_t old = get32(w, fcAt(k) + (size ? 4 : 0));
      uint32_t values[] = {0, old + 1, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(table.size()),
                           static_cast<uint32_t>(table.size() + 1)};
      uint32_t v = values[pick(random, std::size(values))];
      set32(w, fcAt(k) + (size ? 4 : 0), v);
      *what = std::string(size ? "size" : "offset") + " of structure " + std::to_string(k) + " " + std::to_string(old) +
              " -> " + std::to_string(v);
      return true;
    }
    default:
      return false;
  }
}

// A compound file of no known format: its biggest stream changed byte by byte.
bool mutateOther(Compound &c, std::mt19937_64 &random, std::string *what) {
  int biggest = -1;
  for (size_t i = 1; i < c.entries.size(); i++)
    if (c.entries[i].type == 2 && (biggest < 0 || c.entries[i].data.size() > c.entries[static_cast<size_t>(biggest)].data.size()))
      biggest = static_cast<int>(i);
  if (biggest < 0 || c.entries[static_cast<size_t>(biggest)].data.empty()) return false;
  CompoundEntry &e = c.entries[static_cast<size_t>(biggest)];
  std::string detail;
  e.data = mutateBytes(e.data, random, &detail);
  *what = e.path + ": " + detail;
  return true;
}

}  // namespace

uint32_t extremeOfWidth(std::mt19937_64 &random, size_t width) {
  static constexpr uint32_t k8[] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF};
  static constexpr uint32_t k16[] = {0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 0x3FFF, 0x4000};
  static constexpr uint32_t k32[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFE, 0x10000, 0x40000000, 0x00FFFFFF};
  if (width == 1) return k8[pick(random, std::size(k8))];
  if (width == 2) return k16[pick(random, std::size(k16))];
  return k32[pick(random, std::size(k32))];
}

bool setExtreme(std::string &bytes, size_t at, size_t width, std::mt19937_64 &random, uint32_t *value) {
  width = std::min<size_t>(width, 4);
  if (width == 3) width = 2;
  if (at + width > bytes.size() || width == 0) return false;
  uint32_t old = 0;
  for (size_t k = 0; k < width; k++) old |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
  // A value other than the one there, so that the mutant differs.
  *value = extremeOfWidth(random, width);
  for (int tries = 0; tries < 4 && *value == old; tries++) *value = extremeOfWidth(random, width);
  for (size_t k = 0; k < width; k++) bytes[at + k] = static_cast<char>((*value >> (8 * k)) & 0xFF);
  return true;
}

std::vector<BinaryRecord> scanBiff(std::string_view s) {
  std::vector<BinaryRecord> out;
  for (size_t at = 0; at + 4 <= s.size() && out.size() < kMostRecords;) {
    size_t length = get16(s, at + 2);
    size_t body = std::min(length, s.size() - at - 4);
    out.push_back({at, 4, body, get16(s, at), 0, false, -1});
    at += 4 + body;
  }
  return out;
}

std::vector<BinaryRecord> scanOfficeArt(std::string_view s, size_t from, size_t to) {
  std::vector<BinaryRecord> out;
  to = std::min(to, s.size());
  struct Open {
    size_t end;
    int index;
  };
  std::vector<Open> open;
  for (size_t at = from; at < to && out.size() < kMostRecords;) {
    while (!open.empty() && at >= open.back().end) open.pop_back();
    size_t limit = open.empty() ? to : open.back().end;
    if (at + 8 > limit) {
      at = limit;
      continue;
    }
    uint32_t verInst = get16(s, at);
    size_t body = std::min<size_t>(get32(s, at + 4), limit - at - 8);
    bool container = (verInst & 0xF) == 0xF;
    out.push_back({at, 8, body, get16(s, at + 2), static_cast<int>(open.size()), container,
                   open.empty() ? -1 : open.back().index});
    if (container) {
      open.push_back({at + 8 + body, static_cast<int>(out.size() - 1)});
      at += 8;
    } else {
      at += 8 + body;
    }
  }
  return out;
}

std::vector<BinaryRecord> scanHwp(std::string_view s) {
  std::vector<BinaryRecord> out;
  std::vector<int> lastAtLevel;
  for (size_t at = 0; at + 4 <= s.size() && out.size() < kMostRecords;) {
    uint32_t h = get32(s, at);
    size_t size = h >> 20, header = 4;
    if (size == 0xFFF) {
      if (at + 8 > s.size()) break;
      size = get32(s, at + 4);
      header = 8;
    }
    size_t body = std::min(size, s.size() - at - header);
    int level = static_cast<int>((h >> 10) & 0x3FF);
    int parent = level > 0 && static_cast<size_t>(level) <= lastAtLevel.size() ? lastAtLevel[static_cast<size_t>(level) - 1] : -1;
    out.push_back({at, header, body, h & 0x3FF, level, false, parent});
    if (lastAtLevel.size() <= static_cast<size_t>(level)) lastAtLevel.resize(static_cast<size_t>(level) + 1, -1);
    lastAtLevel[static_cast<size_t>(level)] = static_cast<int>(out.size() - 1);
    lastAtLevel.resize(static_cast<size_t>(level) + 1);
    at += header + body;
  }
  return out;
}

bool mutateStreams(Compound &c, BinaryKind kind, std::mt19937_64 &random, std::string *what) {
  switch (compoundFormat(c)) {
    case CompoundFormat::Xls: {
      int i = findEntry(c, "Workbook");
      if (i < 0) i = findEntry(c, "Book");
      CompoundEntry &e = c.entries[static_cast<size_t>(i)];
      if (!mutateXls(e.data, kind, random, what)) return false;
      *what = e.path + ": " + *what;
      return true;
    }
    case CompoundFormat::Ppt:
      return mutatePpt(c, kind, random, what);
    case CompoundFormat::Hwp:
      return mutateHwp(c, kind, random, what);
    case CompoundFormat::Doc:
      return mutateDoc(c, kind, random, what);
    case CompoundFormat::Other:
      break;
  }
  return mutateOther(c, random, what);
}

}  // namespace qz_mutate
