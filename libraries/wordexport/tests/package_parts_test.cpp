// The text-level steps of a WordprocessingML save: relationship kinds, main content types and the settings
// part's track-revisions patch.
#include "package_parts.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Matching ignores case but needs the whole URI. "header1" and "customXmlProps" begin with a known
// kind and still give Other, as do the bare base and the bare word "numbering".
TEST(ExportPackageParts, RelationshipKinds) {
  const std::string base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const struct {
    std::string type;
    Export_RelKind kind;
  } cases[] = {
      {base + "comments", Export_RelKind::Comments},
      {base + "numbering", Export_RelKind::Numbering},
      {base + "header", Export_RelKind::Header},
      {base + "footer", Export_RelKind::Footer},
      {base + "endnotes", Export_RelKind::Endnotes},
      {base + "footnotes", Export_RelKind::Footnotes},
      {base + "settings", Export_RelKind::Settings},
      {base + "customXml", Export_RelKind::CustomXml},
      {"HTTP://SCHEMAS.OPENXMLFORMATS.ORG/officeDocument/2006/relationships/NUMBERING", Export_RelKind::Numbering},
      {base + "styles", Export_RelKind::Other},
      {base + "customXmlProps", Export_RelKind::Other},
      {base + "header1", Export_RelKind::Other},
      {base, Export_RelKind::Other},
      {"numbering", Export_RelKind::Other},
      {"", Export_RelKind::Other},
  };
  for (const auto &c : cases) EXPECT_EQ(getRelType(c.type.c_str()), c.kind) << c.type;
  // A null type is answered like an empty one, so a caller need not check before asking.
  EXPECT_EQ(getRelType(nullptr), Export_RelKind::Other);
}

TEST(ExportPackageParts, MainContentTypePerFileType) {
  EXPECT_STREQ(mainContentType(Export_FileType_Docx),
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  EXPECT_STREQ(mainContentType(Export_FileType_Docm), "application/vnd.ms-word.document.macroEnabled.main+xml");
  EXPECT_STREQ(mainContentType(Export_FileType_Dotx),
               "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml");
  EXPECT_STREQ(mainContentType(Export_FileType_Dotm), "application/vnd.ms-word.template.macroEnabledTemplate.main+xml");
  // Null is the answer for a type with no WordprocessingML main part, so a caller has to test the
  // result before using it as a string.
  EXPECT_EQ(mainContentType(Export_FileType_Odt), nullptr);
  EXPECT_STREQ(mainContentType(0), mainContentType(Export_FileType_Docx));
}

// The patch edits text and does not parse XML. It cuts out the first trackRevisions element and
// puts a new one directly before the closing settings tag, so a replaced element also moves: with
// `<w:trackRevisions/><w:x/>` the result has `<w:x/>` first.
TEST(ExportPackageParts, SettingsGetExactlyTheCurrentTrackRevisions) {
  const std::string head = "<?xml version=\"1.0\"?><w:settings xmlns:w=\"urn:w\"><w:zoom w:percent=\"100\"/>";
  const std::string on = "<w:trackRevisions w:val=\"true\"/></w:settings>";
  const std::string off = "<w:trackRevisions w:val=\"false\"/></w:settings>";
  const struct {
    const char *title;
    std::string source;
    bool track;
    std::string expected;
  } cases[] = {
      {"none yet, on", head + "</w:settings>", true, head + on},
      {"none yet, off", head + "</w:settings>", false, head + off},
      {"replaced", head + "<w:trackRevisions/><w:x/></w:settings>", false, head + "<w:x/>" + off},
      {"replaced with value", head + "<w:trackRevisions w:val=\"false\" /></w:settings>", true, head + on},
      {"text after the closing tag dropped", head + "</w:settings>\r\n  ", true, head + on},
      {"only the first removed", head + "<w:trackRevisions/><w:trackRevisions/></w:settings>", true,
       head + "<w:trackRevisions/>" + on},
      {"name with nothing after it stays", head + "</w:settings><w:trackRevisions", true, head + on},
      {"no > after the name: kept", head + "<w:trackRevisions </w:settings", true,
       head + "<w:trackRevisions </w:settings"},
      {"no closing tag: kept as it was", head + "<w:trackRevisions/>", true, head + "<w:trackRevisions/>"},
      {"empty", "", true, ""},
  };
  // Text that can't be patched is no error: the call still returns 0 and hands the source back
  // unchanged, as the cases without a complete closing tag show.
  for (const auto &c : cases) {
    char *out = nullptr;
    size_t length = 0;
    ASSERT_EQ(patchSettingsText(c.source, c.track, &out, &length), 0) << c.title;
    // The empty case may leave the pointer null, which std::string must not be given. The length
    // is passed along so that the comparison covers exactly what was reported and not what a
    // terminator would suggest.
    EXPECT_EQ(std::string(out != nullptr ? out : "", length), c.expected) << c.title;
    // The patched text belongs to the caller and goes back through the library's own allocator.
    Pal_Mem_free(out);
  }
}

}  // namespace
