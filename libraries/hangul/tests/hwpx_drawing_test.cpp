// HWPX drawing objects: the common attribute readers, the placement of objects in their runs, containers with
// the objects they skip, pictures with their extent, crop and image, equations with their script, and the
// corpus files with drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_drawing.h"
#include "hangul/paragraph.h"
#include "hwpx_package.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

using hwpx_test::Parts;

// The three prefixes are bound only here, on the root elements that header() and section() write.
// The fragments from pos(), rect(), equation() and picture() use hp and hc without declaring them,
// so they parse only once they are placed inside one of those roots. The hs prefix is not in this
// list; section() declares it itself.
const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hc=\"" + hwpx_test::kCoreNs +
                        "\" xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";

// Builds a head part with exactly one font, one character shape and one paragraph shape, each with
// id 0, because the run and paragraph in section() refer to id 0. The argument is pasted as the
// content of that one paragraph shape, so a test can give the paragraph a margin without writing a
// head of its own.
std::string header(const std::string &paraPr = "") {
  return "<hh:head " + kNs +
         "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F0\"/></hh:fontface></hh:fontfaces><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" "
         "height=\"1000\"/></hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\">" +
         paraPr + "</hh:paraPr></hh:paraProperties></hh:refList></hh:head>";
}

// Puts the whole argument into a single run of a single paragraph. Whatever a test lists therefore
// shares one run, which is what lets describe() read the placement of text and drawings off the
// children of the first paragraph.
std::string section(const std::string &run) {
  return "<hs:sec xmlns:hs=\"" + hwpx_test::kSectionNs + "\" " + kNs +
         "><hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\">" + run +
         "</hp:run></hp:p></hs:sec>";
}

// Varies just the two attributes that the placement tests turn on; the horizontal relation and
// both offsets are fixed, so a difference in the result comes from treatAsChar or vertRelTo.
std::string pos(const std::string &treatAsChar, const std::string &vertRelTo) {
  return "<hp:pos treatAsChar=\"" + treatAsChar + "\" vertRelTo=\"" + vertRelTo +
         "\" horzRelTo=\"PARA\" vertOffset=\"0\" horzOffset=\"0\"/>";
}

// A rectangle of 7200 by 3600 units with the position element spliced in before the outer margin.
// The left margin test searches this text for the opening of the outMargin element and replaces
// it, so the spelling and the attribute order there have to stay in step with that test.
std::string rect(const std::string &position) {
  return "<hp:rect id=\"1\" zOrder=\"0\" textWrap=\"TOP_AND_BOTTOM\" ratio=\"0\"><hp:offset x=\"0\" y=\"0\"/>"
         "<hp:orgSz width=\"7200\" height=\"3600\"/><hp:curSz width=\"0\" height=\"0\"/>"
         "<hp:sz width=\"7200\" widthRelTo=\"ABSOLUTE\" height=\"3600\" heightRelTo=\"ABSOLUTE\"/>" +
         position + "<hp:outMargin left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/></hp:rect>";
}

// The second argument is repeated between the children of the equation but not inside the script,
// so white space given there must not change the result. The script is pasted as raw XML: a test
// has to escape it itself, as in "x &lt; y". The shape comment is there to show up in the text if
// it were mistaken for script.
std::string equation(const std::string &script, const std::string &between = "") {
  return "<hp:equation id=\"2\" baseUnit=\"1000\" baseLine=\"85\" textWrap=\"TOP_AND_BOTTOM\">" + between +
         "<hp:sz width=\"3000\" widthRelTo=\"ABSOLUTE\" height=\"1000\" heightRelTo=\"ABSOLUTE\"/>" + between +
         pos("1", "PARA") + between + "<hp:shapeComment>comment</hp:shapeComment>" + between + "<hp:script>" +
         script + "</hp:script>" + between + "</hp:equation>";
}

std::string text(const std::string &t) { return "<hp:t>" + t + "</hp:t>"; }

// A part the manifest lists besides the header and the section, stored at its href.
struct Item {
  // The id is what a picture's binaryItemIDRef refers to; the href serves both as the manifest's
  // entry and as the name under which the bytes are stored in the package.
  std::string id, href, mediaType, bytes;
};

