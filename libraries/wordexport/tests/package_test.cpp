// The WordprocessingML target package around its main part: relationships taken over, parts the save does
// not own copied byte for byte (custom XML, glossary, thumbnails, unknown parts), the settings patched and
// the main content type kept; and what the package writer refuses.
#include "package/opc.h"
#include "package_parts.h"
#include "save_state.h"

#include "edr/edr.h"
#include "fs/file.h"
#include "modeltest/modeltest.h"
#include "pal/mem.h"
#include "wordml/numbering.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

// Collects the standard output of a shell command. Bytes are appended by count, so zero bytes in
// pictures survive. The exit status is dropped: a command that fails simply yields whatever it
// printed, often an empty string.
std::string run(const std::string &command) {
  std::string bytes;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) bytes.append(chunk, n);
  pclose(pipe);
  return bytes;
}

// unzip reads member names as patterns, in which square brackets form a character class.
// `[Content_Types].xml` therefore becomes `'\[Content_Types\].xml'`; the single quotes keep the
// shell from consuming the backslashes.
std::string quoted(const std::string &name) {
  std::string out;
  for (char c : name) {
    if (c == '[' || c == ']') out += '\\';
    out += c;
  }
  return "'" + out + "'";
}

// A member that is absent gives an empty string, the same as one that is empty, so a test that
// compares two members may also need to check that there is content.
std::string member(const std::string &zip, const std::string &name) {
  return run("unzip -p '" + zip + "' " + quoted(name) + " 2>/dev/null");
}

// unzip prints one name per line, and the loop takes the text before each newline. The set makes
// two packages comparable whatever order their members are stored in.
std::set<std::string> members(const std::string &zip) {
  std::set<std::string> names;
  std::string listing = run("unzip -Z1 '" + zip + "' 2>/dev/null");
  size_t start = 0;
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    names.insert(listing.substr(start, end - start));
  }
  return names;
}

// Stands in for the document writer: the source main part unchanged.
long copyMainPart(Export_SaveState *state, const char16_t *partName, Opc_Rels *, Opc_Rels *) {
  // Both handles start as null so that the cleanup below can tell which of them were opened when
  // an early step fails.
  Opc_Part *in = nullptr;
  Opc_Part *out = nullptr;
  long err = Opc_Part_open(state->sourcePackage, partName, &in);
  if (err == 0) err = Opc_Part_create(state->targetPackage, partName, &out);
  char chunk[4096];
  while (err == 0) {
    size_t got = 0;
    err = Opc_Part_read(in, chunk, sizeof chunk, &got);
    // A successful read of zero bytes marks the end of the part; without this test the loop would
    // never finish.
    if (err != 0 || got == 0) break;
    err = Opc_Part_write(out, chunk, got);
  }
  // Closing the written part can fail too, and that counts as a failed copy, but it never replaces
  // an earlier error. The result of closing the source part is ignored because nothing was written
  // to it.
  if (out != nullptr) {
    long closeErr = Opc_Part_close(out);
    if (err == 0) err = closeErr;
  }
  if (in != nullptr) Opc_Part_close(in);
  return err;
}

// Fixture that runs the package generator on a real source file with an empty document model.
// Tests call save() and then look into out.docx with unzip, so they check the finished file and
// not the generator's internal state.
class ExportPackage : public qz_test::EngineTest {
 protected:
  ExportPackage() : qz_test::EngineTest("qzwepackage") {}

  // An empty model stands for the document: no sections, headers, lists or comments of its own.
  void SetUp() override {
    // The base class goes first because the style model and the document are built on its ctx_.
    // TearDown undoes the steps in the opposite order.
    qz_test::EngineTest::SetUp();
    qz_test::startStyleModel(ctx_, &loader_, &defaults_);
    qz_test::makeDocument(ctx_, &doc_, &root_);
  }
  void TearDown() override {
    qz_test::dropDocument(&doc_, &root_);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    qz_test::EngineTest::TearDown();
  }

