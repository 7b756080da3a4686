// Hostile compound files: loops in the FAT, the mini FAT, the mini stream, the DIFAT and the directory,
// sector numbers outside the file, huge counts and sizes, and truncation at many lengths. Each gives an
// error code when it is opened or when the spoilt stream is read; nothing hangs or crashes.
#include <cstring>
#include <functional>

#include "ole_test_support.h"
#include "peak_memory.h"

namespace {

using ole_test::Builder;
using ole_test::flatBuilder;
using ole_test::OleTest;
using ole_test::patterned;
using ole_test::put16;
using ole_test::put32;
using ole_test::readAll;

// Entries: 1 Big (12 regular sectors), 2 Small (5 mini sectors), 3 Mid (47 mini sectors), 4 Tiny.
Builder baseBuilder() {
  // With 512-byte sectors and 64-byte mini sectors, 6000 bytes take 12 sectors, and 300, 3000 and
  // 10 bytes take 5, 47 and 1 mini sectors. Only Big reaches the usual cutoff of 4096, so it alone
  // lies in regular sectors.
  return flatBuilder({{u"Big", patterned(6000, 1)},
                      {u"Small", patterned(300, 2)},
                      {u"Mid", patterned(3000, 3)},
                      {u"Tiny", patterned(10, 4)}});
}

// One way to damage a good image and the codes it must lead to. When openError is not 0 the two
// read fields play no part; openError 0 with stream -1 asks only that the file opens and the reads
// return.
struct HostileCase {
  const char *what;
  // Gets the builder that made the image, for its offsets, and a fresh image to patch in place or
  // to lengthen.
  std::function<void(const Builder &, std::string &)> spoil;
  long openError;
  int32_t stream;  // the stream whose read fails, or -1
  long readError;
};

// Directory entry numbers, in the order baseBuilder lists the streams; entry 0 is the root.
constexpr int32_t kBig = 1, kSmall = 2, kMid = 3;

// Counts regular sectors for Big but mini sectors for Small and Mid, so it goes with
// fatEntryOffset or miniFatEntryOffset accordingly. The number is known only after build().
uint32_t startOf(const Builder &b, int32_t i) { return b.entries[size_t(i)].start; }

// One more sector at the end of the image, which the FAT lists as free.
uint32_t appendSector(const Builder &b, std::string &image, const std::vector<uint32_t> &links) {
  // Sectors are numbered from 0, so the present count is the new sector's number. That holds only
  // for an image nothing has been appended to yet.
  uint32_t n = uint32_t(b.sectors.size());
  std::string s(512, '\0');
  // 128 links of 4 bytes fill the 512-byte sector; those not given are written as free.
  for (size_t i = 0; i < 128; ++i) put32(s, 4 * i, i < links.size() ? links[i] : Ole_Sector_Free);
  image += s;
  return n;
}

// A DIFAT sector listing the real FAT sector 127 times (duplicates are allowed) and then next.
std::vector<uint32_t> difatLinks(const Builder &b, uint32_t next) {
  // 127 entries and the link to the next DIFAT sector make up the 128 words of one sector.
  std::vector<uint32_t> v(127, b.fatSectors[0]);
  v.push_back(next);
  return v;
}

TEST_F(OleTest, HostileFilesGiveErrorCodes) {
  Builder proto = baseBuilder();
  // Built once up front because the cases ask proto for sector numbers and offsets.
  proto.build();
  // A bare offset patches the header: 44 is the number of FAT sectors, 48 the directory's first
  // sector, 56 the mini-stream cutoff, 60 the first mini-FAT sector, 68 and 72 the first DIFAT
  // sector and their number, and 76 the first FAT sector's number.
  const HostileCase cases[] = {
      {"regular chain loops back", [](const Builder &b, std::string &im) {
         // The third sector links back to the first, so the chain repeats after 3 of the 12
         // sectors the size calls for.
         put32(im, b.fatEntryOffset(startOf(b, kBig) + 2), startOf(b, kBig));
       }, 0, kBig, Ole_Err_BadSector},
      {"regular chain loops on itself", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(startOf(b, kBig)), startOf(b, kBig));
       }, 0, kBig, Ole_Err_BadSector},
      {"regular chain ends early", [](const Builder &b, std::string &im) {
         // The chain now has 4 sectors, 2048 bytes, for a stream that states 6000.
         put32(im, b.fatEntryOffset(startOf(b, kBig) + 3), Ole_Sector_End);
       }, 0, kBig, Ole_Err_ChainEnded},
      {"regular chain runs past the last sector", [](const Builder &b, std::string &im) {
         // This number is still low enough to have an entry in the 128-entry FAT; the 0x00100000
         // of the next case is not, and the two give different codes.
         put32(im, b.fatEntryOffset(startOf(b, kBig) + 3), b.fatSectors[0] + 1);
       }, 0, kBig, Ole_Err_SectorUnknown},
      {"regular chain leaves the file", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(startOf(b, kBig) + 3), 0x00100000);
       }, 0, kBig, Ole_Err_BadSector},
      {"regular chain into the FAT", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(startOf(b, kBig) + 3), b.fatSectors[0]);
       }, 0, kBig, Ole_Err_SectorConsumed},
      {"stream starts outside the file", [](const Builder &b, std::string &im) {
         // Within a directory entry, 64 is the name's length, 76 the child, 116 the first sector
         // and 120 the size.
         put32(im, b.directoryOffset(kBig) + 116, 0x7FFFFFFF);
       }, 0, kBig, Ole_Err_BadSector},
      {"stream starts on a special number", [](const Builder &b, std::string &im) {
         // A special number as the start acts as a chain without sectors, so the error is that the
         // chain ended, not that the sector is bad.
         put32(im, b.directoryOffset(kBig) + 116, Ole_Sector_Fat);
       }, 0, kBig, Ole_Err_ChainEnded},
      {"stream size of 4 GiB - 1", [](const Builder &b, std::string &im) {
         // The chain still has its 12 sectors, so it ends after 6144 bytes, far short of the
         // stated size.
         put32(im, b.directoryOffset(kBig) + 120, 0xFFFFFFFF);
       }, 0, kBig, Ole_Err_ChainEnded},
      // Read as regular, its start is a sector of the big stream read before it.
      {"mini stream of 4 GiB - 1 read as regular", [](const Builder &b, std::string &im) {
         put32(im, b.directoryOffset(kSmall) + 120, 0xFFFFFFFF);
       }, 0, kSmall, Ole_Err_BadSector},
      {"mini chain loops back", [](const Builder &b, std::string &im) {
         put32(im, b.miniFatEntryOffset(startOf(b, kMid) + 20), startOf(b, kMid) + 3);
       }, 0, kMid, Ole_Err_BadSector},
      {"mini chain loops on itself", [](const Builder &b, std::string &im) {
         put32(im, b.miniFatEntryOffset(startOf(b, kSmall)), startOf(b, kSmall));
       }, 0, kSmall, Ole_Err_BadSector},
      {"mini chain leaves the mini stream", [](const Builder &b, std::string &im) {
         put32(im, b.miniFatEntryOffset(startOf(b, kSmall)), 0x00FFFFFF);
       }, 0, kSmall, Ole_Err_SectorUnknown},
      {"mini-FAT chain loops", [](const Builder &b, std::string &im) {
         // Entry 150 lies beyond the 128 entries of one mini-FAT sector, so the reader has to
         // follow the mini FAT's own chain, which the next line ties to itself. Without this first
         // change nothing would lead it there.
         put32(im, b.miniFatEntryOffset(startOf(b, kSmall)), 150);
         put32(im, b.fatEntryOffset(b.miniFatStart), b.miniFatStart);
       }, 0, kSmall, Ole_Err_BadSector},
      {"mini stream chain loops", [](const Builder &b, std::string &im) {
         // Three sectors of the mini stream hold 24 mini sectors. Mid needs 47, so reading it must
         // go past the third sector and meet the loop.
         put32(im, b.fatEntryOffset(b.miniStreamStart + 2), b.miniStreamStart);
       }, 0, kMid, Ole_Err_BadSector},
      {"mini stream chain too short", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(b.miniStreamStart + 2), Ole_Sector_End);
       }, 0, kMid, Ole_Err_MiniChainShort},
      {"directory chain loops", [](const Builder &b, std::string &im) {
         // Five entries of 128 bytes take two directory sectors; the second now leads back to the
         // first. The directory is loaded on opening, so these cases fail there and not on a read.
         put32(im, b.fatEntryOffset(b.directoryStart + 1), b.directoryStart);
       }, Ole_Err_BadDirectoryChain, -1, 0},
      {"directory chain loops on itself", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(b.directoryStart), b.directoryStart);
       }, Ole_Err_BadDirectoryChain, -1, 0},
      {"directory chain into a free link", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(b.directoryStart), Ole_Sector_Free);
       }, Ole_Err_SectorUnknown, -1, 0},
      {"directory chain into a FAT link", [](const Builder &b, std::string &im) {
         put32(im, b.fatEntryOffset(b.directoryStart + 1), b.fatSectors[0]);
       }, Ole_Err_SectorConsumed, -1, 0},
      {"directory starts outside the file", [](const Builder &, std::string &im) { put32(im, 48, 0x10000); },
       Ole_Err_BadSector, -1, 0},
      {"directory starts at end of chain", [](const Builder &, std::string &im) { put32(im, 48, Ole_Sector_End); },
       Ole_Err_BadSector, -1, 0},
      {"entry name of 66 bytes", [](const Builder &b, std::string &im) { put16(im, b.directoryOffset(2) + 64, 66); },
       Ole_Err_NameTooLong, -1, 0},
      {"child index far outside", [](const Builder &b, std::string &im) {
         // Mid is a stream, and a child number far past the five entries must not keep the file
         // from opening.
         put32(im, b.directoryOffset(3) + 76, 0x7FFFFFF0);
       }, 0, -1, 0},
      {"root mini stream on a free number", [](const Builder &b, std::string &im) {
         // The root's start is where the mini stream begins. It is checked on opening, whereas a
         // bad start in an ordinary stream shows only when that stream is read.
         put32(im, b.directoryOffset(0) + 116, Ole_Sector_Free);
       }, Ole_Err_BadSector, -1, 0},
      {"mini FAT on a free number", [](const Builder &, std::string &im) { put32(im, 60, Ole_Sector_Free); },
       Ole_Err_BadSector, -1, 0},
      {"mini FAT outside the file", [](const Builder &, std::string &im) { put32(im, 60, 0x100000); },
       Ole_Err_BadSector, -1, 0},
      {"no mini FAT", [](const Builder &, std::string &im) { put32(im, 60, Ole_Sector_End); }, 0, kSmall,
       Ole_Err_NoMiniFat},
      {"FAT sector outside the file", [](const Builder &, std::string &im) { put32(im, 76, 0x10000); },
       Ole_Err_BadSector, -1, 0},
      {"FAT sector on a special number", [](const Builder &, std::string &im) { put32(im, 76, Ole_Sector_Fat); },
       Ole_Err_BadSector, -1, 0},
      {"4 G FAT sectors and no DIFAT", [](const Builder &, std::string &im) { put32(im, 44, 0xFFFFFFFF); },
       Ole_Err_NoDifat, -1, 0},
      {"110 FAT sectors and no DIFAT", [](const Builder &, std::string &im) { put32(im, 44, 110); }, Ole_Err_NoDifat,
       -1, 0},
      {"4 G DIFAT sectors", [](const Builder &, std::string &im) {
         // The header has room for 109 FAT sectors, so a count of 200 sends the reader to the
         // DIFAT. The 91 left over fit into one DIFAT sector of 127 entries, which the stated
         // number contradicts.
         put32(im, 44, 200);
         put32(im, 68, 0);
         put32(im, 72, 0xFFFFFFFF);
       }, Ole_Err_DifatLength, -1, 0},
      {"DIFAT chain loops", [](const Builder &b, std::string &im) {
         // The number is worked out before the sector is appended, because the sector has to
         // contain a link to itself.
         uint32_t d = uint32_t(b.sectors.size());
         appendSector(b, im, difatLinks(b, d));
         put32(im, 44, 200);
         put32(im, 68, d);
         put32(im, 72, 2);
       }, Ole_Err_DifatLength, -1, 0},
      {"DIFAT chain shorter than stated", [](const Builder &b, std::string &im) {
         uint32_t d = uint32_t(b.sectors.size());
         appendSector(b, im, difatLinks(b, Ole_Sector_End));
         put32(im, 44, 200);
         put32(im, 68, d);
         put32(im, 72, 3);
       }, Ole_Err_DifatLength, -1, 0},
      {"DIFAT sector outside the file", [](const Builder &, std::string &im) {
         // Here the count of one DIFAT sector is right for 200 FAT sectors, so the failure comes
         // from reading a sector that is not there.
         put32(im, 44, 200);
         put32(im, 68, 0x10000);
         put32(im, 72, 1);
       }, Ole_Err_BlockShort, -1, 0},
      {"4 G FAT sectors with a one-sector DIFAT", [](const Builder &b, std::string &im) {
         // The header's 109 entries and one DIFAT sector's 127 can list 236 FAT sectors at most.
         uint32_t d = uint32_t(b.sectors.size());
         appendSector(b, im, difatLinks(b, Ole_Sector_End));
         put32(im, 44, 0xFFFFFFFF);
         put32(im, 68, d);
         put32(im, 72, 1);
       }, Ole_Err_DifatLength, -1, 0},
      {"cutoff of 0", [](const Builder &, std::string &im) { put32(im, 56, 0); }, 0, -1, 0},
  };
  // On disk the file is read in place from its image; the memory file system lends it window by window.
  for (bool inMemory : {false, true}) {
    for (const HostileCase &c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(inMemory ? "in memory" : "on disk");
      // Each case spoils a newly built image, so no damage carries over to the next one.
      std::string image = proto.build();
      c.spoil(proto, image);
      Ole_docFile *doc = nullptr;
      // Set only in the memory round; on disk it is still null at the File_close calls below.
      File *file = nullptr;
      long err = 0;
      if (inMemory) {
        auto *copy = static_cast<char *>(Pal_Mem_malloc(image.size()));
        std::memcpy(copy, image.data(), image.size());
        ASSERT_EQ(File_openMemFss(copy, image.size(), 1, File_Flag_Read | File_Flag_RandomAccess, &file, nullptr,
                                  ctx_),
                  0);
        err = Ole_docFile_openByFileHandle(file, &doc);
      } else {
        err = openBytes(image, &doc);
      }
      EXPECT_EQ(err, c.openError);
      if (err != 0) {
        EXPECT_EQ(doc, nullptr);
        // A failed opening leaves the handle with the test, which has to close it.
        File_close(file);
        continue;
      }
      // All four are read even when one is checked, since the rest must at least return. The order
      // matters: the case of the mini stream read as regular needs Big to have taken its sectors
      // first.
      for (int32_t i = 1; i <= 4; ++i) {
        std::string bytes;
        long readErr = readAll(doc, i, &bytes);
        if (i == c.stream) {
          EXPECT_EQ(readErr, c.readError) << "stream " << i;
        }
      }
      EXPECT_EQ(Ole_docFile_close(&doc), 0);
      // Closed after the document, which reads through this handle.
      File_close(file);
    }
  }
}

