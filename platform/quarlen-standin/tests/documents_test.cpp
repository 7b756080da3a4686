// Documents: the record and its references, opening a file by the handler that scores it highest or by its
// extension, the host's PDF documents through qpdf and its HTML documents, and writing a document's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "quarlen/quarlen.h"

namespace {

// Exercises the document calls against temporary files and in-memory buffers, with a fresh context
// for each test. A test puts its input bytes on disk with write or into a buffer, opens them, and
// compares what the calls answer with the values that input was built to give; thrown turns an
// exception into its message, so that errors compare as text. The handler tests put their own
// records behind the library's structs, which lets callbacks cast from one to the other. Documents
// are dropped in the test bodies, because TearDown drops the context and then removes the files.
class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ql_new_context();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    ql_drop_context(ctx_);
    for (const std::string &p : made_) std::filesystem::remove(p);
  }

  // The process id in the name keeps two runs at the same time from sharing a file. The stream is
  // a temporary, so it is flushed and closed at the end of its statement and the bytes are on disk
  // before the path is returned.
  std::string write(const char *name, const std::string &bytes) {
    std::string path = (std::filesystem::temp_directory_path() /
                        (std::string("quarlen-doc-") + std::to_string(getpid()) + "-" + name))
                           .string();
    std::ofstream(path, std::ios::binary) << bytes;
    made_.push_back(path);
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The message of the exception the call throws, or "" when it throws none.
  template <typename F>
  std::string thrown(F call) {
    // The message is copied in the catch part because the context's own text can change
    // afterwards; ql_ignore_error, for one, empties it.
    std::string message;
    ql_try(ctx_) { call(); }
    ql_catch(ctx_) { message = ql_caught_message(ctx_); }
    return message;
  }

  ql_context *ctx_ = nullptr;
  std::vector<std::string> made_;
};

// A global, because the drop operation is a plain function pointer and cannot carry a counter of
// its own.
int dropped = 0;
void countDrop(ql_context *, ql_document *) { dropped++; }

TEST_F(Documents, TheLastReferenceRunsTheDropOperationOnce) {
  // Four bytes cannot hold a ql_document, so the size is refused. The next call asks for 64 bytes
  // beyond the struct, the way a handler makes room for its own fields.
  EXPECT_NE(thrown([&] { ql_new_document_of_size(ctx_, 4); }), "");
  auto *doc = static_cast<ql_document *>(ql_new_document_of_size(ctx_, sizeof(ql_document) + 64));
  EXPECT_EQ(doc->count_pages, nullptr);
  doc->drop_document = countDrop;
  dropped = 0;
  // The new document starts with one reference and this makes two: the first drop leaves one and
  // runs nothing, the second reaches zero and runs countDrop.
  ql_keep_document(ctx_, doc);
  ql_drop_document(ctx_, doc);
  EXPECT_EQ(dropped, 0);
  ql_drop_document(ctx_, doc);
  EXPECT_EQ(dropped, 1);
  ql_drop_document(ctx_, nullptr);
}

// Handlers that score by a byte at the start of the file and open a bare document that remembers its handler.
struct TestHandler {
  // Must stay the first member: the callbacks receive a pointer to this base and cast it back to
  // the whole TestHandler.
  ql_document_handler base;
  int score;
  int opened;
  int statesFreed;
};
struct TestDocument {
  // First member for the same reason as in TestHandler: a ql_document pointer is cast to
  // TestDocument.
  ql_document base;
  const TestHandler *handler;
  void *state;
};
int scoreFile(ql_context *, const ql_document_handler *h, ql_stream *, void *, void **state,
              ql_recognize_state_free_fn **freeState) {
  // The handler passes itself as the recognition state, so a test can tell whose state arrived at
  // the open. Freeing the state therefore releases no memory and just counts.
  auto *th = reinterpret_cast<const TestHandler *>(h);
  *state = const_cast<TestHandler *>(th);
  *freeState = [](ql_context *, void *s) { static_cast<TestHandler *>(s)->statesFreed++; };
  return th->score;
}
ql_document *openTest(ql_context *ctx, const ql_document_handler *h, ql_stream *, void *, void *, void *state) {
  auto *th = const_cast<TestHandler *>(reinterpret_cast<const TestHandler *>(h));
  th->opened++;
  // The size of the whole TestDocument is asked for, so that handler and state have room behind
  // the base.
  auto *doc = static_cast<TestDocument *>(ql_new_document_of_size(ctx, sizeof(TestDocument)));
  doc->handler = th;
  doc->state = state;
  return &doc->base;
}
// Extension lists end with a null pointer.
const char *kTxt[] = {"txt", nullptr};
const char *kDat[] = {"dat", nullptr};

