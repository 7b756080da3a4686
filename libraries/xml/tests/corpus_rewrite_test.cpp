// Real package parts written again: every XML part of a spread of corpus DOCX and XLSX files is walked
// and written back through the XML writer; the copy must be well-formed and read back to the same
// elements, attributes and text as the original.
#include "testsupport/testsupport.h"
#include "writer_test_support.h"
#include "xml/xml_walk.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace writer_test;

// Bigger parts (the largest sheets) add time, not cases.
constexpr size_t kLargestPart = 1 << 20;

std::string run(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

std::string shellQuoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Names arrive as written (no namespace processing), xmlns attributes among the others, so the copy is
// made with the plain calls and carries its declarations as attributes.
struct Copier {
  XmlWriter *writer;
  std::vector<std::string> log;  // the original's events, as readBack reports them
  long error = 0;
};

long copyStart(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  auto *c = static_cast<Copier *>(Xml_Walk_getUserData(walk));
  long err = XmlWriter_startElement(c->writer, node->name.text);
  for (const char **a = node->attributes; err == 0 && *a != nullptr; a += 2)
    err = XmlWriter_attribute(c->writer, a[0], a[1]);
  return err;
}

long copyEnd(Xml_Walk *walk, Xml_Walk_Node *, int32_t *) {
  return XmlWriter_endElement(static_cast<Copier *>(Xml_Walk_getUserData(walk))->writer);
}

long copyText(Xml_Walk *walk, Xml_Walk_Node *, const char *text, int32_t length) {
  return XmlWriter_characters(static_cast<Copier *>(Xml_Walk_getUserData(walk))->writer, text,
                              static_cast<size_t>(length));
}

// The original through the writer; nothing when the walker refuses the part (hostile files are tested
// with the walker).
bool rewrite(const std::string &original, std::string *copy) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  Copier c{w.get(), {}, 0};
  XmlWriter_startDocument(w.get(), nullptr, nullptr, "yes");
  Xml_Walk *walk = nullptr;
  if (Xml_Walk_createWithCustomNS(&walk) != 0) return false;
  Xml_Walk_setUserData(walk, &c);
  Xml_Walk_registerStartElementEvent(walk, copyStart);
  Xml_Walk_registerEndElementEvent(walk, copyEnd);
  Xml_Walk_registerCharDataEvent(walk, copyText);
  long err = Xml_Walk_parse(walk, original.data(), original.size(), 1);
  Xml_Walk_destroy(walk);
  EXPECT_EQ(XmlWriter_destroy(w.release()), 0);
  if (err != 0) return false;
  *copy = part.bytes;
  return true;
}

TEST(XmlWriterCorpus, PackagePartsWrittenAgainReadBackTheSame) {
  std::filesystem::path corpus(qz_test::corpusDir());
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  std::vector<std::filesystem::path> packages;
  for (const char *sub : {"doc", "sheet"}) {
    std::vector<std::filesystem::path> found;
    for (const auto &e : std::filesystem::directory_iterator(corpus / sub)) {
      std::string ext = e.path().extension().string();
      if (ext == ".docx" || ext == ".xlsx") found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    // A spread across the sources, not all of them: the test stays quick.
    for (size_t i = 0; i < found.size(); i += 9) packages.push_back(found[i]);
  }
  ASSERT_FALSE(packages.empty());

  std::vector<std::string> copies;
  int parts = 0;
  size_t bytes = 0;
  qz_test::TempDir scratchDir("qzxmlw-corpus");
  ASSERT_TRUE(scratchDir.made());
  std::filesystem::path scratch = std::filesystem::path(scratchDir.path()) / "parts";
  for (const auto &package : packages) {
    SCOPED_TRACE(package.filename().string());
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    run("unzip -qq -o " + shellQuoted(package.string()) + " '*.xml' '*.rels' -d " + shellQuoted(scratch.string()) +
        " 2>/dev/null");
    if (!std::filesystem::is_directory(scratch)) continue;
    for (const auto &e : std::filesystem::recursive_directory_iterator(scratch)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().string());
      std::ifstream in(e.path(), std::ios::binary);
      std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::string copy;
      if (original.empty() || original.size() > kLargestPart || !rewrite(original, &copy)) continue;
      EXPECT_EQ(readBack(copy), readBack(original));
      bytes += copy.size();
      copies.push_back(std::move(copy));
      ++parts;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  RecordProperty("parts", parts);
  RecordProperty("bytes", static_cast<int>(bytes));
  EXPECT_GT(parts, 20);
  if (auto lint = xmllintAll(copies)) {
    EXPECT_TRUE(lint->wellFormed) << lint->messages.substr(0, 4000);
  }
}

}  // namespace
