// Fields: the instruction parsers and the links they make, complex and simple fields in the model (their
// marker groups, results, page numbers and links), nested fields, stray field characters, table-of-contents
// links, sub-documents and bookmark names beyond ASCII.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/body.h"
#include "wordml/fields.h"
#include "wordml/schema.h"

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "pal/memfault.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::WordmlTest;

// Root attributes for the hand-written document, footer and styles parts. The first literal ends
// in a space so that the two xmlns attributes stay apart, and the r prefix is needed for the r:id
// of footer references and sub-documents.
constexpr const char *kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Ends in a slash so that rel() can append the short type: "footer" gives
// ".../relationships/footer".
constexpr const char *kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The body is pasted in as raw XML, so a caller has to pass well-formed, already escaped markup.
std::string document(const std::string &inside) {
  return std::string("<w:document ") + kNamespaces + "><w:body>" + inside + "</w:body></w:document>";
}

std::string rels(const std::string &inside) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inside +
         "</Relationships>";
}

// An external target gets TargetMode="External", as the sub-document test needs for its address;
// the footer and styles parts inside the package leave it off.
std::string rel(const std::string &id, const std::string &type, const std::string &target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + type + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Runs holding one field character, one piece of instruction text and one piece of text.
std::string fldChar(const char *type) { return std::string("<w:r><w:fldChar w:fldCharType=\"") + type + "\"/></w:r>"; }
// Preserved space matters here: an instruction may be cut in the middle of a word or beside a
// blank, and the pieces are expected to join exactly as written, as " HYPER" and "LINK \l " do.
std::string instr(const std::string &text) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
}
std::string run(const std::string &text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// A whole complex field: its instruction in pieces and one result run.
std::string field(std::initializer_list<std::string> pieces, const std::string &result) {
  // Each piece gets a run of its own, so two pieces make five field runs and one result run, in
  // the order begin, piece, piece, separate, result, end.
  std::string out = fldChar("begin");
  for (const std::string &piece : pieces) out += instr(piece);
  return out + fldChar("separate") + run(result) + fldChar("end");
}

constexpr uint32_t kBegin = Wordml_Group_fieldBegin;
constexpr uint32_t kEnd = Wordml_Group_fieldEnd;

// Copies with the terminating NUL into Pal_Mem memory. The callers put the result in a Field and
// do not free it themselves: the buffer goes with the record at Field_finalise.
char *heapCopy(const char *text) {
  size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

// The instruction of a field record run through one of the link processors.
struct Processed {
  long err;
  // Empty when the field made no URL, "?" when it made one that could not be turned into text.
  std::string url;
};
// Builds a field record by hand, without a document or a parser around it. The type comes from the
// caller and not from the instruction's first word, so a table row can test each link processor
// directly.
Processed processed(int32_t type, const char *instruction) {
  Field field;
  Field_initialise(&field, type);
  field.instruction = heapCopy(instruction);
  // The length leaves out the NUL and the capacity counts it: "HYPERLINK" gives 9 and 10.
  field.instructionLength = static_cast<int32_t>(std::strlen(instruction));
  field.instructionCapacity = field.instructionLength + 1;
  // The URL text has to be taken before Field_finalise below, which clears the record's url.
  Processed out{Document_processField(nullptr, &field), ""};
  if (field.url != nullptr) {
    char *text = Url_toUtf8String(field.url, Url_Segment_All);
    // A failed conversion must not look like "no URL", which several cases expect as the empty
    // string.
    out.url = text != nullptr ? text : "?";
    Pal_Mem_free(text);
  }
  Field_finalise(&field);
  return out;
}

// The word is matched without regard to case and may be shortened: "HYPER" is enough for
// HYPERLINK, but the longer "HYPERLINKS" matches nothing. "P" begins both PAGE and PAGEREF and
// counts as PAGE. Leading blanks are skipped, while a quoted word or an empty instruction gives
// Other.
TEST(FieldInstructions, TheFirstWordNamesTheType) {
  const std::map<std::string, int32_t> cases = {
      {"page", Field_Type_Page},
      {"P", Field_Type_Page},
      {"PAGEREF", Field_Type_PageRef},
      {"Ref", Field_Type_Ref},
      {"HYPER", Field_Type_Hyperlink},
      {"HYPERLINKS", Field_Type_Other},
      {"", Field_Type_Other},
      {"  PAGE  \\* roman", Field_Type_Page},
      {" MERGEFIELD x ", Field_Type_Other},
      {"\"PAGE\"", Field_Type_Other},
  };
  for (const auto &[text, type] : cases) EXPECT_EQ(Field_Instr_getType(text.c_str()), type) << "\"" << text << "\"";
  // A field that never got instruction text can have a null instruction, which is typed like an
  // empty one.
  EXPECT_EQ(Field_Instr_getType(nullptr), Field_Type_Other);
}

// The parsers return the place where they stopped and hand out a pointer with a length into the
// text, so calls can be chained over one instruction without copying it.
TEST(FieldInstructions, ArgumentsAndSwitches) {
  struct {
    const char *text;
    const char *argument;  // NULL: none
    const char *rest;      // what follows it
  } const arguments[] = {
      {"  \"a b\" \\h", "a b", " \\h"},       {"\"say \\\"hi\\\"\" x", "say \\\"hi\\\"", " x"},
      {"plain next", "plain", " next"},       {"\\\\server\\share x", "\\\\server\\share", " x"},
      {" \\l \"x\"", nullptr, "\\l \"x\""},   {"\"\" x", nullptr, " x"},
      {"\"unterminated", "unterminated", ""}, {"   ", nullptr, ""},
  };
  for (const auto &c : arguments) {
    // Both outputs are set afresh for each case, so a result left from the case before cannot
    // satisfy this one.
    const char *argument = nullptr;
    int32_t length = -1;
    const char *rest = Field_Instr_parseArgument(c.text, &argument, &length);
    EXPECT_EQ(argument != nullptr ? std::string(argument, static_cast<size_t>(length)) : "(none)",
              c.argument != nullptr ? c.argument : "(none)")
        << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  // A switch is the backslash and at most two letters: "\abc" splits into "\ab" and "c". The star
  // of "\*" is not taken here, so "\* roman" gives a lone backslash and leaves "* roman" for the
  // caller. Text that starts with no switch comes back whole.
  struct {
    const char *text;
    const char *switchText;
    const char *rest;
  } const switches[] = {
      {" \\h x", "\\h", " x"}, {"\\!", "\\!", ""},  {"\\* roman", "\\", "* roman"},
      {"\\abc", "\\ab", "c"},  {"x", nullptr, "x"},
  };
  for (const auto &c : switches) {
    const char *sw = nullptr;
    int32_t length = -1;
    const char *rest = Field_Instr_parseSwitch(c.text, &sw, &length);
    EXPECT_EQ(sw != nullptr ? std::string(sw, static_cast<size_t>(length)) : "(none)",
              c.switchText != nullptr ? c.switchText : "(none)")
        << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  const char *sw = nullptr, *argument = nullptr;
  int32_t swLength = 0, length = 0;
  // One call takes one "\*" switch with its argument and leaves the blank before the next, so the
  // following call can start at " \* MERGEFORMAT".
  const char *rest = Field_Instr_parseGfArgument(" \\* roman \\* MERGEFORMAT", &sw, &swLength, &argument, &length);
  EXPECT_EQ(std::string(sw, static_cast<size_t>(swLength)), "\\*");
  EXPECT_EQ(std::string(argument, static_cast<size_t>(length)), "roman");
  EXPECT_STREQ(rest, " \\* MERGEFORMAT");
  const char *text = " \\h x";
  // With another switch in front nothing is consumed. Both sides are char pointers, so this
  // compares addresses: the very pointer passed in must come back, leading blank included.
  EXPECT_EQ(Field_Instr_parseGfArgument(text, &sw, &swLength, &argument, &length), text);
  // sw still held the match of the call before, so this shows that a miss clears it.
  EXPECT_EQ(sw, nullptr);
}

// REF links only with \h, whereas PAGEREF links without it. In HYPERLINK, \l supplies the fragment
// and the tip of \o does not end up in the URL. For REF, the argument of \d is stepped over, but
// an \h behind "\*" no longer counts. A missing target is no error: the field just has no URL.
TEST(FieldInstructions, LinkTypesMakeTheirUrls) {
  struct {
    int32_t type;
    const char *instruction;
    const char *url;  // "" when none
  } const cases[] = {
      {Field_Type_Hyperlink, "HYPERLINK \\l \"section2\"", "#section2"},
      {Field_Type_Hyperlink, "HYPERLINK \"report.docx\" \\l \"section2\"", "report.docx#section2"},
      {Field_Type_Hyperlink, " HYPERLINK \"http://a.example/x\" \\o \"tip\" ", "http://a.example/x"},
      {Field_Type_Hyperlink, "HYPERLINK", ""},
      {Field_Type_Hyperlink, "HYPERLINK \\o \"tip\"", ""},
      {Field_Type_Ref, "REF bm", ""},
      {Field_Type_Ref, "REF bm \\h", "#bm"},
      {Field_Type_Ref, " REF _Ref1 \\d \"-\" \\p \\h \\* MERGEFORMAT ", "#_Ref1"},
      {Field_Type_Ref, "REF bm \\* MERGEFORMAT \\h", ""},
      {Field_Type_Ref, "REF \\h", ""},
      {Field_Type_PageRef, " PAGEREF _Toc442776636 \\h ", "#_Toc442776636"},
      {Field_Type_PageRef, "PAGEREF \"Überblick\"", "#Überblick"},
      {Field_Type_PageRef, "PAGEREF", ""},
      {Field_Type_Page, "PAGE \\* roman", ""},
  };
  for (const auto &c : cases) {
    Processed p = processed(c.type, c.instruction);
    // Each case expects success, also those without a link, so a wrong instruction in a document
    // does not stop its import.
    EXPECT_EQ(p.err, 0) << c.instruction;
    EXPECT_EQ(p.url, c.url) << c.instruction;
  }
}

// Sets each part of the record to something other than its starting value, so that a field the
// copy forgot would show.
TEST(FieldRecord, CopyKeepsEverythingAndNullIsRefused) {
  Field field;
  Field_initialise(&field, Field_Type_Hyperlink);
  EXPECT_EQ(field.state, Field_State_Initial);
  field.state = Field_State_Separated;
  field.phase = Field_Phase_Result;
  field.resultRunCount = 2;
  field.instruction = heapCopy("HYPERLINK \"http://a.example/\"");
  field.instructionLength = static_cast<int32_t>(std::strlen(field.instruction));
  field.instructionCapacity = field.instructionLength + 1;
  // Gives the record a real URL to copy; no document is needed for an address that is already
  // absolute.
  ASSERT_EQ(Document_Field_processHyperlink(nullptr, &field), 0);
  ASSERT_EQ(RunPr_setRStyle(&field.runPr, "Strong"), 0);
  // Field_copy hands its result out through a void pointer, hence the cast below.
  void *made = nullptr;
  ASSERT_EQ(Field_copy(&field, &made), 0);
  auto *copy = static_cast<Field *>(made);
  EXPECT_EQ(copy->type, Field_Type_Hyperlink);
  EXPECT_EQ(copy->state, Field_State_Separated);
  EXPECT_EQ(copy->phase, Field_Phase_Result);
  EXPECT_EQ(copy->resultRunCount, 2);
  EXPECT_STREQ(copy->instruction, field.instruction);
  // Compares addresses: the copy must hold a buffer of its own, since both records are released
  // separately below.
  EXPECT_NE(copy->instruction, field.instruction);
  EXPECT_EQ(Url_cmp(copy->url, field.url, Url_Segment_All), 0);
  EXPECT_STREQ(copy->runPr.rStyle, "Strong");
  // The copy goes first and the original after it, so anything the two shared would be released
  // twice here.
  Field_destroy(copy);
  EXPECT_EQ(Field_finalise(&field), 0);
  // Finalising puts the record back to a neutral state instead of leaving old pointers in it.
  EXPECT_EQ(field.type, Field_Type_Other);
  EXPECT_EQ(field.url, nullptr);
  EXPECT_EQ(Field_initialise(nullptr, 0), Field_Err_BadArgument);
  EXPECT_EQ(Field_finalise(nullptr), Field_Err_BadArgument);
  EXPECT_EQ(Field_copy(nullptr, &made), Field_Err_BadArgument);
  // There is no result to check; the call just has to accept null and return.
  Field_destroy(nullptr);
}

// One child of a paragraph as the tests see it: its dump and the hyperlink of a group.
struct Child {
  // Group types appear as numbers with their children in brackets. In the cases below 47 is a run,
  // 15 and 16 are the field's begin and end groups, and 19 is a hyperlink, so 47[15[]] is a run
  // holding just a begin group.
  std::string tree;
  std::string link;
};

// Helpers to import a body and walk the resulting tree. Object handles are claimed by the getters
// and must be released: first() and find() give one to the caller, and next() trades the old one
// for the new.
class Fields : public WordmlTest {
 protected:
  // Starts a new document on each call, so one test can import a whole table of cases. Extra parts
  // are pairs of package path and content.
  long importBody(const std::string &inside, std::vector<std::pair<std::string, std::string>> more = {}) {
    newDocument();
    bool hasRels = false;
    for (const auto &m : more) hasRels |= m.first == "word/_rels/document.xml.rels";
    // A case without relationships of its own still gets an empty relationships part; one that
    // brings its own must not get a second under the same name.
    if (!hasRels) more.push_back({"word/_rels/document.xml.rels", rels("")});
    return importBytes(docx(document(inside), more));
  }
  // The children of paragraph n of the first section, the paragraph mark's run left out.
  std::vector<Child> paragraph(int n = 0) {
    std::vector<Child> out;
    Edr_Object *section = first(root_);
    Edr_Object *p = section != nullptr ? first(section) : nullptr;
    // A paragraph number past the end leaves p null, and the result is then an empty list.
    for (int i = 0; i < n && p != nullptr; i++) p = next(p);
    // next() releases the child it leaves, so running the loop to its end leaves no child handle
    // behind. Leaving it early would need a release of c.
    for (Edr_Object *c = p != nullptr ? first(p) : nullptr; c != nullptr; c = next(c))
      out.push_back({dump(doc_, c), linkOf(c)});
    // The last child is the paragraph mark's run, present even in an otherwise empty paragraph, so
    // the expected lists below hold just the content.
    if (!out.empty()) out.pop_back();
    if (p != nullptr) Edr_Obj_releaseHandle(doc_, p);
    if (section != nullptr) Edr_Obj_releaseHandle(doc_, section);
    return out;
  }
  std::string trees(int n = 0) {
    std::string out;
    for (const Child &c : paragraph(n)) out += (out.empty() ? "" : " ") + c.tree;
    return out;
  }
  // Gives "" for an object that is no group, for a group without a link and for a failed lookup
  // alike. The URL and its text both belong to the caller and are released here.
  std::string linkOf(Edr_Object *group) {
    Url *url = nullptr;
    int32_t flags = 0;
    std::string out;
    if (Edr_Obj_isGroup(doc_, group) && Edr_Obj_getHyperlink(doc_, group, &url, &flags) == 0 && url != nullptr) {
      char *text = Url_toUtf8String(url, Url_Segment_All);
      if (text != nullptr) out = text;
      Pal_Mem_free(text);
      Url_destroy(url);
    }
    return out;
  }
  // Null when the group has no children, since c keeps its starting value. The caller releases the
  // handle.
  Edr_Object *first(Edr_Object *group) {
    Edr_Object *c = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &c);
    return c;
  }
  // The next sibling; the handle given is released.
  Edr_Object *next(Edr_Object *object) {
    Edr_Object *n = nullptr;
    Edr_Obj_getNextSibling(doc_, object, &n);
    // Released after the sibling has been fetched, because the lookup still needs the object.
    Edr_Obj_releaseHandle(doc_, object);
    return n;
  }
  // The first group of the type below an object, depth first, as a claimed handle.
  Edr_Object *find(Edr_Object *object, uint32_t type) {
    for (Edr_Object *c = first(object); c != nullptr; c = next(c)) {
      // The continue still passes through next(c), which releases the skipped child.
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      uint32_t t = 0;
      Edr_Obj_getGroupType(doc_, c, &t);
      // Returned without a release: the handle passes to the caller.
      if (t == type) return c;
      if (Edr_Object *below = find(c, type)) {
        // The handle of the group found below goes to the caller, so the one for the group on the
        // way is given back here.
        Edr_Obj_releaseHandle(doc_, c);
        return below;
      }
    }
    return nullptr;
  }
  // The page-number format of the first pageNumber group below the object: -1 without an own rule, else
  // the rule's keyword.
  int32_t pageFormat(Edr_Object *object) {
    Edr_Object *group = find(object, Wordml_Group_pageNumber);
    // No page-number group at all is told apart from a group without a rule, and a failed style
    // lookup from both, so that a failing case shows which step went wrong.
    if (group == nullptr) return -2;
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, group, 0, &atom);
    Edr_Obj_releaseHandle(doc_, group);
    if (atom == 0) return -1;
    int32_t type = -1;
    Word_Style_Value value{};
    // The keyword comes back in type and value is not used. A rule that holds no keyword for the
    // property gives 0, which is what the body column of the page-number test expects where the
    // stored result is shown.
    if (Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_WenaxInsertPageNumber, &type, &value) != 0)
      return -3;
    return type;
  }
};

// The begin and instruction runs leave nothing in the paragraph. The begin group appears in the
// run of the separator, when the instruction is complete and its type and link are known. In a
// nested field the inner pair therefore comes before the outer begin group, and the inner result
// is dropped because it falls in the outer instruction. A simple field has no field-character
// runs, so its groups stand directly in the paragraph.
TEST_F(Fields, ComplexAndSimpleFieldsInTheModel) {
  struct {
    const char *what;
    std::string xml;
    // The paragraph's children in order with the link of each; the begin and end groups are
    // expected to carry none.
    std::vector<Child> children;
  } const cases[] = {
      {"a HYPERLINK field: begin group in the separating run, the result linked, end group",
       "<w:p>" + field({" HYPERLINK \"http://a.example/\" "}, "go") + "</w:p>",
       {{"47[15[]]", ""}, {"47[\"go\"]", "http://a.example/"}, {"47[16[]]", ""}}},
      {"the instruction arrives in pieces and is typed at the separator",
       "<w:p>" + field({" HYPER", "LINK \\l ", "\"sec\" "}, "go") + "</w:p>",
       {{"47[15[]]", ""}, {"47[\"go\"]", "#sec"}, {"47[16[]]", ""}}},
      {"an unknown field keeps its result and no instruction word",
       "<w:p>" + field({" MERGEFIELD Fornavn "}, "\u00abFornavn\u00bb") + "</w:p>",
       {{"47[15[]]", ""}, {"47[\"\\u00ABFornavn\\u00BB\"]", ""}, {"47[16[]]", ""}}},
      {"a field without instruction leaves no group and its result",
       "<w:p>" + fldChar("begin") + fldChar("separate") + run("kept") + fldChar("end") + "</w:p>",
       {{"47[\"kept\"]", ""}}},
      {"a field ended without separator gets both groups in its end run",
       "<w:p>" + fldChar("begin") + instr("HYPERLINK \"http://a.example/\"") + fldChar("end") + "</w:p>",
       {{"47[15[] 16[]]", ""}}},
      {"a simple field around its result runs",
       "<w:p><w:fldSimple w:instr=\" REF bm \\h \">" + run("see") + run("more") + "</w:fldSimple></w:p>",
       {{"15[]", ""}, {"47[\"see\"]", "#bm"}, {"47[\"more\"]", "#bm"}, {"16[]", ""}}},
      {"a REF without \\h makes no link",
       "<w:p><w:fldSimple w:instr=\"REF bm\">" + run("see") + "</w:fldSimple></w:p>",
       {{"15[]", ""}, {"47[\"see\"]", ""}, {"16[]", ""}}},
      {"a result inside a hyperlink with the same URL takes the hyperlink's",
       "<w:p><w:hyperlink w:anchor=\"_Toc1\">" + field({"PAGEREF _Toc1 \\h"}, "3") + "</w:hyperlink></w:p>",
       {{"19[47[15[]] 47[\"3\"] 47[16[]]]", "#_Toc1"}}},
      {"a MERGEFIELD inside an IF shows no text of its own",
       "<w:p>" + fldChar("begin") + instr(" IF ") + field({" MERGEFIELD x "}, "inner") + instr(" = \"\" \"a\" \"b\" ") +
           fldChar("separate") + run("outer") + fldChar("end") + "</w:p>",
       {{"47[15[]]", ""}, {"47[16[]]", ""}, {"47[15[]]", ""}, {"47[\"outer\"]", ""}, {"47[16[]]", ""}}},
      {"instruction text after the separator is result text",
       "<w:p>" + fldChar("begin") + instr("REF a \\h") + fldChar("separate") + instr("late") + fldChar("end") +
           "</w:p>",
       {{"47[15[]]", ""}, {"47[\"late\"]", "#a"}, {"47[16[]]", ""}}},
      {"stray and repeated field characters are dropped",
       "<w:p>" + fldChar("separate") + fldChar("end") + fldChar("begin") + instr("REF a \\h") + fldChar("separate") +
           fldChar("separate") + run("r") + fldChar("end") + fldChar("end") + "</w:p>",
       {{"47[15[]]", ""}, {"47[\"r\"]", "#a"}, {"47[16[]]", ""}}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importBody(c.xml), 0) << c.what;
    std::vector<Child> got = paragraph();
    // Joined just for the failure message, so a wrong number of children shows the whole
    // paragraph.
    std::string all;
    for (const Child &g : got) all += g.tree + " ";
    // Has to stop the test, since the loop below indexes the expected children by the position in
    // the result.
    ASSERT_EQ(got.size(), c.children.size()) << c.what << ": " << all;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].tree, c.children[i].tree) << c.what << " child " << i;
      EXPECT_EQ(got[i].link, c.children[i].link) << c.what << " child " << i;
    }
  }
}