TEST_F(Documents, AFileGoesToTheHandlerThatScoresItHighestElseByItsExtension) {
  // The context keeps the records until it is dropped, after the test's own frame is gone.
  static TestHandler low, high;
  // The low scorer claims txt and the high scorer dat, so a file named .txt gives a different
  // winner by score (90 over 40) than by extension. Assigning the static records, rather than
  // initialising them, also puts the counters back to zero when the test is repeated in one
  // process.
  low = {{nullptr, openTest, kTxt, nullptr, scoreFile, 0, 1, nullptr}, 40, 0, 0};
  high = {{nullptr, openTest, kDat, nullptr, scoreFile, 0, 1, nullptr}, 90, 0, 0};
  ql_register_document_handler(ctx_, &low.base);
  ql_register_document_handler(ctx_, &high.base);
  ql_register_document_handler(ctx_, &high.base);  // once only
  // Three registrations leave two handlers, and the repeated one keeps its place at index 1.
  EXPECT_EQ(ql_count_document_handlers(ctx_), 2);
  EXPECT_EQ(ql_get_document_handler(ctx_, 1), &high.base);

  std::string path = write("scored.txt", "plain");
  ql_document *doc = ql_open_document(ctx_, path.c_str());
  auto *td = reinterpret_cast<TestDocument *>(doc);
  EXPECT_EQ(td->handler, &high) << "the content decides over the extension";
  EXPECT_EQ(td->state, &high) << "the winner's state reaches its open";
  // The loser's state has to be freed as well, or each recognition would leak one for every
  // handler passed over.
  EXPECT_EQ(low.statesFreed, 1);
  EXPECT_EQ(high.statesFreed, 1) << "and is freed after it";
  ql_drop_document(ctx_, doc);

  // With both scores at zero neither handler claims the content, and txt leads to low.
  low.score = high.score = 0;
  doc = ql_open_document(ctx_, path.c_str());
  EXPECT_EQ(reinterpret_cast<TestDocument *>(doc)->handler, &low) << "no score: the extension decides";
  ql_drop_document(ctx_, doc);

  // The scores are still zero and xyz is in neither list, so nothing is left to choose by.
  std::string other = write("unknown.xyz", "plain");
  EXPECT_EQ(thrown([&] { ql_open_document(ctx_, other.c_str()); }),
            "cannot find a document handler for '" + other + "'");
  // Now high wins by score but has no open function, which must give a different error from
  // finding no handler.
  high.score = 100;
  high.base.open = nullptr;
  EXPECT_EQ(thrown([&] { ql_open_document(ctx_, other.c_str()); }),
            "the document handler for '" + other + "' cannot open documents");
}

TEST_F(Documents, APdfFileOpensWithItsPagesLinksOutlineLabelsAndMetadata) {
  // The default spec gives three pages, the second turned by 90 degrees, with links, outline,
  // labels and title; the expected values below depend on those defaults.
  std::string path = write("fixture.pdf", fixture::makePdf({}));
  ql_document *doc = ql_open_document(ctx_, path.c_str());
  ASSERT_NE(pdf_document_from_ql_document(ctx_, doc), nullptr);
  EXPECT_EQ(ql_needs_password(ctx_, doc), 0);
  EXPECT_EQ(ql_count_chapters(ctx_, doc), 1);
  ASSERT_EQ(ql_count_pages(ctx_, doc), 3);

  ql_page *first = ql_load_page(ctx_, doc, 0);
  ql_rect box = ql_bound_page(ctx_, first);
  EXPECT_EQ(box.x1, 612);
  EXPECT_EQ(box.y1, 792);
  std::vector<std::string> uris;
  for (ql_link *l = ql_page_links(ctx_, first); l != nullptr; l = l->next) uris.push_back(l->uri);
  // The link to the last page comes back as a one-based "#page=3". The fixture's third annotation,
  // a launch action, must be absent.
  EXPECT_EQ(uris, (std::vector<std::string>{"https://example.org/a", "#page=3"}));
  ql_drop_page(ctx_, first);
  ql_page *turned = ql_load_page(ctx_, doc, 1);
  EXPECT_EQ(turned->rotation, 90);
  EXPECT_EQ(ql_bound_page(ctx_, turned).x1, 792) << "a turned page is as wide as it was high";
  ql_drop_page(ctx_, turned);
  // Page indexes start at 0, so 3 is one past the end; the message counts from 1 and says 4.
  EXPECT_EQ(thrown([&] { ql_load_page(ctx_, doc, 3); }), "invalid page number: 4");

  ql_outline *outline = ql_load_outline(ctx_, doc);
  ASSERT_NE(outline, nullptr);
  EXPECT_STREQ(outline->title, "One");
  // The page field counts from 0, while the uri of the child counts from 1.
  EXPECT_EQ(outline->page, 0);
  EXPECT_EQ(outline->is_open, 1);
  ASSERT_NE(outline->down, nullptr);
  EXPECT_STREQ(outline->down->title, "Two");
  EXPECT_STREQ(outline->down->uri, "#page=2");
  EXPECT_EQ(outline->next, nullptr);
  ql_drop_outline(ctx_, outline);

  std::vector<std::string> labels;
  for (int i = 0; i < 3; i++) {
    char label[16];
    ql_page_label(ctx_, doc, i, label, sizeof label);
    labels.push_back(label);
  }
  // The first label range covers indexes 0 and 1 in small roman numerals; the second starts at
  // index 2 with prefix "A-" and number 5.
  EXPECT_EQ(labels, (std::vector<std::string>{"i", "ii", "A-5"}));

  char value[64];
  // The result is the length of the text without its terminator, 7 for "Fixture"; a key that is
  // not there gives -1.
  EXPECT_EQ(ql_lookup_metadata(ctx_, doc, "info:Title", value, sizeof value), 7);
  EXPECT_STREQ(value, "Fixture");
  EXPECT_GT(ql_lookup_metadata(ctx_, doc, "format", value, sizeof value), 0);
  // A search backwards from position 0 can match at the start alone, so this is a prefix test that
  // leaves the minor version open.
  EXPECT_EQ(std::string(value).rfind("PDF 1.", 0), 0u) << value;
  EXPECT_EQ(ql_lookup_metadata(ctx_, doc, "info:Author", value, sizeof value), -1);

  ql_link_dest dest = ql_resolve_link_dest(ctx_, doc, "#page=2");
  // "#page=2" resolves to index 1. Page 9 of three resolves to -1 and does not throw.
  EXPECT_EQ(dest.location.page, 1);
  EXPECT_EQ(ql_resolve_link_dest(ctx_, doc, "#page=9").location.page, -1);

  // Writing an empty file first registers the path for removal in TearDown.
  std::string copy = write("copy.pdf", "");
  ql_write_document(ctx_, doc, copy.c_str());
  EXPECT_EQ(read(copy), read(path));
  ql_drop_document(ctx_, doc);
}

