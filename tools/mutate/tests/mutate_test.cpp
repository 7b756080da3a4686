// The package mutator: its ZIP round trip, the element scanner, each mutation on a small part, and whole
// mutants that stay packages and repeat for a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mutate/mutate.h"

namespace {

using qz_mutate::Member;

// Small enough that the growing mutations stay quick in a test.
constexpr size_t kSmall = 64 * 1024;

// The tests depend on details of this part: a paragraph tag inside a comment and an <x> inside
// CDATA that must not count as elements, a word and several numbers as attribute values, one of
// them negative with a unit, and exactly two real paragraphs and one table.
constexpr const char *kPart =
    "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>"
    "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>One</w:t></w:r></w:p>"
    "<!-- <w:p> in a comment --><w:tbl><w:tr><w:tc><w:p><w:r><w:t><![CDATA[<x>]]></w:t></w:r></w:p></w:tc></w:tr>"
    "</w:tbl><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"-1.5in\"/></w:sectPr></w:body>"
    "</w:document>";

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// For each element of the name, climbs the parent links to the top and counts those with the same
// name, itself included. One table gives 1, a table in a table 2, and a name that doesn't occur 0.
int deepest(const std::string &xml, const std::string &name) {
  int most = 0;
  std::vector<qz_mutate::Element> all = qz_mutate::scanElements(xml);
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i].name != name) continue;
    int depth = 0;
    for (int p = static_cast<int>(i); p >= 0; p = all[static_cast<size_t>(p)].parent)
      if (all[static_cast<size_t>(p)].name == name) depth++;
    most = std::max(most, depth);
  }
  return most;
}

// True when every scanned element has its end tag. A text in which the scanner finds no elements
// passes too, so this check alone doesn't show that there is any markup.
bool balanced(const std::string &xml) {
  for (const qz_mutate::Element &e : qz_mutate::scanElements(xml))
    if (!e.closed) return false;
  return true;
}

TEST(MutateZip, MembersComeBackFromADeflatedOrStoredArchive) {
  std::vector<Member> members = {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", kPart}, {"empty", ""}};
  // Both ways of storing members are read back, deflated and plain; the empty member goes through
  // both as well.
  for (bool deflate : {true, false}) {
    std::string archive = qz_mutate::writeZip(members, deflate);
    std::vector<Member> back;
    ASSERT_TRUE(qz_mutate::readZip(archive, &back)) << deflate;
    ASSERT_EQ(back.size(), members.size());
    for (size_t i = 0; i < members.size(); i++) {
      EXPECT_EQ(back[i].name, members[i].name);
      EXPECT_EQ(back[i].data, members[i].data);
    }
    // Cut before its end record, or through a member, it is no archive the reader takes.
    EXPECT_FALSE(qz_mutate::readZip(archive.substr(0, archive.size() - 30), &back));
    // Keeps the end of the archive, so its end record is found, but with bytes missing from the
    // middle the offsets it gives no longer fit.
    EXPECT_FALSE(qz_mutate::readZip(archive.substr(0, 40) + archive.substr(archive.size() - 200), &back));
  }
  std::vector<Member> none;
  EXPECT_FALSE(qz_mutate::readZip("plain text, no archive", &none));
}

TEST(MutateScan, ElementsNestAndMarkupInCommentsAndCdataIsNoElement) {
  std::vector<qz_mutate::Element> all = qz_mutate::scanElements(kPart);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto &e) { return e.name == "w:p"; }), 2);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto &e) { return e.name == "x"; }), 0);
  EXPECT_TRUE(balanced(kPart));
  EXPECT_EQ(deepest(kPart, "w:tbl"), 1);
  // An end tag dropped leaves its element open, and those around it closed.
  std::string broken = std::string(kPart);
  // Removes the 7 characters of the cell's end tag. The row and the table around it must still
  // count as closed.
  broken.erase(broken.find("</w:tc>"), 7);
  all = qz_mutate::scanElements(broken);
  for (const auto &e : all) EXPECT_EQ(e.closed, e.name != "w:tc") << e.name;
}