// The open field belongs to the part and not to the paragraph: its link has to reach the run in
// the second paragraph and stop at the end character there.
TEST_F(Fields, AFieldSpansParagraphs) {
  ASSERT_EQ(
      importBody("<w:p>" + fldChar("begin") + instr("HYPERLINK \"http://a.example/\"") + fldChar("separate") +
                 run("one") + "</w:p><w:p>" + run("two") + fldChar("end") + "</w:p><w:p>" + run("after") + "</w:p>"),
      0);
  std::vector<Child> second = paragraph(1);
  // The run "two" and the run with the end group.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].link, "http://a.example/");
  EXPECT_EQ(second[1].tree, "47[16[]]");
  std::vector<Child> third = paragraph(2);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].link, "") << "the field ended before";
}

// The begin and result runs are plain and the separator's run is bold, so bold in the copy can
// have come from the separator alone.
TEST_F(Fields, TheFieldBeginCarriesACopyWithTheSeparatingRunsProperties) {
  ASSERT_EQ(importBody("<w:p>" + fldChar("begin") + instr("HYPERLINK \"http://a.example/\"") +
                       "<w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("x") +
                       fldChar("end") + "</w:p>"),
            0);
  Edr_Object *begin = find(root_, kBegin);
  ASSERT_NE(begin, nullptr);
  void *data = nullptr;
  // The private data stays with the group: the test reads it after releasing the handle and does
  // not free it.
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, begin, &data), 0);
  Edr_Obj_releaseHandle(doc_, begin);
  ASSERT_NE(data, nullptr);
  auto *copy = static_cast<Field *>(data);
  EXPECT_EQ(copy->type, Field_Type_Hyperlink);
  // The copy is taken once the separator has been handled, so it records the separated state and
  // not the initial one.
  EXPECT_EQ(copy->state, Field_State_Separated);
  EXPECT_STREQ(copy->instruction, "HYPERLINK \"http://a.example/\"");
  EXPECT_TRUE(RunPr_toggle(&copy->runPr, RunPr_B));
  Edr_Object *end = find(root_, kEnd);
  ASSERT_NE(end, nullptr);
  // Cleared so that the pointer from the begin group cannot be mistaken for data of the end group,
  // which must have none.
  data = nullptr;
  Edr_Obj_getPrivData(doc_, end, &data);
  Edr_Obj_releaseHandle(doc_, end);
  EXPECT_EQ(data, nullptr);
}

