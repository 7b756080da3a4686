// The content and MIME tests of the agents that read the first bytes: HTML, text, CSV, XML, draw files and
// metafiles, as tables of small files, and the shared text and PDF sniffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

// Runs a single agent's content or MIME test on bytes built in memory and compares the score with
// an expected number. The fixture's score and mime helpers each initialise a fresh agent, call one
// of its function pointers and finalise it, so nothing carries over between checks except the
// counter that names the files. Many expectations are relative: when two agents can take the same
// bytes, as HTML and XML can, the numbers pin down which one scores higher. The last tests call
// translate and setInnerHtml directly, without a document, to check who owns the file and the
// agent's private block.
class SniffTest : public qz_test::EngineTest {
 protected:
  SniffTest() : qz_test::EngineTest("qzsniff") {}

  // The score and file type the agent's content test gives the bytes; the file is read from its start.
  std::pair<int32_t, int32_t> score(DocumentAgent_InitialiseFn initialise, const std::string &bytes) {
    // The counter gives each file its own name within a test, so a second score call never reuses
    // the file of the first.
    File *file = fileWith(bytes, "sniff" + std::to_string(files_++));
    DocumentAgent agent{};
    EXPECT_EQ(initialise(ctx_, &agent), 0);
    // Starts at -1, a score no test expects, so an agent that returns success without writing one
    // fails the comparison instead of passing as 0.
    int32_t s = -1;
    int32_t type = 0;
    EXPECT_EQ(agent.evaluateContent(ctx_, &agent, file, &s, &type), 0);
    // Starts away from 0 so that the check below passes only if File_getPos really writes the
    // position.
    uint64_t position = 1;
    EXPECT_EQ(File_getPos(file, &position), 0);
    EXPECT_EQ(position, 0u) << "the test must leave the file at its start";
    File_close(file);
    agent.finalise(ctx_, &agent);
    return {s, type};
  }
  int32_t mime(DocumentAgent_InitialiseFn initialise, const char16_t *type) {
    DocumentAgent agent{};
    EXPECT_EQ(initialise(ctx_, &agent), 0);
    int32_t s = -1;
    EXPECT_EQ(agent.evaluateMimeType(ctx_, &agent, type, &s), 0);
    agent.finalise(ctx_, &agent);
    return s;
  }

  int files_ = 0;
};

// One row of the table: the same bytes go to both agents, with the score expected from each.
struct Case {
  const char *name;
  std::string bytes;
  int32_t csv;
  int32_t txt;
};

TEST_F(SniffTest, CommaSeparatedAndPlainTextThresholds) {
  // Row by row, "a,b,c,d\n" has three commas to one line feed and reaches 60, while "a,b,c\n" has
  // two and stays at 5. The two C1 rows differ in length: byte 85 after 40 plain bytes leaves the
  // text score at 20, but after only 8 it drops it to 0. The binary row passes its length of 9
  // because a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"three commas per line feed", "a,b,c,d\n", 60, 50},
      {"two commas per line feed", "a,b,c\n", 5, 50},
      {"one line without a line feed", "a,b,c,d,e", 5, 50},
      {"no comma", "plain words\n", 0, 50},
      {"two lines of four fields", "1,2,3,4\n5,6,7,8\n", 60, 50},
      {"a C1 byte fails the csv character test", "a,b,c,d\na,b,c,d\na,b,c,d\na,b,c,d\na,b,c,d\n\x85", 0, 20},
      {"a C1 byte in a short text is not text", "a,b,c,d\n\x85", 0, 0},
      {"UTF-8 with bytes 80 to 9F is text but fails the csv character test", "a,b,c,d\nwait\xE2\x80\xA6\n", 0, 50},
      {"byte-order mark skips the character test",
       "\xEF\xBB\xBF"
       "a,b,c,d\x01\n",
       60, 50},
      {"binary", std::string("\x00\x01\x02\x03,,,,\n", 9), 0, 0},
      {"a pdf is never text", "%PDF-1.4\n1 0 obj\n", 0, 0},
  };
  for (const Case &c : cases) {
    std::pair<int32_t, int32_t> csv = score(DA_Csv_initialise, c.bytes);
    std::pair<int32_t, int32_t> txt = score(DA_Txt_initialise, c.bytes);
    EXPECT_EQ(csv.first, c.csv) << c.name;
    EXPECT_EQ(txt.first, c.txt) << c.name;
    // The type is compared only for a positive score; a row that expects 0 makes no demand on it.
    if (csv.first > 0) {
      EXPECT_EQ(csv.second, 5) << c.name;
    }
    if (txt.first > 0) {
      EXPECT_EQ(txt.second, 31) << c.name;
    }
  }
}

