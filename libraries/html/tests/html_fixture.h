// The HTML importer's fixture: an engine context with properties, encodings, the style model, the CSS module
// (through the HTML agent) and fonts; imports through the agent's translate; the built tree written as a
// compact outline: TAG(children) for groups, 'text' for text objects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/text.h"
#include "font/font_state.h"
#include "fs/file.h"
#include "html/context.h"
#include "html/html.h"
#include "html/tags.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace html_test {

// The first child, down the given number of levels (a claimed handle, or NULL).
inline Edr_Object *firstDescendant(Edr *doc, Edr_Object *from, int levels) {
  Edr_Object *at = nullptr;
  // Claims the start as well, so that the loop can release whatever it stands on without touching
  // the caller's handle. With 0 levels the result is the start itself, claimed.
  Edr_Obj_claimHandle(doc, from, &at);
  for (int i = 0; i < levels && at != nullptr; i++) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc, at, &child);
    Edr_Obj_releaseHandle(doc, at);
    at = child;
  }
  return at;
}

// Holds one document at a time: an import replaces the previous one, and the readers below work on
// the current one.
class HtmlTest : public qz_test::ModelTest {
 protected:
  HtmlTest() : ModelTest("qzhtml", {u"QZHtmlTest"}) {}
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(DA_Html_initialise(ctx_, &agent_), 0);
  }
  void TearDown() override {
    // The document goes first, because dropping it calls back into the agent.
    dropDocument();
    // The slot stays null if initialisation failed before filling it in.
    if (agent_.finalise != nullptr) agent_.finalise(ctx_, &agent_);
    ModelTest::TearDown();
  }

  void setString(const char *key, const char *value) {
    Pal_Properties_setStringChar(ctx_, ctx_->properties, key, value, 0);
  }

  void dropDocument() {
    // The agent's state for the document must be finalised while the document still exists; the
    // base then destroys it.
    if (doc_ != nullptr && agent_.finaliseContext != nullptr) agent_.finaliseContext(doc_);
    ModelTest::dropDocument();
  }

  // Returns the agent's error code, 0 for success, or -1 when the file cannot be made. Handles
  // into the earlier document must be released before this is called.
  long import(const std::string &bytes) {
    dropDocument();
    EXPECT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    // Gives the files distinct names within the run, so an import does not overwrite the file of
    // an earlier one.
    static int n = 0;
    File *file = fileWith(bytes, "in" + std::to_string(n++) + ".html");
    if (file == nullptr) return -1;
    return agent_.translate(ctx_, &agent_, nullptr, file, doc_, root_);
  }
  // Like import, but for a file that is already on disk and is read under its own path.
  long importPath(const std::string &fullPath) {
    dropDocument();
    EXPECT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    File *file = openFile(fullPath, File_Flag_Read);
    if (file == nullptr) return -1;
    return agent_.translate(ctx_, &agent_, nullptr, file, doc_, root_);
  }

  // The tree under the import's section.
  std::string outline() {
    std::string out;
    Edr_Object *section = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
    if (section == nullptr) return "<no section>";
    // Starts with the section's children, so the section itself does not show in the outline.
    write(section, &out, false);
    Edr_Obj_releaseHandle(doc_, section);
    return out;
  }
  // All text under the section, in order.
  std::string text() {
    std::string out;
    Edr_Object *section = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
    if (section == nullptr) return "";
    write(section, &out, true);
    Edr_Obj_releaseHandle(doc_, section);
    return out;
  }
  std::string title() {
    char16_t *t = nullptr;
    EXPECT_EQ(Edr_getTitle(doc_, &t), 0);
    // No title and an empty title both read as an empty string.
    std::string s = t != nullptr ? qz_test::utf8(t) : "";
    Pal_Mem_free(t);
    return s;
  }
  int32_t policy() {
    // Starts at -1 so that a getter which writes nothing is noticed.
    int32_t p = -1;
    EXPECT_EQ(Edr_getLayoutPolicy(doc_, &p), 0);
    return p;
  }

  // Zeroed, so the null checks on its slots hold even before initialisation.
  DocumentAgent agent_{};

 private:
  // Writes the children of the group, not the group itself, and calls itself for nested groups. A
  // paragraph with a and a bold b comes out as "P('a' B('b'))". In text mode only the text is
  // appended, with no quotes, names or brackets.
  void write(Edr_Object *group, std::string *out, bool textOnly) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isText(doc_, child)) {
        char16_t *t = nullptr;
        EXPECT_EQ(Edr_Obj_getText(doc_, child, &t), 0);
        if (textOnly)
          *out += qz_test::utf8(t);
        else
          *out += "'" + qz_test::utf8(t) + "' ";
        Pal_Mem_free(t);
      } else if (Edr_Obj_isGroup(doc_, child)) {
        uint32_t type = 0;
        Edr_Obj_getGroupType(doc_, child, &type);
        const char *name = Html_tagName(static_cast<int32_t>(type));
        if (!textOnly) *out += name != nullptr ? name : "?";
        // Only asks whether there are children, so that an empty group is written without
        // brackets. The recursion claims its own handles, so this one is released at once.
        Edr_Object *first = nullptr;
        Edr_Obj_getFirstChild(doc_, child, &first);
        if (first != nullptr) {
          Edr_Obj_releaseHandle(doc_, first);
          if (!textOnly) *out += "(";
          write(child, out, textOnly);
          if (!textOnly) *out += ")";
        }
        if (!textOnly) *out += " ";
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    // Drops the separator after the last child, before the closing bracket. Text mode leaves it
    // alone, since there a final space belongs to the document.
    if (!textOnly && !out->empty() && out->back() == ' ') out->pop_back();
  }

};

}  // namespace html_test
