// Notes and comments: the notes parts into the note store (kinds, content, separators), references and note
// numbers in the text with their placeholders, reference groups and sections, links inside notes resolved in
// the notes part, the comments part into annotations, and the comment marks of the text.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/notes.h"
#include "wordml/saveback.h"

#include "edr/annotations.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/notes.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "edr/trackchanges.h"
#include "pal/ustr.h"

#include <string>
#include <vector>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::GroupList;
using wordml_test::textOf;
using wordml_test::WordmlTest;

constexpr const char *kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// The stem that rel() completes with the last segment of a type, for example "footnotes" or
// "hyperlink".
constexpr const char *kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// external adds the target mode that a web address needs; without it the target is read as the
// name of a part in the package.
std::string rel(const std::string &id, const std::string &type, const std::string &target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + type + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}
std::string rels(const std::string &inside) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inside +
         "</Relationships>";
}
// xml:space="preserve" keeps spaces at the ends of the text, so what a test passes in can be
// compared with what it reads back.
std::string run(const std::string &text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string para(const std::string &inside) { return "<w:p>" + inside + "</w:p>"; }
// The type attribute is written only when given; a note without one is a normal note. Ids may be
// negative, as the separator with id -1 below shows.
std::string footnote(int id, const std::string &inside, const char *type = nullptr) {
  return "<w:footnote w:id=\"" + std::to_string(id) + "\"" +
         (type != nullptr ? std::string(" w:type=\"") + type + "\"" : "") + ">" + inside + "</w:footnote>";
}
// attributes is pasted straight into the tag and must therefore begin with a space, as in "
// w:customMarkFollows=\"1\"". more follows the reference element but stays inside the same run.
std::string reference(int id, const std::string &attributes = "", const std::string &more = "") {
  return "<w:r><w:footnoteReference w:id=\"" + std::to_string(id) + "\"" + attributes + "/>" + more + "</w:r>";
}
// A normal note: its number, then its text.
std::string numbered(int id, const std::string &text) {
  // The number mark sits in a run of its own, apart from the text. A test for a mark and text in
  // the same run has to write its note by hand.
  return footnote(id, para("<w:r><w:footnoteRef/></w:r>" + run(text)));
}

// A package with a footnotes part and a comments part beside the main part; extra main-part relationships
// and further members as given.
std::string package(const std::string &body, const std::string &footnotes, const std::string &comments = "",
                    const std::string &mainRels = "", std::vector<std::pair<std::string, std::string>> more = {}) {
  std::string main = std::string("<w:document ") + kNamespaces + "><w:body>" + body + "</w:body></w:document>";
  // The footnotes and comments parts are present in each package, if need be without content.
  // Their ids rId90 and rId92 are taken, so relationships passed in mainRels have to use others.
  more.push_back({"word/_rels/document.xml.rels", rels(rel("rId90", "footnotes", "footnotes.xml") +
                                                       rel("rId92", "comments", "comments.xml") + mainRels)});
  more.push_back(
      {"word/footnotes.xml", std::string("<w:footnotes ") + kNamespaces + ">" + footnotes + "</w:footnotes>"});
  more.push_back({"word/comments.xml", std::string("<w:comments ") + kNamespaces + ">" + comments + "</w:comments>"});
  return docx(main, std::move(more));
}

// Characters outside ASCII become '?', one for each UTF-16 unit, so the results can be compared
// with plain literals. A null pointer gives an empty string.
std::string narrow(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; s++) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

class NotesImport : public WordmlTest {
 protected:
  void TearDown() override {
    // The lists refer to objects of the document, so they are emptied before the base class takes
    // the document down.
    groups_.clear();
    noteGroups_.clear();
    // A comment test turns this feature on in the context; switching it off here keeps that from
    // reaching the cleanup of the base class or whatever uses the context later.
    TrackChanges_enableFeature(ctx_, 0);
    WordmlTest::TearDown();
  }

  long import(const std::string &bytes) {
    // The lists still refer to the previous document when a test imports twice, so they are
    // emptied before newDocument replaces it.
    groups_.clear();
    noteGroups_.clear();
    newDocument();
    long err = importBytes(bytes);
    // The groups are collected even when the import failed; the error is kept in err and returned
    // afterwards, so the caller must check it before relying on groups_.
    groups_.collect(doc_, root_);
    return err;
  }
  long importCorpus(const char *name) {
    groups_.clear();
    noteGroups_.clear();
    newDocument();
    long err = importPath(qz_test::corpusPath(std::string("doc/") + name));
    groups_.collect(doc_, root_);
    return err;
  }

  // type is the kind in the note store, not the code from the file: 0 is a normal note, 1 a
  // separator, 2 a continuation separator and 3 a continuation notice.
  struct Note {
    int32_t id;
    int32_t type;
    std::string text;
  };
  std::vector<Note> notes(bool endnotes = false) {
    std::vector<Note> out;
    // The enumerator takes a plain function, so the lambda captures nothing and gets the result
    // list through the data pointer. Returning 0 lets the enumeration go on to the next record.
    auto collect = [](Edr_NoteRecord *r, int *, void *data) -> long {
      Note n{};
      Edr_Note_getIdFromRecord(r, &n.id);
      Edr_Note_getTypeFromRecord(r, &n.type);
      char16_t *text = nullptr;
      Edr_Note_getContentFromRecord(r, &text);
      n.text = narrow(text);
      Pal_Mem_free(text);
      static_cast<std::vector<Note> *>(data)->push_back(n);
      return 0;
    };
    if (endnotes)
      Edr_Note_endnoteEnumerate(doc_, collect, &out);
    else
      Edr_Note_footnoteEnumerate(doc_, collect, &out);
    return out;
  }
  // A note without an anchor is no error: the call returns 0 and leaves the name null, which shows
  // as "(none)". Footnotes and endnotes have separate lookups, so the caller must say which kind
  // the id belongs to.
  std::string anchor(int32_t id, bool endnote = false) {
    char16_t *name = nullptr;
    EXPECT_EQ(
        endnote ? Edr_Note_getEndnoteAnchorName(doc_, id, &name) : Edr_Note_getFootnoteAnchorName(doc_, id, &name), 0);
    std::string s = name != nullptr ? narrow(name) : "(none)";
    Pal_Mem_free(name);
    return s;
  }
  // Gives the link as text, or "(none)" for a group without one, so that a missing link is told
  // apart from a link whose text is empty.
  std::string link(Edr_Object *group) {
    Url *url = nullptr;
    EXPECT_EQ(Edr_Obj_getHyperlink(doc_, group, &url, nullptr), 0);
    if (url == nullptr) return "(none)";
    char *text = Url_toUtf8String(url, Url_Segment_All);
    std::string s = text != nullptr ? text : "?";
    Pal_Mem_free(text);
    Url_destroy(url);
    return s;
  }
  std::string name(Edr_Object *group) {
    char16_t *out = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupNameString(doc_, group, &out), 0);
    std::string s = narrow(out);
    Pal_Mem_free(out);
    return s;
  }
  // A property of the group's own style rule (the shared rule it is styled with).
  Edr_Style_Property own(Edr_Object *group, int32_t id) {
    Edr_StyleRule *rule = nullptr;
    Edr_Style_Property p{};
    EXPECT_EQ(Edr_Obj_getStyleRule(doc_, group, &rule), 0);
    // The property is copied before the rule is given back, because the found pointer leads into
    // the rule. A missing rule or property yields a zeroed value, so a test that compares two of
    // them should also check for non-zero.
    if (const Edr_Style_Property *found = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr) p = *found;
    Edr_StyleRule_destroy(rule);
    return p;
  }
  // The groups of a type inside a detached note group.
  std::vector<Edr_Object *> inNote(int32_t id, uint32_t type, bool endnote = false) {
    // Notes live in detached groups outside the root, so groups_ does not contain them; they are
    // fetched by id and collected separately.
    Edr_Object *group = endnote ? Edr_Note_getEndnoteGroupHandle(doc_, id) : Edr_Note_getFootnoteGroupHandle(doc_, id);
    if (group == nullptr) return {};
    noteGroups_.collect(doc_, group);
    // The returned pointers are the ones held by noteGroups_, so a test must be done with them
    // before it clears that list. The tests clear it before they look into another note.
    return noteGroups_.of(type);
  }
  static size_t count(const std::string &text, const std::string &piece) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count as well: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
  }

  // groups_ holds the groups below the root, filled by each import; noteGroups_ is filled on
  // demand by inNote with those of a note.
  GroupList groups_;
  GroupList noteGroups_;
};

