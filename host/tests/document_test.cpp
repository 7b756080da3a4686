// The handler's documents: conversion through the library API into a PDF in a private temporary directory
// or into HTML text, page limits, passwords, "format", and the operations forwarded to the result. A test
// format of our own lays out its pages and sends its text events from a script in the file.
#include <algorithm>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "agents/agent_list.h"
#include "display/displaycont.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/services.h"
#include "fs/file.h"
#include "host_fixture.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "tavelo_internal.h"

namespace {

namespace fs = std::filesystem;

// Ten bytes ahead of the script. The last one is a newline, so the script starts on a line of its
// own, and none is a NUL, so std::string(kMagic) in open() takes the whole signature.
constexpr char kMagic[] = "\x01\x02QZHOST\x03\n";

// Asks the host for one password through the handler registered on the document. The answer is
// copied before the engine's string is destroyed. An empty result stands both for no handler and
// for no password, and runScript takes it as the end of the attempts.
std::string askPassword(Edr *doc) {
  Edr_PasswordRequestHandler pair = {};
  Edr_getPasswordRequestHandler(doc, &pair);
  char *password = pair.function != nullptr ? pair.function(pair.userData) : nullptr;
  std::string got = password != nullptr ? password : "";
  Edr_Password_destroy(password);
  return got;
}

// Script lines: "pages N" lays out N pages, page n (from 1) n inches wide; "password" wants "pass";
// "event CODE TEXT" sends a text event.
long runScript(const std::string &script, Edr *doc) {
  // Lines that match none of the known forms are skipped without an error. The first failing step
  // ends the loop, and its code becomes the result of the load.
  std::istringstream lines(script);
  std::string line;
  long err = 0;
  while (err == 0 && std::getline(lines, line)) {
    if (line == "password") {
      bool right = false;
      // A wrong password does not end the load: the handler is asked again until it gives "pass"
      // or nothing at all. So a host that repeats the same wrong answer for ever would keep this
      // loop running.
      for (std::string got = askPassword(doc); !got.empty(); got = askPassword(doc))
        if (got == "pass") {
          right = true;
          break;
        }
      // Returning here leaves out the lines after "password" and the closing info event, so a
      // script that puts "password" first lays out no page until the right one is given.
      if (!right) return 0x5555;
    } else if (line.rfind("pages ", 0) == 0) {
      int count = std::atoi(line.c_str() + 6);
      for (int32_t page = 0; page < count && err == 0; ++page) {
        // Sizes are in units of 0x10000 to the inch, and each page is three inches high. The index
        // counts from 0, so index 1 is 2 * 0x10000 wide, two inches, which the tests read back as
        // 144 points.
        DisplayCont_Header h = {doc, 0, page, {0, -3 * 0x10000, (page + 1) * 0x10000, 0}, 0};
        DisplayCont *root = nullptr;
        err = Layout_Container_create(&root, &h, nullptr);
        Edr_Layout_PageInfo info = {};
        info.page = page;
        if (err == 0) err = Edr_Layout_addPage(doc, root, &info);
      }
    } else if (line.rfind("event ", 0) == 0) {
      char *rest = nullptr;
      // strtol leaves rest at the first character after the number. "event 9 A1" gives code 9 and,
      // past one space, the text "A1"; "event 10" leaves nothing, and the callback then gets a
      // null text instead of an empty one.
      long code = std::strtol(line.c_str() + 6, &rest, 10);
      if (*rest == ' ') ++rest;
      void *user = nullptr;
      // Looked up afresh for each event. With no text output function registered the event is
      // dropped, and the script goes on.
      Edr_TextOutputFn fn = Edr_getTextOutputFunction(doc, &user);
      if (fn != nullptr) fn(user, static_cast<int32_t>(code), *rest != '\0' ? rest : nullptr);
    }
  }
  // Sent once, after the last line, and only when every step before it succeeded.
  if (err == 0) err = Edr_Event_dispatchInfo(doc, 17, 0);
  return err;
}

// Claims a file by its first bytes alone. A read that fails or comes back short leaves the score
// at 0 and still returns 0, so a foreign file is no error but merely not ours.
long content(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  const uint8_t *window = nullptr;
  size_t got = 0;
  *score = 0;
  if (File_read(file, sizeof kMagic - 1, &window, &got) != 0) return 0;
  if (got >= sizeof kMagic - 1 && std::memcmp(window, kMagic, sizeof kMagic - 1) == 0) {
    *score = 100;
    *fileType = 31;
  }
  // The window is compared before this call, which ends the use of the bytes that File_read lent.
  File_readDone(file, 0);
  return 0;
}
// Scores 0 for any MIME type, so this agent is chosen by content alone.
long mime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *score) {
  *score = 0;
  return 0;
}
// Copies the script out of the file's data before closing the file, because the script runs after
// that. The file is closed whether or not it could be read. An unreadable or too short file
// becomes an empty script, which loads without error and has no pages.
long translate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *) {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  std::string script;
  if (File_readAll(file, &data, &size) == 0 && size >= sizeof kMagic - 1)
    script.assign(reinterpret_cast<const char *>(data) + sizeof kMagic - 1, size - (sizeof kMagic - 1));
  File_close(file);
  return runScript(script, doc);
}
long finalise(WenaxContext *, DocumentAgent *) { return 0; }
// Handed to AgentList_initialiseAgent by the fixture to register the test format. It allocates
// nothing, which is why finalise has nothing to free.
long initialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = mime;
  agent->evaluateContent = content;
  agent->translate = translate;
  agent->finalise = finalise;
  agent->evaluatesContent = 1;
  return 0;
}

