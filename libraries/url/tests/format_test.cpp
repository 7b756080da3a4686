// The "%U" conversion that start-up registers.
#include "url/url.h"
#include "url_test_support.h"

#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace url_test;

std::string format(const Url *url) {
  char buf[128];
  usnprintfchar(buf, sizeof buf, "<%U>", url);
  return buf;
}

TEST(Format, PrintsTheFullTextInLatin1) {
  ASSERT_EQ(Url_initialise(), 0);
  UrlPtr url = make(u"http://h/caf\u00e9/\u4e2d?q#f");
  EXPECT_EQ(format(url.get()), "<http://h/caf\xE9/?\?q#f>");
  UrlPtr packed(Url_copyPacked(url.get()));
  EXPECT_EQ(format(packed.get()), "<http://h/caf\xE9/?\?q#f>");
  EXPECT_EQ(format(nullptr), "<(NULL)>");

  // A second engine shares the registration; it stays until the last one goes.
  ASSERT_EQ(Url_initialise(), 0);
  Url_finalise();
  EXPECT_EQ(format(url.get()), "<http://h/caf\xE9/?\?q#f>");
  Url_finalise();
  EXPECT_NE(format(url.get()), "<http://h/caf\xE9/?\?q#f>");
  Url_finalise();  // more finalising than initialising is harmless
  ASSERT_EQ(Url_initialise(), 0);
  EXPECT_EQ(format(url.get()), "<http://h/caf\xE9/?\?q#f>");
  Url_finalise();
}

}  // namespace
