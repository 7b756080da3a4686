// Writing archives: deflated members with their local headers rewritten, the central directory and end
// record, names that need UTF-8, raw copies from another archive, the refused orders of calls, and the
// results checked with unzip and zipfile as well as with our own reader.
#include "zip_test_support.h"

using namespace zip_test;

namespace {

// The central records of a written archive, read straight from its bytes.
struct WrittenRecord {
  // Fields are held in host order after get16 and get32 put the little-endian bytes together, so
  // tests can compare them with plain numbers.
  uint16_t madeBy, needed, flags, method, time, date;
  // localHeader is the offset exactly as the record gives it. Tests index the whole file with it,
  // which works only when offsets count from the start of the file.
  uint32_t crc, compressedSize, size, localHeader;
  std::string name;
};

// Fills records by walking the directory from the offset in the end record. It is stricter than a
// reader needs to be: the end record must be the last 22 bytes, so an archive comment or trailing
// bytes fail. Records are appended, so callers pass an empty vector, and after a failure it may
// hold those parsed before the bad one.
bool parseDirectory(const Bytes &b, std::vector<WrittenRecord> *records, uint32_t *count, std::string *why) {
  // The comma operator stores the reason first and then makes false the returned value; the other
  // failure exits work the same way.
  if (b.size() < 22) return *why = "too short", false;
  size_t end = b.size() - 22;
  if (get32(b, end) != 0x06054b50) return *why = "no end record at the end", false;
  *count = get16(b, end + 10);
  // The end record holds the entry count twice, at 8 and at 10. An archive on a single disk needs
  // both to agree.
  if (get16(b, end + 8) != *count) return *why = "entry counts differ", false;
  uint32_t size = get32(b, end + 12), offset = get32(b, end + 16);
  // The directory must touch the end record, with no gap or overlap. This also ties the offset to
  // the start of the file: an offset counted from a later point would make the sum too small.
  if (offset + size != end) return *why = "directory does not end at the end record", false;
  size_t p = offset;
  for (uint32_t i = 0; i < *count; ++i) {
    // A count that is one too high is caught here, because p then stands on the end record, whose
    // signature differs.
    if (get32(b, p) != 0x02014b50) return *why = "bad central signature", false;
    WrittenRecord r;
    r.madeBy = static_cast<uint16_t>(get16(b, p + 4));
    r.needed = static_cast<uint16_t>(get16(b, p + 6));
    r.flags = static_cast<uint16_t>(get16(b, p + 8));
    r.method = static_cast<uint16_t>(get16(b, p + 10));
    r.time = static_cast<uint16_t>(get16(b, p + 12));
    r.date = static_cast<uint16_t>(get16(b, p + 14));
    r.crc = get32(b, p + 16);
    r.compressedSize = get32(b, p + 20);
    r.size = get32(b, p + 24);
    uint32_t n = get16(b, p + 28);
    r.localHeader = get32(b, p + 42);
    r.name = b.substr(p + 46, n);
    // A record is 46 fixed bytes plus name, extra field and comment. With the name "x.txt" and
    // nothing else the next record starts 51 bytes further on.
    p += 46 + n + get16(b, p + 30) + get16(b, p + 32);
    records->push_back(r);
  }
  // Catches a count that is too low: the walk would stop before the end record.
  if (p != end) return *why = "records do not fill the directory", false;
  return true;
}

// The checking helpers open the finished file again by its name in the temporary directory, so a
// test must close its writing handles before calling them. An ASSERT inside a helper leaves only
// that helper; the test is marked failed but runs on.
class ZipWriteTest : public ZipTest {
 protected:
  // Writes an archive of the given members (name and data, data given in pieces of `piece` bytes).
  long writeArchive(const std::string &file, const std::vector<std::pair<std::string, Bytes>> &members,
                    size_t piece = 100000) {
    File *f = openFile(path(file), File_Flag_Truncate);
    if (f == nullptr) return -1;
    Zip_File *zf = nullptr;
    // err keeps the first failure. Later steps are skipped once it is set, while the closing calls
    // still run and report their own result only if nothing failed before.
    long err = Zip_File_create(ctx_, f, &zf);
    for (size_t i = 0; err == 0 && i < members.size(); ++i) {
      std::u16string name = utf16(members[i].first);
      Zip_Zipped_File *m = nullptr;
      err = Zip_Zipped_File_create(zf, name.c_str(), &m);
      const Bytes &data = members[i].second;
      // Empty data makes no write call at all, so such a member is just created and closed. The
      // last piece is cut to what remains.
      for (size_t at = 0; err == 0 && at < data.size(); at += piece)
        err = Zip_Zipped_File_write(m, data.data() + at, std::min(piece, data.size() - at));
      long closeErr = Zip_Zipped_File_close(m);
      if (err == 0) err = closeErr;
    }
    // The archive is closed before its file because closing it can still write; the caller closes
    // the File itself afterwards.
    long closeErr = Zip_File_close(zf);
    if (err == 0) err = closeErr;
    long fileErr = File_close(f);
    return err != 0 ? err : fileErr;
  }

