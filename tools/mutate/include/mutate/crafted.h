// Hostile documents of every format built from scratch (many sheets, rows, slides, masters, styles; deep
// groups, lists, tables, sections; huge sizes and spans), and documents grown from a template of the corpus
// where a format is too rich to build from nothing (HWP, HWPX and PPT: many sections and slides).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qz_mutate {

// One crafted document: its file name (which says its format and what is pushed), how it is built, and the
// size the sweep builds it at (the count of sheets, rows, levels...).
struct CraftedFile {
  const char *name;
  std::string (*build)(size_t n);
  size_t n;
};
const std::vector<CraftedFile> &craftedFiles();

// Package builders the crafted documents share: an XLSX of the given sheets' XML (each the inside of
// <sheetData>, with optional extra worksheet content after it), a PPTX of slides' shape trees over the given
// number of masters, an ODT of a body's XML with automatic styles, an XLS of BIFF records.
struct XlsxSheet {
  std::string data;   // the rows
  std::string after;  // what follows sheetData (mergeCells...)
  std::string before; // what precedes it (cols...)
};
std::string xlsx(const std::vector<XlsxSheet> &sheets, std::string_view stylesXml = {});
std::string pptx(const std::vector<std::string> &slideTrees, size_t masters = 1, std::string_view slideSize = {});
std::string odt(std::string_view bodyXml, std::string_view automaticStyles = {});
// A BIFF8 workbook of the given sheets' cell records, in a compound file; globalsExtra goes after the
// default fonts and formats of the globals.
std::string xls(const std::vector<std::string> &sheetRecords, std::string_view globalsExtra = {});
std::string biffRecord(uint32_t type, std::string_view body);

// A document grown from a template of the corpus (an HWP, HWPX or PPT file): its sections or slides copied
// many times, each copy numbered. The copies the template's format takes, with the name part each is
// known by ("sections", "slides"); empty when the template is no file this can grow.
struct Grown {
  std::string name;
  std::string bytes;
};
std::vector<Grown> grow(std::string_view file, std::string_view extension, size_t copies);

}  // namespace qz_mutate
