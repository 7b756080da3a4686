// The members of a corpus package whose names match, each read whole, for the corpus tests of the VML
// records and reader.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "fs/file.h"
#include "package/zip.h"
#include "testsupport/testsupport.h"

namespace vml_test {

// Calls f(name, bytes) for each member of the open package file whose name matches.
template <typename F>
void forZipMembers(WenaxContext *ctx, File *file, const std::regex &names, F &&f) {
  Zip_File *zip = nullptr;
  if (file == nullptr || Zip_File_open(ctx, file, &zip) != 0) return;
  std::vector<std::u16string> found;
  const Zip_Entry *entry = nullptr;
  while (Zip_File_readDir(zip, &entry) == 0 && entry != nullptr)
    if (std::regex_match(qz_test::utf8(entry->name), names)) found.push_back(entry->name);
  for (const std::u16string &name : found) {
    Zip_Zipped_File *member = nullptr;
    if (Zip_Zipped_File_open(zip, name.c_str(), &member) != 0) continue;
    std::string data;
    char buffer[65536];
    size_t got = 0;
    while (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) == 0 && got != 0) data.append(buffer, got);
    Zip_Zipped_File_close(member);
    f(qz_test::utf8(name.c_str()), data);
  }
  Zip_File_close(zip);
}

}  // namespace vml_test
