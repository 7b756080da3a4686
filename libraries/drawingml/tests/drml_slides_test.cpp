// Every slide of the corpus's presentations, its p:cSld's children through the group node: the parse
// succeeds, makes one "Shape" group per shape, picture, connector and background outside the
// markup-compatibility choices that no parse takes, places every shape and group by the offsets and extents
// of its transform, and turns every custom geometry into vertices that its segments use up exactly, all as
// libzip and libxml2 read the parts.
#include "drml_harness.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "drawing/drawinginfo.h"
#include "drawingml/drml_text.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

// This is a bare condition without brackets, to be combined with others inside a predicate. It
// covers one of the two presentation namespaces; shapeCount adds the other itself.
constexpr const char *kPml = "namespace-uri()='http://schemas.openxmlformats.org/presentationml/2006/main'";
// This is a whole predicate, to be appended to a step. It drops what lies at any depth below an
// mc:Choice, so the content of an mc:Fallback still counts.
constexpr const char *kOutsideChoices =
    "[not(ancestor::*[local-name()='Choice' and "
    "namespace-uri()='http://schemas.openxmlformats.org/markup-compatibility/2006'])]";

// The shapes that become "Shape" groups, outside any mc:Choice, in either namespace of presentations, and
// the table cells that stay in the tree (all but the continuations of horizontal merges) and the charts of graphic
// frames.
std::string shapeCount() {
  // count() takes the union of three node sets, so an element is counted once. A cell with
  // hMerge='1' and no gridSpan is left out, while one with hMerge='1' gridSpan='2' counts, the
  // same rule that scanTables applies.
  return std::string("count(//*[(") + kPml +
         " or namespace-uri()='http://purl.oclc.org/ooxml/presentationml/main') and (local-name()='sp' or "
         "local-name()='cxnSp' or local-name()='pic' or local-name()='bg')]" +
         kOutsideChoices +
         " | //*[local-name()='tc' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']"
         "[not(@hMerge) or number(@hMerge)=0 or number(@gridSpan)>1]" +
         kOutsideChoices +
         " | //*[local-name()='chart' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/chart']" +
         kOutsideChoices + ")";
}

// Shapes, pictures, connectors and groups of the shape tree outside graphic frames, in document order: the
// id of each, then the offsets and extents of its transform (own and child space).
std::string placedShapes() {
  // The nodes of a union are listed in document order, which puts a shape's id before the elements
  // of its own transform. parsePlaced depends on that to know which shape a transform belongs to.
  std::string shapes = std::string("//*[") + kPml +
                       " and (local-name()='sp' or local-name()='pic' or local-name()='cxnSp' or "
                       "local-name()='grpSp')]" +
                       kOutsideChoices +
                       "[not(ancestor::*[local-name()='graphicFrame'])][ancestor::*[local-name()='spTree']]";
  return shapes + "/*[starts-with(local-name(),'nv')]/*[local-name()='cNvPr']/@id | " + shapes +
         "/*[local-name()='spPr' or local-name()='grpSpPr']/*[local-name()='xfrm']/*[local-name()='off' or "
         "local-name()='ext' or local-name()='chOff' or local-name()='chExt']";
}

// The newline that ends the tool's output would spoil the comparison with a plain number. For text
// of nothing but newlines find_last_not_of gives npos, npos + 1 wraps to 0 and the result is
// empty.
std::string trimmed(const std::string &text) { return text.substr(0, text.find_last_not_of("\n") + 1); }

// A transform as xmllint lists it: the attribute pairs of each element, in EMU.
struct Placed {
  std::string id;
  // The property ids in the placement test follow the same order of four. A flag that stays false
  // means the shape must not have that property.
  bool has[4] = {};  // off, ext, chOff, chExt
  int64_t pair[4][2] = {};
};

// Clears *found when the attribute is absent but never sets it, so one flag can gather several
// lookups. The space before the name keeps "x" from matching inside "cx". The 3 skips that space,
// the equals sign and the opening quote.
int64_t attributeValue(const std::string &line, const std::string &name, bool *found) {
  size_t at = line.find(" " + name + "=\"");
  *found = *found && at != std::string::npos;
  return at != std::string::npos ? std::strtoll(line.c_str() + at + name.size() + 3, nullptr, 10) : 0;
}

std::vector<Placed> parsePlaced(const std::string &listing) {
  std::vector<Placed> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // An id line opens a new shape, and the elements after it belong to that shape. For the id 12
    // the line has 8 characters: skipping the first 5 and taking 8 - 6 = 2 leaves "12" without the
    // closing quote.
    if (line.rfind(" id=\"", 0) == 0) {
      out.push_back(Placed{line.substr(5, line.size() - 6)});
      continue;
    }
    // Elements ahead of the first id have no shape to go to.
    if (out.empty() || line.empty() || line[0] != '<') continue;
    // For a tag that starts with a:off and a space, the colon is at 2 and the space at 6, so the
    // local name is the 3 characters from 3 on. A colon behind the first space belongs to an
    // attribute and marks no prefix.
    size_t colon = line.find(':'), space = line.find(' ');
    std::string local = line.substr(colon != std::string::npos && colon < space ? colon + 1 : 1,
                                    space - (colon != std::string::npos && colon < space ? colon + 1 : 1));
    static const char *const kNames[] = {"off", "ext", "chOff", "chExt"};
    for (int k = 0; k < 4; k++) {
      if (local != kNames[k]) continue;
      bool found = true;
      bool extent = k % 2 == 1;
      // Extents sit at the odd indexes and use cx and cy, offsets use x and y. The two lookups
      // share one flag, so a pair counts when both of its attributes are there.
      out.back().pair[k][0] = attributeValue(line, extent ? "cx" : "x", &found);
      out.back().pair[k][1] = attributeValue(line, extent ? "cy" : "y", &found);
      out.back().has[k] = found;
    }
  }
  return out;
}

