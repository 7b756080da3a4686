// A document whose laid-out pages the tests build from display objects, with the font engine started on
// the compiled-in library and the system's TrueType directories, exported through the writer and read back.
#pragma once

#include <string>
#include <vector>

#include "display/staticobject.h"
#include "font/font_handle.h"
#include "font/font_state.h"
#include "fs/filepath.h"
#include "pdf_test_support.h"
#include "pdfexport/export.h"
#include "pdfexport/traverse.h"
#include "store_fixture.h"
#include "text/uconv.h"
#include "url/url.h"

namespace pdftest {

constexpr int32_t kInch = 0x10000;

class PageTest : public storetest::StoreTest {
 protected:
  void beforeDocument() override {
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
    for (const char *dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/droid/"}) {
      Url *u = nullptr;
      ASSERT_EQ(Url_fromFilename(dir, &u, 0), 0);
      EXPECT_EQ(Font_installFonts(ctx_, u), 0) << dir;
      Url_destroy(u);
    }
    PdfExport_installWalkHooks(PdfExport_defaultWalkHooks());
  }
  void afterDocument() override {
    for (Font_Handle *h : handles_) Font_close(h);
    handles_.clear();
    Font_finalise(ctx_);
    Uconv_finalise(ctx_);
  }

  Font_Handle *openFont(const char *family, int32_t attributes = 3) {
    Font_Handle *h = nullptr;
    const char *names[] = {family};
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, attributes, nullptr, &h), 0) << family;
    if (h != nullptr) handles_.push_back(h);
    return h;
  }

  // A page of 4 by 3 inches holding the objects.
  DisplayCont *addPage(int32_t page, const std::vector<Edr_Layout_StaticObject *> &objects) {
    DisplayCont *r = root(0, page, {0, -3 * kInch, 4 * kInch, 0});
    Edr_Layout_StaticObject **tail = &r->first.objects;
    for (Edr_Layout_StaticObject *o : objects) {
      *tail = o;
      tail = &o->next;
    }
    EXPECT_EQ(add(0, page, r), 0);
    return r;
  }

  std::string out(const std::string &name) { return dir_.path() + "/" + name; }
  long exportTo(const std::string &name) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(out(name).c_str(), &u, 0), 0);
    long err = PdfExport_export(doc_, u, 0, nullptr, 0);
    Url_destroy(u);
    return err;
  }
  std::string file(const std::string &name) { return qz_test::readFile(out(name)); }
  // The content stream of a page (the first by default), as the writer wraps it in q and Q.
  std::string contents(const std::string &name, int page = 0) {
    std::string bytes = file(name);
    size_t at = bytes.find("/Contents ");
    for (int i = 0; i < page && at != std::string::npos; ++i) at = bytes.find("/Contents ", at + 1);
    if (at == std::string::npos) return "(no contents)";
    return inflate(rawStream(bytes, static_cast<uint32_t>(std::stoul(bytes.substr(at + 10)))));
  }
  // The output of a checking tool over the file.
  std::string tool(const std::string &command, const std::string &name) {
    pdftest::Run r = pdftest::run(command + " '" + out(name) + "'");
    EXPECT_EQ(r.status, 0) << command << ": " << r.out;
    return r.out;
  }
  void expectValid(const std::string &name) {
    if (!haveTool("qpdf")) return;
    pdftest::Run check = pdftest::run("qpdf --check '" + out(name) + "'");
    EXPECT_EQ(check.status, 0) << check.out;
  }

  std::vector<Font_Handle *> handles_;
  qz_test::TempDir dir_{"qzpdfpage"};
};

}  // namespace pdftest
