// The walk itself: event order and levels, names with and without namespace processing, chunked feeding,
// skipping, stopping, callback errors, parents and the argument rules.
#include "walk_test_support.h"
#include "xml/xml_walk.h"
#include "xml_walk_internal.h"

#include "pal/heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace walk_test;
using Log = std::vector<std::string>;

// Runs small documents through the walk and compares the events, result codes and callback counts
// with what is expected. The recording callbacks find their Recorder through the walk's user data
// and write one log line per event: "<name@level attributes", "'name:text" or ">name". A document
// goes in through feed, which cuts it into chunks and stops at the first non-zero result, or
// straight through Xml_Walk_parse where the test picks the cut itself. A Recorder is declared
// before the walk that points at it, so it outlives that walk. Lambda callbacks capture nothing,
// so their state is static or reached through the user data.
const std::string kDoc = "<?xml version=\"1.0\"?>\n<root a=\"1\"><x>one<y b=\"2\"/>two</x><z>three</z></root>";

TEST(XmlWalk, EventsInDocumentOrderWithLevels) {
  const Log expected = {"<root@1 a=1", "<x@2", "'x:one",   "<y@3 b=2", ">y",   "'x:two",
                        ">x",          "<z@2", "'z:three", ">z",       ">root"};
  // A size of 1 cuts inside tags and text, kDoc.size() gives one full chunk and then an empty
  // final one, and kDoc.size() + 1 gives a single final chunk. The log must not depend on this:
  // recordText joins neighbouring pieces, so "o", "n", "e" still reads "'x:one", while "two" stays
  // a line of its own because the events of y lie between.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{512}, kDoc.size(), kDoc.size() + 1}) {
    SCOPED_TRACE(chunk);
    Recorder r;
    WalkPtr walk = makeRecording(&r);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(feed(walk.get(), kDoc, chunk), 0);
    EXPECT_EQ(r.log, expected);
  }
}

TEST(XmlWalk, CallbacksRunInRegistrationOrder) {
  // Static because a lambda without captures has nowhere else to keep it; cleared on entry so that
  // a repeated run in the same process starts empty.
  static std::string order;
  order.clear();
  Xml_Walk *raw = nullptr;
  ASSERT_EQ(Xml_Walk_create(&raw), 0);
  WalkPtr walk(raw);
  ASSERT_EQ(Xml_Walk_registerStartElementEvent(
                raw, [](Xml_Walk *, Xml_Walk_Node *, int32_t *, int32_t *) -> long { return order += "1", 0; }),
            0);
  ASSERT_EQ(Xml_Walk_registerStartElementEvent(
                raw, [](Xml_Walk *, Xml_Walk_Node *, int32_t *, int32_t *) -> long { return order += "2", 0; }),
            0);
  ASSERT_EQ(Xml_Walk_registerEndElementEvent(
                raw, [](Xml_Walk *, Xml_Walk_Node *, int32_t *) -> long { return order += "e", 0; }),
            0);
  ASSERT_EQ(Xml_Walk_parse(raw, "<a><b/></a>", 11, 1), 0);
  // Start of a gives "12", start of b gives "12", then the ends of b and a give "e" twice. Both
  // start callbacks finish for one element before the next element is reported.
  EXPECT_EQ(order, "1212ee");
}