// The fixture turns a fragment into a package, imports it into doc_ under root_, and reads the
// resulting tree back as plain values. Object handles obtained through children() or textBox()
// belong to the caller and have to be released before the document is destroyed, so most helpers
// release theirs before they return.
class HwpxDrawingTest : public hwpx_test::HwpxTest {
 protected:
  // Replaces the head, the section and the manifest of the basic package, then translates it into
  // the current document. The result is the translator's error code, or -1 when no package file
  // could be made. Nothing is cleared first: a second import in one test needs reset() before it
  // if the tree is to hold only the new content.
  long import(const std::string &run, const std::string &paraPr = "", const std::vector<Item> &items = {}) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", header(paraPr));
    hwpx_test::setPart(parts, "Contents/section0.xml", section(run));
    std::string hpf =
        "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest>"
        "<opf:item id=\"header\" href=\"Contents/header.xml\" media-type=\"application/xml\"/>"
        "<opf:item id=\"section0\" href=\"Contents/section0.xml\" media-type=\"application/xml\"/>";
    // Each extra item is needed in two places, as a manifest entry and as a stored part. The spine
    // below is left alone, since it lists just the head and the section as documents to read.
    for (const Item &i : items) {
      hpf +=
          "<opf:item id=\"" + i.id + "\" href=\"" + i.href + "\" media-type=\"" + i.mediaType + "\" isEmbeded=\"1\"/>";
      hwpx_test::setPart(parts, i.href, i.bytes);
    }
    hpf +=
        "</opf:manifest><opf:spine><opf:itemref idref=\"header\"/><opf:itemref idref=\"section0\"/></opf:spine>"
        "</opf:package>";
    hwpx_test::setPart(parts, "Contents/content.hpf", hpf);
    File *file = packageFile(parts);
    if (file == nullptr) return -1;
    long err = Hwpx_translateFile(ctx_, &file, doc_, root_);
    File_close(file);
    return err;
  }

  // A new empty document for the next import.
  void reset() {
    // The root handle goes before the document it belongs to. The ASSERT below leaves only this
    // function when it fails, not the calling test, which then carries on with a recorded failure.
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  // Returns the direct children in order, each as a handle the caller must give back through
  // release(). A group without children yields an empty vector, as the first child is then null.
  std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &c), 0);
    // The handle of the current child is kept in the result instead of being released on the way,
    // so it is still valid when the next sibling is asked for and when the caller uses it.
    while (c != nullptr) {
      out.push_back(c);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      c = next;
    }
    return out;
  }
  // Clearing the vector after the releases means that a second call on the same vector does
  // nothing rather than releasing handles twice.
  void release(std::vector<Edr_Object *> &objects) {
    for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc_, o);
    objects.clear();
  }

  // The text under an object, depth first, and the number of paths.
  void walk(Edr_Object *o, std::string *chars, int *paths) {
    // Text is a leaf and ends the walk here. Characters from 0x80 on become '?', one for each
    // UTF-16 unit, so a Hangul syllable adds one '?' and a surrogate pair two; this keeps the
    // expected strings in ASCII. The text buffer is the caller's to free.
    if (Edr_Obj_isText(doc_, o)) {
      char16_t *t = nullptr;
      EXPECT_EQ(Edr_Obj_getText(doc_, o, &t), 0);
      for (const char16_t *c = t; c != nullptr && *c != 0; ++c) *chars += *c < 0x80 ? static_cast<char>(*c) : '?';
      Pal_Mem_free(t);
      return;
    }
    // A path is counted before the group test, because an object that is no group returns on the
    // next line.
    if (Edr_Obj_isPath(doc_, o)) ++*paths;
    if (!Edr_Obj_isGroup(doc_, o)) return;
    std::vector<Edr_Object *> kids = children(o);
    for (Edr_Object *k : kids) walk(k, chars, paths);
    release(kids);
  }

  // A length of the group's style rules; 0 when none has it.
  int32_t lengthOf(Edr_Object *group, int32_t id) {
    // The names form an array ended by a 0. A result of 0 can mean either that no rule has the
    // property or that its length is 0, so tests that expect 0 can't tell the two apart.
    uint32_t *names = nullptr;
    int32_t v = 0;
    if (Edr_Obj_getGroupStyles(doc_, group, &names) == 0 && names != nullptr)
      for (uint32_t *n = names; *n != 0; n++) {
        // The lookup hands out a copy that has to be destroyed on each round. The value is
        // overwritten whenever a rule has the property, so with several matching rules the last
        // one in the list counts.
        Edr_StyleRule *copy = nullptr;
        if (Edr_StyleSheet_findRuleBySelector(doc_, *n, &copy) == 0 && copy != nullptr) {
          if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(copy, id)) v = Edr_Style_getPropertyLength(p);
          Edr_StyleRule_destroy(copy);
        }
      }
    Pal_Mem_free(names);
    return v;
  }

  // A keyword of the group's inline rule; 0 when it has none.
  uint16_t inlineValue(Edr_Object *group, int32_t id) {
    // Looks at the group's inline rule alone, not at the named rules that lengthOf() goes through.
    // textBox() relies on the 0 for a missing property to tell ordinary groups from text boxes.
    Edr_StyleRule *copy = nullptr;
    uint16_t v = 0;
    if (Edr_Obj_getGroupInlineStyleRule(doc_, group, &copy) == 0 && copy != nullptr) {
      if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(copy, id)) v = Edr_Style_getPropertyValue(p);
      Edr_StyleRule_destroy(copy);
    }
    return v;
  }
  // The first group under this one whose inline rule places text in a text box (claimed); null when none.
  Edr_Object *textBox(Edr_Object *group) {
    // Searches the children and not the group passed in. Once something is found the remaining
    // children are skipped, but the loop still ends normally so that all of their handles are
    // released.
    Edr_Object *found = nullptr;
    std::vector<Edr_Object *> kids = children(group);
    for (Edr_Object *k : kids) {
      if (found != nullptr || !Edr_Obj_isGroup(doc_, k)) continue;
      // The found child is claimed a second time because release() below drops the handle that
      // children() gave out. A box found deeper down has already been claimed by the inner call
      // and is just passed up; the outermost caller has to release it.
      if (inlineValue(k, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment) != 0)
        EXPECT_EQ(Edr_Obj_claimHandle(doc_, k, &found), 0);
      else
        found = textBox(k);
    }
    release(kids);
    return found;
  }

  // The first length of the property in the group or the groups under it, depth first; 0 when none has it.
  int32_t firstLength(Edr_Object *group, int32_t id) {
    // The group's own rules come first, then its subgroups. A length of 0 counts as not found and
    // the search goes on, so this is suited to properties that are expected to be non-zero.
    int32_t v = lengthOf(group, id);
    std::vector<Edr_Object *> kids = children(group);
    for (Edr_Object *k : kids)
      if (v == 0 && Edr_Obj_isGroup(doc_, k)) v = firstLength(k, id);
    release(kids);
    return v;
  }

  // Every image-URL object under the group, in document order: the path of its URL, and the crop (left, top,
  // right, bottom) and left padding of its group.
  struct Picture {
    std::string path;
    // Each value is a share of the image extent in 65536ths, measured inwards from its own edge:
    // 32768 on the left means that the left half is cut away.
    std::vector<int32_t> crop;
    int32_t paddingLeft;
  };
  // The crop and the padding are style properties of the group around the image, not of the image
  // object, so the group has to be passed along with the URL. A null URL gives an empty path.
  void addPicture(Edr_Object *group, const Url *url, std::vector<Picture> *out) {
    char *path = url != nullptr ? Url_toUtf8String(url, Url_Segment_Path) : nullptr;
    Picture p{path != nullptr ? path : "", {}, lengthOf(group, Edr_Style_PropertyType_PaddingLeft)};
    for (int32_t id : {Edr_Style_PropertyType_ClipLeft, Edr_Style_PropertyType_ClipTop,
                       Edr_Style_PropertyType_ClipRight, Edr_Style_PropertyType_ClipBottom})
      p.crop.push_back(lengthOf(group, id));
    out->push_back(p);
    Pal_Mem_free(path);
  }
  void pictures(Edr_Object *group, std::vector<Picture> *out) {
    // A picture by URL is no member of the document's tree of handles and is read from the group itself; a
    // picture opened from a file (the placeholder) is one, and names the file.
    for (Edr_Object *k = Edr_getFirstObjectInGroup(group); k != nullptr; k = Edr_getNextObjectInGroup(k))
      if (static_cast<int32_t>(Edr_getObjectType(k)) == Edr_ObjectType_ImageUrl && !Edr_Internal_isDomObject(k))
        addPicture(group, Edr_getImageUrlData(k)->source, out);
    // The second pass goes through handles and finds the pictures that the first pass left out by
    // its isDomObject test, so one picture isn't listed twice. It also descends into the
    // subgroups; a group's own pictures by URL thus come before those further down.
    std::vector<Edr_Object *> kids = children(group);
    for (Edr_Object *k : kids) {
      if (static_cast<int32_t>(Edr_getObjectType(k)) == Edr_ObjectType_ImageUrl) {
        Url *url = nullptr;
        // The URL returned here is the caller's and is destroyed after use, whereas the one read
        // in the first pass stays with its image data.
        EXPECT_EQ(Edr_Obj_getImageUrlAttrs(doc_, group, k, &url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        addPicture(group, url, out);
        Url_destroy(url);
      } else if (Edr_Obj_isGroup(doc_, k)) {
        pictures(k, out);
      }
    }
    release(kids);
  }
  std::vector<Picture> pictures() {
    std::vector<Picture> out;
    pictures(root_, &out);
    return out;
  }

  // The first paragraph's children: "T:text" for text (an equation's drawing included), "D<paths>" for a
  // drawing, "E:text" for a drawing with text, "G" for an empty group.
  std::string describe() {
    // Classifies each child by what walk() collects beneath it, not by its own type, so a shape
    // nested in several groups still counts as one entry. The entries are joined by single blanks,
    // and a document without sections or paragraphs gives an empty string.
    std::vector<Edr_Object *> sections = children(root_);
    std::string out;
    if (!sections.empty()) {
      std::vector<Edr_Object *> paragraphs = children(sections[0]);
      if (!paragraphs.empty()) {
        std::vector<Edr_Object *> kids = children(paragraphs[0]);
        for (Edr_Object *k : kids) {
          std::string chars;
          int paths = 0;
          walk(k, &chars, &paths);
          if (!out.empty()) out += " ";
          // A lone line feed is kept out of the text case so that it falls through to the last
          // branch and is shown as LF. For example, no paths with "XY" gives "T:XY", one path with
          // "XY" gives "E:XY", one path alone "D1", and neither text nor path "G".
          if (paths == 0 && !chars.empty() && chars != "\n")
            out += "T:" + chars;
          else if (paths > 0 && chars.empty())
            out += "D" + std::to_string(paths);
          else if (paths > 0)
            out += "E:" + chars;
          else
            out += chars == "\n" ? "LF" : "G";
        }
        release(kids);
      }
      release(paragraphs);
    }
    release(sections);
    return out;
  }
};

// ---- Readers ------------------------------------------------------------------------------------------------

TEST(HwpxDrawingReaders, PositionFlagsAndRelations) {
  // Each row starts from a given attribute word and names the word expected afterwards, which
  // shows both what is set and what is left alone. In the third row the word 1 loses bit 0 through
  // treatAsChar "0" and gains the value 2 at bit 3, giving 16. In the fourth an unknown relation
  // keeps the value 1 that was already stored at bit 3.
  struct Case {
    std::vector<const char *> attrs;
    uint32_t before, after;
  } cases[] = {
      {{"treatAsChar", "1"}, 0, 1},
      {{"treatAsChar", "true"}, 1, 0},  // only a leading '1' sets the bit
      {{"treatAsChar", "0", "vertRelTo", "PARA"}, 1, 2u << 3},
      {{"vertRelTo", "SOMEWHERE"}, 1u << 3, 1u << 3},
      {{"horzRelTo", "PARA", "horzAlign", "RIGHT"}, 0, 3u << 8 | 2u << 10},
      {{"allowOverlap", "1", "affectLSpacing", "1"}, 0, 1u << 14 | 1u << 2},
  };
  for (const Case &c : cases) {
    Hangul_ObjectProperties o{};
    o.common.attributes = c.before;
    std::vector<const char *> a = c.attrs;
    // Attribute lists alternate names and values and end with a null pointer. The rows leave the
    // terminator out, so it is added to a copy before the reader sees the list.
    a.push_back(nullptr);
    EXPECT_EQ(HwpML_Common_readObjPosition(&o, a.data()), 0);
    EXPECT_EQ(o.common.attributes, c.after) << c.attrs[0] << "=" << c.attrs[1];
  }
  // A missing object is reported as a structure error, before the equally null attribute list
  // matters.
  EXPECT_EQ(HwpML_Common_readObjPosition(nullptr, nullptr), Hwpx_Err_Structure);
}

TEST(HwpxDrawingReaders, TextWrapChangesOnlyForThreeValues) {
  const struct {
    const char *value;
    uint32_t wrap;
  } cases[] = {{"IN_FRONT_OF_TEXT", 3}, {"BEHIND_TEXT", 2}, {"TOP_AND_BOTTOM", 1}, {"SQUARE", 5}, {"TIGHT", 5}};
  for (const auto &c : cases) {
    Hangul_ObjectProperties o{};
    // The wrap value sits at bit 21 and starts as 5, a value that none of the three known words
    // produces. Since 5 is binary 101, the expected 3 (011) and 2 (010) come out only if the old
    // bits are cleared first, not merely combined. Bit 0 is set to show that the neighbouring
    // flags survive.
    o.common.attributes = 5u << 21 | 1;
    const char *a[] = {"textWrap", c.value, "zOrder", "-3", nullptr};
    EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&o, nullptr, a), 0);
    EXPECT_EQ(o.common.attributes, c.wrap << 21 | 1) << c.value;
    EXPECT_EQ(o.common.zOrder, -3);
  }
  // The group level is stored only when the frame is passed as the second argument. The first call
  // gives the object inside the same frame but null for the frame itself, and the level stays 0.
  HwpxShapeFrame frame{};
  const char *a[] = {"groupLevel", "2", "ratio", "20", nullptr};
  EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&frame.object, nullptr, a), 0);
  EXPECT_EQ(frame.groupLevel, 0);
  EXPECT_EQ(HwpML_Common_readShapeComponentAttrs(&frame.object, &frame, a), 0);
  EXPECT_EQ(frame.groupLevel, 2);
  EXPECT_EQ(frame.object.curvature, 20);
}

