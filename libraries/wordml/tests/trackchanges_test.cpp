// Tracked changes in the model: insertions, deletions and moves with the feature off and on, paragraph-mark
// and row insertions, property changes wrapping their paragraph or run, the author and change id of every
// change group, how they look once shown, misplaced and broken changes, and the corpus files that have them.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/trackchanges.h"

#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/trackchanges.h"
#include "pal/time.h"

#include <vector>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

std::string body(const std::string &inside) {
  return std::string("<w:document ") + kWordNs + "><w:body>" + inside + "</w:body></w:document>";
}

std::string run(const std::string &text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; }

// dump() prints a group as its type number, so the expected trees are pieced together from the
// same enum values turned into strings.
const std::string P = std::to_string(Wordml_Group_paragraph);
const std::string R = std::to_string(Wordml_Group_textGroup);
const std::string S = std::to_string(Wordml_Group_section);
const std::string INS = std::to_string(Wordml_Group_ins);
const std::string DEL = std::to_string(Wordml_Group_del);
// An imported paragraph ends in a run of its own that holds U+2029. The backslash is escaped
// because dump() writes characters outside 0x20 to 0x7E as plain text, here a backslash, a u and
// four digits.
const std::string MARK = R + "[\"\\u2029\"]";

// The 8 is the type number that dump() prints for the root. One paragraph in the section therefore
// reads 8[S[P[...]]], and the paragraphs of a longer body are separated by single spaces.
std::string tree(const std::string &section) { return "8[" + S + "[" + section + "]]"; }

// Handles collected from the last import stay claimed in groups_ until the next import or the end
// of the test. Pointers from of() are borrowed from that list, so a test must not use them after
// another import() or a drop().
class TrackedChanges : public WordmlTest {
 protected:
  void TearDown() override {
    // The claimed handles must go back before the base class takes the fixture down, since
    // releasing them needs the document.
    drop();
    WordmlTest::TearDown();
  }

  // Imports a body into a new document, made after the feature was set as the test wants it.
  std::string import(const std::string &inside, bool shown, long *err = nullptr) {
    // Releases the handles of the previous import first: they belong to the document that
    // newDocument() is about to replace.
    drop();
    TrackChanges_enableFeature(ctx_, shown ? 1 : 0);
    newDocument();
    long e = importBytes(docx(body(inside)));
    // A caller that passes err judges the code itself; without it a failed import fails the test.
    // Either way the groups are collected and dumped, so after a failure the result shows what was
    // built until then.
    if (err != nullptr)
      *err = e;
    else
      EXPECT_EQ(e, 0) << inside;
    collect(root_);
    return dump(doc_, root_);
  }

  void collect(Edr_Object *object) { groups_.collect(doc_, object); }
  void drop() { groups_.clear(); }
  std::vector<Edr_Object *> of(uint32_t type) { return groups_.of(type); }

  // Answers 0 when the object has no parent. The parent comes as a claimed handle and is released
  // once its type has been read.
  uint32_t parentType(Edr_Object *object) {
    Edr_Object *parent = nullptr;
    Edr_Obj_getParent(doc_, object, &parent);
    uint32_t type = 0;
    if (parent != nullptr) Edr_Obj_getGroupType(doc_, parent, &type);
    if (parent != nullptr) Edr_Obj_releaseHandle(doc_, parent);
    return type;
  }

  // Reads only the rule set on the group itself, not inherited values. A missing property gives
  // -99, which keeps it apart from a real 0 such as the id of a change without one.
  int32_t inlineNumber(Edr_Object *group, int32_t id) { return wordml_test::inlineNumber(doc_, group, id); }

