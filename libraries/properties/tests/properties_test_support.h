// Shared helpers of the properties tests: a private working directory and UTF-16 files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/utf8.h"

namespace props_test {

// Sets read and write their file in the current directory, so every test runs in a new directory of its own.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzprops.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path &dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

enum class Order { kLittle, kBig };

// The text as UTF-16 bytes in the given order, with or without a byte-order mark.
inline std::string utf16Bytes(const std::u16string &text, Order order, bool bom) {
  std::string out;
  auto put = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (order == Order::kBig) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  };
  if (bom) put(0xFEFF);
  for (char16_t u : text) put(u);
  return out;
}

inline void writeFile(const std::string &name, const std::string &bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string &name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string utf8(const char16_t *s) {
  if (s == nullptr) return "<none>";
  char *p = Ustring_unicodeToUtf8(s);
  std::string out = p != nullptr ? p : "<no memory>";
  Pal_Mem_free(p);
  return out;
}

// The sections and keys of a set in the order they were made: "[a]k=v,j=w;[b]...", "<none>" for no value.
inline std::string dump(const Pal_Properties *set) {
  std::string out;
  std::vector<const Pal_PropertiesEntry *> sections;
  Pal_PropertiesEntry *s = nullptr;
  while (properties_map_get_next(set->sections, s, &s) == 0 && s != nullptr) sections.insert(sections.begin(), s);
  for (const Pal_PropertiesEntry *section : sections) {
    if (!out.empty()) out += ";";
    out += "[" + std::string(static_cast<const char *>(section->name)) + "]";
    std::vector<const Pal_PropertiesEntry *> keys;
    auto *map = static_cast<properties_map *>(section->value);
    Pal_PropertiesEntry *k = nullptr;
    while (properties_map_get_next(map, k, &k) == 0 && k != nullptr) keys.insert(keys.begin(), k);
    bool first = true;
    for (const Pal_PropertiesEntry *key : keys) {
      if (!first) out += ",";
      first = false;
      out += static_cast<const char *>(key->name);
      out += "=" + utf8(static_cast<const char16_t *>(key->value));
    }
  }
  return out;
}

// The entry of key in section "default" of the set, or NULL.
inline Pal_PropertiesEntry *defaultEntry(Pal_Properties *set, const char *key) {
  Pal_PropertiesEntry *section = nullptr;
  properties_map_find(set->sections, "default", kPropertiesKey8Bit, &section);
  if (section == nullptr) return nullptr;
  Pal_PropertiesEntry *entry = nullptr;
  properties_map_find(static_cast<properties_map *>(section->value), key, kPropertiesKey8Bit, &entry);
  return entry;
}

inline Pal_PropertiesEntry *defaultSection(Pal_Properties *set) {
  Pal_PropertiesEntry *section = nullptr;
  properties_map_find(set->sections, "default", kPropertiesKey8Bit, &section);
  return section;
}

}  // namespace props_test
