// Package metadata at scale: packages generated with tens of thousands of content types, relationships,
// manifest items and parts open, and every relationship resolves, in bounded memory. How the time grows
// with the number of entries is measured by bench/opc_bench, not here: a timing compared on a loaded
// machine is no test.
#include "opc_test_support.h"

#include "pal/heap.h"
#include "pal/ustr.h"

#include <algorithm>

namespace {

using namespace opc_test;

// The image parts the generated packages name: "/word/media/image<n>.png".
std::string imageName(int n) { return "word/media/image" + std::to_string(n) + ".png"; }

std::string documentXml() {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/>"
         "</w:document>";
}

// The kinds of generated package: many content-type overrides, many relationships of the main part, many
// relationships of the package itself, many parts (each with its override and relationship).
enum class Kind { Overrides, PartRels, PackageRels, Parts };

Archive generate(Kind kind, int n) {
  std::string types = "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                      "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
                      "officedocument.wordprocessingml.document.main+xml\"/>";
  std::string rels, packageRels;
  bool withTypes = kind == Kind::Overrides || kind == Kind::Parts;
  bool withRels = kind == Kind::PartRels || kind == Kind::Parts;
  for (int i = 1; i <= n; ++i) {
    if (withTypes) types += "<Override PartName=\"/" + imageName(i) + "\" ContentType=\"image/png\"/>";
    std::string rel = "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kOfficeDocument +
                      "image\" Target=\"" + (kind == Kind::PackageRels ? "word/" : "") + "media/image" +
                      std::to_string(i) + ".png\"/>";
    if (withRels) rels += rel;
    if (kind == Kind::PackageRels) packageRels += rel;
  }
  std::string pkgRels = relsXml("<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
                                "officeDocument\" Target=\"word/document.xml\"/>" + packageRels);
  std::vector<std::pair<std::string, Bytes>> parts = {{"word/document.xml", documentXml()}};
  if (!rels.empty()) parts.push_back({"word/_rels/document.xml.rels", relsXml(rels)});
  if (kind == Kind::Parts)
    for (int i = 1; i <= n; ++i) parts.push_back({imageName(i), "png " + std::to_string(i)});
  return docxArchive(typesXml(types), pkgRels, parts);
}

class OpcScale : public OpcTest {
 protected:
  // Opens the package and resolves every relationship of its main part and of the package as a reader
  // does: by Id, by target, to its part name and that part's content type. Fails the test on any error;
  // the number of relationships resolved.
  int openAndResolve(const std::string &file) {
    Opc *opc = nullptr;
    EXPECT_EQ(openPackageFile(path(file), &opc), 0);
    if (opc == nullptr) return 0;
    char16_t *main = nullptr;
    EXPECT_EQ(Ooxml_Opc_getMainTargetName(opc, "officeDocument", &main), 0);
    EXPECT_EQ(take(main), "/word/document.xml");
    int resolved = 0;
    for (const char16_t *source : {static_cast<const char16_t *>(nullptr), u"/word/document.xml"}) {
      Opc_Rels *rels = nullptr;
      long err = Opc_Rels_open(opc, source, &rels);
      if (err == Opc_Err_NoSuchPart) continue;
      EXPECT_EQ(err, 0);
      Opc_Rel *rel = nullptr;
      while (Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
        Opc_Rel *byId = nullptr, *byTarget = nullptr;
        EXPECT_EQ(Opc_Rels_getRelById(rels, Opc_Rel_getId(rel), &byId), 0);
        EXPECT_EQ(Opc_Rels_getRelByTarget(rels, Opc_Rel_getTarget(rel), &byTarget), 0);
        char16_t *partName = nullptr;
        EXPECT_EQ(Opc_Rel_resolveInternalPartName(rel, &partName), 0);
        char16_t *type = nullptr;
        EXPECT_EQ(Opc_getContentType(opc, partName, &type), 0);
        if (byId != rel || byTarget != rel || partName == nullptr) {
          ADD_FAILURE() << "relationship " << utf8(Opc_Rel_getId(rel)) << " does not resolve to itself";
          Pal_Mem_free(partName);
          Pal_Mem_free(type);
          break;
        }
        Pal_Mem_free(partName);
        Pal_Mem_free(type);
        ++resolved;
      }
      Opc_Rels_close(rels);
    }
    // Every part's content type, the way a reader walks the part list.
    char16_t *names = nullptr;
    EXPECT_EQ(Opc_getAllPartNames(opc, &names), 0);
    for (const char16_t *p = names; p != nullptr && *p != 0; p += ustrlen(p) + 1) {
      char16_t *type = nullptr;
      EXPECT_EQ(Opc_getContentType(opc, p, &type), 0);
      EXPECT_NE(type, nullptr) << utf8(p);
      Pal_Mem_free(type);
    }
    Pal_Mem_free(names);
    packages_.erase(std::find(packages_.begin(), packages_.end(), opc));
    Opc_destroy(opc);
    File_close(files_.back());
    files_.pop_back();
    return resolved;
  }
};

struct KindCase {
  Kind kind;
  const char *name;
  int relsPerEntry;  // relationships resolved per generated entry, beside the main one
};
const KindCase kKinds[] = {
    {Kind::Overrides, "overrides", 0},
    {Kind::PartRels, "part relationships", 1},
    {Kind::PackageRels, "package relationships", 1},
    {Kind::Parts, "parts", 1},
};

class OpcScaleKinds : public OpcScale, public ::testing::WithParamInterface<KindCase> {};

TEST_P(OpcScaleKinds, LargePackagesOpenInBoundedMemory) {
  const KindCase &c = GetParam();
  const int large = c.kind == Kind::Parts ? 20000 : 60000;
  Bytes largeBytes = generate(c.kind, large).build();
  writeFile(path("large.docx"), largeBytes);

  EXPECT_EQ(openAndResolve("large.docx"), 1 + c.relsPerEntry * large);
#ifndef QZ_SANITIZE_BUILD
  // The engine heap counts what the open holds at its peak, over what was held before.
  Heap_resetPeakAlloc();
  uint64_t before = Heap_getAllocCount();
  openAndResolve("large.docx");
  uint64_t peak = Heap_getPeakAlloc() - before;
  EXPECT_LT(peak, (uint64_t{64} << 20) + largeBytes.size()) << peak << " bytes at the peak";
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpcScaleKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != 0; ++p)
                             if (*p != ' ') name += *p;
                           return name;
                         });

