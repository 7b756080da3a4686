// Framesets: the division of rows and columns, the frame records, and frameset documents as built.
#include "edr/edrinternalapi.h"
#include "edr/views.h"
#include "html/frames.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

// Checks framesets at three levels: the split of a size list into lengths, the frame records with
// their borders and the choice between body and frameset, and whole pages imported through the
// group fixture. The first two levels call the Html_Frames functions directly and free or destroy
// what they get back. The third compares the outline of the built document and follows frames to
// the documents they show. Lengths are integers with 65536 to the inch, so in(2.75) is 180224.
constexpr int32_t in(double inches) { return static_cast<int32_t>(inches * 65536); }

// Absolute sizes are stretched to fill the total: 100,200 over 8.25 inches keeps its 1:2 ratio and
// gives 2.75 and 5.5. A star takes what the other sizes leave, and a zero weight counts as one, so
// *,2*,0* splits 4 inches into 1, 2 and 1.
TEST(FrameDivisions, SizesOverTheirTotal) {
  struct Case {
    const char16_t *text;
    int32_t total;
    // Zero for a list without a second entry, though the array then still holds one size, the
    // whole total.
    int32_t count;
    std::vector<int32_t> sizes;
  } cases[] = {
      {u"25%,*", Html_RootFrameWidth, 2, {in(2.0625), in(6.1875)}},
      {u"100,*", Html_RootFrameHeight, 2, {100 * 65536 / 96, Html_RootFrameHeight - 100 * 65536 / 96}},
      {u"100,200", Html_RootFrameWidth, 2, {in(2.75), in(5.5)}},
      {u"50%", Html_RootFrameWidth, 0, {Html_RootFrameWidth}},
      {u"", Html_RootFrameWidth, 0, {Html_RootFrameWidth}},
      {u"*,2*,0*", in(4), 3, {in(1), in(2), in(1)}},
      {u"30%,20%", in(10), 2, {in(6), in(4)}},  // percents alone fill the total
      // Nine digits fit and are held to the total; a tenth takes the whole total.
      {u"999999999,1", in(8), 2, {in(8), 682}},
      {u"12345678901,50", in(8), 3, {in(8), 0, 50 * 65536 / 96}},
  };
  for (const Case &c : cases) {
    Html_FrameDiv *divs = nullptr;
    // Starts at a value that no case expects, so a count left unwritten shows up.
    int32_t count = -1;
    ASSERT_EQ(Html_Frames_getDivs(c.text, std::char_traits<char16_t>::length(c.text), &divs, &count, c.total), 0);
    ASSERT_NE(divs, nullptr);
    EXPECT_EQ(count, c.count) << qz_test::utf8(c.text);
    // Runs over the expected sizes and not over the count, which is 0 where one size is still to
    // be read.
    for (size_t k = 0; k < c.sizes.size(); k++) EXPECT_EQ(divs[k].value, c.sizes[k]) << qz_test::utf8(c.text) << " " << k;
    Pal_Mem_free(divs);
  }
}

TEST(FrameRecords, BordersTakeTheirRoomOrGo) {
  Html_Frames *frames = nullptr;
  ASSERT_EQ(Html_Frames_createFrames(nullptr, &frames), 0);
  EXPECT_EQ(frames->root->width, Html_RootFrameWidth);
  ASSERT_EQ(Html_Frames_setFrame(frames), 0);
  ASSERT_EQ(Html_Frames_addFrameset(frames), 0);
  // The width truncates to 1820 units; the height of 2 inches alone would have room for a border.
  ASSERT_EQ(Html_Frames_addFrame(frames, 2 * 65536 / 72, in(2), Html_Div_Absolute, Html_Div_Absolute, 0, 0), 0);
  ASSERT_EQ(Html_Frames_addFrame(frames, in(3), in(2), Html_Div_Relative, Html_Div_Absolute, 0, 0), 0);
  Html_Frames_enforceWidth(frames);  // a relative frame keeps no fixed size
  EXPECT_EQ(frames->current->fixedWidth, 0);
  // Border and final sizes are read after this call, which takes one border size off both the
  // width and the height of the wide frame.
  ASSERT_EQ(Html_Frames_loadFrames(nullptr, frames), 0);
  Html_Frame *narrow = frames->first->first, *wide = narrow->next;
  EXPECT_EQ(narrow->border, 0);  // 2 pt leave no room for the border
  EXPECT_EQ(wide->border, 1);
  EXPECT_EQ(wide->width, in(3) - Html_FrameBorderSize);
  EXPECT_EQ(wide->height, in(2) - Html_FrameBorderSize);
  Html_Frames_destroyFrames(&frames, nullptr);
  EXPECT_EQ(frames, nullptr);
}

