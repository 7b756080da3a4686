// The text-level steps of writing a WordprocessingML target package: which kind of part a main-part
// relationship names, the main part's content type per file type and the track-revisions patch of the
// settings part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Kinds of the main part's relationships, in the order the save dispatches on them.
enum class Export_RelKind : int32_t {
  Comments = 0,
  Numbering = 1,
  Header = 2,
  Footer = 3,
  Endnotes = 4,
  Footnotes = 5,
  Settings = 6,
  CustomXml = 7,
  Other = 8,
};

// File types of word-processing documents (the document's MIME code).
constexpr int32_t Export_FileType_Odt = 46;
constexpr int32_t Export_FileType_Docx = 47;
constexpr int32_t Export_FileType_Docm = 48;
constexpr int32_t Export_FileType_Dotx = 49;
constexpr int32_t Export_FileType_Dotm = 50;

constexpr const char *Export_RelType_Comments =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr const char *Export_RelType_Numbering =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char *Export_RelType_OfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// The kind of a relationship type, compared without regard to letter case; Other for null.
Export_RelKind getRelType(const char *relationshipType);

// The main part's content type for a file type; null for an OpenDocument text, which this package writer
// does not write.
const char *mainContentType(int32_t fileType);

// The settings part's text with its track-revisions setting replaced by the document's: the first
// "<w:trackRevisions" element is removed, and the current setting goes just before the first
// "</w:settings>", which then ends the text. A text without "</w:settings>" is kept as it is, so that a
// setting the save cannot place does not cost the part. The result is a new Pal_Mem buffer of *outLength
// bytes (not terminated; null for an empty result); 1 when memory runs out.
long patchSettingsText(std::string_view source, bool trackRevisions, char **out, size_t *outLength);

struct Opc;

// Writes the target's settings part from the source's part of the same name with the track-revisions
// setting given, and registers its content type. A source part that reads short gives
// WordExport_Err_ShortRead; package errors pass through.
long writeSettingsPart(Opc *source, Opc *target, const char16_t *partName, bool trackRevisions);
