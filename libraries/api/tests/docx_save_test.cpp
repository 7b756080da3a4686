// Word-processing packages loaded into the library and saved in their own format: the parts the model owns
// are written anew and well formed (main part, headers and footers, notes, comments, numbering, settings),
// their references resolve, links are written relative to where the package goes, and the saved package
// loads again to the same text; and a DOC file saved straight onto its source.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"

namespace {

namespace fs = std::filesystem;

// Pasted into the root start tag of the parts built here, because the fixtures use the w: prefix
// throughout and r: for r:id. It is a plain char pointer, so the literal before it is wrapped in
// std::string wherever the two are joined; two pointers cannot be added.
constexpr const char *kW =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Ends in a slash so that a relationship kind can be appended directly: kRel + "header" is the
// full type of a header relationship.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Ends in a dot for the same reason: kMain + "footnotes" + "+xml" is the content type of the
// footnotes part.
const std::string kMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// One part besides the main document. Its position in the vector given to package() decides its
// relationship id, so the order matters to any body that refers to it.
struct Part {
  // Used twice, as the zip member below word/ and as the relationship target, which is relative
  // because the relationships belong to word/document.xml.
  std::string name;  // under word/
  std::string kind;  // relationship type
  // Without the "+xml" ending, which package() adds.
  std::string type;  // content type after kMain
  std::string xml;
};

// Builds the whole package in memory and returns its bytes. Parts are numbered rId1, rId2 and so
// on in vector order; after the two of basicParts() the next part pushed is therefore rId3. The
// body, the part XML and extraRels go in verbatim, so callers must pass text that is already
// escaped.
std::string package(const std::string &body, const std::vector<Part> &parts, const std::string &extraRels = "") {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/word/document.xml\" ContentType=\"" + kMain + "document.main+xml\"/>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<std::pair<std::string, std::string>> members;
  int id = 1;
  for (const Part &p : parts) {
    types += "<Override PartName=\"/word/" + p.name + "\" ContentType=\"" + kMain + p.type + "+xml\"/>";
    rels += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kRel + p.kind + "\" Target=\"" +
            p.name + "\"/>";
    members.push_back({"word/" + p.name, p.xml});
  }
  // The ids in extraRels are not checked against those handed out above, so a caller has to pick
  // numbers beyond its part count, as the link test does with rId9 and rId10.
  rels += extraRels + "</Relationships>";
  types += "</Types>";
  members.push_back({"[Content_Types].xml", types});
  members.push_back({"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + kRel + "officeDocument\" Target=\"word/document.xml\"/>"
                     "</Relationships>"});
  members.push_back({"word/_rels/document.xml.rels", rels});
  members.push_back({"word/document.xml", std::string("<w:document ") + kW + "><w:body>" + body + "</w:body></w:document>"});
  return qz_test::storedZip(members);
}

// The least a source needs here to be saved: a styles part and a settings part. The order is
// relied on: the pair takes rId1 and rId2, and one test picks the settings alone with index 1.
std::vector<Part> basicParts() {
  return {{"styles.xml", "styles", "styles",
           std::string("<w:styles ") + kW + "><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/></w:style></w:styles>"},
          {"settings.xml", "settings", "settings",
           std::string("<w:settings ") + kW + "><w:trackRevisions/><w:zoom w:percent=\"100\"/></w:settings>"}};
}

// Parses without the recovery option, so a syntax error gives a null document. An empty string
// fails as well, having no root element. The parser's own messages are silenced and the callers
// print the XML instead. This checks syntax only, not whether elements are allowed where they
// stand.
bool wellFormed(const std::string &xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

// Counts plain substring matches, moving on by one character each time, so a tag given without its
// closing bracket also matches longer names: "<w:t" would count "<w:tab/>" too. Callers choose the
// ending of the string with that in mind.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using tavelotest::Completion;
using tavelotest::onSaved;

class DocxSave : public tavelotest::Library {
 protected:
  // The base class goes first because lib_ is used below. The process id in the directory name
  // keeps parallel runs apart, and the removal clears anything an earlier process with the same id
  // left there.
  void SetUp() override {
    Library::SetUp();
    base_ = (fs::temp_directory_path() / ("tavelo-docxsave-" + std::to_string(getpid()))).string();
    fs::remove_all(base_);
    fs::create_directories(base_ + "/deeper");
    fs::create_directories(base_ + "/tmp");
    // The temporary directory lies inside base_, so it is removed along with it, yet apart from
    // the directories whose contents a test lists.
    ASSERT_EQ(TaveloLib_setTempPath(lib_, (base_ + "/tmp").c_str()), 0);
    TaveloLib_setTrackChangesEnabled(lib_, 1);
  }
  // The library is shut down before its temporary directory is taken away.
  void TearDown() override {
    Library::TearDown();
    fs::remove_all(base_);
  }

  // Loads the source and saves it to the target; the save's error, or its state when it did not finish.
  long loadAndSave(const std::string &source, const std::string &target, int flags = 0) {
    TaveloDoc *doc = nullptr;
    long err = TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc);
    // A load that reports success but gives no document becomes -1, so the caller cannot mistake
    // it for a finished save.
    if (err != 0 || doc == nullptr) return err != 0 ? err : -1;
    // The completion callback receives this object's address, so it is declared outside the block
    // and the function does not return from a started save until the callback has set called.
    Completion c;
    {
      tavelotest::Watchdog watchdog("docx save");
      int pages = 0;
      // The page count itself is not used; an error from it skips the save and becomes the result.
      err = TaveloDoc_getNumPages(doc, &pages);
      if (err == 0) err = TaveloDoc_save(doc, target.c_str(), flags, onSaved, &c);
      if (err == 0) {
        std::unique_lock<std::mutex> lock(c.mutex);
        // The predicate covers a callback that ran before the wait began, as well as spurious
        // wake-ups.
        c.changed.wait(lock, [&] { return c.called; });
        // The error wins over the state, so 0 is returned only when both are zero.
        err = c.error != 0 ? c.error : c.state;
      }
    }
    // Reached after a failed layout or save too, and after the completion of a started one, so the
    // document is still there while the save runs.
    TaveloDoc_destroy(doc);
    return err;
  }

  // Returns the full path so that the result can be handed straight to loadAndSave() as the
  // source.
  std::string write(const std::string &name, const std::string &bytes) {
    const std::string path = base_ + "/" + name;
    qz_test::writeFile(path, bytes);
    return path;
  }

  // Holds no trailing slash; users add their own.
  std::string base_;
};

TEST_F(DocxSave, EveryPartTheModelOwnsIsWrittenAndResolves) {
  std::vector<Part> parts = basicParts();
  // The third part, hence rId3, the id that the section properties in the body name. Pushing
  // another part before it would break that reference.
  parts.push_back({"header1.xml", "header", "header",
                   std::string("<w:hdr ") + kW + "><w:p><w:r><w:t>Top of page</w:t></w:r></w:p></w:hdr>"});
  // Holds a separator, which no reference in the body names, beside the ordinary note 1, so the
  // test can see that both kinds are written back with their ids.
  parts.push_back({"footnotes.xml", "footnotes", "footnotes",
                   std::string("<w:footnotes ") + kW + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
                   "<w:separator/></w:r></w:p></w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>"
                   "<w:r><w:t xml:space=\"preserve\"> Noted here.</w:t></w:r></w:p></w:footnote></w:footnotes>"});
  parts.push_back({"comments.xml", "comments", "comments",
                   std::string("<w:comments ") + kW + "><w:comment w:id=\"0\" w:author=\"Ann\" "
                   "w:date=\"2020-02-03T04:05:06Z\"><w:p><w:r><w:t>Said so</w:t></w:r></w:p></w:comment></w:comments>"});
  const std::string body =
      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>Body text</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
      "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:p><w:ins w:id=\"7\" w:author=\"Bo\"><w:r><w:t>added</w:t></w:r></w:ins><w:del w:id=\"8\" w:author=\"Bo\">"
      "<w:r><w:delText>gone</w:delText></w:r></w:del></w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/>"
      "</w:sectPr>";
  const std::string source = write("whole.docx", package(body, parts));
  const std::string target = base_ + "/saved.docx";
  ASSERT_EQ(loadAndSave(source, target), 0);

  // These checks are not fatal, so one run reports every missing or malformed part.
  for (const std::string &name : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                  "word/document.xml", "word/header1.xml", "word/footnotes.xml", "word/comments.xml",
                                  "word/settings.xml", "word/styles.xml"}) {
    const std::string xml = qz_test::zipMember(target, name);
    EXPECT_FALSE(xml.empty()) << name;
    EXPECT_TRUE(wellFormed(xml)) << name << ": " << xml;
  }
  const std::string document = qz_test::zipMember(target, "word/document.xml");
  const std::string rels = qz_test::zipMember(target, "word/_rels/document.xml.rels");
  // The saved reference must keep the source's id, and the two checks on the relationships then
  // look for that id and for the header's file name.
  EXPECT_NE(document.find("<w:headerReference w:type=\"default\" r:id=\"rId3\"/>"), std::string::npos) << document;
  EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("Target=\"header1.xml\""), std::string::npos) << rels;
  EXPECT_NE(qz_test::zipMember(target, "word/header1.xml").find("Top of page"), std::string::npos);
  EXPECT_NE(document.find("<w:footnoteReference w:id=\"1\"/>"), std::string::npos) << document;
  const std::string notes = qz_test::zipMember(target, "word/footnotes.xml");
  EXPECT_NE(notes.find("<w:footnote w:type=\"separator\" w:id=\"-1\">"), std::string::npos) << notes;
  EXPECT_NE(notes.find("Noted here."), std::string::npos) << notes;
  EXPECT_NE(document.find("<w:commentReference w:id=\"0\"/>"), std::string::npos) << document;
  const std::string comments = qz_test::zipMember(target, "word/comments.xml");
  EXPECT_NE(comments.find("<w:comment w:id=\"0\" w:author=\"Ann\" w:date=\"2020-02-03T04:05:06Z\">"),
            std::string::npos)
      << comments;
  EXPECT_NE(comments.find("Said so"), std::string::npos) << comments;
  EXPECT_NE(document.find("w:author=\"Bo\""), std::string::npos) << document;
  // The source had no xml:space attribute on the deleted text, so this form shows that the run was
  // written from the model and not copied.
  EXPECT_NE(document.find("<w:delText xml:space=\"preserve\">gone</w:delText>"), std::string::npos) << document;
  // Matches from the end of the start tag, which leaves room for attributes on it.
  EXPECT_NE(document.find(">added</w:t>"), std::string::npos) << document;
  const std::string settings = qz_test::zipMember(target, "word/settings.xml");
  // The source already has the element. Leaving off the closing bracket counts it with or without
  // a value, so an old one kept beside the new one would give 2.
  EXPECT_EQ(count(settings, "<w:trackRevisions"), 1u) << settings;
  // In the source trackRevisions stood before zoom and had no value. Here zoom comes first and
  // trackRevisions is last with an explicit value, so the old element was dropped and a new one
  // appended.
  EXPECT_NE(settings.find("<w:zoom w:percent=\"100\"/><w:trackRevisions w:val=\"true\"/></w:settings>"),
            std::string::npos)
      << settings;
  // Styles are compared byte for byte with the source, unlike the parts above, which are checked
  // by fragments.
  EXPECT_EQ(qz_test::zipMember(target, "word/styles.xml"), qz_test::zipMember(source, "word/styles.xml"));

  // Saved again, the saved package gives the same parts.
  const std::string again = base_ + "/again.docx";
  // Saving must settle after one round: whatever the first save normalised has to come out
  // identical the second time.
  ASSERT_EQ(loadAndSave(target, again), 0);
  for (const std::string &name : {"word/document.xml", "word/header1.xml", "word/footnotes.xml", "word/comments.xml"})
    EXPECT_EQ(qz_test::zipMember(again, name), qz_test::zipMember(target, name)) << name;
}