TEST_F(Fields, ResultsOfAFieldWithoutInstructionKeepTheirLook) {
  // A deleted field's instruction is deleted text, which is not read; its result is still shown, struck
  // through like the rest of the deletion.
  ASSERT_EQ(
      importBody("<w:p><w:del w:id=\"1\" w:author=\"a\">" + fldChar("begin") +
                 "<w:r><w:delInstrText>HYPERLINK \"http://a.example/\"</w:delInstrText></w:r>" + fldChar("separate") +
                 "<w:r><w:rPr><w:b/></w:rPr><w:delText>x</w:delText></w:r>" + fldChar("end") + "</w:del></w:p>"),
      0);
  Edr_Object *del = find(root_, Wordml_Group_del);
  ASSERT_NE(del, nullptr);
  // Without an instruction the field makes no marker groups, so the first child of the deletion is
  // already the result run.
  Edr_Object *result = first(del);
  Edr_Obj_releaseHandle(doc_, del);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(dump(doc_, result), "47[\"x\"]");
  uint32_t atom = 0;
  Edr_Obj_getGroupStyleByIndex(doc_, result, 0, &atom);
  Edr_Obj_releaseHandle(doc_, result);
  int32_t type = 0;
  Word_Style_Value value{};
  // The line-through is looked up in the result run's own rule, which here also has to carry the
  // run's bold; one must not replace the other.
  ASSERT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_TextDecoration, &type, &value), 0);
  EXPECT_EQ(type, Edr_Style_PropertyValue_LineThrough);
}

