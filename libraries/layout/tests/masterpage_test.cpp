// Master pages: which header, footer, watermark or whole master page a page takes, the reserves they leave
// the body, the header's and footer's places, headers dropped outside paged layout, and Hangul master pages
// chosen by their ids, once per page.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "edr/edr-locks.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "flow_standin.h"
#include "layout/masterpage.h"
#include "layout/notes.h"
#include "layout/pageflow.h"
#include "layoutstore/displaylist.h"

namespace {

using flowtest::count;
using flowtest::DirectPage;
using flowtest::find;
using flowtest::placed;
using walktest::keyword;
using walktest::kInch;
using walktest::length;
using walktest::number;
using P = Edr_Style_PropertyType;

class MasterPageTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    Layout_getHooks()->placeBlock = flowtest::flowBoxes;
  }
  void TearDown() override {
    // The handles are released through doc_, so this has to come before the base's TearDown.
    for (Edr_Object *g : masters_) Edr_Obj_releaseHandle(doc_, g);
    masters_.clear();
    walktest::WalkTest::TearDown();
  }
  // The group of a kind of a master page, styled with the properties.
  Edr_Object *master(uint32_t number, int32_t kind, std::initializer_list<Edr_Style_Property> props = {}) {
    // The tests use kind 0 for a header, 1 for a footer, 2 for a watermark and 3 for a group over
    // the whole page.
    Edr_Object *g = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, number, kind, &g), 0);
    masters_.push_back(g);
    if (props.size() != 0) style(g, props);
    return g;
  }
  // The handles master() obtained. TearDown releases them, so a test must not release one itself.
  std::vector<Edr_Object *> masters_;
};

TEST_F(MasterPageTest, PageZeroTakesFirstOddIndexesEvenAndOtherEvenIndexesOdd) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *first = master(1, 0), *odd = master(2, 0);
  // No even header is named. Page index 1 is page number 2 and index 3 is number 4, so both go
  // without a header.
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch),
                                number(P::Edr_Style_PropertyType_WenaxHeaderFirst, 1),
                                number(P::Edr_Style_PropertyType_WenaxHeaderOdd, 2)});
  // With 1-inch blocks on 6-inch pages, page 0 holds 5 below its header, page 1 holds 6, page 2
  // holds 5 and the last 4 go to page 3. With fewer than 17 blocks there would be no fourth page
  // to check.
  for (int i = 0; i < 20; i++) block(s);
  ASSERT_EQ(walk(), 0);
  ASSERT_GE(pages().size(), 4u);
  const struct {
    int32_t page;
    int first;
    int odd;
  } expected[] = {{0, 1, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 0}};
  for (const auto &e : expected) {
    auto boxes = placed(doc_, 0, e.page);
    EXPECT_EQ(count(boxes, first), e.first) << "page index " << e.page;
    EXPECT_EQ(count(boxes, odd), e.odd) << "page index " << e.page;
  }
  // The header lies at the page top; the body starts below it.
  auto boxes = placed(doc_, 0, 0);
  const flowtest::Placed *h = find(boxes, first);
  ASSERT_NE(h, nullptr);
  // The y axis points up and has its 0 at the page top, so positions down the page are negative.
  EXPECT_EQ(h->box.y1, 0);
  EXPECT_EQ(h->box.y0, -kInch);
}

TEST_F(MasterPageTest, TheTopReserveIsTheLargerOfHeaderAndMarginUnlessTheMarginIsNegative) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  master(1, 0);
  // The header is 1 inch high. A margin of 0.5 gives way to it and the body starts at -1; a margin
  // of 2 wins and the body starts at -2. A margin of -0.5 reserves its absolute value whatever the
  // header's height, so the body starts at -0.5, over the header.
  const struct {
    int32_t marginTop;
    int32_t bodyTop;
  } cases[] = {{kInch / 2, -kInch}, {-kInch / 2, -kInch / 2}, {2 * kInch, -2 * kInch}};
  std::vector<Edr_Object *> bodies;
  for (const auto &c : cases) {
    // One section group per case, so that a single walk covers them all; case i is read back as
    // section i, page index 0.
    Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch),
                                  length(P::Edr_Style_PropertyType_MarginTop, c.marginTop),
                                  number(P::Edr_Style_PropertyType_WenaxHeaderFirst, 1)});
    bodies.push_back(block(s));
  }
  ASSERT_EQ(walk(), 0);
  for (size_t i = 0; i < std::size(cases); i++) {
    auto boxes = placed(doc_, static_cast<int32_t>(i), 0);
    const flowtest::Placed *body = find(boxes, bodies[i]);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->box.y1, cases[i].bodyTop) << "margin " << cases[i].marginTop;
  }
}

