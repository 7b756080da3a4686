// The settings, theme, styles and numbering parts read by the import driver: the settings reach the default
// paragraph rule, and a failing part fails the import.
#include "wordml_fixture.h"

#include "wordml/hooks.h"
#include "wordml/stsh.h"

#include "edr/edr.h"
#include "edr/style.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using wordml_test::docx;
using wordml_test::kWordNs;

// The common start of the relationship types; packageWith appends the short type word, such as
// "styles".
constexpr const char *kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package with the given parts next to a one-paragraph main part.
std::string packageWith(const std::vector<std::pair<std::string, std::string>> &parts) {
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<std::pair<std::string, std::string>> members;
  // Numbers the relationships rId1, rId2 and so on, so the ids stay unique within the package.
  int id = 1;
  for (const auto &[type, xml] : parts) {
    // The type word serves three times. "styles" ends the relationship type, gives the target
    // "styles.xml" and names the member "word/styles.xml", because targets are relative to the
    // folder of the main part. Two parts of the same type would therefore share one name.
    rels += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kRelBase + type + "\" Target=\"" + type +
            ".xml\"/>";
    members.emplace_back("word/" + type + ".xml", xml);
  }
  // The relationships are added last, once every part is listed. An empty list of parts still
  // gives a well-formed element without entries.
  members.emplace_back("word/_rels/document.xml.rels", rels + "</Relationships>");
  return docx(std::string("<w:document ") + kWordNs + "><w:body><w:p/></w:body></w:document>", members);
}

// A small theme with one colour and one font, enough for the import to accept it.
constexpr const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
    "<a:clrScheme name=\"S\"><a:dk1><a:srgbClr val=\"102030\"/></a:dk1></a:clrScheme>"
    "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"B\"/></a:majorFont></a:fontScheme>"
    "</a:themeElements></a:theme>";

class PartsImport : public wordml_test::WordmlTest {};

// All four parts are present at once, so the import has to get through each of them before the tab
// stop can be seen in the paragraph rule.
TEST_F(PartsImport, TheSettingsTabStopReachesTheParagraphRule) {
  // The tab stop is given in twentieths of a point, so 1440 is 72 points or one inch. The rule
  // keeps inches in 16.16 fixed point, where 1 is 65536; a value of 720 would give 32768.
  ASSERT_EQ(importBytes(packageWith({{"settings", std::string("<w:settings ") + kWordNs +
                                                      "><w:defaultTabStop w:val=\"1440\"/></w:settings>"},
                                     {"styles", std::string("<w:styles ") + kWordNs +
                                                    "><w:style w:styleId=\"N\" w:default=\"1\"/></w:styles>"},
                                     {"numbering", std::string("<w:numbering ") + kWordNs +
                                                       "><w:abstractNum w:abstractNumId=\"0\"/><w:num w:numId=\"1\">"
                                                       "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"},
                                     {"theme", kTheme}})),
            0);
  int32_t valueType = 0;
  Word_Style_Value value{};
  // The value is asked for by the group type of paragraphs and not by a particular paragraph, so
  // the default rule answers.
  ASSERT_EQ(Word_Style_getStyleValue(doc_, Wordml_Group_paragraph, Edr_Style_PropertyType_WenaxTabstopWidth,
                                     &valueType, &value),
            0);
  EXPECT_EQ(value.number, 65536);  // one inch
}

// The drawing model names the "Drawing" group type; the import's drawing rule then carries the theme.
long internDrawing(Edr *document) {
  // Only the entry in the document's dictionary matters here, so the atom is dropped and the
  // result code is passed on.
  uint32_t atom = 0;
  return Edr_Dict_addCharString(document, "Drawing", &atom);
}

// The same hook is used with and without a theme part, so the theme alone makes the difference
// between the two results.
TEST_F(PartsImport, TheDrawingRuleCarriesTheTheme) {
  // Starting from a copy of the current hooks changes this one and keeps the rest, which the
  // import still needs.
  Wordml_Hooks hooks = *Wordml_getHooks();
  hooks.drawingInfoCreate = internDrawing;
  Wordml_installHooks(&hooks);
  ASSERT_EQ(importBytes(packageWith({{"theme", kTheme}})), 0);
  uint32_t drawing = 0;
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "Drawing", &drawing), 0);
  // 0 means that the name is not in the dictionary, in which case the look-up below would ask for
  // no real group type.
  ASSERT_NE(drawing, 0u);
  int32_t valueType = 0;
  Word_Style_Value value{};
  ASSERT_EQ(Word_Style_getStyleValue(doc_, drawing, Edr_Style_PropertyType_WenaxDrawingTheme, &valueType, &value), 0);
  // The theme is stored as a rule nested in the drawing rule, so the kind of the value is enough
  // to show that it arrived.
  EXPECT_EQ(valueType, Edr_Style_PropertyValue_Kind_Rule);

  // Without a theme part the rule has none.
  newDocument();
  ASSERT_EQ(importBytes(packageWith({})), 0);
  // The atom is looked up again because it belongs to the dictionary of one document, and this is
  // a new one.
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "Drawing", &drawing), 0);
  ASSERT_EQ(Word_Style_getStyleValue(doc_, drawing, Edr_Style_PropertyType_WenaxDrawingTheme, &valueType, &value), 0);
  // A value type of 0 means that the property is not set.
  EXPECT_EQ(valueType, 0);
}

TEST_F(PartsImport, AFailingPartFailsTheImport) {
  // Each case has a single bad part beside a good main part, so the failure can come only from
  // that part. Among them are a num that refers to abstract numbering 4, which is not defined, a
  // tab stop without a value, and two texts that break off before their elements are closed.
  struct Case {
    const char *type;
    std::string xml;
  } cases[] = {
      {"styles", std::string("<w:styles ") + kWordNs + "><w:style w:type=\"list\" w:styleId=\"L\"/></w:styles>"},
      {"numbering", std::string("<w:numbering ") + kWordNs + "><w:num w:numId=\"1\"><w:abstractNumId w:val=\"4\"/>"
                                                              "</w:num></w:numbering>"},
      {"settings", std::string("<w:settings ") + kWordNs + "><w:defaultTabStop/></w:settings>"},
      {"numbering", std::string("<w:numbering ") + kWordNs + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl"},
      // A theme without a colour scheme is incomplete.
      {"theme", "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements/>"
                "</a:theme>"},
      {"theme", "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"},
  };
  for (const Case &c : cases) {
    // Every case starts on a fresh document, so nothing left by a failed import can affect the
    // next.
    newDocument();
    // The expectation does not stop the loop, so all cases run, and the XML in the message tells
    // which part was accepted.
    EXPECT_NE(importBytes(packageWith({{c.type, c.xml}})), 0) << c.xml;
  }
}

}  // namespace
