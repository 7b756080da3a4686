// Shared helpers of the writer tests: a part that collects what is written in memory (and can be told to
// refuse bytes), an owning writer pointer, and xmllint run over a document when it is installed.
#pragma once

#include "xml/xml_walk.h"
#include "xml/xml_writer.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The package library owns the real record; these tests only need somewhere for the bytes to go.
struct Opc_Part {
  std::string bytes;
  long calls = 0;
  long failAtCall = -1;  // the call (counted from 0) that is refused, or -1
  long error = 0;
};

namespace writer_test {

inline long memoryPartWrite(Opc_Part *part, const void *data, size_t length) {
  if (part->calls++ == part->failAtCall) return part->error;
  part->bytes.append(static_cast<const char *>(data), length);
  return 0;
}

struct WriterDeleter {
  void operator()(XmlWriter *w) const { XmlWriter_destroy(w); }
};
using WriterPtr = std::unique_ptr<XmlWriter, WriterDeleter>;

// A writer on a memory part, with the memory part writer installed.
inline WriterPtr partWriter(Opc_Part *part) {
  XmlWriter_installPartWriter(memoryPartWrite);
  XmlWriter *w = nullptr;
  EXPECT_EQ(XmlWriter_createFromOpcPart(nullptr, part, &w), 0);
  return WriterPtr(w);
}

// What xmllint says about a document: nothing when it is not installed, else whether it accepted it and
// its messages.
struct LintResult {
  bool wellFormed;
  std::string messages;
};

inline bool haveXmllint() {
  static const bool present = std::system("xmllint --version >/dev/null 2>&1") == 0;
  return present;
}

// Many documents in one run of xmllint (it names the files it complains about).
inline std::optional<LintResult> xmllintAll(const std::vector<std::string> &documents) {
  if (!haveXmllint() || documents.empty()) return std::nullopt;
  qz_test::TempDir dir("qzxmllint");
  if (!dir.made()) return std::nullopt;
  std::string command = "xmllint --noout";
  for (size_t i = 0; i < documents.size(); ++i) {
    std::string path = dir.path() + "/" + std::to_string(i) + ".xml";
    qz_test::writeFile(path, documents[i]);
    command += " '" + path + "'";
  }
  command += " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  LintResult result{false, {}};
  if (pipe != nullptr) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.messages.append(chunk, n);
    result.wellFormed = pclose(pipe) == 0;
  }
  return result;
}

inline std::optional<LintResult> xmllint(const std::string &document) {
  if (!haveXmllint()) return std::nullopt;
  return xmllintAll({document});
}

// Checks that xmllint takes the document, when xmllint is installed.
#define EXPECT_WELL_FORMED(document)                                                                          \
  do {                                                                                                        \
    if (auto lint_ = writer_test::xmllint(document)) {                                                        \
      EXPECT_TRUE(lint_->wellFormed) << lint_->messages << "\nin: " << std::string(document).substr(0, 2000); \
    }                                                                                                         \
  } while (0)

// An element or text run read back by the walker: "<name a=v ...", ">name" or "'text".
inline std::vector<std::string> readBack(const std::string &document) {
  std::vector<std::string> log;
  Xml_Walk *walk = nullptr;
  if (Xml_Walk_create(&walk) != 0) return log;
  Xml_Walk_setUserData(walk, &log);
  Xml_Walk_registerStartElementEvent(walk, [](Xml_Walk *w, Xml_Walk_Node *node, int32_t *, int32_t *) -> long {
    auto *log = static_cast<std::vector<std::string> *>(Xml_Walk_getUserData(w));
    std::string line = "<" + std::string(node->name.text);
    for (const char **a = node->attributes; *a != nullptr; a += 2) line += " " + std::string(a[0]) + "=" + a[1];
    log->push_back(line);
    return 0;
  });
  Xml_Walk_registerEndElementEvent(walk, [](Xml_Walk *w, Xml_Walk_Node *node, int32_t *) -> long {
    static_cast<std::vector<std::string> *>(Xml_Walk_getUserData(w))->push_back(">" + std::string(node->name.text));
    return 0;
  });
  Xml_Walk_registerCharDataEvent(walk, [](Xml_Walk *w, Xml_Walk_Node *, const char *text, int32_t length) -> long {
    auto *log = static_cast<std::vector<std::string> *>(Xml_Walk_getUserData(w));
    if (!log->empty() && log->back()[0] == '\'') {
      log->back().append(text, static_cast<size_t>(length));
    } else {
      log->push_back("'" + std::string(text, static_cast<size_t>(length)));
    }
    return 0;
  });
  long err = Xml_Walk_parse(walk, document.data(), document.size(), 1);
  Xml_Walk_destroy(walk);
  if (err != 0) log.push_back("error " + std::to_string(err));
  return log;
}

}  // namespace writer_test
