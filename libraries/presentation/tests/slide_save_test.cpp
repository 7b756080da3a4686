// The slide rewrite of the PPTX save: shape tags and indexes, source elements taken back by their model
// objects in the model's order, deleted shapes dropped, alternate content kept whole, and the paragraphs
// and runs written anew from the model.
#include "presentation/ppml_edit.h"
#include "presentation/pptx_save.h"
#include "presentation/presentationml.h"

#include "agents/agent_list.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "url/url.h"

#include "presentation_fixture.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr const char *kNs =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list) {
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"";
    if (r.size() > 3) out += " TargetMode=\"" + r[3] + "\"";
    out += "/>";
  }
  return out + "</Relationships>";
}

std::string shape(int id, const std::string &text, const std::string &runProperties = "<a:rPr lang=\"en-US\"/>") {
  std::string n = std::to_string(id);
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"Shape " + n +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + std::to_string(id * 100000) +
         "\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>" +
         runProperties + "<a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string group(int id, const std::string &members) {
  std::string n = std::to_string(id);
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + n + "\" name=\"Group " + n +
         "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
         "cy=\"914400\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"914400\" cy=\"914400\"/></a:xfrm></p:grpSpPr>" +
         members + "</p:grpSp>";
}

std::string slide(const std::string &shapes, const std::string &more = "") {
  return std::string("<p:sld ") + kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         shapes + "</p:spTree>" + more + "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// A package of one slide with the given part and relationships.
std::string package(const std::string &slidePart, const std::string &slideRels = "") {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/ppt/presentation.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/><Override "
      "PartName=\"/ppt/slides/slide1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>";
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", std::string("<p:presentation ") + kNs +
                                   "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst></p:presentation>"},
      {"ppt/theme/theme1.xml",
       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
       "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/>"
       "</a:lt1></a:clrScheme></a:themeElements></a:theme>"},
      {"ppt/_rels/presentation.xml.rels",
       rels({{"rId1", "theme", "theme/theme1.xml"}, {"rId2", "slide", "slides/slide1.xml"}})},
      {"ppt/slides/slide1.xml", slidePart}};
  if (!slideRels.empty()) members.push_back({"ppt/slides/_rels/slide1.xml.rels", slideRels});
  return qz_test::storedZip(members);
}

class SlideSave : public ppml_test::PresentationFixture {
 protected:
  SlideSave() : PresentationFixture("qzslidesave", u"QZSlideSaveTest") {}
  void SetUp() override {
    PresentationFixture::SetUp();
    ASSERT_EQ(Opc_initialise(), 0);
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
    DocumentAgent agent{};
    ASSERT_EQ(Presentationml_initialise(ctx_, &agent), 0);
  }
  void TearDown() override {
    releaseHeld();
    dropDocument();
    OoxmlCrypt_finalise(ctx_);
    PresentationFixture::TearDown();
  }

  std::string write(const std::string &bytes) {
    static int n = 0;
    std::string name = path("slides" + std::to_string(n++) + ".pptx");
    qz_test::writeFile(name, bytes);
    return name;
  }

  // Handles the walks below claimed, held until the document goes.
  std::vector<Edr_Object *> held_;
  void releaseHeld() {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
  }

  long import(const std::string &file) {
    releaseHeld();
    renewDocument();
    long err = withContext(file, Presentationml_translateDoc);
    qz_test::UrlPtr url(urlOf(file));
    if (err == 0) err = Edr_setSourceUrl(doc_, url.get());
    return err;
  }

  long save(const std::string &file) {
    qz_test::UrlPtr url(urlOf(file));
    return Ppml_Save_callback(ctx_, doc_, url.get());
  }

