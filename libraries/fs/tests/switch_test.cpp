// The switch: which slot a URL goes to, and registration by registrants with counts, initialise and
// finalise, roll-back and last-in first-out departure.
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;

// Checks two things: the choice of a slot from a URL alone, and the bookkeeping as sets of file
// systems join and leave a context. RouteCase is one row of the routing table. For the
// bookkeeping, a set is a function that calls Fs_registerSlot for its slots; the same function is
// passed when the set joins and when it leaves, with the on argument passed along. The fake file
// systems count their calls in the global calls, and failingSlot picks one whose initialise fails.
// The Registration fixture resets both and starts from a context without a switch.
struct RouteCase {
  const char *url;
  long error;
  // File_NoFileSystem in each row whose error is not 0.
  int32_t slot;
};

TEST(FsRouting, SchemesGoToTheirSlotsWhenTheirPartsArePresent) {
  const RouteCase cases[] = {
      {"file://localhost/a.doc", 0, Fs_Slot_File},
      {"file:///a.doc", 0, Fs_Slot_File},  // an empty host counts for "file"
      {"file:a.doc", File_Err_MissingPart, File_NoFileSystem},
      {"file://localhost", File_Err_MissingPart, File_NoFileSystem},
      {"http://host/page", File_Err_NoFileSystem, File_NoFileSystem},
      {"https://host", File_Err_NoFileSystem, File_NoFileSystem},
      {"http:page", File_Err_MissingPart, File_NoFileSystem},
      {"ram:1234/10", 0, Fs_Slot_Mem},
      {"rom:/libraries/font/library/map", 0, Fs_Slot_Rom},
      {"about:blank", 0, Fs_Slot_About},
      {"pack://package/part.xml", 0, Fs_Slot_Pack},
      {"cid:part", File_Err_NoFileSystem, File_NoFileSystem},
      {"mailto:someone", File_Err_MissingPart, File_NoFileSystem},
      {"relative/path.doc", File_Err_MissingPart, File_NoFileSystem},
  };
  for (const RouteCase &c : cases) {
    UrlPtr u{std::string(c.url)};
    ASSERT_NE(u.get(), nullptr) << c.url;
    int32_t slot = -1;
    EXPECT_EQ(Fs_getFssByScheme(u.get(), &slot), c.error) << c.url;
    EXPECT_EQ(slot, c.slot) << c.url;
  }
}

TEST_F(FsTest, OnlyRegisteredFileSystemsHandleUrls) {
  UrlPtr file{std::string("file://localhost/x")}, pack{std::string("pack://package/part.xml")},
      http{std::string("http://h/p")};
  EXPECT_TRUE(Fs_canHandleUrl(ctx_, file.get()));
  // Routing knows a slot for pack URLs, but this fixture registers nothing in it, so having a slot
  // is not enough to be handled.
  EXPECT_FALSE(Fs_canHandleUrl(ctx_, pack.get()));
  EXPECT_FALSE(Fs_canHandleUrl(ctx_, http.get()));
  EXPECT_FALSE(File_isRemoteUrl(ctx_, file.get()));
  EXPECT_FALSE(File_isSecureUrl(ctx_, file.get()));
  EXPECT_FALSE(Fs_isCacheFssEnabled(ctx_));
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_File].name, "File");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_About].name, "About");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_Mem].name, "Mem");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_Rom].name, "Rom");
  EXPECT_EQ(ctx_->fileSystems->localStatus, 200);
}

// Fake file systems that count their initialise and finalise calls.
struct Calls {
  // Both arrays are indexed by slot number.
  int initialise[Fs_SlotCount];
  int finalise[Fs_SlotCount];
};
// Global because the callbacks receive nothing but the context; SetUp clears it for each test.
Calls calls;
// No slot has the number -1, so by default no initialise fails.
int failingSlot = -1;

// The slot is a template argument because the callback is not told which slot it runs for; each
// instance has its own counter.
template <int Slot>
long fakeInitialise(WenaxContext *) {
  // Counted before the result is chosen, so a failing call counts too.
  ++calls.initialise[Slot];
  return Slot == failingSlot ? 0x4242 : 0;
}
template <int Slot>
long fakeFinalise(WenaxContext *) {
  ++calls.finalise[Slot];
  return 0;
}
// Without withFinalise the finalise pointer stays null, which changes what happens to the record
// when its set leaves.
template <int Slot>
Fss fakeRecord(const char *name, bool withFinalise) {
  Fss s{};
  s.name = name;
  s.initialise = fakeInitialise<Slot>;
  if (withFinalise) s.finalise = fakeFinalise<Slot>;
  return s;
}

