// The crafted documents: each builds at a small size into a container its format's reader opens, with the
// count of sheets, slides, masters, levels or rows that its name promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "mutate/binary.h"
#include "mutate/crafted.h"
#include "mutate/mutate.h"

namespace {

// Moves on by one character after each hit, so overlapping hits would count as well.
size_t count(const std::string &t, const std::string &what) {
  size_t n = 0;
  for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) n++;
  return n;
}

// Gives back an empty map when the archive can't be read. The checks then look up a missing part,
// get an empty text and count 0, so a bad archive shows up as a wrong count and needs no error
// path. Of two members with one name, the later one stays.
std::map<std::string, std::string> members(const std::string &zip) {
  std::vector<qz_mutate::Member> list;
  std::map<std::string, std::string> out;
  if (!qz_mutate::readZip(zip, &list)) return out;
  for (auto &m : list) out[m.name] = m.data;
  return out;
}

// A file that can't be read, or one without a "Workbook" stream, counts as 0 records, so it fails
// the comparison with the expected count.
size_t biffRecords(const std::string &file, uint32_t type) {
  qz_mutate::Compound c;
  if (!qz_mutate::readCompound(file, &c)) return 0;
  int book = qz_mutate::findEntry(c, "Workbook");
  if (book < 0) return 0;
  const std::vector<qz_mutate::BinaryRecord> r = qz_mutate::scanBiff(c.entries[static_cast<size_t>(book)].data);
  return static_cast<size_t>(std::count_if(r.begin(), r.end(), [&](const auto &x) { return x.type == type; }));
}

// An unknown name gives an entry without a build function, which the shape test asserts against
// before it calls build. The entry is static so that the returned reference stays valid.
const qz_mutate::CraftedFile &crafted(const std::string &name) {
  for (const qz_mutate::CraftedFile &f : qz_mutate::craftedFiles())
    if (name == f.name) return f;
  static const qz_mutate::CraftedFile none{"", nullptr, 0};
  return none;
}