// One manifest read by three kinds of walk. With namespace processing a name is the URI, the
// separator and the local name, and xmlns declarations do not show up as attributes; an attribute
// without a prefix, such as plain, gets no URI even inside a namespaced element. Without it, names
// keep their prefixes and the xmlns attributes are reported like others.
TEST(XmlWalk, NamesWithAndWithoutNamespaceProcessing) {
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" plain=\"p\"/>"
      "<Default xmlns=\"urn:d\" Extension=\"xml\"/></manifest:manifest>";
  struct Case {
    const char *name;
    // A plain function pointer taking just the Recorder. makeRecording has a second, defaulted
    // parameter that is part of its type, so every case wraps it in a lambda.
    WalkPtr (*make)(Recorder *);
    Log expected;
  };
  const Case cases[] = {
      {"URI and local name",
       [](Recorder *r) { return makeRecording(r); },
       {"<urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:manifest@1",
        "<urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:file-entry@2 "
        "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:full-path=/ plain=p",
        ">urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:file-entry", "<urn:d:Default@2 Extension=xml",
        ">urn:d:Default", ">urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:manifest"}},
      {"another separator",
       [](Recorder *r) { return makeRecording(r, [](Xml_Walk **out) { return Xml_Walk_createWithNSSep(out, "|"); }); },
       {"<urn:oasis:names:tc:opendocument:xmlns:manifest:1.0|manifest@1",
        "<urn:oasis:names:tc:opendocument:xmlns:manifest:1.0|file-entry@2 "
        "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0|full-path=/ plain=p",
        ">urn:oasis:names:tc:opendocument:xmlns:manifest:1.0|file-entry", "<urn:d|Default@2 Extension=xml",
        ">urn:d|Default", ">urn:oasis:names:tc:opendocument:xmlns:manifest:1.0|manifest"}},
      {"as written",
       [](Recorder *r) { return makeRecording(r, Xml_Walk_createWithCustomNS); },
       {"<manifest:manifest@1 xmlns:manifest=urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
        "<manifest:file-entry@2 manifest:full-path=/ plain=p", ">manifest:file-entry",
        "<Default@2 xmlns=urn:d Extension=xml", ">Default", ">manifest:manifest"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    WalkPtr walk = c.make(&r);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(feed(walk.get(), manifest, 512), 0);
    EXPECT_EQ(r.log, c.expected);
  }
}

TEST(XmlWalk, EncodingIsDetected) {
  // UTF-16 with a byte-order mark, and ISO-8859-1 by declaration; names and text arrive as UTF-8.
  std::u16string utf16 = u"\uFEFF<r\u00E9 a=\"\u4E2D\">t\u00E9</r\u00E9>";
  // The units are copied in the byte order of the machine, two bytes each; the leading mark U+FEFF
  // tells the parser which order that is.
  std::string bytes(reinterpret_cast<const char *>(utf16.data()), utf16.size() * 2);
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  // Chunks of three bytes cut through the two-byte units, so the parser has to carry half a unit
  // over from one call to the next.
  EXPECT_EQ(feed(walk.get(), bytes, 3), 0);
  EXPECT_EQ(r.log, (Log{"<r\xC3\xA9@1 a=\xE4\xB8\xAD", "'r\xC3\xA9:t\xC3\xA9", ">r\xC3\xA9"}));

  Recorder latin;
  WalkPtr walk2 = makeRecording(&latin);
  // The single byte E9 is é in ISO-8859-1 and must come out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(feed(walk2.get(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", 512), 0);
  EXPECT_EQ(latin.log, (Log{"<a@1", "'a:\xC3\xA9", ">a"}));
}

TEST(XmlWalk, ExactMultipleOfTheChunkSizeEndsWithAnEmptyChunk) {
  const std::string doc = "<a>" + std::string(505, 'x') + "</a>";
  // 3 + 505 + 4 bytes. The first chunk is full, so feed does not mark it final; the next has
  // length 0 and does.
  ASSERT_EQ(doc.size(), 512u);
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  EXPECT_EQ(feed(walk.get(), doc, 512), 0);
  EXPECT_EQ(r.log.size(), 3u);
  EXPECT_EQ(r.log.back(), ">a");
  // An empty chunk that is not final does nothing.
  EXPECT_EQ(Xml_Walk_parse(walk.get(), "", 0, 0), 0);
  // The document was already finished by feed; finishing once more with no bytes still reports
  // success.
  EXPECT_EQ(Xml_Walk_parse(walk.get(), "", 0, 1), 0);
}

TEST(XmlWalk, ADocumentCutAtAChunkBoundaryIsNotTakenAsWhole) {
  const std::string doc = "<a><b>" + std::string(506, 'x');
  ASSERT_EQ(doc.size(), 512u);
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  // The 6 + 506 bytes fill one chunk exactly, so it is not marked final and passes without error.
  // The empty final chunk then finds a and b still open, and that is the error.
  EXPECT_EQ(feed(walk.get(), doc, 512), Xml_Walk_Err_Malformed);
}

TEST(XmlWalk, SkippedChildrenAndTheirTextArePassedOver) {
  const std::string doc = "<r><s>own<c>hidden<d>deep</d></c>tail</s><n>next</n></r>";
  Recorder r;
  // Skipping covers the child elements of s with everything in them, not the text directly inside
  // s. "own" and "tail" therefore arrive with no event between them and are joined to "owntail".
  r.actions = {{"s", Action::SkipChildren}};
  WalkPtr walk = makeRecording(&r);
  // A second start callback still runs for the element that asked for the skip.
  static int seen = 0;
  seen = 0;
  Xml_Walk_registerStartElementEvent(
      walk.get(), [](Xml_Walk *, Xml_Walk_Node *, int32_t *, int32_t *) -> long { return ++seen, 0; });
  // Five-byte chunks spread the skipped part over several parse calls, so the skip has to be
  // remembered between calls.
  EXPECT_EQ(feed(walk.get(), doc, 5), 0);
  EXPECT_EQ(r.log, (Log{"<r@1", "<s@2", "'s:owntail", ">s", "<n@2", "'n:next", ">n", ">r"}));
  // Called for r, s and n; c and d are inside the skip.
  EXPECT_EQ(seen, 3);

  // A skip asked for at a leaf, and again after one has ended.
  Recorder again;
  // At c the skip hides d but leaves "hidden", which is c's own text. At n there is no child to
  // skip, and its text and end events still come.
  again.actions = {{"c", Action::SkipChildren}, {"n", Action::SkipChildren}};
  WalkPtr walk2 = makeRecording(&again);
  EXPECT_EQ(feed(walk2.get(), doc, 512), 0);
  EXPECT_EQ(again.log,
            (Log{"<r@1", "<s@2", "'s:own", "<c@3", "'c:hidden", ">c", "'s:tail", ">s", "<n@2", "'n:next", ">n", ">r"}));
}

TEST(XmlWalk, StopEndsTheWalkWithoutError) {
  const std::string doc = "<r><a/><b>text</b><c/></r>";
  struct Case {
    Action action;
    size_t split;  // the first chunk ends just after the element that stops
    Log log;
  };
  // The splits count bytes: "<r><a/>" is 7, with "<b>" it is 10, and with "text</b>" it is 18. In
  // the first case the end of a lies in the same chunk as its start, yet ">a" is missing from the
  // log because the stop takes effect at once.
  const Case cases[] = {
      {{"a", Action::StopAtStart}, 7, {"<r@1", "<a@2"}},
      {{"b", Action::StopAtStart}, 10, {"<r@1", "<a@2", ">a", "<b@2"}},
      {{"b", Action::StopAtEnd}, 18, {"<r@1", "<a@2", ">a", "<b@2", "'b:text", ">b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action.element);
    Recorder r;
    r.actions = {c.action};
    WalkPtr walk = makeRecording(&r);
    // The call in which the callback stops the walk returns 0; the refusal comes with the next
    // call that brings bytes.
    EXPECT_EQ(Xml_Walk_parse(walk.get(), doc.data(), c.split, 0), 0);
    EXPECT_EQ(Xml_Walk_parse(walk.get(), doc.data() + c.split, doc.size() - c.split, 0), Xml_Walk_Err_Malformed)
        << "a stopped parser refuses more input";
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(Xml_Walk_parse(walk.get(), "x", 1, 1), Xml_Walk_Err_Malformed);
  }
  // Stopped in the first chunk, a reader whose next read comes back empty finishes cleanly.
  Recorder r;
  r.actions = {{"a", Action::StopAtStart}};
  WalkPtr walk = makeRecording(&r);
  EXPECT_EQ(Xml_Walk_parse(walk.get(), doc.data(), doc.size(), 0), 0);
  // Length 0 is what matters here: the pointer is valid, but there is nothing to read, so a
  // stopped walk ends with 0 instead of the error for further input.
  EXPECT_EQ(Xml_Walk_parse(walk.get(), doc.data(), 0, 1), 0);
}

// Unlike a stop, a callback's error is handed back unchanged by the parse call it happened in and
// by each later one, including an empty final chunk that would end a stopped walk with 0.
TEST(XmlWalk, ACallbackErrorStopsTheWalkAndSticks) {
  const std::string doc = "<r><a>text</a><b/></r>";
  struct Case {
    Action action;
    Log log;
  };
  const Case cases[] = {
      {{"a", Action::FailAtStart, 4242}, {"<r@1", "<a@2"}},
      {{"a", Action::FailAtEnd, 4243}, {"<r@1", "<a@2", "'a:text", ">a"}},
      {{"a", Action::FailInText, 4244}, {"<r@1", "<a@2", "'a:text"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action.error);
    Recorder r;
    r.actions = {c.action};
    WalkPtr walk = makeRecording(&r);
    // A second start callback that must not run after the first one failed.
    static int later = 0;
    // Reset for each case, since the static outlives the loop body and would carry the count on.
    later = 0;
    Xml_Walk_registerStartElementEvent(walk.get(), [](Xml_Walk *, Xml_Walk_Node *node, int32_t *, int32_t *) -> long {
      if (nameOf(node) == "a") ++later;
      return 0;
    });
    EXPECT_EQ(feed(walk.get(), doc, 512), c.action.error);
    EXPECT_EQ(r.log, c.log);
    // If the recorder fails at the start of a, the second callback is never reached for a and the
    // count stays 0. A failure in the text or at the end comes after both start callbacks ran, so
    // it is 1.
    EXPECT_EQ(later, c.action.kind == Action::FailAtStart ? 0 : 1);
    EXPECT_EQ(Xml_Walk_parse(walk.get(), "<x/>", 4, 1), c.action.error);
    EXPECT_EQ(Xml_Walk_parse(walk.get(), "", 0, 1), c.action.error);
  }
}

TEST(XmlWalk, ParentsFollowTheOpenAncestors) {
  struct Seen {
    std::vector<std::string> lines;
  } seen;
  Xml_Walk *raw = nullptr;
  ASSERT_EQ(Xml_Walk_create(&raw), 0);
  WalkPtr walk(raw);
  Xml_Walk_setUserData(raw, &seen);
  Xml_Walk_registerStartElementEvent(raw, [](Xml_Walk *w, Xml_Walk_Node *node, int32_t *, int32_t *) -> long {
    auto *s = static_cast<Seen *>(Xml_Walk_getUserData(w));
    std::string line = nameOf(node);
    // Climbs from the nearest parent to the root, whose parent is null. For c the line becomes
    // "c<b3<a2<r1".
    for (Xml_Walk_Node *p = Xml_Walk_Node_getParent(node); p != nullptr; p = Xml_Walk_Node_getParent(p))
      line += "<" + nameOf(p) + std::to_string(Xml_Walk_Node_getLevel(p));
    s->lines.push_back(line);
    return 0;
  });
  const std::string doc = "<r><a><b><c/></b></a><d/></r>";
  ASSERT_EQ(Xml_Walk_parse(raw, doc.data(), doc.size(), 1), 0);
  // d hangs directly from r at level 1: a and b were closed before it and have left the chain.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"r", "a<r1", "b<a2<r1", "c<b3<a2<r1", "d<r1"}));
  EXPECT_EQ(Xml_Walk_Node_getParent(nullptr), nullptr);
  EXPECT_EQ(Xml_Walk_Node_getLevel(nullptr), 0);
}

TEST(XmlWalk, ArgumentsAndUserData) {
  EXPECT_EQ(Xml_Walk_create(nullptr), Xml_Walk_Err_BadArgument);
  EXPECT_EQ(Xml_Walk_createWithCustomNS(nullptr), Xml_Walk_Err_BadArgument);
  // A non-null value that points at nothing. It is never followed or handed to WalkPtr, because
  // the successful create below overwrites it first.
  Xml_Walk *raw = reinterpret_cast<Xml_Walk *>(1);
  EXPECT_EQ(Xml_Walk_createWithNSSep(&raw, nullptr), Xml_Walk_Err_BadArgument);
  EXPECT_EQ(Xml_Walk_createWithNSSep(nullptr, ":"), Xml_Walk_Err_BadArgument);
  ASSERT_EQ(Xml_Walk_create(&raw), 0);
  WalkPtr walk(raw);
  EXPECT_EQ(Xml_Walk_registerStartElementEvent(raw, nullptr), Xml_Walk_Err_BadArgument);
  EXPECT_EQ(Xml_Walk_registerEndElementEvent(nullptr, nullptr), Xml_Walk_Err_BadArgument);
  EXPECT_EQ(Xml_Walk_registerCharDataEvent(raw, nullptr), Xml_Walk_Err_BadArgument);
  EXPECT_EQ(Xml_Walk_parse(nullptr, "<a/>", 4, 1), Xml_Walk_Err_BadArgument);
  // A null buffer with a length of 4 is refused as an argument, before it could count as a parse
  // error; the walk stays usable for the checks that follow.
  EXPECT_EQ(Xml_Walk_parse(raw, nullptr, 4, 1), Xml_Walk_Err_BadArgument);

  int a = 0;
  EXPECT_EQ(Xml_Walk_getUserData(raw), nullptr);
  Xml_Walk_setUserData(raw, &a);
  // Setting null is ignored, so the earlier pointer must still be there.
  Xml_Walk_setUserData(raw, nullptr);
  EXPECT_EQ(Xml_Walk_getUserData(raw), &a) << "user data cannot be cleared";
  Xml_Walk_setUserData(nullptr, &a);
  EXPECT_EQ(Xml_Walk_getUserData(nullptr), nullptr);
  Xml_Walk_destroy(nullptr);

  // A walk with no callbacks at all still checks the document.
  EXPECT_EQ(Xml_Walk_parse(raw, "<a><b></a>", 10, 1), Xml_Walk_Err_Malformed);
  // This document is well formed; it is refused because the mismatched tags before it already
  // failed the walk.
  EXPECT_EQ(Xml_Walk_parse(raw, "<a/>", 4, 1), Xml_Walk_Err_Malformed) << "the error sticks";
}

TEST(XmlWalk, DestroyMidWalkFreesTheOpenNodes) {
  // The leak checker of the sanitizer build sees anything left behind.
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  std::string open;
  for (int i = 0; i < 100; ++i) open += "<e" + std::to_string(i) + " a=\"" + std::string(40, 'v') + "\">";
  // Not final, so a hundred unclosed elements are no error. They are still open when walk goes out
  // of scope, and its deleter has to free them with their names and attributes.
  EXPECT_EQ(Xml_Walk_parse(walk.get(), open.data(), open.size(), 0), 0);
  EXPECT_EQ(r.log.size(), 100u);
}

#ifndef QZ_SANITIZE_BUILD
TEST(XmlWalk, OutOfMemoryInTheParserIsReportedAndSticks) {
  // While the heap may not grow, the parser has no room for a name of eight megabytes.
  Recorder r;
  WalkPtr walk = makeRecording(&r);
  // Built before the limit is set, as is the walk, so that the limit is in force during the feed
  // alone. The name is 8 << 20 = 8,388,608 bytes long.
  std::string doc = "<r><" + std::string(8 << 20, 'n') + "/></r>";
  Heap_setLimit(1);
  // The chunk is one byte longer than the document, so everything goes in as a single final call.
  long err = feed(walk.get(), doc, doc.size() + 1);
  Heap_setLimit(0);
  EXPECT_EQ(err, Xml_Walk_Err_NoMemory);
  // The limit is lifted by now and the document is tiny, so the result shows the remembered error
  // and not a second failed allocation.
  EXPECT_EQ(Xml_Walk_parse(walk.get(), "<a/>", 4, 1), Xml_Walk_Err_NoMemory);
}
#endif

}  // namespace