TEST_F(DocxSave, ALinkBesideTheSourceGainsALevelSavedADirectoryDeeper) {
  const std::string body =
      "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>beside</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:hyperlink r:id=\"rId10\"><w:r><w:t>away</w:t></w:r></w:hyperlink></w:p>";
  // The first target is relative and percent-encoded, standing for the file "notes file.txt"
  // written below; the second is absolute and must not change wherever the package goes.
  const std::string links =
      "<Relationship Id=\"rId9\" Type=\"" + kRel + "hyperlink\" Target=\"notes%20file.txt\" TargetMode=\"External\"/>"
      "<Relationship Id=\"rId10\" Type=\"" + kRel + "hyperlink\" Target=\"http://example.com/x\" "
      "TargetMode=\"External\"/>";
  const std::string source = write("linked.docx", package(body, basicParts(), links));
  write("notes file.txt", "text");
  // Beside the source the target stays "notes%20file.txt". One directory further down the same
  // file is reached through "../notes%20file.txt", still encoded.
  for (const auto &[target, beside] : {std::pair<std::string, std::string>{base_ + "/same.docx", "notes%20file.txt"},
                                       {base_ + "/deeper/saved.docx", "../notes%20file.txt"}}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(loadAndSave(source, target), 0);
    const std::string rels = qz_test::zipMember(target, "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("Target=\"" + beside + "\""), std::string::npos) << rels;
    EXPECT_NE(rels.find("Target=\"http://example.com/x\""), std::string::npos) << rels;
    // Both links must remain external, with none dropped or written twice.
    EXPECT_EQ(count(rels, "TargetMode=\"External\""), 2u) << rels;
  }
}

