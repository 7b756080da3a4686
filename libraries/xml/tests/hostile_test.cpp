// Hostile documents: nesting past the walker's limit, entity expansion bombs, external entities, malformed
// and truncated input; and the real XML files of the corpus. Each gives a result or an error code, never a
// crash, a hang, a leak or unbounded memory.
#include "testsupport/testsupport.h"
#include "walk_test_support.h"
#include "xml/xml_walk.h"
#include "xml_walk_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace walk_test;
using xml_walk_internal::kMaxDepth;

// Gives depth elements inside one another: nested(2) is <e><e></e></e>, and nested(0) is empty.
std::string nested(int depth) {
  std::string doc;
  for (int i = 0; i < depth; ++i) doc += "<e>";
  for (int i = 0; i < depth; ++i) doc += "</e>";
  return doc;
}

// Keeps totals instead of a log, so a document with huge numbers of events costs the test no
// memory.
struct Counter {
  long starts = 0, ends = 0;
  size_t textBytes = 0;
  int32_t deepest = 0;
};

// The walker holds only a pointer to the counter, so the counter must outlive the walk. The
// callbacks capture nothing and reach it through the user data. A failed creation gives a null
// walk.
WalkPtr makeCounting(Counter *c) {
  Xml_Walk *raw = nullptr;
  if (Xml_Walk_create(&raw) != 0) return nullptr;
  Xml_Walk_setUserData(raw, c);
  Xml_Walk_registerStartElementEvent(raw, [](Xml_Walk *w, Xml_Walk_Node *node, int32_t *, int32_t *) -> long {
    auto *c = static_cast<Counter *>(Xml_Walk_getUserData(w));
    ++c->starts;
    // The root is level 1, so the deepest level equals the number of nested elements.
    c->deepest = std::max(c->deepest, Xml_Walk_Node_getLevel(node));
    return 0;
  });
  Xml_Walk_registerEndElementEvent(raw, [](Xml_Walk *w, Xml_Walk_Node *, int32_t *) -> long {
    ++static_cast<Counter *>(Xml_Walk_getUserData(w))->ends;
    return 0;
  });
  Xml_Walk_registerCharDataEvent(raw, [](Xml_Walk *w, Xml_Walk_Node *, const char *, int32_t length) -> long {
    static_cast<Counter *>(Xml_Walk_getUserData(w))->textBytes += static_cast<size_t>(length);
    return 0;
  });
  return WalkPtr(raw);
}

TEST(XmlWalkHostile, NestingUpToTheLimitIsFollowedBeyondItRefused) {
  Counter atLimit;
  WalkPtr walk = makeCounting(&atLimit);
  EXPECT_EQ(feed(walk.get(), nested(kMaxDepth), 512), 0);
  EXPECT_EQ(atLimit.deepest, kMaxDepth);
  // Equal counts show that each element reported as started was also reported as ended.
  EXPECT_EQ(atLimit.starts, atLimit.ends);

  Counter beyond;
  walk = makeCounting(&beyond);
  EXPECT_EQ(feed(walk.get(), nested(kMaxDepth + 1), 512), Xml_Walk_Err_Malformed);
  // The element one past the limit is refused before its start is reported, so the count stops at
  // exactly kMaxDepth.
  EXPECT_EQ(beyond.starts, kMaxDepth);

  // Skipped elements count too: skipping does not let a document nest without bound.
  Recorder r;
  // Skipping starts at the outermost element, so the limit is passed inside content that is not
  // being reported.
  r.actions = {{"e", Action::SkipChildren}};
  walk = makeRecording(&r);
  EXPECT_EQ(feed(walk.get(), nested(kMaxDepth + 1), 512), Xml_Walk_Err_Malformed);

  // A million start tags never reach the stack or the heap beyond the limit.
  Counter million;
  walk = makeCounting(&million);
  // Three million bytes of start tags with no end tag among them.
  std::string opens;
  for (int i = 0; i < 1000000; ++i) opens += "<e>";
  EXPECT_EQ(feed(walk.get(), opens, 1 << 16), Xml_Walk_Err_Malformed);
}