// The conversions' directories in the temporary directory (the fixture's own files lie there too).
std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("qzdoc-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Gives each test an enabled handler, the test format and a temporary directory of its own, so
// that listing(tmp_) shows just what the test's own conversions made.
class Document : public hosttest::Host {
 protected:
  void SetUp() override {
    Host::SetUp();
    tmp_ = tempDir("tmp");
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // hadTmp_ tells a variable that was unset from one that was empty, so TearDown can restore
    // either state.
    const char *old = std::getenv("TMPDIR");
    oldTmp_ = old != nullptr ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", tmp_.c_str(), 1);
    handler_ = qz_doc_handler_enable(ctx_, nullptr, nullptr, 0);
    // Needs the handler enabled first, as the agent is registered in the context of the handler's
    // own library.
    ASSERT_EQ(AgentList_initialiseAgent(handler_->library->context, initialise), 0);
    // The test format lays out its own pages; the engine's layout would lay the empty model out over them.
    // Real documents keep it (the next engine start installs it again).
    if (!keepLayout_) Edr_Services_installLayout(nullptr);
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    Host::TearDown();
  }
  // Opens a file of the test format; the ".docx" name brings it to the handler when no content decides.
  ql_document *open(const std::string &script, const std::string &name = "doc.docx") {
    return ql_open_document(ctx_, tempFile(name, std::string(kMagic) + script).c_str());
  }
  // The message of the exception that body throws, "" when it throws none.
  template <typename F>
  std::string thrown(F body) {
    volatile bool threw = false;
    std::string message;
    ql_try(ctx_) { body(); }
    ql_catch(ctx_) {
      threw = true;
      message = ql_caught_message(ctx_);
      // Every throw that goes through this helper must also be an argument error, whichever
      // message the caller compares.
      EXPECT_EQ(ql_caught(ctx_), QL_ERROR_ARGUMENT) << message;
      ql_ignore_error(ctx_);
    }
    return threw ? message : "";
  }
  // Writes the document to a file and reads that back, so doc must still be open. Each call
  // overwrites the same file.
  std::string html(ql_document *doc) {
    std::string out = temp("out.htm");
    ql_write_document(ctx_, doc, out.c_str());
    return read(out);
  }

  qz_doc_handler *handler_ = nullptr;
  // Read once in SetUp, so a derived fixture has to set it before it calls Document::SetUp.
  bool keepLayout_ = false;
  std::string tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(Document, ConvertsIntoAPrivateDirectoryThatGoesWithTheDocument) {
  ql_document *doc = open("pages 2");
  EXPECT_EQ(ql_count_pages(ctx_, doc), 2);
  ql_page *second = ql_load_page(ctx_, doc, 1);
  EXPECT_FLOAT_EQ(ql_bound_page(ctx_, second).x1, 144.f);
  ql_drop_page(ctx_, second);
  // Taken while the document is open: the directory has to exist now and be gone after the drop at
  // the end.
  std::vector<std::string> during = listing(tmp_);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind("qzdoc-", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat((tmp_ + "/" + during[0]).c_str(), &st), 0);
  // The mask keeps the permission bits: read, write and search for the owner, nothing for anyone
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char format[16] = {};
  // The result 3 is the length of "TXT" without its terminating NUL.
  EXPECT_EQ(ql_lookup_metadata(ctx_, doc, "format", format, sizeof format), 3);
  EXPECT_STREQ(format, "TXT") << "the type the engine found, not the PDF's";
  EXPECT_EQ(ql_count_chapters(ctx_, doc), 1);
  ql_drop_document(ctx_, doc);
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{});
}

TEST_F(Document, AFailedConversionLeavesNothingBehind) {
  // No page is laid out, so the export has nothing to write.
  std::string path = tempFile("empty.docx", kMagic);
  std::string message;
  ql_try(ctx_) { ql_open_document(ctx_, path.c_str()); }
  ql_catch(ctx_) {
    message = ql_caught_message(ctx_);
    ql_ignore_error(ctx_);
  }
  // This is the wording qz_describe_export_failure has for kNoSuchPage. Had the open not thrown,
  // message would still be empty and the comparison would fail.
  EXPECT_EQ(message, "the document has no pages to write to a PDF");
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{});
}

