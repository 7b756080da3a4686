// The fixture of the PPTX save tests: small packages of one slide built in the test, their import and save,
// the parts of a saved package, and the shape groups of the first slide with their tags, indexes and texts.
#pragma once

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

namespace slide_save_test {

// A plain char pointer, so users start their expressions with a std::string: two pointers cannot
// be added.
constexpr const char *kNs =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Each entry needs an id, a short type and a target; a fourth string is the target mode. The
// strings go in verbatim, so an ampersand in a target must already be escaped by the caller.
inline std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list) {
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"";
    if (r.size() > 3) out += " TargetMode=\"" + r[3] + "\"";
    out += "/>";
  }
  return out + "</Relationships>";
}

// The id sets both the element's id and its place: id 3 puts the shape at x = 300000. Text and run
// properties are inserted as markup without escaping, which lets a test pass an a:rPr with
// children.
inline std::string shape(int id, const std::string &text,
                         const std::string &runProperties = "<a:rPr lang=\"en-US\"/>") {
  std::string n = std::to_string(id);
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"Shape " + n +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + std::to_string(id * 100000) +
         "\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>" +
         runProperties + "<a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// The child offset and extent equal the group's own, so members keep their coordinates unscaled.
inline std::string group(int id, const std::string &members) {
  std::string n = std::to_string(id);
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + n + "\" name=\"Group " + n +
         "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
         "cy=\"914400\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"914400\" cy=\"914400\"/></a:xfrm></p:grpSpPr>" +
         members + "</p:grpSp>";
}

// The shape tree itself takes id 1, so callers number shapes from 2, and the ids of a saved slide
// begin with 1. The second argument lands after the tree but still inside p:cSld.
inline std::string slide(const std::string &shapes, const std::string &more = "") {
  return std::string("<p:sld ") + kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         shapes + "</p:spTree>" + more + "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// A package of one slide with the given part and relationships.
// Extra members (media parts, say) follow the others.
inline std::string package(const std::string &slidePart, const std::string &slideRels = "",
                           const std::vector<std::pair<std::string, std::string>> &extra = {}) {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"png\" "
      "ContentType=\"image/png\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/ppt/presentation.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/><Override "
      "PartName=\"/ppt/slides/slide1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>";
  // The slide is reached by a chain of ids: p:sldId names rId2, which the presentation's
  // relationships resolve to slides/slide1.xml. Change one end and the other must follow.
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
  members.insert(members.end(), extra.begin(), extra.end());
  return qz_test::storedZip(members);
}

// Tests import a package into doc_, find objects with groups(), shapeWith() and firstText(), edit
// them, then save and compare the parts written. Objects found are claimed into held_ and stay
// usable until the next import() or the teardown.
class SlideSave : public ppml_test::PresentationFixture {
 protected:
  SlideSave() : PresentationFixture("qzslidesave", u"QZSlideSaveTest", true) {}
  void SetUp() override {
    PresentationFixture::SetUp();
    ASSERT_EQ(Opc_initialise(), 0);
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
    DocumentAgent agent{};
    ASSERT_EQ(Presentationml_initialise(ctx_, &agent), 0);
  }
  // The handles go first, as releasing them takes the document they belong to; the document goes
  // before the module and the base fixture are taken down.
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

  // Replaces the document, so pointers got from groups() or firstText() before the call must not
  // be used after it. Gives the first error met, or 0.
  long import(const std::string &file) {
    releaseHeld();
    renewDocument();
    // The source is known before the import, as when a document is loaded: the package's pictures are read
    // from it.
    qz_test::UrlPtr url(urlOf(file));
    long err = Edr_setSourceUrl(doc_, url.get());
    if (err == 0) err = withContext(file, Presentationml_translateDoc);
    return err;
  }

  long save(const std::string &file) {
    qz_test::UrlPtr url(urlOf(file));
    return Ppml_Save_callback(ctx_, doc_, url.get());
  }

  // Keys keep their leading slash, as in "/ppt/slides/slide1.xml". A file or package that cannot
  // be opened gives an empty map, and a part that cannot be opened an empty string.
  std::map<std::string, std::string> parts(const std::string &file) {
    std::map<std::string, std::string> out;
    File *f = openFile(file, File_Flag_Read);
    if (f == nullptr) return out;
    Opc *pkg = nullptr;
    if (Opc_createFromFile(ctx_, f, Opc_Flag_Read, &pkg) == 0) {
      char16_t *names = nullptr;
      Opc_getAllPartNames(pkg, &names);
      // The names lie end to end, each closed by a zero, and an empty name closes the list. For
      // "/a" and "/bc" the step is 3, then 4, which lands on the final zero.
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
    // The name is fixed because tests reload path("saved.pptx") afterwards; a second call
    // overwrites the first result.
    std::string target = path("saved.pptx");
    long e = save(target);
    if (err != nullptr) *err = e;
    if (e != 0) return "";
    return parts(target)["/ppt/slides/slide1.xml"];
  }

  static std::vector<std::string> all(const std::string &text, const std::string &pattern) {
    std::vector<std::string> out;
    // The regex needs a variable of its own because the iterators keep a pointer to it. The
    // pattern must have a capture group: the first one is what is collected, in match order.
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
  // A depth-first walk with two callbacks: the first opens a group, the second closes it, so
  // parents are listed before their members. A text is added to every group open at the time: a
  // tree with the shapes "A" and "B" gets the text "AB".
  std::vector<Found> groups() {
    std::vector<Found> out;
    Edr_Object *first = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &first);
    struct Walk {
      SlideSave *self;
      std::vector<Found> *out;
      // Positions in the result, not pointers: the vector grows during the walk and may move its
      // elements.
      std::vector<size_t> open;
    } walk{this, &out, {}};
    Edr_traverseHandle(
        doc_,
        [](Edr *doc, Edr_Object *object, int *, int *, void *data) -> long {
          auto &w = *static_cast<Walk *>(data);
          if (Edr_Obj_isText(doc, object)) {
            char16_t *text = nullptr;
            Edr_Obj_getText(doc, object, &text);
            // In UTF-8 the paragraph separator U+2029 is the three bytes erased below; left in,
            // they would keep a text from equalling the plain string a test compares it with.
            std::string t = text != nullptr ? qz_test::utf8(text) : "";
            Pal_Mem_free(text);
            // Paragraph ends are runs of their own.
            for (size_t at; (at = t.find("\xE2\x80\xA9")) != std::string::npos;) t.erase(at, 3);
            for (size_t i : w.open) (*w.out)[i].text += t;
            return 0;
          }
          // The claim keeps the object usable after the walk; releaseHeld() gives it back.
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
          // Texts were never pushed, so leaving one must not close the group around it.
          if (!Edr_Obj_isText(doc, object) && !w.open.empty()) w.open.pop_back();
          return 0;
        },
        &walk, 0, first);
    Edr_Obj_releaseHandle(doc_, first);
    return out;
  }

  // The shape group tagged tag whose text is text (not claimed: the document holds it).
  Edr_Object *shapeWith(const std::string &tag, const std::string &text) {
    // Each call walks the whole slide again and gives the first match in model order, or null.
    // Texts are joined, so a group is found by the text of its members.
    for (const Found &f : groups())
      if (f.tag == tag && f.text == text) return f.object;
    return nullptr;
  }

  // The first text object below the group.
  Edr_Object *found_ = nullptr;
  Edr_Object *firstText(Edr_Object *group) {
    // Reset so that a group without text gives null instead of the previous result. The callback's
    // return value is a status, so the object comes back through this member.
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
    // A failed assertion returns from this method only; a caller that must stop too wraps the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(text, nullptr);
    Edr_Object *run = nullptr;
    ASSERT_EQ(Edr_Obj_getParent(doc_, text, &run), 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, run, &rule), 0);
    // Null means that the run has no inline rule yet. A rule already there is extended, so its
    // other properties stay.
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &property), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, run, rule), 0);
    Edr_Obj_releaseHandle(doc_, run);
  }

  // Reimports a saved package and gives its shape texts in model order.
  std::vector<std::string> reloadedTexts(const std::string &file) {
    // EXPECT, not ASSERT: a failing ASSERT returns without a value, which this return type does
    // not allow.
    EXPECT_EQ(import(file), 0);
    std::vector<std::string> out;
    // Group shapes are left out, so a grouped text is listed once, by its own shape.
    for (const Found &f : groups())
      if (f.tag == "sp") out.push_back(f.text);
    return out;
  }
};

}  // namespace slide_save_test
