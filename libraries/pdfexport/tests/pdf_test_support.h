// Shared helpers of the PDF writer's tests: a context over a fresh temporary directory, the checking tools
// (qpdf, poppler) run by command, and the reading back of objects and inflated streams from a written file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fs/file.h"
#include "pdfexport/context.h"
#include "testsupport/testsupport.h"

namespace pdftest {

struct Run {
  int status;
  std::string out;
};

inline Run run(const std::string &command) {
  Run r{-1, ""};
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  r.status = pclose(p);
  return r;
}

inline bool haveTool(const std::string &name) { return run("command -v " + name).status == 0; }

#define PDFTEST_NEED(tool)                   \
  do {                                       \
    if (!pdftest::haveTool(tool)) {          \
      GTEST_SKIP() << tool << " is missing"; \
    }                                        \
  } while (0)

// The bytes of object n's body, between "n 0 obj\n" and "\nendobj\n"; "" when it is not found.
inline std::string objectBody(const std::string &file, uint32_t n) {
  std::string head = "\n" + std::to_string(n) + " 0 obj\n";
  size_t at = file.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  size_t end = file.find("\nendobj\n", at);
  return end == std::string::npos ? "" : file.substr(at, end - at);
}

// The raw data of object n's stream.
inline std::string rawStream(const std::string &file, uint32_t n) {
  std::string body = objectBody(file, n);
  size_t at = body.find(">>\nstream\n");
  size_t end = body.rfind("\nendstream\n");
  if (at == std::string::npos || end == std::string::npos || end < at + 10) return "";
  return body.substr(at + 10, end - at - 10);
}

// The width and height of each page of the file, in the order the pages were written.
using Sizes = std::vector<std::pair<double, double>>;
inline Sizes pageSizes(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  std::string file;
  if (f != nullptr) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.append(buffer, n);
    std::fclose(f);
  }
  Sizes out;
  for (size_t at = file.find("/MediaBox ["); at != std::string::npos; at = file.find("/MediaBox [", at + 1)) {
    double box[4] = {};
    if (std::sscanf(file.c_str() + at, "/MediaBox [%lf %lf %lf %lf]", &box[0], &box[1], &box[2], &box[3]) == 4)
      out.push_back({box[2] - box[0], box[3] - box[1]});
  }
  return out;
}

inline std::string inflate(const std::string &data, bool *complete = nullptr) {
  z_stream z = {};
  std::string out;
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  char buffer[65536];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  if (complete != nullptr) *complete = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

// An engine context with a writer context; save() writes it to a file of the temporary directory.
class PdfTest : public qz_test::EngineTest {
 protected:
  PdfTest() : qz_test::EngineTest("qzpdf") {}
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    pdf_ = PdfExportContext_create(ctx_);
    ASSERT_NE(pdf_, nullptr);
  }
  void TearDown() override {
    PdfExportContext_destroy(pdf_);
    qz_test::EngineTest::TearDown();
  }
  // Saves to name (in the temporary directory) and returns the file's bytes.
  std::string save(const std::string &name, long expected = 0) {
    std::string full = path(name);
    Url *url = urlOf(full);
    long err = PdfExportContext_save(pdf_, url);
    EXPECT_EQ(err, expected);
    std::string bytes = access(full.c_str(), F_OK) == 0 ? qz_test::readFile(full) : "";
    qz_test::UrlPtr owned(url);
    return bytes;
  }
  // Opens a file for writing as the save does, for the stream tests that write without the table.
  void openOutput(const std::string &name) {
    outputPath_ = path(name);
    qz_test::UrlPtr url(urlOf(outputPath_));
    ASSERT_EQ(File_open(url.get(), File_Flag_Truncate, &pdf_->file, nullptr, ctx_), 0);
  }
  // Closes it and returns its bytes.
  std::string closeOutput() {
    EXPECT_EQ(File_close(pdf_->file), 0);
    pdf_->file = nullptr;
    return qz_test::readFile(outputPath_);
  }

  uint32_t add(PdfExportEntry *e) {
    uint32_t n = 0;
    EXPECT_EQ(PdfExportContext_addEntry(pdf_, e, &n), 0);
    return n;
  }
  PdfExportEntry *make(uint32_t kind) {
    PdfExportEntry *e = nullptr;
    EXPECT_EQ(PdfExportContext_createEntry(pdf_, kind, &e), 0);
    return e;
  }

  PdfExportContext *pdf_ = nullptr;
  std::string outputPath_;
};

}  // namespace pdftest