TEST(HwpxDrawingReaders, MatrixPairsOpenWithScaleAndCloseWithRotation) {
  Hangul_ObjectProperties o{};
  const char *none[] = {nullptr};
  // The six values e1 to e6 are a matrix in row order: e1 and e5 end up in a and d, the scale on
  // each axis, while e3 and e6 end up in e and f, the translation, as the checks below show.
  const char *rot[] = {"e1", "0.5", "e5", "0.25", nullptr};
  const char *sca[] = {"e1", "2", "e2", "0", "e3", "0", "e4", "0", "e5", "3", "e6", "0", nullptr};
  ASSERT_EQ(HwpML_Common_readObjRenderingInfo(&o, none), 0);
  // A rotation before any scale changes nothing.
  EXPECT_EQ(HwpML_Common_readObjRotationMatrix(&o, rot), 0);
  EXPECT_EQ(o.element.pairCount, 0);
  EXPECT_EQ(o.element.pairs[0].rotation.a, 0.0);
  // Each scale matrix opens a new pair even though no rotation has closed the one before, so four
  // in a row give four pairs.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(HwpML_Common_readObjScaleMatrix(&o, sca), 0);
    EXPECT_EQ(o.element.pairCount, i);
    EXPECT_EQ(o.element.pairs[i - 1].scale.a, 2.0);
    EXPECT_EQ(o.element.pairs[i - 1].scale.d, 3.0);
  }
  // A rotation goes into the pair opened last, here index 3. Pair 2 keeps its zero rotation, which
  // shows that pairs passed over are not filled in later.
  EXPECT_EQ(HwpML_Common_readObjRotationMatrix(&o, rot), 0);
  EXPECT_EQ(o.element.pairs[3].rotation.a, 0.5);
  EXPECT_EQ(o.element.pairs[3].rotation.d, 0.25);
  EXPECT_EQ(o.element.pairs[2].rotation.a, 0.0);
  const char *trans[] = {"e3", "7200", "e6", "-5", "e7", "9", nullptr};
  EXPECT_EQ(HwpML_Common_readObjTransMatrix(&o, trans), 0);
  EXPECT_EQ(o.element.translation.e, 7200.0);
  EXPECT_EQ(o.element.translation.f, -5.0);
  // A new rendering info starts the list again.
  ASSERT_EQ(HwpML_Common_readObjRenderingInfo(&o, none), 0);
  EXPECT_EQ(o.element.pairCount, 0);
  // Frees the pairs that the rendering info made room for. The object is then used once more
  // without a new rendering info, to show that a scale matrix is accepted but not recorded.
  Hangul_Util_freeImageProperty(&o);
  // Without a rendering info a scale matrix has nowhere to go.
  EXPECT_EQ(HwpML_Common_readObjScaleMatrix(&o, sca), 0);
  EXPECT_EQ(o.element.pairCount, 0);
}

