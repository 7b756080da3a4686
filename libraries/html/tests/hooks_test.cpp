// Form controls, script events, the focus order, timed redirection, the copy of reopened elements and the
// unsecured-object policy: what the importer hands to the model's operations when their subsystems are
// installed (recorded by stand-in tables), and what it keeps when they are not.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/graphics_services.h"
#include "edr/edrinternalapi.h"
#include "edr/modelhooks.h"
#include "edr/services.h"
#include "html/handlers.h"
#include "html_group_fixture.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace html_test {
namespace {

// Feeds small HTML pages to the importer and checks what comes out, both as calls to the service
// tables and as stored attributes and groups. The recording entries of the tables turn their
// arguments into one string and append it to a shared list, which the tests search by exact text.
// The fixture installs the tables once its base is up and removes them before the base goes down;
// a test of the bare importer takes them out itself before importing. The image map tests also
// install the graphics services and read the area groups straight from the tree, since those are
// not recorded as calls.
std::vector<std::string> calls;
// The answer of the table's type-name getter, whatever the markup says. A test changes it to show
// which of the two the importer believes.
const char *controlType = "text";
// Written by the selection setter and given back by the getter after it, so the importer reads the
// value it set for the list.
int32_t selectionType = 0;

// The text comes with a length, while the conversion wants a terminated string, hence the copy
// through a u16string.
std::string u8(const char16_t *text, size_t n) { return qz_test::utf8(std::u16string(text, n).c_str()); }
// Returning 0, the success code, lets a table entry record and return in one expression.
long note(const std::string &s) {
  calls.push_back(s);
  return 0;
}
long noteText(const char *what, const char16_t *t, size_t n) { return note(std::string(what) + " '" + u8(t, n) + "'"); }
long noteNumber(const char *what, long v) { return note(std::string(what) + " " + std::to_string(v)); }

// The string from Url_toString belongs to this function and is freed once converted. The URL
// itself stays with the caller.
std::string urlText(const Url *url) {
  if (url == nullptr) return "none";
  char16_t *text = Url_toString(url, Url_Segment_All);
  std::string out = text != nullptr ? qz_test::utf8(text) : "";
  Pal_Mem_free(text);
  return out;
}

// The initialiser is positional, so the entries must keep the order of the fields of
// Edr_ControlServices. Lambdas convert to plain function pointers only without captures, which is
// why the recorded state lives at namespace level.
const Edr_ControlServices kControls = {
    [](Edr *, Edr_Object *, int32_t atom, const char16_t *t, size_t n, int) {
      // The number is the tag of the element and the text its type attribute. An absent type
      // arrives as null and is recorded as empty, so a bare input gives "type 64 ''".
      return note("type " + std::to_string(atom) + " '" + (t != nullptr ? u8(t, n) : "") + "'");
    },
    [](Edr *, Edr_Object *) { return note("activate"); },
    [](Edr *, Edr_Object *, const char16_t *t, size_t n) { return noteText("name", t, n); },
    [](Edr *, Edr_Object *, const char16_t *t, size_t n) { return noteText("label", t, n); },
    [](Edr *, Edr_Object *, const char16_t *t, size_t n) { return noteText("label+", t, n); },
    [](Edr *, Edr_Object *, const char16_t *t, size_t n) { return noteText("value", t, n); },
    [](Edr *, Edr_Object *, int v) { return noteNumber("selected", v); },
    [](Edr *, Edr_Object *, int v) { return noteNumber("enabled", v); },
    [](Edr *, Edr_Object *, int32_t v) {
      selectionType = v;
      return noteNumber("selection", v);
    },
    [](Edr *, Edr_Object *, int32_t *type) {
      *type = selectionType;
      return 0L;
    },
    [](Edr *, Edr_Object *, const char **name) {
      *name = controlType;
      return 0L;
    },
    [](Edr *, Edr_Object *, int32_t v) { return noteNumber("height", v); },
    [](Edr *, Edr_Object *, int32_t v) { return noteNumber("cols", v); },
    [](Edr *, Edr_Object *, int32_t v) { return noteNumber("rows", v); },
    [](Edr *, Edr_Object *, Url *url) {
      note("src " + urlText(url));
      // The URL is handed over with the call, so the entry destroys it, and only after its text
      // has been recorded.
      Url_destroy(url);
      return 0L;
    },
    [](Edr *, Edr_Object *, int32_t v) { return noteNumber("maxchars", v); },
    [](Edr *, Edr_Object *, int v) { return noteNumber("editable", v); },
    [](Edr *, Edr_Object *, int v) { return noteNumber("autocomplete", v); },
    [](Edr *, Edr_Object *, int32_t v) { return noteNumber("visible", v); },
    [](Edr *, Edr_Object *, int *usesDefault) {
      *usesDefault = 1;
      return 0L;
    },
    [](Edr *, Edr_Object *, int32_t *count) {
      *count = 7;
      // A fixed count that no test page really has, so "visible 7" proves that the importer asked
      // for it and passed it on.
      return 0L;
    },
    [](Edr *, Edr_Object *, char16_t **text) {
      *text = static_cast<char16_t *>(Pal_Mem_malloc(3 * sizeof(char16_t)));
      // Three units: the two letters and the terminator. The buffer comes from the heap because
      // the caller takes it over, and "value 'op'" in the expectations shows where the text ends
      // up.
      std::memcpy(*text, u"op", 3 * sizeof(char16_t));
      return 0L;
    },
    [](Edr *, Edr_Object *, const char16_t *t, size_t n) { return noteText("option+", t, n); },
    [](Edr *) { return note("formClose"); },
};
const Edr_FocusServices kFocus = {[](Edr *, Edr_Object *, int32_t v) { return noteNumber("tabindex", v); }};
const Edr_RedirectionServices kRedirection = {[](Edr *, int32_t delay, Url *url) {
  // The delay is in milliseconds: a content of "5; url=..." is recorded as "timed 5000 ...".
  note("timed " + std::to_string(delay) + " " + urlText(url));
  Url_destroy(url);
  return 0L;
}};
// Null takes a table out again. The tables are constants with static lifetime, so the installed
// pointers cannot dangle.
void installAll(bool on) {
  Edr_Services_installControls(on ? &kControls : nullptr);
  Edr_Services_installFocus(on ? &kFocus : nullptr);
  Edr_Services_installRedirection(on ? &kRedirection : nullptr);
}

// Compares whole entries, so a search for "cols 2" does not match "cols 20".
bool has(const std::string &call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
// Joins the recorded calls for failure messages.
std::string all() {
  std::string out;
  for (const std::string &c : calls) out += c + "; ";
  return out;
}

// Base of the tests here: a group fixture with the recording tables installed and an empty list at
// the start of each test.
class Hooks : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    calls.clear();
    controlType = "text";
    // Comes after the base set-up and the clearing, so the list holds only what the test's own
    // imports cause.
    installAll(true);
  }
  void TearDown() override {
    // The tables are process-wide, so they must go even when the test has already removed them;
    // otherwise later tests would record too.
    installAll(false);
    GroupTest::TearDown();
  }
  long page(const std::string &body) { return import("<html><body>" + body + "</body></html>"); }
  // The handler attributes of every group under the root, in document order.
  std::string handlers() {
    // The result is one string in which a handler is written with a leading space, for example '
    // onclick="f()"'.
    std::string out;
    collectHandlers(root_, &out);
    return out;
  }

