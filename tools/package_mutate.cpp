// Writes hostile copies of documents for the converting sweep: qz_package_mutate COUNT SEED OUTDIR FILE...
// Each file gets COUNT mutants OUTDIR/<name>.m<i>.<extension> by what it holds (packages, compound files,
// text documents, other files byte by byte); one line per mutant reads
// "<mutant>\t<source>\t<format>\t<what was done>". Empty files are passed over.
// qz_package_mutate --crafted OUTDIR [TEMPLATE...] writes the hostile documents built from scratch, and those
// grown from the first template of each format that can be grown (HWP, HWPX, PPT), one line each as above
// with "crafted" (or the template) as the source.
// qz_package_mutate --hostile KIND N OUT writes a hostile DOCX built from scratch instead: "tables" (N
// nested tables), "word" (one word of N letters), "links" (N nested hyperlinks) or "size" (a run of size N
// half-points).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "mutate/crafted.h"
#include "mutate/mutate.h"

namespace {

// Copies of a template's sections or slides in a grown document.
constexpr size_t kGrownCopies = 200;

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

std::string readAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeAll(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream o(path, std::ios::binary);
  o << bytes;
  if (!o) std::fprintf(stderr, "qz_package_mutate: cannot write %s\n", path.c_str());
  return static_cast<bool>(o);
}

std::string formatOf(const std::filesystem::path &name) {
  std::string e = name.extension().string();
  return e.empty() ? "bytes" : e.substr(1);
}

int crafted(const std::filesystem::path &outDir, int argc, char **argv) {
  int status = 0;
  for (const qz_mutate::CraftedFile &f : qz_mutate::craftedFiles()) {
    std::filesystem::path out = outDir / (std::string("crafted-") + f.name);
    if (!writeAll(out, f.build(f.n))) {
      status = 1;
      continue;
    }
    std::printf("%s\tcrafted\t%s\t%s x%zu\n", out.c_str(), formatOf(f.name).c_str(), f.name, f.n);
  }
  std::set<std::string> grown;
  for (int i = 0; i < argc; i++) {
    std::filesystem::path source = argv[i];
    std::string extension = source.extension().string();
    if (grown.count(extension) != 0) continue;
    for (const qz_mutate::Grown &g : qz_mutate::grow(readAll(argv[i]), extension, kGrownCopies)) {
      std::filesystem::path out = outDir / ("crafted-many-" + g.name + extension);
      if (!writeAll(out, g.bytes)) {
        status = 1;
        continue;
      }
      grown.insert(extension);
      std::printf("%s\t%s\t%s\t%s x%zu\n", out.c_str(), argv[i], formatOf(source).c_str(), g.name.c_str(), kGrownCopies);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--hostile") return hostile(argv[2], argv[3], argv[4]);
  if (argc >= 3 && std::string(argv[1]) == "--crafted") {
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    return crafted(argv[2], argc - 3, argv + 3);
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: qz_package_mutate COUNT SEED OUTDIR FILE... | --crafted OUTDIR [TEMPLATE...] | "
                 "--hostile KIND N OUT\n");
    return 2;
  }
  int count = std::atoi(argv[1]);
  uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  std::filesystem::path outDir = argv[3];
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  int status = 0;
  for (int f = 4; f < argc; f++) {
    std::string bytes = readAll(argv[f]);
    std::filesystem::path source = argv[f];
    // The file's own name goes into the seed, so that files of one folder are not all mutated alike.
    uint64_t fileSeed = seed ^ std::hash<std::string>{}(source.filename().string());
    for (int i = 0; i < count; i++) {
      std::string mutant, what, format;
      if (!qz_mutate::mutateFile(bytes, source.filename().string(), fileSeed, i, &mutant, &what, &format)) break;
      std::filesystem::path out =
          outDir / (source.stem().string() + ".m" + std::to_string(i) + source.extension().string());
      if (!writeAll(out, mutant)) {
        status = 1;
        continue;
      }
      std::printf("%s\t%s\t%s\t%s\n", out.c_str(), argv[f], format.c_str(), what.c_str());
    }
  }
  return status;
}