TEST(HwpxDrawingReaders, MarginsKeepTheirLowSixteenBits) {
  Hangul_ObjectProperties o{};
  // Worked values for the cut to 16 bits: -1 becomes 0xFFFF, 70000 becomes 70000 - 65536 = 4464,
  // and -32769 becomes 0x7FFF. The same list is used for the outer and the inner margins.
  const char *a[] = {"left", "-1", "right", "70000", "top", "5", "bottom", "-32769", nullptr};
  EXPECT_EQ(HwpML_Common_readObjOutMargin(&o, a), 0);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[0]), 0xFFFF);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[1]), 70000 & 0xFFFF);
  EXPECT_EQ(o.common.outerMargins[2], 5);
  EXPECT_EQ(static_cast<uint16_t>(o.common.outerMargins[3]), static_cast<uint16_t>(-32769));
  EXPECT_EQ(HwpML_Common_readObjInMargin(&o, a), 0);
  EXPECT_EQ(o.innerMargins[0], 0xFFFF);
  // The second pass only runs when both of its destinations are given.
  int32_t l = 0, r = 0, t = 9;
  EXPECT_EQ(getXYWZ(a, &l, &r, &t, nullptr), 0);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(t, 9);
}

TEST(HwpxDrawingReaders, SizeFromScaleSaturates) {
  // The scale is a fixed-point number with 16 fraction bits, so 0x10000 is 1 and 0x8000 is one
  // half. A product too large for 32 bits stops at UINT32_MAX instead of wrapping, and a negative
  // scale gives 0 because the size is unsigned.
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0x10000), 7200u);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0x8000), 3600u);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, 0), 7200u);  // a zero scale keeps the initial size
  EXPECT_EQ(HwpML_Common_sizeFromScale(UINT32_MAX, INT32_MAX), UINT32_MAX);
  EXPECT_EQ(HwpML_Common_sizeFromScale(7200, -0x10000), 0u);
  // 65536 length units correspond to 7200 document units, and the sign is kept. The same ratio
  // underlies the lengths in the margin tests: 1000 units are 1000 * 65536 / 7200 = 9102 after
  // truncation.
  EXPECT_EQ(HwpML_Common_lengthToUnits(65536), 7200);
  EXPECT_EQ(HwpML_Common_lengthToUnits(-65536), -7200);
}

TEST(HwpxDrawingReaders, EveryDrawingRowNamesAKnownElement) {
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  for (uint32_t node : {HwpML_Node_Rect, HwpML_Node_Picture, HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon,
                        HwpML_Node_Curve, HwpML_Node_Container, HwpML_Node_Equation, HwpML_Node_RunSwitch,
                        HwpML_Node_Chart, HwpML_Node_Run}) {
    const HwpML_Parser_TableNode &n = tables->nodes[node];
    EXPECT_GT(n.rowCount, 0) << node;
    for (int64_t i = 0; i < n.rowCount; ++i) EXPECT_NE(n.rows[i].tagId, HwpML_TagId_Any) << node << " row " << i;
  }
  // A container has no rows for containers, arcs, equations, charts and tables.
  const HwpML_Parser_TableNode &c = tables->nodes[HwpML_Node_Container];
  for (const char *name : {"container", "arc", "equation", "chart", "tbl"})
    for (int64_t i = 0; i < c.rowCount; ++i) EXPECT_NE(c.rows[i].tagId, Owpml_tagIdOf(Owpml_Ns_Paragraph, name));
  // With the picture's image rows every node has its rows: 255, and the text's tab row.
  EXPECT_EQ(tables->nodes[HwpML_Node_Picture].rowCount, 23);
  // Both counts are exact, so adding or removing a row in any node's table means changing the
  // total here too. The total must also stay within HwpML_RowRoom, which a later test checks.
  EXPECT_EQ(HwpML_Parser_Tables_rowCount(tables), 256);
  HwpML_Parser_Tables_destroy(tables);
}

// ---- Placement ----------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, PaperRelativeShapesWaitForTheRunsEnd) {
  // With treatAsChar "0" and a vertical relation to the paper, the rectangle stands between A and
  // B in the source but comes after both in the paragraph.
  ASSERT_EQ(import(text("A") + rect(pos("0", "PAPER")) + text("B")), 0);
  EXPECT_EQ(describe(), "T:A T:B D1");
}

TEST_F(HwpxDrawingTest, ParagraphRelativeShapesTakeTheParagraphsLeftMargin) {
  // A paragraph indented by 2000 units, which the paragraph rule halves (a model length of 9102, which is 999
  // units again), and a rectangle 100 units from the paragraph's edge: 1099 units from the text's edge.
  const std::string margin = "<hh:margin><hc:left value=\"2000\" unit=\"HWPUNIT\"/></hh:margin>";
  std::string shape = rect(pos("0", "PARA"));
  const std::string zero = "<hp:outMargin left=\"0\"";
  // The search text has to be present in what rect() returns: if it were not, find() would give
  // npos and replace() would throw.
  shape.replace(shape.find(zero), zero.size(), "<hp:outMargin left=\"100\"");
  ASSERT_EQ(import(text("A") + shape, margin), 0);
  std::vector<Edr_Object *> sections = children(root_);
  ASSERT_FALSE(sections.empty());
  std::vector<Edr_Object *> paragraphs = children(sections[0]);
  ASSERT_FALSE(paragraphs.empty());
  int32_t paragraphMargin = 0;
  ASSERT_EQ(Hangul_Edr_Paragraph_getMarginLeft(doc_, paragraphs[0], &paragraphMargin), 0);
  EXPECT_EQ(paragraphMargin, 9102);
  std::vector<Edr_Object *> kids = children(paragraphs[0]);
  ASSERT_EQ(kids.size(), 2u);
  // The first child is the text A, the second the shape. The margin may sit on a group below the
  // shape's outermost one, hence the depth-first search for the first non-zero length.
  EXPECT_EQ(firstLength(kids[1], Edr_Style_PropertyType_MarginLeft), Hangul_Edr_unitsToLength(1099));
  release(kids);
  release(paragraphs);
  release(sections);
}

TEST_F(HwpxDrawingTest, ParagraphRelativeAndInlineShapesStandInTextOrder) {
  ASSERT_EQ(import(text("A") + rect(pos("0", "PARA")) + text("B")), 0);
  EXPECT_EQ(describe(), "T:A D1 T:B");
  reset();
  // The relation is PAPER as in the test of waiting shapes, yet the shape keeps its place between
  // the texts: treatAsChar "1" takes precedence over the relation.
  ASSERT_EQ(import(text("C") + rect(pos("1", "PAPER")) + text("D")), 0);
  EXPECT_EQ(describe(), "T:C D1 T:D");
}

TEST_F(HwpxDrawingTest, ContainersAreMadeAtTheirStartAndSkipWhatTheyCannotHold) {
  const std::string inner = rect(pos("0", "PARA")) +
                            "<hp:arc/><hp:container>" + rect(pos("0", "PARA")) +
                            "</hp:container><hp:equation><hp:script>a</hp:script></hp:equation><hp:tbl/>" +
                            "<hp:ellipse><hp:sz width=\"100\" height=\"100\"/></hp:ellipse>";
  // The position comes last inside the container and is relative to the paper, which would move a
  // lone rectangle behind B. The container keeps its place in front of B because its group is made
  // when the element starts, before this child has been read.
  const std::string c = "<hp:container id=\"3\" textWrap=\"SQUARE\">" + inner +
                        "<hp:sz width=\"7200\" height=\"3600\"/>" + pos("0", "PAPER") + "</hp:container>";
  ASSERT_EQ(import(text("A") + c + text("B")), 0);
  // The paths of its rectangle and its ellipse (a container draws no path of its own); nothing of the
  // skipped elements.
  EXPECT_EQ(describe(), "T:A D2 T:B");
}