 private:
  // Writes the group's own handlers before going into its children, which gives document order.
  // The caller keeps the handle of the group; the handles of the children are claimed and released
  // here.
  void collectHandlers(Edr_Object *group, std::string *out) {
    char16_t *text = Edr_Obj_EventHandlers_toString(doc_, group);
    if (text != nullptr) *out += qz_test::utf8(text);
    Pal_Mem_free(text);
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) collectHandlers(child, out);
      // The sibling is fetched while the child's handle is still held, because the look-up starts
      // from it.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
};

// Some rows turn on small parsing rules. A maxlength of " 12abc" skips the space and stops at the
// letter, giving 12. A bare checked selects the control, while checked="" does not. In a text area
// the newline right after the start tag is dropped, and "x\r\ny\n" becomes "x\r\ny\r\n": a lone
// newline is widened, an existing pair is left alone.
TEST_F(Hooks, ControlAttributesReachTheirControl) {
  struct Case {
    const char *html;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } cases[] = {
      {"<input>", {"type 64 ''", "selected 0", "enabled 1", "editable 1", "activate"}, {}},
      {"<input type=\"checkbox\" checked>", {"type 64 'checkbox'", "selected 1"}, {}},
      {"<input type=\"radio\" checked=\"\">", {"selected 0"}, {"selected 1"}},
      {"<input disabled readonly>", {"enabled 0", "editable 0"}, {}},
      {"<input maxlength=\" 12abc\" name=\"q\">", {"maxchars 12", "name 'q'"}, {}},
      {"<input autocomplete=\"off\">", {"autocomplete 0"}, {}},
      {"<input autocomplete=\"On\">", {"autocomplete 1"}, {}},
      {"<input value=\"\">", {"value ''"}, {}},
      {"<input type=\"text\" size=\"20\">", {"cols 20"}, {}},
      {"<input alt=\" go \">", {"label ' go '"}, {}},
      {"<input tabindex=\"5\">", {"tabindex 5"}, {}},
      {"<button type=\"submit\">Go</button>", {"type 26 'submit'", "label+ 'Go'"}, {}},
      {"<textarea rows=\"4\" cols=\"30\"></textarea>", {"type 107 ''", "rows 4", "cols 30"}, {}},
      {"<textarea>\na&amp;b</textarea>", {"value 'a&b'"}, {}},
      {"<textarea>x\r\ny\n</textarea>", {"value 'x\r\ny\r\n'"}, {}},
      // A list that allows several selections shows all its options; an option's text is collapsed, its
      // label wins, and without a value attribute its text becomes its value.
      {"<select multiple><option> a \n b </option><option label=\"L\" value=\"v\">z</option></select>",
       {"type 96 ''", "selection 1", "type 87 ''", "option+ 'a b'", "value 'op'", "option+ 'L'", "value 'v'",
        "visible 7"},
       {}},
      {"<select size=\"3\"><option>a</select>", {"visible 3", "selection 0"}, {"visible 7"}},
      {"<form action=\"x\"><input></form>", {"formClose"}, {}},
      // Only the markup's own end tag closes a form.
      {"<form><input>", {}, {"formClose"}},
  };
  for (const Case &c : cases) {
    // The list is shared by the cases, and a call left over from an earlier page could satisfy or
    // break the next one.
    calls.clear();
    ASSERT_EQ(page(c.html), 0) << c.html;
    for (const std::string &e : c.expected) EXPECT_TRUE(has(e)) << c.html << " lacks " << e << ": " << all();
    // The absent calls guard the opposite outcome, such as a list with size 3 also being told to
    // show all its options.
    for (const std::string &e : c.absent) EXPECT_FALSE(has(e)) << c.html << " has " << e << ": " << all();
  }
}