  // unzip's test of the archive, when unzip is installed.
  void expectUnzipAccepts(const std::string &file) {
    // Without unzip the check passes silently instead of skipping the test, so the checks by our
    // own reader still count.
    if (!haveCommand("unzip")) return;
    int status = 0;
    std::string out = runCommand("unzip -t '" + path(file) + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  }

  // What zipfile reads of the archive must be the members given, in order.
  void expectZipfileReads(const std::string &file, const std::vector<std::pair<std::string, Bytes>> &members) {
    if (!haveCommand("python3")) return;
    std::string problem;
    // The result is keyed by the path as the script prints it back. If the path were absent, the
    // lookup below would add a blank entry, and the comparison of names would then fail for any
    // non-empty member list.
    auto listing = pythonListing({path(file)}, &problem);
    ASSERT_TRUE(problem.empty()) << problem;
    const Expected &e = listing[path(file)];
    ASSERT_FALSE(e.refused);
    std::vector<std::string> names;
    for (const auto &m : members) names.push_back(m.first);
    EXPECT_EQ(e.entries, names);
    for (const auto &[name, data] : members) {
      // Builds the text the script is expected to print: decimal size, a space, 16 hex digits.
      // Empty data has CRC 0 and Adler 1, giving "0 0000000000000001".
      char print[64];
      std::snprintf(print, sizeof print, "%zu %016llx", data.size(),
                    static_cast<unsigned long long>(fingerprint(data)));
      auto it = e.members.find(name);
      // Must stop here when the name is absent, since the next line dereferences the iterator.
      ASSERT_NE(it, e.members.end()) << name;
      EXPECT_EQ(it->second, print) << name;
    }
  }

  // Our reader gives back the members given, in order.
  void expectWeRead(const std::string &file, const std::vector<std::pair<std::string, Bytes>> &members) {
    File *f = openFile(path(file), File_Flag_Read);
    ASSERT_NE(f, nullptr);
    Zip_File *zf = nullptr;
    ASSERT_EQ(Zip_File_open(ctx_, f, &zf), 0);
    std::vector<std::string> names;
    for (const auto &m : members) names.push_back(m.first);
    EXPECT_EQ(listNames(zf), names);
    // Members are looked up by name, and a repeated name reads the last entry, so the names in the
    // list must be unique.
    for (const auto &[name, data] : members) {
      Bytes got;
      EXPECT_EQ(readMember(zf, name, &got, 8192), 0) << name;
      // Compared as a boolean so that a mismatch prints the member's name and not two contents of
      // possibly megabytes.
      EXPECT_TRUE(got == data) << name;
    }
    Zip_File_close(zf);
    File_close(f);
  }
};

TEST_F(ZipWriteTest, MembersGetTheirDirectoryAndFinalLocalHeaders) {
  std::vector<std::pair<std::string, Bytes>> members = {
      {"[Content_Types].xml", sampleText(5000)},
      {"word/media/empty.bin", ""},
      {"word/document.xml", sampleText(300000, 9)},
  };
  // Pieces of 7000 bytes give one write for the first member, none for the empty one and 43 for
  // the last: 42 full pieces and one of 6000.
  ASSERT_EQ(writeArchive("out.zip", members, 7000), 0);
  Bytes b = readFile(path("out.zip"));
  std::vector<WrittenRecord> records;
  uint32_t count = 0;
  std::string why;
  ASSERT_TRUE(parseDirectory(b, &records, &count, &why)) << why;
  ASSERT_EQ(count, 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    const WrittenRecord &r = records[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, members[i].first);
    // The low byte 0x17 comes first in the file and 0x03 second, in the place where the archive
    // builder puts its host field.
    EXPECT_EQ(r.madeBy, 0x0317);
    EXPECT_EQ(r.needed, 20);
    // With no flag bits set there is no data descriptor after the data, so the CRC and sizes must
    // stand in the local header, although they are known only after the last write.
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.method, 8);
    // The writer stores no time stamp, so these fields do not vary from run to run.
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.date, 0);
    EXPECT_EQ(r.crc, crcOf(members[i].second));
    EXPECT_EQ(r.size, members[i].second.size());
    // The local header repeats the final values.
    size_t h = r.localHeader;
    // Local header fields sit at other offsets than in the central record: the CRC is at 14 here
    // and at 16 there. The fixed part is 30 bytes, followed by the name.
    EXPECT_EQ(get32(b, h), 0x04034b50u);
    EXPECT_EQ(get16(b, h + 4), 20u);
    EXPECT_EQ(get16(b, h + 6), 0u);
    EXPECT_EQ(get16(b, h + 8), 8u);
    EXPECT_EQ(get16(b, h + 10), 0u);
    EXPECT_EQ(get16(b, h + 12), 0u);
    EXPECT_EQ(get32(b, h + 14), r.crc);
    EXPECT_EQ(get32(b, h + 18), r.compressedSize);
    EXPECT_EQ(get32(b, h + 22), r.size);
    EXPECT_EQ(get16(b, h + 26), r.name.size());
    // No extra field, so the data starts right after the name: for the 19 bytes of
    // "[Content_Types].xml" that is h + 49.
    EXPECT_EQ(get16(b, h + 28), 0u);
    EXPECT_EQ(b.substr(h + 30, r.name.size()), r.name);
  }
  expectWeRead("out.zip", members);
  expectUnzipAccepts("out.zip");
  expectZipfileReads("out.zip", members);
}

