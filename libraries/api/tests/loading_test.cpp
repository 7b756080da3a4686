// Loading through the library API with a test agent that follows a script in its file: error events reach
// the caller as level plus one, password requests are answered from inside the callback or end with an
// abort, and the page-count wait returns after layout, an abort or a load error.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "agents/agent_list.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "tavelo_services.h"

namespace {

using tavelotest::Watchdog;

// A scripted agent and a scripted caller drive the loading API from both ends. A test file is this
// magic followed by a command: scriptContent recognises the magic, scriptTranslate strips it, and
// runScript turns the command into events, password requests or a failure. The caller's callbacks
// record what comes back in Caller, while agentLog keeps the agent's side, each with its own
// mutex. SetUp resets the shared log and the stop count, and the tests wait for the page count,
// the translation or the event queue before they read either.
constexpr char kMagic[] = "\x01\x02QZTEST\x03\n";
// Returned from the translation, this value comes back as the code of the error event, where the
// tests look for it.
constexpr long kScriptFailure = 0x4321;
constexpr long kWrongPassword = 0x5555;

// What the agent saw, for the test to read once the load has ended.
struct AgentLog {
  // Guards the fields below; the condition variable is notified when a translation ends and when a
  // test opens the gate.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> passwords;  // "(none)" for a request that gave nothing
  int translations = 0;
  bool gateOpen = false;  // "updated" waits for it, so that the caller's monitors are set first
};
AgentLog agentLog;

// Plays the agent's part in a password request: it fetches the document's handler, calls it, and
// treats a missing handler like one that returns null. The password is copied before it is
// destroyed, and the log is locked only after the handler has returned, so the lock is not held
// while the caller answers.
std::string askPassword(Edr *doc) {
  Edr_PasswordRequestHandler pair = {};
  Edr_getPasswordRequestHandler(doc, &pair);
  char *password = pair.function != nullptr ? pair.function(pair.userData) : nullptr;
  std::string got = password != nullptr ? password : "(none)";
  Edr_Password_destroy(password);
  std::lock_guard<std::mutex> lock(agentLog.mutex);
  agentLog.passwords.push_back(got);
  return got;
}

long scriptContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  const uint8_t *window = nullptr;
  size_t got = 0;
  *score = 0;
  // The length leaves out the literal's terminating zero, which is not looked for in the file: ten
  // bytes are compared. A failed read leaves the score at 0 and is not passed on as an error.
  if (File_read(file, sizeof kMagic - 1, &window, &got) != 0) return 0;
  // The window may hold more than was asked for.
  if (got >= sizeof kMagic - 1 && std::memcmp(window, kMagic, sizeof kMagic - 1) == 0) {
    *score = 100;
    *fileType = 31;
  }
  // Every successful read is ended here, whether or not the magic matched.
  File_readDone(file, 0);
  return 0;
}

// The MIME type never earns a score, so this agent can be chosen only by scriptContent.
long scriptMime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *score) {
  *score = 0;
  return 0;
}

// The return value becomes the result of the translation, so a nonzero one makes the load fail. An
// unknown or empty command does nothing and succeeds.
long runScript(const std::string &command, Edr *doc) {
  if (command == "fail") return kScriptFailure;
  // The failure after the quiet event gives the test a reported error to wait for; once that has
  // come, the absence of the level 20 event means something.
  if (command == "quiet") {
    Edr_Event_dispatchError(doc, 20, 99, u"quiet");
    return kScriptFailure;
  }
  if (command == "password") return askPassword(doc) == "pass" ? 0 : kWrongPassword;
  // Asks up to three times and stops at the first right answer, so a caller who never gives it
  // leaves three entries in the log.
  if (command == "password-thrice") {
    for (int i = 0; i < 3; i++)
      if (askPassword(doc) == "pass") return 0;
    return kWrongPassword;
  }
  if (command == "layout") return Edr_Event_dispatchInfo(doc, 17, 0);
  if (command == "updated") {
    // The predicate covers a gate opened before the wait begins. The lock is dropped before the
    // dispatch, so that no event is sent while the log is held.
    std::unique_lock<std::mutex> lock(agentLog.mutex);
    agentLog.changed.wait(lock, [] { return agentLog.gateOpen; });
    lock.unlock();
    return Edr_Event_dispatchInfo(doc, 13, 0);
  }
  // Event 43 is the one the tests tie to the modified flag: sent for the loaded document it sets
  // the flag, sent for another it must not.
  if (command == "edited") {
    Edr_Event_dispatchInfo(doc, 43, 0);
    return Edr_Event_dispatchInfo(doc, 17, 0);
  }
  return 0;
}

