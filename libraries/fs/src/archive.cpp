// The archive records: little-endian numbers and counted strings moved through the file layer's windows.
#include "fs/archive.h"

#include <cstring>

#include "fs/file.h"
#include "fs/file_services.h"
#include "fs/filepath.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

// The count word and the largest payload together.
constexpr size_t kLargestRecord = 4 + FileUtils_MaxPayload;
// Private to the engine: such a URL is never handed to a remote file system or a cache.
constexpr uint32_t kPrivateArchive = 16;

// Writes and reads archive records through the file layer and manages the archive file that holds
// them. Numbers are stored low byte first, and strings and binary blocks carry a 32-bit count in
// front of their payload. The writers build a whole record in memory and pass it to writeRecord;
// the readers go through readExact and report an early end of the file through endOfData, not as
// an error. An archive opened for writing fills a pending file, which FileUtils_archiveDataFinish
// renames over the real one, so the order is create, open, transfer, finish, destroy.
void putUint32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A little-endian 32-bit word read whole.
uint32_t le32Of(const uint8_t (&word)[4]) {
  uint32_t v = 0;
  pal::Cursor(word, sizeof word, File_Err_Read).u32(&v);
  return v;
}

// Writes one encoded record; records above one window go out in window-sized pieces.
long writeRecord(File *file, const uint8_t *bytes, size_t n, int32_t *counter) {
  // done moves by what was really committed. If a 10-byte record is granted a 6-byte window, the
  // loop sends 6 bytes and then the remaining 4.
  size_t done = 0;
  while (done < n) {
    size_t piece = n - done < File_MaxWindow ? n - done : File_MaxWindow;
    uint8_t *window = nullptr;
    size_t room = 0;
    long err = File_write(file, piece, &window, &room);
    if (err != 0) return err;
    // The window is closed with zero bytes before giving up, so that File_write stays paired with
    // File_writeDone.
    if (window == nullptr || room == 0) {
      File_writeDone(file, 0);
      return FileUtils_Err_NoMemory;
    }
    // The file layer may grant less than was asked for; copying the full piece would then run past
    // the window.
    if (room < piece) piece = room;
    std::memcpy(window, bytes + done, piece);
    err = File_writeDone(file, piece);
    if (err != 0) return err;
    done += piece;
  }
  // Counted once, after the last piece. A failure halfway leaves the counter as it was, even if
  // earlier pieces have already gone out.
  if (counter != nullptr) *counter += static_cast<int32_t>(n);
  return 0;
}

// Reads exactly n bytes (at most one window) into dst. *short is set when the file ends first; what it
// had is consumed.
long readExact(File *file, size_t n, uint8_t *dst, bool *ended) {
  *ended = false;
  // A zero-length read succeeds without touching the file, so it cannot report the end of the
  // data.
  if (n == 0) return 0;
  const uint8_t *window = nullptr;
  size_t got = 0;
  long err = File_read(file, n, &window, &got);
  if (err != 0) return err;
  // A short window means the file ended inside the item. dst stays untouched and the bytes that
  // were there are consumed, so a retry would not see them again.
  if (got < n || window == nullptr) {
    *ended = true;
    return File_readDone(file, got);
  }
  // The copy has to come before File_readDone, which hands the window back to the file layer.
  std::memcpy(dst, window, n);
  return File_readDone(file, n);
}

// The count word of a counted record; ended when the file stops inside it.
long readCount(File *file, uint32_t *count, int32_t *endOfData) {
  // endOfData is set here but not cleared, so the three counted readers zero it before they call.
  uint8_t word[4];
  bool ended = false;
  long err = readExact(file, sizeof word, word, &ended);
  if (err != 0) return err;
  if (ended) {
    *endOfData = 1;
    *count = 0;
    return 0;
  }
  *count = le32Of(word);
  return 0;
}

// The archive's own file as a private URL.
long archiveUrl(const FileUtils_ArchiveData *data, Url **url) {
  *url = nullptr;
  long err = Url_fromUtf16Filename(data->path, url, 0);
  if (err != 0) return err;
  // A success code without a URL is treated as an allocation failure, so callers can use the URL
  // whenever 0 comes back. They also have to destroy it.
  if (*url == nullptr) return FileUtils_Err_NoMemory;
  Url_setPrivacyRule(*url, kPrivateArchive);
  return 0;
}