  // A value of the group's computed style, computed down from the root as layout does.
  struct Computed {
    uint16_t value = 0;
    uint32_t rgba = 0;
  };
  // Collects the ancestors, makes one style context per object from the root down, each with the
  // one above as its parent, and asks the last for the property. Inherited values therefore count,
  // unlike with inlineNumber().
  Computed computed(Edr_Object *group, int32_t id) {
    std::vector<Edr_Object *> chain;
    for (Edr_Object *at = group; at != nullptr;) {
      chain.insert(chain.begin(), at);
      Edr_Object *parent = nullptr;
      Edr_Obj_getParent(doc_, at, &parent);
      if (parent != nullptr) Edr_Obj_releaseHandle(doc_, parent);
      at = parent;
    }
    int changed = 0;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
    std::vector<Edr_Style_Context *> contexts;
    Edr_Style_Context *parent = nullptr;
    for (Edr_Object *o : chain) {
      Edr_Style_Context *c = nullptr;
      EXPECT_EQ(Edr_Style_Context_create(doc_, &c, parent, o), 0);
      contexts.push_back(c);
      parent = c;
    }
    Computed out;
    Edr_Style_Property p;
    // The return value is the kind or keyword of the property and p receives its data, so p means
    // something only for kinds that carry data, such as a colour.
    if (parent != nullptr) out.value = Edr_Style_getProperty(parent, id, nullptr, p.data.bytes);
    if (out.value == Edr_Style_PropertyValue_Kind_Color) out.rgba = Edr_Style_Color_getRgba(&p.data.color);
    // Each context was created from the one before it, so they are destroyed in reverse, children
    // before parents.
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) Edr_Style_Context_destroy(*it);
    Edr_StyleSheets_unlock(doc_);
    return out;
  }
  std::string textOf(Edr_Object *object) { return wordml_test::textOf(doc_, object); }
  uint16_t decoration(Edr_Object *group) { return computed(group, Edr_Style_PropertyType_TextDecoration).value; }

  wordml_test::GroupList groups_;
};