// ---- Notes -------------------------------------------------------------------------------------------------

TEST_F(NotesImport, CorpusFootnotesAndEndnotesWithTheirReferences) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *file;
    bool endnotes;
    uint32_t referenceType;
  } const cases[] = {
      {"mammoth.js--test_test-data_footnotes.docx", false, Wordml_Group_footnoteReference},
      {"mammoth.js--test_test-data_endnotes.docx", true, Wordml_Group_endnoteReference},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(importCorpus(c.file), 0);
    std::vector<Note> found = notes(c.endnotes);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].type, 1) << "the separator";
    EXPECT_EQ(found[1].type, 2) << "the continuation separator";
    EXPECT_EQ(found[2].type, 0);
    EXPECT_EQ(found[2].text, " A tachyon walks into a bar.\r\n");
    EXPECT_EQ(found[3].text, " Fin.\r\n");
    // Each reference run sits in a reference group that links to its note and is named for the way back.
    std::vector<Edr_Object *> references = groups_.of(c.referenceType);
    ASSERT_EQ(references.size(), 2u);
    for (size_t i = 0; i < references.size(); i++) {
      // The two separators come first in the store, so the notes start at index 2 and the
      // reference at index i belongs to found[2 + i].
      int32_t id = found[2 + i].id;
      // The anchor name ties both directions together: the reference links to "#" plus the name
      // and is itself called "back_from_" plus the name, and the number mark in the note links to
      // that. A change to either prefix must be made on both sides.
      std::string a = anchor(id, c.endnotes);
      EXPECT_EQ(link(references[i]), "#" + a);
      EXPECT_EQ(name(references[i]), "back_from_" + a);
      EXPECT_EQ(textOf(doc_, references[i]), "?") << "one placeholder";
      int32_t named = 0;
      EXPECT_EQ(c.endnotes ? Edr_Obj_isEndnoteReference(doc_, references[i], &named)
                           : Edr_Obj_isFootnoteReference(doc_, references[i], &named),
                1);
      EXPECT_EQ(named, id);
      uint32_t kind = 0;
      ASSERT_EQ(Edr_Obj_getGroupManager(doc_, references[i], &kind, nullptr), 0);
      EXPECT_EQ(kind, static_cast<uint32_t>(Edr_ManagerType_NoteReference));
      // The note's number mark links back.
      std::vector<Edr_Object *> runs = inNote(id, Wordml_Group_textGroup, c.endnotes);
      ASSERT_FALSE(runs.empty());
      EXPECT_EQ(link(runs[0]), "#back_from_" + a);
      // Endnotes and footnotes use different display values for the number mark, so the kind must
      // reach the run inside the note and not only the reference in the text.
      EXPECT_EQ(own(runs[0], Edr_Style_PropertyType_Display).value,
                c.endnotes ? Edr_Style_PropertyValue_WenaxEndnoteNumber : Edr_Style_PropertyValue_WenaxFootnoteNumber);
      // The next reference looks into another note, so the groups of this one are dropped first;
      // runs[0] would otherwise not be sure to come from the right note.
      noteGroups_.clear();
    }
    EXPECT_EQ(textOf(doc_, root_).substr(0, 4), "Ouch");
  }
}