// The label must go to one place only: found among the calls, missing from the text of the tree.
TEST_F(Hooks, ButtonTextIsItsLabelNotPageText) {
  ASSERT_EQ(page("<p>before</p><button>Press</button>"), 0);
  EXPECT_TRUE(has("label+ 'Press'")) << all();
  EXPECT_EQ(text().find("Press"), std::string::npos) << text();
}

// The markup is the same in both rounds. Only the type reported by the control changes, so a
// difference in the result can come from nothing else.
TEST_F(Hooks, ImageButtonsTakeSizesOthersOnlyTheirHeight) {
  for (const char *type : {"image", "text"}) {
    controlType = type;
    calls.clear();
    ASSERT_EQ(page("<input type=\"image\" width=\"10\" height=\"20\">"), 0);
    // Lengths are scaled so that 96 pixels make 65536. For 20 pixels that is 1310720 / 96, cut to
    // 13653. The height is passed on for both types.
    EXPECT_TRUE(has("height " + std::to_string(20 * 65536 / 96))) << type << ": " << all();
    // The rule is a copy that this test must destroy. It may be null when no attribute left a
    // style, which counts as having no width.
    Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Input);
    Edr_Style_Property *width =
        rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width) : nullptr;
    // The control's own type decides, not the attribute.
    EXPECT_EQ(width != nullptr, std::strcmp(type, "image") == 0) << type;
    Edr_StyleRule_destroy(rule);
  }
}

