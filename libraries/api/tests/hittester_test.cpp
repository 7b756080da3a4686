// The hit tester on a laid-out HTML page of three links: a click focuses the link under the pointer, a
// second click on it makes the focus strong and a click on empty space removes it; an arrow key held down
// steps once at its first key-down and once more at its key-up; the keys that are never consumed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/tavelo.h"
#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "search/focus.h"
#include "search/hittester.h"
#include "tavelo_fixture.h"

namespace {

Edr_Object *linkOf(Edr_Object *o) {
  for (; o != nullptr; o = Edr_getParentObject(o))
    if (Edr_getObjectType(o) == Edr_ObjectType_Group && Edr_Object_isHyperlink(o)) return o;
  return nullptr;
}

// A laid-out link: its group and the centre of its first run on the page.
struct Link {
  Edr_Object *group;
  Wasp_Point centre;
};

class HitTester : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"});
    std::string path = tempFile("links.html",
                                "<html><body><p><a href=\"a.html\">First</a></p><p><a href=\"b.html\">Second</a></p>"
                                "<p><a href=\"c.html\">Third</a></p></body></html>");
    ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    int pages = 0;
    {
      tavelotest::Watchdog watchdog("layout");
      ASSERT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
    }
    edr_ = doc_->edr;
    Edr_Layout_Page *page = nullptr;
    ASSERT_EQ(Edr_Layout_getPageContainer(&page, edr_, 0, Edr_Layout_Access_Read), 0);
    uint32_t flags = 0;
    Edr_Visual_traverseStaticObjsInSinglePage(
        page,
        [](Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
           uint32_t *) -> long {
          auto *links = static_cast<std::vector<Link> *>(user);
          Edr_Object *l = o->kind == LayoutObject_Text ? linkOf(o->object) : nullptr;
          if (l == nullptr || (!links->empty() && links->back().group == l)) return 0;
          links->push_back({l, {o->offsetX + (o->box.x0 + o->box.x1) / 2, o->offsetY + (o->box.y0 + o->box.y1) / 2}});
          return 0;
        },
        &links_, &flags);
    Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
    ASSERT_EQ(links_.size(), 3u);
    ASSERT_EQ(Edr_Hittest_create(Edr_getWenaxContext(edr_), edr_, 96, &tester_), 0);
  }
  void TearDown() override {
    Edr_Hittest_destroy(tester_);
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    tavelotest::Library::TearDown();
  }
  int send(int32_t type, int32_t key, Wasp_Point at = {0, 0}) {
    Edr_Hittest_UIEvent e = {type, key, at.x, at.y};
    return Edr_Hittest_handleUIEvent(tester_, 0, &e, nullptr);
  }
  void click(Wasp_Point at) {
    EXPECT_EQ(send(edr_uievent::kPointerDown, 1, at), 1);
    EXPECT_EQ(send(edr_uievent::kPointerUp, 1, at), 1);
  }
  Edr_Object *focused(int32_t *strength = nullptr) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Focus_get(edr_, &o, nullptr, strength), 0);
    if (o != nullptr) Edr_Object_releaseReference(edr_, o);
    return o;
  }
  TaveloDoc *doc_ = nullptr;
  Edr *edr_ = nullptr;
  std::vector<Link> links_;
  Edr_Hittest *tester_ = nullptr;
};

TEST_F(HitTester, ClicksFocusTheLinkMakeItStrongAndEmptySpaceRemovesIt) {
  click(links_[1].centre);
  int32_t strength = -1;
  EXPECT_EQ(focused(&strength), links_[1].group);
  EXPECT_EQ(strength, 0);
  click(links_[1].centre);
  EXPECT_EQ(focused(&strength), links_[1].group);
  EXPECT_EQ(strength, 2);
  // Another link takes the focus back at strength 0.
  click(links_[2].centre);
  EXPECT_EQ(focused(&strength), links_[2].group);
  EXPECT_EQ(strength, 0);
  // Far below the text nothing is hit.
  click({links_[2].centre.x, links_[2].centre.y - 5 * 65536});
  EXPECT_EQ(focused(), nullptr);
}

TEST_F(HitTester, AnArrowHeldDownStepsAtItsFirstKeyDownAndAtItsKeyUp) {
  click(links_[0].centre);
  ASSERT_EQ(focused(), links_[0].group);
  EXPECT_EQ(send(edr_uievent::kKeyDown, edr_uievent::kKeyArrowDown), 1);
  EXPECT_EQ(focused(), links_[1].group);
  // The repeats of a held key do not step.
  EXPECT_EQ(send(edr_uievent::kKeyDown, edr_uievent::kKeyArrowDown), 0);
  EXPECT_EQ(send(edr_uievent::kKeyDown, edr_uievent::kKeyArrowDown), 0);
  EXPECT_EQ(focused(), links_[1].group);
  // The key-up after repeats steps once more and is not consumed.
  EXPECT_EQ(send(edr_uievent::kKeyUp, edr_uievent::kKeyArrowDown), 0);
  EXPECT_EQ(focused(), links_[2].group);
  // A press without repeats steps only at its key-down.
  EXPECT_EQ(send(edr_uievent::kKeyDown, edr_uievent::kKeyArrowUp), 1);
  EXPECT_EQ(send(edr_uievent::kKeyUp, edr_uievent::kKeyArrowUp), 0);
  EXPECT_EQ(focused(), links_[1].group);
}

TEST_F(HitTester, ActivationKeysGiveStrongFocusAndTwoKeysAreNeverConsumed) {
  click(links_[0].centre);
  int32_t strength = -1;
  EXPECT_EQ(send(edr_uievent::kKeyDown, edr_uievent::kKeyActivate1), 1);
  EXPECT_EQ(focused(&strength), links_[0].group);
  EXPECT_EQ(strength, 2);
  EXPECT_EQ(send(edr_uievent::kKeyUp, edr_uievent::kKeyActivate1), 1);
  for (int32_t key : {edr_uievent::kKeyIgnored1, edr_uievent::kKeyIgnored2}) {
    EXPECT_EQ(send(edr_uievent::kKeyDown, key), 0);
    EXPECT_EQ(send(edr_uievent::kKeyUp, key), 0);
  }
  // Other keys go to a strongly focused control and are consumed.
  EXPECT_EQ(send(edr_uievent::kKeyDown, 'a'), 1);
  EXPECT_EQ(send(edr_uievent::kKeyUp, 'a'), 1);
}

}  // namespace