// The searched tags often end in a space where a longer tag starts the same way: "<p:sldId " must
// not match "<p:sldIdLst>", which would add one to the count. For nested shapes the opening tags
// are counted, one per level. The row in wide-row.csv has one cell more than it has commas.
TEST(MutateCrafted, EachFileHasTheShapeItsNameSays) {
  // What a build at size 7 holds, by file.
  const std::map<std::string, std::function<size_t(const std::string &)>> checks = {
      {"many-sheets.xlsx", [](auto &f) { return count(members(f)["xl/workbook.xml"], "<sheet "); }},
      {"many-rows.xlsx", [](auto &f) { return count(members(f)["xl/worksheets/sheet1.xml"], "<row "); }},
      {"many-styles.xlsx", [](auto &f) { return count(members(f)["xl/styles.xml"], "<xf fontId"); }},
      {"many-slides.pptx", [](auto &f) { return count(members(f)["ppt/presentation.xml"], "<p:sldId "); }},
      {"many-masters.pptx", [](auto &f) { return count(members(f)["ppt/presentation.xml"], "<p:sldMasterId "); }},
      {"deep-groups.pptx", [](auto &f) { return count(members(f)["ppt/slides/slide1.xml"], "<p:grpSp>"); }},
      {"deep-lists.odt", [](auto &f) { return count(members(f)["content.xml"], "<text:list>"); }},
      {"deep-sections.odt", [](auto &f) { return count(members(f)["content.xml"], "<text:section "); }},
      {"nested-tables.odt", [](auto &f) { return count(members(f)["content.xml"], "<table:table>"); }},
      {"many-styles.odt", [](auto &f) { return count(members(f)["content.xml"], "<style:style "); }},
      {"many-sections.docx", [](auto &f) { return count(members(f)["word/document.xml"], "<w:sectPr>"); }},
      {"many-styles.docx", [](auto &f) { return count(members(f)["word/styles.xml"], "<w:style "); }},
      {"nested-tables.docx", [](auto &f) { return count(members(f)["word/document.xml"], "<w:tbl>"); }},
      {"wide-table.docx", [](auto &f) { return count(members(f)["word/document.xml"], "<w:tc>"); }},
      {"wide-table.odt", [](auto &f) { return count(members(f)["content.xml"], "<table:table-cell>"); }},
      {"many-sheets.xls", [](auto &f) { return biffRecords(f, 0x0085); }},
      {"many-rows.xls", [](auto &f) { return biffRecords(f, 0x0203); }},
      {"deep-divs.html", [](auto &f) { return count(f, "<div>"); }},
      {"many-paragraphs.html", [](auto &f) { return count(f, "<p>"); }},
      {"deep-tables.html", [](auto &f) { return count(f, "<table>"); }},
      {"many-lines.txt", [](auto &f) { return count(f, "\n"); }},
      {"many-rows.csv", [](auto &f) { return count(f, "\n"); }},
      {"wide-row.csv", [](auto &f) { return count(f.substr(0, f.find('\n')), ",") + 1; }},
  };
  // Looks up by name, so a crafted file that is renamed or removed fails here instead of dropping
  // out of the test unnoticed.
  for (const auto &[name, check] : checks) {
    const qz_mutate::CraftedFile &f = crafted(name);
    ASSERT_NE(f.build, nullptr) << name;
    // The same 7 goes in and must come out, whatever the name counts: sheets, slides, levels,
    // cells or lines.
    EXPECT_EQ(check(f.build(7)), 7u) << name;
  }
  // Every file builds, and each package or compound file opens as one.
  for (const qz_mutate::CraftedFile &f : qz_mutate::craftedFiles()) {
    // This loop also reaches crafted files that have no entry in the table above, so a newly added
    // one is at least built and opened.
    std::string bytes = f.build(3);
    ASSERT_FALSE(bytes.empty()) << f.name;
    std::string name = f.name;
    std::string extension = name.substr(name.rfind('.') + 1);
    // An xls is a compound file and the four formats below are ZIP packages. For the text formats
    // the check that something was built is all that applies.
    if (extension == "xls") {
      qz_mutate::Compound c;
      EXPECT_TRUE(qz_mutate::readCompound(bytes, &c)) << f.name;
    } else if (extension == "docx" || extension == "xlsx" || extension == "pptx" || extension == "odt") {
      EXPECT_FALSE(members(bytes).empty()) << f.name;
    }
  }
}

// Sheet offsets of a built workbook point at each sheet's start.
TEST(MutateCrafted, WorkbookSheetsAreWhereTheirRecordsSay) {
  std::string file = crafted("many-sheets.xls").build(4);
  qz_mutate::Compound c;
  ASSERT_TRUE(qz_mutate::readCompound(file, &c));
  const std::string &s = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "Workbook"))].data;
  size_t sheets = 0;
  for (const qz_mutate::BinaryRecord &r : qz_mutate::scanBiff(s)) {
    if (r.type != 0x0085) continue;
    // The offset is the first field of the sheet record's body, behind the 4-byte header.
    uint32_t at = qz_mutate::get32(s, r.at + 4);
    // Stops the test before the two reads below if the offset leads out of the stream.
    ASSERT_LT(at + 6, s.size());
    EXPECT_EQ(qz_mutate::get16(s, at), 0x0809u);
    // Past the BOF's 4-byte header come a two-byte version and then the type of what begins here,
    // so the type is at offset 6. This tells a sheet's start from the workbook's own BOF, which
    // has the same record type.
    EXPECT_EQ(qz_mutate::get16(s, at + 6), 0x0010u) << "a worksheet's BOF";
    sheets++;
  }
  // Without this count, a stream with no sheet records would pass, since the loop would check
  // nothing.
  EXPECT_EQ(sheets, 4u);
}

}  // namespace