TEST_F(NotesImport, ALinkInsideANoteResolvesInTheNotesPart) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // The main part's rId1 names its custom XML; only the footnotes part's rId1 is the web address.
  ASSERT_EQ(importCorpus("mammoth.js--test_test-data_footnote-hyperlink.docx"), 0);
  std::vector<Edr_Object *> links = inNote(1, Wordml_Group_hyperlink);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(link(links[0]).rfind("http://www.example.com", 0), 0u) << link(links[0]);
  EXPECT_EQ(textOf(doc_, links[0]), "Example");
}

// Both parts define rId5 with different addresses. The link in note 2 must get the one from the
// footnotes part; a lookup that asked the main part first would return the other address without
// any error.
TEST_F(NotesImport, RelationshipsOfTheNotesPartComeBeforeTheMainPartsOfTheSameId) {
  std::string notesRels = rels(rel("rId5", "hyperlink", "http://note.example/", true));
  ASSERT_EQ(
      import(package(para(run("a") + reference(1)),
                     numbered(1, "") + footnote(2, para("<w:hyperlink r:id=\"rId5\">" + run("x") + "</w:hyperlink>")),
                     "", rel("rId5", "hyperlink", "http://main.example/", true),
                     {{"word/_rels/footnotes.xml.rels", notesRels}})),
      0);
  std::vector<Edr_Object *> links = inNote(2, Wordml_Group_hyperlink);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(link(links[0]), "http://note.example/");
}