TEST_F(MasterPageTest, TheFooterSitsItsOwnMarginAboveThePageBottomAndReservesThatMuch) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *footer = master(1, 1, {length(P::Edr_Style_PropertyType_MarginBottom, kInch / 4)});
  // The section's own bottom margin of 0.5 inch is less than the footer's 0.25 + 1 = 1.25 inches,
  // so the larger value is what the body has to keep free.
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * kInch),
                                length(P::Edr_Style_PropertyType_MarginBottom, kInch / 2),
                                number(P::Edr_Style_PropertyType_WenaxFooterFirst, 1),
                                number(P::Edr_Style_PropertyType_WenaxFooterEven, 1)});
  std::vector<Edr_Object *> blocks;
  for (int i = 0; i < 4; i++) blocks.push_back(block(s));
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  const flowtest::Placed *f = find(boxes, footer);
  ASSERT_NE(f, nullptr);
  // The page bottom is at -4 inches, so the footer runs from -3.75 to -2.75. The quarter inch
  // comes from the footer group's style, not from the section's margin.
  EXPECT_EQ(f->box.y0, -4 * kInch + kInch / 4);
  EXPECT_EQ(f->box.y1, -4 * kInch + kInch / 4 + kInch);
  // 1.25 inches stay free for the footer: two 1-inch blocks fit above it, the third goes on.
  EXPECT_NE(find(boxes, blocks[1]), nullptr);
  // The body has 4 - 1.25 = 2.75 inches; after two blocks 0.75 inch is left, too little for a
  // third.
  EXPECT_EQ(find(boxes, blocks[2]), nullptr);
  auto second = placed(doc_, 0, 1);
  EXPECT_NE(find(second, footer), nullptr) << "the even page names the same footer";
}

TEST_F(MasterPageTest, AMasterPageNumberTakesTheWholeMasterPageAndNothingElse) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *lone = master(1, 0);
  // All four kinds share the number 5, so one property on the section brings in the whole set.
  Edr_Object *header = master(5, 0), *footer = master(5, 1), *watermark = master(5, 2), *page = master(5, 3);
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch),
                                number(P::Edr_Style_PropertyType_WenaxMasterPageFirst, 5),
                                number(P::Edr_Style_PropertyType_WenaxHeaderFirst, 1)});
  block(s);
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  EXPECT_EQ(count(boxes, lone), 0) << "the header number is not read beside a master page";
  for (Edr_Object *g : {header, footer, watermark, page}) EXPECT_EQ(count(boxes, g), 1);
  // The underlaid groups go over the whole page, first; the header after them.
  EXPECT_EQ(find(boxes, watermark)->box.y1, 0);
  EXPECT_EQ(find(boxes, page)->box.y1, 0);
  // Guards the two indexed reads that follow.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].group, watermark);
  EXPECT_EQ(boxes[1].group, page);
}

TEST_F(MasterPageTest, AMissingMasterPageOrNumberLeavesThePagePlain) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  // This header exists and the section names it, so falling back to it would show as a second box
  // and a lowered body.
  master(1, 0);
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch),
                                number(P::Edr_Style_PropertyType_WenaxMasterPageFirst, 9),
                                number(P::Edr_Style_PropertyType_WenaxHeaderFirst, 1)});
  Edr_Object *b = block(s);
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].group, b);
  EXPECT_EQ(boxes[0].box.y1, 0) << "nothing reserved";
}

TEST_F(MasterPageTest, OutsidePagedLayoutAHeaderTallerThanAQuarterPageIsDropped) {
  // 1.5 inches is more than a quarter of the 4-inch page, which is 1 inch, so the header is over
  // the limit wherever the limit applies.
  walktest::boxHeight() = 3 * kInch / 2;
  Edr_Object *header = master(1, 0);
  for (int32_t mode : {0, 1}) {
    DirectPage d(doc_, mode, {0, -4 * kInch, 8 * kInch, 0});
    Layout_MasterPageSelection sel;
    sel.header = header;
    // Started at -1 so that the checks prove both heights are written, the footer's too although
    // no footer is selected.
    int32_t h = -1, f = -1;
    ASSERT_EQ(processMasterPageGroups(&sel, d.page(), nullptr, &h, &f), 0);
    EXPECT_EQ(h, mode == 0 ? 3 * kInch / 2 : 0) << "flow mode " << mode;
    EXPECT_EQ(d.objects(), mode == 0 ? 1 : 0) << "flow mode " << mode;
    EXPECT_EQ(f, 0);
    EXPECT_EQ(d.page()->nextPage, nextPage) << "the page-break callback is back";
  }
}