// Covers handlers on the body, on a picture and on a link, and one event attribute that has no
// event type.
TEST_F(Hooks, EventAttributesAttachUnkeyedScriptHandlers) {
  ASSERT_EQ(import("<html><body onload=\"start()\"><img src=\"a.gif\" onabort=\"x()\" onclick=\"go()\" "
                   "onmouseover=\"hi()\"><a href=\"#\" onkeyup=\"k()\">a</a></body></html>"),
            0);
  // This local hides the helper all() for the rest of the test, so the failure messages print
  // handlers and not calls.
  const std::string all = handlers();
  // The leading space makes the match start at an attribute name.
  for (const char *h : {" onload=\"start()\"", " onclick=\"go()\"", " onmouseover=\"hi()\"", " onkeyup=\"k()\""})
    EXPECT_NE(all.find(h), std::string::npos) << h << " in " << all;
  EXPECT_EQ(all.find("x()"), std::string::npos) << all;
  // onabort keeps only the generic storage.
  Edr_Object *img = find(Html_Tag_Img);
  ASSERT_NE(img, nullptr);
  // 96 is the id of onabort, for which Html_eventType gives -1. Without a type it cannot become a
  // handler, so it must turn up in the attribute rule.
  EXPECT_NE(attributeIds(doc_, img).find("96 "), std::string::npos) << attributeIds(doc_, img);
  Edr_Obj_releaseHandle(doc_, img);
}

// The table is indexed by id - 96: id 99 reads types[3], which is 20, the type of onclick. Ids 96
// and 101 have no type and give -1, which leaves eighteen that become handlers.
TEST_F(Hooks, EventTypesOfTheEventAttributes) {
  const int32_t types[] = {-1, 9, 5, 20, 21, -1, 8, 12, 13, 14, 0, 15, 17, 19, 16, 18, 7, 4, 6, 1};
  for (int32_t id = 96; id <= 115; id++) EXPECT_EQ(Html_eventType(id), types[id - 96]) << id;
  // The ids just outside both ends of the range must give -1 as well and not read past a table.
  EXPECT_EQ(Html_eventType(95), -1);
  EXPECT_EQ(Html_eventType(116), -1);
}

TEST_F(Hooks, WithoutTheSubsystemsAttributesKeepTheGenericStorage) {
  // Undoes what SetUp installed, and has to come before the import, since the importer meets the
  // services while it reads the page.
  installAll(false);
  ASSERT_EQ(page("<input checked tabindex=\"3\" onclick=\"f()\" maxlength=\"4\"><button>Press</button>"
                 "<textarea>hidden</textarea>"),
            0);
  EXPECT_TRUE(calls.empty()) << all();
  Edr_Object *input = find(Html_Tag_Input);
  ASSERT_NE(input, nullptr);
  std::string ids = attributeIds(doc_, input);
  // The checked, maxlength and tabindex attributes find no subsystem to take them and stay in the
  // rule under their ids. The missing 99 is onclick.
  for (const char *id : {"27 ", "83 ", "140 "}) EXPECT_NE(ids.find(id), std::string::npos) << id << " in " << ids;
  // Script handlers are the model's own and always stored as handlers.
  EXPECT_EQ(ids.find("99 "), std::string::npos) << ids;
  // An exact comparison over the whole tree: the page has this one handler and no other.
  EXPECT_EQ(handlers(), " onclick=\"f()\"");
  Edr_Obj_releaseHandle(doc_, input);
  // Without controls a button's label stays on the page; a text area's value has nowhere to go.
  EXPECT_NE(text().find("Press"), std::string::npos) << text();
  EXPECT_EQ(text().find("hidden"), std::string::npos) << text();
}

TEST_F(Hooks, APresenceMarkerThatReadsAsDataHoldsNone) {
  // The marker is only stored when no control service takes the attribute.
  installAll(false);
  // autocomplete's marker has the value word of a palette; copying the rule must find no palette.
  ASSERT_EQ(page("<form autocomplete=\"off\"><input autocomplete=\"off\"></form>"), 0);
  Edr_Object *input = find(Html_Tag_Input);
  ASSERT_NE(input, nullptr);
  Edr_StyleRule *rule = nullptr;
  // The rule comes back as a copy owned by the test, like the one made further down, so both are
  // destroyed.
  ASSERT_EQ(Edr_Obj_getGroupAttrRule(doc_, input, &rule), 0);
  ASSERT_NE(rule, nullptr);
  // 11 is the property id under which autocomplete is stored.
  Edr_Style_Property *marker = Edr_StyleRule_getProperty(rule, 11);
  ASSERT_NE(marker, nullptr);
  // Whoever copies the rule follows this pointer as if it led to a palette, so it must be null and
  // not leftover data.
  EXPECT_EQ(marker->data.pointer, nullptr);
  Edr_StyleRule *copy = nullptr;
  // The copy itself is part of the test: with a stray pointer in the marker it would fail or read
  // foreign memory.
  EXPECT_EQ(Edr_StyleRule_copy(&copy, rule), 0);
  Edr_StyleRule_destroy(copy);
  Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc_, input);
}