  std::map<std::string, std::string> parts(const std::string &file) {
    std::map<std::string, std::string> out;
    File *f = openFile(file, File_Flag_Read);
    if (f == nullptr) return out;
    Opc *pkg = nullptr;
    if (Opc_createFromFile(ctx_, f, Opc_Flag_Read, &pkg) == 0) {
      char16_t *names = nullptr;
      Opc_getAllPartNames(pkg, &names);
      for (const char16_t *n = names; n != nullptr && *n != 0; n += ustrlen(n) + 1) {
        Opc_Part *part = nullptr;
        std::string bytes;
        if (Opc_Part_open(pkg, n, &part) == 0) {
          char buffer[4096];
          for (size_t got = 0; Opc_Part_read(part, buffer, sizeof buffer, &got) == 0 && got != 0;)
            bytes.append(buffer, got);
          Opc_Part_close(part);
        }
        out[qz_test::utf8(n)] = bytes;
      }
      Pal_Mem_free(names);
      Opc_destroy(pkg);
    }
    File_close(f);
    return out;
  }

  // Saves the document and gives the slide part written.
  std::string savedSlide(long *err = nullptr) {
    std::string target = path("saved.pptx");
    long e = save(target);
    if (err != nullptr) *err = e;
    if (e != 0) return "";
    return parts(target)["/ppt/slides/slide1.xml"];
  }

  static std::vector<std::string> all(const std::string &text, const std::string &pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str());
    return out;
  }

  std::u16string attribute(Edr_Object *object, const char16_t *name) {
    char16_t *value = nullptr;
    std::u16string out;
    if (Edr_Obj_getW3CPropertyString(doc_, object, name, &value) == 0 && value != nullptr) out = value;
    Pal_Mem_free(value);
    return out;
  }

  // Every group under the first slide with its tag, index and the texts below it.
  struct Found {
    Edr_Object *object;
    std::string tag, index, text;
  };
  std::vector<Found> groups() {
    std::vector<Found> out;
    Edr_Object *first = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &first);
    struct Walk {
      SlideSave *self;
      std::vector<Found> *out;
      std::vector<size_t> open;
    } walk{this, &out, {}};
    Edr_traverseHandle(
        doc_,
        [](Edr *doc, Edr_Object *object, int *, int *, void *data) -> long {
          auto &w = *static_cast<Walk *>(data);
          if (Edr_Obj_isText(doc, object)) {
            char16_t *text = nullptr;
            Edr_Obj_getText(doc, object, &text);
            std::string t = text != nullptr ? qz_test::utf8(text) : "";
            Pal_Mem_free(text);
            // Paragraph ends are runs of their own.
            for (size_t at; (at = t.find("\xE2\x80\xA9")) != std::string::npos;) t.erase(at, 3);
            for (size_t i : w.open) (*w.out)[i].text += t;
            return 0;
          }
          Edr_Object *held = nullptr;
          Edr_Obj_claimHandle(doc, object, &held);
          w.self->held_.push_back(held);
          Found f{held, qz_test::utf8(w.self->attribute(object, u"SaveShapeTag").c_str()),
                  qz_test::utf8(w.self->attribute(object, u"SaveShapeIndex").c_str()), ""};
          w.open.push_back(w.out->size());
          w.out->push_back(f);
          return 0;
        },
        [](Edr *doc, Edr_Object *object, int *, void *data) -> long {
          auto &w = *static_cast<Walk *>(data);
          if (!Edr_Obj_isText(doc, object) && !w.open.empty()) w.open.pop_back();
          return 0;
        },
        &walk, 0, first);
    Edr_Obj_releaseHandle(doc_, first);
    return out;
  }

  // The shape group tagged tag whose text is text (not claimed: the document holds it).
  Edr_Object *shapeWith(const std::string &tag, const std::string &text) {
    for (const Found &f : groups())
      if (f.tag == tag && f.text == text) return f.object;
    return nullptr;
  }

  // The first text object below the group.
  Edr_Object *found_ = nullptr;
  Edr_Object *firstText(Edr_Object *group) {
    found_ = nullptr;
    Edr_traverseHandle(
        doc_,
        [](Edr *doc, Edr_Object *object, int *stop, int *, void *data) -> long {
          if (!Edr_Obj_isText(doc, object)) return 0;
          auto *self = static_cast<SlideSave *>(data);
          Edr_Object *held = nullptr;
          Edr_Obj_claimHandle(doc, object, &held);
          self->held_.push_back(held);
          self->found_ = held;
          *stop = 1;
          return 0;
        },
        nullptr, this, 0, group);
    return found_;
  }

  // The run group of the first text below the shape, with the given property added to its inline rule.
  void styleRun(Edr_Object *shape, const Edr_Style_Property &property) {
    Edr_Object *text = firstText(shape);
    ASSERT_NE(text, nullptr);
    Edr_Object *run = nullptr;
    ASSERT_EQ(Edr_Obj_getParent(doc_, text, &run), 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, run, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &property), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, run, rule), 0);
    Edr_Obj_releaseHandle(doc_, run);
  }

  // Reimports a saved package and gives its shape texts in model order.
  std::vector<std::string> reloadedTexts(const std::string &file) {
    EXPECT_EQ(import(file), 0);
    std::vector<std::string> out;
    for (const Found &f : groups())
      if (f.tag == "sp") out.push_back(f.text);
    return out;
  }
};