// Takes over the file and closes it on every path. The count goes up only after the script has
// run, so a test that has waited for it can read a complete log.
long scriptTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *) {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  std::string command;
  if (File_readAll(file, &data, &size) == 0 && size >= sizeof kMagic - 1)
    command.assign(reinterpret_cast<const char *>(data) + sizeof kMagic - 1, size - (sizeof kMagic - 1));
  // The command holds its own copy of the bytes, so the file can be closed before the script runs,
  // which may block for a while.
  File_close(file);
  long result = runScript(command, doc);
  std::lock_guard<std::mutex> lock(agentLog.mutex);
  agentLog.translations++;
  agentLog.changed.notify_all();
  return result;
}

long scriptFinalise(WenaxContext *, DocumentAgent *) { return 0; }

long scriptInitialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = scriptMime;
  agent->evaluateContent = scriptContent;
  agent->translate = scriptTranslate;
  agent->finalise = scriptFinalise;
  agent->evaluatesContent = 1;
  return 0;
}

// Services of a layout that counts seven pages, and image loading that counts its stops.
std::atomic<int> imageStops{0};
long sevenPages(Edr *, int *count) {
  *count = 7;
  return 0;
}
void countStop(Edr *) { imageStops++; }
// Value initialisation leaves the other services null, so under this set there is no page counter.
const Tavelo_Services kServices = [] {
  Tavelo_Services s{};
  s.stopImages = countStop;
  return s;
}();
// Copies the set above, which is initialised first because it is defined first in the same file.
const Tavelo_Services kServicesWithLayout = [] {
  Tavelo_Services s = kServices;
  s.countPages = sevenPages;
  return s;
}();

// The caller's side: what the callbacks were given, and how a password request is answered.
struct Caller {
  // Filled in by the load call; onError needs it to answer a password request.
  TaveloDoc *doc = nullptr;
  std::mutex mutex;
  std::vector<std::pair<int, int>> errors;
  std::vector<std::pair<int, int>> progress;
  int layoutUpdates = 0;
  // Answers to the password requests in turn: a password to provide, or "" to abort the load.
  std::vector<std::string> answers;
  // Index of the next answer, and so also the number of requests that were answered.
  size_t asked = 0;
};

// Records the error and picks the answer under the lock, but calls the library only after
// releasing it, so that a callback set off by that call can lock the mutex again. With the answers
// "wrong" and "", the first request provides a password, the second aborts the load, and a third
// would get no response.
void onError(void *data, int error, int code) {
  auto *c = static_cast<Caller *>(data);
  std::string answer;
  bool respond = false;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->errors.emplace_back(error, code);
    if (error == kTaveloErrorPasswordNeeded && c->asked < c->answers.size()) {
      answer = c->answers[c->asked++];
      respond = true;
    }
  }
  if (!respond) return;
  if (answer.empty())
    TaveloDoc_abortLoad(c->doc);
  else
    TaveloDoc_providePassword(c->doc, answer.c_str());
}

void onProgress(void *data, int count, int complete) {
  auto *c = static_cast<Caller *>(data);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->progress.emplace_back(count, complete);
}

void onLayoutUpdate(void *data) { static_cast<Caller *>(data)->layoutUpdates++; }

class Loading : public tavelotest::Library {
 protected:
  // The base class has to run first, since it provides the library whose context the agent is
  // registered with.
  void SetUp() override {
    Library::SetUp();
    ASSERT_EQ(AgentList_initialiseAgent(lib_->context, scriptInitialise), 0);
    Tavelo_Services_install(&kServices);
    imageStops = 0;
    std::lock_guard<std::mutex> lock(agentLog.mutex);
    agentLog.passwords.clear();
    agentLog.translations = 0;
    agentLog.gateOpen = false;
  }
  // The library goes while the services are still installed, so its teardown can still call them.
  void TearDown() override {
    Library::TearDown();
    Tavelo_Services_install(nullptr);
  }

