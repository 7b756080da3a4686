// The text importer's fixture: an engine context with properties, the encodings, the style model and the
// compiled-in fonts; a fresh document (page on demand or not); imports and pages through the agent's record; and
// a reading of what the import built: each section's text and its links.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/text.h"
#include "font/font_state.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "txt/txt.h"
#include "url/url.h"

namespace txt_test {

// One link group: its text and its address.
struct Link {
  std::u16string text;
  std::string url;
  bool operator==(const Link &o) const { return text == o.text && url == o.url; }
};

// What one section holds: all its text in order, its links, how many text-block groups.
struct Section {
  std::u16string text;
  std::vector<Link> links;
  int blocks = 0;
  bool placeholder = false;
};

inline std::string narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class TxtTest : public qz_test::ModelTest {
 protected:
  TxtTest() : ModelTest("qztxt", {.propertiesName = u"QZTxtTest", .fonts = true}) {}
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(DA_Txt_initialise(ctx_, &agent_), 0);
  }
  void TearDown() override {
    dropDocument();
    ModelTest::TearDown();
  }

  void setInt(const char *key, uint32_t value) { Pal_Properties_setInt(ctx_, ctx_->properties, key, value, 0); }
  void setString(const char *key, const char *value) {
    Pal_Properties_setStringChar(ctx_, ctx_->properties, key, value, 0);
  }

  void newDocument(bool onDemand) {
    dropDocument();
    setInt("page.on.demand", onDemand ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(ModelTest::newDocument());
  }
  void dropDocument() {
    if (doc_ != nullptr && agent_.finaliseContext != nullptr) agent_.finaliseContext(doc_);
    ModelTest::dropDocument();
  }

  // Imports the bytes into a new document through the agent; the translate's result.
  long import(const std::string &bytes, bool onDemand = false, Wenax_AgentLoadData *options = nullptr) {
    newDocument(onDemand);
    static int n = 0;
    File *file = fileWith(bytes, "in" + std::to_string(n++) + ".txt");
    if (file == nullptr) return -1;
    return agent_.translate(ctx_, &agent_, options, file, doc_, root_);
  }
  long importPath(const std::string &fullPath, bool onDemand = false) {
    newDocument(onDemand);
    File *file = openFile(fullPath, File_Flag_Read);
    if (file == nullptr) return -1;
    return agent_.translate(ctx_, &agent_, nullptr, file, doc_, root_);
  }

  Txt_ParseContext *parseContext() { return static_cast<Txt_ParseContext *>(Edr_getAgentContext(doc_)); }

  // Builds the page through the agent, as the on-demand loader does.
  long translatePage(int32_t page) {
    Edr_Object *section = Edr_getSectionGroup(doc_, page);
    if (section == nullptr) return -1;
    long err = agent_.translatePage != nullptr ? agent_.translatePage(doc_, section) : -1;
    Edr_Obj_releaseHandle(doc_, section);
    return err;
  }

  std::vector<Section> sections() {
    std::vector<Section> out;
    Edr_Object *child = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, root_, &child), 0);
    while (child != nullptr) {
      Section s;
      s.placeholder = Edr_Obj_isPlaceHolder(doc_, child) != 0;
      collect(child, &s, 0);
      out.push_back(s);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return out;
  }

  uint32_t firstStyle(Edr_Object *group) {
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, group, 0, &atom);
    return atom;
  }

  DocumentAgent agent_{};

 private:
  void collect(Edr_Object *group, Section *s, int depth) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isText(doc_, child)) {
        char16_t *text = nullptr;
        EXPECT_EQ(Edr_Obj_getText(doc_, child, &text), 0);
        if (text != nullptr) s->text += text;
        Pal_Mem_free(text);
      } else if (Edr_Obj_isGroup(doc_, child)) {
        uint32_t style = firstStyle(child);
        if (style == Txt_Style_TextBlock) s->blocks++;
        size_t before = s->text.size();
        collect(child, s, depth + 1);
        if (style == Txt_Style_Link) {
          Url *url = nullptr;
          int32_t flags = 0;
          EXPECT_EQ(Edr_Obj_getHyperlink(doc_, child, &url, &flags), 0);
          char *text = url != nullptr ? Url_toUtf8String(url, Url_Segment_All) : nullptr;
          s->links.push_back({s->text.substr(before), text != nullptr ? text : "<none>"});
          Pal_Mem_free(text);
          Url_destroy(url);
        }
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }

};

}  // namespace txt_test