// EMU as 16.16 inches, rounded to nearest with halves away from zero.
int64_t toEdr(int64_t emu) { return std::llround(static_cast<double>(emu) * 65536 / 914400); }

// Walks the corpus for the tests: eachSlide parses one part after another into doc_ and calls the
// test's check, which compares doc_ with the answers that xpath gives for the same part. Each part
// gets a new document, so a check has to finish with its objects and handles before it returns.
class DrmlSlides : public drml_test::DrmlPartTest {
 protected:
  // Parses every slide of every presentation of the corpus into a fresh document and hands it over with its
  // package and part name; false when the corpus or the tools are missing.
  bool eachSlide(const std::function<void(const std::string &package, const std::string &part)> &check,
                 bool mastersAndLayouts = false) {
    if (qz_test::corpusDir().empty()) return false;
    std::vector<std::string> packages;
    for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
      std::string extension = entry.path().extension().string();
      if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
    }
    // directory_iterator gives no fixed order; sorting makes the runs repeatable.
    std::sort(packages.begin(), packages.end());
    const Ooxml_TagId cSld = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "cSld");
    for (const std::string &package : packages) {
      SCOPED_TRACE(package);
      if (openPackage(package) != 0) continue;  // the broken packages of the corpus
      // Counting after the package has opened lets the printed total show how much of the corpus
      // was really covered.
      read_++;
      for (const std::u16string &name : partNames()) {
        std::string part = qz_test::utf8(name.c_str());
        const char *root = partRoot(part, mastersAndLayouts);
        if (root == nullptr) continue;
        // The parse starts at the children of p:cSld, so the two elements above them are named
        // here. The outer one depends on the kind of part: sld, sldMaster or sldLayout.
        const std::vector<Ooxml_TagId> hostPath = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, root), cSld};
        SCOPED_TRACE(part);
        newDocument();
        // The hook works on doc_, so it runs after the new document is made and before the parse
        // that needs its result.
        if (beforeParse) beforeParse();
        slides_++;
        // With EXPECT a failing slide is reported and the remaining ones still run. ASSERT would
        // not compile here, as it returns without a value from a function that gives a bool.
        EXPECT_EQ(parseOpenPart(name.c_str(), &tables_->gSp, Host::Shape, hostPath), 0);
        check(package, part);
      }
    }
    return true;
  }
  // What xmllint --xpath prints for the expression over the part.
  std::string xpath(const std::string &package, const std::string &part, const std::string &expression) {
    return reference_.ask(package, part, expression);
  }
  // The groups below the object, depth first, with their depth below it.
  void walk(Edr_Object *object, int depth, const std::function<bool(Edr_Object *group, int depth)> &visit) {
    // The object itself is not visited, and its children have depth + 1. A visitor that returns
    // false keeps the walk out of that group's children but not away from its siblings.
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child) && visit(child, depth + 1)) walk(child, depth + 1, visit);
      // The next sibling is fetched through the child, so this has to come before the release. The
      // handle that the visitor got ends with this turn of the loop; a test that keeps a group
      // claims a handle of its own.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  // Gives an empty string for a group without a type and when a lookup fails, so callers can
  // compare names without further checks. The dictionary's string is copied and then freed.
  std::string typeOf(Edr_Object *group) {
    uint32_t type = 0;
    char *name = nullptr;
    if (Edr_Obj_getGroupType(doc_, group, &type) != 0 || type == 0 || Edr_Dict_getCharString(doc_, type, &name) != 0 ||
        name == nullptr)
      return "";
    std::string text = name;
    Pal_Mem_free(name);
    return text;
  }
  // A group counts as a shape when its manager is the drawing manager. The call also fills in a
  // data pointer, which is not used.
  bool isShape(Edr_Object *group) {
    uint32_t manager = 0;
    void *data = nullptr;
    return Edr_Obj_getGroupManager(doc_, group, &manager, &data) == 0 && manager == Edr_ManagerType_Drawing;
  }

  // slides_ counts parsed parts, so masters and layouts are included when a test asks for them.
  int read_ = 0, slides_ = 0;
  // Runs on each fresh document before its part is parsed.
  std::function<void()> beforeParse;

 private:
  drml_test::XpathReader reference_;
  // The root element of a slide ("/ppt/slides/slide" + digits + ".xml"), and of a master or layout when
  // those are asked for; NULL for any other part.
  static const char *partRoot(const std::string &part, bool mastersAndLayouts) {
    static const struct {
      const char *head;
      const char *root;
      bool slide;
    } kParts[] = {{"/ppt/slides/slide", "sld", true},
                  {"/ppt/slideMasters/slideMaster", "sldMaster", false},
                  {"/ppt/slideLayouts/slideLayout", "sldLayout", false}};
    const std::string tail = ".xml";
    for (const auto &kind : kParts) {
      const std::string head = kind.head;
      // The length is tested before the tail is compared, so that its offset cannot run below
      // zero, and at least one character has to lie between head and tail.
      // "/ppt/slides/slide12.xml" leaves "12" there and passes the digit check below, while
      // "/ppt/slides/slideA.xml" does not.
      if ((!kind.slide && !mastersAndLayouts) || part.size() <= head.size() + tail.size() ||
          part.compare(0, head.size(), head) != 0 || part.compare(part.size() - tail.size(), tail.size(), tail) != 0)
        continue;
      bool digits = true;
      for (size_t i = head.size(); i < part.size() - tail.size(); i++)
        if (part[i] < '0' || part[i] > '9') digits = false;
      if (digits) return kind.root;
    }
    return nullptr;
  }
};

