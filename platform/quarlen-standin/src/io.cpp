// Buffers, the outputs that write into them, and streams over files and buffers.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

using namespace quarlen;

// Bytes reach the buffer on each write, so an output holds nothing back that closing or dropping
// it would have to flush. It owns one reference to its buffer, taken when it is made and given
// back when it is dropped, so the caller keeps its own reference and can read the result after the
// output is gone.
struct ql_output {
  ql_buffer *buffer;
  int closed;
};

// ---------------------------------------------------------------------------------------------------------
// Buffers.

ql_buffer *ql_new_buffer(ql_context *ctx, size_t capacity) {
  auto *buffer = static_cast<ql_buffer *>(ql_calloc(ctx, 1, sizeof(ql_buffer)));
  buffer->refs = 1;
  if (capacity != 0) {
    // If this allocation throws, the record made above has no other owner, so the catch frees it
    // before passing the exception on. With capacity 0 the data pointer stays NULL until the first
    // append.
    ql_try(ctx) { buffer->data = static_cast<unsigned char *>(ql_malloc(ctx, capacity)); }
    ql_catch(ctx) {
      ql_free(ctx, buffer);
      ql_rethrow(ctx);
    }
    buffer->capacity = capacity;
  }
  return buffer;
}

ql_buffer *ql_keep_buffer(ql_context *, ql_buffer *buffer) {
  if (buffer != nullptr) buffer->refs++;
  return buffer;
}

void ql_drop_buffer(ql_context *ctx, ql_buffer *buffer) {
  // Only the drop that takes the count to 0 goes on to free; NULL is accepted so that cleanup code
  // need not check.
  if (buffer == nullptr || --buffer->refs > 0) return;
  ql_free(ctx, buffer->data);
  ql_free(ctx, buffer);
}

size_t ql_buffer_storage(ql_context *, ql_buffer *buffer, const unsigned char **data) {
  // The pointer is borrowed: a later append may move the storage and the last drop frees it. A
  // NULL buffer gives NULL and length 0.
  if (data != nullptr) *data = buffer != nullptr ? buffer->data : nullptr;
  return buffer != nullptr ? buffer->length : 0;
}

void quarlen::appendBytes(ql_context *ctx, ql_buffer *buffer, const void *data, size_t count) {
  if (count == 0) return;
  // Written as a subtraction so that the test itself cannot wrap. Keeping the total within half of
  // SIZE_MAX also means the doubling below cannot overflow.
  if (count > SIZE_MAX / 2 - buffer->length) ql_throw(ctx, QL_ERROR_MEMORY, "buffer too large");
  size_t needed = buffer->length + count;
  if (needed > buffer->capacity) {
    // Doubling keeps many small appends cheap. An empty buffer that needs 300 bytes starts at 256
    // and goes to 512.
    size_t capacity = buffer->capacity != 0 ? buffer->capacity : 256;
    while (capacity < needed) capacity *= 2;
    buffer->data = static_cast<unsigned char *>(ql_realloc(ctx, buffer->data, capacity));
    // Capacity changes only after the reallocation has returned, so a throw there leaves the
    // record describing its old storage.
    buffer->capacity = capacity;
  }
  std::memcpy(buffer->data + buffer->length, data, count);
  buffer->length = needed;
}

// ---------------------------------------------------------------------------------------------------------
// Outputs.