TEST_F(NotesImport, SeparatorsDrawTheirRule) {
  // Three special notes with ids -1, 0 and 5: ids need be neither positive nor consecutive, and
  // the type attribute alone decides the kind in the store.
  const std::string notesXml =
      footnote(-1, para("<w:r><w:rPr><w:color w:val=\"FF0000\"/></w:rPr><w:separator/></w:r>"), "separator") +
      footnote(0, para("<w:r><w:continuationSeparator/></w:r>"), "continuationSeparator") +
      footnote(5, para("<w:r><w:t>notice</w:t></w:r>"), "continuationNotice");
  ASSERT_EQ(import(package(para(run("a")), notesXml)), 0);
  std::vector<Note> found = notes();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].type, 1);
  EXPECT_EQ(found[1].type, 2);
  EXPECT_EQ(found[2].type, 3);
  EXPECT_EQ(anchor(-1), "(none)") << "a note with its own mark has no anchor";

  std::vector<Edr_Object *> rule = inNote(-1, Wordml_Group_separator);
  ASSERT_EQ(rule.size(), 1u);
  Edr_StyleRule *inline_ = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, rule[0], &inline_), 0);
  ASSERT_NE(inline_, nullptr);
  // Lengths count 65536 to the inch, so 131072 is two inches and the height of 16384 a quarter of
  // an inch.
  EXPECT_EQ(Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_Width)->data.number, 131072) << "2 inches";
  EXPECT_EQ(Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_Height)->data.number, 16384);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(inline_, Edr_Style_PropertyType_WenaxPathStyle),
            Edr_Style_PropertyValue_FilledAndStroked);
  const Edr_Style_Property *colour = Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_Color);
  EXPECT_EQ(colour->data.color.r, 0xFF) << "the run's colour";
  EXPECT_EQ(Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_WenaxStrokeColor)->data.color.a, 0);
  Edr_StyleRule_destroy(inline_);
  // The group holds a path object that draws the rule; the size and colours checked above belong
  // to the group's inline style.
  Edr_Object *path = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, rule[0], &path), 0);
  EXPECT_TRUE(Edr_Obj_isPath(doc_, path));
  Edr_Obj_releaseHandle(doc_, path);
  noteGroups_.clear();

  std::vector<Edr_Object *> full = inNote(0, Wordml_Group_continuationSeparator);
  ASSERT_EQ(full.size(), 1u);
  // The variable is used again for the second separator, which is possible because the first rule
  // was given back above.
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, full[0], &inline_), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(inline_, Edr_Style_PropertyType_Display),
            Edr_Style_PropertyValue_WenaxInlineExpand);
  const Edr_Style_Property *width = Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_Width);
  // For a percentage the value field names the unit and the number holds the amount with 16
  // fraction bits: 100 << 16 is 100 percent.
  EXPECT_EQ(width->value, Edr_Style_PropertyValue_Kind_Percent);
  EXPECT_EQ(width->data.number, 100 << 16) << "the full width";
  Edr_StyleRule_destroy(inline_);
}