TEST_F(HwpxDrawingTest, PictureWithoutImageAddsNothing) {
  ASSERT_EQ(import(text("A") + "<hp:pic id=\"4\"><hp:sz width=\"10\" height=\"10\"/>" + pos("1", "PARA") +
                   "</hp:pic>" + text("B")),
            0);
  // No trace of the picture is left, not even an empty group, which would show up as G.
  EXPECT_EQ(describe(), "T:A T:B");
}

TEST_F(HwpxDrawingTest, SwitchTakesOnlyCharts) {
  // The fallback holds a rectangle that would be drawn in text order, so reading it by mistake
  // would show as D1 between A and B.
  ASSERT_EQ(import(text("A") + "<hp:switch><hp:case hp:required-namespace=\"x\"><hp:chart chartIDRef=\"Chart/c.xml\">"
                               "<hp:sz width=\"7200\" height=\"7200\"/></hp:chart></hp:case><hp:default>" +
                   rect(pos("1", "PARA")) + "</hp:default></hp:switch>" + text("B")),
            0);
  // Until a chart converter is set the chart adds nothing, and the fallback is skipped.
  EXPECT_EQ(describe(), "T:A T:B");
}

// ---- Pictures -----------------------------------------------------------------------------------------------

TEST(HwpxPictureCrop, ExtentAndCropOfTheClip) {
  // The expected crop is each clip edge's distance from the same edge of the extent, times 65536
  // over the extent. For "rectangle" the extent is 4000 by 2000: left 1000 / 4000 gives 16384,
  // right (4000 - 2000) / 4000 gives 32768, and bottom (2000 - 1000) / 2000 gives 32768. The last
  // rows are the cases in which no crop is made.
  struct Case {
    const char *name;
    uint32_t dimension[2];
    int32_t corner2[2];  // corner 0 at the origin
    uint32_t shown[2];
    int32_t clip[4];  // left, top, right, bottom
    std::vector<int32_t> crop;
  } cases[] = {
      // 2000 x 1000 shown at 1000 x 1000, the left half clipped away.
      {"dimension", {2000, 1000}, {4000, 2000}, {1000, 1000}, {1000, 0, 2000, 1000}, {32768, 0, 0, 0}},
      // Without the dimension the rectangle's 4000 x 2000 is the extent.
      {"rectangle", {0, 0}, {4000, 2000}, {1000, 1000}, {1000, 0, 2000, 1000}, {16384, 0, 32768, 32768}},
      {"one dimension value", {2000, 0}, {4000, 2000}, {1000, 1000}, {1000, 0, 2000, 1000}, {16384, 0, 32768, 32768}},
      // Corners 0 and 2 on one x: the picture's width is the extent's.
      {"corners on one x", {0, 0}, {0, 2000}, {1000, 1000}, {0, 0, 500, 1000}, {0, 0, 32768, 32768}},
      {"clip as large as the extent", {2000, 1000}, {0, 0}, {1000, 500}, {0, 0, 2000, 1000}, {0, 0, 0, 0}},
      {"shown as large as the extent", {2000, 1000}, {0, 0}, {2000, 1000}, {1000, 0, 2000, 1000}, {0, 0, 0, 0}},
      {"clip without width", {2000, 1000}, {0, 0}, {1000, 1000}, {1000, 0, 1000, 1000}, {0, 0, 0, 0}},
      {"clip without height", {2000, 1000}, {0, 0}, {1000, 1000}, {1000, 500, 2000, 500}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Hangul_ObjectProperties o{};
    o.picture.storedWidth = c.dimension[0];
    o.picture.storedHeight = c.dimension[1];
    // The corners are stored as x and y in turn, so indices 4 and 5 are corner 2. Corner 0 stays
    // at zero from the initialisation, which makes corner 2 the rectangle's size.
    o.picture.corners[4] = c.corner2[0];
    o.picture.corners[5] = c.corner2[1];
    o.common.width = c.shown[0];
    o.common.height = c.shown[1];
    std::copy(std::begin(c.clip), std::end(c.clip), o.picture.crop);
    HwpML_Common_computePictureCrop(&o);
    EXPECT_EQ(std::vector<int32_t>(o.crop, o.crop + 4), c.crop) << c.name;
  }
  // The clip is scaled to the picture's size and kept.
  Hangul_ObjectProperties o{};
  o.picture.corners[5] = 2000;
  o.common.width = o.common.height = 1000;
  const int32_t clip[4] = {0, 100, 500, 1000};
  std::copy(std::begin(clip), std::end(clip), o.picture.crop);
  // The clip of 500 by 900 is stretched to the shown 1000 by 1000. Horizontally 500 becomes 500 *
  // 1000 / 500 = 1000; vertically 100 becomes 100 * 1000 / 900 = 111 and 1000 becomes 1111, both
  // truncated. The result replaces the clip in picture.crop, while the crop shares go to the
  // separate field o.crop.
  HwpML_Common_computePictureCrop(&o);
  EXPECT_EQ(std::vector<int32_t>(o.picture.crop, o.picture.crop + 4), (std::vector<int32_t>{0, 111, 1000, 1111}));
}

TEST(HwpxPicturePath, FormatAndUrlOfTheItem) {
  std::u16string ids[] = {u"png", u"bare", u"slash"}, hrefs[] = {u"BinData/a.png", u"BinData/b", u"BinData/c"},
                 types[] = {u"image/png", u"png", u"image/"};
  Opc_Hpf_Item items[3] = {};
  // The items only point into the strings above, so those arrays have to live as long as the
  // manifest is used.
  for (int i = 0; i < 3; ++i) items[i] = {nullptr, ids[i].data(), hrefs[i].data(), types[i].data(), 1};
  Hpf_Manifest manifest{};
  // The manifest's URL lies in the Contents folder, but the expected paths start with /BinData: an
  // item's href is taken from the root of the package, not from the folder of the manifest.
  manifest.uri = Url_createFromUtf8("pack://file:%2F%2F%2Ftmp%2Fp.hwpx/Contents/content.hpf");
  ASSERT_NE(manifest.uri, nullptr);
  manifest.entries.itemCount = 3;
  manifest.entries.items = items;
  const struct {
    const char16_t *id;
    const char *format, *url;
  } cases[] = {{u"png", "png", "/BinData/a.png"},
               {u"bare", nullptr, "/BinData/b"},
               {u"slash", nullptr, "/BinData/c"},
               {u"missing", nullptr, "about:blank"}};
  // The format is the part of the media type after the slash. A type without a slash, or with
  // nothing after it, gives a null format while the URL is still made; an id that isn't listed
  // succeeds as well, with about:blank as its URL.
  for (const auto &c : cases) {
    HwpML_ImagePathInfo *info = nullptr;
    ASSERT_EQ(HwpML_Common_createImagePathInfo(&manifest, c.id, &info), 0);
    ASSERT_NE(info, nullptr);
    char *format = info->format != nullptr ? Ustring_unicodeToUtf8(info->format) : nullptr;
    EXPECT_EQ(format != nullptr ? std::string(format) : "(none)", c.format != nullptr ? c.format : "(none)");
    Pal_Mem_free(format);
    // The blank URL is compared as a whole, because its path segment alone would not contain the
    // scheme.
    const bool blank = std::string(c.url) == "about:blank";
    char *url = Url_toUtf8String(info->url, blank ? Url_Segment_All : Url_Segment_Path);
    EXPECT_EQ(std::string(url != nullptr ? url : ""), c.url);
    Pal_Mem_free(url);
    HwpML_Common_destroyImagePathInfo(&info);
    EXPECT_EQ(info, nullptr);
  }
  HwpML_Common_destroyImagePathInfo(nullptr);
  // Without a package URL there is no information.
  Url_destroy(manifest.uri);
  manifest.uri = nullptr;
  HwpML_ImagePathInfo *info = nullptr;
  // On failure the output pointer stays null, so a caller has nothing to destroy.
  EXPECT_NE(HwpML_Common_createImagePathInfo(&manifest, u"png", &info), 0);
  EXPECT_EQ(info, nullptr);
}

// With the image layer, which gives a picture that cannot be shown its placeholder.
class HwpxPictureTest : public HwpxDrawingTest {
 protected:
  // The base class goes first, since the image layer is started on the context that it sets up.
  void SetUp() override {
    HwpxDrawingTest::SetUp();
    hangul_test::startImages(ctx_);
  }
  void TearDown() override {
    // The document is destroyed while the image layer is still running, and doc_ is set to null
    // before the base class does its own teardown, so that it no longer names a destroyed
    // document.
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    doc_ = nullptr;
    hangul_test::stopImages(ctx_);
    HwpxDrawingTest::TearDown();
  }
};

// The initial size of 2000 by 1000 scaled by 0.5 and 1 gives 1000 by 1000, the same as the size
// element, so a picture has one shown size inside and outside a container. The image rectangle is
// 4000 by 2000 and differs from the image dimension on purpose of the crop checks. The shadow has
// a hp:pos child of its own, which comes before the picture's real position.
std::string picture(const std::string &item, const std::string &inner, const std::string &position = pos("1", "PARA")) {
  return "<hp:pic id=\"7\" textWrap=\"TOP_AND_BOTTOM\"><hp:offset x=\"0\" y=\"0\"/>"
         "<hp:orgSz width=\"2000\" height=\"1000\"/><hp:renderingInfo><hc:transMatrix e1=\"1\" e5=\"1\"/>"
         "<hc:scaMatrix e1=\"0.5\" e5=\"1\"/><hc:rotMatrix e1=\"1\" e5=\"1\"/></hp:renderingInfo><hp:imgRect>"
         "<hc:pt0 x=\"0\" y=\"0\"/><hc:pt1 x=\"4000\" y=\"0\"/><hc:pt2 x=\"4000\" y=\"2000\"/><hc:pt3 x=\"0\" "
         "y=\"2000\"/></hp:imgRect>" +
         inner + "<hc:img binaryItemIDRef=\"" + item +
         "\" bright=\"0\" effect=\"REAL_PIC\"/><hp:effects><hp:shadow><hp:pos x=\"1\"/></hp:shadow></hp:effects>"
         "<hp:sz width=\"1000\" widthRelTo=\"ABSOLUTE\" height=\"1000\" heightRelTo=\"ABSOLUTE\"/>" +
         position + "</hp:pic>";
}

// Of an image 2000 units wide the clip shows 1000 to 2000, so the left crop is 1000 / 2000 * 65536
// = 32768 and the other three are 0.
const std::string kLeftHalfClipped =
    "<hp:imgClip left=\"1000\" right=\"2000\" top=\"0\" bottom=\"1000\"/><hp:imgDim dimwidth=\"2000\" "
    "dimheight=\"1000\"/>";
// The bytes are no complete PNG. The tests that use this item look at the URL, the crop and the
// padding, not at pixels.
const Item kPng{"image1", "BinData/image1.png", "image/png", "\x89PNG not decoded here"};

TEST_F(HwpxPictureTest, PicturesInRunsShowTheirPackageImageWithItsCrop) {
  ASSERT_EQ(import(text("A") + picture("image1", kLeftHalfClipped) + text("B"), "", {kPng}), 0);
  std::vector<Picture> seen = pictures();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/BinData/image1.png");
  EXPECT_EQ(seen[0].crop, (std::vector<int32_t>{32768, 0, 0, 0}));
  // The picture stands in text order.
  EXPECT_EQ(describe(), "T:A G T:B");
}

TEST_F(HwpxPictureTest, PictureInnerMarginsReachThePicture) {
  ASSERT_EQ(import(picture("image1", "<hp:inMargin left=\"720\" right=\"0\" top=\"0\" bottom=\"0\"/>"), "", {kPng}), 0);
  std::vector<Picture> seen = pictures();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].paddingLeft, Hangul_Edr_unsignedUnitsToLength(720));
}

