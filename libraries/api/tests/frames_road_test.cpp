// A frameset of two local pages loaded by the library: each frame shows its page through a View whose
// nested document holds that page's text, and a node trail made in a nested document leads back to it from
// the frameset.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/tavelo.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/nodelist.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "tavelo_internal.h"

namespace {

// Characters are narrowed to char, which is enough for the plain ASCII pages of this test. Nothing
// is put between text objects, so a phrase split over two of them still reads as one.
long collectText(Edr *doc, Edr_Object *obj, int *, int *, void *data) {
  if (Edr_getObjectType(obj) != Edr_ObjectType_Text) return 0;
  const Edr_TextData *t = Edr_getTextData(obj);
  for (int64_t i = 0; i < t->count; i++)
    static_cast<std::string *>(data)->push_back(static_cast<char>(t->characters[i]));
  (void)doc;
  return 0;
}

std::string textOf(Edr *doc) {
  std::string out;
  Edr_readLockDocument(doc);
  Edr_traverse(doc, collectText, nullptr, &out, 0, Edr_getRootGroup(doc));
  Edr_readUnlockDocument(doc);
  return out;
}

using Frames = tavelotest::Library;

TEST_F(Frames, AFramesetShowsEachPageThroughAView) {
  std::string left = tempFile("left.html", "<html><body><p>left page</p></body></html>");
  std::string right = tempFile("right.html", "<html><body><p>right page</p></body></html>");
  // Keeps what follows the last slash, so "/tmp/left.html" gives "left.html" and the frames name
  // their pages relative to the frameset. Without a slash, npos + 1 wraps to 0 and the whole path
  // is kept.
  auto name = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
  std::string frameset = tempFile("frameset.html", "<html><frameset cols=\"25%,*\"><frame src=\"" + name(left) +
                                                       "\"><frame src=\"" + name(right) + "\"></frameset></html>");
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, frameset.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  ASSERT_NE(doc, nullptr);
  int pages = -1;
  {
    tavelotest::Watchdog watchdog("frameset");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
  }
  // The frames' first children, as the DOM's frames collection lists them.
  NodeList *views = nullptr;
  const NodeList_Request frames = {nodelist_filter::kFrames, nullptr, nullptr};
  ASSERT_EQ(Edr_searchMultiple(doc->edr, nullptr, &frames, &views), 0);
  int32_t count = 0;
  ASSERT_EQ(NodeList_getLength(views, &count), 0);
  ASSERT_EQ(count, 2);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < count; i++) {
    Edr_Object *view = nullptr;
    ASSERT_EQ(NodeList_getNodeAtIdx(views, i, &view), 0);
    ASSERT_EQ(Edr_getObjectType(view), static_cast<uint32_t>(Edr_ObjectType_View));
    Edr *nested = Edr_getDocFromView(doc->edr, view);
    ASSERT_NE(nested, nullptr);
    std::string text;
    // The nested page may arrive after the frameset's own layout, so its text is polled for a word
    // both pages contain. A thousand waits of 10 ms give it about ten seconds; after that the
    // comparison of texts at the end fails instead of the test hanging.
    for (int wait = 0; wait < 1000 && text.find("page") == std::string::npos; wait++) {
      text = textOf(nested);
      if (text.find("page") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    texts.push_back(text);
    Edr_Object *shown = nullptr;
    EXPECT_EQ(Edr_getParentView(nested, &shown), 0);
    EXPECT_EQ(shown, view);
    // Edr_getParentView gives out a reference of its own, released apart from the one the node
    // list gave for the same view.
    Edr_Obj_releaseHandle(doc->edr, shown);

    // A trail from the nested document's text back to it, through the frameset.
    Edr_Object *content = nullptr;
    const NodeList_Request all = {nodelist_filter::kAll, nullptr, nullptr};
    ASSERT_EQ(Edr_searchSingle(nested, nullptr, &all, &content), 0);
    ASSERT_NE(content, nullptr);
    Edr_NodeTrail *trail = nullptr;
    Edr *start = nullptr;
    ASSERT_EQ(Edr_NodeTrail_createFromHandle(nested, content, &trail, &start, 1), 0);
    // The trail starts at the outer frameset even though it was made from the nested document.
    EXPECT_EQ(start, doc->edr);
    Edr_Object *back = nullptr;
    Edr *reached = nullptr;
    ASSERT_EQ(Edr_NodeTrail_getHandle(start, trail, &back, &reached), 0);
    EXPECT_EQ(back, content);
    EXPECT_EQ(reached, nested);
    // The handle belongs to the document that was reached, so it is released before that document
    // is given back.
    Edr_Obj_releaseHandle(reached, back);
    Edr_destroy(reached);
    // This gives up only the reference that came with the trail: doc->edr is the same document and
    // is still used below.
    Edr_destroy(start);
    Edr_NodeTrail_destroy(trail);
    Edr_Obj_releaseHandle(nested, content);
    Edr_Obj_releaseHandle(doc->edr, view);
  }
  NodeList_destroy(views);
  // Compares whole texts in the order of the frames in the markup, so swapped pages or stray extra
  // text fail too.
  EXPECT_EQ(texts, (std::vector<std::string>{"left page", "right page"}));
  TaveloDoc_destroy(doc);
}

}  // namespace