// A position pair of the rule: "x,y", or "" when it has none.
std::string pairIn(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  // A property that holds another kind of value counts as absent too, since data is read as a
  // position for this kind alone.
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) return "";
  return std::to_string(p->data.position[0]) + "," + std::to_string(p->data.position[1]);
}

TEST_F(DrmlSlides, EverySlideParsesWithOneShapeGroupPerShapeElement) {
  int shapes = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    uint32_t style = 0;
    // This looks the atom up without adding it. In a document without shapes it stays 0, and the
    // visitor then counts nothing.
    Edr_Dict_findCharString(doc_, "Shape", &style);
    int made = 0;
    walk(root_, 0, [&](Edr_Object *group, int) {
      int has = 0;
      if (style != 0 && Edr_Obj_hasStyleRef(doc_, group, style, &has) == 0 && has) made++;
      // The walk goes on below each group, because shapes also lie inside other groups.
      return true;
    });
    // Both sides are compared as text, so an answer that is no number fails and cannot pass for 0.
    EXPECT_EQ(std::to_string(made), trimmed(xpath(package, part, shapeCount())));
    shapes += made;
  });
  // GTEST_SKIP returns from the function it stands in, so it has to be in the test itself and not
  // in eachSlide.
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d packages, %d slides, %d shapes\n", read_, slides_, shapes);
}

TEST_F(DrmlSlides, ShapesOnTheSlideAndInGroupsTakeTheBoxesOfTheirTransforms) {
  int onSlide = 0, inGroups = 0, groups = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    // The two lists are matched by position, so the walk below has to leave out just what
    // placedShapes leaves out.
    std::vector<Placed> listed = parsePlaced(xpath(package, part, placedShapes()));
    // The model's shapes in the same order: the shape tree's drawing groups, graphic frames left out.
    std::vector<std::pair<Edr_Object *, int>> made;
    walk(root_, 0, [&](Edr_Object *group, int depth) {
      // At depth 1 the shape tree alone is entered, which leaves out the background. Further down,
      // graphic frames are closed because the expression skips their content too, and text bodies
      // because they are no drawing shapes.
      if (depth == 1) return typeOf(group) == "spTree";
      std::string type = typeOf(group);
      if (!isShape(group) || type == "graphicFrame" || type == "@SmartArt") return false;
      // walk releases its handle after the visit, so the list claims its own, to be given back at
      // the end of the slide.
      Edr_Object *held = nullptr;
      Edr_Obj_claimHandle(doc_, group, &held);
      // Children of the tree have depth 2, so a stored 0 means a shape on the slide itself and a
      // higher number one inside groups.
      made.emplace_back(held, depth - 2);
      return true;
    });
    EXPECT_EQ(made.size(), listed.size());
    // The loop stops with the shorter list; the size check above has already reported the
    // difference.
    for (size_t i = 0; i < made.size() && i < listed.size(); i++) {
      const Placed &xml = listed[i];
      SCOPED_TRACE("shape id " + xml.id);
      Edr_Object *group = made[i].first;
      bool top = made[i].second == 0;
      char16_t *id = nullptr;
      // An id that the model does not have is no failure: the non-visual properties of connectors
      // are not read, so they get none.
      if (Edr_Obj_getGroupIdString(doc_, group, &id) == 0 && id != nullptr) {
        EXPECT_EQ(qz_test::utf8(id), xml.id);
      }
      Pal_Mem_free(id);
      Edr_StyleRule *rule = nullptr;
      Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule);
      // The order matches Placed::pair. A shape on the slide itself has a client anchor, one
      // inside a group a child anchor, and the last two ids describe the child space that a group
      // sets up.
      const int32_t ids[4] = {
          top ? Edr_Style_PropertyType_Drawing_ClientAnchorPos : Edr_Style_PropertyType_Drawing_ChildAnchorPos,
          top ? Edr_Style_PropertyType_Drawing_ClientAnchorSize : Edr_Style_PropertyType_Drawing_ChildAnchorSize,
          Edr_Style_PropertyType_Drawing_GroupPos, Edr_Style_PropertyType_Drawing_GroupExtent};
      for (int k = 0; k < 4; k++) {
        // An offset of 914400 and 457200 EMU, one inch and half an inch, is expected as
        // "65536,32768". Without the element in the markup the property has to be absent.
        std::string expected =
            xml.has[k] ? std::to_string(toEdr(xml.pair[k][0])) + "," + std::to_string(toEdr(xml.pair[k][1])) : "";
        EXPECT_EQ(pairIn(rule, ids[k]), expected) << k;
      }
      // A shape is placed in one space only.
      EXPECT_EQ(pairIn(rule, top ? Edr_Style_PropertyType_Drawing_ChildAnchorPos
                                 : Edr_Style_PropertyType_Drawing_ClientAnchorPos),
                "");
      Edr_StyleRule_destroy(rule);
      if (xml.has[2]) groups++;
      if (xml.has[0]) (top ? onSlide : inGroups)++;
    }
    for (auto &m : made) Edr_Obj_releaseHandle(doc_, m.first);
  });
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d slides: %d shapes placed on the slide, %d in groups, %d group spaces\n", slides_, onSlide, inGroups,
              groups);
}