TEST_F(MasterPageTest, HeaderSideMarginsAreCappedOutsidePagedLayout) {
  Edr_Object *header = master(1, 0);
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_MarginLeft, kInch),
                                length(P::Edr_Style_PropertyType_MarginRight, kInch)});
  (void)s;
  // The stand-in's box covers the free area; its left edge shows where the block's content begins only
  // through the offsets handed to the block, so the side margins are read back from the block's state.
  struct Seen {
    int32_t staticX = -1;
    int32_t argument = -1;
  };
  // Static because the hook is a plain function pointer: the lambda may not capture, yet has to
  // hand its readings back.
  static Seen seen;
  Layout_getHooks()->placeBlock = [](Layout_State **state, Edr_Object *, Layout_Iter *, Edr_Style_Context *,
                                     Margin *) -> long {
    seen.staticX = (*state)->current.staticX;
    seen.argument = (*state)->current.blockArgument;
    return 0;
  };
  for (int32_t mode : {0, 1}) {
    DirectPage d(doc_, mode, {0, -4 * kInch, 8 * kInch, 0});
    Edr_Style_Context *style = nullptr;
    // The group s is not walked here. It only supplies the 1-inch side margins, through this style
    // context.
    ASSERT_EQ(Edr_Style_Context_create(doc_, &style, nullptr, s), 0);
    Layout_MasterPageSelection sel;
    sel.header = header;
    int32_t h = 0, f = 0;
    // Back to -1 for each mode, so that values left from the mode before cannot pass for new ones.
    seen = {};
    ASSERT_EQ(processMasterPageGroups(&sel, d.page(), style, &h, &f), 0);
    Edr_Style_Context_destroy(style);
    // In mode 0 the full inch is kept. In mode 1 the cap is the page width over 128, here 8 / 128
    // = 1/16 inch, and it reaches both the static position and the block argument.
    int32_t expected = mode == 0 ? kInch : 8 * kInch / 128;
    EXPECT_EQ(seen.staticX, expected) << "flow mode " << mode;
    EXPECT_EQ(seen.argument, expected) << "flow mode " << mode;
  }
}

TEST_F(MasterPageTest, HeadersAndFootersLeaveTheNotesTheBodyReferredToForTheBody) {
  // A note laid out from a header that runs on to a next page would finish the page the header is laid out
  // on: the header and footer meet no list of the body's notes, and a list they make of their own goes.
  Edr_Object *header = master(1, 0);
  Edr_Object *footer = master(1, 1);
  static ArrayListPtr *body = nullptr;
  static std::vector<bool> metBody;
  // Statics outlive the test body, so entries from an earlier run in the same process have to go.
  metBody.clear();
  Layout_getHooks()->placeBlock = [](Layout_State **state, Edr_Object *, Layout_Iter *, Edr_Style_Context *,
                                     Margin *) -> long {
    metBody.push_back((*state)->footnoteRefs != nullptr && (*state)->footnoteRefs == body);
    // Stores a note from inside the header and the footer, to see which list it ends up in.
    return Layout_Utils_FootnoteRef_store(*state, 9);
  };
  DirectPage d(doc_, 0, {0, -4 * kInch, 8 * kInch, 0});
  ASSERT_EQ(Layout_Utils_FootnoteRef_store(d.page(), 7), 0);
  // The list is known by its address: the hook compares against it, and the same pointer must be
  // back on the page afterwards.
  body = d.page()->footnoteRefs;
  Layout_MasterPageSelection sel;
  sel.header = header;
  sel.footer = footer;
  int32_t h = 0, f = 0;
  ASSERT_EQ(processMasterPageGroups(&sel, d.page(), nullptr, &h, &f), 0);
  // Two entries show that the header and the footer were both laid out; both false, that neither
  // met the body's list.
  EXPECT_EQ(metBody, (std::vector<bool>{false, false}));
  EXPECT_EQ(d.page()->footnoteRefs, body);
  EXPECT_EQ(Layout_Utils_FootnoteRef_getCount(d.page()->footnoteRefs), 1) << "the body's list holds its own note";
}

TEST_F(MasterPageTest, ContainsPageNumberLooksThroughTheGroupsContent) {
  Edr_Object *plain = master(1, 0);
  Edr_Object *numbered = master(2, 0);
  // The page number sits two groups below the master, so looking at direct children alone would
  // miss it.
  Edr_Object *inner = group(group(numbered, {}), {keyword(P::Edr_Style_PropertyType_WenaxInsertPageNumber,
                                                          Edr_Style_PropertyValue_Decimal)});
  (void)inner;
  // Gives the plain master some content, so that its 0 is not just the answer for an empty group.
  block(plain);
  EXPECT_EQ(containsPageNumber(doc_, plain), 0);
  EXPECT_EQ(containsPageNumber(doc_, numbered), 1);
  EXPECT_EQ(containsPageNumber(doc_, nullptr), 0);
}

