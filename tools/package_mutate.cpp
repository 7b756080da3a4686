// Writes hostile copies of package documents for the converting sweep: qz_package_mutate COUNT SEED OUTDIR
// FILE... Each file that is a ZIP of XML parts gets COUNT mutants OUTDIR/<name>.m<i>.<extension>; one line
// per mutant reads "<mutant>\t<source>\t<what was done>". Files that are no package are passed over.
// qz_package_mutate --hostile KIND N OUT writes a hostile DOCX built from scratch instead: "tables" (N
// nested tables), "word" (one word of N letters), "links" (N nested hyperlinks) or "size" (a run of size N
// half-points).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mutate/mutate.h"

namespace {

int hostile(const std::string &kind, const char *number, const char *path) {
  long long n = std::atoll(number);
  std::string body;
  if (kind == "tables") body = qz_mutate::nestedTablesBody(static_cast<int>(n));
  else if (kind == "word") body = qz_mutate::longWordBody(static_cast<size_t>(n));
  else if (kind == "links") body = qz_mutate::nestedLinksBody(static_cast<int>(n));
  else if (kind == "size") body = qz_mutate::runPropertiesBody("<w:sz w:val=\"" + std::string(number) + "\"/>", "Sized");
  else return 2;
  std::ofstream out(path, std::ios::binary);
  out << qz_mutate::docx(body);
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--hostile") return hostile(argv[2], argv[3], argv[4]);
  if (argc < 5) {
    std::fprintf(stderr, "usage: qz_package_mutate COUNT SEED OUTDIR FILE...\n");
    return 2;
  }
  int count = std::atoi(argv[1]);
  uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  std::filesystem::path outDir = argv[3];
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  int status = 0;
  for (int f = 4; f < argc; f++) {
    std::ifstream in(argv[f], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::path source = argv[f];
    // The file's own name goes into the seed, so that files of one folder are not all mutated alike.
    uint64_t fileSeed = seed ^ std::hash<std::string>{}(source.filename().string());
    for (int i = 0; i < count; i++) {
      std::string mutant, what;
      if (!qz_mutate::mutatePackage(bytes, fileSeed, i, &mutant, &what)) break;
      std::filesystem::path out =
          outDir / (source.stem().string() + ".m" + std::to_string(i) + source.extension().string());
      std::ofstream o(out, std::ios::binary);
      o << mutant;
      if (!o) {
        std::fprintf(stderr, "qz_package_mutate: cannot write %s\n", out.c_str());
        status = 1;
        continue;
      }
      std::printf("%s\t%s\t%s\n", out.c_str(), argv[f], what.c_str());
    }
  }
  return status;
}
