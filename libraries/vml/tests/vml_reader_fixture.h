// A VML reader over a document with the graphics and image services, fed element events by the tests, and
// a readable account of the objects it draws.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "drawing_fixture.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "vml/vml_draw.h"
#include "vml/vml_info.h"
#include "vml/vml_obj.h"
#include "wasp/path.h"
#include "xml/ooxml_tags.h"

namespace vml_test {

constexpr uint32_t kWrapTag = 0x21000001;
constexpr uint32_t kClientDataTag = 0x1F000001;

// Each test gets a fresh reader over the document and an empty target group. Tests feed element
// events through start, end or leaf, or let drawOne run a whole drawing, then read the result back
// from the group with describe, children or the style rule helpers. The reader keeps its state
// between events, so starts and ends must pair up and an object must be started before its
// elements arrive.
class ReaderTest : public drawing_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would go on with a half-built document.
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    // The prefix table is filled before the reader is created from it; namespaces not set here
    // stay null.
    prefixes_[Ooxml_Ns_VmlOffice] = office_;
    prefixes_[Ooxml_Ns_Relationships] = rel_;
    ASSERT_EQ(Vml_Info_create(ctx_, doc_, prefixes_, &reader_), 0);
    target_ = group(root_);
  }
  void TearDown() override {
    // The reader was created over the base class's context and document, so it goes before the
    // base class tears down.
    Vml_Info_destroy(reader_);
    reader_ = nullptr;
    DrawingTest::TearDown();
    // The services are cleared last, so they are still installed while the reader and the base
    // class clean up.
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
  }

  // One element start with name/value pairs.
  long start(uint32_t tag, std::initializer_list<const char *> pairs = {}) {
    // The pairs are copied because an initializer list cannot grow and the attribute array needs a
    // closing null: {"id", "a"} becomes "id", "a", null.
    std::vector<const char *> atts(pairs);
    atts.push_back(nullptr);
    return Vml_startElement(reader_, tag, "", atts.data());
  }
  long end() { return Vml_endElement(reader_); }
  // An element with no children.
  long leaf(uint32_t tag, std::initializer_list<const char *> pairs = {}) {
    // The element is ended even when its start reported an error, so the events stay paired; the
    // start's error takes precedence over the end's.
    long err = start(tag, pairs);
    long e2 = end();
    return err != 0 ? err : e2;
  }
  // One drawing of a single element, drawn into the target group.
  long drawOne(uint32_t tag, std::initializer_list<const char *> pairs) {
    EXPECT_EQ(Vml_startObject(reader_), 0);
    EXPECT_EQ(leaf(tag, pairs), 0);
    // Only the result of the drawing is returned; errors from the steps before it show up as test
    // failures.
    return Vml_emitShape(reader_, target_, nullptr, nullptr, nullptr);
  }

  std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    // Handed out claimed, as the model's operations want them; released with the test's groups.
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &c), 0);
    while (c != nullptr) {
      // Noted in held_ before moving on, so the object is recorded even if fetching its sibling
      // fails; next then stays null and the loop ends.
      held_.push_back(c);
      out.push_back(c);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      c = next;
    }
    return out;
  }

  // What a group holds, one word per object.
  std::vector<std::string> describe(Edr_Object *group) {
    std::vector<std::string> out;
    // Every object, image objects (which are no DOM members) among them.
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
      switch (Edr_getObjectType(c)) {
        case Edr_ObjectType_Group:
          out.push_back("group");
          continue;
        case Edr_ObjectType_Path: {
          BoundingBox b = {};
          Wasp_Path_getRawBoundingBox(nullptr, static_cast<const Wasp_Path *>(Edr_getPathData(c)), &b);
          out.push_back("path:" + std::to_string(b.x0) + "," + std::to_string(b.y0) + "," + std::to_string(b.x1) +
                        "," + std::to_string(b.y1));
          continue;
        }
        case Edr_ObjectType_ImageUrl:
          out.push_back("image");
          continue;
        case Edr_ObjectType_Text:
          out.push_back("text");
          continue;
        // Only a style object leaves the switch to be decoded below; the other cases have already
        // added their word and continue with the next object.
        case Edr_ObjectType_Style:
          break;
        default:
          out.push_back("other");
          continue;
      }
      const Edr_Style_Property *p = Edr_getStyleData(c);
      // A property without a name below is shown by its numeric id, so it still appears in the
      // account.
      std::string name = std::to_string(p->id);
      switch (p->id) {
        case Edr_Style_PropertyType_Position:
          name = "at";
          break;
        case Edr_Style_PropertyType_WenaxStrokeColor:
          name = "stroke";
          break;
        case Edr_Style_PropertyType_Color:
          name = "fill";
          break;
        case Edr_Style_PropertyType_WenaxStrokeWidth:
          name = "weight";
          break;
        case Edr_Style_PropertyType_WenaxPathStyle:
          name = "style";
          break;
        case Edr_Style_PropertyType_WenaxWindingRule:
          name = "winding";
          break;
        case Edr_Style_PropertyType_WenaxTransform:
          name = "transform";
          break;
        case Edr_Style_PropertyType_WenaxGradient:
          name = "gradient";
          break;
        case Edr_Style_PropertyType_WenaxJoinStyle:
          name = "join";
          break;
        case Edr_Style_PropertyType_WenaxStartCapStyle:
          name = "startcap";
          break;
        case Edr_Style_PropertyType_WenaxEndCapStyle:
          name = "endcap";
          break;
        case Edr_Style_PropertyType_WenaxTriangleCapLength:
          name = "caplength";
          break;
        case Edr_Style_PropertyType_WenaxTriangleCapWidth:
          name = "capwidth";
          break;
        default:
          break;
      }
      // The value either says which member of data holds the content or is itself the setting.
      // Content is written after a colon, as in "at:10,20" for a position, and a plain setting
      // after an equals sign, as in "join=3".
      switch (p->value) {
        case Edr_Style_PropertyValue_Kind_PositionedOrigins:
          out.push_back(name + ":" + std::to_string(p->data.position[0]) + "," + std::to_string(p->data.position[1]));
          break;
        case Edr_Style_PropertyValue_Kind_Color:
          out.push_back(name + ":" + std::to_string(p->data.color.r) + "," + std::to_string(p->data.color.g) + "," +
                        std::to_string(p->data.color.b) + "," + std::to_string(p->data.color.a));
          break;
        case Edr_Style_PropertyValue_Kind_Length:
        case Edr_Style_PropertyValue_Kind_Number:
          out.push_back(name + ":" + std::to_string(p->data.number));
          break;
        case Edr_Style_PropertyValue_Kind_Transform:
        case Edr_Style_PropertyValue_Kind_Gradient:
          // Only the presence of a transform or gradient is noted, not its contents; a test that
          // cares about those must read the property itself.
          out.push_back(name);
          break;
        default:
          out.push_back(name + "=" + std::to_string(p->value));
          break;
      }
    }
    return out;
  }

  // The attribute style rule of a group (a copy the test frees), or NULL.
  struct RulePtr {
    Edr_StyleRule *rule = nullptr;
    // The rule is released when the holder leaves scope. Pass the holder by pointer, as a copy
    // would destroy the same rule twice.
    ~RulePtr() { Edr_StyleRule_destroy(rule); }
  };
  // The result comes through a parameter because ASSERT_EQ needs a function returning void. Use a
  // new holder for each call, since the pointer is overwritten without releasing an earlier rule.
  void attributeRule(Edr_Object *group, RulePtr *out) {
    ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group, &out->rule), 0);
  }
  void inlineRule(Edr_Object *group, RulePtr *out) {
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, group, &out->rule), 0);
  }
  // Gives -1 when the rule is null or lacks the property. The kind of the value is not checked, so
  // ask only for properties stored as a number.
  static int32_t lengthIn(const Edr_StyleRule *rule, int32_t id) {
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
    return p != nullptr ? p->data.number : -1;
  }

  // Writable arrays rather than literals, because the prefix table holds pointers to non-const
  // char.
  char office_[2] = "o";
  char rel_[2] = "r";
  char *prefixes_[Ooxml_NamespaceCount] = {};
  Vml_Info *reader_ = nullptr;
  Edr_Object *target_ = nullptr;
};

// Builds the same form as the last case of describe, so word("join", 3) gives "join=3" to compare
// with its output.
inline std::string word(const char *name, int32_t value) { return std::string(name) + "=" + std::to_string(value); }

}  // namespace vml_test