// The points a path's segment words draw from: one per move or line, three per cubic curve.
int64_t consumed(const uint16_t *words, int64_t count) {
  // A word has its type in the top 3 bits and a count in the lower 13. 0x4000 is type 2, a move,
  // one point whatever the count; 0x0003 is three lines with 3 points; 0x2002 is two curves with
  // 6. Together they use 10. The other types use none.
  int64_t points = 0;
  for (int64_t i = 0; i < count; i++) {
    unsigned type = words[i] >> 13, n = words[i] & 0x1FFF;
    points += type == 0 ? n : type == 1 ? 3 * int64_t{n} : type == 2 ? 1 : 0;
  }
  return points;
}

TEST_F(DrmlSlides, EveryCustomGeometryConvertsWithItsVerticesUsedUpBySegments) {
  int geometries = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    int made = 0;
    walk(root_, 0, [&](Edr_Object *group, int) {
      if (typeOf(group) != "custGeom") return true;
      made++;
      Edr_StyleRule *rule = nullptr;
      // The geometry's arrays lie in the group's inline rule, whereas the placement test reads its
      // boxes from the attribute rule.
      Edr_Obj_getGroupInlineStyleRule(doc_, group, &rule);
      const Edr_Style_Property *vertices =
          rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pVertices) : nullptr;
      const Edr_Style_Property *segments =
          rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pSegmentInfo) : nullptr;
      EXPECT_NE(vertices, nullptr);
      EXPECT_NE(segments, nullptr);
      // EXPECT does not stop the test, so an absent property has to be caught here before its
      // array is read.
      if (vertices != nullptr && segments != nullptr) {
        int64_t vertexCount = 0, wordCount = 0, size = 0;
        Edr_Style_getPropertyArray(vertices, &vertexCount, &size);
        EXPECT_EQ(size, 8);
        const auto *words = static_cast<const uint16_t *>(Edr_Style_getPropertyArray(segments, &wordCount, &size));
        // The words have to be 2 bytes wide for the cast to uint16_t to hold.
        EXPECT_EQ(size, 2);
        // Equality covers both directions: segments that would read past the last vertex, and
        // vertices that no segment uses.
        EXPECT_EQ(consumed(words, wordCount), vertexCount);
      }
      Edr_StyleRule_destroy(rule);
      return true;
    });
    // This counts by local name over the whole part, graphic frames included, as the walk also
    // goes down into each group.
    std::string counted =
        trimmed(xpath(package, part, std::string("count(//*[local-name()='custGeom']") + kOutsideChoices + ")"));
    EXPECT_EQ(std::to_string(made), counted);
    geometries += made;
  });
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d slides, %d custom geometries\n", slides_, geometries);
}

// The paragraphs of the slide's text bodies outside tables, whose cells the table builder checks, and
// untaken choices.
const std::string kOutsideTables = "[not(ancestor::*[local-name()='tbl'])]";
// The expression is used both inside count() and by itself to list the elements, so it has to stay
// a plain node set.
std::string paragraphs() {
  return std::string("//*[local-name()='p' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']"
                     "[ancestor::*[local-name()='txBody']]") +
         kOutsideTables + kOutsideChoices;
}