// A block inside a bold element ends the bold group, which then starts again within the block. The
// test compares the two groups: same class, same attribute rule.
TEST_F(Hooks, ReopenedElementsCarryTheModelsCopyOfTheirData) {
  installAll(false);
  ASSERT_EQ(page("<b class=\"k\" title=\"t\">bold<div>inside</div></b>"), 0);
  Edr_Object *div = find(Html_Tag_Div);
  ASSERT_NE(div, nullptr);
  // The bold element goes on inside the block in a copy of its group.
  Edr_Object *reopened = nullptr;
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc_, div, &child);
  // Looks only at the direct children of the block. A match leaves the loop before the release, so
  // its handle stays claimed until the end of the test.
  while (child != nullptr && reopened == nullptr) {
    uint32_t type = 0;
    if (Edr_Obj_isGroup(doc_, child) && Edr_Obj_getGroupType(doc_, child, &type) == 0 &&
        static_cast<int32_t>(type) == Html_Tag_B) {
      reopened = child;
      break;
    }
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc_, child, &next);
    Edr_Obj_releaseHandle(doc_, child);
    child = next;
  }
  ASSERT_NE(reopened, nullptr);
  char16_t *styles = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupStyleString(doc_, reopened, &styles), 0);
  ASSERT_NE(styles, nullptr);
  // The class attribute is kept apart from the attribute rule, so it needs its own check.
  EXPECT_EQ(std::u16string(styles), u"k");
  Pal_Mem_free(styles);
  // The search is depth first and the bold text stands before the block, so this finds the first
  // group and not the reopened one.
  Edr_Object *original = find(Html_Tag_B);
  ASSERT_NE(original, nullptr);
  Edr_StyleRule *a = nullptr, *b = nullptr;
  EXPECT_EQ(Edr_Obj_getGroupAttrRule(doc_, original, &a), 0);
  EXPECT_EQ(Edr_Obj_getGroupAttrRule(doc_, reopened, &b), 0);
  // Either both groups have a rule or neither has. The contents are compared only when both exist.
  EXPECT_EQ(a == nullptr, b == nullptr);
  if (a != nullptr && b != nullptr) {
    EXPECT_TRUE(Edr_StyleRule_areRulesEqual(a, b));
  }
  Edr_StyleRule_destroy(a);
  Edr_StyleRule_destroy(b);
  Edr_Obj_releaseHandle(doc_, original);
  Edr_Obj_releaseHandle(doc_, reopened);
  Edr_Obj_releaseHandle(doc_, div);
}