TEST_F(HwpxPictureTest, PicturesWithoutTheirImageShowThePlaceholder) {
  // An item the manifest does not list, and a metafile that cannot be played.
  const Item wmf{"meta", "BinData/meta.wmf", "image/wmf", "not a metafile"};
  for (const char *item : {"unknown", "meta"}) {
    ASSERT_EQ(import(picture(item, kLeftHalfClipped), "", {kPng, wmf}), 0) << item;
    std::vector<Picture> seen = pictures();
    ASSERT_EQ(seen.size(), 1u) << item;
    // Only the file name of the placeholder is compared, as the folder in front of it depends on
    // where the resources are.
    EXPECT_NE(seen[0].path.find("unreachable.png"), std::string::npos) << item << ": " << seen[0].path;
    // pictures() walks everything under the root, so the picture of the first round would be
    // counted again without a new document.
    reset();
  }
}

TEST_F(HwpxPictureTest, PicturesInContainersShowTheirImage) {
  const std::string c = "<hp:container id=\"3\" textWrap=\"SQUARE\">" + picture("image1", kLeftHalfClipped) +
                        picture("image1", "") + "<hp:sz width=\"7200\" height=\"3600\"/>" + pos("0", "PAPER") +
                        "</hp:container>";
  ASSERT_EQ(import(text("A") + c, "", {kPng}), 0);
  std::vector<Picture> seen = pictures();
  ASSERT_EQ(seen.size(), 2u);
  for (const Picture &p : seen) EXPECT_EQ(p.path, "/BinData/image1.png");
  // Inside a container the picture is shown at its initial size scaled, 1000 x 1000: the clip's crop.
  EXPECT_EQ(seen[0].crop, (std::vector<int32_t>{32768, 0, 0, 0}));
  // The second picture has no clip element. Its clip is all zeros, and a clip without width makes
  // no crop.
  EXPECT_EQ(seen[1].crop, (std::vector<int32_t>{0, 0, 0, 0}));
}