const std::string kThree =
    slide(shape(2, "Alpha") + shape(3, "Beta") + group(4, shape(5, "Delta")) + shape(6, "Gamma"));

TEST_F(SlideSave, ShapeGroupsCarryTheirTagsAndIndexes) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  std::vector<std::pair<std::string, std::string>> tagged;
  for (const Found &f : groups())
    if (!f.tag.empty()) tagged.push_back({f.tag, f.index});
  // The shape tree first, then its shapes in document order, the group's member after the group.
  std::vector<std::pair<std::string, std::string>> expected = {{"spTree", "1:0"}, {"sp", "1:1"}, {"sp", "1:2"},
                                                               {"grpSp", "1:3"},  {"sp", "1:4"}, {"sp", "1:5"}};
  std::vector<std::pair<std::string, std::string>> shapes;
  for (auto &t : tagged)
    if (t.first == "spTree" || t.first == "sp" || t.first == "grpSp") shapes.push_back(t);
  EXPECT_EQ(shapes, expected);
}

TEST_F(SlideSave, AnUneditedSaveKeepsEveryShapeAndText) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<a:t>([^<]*)</a:t>"), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_NE(saved.find("</p:spTree></p:cSld><p:clrMapOvr>"), std::string::npos) << saved;
  // The indexes describe the package written, which a second save reads the same.
  std::string again = path("again.pptx");
  ASSERT_EQ(import(path("saved.pptx")), 0);
  ASSERT_EQ(save(again), 0);
  EXPECT_EQ(parts(again)["/ppt/slides/slide1.xml"], saved);
}

TEST_F(SlideSave, ADeletedShapeLosesExactlyItsElement) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *beta = shapeWith("sp", "Beta");
  ASSERT_NE(beta, nullptr);
  ASSERT_EQ(Edr_Obj_destroy(doc_, beta), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  EXPECT_EQ(reloadedTexts(path("saved.pptx")), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

// A shape with no source element of its own (here a second one naming Alpha's element, as a copy made by
// editing would) cannot be written yet: the save refuses instead of leaving it out.
TEST_F(SlideSave, AShapeWithoutItsOwnSourceElementRefusesTheSave) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha"), *beta = shapeWith("sp", "Beta");
  ASSERT_TRUE(alpha != nullptr && beta != nullptr);
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, beta, u"SaveShapeIndex", attribute(alpha, u"SaveShapeIndex").c_str()),
            0);
  long err = 0;
  EXPECT_EQ(savedSlide(&err), "");
  EXPECT_EQ(err, Ppml_Err_ShapeNotWritable);
}