TEST_F(Hooks, TheEighteenEventAttributesBecomeHandlersOfTheirTypes) {
  // Each attribute where its element takes it: the page's on the body, the form's on the form, the rest on a
  // control. Each handler's text names the type it must get.
  const std::pair<const char *, int32_t> body[] = {{"onload", 0}, {"onunload", 1}};
  const std::pair<const char *, int32_t> form[] = {{"onsubmit", 6}, {"onreset", 7}};
  const std::pair<const char *, int32_t> input[] = {
      {"onblur", 9},       {"onchange", 5},    {"onfocus", 8},      {"onselect", 4},  {"onclick", 20},
      {"ondblclick", 21},  {"onkeydown", 12},  {"onkeypress", 13},  {"onkeyup", 14},  {"onmousedown", 15},
      {"onmousemove", 17}, {"onmouseout", 19}, {"onmouseover", 16}, {"onmouseup", 18}};
  std::string expected;
  // Builds the markup and the expectations from the same list, so the two cannot drift apart.
  // {"onload", 0} adds ' onload="h0()"' to both, with a newline after it in the expectations as
  // the separator.
  auto attributes = [&](const auto &list) {
    std::string out;
    for (const auto &[name, type] : list) {
      std::string handler = std::string(name) + "=\"h" + std::to_string(type) + "()\"";
      out += " " + handler;
      expected += " " + handler + "\n";
    }
    return out;
  };
  // The order in which the three calls run does not matter, because the expected entries are
  // looked up one by one.
  std::string html = "<html><body" + attributes(body) + "><form" + attributes(form) + "><input" + attributes(input) +
                     "></form></body></html>";
  ASSERT_EQ(import(html), 0);
  const std::string all = handlers();
  size_t count = 0;
  // Counting finds handlers that appear twice or should not exist, which the look-ups below cannot
  // see. Two on the body, two on the form and fourteen on the input make 18.
  for (size_t at = all.find(" on"); at != std::string::npos; at = all.find(" on", at + 1)) count++;
  EXPECT_EQ(count, 18u) << all;
  // Cuts the expectations at their newlines. The last entry ends with one too, so the loop stops
  // after it without a special case.
  for (size_t at = 0, end; (end = expected.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_NE(all.find(expected.substr(at, end - at)), std::string::npos)
        << expected.substr(at, end - at) << " in " << all;
}

TEST_F(Hooks, APageReadFromAFileKeepsItsSources) {
  // The page's source is a file, not a secure page, so nothing needs the host's leave.
  ASSERT_EQ(page("<script src=\"s.js\"></script><input type=\"image\" src=\"b.gif\">"), 0);
  bool src = false;
  // The source is resolved to a full address before it is handed over, so only the start of the
  // call and the file name are compared.
  for (const std::string &c : calls) src = src || (c.rfind("src ", 0) == 0 && c.find("b.gif") != std::string::npos);
  EXPECT_TRUE(src) << all();
}

TEST_F(Hooks, RefreshBecomesATimedRedirection) {
  ASSERT_EQ(import("<html><head><meta http-equiv=\"refresh\" content=\"5; url='next.html'\"></head></html>"), 0);
  // The refresh is the only thing on the page that reaches a service.
  ASSERT_EQ(calls.size(), 1u) << all();
  // Five seconds become 5000 milliseconds. The quotes around the address are dropped and it is
  // resolved against the page.
  EXPECT_EQ(calls[0].rfind("timed 5000 ", 0), 0u) << calls[0];
  EXPECT_NE(calls[0].find("/next.html"), std::string::npos) << calls[0];
  calls.clear();
  // 3000000 seconds would be 3000000000 milliseconds, more than the 2147483647 that the 32-bit
  // delay can hold, and no redirection is recorded.
  ASSERT_EQ(import("<meta http-equiv=\"refresh\" content=\"3000000; url=far.html\">"), 0);
  EXPECT_TRUE(calls.empty()) << all();
}

// ---- Image maps -----------------------------------------------------------------------------------------

TEST(ImageMapCoords, Items) {
  // Commas and spaces both separate, and spaces around a comma add no item. An empty item between
  // or before commas counts as 0, so "10,,20" gives three numbers. Items that are too large,
  // negative or not numeric also become 0 and keep their place, so the numbers after them do not
  // shift.
  struct Case {
    const char16_t *text;
    std::vector<int32_t> numbers;
  } cases[] = {
      {u"10,,20", {10, 0, 20}}, {u"10 20 30 40", {10, 20, 30, 40}}, {u" 1 , 2,3 ", {1, 2, 3}},
      {u",5", {0, 5}},          {u"70000,x,-3,4", {0, 0, 0, 4}},    {u"", {}},
  };
  for (const Case &c : cases) {
    int32_t out[8] = {};
    // Returns how many numbers were written, at most the 8 given. Only that many are compared.
    size_t n = html_readCoords(c.text, std::char_traits<char16_t>::length(c.text), out, 8);
    EXPECT_EQ(std::vector<int32_t>(out, out + n), c.numbers) << qz_test::utf8(c.text);
  }
}

// Adds the graphics services to the recording tables, and helpers that read the area groups as
// links, titles and boxes.
class ImageMaps : public Hooks {
 protected:
  void SetUp() override {
    Hooks::SetUp();
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  void TearDown() override {
    // Taken out before the base tears down, the reverse of the set-up.
    Edr_Services_installGraphics(nullptr);
    Hooks::TearDown();
  }
  // Plain copies of the values, so an Area stays valid after the handles of its group and picture
  // are released.
  struct Area {
    std::string link;
    BoundingBox box;
    std::string title;
  };
  // The area groups inside the picture: each one's link and the box of its outline.
  std::vector<Area> areasOf(Edr_Object *picture) {
    std::vector<Area> out;
    // Area groups are outside the DOM, which the public walk follows.
    for (Edr_Object *c = Edr_getGroupData(picture)->firstChild; c != nullptr; c = c->next) {
      // The raw child pointers carry no claim, so one is taken before the group goes to calls that
      // expect a handle, and given back at the end of the round.
      if (!Edr_Obj_isGroup(doc_, c) || Edr_Object_claimReference(doc_, c) != 0) continue;
      Area area{"none", BoundingBox_empty, ""};
      // 144 is the id under which the title attribute is stored. The string is the caller's to
      // free.
      if (char16_t *title = Edr_Obj_getPropertyString(doc_, c, 144)) {
        area.title = qz_test::utf8(title);
        Pal_Mem_free(title);
      }
      Url *url = nullptr;
      int32_t flags = 0;
      EXPECT_EQ(Edr_Obj_getHyperlink(doc_, c, &url, &flags), 0);
      // An area without href has no URL and keeps "none".
      if (url != nullptr) area.link = urlText(url);
      Url_destroy(url);
      for (Edr_Object *p = Edr_getGroupData(c)->firstChild; p != nullptr; p = p->next) {
        // Other kinds of object in the group are skipped, since only a path has an outline to
        // measure.
        if (static_cast<int32_t>(Edr_getObjectType(p)) != Edr_ObjectType_Path) continue;
        Wasp_Path *copy = nullptr;
        EXPECT_EQ(Wasp_Path_create(&copy, 0x10000), 0);
        // The points can be read as plain words only from an uncompressed path, so the stored one
        // is unpacked into a copy that is destroyed after the walk.
        EXPECT_EQ(Wasp_Path_copyUncompressed(copy, static_cast<Wasp_Path *>(Edr_getPathData(p))), 0);
        for (const int32_t *w = copy->buffer; w < copy->end;) {
          // A segment is a header word followed by its points, two words a point, with the point
          // count in the low two bits of the header. A count of 2 gives n = 4: the points are
          // w[1], w[2] and w[3], w[4], and the next header is at w + 5.
          const int n = (*w & 3) * 2;
          for (int k = 0; k < n; k += 2) {
            // Grows the box point by point. This relies on the empty box starting inverted; from a
            // box at zero, a circle whose left edge is at 25 pixels would report 0.
            area.box.x0 = std::min(area.box.x0, w[1 + k]);
            area.box.y0 = std::min(area.box.y0, w[2 + k]);
            area.box.x1 = std::max(area.box.x1, w[1 + k]);
            area.box.y1 = std::max(area.box.y1, w[2 + k]);
          }
          w += 1 + n;
        }
        Wasp_Path_destroy(copy);
      }
      Edr_Obj_releaseHandle(doc_, c);
      out.push_back(area);
    }
    return out;
  }
  // The child groups of a group, claimed.
  std::vector<Edr_Object *> groupsIn(Edr_Object *group) {
    // The handles in the result are claimed, and the caller must release them one by one. Children
    // that are not groups are released here.
    std::vector<Edr_Object *> out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      if (Edr_Obj_isGroup(doc_, child))
        out.push_back(child);
      else
        Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return out;
  }
};

// Pixels to model units, 96 to 65536. The product is taken in 64 bits because from 32768 pixels on
// it no longer fits in 32. The division cuts towards zero: px(10) is 6826 and px(-10) is -6826.
constexpr int32_t px(int32_t v) { return static_cast<int32_t>(int64_t{v} * 65536 / 96); }

// The map is named "Map1" and the pictures ask for "#map1" and "Map1", so the hash is optional and
// case is ignored.
TEST_F(ImageMaps, AreasBecomeClickableGroupsOfEveryPictureUsingTheirMap) {
  ASSERT_EQ(page("<area href=\"http://outside/\">"
                 "<map name=\"Map1\"><area shape=\"rect\" coords=\"0,0,96,48\" href=\"http://a.example/\" "
                 "title=\"T\" target=\"_top\"><area shape=\"circle\" coords=\"50,50,25\">"
                 "<area shape=\"poly\" coords=\"0,0,10,0,10,10,7\"><area shape=\"rect\" coords=\"1,2,3\">"
                 "<area shape=\"star\"></map><area href=\"http://after/\">"
                 "<img src=\"x.gif\" usemap=\"#map1\"><img src=\"y.gif\" usemap=\"Map1\">"
                 "<img src=\"z.gif\" usemap=\"#none\">"),
            0);
  Edr_Object *body = find(Html_Tag_Body);
  ASSERT_NE(body, nullptr) << outline();
  std::vector<std::vector<Area>> pictures;
  for (Edr_Object *c : groupsIn(body)) {
    // The areas are copied out before the picture's handle is released.
    if (Edr_getGroupData(c)->groupType == Html_Tag_Img) pictures.push_back(areasOf(c));
    Edr_Obj_releaseHandle(doc_, c);
  }
  Edr_Obj_releaseHandle(doc_, body);
  ASSERT_EQ(pictures.size(), 3u) << outline();
  // Both pictures of the map get their own groups: rect, circle, poly, the short rect and the unknown shape
  // (which stays a rect at the origin); the areas outside the map are not part of it.
  for (int i = 0; i < 2; i++) {
    const std::vector<Area> &areas = pictures[i];
    ASSERT_EQ(areas.size(), 5u) << i;
    EXPECT_EQ(areas[0].link, "http://a.example/");
    EXPECT_EQ(areas[0].title, "T");
    EXPECT_EQ(areas[0].box.x0, 0);
    EXPECT_EQ(areas[0].box.x1, px(96));
    EXPECT_EQ(areas[0].box.y1, px(48));
    EXPECT_EQ(areas[1].link, "none");
    // Centre 50 and radius 25 give a circle from 25 to 75 in both directions.
    EXPECT_EQ(areas[1].box.x0, px(25));
    EXPECT_EQ(areas[1].box.x1, px(75));
    EXPECT_EQ(areas[1].box.y0, px(25));
    EXPECT_EQ(areas[1].box.y1, px(75));
    // The seventh number of the polygon is ignored.
    EXPECT_EQ(areas[2].box.x1, px(10));
    EXPECT_EQ(areas[2].box.y1, px(10));
    // Three numbers are too few for a rectangle, so "1,2,3" leaves an empty outline at the origin
    // instead of a partly filled one.
    EXPECT_EQ(areas[3].box.x1, 0);
    EXPECT_EQ(areas[3].box.y1, 0);
  }
  // No map is called "none", so the third picture gets no areas and the import still succeeds.
  EXPECT_TRUE(pictures[2].empty());
}

TEST_F(ImageMaps, ACircleMayReachBelowZeroAndTheDefaultCoversThePicture) {
  // "circ" is taken as a circle just like "circle". Centre 10 and radius 20 reach from -10 to 30,
  // and the negative side must not be cut to zero.
  ASSERT_EQ(page("<map name=\"m\"><area shape=\"circ\" coords=\"10,10,20\"><area shape=\"default\"></map>"
                 "<img src=\"x.gif\" usemap=\"#M\">"),
            0);
  Edr_Object *img = find(Html_Tag_Img);
  ASSERT_NE(img, nullptr);
  std::vector<Area> areas = areasOf(img);
  Edr_Obj_releaseHandle(doc_, img);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].box.x0, px(-10));
  EXPECT_EQ(areas[0].box.y0, px(-10));
  EXPECT_EQ(areas[0].box.x1, px(30));
  EXPECT_EQ(areas[1].box.x1, 22368938);
  EXPECT_EQ(areas[1].box.y1, 22368938);
}

// The charset declared after the map makes the importer start over, so the map is read twice.
TEST_F(ImageMaps, ARebuildAfterACharsetKeepsOnlyTheSecondPassesMaps) {
  ASSERT_EQ(import("<html><head><map name=\"m\"><area shape=\"rect\" coords=\"0,0,9,9\" href=\"http://a/\"></map>"
                   "<meta charset=\"utf-8\"></head><body><img src=\"x.gif\" usemap=\"#m\"></body></html>"),
            0);
  Edr_Object *img = find(Html_Tag_Img);
  ASSERT_NE(img, nullptr) << outline();
  // Exactly one area: two would mean that the first pass's map was still there, none that the
  // second pass's map was lost.
  EXPECT_EQ(areasOf(img).size(), 1u);
  Edr_Obj_releaseHandle(doc_, img);
}

}  // namespace
}  // namespace html_test
