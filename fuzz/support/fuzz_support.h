// Shared by the fuzz targets: the engine made once for the process, and the input opened as a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exercise/exercise.h"

namespace qz_fuzz {

// The input as an open file with a private URL, closed and unregistered with the object.
class InputFile {
 public:
  InputFile(WenaxContext *ctx, const uint8_t *data, size_t size, const char *extension = ".bin") : ctx_(ctx) {
    if (ctx_ != nullptr) QzExercise_openBytes(ctx_, data, size, extension, &file_, &url_);
  }
  ~InputFile() { QzExercise_closeBytes(ctx_, file_, url_); }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  File *get() const { return file_; }
  const Url *url() const { return url_; }
  // Hands the file over to a callee that closes it; the URL stays registered until this object goes.
  File *release() {
    File *f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  WenaxContext *ctx_;
  File *file_ = nullptr;
  Url *url_ = nullptr;
};

}  // namespace qz_fuzz