// A new empty file in the archive's directory, named after it, for the records to go to until they are
// complete: renamed over the archive, it replaces the old file in one step.
long makePendingFile(FileUtils_ArchiveData *data, Url **url) {
  *url = nullptr;
  const char16_t *path = data->path;
  const char16_t *slash = nullptr;
  // Leaves slash at the last separator, or null when the path has none.
  for (const char16_t *c = path; *c != 0; ++c)
    if (*c == u'/') slash = c;
  const char16_t *name = slash != nullptr ? slash + 1 : path;
  // A path that ends in a slash names a directory and has no file name to build on.
  if (name[0] == 0) return FileUtils_Err_Argument;
  // The directory is "." for "a.dat", "/" for "/a.dat" and "/x" for "/x/a.dat". The root needs its
  // own case, because cutting at the slash would leave an empty string.
  pal::MemPtr<char16_t> directory(slash == nullptr ? ustrdup(u".")
                                  : slash == path  ? ustrdup(u"/")
                                                   : ustrndup(path, static_cast<int>(slash - path)));
  // For "a.dat" the prefix is "a.dat~". The typed null pointer ends the argument list.
  pal::MemPtr<char16_t> prefix(ustrconcat(name, u"~", static_cast<const char16_t *>(nullptr)));
  if (!directory || !prefix) return FileUtils_Err_NoMemory;
  long err = File_getTempUrl(data->context, directory.get(), prefix.get(), url);
  if (err != 0) return err;
  Url_setPrivacyRule(*url, kPrivateArchive);
  return 0;
}

// A counted payload of n bytes into a new buffer with room for extra zero bytes after it.
long readPayload(File *file, uint32_t n, size_t extra, uint8_t **out, int32_t *endOfData) {
  *out = nullptr;
  // The count comes from the file, so it is bounded before it decides the size of an allocation.
  if (n > FileUtils_MaxPayload) return File_Err_TooBig;
  // The zeroed buffer supplies the terminator when extra is 1. Callers skip a count of zero, which
  // could otherwise ask for an empty allocation.
  pal::MemPtr<uint8_t> buffer(static_cast<uint8_t *>(Pal_Mem_calloc(1, n + extra)));
  if (!buffer) return FileUtils_Err_NoMemory;
  bool ended = false;
  long err = readExact(file, n, buffer.get(), &ended);
  if (err != 0) return err;
  // Returns 0 with a null buffer, so callers must look at endOfData as well as at the result. The
  // partly used buffer is released by its holder.
  if (ended) {
    *endOfData = 1;
    return 0;
  }
  *out = buffer.release();
  return 0;
}

}  // namespace

// Copies the path, so the caller may free its own string, but keeps ctx as a plain pointer that
// has to outlive the record. Null arguments give the same code as a failed allocation.
long FileUtils_createArchiveData(FileUtils_ArchiveData **out, const char16_t *path, int32_t read, int32_t sizeLimit,
                                 WenaxContext *ctx) {
  if (out == nullptr) return FileUtils_Err_NoMemory;
  *out = nullptr;
  if (path == nullptr || ctx == nullptr) return FileUtils_Err_NoMemory;
  pal::MemPtr<FileUtils_ArchiveData> data(
      static_cast<FileUtils_ArchiveData *>(Pal_Mem_calloc(1, sizeof(FileUtils_ArchiveData))));
  // The memory is zeroed, so file, pending and closeError start out clear, as the open and close
  // functions expect.
  if (!data) return FileUtils_Err_NoMemory;
  data->path = ustrdup(path);
  if (data->path == nullptr) return FileUtils_Err_NoMemory;
  data->read = read;
  data->context = ctx;
  data->sizeLimit = sizeLimit;
  *out = data.release();
  return 0;
}

// Converts the UTF-8 path to UTF-16 and hands over to FileUtils_createArchiveData with a size
// limit of 0. Whatever goes wrong, the caller sees FileUtils_Err_NoMemory.
long FileUtils_createArchiveDataChar(FileUtils_ArchiveData **out, const char *path8, int32_t read, WenaxContext *ctx) {
  if (out == nullptr) return FileUtils_Err_NoMemory;
  *out = nullptr;
  if (path8 == nullptr || ctx == nullptr) return FileUtils_Err_NoMemory;
  char16_t *path = nullptr;
  if (Uconv_toUnicode(path8, &path, Uconv_Utf8, ctx) != 0 || path == nullptr) {
    Pal_Mem_free(path);
    return FileUtils_Err_NoMemory;
  }
  long err = FileUtils_createArchiveData(out, path, read, 0, ctx);
  Pal_Mem_free(path);
  return err != 0 ? FileUtils_Err_NoMemory : 0;
}

// A pending file still present here was not finished, so it is deleted and the old archive stays
// as it was. The caller's pointer is cleared, which makes a second call do nothing.
void FileUtils_destroyArchiveData(FileUtils_ArchiveData **data) {
  if (data == nullptr || *data == nullptr) return;
  if ((*data)->pending != nullptr) {
    File_delete((*data)->context, (*data)->pending);
    Url_destroy((*data)->pending);
  }
  Pal_Mem_free((*data)->path);
  Pal_Mem_free(*data);
  *data = nullptr;
}