TEST_F(SniffTest, HtmlTagsInTheFirstKilobyte) {
  EXPECT_EQ(score(DA_Html_initialise, "<!DOCTYPE html><p>x").first, 90);
  EXPECT_EQ(score(DA_Html_initialise, "  <HEAD><title>").first, 90);
  // 1100 spaces push the tag beyond the first 1024 bytes, so it no longer earns 90, yet the score
  // is 10 and not 0.
  EXPECT_EQ(score(DA_Html_initialise, std::string(1100, ' ') + "<html>").first, 10);
  EXPECT_EQ(score(DA_Html_initialise, std::string("\x00\x01\x02<bod", 8)).first, 0);
  EXPECT_EQ(score(DA_Html_initialise, "<html>").second, 11);
  // The mail-composition agent never outscores the HTML agent.
  EXPECT_EQ(score(DA_Veviduze_initialise, "<html>").first, 80);
  EXPECT_EQ(score(DA_Veviduze_initialise, std::string(1100, ' ')).first, 0);
  // The upper-case type must match as well, so the comparison has to ignore case.
  EXPECT_EQ(mime(DA_Html_initialise, u"TEXT/HTML"), 100);
  EXPECT_EQ(mime(DA_Veviduze_initialise, u"text/html"), 90);
  EXPECT_EQ(mime(DA_Html_initialise, u"application/xhtml+xml"), 0);
}

TEST_F(SniffTest, XmlAndDrawFileSignatures) {
  EXPECT_EQ(score(DA_Xml_initialise, "<?XML version='1.0'?>").first, 100);
  // A byte-order mark ahead of the declaration is enough to lose the match.
  EXPECT_EQ(score(DA_Xml_initialise, "\xEF\xBB\xBF<?xml version='1.0'?>").first, 0);
  // The explicit length of 12 keeps the zero bytes in the string. The two draw files differ only
  // in the byte after "Draw": C9 is accepted, CA is not.
  EXPECT_EQ(score(DA_DrawFile_initialise, std::string("Draw\xC9\x00\x00\x00rest", 12)).first, 100);
  EXPECT_EQ(score(DA_DrawFile_initialise, std::string("Draw\xCA\x00\x00\x00rest", 12)).first, 0);
}

TEST_F(SniffTest, AnXmlDocumentWhoseRootIsHtmlIsLeftToTheHtmlAgent) {
  const std::string xhtml = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>";
  struct XmlCase {
    const char *name;
    std::string bytes;
    int32_t xml;
  };
  // The score depends on the root element's local name: "h:html" counts as html, "htmlx" does not,
  // and an html element inside a comment or below another root is ignored. When the input ends
  // before any root, the declaration alone still gives 100.
  const XmlCase cases[] = {
      {"XHTML after the declaration", "<?xml version=\"1.0\"?>\n" + xhtml, 0},
      {"XHTML after a comment, a processing instruction and a document type with its internal subset",
       "<?xml version='1.0'?><!-- <root> --><?style x?>\r\n<!DOCTYPE html [ <!ENTITY a '>'> ]>\n" + xhtml, 0},
      {"a prefixed html element", "<?xml version='1.0'?><h:html xmlns:h='http://www.w3.org/1999/xhtml'/>", 0},
      {"a root that only starts with html", "<?xml version='1.0'?><htmlx/>", 100},
      {"another root", "<?xml version='1.0'?>\n<c:chartSpace xmlns:c='urn:c'><html/></c:chartSpace>", 100},
      {"html only inside a comment", "<?xml version='1.0'?><!-- <html> --><root/>", 100},
      {"a declaration cut short", "<?xml version='1.0'", 100},
  };
  for (const XmlCase &c : cases) EXPECT_EQ(score(DA_Xml_initialise, c.bytes).first, c.xml) << c.name;
  // The bytes the XML agent turns down must be claimed by the HTML agent, or no agent tested here
  // would want them.
  std::pair<int32_t, int32_t> html = score(DA_Html_initialise, cases[0].bytes);
  EXPECT_EQ(html.first, 90);
  EXPECT_EQ(html.second, 11);
}

// The braces build a string of exactly two characters, so zero bytes survive; 0x300 becomes 00 03.
std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A standard metafile header whose size field counts the whole file in 16-bit words.
std::string standardMetafile(size_t prefix, size_t total) {
  // The size covers the prefix too: a total of 100 is stored as 50 words whatever the prefix. Keep
  // the total even, since halving drops an odd byte, and at least prefix + 18, since the resize
  // below would otherwise cut the header.
  std::string h =
      le16(1) + le16(9) + le16(0x300) + le32(static_cast<uint32_t>(total / 2)) + le16(0) + le32(5) + le16(0);
  std::string file = std::string(prefix, 'P') + h;
  file.resize(total, '\0');
  return file;
}