TEST_F(ZipWriteTest, NamesBeyondAsciiAreMarkedAsUtf8) {
  // One literal is split after \xA9 because a hex escape takes every hex digit that follows, and
  // the "e" of "es" is one. Before a space or a dot the escape ends by itself.
  std::vector<std::pair<std::string, Bytes>> members = {
      {"Contents/section0.xml", sampleText(100)},
      {"BinData/\xED\x95\x9C\xEA\xB8\x80 image.png", "not really a picture"},
      {"donn\xC3\xA9"
       "es/caf\xC3\xA9.xml",
       "<a/>"},
  };
  ASSERT_EQ(writeArchive("names.zip", members), 0);
  Bytes b = readFile(path("names.zip"));
  std::vector<WrittenRecord> records;
  uint32_t count = 0;
  std::string why;
  ASSERT_TRUE(parseDirectory(b, &records, &count, &why)) << why;
  ASSERT_EQ(count, 3u);
  // Bit 11, 0x800, marks a UTF-8 name. It is set for each member by its own name, so a plain ASCII
  // name stays unmarked even beside marked ones.
  EXPECT_EQ(records[0].flags, 0);
  EXPECT_EQ(records[1].flags, 0x800);
  EXPECT_EQ(records[2].flags, 0x800);
  EXPECT_EQ(get16(b, records[1].localHeader + 6), 0x800u);
  expectWeRead("names.zip", members);
  expectUnzipAccepts("names.zip");
  expectZipfileReads("names.zip", members);
}

TEST_F(ZipWriteTest, AnArchiveWithoutMembersLeavesTheFileAsItWas) {
  File *f = openFile(path("empty.zip"), File_Flag_Truncate);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(File_writeBuffer(f, "prefix", 6), 0);
  Zip_File *zf = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &zf), 0);
  EXPECT_EQ(Zip_File_close(zf), 0);
  EXPECT_EQ(File_close(f), 0);
  // Closing wrote not even an end record, which alone would have added 22 bytes to these 6.
  EXPECT_EQ(readFile(path("empty.zip")), "prefix");

  f = openFile(path("none.zip"), File_Flag_Truncate);
  ASSERT_EQ(Zip_File_create(ctx_, f, &zf), 0);
  EXPECT_EQ(Zip_File_close(zf), 0);
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(readFile(path("none.zip")), "");
  // An empty file reads back as an empty archive.
  expectWeRead("none.zip", {});
}