// The HWPX package file of an importer: all its items and item references are gathered.
TEST_F(OpcScale, LargeHwpxManifestsRead) {
  auto packageFile = [](int n) {
    std::string xml = "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest>";
    for (int i = 0; i < n; ++i)
      xml += "<opf:item id=\"s" + std::to_string(i) + "\" href=\"Contents/section" + std::to_string(i) +
             ".xml\" media-type=\"application/xml\"/>";
    xml += "</opf:manifest><opf:spine>";
    for (int i = 0; i < n; ++i) xml += "<opf:itemref idref=\"s" + std::to_string(i) + "\"/>";
    return xml + "</opf:spine></opf:package>";
  };
  auto open = [&](const std::string &file, int n) {
    Opc *opc = nullptr;
    EXPECT_EQ(openPackageFile(path(file), &opc), 0);
    if (opc == nullptr) return;
    Opc_Part *part = nullptr;
    ASSERT_EQ(Opc_Part_open(opc, HWPX_MAIN_PART_NAME, &part), 0);
    Xml_Walk *walk = nullptr;
    ASSERT_EQ(Xml_Walk_create(&walk), 0);
    ASSERT_EQ(Xml_Walk_registerStartElementEvent(walk, Opc_Hpf_Xml_manifestElement), 0);
    Opc_Hpf_Manifest manifest{};
    Xml_Walk_setUserData(walk, &manifest);
    char chunk[4096];
    for (;;) {
      size_t got = 0;
      ASSERT_EQ(Opc_Part_read(part, chunk, sizeof chunk, &got), 0);
      ASSERT_EQ(Xml_Walk_parse(walk, chunk, got, got < sizeof chunk), 0);
      if (got < sizeof chunk) break;
    }
    Xml_Walk_destroy(walk);
    Opc_Part_close(part);
    EXPECT_EQ(manifest.itemCount, n);
    EXPECT_EQ(manifest.itemRefCount, n);
    Opc_Hpf_Manifest_finalise(&manifest);
    packages_.erase(std::find(packages_.begin(), packages_.end(), opc));
    Opc_destroy(opc);
    File_close(files_.back());
    files_.pop_back();
  };
  {
    const int n = 60000;
    Archive a;
    a.members.push_back(stored("mimetype", "application/hwp+zip"));
    a.members.push_back(deflated("Contents/content.hpf", packageFile(n)));
    a.members.push_back(deflated("META-INF/container.xml",
                                 "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                                 "<ocf:rootfiles><ocf:rootfile full-path=\"Contents/content.hpf\" "
                                 "media-type=\"application/hwpml-package+xml\"/></ocf:rootfiles></ocf:container>"));
    writeFile(path("manifest" + std::to_string(n) + ".hwpx"), a.build());
  }
  open("manifest60000.hwpx", 60000);
}

}  // namespace