// Field elements in the wrong place or without a needed attribute make the import return an error,
// whereas a field left open at the end of the part is accepted. The rId1 of the last case is not
// defined, but an undefined id alone is no error, as the sub-document test shows, so that failure
// comes from its place in a run.
TEST_F(Fields, MisplacedFieldElementsFailThePart) {
  struct {
    const char *what;
    std::string xml;
    long expected;
  } const cases[] = {
      {"instruction text without a field", "<w:p>" + instr("PAGE") + "</w:p>", Wordml_Err_Misplaced},
      {"instruction text outside a run", "<w:p>" + fldChar("begin") + "<w:instrText>PAGE</w:instrText></w:p>",
       Wordml_Err_Misplaced},
      {"a field character outside a run", "<w:p><w:fldChar w:fldCharType=\"begin\"/></w:p>", Wordml_Err_Misplaced},
      {"a field character without its type", "<w:p><w:r><w:fldChar/></w:r></w:p>", Wordml_Err_Misplaced},
      {"a field character of an unknown type", "<w:p>" + fldChar("middle") + "</w:p>", Wordml_Err_Misplaced},
      {"a simple field without its instruction", "<w:p><w:fldSimple>" + run("x") + "</w:fldSimple></w:p>",
       Wordml_Err_Misplaced},
      {"a simple field outside a paragraph", "<w:fldSimple w:instr=\"PAGE\"/>", Wordml_Err_Misplaced},
      {"a field left open at the end of the part", "<w:p>" + fldChar("begin") + instr("PAGE") + "</w:p>", 0},
      {"a sub-document without its relationship id", "<w:p><w:subDoc/></w:p>", Wordml_Err_Misplaced},
      {"a sub-document in a run", "<w:p><w:r><w:subDoc r:id=\"rId1\"/></w:r></w:p>", Wordml_Err_Misplaced},
  };
  for (const auto &c : cases) EXPECT_EQ(importBody(c.xml), c.expected) << c.what;
}

