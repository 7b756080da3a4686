// The plain-text importer: a file read in blocks of 4,096 bytes, decoded once the first block chose the
// encoding, turned into a document of monospaced text on pages of a fixed size with a link for every web
// address; loaded page on demand, the first pass only finds where each page begins and builds the first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/uconv.h"

struct WenaxContext;
struct File;
struct Edr;
struct Edr_Object;
struct Wenax_AgentLoadData;

// Error codes besides those of the file, the decoder and the document model.
constexpr long Txt_Err_NoMemory = 1;
constexpr long Txt_Err_BadIndex = 8;      // a page at or above the page count
constexpr long Txt_Err_BadArgument = 16;  // no context, document or file

// Configuration keys and their defaults.
inline constexpr const char *Txt_SinglePageKey = "Vorlix_TextDaSinglePage";  // 0: pages of a fixed height
inline constexpr const char *Txt_TextBlocksKey = "OptimiseTextDaForPanorel";  // 0: no text-block groups
inline constexpr const char *Txt_AutoDetectKey = "EnableAutoDetect";          // 1: the first block is sniffed
inline constexpr const char *Txt_DefaultCharsetKey = "DefaultCharacterSet";   // unset: windows-1252
// The longest address that becomes a link, in UTF-16 units; a longer one stays plain text.
inline constexpr const char *Txt_MaxLinkLengthKey = "TxtMaxLinkLength";
constexpr uint32_t Txt_DefaultMaxLinkLength = 1u << 20;

// Style names of the groups the importer makes; the rules of its style sheet select them.
constexpr uint32_t Txt_Style_Page = 1;
constexpr uint32_t Txt_Style_Link = 2;
constexpr uint32_t Txt_Style_TextBlock = 3;

// The model's document type of a text document.
constexpr int32_t Txt_DocType = 328;

// Reading and the page finder.
constexpr size_t Txt_BlockSize = 4096;
constexpr uint32_t Txt_LinesPerPage = 66;
constexpr uint32_t Txt_CharactersPerLine = 86;
constexpr uint32_t Txt_InitialPageCapacity = 256;

// The agent context of a document loaded page on demand; everything else lives only inside Txt_Parse.
struct Txt_ParseContext {
  WenaxContext *context;
  Edr *document;
  Edr_Object *root;  // claimed
  File *file;        // owned
  Uconv_Filter filter;
  Uconv_FilterState filterState;  // the filter's scratch between calls
  uint32_t pageCount;             // starts at 1
  uint32_t pageCapacity;          // starts at 256
  // Page starts: the file offset of the block in which each page starts, the index of its first character
  // in that block's decoded text, and the decoder state at the start of that block; entry pageCount holds
  // the end of the text.
  int64_t *pageOffsets;
  uint32_t *pageIndices;
  Uconv_FilterState *pageStates;
  uint32_t textBlocks;    // from "OptimiseTextDaForPanorel"
  uint32_t byteOrderMark;  // the file begins with a UTF-8 byte-order mark, skipped whenever block 0 is read
  int32_t firstSection;    // the root's child index of page 0
  uint32_t maxLinkLength;
};

// Imports the file under the root group and owns the file from the call on. Of the options (the loader's
// translate options, may be NULL) only the first data word is read, as two signed 32-bit 16.16 lengths: the
// horizontal and the vertical page margin, negative when not given. Loaded page on demand, a successful
// import leaves its context as the document's agent context; on every other path the file is closed.
long Txt_Parse(WenaxContext *ctx, File *file, Edr *document, Edr_Object *root, const Wenax_AgentLoadData *options);
// Builds page index afresh from its first block; 8 when the index is not below the page count.
long Txt_Parse_translatePage(Txt_ParseContext *parseContext, uint32_t index);
// Closes the file, releases the root handle and frees the arrays and the context; NULL does nothing.
void Txt_Parse_finaliseContext(Txt_ParseContext *parseContext);