TEST_F(Documents, AnEncryptedPdfWaitsForItsPassword) {
  fixture::PdfSpec spec;
  spec.userPassword = "secret";
  std::string path = write("locked.pdf", fixture::makePdf(spec));
  ql_document *doc = ql_open_document(ctx_, path.c_str());
  EXPECT_EQ(ql_needs_password(ctx_, doc), 1);
  // Until a password is accepted the document opens but shows no pages and grants no permission. A
  // wrong password must leave it in that state, ready for another try.
  EXPECT_EQ(ql_count_pages(ctx_, doc), 0);
  EXPECT_EQ(ql_has_permission(ctx_, doc, QL_PERMISSION_PRINT), 0);
  EXPECT_EQ(ql_authenticate_password(ctx_, doc, "wrong"), 0);
  EXPECT_EQ(ql_needs_password(ctx_, doc), 1);
  EXPECT_EQ(ql_authenticate_password(ctx_, doc, "secret"), 1);
  EXPECT_EQ(ql_needs_password(ctx_, doc), 0);
  EXPECT_EQ(ql_count_pages(ctx_, doc), 3);
  // The fixture encrypts with printing allowed and extraction denied for the user password, hence
  // 1 for print and 0 for copy.
  EXPECT_EQ(ql_has_permission(ctx_, doc, QL_PERMISSION_PRINT), 1);
  EXPECT_EQ(ql_has_permission(ctx_, doc, QL_PERMISSION_COPY), 0);
  ql_drop_document(ctx_, doc);
}

// Opens the file as a PDF: the error code, or 0 after every page of what was opened loaded.
int openAndWalk(ql_context *ctx, const std::string &path) {
  volatile int code = 0;
  // Volatile, so that the value assigned in the try part is the one read after a throw has left
  // it.
  ql_document *volatile doc = nullptr;
  ql_stream *stream = ql_open_file(ctx, path.c_str());
  ql_try(ctx) {
    doc = ql_open_document_with_stream(ctx, ".pdf", stream);
    for (int i = 0; i < ql_count_pages(ctx, doc); i++) ql_drop_page(ctx, ql_load_page(ctx, doc, i));
  }
  ql_catch(ctx) { code = ql_caught(ctx); }
  // Reached with and without an error. When the open itself threw, doc is still null, which the
  // drop accepts.
  ql_drop_document(ctx, doc);
  ql_drop_stream(ctx, stream);
  return code;
}