// A format the instruction names wins. An instruction whose "\*" arguments name no format, as with
// MERGEFORMAT or "Upper", takes the section's format in a footer and keeps the stored result in
// the body. A bare PAGE gets no rule of its own in either place, even when the section sets
// lowerRoman.
TEST_F(Fields, PageNumbersTakeTheirFormat) {
  struct {
    const char *what;
    const char *instruction;
    const char *sectPr;
    // With upperLetter in the section, MERGEFORMAT alone gives UpperAlpha here and 0 in the body
    // column.
    int32_t footer;  // the format of the page-number group in the footer; -1: no rule of its own
    int32_t body;    // in the body
  } const cases[] = {
      {"roman before MERGEFORMAT", " PAGE \\* roman \\* MERGEFORMAT ", "", Edr_Style_PropertyValue_LowerRoman,
       Edr_Style_PropertyValue_LowerRoman},
      {"MERGEFORMAT before ROMAN", "PAGE \\* MERGEFORMAT \\* ROMAN", "", Edr_Style_PropertyValue_UpperRoman,
       Edr_Style_PropertyValue_UpperRoman},
      {"MERGEFORMAT alone: the section's format in a footer, the stored result in the body", " PAGE   \\* MERGEFORMAT ",
       "<w:pgNumType w:fmt=\"upperLetter\"/>", Edr_Style_PropertyValue_UpperAlpha, 0},
      {"the section's decimal default", "PAGE \\* Upper", "", Edr_Style_PropertyValue_Decimal, 0},
      {"Arabic is a prefix of ArabicDash", "PAGE \\* Arabic", "", Edr_Style_PropertyValue_Decimal,
       Edr_Style_PropertyValue_Decimal},
      {"a bare PAGE keeps the group's rule", " PAGE ", "<w:pgNumType w:fmt=\"lowerRoman\"/>", -1, -1},
      {"a prefix of an argument", "PAGE \\* alpha", "", Edr_Style_PropertyValue_LowerAlpha,
       Edr_Style_PropertyValue_LowerAlpha},
  };
  for (const auto &c : cases) {
    // The footer uses a simple field and the body a complex one, so both forms are tested with
    // each instruction. The text goes into an attribute here, so an instruction in this table must
    // not contain double quotes. Two result runs are needed for the check of the first one below.
    std::string footer = std::string("<w:ftr ") + kNamespaces + "><w:p>" + run("Page ") + "<w:fldSimple w:instr=\"" +
                         c.instruction + "\">" + run("2") + run("9") + "</w:fldSimple></w:p></w:ftr>";
    std::string body = std::string("<w:p>") + fldChar("begin") + instr(c.instruction) + fldChar("separate") + run("7") +
                       fldChar("end") + "</w:p><w:sectPr><w:footerReference w:type=\"default\" " + "r:id=\"rIdF\"/>" +
                       c.sectPr + "</w:sectPr>";
    // The id rIdF ties the section's footer reference to the footer part; without this
    // relationship there would be no footer to look at.
    ASSERT_EQ(importBody(body, {{"word/_rels/document.xml.rels", rels(rel("rIdF", "footer", "footer1.xml"))},
                                {"word/footer1.xml", footer}}),
              0)
        << c.what;
    Edr_Object *master = nullptr;
    ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 1, &master), 0) << c.what;
    ASSERT_NE(master, nullptr) << c.what;
    EXPECT_EQ(pageFormat(master), c.footer) << c.what;
    // Only the first result run holds the page number.
    std::string tree = dump(doc_, master);
    // Group 28 is the page number: it wraps the "2" of the first result run, while the "9" stays
    // plain text in its own run.
    EXPECT_NE(tree.find("47[28[\"2\"]] 47[\"9\"]"), std::string::npos) << c.what << ": " << tree;
    Edr_Obj_releaseHandle(doc_, master);
    // The search from the root reaches the body's field and not the footer's, as the MERGEFORMAT
    // case shows, where the two formats differ.
    EXPECT_EQ(pageFormat(root_), c.body) << c.what;
  }
  // The group type's own rule is decimal.
  int32_t type = 0;
  Word_Style_Value value{};
  // The group type itself serves as the style atom, which reads the rule that a page number
  // without its own, the -1 of the table, falls back on.
  ASSERT_EQ(Word_Style_getStyleValue(doc_, Wordml_Group_pageNumber, Edr_Style_PropertyType_WenaxInsertPageNumber, &type,
                                     &value),
            0);
  EXPECT_EQ(type, Edr_Style_PropertyValue_Decimal);
}

