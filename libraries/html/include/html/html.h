// The HTML importer's entry: a whole file into a new document, or a fragment of UTF-16 markup into an
// element of an existing document; the importer's agent load data with its callbacks; the tables the HTML
// agent builds once.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct File;
struct WenaxContext;
struct Wenax_AgentLoadData;
struct Html_ImportContext;

typedef long (*Html_AddTextFn)(Html_ImportContext *pc, const char16_t *text, size_t length);
typedef int (*Html_IsValidUrlFn)(Html_ImportContext *pc, const char16_t *url);
typedef const char16_t *(*Html_GetCharsetOverrideFn)(Html_ImportContext *pc);

// The agent load data of the importer (72 bytes): it starts like every agent load data record. Widths,
// heights and margins are 16.16 inches; childWord is 96 for child documents, else 0.
struct Html_AgentLoadData {
  void (*finalise)(Wenax_AgentLoadData *data);
  Wenax_AgentLoadData *(*copy)(const Wenax_AgentLoadData *data);
  int32_t marginWidth;
  int32_t marginHeight;
  int32_t width;
  int32_t height;
  int64_t childWord;
  Html_AddTextFn addText;
  Html_IsValidUrlFn isValidUrl;
  Html_GetCharsetOverrideFn getCharsetOverride;
  Html_IsValidUrlFn isValidImgUrl;
};
static_assert(sizeof(Html_AgentLoadData) == 72, "the importer's load data is 72 bytes");

Html_AgentLoadData *Html_AgentLoadData_create();
Html_AgentLoadData *Html_AgentLoadData_copy(const Html_AgentLoadData *data);
void Html_AgentLoadData_finalise(Html_AgentLoadData *data);

// The default callbacks.
long Html_Edr_addText(Html_ImportContext *pc, const char16_t *text, size_t length);
int Html_Edr_isValidUrl(Html_ImportContext *pc, const char16_t *url);
int Html_Edr_isValidImgUrl(Html_ImportContext *pc, const char16_t *url);
const char16_t *Html_Edr_getCharsetOverride(Html_ImportContext *pc);

// What the HTML agent builds once: the attribute look-up matrix and the tag-group matrix.
struct Html_AgentTables {
  uint8_t *attributeLookUp;
  uint8_t *tagGroupLookUp;
};

// The tag-group matrix: an open and a close half of 118 rows of 15 bytes; bit c of row r is set when a
// current group of type c is closed before tag r is applied. 1 when out of memory.
constexpr size_t Html_TagGroupHalfBytes = 118 * 15;
long Html_createTagGroupLookUp(uint8_t **matrix);
void Html_destroyTagGroupLookUp(uint8_t *matrix);
bool Html_TagGroup_closes(const uint8_t *matrix, bool endTag, int32_t incoming, int32_t current);

// Error codes of the importer.
constexpr long Html_Err_NoMemory = 1;
constexpr long Html_Err_BadArgument = 8;
constexpr long Html_Err_Stop = 51;
constexpr long Html_Err_OddOutput = 12034;

long HtmlEntry(WenaxContext *ctx, const Html_AgentTables *tables, Html_AgentLoadData *loadData, File *file,
               Edr *document, Edr_Object *target, int fragment);
long HtmlParse_Parse(WenaxContext *ctx, const Html_AgentTables *tables, void *frames, Html_AgentLoadData *loadData,
                     File *file, Edr *document, Edr_Object *target, int fragment);
// Frees the rules-added set the parse left as the document's agent context.
void Html_finaliseAgentContext(Edr *document);
