// The numbering part read into its model, and the model's counters and labels: level and override rules,
// instances sharing one definition's counters, restarts, start overrides, legal numbering, the label text,
// numbering styles resolved at the end of the part, and free ids.
#include "part_fixture.h"

#include "pal/ustr.h"

#include <string>

namespace {

using wordml_test::kWordNs;

// Each test builds a numbering part from XML strings, has it parsed into the model, then prints
// labels through the same counter calls a document body makes. The assertions check the printed
// text, the model's fields and the returned error codes, where 0 means success.
class NumberingPart : public wordml_test::PartTest {
 protected:
  // A level can hold w:pPr and w:rPr, and a definition can link to a numbering style, so those
  // slots are built along with the numbering slot itself.
  void SetUp() override {
    PartTest::SetUp();
    buildSlot(Wordml_Slot_ParagraphPr);
    buildSlot(Wordml_Slot_RunPr);
    buildSlot(Wordml_Slot_Styles);
    buildSlot(Wordml_Slot_Numbering);
  }
  long read(const std::string &body) {
    return parse(Wordml_Slot_Numbering, std::string("<w:numbering ") + kWordNs + ">" + body + "</w:numbering>");
  }
  long readStyles(const std::string &body) {
    return parse(Wordml_Slot_Styles, std::string("<w:styles ") + kWordNs + ">" + body + "</w:styles>");
  }
  Numbering_Instance *instance(int32_t numId) { return Numbering_getInstance(numbering(), numId); }

  // The label of a numbered paragraph, with the counter steps the body takes around it.
  std::string label(int32_t numId, int32_t level) {
    // EXPECT is used here because the fatal ASSERT macros need a function returning void. The null
    // check then has to return by hand, and "(none)" cannot be mistaken for a real label.
    Numbering_Instance *inst = instance(numId);
    EXPECT_NE(inst, nullptr) << numId;
    if (inst == nullptr) return "(none)";
    // The order matters: the counter steps first, the text is made from the stepped value, and
    // useDone closes the paragraph. Each call to label therefore advances the count, even when its
    // result is ignored.
    Numbering_Instance_updateValue(inst, level);
    char16_t *text = nullptr;
    EXPECT_EQ(Numbering_Instance_getNumberedText(inst, level, &text), 0);
    Numbering_Instance_useDone(inst, level);
    std::string out;
    // A null text means the level does not exist, which differs from an empty label: a level whose
    // text is "%3" at level 1 gives "".
    if (text == nullptr) return "(no level)";
    // The narrowing cast holds only for ASCII, so the level texts and formats in these tests keep
    // to it.
    for (const char16_t *c = text; *c != 0; c++) out += static_cast<char>(*c);
    Pal_Mem_free(text);
    return out;
  }
};

// Builds one w:lvl. The text goes into the attribute unescaped, so it must hold no XML special
// characters, and "more" is raw XML placed after the level text.
std::string level(int ilvl, const std::string &text, const std::string &format = "decimal", int start = 1,
                  const std::string &more = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
         "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/>" + more + "</w:lvl>";
}

std::string abstractNum(int id, const std::string &levels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + levels + "</w:abstractNum>";
}

// The overrides are raw w:lvlOverride elements, placed after the link to the definition.
std::string num(int numId, int abstractId, const std::string &overrides = "") {
  return "<w:num w:numId=\"" + std::to_string(numId) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstractId) +
         "\"/>" + overrides + "</w:num>";
}

