// Lists and numbering of a DOC file as the property modifiers reach them: the Word 6 and 95 autonumber
// descriptor of a paragraph.
#pragma once

#include <cstdint>

struct wordDocInfo;
struct ANLD;

// The operand bytes of an autonumber descriptor: 84 in a Word 97 file, 52 in a Word 6 file.
constexpr uint32_t MSWord_AnldBytes97 = 84;
constexpr uint32_t MSWord_AnldBytes6 = 52;

// Reads an ANLD from a modifier's operand of at least the file generation's MSWord_AnldBytes; always 0.
long readAnld(const uint8_t *bytes, ANLD *anld, wordDocInfo *info);

struct ANLV;

// Restarts the numbering of every list of the document; 0 or the list tables' error.
long resetListNumbering(wordDocInfo *info);
// Turns a Word 6 section's outline numbering (nine levels, whether headings restart, and the 64 bytes of
// level texts) into the levels of the document's outline list; 0 or the list tables' error.
long convertOlstToOutlineLevel(const ANLV *levels, uint8_t fRestartHdn, const uint8_t *texts, wordDocInfo *info);