TEST_F(ZipWriteTest, AnArchiveWrittenAfterOtherBytesCountsFromTheFileStart) {
  // The archive starts at the file's current position, here after the stub.
  File *f = openFile(path("after.zip"), File_Flag_Truncate);
  ASSERT_NE(f, nullptr);
  Bytes stub(5000, 's');
  ASSERT_EQ(File_writeBuffer(f, stub.data(), stub.size()), 0);
  Zip_File *zf = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &zf), 0);
  Zip_Zipped_File *m = nullptr;
  ASSERT_EQ(Zip_Zipped_File_create(zf, u"x.txt", &m), 0);
  ASSERT_EQ(Zip_Zipped_File_write(m, "payload", 7), 0);
  ASSERT_EQ(Zip_Zipped_File_close(m), 0);
  ASSERT_EQ(Zip_File_close(zf), 0);
  ASSERT_EQ(File_close(f), 0);
  Bytes b = readFile(path("after.zip"));
  std::vector<WrittenRecord> records;
  uint32_t count = 0;
  std::string why;
  ASSERT_TRUE(parseDirectory(b, &records, &count, &why)) << why;
  // The first header is at 5000, not 0. This differs from the builder's prefix, which leaves
  // offsets counting from the archive's own start. Such offsets would also make parseDirectory
  // fail, its sum being 5000 short.
  EXPECT_EQ(records[0].localHeader, 5000u);
  expectWeRead("after.zip", {{"x.txt", "payload"}});
  expectZipfileReads("after.zip", {{"x.txt", "payload"}});
}

TEST_F(ZipWriteTest, CallsOutOfOrderAreRefused) {
  // A reading archive takes no members.
  Archive a;
  a.members.push_back(stored("in.txt", "in"));
  File *readFileHandle = nullptr;
  Zip_File *reading = nullptr;
  ASSERT_EQ(openBytes(a.build(), &readFileHandle, &reading), 0);
  Zip_Zipped_File *m = nullptr;
  EXPECT_EQ(Zip_Zipped_File_create(reading, u"new.txt", &m), Zip_Err_WrongDirection);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(Zip_Archive_write(Zip_File_getArchive(reading), "x", 1), Zip_Err_WrongDirection);

  File *f = openFile(path("order.zip"), File_Flag_Truncate);
  Zip_File *writing = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &writing), 0);
  // A writing archive takes data only while an entry is open, and none has been added yet.
  EXPECT_EQ(Zip_Archive_write(Zip_File_getArchive(writing), "x", 1), Zip_Err_WrongDirection);
  // Copies go from a reading archive to a writing one.
  EXPECT_EQ(Zip_Zipped_File_copyRaw(writing, reading, u"in.txt"), Zip_Err_WrongDirection);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(reading, reading, u"in.txt"), Zip_Err_WrongDirection);
  // Members of a writing archive cannot be opened for reading.
  EXPECT_EQ(Zip_Zipped_File_open(writing, u"in.txt", &m), Zip_Err_WrongDirection);

  ASSERT_EQ(Zip_Zipped_File_create(writing, u"one.txt", &m), 0);
  Zip_Zipped_File *second = nullptr;
  // Only one member can be open at a time: its data is still growing where the next local header
  // would go. A raw copy adds a member too, so it is refused for the same reason.
  EXPECT_EQ(Zip_Zipped_File_create(writing, u"two.txt", &second), Zip_Err_WrongDirection);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(reading, writing, u"in.txt"), Zip_Err_WrongDirection);
  size_t got = 0;
  char buffer[4];
  EXPECT_EQ(Zip_Zipped_File_read(m, buffer, sizeof buffer, &got), Zip_Err_WrongDirection);
  // The refused calls before this must not have disturbed the open member, which still takes its
  // data.
  EXPECT_EQ(Zip_Zipped_File_write(m, "1", 1), 0);
  EXPECT_EQ(Zip_Zipped_File_close(m), 0);
  // With no entry open this succeeds and does nothing harmful to the members already written, as
  // the final read shows.
  EXPECT_EQ(Zip_Archive_closeAddedEntry(Zip_File_getArchive(writing)), 0);

  // Null arguments.
  EXPECT_EQ(Zip_File_create(ctx_, nullptr, &writing), Zip_Err_BadArgument);
  // The refused creations must leave the handle in writing untouched, since the lines below go on
  // using it.
  EXPECT_EQ(Zip_File_create(nullptr, f, &writing), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_create(nullptr, u"x", &m), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_create(writing, nullptr, &m), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_write(nullptr, "x", 1), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(nullptr, writing, u"in.txt"), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(reading, writing, nullptr), Zip_Err_BadArgument);
  // A real open member makes the null buffer the only wrong argument. The member then closes
  // empty, which is why three.txt is expected with no data.
  ASSERT_EQ(Zip_Zipped_File_create(writing, u"three.txt", &m), 0);
  EXPECT_EQ(Zip_Zipped_File_write(m, nullptr, 1), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_Zipped_File_close(m), 0);

  EXPECT_EQ(Zip_File_close(writing), 0);
  EXPECT_EQ(File_close(f), 0);
  Zip_File_close(reading);
  File_close(readFileHandle);
  expectWeRead("order.zip", {{"one.txt", "1"}, {"three.txt", ""}});
  expectUnzipAccepts("order.zip");
}

