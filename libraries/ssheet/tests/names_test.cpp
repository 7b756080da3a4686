// Function names and numbers, the localisation record with its registration, and the boolean words.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pal/memfault.h"
#include "ssheet/errors.h"
#include "ssheet/names.h"
#include "ssheet_fixture.h"

namespace {

// Each test starts with the English names installed in its own context. Some tests stop the
// language themselves, so the stop in TearDown also has to work on a context that has none.
class Names : public sstest::Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    ASSERT_EQ(SSheet_initialiseLanguage(ctx_), 0);
  }
  void TearDown() override {
    // Stopping must clear the context's pointer as well as release the record, and it has to
    // happen while ctx_ is still there, before the base class tears down.
    SSheet_finaliseLanguage(ctx_);
    EXPECT_EQ(ctx_->spreadsheetLanguage, nullptr);
    Context::TearDown();
  }
  // Asks the context on every call, so a check after a registration or a stop sees the current
  // state and not an earlier record.
  const SSheet_Localisation *loc() const { return SSheet_getLocalisation(ctx_); }

  // The English names with the one at index changed.
  static std::vector<std::string> namesWith(int32_t index, const std::string &name) {
    // Each name is F with its own index, so finding F51 in slot 51 proves both that the table was
    // replaced and that the order was kept.
    std::vector<std::string> names;
    for (int32_t i = 0; i < SSheet_FunctionNameCount; i++) names.push_back("F" + std::to_string(i));
    names[SSheet_NameIndex_False] = "FALSCH";
    names[SSheet_NameIndex_True] = "WAHR";
    // Index -1 changes nothing. The change comes last, so it would also override the boolean
    // words.
    if (index >= 0) names[index] = name;
    return names;
  }
  long registerNames(const std::vector<std::string> &names, int32_t count) {
    // The pointers borrow from names and end with this call, and callers often pass a temporary.
    // Since the tests read the names afterwards, a registration has to keep its own copy.
    std::vector<const char *> pointers;
    for (const std::string &n : names) pointers.push_back(n.c_str());
    return SSheet_registerLocalisations(ctx_, pointers.data(), count);
  }
};

// Valid name indexes run from 0 to 143; 144 and -1 lie just outside and give -1, as does a
// function number that has no name.
TEST_F(Names, NumbersAndNameIndexesMapBothWays) {
  EXPECT_EQ(SSheet_funcIdToNameIndex(4), 51);    // SUM
  EXPECT_EQ(SSheet_funcIdToNameIndex(2), -1);    // ISNA has no name
  EXPECT_EQ(SSheet_funcIdToNameIndex(397), 99);  // GESTEP, an engine number
  EXPECT_EQ(SSheet_nameIndexToFuncId(141), 3);   // ISERROR
  EXPECT_EQ(SSheet_nameIndexToFuncId(0), 74);    // NOW
  EXPECT_EQ(SSheet_nameIndexToFuncId(144), -1);
  EXPECT_EQ(SSheet_nameIndexToFuncId(-1), -1);
  // A set drops duplicates, so its size equals the name count only if no two names share a
  // function number.
  std::set<int32_t> numbers;
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++) {
    numbers.insert(SSheet_nameIndexToFuncId(i));
    EXPECT_EQ(SSheet_funcIdToNameIndex(SSheet_nameIndexToFuncId(i)), i) << i;
    // Strictly less, because the slot must also hold the terminating zero.
    EXPECT_LT(std::string(loc()->functionNames[i]).size(), size_t{SSheet_FunctionNameSlot}) << i;
  }
  EXPECT_EQ(numbers.size(), size_t{SSheet_FunctionNameCount}) << "every name has a number of its own";
}

