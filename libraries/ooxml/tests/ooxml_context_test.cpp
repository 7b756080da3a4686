// Creating the import context: plain packages, packages encrypted with the default password, the password
// loop with its counts, cancelling, refusals, and the SmartArt handles the context keeps.
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "ooxml/ooxml_context.h"
#include "package/ole.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "url/url.h"

namespace {

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Answers password requests from a list; NULL entries cancel, and the list running out cancels too.
struct Answers {
  std::vector<const char *> given;
  int asked = 0;
  // The reply is a fresh Pal_Mem block, so the literals in the list are not handed out themselves.
  static char *next(void *user) {
    auto *a = static_cast<Answers *>(user);
    const char *p = a->asked < int(a->given.size()) ? a->given[a->asked] : nullptr;
    // Counted before the null test, so a cancelling reply is a request too: with "a", "b", NULL
    // the count ends at 3.
    ++a->asked;
    if (p == nullptr) return nullptr;
    auto *copy = static_cast<char *>(Pal_Mem_malloc(std::strlen(p) + 1));
    std::strcpy(copy, p);
    return copy;
  }
};

// Gives each test its own context, empty document and temporary directory. Members are set up in
// dependency order in SetUp and undone in TearDown.
class OoxmlContextTest : public ::testing::Test {
 protected:
  // The context comes first because every later step takes it. An ASSERT that fails leaves SetUp
  // at once, so no later step runs on a half-made context.
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZOoxmlTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    // mkdtemp writes the real name over the XXXXXX in place, so it needs a writable string, and
    // dir_ can be copied from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "qzooxml.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // The root handle goes back before its document is destroyed, and the context's own memory is
  // freed after the last finaliser that takes it.
  void TearDown() override {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    OoxmlCrypt_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Opens by file name with the given flags. Failures are recorded but do not end the test, and
  // the caller owns the returned file. The Url is needed only for the open itself and is destroyed
  // here.
  File *open(const std::string &fullPath, uint32_t flags) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(fullPath.c_str(), &u, 0), 0);
    File *f = nullptr;
    uint32_t granted = 0;
    EXPECT_EQ(File_open(u, flags, &f, &granted, ctx_), 0);
    Url_destroy(u);
    return f;
  }

  // A small real package: the one inside the corpus's Agile document.
  std::string plainPackage() {
    // The corpus document is an encrypted container. Its package is reached by unlocking the
    // container and then opening a second file through it.
    File *f = open(qz_test::corpusDir() + "/doc/poi--test-data_poifs_protected_agile.docx", File_Flag_Read);
    OoxmlCrypt *crypt = nullptr;
    EXPECT_EQ(OoxmlCrypt_openFile(ctx_, f, &crypt), 0);
    std::string package;
    // If the password does not unlock the document, the block is skipped and the result is an
    // empty string.
    if (OoxmlCrypt_tryPassword(crypt, "VelvetSweatshop") == 0) {
      Url *u = nullptr;
      // Nothing here creates a file called x. The archive info attached to the Url is what leads
      // File_open to the decrypted package.
      Url_fromFilename(path("x").c_str(), &u, 0);
      Url_setArchiveInfo(u, reinterpret_cast<Url_ArchiveInfo *>(crypt));
      File *plain = nullptr;
      uint32_t granted = 0;
      EXPECT_EQ(File_open(u, File_Flag_Read, &plain, &granted, ctx_), 0);
      Url_destroy(u);
      const uint8_t *data = nullptr;
      uint32_t size = 0;
      // The bytes are copied into the string before the file is closed, so the result does not
      // depend on the buffer that data points to.
      EXPECT_EQ(File_readAll(plain, &data, &size), 0);
      package.assign(reinterpret_cast<const char *>(data), size);
      File_close(plain);
    }
    // Closed after the plain file, which was opened through it.
    OoxmlCrypt_closeFile(crypt);
    return package;
  }

  // The package encrypted from the built-in template with a password, written to name.
  std::string encrypted(const std::string &name, const char *password) {
    // Works in two stages: the plain bytes are first written to a file opened through the writer,
    // then the password is set and the finished document written out.
    std::string package = plainPackage();
    OoxmlCrypt *source = nullptr, *writer = nullptr;
    EXPECT_EQ(OoxmlCrypt_openGenericSource(ctx_, &source), 0);
    // This open is the real file on disk. The later one uses the same path but carries the writer
    // as archive info, so its bytes go to the writer.
    EXPECT_EQ(OoxmlCrypt_openFile(ctx_, open(path(name), File_Flag_Truncate), &writer), 0);
    Url *u = nullptr;
    Url_fromFilename(path(name).c_str(), &u, 0);
    Url_setArchiveInfo(u, reinterpret_cast<Url_ArchiveInfo *>(writer));
    File *f = nullptr;
    uint32_t granted = 0;
    EXPECT_EQ(File_open(u, File_Flag_Truncate, &f, &granted, ctx_), 0);
    Url_destroy(u);
    EXPECT_EQ(File_writeBuffer(f, package.data(), package.size()), 0);
    // The package must be complete before the document is written, so its file is closed ahead of
    // setPassword and writeDocument.
    File_close(f);
    EXPECT_EQ(OoxmlCrypt_setPassword(source, writer, password), 0);
    EXPECT_EQ(OoxmlCrypt_writeDocument(source, writer), 0);
    OoxmlCrypt_closeFile(writer);
    OoxmlCrypt_closeFile(source);
    return path(name);
  }