// With the feature off an insertion adds no group of its own, so its runs stand directly in the
// paragraph, while a deletion or a move away keeps its group. The nested case shows both at once:
// moveFrom around ins yields a single DEL around the run.
TEST_F(TrackedChanges, NotShownInsertionsAreTextAndDeletionsStruckThrough) {
  struct {
    const char *what;
    std::string xml;
    std::string tree;
    std::vector<bool> struck;  // per run, in document order
  } const cases[] = {
      {"an insertion's runs join the paragraph",
       "<w:p>" + run("a") + "<w:ins w:id=\"1\" w:author=\"x\">" + run("new") + "</w:ins></w:p>",
       tree(P + "[" + R + "[\"a\"] " + R + "[\"new\"] " + MARK + "]"),
       {false, false}},
      {"a deletion keeps its runs in a deletion group",
       "<w:p><w:del w:id=\"2\" w:author=\"x\"><w:r><w:delText>old</w:delText></w:r></w:del></w:p>",
       tree(P + "[" + DEL + "[" + R + "[\"old\"]] " + MARK + "]"),
       {true}},
      {"what moved away is deleted, also inside an insertion",
       "<w:p><w:moveFrom w:id=\"3\" w:author=\"x\"><w:ins w:id=\"4\" w:author=\"x\">" + run("b") +
           "</w:ins></w:moveFrom></w:p>",
       tree(P + "[" + DEL + "[" + R + "[\"b\"]] " + MARK + "]"),
       {true}},
      {"what moved here is text, a deletion inside it struck",
       "<w:p><w:moveTo w:id=\"5\" w:author=\"x\">" + run("c") +
           "<w:del w:id=\"6\" w:author=\"x\"><w:r><w:delText>.</w:delText></w:r></w:del></w:moveTo></w:p>",
       tree(P + "[" + R + "[\"c\"] " + DEL + "[" + R + "[\".\"]] " + MARK + "]"),
       {false, true}},
      {"an inserted paragraph mark changes nothing",
       "<w:p><w:pPr><w:rPr><w:ins w:id=\"7\" w:author=\"x\"/></w:rPr></w:pPr>" + run("d") + "</w:p>",
       tree(P + "[" + R + "[\"d\"] " + MARK + "]"),
       {false}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(import(c.xml, false), c.tree);
    std::vector<Edr_Object *> runs = of(Wordml_Group_textGroup);
    // The check also guards the loop below, which indexes runs by the positions in struck: two
    // entries need at least three runs, the third being the mark's.
    ASSERT_GE(runs.size(), c.struck.size() + 1);  // the mark's run comes last
    for (size_t i = 0; i < c.struck.size(); i++)
      EXPECT_EQ(decoration(runs[i]) == Edr_Style_PropertyValue_LineThrough, c.struck[i]) << i;
  }
}

// With the feature on, insertions get INS groups, and changes to a whole paragraph or run become
// wrappers above it. For an inserted mark this gives insParagraph[P[...]], while a deleted mark
// adds nothing and an insertion without content leaves no empty group behind.
TEST_F(TrackedChanges, ShownChangesWrapWhatTheyChanged) {
  struct {
    const char *what;
    std::string xml;
    std::string tree;
  } const cases[] = {
      {"an insertion group in the paragraph",
       "<w:p>" + run("a") + "<w:ins w:id=\"1\" w:author=\"x\">" + run("new") + "</w:ins></w:p>",
       tree(P + "[" + R + "[\"a\"] " + INS + "[" + R + "[\"new\"]] " + MARK + "]")},
      {"a move here is an insertion, a move away a deletion",
       "<w:p><w:moveFrom w:id=\"2\" w:author=\"x\">" + run("b") + "</w:moveFrom><w:moveTo w:id=\"3\" w:author=\"x\">" +
           run("c") + "</w:moveTo></w:p>",
       tree(P + "[" + DEL + "[" + R + "[\"b\"]] " + INS + "[" + R + "[\"c\"]] " + MARK + "]")},
      {"an empty insertion leaves nothing", "<w:p><w:ins w:id=\"4\" w:author=\"x\"/>" + run("d") + "</w:p>",
       tree(P + "[" + R + "[\"d\"] " + MARK + "]")},
      {"an inserted paragraph mark wraps its paragraph",
       "<w:p><w:pPr><w:rPr><w:ins w:id=\"5\" w:author=\"x\"/></w:rPr></w:pPr>" + run("e") + "</w:p>",
       tree(std::to_string(Wordml_Group_insParagraph) + "[" + P + "[" + R + "[\"e\"] " + MARK + "]]")},
      {"a deleted paragraph mark leaves the paragraph as it is",
       "<w:p><w:pPr><w:rPr><w:del w:id=\"6\" w:author=\"x\"/></w:rPr></w:pPr>" + run("f") + "</w:p>",
       tree(P + "[" + R + "[\"f\"] " + MARK + "]")},
      {"an old paragraph wraps the new one",
       "<w:p><w:pPr><w:pPrChange w:id=\"7\" w:author=\"x\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:pPrChange>"
       "</w:pPr>" +
           run("g") + "</w:p>",
       tree(std::to_string(Wordml_Group_paragraphPrChange) + "[" + P + "[" + R + "[\"g\"] " + MARK + "]]")},
      {"an old run wraps the new one",
       "<w:p><w:r><w:rPr><w:rPrChange w:id=\"8\" w:author=\"x\"><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr>"
       "<w:t>h</w:t></w:r></w:p>",
       tree(P + "[" + std::to_string(Wordml_Group_runPrChange) + "[" + R + "[\"h\"]] " + MARK + "]")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(import(c.xml, true), c.tree);
  }
}

// A w:ins in the row's properties marks the row as a whole, so the expected wrapper stands
// directly above the row and not inside the cell.
TEST_F(TrackedChanges, AnInsertedRowWrapsTheRow) {
  import(
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"1000\"/></w:tblGrid><w:tr><w:trPr><w:ins w:id=\"1\" w:author=\"x\"/>"
      "</w:trPr><w:tc><w:p>" +
          run("cell") + "</w:p></w:tc></w:tr></w:tbl>",
      true);
  ASSERT_EQ(of(Wordml_Group_tableRow).size(), 1u);
  EXPECT_EQ(parentType(of(Wordml_Group_tableRow)[0]), Wordml_Group_insTableRow);
  ASSERT_EQ(of(Wordml_Group_insTableRow).size(), 1u);
  EXPECT_EQ(computed(of(Wordml_Group_insTableRow)[0], Edr_Style_PropertyType_Display).value,
            Edr_Style_PropertyValue_InsertTableRow);
}

// A wrapper keeps the old value of what its paragraph or run sets again; an old property the change took
// away must not show through the present formatting.
TEST_F(TrackedChanges, PropertyChangesStyleTheirWrapperWithTheOldProperties) {
  // The same old alignment goes into both paragraphs. The first sets its own alignment to center,
  // the second sets none, which is the difference the checks below rest on.
  const std::string oldRight =
      "<w:pPrChange w:id=\"1\" w:author=\"x\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:pPrChange>";
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    import("<w:p><w:pPr><w:jc w:val=\"center\"/>" + oldRight +
               "</w:pPr><w:r><w:rPr><w:i/><w:color "
               "w:val=\"0000FF\"/><w:rPrChange w:id=\"2\" w:author=\"x\"><w:rPr><w:b/><w:color w:val=\"FF0000\"/>"
               "</w:rPr></w:rPrChange></w:rPr><w:t>x</w:t></w:r></w:p><w:p><w:pPr>" +
               oldRight + "</w:pPr>" + run("y") + "</w:p>",
           shown);
    std::vector<Edr_Object *> changes = of(Wordml_Group_paragraphPrChange);
    std::vector<Edr_Object *> paragraphs = of(Wordml_Group_paragraph);
    ASSERT_EQ(changes.size(), 2u);
    ASSERT_EQ(paragraphs.size(), 2u);
    ASSERT_EQ(of(Wordml_Group_runPrChange).size(), 1u);
    EXPECT_EQ(computed(changes[0], Edr_Style_PropertyType_TextAlign).value, Edr_Style_PropertyValue_Right);
    EXPECT_EQ(computed(paragraphs[0], Edr_Style_PropertyType_TextAlign).value, Edr_Style_PropertyValue_Center);
    // The second paragraph sets no alignment and would inherit right if its wrapper still carried
    // it. The first wrapper may keep right, because its paragraph's center overrides it.
    EXPECT_NE(computed(paragraphs[1], Edr_Style_PropertyType_TextAlign).value, Edr_Style_PropertyValue_Right);
    Edr_Object *old = of(Wordml_Group_runPrChange)[0];
    Edr_Object *current = of(Wordml_Group_textGroup)[0];
    // The values are packed with red in the top byte and alpha in the lowest, so FF0000 reads
    // 0xFF0000FF and 0000FF reads 0x0000FFFF.
    EXPECT_EQ(computed(old, Edr_Style_PropertyType_Color).rgba, 0xFF0000FFu);
    EXPECT_EQ(computed(current, Edr_Style_PropertyType_Color).rgba, 0x0000FFFFu);
    EXPECT_EQ(computed(current, Edr_Style_PropertyType_FontStyle).value, Edr_Style_PropertyValue_Italic);
    // Bold was only in the old properties. The run sets no weight of its own, so a wrapper that
    // kept 700 would hand it down.
    EXPECT_NE(computed(current, Edr_Style_PropertyType_FontWeight).value, Edr_Style_PropertyValue_700);
  }
}

TEST_F(TrackedChanges, EveryChangeGroupNamesItsAuthorAndChange) {
  // Three deletions: alice with id 17, bob with no id, alice again with id 3. Deletions keep their
  // groups in both modes, so the same three can be read from the model each time.
  const std::string xml = "<w:p><w:del w:id=\"17\" w:author=\"alice\">" + run("a") +
                          "</w:del><w:del w:author=\"bob\">" + run("b") +
                          "</w:del><w:del w:id=\"3\" "
                          "w:author=\"alice\">" +
                          run("c") + "</w:del></w:p>";
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    import(xml, shown);
    std::vector<Edr_Object *> dels = of(Wordml_Group_del);
    ASSERT_EQ(dels.size(), 3u);
    // Author numbers are above 0 and follow the name, so the first and third deletion must agree
    // while the second differs.
    int32_t alice = inlineNumber(dels[0], Edr_Style_PropertyType_WenaxAuthorId);
    int32_t bob = inlineNumber(dels[1], Edr_Style_PropertyType_WenaxAuthorId);
    EXPECT_GT(alice, 0);
    EXPECT_GT(bob, 0);
    EXPECT_NE(alice, bob);
    EXPECT_EQ(inlineNumber(dels[2], Edr_Style_PropertyType_WenaxAuthorId), alice);
    char *name = TrackChanges_getAuthorName(ctx_, bob);
    EXPECT_STREQ(name, "bob");
    Pal_Mem_free(name);
    // Not shown, a change keeps its own id (0 without one); shown, changes are numbered from 1.
    std::vector<int32_t> ids = shown ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{17, 0, 3};
    // Once shown, 17 becomes 1 and the missing id becomes 2; the third change has 3 both ways.
    for (size_t i = 0; i < dels.size(); i++)
      EXPECT_EQ(inlineNumber(dels[i], Edr_Style_PropertyType_WenaxChangeId), ids[i]) << i;
  }
}

