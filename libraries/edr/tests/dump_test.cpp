// The debug dump: property and rule formats, the document's sections, link checks and the highlight.
#include "edr/dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "edr/domevents.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr_fixture.h"
#include "pal/debug.h"
#include "pal/ustr.h"
#include "style_fixture.h"

namespace {

// What the function writes to a stream of its own.
std::string captured(const std::function<void(FILE *)> &write) {
  // A temporary stream starts empty and is deleted when it is closed, so nothing carries over
  // between calls. If none can be opened, the placeholder text makes the caller's comparison fail
  // readably instead of passing a null stream to the dump.
  FILE *f = std::tmpfile();
  if (f == nullptr) return "<no stream>";
  write(f);
  std::fflush(f);
  std::string text;
  // A stream open for update must be flushed or repositioned between writing and reading. The
  // rewind also moves back to the start; without it the read would begin at the end and return
  // nothing.
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// With names at 1 the dump spells out the property, as in "Color"; with 0 it prints the number, as
// in "Prop #173". The final 0 is the indent.
std::string propertyText(const Edr_Style_Property &p, int names = 1) {
  return captured([&](FILE *f) { Edr_Style_dumpProperty(&p, f, names, 0); });
}

// Global because the observer callback receives only the text and no context pointer. It keeps
// growing, so a test must clear it before the step whose message it compares.
std::string debugText;
void observe(const char *text) { debugText += text; }

// Fills the fields directly instead of going through the typed setters, so even value codes that
// have no name can be built. For keyword values the number does not show in the dump.
Edr_Style_Property scalar(int32_t id, uint16_t value, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  p.id = id;
  p.value = value;
  p.data.number = number;
  return p;
}

TEST(DumpNames, ObjectTypeNamesAndTheUnknownAboveTen) {
  const char *expected[] = {"Null",     "Group",       "Path",        "Text",         "View",  "Style",
                            "ImageUrl", "CompactText", "CompactPath", "CompactTable", "Bitmap"};
  for (uint32_t t = 0; t < 11; t++) EXPECT_STREQ(Edr_getObjectTypeName(t), expected[t]) << t;
  // The table above ends at index 10, so 11 is the first type that must fall back to the unknown
  // name.
  EXPECT_STREQ(Edr_getObjectTypeName(11), "UnknownObjectType");
  EXPECT_STREQ(Edr_getObjectTypeName(15), "UnknownObjectType");
}

// Every scalar value kind once, with the names and without.
TEST(DumpProperty, ScalarKinds) {
  using V = Edr_Style_PropertyValue;
  // Lengths and percentages are 16.16 fixed point: 98304 / 65536 prints as 1.500000, and 50 << 16
  // as 50.000000. The _LengthRelPixels and _Font rows print the kind alone and drop their 3.
  // Unnamed value codes appear in hexadecimal, so 354 gives 162.
  struct Case {
    Edr_Style_Property p;
    const char *text;
  } cases[] = {
      {scalar(Edr_Style_PropertyType_Color, V::Edr_Style_PropertyValue_None, 0), "Color = None"},
      {scalar(Edr_Style_PropertyType_FontWeight, V::Edr_Style_PropertyValue_Bold, 0), "FontWeight = Bold"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_LengthRelPixels, 3),
       "Width = _LengthRelPixels"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_Font, 3), "Width = _Font"},
      {scalar(Edr_Style_PropertyType_Zindex, V::Edr_Style_PropertyValue_Kind_Number, -2),
       "Zindex = (num = -2 <0xfffffffe>)"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_Length, 98304),
       "Width = (len = 1.500000)"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_LengthRelEm, 65536),
       "Width = (rel len em = 1.000000)"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_LengthRelEx, 32768),
       "Width = (rel len ex = 0.500000)"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_LengthRelLength, 131072),
       "Width = (rel len = 2.000000)"},
      {scalar(Edr_Style_PropertyType_Width, V::Edr_Style_PropertyValue_Kind_Percent, 50 << 16),
       "Width = (percent = 50.000000)"},
      {scalar(Edr_Style_PropertyType_Width, 354, 0), "Width = [bad value:162]"},
      {scalar(Edr_Style_PropertyType_Width, 0x1234, 0), "Width = [bad value:1234]"},
  };
  for (const Case &c : cases) EXPECT_EQ(propertyText(c.p), c.text);

  // The importance flag adds a prefix before the property. The indent of 3 in the second check
  // puts its spaces ahead of that prefix.
  Edr_Style_Property important = scalar(Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_None, 0);
  important.flags = edr_style_flag::kImportant;
  EXPECT_EQ(propertyText(important, 0), "(Important) Prop #173 = None");
  EXPECT_EQ(captured([&](FILE *f) { Edr_Style_dumpProperty(&important, f, 1, 3); }), "   (Important) Color = None");
}