TEST_F(Names, TheEnglishNamesAndWordsAreInstalled) {
  ASSERT_NE(loc(), nullptr);
  EXPECT_STREQ(loc()->functionNames[51], "SUM");
  EXPECT_STREQ(loc()->functionNames[143], "ISREF");
  EXPECT_EQ(qz_test::utf8(loc()->falseWord), "FALSE");
  EXPECT_EQ(qz_test::utf8(loc()->trueWord), "TRUE");
  EXPECT_STREQ(SSheet_getBooleanText(1, loc()->functionNames), "TRUE");
  EXPECT_STREQ(SSheet_getBooleanText(0, loc()->functionNames), "FALSE");
  // The boolean words are looked up in the name table that is passed in, so without a table there
  // is no word to give.
  EXPECT_EQ(SSheet_getBooleanText(1, nullptr), nullptr);
  // A second start keeps the record it has.
  EXPECT_EQ(SSheet_initialiseLanguage(ctx_), 0);
  EXPECT_EQ(SSheet_getLocalisation(ctx_), loc());
}

// Both functions return the length of the word matched, or 0 for none, so a caller can go on
// behind it: "TRUE)" gives 4 and leaves the bracket. Only the start is compared, which is why
// FALSEHOOD still yields FALSE with length 5.
TEST_F(Names, BooleanWordsAtTheStartOfATextAreRecognised) {
  // The 8-bit form compares byte for byte, the UTF-16 form without regard to case; -1: result untouched.
  struct Case {
    const char *text;
    int32_t utf8Length;
    int32_t utf8Result;
    int32_t unicodeLength;
    int32_t unicodeResult;
  };
  const Case cases[] = {
      {"TRUE)", 4, 1, 4, 1},    {"FALSEHOOD", 5, 0, 5, 0}, {"true", 0, -1, 4, 1},
      {"fAlSe,1", 0, -1, 5, 0}, {"TRU", 0, -1, 0, -1},     {"", 0, -1, 0, -1},
  };
  for (const Case &c : cases) {
    // -1 is neither boolean value, so it shows whether the call wrote a result. It is set again
    // before the second form runs.
    int32_t result = -1;
    EXPECT_EQ(SSheet_boolFromUtf8(&result, loc(), c.text), c.utf8Length) << c.text;
    EXPECT_EQ(result, c.utf8Result) << c.text;
    std::u16string wide = qz_test::utf16(c.text);
    result = -1;
    EXPECT_EQ(SSheet_boolFromUnicode(&result, loc(), wide.c_str()), c.unicodeLength) << c.text;
    EXPECT_EQ(result, c.unicodeResult) << c.text;
  }
  int32_t result = -1;
  EXPECT_EQ(SSheet_boolFromUtf8(&result, nullptr, "TRUE"), 0);
  EXPECT_EQ(SSheet_boolFromUnicode(&result, loc(), nullptr), 0);
}

TEST_F(Names, ARegistrationReplacesTheNamesAndTheBooleanWords) {
  ASSERT_EQ(registerNames(namesWith(-1, ""), SSheet_FunctionNameCount), 0);
  EXPECT_STREQ(loc()->functionNames[51], "F51");
  EXPECT_EQ(qz_test::utf8(loc()->falseWord), "FALSCH");
  EXPECT_EQ(qz_test::utf8(loc()->trueWord), "WAHR");
  int32_t result = -1;
  EXPECT_EQ(SSheet_boolFromUtf8(&result, loc(), "WAHR"), 4);
  EXPECT_EQ(result, 1);
  // The English word stops being recognised once the registered words have taken its place.
  EXPECT_EQ(SSheet_boolFromUtf8(&result, loc(), "TRUE"), 0);
}

