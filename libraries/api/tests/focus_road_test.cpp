// The keyboard focus over real word-processing documents laid out through the library: stepping from the
// first focusable object visits every laid-out hyperlink once, in document order, and comes round again;
// geometric steps reach the same links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/traverse.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "search/focus.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// The nearest hyperlink group of an object, itself included.
Edr_Object *linkOf(Edr_Object *o) {
  for (; o != nullptr; o = Edr_getParentObject(o))
    if (Edr_getObjectType(o) == Edr_ObjectType_Group && Edr_Object_isHyperlink(o)) return o;
  return nullptr;
}

// Filled by shownCb. It is a set because a link broken over several laid-out items is met once for
// each of them. Pointer order says nothing about the document, so orderCb puts the links in order
// afterwards.
struct Shown {
  std::set<Edr_Object *> links;
};
// An item counts only if it comes from a document object, is not flagged hidden and has a box with
// both width and height: one with x0 equal to x1 is passed over. The object may lie inside the
// link, so linkOf climbs to the group.
long shownCb(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t, uint32_t *) {
  const BoundingBox &b = o->box;
  if (o->object != nullptr && !(o->flags & edr_layout_flag::kHidden) && b.x0 < b.x1 && b.y0 < b.y1)
    if (Edr_Object *l = linkOf(o->object); l != nullptr) static_cast<Shown *>(user)->links.insert(l);
  return 0;
}
struct Order {
  const std::set<Edr_Object *> *shown;
  std::vector<Edr_Object *> links;
};
// Matches the visited object itself and not its ancestors, so a link is listed when the walk meets
// its group, not for the text inside it.
long orderCb(Edr *, Edr_Object *o, int *, int *, void *user) {
  auto *order = static_cast<Order *>(user);
  if (order->shown->count(o) != 0) order->links.push_back(o);
  return 0;
}

// The hyperlink groups that some laid-out item shows, in document order: read from the pages and the tree,
// not through the focus.
std::vector<Edr_Object *> laidOutLinks(Edr *doc) {
  Shown shown;
  // The document lock is taken before the visual data lock and given back after it. Both are held
  // over the two walks, so the pages and the tree they point into stay in step.
  Edr_readLockDocument(doc);
  Edr_readLockVisualData(doc);
  Edr_VisualData *v = nullptr;
  Edr_getVisualData(doc, &v);
  uint32_t flags = 0;
  if (v != nullptr && v->pages != nullptr) Edr_Visual_traverseStaticObjsInPageList(v->pages, shownCb, &shown, &flags);
  Order order{&shown.links, {}};
  Edr_traverse(doc, orderCb, nullptr, &order, 1, Edr_getRootGroup(doc));
  Edr_readUnlockVisualData(doc);
  Edr_readUnlockDocument(doc);
  return order.links;
}

// The object from Edr_Focus_get comes with a reference, released only after linkOf has climbed
// from it under the read lock. The link returned carries no reference of its own. With no focus,
// or one outside a link, the result is null.
Edr_Object *focusedLink(Edr *doc) {
  Edr_Object *o = nullptr;
  Edr_Focus_get(doc, &o, nullptr, nullptr);
  Edr_readLockDocument(doc);
  Edr_Object *l = linkOf(o);
  Edr_readUnlockDocument(doc);
  if (o != nullptr) Edr_Obj_releaseHandle(doc, o);
  return l;
}

// Looks for the raw tag in the main document part without using the library, so the choice of
// files does not rest on the code under test. If unzip fails there is no output to search and the
// answer is false.
bool holdsHyperlink(const std::string &package) {
  int status = 0;
  return qz_test::runCommand("unzip -p '" + package + "' word/document.xml 2>/dev/null", &status)
             .find("<w:hyperlink") != std::string::npos;
}

class FocusCorpus : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"});
  }
  TaveloDoc *load(const std::string &path) {
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0)
      return nullptr;
    // Asking for the page count brings about the layout that laidOutLinks reads; the number itself
    // is not used.
    int pages = -1;
    tavelotest::Watchdog watchdog("layout");
    TaveloDoc_getNumPages(doc, &pages);
    return doc;
  }
};