// The value kinds with data of their own; each property is destroyed afterwards.
TEST(DumpProperty, PayloadKinds) {
  // One property serves the whole test. The check lambda dumps it and then destroys it, so each
  // setter must come after the previous check, or the earlier payload would still be held.
  Edr_Style_Property p;
  auto check = [&](const char *text) {
    EXPECT_EQ(propertyText(p), text);
    Edr_Style_destroyProperty(&p);
  };

  Edr_Style_initialiseProperty(&p);
  // The value comes from the Pal_Mem allocator because the property takes it over: nothing here
  // frees it, and destroying the property inside check releases it.
  double *d = static_cast<double *>(Pal_Mem_malloc(sizeof(double)));
  *d = 0.25;
  Edr_Style_setPropertyDouble(&p, Edr_Style_PropertyType_Width, d);
  check("Width = (dbl = 0.250000)");
  // A null pointer is a valid payload for the double kind and is dumped as NULL, not dereferenced.
  Edr_Style_setPropertyDouble(&p, Edr_Style_PropertyType_Width, nullptr);
  check("Width = (dbl = NULL)");

  // Channels print as unpadded hexadecimal with alpha after the slash, so the zero blue channel is
  // a single 0. The same colour is used again for the palette and the first gradient stop.
  Edr_Style_Color red{0xff, 0x10, 0, 0x80};
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &red);
  check("Color = (color = (ff,10,0/80))");

  // Index and alpha print in hexadecimal (0x12 as 12) but transform amounts in decimal. The
  // transforms follow in the order they were added.
  Edr_Style_setPropertyColorIndex(&p, Edr_Style_PropertyType_Color, 0x12, 0xff);
  ASSERT_EQ(Edr_Style_addColorTransform(&p, Edr_Style_ColorTransform_LumMod, 75000), 0);
  ASSERT_EQ(Edr_Style_addColorTransform(&p, Edr_Style_ColorTransform_Tint, 5), 0);
  check("Color = (colorIndex: idx=12, alpha=ff, transformLumMod: 75000, transformTint: 5)");

  Edr_Style_Palette *palette = nullptr;
  ASSERT_EQ(Edr_Style_Palette_create(&palette, 2), 0);
  // Only entry 0 is filled, so entry 1 shows the zeros that creation left there. The filled entry
  // ends in FF in the dump although the colour's alpha is 0x80.
  Edr_Style_Palette_fill(palette, 0, &red);
  Edr_Style_setPropertyPalette(&p, palette);
  check("WenaxPalette = ( FF1000FF 00000000 )");

  // Nine units hold the eight characters and the terminator, while the setter is given the length
  // 8 without it. The quotes inside the string come out with backslashes.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc(9 * sizeof(char16_t)));
  std::memcpy(text, u"say \"hi\"", 9 * sizeof(char16_t));
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, text, 8);
  check("FontFamily = (string \"say \\\"hi\\\"\")");

  // The setter returns the array's own storage for the caller to fill: two elements of two bytes.
  // Offset 0 starts the first element and offset 3 ends the second; the untouched bytes 1 and 2
  // are expected to be zero, giving {ab00}{0001}.
  auto *bytes = static_cast<uint8_t *>(Edr_Style_setPropertyArray(&p, Edr_Style_PropertyType_Width, 2, 2));
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 0xab;
  bytes[3] = 0x01;
  check("Width = (array: elements 2, element size 2\n{ab00}{0001})");

  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                65536, -32768);
  check("Width = (_PositionedOrigins 1.000000,-0.500000)");

  // All six matrix fields are 16.16 fixed point but print with two decimals: 6553600 / 65536 is
  // 100.00 and -32768 is -0.50.
  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  *m = {65536, 0, 0, 65536, 6553600, -32768};
  Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
  check("WenaxTransform = (_Transform a:1.00, b:0.00, c:0.00, d:1.00, x:100.00, y:-0.50)");

  // A null path is accepted and is reported as having 0 elements.
  Edr_Style_setPropertyClipPath(&p, Edr_Style_PropertyValue_Kind_PushEvenOdd, nullptr);
  check("WenaxClipPath = (_PushEvenOdd path with 0 elements)");

  // Alignment 6 and leader 5 lie outside their names.
  Edr_Style_Tabstops *tabs = nullptr;
  ASSERT_EQ(Edr_Style_Tabstops_create(&tabs, 3), 0);
  // The second field packs two values: alignment in the low three bits and leader from bit 3 up. 2
  // | (1 << 3) is Right with Dotted, 6 has leader 0 (None), and 5 << 3 has alignment 0 (Left).
  Edr_Style_Tabstop stops[] = {{65536, static_cast<uint8_t>(2 | (1 << 3))}, {131072, 6}, {196608, 5 << 3}};
  for (int i = 0; i < 3; i++) Edr_Style_Tabstops_fill(tabs, i, &stops[i]);
  Edr_Style_setPropertyTabstops(&p, tabs);
  check("WenaxTabstopArray = (number = 3, (1.000000/Right/Dotted), (2.000000/INVALID!/None), "
        "(3.000000/Left/INVALID!))");

  Edr_Style_Gradient *g = nullptr;
  ASSERT_EQ(Edr_Style_Gradient_create(&g, 2), 0);
  g->units = 1;
  g->shape = Edr_Style_GradientShape_Radial;
  // Gives 0.5, 1.0, 1.5, 2.0 and 2.5 in 16.16 form. Five different values mean that a radial field
  // printed from the wrong slot would show up.
  for (int i = 0; i < 5; i++) g->geometry[i] = (i + 1) << 15;
  Edr_Style_GradientStop s0{};
  s0.position = 0;
  s0.c.color = red;
  Edr_Style_GradientStop s1{};
  // This flag selects which member of c is read. The first stop leaves it at zero and is dumped as
  // a colour; this one is dumped as a colour index with its alpha.
  s1.isIndex = 1;
  s1.position = 65536;
  s1.c.colorIndex.index = 4;
  s1.c.colorIndex.alpha = 0x7f;
  ASSERT_EQ(Edr_Style_GradientStops_fill(g, 0, &s0), 0);
  ASSERT_EQ(Edr_Style_GradientStops_fill(g, 1, &s1), 0);
  Edr_Style_setPropertyGradient(&p, g);
  check("WenaxGradient = (units = 1, spreadMethod = 0, [radial: cx = 0.500000, cy = 1.000000, r = 1.500000, "
        "fx = 2.000000, fy = 2.500000], stops[0] = (0.000000, color = (ff,10,0/80)), stops[1] = (1.000000, "
        "colorIndex: idx=4, alpha=7f))");

  Edr_Style_Columns *columns = nullptr;
  ASSERT_EQ(Edr_Style_Columns_create(&columns, 2, edr_style_columns::kLineBetween, 65536), 0);
  Edr_Style_ColumnPair pair{131072, 32768};
  // Only pair 1 is filled, so the dump must show pair 0 as zeros, which relies on creation
  // clearing the pairs.
  Edr_Style_Columns_fill(columns, 1, &pair);
  Edr_Style_setPropertyColumns(&p, columns);
  check("WenaxColumns = (number = 2, flags = (none/LineBetween), width = 1.000000, (0.000000/0.000000), "
        "(2.000000/0.500000))");

  // The same 131072 (2.0) and 32768 (0.5) go into each row, so only the kind changes the text. The
  // relative kind labels its value as a percent, while the other three print it plainly.
  struct LineCase {
    int32_t kind;
    const char *text;
  } lines[] = {
      {Edr_Style_LineHeight_Absolute, "LineHeight = (Type = Absolute (2.000000), leading = (percent = 0.500000) )"},
      {Edr_Style_LineHeight_Relative,
       "LineHeight = (Type = Relative (percent = 2.000000), leading = (percent = 0.500000) )"},
      {Edr_Style_LineHeight_AtLeast, "LineHeight = (Type = At least (2.000000), leading = (percent = 0.500000) )"},
      {Edr_Style_LineHeight_Spacing, "LineHeight = (Type = Spacing (2.000000), leading = (percent = 0.500000) )"},
  };
  for (const LineCase &c : lines) {
    Edr_Style_LineHeight *lh = nullptr;
    ASSERT_EQ(Edr_Style_LineHeight_create(&lh, c.kind, 131072, 32768), 0);
    Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_LineHeight, lh);
    check(c.text);
  }

  // The numbers are behavior, direction, amount, delay and loop, in that order. Behaviors 0, 1 and
  // 2 are scroll, alternate and slide; directions 0, 2 and 3 are left, up and down. A loop of -1
  // prints as it is.
  struct MarqueeCase {
    Edr_Style_Marquee m;
    const char *text;
  } marquees[] = {
      {{0, 0, 6, 85, -1}, "WenaxMarquee = behavior=scroll, direction=left, scroll amount=6, scroll delay=85, loop=-1 "},
      {{1, 3, 1, 2, 3}, "WenaxMarquee = , behavior=alternate, direction=down, scroll amount=1, scroll delay=2, loop=3 "},
      {{2, 2, 0, 0, 0}, "WenaxMarquee = , behavior=slide, direction=up, scroll amount=0, scroll delay=0, loop=0 "},
  };
  for (const MarqueeCase &c : marquees) {
    Edr_Style_Marquee *mq = nullptr;
    ASSERT_EQ(Edr_Style_Marquee_create(&mq), 0);
    *mq = c.m;
    Edr_Style_setPropertyMarquee(&p, mq);
    check(c.text);
  }
}