// The value of an attribute in a start tag as xmllint writes it, "" when absent.
std::string attributeText(const std::string &tag, const std::string &name) {
  // The value comes back as it is written, with its entities still in place.
  size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

// The entity comes without its ampersand and semicolon. Besides the five names that XML predefines
// it takes character numbers, "#233" in decimal or "#xE9" in hexadecimal, both of which give the
// bytes C3 A9. Another name adds nothing.
void appendEntity(std::string *out, const std::string &entity) {
  static const std::map<std::string, std::string> kNamed = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  if (auto named = kNamed.find(entity); named != kNamed.end()) {
    *out += named->second;
    return;
  }
  if (entity.empty() || entity[0] != '#') return;
  uint32_t cp = static_cast<uint32_t>(entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                                          ? std::strtoul(entity.c_str() + 2, nullptr, 16)
                                          : std::strtoul(entity.c_str() + 1, nullptr, 10));
  // As UTF-8.
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text the paragraphs xmllint lists should give, in UTF-8: their a:t texts, U+000B for each a:br and
// U+2029 at each paragraph's end, date fields left out.
std::string expectedText(const std::string &listing) {
  // Takes tags and stretches of text in turn without building a tree. A paragraph whose run holds
  // A, an escaped ampersand and B, followed by a break, gives "A&B", U+000B and U+2029.
  std::string out;
  bool inText = false;
  int skipping = 0;  // inside a date field
  for (size_t at = 0; at < listing.size();) {
    if (listing[at] != '<') {
      size_t end = listing.find('<', at);
      if (end == std::string::npos) end = listing.size();
      // Text counts inside an a:t alone, so white space between other elements is passed over.
      if (inText && skipping == 0) {
        for (size_t i = at; i < end; i++) {
          if (listing[i] != '&') {
            out += listing[i];
            continue;
          }
          size_t semicolon = listing.find(';', i);
          appendEntity(&out, listing.substr(i + 1, semicolon - i - 1));
          // This leaves i on the semicolon, and the loop's own step moves past it.
          i = semicolon;
        }
      }
      at = end;
      continue;
    }
    size_t close = listing.find('>', at);
    std::string tag = listing.substr(at, close - at + 1);
    at = close + 1;
    // An empty element has its slash right before the closing bracket. No end tag follows it, so
    // the cases below have to deal with it at its single tag.
    bool end = tag[1] == '/', empty = tag[tag.size() - 2] == '/';
    size_t nameStart = end ? 2 : 1;
    std::string name = tag.substr(nameStart, tag.find_first_of(" />", nameStart) - nameStart);
    std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
    if (local == "fld") {
      // An empty field has no end tag that would lower the counter again, so it must not raise it.
      // Fields of other types leave the counter alone, and their text counts.
      if (!end && !empty && attributeText(tag, "type").rfind("datetime", 0) == 0) skipping++;
      if (end && skipping > 0) skipping--;
    } else if (local == "t") {
      inText = !end && !empty;
    } else if (local == "br" && !end && skipping == 0) {
      // A break is counted at its start tag, so its end tag, if it has one, adds nothing.
      out += "\v";
    } else if (local == "p" && (end || empty)) {
      // These bytes are U+2029 in UTF-8. An empty paragraph gives its mark at its single tag, as
      // no end tag comes.
      out += "\xE2\x80\xA9";
    }
  }
  return out;
}

TEST_F(DrmlSlides, TextBodiesGiveTheirParagraphsAndTextInOrder) {
  int paragraphCount = 0, mismatched = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    int made = 0;
    std::string text;
    // Text objects below a paragraph, date fields left out.
    std::function<void(Edr_Object *)> gather = [&](Edr_Object *group) {
      Edr_Object *child = nullptr;
      Edr_Obj_getFirstChild(doc_, group, &child);
      while (child != nullptr) {
        if (Edr_Obj_isText(doc_, child)) {
          char16_t *chars = nullptr;
          if (Edr_Obj_getText(doc_, child, &chars) == 0 && chars != nullptr) text += qz_test::utf8(chars);
          Pal_Mem_free(chars);
        } else if (Edr_Obj_isGroup(doc_, child)) {
          Edr_StyleRule *rule = nullptr;
          Edr_Obj_getGroupInlineStyleRule(doc_, child, &rule);
          // This property marks a date field in the model. Its group is not entered, to match the
          // fields that expectedText skips.
          bool date = rule != nullptr && Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxDateTime);
          Edr_StyleRule_destroy(rule);
          if (!date) gather(child);
        }
        Edr_Object *next = nullptr;
        Edr_Obj_getNextSibling(doc_, child, &next);
        Edr_Obj_releaseHandle(doc_, child);
        child = next;
      }
    };
    walk(root_, 0, [&](Edr_Object *group, int) {
      // paragraphs() leaves out what lies in an a:tbl, so tables are closed here too.
      if (typeOf(group) == "table") return false;
      if (typeOf(group).rfind("TxLevel-", 0) != 0) return true;
      made++;
      gather(group);
      // gather has already read the whole paragraph, so entering it again would serve no purpose.
      // The returned false ends the walk at this group.
      return false;
    });
    EXPECT_EQ(std::to_string(made), trimmed(xpath(package, part, "count(" + paragraphs() + ")")));
    std::string expected = expectedText(xpath(package, part, paragraphs()));
    EXPECT_EQ(text, expected);
    // This counts differing slides for the summary; the EXPECT above has already recorded the
    // failure.
    if (text != expected) mismatched++;
    paragraphCount += made;
  });
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d slides, %d paragraphs, %d slides whose text differs\n", slides_, paragraphCount, mismatched);
}

// Every rule of the document: the groups' inline rules and the first style sheet's rules, each with the
// rules nested in it.
void eachRule(const Edr_StyleRule *rule, const std::function<void(const Edr_StyleRule *)> &visit) {
  // Visits a rule before the ones nested in it. A property's pointer is read as a rule only when
  // its kind says so. Nested rules go with the outer one, so the pointers that visit receives must
  // not be used after that rule is destroyed.
  if (rule == nullptr) return;
  visit(rule);
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next)
    if (n->property.value == Edr_Style_PropertyValue_Kind_Rule)
      eachRule(static_cast<const Edr_StyleRule *>(n->property.data.pointer), visit);
}