TEST_F(SniffTest, MetafilesByTheirHeaders) {
  for (size_t prefix : {0, 8, 16}) {
    std::pair<int32_t, int32_t> r = score(DA_Wmf_initialise, standardMetafile(prefix, 100));
    EXPECT_EQ(r.first, 100) << prefix;
    EXPECT_EQ(r.second, 34) << prefix;
  }
  // The header still declares 50 words, 100 bytes, while the file now has 102.
  std::string wrongSize = standardMetafile(0, 100);
  wrongSize.resize(102, '\0');
  EXPECT_EQ(score(DA_Wmf_initialise, wrongSize).first, 0);

  // The signature lands at offset 40 (4 + 36) and the file size at offset 48; the resize then pads
  // the 52 bytes to the declared 64.
  std::string emf = le32(1) + std::string(36, '\0') + le32(0x464D4520) + le32(0) + le32(64);
  emf.resize(64, '\0');
  EXPECT_EQ(score(DA_Wmf_initialise, emf).first, 100);
  std::string emfWrong = emf;
  // With 80 bytes against a declared 64, the signature still counts for half the score, unlike a
  // standard metafile, which drops to 0.
  emfWrong.resize(80, '\0');
  EXPECT_EQ(score(DA_Wmf_initialise, emfWrong).first, 50);
  EXPECT_EQ(score(DA_Wmf_initialise, "short").first, 0);
  EXPECT_EQ(mime(DA_Wmf_initialise, u"image/x-emf"), 100);
}

TEST_F(SniffTest, PdfSignatures) {
  auto pdf = [](const std::string &s) {
    return DA_Common_isPdfData(nullptr, reinterpret_cast<const uint8_t *>(s.data()), s.size());
  };
  // The signature need not be at the start, but the next check shows that it must be complete.
  EXPECT_EQ(pdf("junk %PDF-1.7"), 1);
  EXPECT_EQ(pdf("%PDF-1"), 0);
  EXPECT_EQ(pdf("%!PS-Adobe-3.0 PDF-1.2 x"), 1);
  EXPECT_EQ(pdf("%!PS-Adobe-3.0 PDX-1.2 x"), 0);
}

TEST_F(SniffTest, TheMailCompositionAgentSetsInnerHtmlThroughTheHtmlAgent) {
  DocumentAgent agent{};
  ASSERT_EQ(DA_Veviduze_initialise(ctx_, &agent), 0);
  EXPECT_EQ(agent.setInnerHtml, DA_Veviduze_setInnerHtml);
  // Remembered to show that the call puts the same block back; finalise then has to clear the
  // slot.
  void *block = agent.privateData;
  EXPECT_EQ(agent.setInnerHtml(ctx_, &agent, nullptr, nullptr, u"<b>x</b>", 8), 8);
  EXPECT_EQ(agent.privateData, block) << "the block is back in its slot after the call";
  agent.finalise(ctx_, &agent);
  EXPECT_EQ(agent.privateData, nullptr);
}

TEST_F(SniffTest, TheMailCompositionAgentTranslatesThroughTheHtmlAgent) {
  DocumentAgent agent{};
  ASSERT_EQ(DA_Veviduze_initialise(ctx_, &agent), 0);
  void *block = agent.privateData;
  // The file passes to translate, which closes it even when it fails, so closing it here would be
  // a second close.
  File *file = fileWith("<p>x</p>", "mail.html");
  ASSERT_NE(file, nullptr);
  // Without a document the import refuses; the file is closed and the block is back in its slot.
  EXPECT_NE(agent.translate(ctx_, &agent, nullptr, file, nullptr, nullptr), 0);
  EXPECT_EQ(agent.privateData, block);
  agent.finalise(ctx_, &agent);
}

TEST_F(SniffTest, TheCsvAgentClosesTheFileAndGivesTheImportError) {
  DocumentAgent agent{};
  ASSERT_EQ(DA_Csv_initialise(ctx_, &agent), 0);
  // Confirms which function the slot holds, so the error checked below comes from
  // DA_Csv_translate.
  ASSERT_EQ(agent.translate, DA_Csv_translate);
  File *file = fileWith("a,b\n", "translate.csv");
  ASSERT_NE(file, nullptr);
  // Without a document the import refuses; the file is closed all the same (the leak check sees it).
  EXPECT_EQ(agent.translate(ctx_, &agent, nullptr, file, nullptr, nullptr), File_Err_BadArgument);
}

}  // namespace
