// The HWP fuzz targets' compound file: the input written as one stream of a new compound file, which is then
// opened for reading, handed over, closed and removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "url/url.h"

struct WenaxContext;

// Writes data as the stream of the storage (the root when storage is null) into a compound file at path.
inline bool hwpWriteCompound(WenaxContext *ctx, const std::string &path, const char16_t *storage,
                             const char16_t *stream, const uint8_t *data, size_t size) {
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0) return false;
  Ole_docFile *doc = nullptr;
  long err = Ole_docFile_create(url, &doc, ctx);
  Url_destroy(url);
  if (err != 0) return false;
  int32_t parent = 0;
  Ole_stream *s = nullptr;
  if (storage != nullptr) err = Ole_entry_createDirectory(doc, 0, storage, nullptr, &parent);
  if (err == 0) err = Ole_stream_createByName(doc, &s, parent, stream);
  if (err == 0 && size != 0) err = Ole_stream_writeGeneric(s, data, static_cast<uint32_t>(size));
  Ole_stream_close(&s);
  if (err == 0) err = Ole_docFile_sync(doc);
  Ole_docFile_close(&doc);
  return err == 0;
}

// Writes the compound file, calls use(document) with it open for reading, and removes it.
template <typename Use>
void hwpWithCompound(WenaxContext *ctx, const std::string &path, const char16_t *storage, const char16_t *stream,
                     const uint8_t *data, size_t size, Use use) {
  if (ctx == nullptr || !hwpWriteCompound(ctx, path, storage, stream, data, size)) return;
  Url *url = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  if (Url_fromFilename(path.c_str(), &url, 0) == 0 && File_open(url, File_Flag_Read, &file, &granted, ctx) == 0) {
    Ole_docFile *doc = nullptr;
    if (Ole_docFile_openByFileHandle(file, &doc) == 0) use(doc);
    Ole_docFile_close(&doc);
    File_close(file);
  }
  Url_destroy(url);
  std::remove(path.c_str());
}