// Whether a part name ends in the extension of a PNG, JPEG, BMP, WMF or EMF picture.
bool isPictureKind(const std::string &name) {
  std::string lower = name;
  // tolower is defined for the values of unsigned char and EOF; a plain char above 127 could be
  // negative.
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string kind : {".png", ".jpeg", ".jpg", ".bmp", ".wmf", ".emf"})
    if (lower.size() > kind.size() && lower.compare(lower.size() - kind.size(), kind.size(), kind) == 0) return true;
  return false;
}

TEST_F(DrmlSlides, BulletsAndPicturesOfSlidesMastersAndLayoutsReachTheirRules) {
  Edr_StyleSheet *sheet = nullptr;
  // Text levels go to the first style sheet, so each document needs one before its parse. The
  // pointer is cleared first, so that after a failed creation the check finds null and not the
  // sheet of the document before.
  beforeParse = [&] {
    sheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
    ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);
  };
  int characters = 0, numbers = 0, pictures = 0;
  const std::string outside = kOutsideTables + kOutsideChoices;
  bool ran = eachSlide(
      [&](const std::string &package, const std::string &part) {
        std::vector<const Edr_StyleRule *> rules;
        // The inline rules come to the caller, who has to destroy them, so they are kept here. The
        // style sheet's rules stay with the document and are only borrowed by the list above.
        std::vector<Edr_StyleRule *> owned;
        walk(root_, 0, [&](Edr_Object *group, int) {
          if (typeOf(group) == "table") return false;
          Edr_StyleRule *rule = nullptr;
          Edr_Obj_getGroupInlineStyleRule(doc_, group, &rule);
          if (rule != nullptr) owned.push_back(rule);
          return true;
        });
        // Nested rules are listed on their own, so a picture name that sits in an inner rule is
        // found as well.
        for (Edr_StyleRule *rule : owned) eachRule(rule, [&](const Edr_StyleRule *r) { rules.push_back(r); });
        for (const Edr_StyleRule *rule = sheet != nullptr ? sheet->firstRule : nullptr; rule != nullptr;
             rule = rule->next)
          eachRule(rule, [&](const Edr_StyleRule *r) { rules.push_back(r); });

        // Character bullets: the character in the bullet rule, a run-in list item in the paragraph's.
        int made = 0;
        std::vector<uint16_t> schemes;
        std::vector<std::string> names;
        for (const Edr_StyleRule *rule : rules) {
          // In a paragraph's rule this property points to the bullet's rule; in the bullet's rule
          // the same property holds the numbering scheme. The bullet's rule is in the list too,
          // but its value is no rule, so it is not counted a second time.
          const Edr_Style_Property *type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
          if (type != nullptr && type->value == Edr_Style_PropertyValue_Kind_Rule) {
            const auto *bullet = static_cast<const Edr_StyleRule *>(type->data.pointer);
            if (Edr_StyleRule_getProperty(bullet, Edr_Style_PropertyType_Content) != nullptr &&
                Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_ListStylePosition) ==
                    Edr_Style_PropertyValue_RunIn)
              made++;
            const Edr_Style_Property *scheme = Edr_StyleRule_getProperty(bullet, Edr_Style_PropertyType_ListStyleType);
            if (scheme != nullptr) schemes.push_back(scheme->value);
          }
          const Edr_Style_Property *name = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_EmbedImageName);
          if (name != nullptr) {
            char16_t *text = Edr_Style_getPropertyString(name);
            std::string utf8 = qz_test::utf8(text);
            Pal_Mem_free(text);
            if (isPictureKind(utf8)) names.push_back(utf8);
          }
        }
        // Names and schemes are copies by now. The pointers taken from these rules must not be
        // used after this.
        for (Edr_StyleRule *rule : owned) Edr_StyleRule_destroy(rule);
        // Bullets come from paragraph properties and from the children of list styles. A buChar
        // without a char attribute is not expected to make one.
        std::string bulletChars = "(//*[local-name()='p']/*[local-name()='pPr'] | //*[local-name()='lstStyle']/*)"
                                  "/*[local-name()='buChar'][@char]" +
                                  outside;
        EXPECT_EQ(std::to_string(made), trimmed(xpath(package, part, "count(" + bulletChars + ")")));
        characters += made;

        // Numbered bullets whose first attribute is their type.
        std::string listed = xpath(package, part,
                                   "(//*[local-name()='p']/*[local-name()='pPr'] | //*[local-name()='lstStyle']/*)"
                                   "/*[local-name()='buAutoNum'][name(@*[1])='type']" +
                                       outside + "/@type");
        std::vector<uint16_t> expectedSchemes;
        for (size_t at = listed.find("type=\""); at != std::string::npos; at = listed.find("type=\"", at + 1)) {
          std::string value = listed.substr(at + 6, listed.find('"', at + 6) - at - 6);
          // The scheme's name is turned into its value by the library's own conversion, so the
          // comparison shows that the value arrives in the rule, not that the conversion is right.
          expectedSchemes.push_back(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, value.c_str()));
        }
        // The rules are listed with the inline ones first and the style sheet's after them, not in
        // document order, so both sides are sorted. Duplicates stay in and have to match in
        // number.
        std::sort(schemes.begin(), schemes.end());
        std::sort(expectedSchemes.begin(), expectedSchemes.end());
        EXPECT_EQ(schemes, expectedSchemes);
        numbers += static_cast<int>(schemes.size());

        // Pictures of internal PNG, JPEG, BMP, WMF and EMF parts, by their part names.
        std::string relsPart = part.substr(0, part.rfind('/')) + "/_rels" + part.substr(part.rfind('/')) + ".rels";
        std::string relations = xpath(package, relsPart, "//*[local-name()='Relationship']");
        std::map<std::string, std::string> targets;
        for (size_t at = relations.find("<"); at != std::string::npos; at = relations.find("<", at + 1)) {
          std::string tag = relations.substr(at, relations.find('>', at) - at + 1);
          // External targets stay out of the map, so an r:embed that refers to one is passed over
          // below like an unknown id.
          if (attributeText(tag, "TargetMode") == "External") continue;
          targets[attributeText(tag, "Id")] = attributeText(tag, "Target");
        }
        std::string embeds =
            xpath(package, part, "//*[local-name()='blip']" + outside + "/@*[name()='r:embed']");
        std::vector<std::string> expectedNames;
        for (size_t at = embeds.find("r:embed=\""); at != std::string::npos; at = embeds.find("r:embed=\"", at + 1)) {
          std::string id = embeds.substr(at + 9, embeds.find('"', at + 9) - at - 9);
          auto target = targets.find(id);
          if (target == targets.end()) continue;
          // The rules hold the file name alone, so "../media/image1.png" becomes "image1.png".
          // Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole target is taken.
          std::string file = target->second.substr(target->second.rfind('/') + 1);
          if (isPictureKind(file)) expectedNames.push_back(file);
        }
        std::sort(names.begin(), names.end());
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(names, expectedNames);
        pictures += static_cast<int>(names.size());
        // The two counts together have to cover the names; there may be more blips than names, so
        // this is a lower limit.
        EXPECT_GE(Edr_Drawing_getBlipCount(doc_, 0) + Edr_Drawing_getBlipCount(doc_, 1), names.size());
      },
      true);
  // The hook captures the local sheet by reference, so it is dropped before the test returns.
  beforeParse = nullptr;
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d slides, masters and layouts: %d character bullets, %d numbered bullets, %d pictures\n", slides_,
              characters, numbers, pictures);
}

}  // namespace

