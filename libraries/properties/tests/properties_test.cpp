// Getters and setters of a set: defaults that are remembered, integer parsing, conversions, persistence.
#include "properties_test_support.h"

#include "properties/properties.h"

#include <string>

namespace {

using props_test::defaultEntry;
using props_test::defaultSection;
using props_test::utf8;

// These tests call the getters and setters of one property set with no context, then compare what
// is returned with what the set now holds in its "default" section. The fixture enters a temporary
// directory before it creates the set, because a set looks for its file in the current directory.
// It finalises the set before leaving that directory, so a test that left the set dirty writes its
// file there and the file is removed with the directory.
class Properties : public props_test::InTempDir {
 protected:
  void SetUp() override {
    props_test::InTempDir::SetUp();
    set_ = Pal_Properties_initialise(nullptr, u"QZLib");
    ASSERT_NE(set_, nullptr);
  }
  void TearDown() override {
    Pal_Properties_finalise(nullptr, set_);
    props_test::InTempDir::TearDown();
  }
  std::string stored(const char *key) {
    Pal_PropertiesEntry *e = defaultEntry(set_, key);
    return e == nullptr ? "<absent>" : utf8(static_cast<const char16_t *>(e->value));
  }
  Pal_Properties *set_ = nullptr;
};

TEST_F(Properties, GetIntStoresAnAbsentDefaultAsText) {
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, "Vorlix_downloadLimit", 4000000000u), 4000000000u);
  EXPECT_EQ(stored("Vorlix_downloadLimit"), "4000000000");
  // Remembering a default must not cause a write: the entry and its section are non-persistent and
  // the set stays clean.
  EXPECT_EQ(defaultEntry(set_, "Vorlix_downloadLimit")->persistent, 0);
  EXPECT_EQ(defaultSection(set_)->persistent, 0);
  EXPECT_EQ(set_->dirty, 0);
  // The stored text now answers, whatever default is asked for next.
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, "Vorlix_downloadLimit", 3), 4000000000u);
}

TEST_F(Properties, GetIntReadsOnlyPlainDigits) {
  struct Case {
    const char16_t *value;
    uint32_t expected;
  };
  // The number is decimal and wraps at 32 bits: "0042" gives 42, and 4294967297, which is 2^32 +
  // 1, gives 1. A sign, a blank, a trailing letter or a digit outside ASCII such as U+0661 makes
  // the whole value unusable, so the default 99 comes back.
  const Case cases[] = {
      {u"0", 0},          {u"0042", 42},  {u"4294967295", 4294967295u},
      {u"4294967297", 1}, {u"12abc", 99}, {u"-5", 99},
      {u" 5", 99},        {u"5 ", 99},    {u"+5", 99},
      {u"\u0661", 99},    {u"", 99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.value));
    Pal_Properties_setString(nullptr, set_, "k", c.value, 0);
    EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, "k", 99), c.expected);
    // A value that is not a number is left as it was.
    EXPECT_EQ(stored("k"), utf8(c.value));
  }
}

TEST_F(Properties, GetLimitTakesOnlyA64BitNumberWithinItsRange) {
  struct Case {
    const char16_t *value;
    uint64_t expected;
  };
  // Both bounds are inclusive: 10 and 2^40 = 1099511627776 are accepted. A value outside them
  // gives the default and is not clamped, so "9" yields 1000 rather than 10.
  constexpr uint64_t kDefault = 1000, kMin = 10, kMax = uint64_t{1} << 40;
  const Case cases[] = {
      {u"10", 10},           {u"5000000000", 5000000000u}, {u"1099511627776", kMax},
      {u"1099511627777", kDefault}, {u"9", kDefault},      {u"-1", kDefault},
      {u"4294967295x", kDefault},   {u"18446744073709551616", kDefault}, {u"", kDefault},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.value));
    Pal_Properties_setString(nullptr, set_, "limit", c.value, 0);
    EXPECT_EQ(Pal_Properties_getLimit(nullptr, set_, "limit", kDefault, kMin, kMax), c.expected);
  }
  EXPECT_EQ(Pal_Properties_getLimit(nullptr, set_, "absent", 1u << 30, 1, kMax), 1u << 30);
  EXPECT_EQ(stored("absent"), "1073741824");
  EXPECT_EQ(Pal_Properties_getLimit(nullptr, nullptr, "absent", 7, 1, kMax), 7u);
}

TEST_F(Properties, AKeyWithoutValueGetsTheIntegerDefault) {
  // A null value still makes an entry. getInt fills such an entry with its default, whereas it
  // leaves text that is not a number alone.
  Pal_Properties_setString(nullptr, set_, "k", nullptr, 0);
  EXPECT_EQ(stored("k"), "<none>");
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, "k", 12), 12u);
  EXPECT_EQ(stored("k"), "12");
}

TEST_F(Properties, GetStringCopiesAndRemembersItsDefault) {
  char16_t *v = Pal_Properties_getString(nullptr, set_, "s", u"d\u00e9f");
  // The literal is split because a hex escape takes as many hex digits as follow it: unsplit, the
  // "f" would become part of \xa9.
  EXPECT_EQ(utf8(v),
            "d\xc3\xa9"
            "f");
  Pal_Mem_free(v);
  EXPECT_EQ(stored("s"),
            "d\xc3\xa9"
            "f");
  // The first copy has already been freed, so this answer must come from the set's own text, and
  // the new default is ignored.
  v = Pal_Properties_getString(nullptr, set_, "s", u"other");
  EXPECT_EQ(utf8(v),
            "d\xc3\xa9"
            "f");
  Pal_Mem_free(v);
  EXPECT_EQ(set_->dirty, 0);
}