TEST_F(TrackedChanges, ShownChangesTakeTheirAuthorsColour) {
  import("<w:p><w:ins w:id=\"1\" w:author=\"first\">" + run("new") + "</w:ins><w:del w:id=\"2\" w:author=\"first\">" +
             run("old") + "</w:del>" + run("same") + "</w:p>",
         true);
  ASSERT_TRUE(Edr_getTrackedRevisionsState(doc_));
  std::vector<Edr_Object *> runs = of(Wordml_Group_textGroup);
  // Four runs: new, old, same and the paragraph mark's.
  ASSERT_EQ(runs.size(), 4u);
  // Insertion and deletion have the same author, so the number read from the insertion gives the
  // colour expected of both.
  int32_t author = inlineNumber(of(Wordml_Group_ins)[0], Edr_Style_PropertyType_WenaxAuthorId);
  Edr_Style_Color colour{};
  TrackChanges_getAuthorColor(author, 0, &colour);
  uint32_t expected = Edr_Style_Color_getRgba(&colour);
  EXPECT_EQ(computed(runs[0], Edr_Style_PropertyType_Color).rgba, expected);
  EXPECT_EQ(computed(runs[0], Edr_Style_PropertyType_WenaxUnderlineType).value, Edr_Style_PropertyValue_Underline);
  EXPECT_EQ(computed(runs[1], Edr_Style_PropertyType_Color).rgba, expected);
  EXPECT_EQ(decoration(runs[1]), Edr_Style_PropertyValue_LineThrough);
  EXPECT_NE(computed(runs[2], Edr_Style_PropertyType_Color).rgba, expected);
  EXPECT_NE(decoration(runs[2]), Edr_Style_PropertyValue_LineThrough);
}