long FileUtils_archiveDateOpenLocation(FileUtils_ArchiveData *data) {
  if (data == nullptr || data->path == nullptr) return FileUtils_Err_Argument;
  // One transfer at a time: after writing, the pending file must be finished before the record can
  // be opened again.
  if (data->file != nullptr || data->pending != nullptr) return FileUtils_Err_Argument;
  Url *url = nullptr;
  // Reading opens the archive itself; writing opens a fresh file next to it.
  long err = data->read != 0 ? archiveUrl(data, &url) : makePendingFile(data, &url);
  if (err != 0) return err;
  File *file = nullptr;
  uint32_t outFlags = 0;
  err = File_open(url, data->read != 0 ? File_Flag_Read : File_Flag_Truncate, &file, &outFlags, data->context);
  if (err != 0) {
    // The temporary file already exists when the open fails, so it is removed here.
    if (data->read == 0) File_delete(data->context, url);
    Url_destroy(url);
    return err;
  }
  if (data->read != 0) {
    // A reader has no more use for the URL once the file is open. A writer keeps it in pending,
    // for the later rename or delete.
    Url_destroy(url);
  } else {
    data->pending = url;
    data->closeError = 0;
  }
  data->file = file;
  return 0;
}

// May be called with nothing open, which lets FileUtils_archiveDataFinish close again after an
// explicit close. The file pointer is dropped even when closing fails, so the same file is not
// closed twice.
long FileUtils_archiveDataCloseLocation(FileUtils_ArchiveData *data) {
  if (data == nullptr) return FileUtils_Err_Argument;
  if (data->file == nullptr) return 0;
  long err = File_close(data->file);
  data->file = nullptr;
  // The first close error of a pending file is remembered, because finish must not put a badly
  // closed file in place of the archive.
  if (err != 0 && data->pending != nullptr && data->closeError == 0) data->closeError = err;
  return err;
}

// Commits or discards the pending file. result is the caller's own outcome: 0 asks for the rename,
// anything else for deletion. That value is not passed back, so with result 5 and a clean close
// the file is deleted and 0 is returned.
long FileUtils_archiveDataFinish(FileUtils_ArchiveData *data, long result) {
  if (data == nullptr) return FileUtils_Err_Argument;
  long closed = FileUtils_archiveDataCloseLocation(data);
  // Nothing is pending after a read or an earlier finish; only the close result matters then.
  if (data->pending == nullptr) return closed;
  Url *pending = data->pending;
  data->pending = nullptr;
  // Taken from the record, not from closed, so that an error from an earlier explicit close counts
  // too.
  long err = data->closeError;
  if (result == 0 && err == 0) {
    Url *target = nullptr;
    err = archiveUrl(data, &target);
    if (err == 0) err = File_rename(data->context, pending, target);
    Url_destroy(target);
  }
  // Also covers a failed rename, so no temporary file is meant to remain.
  if (result != 0 || err != 0) File_delete(data->context, pending);
  Url_destroy(pending);
  return err;
}

long FileUtils_writeUint32(File *file, uint32_t value, int32_t *counter) {
  if (file == nullptr) return FileUtils_Err_Argument;
  uint8_t record[4];
  putUint32(record, value);
  return writeRecord(file, record, sizeof record, counter);
}

long FileUtils_writeUint8(File *file, uint8_t value, int32_t *counter) {
  if (file == nullptr) return FileUtils_Err_Argument;
  return writeRecord(file, &value, 1, counter);
}

// The count is in UTF-16 code units, not bytes. "Hi" becomes 02 00 00 00 48 00 69 00, and the
// counter grows by 8.
long FileUtils_writeUnicodeString(File *file, const char16_t *s, int32_t *counter) {
  if (file == nullptr || s == nullptr) return FileUtils_Err_Argument;
  size_t units = ustrlen(s);
  if (units > FileUtils_MaxUnicodeUnits) return FileUtils_Err_Argument;
  uint8_t record[kLargestRecord];
  putUint32(record, static_cast<uint32_t>(units));
  for (size_t i = 0; i < units; ++i) {
    record[4 + 2 * i] = static_cast<uint8_t>(s[i]);
    record[5 + 2 * i] = static_cast<uint8_t>(s[i] >> 8);
  }
  return writeRecord(file, record, 4 + 2 * units, counter);
}

long FileUtils_writeUtf8String(File *file, const char *s, int32_t *counter) {
  if (file == nullptr || s == nullptr) return FileUtils_Err_Argument;
  size_t n = std::strlen(s);
  // The length is compared before it is narrowed to 32 bits, where 4294967301 would turn into 5. A
  // string that is too long is passed on as one byte over the limit, which
  // FileUtils_writeBinaryData refuses.
  return FileUtils_writeBinaryData(file, n > FileUtils_MaxPayload ? FileUtils_MaxPayload + 1 : static_cast<uint32_t>(n),
                                   s, counter);
}