  // The command serves as the file's name as well as its contents after the magic. The callbacks
  // are given the caller's address, so the caller must outlive the document.
  TaveloDoc *load(const std::string &command, Caller *caller, bool withErrorCallback = true) {
    std::string path = tempFile(command + ".qzt", std::string(kMagic) + command);
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, onProgress,
                                     withErrorCallback ? onError : nullptr, caller, &caller->doc),
              0);
    return caller->doc;
  }
  // The count starts at -1, so a result of 0 was stored by the library and is not a leftover.
  int numPages(TaveloDoc *doc) {
    Watchdog watchdog("TaveloDoc_getNumPages");
    int count = -1;
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
    return count;
  }
  // The time limit turns a translation that never ends into a failure. The assertion leaves only
  // this helper; the test itself goes on.
  void waitForTranslations(int count) {
    std::unique_lock<std::mutex> lock(agentLog.mutex);
    ASSERT_TRUE(agentLog.changed.wait_for(lock, std::chrono::seconds(120), [&] { return agentLog.translations >= count; }));
  }
  // Lets queued events be handled before a test checks that a callback came, or that none did.
  void drainEvents() { Event_waitQueueEmpty(lib_->context->eventQueue); }
};

bool has(const std::vector<std::pair<int, int>> &list, std::pair<int, int> item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(Loading, ErrorEventsReachTheCallbackAsLevelPlusOneAndQuietLevelsNotAtAll) {
  for (const char *command : {"fail", "quiet"}) {
    Caller caller;
    TaveloDoc *doc = load(command, &caller);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(numPages(doc), 0) << "a load error ends the wait";
    drainEvents();
    {
      std::lock_guard<std::mutex> lock(caller.mutex);
      // The failed load arrives as 4, which is level 3 plus one; the quiet event would have
      // arrived as 21, which is 20 plus one.
      EXPECT_TRUE(has(caller.errors, {4, kScriptFailure})) << command;
      EXPECT_FALSE(has(caller.errors, {21, 99})) << command << ": level 20 is not reported";
    }
    EXPECT_EQ(doc->lastError, 4);
    TaveloDoc_destroy(doc);
  }
}

TEST_F(Loading, AMissingFileEndsTheWaitThroughItsErrorEvent) {
  Caller caller;
  std::string path = tempFile("gone.qzt", "");
  // The file was created only to obtain a path. The load call still returns 0, so the failure
  // shows only through the error event.
  std::filesystem::remove(path);
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, onError, &caller, &caller.doc),
            0);
  EXPECT_EQ(numPages(caller.doc), 0);
  drainEvents();
  TaveloDoc_destroy(caller.doc);
  std::lock_guard<std::mutex> lock(caller.mutex);
  EXPECT_FALSE(caller.errors.empty());
}

// A caller that keeps what its error callback was given only after some work: the page-count wait must not
// end on the failure before the callback has kept it.
struct SlowCaller {
  std::atomic<bool> entered{false};
  std::atomic<int> kept{0};
};

void onErrorSlowly(void *data, int error, int) {
  auto *c = static_cast<SlowCaller *>(data);
  // Set before the sleep, so that the test can begin its page-count wait while the callback is
  // still at work.
  c->entered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Only the first error is kept.
  if (c->kept == 0) c->kept = error;
}

TEST_F(Loading, AWaitEndedByAFailedLoadReturnsAfterTheErrorCallback) {
  SlowCaller caller;
  TaveloDoc *doc = nullptr;
  std::string path = tempFile("slow.qzt", std::string(kMagic) + "fail");
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, onErrorSlowly, &caller, &doc),
            0);
  // Polls for at most ten seconds, 2000 times 5 milliseconds.
  for (int i = 0; i < 2000 && !caller.entered; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(caller.entered);
  EXPECT_EQ(numPages(doc), 0);
  EXPECT_EQ(caller.kept, 4) << "the wait ended before the callback had kept the error";
  drainEvents();
  TaveloDoc_destroy(doc);
}