TEST_F(FocusCorpus, SteppingVisitsEveryLaidOutHyperlinkOnceInDocumentOrder) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("unzip")) GTEST_SKIP() << "no unzip";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(fs::path(qz_test::corpusDir()) / "doc")) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if ((ext == ".docx" || ext == ".docm" || ext == ".dotx" || ext == ".dotm") && holdsHyperlink(e.path().string()))
      files.push_back(e.path());
  }
  // A directory iterator promises no order; sorting keeps the list of misses the same from run to
  // run.
  std::sort(files.begin(), files.end());
  int tried = 0, agreed = 0, links = 0;
  std::string misses;
  for (const fs::path &file : files) {
    TaveloDoc *doc = load(file.string());
    if (doc == nullptr) {
      misses += "\n  " + file.filename().string() + " (not loaded)";
      continue;
    }
    tried++;
    Edr *edr = doc->edr;
    const std::vector<Edr_Object *> expected = laidOutLinks(edr);
    std::string why;
    if (!expected.empty()) {
      links += static_cast<int>(expected.size());
      EXPECT_EQ(Edr_Focus_focusById(edr, 0), 0);
      Edr_Object *first = focusedLink(edr);
      // The starting link may stand anywhere in the expected list, as long as it is in it.
      auto at = std::find(expected.begin(), expected.end(), first);
      if (at == expected.end()) {
        why = "ordinal 0 is no laid-out link";
      } else {
        // One step per link comes round to where it began, having met each in order.
        size_t k = static_cast<size_t>(at - expected.begin());
        for (size_t n = 0; n < expected.size() && why.empty(); n++) {
          EXPECT_EQ(Edr_Focus_step(edr, edr_focus::kRight, nullptr), 0);
          // The index wraps at the end of the list: with three links and a start at index 1, the
          // steps must land on 2, 0 and 1.
          k = (k + 1) % expected.size();
          if (focusedLink(edr) != expected[k])
            why = "step " + std::to_string(n + 1) + " of " + std::to_string(expected.size());
        }
      }
    }
    if (why.empty() && file.filename().string().find("par-hyperlinks") != std::string::npos) {
      // Geometric steps in the four directions, from each link reached, reach the same links.
      WenaxContext *ctx = Edr_getWenaxContext(edr);
      ctx->loader->navigationSetting = 1;
      // The links are focused from here by handle, as a caller holds them.
      for (Edr_Object *l : expected) EXPECT_EQ(Edr_Object_claimReference(edr, l), 0);
      // A link goes into pending only when it is new to reached, so each is expanded once and the
      // loop ends: three links cost twelve steps.
      std::set<Edr_Object *> reached = {expected.front()};
      std::vector<Edr_Object *> pending = {expected.front()};
      while (!pending.empty()) {
        Edr_Object *from = pending.back();
        pending.pop_back();
        for (uint32_t d : {edr_focus::kUp, edr_focus::kDown, edr_focus::kLeft, edr_focus::kRight}) {
          // The step before may have moved the focus, so it is put back on the same link for each
          // direction.
          EXPECT_EQ(Edr_Focus_set(edr, from, nullptr, 0), 0);
          EXPECT_EQ(Edr_Focus_step(edr, d, nullptr), 0);
          Edr_Object *to = focusedLink(edr);
          if (to != nullptr && reached.insert(to).second) pending.push_back(to);
        }
      }
      // The setting belongs to the context's loader and not to this document, so it is put back
      // before the next file is stepped through.
      ctx->loader->navigationSetting = 0;
      for (Edr_Object *l : expected) Edr_Obj_releaseHandle(edr, l);
      if (reached != std::set<Edr_Object *>(expected.begin(), expected.end()))
        why = "geometric steps reach " + std::to_string(reached.size()) + " of " + std::to_string(expected.size());
      RecordProperty("geometric_links", static_cast<int>(reached.size()));
    }
    Edr_Focus_remove(edr);
    TaveloDoc_destroy(doc);
    if (why.empty())
      agreed++;
    else
      misses += "\n  " + file.filename().string() + " (" + why + ")";
  }
  RecordProperty("packages", tried);
  RecordProperty("links", links);
  // Only packages that loaded are counted in tried, so a failed load shows up here as well as in
  // the misses.
  EXPECT_EQ(tried, 14);
  EXPECT_EQ(agreed, tried) << misses;
}

}  // namespace