// In the level text %n stands for the counter of level n-1. After three level 0 paragraphs
// "%1.%2." gives "3.1."; with lowerRoman above it gives "iii.1.", unless w:isLgl forces decimal.
// Letters repeat after Z, so 28 is "BB". A reference to a deeper level (%3 at level 1) or to %0
// prints nothing, while a percent sign with no digit after it stays as text. A negative value in a
// roman format falls back to decimal.
TEST_F(NumberingPart, LabelTextFromTheLevelText) {
  struct Case {
    std::string level0, level1;
    int printAt;  // paragraphs at level 0 before the one at level 1
    const char *expected;
  } cases[] = {
      {level(0, "%1."), level(1, "%1.%2."), 3, "3.1."},
      {level(0, "%1.", "lowerRoman"), level(1, "%1.%2.", "decimal", 1, "<w:isLgl/>"), 3, "3.1."},
      {level(0, "%1.", "lowerRoman"), level(1, "%1.%2."), 3, "iii.1."},
      {level(0, "%1.", "upperLetter"), level(1, "(%1)%2", "upperRoman", 4), 28, "(BB)IV"},
      {level(0, "%1."), level(1, "%3"), 1, ""},
      {level(0, "%1."), level(1, "%0x"), 1, "x"},
      {level(0, "%1."), level(1, "100%"), 1, "100%"},
      {level(0, "%1."), level(1, "%1%a"), 1, "1%a"},
      {level(0, "%1."), level(1, "%2", "decimalZero", 7), 1, "07"},
      {level(0, "%1."), level(1, "%2.", "decimal", -5), 1, "-5."},
      {level(0, "%1."), level(1, "%2.", "lowerRoman", -5), 1, "-5."},
  };
  for (const Case &c : cases) {
    // Every case reuses ids 0 and 1, so it needs an empty model; a count left from the case before
    // would shift the expected label.
    dropModels();
    ASSERT_EQ(read(abstractNum(0, c.level0 + c.level1) + num(1, 0)), 0) << c.expected;
    for (int i = 0; i < c.printAt; i++) label(1, 0);
    EXPECT_EQ(label(1, 1), c.expected) << c.level1;
  }
}

// The counters belong to the definition, not to the instance, so alternating between num 1 and num
// 2 yields 1, 2, 3, 4 rather than two separate runs.
TEST_F(NumberingPart, TwoInstancesOverOneDefinitionContinueOneCount) {
  ASSERT_EQ(read(abstractNum(7, level(0, "%1)")) + num(1, 7) + num(2, 7)), 0);
  EXPECT_EQ(label(1, 0), "1)");
  EXPECT_EQ(label(2, 0), "2)");
  EXPECT_EQ(label(1, 0), "3)");
  EXPECT_EQ(label(2, 0), "4)");
}

TEST_F(NumberingPart, AShallowerParagraphRestartsTheDeeperLevels) {
  ASSERT_EQ(read(abstractNum(0, level(0, "%1.") + level(1, "%1.%2.", "decimal", 1) +
                                     level(2, "%3", "decimal", 1, "<w:lvlRestart w:val=\"0\"/>")) +
                 num(1, 0)),
            0);
  std::string got;
  for (int lvl : {0, 1, 1, 0, 1}) got += label(1, lvl) + " ";
  EXPECT_EQ(got, "1. 1.1. 1.2. 2. 2.1. ");
  // A w:lvlRestart that names no shallower level than itself keeps level 2 counting across them.
  EXPECT_EQ(label(1, 2), "1");
  // This level 0 paragraph would set an ordinary deeper level back to its start, and the next
  // label would be "1" again.
  label(1, 0);
  EXPECT_EQ(label(1, 2), "2");
}

TEST_F(NumberingPart, AStartOverrideAppliesOnce) {
  ASSERT_EQ(read(abstractNum(0, level(0, "%1.")) +
                 num(3, 0, "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"10\"/></w:lvlOverride>")),
            0);
  EXPECT_EQ(label(3, 0), "10.");
  EXPECT_EQ(label(3, 0), "11.");
  EXPECT_EQ(label(3, 0), "12.");
  // The start is reported apart from the running count: it is still 10 after 12 has been printed.
  EXPECT_EQ(Numbering_Instance_getStartAt(instance(3), 0), 10);
  Numbering_Instance_resetValue(instance(3));
  EXPECT_EQ(label(3, 0), "10.") << "a reset starts again at the instance's start";
  EXPECT_EQ(label(3, 0), "11.");
}