// The same run with the bold Hyperlink style is put into two links that differ in their anchor
// alone: in the link to "_Toc12" the style must have no effect, in the other it must.
TEST_F(Fields, TableOfContentsLinksIgnoreTheirCharacterStyle) {
  const std::string styles =
      std::string("<w:styles ") + kNamespaces +
      "><w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:rPr><w:b/></w:rPr></w:style></w:styles>";
  const std::string styled = "<w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr><w:t>x</w:t></w:r>";
  for (const char *anchor : {"_Toc12", "other"}) {
    ASSERT_EQ(
        importBody(
            "<w:p><w:hyperlink w:anchor=\"" + std::string(anchor) + "\">" + styled + "</w:hyperlink></w:p>",
            {{"word/_rels/document.xml.rels", rels(rel("rIdS", "styles", "styles.xml"))}, {"word/styles.xml", styles}}),
        0);
    Edr_Object *link = find(root_, Wordml_Group_hyperlink);
    ASSERT_NE(link, nullptr);
    Edr_Object *r = first(link);
    Edr_Obj_releaseHandle(doc_, link);
    // Stays 0 if the run has no rule. The lookup is then skipped and type stays 0, which counts as
    // not bold.
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, r, 0, &atom);
    Edr_Obj_releaseHandle(doc_, r);
    int32_t type = 0;
    Word_Style_Value value{};
    if (atom != 0) Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_FontWeight, &type, &value);
    // Compares two truth values: for "_Toc12" both sides must be false, for "other" both true.
    EXPECT_EQ(type == Edr_Style_PropertyValue_Bold, std::string(anchor) == "other") << anchor;
  }
  std::unique_ptr<Url, void (*)(Url *)> toc(Url_createFromUtf8("#_Toc1"), Url_destroy);
  // Differs from the contents prefix in its last letter, so a test on fewer than the four
  // characters "_Toc" would fail here.
  std::unique_ptr<Url, void (*)(Url *)> other(Url_createFromUtf8("#_Tod"), Url_destroy);
  EXPECT_EQ(Document_hyperlinkIsTocLink(toc.get()), 1);
  EXPECT_EQ(Document_hyperlinkIsTocLink(other.get()), 0);
  // A missing URL is simply no contents link, so callers may ask without a check of their own.
  EXPECT_EQ(Document_hyperlinkIsTocLink(nullptr), 0);
}