TEST_F(Documents, BrokenPdfInputIsAFormatErrorNeverACrash) {
  std::string whole = fixture::makePdf({});
  // The first third of a file, an empty file, and bytes that merely begin like a PDF; qpdf may recover what
  // it can, which must then be usable.
  const std::string inputs[] = {whole.substr(0, whole.size() / 3), std::string(), std::string("%PDF-1.4\n%%EOF")};
  for (const std::string &bytes : inputs) {
    int code = openAndWalk(ctx_, write("broken.pdf", bytes));
    // Zero is accepted because recovery may succeed; in that case openAndWalk has already loaded
    // each page the document reported.
    EXPECT_TRUE(code == 0 || code == QL_ERROR_FORMAT) << bytes.size() << ": " << code;
  }
}

TEST_F(Documents, AnHtmlBufferKeepsItsBytesAsOnePage) {
  // The markup is 27 bytes long, more than the 16 asked for here, so the buffer has to grow while
  // it is written.
  ql_buffer *buffer = ql_new_buffer(ctx_, 16);
  ql_output *out = ql_new_output_with_buffer(ctx_, buffer);
  ql_write_string(ctx_, out, "<html><body>x</body></html>");
  ql_close_output(ctx_, out);
  ql_drop_output(ctx_, out);
  // The refused open must leave the buffer usable, since the next open reads the same one.
  EXPECT_EQ(thrown([&] { ql_open_document_with_buffer(ctx_, ".doc", buffer); }),
            "cannot open documents of kind '.doc'");
  ql_document *doc = ql_open_document_with_buffer(ctx_, ".htm", buffer);
  // The caller's reference goes right after the open; the page count and the written bytes below
  // show that the document keeps the content alive by itself.
  ql_drop_buffer(ctx_, buffer);
  EXPECT_EQ(ql_count_pages(ctx_, doc), 1);
  char value[16];
  EXPECT_EQ(ql_lookup_metadata(ctx_, doc, "format", value, sizeof value), 4);
  EXPECT_STREQ(value, "HTML");
  EXPECT_EQ(pdf_document_from_ql_document(ctx_, doc), nullptr);
  std::string path = write("out.html", "");
  ql_write_document(ctx_, doc, path.c_str());
  EXPECT_EQ(read(path), "<html><body>x</body></html>");
  ql_drop_document(ctx_, doc);
}

// A document made by a handler that shows the pages of a document of the host's own.
struct Wrapper {
  // First member, so that the library's ql_document pointer and the Wrapper pointer can be cast
  // into each other.
  ql_document base;
  // A reference owned by the wrapper and given up in wrapperDrop.
  ql_document *underlying;
};
int wrapperCount(ql_context *ctx, ql_document *doc, int) {
  // The chapter argument is ignored, as in wrapperLoad: the underlying document is treated as a
  // single run of pages.
  return ql_count_pages(ctx, reinterpret_cast<Wrapper *>(doc)->underlying);
}
ql_page *wrapperLoad(ql_context *ctx, ql_document *doc, int, int number) {
  // The page returned is made by the underlying document, not by the wrapper.
  return ql_load_page(ctx, reinterpret_cast<Wrapper *>(doc)->underlying, number);
}
void wrapperDrop(ql_context *ctx, ql_document *doc) { ql_drop_document(ctx, reinterpret_cast<Wrapper *>(doc)->underlying); }

TEST_F(Documents, AHandlersDocumentWritesTheBytesOfTheDocumentThatServesItsPages) {
  ql_buffer *buffer = ql_new_buffer(ctx_, 0);
  ql_output *out = ql_new_output_with_buffer(ctx_, buffer);
  ql_write_string(ctx_, out, "<p>text</p>");
  ql_drop_output(ctx_, out);
  auto *wrapper = static_cast<Wrapper *>(ql_new_document_of_size(ctx_, sizeof(Wrapper)));
  // These three operations are all the wrapper supplies. None of them hands out bytes, so the
  // write has to get from the wrapper to the underlying document through them.
  wrapper->base.drop_document = wrapperDrop;
  wrapper->base.count_pages = wrapperCount;
  wrapper->base.load_page = wrapperLoad;
  wrapper->underlying = ql_open_document_with_buffer(ctx_, ".htm", buffer);
  ql_drop_buffer(ctx_, buffer);
  std::string path = write("wrapped.html", "");
  ql_write_document(ctx_, &wrapper->base, path.c_str());
  EXPECT_EQ(read(path), "<p>text</p>");

  ql_drop_document(ctx_, wrapper->underlying);
  // Clearing the pointer keeps wrapperDrop from dropping the same reference a second time. It also
  // leaves the wrapper with no document behind its pages, so the write must fail with a message.
  wrapper->underlying = nullptr;
  EXPECT_EQ(thrown([&] { ql_write_document(ctx_, &wrapper->base, path.c_str()); }),
            "the document has no bytes to write");
  ql_drop_document(ctx_, &wrapper->base);
}

}  // namespace