TEST_F(Loading, APasswordGivenInsideTheCallbackCompletesTheRequest) {
  Caller caller;
  caller.answers = {"pass"};
  TaveloDoc *doc = load("password", &caller);
  EXPECT_EQ(numPages(doc), 0) << "a load that succeeds is laid out, with nothing to count in this build";
  // The log is complete only when the translation has ended, so the test waits for that before
  // reading the passwords.
  waitForTranslations(1);
  {
    std::lock_guard<std::mutex> lock(agentLog.mutex);
    EXPECT_EQ(agentLog.passwords, std::vector<std::string>{"pass"});
  }
  TaveloDoc_destroy(doc);
  std::lock_guard<std::mutex> lock(caller.mutex);
  EXPECT_TRUE(has(caller.errors, {kTaveloErrorPasswordNeeded, 0}));
}

// The agent gets null and logs "(none)", then returns its wrong-password failure, which ends the
// wait with no pages.
TEST_F(Loading, WithoutAnErrorCallbackAPasswordRequestGetsNothing) {
  Caller caller;
  TaveloDoc *doc = load("password", &caller, false);
  EXPECT_EQ(numPages(doc), 0) << "the load fails on its own terms";
  TaveloDoc_destroy(doc);
  std::lock_guard<std::mutex> lock(agentLog.mutex);
  EXPECT_EQ(agentLog.passwords, std::vector<std::string>{"(none)"});
}

TEST_F(Loading, AfterAnAbortPasswordRequestsGetNothingAndNeverTheRejectedPassword) {
  Caller caller;
  caller.answers = {"wrong", ""};  // the stored password first, then give up
  TaveloDoc *doc = load("password-thrice", &caller);
  EXPECT_EQ(numPages(doc), 0) << "an abort ends the wait";
  // An abort can end the page-count wait while the agent is still asking, so the three log entries
  // are certain only after the translation.
  waitForTranslations(1);
  {
    std::lock_guard<std::mutex> lock(agentLog.mutex);
    // The first request gets the stored password, the second is aborted from the callback, and the
    // third gets nothing without the callback being asked. A second "wrong" would mean the
    // rejected password had been handed out again.
    EXPECT_EQ(agentLog.passwords, (std::vector<std::string>{"wrong", "(none)", "(none)"}));
  }
  drainEvents();
  TaveloDoc_destroy(doc);
  std::lock_guard<std::mutex> lock(caller.mutex);
  EXPECT_EQ(caller.asked, 2u) << "the request after the abort asks nobody";
}

TEST_F(Loading, LayoutCompletionStoresTheCountBeforeWakingTheWaiter) {
  // Installed before the load, so that the page counter is in place when the layout completes.
  Tavelo_Services_install(&kServicesWithLayout);
  Caller caller;
  TaveloDoc *doc = load("updated", &caller);
  // The monitor is set while the agent still waits at the gate, so the update cannot slip past
  // before anyone listens.
  TaveloDoc_monitorLayoutComplete(doc, onLayoutUpdate, &caller);
  {
    std::lock_guard<std::mutex> lock(agentLog.mutex);
    agentLog.gateOpen = true;
  }
  agentLog.changed.notify_all();
  EXPECT_EQ(numPages(doc), 7);
  EXPECT_EQ(numPages(doc), 7) << "once complete, the count comes at once";
  drainEvents();
  TaveloDoc_destroy(doc);
  std::lock_guard<std::mutex> lock(caller.mutex);
  ASSERT_FALSE(caller.progress.empty());
  // Each report carries the full count and the complete flag; one made for event 13 itself would
  // break this.
  for (const auto &p : caller.progress) EXPECT_EQ(p, (std::pair<int, int>{7, 1})) << "13 is no progress";
  EXPECT_GE(caller.layoutUpdates, 1) << "the agent's update, and the manager's after its run";
}

TEST_F(Loading, AnEditMarksTheDocumentModified) {
  Caller caller;
  TaveloDoc *doc = load("edited", &caller);
  // Called for its wait alone; the count does not matter here.
  numPages(doc);
  drainEvents();
  EXPECT_EQ(doc->modified, 1);
  TaveloDoc_destroy(doc);
}

