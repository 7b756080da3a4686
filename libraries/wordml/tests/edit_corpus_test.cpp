// Every word-processing package of the corpus that imports ends editable, announced once, and carries a
// round-trip record on each object whose source element had properties.
#include "wordml_fixture.h"

#include "wordml/saveback.h"
#include "wordml/wordml_edit.h"

#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "package/zip.h"
#include "pal/event.h"
#include "pal/shutdown.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <mutex>
#include <string_view>

namespace {

using wordml_test::WordmlTest;

// What the body part says: how many paragraphs, tables, rows, cells and sections carry properties.
struct Counts {
  int paragraphs = 0, tables = 0, rows = 0, cells = 0, sections = 0;
  int bodyBlocks = 0;  // paragraphs and tables directly in the body
};

// Counts elements with a property child in the main part's markup: a small tag scanner is enough, the
// importer has already accepted the part.
Counts sourceCounts(std::string_view xml) {
  Counts c;
  std::vector<std::string> stack;
  size_t fallbackDepth = 0;  // inside markup the importer does not read
  size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    size_t end = xml.find('>', i);
    if (end == std::string_view::npos) break;
    std::string_view tag = xml.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    bool closing = tag[0] == '/';
    bool empty = tag.back() == '/';
    if (closing) {
      if (!stack.empty()) stack.pop_back();
      if (fallbackDepth > stack.size()) fallbackDepth = 0;
      continue;
    }
    size_t nameEnd = tag.find_first_of(" \t\r\n/");
    std::string_view name = tag.substr(0, nameEnd);
    size_t colon = name.find(':');
    std::string local(colon == std::string_view::npos ? name : name.substr(colon + 1));
    // Alternate content's fallback is not read, and text boxes wait for the drawing readers.
    if ((local == "Fallback" || local == "txbxContent") && !empty && fallbackDepth == 0)
      fallbackDepth = stack.size() + 1;
    if (fallbackDepth != 0) {
      if (!empty) stack.push_back(local);
      continue;
    }
    const std::string parent = stack.empty() ? "" : stack.back();
    const std::string grand = stack.size() < 2 ? "" : stack[stack.size() - 2];
    if ((local == "p" || local == "tbl") && parent == "body") c.bodyBlocks++;
    if (local == "pPr" && parent == "p") c.paragraphs++;
    if (local == "tblPr" && parent == "tbl") c.tables++;
    if (local == "trPr" && parent == "tr") c.rows++;
    if (local == "tcPr" && parent == "tc") c.cells++;
    if (local == "sectPr" && (parent == "body" || (parent == "pPr" && grand == "p"))) c.sections++;
    if (!empty) stack.push_back(local);
  }
  return c;
}

std::string mainPart(WenaxContext *ctx, Url *url) {
  std::string bytes;
  File *file = nullptr;
  uint32_t granted = 0;
  if (File_open(url, File_Flag_Read, &file, &granted, ctx) != 0) return bytes;
  Zip_File *zip = nullptr;
  if (Zip_File_open(ctx, file, &zip) == 0) {
    Zip_Zipped_File *member = nullptr;
    if (Zip_Zipped_File_open(zip, u"word/document.xml", &member) == 0) {
      char buffer[65536];
      size_t got = 0;
      while (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) == 0 && got > 0) bytes.append(buffer, got);
      Zip_Zipped_File_close(member);
    }
    Zip_File_close(zip);
  }
  File_close(file);
  return bytes;
}

class EditCorpus : public WordmlTest {
 protected:
  void SetUp() override {
    WordmlTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, record, this), 0);
    // Password questions of encrypted packages keep their default answer.
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Confirm, leaveDefault, this), 0);
  }
  void TearDown() override {
    dropDocument();
    Event_finalise(&ctx_->eventQueue);
    ShutdownCallbacks_finalise(ctx_);
    WordmlTest::TearDown();
  }
  static void leaveDefault(WenaxContext *, Event_Record *, void *, int32_t *) {}
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<EditCorpus *>(user);
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (info->code == edr_edit::kInfoEditable) self->editable_++;
  }
  // The editable events since the last call; one document is imported at a time.
  int editableEvents() {
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(editable_, 0);
  }

  // How many objects of the model carry each record.
  Counts modelCounts() {
    Counts c;
    walk(root_, c);
    return c;
  }
  void walk(Edr_Object *o, Counts &c) {
    if (Edr_Obj_isGroup(doc_, o)) {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc_, o, &type);
      void *data = nullptr;
      Edr_Obj_getPrivData(doc_, o, &data);
      if (data != nullptr) {
        if (type == Wordml_Group_paragraph) c.paragraphs++;
        if (type == Wordml_Group_tableRowGroup) c.tables++;
        if (type == Wordml_Group_tableRow) c.rows++;
        if (type == Wordml_Group_tableCell) c.cells++;
        if (type == Wordml_Group_section || type == Wordml_Group_columnSection) c.sections++;
      }
    }
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, o, &child);
    while (child != nullptr) {
      walk(child, c);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }

  std::mutex mutex_;
  int editable_ = 0;
};

std::vector<std::filesystem::path> corpusPackages() {
  std::vector<std::filesystem::path> out;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string ext = entry.path().extension().string();
    for (char &ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".docx" || ext == ".docm" || ext == ".dotx") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(EditCorpus, EveryImportedPackageEndsEditableWithItsRecords) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int imported = 0;
  for (const auto &file : corpusPackages()) {
    SCOPED_TRACE(file.filename().string());
    newDocument();
    editableEvents();
    if (importPath(file.string()) != 0) continue;  // encrypted or broken: not this test's concern
    imported++;
    EXPECT_EQ(Edr_isEditable(doc_), 1);
    EXPECT_EQ(editableEvents(), 1);
    EXPECT_NE(Wordml_Edit_getContext(doc_), nullptr);

    qz_test::UrlPtr url(urlOf(file.string()));
    Counts source = sourceCounts(mainPart(ctx_, url.get()));
    Counts model = modelCounts();
    // Splits at page breaks and header parts only add objects with records.
    EXPECT_GE(model.paragraphs, source.paragraphs);
    EXPECT_GE(model.tables, source.tables);
    EXPECT_GE(model.rows, source.rows);
    EXPECT_GE(model.cells, source.cells);
    // A body without blocks keeps no section group to carry the record.
    if (source.bodyBlocks > 0) {
      EXPECT_GE(model.sections, source.sections);
    }
  }
  EXPECT_GT(imported, 50);
}

// With editing switched off the documents still import, neither editable nor announced.
TEST_F(EditCorpus, TheEditableSettingOffLeavesDocumentsAsTheyWere) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  Pal_Properties_setInt(ctx_, ctx_->properties, edr_edit::kDocEditableKey, 0, 0);
  int imported = 0;
  for (const auto &file : corpusPackages()) {
    if (imported == 8) break;  // a few documents show it; the full sweep runs above
    SCOPED_TRACE(file.filename().string());
    newDocument();
    editableEvents();
    if (importPath(file.string()) != 0) continue;
    imported++;
    EXPECT_EQ(Edr_isEditable(doc_), 0);
    EXPECT_EQ(editableEvents(), 0);
  }
  EXPECT_EQ(imported, 8);
}

}  // namespace