TEST_F(TrackedChanges, MisplacedAndBrokenChangesFailThePart) {
  // Cases that differ in one thing show the rules: the same w:ins in w:sdt fails only with the
  // feature off, and of two dates with a point after the seconds only the one with digits behind
  // it is accepted. A bad date fails the import in both modes.
  struct {
    const char *what;
    std::string xml;
    bool shown;
    long err;
  } const cases[] = {
      {"an insertion in a content control's properties while not shown",
       "<w:sdt><w:ins w:id=\"1\" w:author=\"x\"/></w:sdt><w:p/>", false, Wordml_Err_Misplaced},
      {"the same insertion once shown", "<w:sdt><w:ins w:id=\"1\" w:author=\"x\"/></w:sdt><w:p/>", true, 0},
      {"a date that is no date",
       "<w:p><w:del w:id=\"1\" w:author=\"x\" w:date=\"yesterday\">" + run("x") + "</w:del></w:p>", false,
       kTimeErrorBadDate},
      {"a date with an offset is a date",
       "<w:p><w:del w:id=\"1\" w:author=\"x\" w:date=\"2009-07-24T15:05:00+02:00\">" + run("x") + "</w:del></w:p>",
       true, 0},
      {"a date with a fraction of a second is a date",
       "<w:p><w:del w:id=\"1\" w:author=\"x\" w:date=\"2021-03-04T10:20:30.25Z\">" + run("x") + "</w:del></w:p>", true,
       0},
      {"a fraction with no digits is no date",
       "<w:p><w:del w:id=\"1\" w:author=\"x\" w:date=\"2021-03-04T10:20:30.Z\">" + run("x") + "</w:del></w:p>", true,
       kTimeErrorBadDate},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    long err = -1;
    import(c.xml, c.shown, &err);
    EXPECT_EQ(err, c.err);
  }
}

