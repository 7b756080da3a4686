// A document loaded through the library is laid out into the page store, and the page count waits for it.
#include <gtest/gtest.h>

#include "api/tavelo.h"
#include "tavelo_fixture.h"

namespace {

class LayoutRoad : public tavelotest::Library {};

TEST_F(LayoutRoad, AnXmlDocumentIsLaidOut) {
  std::string path = tempFile("road.xml", "<?xml version=\"1.0\"?><doc><p>One</p><p>Two</p></doc>");
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int count = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
  }
  EXPECT_EQ(count, 1);
  TaveloDoc_destroy(doc);
}

}  // namespace
