// Modifier lists built in the test and a reader state to apply them with: bytes from numbers, the
// containers a list stands in, and a style table of fresh entries.
#pragma once

#include <initializer_list>
#include <vector>

#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/styles.h"
#include "pal/mem.h"
#include "reader_fixture.h"

namespace sprm_test {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes u32(uint32_t v) { return cat({u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16))}); }
// A Word 97 modifier: its opcode and its operand bytes as they stand.
inline Bytes sprm(uint16_t opcode, const Bytes &operand = {}) { return cat({u16(opcode), operand}); }

// The containers: a CHPX of a disk page, a list with a 16-bit count, a PAPX of a disk page.
inline Bytes chpx(const Bytes &list) { return cat({{static_cast<uint8_t>(list.size())}, list}); }
inline Bytes counted(const Bytes &list) { return cat({u16(static_cast<uint16_t>(list.size())), list}); }
inline Bytes papx(uint16_t istd, const Bytes &list) {
  Bytes body = cat({u16(istd), list});
  if (body.size() % 2 != 0) body.push_back(0);
  return cat({{static_cast<uint8_t>(body.size() / 2)}, body});
}

class SprmTest : public reader_test::ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    fresh(true);
  }

  // A reader state of the generation without a file.
  void fresh(bool word97) {
    wordDocInfo_destroy(info_);
    info_ = nullptr;
    ASSERT_EQ(wordDocInfo_create(&info_), 0);
    info_->ctx = ctx_;
    info_->fib.wIdent = word97 ? MSWord_Word97Ident : MSWord_Word6Ident;
  }

  // A style table of n defined slots with fresh records; slot i's paragraph style index is i.
  void makeStyles(uint16_t n) {
    info_->styles = static_cast<StyleEntry *>(Pal_Mem_calloc(n, sizeof(StyleEntry)));
    ASSERT_NE(info_->styles, nullptr);
    info_->cstd = n;
    for (uint16_t i = 0; i < n; i++) {
      StyleEntry &s = info_->styles[i];
      s.defined = 1;
      s.sti = 0x0FFE;
      initPAP(&s.pap);
      s.pap.istd = i;
      initCHP(&s.chp);
    }
  }
  // Gives the style its 12 region records.
  void makeTableStyle(uint16_t istd) {
    StyleEntry &s = info_->styles[istd];
    s.regions = static_cast<CHP *>(Pal_Mem_calloc(MSWord_TableStyleRegions, sizeof(CHP)));
    ASSERT_NE(s.regions, nullptr);
    for (int i = 0; i < MSWord_TableStyleRegions; i++) initCHP(&s.regions[i]);
  }

  long applyChp(const Bytes &list, CHP *chp, int32_t kind = UpxList_Chpx) {
    Bytes container = kind == UpxList_Chpx ? chpx(list) : counted(list);
    return MSWord_Sprm_applyUpxList(nullptr, nullptr, chp, nullptr, nullptr, kind, container.data(), info_);
  }
  long applyPap(const Bytes &list, PAP *pap, TAP *tap = nullptr) {
    Bytes container = counted(list);
    return MSWord_Sprm_applyUpxList(nullptr, pap, nullptr, tap, nullptr, UpxList_ParagraphList, container.data(),
                                    info_);
  }
  // One modifier straight to its applier, as the walker would hand it over.
  long character(uint16_t opcode, Bytes operand, CHP *chp) {
    SprmInfo info;
    MSWord_Sprm_sprmInitialise(opcode, &info);
    info.operand = operand.data();
    info.size = static_cast<uint32_t>(operand.size());
    return MSWord_Sprm_CharacterSprmCHP(&info, chp, info_);
  }
  long paragraph(uint16_t opcode, Bytes operand, PAP *pap) {
    SprmInfo info;
    MSWord_Sprm_sprmInitialise(opcode, &info);
    info.operand = operand.data();
    info.size = static_cast<uint32_t>(operand.size());
    return MSWord_Sprm_ParagraphSprmPAP(&info, pap, nullptr, info_);
  }
};

}  // namespace sprm_test