TEST_F(NumberingPart, LevelOverridesAndTheirRestart) {
  ASSERT_EQ(read(abstractNum(0, level(0, "%1.")) +
                 num(4, 0, "<w:lvlOverride w:ilvl=\"1\">" + level(1, "%1-%2", "lowerLetter", 5) + "</w:lvlOverride>")),
            0);
  Numbering_Instance *inst = instance(4);
  ASSERT_NE(Numbering_Instance_getLvl(inst, 1), nullptr);
  // The override's level is held by the instance. Writing it into the definition would show it to
  // every other instance of that definition.
  EXPECT_EQ(numbering()->abstracts[0].levels[1], nullptr);
  // An existing level without w:suff reports 0, so a missing level needs its own value,
  // Numbering_NoSuffix.
  EXPECT_EQ(Numbering_Instance_getLevelSuffix(inst, 1), 0);
  EXPECT_EQ(Numbering_Instance_getLevelSuffix(inst, 2), Numbering_NoSuffix);
  EXPECT_EQ(label(4, 0), "1.");
  // The definition lacks level 1: the restart after level 0 takes the override's start.
  EXPECT_EQ(label(4, 1), "1-e");
  EXPECT_EQ(label(4, 1), "1-f");
  EXPECT_EQ(label(4, 0), "2.");
  EXPECT_EQ(label(4, 1), "2-e");
  // The pointer starts as a non-null dummy, never dereferenced, so the null check below proves
  // that the call itself wrote the result.
  char16_t *text = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Numbering_Instance_getNumberedText(inst, 5, &text), 0);
  EXPECT_EQ(text, nullptr) << "a level that does not exist has no label";
  // Levels run from 0 to 8. Level 5 above is in range but undefined, which is no error; 9 is out
  // of range and is refused.
  EXPECT_EQ(Numbering_Instance_getNumberedText(inst, 9, &text), Wordml_Err_BadArgument);
  EXPECT_EQ(Numbering_Instance_getNumberedText(nullptr, 0, &text), Wordml_Err_Missing);
}

// The level is given by w:val instead of w:ilvl and still lands at index 2. Values that cannot be
// used, such as the restart at 12 or the suffix "dash", do not stop the part; the fields checked
// below show what they end up as.
TEST_F(NumberingPart, LevelRulesOfThePart) {
  ASSERT_EQ(read("<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"multilevel\"/>"
                 "<w:name w:val=\"N\"/><w:lvl w:val=\"2\" w:tplc=\"0409\" w:tentative=\"1\"><w:lvlText w:val=\"x\"/>"
                 "<w:lvlRestart w:val=\"12\"/><w:numFmt w:val=\"ordinal\"/><w:suff w:val=\"dash\"/>"
                 "<w:lvlJc/><w:legacy w:legacy=\"1\" w:legacySpace=\"120\"/><w:pStyle w:val=\"ListPara\"/>"
                 "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:b/></w:rPr></w:lvl>"
                 "</w:abstractNum>"),
            0);
  const Numbering_AbstractNum &def = numbering()->abstracts[0];
  EXPECT_EQ(def.multiLevelType, 1);
  EXPECT_STREQ(def.name, "N");
  const Numbering_Lvl *lvl = def.levels[2];
  ASSERT_NE(lvl, nullptr);
  EXPECT_EQ(lvl->lvlText, nullptr) << "a level numbered by w:val keeps no level text";
  EXPECT_EQ(lvl->restart, -1);
  EXPECT_EQ(lvl->numberFormat, 0);
  EXPECT_EQ(lvl->suffix, 0);
  EXPECT_EQ(lvl->justification, 1);
  EXPECT_STREQ(lvl->tplc, "0409");
  // The whole flag word is compared, so a stray extra flag fails the test as well as a missing
  // one.
  EXPECT_EQ(lvl->flags, Numbering_Lvl_Tentative | Numbering_Lvl_Legacy | Numbering_Lvl_LegacySpace);
  EXPECT_EQ(lvl->legacySpace, 120);
  EXPECT_STREQ(lvl->pStyle, "ListPara");
  EXPECT_EQ(lvl->paragraphPr.left, 720);
  EXPECT_TRUE(ParagraphPr_isSet(&lvl->paragraphPr, ParagraphPr_Hanging));
  EXPECT_TRUE(RunPr_isSet(&lvl->runPr, RunPr_B));
}

