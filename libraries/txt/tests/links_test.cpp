// Web addresses in the text: which become link groups, what ends them, addresses across the 4,096-byte
// block boundary, and a very long address.
#include <gtest/gtest.h>

#include <chrono>

#include "txt_fixture.h"

namespace {

using txt_test::Link;
using txt_test::Section;
using txt_test::TxtTest;

class Links : public TxtTest {};

TEST_F(Links, AddressesBecomeLinkGroupsHoldingTheAddressExactly) {
  struct Case {
    std::string in;
    std::vector<Link> links;
  } cases[] = {
      {"see http://example.com/a?b=1 now", {{u"http://example.com/a?b=1", "http://example.com/a?b=1"}}},
      {"https://x.org/p", {{u"https://x.org/p", "https://x.org/p"}}},
      {"go to http://a.b/c#frag", {{u"http://a.b/c", "http://a.b/c"}}},
      {"HTTP://Big.Example/Path", {{u"HTTP://Big.Example/Path", "http://Big.Example/Path"}}},
      {"Https://s.example", {{u"Https://s.example", "https://s.example"}}},
      {"<http://a.b/x>", {{u"http://a.b/x", "http://a.b/x"}}},
      {"two http://a.b and https://c.d", {{u"http://a.b", "http://a.b"}, {u"https://c.d", "https://c.d"}}},
      {"ftp://a.b http:/x htt", {}},
      {"http://\u00e9", {{u"http://", "http://"}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.in), 0) << c.in;
    Section s = sections().at(0);
    // The text around and inside the links must equal the input, so grouping neither drops nor
    // repeats a character.
    EXPECT_EQ(s.text, qz_test::utf16(c.in)) << c.in;
    ASSERT_EQ(s.links.size(), c.links.size()) << c.in;
    for (size_t i = 0; i < c.links.size(); i++) {
      EXPECT_EQ(s.links[i].text, c.links[i].text) << c.in;
      EXPECT_EQ(s.links[i].url, c.links[i].url) << c.in;
    }
  }
}

TEST_F(Links, AnAddressAcrossTheBlockBoundaryIsOneLink) {
  // The address starts one byte after the space, at before + 1. With 4,090 the first block ends
  // after "http:", with 4,093 after "ht". With 4,095 the address starts exactly on the boundary,
  // and the last two put it wholly in the second block.
  for (size_t before : {4090u, 4093u, 4095u, 4096u, 4100u}) {
    std::string text(before, 'x');
    text += " http://example.com/long/path end";
    ASSERT_EQ(import(text), 0);
    Section s = sections().at(0);
    ASSERT_EQ(s.links.size(), 1u) << before;
    EXPECT_EQ(s.links[0].text, u"http://example.com/long/path") << before;
    EXPECT_EQ(s.text, qz_test::utf16(text)) << before;
  }
}

// A possible scheme at the end of the input must still come out as text when no more bytes follow.
// The last import shows the other side: a complete address that runs to the end of the file is
// still a link.
TEST_F(Links, AnUnfinishedSchemeAtTheEndOfTheFileIsText) {
  for (const char *tail : {"h", "http", "https:/", "http:/"}) {
    std::string text = std::string("a ") + tail;
    ASSERT_EQ(import(text), 0);
    Section s = sections().at(0);
    EXPECT_EQ(s.text, qz_test::utf16(text)) << tail;
    EXPECT_TRUE(s.links.empty()) << tail;
  }
  ASSERT_EQ(import("end http://a.b"), 0);
  EXPECT_EQ(sections().at(0).links.size(), 1u);
}

TEST_F(Links, ALongAddressCostsLinearTimeAndAnOverlongOneStaysText) {
  // Hundreds of blocks each: a rescan of the held text at every block would not finish in a test's time.
  struct Case {
    size_t length;
    bool linked;
  } cases[] = {{(1u << 20) - 32, true}, {4u << 20, false}};
  for (const Case &c : cases) {
    std::string address = "http://a.example/" + std::string(c.length - 17, 'p');
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(import(address + " after http://b.example"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    Section s = sections().at(0);
    // The short address at the end must be a link in both cases, so an overlong one does not stop
    // the search for those after it.
    ASSERT_EQ(s.links.size(), c.linked ? 2u : 1u) << c.length;
    if (c.linked) {
      EXPECT_EQ(s.links[0].text.size(), address.size());
    }
    EXPECT_EQ(s.links.back().url, "http://b.example");
    EXPECT_EQ(s.text.size(), address.size() + 23);
  }
}

}  // namespace