TEST_F(NotesImport, AReferenceInTheSecondSectionGivesItsNoteSectionOne) {
  // The sectPr in the paragraph's properties ends the first section after reference 1, so
  // reference 2 falls into the next one. Sections are counted from 0, which gives 0 for note 1 and
  // 1 for note 2.
  const std::string sectionBreak = "<w:p><w:pPr><w:sectPr/></w:pPr>" + run("first") + reference(1) + "</w:p>";
  ASSERT_EQ(import(package(sectionBreak + para(run("second") + reference(2)), numbered(1, "one") + numbered(2, "two"))),
            0);
  int32_t section = -1;
  ASSERT_EQ(Edr_Note_getFootnoteSection(doc_, 1, &section), 0);
  EXPECT_EQ(section, 0);
  ASSERT_EQ(Edr_Note_getFootnoteSection(doc_, 2, &section), 0);
  EXPECT_EQ(section, 1);
}

TEST_F(NotesImport, CustomMarksShowTheRunsOwnTextAndNoPlaceholder) {
  struct Case {
    // The cases separate two rules. The placeholder depends on the attribute being there at all:
    // even "0" suppresses it. The display depends on its value: only "1" turns the reference
    // display off and leaves the run's own "*" as the mark.
    const char *attribute;
    size_t placeholders;
    bool referenceDisplay;
  } const cases[] = {{"", 1, true}, {" w:customMarkFollows=\"1\"", 0, false}, {" w:customMarkFollows=\"0\"", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attribute);
    ASSERT_EQ(import(package(para(reference(1, c.attribute, "<w:t>*</w:t>")), numbered(1, "note"))), 0);
    EXPECT_EQ(count(dump(doc_, root_), "\\uFFFD"), c.placeholders);
    std::vector<Edr_Object *> references = groups_.of(Wordml_Group_footnoteReference);
    ASSERT_EQ(references.size(), 1u);
    Edr_Object *refRun = nullptr;
    ASSERT_EQ(Edr_Obj_getFirstChild(doc_, references[0], &refRun), 0);
    // The id of the note stays on the run in all three cases, with a custom mark too, so the run
    // can still be traced to its note.
    EXPECT_EQ(own(refRun, Edr_Style_PropertyType_WenaxFootnoteReferenceId).data.number, 1);
    EXPECT_EQ(own(refRun, Edr_Style_PropertyType_Display).value == Edr_Style_PropertyValue_WenaxFootnoteReference,
              c.referenceDisplay);
    // Only a mark that follows is saved back as one.
    void *data = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivData(doc_, refRun, &data), 0);
    const auto *saved = static_cast<const Wordml_Run *>(data);
    EXPECT_EQ(saved != nullptr && (saved->runFlags & Wordml_Run_CustomMarkFollows) != 0, !c.referenceDisplay);
    Edr_Obj_releaseHandle(doc_, refRun);
  }
}

// With no other formatting present, the rule must still be made and attached: the note id and the
// display value are stored in it, and a run skipped for having no properties would lose both.
TEST_F(NotesImport, AReferenceWithoutFormattingKeepsItsNoteMarks) {
  // No styles part and no run properties: the run's rule holds nothing but the marks.
  ASSERT_EQ(import(package(para(reference(1)), numbered(1, "note"))), 0);
  std::vector<Edr_Object *> references = groups_.of(Wordml_Group_footnoteReference);
  ASSERT_EQ(references.size(), 1u);
  Edr_Object *refRun = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, references[0], &refRun), 0);
  EXPECT_EQ(own(refRun, Edr_Style_PropertyType_WenaxFootnoteReferenceId).data.number, 1);
  EXPECT_EQ(own(refRun, Edr_Style_PropertyType_Display).value, Edr_Style_PropertyValue_WenaxFootnoteReference);
  Edr_Obj_releaseHandle(doc_, refRun);
  std::vector<Edr_Object *> runs = inNote(1, Wordml_Group_textGroup);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(own(runs[0], Edr_Style_PropertyType_Display).value, Edr_Style_PropertyValue_WenaxFootnoteNumber);
}