TEST(MutateXml, EachMutationDoesWhatItSays) {
  // One generator serves all rounds, so each round draws new mutations. Adding or moving a call
  // changes what the later ones draw.
  std::mt19937_64 random(7);
  const std::string part = kPart;
  for (int round = 0; round < 20; round++) {
    std::string what;
    std::string numbers = qz_mutate::replaceNumbers(part, random, &what);
    EXPECT_NE(numbers, part) << what;
    EXPECT_NE(numbers.find("w:val=\"left\""), std::string::npos) << "a word is no number";

    std::string cut = qz_mutate::truncateText(part, random, &what);
    EXPECT_LT(cut.size(), part.size());
    // The cut text must be the beginning of the part: the search is held to position 0 and has to
    // succeed there.
    EXPECT_EQ(part.rfind(cut, 0), 0u);

    std::string twice = qz_mutate::duplicateElement(part, random, &what, kSmall);
    EXPECT_GT(twice.size(), part.size()) << what;
    EXPECT_TRUE(balanced(twice)) << what;

    std::string open = qz_mutate::dropClosingTags(part, random, &what);
    // Counting "</" is enough, since dropping end tags is the one mutation here that must leave
    // the part unbalanced.
    EXPECT_LT(count(open, "</"), count(part, "</")) << what;

    std::string deep = qz_mutate::deepenNesting(part, random, &what, kSmall);
    EXPECT_GT(deep.size(), part.size()) << what;
    EXPECT_TRUE(balanced(deep)) << what;
  }
  // A part without anything to work on comes back as it was.
  std::string what;
  // The attribute holds a word, so there is no number to replace.
  EXPECT_EQ(qz_mutate::replaceNumbers("<a b=\"c\"/>", random, &what), "<a b=\"c\"/>");
  EXPECT_EQ(qz_mutate::deepenNesting("<a><b/></a>", random, &what), "<a><b/></a>");
}

TEST(MutateXml, GrowthStopsShortOfTheBiggestPart) {
  // One element fills about a third of the limit, so a few copies already reach it.
  std::string big = "<a><b>" + std::string(kSmall / 3, 'x') + "</b></a>";
  std::mt19937_64 random(1);
  for (int round = 0; round < 8; round++) {
    std::string what;
    // One copy is always made, however big the element.
    EXPECT_LE(qz_mutate::duplicateElement(big, random, &what, kSmall).size(), kSmall + big.size()) << what;
    EXPECT_LE(qz_mutate::deepenNesting(kPart, random, &what, kSmall).size(), kSmall) << what;
  }
}

TEST(MutatePackage, MutantsAreReadablePackagesThatRepeatForTheSeed) {
  // Two bodies joined give both nested tables and a long text, so the kinds of mutation have
  // something to work on.
  std::string source = qz_mutate::docx(qz_mutate::nestedTablesBody(3) + qz_mutate::longWordBody(40));
  std::set<std::string> kinds;
  for (int index = 0; index < 10; index++) {
    std::string mutant, again, what, whatAgain;
    ASSERT_TRUE(qz_mutate::mutatePackage(source, 11, index, &mutant, &what));
    ASSERT_TRUE(qz_mutate::mutatePackage(source, 11, index, &again, &whatAgain));
    EXPECT_EQ(mutant, again);
    EXPECT_EQ(what, whatAgain);
    // Takes the first word after ": " in the description, the kind of mutation. "a.xml: cut at 5"
    // would give "cut".
    kinds.insert(what.substr(what.find(": ") + 2, what.find(' ', what.find(": ") + 2) - what.find(": ") - 2));
    std::vector<Member> members;
    ASSERT_TRUE(qz_mutate::readZip(mutant, &members)) << what;
    // A mutation changes the content of a part; the package keeps its three members.
    EXPECT_EQ(members.size(), 3u);
  }
  // Ten successive indexes must bring up every kind in kKinds, so a new kind may need more rounds
  // here.
  EXPECT_EQ(kinds.size(), std::size(qz_mutate::kKinds));
  std::string out, what;
  EXPECT_FALSE(qz_mutate::mutatePackage("not a package", 1, 0, &out, &what));
  // A readable archive is still refused when it has no part that can be mutated; here it holds
  // just a picture.
  EXPECT_FALSE(qz_mutate::mutatePackage(qz_mutate::writeZip({{"picture.png", "png"}}), 1, 0, &out, &what));
}

TEST(MutateBuild, HostileBodiesHaveTheShapeAsked) {
  std::string tables = qz_mutate::nestedTablesBody(50);
  // The depth must be exactly what was asked for, with every level closed, so that the nesting is
  // what a reader meets and not broken markup.
  EXPECT_EQ(deepest(tables, "w:tbl"), 50);
  EXPECT_TRUE(balanced(tables));
  std::string links = qz_mutate::nestedLinksBody(30);
  EXPECT_EQ(deepest(links, "w:hyperlink"), 30);
  EXPECT_TRUE(balanced(links));
  std::string word = qz_mutate::longWordBody(1000);
  // A single space would let the line break there, so the whole body must be free of spaces,
  // markup included.
  EXPECT_EQ(word.find(' '), std::string::npos);
  // The properties must arrive unchanged and directly inside the run's property element.
  EXPECT_NE(qz_mutate::runPropertiesBody("<w:sz w:val=\"9\"/>", "x").find("<w:rPr><w:sz w:val=\"9\"/></w:rPr>"),
            std::string::npos);
}

}  // namespace
