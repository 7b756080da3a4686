// Fuzzes the text-mode HTML writer: the bytes are a list of text events, each a code byte and a
// NUL-terminated text, written into a host buffer as a text-mode load would, then the table is closed and
// the HTML opened by the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qzdochandler_internal.h"
#include "quarlen/quarlen.h"

namespace {

// Keeps one input's output small: every event is at most the input's length plus a column run.
constexpr size_t kMostEvents = 4096;

void run(ql_context *ctx, const uint8_t *data, size_t size, qz_text_state *state) {
  ql_buffer *volatile buffer = ql_new_buffer(ctx, 1024);
  ql_output *volatile out = nullptr;
  ql_try(ctx) {
    out = ql_new_output_with_buffer(ctx, buffer);
    size_t i = 0;
    for (size_t n = 0; i < size && n < kMostEvents; ++n) {
      int32_t event = static_cast<int32_t>(data[i++] % 16);
      const void *nul = std::memchr(data + i, 0, size - i);
      size_t length = nul != nullptr ? static_cast<const uint8_t *>(nul) - (data + i) : size - i;
      std::string text(reinterpret_cast<const char *>(data + i), length);
      i += length + 1;
      qz_text_event(ctx, out, state, event, text.c_str());
    }
    qz_text_end_table(ctx, out, state);
    ql_close_output(ctx, out);
    ql_drop_document(ctx, ql_open_document_with_buffer(ctx, ".htm", buffer));
  }
  ql_always(ctx) {
    ql_drop_output(ctx, out);
    ql_drop_buffer(ctx, buffer);
  }
  ql_catch(ctx) { ql_ignore_error(ctx); }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ql_context *ctx = ql_new_context();
  if (ctx == nullptr) return 0;
  qz_text_state state = {nullptr, -1, 0, 0};
  run(ctx, data, size, &state);
  ql_free(ctx, state.cellLabel);
  ql_drop_context(ctx);
  return 0;
}