// The relative target is turned into a full address, which depends on where the test file lies.
// The checks therefore look at its end and compare text and link with each other.
TEST_F(Fields, ASubDocumentShowsItsAddressLinked) {
  ASSERT_EQ(importBody("<w:p><w:subDoc r:id=\"rId5\"/></w:p><w:p><w:subDoc r:id=\"rId99\"/></w:p>",
                       {{"word/_rels/document.xml.rels", rels(rel("rId5", "subDocument", "chapter1.docx", true))}}),
            0);
  std::vector<Child> got = paragraph();
  ASSERT_EQ(got.size(), 1u);
  // Guards the substr below: the expected ending has 14 characters, and a shorter link would make
  // the subtraction wrap around.
  ASSERT_GT(got[0].link.size(), std::string("chapter1.docx").size());
  EXPECT_EQ(got[0].link.substr(got[0].link.size() - 14), "/chapter1.docx");
  EXPECT_EQ(got[0].tree, "47[\"" + got[0].link + "\"]");
  EXPECT_TRUE(paragraph(1).empty()) << "an id the part does not define shows nothing";
}

// The name is followed through three forms: UTF-8 in the XML, UTF-16 as the group's name, and
// UTF-8 again in the link and its kept anchor.
TEST_F(Fields, BookmarkNamesAreUtf8AndKeepTheirIds) {
  ASSERT_EQ(importBody("<w:p><w:hyperlink w:anchor=\"\u00dcberblick\">" + run("go") +
                       "</w:hyperlink><w:bookmarkStart w:id=\"7\" w:name=\"\u00dcberblick\"/>" + run("x") +
                       "<w:bookmarkEnd w:id=\"7\"/></w:p>"),
            0);
  Edr_Object *start = find(root_, Wordml_Group_anchorGroup);
  ASSERT_NE(start, nullptr);
  char16_t *name = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupNameString(doc_, start, &name), 0);
  // A null name is compared as an empty string, which fails the check instead of crashing the
  // test.
  EXPECT_EQ(std::u16string(name != nullptr ? name : u""), u"\u00dcberblick");
  Pal_Mem_free(name);
  void *id = nullptr;
  Edr_Obj_getPrivData(doc_, start, &id);
  // The bookmark's id is kept as text on both the start and the end group, which is how the two
  // can be matched.
  EXPECT_STREQ(static_cast<const char *>(id), "7");
  Edr_Obj_releaseHandle(doc_, start);
  Edr_Object *end = find(root_, Wordml_Group_anchorGroupEnd);
  ASSERT_NE(end, nullptr);
  // Reset so that the id read from the start group cannot pass for that of the end group.
  id = nullptr;
  Edr_Obj_getPrivData(doc_, end, &id);
  EXPECT_STREQ(static_cast<const char *>(id), "7");
  Edr_Obj_releaseHandle(doc_, end);
  // The link names the same characters, and keeps its anchor.
  Edr_Object *link = find(root_, Wordml_Group_hyperlink);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(linkOf(link), "#\u00dcberblick");
  void *anchor = nullptr;
  Edr_Obj_getPrivData(doc_, link, &anchor);
  // The kept anchor is the bare name, without the "#" that the URL puts in front.
  EXPECT_STREQ(static_cast<const char *>(anchor), "\u00dcberblick");
  Edr_Obj_releaseHandle(doc_, link);
}