// Of twelve pages, a limit of 3 keeps three, while 25 and -1 both end at ten; 0 lifts the limit
// and keeps all twelve.
TEST_F(Document, ThePageLimitWritesTheFirstPagesAtMostTen) {
  struct Case {
    int limit;
    int pages;
  } cases[] = {{3, 3}, {25, 10}, {-1, 10}, {0, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    qz_doc_handler_configure(ctx_, handler_, QZ_DOC_HANDLER_PAGE_LIMIT, c.limit);
    ql_document *doc = open("pages 12");
    EXPECT_EQ(ql_count_pages(ctx_, doc), c.pages);
    ql_page *first = ql_load_page(ctx_, doc, 0);
    // Page widths grow by an inch a page, so 72 points shows that the result starts with the
    // script's first page.
    EXPECT_FLOAT_EQ(ql_bound_page(ctx_, first).x1, 72.f);
    ql_drop_page(ctx_, first);
    ql_drop_document(ctx_, doc);
  }
}

TEST_F(Document, APasswordIsAskedOfTheHost) {
  ql_document *doc = open("password\npages 1");
  EXPECT_EQ(ql_needs_password(ctx_, doc), 1);
  EXPECT_EQ(ql_count_pages(ctx_, doc), 0);
  // Called through the document's own function pointer. The message names underlying, not doc: the
  // document exists, but there is no converted result behind it yet.
  EXPECT_EQ(thrown([&] { doc->load_page(ctx_, doc, 0, 0); }), "Cannot load page because underlying is null.");
  EXPECT_EQ(ql_has_permission(ctx_, doc, QL_PERMISSION_PRINT), 0);
  EXPECT_EQ(doc->count_chapters(ctx_, doc), 0);
  // The script asks again after "wrong", so this returns only because the host then has no further
  // password to give. The document stays locked and can be tried again.
  EXPECT_EQ(ql_authenticate_password(ctx_, doc, "wrong"), 0);
  EXPECT_EQ(ql_needs_password(ctx_, doc), 1);
  EXPECT_EQ(ql_authenticate_password(ctx_, doc, "pass"), 1);
  EXPECT_EQ(ql_needs_password(ctx_, doc), 0);
  EXPECT_EQ(ql_count_pages(ctx_, doc), 1);
  EXPECT_EQ(doc->authenticate_password(ctx_, doc, "pass"), 0) << "nothing left to authenticate";
  ql_drop_document(ctx_, doc);
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{});
}