// A clip that holds a picture's own children: they are read with the picture's table, but the clip's record
// is not the picture's, so they are refused instead of filling a record nobody ends (its rendering matrices
// were lost with it).
TEST_F(HwpxPictureTest, APictureChildInsideTheClipIsRefused) {
  const std::string misplaced =
      "<hp:imgClip left=\"1000\"><hp:renderingInfo><hc:scaMatrix e1=\"2\" e5=\"1\"/></hp:renderingInfo>"
      "</hp:imgClip>";
  // The error comes back from the whole import, not just from the picture, so a misplaced child
  // makes the file fail to load.
  EXPECT_EQ(import(text("A") + picture("image1", misplaced), "", {kPng}), Hwpx_Err_Structure);
  // The same for an image element inside the clip: its item name went into the blank and leaked.
  reset();
  const std::string image = "<hp:imgClip left=\"1000\"><hc:img binaryItemIDRef=\"image1\"/></hp:imgClip>";
  EXPECT_EQ(import(text("A") + picture("image1", image), "", {kPng}), Hwpx_Err_Structure);
}

TEST_F(HwpxPictureTest, CorpusPicturesShowTheirItemsWithTheirCrops) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const struct {
    const char *name;
    std::vector<std::string> items;
  } cases[] = {
      {"reader_writer_SimplePicture", {"/BinData/image1.jpg"}},
      {"reader_writer_SimpleContainer", {"/BinData/image1.png", "/BinData/image2.jpg"}},
      {"error_20241104_mot",
       {"/BinData/image1.jpg", "/BinData/image2.png", "/BinData/image3.png", "/BinData/image4.png",
        "/BinData/image5.jpg", "/BinData/image6.jpg"}},
      {"error_20250523_프로젝트 계획서", {"/BinData/image2.png"}},
  };
  for (const auto &c : cases) {
    // The import runs in a loop over one fixture, so each file starts with a new document;
    // otherwise the list of pictures would include those of the files before.
    reset();
    File *file =
        openFile(qz_test::corpusPath(std::string("hangul/hwpxlib--testFile_") + c.name + ".hwpx"), File_Flag_Read);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0) << c.name;
    // The translator receives the address of the file pointer and can change it, so it is tested
    // again before it is closed.
    if (file != nullptr) File_close(file);
    std::vector<Picture> seen = pictures();
    std::vector<std::string> items;
    for (const Picture &p : seen) items.push_back(p.path);
    EXPECT_EQ(items, c.items) << c.name;
    // The size check guards the indexing below: the comparison of the lists above records a
    // failure but does not stop the test.
    if (std::string(c.name) != "error_20241104_mot" || seen.size() < 2) continue;
    // The clips of its first two pictures, as shares of their image dimensions: left 8853 and right 152727
    // of 161580; left 20786, right 168560, top 8327 and bottom 74534 of 189360 by 76980.
    auto share = [](double part, double whole) { return part * 65536.0 / whole; };
    // Right and bottom are measured from the far edge. For the first picture the right share is
    // (161580 - 152727) / 161580, about 3591 of 65536, and equals the left one because both
    // distances are 8853.
    const double first[4] = {share(8853, 161580), 0, share(161580 - 152727, 161580), 0};
    const double second[4] = {share(20786, 189360), share(8327, 76980), share(189360 - 168560, 189360),
                              share(76980 - 74534, 76980)};
    // The clip is cut to whole units of the shown size, about 3000 units here: 1/3000 of the image at most.
    for (int i = 0; i < 4; ++i) {
      // One unit in 3000 is 65536 / 3000, about 21.8, so a tolerance of 24 allows for the cut to
      // whole units and little more.
      EXPECT_NEAR(seen[0].crop[i], first[i], 24) << i;
      EXPECT_NEAR(seen[1].crop[i], second[i], 24) << i;
    }
  }
}

// ---- Equations ----------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, EquationScriptsReachTheEquationRoadWhole) {
  // Split around an entity reference, and pretty-printed: the comment and white space stay out.
  // The equation's drawing is its typeset text: the whole script, the comment left out.
  ASSERT_EQ(import(text("A") + equation("x &lt; y") + text("B")), 0);
  // The equation is reported as T and not as D or E because its drawing consists of text without
  // any path. The blanks around the sign in the script do not appear in the typeset text.
  EXPECT_EQ(describe(), "T:A T:x<y T:B");
}

TEST_F(HwpxDrawingTest, PrettyPrintedEquationGivesTheSameDrawing) {
  ASSERT_EQ(import(equation("x &lt; y")), 0);
  // The description is kept as a string and not as objects, since reset() destroys the document it
  // was taken from.
  const std::string plain = describe();
  EXPECT_EQ(plain, "T:x<y LF");
  reset();
  ASSERT_EQ(import(equation("x &lt; y", "\n    ")), 0);
  EXPECT_EQ(describe(), plain);
}

TEST_F(HwpxDrawingTest, RejectedEquationsLeaveNothingAndEmptyOnesTheirContainer) {
  // The script opens a brace and leaves "over" without its second part. The import still succeeds
  // and the text on both sides is kept; only the equation is dropped. An empty script, by
  // contrast, leaves an empty group behind.
  ASSERT_EQ(import(text("A") + equation("{a over") + text("B")), 0);
  EXPECT_EQ(describe(), "T:A T:B");
  reset();
  ASSERT_EQ(import(text("A") + equation("") + text("B")), 0);
  EXPECT_EQ(describe(), "T:A G T:B");
}

// ---- Corpus -------------------------------------------------------------------------------------------------

TEST_F(HwpxDrawingTest, CorpusDrawingsImport) {
  const std::string dir = "/work/shared/corpus/hangul/hwpxlib--testFile_";
  for (const char *name : {"reader_writer_SimpleRectangle", "reader_writer_SimpleContainer",
                           "reader_writer_SimpleEquation", "tool_finder_TestFinder", "reader_writer_SimpleLine"}) {
    // There is no reset between the files, so they are all imported into the same document. That
    // is enough here, because only the return codes are checked and not the content.
    File *file = openFile(dir + name + ".hwpx", File_Flag_Read);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0) << name;
    if (file != nullptr) File_close(file);
  }
}

}  // namespace