TEST_F(NotesImport, TextAfterTheNumberMarkInItsRunGoesOnInARunOfItsOwn) {
  // The mark's run shows only the number; the text it also holds must not be replaced by it.
  const std::string note =
      footnote(1, para("<w:r><w:rPr><w:b/></w:rPr><w:footnoteRef/><w:t xml:space=\"preserve\"> note</w:t></w:r>"));
  // The note has one run in the file but must give three groups, because a run shown as the note's
  // number can't show text of its own as well.
  ASSERT_EQ(import(package(para(reference(1)), note)), 0);
  // The mark, the text, and the paragraph's mark.
  std::vector<Edr_Object *> runs = inNote(1, Wordml_Group_textGroup);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(own(runs[0], Edr_Style_PropertyType_Display).value, Edr_Style_PropertyValue_WenaxFootnoteNumber);
  EXPECT_EQ(textOf(doc_, runs[0]), "?") << "the placeholder alone";
  EXPECT_EQ(textOf(doc_, runs[1]), " note");
  EXPECT_NE(own(runs[1], Edr_Style_PropertyType_Display).value, Edr_Style_PropertyValue_WenaxFootnoteNumber);
  EXPECT_EQ(own(runs[1], Edr_Style_PropertyType_FontWeight).value, own(runs[0], Edr_Style_PropertyType_FontWeight).value);
  // The comparison above would also hold if both runs lacked the weight, as own() then returns
  // zeros; this line makes sure that the bold setting is really there.
  EXPECT_NE(own(runs[1], Edr_Style_PropertyType_FontWeight).value, 0) << "the run's own properties carry on";
}

TEST_F(NotesImport, AReferenceToANoteThePartLacksImportsWithoutAReferenceGroup) {
  // Note 7 is not in the part, which holds only note 1. The import still succeeds, but there is
  // nothing to link to, so no reference group is made around the run.
  ASSERT_EQ(import(package(para(run("a") + reference(7)), numbered(1, "one"))), 0);
  EXPECT_TRUE(groups_.of(Wordml_Group_footnoteReference).empty());
  EXPECT_EQ(count(dump(doc_, root_), "\\uFFFD"), 1u) << "the placeholder stays";
}

// The id is required on both sides. The first import lacks it on the note itself, the second on
// the reference in the text, and both end with the same error.
TEST_F(NotesImport, NotesAndReferencesWithoutAnIdEndTheImport) {
  EXPECT_EQ(import(package(para(run("a")), "<w:footnote>" + para(run("x")) + "</w:footnote>")), Wordml_Err_Misplaced);
  EXPECT_EQ(import(package(para("<w:r><w:footnoteReference/></w:r>"), numbered(1, "x"))), Wordml_Err_Misplaced);
}

TEST(NoteKinds, TheStoreKindOfEachNoteType) {
  // continuationNotice 0, continuationSeparator 1, separator 2, normal 3, anything else 4.
  const int32_t expected[] = {3, 2, 1, 0, 0};
  for (int32_t code = 0; code <= 4; code++) EXPECT_EQ(Wordml_noteKind(code), expected[code]) << code;
}

// ---- Comments ----------------------------------------------------------------------------------------------

