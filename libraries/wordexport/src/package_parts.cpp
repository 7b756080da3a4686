// Relationship kinds, main content types, added part names and the settings patch of a WordprocessingML save.
#include "package_parts.h"

#include "package/opc.h"
#include "pal/mem.h"
#include "wordexport/errors.h"

#include <strings.h>
#include <cstring>

namespace {

// Maps relationship types and file types to the values a save works with, and rewrites the
// settings part. writeSettingsPart reads the source part whole, passes the text through
// patchSettingsText, then writes the result and registers its content type. The patch cuts the
// text with string views, and copyOut makes the single allocation at the end. Functions returning
// long give 0 for success, 16 for a null argument and 1 when memory runs out.
constexpr std::string_view kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

struct RelKindName {
  const char *name;
  Export_RelKind kind;
};
constexpr RelKindName kRelKinds[] = {
    {"comments", Export_RelKind::Comments}, {"numbering", Export_RelKind::Numbering},
    {"header", Export_RelKind::Header},     {"footer", Export_RelKind::Footer},
    {"endnotes", Export_RelKind::Endnotes}, {"footnotes", Export_RelKind::Footnotes},
    {"settings", Export_RelKind::Settings}, {"customXml", Export_RelKind::CustomXml},
};

// Left without its ">" so that it matches the element with or without attributes.
constexpr std::string_view kTrackOpen = "<w:trackRevisions";
constexpr std::string_view kSettingsEnd = "</w:settings>";
// Carries the closing tag too, because the copy stops just before the source's own one.
constexpr std::string_view kTrackOn = "<w:trackRevisions w:val=\"true\"/></w:settings>";
constexpr std::string_view kTrackOff = "<w:trackRevisions w:val=\"false\"/></w:settings>";

// Joins three pieces into one new buffer the caller frees. The outputs are cleared first, so a
// failed allocation leaves null and 0; an empty join is a success with the same values.
long copyOut(std::string_view a, std::string_view b, std::string_view c, char **out, size_t *outLength) {
  const size_t length = a.size() + b.size() + c.size();
  *out = nullptr;
  *outLength = 0;
  if (length == 0) return 0;
  auto *buffer = static_cast<char *>(Pal_Mem_malloc(length));
  if (buffer == nullptr) return 1;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!a.empty()) memcpy(buffer, a.data(), a.size());
  if (!b.empty()) memcpy(buffer + a.size(), b.data(), b.size());
  if (!c.empty()) memcpy(buffer + a.size() + b.size(), c.data(), c.size());
  *out = buffer;
  *outLength = length;
  return 0;
}

}  // namespace

Export_RelKind getRelType(const char *relationshipType) {
  if (relationshipType == nullptr) return Export_RelKind::Other;
  const size_t length = strlen(relationshipType);
  // The "<=" also turns away the bare base, which has no kind after it.
  if (length <= kRelBase.size() || strncasecmp(relationshipType, kRelBase.data(), kRelBase.size()) != 0) {
    return Export_RelKind::Other;
  }
  const char *tail = relationshipType + kRelBase.size();
  for (const RelKindName &k : kRelKinds) {
    // The whole tail must match: "Header" gives Header, "header2" falls through to Other.
    if (strcasecmp(tail, k.name) == 0) return k.kind;
  }
  return Export_RelKind::Other;
}