class DumpStyleTest : public StyleDocTest {};

TEST_F(DumpStyleTest, RulesWithAndWithoutSelectors) {
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property p = scalar(Edr_Style_PropertyType_Zindex, Edr_Style_PropertyValue_Kind_Number, 1);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  // Overwriting p is fine because the rule keeps its own copy: the dump below still shows the
  // first property.
  p = scalar(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold, 0);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  Ustrdict *dict = doc_->dictionary;
  // Without selectors the heading line is empty, leaving just its newline. Properties sit four
  // columns deeper than the rule's indent: 4 here, and 6 in the later call with indent 2. That
  // later call also turns off the names and the closing newline.
  EXPECT_EQ(captured([&](FILE *f) { Edr_Style_dumpRule(dict, rule, 1, 0, 1, f); }),
            "\n    Zindex = (num = 1 <0x1>),\n    FontWeight = Bold\n");

  ASSERT_EQ(Edr_StyleRule_addSelector(rule, atom("table"), 0, 1), 0);
  // A combinator is a selector entry of its own, added between the two it joins, so the order of
  // these calls is the order in the printed selector. The pseudo-class bits on the last entry
  // print as one suffix each.
  ASSERT_EQ(Edr_StyleRule_addSelector(rule, kEdrStyle_ChildCombinator, 0, 0), 0);
  ASSERT_EQ(Edr_StyleRule_addSelector(rule, atom("a"), edr_pseudo::kLink | edr_pseudo::kHover, 1), 0);
  EXPECT_EQ(captured([&](FILE *f) { Edr_Style_dumpRule(dict, rule, 0, 2, 0, f); }),
            "  table > a:link:hover: \n      Prop #103 = (num = 1 <0x1>),\n      Prop #182 = Bold");
  // This rule was never attached to a sheet or group, so the test must destroy it itself.
  Edr_StyleRule_destroy(rule);
}