class CommentsImport : public NotesImport {
 protected:
  struct Comment {
    int32_t id;
    std::string author;
    std::string text;
    // The colour packed into one number with red in the top byte and alpha in the lowest, the form
    // that paleOf builds for the comparison.
    uint32_t fill;
    int32_t authorId;
  };
  std::vector<Comment> comments() {
    std::vector<Comment> out;
    auto collect = [](Edr_AnnotationRecord *r, int *, void *data) -> long {
      Comment c{};
      c.id = Edr_getAnnotationIdx(r);
      static_cast<std::vector<Comment> *>(data)->push_back(c);
      return 0;
    };
    // The enumeration only gathers the ids. The details are read in a second pass by id, after the
    // enumeration has ended.
    Edr_Annotation_enumerate(doc_, collect, &out);
    for (Comment &c : out) {
      char *text = nullptr;
      EXPECT_EQ(Edr_Annotation_getAuthor(doc_, c.id, &text), 0);
      c.author = text != nullptr ? text : "";
      Pal_Mem_free(text);
      // Reset because the pointer was just freed; if the next call failed without setting it, the
      // old address would be read and freed a second time.
      text = nullptr;
      EXPECT_EQ(Edr_Annotation_getRawContent(doc_, c.id, &text), 0);
      c.text = text != nullptr ? text : "";
      Pal_Mem_free(text);
      EXPECT_EQ(Edr_Annotation_getFillColour(doc_, c.id, &c.fill), 0);
      EXPECT_EQ(Edr_Annotation_getAuthorId(doc_, c.id, &c.authorId), 0);
    }
    return out;
  }
  static uint32_t paleOf(int32_t author) {
    Edr_Style_Color c{};
    TrackChanges_getAuthorColor(author, 1, &c);
    // Packs the bytes as red, green, blue, alpha: 0x12, 0x34, 0x56 and 0x78 become 0x12345678. The
    // casts come before the shifts, since a byte shifted by 24 as a signed int could overflow.
    return static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 | static_cast<uint32_t>(c.b) << 8 | c.a;
  }
  // The comment marks of the text: property, number and the type of the group holding the mark.
  struct Mark {
    int32_t property;
    int32_t number;
    uint32_t holder;
  };
  std::vector<Mark> marks() {
    std::vector<Mark> out;
    // Marks are style objects among the children of a group, not groups themselves, so the
    // children of each collected group are searched for the three comment properties.
    for (Edr_Object *g : groupsBelowRoot()) {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc_, g, &type);
      Edr_Object *child = nullptr;
      Edr_Obj_getFirstChild(doc_, g, &child);
      while (child != nullptr) {
        if (Edr_Obj_isStyle(doc_, child)) {
          Edr_Style_Property p{};
          Edr_Obj_getStyleProperty(doc_, child, &p);
          if (p.id == Edr_Style_PropertyType_WenaxCommentRangeStart ||
              p.id == Edr_Style_PropertyType_WenaxCommentRangeEnd ||
              p.id == Edr_Style_PropertyType_WenaxCommentReference)
            out.push_back({p.id, p.data.number, type});
        }
        Edr_Object *next = nullptr;
        Edr_Obj_getNextSibling(doc_, child, &next);
        Edr_Obj_releaseHandle(doc_, child);
        child = next;
      }
    }
    return out;
  }
  std::vector<Edr_Object *> groupsBelowRoot() {
    std::vector<Edr_Object *> all;
    // The groups come out by type number, not by their place in the text, and marks() inherits
    // that order: those held by paragraphs precede those held by text groups, and only within one
    // type does the collected order count. Types above Wordml_Group_textGroup are not visited.
    for (uint32_t type = 0; type <= Wordml_Group_textGroup; type++)
      for (Edr_Object *g : groups_.of(type)) all.push_back(g);
    return all;
  }
};

TEST_F(CommentsImport, CorpusCommentsBecomeAnnotationsOfTheirAuthors) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(importCorpus("mammoth.js--test_test-data_comments.docx"), 0);
  std::vector<Comment> found = comments();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, 0);
  EXPECT_EQ(found[1].id, 2);
  EXPECT_EQ(found[0].text, "A tachyon walks into a bar.");
  EXPECT_EQ(found[1].text, "Fin.");
  for (const Comment &c : found) {
    EXPECT_EQ(c.author, "Michael Williamson");
    // The fill is compared with the colour worked out from the author's id, so the test does not
    // depend on which id the author received.
    EXPECT_EQ(c.fill, paleOf(c.authorId)) << "the author's pale colour";
  }
  EXPECT_EQ(found[0].fill, found[1].fill) << "one author's comments share a colour";
  int32_t position[2] = {}, extent[2] = {};
  int hasExtent = 0;
  ASSERT_EQ(Edr_Annotation_getPopupLimits(doc_, 0, position, extent, &hasExtent), 0);
  EXPECT_EQ(position[0], 20);
  EXPECT_EQ(position[1], 10);
  char *when = nullptr;
  ASSERT_EQ(Edr_Annotation_getTimestamp(doc_, 0, &when), 0);
  EXPECT_STREQ(when, "03/07/2016 15:10:00");
  Pal_Mem_free(when);
  // The comment store is filled although the feature is off; only the marks in the text depend on
  // it.
  EXPECT_TRUE(marks().empty()) << "tracked changes are off";

  ASSERT_EQ(importCorpus("python-docx--features_steps_test_files_comments-rich-para.docx"), 0);
  found = comments();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].id, 0);
  EXPECT_EQ(found[0].text, "Text with hyperlink https://google.com embedded.");
}