// A DOC file saved straight to the path it came from, spelled otherwise, is replaced by a whole Word 97 file
// that loads again, with nothing left beside it: the save reads the source while it writes.
TEST_F(DocxSave, ADocSavedDirectlyOntoItsSourceIsReplacedWhole) {
  const std::string seed = qz_test::sourceDir() + "/fuzz/corpus/doc_save/word97.doc";
  if (!fs::exists(seed)) GTEST_SKIP() << "no seed";
  // A directory holding only this file, so that the listing below can be compared exactly.
  fs::create_directories(base_ + "/d");
  const std::string source = base_ + "/d/f.doc";
  // Works on a copy, since the save overwrites its source.
  fs::copy_file(seed, source);
  const std::string before = qz_test::readFile(source);
  // The detour through ".." names the same file with different text, so comparing the two path
  // strings would not reveal that source and target are one.
  ASSERT_EQ(loadAndSave(source, base_ + "/d/../d/f.doc", kTaveloSaveDirect), 0);
  const std::string after = qz_test::readFile(source);
  EXPECT_NE(after, before);
  // Searching backwards from position 0 can only match at the very start, which makes this a test
  // for the leading bytes.
  EXPECT_EQ(after.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0), 0u);
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(base_ + "/d")) names.push_back(e.path().filename().string());
  // A temporary or backup file left by the save would show up as a second name.
  EXPECT_EQ(names, std::vector<std::string>{"f.doc"});
  EXPECT_EQ(loadAndSave(source, base_ + "/again.doc"), 0);
}

