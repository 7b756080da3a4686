// Helpers the mutator's files share: random picks, repeat counts within a size, extreme values of each
// width, and the record mutations of compound files' streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mutate/binary.h"

namespace qz_mutate {

inline size_t pick(std::mt19937_64 &random, size_t count) {
  return count == 0 ? 0 : static_cast<size_t>(random() % count);
}

// A repeat count that keeps the text under the biggest part: the wanted count or as many as fit, at least 1.
inline size_t repeatsWithin(size_t base, size_t each, size_t wanted, size_t mostBytes) {
  if (each == 0) return wanted;
  size_t room = base < mostBytes ? (mostBytes - base) / each : 0;
  return std::max<size_t>(1, std::min(wanted, room));
}

// The candidate, or the next value when it is the value a field holds already, so that a mutant differs.
inline uint32_t other(uint32_t candidate, uint32_t current, uint32_t mask = 0xFFFFFFFF) {
  return candidate == current ? (candidate + 1) & mask : candidate & mask;
}

// A value at or near the edge of an unsigned field of the given width in bytes (1, 2 or 4).
uint32_t extremeOfWidth(std::mt19937_64 &random, size_t width);
// Writes an extreme value of a width at a place of a buffer; false past its end.
bool setExtreme(std::string &bytes, size_t at, size_t width, std::mt19937_64 &random, uint32_t *value);

// The biggest stream a repeat makes: binary readers hold whole streams in memory, so they stay smaller than
// XML parts.
constexpr size_t kMostStreamBytes = size_t{8} << 20;
// How many times a repeat copies a record, or nests it.
constexpr size_t kRepeatCounts[] = {2, 16, 256, 4096, 65536};

// The record mutations of the streams of a compound file (DOC, XLS, PPT, HWP), made on the compound in
// memory; false when no stream holds records these mutations know.
bool mutateStreams(Compound &compound, BinaryKind kind, std::mt19937_64 &random, std::string *what);

// Replaces [from, to) of a PPT stream: the containers from parent up grow by the difference, and the
// persist directory, the edit records and the current user's offset follow what moved.
std::string pptSplice(std::string_view s, std::string *currentUser, size_t from, size_t to, std::string_view with,
                      const std::vector<BinaryRecord> &records, int parent);

}  // namespace qz_mutate