// Every allocation of an import with complex, simple and nested link fields failing in turn: an error, or
// success where a cache does without, each time, and nothing kept; an end character whose field fails to process leaves
// that field alone.
TEST_F(Fields, FailingAllocationsLeaveNothingBehind) {
  // Covers the different ways a field ends: without a separator, where the end run makes both
  // groups; with one; as a simple field; and nested in an IF. The first link has an address and a
  // fragment, so its URL is put together from two parts.
  const std::string xml =
      document("<w:p>" + fldChar("begin") + instr("HYPERLINK \"http://a.example/\" \\l \"x\"") + fldChar("end") +
               field({"REF a \\h"}, "r") + "<w:fldSimple w:instr=\"PAGEREF b\">" + run("p") + "</w:fldSimple>" +
               fldChar("begin") + instr("IF ") + field({"MERGEFIELD m"}, "m") + fldChar("separate") + run("o") +
               fldChar("end") + "</w:p>");
  // The package is written once and opened anew for each round, so building it does not count
  // among the allocations that fail.
  std::string name = path("faults.docx");
  qz_test::writeFile(name, docx(xml, {{"word/_rels/document.xml.rels", rels("")}}));
  qz_test::UrlPtr url(urlOf(name));
  // One import in which only the importer's own allocations may fail.
  auto import = [&](uint64_t fail, uint64_t *asked) {
    // Each round has its own document, because a failed import may leave it half built.
    newDocument();
    File *file = nullptr;
    uint32_t granted = 0;
    long err = File_open(url.get(), File_Flag_Read, &file, &granted, ctx_);
    Ooxml_Context *context = nullptr;
    if (err == 0) err = Ooxml_Context_create(ctx_, &file, doc_, nullptr, &context);
    if (err == 0) {
      // Armed after the file and the context exist, so the failing allocation falls within the
      // translation. A value of 0 runs without any fault.
      if (fail != 0) Pal_MemFault_arm(fail);
      err = Wordml_translateDoc(context);
      *asked = fail != 0 ? Pal_MemFault_disarm() : 0;
      Ooxml_Context_destroy(context);
    }
    // The context creation gets the file by address and can take it over; it is closed here if the
    // pointer is still set.
    if (file != nullptr) File_close(file);
    // The document has to go before the live bytes are compared, or its own memory would count as
    // left behind.
    dropDocument();
    return err;
  };
  uint64_t asked = 0;
  // A first import without faults proves that the package is good and lets anything that is made
  // once and kept come into being before the baseline is read.
  ASSERT_EQ(import(0, &asked), 0);
  const uint64_t live = Pal_MemFault_liveBytes();
  // Moves the failing allocation one further each round. If a clean import asks for 40
  // allocations, rounds 1 to 40 each lose one, and round 41 is not reached by its fault.
  for (uint64_t n = 1;; n++) {
    long err = import(n, &asked);
    EXPECT_EQ(Pal_MemFault_liveBytes(), live) << "allocation " << n << " (error " << err << ")";
    // Fewer requests than n means the fault did not strike, so this import must succeed and each
    // allocation before it has had its turn.
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
  }
}

}  // namespace