TEST_F(DocxSave, WithoutAStylesPartTheSaveIsRefused) {
  // Without a styles part the document keeps no record to save from.
  std::vector<Part> noStyles = {basicParts()[1]};
  const std::string bare = write("bare.docx", package("<w:p><w:r><w:t>x</w:t></w:r></w:p>", noStyles));
  EXPECT_NE(loadAndSave(bare, base_ + "/bare-out.docx"), 0);
}

// A table with a tracked row insertion, a merged and spanning cell and its grid: written back, each row
// and cell in place with its properties.
TEST_F(DocxSave, TablesAreWrittenWithTheirRowsAndCells) {
  // The grid has two columns. The first row fills both with one spanning cell and the second row
  // has two cells, which gives the 2 rows and 3 cells counted below.
  const std::string body =
      "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:jc w:val=\"center\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2160\"/><w:gridCol w:w=\"1440\"/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>wide</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:trPr><w:ins w:id=\"5\" w:author=\"A\" w:date=\"2020-01-01T00:00:00Z\"/></w:trPr>"
      "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>one</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>two</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>";
  const std::string source = write("table.docx", package(body, basicParts()));
  const std::string target = base_ + "/table-out.docx";
  ASSERT_EQ(loadAndSave(source, target), 0);
  const std::string xml = qz_test::zipMember(target, "word/document.xml");
  ASSERT_TRUE(wellFormed(xml)) << xml;
  EXPECT_NE(xml.find("<w:tblGrid><w:gridCol w:w=\"2160\"/><w:gridCol w:w=\"1440\"/></w:tblGrid>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<w:jc w:val=\"center\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:vMerge w:val=\"restart\"/>"), std::string::npos) << xml;
  // The tracked insertion opens the second row's properties.
  EXPECT_NE(xml.find("<w:trPr><w:ins "), std::string::npos) << xml;
  // The two spellings are counted separately because "<w:tr" alone would also match "<w:trPr>".
  EXPECT_EQ(count(xml, "<w:tr>") + count(xml, "<w:tr "), 2u) << xml;
  // The closing bracket keeps "<w:tcPr>" out of the count.
  EXPECT_EQ(count(xml, "<w:tc>"), 3u) << xml;
  for (const char *word : {">wide<", ">one<", ">two<"}) EXPECT_NE(xml.find(word), std::string::npos) << word;
}

