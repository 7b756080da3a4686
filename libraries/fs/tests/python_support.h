// Runs a short Python script over files of a test, so that what the engine writes or reads can be held
// against Python's own MIME modules.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace fs_test {

inline bool havePython() {
  static const bool present = std::system("python3 -c pass >/dev/null 2>&1") == 0;
  return present;
}

// The script's standard output, or nothing when it failed.
inline std::optional<std::string> runPython(const std::string &dir, const std::string &script,
                                            const std::string &args = "") {
  std::string scriptPath = dir + "/check.py";
  {
    std::ofstream f(scriptPath, std::ios::binary | std::ios::trunc);
    f << script;
  }
  std::string command = "python3 '" + scriptPath + "' " + args + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << "python failed: " << out;
    return std::nullopt;
  }
  return out;
}

inline std::string randomBytes(std::mt19937 &rng, size_t n) {
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

}  // namespace fs_test
