// The replay driver of the fuzz targets outside a libFuzzer build: `fuzz_replay TARGET INPUT...` feeds every
// file named after the target, and every file below every directory named there, once to that target, in
// path order. It fails when the target is unknown or there is nothing to feed; a fault in the target shows
// as the sanitizer's report or a crash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay_targets.h"

namespace {

bool feed(const ReplayTarget &target, const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A block of exactly the input's size, as libFuzzer hands it, so that a read past its end is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  target.testOneInput(block.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const ReplayTarget *target = nullptr;
  if (argc > 1) {
    for (const ReplayTarget &t : replayTargets())
      if (std::string_view(t.name) == argv[1]) target = &t;
  }
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s TARGET SEED-FILE-OR-DIRECTORY...: %s\n", argv[0],
                 argc > 1 ? "no such target" : "no target named");
    return 2;
  }
  // The target sees its own name as the program's, as it would in a build of its own.
  --argc;
  ++argv;
  if (target->initialise != nullptr) target->initialise(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg, ec)) {
      for (auto it = std::filesystem::recursive_directory_iterator(arg, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) inputs.push_back(it->path());
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: fuzz_replay %s SEED-FILE-OR-DIRECTORY...: no input found\n", target->name);
    return 2;
  }
  for (const std::filesystem::path &path : inputs) {
    if (!feed(*target, path)) return 1;
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