TEST_F(Properties, GetStringOfAnAbsentKeyWithoutDefaultStoresAnEmptyEntry) {
  EXPECT_EQ(Pal_Properties_getString(nullptr, set_, "none", nullptr), nullptr);
  ASSERT_NE(defaultEntry(set_, "none"), nullptr);
  EXPECT_EQ(defaultEntry(set_, "none")->value, nullptr);
  // The null default above left an entry without a value, and that entry now answers with null.
  // Unlike getInt, getString does not fill it with a later default.
  EXPECT_EQ(Pal_Properties_getString(nullptr, set_, "none", u"late"), nullptr);
}

TEST_F(Properties, GetStringCharWidensItsDefaultAndGivesUtf8) {
  char *v = Pal_Properties_getStringChar(nullptr, set_, "c", "plain");
  EXPECT_STREQ(v, "plain");
  Pal_Mem_free(v);
  Pal_Properties_setString(nullptr, set_, "u", u"\u20ac\u4e00", 0);
  v = Pal_Properties_getStringChar(nullptr, set_, "u", "x");
  EXPECT_STREQ(v, "\xe2\x82\xac\xe4\xb8\x80");
  Pal_Mem_free(v);
  // An 8-bit default is taken byte by byte.
  v = Pal_Properties_getStringChar(nullptr, set_, "latin", "\xe9");
  // The byte 0xE9 is widened to U+00E9, which takes two bytes in UTF-8. The default goes in as
  // single bytes, but the result comes out as UTF-8.
  EXPECT_EQ(stored("latin"), "\xc3\xa9");
  EXPECT_STREQ(v, "\xc3\xa9");
  Pal_Mem_free(v);
  EXPECT_EQ(Pal_Properties_getStringChar(nullptr, set_, "nothing", nullptr), nullptr);
}

TEST_F(Properties, SettersReplaceAndMarkPersistence) {
  // The setter decodes UTF-8, unlike the default of getStringChar: these three bytes are stored as
  // the one character U+20AC.
  Pal_Properties_setStringChar(nullptr, set_, "a", "\xe2\x82\xac", 0);
  EXPECT_EQ(stored("a"), "\xe2\x82\xac");
  EXPECT_EQ(set_->dirty, 0);
  EXPECT_EQ(defaultSection(set_)->persistent, 0);
  Pal_Properties_setInt(nullptr, set_, "a", 4294967295u, 1);
  EXPECT_EQ(stored("a"), "4294967295");
  EXPECT_EQ(defaultEntry(set_, "a")->persistent, 1);
  EXPECT_EQ(defaultSection(set_)->persistent, 1);
  EXPECT_EQ(set_->dirty, 1);
  // A later non-persistent value leaves the section persistent.
  Pal_Properties_setString(nullptr, set_, "a", u"s", 0);
  EXPECT_EQ(defaultEntry(set_, "a")->persistent, 0);
  EXPECT_EQ(defaultSection(set_)->persistent, 1);
}

TEST_F(Properties, ValuesFromTheFileAnswerTheGetters) {
  // The set from SetUp was created before the file existed, so it is finalised and a new one is
  // created to read the file.
  Pal_Properties_finalise(nullptr, set_);
  props_test::writeFile(
      "qzlib", props_test::utf16Bytes(u"[other]\nn=1\n[default]\nn=17\ns=text\n", props_test::Order::kLittle, true));
  set_ = Pal_Properties_initialise(nullptr, u"QZLIB");
  ASSERT_NE(set_, nullptr);
  // The key n is also in [other] with the value 1. The getters look in [default], so the answer is
  // 17.
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, "n", 0), 17u);
  char *s = Pal_Properties_getStringChar(nullptr, set_, "s", nullptr);
  EXPECT_STREQ(s, "text");
  Pal_Mem_free(s);
  EXPECT_EQ(defaultEntry(set_, "n")->persistent, 1);
}

TEST_F(Properties, NoSetMeansDefaults) {
  EXPECT_EQ(Pal_Properties_getInt(nullptr, nullptr, "k", 5), 5u);
  char16_t *s = Pal_Properties_getString(nullptr, nullptr, "k", u"d");
  EXPECT_EQ(utf8(s), "d");
  Pal_Mem_free(s);
  char *c = Pal_Properties_getStringChar(nullptr, nullptr, "k", "d");
  EXPECT_STREQ(c, "d");
  Pal_Mem_free(c);
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set_, nullptr, 6), 6u);
  // With no set or no key the setters do nothing, so the set stays clean even though persistence
  // is asked for.
  Pal_Properties_setInt(nullptr, nullptr, "k", 1, 1);
  Pal_Properties_setString(nullptr, set_, nullptr, u"v", 1);
  EXPECT_EQ(set_->dirty, 0);
  Pal_Properties_finalise(nullptr, nullptr);
}

TEST_F(Properties, RawDataIsNotKept) {
  int payload = 3;
  Pal_Properties_setData(nullptr, set_, "d", &payload, sizeof payload, 1);
  // Both outputs start with non-null, nonzero values, so the checks below show that getData clears
  // them.
  void *data = &payload;
  size_t size = 9;
  EXPECT_EQ(Pal_Properties_getData(nullptr, set_, "d", &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(defaultEntry(set_, "d"), nullptr);
}

TEST_F(Properties, TheSetNameIsLowerCasedAsciiAndNothingElse) {
  Pal_Properties *set = Pal_Properties_initialise(nullptr, u"MiXeD\u00c9\u012f");
  ASSERT_NE(set, nullptr);
  // U+00C9 fits in one byte and is kept without lower-casing, while U+012F does not fit and
  // becomes "?". Cutting it to its low byte would give 0x2F, a slash, in a name that is also used
  // as the file name.
  EXPECT_STREQ(set->name, "mixed\xc9?");
  Pal_Properties_finalise(nullptr, set);
}

}  // namespace