TEST_F(Document, OperationsWithoutADocumentThrowOrAnswerNothing) {
  ql_document *doc = open("pages 1");
  // Passed to the functions of a real document, so each one meets a null document itself. The
  // first group has to throw with its own message, the second to answer 0 or null.
  ql_document *none = nullptr;
  EXPECT_EQ(thrown([&] { doc->make_bookmark(ctx_, none, {0, 0}); }), "Cannot make bookmark because doc is null.");
  EXPECT_EQ(thrown([&] { doc->lookup_bookmark(ctx_, none, 0); }), "Cannot lookup bookmark because doc is null.");
  EXPECT_EQ(thrown([&] { doc->resolve_link_dest(ctx_, none, "#page=1"); }),
            "Cannot resolve link dest because doc is null.");
  EXPECT_EQ(thrown([&] { doc->format_link_uri(ctx_, none, {}); }), "Cannot format link uri because doc is null.");
  EXPECT_EQ(thrown([&] { doc->load_page(ctx_, none, 0, 0); }), "Cannot load page because doc is null.");
  EXPECT_EQ(thrown([&] { doc->page_label(ctx_, none, 0, 0, nullptr, 0); }), "Cannot page label because doc is null.");
  EXPECT_EQ(thrown([&] { doc->lookup_metadata(ctx_, none, "format", nullptr, 0); }),
            "Cannot lookup metadata because doc is null.");
  EXPECT_EQ(thrown([&] { doc->layout(ctx_, none, 1, 1, 1); }), "Cannot layout because doc is null.");
  EXPECT_EQ(doc->needs_password(ctx_, none), 0);
  EXPECT_EQ(doc->count_pages(ctx_, none, 0), 0);
  EXPECT_EQ(doc->count_chapters(ctx_, none), 0);
  EXPECT_EQ(doc->load_outline(ctx_, none), nullptr);
  EXPECT_EQ(doc->as_pdf(ctx_, none), nullptr);
  // The same call on the converted document gives a PDF, so the null above comes from the missing
  // document.
  EXPECT_NE(doc->as_pdf(ctx_, doc), nullptr);
  ql_drop_document(ctx_, doc);
}

class TextMode : public Document {
 protected:
  void SetUp() override {
    Document::SetUp();
    // Has to follow Document::SetUp, which creates handler_, and come before the first open.
    qz_doc_handler_configure(ctx_, handler_, QZ_DOC_HANDLER_MODE, QZ_DOC_HANDLER_MODE_TEXT);
  }
  std::string convert(const std::string &script) {
    ql_document *doc = open(script);
    std::string got = html(doc);
    ql_drop_document(ctx_, doc);
    return got;
  }
};

const std::string kStart = "<html><head><title>Converted file</title></head><body>";
const std::string kEnd = "</body></html>";