// A note reference followed by a mark of its own keeps that mark; a numbered one gets no text.
TEST_F(DocxSave, ANoteReferenceKeepsItsOwnMark) {
  std::vector<Part> parts = basicParts();
  parts.push_back({"footnotes.xml", "footnotes", "footnotes",
                   std::string("<w:footnotes ") + kW + "><w:footnote w:id=\"1\"><w:p><w:r><w:t>note</w:t></w:r></w:p>"
                   "</w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:t>other</w:t></w:r></w:p></w:footnote></w:footnotes>"});
  // Note 1 announces a custom mark and carries "*" in the same run; note 2 leaves its number to
  // the reader of the file.
  const std::string body =
      "<w:p><w:r><w:t>text</w:t></w:r><w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"1\"/>"
      "<w:t>*</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>";
  const std::string source = write("marked.docx", package(body, parts));
  const std::string target = base_ + "/marked-out.docx";
  ASSERT_EQ(loadAndSave(source, target), 0);
  const std::string xml = qz_test::zipMember(target, "word/document.xml");
  ASSERT_TRUE(wellFormed(xml)) << xml;
  // In the source this attribute came before the id. The search expects it last in the element, as
  // the save writes it.
  const size_t marked = xml.find("w:customMarkFollows=\"1\"/>");
  ASSERT_NE(marked, std::string::npos) << xml;
  // The search starts at the reference, so a mark written ahead of it would not be found.
  EXPECT_NE(xml.find(">*</w:t>", marked), std::string::npos) << xml;
  // A number written out as text for note 2 would make this 3. The notes' own text is in another
  // part and does not count.
  EXPECT_EQ(count(xml, "<w:t"), 2u) << xml;  // "text" and the mark
}

// Corpus documents with headers, notes, comments, lists, fields and tracked changes: saved, they convert to
// the source's text and pages.
TEST_F(DocxSave, CorpusDocumentsKeepTheirText) {
  if (qz_test::corpusDir().empty() || !qz_test::haveCommand("pdftotext")) GTEST_SKIP();
  for (const char *name : {"poi--test-data_document_Headers.docx", "mammoth.js--test_test-data_footnotes.docx",
                           "mammoth.js--test_test-data_comments.docx", "poi--test-data_document_Numbering.docx",
                           "poi--test-data_document_FieldCodes.docx", "poi--test-data_document_delins.docx"}) {
    SCOPED_TRACE(name);
    const std::string source = qz_test::corpusPath(std::string("doc/") + name);
    // A document absent from this corpus is passed over, and the others are still checked.
    if (!fs::exists(source)) continue;
    const std::string target = base_ + "/" + name;
    ASSERT_EQ(loadAndSave(source, target), 0);
    // Reduces the PDF's text to words with single spaces, so a difference in line breaks alone
    // does not fail the comparison. Leading space is dropped and the form feed between pages
    // counts as space: "a \n\fb" becomes "a b".
    auto words = [](const std::string &pdf) {
      int status = 0;
      std::string out = qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status);
      std::string joined;
      for (char ch : out) {
        const bool space = ch == ' ' || ch == '\n' || ch == '\f' || ch == '\t';
        if (!space)
          joined += ch;
        else if (!joined.empty() && joined.back() != ' ')
          joined += ' ';
      }
      return joined;
    };
    // The prefixes give the two exports different names, since source and target share theirs.
    const std::string before = words(exportPdf(source, std::string("src-") + name));
    const std::string after = words(exportPdf(target, std::string("out-") + name));
    // The command's status is not looked at, so without this check two failed conversions would
    // compare as equal empty texts.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
  }
}

}  // namespace