TEST_F(Loading, AbortingTwiceIsAbortingOnceAndDestroyDoesNotAbortAgain) {
  Caller caller;
  TaveloDoc *doc = load("layout", &caller);
  numPages(doc);
  TaveloDoc_abortLoad(doc);
  TaveloDoc_abortLoad(doc);
  // The second abort must not stop the images again, and neither must the destroy below.
  EXPECT_EQ(imageStops.load(), 1);
  TaveloDoc_destroy(doc);
  EXPECT_EQ(imageStops.load(), 1);

  Caller other;
  // Destroyed without waiting for the load, so the one further stop comes from the destroy itself.
  TaveloDoc_destroy(load("layout", &other));
  EXPECT_EQ(imageStops.load(), 2) << "destroying a loading document aborts it";
}

TEST_F(Loading, EventsAboutAnotherDocumentAreIgnored) {
  Caller caller;
  TaveloDoc *doc = load("layout", &caller);
  numPages(doc);
  drainEvents();
  Edr *stranger = nullptr;
  // The other document is created on the same context, so its events can reach the loaded
  // document's handlers, which have to tell the two apart.
  ASSERT_EQ(Edr_create(lib_->context, &stranger, nullptr), 0);
  Edr_Event_dispatchError(stranger, 3, kScriptFailure, u"not yours");
  Edr_Event_dispatchInfo(stranger, 43, 0);
  // Without this the checks below could pass merely because the events had not been handled yet.
  drainEvents();
  {
    std::lock_guard<std::mutex> lock(caller.mutex);
    EXPECT_TRUE(caller.errors.empty());
  }
  EXPECT_EQ(doc->modified, 0);
  Edr_destroy(stranger);
  TaveloDoc_destroy(doc);
}

TEST_F(Loading, TextOutputNeedsTheWholeDocumentAndTakesAFile) {
  // Both setters refuse a null document with -1.
  EXPECT_EQ(TaveloDoc_setTextOutputFunction(nullptr, nullptr), -1);
  EXPECT_EQ(TaveloDoc_setTextOutputPath(nullptr, "/tmp/x"), -1);
  Caller caller;
  TaveloDoc *doc = load("layout", &caller);
  numPages(doc);
  std::string path = tempFile("text-out.txt", "old contents");
  EXPECT_EQ(TaveloDoc_setTextOutputPath(doc, path.c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u) << "an existing file is replaced";
  EXPECT_EQ(TaveloDoc_setTextOutputPath(doc, nullptr), 0);
  TaveloDoc_destroy(doc);
}

// A relative name is the working directory's file, for the load and for the text output alike.
TEST_F(Loading, ARelativePathNamesAFileOfTheWorkingDirectory) {
  const std::filesystem::path path = tempFile("relative-layout.qzt", std::string(kMagic) + "layout");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back at the end, after the
  // document is gone.
  std::filesystem::current_path(path.parent_path());
  Caller caller;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.filename().c_str(), TaveloDocType_Unknown, onProgress, onError, &caller,
                                   &caller.doc),
            0);
  numPages(caller.doc);
  drainEvents();
  {
    std::lock_guard<std::mutex> lock(caller.mutex);
    EXPECT_TRUE(caller.errors.empty()) << "the file was found";
  }
  {
    std::lock_guard<std::mutex> lock(agentLog.mutex);
    // One translation shows that the agent received the file under its bare name.
    EXPECT_EQ(agentLog.translations, 1);
  }
  const std::filesystem::path text = tempFile("relative-text.txt", "old contents");
  EXPECT_EQ(TaveloDoc_setTextOutputPath(caller.doc, text.filename().c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(text), 0u) << "the working directory's file is the one replaced";
  EXPECT_EQ(TaveloDoc_setTextOutputPath(caller.doc, nullptr), 0);
  TaveloDoc_destroy(caller.doc);
  std::filesystem::current_path(before);
}

TEST_F(Loading, APasswordThatIsNotUtf8IsRefused) {
  Caller caller;
  TaveloDoc *doc = load("layout", &caller);
  numPages(doc);
  EXPECT_EQ(TaveloDoc_providePassword(doc, "ok"), 0);
  // The bytes FF and FE occur nowhere in valid UTF-8. The load is already over, so the two results
  // differ only because of the strings.
  EXPECT_EQ(TaveloDoc_providePassword(doc, "\xff\xfe"), 1);
  TaveloDoc_destroy(doc);
}

}  // namespace