TEST_F(TextMode, EventsBecomeHtml) {
  auto times = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  // Characters to escape stand at offsets 300 and 901 of this text, after plain runs of 300 and
  // 600. The second text of that case has its one after a run of 255.
  const std::string longRun = times("x", 300) + "<" + times("y", 600) + "&";
  // Cells are placed by col_from_label, with empty cells filling the columns skipped, counted from
  // 0. B1 is column 2, so two empty cells come first; AB1 is 28, so columns 3 to 27 give 25 more.
  // The label a1 gives 0 and no filler, and text without a label gets no cell at all. The next row
  // counts from 0 again: C2 has three empty cells before it.
  struct Case {
    const char *name;
    std::string script;
    std::string html;
  } cases[] = {
      {"no events", "", ""},
      {"cells placed by their labels",
       "event 9 A1\nevent 8 a\nevent 9 B1\nevent 8 b\nevent 10\nevent 9 A2\nevent 8 c\nevent 10\nevent 1 after",
       "<table><tr><td></td><td>a</td><td>b</td></tr><tr><td></td><td>c</td></tr></table>after</p>"},
      {"escaping", "event 0 a<b>&lt;\"", "a&lt;b&gt;&amp;lt;\""},
      {"escaping in texts longer than a written run", "event 0 " + longRun + "\nevent 0 " + times("z", 255) + ">",
       times("x", 300) + "&lt;" + times("y", 600) + "&amp;" + times("z", 255) + "&gt;"},
      {"labels longer and shorter than the one before",
       "event 9 B1\nevent 8 b\nevent 9 AB1\nevent 8 c\nevent 10\nevent 9 C2\nevent 8 d\nevent 10",
       "<table><tr>" + times("<td></td>", 2) + "<td>b</td>" + times("<td></td>", 25) + "<td>c</td></tr><tr>" +
           times("<td></td>", 3) + "<td>d</td></tr></table>"},
      {"a label without capitals", "event 9 a1\nevent 8 x\nevent 10", "<table><tr><td>x</td></tr></table>"},
      {"a cell without a label", "event 8 x\nevent 10", "<table><tr>x</tr></table>"},
      {"the other events",
       "event 3 r\nevent 4\nevent 5\nevent 6 7\nevent 7 Sheet1\nevent 2\nevent 11\nevent 12\nevent 13 ignored",
       "r\t<br><div class=\"pagebreak\"></div><div></div></p><div class=\"pagebreak\"></div>"
       "<div class=\"colbreak\"></div>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(std::string("pages 1\n") + c.script), kStart + c.html + kEnd);
  }
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{}) << "text mode makes no temporary file";
}

// Real documents need the importers and layout beneath the handler; until a build lays out their pages the
// export finds none and these checks have nothing to look at.
class CorpusDocument : public Document {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which would otherwise remove the engine's layout that real
    // documents need.
    keepLayout_ = true;
    Document::SetUp();
    std::string corpus = QZ_CORPUS_DIR;
    // A skip in SetUp returns at once and keeps the test body from running, so corpus_ is never
    // used unset.
    if (corpus.empty() || !fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    corpus_ = corpus + "/doc/";
  }
  // The converted document, or none with the reason in skip.
  ql_document *openCorpus(const std::string &name, std::string *skip) {
    // Stays null when the open throws, so callers test for null and find the reason in skip.
    ql_document *volatile doc = nullptr;
    ql_try(ctx_) { doc = ql_open_document(ctx_, (corpus_ + name).c_str()); }
    ql_catch(ctx_) {
      *skip = ql_caught_message(ctx_);
      ql_ignore_error(ctx_);
    }
    return doc;
  }
  std::string corpus_;
};

TEST_F(CorpusDocument, ADocxConvertsIntoAValidPdf) {
  std::string skip;
  ql_document *doc = openCorpus("python-docx--features_steps_test_files_tbl-2x2-table.docx", &skip);
  if (doc == nullptr) GTEST_SKIP() << skip;
  char format[16] = {};
  ql_lookup_metadata(ctx_, doc, "format", format, sizeof format);
  EXPECT_STREQ(format, "DOCX");
  std::string out = temp("table.pdf");
  ql_write_document(ctx_, doc, out.c_str());
  int pages = ql_count_pages(ctx_, doc);
  ql_drop_document(ctx_, doc);
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{});
  // A nonzero status can mean a rejected file or a missing tool. The second command tells them
  // apart: without qpdf the test is skipped, with it the file is at fault.
  if (std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()) != 0) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
    ADD_FAILURE() << "qpdf rejects " << out;
  }
  // sed leaves only the number of pages. Without pdfinfo the output is empty, fscanf reads
  // nothing, reported stays -1 and the comparison below is left out.
  FILE *info = popen(("pdfinfo '" + out + "' 2>/dev/null | sed -n 's/^Pages: *//p'").c_str(), "r");
  int reported = -1;
  if (info != nullptr && std::fscanf(info, "%d", &reported) != 1) reported = -1;
  if (info != nullptr) pclose(info);
  if (reported >= 0) {
    EXPECT_EQ(pages, reported);
  }
}

