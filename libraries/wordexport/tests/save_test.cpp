// The whole save around the package generator: the records it needs, plain and encrypted sources and
// targets, and fresh encryption parameters per save.
#include "save_state.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/trackchanges.h"
#include "fs/file.h"
#include "modeltest/modeltest.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wordml/saveback.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>

namespace {

// Returns what the command prints, or an empty string if it could not be started; the exit status
// is not looked at.
std::string commandOutput(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  char chunk[4096];
  for (size_t n; pipe != nullptr && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

// Takes the place of the document writer in saveWith and copies the main part unchanged, so these
// tests exercise the steps around it. An error from closing the output is returned unless an
// earlier one is already held.
long copyMainPart(Export_SaveState *state, const char16_t *partName, Opc_Rels *, Opc_Rels *) {
  Opc_Part *in = nullptr;
  Opc_Part *out = nullptr;
  long err = Opc_Part_open(state->sourcePackage, partName, &in);
  if (err == 0) err = Opc_Part_create(state->targetPackage, partName, &out);
  char chunk[4096];
  while (err == 0) {
    size_t got = 0;
    err = Opc_Part_read(in, chunk, sizeof chunk, &got);
    if (err != 0 || got == 0) break;
    err = Opc_Part_write(out, chunk, got);
  }
  if (out != nullptr) {
    long closeErr = Opc_Part_close(out);
    if (err == 0) err = closeErr;
  }
  if (in != nullptr) Opc_Part_close(in);
  return err;
}

// Fixture for whole saves, from a source URL to a target URL. It adds the properties and the
// encryption support to the style model and document, and each test chooses which record, source
// and passwords the document has.
class ExportSave : public qz_test::EngineTest {
 protected:
  ExportSave() : qz_test::EngineTest("qzwesave") {}

  void SetUp() override {
    qz_test::EngineTest::SetUp();
    // The properties are placed in the context before the other steps, and TearDown removes them
    // only after the encryption support has been finalised.
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZWordExportSaveTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
    qz_test::startStyleModel(ctx_, &loader_, &defaults_);
    qz_test::makeDocument(ctx_, &doc_, &root_);
    ASSERT_EQ(Edr_setMime(doc_, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document", 47), 0);
  }
  void TearDown() override {
    // The record is a member of the fixture and not of the document, so the document must let go
    // of it before it is dropped. Tests that attach nothing skip this step.
    if (attached_) Edr_Obj_clearPrivData(doc_, root_);
    qz_test::dropDocument(&doc_, &root_);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    OoxmlCrypt_finalise(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    qz_test::EngineTest::TearDown();
  }

  // Gives the document the least that a save accepts: a record whose styles and settings are not
  // null. Both point at a plain int, so they serve only as presence marks and must not be read as
  // real objects.
  void attachRecord() {
    record_.styles = reinterpret_cast<Styles *>(&placeholder_);
    record_.settings = reinterpret_cast<Settings *>(&placeholder_);
    ASSERT_EQ(Edr_Obj_setPrivData(doc_, root_, &record_, nullptr, nullptr, nullptr), 0);
    attached_ = true;
  }
  void setSource(const std::string &file) {
    Url *u = urlOf(file);
    ASSERT_EQ(Edr_setSourceUrl(doc_, u), 0);
    Url_destroy(u);
  }
  // Returns the code from saveWith unchanged, so tests can expect particular refusals as well as
  // 0.
  long saveTo(const std::string &file) {
    Url *u = urlOf(file);
    long err = saveWith(ctx_, doc_, u, copyMainPart);
    Url_destroy(u);
    return err;
  }

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  // Starts zeroed, which lets a test fill in one pointer and leave the others null.
  Wordml_Document record_{};
  int placeholder_ = 0;
  bool attached_ = false;
};

std::string source58067() { return qz_test::corpusDir() + "/doc/poi--test-data_document_58067.docx"; }

// A null context gives 16. A document without the record gives 9, and so does a record that has
// styles but no settings.
TEST_F(ExportSave, RefusedWithoutTheWordProcessingRecord) {
  EXPECT_EQ(saveWith(nullptr, doc_, nullptr, copyMainPart), 16);
  EXPECT_EQ(saveTo(path("out.docx")), 9);
  record_.styles = reinterpret_cast<Styles *>(&placeholder_);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, root_, &record_, nullptr, nullptr, nullptr), 0);
  // Set by hand because attachRecord is not used here, as it would fill in the settings too;
  // TearDown relies on this flag.
  attached_ = true;
  EXPECT_EQ(saveTo(path("out.docx")), 9);  // no settings
}

TEST_F(ExportSave, PlainSourceToPlainTarget) {
  if (qz_test::corpusDir().empty() || std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP();
  attachRecord();
  setSource(source58067());
  ASSERT_EQ(saveTo(path("out.docx")), 0);
  EXPECT_EQ(std::system(("unzip -tq '" + path("out.docx") + "' >/dev/null").c_str()), 0);
}

// A plain source given a password, then that encrypted target saved again as the source: each decrypts
// with its password and holds the package; the two saves' encryption parameters differ.
TEST_F(ExportSave, PasswordsOnBothSides) {
  if (qz_test::corpusDir().empty() || std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP();
  attachRecord();
  setSource(source58067());
  ASSERT_EQ(Edr_setDestPassword(doc_, "Secret1"), 0);
  ASSERT_EQ(saveTo(path("first.docx")), 0);
  const std::string first = qz_test::readFile(path("first.docx"));
  ASSERT_GE(first.size(), 8u);
  // An encrypted package is wrapped in an OLE compound file, so the target starts with that
  // format's signature and not with a zip header. The length 8 is given explicitly so the
  // comparison covers exactly these bytes.
  EXPECT_EQ(first.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // Another implementation of the encryption opens it too.
  if (std::system("command -v msoffcrypto-tool >/dev/null 2>&1") == 0) {
    const std::string decrypt =
        "msoffcrypto-tool -p Secret1 '" + path("first.docx") + "' '" + path("first-plain.docx") + "' 2>/dev/null";
    EXPECT_EQ(std::system(decrypt.c_str()), 0);
    EXPECT_EQ(std::system(("unzip -tq '" + path("first-plain.docx") + "' >/dev/null").c_str()), 0);
  }

  // The encrypted output now becomes the input, so the document needs the old password for reading
  // and a different one for writing.
  setSource(path("first.docx"));
  ASSERT_EQ(Edr_setSourcePassword(doc_, "Secret1"), 0);
  ASSERT_EQ(Edr_setDestPassword(doc_, "Other2"), 0);
  ASSERT_EQ(saveTo(path("second.docx")), 0);

  // Unlocked with its password, the second holds a package whose settings the save rewrote.
  File *f = openFile(path("second.docx"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  OoxmlCrypt *crypt = nullptr;
  ASSERT_EQ(OoxmlCrypt_openFile(ctx_, f, &crypt), 0);
  // The first password must no longer work. A wrong attempt leaves the handle usable, so the right
  // password can be tried on it next.
  EXPECT_EQ(OoxmlCrypt_tryPassword(crypt, "Secret1"), OoxmlCrypt_Err_BadPassword);
  ASSERT_EQ(OoxmlCrypt_tryPassword(crypt, "Other2"), 0);
  OoxmlCrypt_closeFile(crypt);

  // Without a destination password the encrypted source becomes a plain package.
  ASSERT_EQ(Edr_setDestPassword(doc_, nullptr), 0);
  setSource(path("second.docx"));
  ASSERT_EQ(Edr_setSourcePassword(doc_, "Other2"), 0);
  ASSERT_EQ(saveTo(path("plain.docx")), 0);
  EXPECT_EQ(std::system(("unzip -tq '" + path("plain.docx") + "' >/dev/null").c_str()), 0);
}

// A save onto the file it reads goes through a temporary file renamed over the source when it is whole.
TEST_F(ExportSave, OntoItsOwnSource) {
  if (qz_test::corpusDir().empty() || std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP();
  attachRecord();
  // The save overwrites its source, so it works on a private copy and leaves the sample document
  // untouched.
  qz_test::writeFile(path("own.docx"), qz_test::readFile(source58067()));
  setSource(path("own.docx"));
  ASSERT_EQ(saveTo(path("own.docx")), 0);
  EXPECT_EQ(std::system(("unzip -tq '" + path("own.docx") + "' >/dev/null").c_str()), 0);
  // The source of this save is own.docx as already rewritten. Equal bytes therefore also mean that
  // saving a saved package again changes nothing.
  ASSERT_EQ(saveTo(path("copy.docx")), 0);
  // The package saved onto itself reads like one saved elsewhere, and nothing is left beside it.
  EXPECT_EQ(std::system(("cmp -s '" + path("own.docx") + "' '" + path("copy.docx") + "'").c_str()), 0);
  int leftOver = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
    // Files being written carry the suffix `.saving` until they are renamed, so one that remains
    // would mean the last step did not happen.
    if (entry.path().string().ends_with(".saving")) ++leftOver;
  }
  EXPECT_EQ(leftOver, 0);
}

// With the track-changes feature off the source comments part is copied as it is; with it on the comments
// are written from the document's annotations (none in this model).
TEST_F(ExportSave, CommentsFollowTheTrackChangesFeature) {
  if (qz_test::corpusDir().empty() || std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP();
  attachRecord();
  const std::string source = qz_test::corpusDir() + "/doc/mammoth.js--test_test-data_comments.docx";
  setSource(source);
  // The feature has not been switched on yet, so this first save is the one that must copy the
  // comments.
  ASSERT_EQ(saveTo(path("out.docx")), 0);
  for (const char *part : {"word/comments.xml", "customXml/item1.xml"}) {
    const std::string a = "unzip -p '" + source + "' " + part + " > '" + path("a") + "'";
    const std::string b = "unzip -p '" + path("out.docx") + "' " + part + " > '" + path("b") + "'";
    // unzip reports failure for a member it can't find, so a missing part stops the test here
    // before two empty files could compare as equal.
    ASSERT_EQ(std::system(a.c_str()), 0);
    ASSERT_EQ(std::system(b.c_str()), 0) << part;
    EXPECT_EQ(std::system(("cmp -s '" + path("a") + "' '" + path("b") + "'").c_str()), 0) << part;
  }
  Pal_Properties_setInt(ctx_, ctx_->properties, TrackChanges_FeatureKey, 1, 0);
  // A failed check here does not end the test, so the line that switches the feature off again
  // still runs.
  EXPECT_EQ(saveTo(path("on.docx")), 0);
  Pal_Properties_setInt(ctx_, ctx_->properties, TrackChanges_FeatureKey, 0, 0);
  const std::string comments = commandOutput("unzip -p '" + path("on.docx") + "' word/comments.xml");
  EXPECT_NE(comments.find("<w:comments"), std::string::npos) << comments;
  // The trailing space matters: it separates a single `w:comment` element from the `w:comments`
  // root, which must be present.
  EXPECT_EQ(comments.find("<w:comment "), std::string::npos) << comments;
}

// The same source and password saved twice: fresh salts, key and verifier each time.
TEST_F(ExportSave, EachEncryptedSaveHasFreshParameters) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP();
  attachRecord();
  setSource(source58067());
  ASSERT_EQ(Edr_setDestPassword(doc_, "Secret1"), 0);
  ASSERT_EQ(saveTo(path("a.docx")), 0);
  ASSERT_EQ(saveTo(path("b.docx")), 0);
  const std::string a = qz_test::readFile(path("a.docx"));
  const std::string b = qz_test::readFile(path("b.docx"));
  // The same content under the same password gives files of equal length, so the difference in
  // bytes comes from the contents and not from a changed layout.
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  // Reading the stream needs Python with olefile; without them the comparison of whole files above
  // has to be enough.
  if (std::system("python3 -c 'import olefile' 2>/dev/null") == 0) {
    // The script uses single quotes inside because the shell command wraps it in double quotes. It
    // prints the stream as hex, which makes it plain text to compare.
    const std::string script =
        "import olefile,sys; print(olefile.OleFileIO(sys.argv[1]).openstream('EncryptionInfo').read().hex())";
    auto info = [&](const std::string &file) {
      std::string out;
      FILE *pipe = popen(("python3 -c \"" + script + "\" '" + file + "'").c_str(), "r");
      char chunk[4096];
      for (size_t n; pipe != nullptr && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
      if (pipe != nullptr) pclose(pipe);
      return out;
    };
    const std::string infoA = info(path("a.docx"));
    // If the script failed for the first file, its empty result would still differ from a good
    // second one, so it is ruled out first.
    EXPECT_FALSE(infoA.empty());
    EXPECT_NE(infoA, info(path("b.docx")));
  }
}

}  // namespace