// Like the package set: an archive layer with initialise and finalise, then a member layer without finalise.
long registerPackageLike(WenaxContext *ctx, int on) {
  // The first error stops the sequence and is returned, so the second slot is not touched when the
  // first one fails.
  long err = Fs_registerSlot(ctx, on, Fs_Slot_Zip, fakeRecord<Fs_Slot_Zip>("Zip", true));
  if (err == 0) err = Fs_registerSlot(ctx, on, Fs_Slot_Pack, fakeRecord<Fs_Slot_Pack>("Pack", false));
  return err;
}

// With failingSlot set to 5 the first slot succeeds and the second fails, which leaves something
// to roll back.
long registerTwoWithSecondFailing(WenaxContext *ctx, int on) {
  long err = Fs_registerSlot(ctx, on, 2, fakeRecord<2>("Two", true));
  if (err == 0) err = Fs_registerSlot(ctx, on, 5, fakeRecord<5>("Five", true));
  return err;
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = Calls{};
    failingSlot = -1;
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
  }
  void TearDown() override {
    // Leave in reverse order whatever a test left behind.
    for (int round = 0; round < 8 && ctx_->fileSystems != nullptr; ++round) {
      Fs_State *fs = ctx_->fileSystems;
      // Only the newest registrant can leave, so its id is read from the end of the list and
      // decides which function is passed.
      uint32_t last = fs->registrants[fs->registrantCount - 1];
      Fs_finaliseMultiple(ctx_, last == Fs_Registrant_Package ? registerPackageLike : Fs_Systems_registerLegacy, last);
    }
    EXPECT_EQ(ctx_->fileSystems, nullptr);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // Reads through fileSystems without a check, so it may be called only while a switch exists.
  int count(int slot) const { return ctx_->fileSystems->slots[slot].refCount; }
  WenaxContext *ctx_ = nullptr;
};

TEST_F(Registration, TheBaseSetTwiceCountsTwiceAndInitialisesOnce) {
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(count(Fs_Slot_File), 1);
  EXPECT_EQ(ctx_->fileSystems->slots[Fs_Slot_File].initialise, nullptr);  // ran and was cleared
  // The count goes 1, 2, 1 as the set joins twice and leaves once, and the records stay in place
  // until the second departure. That one removes the switch itself and sets the context's pointer
  // to null.
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(ctx_->fileSystems->registrantCount, 2);
  EXPECT_EQ(count(Fs_Slot_File), 2);
  EXPECT_EQ(ctx_->fileSystems->slots[Fs_Slot_File].initialise, nullptr);
  ASSERT_EQ(Fs_finalise(ctx_, Fs_Systems_registerLegacy), 0);
  ASSERT_NE(ctx_->fileSystems, nullptr);
  EXPECT_EQ(count(Fs_Slot_File), 1);
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_File].name, "File");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_About].name, "About");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_Mem].name, "Mem");
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_Rom].name, "Rom");
  ASSERT_EQ(Fs_finalise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(ctx_->fileSystems, nullptr);
}