TEST_F(CorpusDocument, PageLimitsAndPasswordsOnRealDocuments) {
  // The document's own page count follows the layout; the limits are checked against it.
  const char *name = "poi--test-data_integration_stress003.docx";
  std::string skip;
  qz_doc_handler_configure(ctx_, handler_, QZ_DOC_HANDLER_PAGE_LIMIT, 0);
  ql_document *whole = openCorpus(name, &skip);
  if (whole == nullptr) GTEST_SKIP() << skip;
  int every = ql_count_pages(ctx_, whole);
  ql_drop_document(ctx_, whole);
  // With three pages or fewer, the limit of 3 would cut nothing off and its case would prove
  // nothing.
  ASSERT_GT(every, 3);
  const int kMostLimited = 10;  // the most pages a limited conversion writes
  struct Case {
    int limit;
    int pages;
  } cases[] = {{3, 3}, {25, std::min(every, kMostLimited)}, {-1, std::min(every, kMostLimited)}, {0, every}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    qz_doc_handler_configure(ctx_, handler_, QZ_DOC_HANDLER_PAGE_LIMIT, c.limit);
    ql_document *doc = openCorpus(name, &skip);
    ASSERT_NE(doc, nullptr) << skip;
    EXPECT_EQ(ql_count_pages(ctx_, doc), c.pages);
    ql_drop_document(ctx_, doc);
  }
  qz_doc_handler_configure(ctx_, handler_, QZ_DOC_HANDLER_PAGE_LIMIT, 0);
  ql_document *locked = openCorpus("poi--test-data_document_bug53475-password-is-pass.docx", &skip);
  if (locked == nullptr) GTEST_SKIP() << skip;
  EXPECT_EQ(ql_needs_password(ctx_, locked), 1);
  EXPECT_EQ(ql_count_pages(ctx_, locked), 0);
  EXPECT_EQ(ql_authenticate_password(ctx_, locked, "wrong"), 0);
  EXPECT_EQ(ql_needs_password(ctx_, locked), 1);
  EXPECT_EQ(ql_authenticate_password(ctx_, locked, "pass"), 1);
  EXPECT_GT(ql_count_pages(ctx_, locked), 0);
  ql_drop_document(ctx_, locked);
  EXPECT_EQ(listing(tmp_), std::vector<std::string>{});
}

// Letters are digits from 1 to 26: BA is 2 * 26 + 1 = 53, ZZ is 26 * 26 + 26 = 702, and XFD is 24
// * 676 + 6 * 26 + 4 = 16384. Anything beyond stays at 16384, however long the label. A label that
// is null, empty or does not begin with a capital gives 0.
TEST(ColumnLabels, AreBijectiveBaseTwentySixUpToTheLastColumn) {
  struct Case {
    const char *label;
    int column;
  } cases[] = {{nullptr, 0}, {"", 0}, {"a1", 0}, {"1A", 0}, {"A1", 1},      {"Z9", 26},
               {"AA1", 27}, {"AZ", 52}, {"BA3", 53}, {"ZZ1", 702}, {"AAA1", 703}, {"XFD1", 16384},
               {"XFE1", 16384}, {"ZZZZZZZZZZZZZZZZ1", 16384}};
  // The message picks a substitute for the null label, because streaming a null char pointer is
  // undefined.
  for (const Case &c : cases) EXPECT_EQ(col_from_label(c.label), c.column) << (c.label ? c.label : "(null)");
}

}  // namespace
