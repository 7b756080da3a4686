// Multipart request bodies: their framing, the file-data records, escaping of names, and Python's email
// parser reading the bodies back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fs/mime.h"
#include "fs_test_support.h"
#include "pal/veneers.h"
#include "python_support.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;

// Builds request bodies from linked lists of parts and checks the bytes that end up in a URL's
// post buffer. A test fills parts that point into strings it owns, passes the first to
// Multipart_addPostFiles and reads the result back with postBuffer. The boundary differs from run
// to run of the generator, so postBuffer cuts it out of the header and the expected text is
// composed around it. Parts in memory bring their bytes into the body, while parts that refer to a
// file leave a record of the offset where the contents belong.
struct Built {
  std::string header, body, boundary;
};

// Copies header and body into strings, so the result stays usable after a later
// Multipart_addPostFiles on the same URL. The boundary stays empty when the header has none.
Built postBuffer(const Url *url) {
  const char *header = nullptr;
  const uint8_t *body = nullptr;
  uint32_t length = 0;
  Url_getPostBuffer(url, nullptr, &header, &body, &length);
  Built b;
  b.header = header != nullptr ? header : "";
  b.body.assign(reinterpret_cast<const char *>(body), length);
  size_t at = b.header.find("boundary=");
  // The 9 is the length of "boundary=". In a plain form-data header that word is at 35, the value
  // starts at 44 and the line break is at 74, which gives 74 - 35 - 9 = 30 characters.
  if (at != std::string::npos) b.boundary = b.header.substr(at + 9, b.header.find("\r\n", at) - at - 9);
  return b;
}

// The part keeps a pointer into data, so the string must outlive it and must not be changed before
// the part is used. With next left null, a part on its own is a whole list.
Multipart_Part memoryPart(const std::string &data, const char16_t *field, const char16_t *file = nullptr,
                          const char16_t *type = nullptr) {
  Multipart_Part p{};
  p.data = reinterpret_cast<const uint8_t *>(data.data());
  p.dataLength = data.size();
  p.fieldName = field;
  p.fileName = file;
  p.contentType = type;
  return p;
}

class MultipartTest : public FsTest {
 protected:
  Url *url() { return url_.get(); }
  UrlPtr url_{std::string("http://example.com/form")};
};

TEST_F(MultipartTest, OneInMemoryPartIsFramedByItsBoundary) {
  std::string data = "hello";
  Multipart_Part part = memoryPart(data, u"x");
  // The third argument selects the kind of body: 1 gives multipart/form-data, 0 gives
  // multipart/related as in the next test.
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &part), 0);
  Built b = postBuffer(url());
  ASSERT_EQ(b.boundary.size(), 30u);
  for (char c : b.boundary) EXPECT_TRUE(c >= 'A' && c <= 'T') << c;
  EXPECT_EQ(b.header, "Content-Type: multipart/form-data; boundary=" + b.boundary + "\r\n");
  EXPECT_EQ(b.body, "--" + b.boundary +
                        "\r\nContent-Disposition: form-data; name=\"x\""
                        "\r\nContent-Type: application/octet-stream\r\n\r\nhello\r\n--" +
                        b.boundary + "--\r\n");
  EXPECT_EQ(Url_getFileData(url()), nullptr);
}

TEST_F(MultipartTest, HeadersTypesAndNamesFollowTheParts) {
  std::string a = "A", b = "B", c = "C";
  Multipart_Part first = memoryPart(a, u"f", u"pic.PNG");
  Multipart_Part second = memoryPart(b, u"g", u"t.txt", u"text/x-own");
  Multipart_Part third = memoryPart(c, nullptr);
  first.next = &second;
  second.next = &third;
  // The extra header text goes in front of Content-Type unchanged, so it has to bring its own line
  // break.
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 0, "X-One: 1\r\n", &first), 0);
  Built built = postBuffer(url());
  EXPECT_EQ(built.header, "X-One: 1\r\nContent-Type: multipart/related; boundary=" + built.boundary + "\r\n");
  const std::string &d = built.boundary;
  EXPECT_EQ(built.body, "--" + d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"pic.PNG\"" +
                            "\r\nContent-Type: image/png\r\n\r\nA\r\n--" + d +
                            "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"t.txt\"" +
                            "\r\nContent-Type: text/x-own\r\n\r\nB\r\n--" + d +
                            "\r\nContent-Type: application/octet-stream\r\n\r\nC\r\n--" + d + "--\r\n");
}

TEST_F(MultipartTest, QuotesAndLineBreaksInNamesCannotLeaveTheirParameter) {
  std::string data = "v";
  Multipart_Part part = memoryPart(data, u"a\"b\r\nX-Injected: 1", u"n\"\n.txt", u"text/plain\r\nX-Bad: 2");
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &part), 0);
  Built b = postBuffer(url());
  // In names a quote becomes %22, a carriage return %0D and a line feed %0A; a raw quote would end
  // the parameter and a raw line break would start a new header line. In the content type the line
  // breaks are dropped instead, which joins "text/plain" and "X-Bad: 2".
  EXPECT_NE(b.body.find("name=\"a%22b%0D%0AX-Injected: 1\"; filename=\"n%22%0A.txt\""), std::string::npos) << b.body;
  EXPECT_NE(b.body.find("\r\nContent-Type: text/plainX-Bad: 2\r\n\r\n"), std::string::npos) << b.body;
}

