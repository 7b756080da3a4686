// Every slide of the corpus's presentations, its p:cSld's children through the group node: the parse
// succeeds and makes one "Shape" group per shape, picture, connector and background outside the
// markup-compatibility choices that no parse takes, as xmllint counts them in the part.
#include "drml_harness.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

// The shapes that become "Shape" groups, outside any mc:Choice, in either namespace of presentations.
constexpr const char *kShapeCount =
    "count(//*[(namespace-uri()='http://schemas.openxmlformats.org/presentationml/2006/main' or "
    "namespace-uri()='http://purl.oclc.org/ooxml/presentationml/main') and (local-name()='sp' or "
    "local-name()='cxnSp' or local-name()='pic' or local-name()='bg')][not(ancestor::*[local-name()='Choice' and "
    "namespace-uri()='http://schemas.openxmlformats.org/markup-compatibility/2006'])])";

class DrmlSlides : public drml_test::DrmlPartTest {
 protected:
  // Groups below the object that carry the style.
  int countStyled(Edr_Object *object, uint32_t style) {
    int count = 0;
    int has = 0;
    if (Edr_Obj_isGroup(doc_, object) && Edr_Obj_hasStyleRef(doc_, object, style, &has) == 0 && has) count++;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      count += countStyled(child, style);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return count;
  }
};

TEST_F(DrmlSlides, EverySlideParsesWithOneShapeGroupPerShapeElement) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("xmllint") || !qz_test::haveCommand("unzip")) GTEST_SKIP() << "no xmllint or unzip";
  std::vector<std::string> packages;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
    std::string extension = entry.path().extension().string();
    if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
  }
  std::sort(packages.begin(), packages.end());
  // "/ppt/slides/slide" + digits + ".xml".
  auto isSlide = [](const std::string &part) {
    const std::string head = "/ppt/slides/slide", tail = ".xml";
    if (part.size() <= head.size() + tail.size() || part.compare(0, head.size(), head) != 0 ||
        part.compare(part.size() - tail.size(), tail.size(), tail) != 0)
      return false;
    for (size_t i = head.size(); i < part.size() - tail.size(); i++)
      if (part[i] < '0' || part[i] > '9') return false;
    return true;
  };
  const std::vector<Ooxml_TagId> hostPath = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sld"),
                                             Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "cSld")};
  int read = 0, slides = 0, shapes = 0;
  for (const std::string &package : packages) {
    SCOPED_TRACE(package);
    if (openPackage(package) != 0) continue;  // the broken packages of the corpus
    read++;
    for (const std::u16string &name : partNames()) {
      std::string part = qz_test::utf8(name.c_str());
      if (!isSlide(part)) continue;
      SCOPED_TRACE(part);
      newDocument();
      slides++;
      EXPECT_EQ(parseOpenPart(name.c_str(), &tables_->gSp, Host::Shape, hostPath), 0);
      uint32_t style = 0;
      Edr_Dict_findCharString(doc_, "Shape", &style);
      int made = style != 0 ? countStyled(root_, style) : 0;
      int status = 0;
      std::string counted = qz_test::runCommand(
          "unzip -p '" + package + "' '" + part.substr(1) + "' | xmllint --xpath \"" + kShapeCount + "\" - 2>/dev/null",
          &status);
      EXPECT_EQ(std::to_string(made), counted.substr(0, counted.find_last_not_of("\n") + 1));
      shapes += made;
    }
  }
  std::printf("%d packages, %d slides, %d shapes\n", read, slides, shapes);
}

}  // namespace