TEST_F(CommentsImport, AuthorsAndDatesThatAreMissingOrRefusedStillImport) {
  // The three comments cover a missing author, a date without a time, and a time with a fraction
  // and zone. None of them may stop the import, and different authors must still get different ids
  // and colours.
  const std::string xml = "<w:comment w:id=\"1\">" + para(run("no author")) + "</w:comment>" +
                          "<w:comment w:id=\"2\" w:author=\"Ada\" w:date=\"2016-07-03\">" + para(run("date only")) +
                          "</w:comment>" +
                          "<w:comment w:id=\"3\" w:author=\"Bob\" w:date=\"2016-07-03T15:10:00.25Z\">" +
                          para(run("one")) + para(run("two")) + "</w:comment>";
  ASSERT_EQ(import(package(para(run("a")), "", xml)), 0);
  std::vector<Comment> found = comments();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].author, "Ada");
  EXPECT_EQ(found[2].text, "onetwo") << "paragraphs join without a break";
  EXPECT_NE(found[1].authorId, found[2].authorId);
  EXPECT_NE(found[1].fill, found[2].fill);
  // A comment needs its id.
  EXPECT_EQ(import(package(para(run("a")), "", "<w:comment w:author=\"x\">" + para(run("y")) + "</w:comment>")),
            Wordml_Err_Misplaced);
}

TEST_F(CommentsImport, MarksAreMadeOnlyWhereTrackedChangesAreShown) {
  // The last reference names comment 9, which the comments part below does not contain.
  const std::string body = "<w:p><w:commentRangeStart w:id=\"0\"/>" + run("Ouch") +
                           "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" +
                           "<w:r><w:commentReference w:id=\"9\"/></w:r></w:p>";
  const std::string xml = "<w:comment w:id=\"0\" w:author=\"A\">" + para(run("remark")) + "</w:comment>";
  ASSERT_EQ(import(package(body, "", xml)), 0);
  EXPECT_TRUE(marks().empty());
  int on = 1;
  ASSERT_EQ(Edr_Annotation_getInline(doc_, 0, &on), 0);
  EXPECT_EQ(on, 0);

  // The switch is set before the import, because the marks are made while the text is read; the
  // same package is imported again to show the difference.
  TrackChanges_enableFeature(ctx_, 1);
  ASSERT_EQ(import(package(body, "", xml)), 0);
  std::vector<Mark> found = marks();
  // Four marks: the start and end of the range, and the two references. The paragraph's come first
  // because of the order in which marks() visits the groups, so the indexes below rely on that
  // order.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].property, Edr_Style_PropertyType_WenaxCommentRangeStart);
  EXPECT_EQ(found[0].holder, static_cast<uint32_t>(Wordml_Group_paragraph));
  EXPECT_EQ(found[1].property, Edr_Style_PropertyType_WenaxCommentRangeEnd);
  EXPECT_EQ(found[2].property, Edr_Style_PropertyType_WenaxCommentReference);
  EXPECT_EQ(found[2].holder, static_cast<uint32_t>(Wordml_Group_textGroup));
  for (int i = 0; i < 3; i++) EXPECT_EQ(found[i].number, 0);
  EXPECT_EQ(found[3].number, 9) << "a reference to a comment the part lacks keeps its mark";
  ASSERT_EQ(Edr_Annotation_getInline(doc_, 0, &on), 0);
  EXPECT_EQ(on, 1);
  // The indicator follows the mark in the reference's run.
  Edr_Object *indicator = nullptr;
  ASSERT_EQ(Edr_Annotation_getIndicator(doc_, 0, &indicator), 0);
  Edr_Object *holder = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, indicator, &holder), 0);
  ASSERT_NE(holder, nullptr);
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc_, holder, &type);
  EXPECT_EQ(type, static_cast<uint32_t>(Wordml_Group_textGroup));
  Edr_Object *last = nullptr;
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, holder, &last), 0);
  // Being the run's last child puts the indicator behind the mark. The check compares handles
  // directly, so it relies on two lookups of one object returning the same handle; each lookup is
  // still released separately below.
  EXPECT_EQ(last, indicator);
  Edr_Obj_releaseHandle(doc_, last);
  Edr_Obj_releaseHandle(doc_, holder);
  Edr_Obj_releaseHandle(doc_, indicator);
}

}  // namespace