  // Takes the getter as an argument so that one helper serves both the source and the save
  // password. A missing password becomes "(none)", which lets tests compare plain strings, and the
  // returned copy is freed here.
  std::string password(long (*get)(Edr *, char **)) {
    char *p = nullptr;
    EXPECT_EQ(get(doc_, &p), 0);
    std::string out = p != nullptr ? p : "(none)";
    Pal_Mem_free(p);
    return out;
  }

  // Any error from the open counts as absent, so a false result does not tell a missing part from
  // an unreadable one.
  bool hasPart(Ooxml_Context *c, const char16_t *name) {
    Opc_Part *part = nullptr;
    if (Opc_Part_open(c->package, name, &part) != 0) return false;
    Opc_Part_close(part);
    return true;
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::string dir_;
};

// PASSWORDS.tsv stands for the whole corpus. Tests that build on plainPackage ask this first and
// skip when it is missing, while those that make their own input do not.
bool haveCorpus() { return std::filesystem::exists(qz_test::corpusDir() + "/PASSWORDS.tsv"); }

TEST_F(OoxmlContextTest, APlainPackageOpensWithoutARequestAndClearsTheSavePassword) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  writeFile(path("plain.docx"), plainPackage());
  // An old save password is put in place first, so that "(none)" at the end shows it was removed
  // and not merely never set.
  ASSERT_EQ(Edr_setDestPassword(doc_, "old"), 0);
  Answers answers;
  ASSERT_EQ(Edr_setPasswordRequestHandler(doc_, Answers::next, &answers), 0);
  File *file = open(path("plain.docx"), File_Flag_Read);
  // The create call takes the address of the file pointer and may replace it, so the original is
  // kept for comparison. A plain package leaves it as it was.
  File *given = file;
  Ooxml_Context *c = nullptr;
  ASSERT_EQ(Ooxml_Context_create(ctx_, &file, doc_, &answers, &c), 0);
  EXPECT_EQ(answers.asked, 0);
  EXPECT_EQ(file, given);
  EXPECT_EQ(c->file, given);
  EXPECT_EQ(c->userData, &answers);
  EXPECT_EQ(c->odf, 1);
  uint32_t names = 0;
  for (const Ooxml_TagNameList &list : c->dictionaries) names += list.count;
  EXPECT_GT(names, 0u);
  EXPECT_TRUE(hasPart(c, u"/word/document.xml"));
  EXPECT_EQ(password(Edr_getDestPassword), "(none)");
  // The context is destroyed before the file it points to, and the file is still the caller's to
  // close.
  Ooxml_Context_destroy(c);
  File_close(file);
}

TEST_F(OoxmlContextTest, TheDefaultPasswordOpensWithoutARequest) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string file = encrypted("default.docx", OoxmlCrypt_DefaultOpenPassword);
  Answers answers;
  ASSERT_EQ(Edr_setPasswordRequestHandler(doc_, Answers::next, &answers), 0);
  File *f = open(file, File_Flag_Read);
  File *given = f;
  Ooxml_Context *c = nullptr;
  // The context's user data is null here, while the handler has its own pointer to answers from
  // its registration.
  ASSERT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), 0);
  EXPECT_EQ(answers.asked, 0);
  EXPECT_NE(f, given);  // the decrypted package's file
  EXPECT_EQ(c->file, f);
  EXPECT_TRUE(hasPart(c, u"/word/document.xml"));
  EXPECT_EQ(password(Edr_getSourcePassword), OoxmlCrypt_DefaultOpenPassword);
  EXPECT_EQ(password(Edr_getDestPassword), OoxmlCrypt_DefaultOpenPassword);
  Ooxml_Context_destroy(c);
  // f now names the decrypted package's file, and that is the one to close.
  File_close(f);
}