TEST_F(SlideSave, MovedShapesFollowTheModelsOrder) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha"), *gamma = shapeWith("sp", "Gamma");
  Edr_Object *grp = shapeWith("grpSp", "Delta");
  ASSERT_TRUE(alpha != nullptr && gamma != nullptr && grp != nullptr);
  Edr_Object *moved = nullptr;
  // Gamma to the front, Alpha into the group after Delta.
  ASSERT_EQ(Edr_moveObject(doc_, alpha, Edr_InsertPosition_Before, gamma, &moved), 0);
  Edr_Obj_releaseHandle(doc_, moved);
  ASSERT_EQ(Edr_moveObject(doc_, grp, Edr_InsertPosition_LastChild, alpha, &moved), 0);
  Edr_Obj_releaseHandle(doc_, moved);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "6", "3", "4", "5", "2"}));
  EXPECT_NE(saved.find("Delta</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"2\""),
            std::string::npos)
      << saved;
}

TEST_F(SlideSave, NewRunTextAndCapitalsSurviveASaveAndReload) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  const std::u16string text = u"Fish & <chips> \"quoted\"";
  ASSERT_EQ(Edr_Obj_setText(doc_, firstText(alpha), text.c_str(), text.size()), 0);
  Edr_Style_Property upper;
  Edr_Style_initialiseProperty(&upper);
  Edr_Style_setPropertyType(&upper, Edr_Style_PropertyType_TextTransform, Edr_Style_PropertyValue_Uppercase);
  ASSERT_NO_FATAL_FAILURE(styleRun(shapeWith("sp", "Beta"), upper));
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:t>Fish &amp; &lt;chips&gt; &quot;quoted&quot;</a:t>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:rPr lang=\"en-US\" cap=\"all\"/><a:t>Beta</a:t>"), std::string::npos) << saved;
  EXPECT_EQ(reloadedTexts(path("saved.pptx")),
            (std::vector<std::string>{"Fish & <chips> \"quoted\"", "Beta", "Delta", "Gamma"}));
  Edr_Object *beta = firstText(shapeWith("sp", "Beta"));
  ASSERT_NE(beta, nullptr);
  Edr_Object *run = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, beta, &run), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, run, &rule), 0);
  Edr_Obj_releaseHandle(doc_, run);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_TextTransform),
            Edr_Style_PropertyValue_Uppercase);
  Edr_StyleRule_destroy(rule);
}

TEST_F(SlideSave, ALinkAddedToARunGetsAnExternalRelationship) {
  std::string slideRels = rels({{"rId1", "hyperlink", "http://kept.example/", "External"}});
  std::string source =
      slide(shape(2, "Alpha") + shape(3, "Kept", "<a:rPr lang=\"en-US\"><a:hlinkClick r:id=\"rId1\"/></a:rPr>"));
  ASSERT_EQ(import(write(package(source, slideRels))), 0);
  Edr_Object *text = firstText(shapeWith("sp", "Alpha"));
  ASSERT_NE(text, nullptr);
  Edr_Object *run = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, text, &run), 0);
  qz_test::UrlPtr url(Url_createFromUtf8("https://added.example/page?q=1&r=2"));
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, run, url.get(), 0), 0);
  Edr_Obj_releaseHandle(doc_, run);
  std::string target = path("linked.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  std::string saved = after["/ppt/slides/slide1.xml"];
  auto ids = all(saved, "<a:hlinkClick r:id=\"([^\"]*)\"");
  ASSERT_EQ(ids.size(), 2u) << saved;
  // The kept link keeps its relationship; the new one has one of its own in the slide's relationship part.
  EXPECT_EQ(ids[1], "rId1");
  std::string written = after["/ppt/slides/_rels/slide1.xml.rels"];
  EXPECT_NE(written.find("Id=\"rId1\""), std::string::npos) << written;
  EXPECT_TRUE(std::regex_search(written, std::regex("<Relationship Id=\"" + ids[0] + "\" Type=\"" + kRelType +
                                                    "hyperlink\" Target=\"https://added.example/page\\?q=1&amp;r=2\" "
                                                    "TargetMode=\"External\"/>")))
      << written;
  EXPECT_EQ(saved.find("action="), std::string::npos) << saved;
}