TEST_F(MultipartTest, FilePartsLeaveRecordsWhereTheirContentsGo) {
  std::string data = "mem";
  // The memory part stands between the two file parts to show that it leaves no record: the record
  // after the first file's is already the second file's.
  Multipart_Part file1{}, mem = memoryPart(data, u"m"), file2{};
  file1.fileReference = u"file://localhost/tmp/one.bin";
  file1.fieldName = u"one";
  file1.fileName = u"one.bin";
  file2.fileReference = u"file://localhost/tmp/two.bin";
  file1.next = &mem;
  mem.next = &file2;
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &file1), 0);
  Built b = postBuffer(url());
  const Url_FileData *r1 = Url_getFileData(url());
  ASSERT_NE(r1, nullptr);
  const Url_FileData *r2 = r1->next;
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->next, nullptr);
  EXPECT_EQ(fs_test::utf8(r1->name), "file://localhost/tmp/one.bin");
  EXPECT_EQ(fs_test::utf8(r2->name), "file://localhost/tmp/two.bin");
  // Each record points just after its part's empty line, where the line break before the next delimiter
  // starts.
  std::string head1 = "\r\nContent-Type: application/octet-stream\r\n\r\n";
  size_t first = b.body.find(head1);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r1->offset, first + head1.size());
  // The 4 counts the line break and two dashes before the boundary. Nothing of the file itself is
  // in the body, so the delimiter follows the headers at once.
  EXPECT_EQ(b.body.substr(r1->offset, 4 + b.boundary.size()), "\r\n--" + b.boundary);
  EXPECT_EQ(b.body.substr(r2->offset), "\r\n--" + b.boundary + "--\r\n");
}

TEST_F(MultipartTest, AFilePartBeyondTheRecordsReachIsRefused) {
  std::string big(70000, 'z');
  Multipart_Part mem = memoryPart(big, u"big"), file{};
  file.fileReference = u"file://localhost/tmp/late.bin";
  mem.next = &file;
  // The 70000 bytes in front push the file part's position too far for a record. The whole call
  // fails and the post buffer stays empty, without even the memory part.
  EXPECT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &mem), Mime_Err_BodyTooLong);
  const uint8_t *body = nullptr;
  uint32_t length = 0;
  Url_getPostBuffer(url(), nullptr, nullptr, &body, &length);
  EXPECT_EQ(length, 0u);
}

TEST_F(MultipartTest, ABoundaryFoundInTheDataIsDrawnAgain) {
  std::string plain = "nothing here";
  Multipart_Part part = memoryPart(plain, u"x");
  Pal_srand(4242);
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &part), 0);
  std::string first = postBuffer(url()).boundary;
  std::string hostile = "before\r\n--" + first + "--\r\nafter";
  part = memoryPart(hostile, u"x");
  // The same seed makes the generator propose the first boundary again, which the data now
  // contains. Without seeding again the boundaries would differ anyway and the test would show
  // nothing.
  Pal_srand(4242);
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &part), 0);
  Built b = postBuffer(url());
  EXPECT_NE(b.boundary, first);
  EXPECT_NE(b.body.find(hostile), std::string::npos);
}

TEST_F(MultipartTest, PythonsEmailParserReadsTheBodyBack) {
  if (!fs_test::havePython()) GTEST_SKIP() << "python3 is not available";
  std::mt19937 rng(5);
  // Covers arbitrary bytes, text that itself ends in a line break, no data at all and a single
  // byte. The parts point into these strings, so the vector must not change from here on.
  std::vector<std::string> datas = {fs_test::randomBytes(rng, 3000), "plain text\r\nwith lines\r\n", "",
                                    fs_test::randomBytes(rng, 1)};
  Multipart_Part parts[4] = {memoryPart(datas[0], u"blob", u"data.bin"),
                             memoryPart(datas[1], u"caf\u00e9", nullptr, u"text/plain"), memoryPart(datas[2], u"empty"),
                             memoryPart(datas[3], u"one", u"x.pdf")};
  for (int i = 0; i < 3; ++i) parts[i].next = &parts[i + 1];
  ASSERT_EQ(Multipart_addPostFiles(ctx_, url(), 1, nullptr, &parts[0]), 0);
  Built b = postBuffer(url());
  // The header already ends in a line break, so the added one forms the empty line that separates
  // it from the body.
  fs_test::writeFile(path("message"), b.header + "\r\n" + b.body);
  auto out = fs_test::runPython(dir_,
                                "import email, email.policy, sys\n"
                                "msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(),\n"
                                "                               policy=email.policy.HTTP)\n"
                                "assert msg.is_multipart(), msg.defects\n"
                                "assert not msg.defects, msg.defects\n"
                                "for part in msg.iter_parts():\n"
                                "    assert not part.defects, part.defects\n"
                                "    name = part.get_param('name', header='content-disposition')\n"
                                "    print(name, part.get_filename(), part.get_content_type(),\n"
                                "          part.get_payload(decode=True).hex())\n",
                                path("message"));
  ASSERT_TRUE(out.has_value());
  auto hex = [](const std::string &s) {
    std::string h;
    char two[3];
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xFF prints
    // as "ff", not as eight digits cut to fit.
    for (unsigned char c : s) {
      snprintf(two, sizeof two, "%02x", c);
      h += two;
    }
    return h;
  };
  // Python prints None for a missing file name, and its separating space remains in front of an
  // empty payload, hence the space that ends the "empty" line.
  std::string expected = "blob data.bin application/octet-stream " + hex(datas[0]) + "\n" +
                         "caf\xC3\xA9 None text/plain " + hex(datas[1]) + "\n" +
                         "empty None application/octet-stream \n" + "one x.pdf application/pdf " + hex(datas[3]) + "\n";
  EXPECT_EQ(*out, expected);
}

}  // namespace