TEST_F(OoxmlContextTest, ThePasswordLoopCountsItsRequests) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  // Encrypted once and only read afterwards, so all the cases share the file.
  std::string file = encrypted("secret.docx", "right");
  struct Case {
    const char *name;
    std::vector<const char *> given;
    long expected;
    int asked;
  } cases[] = {
      {"five wrong", {"a", "b", "c", "d", "e", "right"}, OoxmlCrypt_Err_BadPassword, 5},
      {"cancel at the third", {"a", "b", nullptr, "right"}, Ooxml_Err_PasswordCancelled, 3},
      {"right at the fifth", {"a", "b", "c", "d", "right"}, 0, 5},
      {"right at once", {"right"}, 0, 1},
      {"empty", {""}, 1, 1},
  };
  // "five wrong" holds the right password in sixth place, yet expects five requests and a failure,
  // while "right at the fifth" shows the last allowed attempt still succeeds. The "empty" case
  // expects the loop to end after one request with a result of its own, not a further request.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Answers answers{k.given};
    // Registered again on every turn because the previous Answers object is gone with its loop
    // pass.
    ASSERT_EQ(Edr_setPasswordRequestHandler(doc_, Answers::next, &answers), 0);
    // A case that succeeds leaves "right" stored in the document, and this keeps it from reaching
    // the next case.
    Edr_clearPasswords(doc_);
    // Each case needs a new file, since a failed create leaves the pointer null and a successful
    // one ends with the file closed.
    File *f = open(file, File_Flag_Read);
    Ooxml_Context *c = nullptr;
    EXPECT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), k.expected);
    EXPECT_EQ(answers.asked, k.asked);
    if (k.expected == 0) {
      ASSERT_NE(c, nullptr);
      EXPECT_TRUE(hasPart(c, u"/word/document.xml"));
      EXPECT_EQ(password(Edr_getSourcePassword), "right");
      Ooxml_Context_destroy(c);
      File_close(f);
    } else {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(f, nullptr);  // the file went with the container
    }
  }
}

// Answers confirm events for passwords from a script of {answer, password} steps.
struct ConfirmScript {
  // The first value is the answer given to the dialog, the second the password text or NULL for
  // none.
  std::vector<std::pair<int32_t, const char16_t *>> steps;
  int asked = 0;
  static void answer(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *s = static_cast<ConfirmScript *>(user);
    auto *request = static_cast<ConfirmEvent_Request *>(event->data);
    // Other kinds of confirm events are left unanswered and uncounted.
    if (request->kind != confirm::kPassword) return;
    // A script that has run out answers 0 with no password, which cancels.
    auto step = s->asked < int(s->steps.size()) ? s->steps[s->asked] : std::make_pair(0, nullptr);
    ++s->asked;
    *request->answer = step.first;
    if (step.second != nullptr && request->first.out != nullptr) {
      // The length is in UTF-16 units and includes the terminator: "right" takes 6 units, so 12
      // bytes are copied.
      size_t n = std::char_traits<char16_t>::length(step.second) + 1;
      auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(n * sizeof(char16_t)));
      std::memcpy(copy, step.second, n * sizeof(char16_t));
      *request->first.out = copy;
    }
  }
};

TEST_F(OoxmlContextTest, WithoutAHandlerPasswordsAreAskedThroughConfirmEvents) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  std::string file = encrypted("confirm.docx", "right");
  // Only this test needs the shutdown callbacks and the event queue, so it sets them up and
  // finalises them itself.
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
  ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
  // Answers that neither give a password nor cancel do not use up an attempt.
  ConfirmScript script{{{2, nullptr}, {1, u"a"}, {1, u"b"}, {2, nullptr}, {1, u"c"}, {1, u"d"}, {1, u"right"}}};
  ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Confirm, ConfirmScript::answer, &script), 0);
  File *f = open(file, File_Flag_Read);
  Ooxml_Context *c = nullptr;
  EXPECT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), 0);
  // Five of the seven answers carry a password and two do not. "right" is the fifth password, so
  // it still falls within the limit of five.
  EXPECT_EQ(script.asked, 7);
  EXPECT_EQ(password(Edr_getDestPassword), "right");
  Ooxml_Context_destroy(c);
  // The checks above do not stop the test, so f can be null here if the create failed.
  if (f != nullptr) File_close(f);
  ConfirmScript cancel{{{1, u"a"}, {0, nullptr}}};
  // The first script is taken off with the same function and user pointer it was registered with,
  // so that only the second one answers from here on.
  ASSERT_EQ(Event_deregisterHandler(ctx_->eventQueue, Event_Type_Confirm, ConfirmScript::answer, &script), 0);
  ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Confirm, ConfirmScript::answer, &cancel), 0);
  f = open(file, File_Flag_Read);
  EXPECT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), Ooxml_Err_PasswordCancelled);
  EXPECT_EQ(cancel.asked, 2);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
}