  // Saves source to out.docx in the test's directory and returns the first error met. Each call
  // truncates the same file, so a test must look at one result before it saves again. The
  // numbering model stays the caller's and has to live until the call returns.
  long save(const std::string &source, int32_t fileType, Numbering *numbering = nullptr) {
    File *in = openFile(source, File_Flag_Read);
    File *out = openFile(path("out.docx"), File_Flag_Truncate);
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    if (in == nullptr || out == nullptr) return -1;
    EXPECT_EQ(Opc_initialise(), 0);
    // Value initialisation clears the fields not set below, so both package pointers are null if
    // an open fails and the cleanup can test them.
    Export_SaveState state{};
    state.document = doc_;
    state.context = ctx_;
    state.fileType = fileType;
    // Tracking is on for each save made here, which is why the settings part is later expected to
    // say "true".
    state.trackRevisions = 1;
    state.numbering = numbering;
    long err = Opc_createFromFile(ctx_, in, Opc_Flag_Read, &state.sourcePackage);
    if (err == 0) err = Opc_createFromFile(ctx_, out, Opc_Flag_Write, &state.targetPackage);
    if (err == 0) err = generatePackageWith(&state, copyMainPart);
    if (state.sourcePackage != nullptr) Opc_destroy(state.sourcePackage);
    // Destroying the target package returns an error of its own. It is reported when everything
    // before it succeeded, so that a target which could not be finished does not pass as a good
    // save.
    if (state.targetPackage != nullptr) {
      long destroyErr = Opc_destroy(state.targetPackage);
      if (err == 0) err = destroyErr;
    }
    Opc_finalise();
    // The files are closed last, after the packages opened on them are gone.
    File_close(in);
    File_close(out);
    return err;
  }

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

// The tests need both the unzip command and the sample documents; without either they are skipped
// and do not fail.
bool haveTools() { return std::system("unzip -v >/dev/null 2>&1") == 0 && !qz_test::corpusDir().empty(); }

TEST_F(ExportPackage, PartsTheSaveDoesNotOwnAreCopiedUnchanged) {
  if (!haveTools()) GTEST_SKIP();
  const struct {
    const char *file;
    int32_t fileType;
    const char *mainType;
  } cases[] = {
      {"poi--test-data_document_58067.docx", Export_FileType_Docx,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"poi--test-data_document_52449.docx", Export_FileType_Docx,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"mammoth.js--test_test-data_embedded-style-map.docx", Export_FileType_Docx,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
  };
  // xmllint is optional: where it is missing the well-formedness check is left out and the other
  // checks still run.
  const bool lint = std::system("xmllint --version >/dev/null 2>&1") == 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = qz_test::corpusDir() + "/doc/" + c.file;
    ASSERT_EQ(save(source, c.fileType), 0);
    const std::string target = path("out.docx");
    EXPECT_EQ(std::system(("unzip -tq '" + target + "' >/dev/null").c_str()), 0);
    const std::set<std::string> names = members(target);
    // With no numbering model passed, the save must neither add nor lose a member, so the two name
    // sets are equal.
    EXPECT_EQ(names, members(source));
    for (const std::string &name : names) {
      const std::string bytes = member(target, name);
      // Members fall into three groups. The settings part must show the patched element, the
      // content types and relationship parts may be rewritten and are not compared here, and the
      // rest must match the source byte for byte.
      if (name == "word/settings.xml") {
        // The element and the closing tag are searched as one string because the patch puts the
        // element last in the part.
        EXPECT_NE(bytes.find("<w:trackRevisions w:val=\"true\"/></w:settings>"), std::string::npos);
      } else if (name != "[Content_Types].xml" && name.find(".rels") == std::string::npos) {
        EXPECT_EQ(bytes, member(source, name)) << name;
      }
      if (lint && (name.ends_with(".xml") || name.ends_with(".rels"))) {
        // xmllint is given a file, so each part is written out first, over the one before.
        qz_test::writeFile(path("part.xml"), bytes);
        EXPECT_EQ(std::system(("xmllint --noout '" + path("part.xml") + "'").c_str()), 0) << name;
      }
    }
    const std::string types = member(target, "[Content_Types].xml");
    EXPECT_NE(types.find(std::string("PartName=\"/word/document.xml\" ContentType=\"") + c.mainType + "\""),
              std::string::npos)
        << types;
    // The main part keeps every internal relationship under its id.
    const std::string sourceRels = member(source, "word/_rels/document.xml.rels");
    const std::string targetRels = member(target, "word/_rels/document.xml.rels");
    // Each pass cuts out one whole attribute. For `Id="rId1"` found at 0, the search for the
    // closing quote starts at 4, just past the opening one, and finds it at 8, so 9 characters are
    // taken. Keeping the closing quote stops rId1 from being satisfied by rId10.
    for (size_t at = sourceRels.find("Id=\""); at != std::string::npos; at = sourceRels.find("Id=\"", at + 1)) {
      const std::string id = sourceRels.substr(at, sourceRels.find('"', at + 4) + 1 - at);
      EXPECT_NE(targetRels.find(id), std::string::npos) << id;
    }
  }
}

// A document whose lists have no numbering part in the source gains one beside the main part, named in the
// main part's relationships and the content types.
TEST_F(ExportPackage, ListsWithoutANumberingPartGainOne) {
  if (!haveTools()) GTEST_SKIP();
  Numbering *numbering = nullptr;
  ASSERT_EQ(Numbering_create(&numbering), 0);
  // The abstract definition "0" is inserted before instance 1 is linked to it. These two values
  // are what the written `w:num` element is checked for below.
  ASSERT_EQ(Numbering_insertAbstractNum(numbering, "0"), 0);
  Numbering_Instance *instance = nullptr;
  ASSERT_EQ(Numbering_insertInstance(numbering, 1, &instance), 0);
  Numbering_Instance_setAbstractNumId(instance, "0");
  const std::string source = qz_test::corpusDir() + "/doc/poi--test-data_document_58067.docx";
  // The source must really lack the part; otherwise finding it in the target would not prove that
  // the save added it.
  ASSERT_EQ(members(source).count("word/numbering.xml"), 0u);
  ASSERT_EQ(save(source, Export_FileType_Docx, numbering), 0);
  // The save state only holds a pointer to this model, so it is destroyed once the save has
  // returned.
  Numbering_destroy(numbering);
  const std::string target = path("out.docx");
  const std::string part = member(target, "word/numbering.xml");
  EXPECT_NE(part.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"), std::string::npos) << part;
  // The relationship names its target relative to the main part's folder, while the content types
  // below use the absolute part name.
  EXPECT_NE(member(target, "word/_rels/document.xml.rels")
                .find("relationships/numbering\" Target=\"numbering.xml\""),
            std::string::npos);
  EXPECT_NE(member(target, "[Content_Types].xml")
                .find("PartName=\"/word/numbering.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\""),
            std::string::npos);
  // Without lists nothing is added.
  ASSERT_EQ(save(source, Export_FileType_Docx), 0);
  // The second save replaced out.docx, so this lists the new package and not the one checked
  // above.
  EXPECT_EQ(members(target).count("word/numbering.xml"), 0u);
}

// A numbering part written anew keeps the source part's relationships and the pictures they name (the
// picture bullets of this document), byte for byte.
TEST_F(ExportPackage, ANumberingPartWrittenAnewKeepsItsPictures) {
  if (!haveTools()) GTEST_SKIP();
  Numbering *numbering = nullptr;
  // The model is left empty on purpose: its presence alone lets the numbering part be written, and
  // the test is about what surrounds that part.
  ASSERT_EQ(Numbering_create(&numbering), 0);
  const std::string source = qz_test::corpusDir() + "/doc/poi--test-data_document_bug59058.docx";
  ASSERT_EQ(save(source, Export_FileType_Docx, numbering), 0);
  Numbering_destroy(numbering);
  const std::string target = path("out.docx");
  const std::string rels = member(target, "word/_rels/numbering.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
  // The picture is found only if the relationship keeps both its id and its target, so both are
  // checked along with the bytes.
  EXPECT_NE(rels.find("Target=\"media/image1.gif\""), std::string::npos) << rels;
  EXPECT_EQ(member(target, "word/media/image1.gif"), member(source, "word/media/image1.gif"));
  // Had the picture been lost from both reads, the comparison above would have matched two empty
  // strings.
  EXPECT_FALSE(member(target, "word/media/image1.gif").empty());
}

TEST_F(ExportPackage, WhatThePackageWriterRefuses) {
  if (!haveTools()) GTEST_SKIP();
  // An OpenDocument text has no WordprocessingML main part; a numbering part with no numbering model to
  // write it from is refused rather than copied stale.
  EXPECT_EQ(save(qz_test::corpusDir() + "/doc/poi--test-data_document_58067.docx", Export_FileType_Odt), 9);
  // This sample has a numbering part, and save() passes no numbering model by default, which gives
  // 16. The check is left out if the sample is not there.
  const std::string numbered = qz_test::corpusDir() + "/doc/poi--test-data_document_Numbering.docx";
  if (std::filesystem::exists(numbered)) EXPECT_EQ(save(numbered, Export_FileType_Docx), 16);
  EXPECT_EQ(generatePackageWith(nullptr, copyMainPart), 16);
  // A state that exists but has no document or packages is refused with the same code as a null
  // state.
  Export_SaveState noDocument{};
  EXPECT_EQ(generatePackageWith(&noDocument, copyMainPart), 16);
}

}  // namespace

namespace {

TEST_F(ExportPackage, AddedPartsGetARelationshipInBothSets) {
  // Only the sample documents are needed, since the results are read through the package API and
  // not with unzip.
  if (qz_test::corpusDir().empty()) GTEST_SKIP();
  File *in = openFile(qz_test::corpusDir() + "/doc/poi--test-data_document_58067.docx", File_Flag_Read);
  File *out = openFile(path("out.docx"), File_Flag_Truncate);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(Opc_initialise(), 0);
  Opc *source = nullptr;
  Opc *target = nullptr;
  ASSERT_EQ(Opc_createFromFile(ctx_, in, Opc_Flag_Read, &source), 0);
  ASSERT_EQ(Opc_createFromFile(ctx_, out, Opc_Flag_Write, &target), 0);
  Opc_Rels *sourceRels = nullptr;
  Opc_Rels *targetRels = nullptr;
  // The source package is open for reading, yet its relationship set is opened as writable,
  // because the new entry is added to both sets. That keeps later ids free of clashes on either
  // side.
  ASSERT_EQ(Opc_Rels_openWritable(source, u"/word/document.xml", &sourceRels), 0);
  ASSERT_EQ(Opc_Rels_create(target, u"/word/document.xml", &targetRels), 0);
  const int32_t sourceCount = Opc_Rels_tellSize(sourceRels);
  const char16_t *type = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";

  char16_t *name = nullptr;
  // The relative target is resolved against the owning part: `numbering.xml` beside
  // `/word/document.xml` gives `/word/numbering.xml`. The caller receives that name and must free
  // it.
  ASSERT_EQ(addNewPartRelationships(u"/word/document.xml", u"numbering.xml", type, &name, sourceRels, targetRels), 0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"/word/numbering.xml");
  Pal_Mem_free(name);
  EXPECT_EQ(Opc_Rels_tellSize(sourceRels), sourceCount + 1);
  // The target set was created empty, so the new relationship is its only one.
  EXPECT_EQ(Opc_Rels_tellSize(targetRels), 1);
  // Both sets must hold the same entry, with the same type and a target that resolves to the same
  // part.
  for (Opc_Rels *rels : {sourceRels, targetRels}) {
    Opc_Rel *rel = nullptr;
    ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"numbering.xml", &rel), 0);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(std::u16string(Opc_Rel_getType(rel)), type);
    char16_t *resolved = nullptr;
    ASSERT_EQ(Opc_Rel_resolveInternalPartName(rel, &resolved), 0);
    EXPECT_EQ(std::u16string(resolved), u"/word/numbering.xml");
    Pal_Mem_free(resolved);
  }
  // A new id, not one the source already uses.
  Opc_Rel *added = nullptr;
  ASSERT_EQ(Opc_Rels_getRelByTarget(sourceRels, u"numbering.xml", &added), 0);
  // The id is copied into a string before the set is walked, so the comparison does not depend on
  // the set's own storage.
  const std::u16string id = Opc_Rel_getId(added);
  int32_t sameId = 0;
  // Reading advances a position inside the set, so it is rewound to make sure that each
  // relationship is counted. The walk ends when a successful read gives null.
  Opc_Rels_rewind(sourceRels);
  for (Opc_Rel *rel = nullptr; Opc_Rels_readRel(sourceRels, &rel) == 0 && rel != nullptr;) {
    if (id == Opc_Rel_getId(rel)) ++sameId;
  }
  EXPECT_EQ(sameId, 1);

  // A part name without its leading slash gives 8, unlike a missing argument, which gives 16.
  EXPECT_EQ(addNewPartRelationships(u"document.xml", u"numbering.xml", type, &name, sourceRels, targetRels), 8);
  EXPECT_EQ(addNewPartRelationships(nullptr, u"numbering.xml", type, &name, sourceRels, targetRels), 16);
  // The variable still held the pointer freed above when these calls began, so a null here shows
  // that failure clears the output and leaves nothing to free twice.
  EXPECT_EQ(name, nullptr);
  // Relationship sets are closed before their packages, the packages before the library is
  // finalised, and the files last.
  EXPECT_EQ(Opc_Rels_close(sourceRels), 0);
  EXPECT_EQ(Opc_Rels_close(targetRels), 0);
  EXPECT_EQ(Opc_destroy(source), 0);
  EXPECT_EQ(Opc_destroy(target), 0);
  Opc_finalise();
  File_close(in);
  File_close(out);
}

}  // namespace