TEST_F(DumpStyleTest, SheetsSharedRulesAndGroupRules) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  addSheetRule(sheet, {"p"}, 1, {scalar(Edr_Style_PropertyType_Zindex, Edr_Style_PropertyValue_Kind_Number, 2)});
  Edr_Object *g = group(root_, "p");
  // The group's own rule goes into the document's shared rules. The dump lists it there as number
  // 0000, and the group's line refers to it by that number instead of repeating its properties.
  setGroupRule(g, rule({keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold)}));

  std::string text = captured([&](FILE *f) { Edr_dump(doc_, f); });
  // Searched for as one continuous block, so the order of sheet, shared rules and master pages is
  // checked while the text before it may vary.
  EXPECT_NE(text.find("-----------------------------------------------------\nStylesheet 0:\nsource url: (unset)\n"
                      "    origin: Author\np: \n    Zindex = (num = 2 <0x2>)\n"
                      "-----------------------------------------------------\n"
                      "[shared:0000 refs=1]: \n    FontWeight = Bold\nMaster Page list:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  Group, refcount = 1 type p inline:(shared)0000 "), std::string::npos) << text;
}

class DumpTest : public EdrTest {
 protected:
  // Appends a text object as the parent's last child and returns a handle that the caller must
  // release. The length passed excludes the terminator.
  Edr_Object *text(Edr_Object *parent, const char16_t *t) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, t, std::char_traits<char16_t>::length(t)), 0);
    return o;
  }
};