// bytes must not be null even for length 0. The length check keeps the copy inside record, which
// has room for the count and the largest payload.
long FileUtils_writeBinaryData(File *file, uint32_t length, const void *bytes, int32_t *counter) {
  if (file == nullptr || bytes == nullptr || length > FileUtils_MaxPayload) return FileUtils_Err_Argument;
  uint8_t record[kLargestRecord];
  putUint32(record, length);
  std::memcpy(record + 4, bytes, length);
  return writeRecord(file, record, 4 + size_t{length}, counter);
}

long FileUtils_readUint32(File *file, uint32_t *value, int32_t *endOfData) {
  if (file == nullptr || value == nullptr || endOfData == nullptr) return FileUtils_Err_Argument;
  *endOfData = 0;
  uint8_t word[4];
  bool ended = false;
  long err = readExact(file, sizeof word, word, &ended);
  if (err != 0) return err;
  // An end inside the word counts as the end of the data: the result is 0 and value keeps its old
  // content.
  if (ended) {
    *endOfData = 1;
    return 0;
  }
  *value = le32Of(word);
  return 0;
}

long FileUtils_readUint8(File *file, uint8_t *value, int32_t *endOfData) {
  if (file == nullptr || value == nullptr || endOfData == nullptr) return FileUtils_Err_Argument;
  *endOfData = 0;
  uint8_t byte = 0;
  bool ended = false;
  long err = readExact(file, 1, &byte, &ended);
  if (err != 0) return err;
  if (ended) {
    *endOfData = 1;
    return 0;
  }
  *value = byte;
  return 0;
}

long FileUtils_readUnicodeString(File *file, char16_t **s, int32_t *endOfData) {
  if (file == nullptr || s == nullptr || endOfData == nullptr) return FileUtils_Err_Argument;
  *s = nullptr;
  *endOfData = 0;
  uint32_t units = 0;
  long err = readCount(file, &units, endOfData);
  if (err != 0 || *endOfData != 0) return err;
  // Checked before the doubling below, so that 2 * units cannot wrap around.
  if (units > FileUtils_MaxUnicodeUnits) return File_Err_TooBig;
  uint8_t *raw = nullptr;
  if (units > 0) {
    err = readPayload(file, 2 * units, 0, &raw, endOfData);
    if (err != 0 || *endOfData != 0) return err;
  }
  pal::MemPtr<uint8_t> bytes(raw);
  // An empty string still gets a buffer holding just the terminator, so success without endOfData
  // means a non-null string that the caller frees.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{units} + 1) * sizeof(char16_t)));
  if (text == nullptr) return FileUtils_Err_NoMemory;
  // Joins the bytes low first: 48 00 becomes 0x0048, whatever the byte order of the machine.
  for (uint32_t i = 0; i < units; ++i)
    text[i] = static_cast<char16_t>(bytes.get()[2 * i] | (bytes.get()[2 * i + 1] << 8));
  text[units] = 0;
  *s = text;
  return 0;
}

long FileUtils_readUtf8String(File *file, char **s, int32_t *endOfData) {
  if (file == nullptr || s == nullptr || endOfData == nullptr) return FileUtils_Err_Argument;
  *s = nullptr;
  *endOfData = 0;
  uint32_t n = 0;
  long err = readCount(file, &n, endOfData);
  // An empty string comes back as a null pointer with result 0, unlike in
  // FileUtils_readUnicodeString.
  if (err != 0 || *endOfData != 0 || n == 0) return err;
  uint8_t *raw = nullptr;
  // The one extra zero byte becomes the string's terminator.
  err = readPayload(file, n, 1, &raw, endOfData);
  if (err != 0 || *endOfData != 0) return err;
  *s = reinterpret_cast<char *>(raw);
  return 0;
}

long FileUtils_readBinaryData(File *file, uint32_t *length, uint8_t **bytes, int32_t *endOfData) {
  if (file == nullptr || length == nullptr || bytes == nullptr || endOfData == nullptr) return FileUtils_Err_Argument;
  *bytes = nullptr;
  *length = 0;
  *endOfData = 0;
  uint32_t n = 0;
  long err = readCount(file, &n, endOfData);
  // An empty block leaves bytes null and length 0, the same as at the end of the data; endOfData
  // tells the two apart.
  if (err != 0 || *endOfData != 0 || n == 0) return err;
  uint8_t *raw = nullptr;
  err = readPayload(file, n, 0, &raw, endOfData);
  if (err != 0 || *endOfData != 0) return err;
  *bytes = raw;
  *length = n;
  return 0;
}