const char *mainContentType(int32_t fileType) {
  switch (fileType) {
    case Export_FileType_Odt:
      return nullptr;
    case Export_FileType_Docm:
      return "application/vnd.ms-word.document.macroEnabled.main+xml";
    case Export_FileType_Dotx:
      return "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
    case Export_FileType_Dotm:
      return "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";
    // Takes Docx and any code not listed above.
    default:
      return "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  }
}

// Example: "<w:settings><w:trackRevisions/><w:zoom/></w:settings>" splits into "<w:settings>" and
// "<w:zoom/></w:settings>"; with tracking on, the result is
// "<w:settings><w:zoom/><w:trackRevisions w:val="true"/></w:settings>".
long patchSettingsText(std::string_view source, bool trackRevisions, char **out, size_t *outLength) {
  if (out == nullptr || outLength == nullptr) return 16;
  std::string_view before = source;
  std::string_view after;
  // The old setting, up to the first ">" after its name; without one it stays.
  const size_t open = source.find(kTrackOpen);
  if (open != std::string_view::npos && open + kTrackOpen.size() < source.size()) {
    const size_t close = source.find('>', open + kTrackOpen.size());
    if (close != std::string_view::npos) {
      before = source.substr(0, open);
      after = source.substr(close + 1);
    }
  }
  // The closing tag is looked for in the text as shortened.
  size_t end = before.find(kSettingsEnd);
  // Holds when no old setting was cut out, or when it stood behind the closing tag; "after" is
  // then dropped.
  if (end != std::string_view::npos) {
    return copyOut(before.substr(0, end), trackRevisions ? kTrackOn : kTrackOff, {}, out, outLength);
  }
  end = after.find(kSettingsEnd);
  if (end != std::string_view::npos) {
    return copyOut(before, after.substr(0, end), trackRevisions ? kTrackOn : kTrackOff, out, outLength);
  }
  // No closing tag: the part is written as it came.
  return copyOut(source, {}, {}, out, outLength);
}

namespace {

constexpr const char16_t *kSettingsContentType =
    u"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

// Closes the part on an early return. A caller that needs the result of closing calls close(),
// since the destructor drops it.
struct PartCloser {
  Opc_Part *part = nullptr;
  ~PartCloser() {
    if (part != nullptr) Opc_Part_close(part);
  }
  long close() {
    Opc_Part *p = part;
    // Cleared before the call so that the destructor does not close the part a second time.
    part = nullptr;
    return p != nullptr ? Opc_Part_close(p) : 0;
  }
};

struct HeapBuffer {
  char *data = nullptr;
  ~HeapBuffer() { Pal_Mem_free(data); }
};

}  // namespace

long writeSettingsPart(Opc *source, Opc *target, const char16_t *partName, bool trackRevisions) {
  if (source == nullptr || target == nullptr || partName == nullptr) return 16;
  PartCloser in;
  long err = Opc_Part_open(source, partName, &in.part);
  if (err != 0) return err;
  PartCloser out;
  err = Opc_Part_create(target, partName, &out.part);
  if (err != 0) return err;

  const size_t size = Opc_Part_getSize(in.part);
  HeapBuffer text;
  if (size > 0) {
    text.data = static_cast<char *>(Pal_Mem_malloc(size));
    if (text.data == nullptr) return 1;
    size_t done = 0;
    // A read may deliver less than asked for: a part of 100 bytes can arrive as 60 and 40. A count
    // of zero is an error, as the loop would otherwise never end.
    while (done < size) {
      size_t count = 0;
      err = Opc_Part_read(in.part, text.data + done, size - done, &count);
      if (err != 0) return err;
      if (count == 0) return WordExport_Err_ShortRead;
      done += count;
    }
  }

  HeapBuffer patched;
  size_t patchedLength = 0;
  // An empty source part still gives a target part and a content type, but no text.
  if (size > 0) {
    err = patchSettingsText(std::string_view(text.data, size), trackRevisions, &patched.data, &patchedLength);
    if (err != 0) return err;
    err = Opc_Part_write(out.part, patched.data, patchedLength);
    if (err != 0) return err;
  }
  err = Opc_addContentType(target, Opc_ContentType_Override, kSettingsContentType, partName);
  if (err != 0) return err;
  // Closed by hand because closing can fail too. The source is closed even then, and the target's
  // error is the one returned first.
  err = out.close();
  long closeIn = in.close();
  return err != 0 ? err : closeIn;
}