TEST_F(SlideSave, AlternateContentComesBackWholeWithItsFallback) {
  const std::string alternate =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" Requires=\"p14\">" +
      shape(7, "Chosen") + "</mc:Choice><mc:Fallback>" + shape(8, "Fallback") + "</mc:Fallback></mc:AlternateContent>";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha") + alternate + shape(3, "Beta"))))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<p:cNvPr id=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "7", "8", "3"}));
  EXPECT_NE(saved.find("<mc:Fallback>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Requires=\"p14\""), std::string::npos) << saved;
}

TEST_F(SlideSave, ASlideWithoutShapeTreeIsPrintedAsParsed) {
  const std::string bare = std::string("<p:sld ") + kNs + "><p:cSld name=\"x\"/></p:sld>";
  ASSERT_EQ(import(write(package(bare))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<p:cSld name=\"x\"/>"), std::string::npos) << saved;
}

TEST_F(SlideSave, WhatFollowsTheShapeTreeStaysAfterItAndTheExtensionsLast) {
  const std::string more =
      "<p:custDataLst><p:tags r:id=\"rId9\"/></p:custDataLst><p:extLst><p:ext uri=\"{X}\"/></p:extLst>";
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"), more)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("</p:spTree><p:custDataLst><p:tags r:id=\"rId9\"/></p:custDataLst><p:extLst>"),
            std::string::npos)
      << saved;
}