namespace {

// The grid, rows and cells of one a:tbl as its markup gives them.
struct ListedCell {
  // The defaults are what an absent attribute means, one column and one row.
  int32_t gridSpan = 1, rowSpan = 1;
  bool continuation = false;  // a horizontal merge's continuation, which leaves the tree
};
// Widths and heights are in EMU as written. rows and cells grow together, one entry for each a:tr,
// so one index serves both.
struct ListedTable {
  std::vector<int64_t> columns;
  std::vector<int64_t> rows;
  std::vector<std::vector<ListedCell>> cells;
};

// The value of an attribute in the text of one start tag, or "" when it has none.
std::string tagAttribute(const std::string &tag, const std::string &name) {
  size_t at = tag.find(" " + name + "=");
  if (at == std::string::npos) return "";
  // This skips the space, the name and the equals sign and lands on the opening quote. That
  // character is then searched for as the end, so single and double quotes both work, unlike in
  // attributeText.
  at += name.size() + 2;
  char quote = tag[at];
  size_t end = tag.find(quote, at + 1);
  return end == std::string::npos ? "" : tag.substr(at + 1, end - at - 1);
}

// Scans the serialised tables for their a:tbl, a:gridCol, a:tr and a:tc start tags, in document order.
std::vector<ListedTable> scanTables(const std::string &xml) {
  std::vector<ListedTable> tables;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = xml.substr(at, end - at + 1);
    // In an end tag the slash comes at once, so the name is empty and matches no case below. In
    // other tags the name ends at white space, a slash or the closing bracket.
    size_t nameEnd = tag.find_first_of(" \t\n/>", 1);
    std::string name = tag.substr(1, nameEnd - 1);
    std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
    // An attribute with an empty value is treated like an absent one.
    auto number = [&](const char *attribute, int64_t otherwise) {
      std::string value = tagAttribute(tag, attribute);
      return value.empty() ? otherwise : std::strtoll(value.c_str(), nullptr, 10);
    };
    if (local == "tbl") {
      tables.emplace_back();
    } else if (tables.empty()) {
      // What comes before the first table has no entry to go to.
      continue;
    } else if (local == "gridCol") {
      tables.back().columns.push_back(number("w", 0));
    } else if (local == "tr") {
      tables.back().rows.push_back(number("h", 0));
      // The row's cell list is opened together with its height, so the cells that follow go to the
      // last list.
      tables.back().cells.emplace_back();
    } else if (local == "tc" && !tables.back().cells.empty()) {
      ListedCell cell;
      cell.gridSpan = static_cast<int32_t>(number("gridSpan", 1));
      cell.rowSpan = static_cast<int32_t>(number("rowSpan", 1));
      // A cell with hMerge='1' continues the one before it, but with a gridSpan of 2 or more it is
      // kept in the tree.
      cell.continuation = number("hMerge", 0) != 0 && cell.gridSpan < 2;
      tables.back().cells.back().push_back(cell);
    }
  }
  return tables;
}