// Ten thousand directory entries over one chain of the file, half of them starting on its first sector and
// half inside it: a sector belongs to one chain, so only the first stream read gets the data and the others
// fail at once, instead of each costing the whole chain.
TEST_F(OleTest, EntriesSharingOneChainCostItsSectorsOnce) {
  // If every stream cost its whole chain, 10,000 reads of 64 * 512 bytes would come to about 312
  // MiB.
  constexpr size_t kEntries = 10000;
  constexpr uint32_t kSectors = 64;
  Builder b = flatBuilder({{u"Data", patterned(kSectors * 512, 9)}});
  // A first build, to learn where Data starts; the entries added below need that number.
  b.build();
  const uint32_t start = b.entries[1].start;
  for (size_t i = 1; i < kEntries; ++i) {
    ole_test::BuildEntry e;
    std::string digits = std::to_string(i);
    e.name = u"S" + std::u16string(digits.begin(), digits.end());
    e.keepStart = true;
    // Even i starts on the first sector. Odd i gives an odd remainder from 1 to 63, never 0, so it
    // starts inside the chain: i = 65 gives start + 1.
    e.start = start + uint32_t(i % 2 == 0 ? 0 : i % kSectors);
    e.size = kSectors * 512;
    // The size before push_back is the index the new entry will get, so the last entry is linked
    // to it first. The directory becomes one long run of right siblings.
    b.entries.back().right = uint32_t(b.entries.size());
    b.entries.push_back(e);
  }
  std::string image = b.build();
  // The added entries hold sector numbers from the first build, so the larger directory must not
  // have moved Data.
  ASSERT_EQ(b.entries[1].start, start);

  package_test::PeakMemory peak;
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(image, &doc), 0);
  size_t read = 0, refused = 0;
  // Entry 1 is Data itself. It is read first and takes the sectors, which leaves the other 9,999
  // to be refused.
  for (int32_t i = 1; i <= int32_t(kEntries); ++i) {
    std::string bytes;
    long err = readAll(doc, i, &bytes);
    if (err == 0) {
      ++read;
      EXPECT_EQ(bytes, b.entries[1].data);
    } else {
      EXPECT_EQ(err, Ole_Err_BadSector) << i;
      ++refused;
    }
  }
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(refused, kEntries - 1);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_LT(peak.bytes(), package_test::kPeakBudget);
}

