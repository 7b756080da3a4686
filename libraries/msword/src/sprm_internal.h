// What the modifier walker and the appliers share: the opcodes they treat apart, a list applied without its
// container, the styles a modifier names, and the operand reads of an applier.
#pragma once

#include <cstdint>

#include "msword/reader.h"
#include "msword/sprm.h"
#include "msword/styles.h"

namespace msword_sprm {
constexpr uint16_t kPHugePapx = 0x6646;
constexpr uint16_t kPDxaLeft80 = 0x840F;
}  // namespace msword_sprm

namespace msword_internal {

// Applies length bytes of modifiers as a list of the kind to the targets. Inside a list read from the Data
// stream another such list is not followed.
long applyModifiers(const uint8_t *list, uint32_t length, int32_t kind, PAP *pap, CHP *chp, TAP *tap,
                    wordDocInfo *docInfo, bool fromDataStream);

// The style istd names when it is a defined slot, else the fallback slot; null when the file has no style
// table. index, when given, receives the slot chosen.
inline StyleEntry *styleOrDefault(wordDocInfo *info, uint16_t istd, uint16_t fallback, uint16_t *index = nullptr) {
  if (info->styles == nullptr || info->cstd == 0) return nullptr;
  if (istd >= info->cstd || info->styles[istd].defined == 0) istd = fallback;
  if (istd >= info->cstd) return nullptr;
  if (index != nullptr) *index = istd;
  return &info->styles[istd];
}
inline StyleEntry *characterStyle(wordDocInfo *info, uint16_t istd, uint16_t *index = nullptr) {
  return styleOrDefault(info, istd, info->defaultCharacterStyle, index);
}
inline StyleEntry *paragraphStyle(wordDocInfo *info, uint16_t istd, uint16_t *index = nullptr) {
  return styleOrDefault(info, istd, info->defaultParagraphStyle, index);
}

// The operand of one modifier, read by the appliers once they have checked its size.
class Operand {
 public:
  explicit Operand(const SprmInfo *info) : p_(info->operand), size_(info->size) {}
  // Whether the operand holds at least n bytes.
  bool holds(uint32_t n) const { return p_ != nullptr && size_ >= n; }
  uint32_t size() const { return size_; }
  const uint8_t *at(uint32_t offset) const { return p_ + offset; }
  uint8_t byte(uint32_t offset = 0) const { return p_[offset]; }
  uint16_t u16(uint32_t offset = 0) const { return readUint16NoInc(p_ + offset); }
  int16_t i16(uint32_t offset = 0) const { return readInt16NoInc(p_ + offset); }
  uint32_t u32(uint32_t offset = 0) const { return readUint32NoInc(p_ + offset); }

 private:
  const uint8_t *p_;
  uint32_t size_;
};

// A record's byte or 16-bit field that an opcode sets from its operand as it stands.
template <class Record>
struct ByteField {
  uint16_t opcode;
  uint8_t Record::*field;
};
template <class Record>
struct WordField {
  uint16_t opcode;
  uint16_t Record::*field;
};

// Sets the field that the opcode names in one of the tables, with handled telling whether it named one; 0,
// or 3876 when the operand is too short.
template <class Record, size_t B, size_t W>
long setPlainField(const SprmInfo *info, Record *record, const ByteField<Record> (&bytes)[B],
                   const WordField<Record> (&words)[W], bool *handled) {
  Operand op(info);
  *handled = true;
  for (const ByteField<Record> &f : bytes) {
    if (f.opcode != info->opcode) continue;
    if (!op.holds(1)) return MSWord_Err_SprmOperand;
    record->*f.field = op.byte();
    return 0;
  }
  for (const WordField<Record> &f : words) {
    if (f.opcode != info->opcode) continue;
    if (!op.holds(2)) return MSWord_Err_SprmOperand;
    record->*f.field = op.u16();
    return 0;
  }
  *handled = false;
  return 0;
}

}  // namespace msword_internal