// Covers missing ids, levels out of range, elements outside their parent, a link to an absent
// definition and a second level in one override. Only the negative numId reports BadArgument; the
// rest report Misplaced.
TEST_F(NumberingPart, BadStructuresStopThePart) {
  struct Case {
    std::string body;
    long error;
  } cases[] = {
      {abstractNum(0, level(0, "%1")) + num(1, 9), Wordml_Err_Misplaced},
      {"<w:num w:numId=\"1\"/>", Wordml_Err_Misplaced},
      {"<w:num/>", Wordml_Err_Misplaced},
      {"<w:num w:numId=\"-2\"/>", Wordml_Err_BadArgument},
      {"<w:abstractNum/>", Wordml_Err_Misplaced},
      {abstractNum(0, "<w:lvl w:ilvl=\"9\"/>"), Wordml_Err_Misplaced},
      {abstractNum(0, "<w:lvl/>"), Wordml_Err_Misplaced},
      {abstractNum(0, "<w:lvl w:ilvl=\"0\"><w:start/></w:lvl>"), Wordml_Err_Misplaced},
      {abstractNum(0, "<w:start w:val=\"1\"/>"), Wordml_Err_Misplaced},
      {abstractNum(0, level(0, "%1")) +
           num(1, 0, "<w:lvlOverride w:ilvl=\"0\">" + level(0, "a") + level(0, "b") + "</w:lvlOverride>"),
       Wordml_Err_Misplaced},
      // No valid override level: the start override must not be written anywhere.
      {abstractNum(0, level(0, "%1")) +
           num(1, 0, "<w:lvlOverride w:ilvl=\"12\"><w:startOverride w:val=\"3\"/></w:lvlOverride>"),
       Wordml_Err_Misplaced},
      {"<w:startOverride w:val=\"3\"/>", Wordml_Err_Misplaced},
  };
  for (const Case &c : cases) {
    // Without this, a model left by the previous case could satisfy the non-null check below.
    dropModels();
    EXPECT_EQ(read(c.body), c.error) << c.body;
    EXPECT_NE(numbering(), nullptr) << "the model reaches the document information even after an error";
  }
}

TEST_F(NumberingPart, InstancesLinkedBeforeTheDefinitionsGrowKeepTheirDefinition) {
  std::string body;
  // Definitions and instances alternate, so early instances are linked while the definition array
  // is still growing. Each start is its index plus one, so the label also tells which definition
  // was reached.
  for (int i = 0; i < 20; i++) body += abstractNum(i, level(0, "%1.", "decimal", i + 1)) + num(i + 1, i);
  ASSERT_EQ(read(body), 0);
  for (int i = 0; i < 20; i++) {
    // The definitions lie by value in one array that may move as it grows. Comparing addresses
    // catches an instance still pointing into the old storage.
    ASSERT_EQ(instance(i + 1)->abstractNum, &numbering()->abstracts[i]) << i;
    EXPECT_EQ(label(i + 1, 0), std::to_string(i + 1) + ".");
  }
}

// Definition 1 names the style Outline, the style names num 5, and num 5 leads to definition 0,
// whose levels are copied. Num 5 comes after definition 1 in the part, so the link can only be
// resolved once everything is read. The styles must be read first.
TEST_F(NumberingPart, NumberingStylesResolveIntoTheLinkedLevels) {
  ASSERT_EQ(readStyles("<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:pPr><w:numPr><w:numId w:val=\"5\"/>"
                       "</w:numPr></w:pPr></w:style>"),
            0);
  ASSERT_EQ(read(abstractNum(0, level(0, "%1)", "decimal", 4) + level(1, "%2]", "lowerLetter", 2)) +
                 "<w:abstractNum w:abstractNumId=\"1\"><w:numStyleLink w:val=\"Outline\"/></w:abstractNum>" +
                 "<w:abstractNum w:abstractNumId=\"2\"><w:numStyleLink w:val=\"Missing\"/></w:abstractNum>" +
                 num(5, 0) + num(6, 1)),
            0);
  const Numbering_AbstractNum &linked = numbering()->abstracts[1];
  ASSERT_NE(linked.levels[0], nullptr);
  ASSERT_NE(linked.levels[1], nullptr);
  EXPECT_NE(linked.levels[0], numbering()->abstracts[0].levels[0]) << "a copy";
  // The counters are set along with the copied levels, so they begin at the source's starts, 4 and
  // 2, and not at zero.
  EXPECT_EQ(linked.counters[0], 4);
  EXPECT_EQ(linked.counters[1], 2);
  EXPECT_EQ(linked.levels[2], nullptr);
  // A link to an unknown style leaves the definition without levels, and the part still reads
  // without error.
  EXPECT_EQ(numbering()->abstracts[2].levels[0], nullptr);
  EXPECT_EQ(label(6, 0), "4)");
  EXPECT_EQ(label(5, 0), "4)") << "the copy counts apart from its source";
}