// Each level names the previous one ten times: lol is 3 bytes, lol1 is 30, and lol9 would be
// 3,000,000,000.
TEST(XmlWalkHostile, EntityExpansionBombsAreRefused) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  for (int i = 2; i <= 9; ++i) {
    std::string prev = "&lol" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += prev;
    laughs += "\">";
  }
  laughs += "]><lolz>&lol9;</lolz>";

  // No nesting here, only repetition: 50,000 references to a 50,000-byte entity spell 2.5 billion
  // bytes from a document of about 200,000.
  std::string quadratic = "<!DOCTYPE q [<!ENTITY a \"" + std::string(50000, 'a') + "\">]><q>";
  for (int i = 0; i < 50000; ++i) quadratic += "&a;";
  quadratic += "</q>";

  // The same entities, referenced from an attribute value instead of text. The search string must
  // match the end of the first document exactly, or replace throws on the missing position.
  std::string inAttributes = laughs;
  inAttributes.replace(inAttributes.find("<lolz>&lol9;</lolz>"), std::string::npos, "<lolz a=\"&lol9;\"/>");

  for (const std::string *doc : {&laughs, &quadratic, &inAttributes}) {
    Counter c;
    WalkPtr walk = makeCounting(&c);
    EXPECT_EQ(feed(walk.get(), *doc, 512), Xml_Walk_Err_Malformed);
    // The parser gives up long before the gigabytes the entities spell.
    EXPECT_LT(c.textBytes, size_t{64} << 20);
  }
}

// The reference is dropped without an error: the walk succeeds and the log holds only the start
// and end of r, with no text between them.
TEST(XmlWalkHostile, ExternalEntitiesAreNotFetched) {
  const std::string doc = "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><r>&ext;</r>";
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  EXPECT_EQ(feed(walk.get(), doc, 512), 0);
  EXPECT_EQ(r.log, (std::vector<std::string>{"<r@1", ">r"}));
}

TEST(XmlWalkHostile, MalformedAndTruncatedDocuments) {
  // Several entries look complete but break a single rule: a repeated attribute, a second root, an
  // undeclared entity or prefix, control character 1, which XML 1.0 forbids, or byte FF, which
  // UTF-8 never contains.
  const char *bad[] = {"",
                       "<",
                       "<a>",
                       "<a></b>",
                       "<a b='1' b='2'/>",
                       "<a/><b/>",
                       "<a>&nope;</a>",
                       "<x:a/>",
                       "<a>\x01</a>",
                       "<a \xFF='1'/>",
                       "</a>",
                       "<?xml version='1.0' encoding='no-such'?><a/>",
                       "<a><![CDATA[x</a>"};
  for (const char *doc : bad) {
    SCOPED_TRACE(doc);
    Counter c;
    WalkPtr walk = makeCounting(&c);
    EXPECT_EQ(feed(walk.get(), doc, 512), Xml_Walk_Err_Malformed);
  }
  // A good document cut at every length.
  const std::string good = "<?xml version=\"1.0\"?><r xmlns:p=\"urn:p\"><p:a k=\"v\">t&amp;x</p:a><!--c--><b/></r>";
  // The loop stops short of the full length, because the whole document is well-formed. The cuts
  // run from an empty string to one lacking just the final bracket, which leaves the root
  // unclosed.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Counter c;
    WalkPtr walk = makeCounting(&c);
    EXPECT_EQ(feed(walk.get(), good.substr(0, cut), 5), Xml_Walk_Err_Malformed) << cut;
  }
}

// Every one of these files is well-formed by xmllint's verdict, so each must walk to its end.
TEST(XmlWalkHostile, CorpusXmlFilesWalkToTheEnd) {
  std::filesystem::path dir = std::filesystem::path(qz_test::corpusDir()) / "other" / "word2003xml";
  // Without the corpus the test is skipped. When the directory exists, the count at the end keeps
  // a folder with no XML files from passing unnoticed.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int walked = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Counter c;
    WalkPtr walk = makeCounting(&c);
    long err = feed(walk.get(), ss.str(), 512);
    EXPECT_EQ(err, 0);
    EXPECT_GT(c.starts, 0);
    // A walk that reached the end has closed each element it opened.
    EXPECT_EQ(c.starts, c.ends);
    ++walked;
  }
  EXPECT_GT(walked, 0);
}

}  // namespace