TEST_F(OleTest, ADeeplyNestedDirectoryLoads) {
  Builder b = flatBuilder({});
  b.entries[0].child = 1;
  for (int i = 0; i < 20000; ++i) {
    ole_test::BuildEntry e;
    std::string n = std::to_string(i);
    e.name = std::u16string(n.begin(), n.end());
    e.type = Ole_Type_Storage;
    // Storage i is entry i + 1 and its only child is entry i + 2, which makes 20,000 levels. A
    // loader that called itself once per level would need as many stack frames.
    e.child = uint32_t(i + 2);
    b.entries.push_back(e);
  }
  // The last storage was given child 20001, which does not exist.
  b.entries.back().child = Ole_Sector_Free;
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  int32_t e = -1;
  // Entry 19999 is the storage named "19998", and its child "19999" is entry 20000.
  EXPECT_EQ(Ole_entry_find(doc, 19999, &e, u"19999"), 0);
  EXPECT_EQ(e, 20000);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(OleTest, TruncationAtManyLengthsGivesErrorsOrTheRightBytes) {
  struct Layout {
    uint16_t major, shift;
    bool metaFirst;
    size_t step;  // past the header
  };
  // Shifts 9 and 12 mean sectors of 512 and 4096 bytes. The odd steps 7 and 61 share no factor
  // with these sizes, so the cuts drift through the sectors instead of falling on the same places.
  for (const Layout &layout : {Layout{3, 9, false, 7}, Layout{3, 9, true, 7}, Layout{4, 12, true, 61}}) {
    SCOPED_TRACE(layout.major);
    Builder b = baseBuilder();
    b.major = layout.major;
    b.shift = layout.shift;
    b.metaFirst = layout.metaFirst;
    std::string whole = b.build();
    // Counted so that a reader refusing every length cannot pass the layouts that put the FAT and
    // directory first.
    int opened = 0;
    // Every length up to 600 is tried, which takes in a 512-byte header and the start of what
    // follows; after that the layout's step applies.
    for (size_t length = 0; length < whole.size(); length += length < 600 ? 1 : layout.step) {
      SCOPED_TRACE(length);
      Ole_docFile *doc = nullptr;
      long err = openBytes(whole.substr(0, length), &doc);
      if (length < b.headerSize()) {
        EXPECT_EQ(err, length == 0 ? Ole_Err_EmptyFile : Ole_Err_HeaderShort);
      }
      if (err != 0) {
        EXPECT_EQ(doc, nullptr);
        continue;
      }
      ++opened;
      for (int32_t i = 1; i <= 4; ++i) {
        std::string bytes;
        // An error is accepted for a cut stream, but a read that reports success must give all of
        // its bytes, not a part.
        if (readAll(doc, i, &bytes) == 0) {
          EXPECT_EQ(bytes, b.entries[size_t(i)].data) << i;
        }
      }
      EXPECT_EQ(Ole_docFile_close(&doc), 0);
    }
    // With the FAT and directory first, a file cut in its data still opens.
    if (layout.metaFirst) {
      EXPECT_GT(opened, 0);
    }
  }
}

}  // namespace
