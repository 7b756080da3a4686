// The HWPX tests' packages: stored ZIP files with the container, version, settings, package file, header and
// section parts that a test changes one at a time, written into the fixture's directory and opened there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "display/graphics_services.h"
#include "edr/services.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "hangul/hwpx.h"
#include "hangul_fixture.h"
#include "package/opc.h"
#include "testsupport/testsupport.h"

namespace hwpx_test {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline const std::string kMaker = Owpml_MakerUriPrefix;
inline const std::string kHeadNs = kMaker + "/hwpml/2011/head";
inline const std::string kParagraphNs = kMaker + "/hwpml/2011/paragraph";
inline const std::string kSectionNs = kMaker + "/hwpml/2011/section";
inline const std::string kCoreNs = kMaker + "/hwpml/2011/core";

inline std::string container() {
  return "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles><ocf:rootfile "
         "full-path=\"Contents/content.hpf\" media-type=\"application/hwpml-package+xml\"/></ocf:rootfiles>"
         "</ocf:container>";
}

inline std::string version(const std::string &attributes) {
  return "<hv:HCFVersion xmlns:hv=\"" + kMaker + "/hwpml/2011/version\" " + attributes + "/>";
}

inline std::string settings() {
  return "<ha:HWPApplicationSetting xmlns:ha=\"" + kMaker +
         "/hwpml/2011/app\"><ha:CaretPosition listIDRef=\"0\" paraIDRef=\"0\" pos=\"3\"/></ha:HWPApplicationSetting>";
}

// A package file of items (id, href) and a spine of ids.
inline std::string packageFile(const Parts &items, const std::vector<std::string> &spine) {
  std::string s = "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest>";
  for (const auto &[id, href] : items)
    s += "<opf:item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xml\"/>";
  s += "</opf:manifest><opf:spine>";
  for (const std::string &id : spine) s += "<opf:itemref idref=\"" + id + "\"/>";
  return s + "</opf:spine></opf:package>";
}

inline std::string header() { return "<hh:head xmlns:hh=\"" + kHeadNs + "\"><hh:refList/></hh:head>"; }

inline std::string section(const std::string &body = "") {
  return "<hs:sec xmlns:hs=\"" + kSectionNs + "\" xmlns:hp=\"" + kParagraphNs + "\">" + body + "</hs:sec>";
}

// Every part of a package that imports: header and one section.
inline Parts basicPackage() {
  return {{"mimetype", "application/hwp+zip"},
          {"META-INF/container.xml", container()},
          {"version.xml", version("major=\"5\" minor=\"1\" micro=\"1\" appVersion=\"test\"")},
          {"settings.xml", settings()},
          {"Contents/content.hpf", packageFile({{"header", "Contents/header.xml"}, {"section0", "Contents/section0.xml"}},
                                               {"header", "section0"})},
          {"Contents/header.xml", header()},
          {"Contents/section0.xml", section()}};
}

inline void setPart(Parts &parts, const std::string &name, const std::string &bytes) {
  for (auto &[n, b] : parts) {
    if (n == name) {
      b = bytes;
      return;
    }
  }
  parts.emplace_back(name, bytes);
}

inline void dropPart(Parts &parts, const std::string &name) {
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (it->first == name) {
      parts.erase(it);
      return;
    }
  }
}

class HwpxTest : public hangul_test::HangulTest {
 protected:
  // Style and path primitives, as the engine installs them: the drawing objects' paths need them.
  void SetUp() override {
    hangul_test::HangulTest::SetUp();
    Edr_Style_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  void TearDown() override {
    hangul_test::HangulTest::TearDown();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installStyle(nullptr);
  }

  // The package written as a new ".hwpx" file, opened for reading.
  File *packageFile(const Parts &parts) {
    std::string p = path("package" + std::to_string(files_++) + ".hwpx");
    qz_test::writeFile(p, qz_test::storedZip(parts));
    return openFile(p, File_Flag_Read);
  }

  // The agent's road over a package: its result; the file is closed.
  long translate(const Parts &parts) {
    File *file = packageFile(parts);
    if (file == nullptr) return -1;
    long err = Hwpx_translateFile(ctx_, &file, doc_, root_);
    File_close(file);
    return err;
  }

  int files_ = 0;
};

}  // namespace hwpx_test
