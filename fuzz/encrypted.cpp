// Encrypted packages: EncryptionInfo parsed, a fixed password checked, the package decrypted and read.
#include "fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".docx");
  // The seeds are encrypted with this password or with the default one, which is always tried first.
  static const std::vector<std::string> kPasswords{"fuzz"};
  if (input.get() != nullptr) QzExercise_encrypted(ctx, input.release(), kPasswords);
  return 0;
}