TEST_F(NumberingPart, FreeIds) {
  Numbering *n = nullptr;
  ASSERT_EQ(Numbering_create(&n), 0);
  EXPECT_EQ(Numbering_getFreeInstId(n), 1);
  char *id = Numbering_getFreeAbstractNumId(n);
  EXPECT_STREQ(id, "0");
  Pal_Mem_free(id);
  for (int32_t numId : {1, 2, 4}) ASSERT_EQ(Numbering_insertInstance(n, numId, nullptr), 0);
  // The lowest gap is returned, not the highest id plus one: with 1, 2 and 4 taken the answer is
  // 3.
  EXPECT_EQ(Numbering_getFreeInstId(n), 3);
  // Definition ids are strings, and "x" is accepted but takes up no number, so the first free one
  // is "2".
  for (const char *abstractId : {"0", "1", "x", "3"}) ASSERT_EQ(Numbering_insertAbstractNum(n, abstractId), 0);
  id = Numbering_getFreeAbstractNumId(n);
  EXPECT_STREQ(id, "2");
  Pal_Mem_free(id);
  // Fetched only after all insertions, since the instances also lie in an array that may move as
  // it grows.
  Numbering_Instance *unlinked = Numbering_getInstance(n, 4);
  Numbering_Instance_setAbstractNumId(unlinked, "3");
  Numbering_refreshInstanceLink(n);
  // "3" was inserted fourth, so it sits at index 3 although "x" is not a number.
  EXPECT_EQ(unlinked->abstractNum, &n->abstracts[3]);
  EXPECT_EQ(Numbering_insertInstance(n, -1, nullptr), Wordml_Err_BadArgument);
  EXPECT_EQ(Numbering_getInstance(n, -1), nullptr);
  EXPECT_EQ(Numbering_getFreeInstId(nullptr), -1);
  Numbering_destroy(n);

  // Every id below the largest taken: none is free.
  ASSERT_EQ(Numbering_create(&n), 0);
  // The loop stops one short of Numbering_MaxFreeId and the search still fails, so that bound is
  // itself never handed out.
  for (int32_t numId = 1; numId < Numbering_MaxFreeId; numId++) ASSERT_EQ(Numbering_insertInstance(n, numId, nullptr), 0);
  EXPECT_EQ(Numbering_getFreeInstId(n), -1);
  Numbering_destroy(n);
}

TEST_F(NumberingPart, TheEnginesFormatterIsUsedWhenInstalled) {
  Wordml_Hooks hooks{};
  // Starts from the built-in set so that only the number formatter is replaced.
  Wordml_getBuiltInHooks(&hooks);
  hooks.numberToString = [](int32_t value, uint32_t style, char16_t *buffer) -> int32_t {
    std::string text = "<" + std::to_string(style) + ":" + std::to_string(value) + ">";
    // A null buffer asks for the length alone. The text is written without a terminator, and the
    // returned length does not count one.
    if (buffer != nullptr)
      for (size_t i = 0; i < text.size(); i++) buffer[i] = static_cast<char16_t>(text[i]);
    return static_cast<int32_t>(text.size());
  };
  Wordml_installHooks(&hooks);
  ASSERT_EQ(read(abstractNum(0, level(0, "%1", "upperLetter") + level(1, "%1.%2", "hex", 1, "<w:isLgl/>")) +
                 num(1, 0)),
            0);
  label(1, 0);
  // Both levels arrive with style 63 although they are declared upperLetter and hex; level 0
  // printed by itself below gets its own style, 177.
  EXPECT_EQ(label(1, 1), "<63:1>.<63:1>") << "legal numbering writes every level in decimal";
  EXPECT_EQ(label(1, 0), "<177:2>");
  // Takes the test's formatter out again, so that later tests do not get its bracketed text.
  Wordml_installHooks(nullptr);
}

TEST_F(NumberingPart, CorpusNumberingLinksEveryInstance) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string path = qz_test::corpusPath("doc/poi--test-data_document_NumberingWithOutOfOrderId.docx");
  bool found = false;
  ASSERT_EQ(parsePackagePart(path, Wordml_Slot_Numbering, "numbering", &found), 0);
  ASSERT_TRUE(found);
  ASSERT_NE(numbering(), nullptr);
  // Without at least one instance the loop below would check nothing and pass.
  ASSERT_GT(numbering()->instanceCount, 0);
  for (int32_t i = 0; i < numbering()->instanceCount; i++) {
    const Numbering_Instance &inst = numbering()->instances[i];
    ASSERT_NE(inst.abstractNum, nullptr) << inst.numId;
    // The ids in this document are out of order, so a link made by position instead of by id would
    // show up here.
    EXPECT_STREQ(inst.abstractNum->abstractNumId, inst.abstractNumId) << inst.numId;
  }
}

}  // namespace