TEST_F(ZipWriteTest, AMemberLeftOpenIsFinishedByTheClose) {
  File *f = openFile(path("open.zip"), File_Flag_Truncate);
  Zip_File *zf = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &zf), 0);
  // Uses the archive-level calls, so there is no member handle left over when the archive is
  // closed with its entry still open.
  ASSERT_EQ(Zip_Archive_addEntry(Zip_File_getArchive(zf), u"left-open.xml"), 0);
  ASSERT_EQ(Zip_Archive_write(Zip_File_getArchive(zf), "<x/>", 4), 0);
  EXPECT_EQ(Zip_File_close(zf), 0);
  EXPECT_EQ(File_close(f), 0);
  expectWeRead("open.zip", {{"left-open.xml", "<x/>"}});
}

TEST_F(ZipWriteTest, RawCopiesKeepEveryMemberByteForByte) {
  Archive a;
  Member s = stored("mimetype", "application/vnd.oasis.opendocument.text");
  // Non-zero time and date in the source give meaning to the check for a zero time in the copy.
  s.time = 0x6000;
  s.date = 0x5271;
  a.members.push_back(s);
  a.members.push_back(deflated("content.xml", sampleText(80000)));
  Member odd = stored("other.bz2", "");
  // The payload is plain text, not real data of method 12, and the CRC and size come from the
  // separate 9000-byte data. A copy can succeed only by taking the 3000 payload bytes and the
  // recorded values as they are, without decoding.
  odd.method = 12;
  odd.setPayload = true;
  odd.payload = sampleText(3000, 5);
  odd.data = sampleText(9000, 5);
  a.members.push_back(odd);
  Layout layout;
  Bytes sourceBytes = a.build(&layout);
  File *sf = nullptr;
  Zip_File *source = nullptr;
  ASSERT_EQ(openBytes(sourceBytes, &sf, &source), 0);

  File *f = openFile(path("copy.zip"), File_Flag_Truncate);
  Zip_File *dest = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &dest), 0);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"content.xml"), 0);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"mimetype"), 0);
  // A missing name adds nothing; the count of 4 below covers three copies and one written member.
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"missing.xml"), Zip_Err_NoEntry);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"other.bz2"), 0);
  // A written member between copies.
  Zip_Zipped_File *m = nullptr;
  ASSERT_EQ(Zip_Zipped_File_create(dest, u"added.txt", &m), 0);
  ASSERT_EQ(Zip_Zipped_File_write(m, "added", 5), 0);
  ASSERT_EQ(Zip_Zipped_File_close(m), 0);
  ASSERT_EQ(Zip_File_close(dest), 0);
  ASSERT_EQ(File_close(f), 0);
  Zip_File_close(source);
  File_close(sf);

  Bytes b = readFile(path("copy.zip"));
  std::vector<WrittenRecord> records;
  uint32_t count = 0;
  std::string why;
  ASSERT_TRUE(parseDirectory(b, &records, &count, &why)) << why;
  ASSERT_EQ(count, 4u);
  // Positions in the source of the first three copied members, since they were copied in another
  // order than they stand there.
  const int order[] = {1, 0, 2};
  for (int i = 0; i < 3; ++i) {
    const Member &src = a.members[order[i]];
    const WrittenRecord &r = records[i];
    SCOPED_TRACE(src.name);
    EXPECT_EQ(r.name, src.name);
    EXPECT_EQ(r.method, src.method);
    EXPECT_EQ(r.crc, crcOf(src.data));
    EXPECT_EQ(r.size, src.data.size());
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.time, 0);
    // The compressed bytes are the source's own.
    size_t srcHeader = layout.localHeaders[order[i]];
    // The builder writes no local extra field, so the data follows the 30 fixed bytes and the
    // name. For "mimetype" that is 38 bytes in, and its stored text is 39 bytes long.
    Bytes srcData = sourceBytes.substr(srcHeader + 30 + src.name.size(), get32(sourceBytes, srcHeader + 18));
    EXPECT_EQ(r.compressedSize, srcData.size());
    EXPECT_TRUE(b.substr(r.localHeader + 30 + r.name.size(), r.compressedSize) == srcData);
    EXPECT_EQ(get32(b, r.localHeader + 14), r.crc);
    EXPECT_EQ(get32(b, r.localHeader + 18), r.compressedSize);
  }
  // other.bz2 is left out because its payload cannot be decoded; only its name is checked in the
  // listing.
  std::vector<std::pair<std::string, Bytes>> readable = {{"content.xml", sampleText(80000)}, {"mimetype", s.data}};
  File *rf = openFile(path("copy.zip"), File_Flag_Read);
  Zip_File *back = nullptr;
  ASSERT_EQ(Zip_File_open(ctx_, rf, &back), 0);
  EXPECT_EQ(listNames(back), (std::vector<std::string>{"content.xml", "mimetype", "other.bz2", "added.txt"}));
  for (const auto &[name, data] : readable) {
    Bytes got;
    EXPECT_EQ(readMember(back, name, &got), 0);
    EXPECT_TRUE(got == data) << name;
  }
  Zip_File_close(back);
  File_close(rf);
}

