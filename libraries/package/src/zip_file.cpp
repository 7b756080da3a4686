// The archive handle with its directory iterator, and members: reading stored and deflated data with the
// CRC-32 and size checked at the end, and writing through the archive layer.
#include "zip_internal.h"

#include "compress/zlib_glue.h"
#include "pal/mem.h"

#include <algorithm>

using namespace zip_format;

namespace {

Zip_Zipped_File *newMember(Zip_Archive *archive) {
  // Zeroed memory lets freeMember run on a member that was only partly set up, and gives the
  // counters and the CRC their starting values.
  auto *m = static_cast<Zip_Zipped_File *>(Pal_Mem_calloc(1, sizeof(Zip_Zipped_File)));
  if (m != nullptr) m->archive = archive;
  return m;
}

// Does not touch the inflate stream, which Zip_Zipped_File_close ends first. inputBytes is not
// freed because it merely points into input or into the archive's image.
void freeMember(Zip_Zipped_File *m) {
  Pal_Mem_free(m->entry.name);
  Pal_Mem_free(m->input);
  Pal_Mem_free(m);
}

// Compares what a member delivered with its central record. Members of other methods are handed out as
// their raw bytes and cannot be checked.
long checkEnded(const Zip_Zipped_File *m) {
  if (m->entry.method != kMethodStored && m->entry.method != kMethodDeflated) return 0;
  // Both must match: the size catches data that is too short or too long, the CRC catches changed
  // bytes of the right count.
  return m->produced == m->entry.size && m->crc == m->entry.crc32 ? 0 : Zip_Err_BadData;
}

// Makes at most one archive read per call, straight into the caller's buffer, so it may return
// fewer bytes than asked for before the end. Callers have to loop until they get zero bytes.
long readStored(Zip_Zipped_File *m, uint8_t *out, size_t size, size_t *bytesRead) {
  uint32_t left = m->dataEnd - m->readPosition;
  size_t got = 0;
  if (left > 0 && size > 0) {
    long err = Zip_Archive_read(m->archive, out, m->readPosition, std::min<size_t>(size, left), &got);
    if (err != 0) return err;
    // Bytes are still due here, so an empty read means that the file ends inside the member.
    if (got == 0) return Zip_Err_Malformed;
    m->readPosition += static_cast<uint32_t>(got);
    m->produced += static_cast<uint32_t>(got);
    m->crc = Zlib_crc32(m->crc, out, got);
  }
  *bytesRead = got;
  // Reached together with the last bytes, so a failed check is returned by the same call that
  // delivers them, with *bytesRead already set. An empty member gets here on its first read, even
  // one of size 0.
  if (m->readPosition == m->dataEnd) {
    m->ended = 1;
    return checkEnded(m);
  }
  return 0;
}

// Called when the previous input is used up, since it replaces inputBytes and both counters. It
// supplies at most kInflateInputSize bytes, also when they come from the image.
long refill(Zip_Zipped_File *m) {
  uint32_t left = m->dataEnd - m->readPosition;
  // The compressed data ran out before the deflate stream ended.
  if (left == 0) return Zip_Err_Malformed;
  size_t got = 0;
  size_t want = std::min<size_t>(left, kInflateInputSize);
  if (m->archive->image != nullptr) {
    // Inflate takes its input straight from the file's image.
    uint32_t rest = m->readPosition < m->archive->fileLength ? m->archive->fileLength - m->readPosition : 0;
    // Keeps the span inside the image. At position 990 of a 1000-byte file with 50 bytes due, want
    // drops from 50 to 10; past the end of the file it becomes 0 and the refill fails below.
    want = std::min<size_t>(want, rest);
    m->inputBytes = m->archive->image + m->readPosition;
    got = want;
  } else {
    long err = Zip_Archive_read(m->archive, m->input, m->readPosition, want, &got);
    if (err != 0) return err;
    m->inputBytes = m->input;
  }
  if (got == 0) return Zip_Err_Malformed;
  // Moves past the whole chunk although inflate has taken none of it yet. From here
  // inputUnconsumed tells how much is still waiting, so readPosition is not the point inflate has
  // reached.
  m->readPosition += static_cast<uint32_t>(got);
  m->inputFilled = static_cast<uint32_t>(got);
  m->inputUnconsumed = static_cast<uint32_t>(got);
  return 0;
}

long readDeflated(Zip_Zipped_File *m, uint8_t *out, size_t size, size_t *bytesRead) {
  size_t room = size;
  // Goes on until the buffer is full or the stream ends, refilling as needed. For a 100-byte
  // member read into a 100-byte buffer, the loop runs on after the last byte to see the stream's
  // end, so the CRC is checked within that call.
  while (!m->ended) {
    // Once the caller's buffer is full, inflating goes on without room only when every declared byte has
    // been produced: the stream must then end without more output, and that ending is checked here.
    if (room == 0 && m->produced < m->entry.size) break;
    if (m->inputUnconsumed == 0) {
      long err = refill(m);
      if (err != 0) return err;
    }
    // Both lengths go in as what is available and come back as what is left; made and consumed are
    // the differences.
    size_t inLeft = m->inputUnconsumed, outLeft = room;
    int finished = 0;
    // The unread part is at the tail of the chunk: with 32768 filled and 768 unconsumed, input
    // resumes at offset 32000.
    const uint8_t *in = m->inputBytes + (m->inputFilled - m->inputUnconsumed);
    long err = ZLib_inflateStep(in, &inLeft, out, &outLeft, &finished, m->inflateStream);
    size_t made = room - outLeft, consumed = m->inputUnconsumed - inLeft;
    m->inputUnconsumed = static_cast<uint32_t>(inLeft);
    if (err != 0) return err;
    // More output than the central record declares is refused as soon as it appears, which bounds what
    // a bomb can make its reader produce.
    if (made > m->entry.size - m->produced) return Zip_Err_BadData;
    // produced cannot exceed entry.size, thanks to the check above, so the subtraction in that
    // check does not wrap on the next turn.
    m->crc = Zlib_crc32(m->crc, out, made);
    m->produced += static_cast<uint32_t>(made);
    out += made;
    room -= made;
    *bytesRead += made;
    if (finished) {
      m->ended = 1;
      return checkEnded(m);
    }
    // A step that neither takes input nor gives output would repeat for ever, so it is turned into
    // an error.
    if (made == 0 && consumed == 0) {
      // Without room, a stream that neither ends nor takes input has output left: more than declared.
      if (room == 0) return Zip_Err_BadData;
      return Zip_Err_Malformed;
    }
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Archive handle.
// ---------------------------------------------------------------------------------------------

long Zip_File_open(WenaxContext *ctx, File *file, Zip_File **zipFile) {
  if (file == nullptr || zipFile == nullptr) return Zip_Err_BadArgument;
  *zipFile = nullptr;
  auto *zf = static_cast<Zip_File *>(Pal_Mem_calloc(1, sizeof(Zip_File)));
  if (zf == nullptr) return Zip_Err_NoMemory;
  // On failure just the handle is freed here; the file is not closed by this function.
  long err = Zip_Archive_open(ctx, file, &zf->archive);
  if (err != 0) {
    Pal_Mem_free(zf);
    return err;
  }
  // Taken once, as the directory of an archive open for reading does not change; Zip_File_readDir
  // uses it as its bound.
  zf->entryCount = Zip_Archive_getEntryCount(zf->archive);
  *zipFile = zf;
  return 0;
}

long Zip_File_create(WenaxContext *ctx, File *file, Zip_File **zipFile) {
  if (ctx == nullptr || file == nullptr || zipFile == nullptr) return Zip_Err_BadArgument;
  *zipFile = nullptr;
  // entryCount stays 0 from the zeroed memory, so Zip_File_readDir on a handle made for writing
  // reports the end at once.
  auto *zf = static_cast<Zip_File *>(Pal_Mem_calloc(1, sizeof(Zip_File)));
  if (zf == nullptr) return Zip_Err_NoMemory;
  long err = Zip_Archive_create(ctx, file, &zf->archive);
  if (err != 0) {
    Pal_Mem_free(zf);
    return err;
  }
  *zipFile = zf;
  return 0;
}

long Zip_File_close(Zip_File *zipFile) {
  if (zipFile == nullptr) return 0;
  // For a handle made for writing this is where the central directory is written, so the result
  // matters to the caller. The handle is freed either way. Members must be closed before it, since
  // they keep a pointer to the archive.
  long err = Zip_Archive_close(zipFile->archive);
  Pal_Mem_free(zipFile->current.name);
  Pal_Mem_free(zipFile);
  return err;
}

long Zip_File_readDir(Zip_File *zipFile, const Zip_Entry **entry) {
  if (zipFile == nullptr || entry == nullptr) return Zip_Err_BadArgument;
  *entry = nullptr;
  // The end is reported as success with *entry left null, which callers must tell apart from an
  // error.
  if (zipFile->iterator >= zipFile->entryCount) return 0;
  // The handle has a single entry that is filled anew for each step, so an entry returned earlier,
  // and its name, must not be used after the next call.
  long err = Zip_Archive_getEntry(zipFile->archive, &zipFile->current, static_cast<uint32_t>(zipFile->iterator));
  if (err != 0) return err;
  // Advanced after success only, so a call that failed is tried again on the same index.
  ++zipFile->iterator;
  *entry = &zipFile->current;
  return 0;
}

void Zip_File_rewindDir(Zip_File *zipFile) {
  if (zipFile != nullptr) zipFile->iterator = 0;
}

const char16_t *Zip_File_getEntryName(const Zip_Entry *entry) { return entry != nullptr ? entry->name : nullptr; }

uint32_t Zip_File_getEntrySize(const Zip_Entry *entry) { return entry != nullptr ? entry->size : 0; }

int64_t Zip_File_getEntryModTime(const Zip_Entry *entry) { return entry != nullptr ? entry->modTime : 0; }

int Zip_File_isEntryEncrypted(const Zip_Entry *entry) { return entry != nullptr ? entry->encrypted : 0; }

// The archive still belongs to the handle and ends with Zip_File_close.
Zip_Archive *Zip_File_getArchive(Zip_File *zipFile) { return zipFile != nullptr ? zipFile->archive : nullptr; }

// ---------------------------------------------------------------------------------------------
// Members.
// ---------------------------------------------------------------------------------------------

long Zip_Zipped_File_open(Zip_File *zipFile, const char16_t *name, Zip_Zipped_File **member) {
  if (zipFile == nullptr || name == nullptr || member == nullptr) return Zip_Err_BadArgument;
  *member = nullptr;
  Zip_Archive *archive = zipFile->archive;
  if ((archive->flags & Zip_Archive_Reading) == 0) return Zip_Err_WrongDirection;
  Zip_Zipped_File *m = newMember(archive);
  if (m == nullptr) return Zip_Err_NoMemory;
  long err = Zip_Archive_getEntryByName(archive, name, &m->entry);
  if (err == 0) err = Zip_Archive_getDataOffset(archive, &m->entry, &m->dataStart, nullptr);
  // Refuses by the declared size before any buffer or stream is made. Because readDeflated rejects
  // output beyond that size, the limit also holds for what is really inflated. Members that are
  // not deflated are not subject to it.
  if (err == 0 && m->entry.deflated && m->entry.size > archive->maxInflatedBytes) err = Zip_Err_TooLarge;
  if (err == 0 && m->entry.deflated) {
    // With an image, refill points inflate into it directly and no input buffer is needed.
    if (archive->image == nullptr) {
      m->input = static_cast<uint8_t *>(Pal_Mem_malloc(kInflateInputSize));
      if (m->input == nullptr) err = Zip_Err_NoMemory;
    }
    // The last step that can fail, so the error path below has no working stream to release.
    if (err == 0) err = ZLib_inflatePkzipInit(&m->inflateStream);
  }
  if (err != 0) {
    freeMember(m);
    return err;
  }
  m->readPosition = m->dataStart;
  // One past the last byte: data starting at 100 with 50 compressed bytes ends at 150.
  m->dataEnd = m->dataStart + m->entry.compressedSize;
  *member = m;
  return 0;
}

long Zip_Zipped_File_read(Zip_Zipped_File *member, void *buffer, size_t size, size_t *bytesRead) {
  // Cleared before the other checks, so the caller sees a count of 0 on each early return.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (member == nullptr || bytesRead == nullptr || (buffer == nullptr && size != 0)) return Zip_Err_BadArgument;
  if ((member->archive->flags & Zip_Archive_Reading) == 0) return Zip_Err_WrongDirection;
  // Must come before the test of ended: a failed CRC or size check sets both fields, and the other
  // order would report a normal end on the next read.
  if (member->error != 0) return member->error;
  if (member->ended) return 0;
  auto *out = static_cast<uint8_t *>(buffer);
  // Members that are neither stored nor deflated also go through readStored and come out as raw
  // compressed bytes.
  long err =
      member->entry.deflated ? readDeflated(member, out, size, bytesRead) : readStored(member, out, size, bytesRead);
  // A broken member keeps failing until it is rewound, rather than handing out what follows the fault.
  member->error = err;
  return err;
}

long Zip_Zipped_File_rewind(Zip_Zipped_File *member) {
  if (member == nullptr) return Zip_Err_BadArgument;
  member->readPosition = member->dataStart;
  // Dropping the buffered input makes the next read refill from dataStart.
  member->inputFilled = member->inputUnconsumed = 0;
  member->produced = 0;
  // produced and crc must restart together with the data, or the check at the end would compare
  // sums over two passes. Zero is the CRC's starting value.
  member->crc = 0;
  member->ended = 0;
  member->error = 0;
  return ZLib_inflateReset(member->inflateStream);
}

// A member being created has a zeroed entry, so this gives 0 for it however much has been written.
uint32_t Zip_Zipped_File_getSize(const Zip_Zipped_File *member) { return member != nullptr ? member->entry.size : 0; }

int64_t Zip_Zipped_File_getEntryModTime(const Zip_Zipped_File *member) {
  return member != nullptr ? member->entry.modTime : 0;
}

const Zip_Entry *Zip_Zipped_File_getEntry(const Zip_Zipped_File *member) {
  return member != nullptr ? &member->entry : nullptr;
}

long Zip_Zipped_File_create(Zip_File *zipFile, const char16_t *name, Zip_Zipped_File **member) {
  if (zipFile == nullptr || name == nullptr || member == nullptr) return Zip_Err_BadArgument;
  *member = nullptr;
  // The member is allocated before the entry is added, so running out of memory here leaves the
  // archive untouched. Whether the archive is open for writing is checked by Zip_Archive_addEntry.
  Zip_Zipped_File *m = newMember(zipFile->archive);
  if (m == nullptr) return Zip_Err_NoMemory;
  long err = Zip_Archive_addEntry(zipFile->archive, name);
  if (err != 0) {
    freeMember(m);
    return err;
  }
  *member = m;
  return 0;
}

long Zip_Zipped_File_write(Zip_Zipped_File *member, const void *data, size_t length) {
  // Stricter than Zip_Archive_write: null data is refused even with a length of 0.
  if (member == nullptr || data == nullptr) return Zip_Err_BadArgument;
  // The data goes to whichever entry the archive has open. That is this member's as long as it has
  // not been closed, since addEntry refuses a second one meanwhile.
  return Zip_Archive_write(member->archive, data, length);
}

long Zip_Zipped_File_copyRaw(Zip_File *source, Zip_File *destination, const char16_t *name) {
  if (source == nullptr || destination == nullptr || name == nullptr) return Zip_Err_BadArgument;
  return Zip_Archive_copyEntryByName(source->archive, destination->archive, name);
}

long Zip_Zipped_File_close(Zip_Zipped_File *member) {
  if (member == nullptr) return 0;
  long err = 0;
  // The archive's direction decides what there is to finish: the deflated entry with its local
  // header, or the inflate stream. The member is freed even when that fails, so the call cannot be
  // repeated.
  if ((member->archive->flags & Zip_Archive_Writing) != 0) {
    err = Zip_Archive_closeAddedEntry(member->archive);
  } else {
    err = ZLib_inflateFin(member->inflateStream);
  }
  freeMember(member);
  return err;
}
