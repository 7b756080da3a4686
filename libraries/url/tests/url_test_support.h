// Small helpers shared by the URL tests: owning handles and string takers.
#pragma once

#include "url/url.h"

#include "pal/mem.h"

#include <cstdio>
#include <memory>
#include <string>

namespace url_test {

struct UrlDeleter {
  void operator()(Url *url) const { Url_destroy(url); }
};
using UrlPtr = std::unique_ptr<Url, UrlDeleter>;

inline UrlPtr make(const char16_t *text) { return UrlPtr(Url_create(text)); }

// Takes a new string and frees it; "(null)" stands for NULL.
inline std::u16string take(char16_t *s) {
  std::u16string out = s != nullptr ? std::u16string(s) : u"(null)";
  Pal_Mem_free(s);
  return out;
}

inline std::string take(char *s) {
  std::string out = s != nullptr ? std::string(s) : "(null)";
  Pal_Mem_free(s);
  return out;
}

inline std::u16string text(const Url *url, Url_SegmentMask mask = Url_Segment_All) {
  return take(Url_toString(url, mask));
}

inline std::u16string orNull(const char16_t *s) { return s != nullptr ? std::u16string(s) : u"(null)"; }

// Readable form of UTF-16 for failure messages.
inline std::string show(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// A counted archive-access object.
struct CountedArchive {
  Url_ArchiveInfo info;
  int references;
};

inline void addReference(Url_ArchiveInfo *object) { ++reinterpret_cast<CountedArchive *>(object)->references; }
inline void dropReference(Url_ArchiveInfo *object) { --reinterpret_cast<CountedArchive *>(object)->references; }
inline CountedArchive newArchive(uint32_t slot) { return CountedArchive{{addReference, dropReference, slot}, 0}; }

}  // namespace url_test
