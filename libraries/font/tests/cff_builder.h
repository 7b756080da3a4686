// Builds small CFF tables in memory for the CFF tests: INDEXes, DICT operands, and whole fonts with their
// charstrings, subroutines and, for CID fonts, FDSelect and font DICTs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace font_test {

inline std::string cffIndex(const std::vector<std::string> &items) {
  std::string out;
  auto u8 = [&out](uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
  u8(items.size() >> 8);
  u8(items.size());
  if (items.empty()) return out;
  u8(4);
  uint32_t at = 1;
  auto u32 = [&](uint32_t v) {
    u8(v >> 24);
    u8(v >> 16);
    u8(v >> 8);
    u8(v);
  };
  u32(at);
  for (const std::string &s : items) u32(at += static_cast<uint32_t>(s.size()));
  for (const std::string &s : items) out += s;
  return out;
}

// A DICT integer in its five-byte form, so that offsets keep their size.
inline std::string cffInt(int32_t v) {
  std::string s(1, '\x1D');
  for (int shift = 24; shift >= 0; shift -= 8)
    s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xFF));
  return s;
}
inline std::string cffOp(int op) {
  return op >= 256 ? std::string{'\x0C', static_cast<char>(op - 256)} : std::string(1, static_cast<char>(op));
}

// A charstring number in its smallest form.
inline std::string csNum(int32_t v) {
  std::string s;
  if (v >= -107 && v <= 107) {
    s.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    s.push_back(static_cast<char>(247 + v / 256));
    s.push_back(static_cast<char>(v % 256));
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    s.push_back(static_cast<char>(251 + v / 256));
    s.push_back(static_cast<char>(v % 256));
  } else {
    s.push_back('\x1C');
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
  }
  return s;
}
// Numbers, then an operator (escaped operators as 256 + b).
inline std::string cs(const std::vector<int32_t> &numbers, int op) {
  std::string s;
  for (int32_t v : numbers) s += csNum(v);
  return s + cffOp(op);
}

struct CffFontDictSpec {
  std::string privateOps;  // besides Subrs
  std::vector<std::string> localSubrs;
  std::string topOps;  // of the font DICT (a FontMatrix, say)
};

struct CffSpec {
  std::vector<std::string> charStrings;
  std::vector<std::string> globalSubrs;
  std::string topOps;    // extra Top DICT operators
  CffFontDictSpec font;  // the Private DICT of a plain font
  bool cid = false;
  std::vector<CffFontDictSpec> fontDicts;  // CID fonts
  std::string fdSelect;                    // CID fonts: the raw FDSelect
  bool sharedPrivate = false;              // CID fonts: every font DICT names the first one's Private DICT
  std::vector<std::string> strings = {"Adobe", "Identity"};  // SIDs from 391
  int32_t ros[3] = {0, 1, 0};                                // CID fonts: registry and ordering SIDs, supplement
};

// Lays the font out: header, Name, Top DICT, String and Global Subr INDEXes, CharStrings, then FDSelect and
// FDArray (CID) and the Private DICTs with their local subroutines.
inline std::string buildCff(const CffSpec &spec) {
  std::string header = {'\x01', '\x00', '\x04', '\x04'};
  std::string names = cffIndex({"Test"});
  std::string strings = cffIndex(spec.strings);
  std::string gsubrs = cffIndex(spec.globalSubrs);
  std::string charStrings = cffIndex(spec.charStrings);
  auto privateBlock = [](const CffFontDictSpec &fd, uint32_t *size) {
    // Subrs sit right after the Private DICT; their offset is from its start.
    std::string dict = fd.privateOps;
    if (!fd.localSubrs.empty()) dict += cffInt(static_cast<int32_t>(dict.size() + 6)) + cffOp(19);
    *size = static_cast<uint32_t>(dict.size());
    return dict + (fd.localSubrs.empty() ? std::string() : cffIndex(fd.localSubrs));
  };
  // Two passes: the Top DICT's size does not depend on the offsets it holds.
  std::string top, tail;
  for (int pass = 0; pass < 2; pass++) {
    uint32_t at =
        static_cast<uint32_t>(header.size() + names.size() + cffIndex({top}).size() + strings.size() + gsubrs.size());
    uint32_t charStringsAt = at;
    at += static_cast<uint32_t>(charStrings.size());
    top = spec.topOps;
    tail.clear();
    if (!spec.cid) {
      uint32_t size = 0;
      std::string block = privateBlock(spec.font, &size);
      top += cffInt(static_cast<int32_t>(charStringsAt)) + cffOp(17);
      top += cffInt(static_cast<int32_t>(size)) + cffInt(static_cast<int32_t>(at)) + cffOp(18);
      tail = block;
    } else {
      top = cffInt(spec.ros[0]) + cffInt(spec.ros[1]) + cffInt(spec.ros[2]) + cffOp(286) + top;
      top += cffInt(static_cast<int32_t>(charStringsAt)) + cffOp(17);
      uint32_t fdSelectAt = at;
      at += static_cast<uint32_t>(spec.fdSelect.size());
      // Font DICTs have fixed sizes too; their Private DICTs follow the FDArray.
      std::vector<std::string> dicts(spec.fontDicts.size());
      std::string privates;
      for (int inner = 0; inner < 2; inner++) {
        uint32_t privAt = at + static_cast<uint32_t>(cffIndex(dicts).size());
        privates.clear();
        uint32_t firstAt = privAt, firstSize = 0;
        for (size_t k = 0; k < spec.fontDicts.size(); k++) {
          uint32_t size = 0;
          std::string block = privateBlock(spec.fontDicts[k], &size);
          if (k == 0) firstSize = size;
          bool shared = spec.sharedPrivate && k > 0;
          dicts[k] = spec.fontDicts[k].topOps + cffInt(static_cast<int32_t>(shared ? firstSize : size)) +
                     cffInt(static_cast<int32_t>(shared ? firstAt : privAt)) + cffOp(18);
          if (shared) continue;
          privates += block;
          privAt += static_cast<uint32_t>(block.size());
        }
      }
      top += cffInt(static_cast<int32_t>(fdSelectAt)) + cffOp(293);
      top += cffInt(static_cast<int32_t>(at)) + cffOp(292);
      tail = spec.fdSelect + cffIndex(dicts) + privates;
    }
  }
  return header + names + cffIndex({top}) + strings + gsubrs + charStrings + tail;
}

}  // namespace font_test