TEST_F(Registration, RegistrantsLeaveLastInFirstOut) {
  ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(calls.initialise[Fs_Slot_Zip], 1);
  EXPECT_EQ(calls.initialise[Fs_Slot_Pack], 1);
  // The package set arrived first, so it cannot leave while the base set is still there.
  EXPECT_EQ(Fs_finaliseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  // The refused departure above returned 0 like a successful one, so only the unchanged counts
  // show that nothing happened.
  EXPECT_EQ(ctx_->fileSystems->registrantCount, 2);
  EXPECT_EQ(count(Fs_Slot_Zip), 1);
  EXPECT_EQ(calls.finalise[Fs_Slot_Zip], 0);
  ASSERT_EQ(Fs_finalise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(ctx_->fileSystems->registrantCount, 1);
  EXPECT_EQ(ctx_->fileSystems->slots[Fs_Slot_File].name, nullptr);
  ASSERT_EQ(Fs_finaliseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  EXPECT_EQ(ctx_->fileSystems, nullptr);
  // One finalise in all: the early attempt did not cause any.
  EXPECT_EQ(calls.finalise[Fs_Slot_Zip], 1);
}

TEST_F(Registration, AFileSystemWithoutFinaliseKeepsItsRecordWhenItsSetLeaves) {
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  ASSERT_EQ(Fs_finaliseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  const Fs_State *fs = ctx_->fileSystems;
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->slots[Fs_Slot_Zip].name, nullptr);
  EXPECT_EQ(fs->slots[Fs_Slot_Zip].finalise, nullptr);
  EXPECT_EQ(calls.finalise[Fs_Slot_Zip], 1);
  // Zip had a finalise and its record was cleared, while Pack had none and keeps its name with a
  // count of 0. A name in a slot is therefore no proof that the file system is registered;
  // refCount is.
  EXPECT_STREQ(fs->slots[Fs_Slot_Pack].name, "Pack");
  EXPECT_EQ(fs->slots[Fs_Slot_Pack].refCount, 0);
  // Registering again writes the records anew and initialises both once more.
  ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  EXPECT_EQ(calls.initialise[Fs_Slot_Zip], 2);
  EXPECT_EQ(calls.initialise[Fs_Slot_Pack], 2);
  EXPECT_STREQ(ctx_->fileSystems->slots[Fs_Slot_Zip].name, "Zip");
}

TEST_F(Registration, AFifthOrRepeatedRegistrantIsRefused) {
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), 0);
  // Only two places are taken here, so the refusal is due to the repeated package id. The base set
  // may repeat, as the next calls show.
  EXPECT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, Fs_Registrant_Package), File_Err_NotSupported);
  EXPECT_EQ(count(Fs_Slot_Zip), 1);
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  EXPECT_EQ(ctx_->fileSystems->registrantCount, 4);
  // Base, package, base, base make four, which is the limit. Both the base set and a new id are
  // now turned away, and the File count stays at 3.
  EXPECT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), File_Err_NotSupported);
  EXPECT_EQ(Fs_initialiseMultiple(ctx_, registerPackageLike, 0x77), File_Err_NotSupported);
  EXPECT_EQ(count(Fs_Slot_File), 3);
}

TEST_F(Registration, AFailingInitialiseOfTheFirstSetUndoesEverything) {
  // Must be set before registering, as initialise runs during that call. The error 0x4242 comes
  // back unchanged, and the switch made for this first set is gone again.
  failingSlot = 5;
  EXPECT_EQ(Fs_initialiseMultiple(ctx_, registerTwoWithSecondFailing, 0x99), 0x4242);
  EXPECT_EQ(ctx_->fileSystems, nullptr);
  EXPECT_EQ(calls.initialise[2], 1);
  EXPECT_EQ(calls.finalise[2], 1);  // the one before the failing one, once
  EXPECT_EQ(calls.finalise[5], 1);  // the failing one still had its finalise when the switch went
}

TEST_F(Registration, AFailingInitialiseOfALaterSetLeavesTheEarlierOne) {
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  failingSlot = 5;
  EXPECT_EQ(Fs_initialiseMultiple(ctx_, registerTwoWithSecondFailing, 0x99), 0x4242);
  ASSERT_NE(ctx_->fileSystems, nullptr);
  // Unlike in the test before, the switch has to survive for the base set. Only the failed set is
  // taken back: its slots count 0 and the one that had been initialised is finalised once.
  EXPECT_EQ(ctx_->fileSystems->registrantCount, 1);
  EXPECT_EQ(count(2), 0);
  EXPECT_EQ(count(5), 0);
  EXPECT_EQ(calls.finalise[2], 1);
  EXPECT_EQ(count(Fs_Slot_File), 1);
}

TEST_F(Registration, UnregisteringWithoutASwitchOrWithAnUnknownIdDoesNothing) {
  // Leaving when there is no switch counts as success.
  EXPECT_EQ(Fs_finalise(ctx_, Fs_Systems_registerLegacy), 0);
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  // The function passed is the base set's own, but the id is matched first and 0x55 never joined,
  // so the File count stays at 1.
  EXPECT_EQ(Fs_finaliseMultiple(ctx_, Fs_Systems_registerLegacy, 0x55), 0);
  EXPECT_EQ(count(Fs_Slot_File), 1);
}

}  // namespace