ql_output *ql_new_output_with_buffer(ql_context *ctx, ql_buffer *buffer) {
  if (buffer == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no buffer to write into");
  auto *out = static_cast<ql_output *>(ql_calloc(ctx, 1, sizeof(ql_output)));
  out->buffer = ql_keep_buffer(ctx, buffer);
  return out;
}

namespace {

void writeChecked(ql_context *ctx, ql_output *out, const void *data, size_t count) {
  if (out == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no output to write to");
  // The closed flag is tested here for strings, formatted text and single bytes alike, before the
  // buffer is touched.
  if (out->closed) ql_throw(ctx, QL_ERROR_GENERIC, "cannot write to a closed output");
  appendBytes(ctx, out->buffer, data, count);
}

}  // namespace

void ql_write_string(ql_context *ctx, ql_output *out, const char *text) {
  writeChecked(ctx, out, text, std::strlen(text));
}

void ql_write_printf(ql_context *ctx, ql_output *out, const char *format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) ql_throw(ctx, QL_ERROR_GENERIC, "cannot format output");
  // vsnprintf returns the full length without the terminator, so 255 characters still fit in the
  // 256-byte array, while 256 take the allocated path.
  if (static_cast<size_t>(n) < sizeof small) {
    writeChecked(ctx, out, small, static_cast<size_t>(n));
    return;
  }
  char *large = static_cast<char *>(ql_malloc(ctx, static_cast<size_t>(n) + 1));
  // The first formatting pass used up the argument list, so it has to be started again before the
  // second.
  va_start(args, format);
  std::vsnprintf(large, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  ql_try(ctx) { writeChecked(ctx, out, large, static_cast<size_t>(n)); }
  // Runs whether or not the write threw, so the temporary text is released before the catch passes
  // the exception on.
  ql_always(ctx) { ql_free(ctx, large); }
  ql_catch(ctx) { ql_rethrow(ctx); }
}

void ql_write_byte(ql_context *ctx, ql_output *out, unsigned char byte) { writeChecked(ctx, out, &byte, 1); }

void ql_close_output(ql_context *ctx, ql_output *out) {
  if (out == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no output to close");
  out->closed = 1;
}

void ql_drop_output(ql_context *ctx, ql_output *out) {
  if (out == nullptr) return;
  ql_drop_buffer(ctx, out->buffer);
  ql_free(ctx, out);
}

// ---------------------------------------------------------------------------------------------------------
// Streams.

namespace {

ql_stream *openFile(ql_context *ctx, const char *path, int autodelete) {
  if (path == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no file to open");
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) ql_throw(ctx, QL_ERROR_GENERIC, "cannot open file '%s': %s", path, std::strerror(errno));
  // Volatile because it is assigned inside the try and read in the catch: after a longjmp, a plain
  // local changed since setjmp has an indeterminate value.
  ql_stream *volatile stream = nullptr;
  ql_try(ctx) {
    stream = static_cast<ql_stream *>(ql_calloc(ctx, 1, sizeof(ql_stream)));
    stream->path = ql_strdup(ctx, path);
  }
  ql_catch(ctx) {
    std::fclose(file);
    // The path needs no freeing here, since copying it is the last step that can throw.
    if (stream != nullptr) ql_free(ctx, stream);
    ql_rethrow(ctx);
  }
  stream->refs = 1;
  stream->file = file;
  stream->autodelete = autodelete;
  return stream;
}

}  // namespace

ql_stream *ql_open_file(ql_context *ctx, const char *path) { return openFile(ctx, path, 0); }

ql_stream *ql_open_file_autodelete(ql_context *ctx, const char *path) { return openFile(ctx, path, 1); }

ql_stream *ql_open_buffer(ql_context *ctx, ql_buffer *buffer) {
  if (buffer == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no buffer to read");
  auto *stream = static_cast<ql_stream *>(ql_calloc(ctx, 1, sizeof(ql_stream)));
  stream->refs = 1;
  // The stream shares the buffer instead of copying it, so bytes appended later are seen by later
  // reads.
  stream->buffer = ql_keep_buffer(ctx, buffer);
  return stream;
}

ql_stream *ql_keep_stream(ql_context *, ql_stream *stream) {
  if (stream != nullptr) stream->refs++;
  return stream;
}

void ql_drop_stream(ql_context *ctx, ql_stream *stream) {
  if (stream == nullptr || --stream->refs > 0) return;
  // The file is closed before it is removed, because some systems refuse to delete an open file.
  if (stream->file != nullptr) std::fclose(stream->file);
  if (stream->autodelete && stream->path != nullptr) std::remove(stream->path);
  ql_drop_buffer(ctx, stream->buffer);
  ql_free(ctx, stream->path);
  ql_free(ctx, stream);
}

const char *ql_stream_filename(ql_context *, ql_stream *stream) { return stream != nullptr ? stream->path : nullptr; }

size_t quarlen::readStart(ql_context *ctx, ql_stream *stream, unsigned char *data, size_t count) {
  if (stream == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no stream to read");
  if (stream->buffer != nullptr) {
    size_t n = stream->buffer->length < count ? stream->buffer->length : count;
    // An empty buffer may have a NULL data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(data, stream->buffer->data, n);
    return n;
  }
  if (std::fseek(stream->file, 0, SEEK_SET) != 0)
    ql_throw(ctx, QL_ERROR_GENERIC, "cannot seek in '%s': %s", stream->path, std::strerror(errno));
  size_t n = std::fread(data, 1, count, stream->file);
  if (std::ferror(stream->file)) {
    // The error flag is sticky; without clearing it, a later successful read would be reported as
    // failed too.
    std::clearerr(stream->file);
    ql_throw(ctx, QL_ERROR_GENERIC, "cannot read '%s'", stream->path);
  }
  return n;
}

unsigned char *quarlen::readAll(ql_context *ctx, ql_stream *stream, size_t limit, size_t *size) {
  if (stream == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no stream to read");
  size_t length = 0;
  if (stream->buffer != nullptr) {
    length = stream->buffer->length;
  } else {
    struct stat info;
    // Only a regular file has a size that can be relied on to allocate up front; pipes and devices
    // are turned away here.
    if (fstat(fileno(stream->file), &info) != 0 || !S_ISREG(info.st_mode))
      ql_throw(ctx, QL_ERROR_GENERIC, "'%s' is not a regular file", stream->path);
    // Compared in the widest unsigned type before narrowing, so a huge file cannot wrap to a small
    // size_t where that type is 32 bits.
    if (static_cast<uintmax_t>(info.st_size) > limit)
      ql_throw(ctx, QL_ERROR_GENERIC, "'%s' is larger than %zu bytes", stream->path, limit);
    length = static_cast<size_t>(info.st_size);
  }
  // This is the check that bounds a buffer stream; a file has already passed the same limit above.
  if (length > limit) ql_throw(ctx, QL_ERROR_GENERIC, "document larger than %zu bytes", limit);
  unsigned char *volatile data = static_cast<unsigned char *>(ql_malloc(ctx, length));
  ql_try(ctx) {
    size_t got = readStart(ctx, stream, data, length);
    // A file that shrank after its size was taken ends up here, so the caller does not get a
    // partly filled block. The throw lands in the catch below, which frees the data.
    if (got != length) ql_throw(ctx, QL_ERROR_GENERIC, "short read of '%s'", stream->path ? stream->path : "buffer");
  }
  ql_catch(ctx) {
    ql_free(ctx, data);
    ql_rethrow(ctx);
  }
  *size = length;
  return data;
}