// A graphic frame whose children hold shape elements: the split goes into it although the count did not.
TEST_F(SlideSave, ShapeElementsInsideAFrameFindRoom) {
  std::string inner;
  for (int i = 0; i < 40; i++) inner += shape(10 + i, "In" + std::to_string(i));
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm>" +
      inner + "</p:graphicFrame>";
  ASSERT_EQ(import(write(package(slide(frame + shape(2, "Alpha"))))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  EXPECT_EQ(err, 0);
}

// Paragraph properties from the model: spacing before and after without a line spacing of the paragraph's
// own, a bullet typeface cut to what the element takes without splitting a character, and run
// properties set off.
// A paragraph's direction and a run's language (which gives the run its direction) are written back: without
// them a right-to-left paragraph would come back left to right.
TEST_F(SlideSave, AParagraphKeepsItsDirection) {
  const std::string sp =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
      "<a:p><a:pPr rtl=\"1\"/><a:r><a:rPr lang=\"ar-DZ\"/><a:t>\xD8\xB9\xD8\xB1\xD8\xA8</a:t></a:r></a:p>"
      "<a:p><a:pPr rtl=\"0\"/><a:r><a:rPr/><a:t>Left</a:t></a:r></a:p>"
      "<a:p><a:r><a:rPr/><a:t>Plain</a:t></a:r></a:p></p:txBody></p:sp>";
  ASSERT_EQ(import(write(package(slide(sp)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(all(saved, "<a:pPr([^>]*)/?>"), (std::vector<std::string>{" rtl=\"1\"/", " rtl=\"0\"/", "/"})) << saved;
  EXPECT_NE(saved.find("<a:rPr lang=\"ar-DZ\"/>"), std::string::npos) << saved;
}

TEST_F(SlideSave, ParagraphSpacingAndBulletFonts) {
  const std::string face =
      "Fontes\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9";
  const std::string sp =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
      "<a:p><a:pPr marL=\"457200\" algn=\"ctr\"><a:spcBef><a:spcPts val=\"1200\"/></a:spcBef><a:spcAft><a:spcPct "
      "val=\"50000\"/></a:spcAft><a:buFont typeface=\"" +
      face +
      "\"/><a:buChar char=\"&#8226;\"/></a:pPr><a:r><a:rPr lang=\"en-US\" b=\"1\" sz=\"2400\"/><a:t>One</a:t></a:r>"
      "</a:p><a:p><a:pPr><a:buNone/></a:pPr><a:r><a:rPr lang=\"en-US\" b=\"0\" i=\"0\"/><a:t>Two</a:t></a:r></a:p>"
      "</p:txBody></p:sp>";
  ASSERT_EQ(import(write(package(slide(sp)))), 0);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:spcBef><a:spcPts val=\"1200\"/></a:spcBef>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:spcAft><a:spcPct val=\"50000\"/></a:spcAft>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("marL=\"457200\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("algn=\"ctr\""), std::string::npos) << saved;
  auto faces = all(saved, "<a:buFont typeface=\"([^\"]*)\"");
  ASSERT_EQ(faces.size(), 1u) << saved;
  EXPECT_EQ(faces[0], face.substr(0, 30));
  EXPECT_NE(saved.find("<a:buChar char=\"\xE2\x80\xA2\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<a:buNone/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("b=\"1\""), std::string::npos) << saved;
  // What a run turns off stays off.
  EXPECT_NE(saved.find("<a:rPr lang=\"en-US\" b=\"0\" i=\"0\"/><a:t>Two</a:t>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("sz=\"2400\""), std::string::npos) << saved;
}

TEST_F(SlideSave, AnEmptiedShapeKeepsOneEmptyParagraph) {
  ASSERT_EQ(import(write(package(slide(shape(2, "Alpha"))))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  // Every text group's paragraphs removed.
  for (const Found &f : groups()) {
    if (f.tag.empty() && f.object != alpha && Edr_Obj_isAncestor(doc_, f.object, alpha)) {
      char *type = nullptr;
      uint32_t atom = 0;
      Edr_Obj_getGroupType(doc_, f.object, &atom);
      Edr_Dict_getCharString(doc_, atom, &type);
      bool paragraph = type != nullptr && std::string(type).rfind("TxLevel-", 0) == 0;
      Pal_Mem_free(type);
      if (paragraph) {
        ASSERT_EQ(Edr_Obj_destroy(doc_, f.object), 0);
      }
    }
  }
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<a:bodyPr/><a:lstStyle/><a:p/></p:txBody>"), std::string::npos) << saved;
}

TEST_F(SlideSave, TheBackgroundGroupGetsNoIndex) {
  const std::string more =
      "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:effectLst/>"
      "</p:bgPr></p:bg>";
  std::string withBackground = kThree;
  withBackground.replace(withBackground.find("<p:spTree>"), 0, more);
  ASSERT_EQ(import(write(package(withBackground))), 0);
  Edr_Object *drawing = nullptr, *first = nullptr, *slideGroup = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &slideGroup), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, slideGroup, &drawing), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, drawing, &first), 0);
  int background = 0;
  ASSERT_EQ(Edr_Obj_hasStyle(doc_, first, "Shape", &background), 0);
  EXPECT_TRUE(background);
  EXPECT_EQ(attribute(first, u"SaveShapeIndex"), u"");
  Edr_Obj_releaseHandle(doc_, first);
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, slideGroup);
  long err = 0;
  std::string saved = savedSlide(&err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(saved.find("<p:bg>"), std::string::npos);
  EXPECT_EQ(all(saved, "<a:t>([^<]*)</a:t>"), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
}

TEST_F(SlideSave, TagsOfTheTable) {
  ASSERT_EQ(import(write(package(kThree))), 0);
  Edr_Object *alpha = shapeWith("sp", "Alpha");
  ASSERT_NE(alpha, nullptr);
  struct Case {
    uint32_t ns;
    const char *local;
    const char16_t *value;
  } cases[] = {
      {Ooxml_Ns_PresentationMain, "spTree", u"spTree"}, {Ooxml_Ns_PresentationMain, "grpSp", u"grpSp"},
      {Ooxml_Ns_PresentationMain, "cxnSp", u"cxnSp"},   {Ooxml_Ns_PresentationMain, "graphicFrame", u"graphicFrame"},
      {Ooxml_Ns_PresentationMain, "pic", u"pic"},       {Ooxml_Ns_PresentationMain, "contentPart", u"contentPart"},
      {Ooxml_Ns_ChartDrawing, "pic", u"chartPic"},      {Ooxml_Ns_PresentationMain, "oleObj", u"other"},
      {Ooxml_Ns_DrawingMain, "tbl", u"other"}};
  for (const Case &c : cases) {
    ASSERT_EQ(Pptx_Save_Slide_setSaveShapeTag(doc_, alpha, Ooxml_getBuiltInTagId(c.ns, c.local)), 0) << c.local;
    EXPECT_EQ(attribute(alpha, u"SaveShapeTag"), c.value) << c.local;
  }
  ASSERT_EQ(Pptx_Save_Slide_setSaveShapeTag(doc_, alpha, Ooxml_TagId_None), 0);
  EXPECT_EQ(attribute(alpha, u"SaveShapeTag"), u"other");
  EXPECT_EQ(Pptx_Save_Slide_assignIndexes(nullptr, root_), 16);
}

// A table's edited cell texts are written into their own a:tc.
TEST_F(SlideSave, CorpusTableKeepsEditedCellTexts) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string file = qz_test::corpusPath("slides/python-pptx--features_steps_test_files_tbl-cell.pptx");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no such file";
  ASSERT_EQ(import(file), 0);
  auto before = parts(file)["/ppt/slides/slide1.xml"];
  auto sourceTexts = all(before, "<a:t>([^<]*)</a:t>");
  ASSERT_FALSE(sourceTexts.empty());
  // Every cell's first text gets a new one.
  int edited = 0;
  for (const Found &f : groups()) {
    char *type = nullptr;
    uint32_t atom = 0;
    if (Edr_Obj_getGroupType(doc_, f.object, &atom) != 0 || atom == 0) continue;
    Edr_Dict_getCharString(doc_, atom, &type);
    bool cell = type != nullptr && std::strcmp(type, "tableCell") == 0;
    Pal_Mem_free(type);
    if (!cell) continue;
    Edr_Object *text = firstText(f.object);
    if (text == nullptr) continue;
    std::u16string wide = u"Cell " + std::u16string(1, char16_t(u'A' + edited));
    ASSERT_EQ(Edr_Obj_setText(doc_, text, wide.c_str(), wide.size()), 0);
    edited++;
  }
  ASSERT_GT(edited, 0);
  std::string target = path("table.pptx");
  ASSERT_EQ(save(target), 0);
  std::string saved = parts(target)["/ppt/slides/slide1.xml"];
  auto texts = all(saved, "<a:t>(Cell [A-Z])</a:t>");
  ASSERT_EQ(texts.size(), size_t(edited)) << saved;
  for (int i = 0; i < edited; i++) EXPECT_EQ(texts[i], "Cell " + std::string(1, char('A' + i)));
  if (qz_test::haveCommand("xmllint")) {
    qz_test::writeFile(path("slide1.xml"), saved);
    int status = 0;
    qz_test::runCommand("xmllint --noout '" + path("slide1.xml") + "'", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(SlideSave, CorpusSmartArtFrameOfAnUneditedDocumentStays) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
    std::string file = entry.path().string();
    if (entry.path().extension() != ".pptx") continue;
    auto source = parts(file);
    std::string slidePart;
    std::string name;
    for (auto &[n, bytes] : source)
      if (n.rfind("/ppt/slides/slide", 0) == 0 && bytes.find("drawingml/2006/diagram") != std::string::npos) {
        slidePart = bytes;
        name = n;
        break;
      }
    if (slidePart.empty()) continue;
    if (import(file) != 0) continue;
    std::string target = path("smartart.pptx");
    ASSERT_EQ(save(target), 0) << file;
    std::string saved = parts(target)[name];
    auto count = [](const std::string &s) { return all(s, "(<p:graphicFrame[ >])").size(); };
    EXPECT_EQ(count(saved), count(slidePart)) << file << " " << name;
    EXPECT_NE(saved.find("dgm:relIds"), std::string::npos) << file;
    return;
  }
  GTEST_SKIP() << "no SmartArt in the corpus";
}

}  // namespace
