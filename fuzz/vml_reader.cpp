// The VML reader driven by element events: each input byte chooses an event (an element start of one of
// the reader's tags or an unknown one, an end, character data, a new pending drawing, a drawing emitted,
// a text box handed in), and the NUL-separated text that follows a start gives its attribute pairs. Every
// drawing left pending at the end is emitted too, so that what was read is also drawn.
//
// Input: a script of such events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "fuzz_support.h"
#include "vml/vml_info.h"
#include "xml/ooxml_tags.h"

namespace {

constexpr uint32_t kTags[] = {0x22000000, 0x22000001, 0x22000002, 0x22000003, 0x22000004, 0x22000005, 0x22000006,
                              0x22000007, 0x22000008, 0x22000009, 0x2200000A, 0x2200000B, 0x2200000C, 0x2200000D,
                              0x2200000E, 0x2200000F, 0x22000010, 0x22000011, 0x22000012, 0x1F000001, 0x21000001,
                              0x17000001};
constexpr size_t kTagCount = sizeof(kTags) / sizeof(kTags[0]);

enum Op : uint8_t { kEnd = 0, kText = 1, kStartObject = 2, kEmit = 3, kTextbox = 4, kOps = 5 };

// The text up to the next 0xFF byte, split at NULs.
std::vector<std::string> readStrings(const uint8_t *data, size_t size, size_t *at) {
  std::vector<std::string> out(1);
  while (*at < size && data[*at] != 0xFF) {
    if (data[*at] == 0)
      out.emplace_back();
    else
      out.back() += char(data[*at]);
    ++*at;
  }
  if (*at < size) ++*at;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  char office[] = "o";
  char rel[] = "r";
  char *prefixes[Ooxml_NamespaceCount] = {};
  prefixes[Ooxml_Ns_VmlOffice] = office;
  prefixes[Ooxml_Ns_Relationships] = rel;
  Vml_Info *reader = nullptr;
  if (Vml_Info_create(ctx, doc, prefixes, &reader) == 0) {
    size_t at = 0;
    while (at < size) {
      const uint8_t op = data[at++];
      if (op < kOps) {
        switch (op) {
          case kEnd:
            Vml_endElement(reader);
            break;
          case kText: {
            std::vector<std::string> text = readStrings(data, size, &at);
            Vml_characterData(reader, text[0].c_str(), int32_t(text[0].size()));
            break;
          }
          case kStartObject:
            Vml_startObject(reader);
            break;
          case kEmit:
            Vml_emitShape(reader, root, nullptr, nullptr, nullptr);
            break;
          case kTextbox: {
            Edr_Object *box = nullptr;
            if (Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, 0, &box) == 0) {
              Edr_Primitive_text(doc, box, Edr_InsertPosition_LastChild, nullptr, u"Text", 4);
              Vml_setTextboxHandle(reader, box);
              Edr_Obj_releaseHandle(doc, box);
            }
            break;
          }
        }
        continue;
      }
      std::vector<std::string> strings = readStrings(data, size, &at);
      std::vector<const char *> atts;
      for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        atts.push_back(strings[i].c_str());
        atts.push_back(strings[i + 1].c_str());
      }
      atts.push_back(nullptr);
      Vml_startElement(reader, kTags[(op - kOps) % kTagCount], "", atts.data());
    }
    while (reader->pending.count > 0)
      if (Vml_emitShape(reader, root, nullptr, nullptr, nullptr) != 0) break;
    Vml_Info_destroy(reader);
  }
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