// Whichever of the two is set first stands, and the later call does not change it. The choice
// stays in the records, so the opposite order needs fresh ones.
TEST(FrameRecords, BodyAndFramesetExcludeEachOther) {
  Html_Frames *frames = nullptr;
  ASSERT_EQ(Html_Frames_createFrames(nullptr, &frames), 0);
  Html_Frames_setBody(frames);
  Html_Frames_setFrame(frames);
  EXPECT_TRUE(Html_Frames_checkBody(frames));
  EXPECT_FALSE(Html_Frames_checkFrames(frames));
  Html_Frames_destroyFrames(&frames, nullptr);
  ASSERT_EQ(Html_Frames_createFrames(nullptr, &frames), 0);
  Html_Frames_setFrame(frames);
  Html_Frames_setBody(frames);
  EXPECT_FALSE(Html_Frames_checkBody(frames));
  EXPECT_TRUE(Html_Frames_checkFrames(frames));
  Html_Frames_destroyFrames(&frames, nullptr);
}

using Framesets = GroupTest;

// Both pages are written before the import, which loads them while it builds the frames.
TEST_F(Framesets, FramesLoadTheirPagesAsChildDocuments) {
  qz_test::writeFile(path("left.html"), "<p>left page</p>");
  qz_test::writeFile(path("right.html"), "<p>right page</p>");
  ASSERT_EQ(import("<html><frameset cols=\"25%,*\"><frame src=\"left.html\" name=l>"
                   "<frame src=\"right.html\" frameborder=0></frameset></html>"),
            0);
  EXPECT_EQ(outline(), "HTML(FRAMESET(WENAXFH(FRAME() FRAME())))");
  Edr_Object *row = find(Html_Tag_FramesRow);
  ASSERT_NE(row, nullptr);
  int views = 0;
  // The frames and their first children are read straight from the group data and not released,
  // unlike the handles in row and shown.
  for (Edr_Object *f = Edr_getGroupData(row)->firstChild; f != nullptr; f = f->next) {
    Edr_Object *first = Edr_getGroupData(f)->firstChild;
    views += first != nullptr && Edr_getObjectType(first) == Edr_ObjectType_View;
    // Each frame's View shows a document of its own, which knows the View that shows it.
    Edr *child = Edr_getDocFromFrame(doc_, f);
    ASSERT_NE(child, nullptr);
    Edr_Object *shown = nullptr;
    // The View belongs to the parent document, so its handle goes back to doc_ and not to child.
    EXPECT_EQ(Edr_getParentView(child, &shown), 0);
    EXPECT_EQ(shown, first);
    Edr_Obj_releaseHandle(doc_, shown);
  }
  EXPECT_EQ(views, 2);
  Edr_Obj_releaseHandle(doc_, row);
}

// Four frames over two columns make two rows. Without cols a row holds one frame, and a nested
// frameset fills one such place and starts rows of its own inside it.
TEST_F(Framesets, RowsOfFramesFollowTheColumnCount) {
  ASSERT_EQ(import("<frameset rows=\"50%,50%\" cols=\"*,*\"><frame><frame><frame><frame></frameset>"), 0);
  EXPECT_EQ(outline(), "HTML(FRAMESET(WENAXFH(FRAME FRAME) WENAXFH(FRAME FRAME)))");
  ASSERT_EQ(import("<frameset rows=\"*,*\"><frame><frameset cols=\"*,*\"><frame><frame></frameset></frameset>"), 0);
  EXPECT_EQ(outline(), "HTML(FRAMESET(WENAXFH(FRAME) WENAXFH(FRAMESET(WENAXFH(FRAME FRAME)))))");
}

// The loser is dropped together with its content: after a frameset, neither the body nor its
// paragraph text is left.
TEST_F(Framesets, FirstOfBodyAndFramesetWins) {
  ASSERT_EQ(import("<body><p>text</p><frameset cols=\"*,*\"><frame src=a.html></frameset>"), 0);
  EXPECT_EQ(find(Html_Tag_Frameset), nullptr);
  EXPECT_EQ(text(), "text");
  ASSERT_EQ(import("<frameset cols=\"*,*\"><frame></frameset><body><p>text</p>"), 0);
  EXPECT_EQ(find(Html_Tag_Body), nullptr);
  EXPECT_EQ(text(), "");
  ASSERT_EQ(import("<frame src=a.html><p>x"), 0);  // a frame outside any frameset is dropped
  EXPECT_EQ(find(Html_Tag_Frame), nullptr);
}

}  // namespace
}  // namespace html_test
