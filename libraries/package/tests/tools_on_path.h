// Every program of a name along PATH, in PATH's order: a test that needs one with a module or a feature
// takes the first that has it (a user's own Python may stand before the system's, which holds the modules
// the system's packages installed).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace package_test {

inline std::vector<std::string> programsOnPath(const std::string &name) {
  std::vector<std::string> out;
  const char *path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) out.push_back(candidate);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace package_test
