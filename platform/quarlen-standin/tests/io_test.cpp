// Buffers and the outputs that write into them; streams over files and buffers, with the file deleted on the
// last drop when asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quarlen/quarlen.h"

namespace {

// Checks buffers, outputs and streams, above all who keeps what alive. Outputs are written, closed
// and dropped before the buffer behind them is read back through contents. The stream tests make
// real files under names from tempPath and watch whether dropping the stream leaves or deletes
// them.
class Io : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ql_new_context();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override { ql_drop_context(ctx_); }

  // Only builds a name, with the process id against clashes between runs; creating and removing
  // the file is left to the test.
  std::string tempPath(const char *name) {
    return (std::filesystem::temp_directory_path() / (std::string("quarlen-io-") + std::to_string(getpid()) + "-" + name))
        .string();
  }
  std::string contents(ql_buffer *buffer) {
    const unsigned char *data = nullptr;
    // The storage call lends a pointer into the buffer and returns the length, so the bytes are
    // copied by length and need no terminator.
    size_t n = ql_buffer_storage(ctx_, buffer, &data);
    return std::string(reinterpret_cast<const char *>(data), n);
  }
  ql_context *ctx_ = nullptr;
};

TEST_F(Io, AnOutputWritesIntoItsBufferUntilItIsClosed) {
  // Starting from 4 bytes, the buffer has to grow to the 1018 that the test writes.
  ql_buffer *buffer = ql_new_buffer(ctx_, 4);
  ql_output *out = ql_new_output_with_buffer(ctx_, buffer);
  ql_write_string(ctx_, out, "<html>");
  ql_write_printf(ctx_, out, "<p>%d-%s</p>", 42, "x");
  ql_write_byte(ctx_, out, '!');
  std::string large(1000, 'y');
  ql_write_printf(ctx_, out, "%s", large.c_str());  // past the formatter's own room
  ql_close_output(ctx_, out);
  volatile int code = 0;
  // A write after the close must throw, and "late" must not appear in the buffer compared below.
  ql_try(ctx_) { ql_write_string(ctx_, out, "late"); }
  ql_catch(ctx_) { code = ql_caught(ctx_); }
  EXPECT_EQ(code, QL_ERROR_GENERIC);
  // Closing does not release the output, so it still needs its drop; the buffer outlives it on the
  // test's own reference.
  ql_drop_output(ctx_, out);
  EXPECT_EQ(contents(buffer), "<html><p>42-x</p>!" + large);
  ql_drop_buffer(ctx_, buffer);
}

TEST_F(Io, AFileStreamNamesItsFileAndABufferStreamNone) {
  std::string path = tempPath("named.txt");
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened.
  std::ofstream(path) << "bytes";
  ql_stream *file = ql_open_file(ctx_, path.c_str());
  EXPECT_STREQ(ql_stream_filename(ctx_, file), path.c_str());
  ql_drop_stream(ctx_, file);
  EXPECT_TRUE(std::filesystem::exists(path)) << "a plain stream leaves its file";
  std::filesystem::remove(path);

  ql_buffer *buffer = ql_new_buffer(ctx_, 0);
  ql_stream *memory = ql_open_buffer(ctx_, buffer);
  ql_drop_buffer(ctx_, buffer);  // the stream keeps its own reference
  EXPECT_EQ(ql_stream_filename(ctx_, memory), nullptr);
  ql_drop_stream(ctx_, memory);
}

TEST_F(Io, AnAutodeleteStreamDeletesItsFileOnTheLastDrop) {
  std::string path = tempPath("autodelete.pdf");
  std::ofstream(path) << "bytes";
  ql_stream *stream = ql_open_file_autodelete(ctx_, path.c_str());
  // With two references the first drop must leave the file in place and the second must delete it.
  ql_keep_stream(ctx_, stream);
  ql_drop_stream(ctx_, stream);
  EXPECT_TRUE(std::filesystem::exists(path));
  ql_drop_stream(ctx_, stream);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Io, AMissingFileThrowsWithItsName) {
  std::string path = tempPath("absent");
  std::string message;
  ql_try(ctx_) { ql_open_file(ctx_, path.c_str()); }
  ql_catch(ctx_) { message = ql_caught_message(ctx_); }
  // Compares the beginning alone, since further text may follow the name.
  EXPECT_EQ(message.rfind("cannot open file '" + path + "'", 0), 0u) << message;
}

}  // namespace