// Hangul documents: ids of the page description pick the header, footer and page-number master; pages
// before the first numbered page show neither the master nor a header that holds the page number.
TEST_F(MasterPageTest, HangulPagesBeforeTheFirstShownNumberHaveNoMasterAndNoNumberedHeader) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHangul), 0);
  Edr_Object *numberMaster = master(0x100, 3);
  Edr_Object *header = master(0x200, 0);
  group(header, {keyword(P::Edr_Style_PropertyType_WenaxInsertPageNumber, Edr_Style_PropertyValue_Decimal)});
  // 7 joins the type values 2 and 5, which the next test gives to its even and odd headers, so the
  // type does not hold this header back on either page.
  ASSERT_EQ(Edr_addMasterPageType(doc_, 0x200, 7), 0);
  // Pages taller than wide take the portrait variant of the page-number master.
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * kInch),
                                length(P::Edr_Style_PropertyType_Width, 3 * kInch),
                                number(P::Edr_Style_PropertyType_WenaxShowFromPageNumber, 2),
                                number(P::Edr_Style_PropertyType_WenaxPageNumberId, 0x100),
                                number(P::Edr_Style_PropertyType_WenaxHeaderId, 0x200)});
  // Six 1-inch blocks on 4-inch pages make two pages: page index 0 is number 1, before the first
  // shown number 2, and page index 1 is number 2.
  for (int i = 0; i < 6; i++) block(s);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 2u);
  auto first = placed(doc_, 0, 0), second = placed(doc_, 0, 1);
  EXPECT_EQ(count(first, numberMaster), 0);
  EXPECT_EQ(count(first, header), 0);
  EXPECT_EQ(count(second, numberMaster), 1);
  EXPECT_EQ(count(second, header), 1);
}

TEST_F(MasterPageTest, HangulVariantsFollowThePageNumberAndTheTypeBits) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHangul), 0);
  // Header ids with a variant byte take variant 1 on even page numbers and 2 on odd ones.
  Edr_Object *even = master(0x301, 0), *odd = master(0x302, 0);
  ASSERT_EQ(Edr_addMasterPageType(doc_, 0x301, 2), 0);
  ASSERT_EQ(Edr_addMasterPageType(doc_, 0x302, 5), 0);
  // A footer only for the first page.
  Edr_Object *footer = master(0x400, 1);
  ASSERT_EQ(Edr_addMasterPageType(doc_, 0x400, 8), 0);
  // The section names the odd variant only; on page number 2 the low byte is exchanged and 0x301
  // is found.
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * kInch),
                                number(P::Edr_Style_PropertyType_WenaxHeaderId, 0x302),
                                number(P::Edr_Style_PropertyType_WenaxFooterId, 0x400)});
  // Twelve 1-inch blocks fill exactly three 4-inch pages, so these headers and footers take no
  // height from the body.
  for (int i = 0; i < 12; i++) block(s);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 3u);
  const struct {
    int32_t page;
    int even, odd, footer;
  } expected[] = {{0, 0, 1, 1}, {1, 1, 0, 0}, {2, 0, 1, 0}};
  for (const auto &e : expected) {
    auto boxes = placed(doc_, 0, e.page);
    EXPECT_EQ(count(boxes, even), e.even) << "page index " << e.page;
    EXPECT_EQ(count(boxes, odd), e.odd) << "page index " << e.page;
    EXPECT_EQ(count(boxes, footer), e.footer) << "page index " << e.page;
  }
}

TEST_F(MasterPageTest, AHangulMasterPageIsAppliedOncePerPageIndex) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHangul), 0);
  master(0x100, 3);
  DirectPage d(doc_, 0, {0, -8 * kInch, 4 * kInch, 0});
  Layout_PageDesc &desc = *d.page()->pageDesc;
  // The page index is set by hand, since no walk runs here to advance it.
  desc.page = 3;
  desc.pageNumberId = 0x100;
  ASSERT_EQ(Layout_masterPageForHangul(d.page(), nullptr), 0);
  EXPECT_EQ(d.objects(), 1);
  EXPECT_EQ(desc.carried[0], 3) << "the page index is recorded";
  ASSERT_EQ(Layout_masterPageForHangul(d.page(), nullptr), 0);
  EXPECT_EQ(d.objects(), 1) << "nothing the second time";
  desc.page = 4;
  ASSERT_EQ(Layout_masterPageForHangul(d.page(), nullptr), 0);
  EXPECT_EQ(d.objects(), 2) << "a later page index applies again";
}

}  // namespace