// A document without sheets: the rule line, then straight on to the master pages.
TEST_F(DumpTest, DocumentWithoutSheetsByteForByte) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild, 0);
  Edr_Object *t = text(g, u"it's");
  std::string dump = captured([&](FILE *f) {
    // The test takes the document's read lock around the internal dump and releases it before the
    // handles are given back.
    Edr_readLockDocument(doc_);
    // Passing t marks it as the object to highlight, which puts the four asterisks before its
    // name. Its apostrophe is dumped as {27}, its hexadecimal code, because quotes delimit the
    // text.
    Edr_dumpInternal(doc_, f, t, 0, 0, 0);
    Edr_readUnlockDocument(doc_);
  });
  // Splits the dump at the first rule line: the part before it is checked loosely, the rest
  // exactly. If no rule line existed, the head would be the whole dump and the exact comparison
  // would fail on an empty string.
  std::string head = dump.substr(0, dump.find("-----"));
  EXPECT_EQ(head.substr(0, 12), "Dumping edr\n");
  EXPECT_NE(head.find("Document title: (unset)\nDocument source url: (unset)\nDocument base url: (unset)\n"
                      "Document base target: _self\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.substr(head.size()),
            "-----------------------------------------------------\n"
            "Master Page list:Fill list:\n"
            "=====================================================\n"
            "Edr root group:\n"
            "\nGroup, type \n  Group, type \n    ****Text, 'it{27}s'\n");
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(DumpTest, ReferenceCountsAndEventHandlers) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild, 0);
  // Zeroed nodes leave the fields not set below empty, hence the '' after each handler. The second
  // node's type 31 has no event name and takes the invalid one.
  auto *h = static_cast<Edr_EventHandlerNode *>(Pal_Mem_calloc(1, sizeof(Edr_EventHandlerNode)));
  auto *h2 = static_cast<Edr_EventHandlerNode *>(Pal_Mem_calloc(1, sizeof(Edr_EventHandlerNode)));
  h->type = edr_dom::kOnclick;
  h->capture = 1;
  h2->type = 31;
  h->next = h2;
  Edr_GroupData *gd = Edr_getGroupData(g);
  Edr_GroupOptional extras{};
  extras.eventHandlers = h;
  gd->extras = &extras;
  // The 2 is the indent, with handlers two columns deeper, and the 1 turns on the reference count.
  std::string dump = captured([&](FILE *f) { Edr_dumpObject(f, doc_, g, 2, nullptr, 0, 1, 0); });
  // The extras live on this test's stack, so they must be detached before the group's handle is
  // released. Freeing the first handler afterwards also covers the second, which is linked through
  // next.
  gd->extras = nullptr;
  Edr_Internal_freeEventHandlers(h);
  EXPECT_EQ(dump, "\n  Group, refcount = 1 type   Event Handlers:\n    Edr_Event_Click    [capture] : ''\n"
                  "    Invalid_event_type [no capture] : ''\n");
  Edr_Obj_releaseHandle(doc_, g);
}

// A child that its parent's chain does not hold, and a last child its parent does not know, go to the error
// stream and end that object's dump.
TEST_F(DumpTest, BrokenLinksGoToTheErrorStream) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild, 0);
  Edr_Object *other = group(root_, Edr_InsertPosition_LastChild, 0);
  Edr_Object *a = text(g, u"a");
  Edr_Object *b = text(g, u"b");
  Pal_Debug_setObserver(observe);

  debugText.clear();
  // The chain still runs from a to b, but the group now names a as its last child. The first text
  // dumps normally; the mismatch is noticed at b, whose line stops after "Text,".
  Edr_getGroupData(g)->lastChild = a;
  std::string dump = captured([&](FILE *f) { Edr_dumpObject(f, doc_, g, 0, nullptr, 0, 0, 0); });
  Edr_getGroupData(g)->lastChild = b;
  EXPECT_EQ(dump, "\nGroup, type \n  Text, 'a'\n  Text,");
  // The message contains pointer values, so the expected text has to be built at run time: the
  // recorded last child first, then the object reached.
  char expected[128];
  usnprintfchar(expected, sizeof expected, "Object is not linked into group correctly(2) %p!=%p.\n",
                static_cast<void *>(a), static_cast<void *>(b));
  EXPECT_EQ(debugText, expected);

  debugText.clear();
  // The new parent has no children, so looking for a in its chain fails as soon as a is dumped
  // directly. The real parent is put back right after the dump.
  a->parent = other;
  dump = captured([&](FILE *f) { Edr_dumpObject(f, doc_, a, 0, nullptr, 0, 0, 0); });
  a->parent = g;
  EXPECT_EQ(dump, "\nText,");
  usnprintfchar(expected, sizeof expected, "Object is not linked into tree correctly(1)%p!=%p.\n",
                static_cast<void *>(other), static_cast<void *>(a));
  EXPECT_EQ(debugText, expected);
  Pal_Debug_setObserver(nullptr);

  // The handles are released only after both altered links have been restored, so that teardown
  // works on a consistent tree.
  for (Edr_Object *o : {a, b, g, other}) Edr_Obj_releaseHandle(doc_, o);
}

}  // namespace