namespace {

// ---- Shapes -------------------------------------------------------------------------------------------------

uint32_t headShape(const Hangul_ShapeLine &l) { return (l.attributes >> Hangul_Line_StartArrowShift) & Hangul_Line_ArrowMask; }

TEST(HwpxShapeReaders, LineShapesShortAndLong) {
  // One list is read twice, with 0 and with 1 as the last argument. The short form must ignore the
  // arrow heads, the cap and the sizes, so that its attributes are just the 3 of the DASH style;
  // the long form packs them into the higher bits of the same word.
  const char *arrow[] = {"color", "#FF0000", "width", "33", "style", "DASH", "headStyle", "ARROW", "headfill", "1",
                         "endCap", "FLAT", "tailSz", "LARGE_LARGE", nullptr};
  Hangul_ShapeLine rect{}, line{};
  HwpML_Common_readLineShape(&rect, arrow, 0);
  HwpML_Common_readLineShape(&line, arrow, 1);
  EXPECT_EQ(rect.colour, HwpML_Util_getColor("#FF0000"));
  EXPECT_EQ(rect.width, 33);
  EXPECT_EQ(rect.attributes, 3u);  // the short form keeps only the style
  EXPECT_EQ(line.attributes & Hangul_Line_StyleMask, 3u);
  EXPECT_EQ((line.attributes >> 6) & 0xF, 1u);
  EXPECT_NE(headShape(line), 0u);
  EXPECT_EQ(headShape(line), HwpML_Util_convertArrowShape(HwpML_Util_getArrowShape("ARROW"), 1));
  EXPECT_EQ((line.attributes >> Hangul_Line_EndSizeShift) & Hangul_Line_SizeMask,
            HwpML_Util_getArrowSize("LARGE_LARGE") & Hangul_Line_SizeMask);
  // The fill flag is part of the arrow shape's number: the same head style with headfill 0 and 1
  // has to give two different codes.
  const char *empty0[] = {"headStyle", "EMPTY_DIAMOND", "headfill", "0", nullptr};
  const char *empty1[] = {"headStyle", "EMPTY_DIAMOND", "headfill", "1", nullptr};
  Hangul_ShapeLine a{}, b{};
  HwpML_Common_readLineShape(&a, empty0, 1);
  HwpML_Common_readLineShape(&b, empty1, 1);
  EXPECT_NE(headShape(a), headShape(b));
}

TEST(HwpxShapeReaders, GradationStops) {
  // The stops are spread evenly, position i being i * 65535 / (count - 1) truncated. For five
  // colours that is 0, 16383, 32767, 49151 and 65535.
  struct Case {
    uint32_t count;
    std::vector<uint32_t> positions;
  } cases[] = {{2, {0, 65535}}, {0, {0, 65535}}, {3, {0, 32767, 65535}}, {5, {0, 16383, 32767, 49151, 65535}}};
  for (const Case &c : cases) {
    Hangul_Gradient g{};
    g.count = c.count;
    // With a count of 0 the colours are left null, and finishing the gradient has to provide two
    // of them itself, together with their positions. The count stays 0 even so, which is why the
    // positions are compared by the length of the expected list and not by the count.
    g.colours = c.count > 0 ? static_cast<uint32_t *>(Pal_Mem_calloc(c.count, sizeof(uint32_t))) : nullptr;
    ASSERT_EQ(HwpML_Common_finishGradation(&g), 0);
    EXPECT_EQ(g.count, c.count);
    EXPECT_EQ(std::vector<uint32_t>(g.positions, g.positions + c.positions.size()), c.positions) << c.count;
    if (c.count == 0) {
      EXPECT_EQ(g.colours[0], 0xFF000000u);
      EXPECT_EQ(g.colours[1], 0xFF00FF00u);
    }
    Pal_Mem_free(g.colours);
    Pal_Mem_free(g.positions);
  }
}

TEST(HwpxShapeReaders, PointListsGrowBySixteenAndStopAtTheCount) {
  Hangul_ObjectProperties o{};
  // Sixteen points fill the first block exactly; it is the seventeenth that enlarges the list to
  // 32.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(HwpML_Common_appendPoint(&o, i, i), 0);
  EXPECT_EQ(HwpML_Common_pointCapacity(&o), 16u);
  ASSERT_EQ(HwpML_Common_appendPoint(&o, 16, 16), 0);
  EXPECT_EQ(HwpML_Common_pointCapacity(&o), 32u);
  EXPECT_EQ(o.points[16].x, 16);
  while (o.pointCount < HwpML_MaxPoints) ASSERT_EQ(HwpML_Common_appendPoint(&o, 1, 1), 0);
  // A point past the limit is dropped without an error, so a shape with too many points is still
  // imported with the first HwpML_MaxPoints of them.
  EXPECT_EQ(HwpML_Common_appendPoint(&o, 2, 2), 0);
  EXPECT_EQ(o.pointCount, HwpML_MaxPoints);
  Hangul_Util_freeImageProperty(&o);
}

TEST(HwpxShapeReaders, OnlyTheRectangleReadsGradations) {
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  // Looks a tag up by going through a node's rows. The gradation is in the core namespace, so its
  // id has to be built with that namespace and not with the paragraph one used for the shapes.
  auto has = [&](uint32_t node, uint32_t tagId) {
    const HwpML_Parser_TableNode &n = tables->nodes[node];
    for (int64_t i = 0; i < n.rowCount; ++i)
      if (n.rows[i].tagId == tagId) return true;
    return false;
  };
  const uint32_t gradation = Owpml_tagIdOf(Owpml_Ns_Core, "gradation");
  EXPECT_TRUE(has(HwpML_Node_Rect, gradation));
  for (uint32_t node : {HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon, HwpML_Node_Curve})
    EXPECT_FALSE(has(node, gradation)) << node;
  EXPECT_LE(HwpML_Parser_Tables_rowCount(tables), static_cast<int64_t>(HwpML_RowRoom));
  HwpML_Parser_Tables_destroy(tables);
}

}  // namespace

TEST_F(HwpxDrawingTest, CurveSegmentsBecomeTheirEndPoints) {
  // A curve at the paragraph: (0,0)-(10,10) and (10,10)-(20,0) draw one path through three points.
  const std::string curve =
      "<hp:curve id=\"5\"><hp:lineShape color=\"#000000\" width=\"33\" style=\"SOLID\"/>"
      "<hp:seg type=\"CURVE\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\"/><hp:seg type=\"LINE\" x1=\"10\" y1=\"10\" "
      "x2=\"20\" y2=\"0\"/><hp:orgSz width=\"20\" height=\"10\"/><hp:sz width=\"20\" height=\"10\"/>" +
      pos("1", "PARA") + "</hp:curve>";
  // The first segment ends where the second begins, so the four given end points reduce to three.
  // describe() counts paths and not points: D1 shows that the segments were joined, where one path
  // for each would give D2.
  ASSERT_EQ(import(text("A") + curve), 0);
  EXPECT_EQ(describe(), "T:A D1");
}

TEST_F(HwpxDrawingTest, ShapeTextParagraphsGoIntoOneTextBox) {
  // This opens a paragraph and its run but closes neither; the closing tags follow each text in
  // the shape below.
  const std::string para = "<hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\">";
  const std::string shape = "<hp:rect id=\"6\"><hp:drawText><hp:subList vertAlign=\"BOTTOM\">" + para + text("X") +
                            "</hp:run></hp:p>" + para + text("Y") +
                            "</hp:run></hp:p></hp:subList><hp:textMargin left=\"0\"/></hp:drawText>"
                            "<hp:sz width=\"7200\" height=\"3600\"/>" +
                            pos("1", "PARA") + "</hp:rect>";
  ASSERT_EQ(import(text("A") + shape), 0);
  // One entry holds both letters, so the two paragraphs belong to the same shape and neither has
  // become a child of the outer paragraph.
  EXPECT_EQ(describe(), "T:A E:XY");
  // The text box over the shape is aligned to the bottom and holds one group with the two paragraphs.
  Edr_Object *box = textBox(root_);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(inlineValue(box, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment), Edr_Style_PropertyValue_Bottom);
  std::vector<Edr_Object *> groups = children(box);
  // This has to be a fatal check, as the next line takes the first group by index.
  ASSERT_EQ(groups.size(), 1u);
  std::vector<Edr_Object *> paragraphs = children(groups[0]);
  EXPECT_EQ(paragraphs.size(), 2u);
  release(paragraphs);
  release(groups);
  // textBox() returned a claimed handle, so it is released here separately from the vectors.
  Edr_Obj_releaseHandle(doc_, box);
}