TEST_F(OoxmlContextTest, AFileThatIsNeitherPackageNorContainerGivesTheContainerError) {
  writeFile(path("text.docx"), std::string(2048, 'x'));
  File *f = open(path("text.docx"), File_Flag_Read);
  Ooxml_Context *c = nullptr;
  EXPECT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), Ole_Err_Signature);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(f, nullptr);
  // The document argument is null in this call, and f is null as well after the refusal above.
  EXPECT_EQ(Ooxml_Context_create(ctx_, &f, nullptr, nullptr, &c), Ooxml_Err_BadArgument);
}

TEST_F(OoxmlContextTest, SmartArtObjectsStayClaimedUntilReleased) {
  if (!haveCorpus()) GTEST_SKIP() << "no corpus";
  writeFile(path("plain.docx"), plainPackage());
  File *f = open(path("plain.docx"), File_Flag_Read);
  Ooxml_Context *c = nullptr;
  ASSERT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &c), 0);
  EXPECT_EQ(Ooxml_Context_addSmartArtObj(c, root_), 0);  // no record: nothing kept
  // Zeroed memory starts count and capacity at 0, so the additions below grow the list from
  // nothing.
  c->smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  c->smartArt->block = Pal_Mem_malloc(16);
  // The object's claim count sits in the 16 bits above the lowest four of its header: a header of
  // 0x25 would give 2.
  const uint32_t before = (root_->header >> 4) & 0xFFFF;
  // The same object is added each time. Duplicates are not merged: every addition takes its own
  // entry and its own claim.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Ooxml_Context_addSmartArtObj(c, root_), 0);
  EXPECT_EQ(c->smartArt->count, 40u);
  // Room is made ahead of need: 40 entries leave 24 of the 64 slots free.
  EXPECT_EQ(c->smartArt->capacity, 64u);
  EXPECT_EQ((root_->header >> 4) & 0xFFFF, before + 40);
  Ooxml_Context_releaseSmartArtInfo(c);
  EXPECT_EQ(c->smartArt, nullptr);
  // All 40 claims are given back, leaving the root handle that TearDown releases.
  EXPECT_EQ((root_->header >> 4) & 0xFFFF, before);
  Ooxml_Context_destroy(c);
  File_close(f);
}

}  // namespace

namespace {

TEST_F(OoxmlContextTest, TheApplicationVersionComesFromTheExtendedProperties) {
  const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/";
  // Takes a pointer so that NULL can mean no extended properties at all: both the relationship and
  // the part are then left out. An empty string would still produce the part.
  auto package = [&](const std::string *properties) {
    std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        ns + "relationships/officeDocument\" Target=\"word/document.xml\"/>";
    if (properties != nullptr)
      rels += "<Relationship Id=\"rId2\" Type=\"" + ns +
              "relationships/extended-properties\" Target=\"docProps/app.xml\"/>";
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>"},
        {"_rels/.rels", rels + "</Relationships>"},
        {"word/document.xml", "<w:document xmlns:w=\"" + ns + "main\"/>"}};
    if (properties != nullptr)
      members.push_back(
          {"docProps/app.xml", "<Properties xmlns=\"" + ns + "extended-properties\">" + *properties + "</Properties>"});
    return qz_test::storedZip(members);
  };
  struct Case {
    const char *name;
    const char *properties;  // NULL: no extended properties
    int32_t version;
  };
  // Only the digits before the dot count, so "15.0000" gives 15. A number too large for 32 bits
  // ends at INT32_MAX, and a missing element or part gives 0.
  const Case cases[] = {
      {"major version of a dotted one", "<Application>A</Application><AppVersion>15.0000</AppVersion>", 15},
      // The space between the elements is no version.
      {"laid out over lines", "\n  <AppVersion>12.0000</AppVersion>\n  <Company>B</Company>\n", 12},
      {"a number past the 32-bit range", "<AppVersion>99999999999.0</AppVersion>", INT32_MAX},
      {"no version element", "<Application>A</Application>", 0},
      {"no extended properties", nullptr, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A std::string cannot be made from NULL, so an empty one stands in, and the NULL case is
    // passed on separately when the package is built.
    std::string properties = c.properties != nullptr ? c.properties : "";
    // The counter gives every case its own file, from version0.docx to version4.docx.
    std::string name = path("version" + std::to_string(n++) + ".docx");
    writeFile(name, package(c.properties != nullptr ? &properties : nullptr));
    File *f = open(name, File_Flag_Read);
    Ooxml_Context *context = nullptr;
    ASSERT_EQ(Ooxml_Context_create(ctx_, &f, doc_, nullptr, &context), 0);
    // The version is read by this separate call, after the context has been created.
    Ooxml_Context_readAppVersion(context);
    EXPECT_EQ(context->appVersion, c.version);
    Ooxml_Context_destroy(context);
    File_close(f);
  }
}

}  // namespace