TEST_F(ZipWriteTest, CopiesOfEncryptedOrBrokenMembersAreRefusedAndLeaveNoRecord) {
  Archive a;
  Member secret = stored("secret.xml", "cipher");
  // Bit 0 of the flags marks a member as encrypted. The data itself is ordinary, so the flag alone
  // must cause the refusal.
  secret.flags = 1;
  a.members.push_back(secret);
  Member cut = stored("cut.xml", sampleText(2000));
  a.members.push_back(cut);
  Layout layout;
  // The data of cut.xml runs from 83 to 2083, where the directory starts. A claimed size of 100000
  // would end at 100083. Only the central record is changed; the local header still says 2000.
  Bytes bytes = a.build(&layout);
  // The second member claims more data than its room holds.
  set32(bytes, layout.centralRecords[1] + 20, 100000);
  File *sf = nullptr;
  Zip_File *source = nullptr;
  // Opening succeeds in spite of the wrong size, so the error belongs to the copy of that one
  // member.
  ASSERT_EQ(openBytes(bytes, &sf, &source), 0);
  File *f = openFile(path("refused.zip"), File_Flag_Truncate);
  Zip_File *dest = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &dest), 0);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"secret.xml"), Zip_Err_Encrypted);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"cut.xml"), Zip_Err_Malformed);
  EXPECT_EQ(Zip_File_close(dest), 0);
  EXPECT_EQ(File_close(f), 0);
  Zip_File_close(source);
  File_close(sf);
  // Neither refused copy left a local header behind, and an archive without members adds nothing
  // on closing.
  EXPECT_EQ(readFile(path("refused.zip")), "");
}

TEST_F(ZipWriteTest, ManyMembersAndLargeDataRoundTrip) {
  std::vector<std::pair<std::string, Bytes>> members;
  // Sizes run from 0 to 39000 bytes, so sheet0 is one more empty member, and the seed makes the
  // texts differ.
  for (int i = 0; i < 40; ++i)
    members.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml", sampleText(1000 * i, i)});
  std::string noise;
  // The generator starts from a fixed value and wraps at 32 bits, so each run gets the same bytes.
  // Its top byte gives data that deflate can hardly shrink.
  uint32_t x = 12345;
  for (int i = 0; i < (3 << 20); ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<char>(x >> 24));
  }
  members.push_back({"xl/media/noise.bin", noise});
  // Pieces of 1 MiB pass the 3 MiB of noise in exactly three writes, while each sheet fits in one.
  ASSERT_EQ(writeArchive("many.zip", members, 1 << 20), 0);
  expectWeRead("many.zip", members);
  expectUnzipAccepts("many.zip");
  expectZipfileReads("many.zip", members);
}

}  // namespace
