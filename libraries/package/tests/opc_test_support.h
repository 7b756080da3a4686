// Shared helpers of the package-layer tests: a context that also has the pack file system, packages
// built from members or opened from files, whole part reads and part-name lists.
#pragma once

#include "package/opc.h"
#include "package/packfss.h"
#include "xml/xml_walk.h"
#include "zip_test_support.h"

#include <set>

namespace opc_test {

using namespace zip_test;

inline std::vector<std::string> nameList(const char16_t *block) {
  std::vector<std::string> names;
  for (const char16_t *p = block; p != nullptr && *p != 0; p += std::char_traits<char16_t>::length(p) + 1)
    names.push_back(utf8(p));
  return names;
}

inline std::string take(char16_t *s) {
  std::string out = s != nullptr ? utf8(s) : "<null>";
  Pal_Mem_free(s);
  return out;
}

inline const char *kXmlDeclarationForTests = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
inline const char *kContentTypesHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
inline const char *kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
inline const std::string kOfficeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

class OpcTest : public ZipTest {
 protected:
  void SetUp() override {
    ZipTest::SetUp();
    ASSERT_EQ(Fs_initialiseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package), 0);
  }
  void TearDown() override {
    for (Opc *p : packages_) Opc_destroy(p);
    for (File *f : files_) File_close(f);
    if (ctx_ != nullptr) Fs_finaliseMultiple(ctx_, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    ZipTest::TearDown();
  }

  // Opens a package file for reading; the result of Opc_createFromFile.
  long openPackageFile(const std::string &fullPath, Opc **opc) {
    *opc = nullptr;
    File *f = openFile(fullPath, File_Flag_Read);
    if (f == nullptr) return -1;
    files_.push_back(f);
    long err = Opc_createFromFile(ctx_, f, Opc_Flag_Read, opc);
    if (err == 0) packages_.push_back(*opc);
    return err;
  }

  // Writes the members as an archive named name in the temporary directory and opens it as a package.
  long openPackage(const Archive &archive, Opc **opc, const std::string &name = "package.docx") {
    writeFile(path(name), archive.build());
    return openPackageFile(path(name), opc);
  }

  // A new package being written at name; destroyed by the caller with closePackage.
  Opc *createPackage(const std::string &name, uint32_t flags = Opc_Flag_Write) {
    File *f = openFile(path(name), File_Flag_Truncate);
    if (f == nullptr) return nullptr;
    Opc *opc = nullptr;
    long err = Opc_createFromFile(ctx_, f, flags, &opc);
    EXPECT_EQ(err, 0);
    if (err != 0) {
      File_close(f);
      return nullptr;
    }
    writing_.push_back({opc, f});
    return opc;
  }

  // Destroys a package being written and closes its file: the first error.
  long closePackage(Opc *opc) {
    for (size_t i = 0; i < writing_.size(); ++i) {
      if (writing_[i].first != opc) continue;
      long err = Opc_destroy(opc);
      long closeErr = File_close(writing_[i].second);
      writing_.erase(writing_.begin() + static_cast<long>(i));
      return err != 0 ? err : closeErr;
    }
    return -1;
  }

  static long writePart(Opc *opc, const std::u16string &name, const Bytes &data) {
    Opc_Part *part = nullptr;
    long err = Opc_Part_create(opc, name.c_str(), &part);
    if (err != 0) return err;
    err = Opc_Part_write(part, data.data(), data.size());
    long closeErr = Opc_Part_close(part);
    return err != 0 ? err : closeErr;
  }

  // The part read whole through reads of the given size; the first error.
  static long readPart(Opc *opc, const std::u16string &name, Bytes *out, size_t chunk = 777) {
    out->clear();
    Opc_Part *part = nullptr;
    long err = Opc_Part_open(opc, name.c_str(), &part);
    if (err != 0) return err;
    std::vector<char> buffer(chunk);
    for (;;) {
      size_t got = 0;
      err = Opc_Part_read(part, buffer.data(), buffer.size(), &got);
      out->append(buffer.data(), got);
      if (err != 0 || got < buffer.size()) break;
    }
    long closeErr = Opc_Part_close(part);
    return err != 0 ? err : closeErr;
  }

  std::vector<std::string> partNames(Opc *opc) {
    char16_t *names = nullptr;
    EXPECT_EQ(Opc_getAllPartNames(opc, &names), 0);
    std::vector<std::string> out = nameList(names);
    Pal_Mem_free(names);
    return out;
  }

  std::string contentType(Opc *opc, const std::u16string &name) {
    char16_t *type = nullptr;
    long err = Opc_getContentType(opc, name.c_str(), &type);
    if (err != 0) return "error " + std::to_string(err);
    return take(type);
  }

  // A pack URL naming the member of the archive file.
  Url *packUrl(const std::string &archivePath, const std::string &member) {
    Url *fileUrl = nullptr;
    EXPECT_EQ(Url_fromFilename(archivePath.c_str(), &fileUrl, 0), 0);
    Url *pack = nullptr;
    std::u16string name = utf16("/" + member);
    EXPECT_EQ(PackUri_create(fileUrl, member.empty() ? nullptr : name.c_str(), &pack), 0);
    Url_destroy(fileUrl);
    return pack;
  }

  std::vector<Opc *> packages_;
  std::vector<File *> files_;
  std::vector<std::pair<Opc *, File *>> writing_;
};

// A package's members as an archive: content types, package relationships and the given parts.
inline Archive docxArchive(const std::string &contentTypes, const std::string &rels,
                           const std::vector<std::pair<std::string, Bytes>> &parts) {
  Archive a;
  a.members.push_back(deflated("[Content_Types].xml", contentTypes));
  if (!rels.empty()) a.members.push_back(deflated("_rels/.rels", rels));
  for (const auto &[name, data] : parts) a.members.push_back(deflated(name, data));
  return a;
}

inline std::string relsXml(const std::string &body) { return std::string(kRelsHead) + body + "</Relationships>"; }
inline std::string typesXml(const std::string &body) { return std::string(kContentTypesHead) + body + "</Types>"; }

}  // namespace opc_test