// The corpus documents with tracked changes import whole either way; inserted and deleted text are both in
// the model, the deleted text inside deletion groups and, once shown, the inserted text inside insertions.
TEST_F(TrackedChanges, CorpusDocumentsWithChanges) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct {
    const char *file;
    const char *inserted;  // NULL: the file inserts no text of its own
    const char *deleted;
  } const files[] = {
      {"doc/poi--test-data_document_delins.docx", "Apache Tika 0.3 has been released", "tilaka"},
      {"doc/poi--test-data_document_Tika-792.docx", nullptr, "b"},
      {"doc/poi--test-data_document_58067.docx", nullptr, "This is another Test."},
  };
  for (const auto &f : files) {
    for (bool shown : {false, true}) {
      SCOPED_TRACE(std::string(f.file) + (shown ? " shown" : " not shown"));
      // The steps of import() are repeated here because that takes a body built in the test, not a
      // path. The order matters in the same way: handles back, feature set, then the new document.
      drop();
      TrackChanges_enableFeature(ctx_, shown ? 1 : 0);
      newDocument();
      ASSERT_EQ(importPath(qz_test::corpusPath(f.file)), 0);
      collect(root_);
      std::string deleted, inserted;
      // The separator keeps the text of neighbouring groups from running together, so the text
      // searched for has to lie within a single group.
      for (Edr_Object *g : of(Wordml_Group_del)) deleted += textOf(g) + "|";
      for (Edr_Object *g : of(Wordml_Group_ins)) inserted += textOf(g) + "|";
      EXPECT_NE(deleted.find(f.deleted), std::string::npos) << deleted;
      if (f.inserted != nullptr) {
        EXPECT_NE(textOf(root_).find(f.inserted), std::string::npos);
        // Compares two truths: the text must be inside insertion groups when shown and must not be
        // otherwise, although the line above finds it in the document both times.
        EXPECT_EQ(inserted.find(f.inserted) != std::string::npos, shown) << inserted;
      }
      if (!shown) {
        EXPECT_TRUE(of(Wordml_Group_ins).empty());
      }
    }
  }
}

}  // namespace

namespace {

// Bookmarks stand inside moves as they do inside insertions and deletions: the move imports with its mark.
TEST_F(TrackedChanges, BookmarksInsideMovesAreKept) {
  for (const char *move : {"moveFrom", "moveTo"})
    for (bool shown : {false, true}) {
      SCOPED_TRACE(std::string(move) + (shown ? " shown" : " not shown"));
      const std::string inside = std::string("<w:p><w:") + move + " w:id=\"1\" w:author=\"x\">" +
                                 "<w:bookmarkStart w:id=\"5\" w:name=\"m\"/>" + run("a") +
                                 "<w:bookmarkEnd w:id=\"5\"/></w:" + move + "></w:p>";
      long err = -1;
      const std::string tree = import(inside, shown, &err);
      EXPECT_EQ(err, 0);
      // The run's text must be found whichever group holds it, so one check serves both moves and
      // both modes without an exact tree.
      EXPECT_NE(tree.find("\"a\""), std::string::npos) << tree;
    }
}

}  // namespace
