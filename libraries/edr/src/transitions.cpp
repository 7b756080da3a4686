// Slide transitions: the three word lists and the "transition" attribute of a section group.
#include <cstring>

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "pal/mem.h"

namespace {

constexpr long kBadArgument = 8;
constexpr long kNoMemory = 1;

// The position in each list is the number callers pass in, so the order is part of the interface:
// type 2 is "blinds". Inserting a word anywhere but at the end would change the meaning of the
// numbers after it.
constexpr const char *kTypes[] = {"none",   "random", "blinds",     "checker", "cover", "dissolve",  "fade", "pull",
                                  "randombars", "strips", "wipe", "zoom",  "split",   "circle", "comb",      "cut",
                                  "diamond", "alphafade", "newsflash", "plus", "push", "wedge", "wheel"};
constexpr const char *kDirections[] = {"any",      "l",         "u",         "r",        "d",          "lu",
                                       "ru",       "ld",        "rd",        "ul",       "ur",         "dl",
                                       "dr",       "out",       "in",        "horz",     "vert",       "noblk",
                                       "toblk",    "cut",       "horzout",   "horzin",   "vertout",    "vertin",
                                       "fast",     "medium",    "slow",      "onespoke", "twospoke",   "threespoke",
                                       "fourspoke", "eightspoke", "thrublk"};
constexpr const char *kSpeeds[] = {"slow", "medium", "fast", "veryfast", "fastest", "veryslow"};
// An entry added or lost by accident stops the build here instead of shifting or shortening the
// accepted range.
static_assert(sizeof kTypes / sizeof kTypes[0] == 23);
static_assert(sizeof kDirections / sizeof kDirections[0] == 33);
static_assert(sizeof kSpeeds / sizeof kSpeeds[0] == 6);

// N comes from the array itself, so the bound follows the list. A negative or too large index
// gives null, which Edr_Section_setTransition turns into kBadArgument.
template <size_t N>
const char *wordOf(const char *const (&list)[N], int32_t index) {
  return index >= 0 && size_t(index) < N ? list[index] : nullptr;
}

void append(char16_t *out, size_t *n, const char *text) {
  while (*text != 0) out[(*n)++] = static_cast<unsigned char>(*text++);
}

}  // namespace

long Edr_Section_setTransition(Edr *document, Edr_Object *section, int32_t type, int32_t direction, int32_t speed) {
  const char *t = wordOf(kTypes, type), *d = wordOf(kDirections, direction), *s = wordOf(kSpeeds, speed);
  if (document == nullptr || section == nullptr || t == nullptr || d == nullptr || s == nullptr) return kBadArgument;
  // "type:<t>; direction:<d>; speed:<s>;"
  size_t room = std::strlen(t) + std::strlen(d) + std::strlen(s) + 32;
  // The fixed pieces take 5 + 12 + 8 + 1 = 26 characters and the terminator one more, so the 32
  // added to the words is enough. Lengthening a piece below means checking that sum again. Type 2,
  // direction 15 and speed 0 give "type:blinds; direction:horz; speed:slow;".
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc(room * sizeof(char16_t)));
  if (text == nullptr) return kNoMemory;
  size_t n = 0;
  append(text, &n, "type:");
  append(text, &n, t);
  append(text, &n, "; direction:");
  append(text, &n, d);
  append(text, &n, "; speed:");
  append(text, &n, s);
  append(text, &n, ";");
  text[n] = 0;
  long err = Edr_Obj_setW3CPropertyString(document, section, u"transition", text);
  Pal_Mem_free(text);
  return err;
}

long Edr_Section_getTransition(Edr *document, int32_t index, char16_t **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  Edr_Object *section = Edr_getSectionGroup(document, index);
  if (section == nullptr) return kBadArgument;
  long err = Edr_Obj_getW3CPropertyString(document, section, u"transition", text);
  // The section handle is given back whether or not the property was read, so the read's error is
  // kept in err until after the release.
  Edr_Obj_releaseHandle(document, section);
  return err;
}