// A refused list must change nothing, not even the slots before the bad one. The wrong counts are
// one below and one above 144, and the empty names include the last slot, so the whole list has to
// be checked before the old names give way.
TEST_F(Names, ABadNameListLeavesTheOldNamesAnswering) {
  struct Case {
    std::vector<std::string> names;
    int32_t count;
    long error;
  };
  const Case cases[] = {
      {namesWith(-1, ""), 143, ssheet_err::kWrongNameCount},
      {namesWith(-1, ""), 145, ssheet_err::kWrongNameCount},
      {namesWith(50, ""), SSheet_FunctionNameCount, ssheet_err::kBadNameList},
      {namesWith(143, ""), SSheet_FunctionNameCount, ssheet_err::kBadNameList},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(registerNames(c.names, c.count), c.error) << c.count;
    // Slot 50 is the one emptied in the third case, so a partial replacement would show here
    // first.
    EXPECT_STREQ(loc()->functionNames[50], "SQRT");
    EXPECT_STREQ(loc()->functionNames[51], "SUM");
    EXPECT_EQ(qz_test::utf8(loc()->trueWord), "TRUE");
  }
  EXPECT_EQ(SSheet_registerLocalisations(ctx_, nullptr, SSheet_FunctionNameCount), ssheet_err::kBadNameList);
  std::vector<const char *> holes(SSheet_FunctionNameCount, "X");
  holes[7] = nullptr;
  EXPECT_EQ(SSheet_registerLocalisations(ctx_, holes.data(), SSheet_FunctionNameCount), ssheet_err::kBadNameList);
  // The list still has its hole, yet the error is the one for a missing argument: the context is
  // checked before the names.
  EXPECT_EQ(SSheet_registerLocalisations(nullptr, holes.data(), SSheet_FunctionNameCount),
            ssheet_err::kMissingArgument);
}

// Each round makes a later allocation fail, until a round asks for fewer than n and so never meets
// the failure. That round has to succeed and ends the loop. Every earlier one must report the lack
// of memory, keep the old names and give back what it had allocated.
TEST_F(Names, RunningOutOfMemoryInARegistrationKeepsTheOldNames) {
  std::vector<std::string> names = namesWith(-1, "");
  // Taken while the English names are installed, so the record in use is part of the baseline and
  // only leftovers of a failed registration raise the count.
  uint64_t before = Pal_MemFault_liveBytes();
  for (uint64_t n = 1;; n++) {
    Pal_MemFault_arm(n);
    long err = registerNames(names, SSheet_FunctionNameCount);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, ssheet_err::kNoMemory) << n;
    EXPECT_STREQ(loc()->functionNames[51], "SUM") << n;
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n << " left memory behind";
  }
  // The last round went through, so its names are now the ones in use.
  EXPECT_STREQ(loc()->functionNames[51], "F51");
}

// Registering on a context whose language was stopped succeeds without creating a record. A stop
// can be repeated and accepts a null context, while a start refuses one.
TEST_F(Names, AContextWithoutNamesRegistersNothingAndStopsTwice) {
  SSheet_finaliseLanguage(ctx_);
  EXPECT_EQ(SSheet_getLocalisation(ctx_), nullptr);
  EXPECT_EQ(registerNames(namesWith(-1, ""), SSheet_FunctionNameCount), 0);
  EXPECT_EQ(SSheet_getLocalisation(ctx_), nullptr);
  SSheet_finaliseLanguage(ctx_);
  SSheet_finaliseLanguage(nullptr);
  EXPECT_EQ(SSheet_initialiseLanguage(nullptr), ssheet_err::kMissingArgument);
}

TEST_F(Names, RunningOutOfMemoryAtTheStartLeavesTheContextWithoutNames) {
  // The fixture has already installed names, and a start keeps those it finds; without this stop
  // the loop would not exercise the allocations of a first start.
  SSheet_finaliseLanguage(ctx_);
  // Measured after the stop, so the baseline holds no localisation record.
  uint64_t before = Pal_MemFault_liveBytes();
  for (uint64_t n = 1;; n++) {
    Pal_MemFault_arm(n);
    long err = SSheet_initialiseLanguage(ctx_);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, ssheet_err::kNoMemory) << n;
    // A failed start must leave no half-made record in the context, or the next round would take
    // it for a finished one.
    EXPECT_EQ(ctx_->spreadsheetLanguage, nullptr) << n;
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n << " left memory behind";
  }
  EXPECT_NE(SSheet_getLocalisation(ctx_), nullptr);
}

}  // namespace
