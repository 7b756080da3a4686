// Fuzzes the stand-in host's PDF documents: the bytes are opened as a PDF, then every page with its links, the
// outline, the page labels and the metadata are read, as a host does after a conversion.
#include <cstddef>
#include <cstdint>

#include "quarlen/quarlen.h"

namespace {

void walk(ql_context *ctx, ql_document *doc) {
  ql_authenticate_password(ctx, doc, "");
  int pages = ql_count_pages(ctx, doc);
  for (int i = 0; i < pages && i < 64; i++) {
    ql_page *page = ql_load_page(ctx, doc, i);
    for (ql_link *link = ql_page_links(ctx, page); link != nullptr; link = link->next)
      ql_resolve_link_dest(ctx, doc, link->uri);
    ql_drop_page(ctx, page);
    char label[64];
    ql_page_label(ctx, doc, i, label, sizeof label);
  }
  ql_drop_outline(ctx, ql_load_outline(ctx, doc));
  char value[128];
  ql_lookup_metadata(ctx, doc, "format", value, sizeof value);
  ql_lookup_metadata(ctx, doc, "info:Title", value, sizeof value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ql_context *ctx = ql_new_context();
  if (ctx == nullptr) return 0;
  ql_buffer *volatile buffer = nullptr;
  ql_document *volatile doc = nullptr;
  ql_try(ctx) {
    buffer = ql_new_buffer(ctx, size);
    ql_output *out = ql_new_output_with_buffer(ctx, buffer);
    for (size_t i = 0; i < size; i++) ql_write_byte(ctx, out, data[i]);
    ql_drop_output(ctx, out);
    doc = ql_open_document_with_buffer(ctx, ".pdf", buffer);
    walk(ctx, doc);
  }
  ql_always(ctx) {
    ql_drop_document(ctx, doc);
    ql_drop_buffer(ctx, buffer);
  }
  ql_catch(ctx) { ql_ignore_error(ctx); }
  ql_drop_context(ctx);
  return 0;
}