// Every table of the corpus's slides through the group node: one "table" group, one "tableRow" per a:tr and
// one "tableCell" per a:tc that is no continuation of a horizontal merge; each cell as wide as the grid
// columns it spans, and each cell spanning rows marked as the first of a vertical merge and as high as its
// rows together.
TEST_F(DrmlSlides, EveryTableGivesItsRowsAndCellsWithTheirWidthsAndSpans) {
  int tables = 0, rows = 0, cells = 0, spanning = 0;
  bool ran = eachSlide([&](const std::string &package, const std::string &part) {
    std::vector<ListedTable> listed =
        scanTables(xpath(package, part,
                         std::string("//*[local-name()='tbl' and "
                                     "namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']") +
                             kOutsideChoices));
    std::vector<Edr_Object *> made;
    walk(root_, 0, [&](Edr_Object *group, int) {
      if (typeOf(group) != "table") return true;
      Edr_Object *held = nullptr;
      Edr_Obj_claimHandle(doc_, group, &held);
      made.push_back(held);
      // The rows are read below through the handle just claimed, so this walk need not enter the
      // table.
      return false;
    });
    EXPECT_EQ(made.size(), listed.size());
    for (size_t t = 0; t < made.size() && t < listed.size(); t++) {
      const ListedTable &table = listed[t];
      tables++;
      std::vector<Edr_Object *> madeRows;
      walk(made[t], 0, [&](Edr_Object *group, int depth) {
        // The levels are fixed: row groups lie at depth 1 and rows at depth 2. A row is kept but
        // not entered, since its cells get a walk of their own.
        if (depth == 1) return typeOf(group) == "tableRowGroup";
        if (depth == 2 && typeOf(group) == "tableRow") {
          Edr_Object *held = nullptr;
          Edr_Obj_claimHandle(doc_, group, &held);
          madeRows.push_back(held);
        }
        return false;
      });
      EXPECT_EQ(madeRows.size(), table.rows.size()) << "table " << t;
      for (size_t r = 0; r < madeRows.size() && r < table.rows.size(); r++) {
        rows++;
        std::vector<Edr_Object *> madeCells;
        walk(madeRows[r], 0, [&](Edr_Object *group, int) {
          if (typeOf(group) == "tableCell") {
            Edr_Object *held = nullptr;
            Edr_Obj_claimHandle(doc_, group, &held);
            madeCells.push_back(held);
          }
          return false;
        });
        // The index is kept with the cell because a continuation leaves the tree but still takes
        // up a grid column. A row with a gridSpan='2' cell, its hMerge='1' continuation and a
        // plain cell keeps columns 0 and 2, and the first cell is as wide as columns 0 and 1
        // together.
        std::vector<std::pair<size_t, ListedCell>> kept;
        for (size_t c = 0; c < table.cells[r].size(); c++)
          if (!table.cells[r][c].continuation) kept.emplace_back(c, table.cells[r][c]);
        EXPECT_EQ(madeCells.size(), kept.size()) << "table " << t << " row " << r;
        for (size_t k = 0; k < madeCells.size() && k < kept.size(); k++) {
          cells++;
          const auto &[column, cell] = kept[k];
          int64_t width = 0;
          // Columns past the end of the grid add nothing. The sum is made in EMU and rounded once
          // at the end, as rounding each column first could give a result that is off by a unit.
          for (int64_t g = 0; g < cell.gridSpan; g++)
            width += column + g < table.columns.size() ? table.columns[column + g] : 0;
          Edr_StyleRule *rule = nullptr;
          Edr_Obj_getGroupAttrStyleRule(doc_, madeCells[k], &rule);
          const Edr_Style_Property *w =
              rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width) : nullptr;
          // An absent width becomes -1, so that it cannot pass for a width of 0.
          EXPECT_EQ(w != nullptr ? int64_t{w->data.number} : -1, toEdr(width))
              << "table " << t << " row " << r << " cell " << column;
          // A span that runs past the last row is not checked. With three rows and rowSpan 2 in
          // row 1, counting from 0, the test 1 + 2 <= 3 holds and the height is that of rows 1 and
          // 2.
          if (cell.rowSpan >= 2 && r + cell.rowSpan <= table.rows.size()) {
            spanning++;
            EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
                      Edr_Style_PropertyValue_FirstVerticallyMergedCell);
            int64_t height = 0;
            for (int32_t s = 0; s < cell.rowSpan; s++) height += table.rows[r + s];
            EXPECT_EQ(pairIn(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize),
                      std::to_string(toEdr(width)) + "," + std::to_string(toEdr(height)));
          }
          Edr_StyleRule_destroy(rule);
        }
        // Cells are released after their row, rows after their table and tables at the end of the
        // slide, one release for each handle claimed above.
        for (Edr_Object *c : madeCells) Edr_Obj_releaseHandle(doc_, c);
      }
      for (Edr_Object *r : madeRows) Edr_Obj_releaseHandle(doc_, r);
    }
    for (Edr_Object *m : made) Edr_Obj_releaseHandle(doc_, m);
  });
  if (!ran) GTEST_SKIP() << "no corpus";
  std::printf("%d tables, %d rows, %d cells, %d spanning rows\n", tables, rows, cells, spanning);
}

}  // namespace
