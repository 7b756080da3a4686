// The state of one HTML parse, shared by the driver, the tag handling and the document building.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/frames.h"
#include "html/html.h"
#include "html/imagemaps.h"
#include "html/objects.h"
#include "html/tables.h"
#include "html/tags.h"
#include "markup/tokeniser.h"
#include "text/uconv.h"

struct EncodingDetector;
struct Edr_StyleSheet;
struct Progress;
struct Url;

struct Html_GroupEntry {
  Edr_Object *group;  // claimed
  int32_t generated;  // an existing group pushed only to place one element
  int32_t type;       // its group type (a tag id)
};

struct Html_RestoreNode {
  Edr_Object *group;  // claimed
  Html_RestoreNode *next;
};

// The condition of a conditional comment: browser 0 none, 1 "ie", 4 "!vml"; version index 0 to 10;
// operator 0 equal, 1 less, 2 less or equal, 3 greater, 4 greater or equal.
struct Html_Condition {
  int32_t browser;
  int32_t version;
  int32_t op;
};

// The input: the positions the tokeniser moves, the UTF-16 buffer behind them and the raw bytes.
struct Html_Input {
  Html_InputBuffer pos;
  File *file;
  Progress *progress;
  char16_t *buffer;
  size_t capacity;  // bytes
  int32_t readPending;
  int32_t grow;
  const uint8_t *raw;  // the current raw block
  size_t rawLeft;
  size_t rawConsumed;
  uint8_t *rawCopy;  // every raw byte read while the keep-raw flag is set
  size_t rawCopyLength;
  size_t rawCopyRoom;
  EncodingDetector *detector;
  int32_t firstBlock;
};

struct Html_ImportContext {
  Html_ParseContext tok;  // the tokeniser's part
  WenaxContext *ctx;
  Edr *document;
  Edr_Object *target;
  Edr_Object *section;
  Edr_Object *html;
  Edr_Object *head;
  Edr_Object *body;
  Edr_StyleSheet *sheet;
  uint32_t styleNameCounter;
  uint8_t *rulesAdded;  // the document's agent context

  Html_GroupEntry *groups;
  int32_t groupCount;
  int32_t groupRoom;

  int16_t *openCounts;     // per tag id
  int16_t *restoreCounts;  // per tag id
  Html_RestoreNode *restoreLists[Html_TagRows];

  int32_t scriptLanguage;
  int32_t defaultScriptType;
  Uconv_Filter filter;
  Uconv_FilterState filterState;
  int32_t keepRaw;
  int32_t charsetConfirmed;
  int32_t autoDetect;
  Uconv_Encoding encoding;
  Uconv_Encoding transportEncoding;
  char16_t *scriptText;  // NUL-terminated
  size_t scriptLength;   // UTF-16 units
  Url *scriptUrl;

  int32_t imagesEnabled;
  int32_t animationsEnabled;

  int32_t inWidget;
  int32_t inSelect;
  int32_t inOption;
  int32_t optionHasValue;
  int32_t inButton;
  int32_t inTextarea;
  Edr_Object *selectWidget;
  Edr_Object *currentWidget;

  Html_ImageMap *firstMap;
  Html_ImageMap *currentMap;
  Html_PlaceHolder *firstPlaceHolder;
  Html_PlaceHolder *lastPlaceHolder;

  Url *refreshUrl;
  int32_t refreshDelay;
  const Html_AgentTables *tables;
  Html_TableStack tableStack;
  Html_Objects objects;
  Html_Frames *frames;    // the entry's
  Url *firstEmbeddedUrl;  // the embedded item chosen for automatic download
  int32_t fragment;
  Html_Condition condition;
  uint8_t onceOnly[Html_TagSetBytes];
  uint8_t seen[Html_TagSetBytes];
  Html_Input in;
  Url *baseUrl;
  Html_AddTextFn addText;
  Html_IsValidUrlFn isValidUrl;
  Html_GetCharsetOverrideFn getCharsetOverride;
  Html_IsValidUrlFn isValidImgUrl;
  // The first of the 19 colour rules of emoji (one per standard colour), 0 until an emoji needs one.
  uint32_t emojiBase;
};

// The group stack.
long Html_enterGroup(Html_ImportContext *pc, Edr_Object *group);
void Html_enterGeneratedGroup(Html_ImportContext *pc, Edr_Object *group, long *err);
void Html_leaveGroup(Html_ImportContext *pc);
void Html_leaveGeneratedGroup(Html_ImportContext *pc);
Edr_Object *Html_getCurrentGroup(const Html_ImportContext *pc);
int32_t Html_getCurrentGroupType(const Html_ImportContext *pc);
bool Html_inElement(const Html_ImportContext *pc, int32_t type);
void Html_reverseGroups(Html_ImportContext *pc);
void Html_initialiseCurrent(Html_ImportContext *pc);
long Html_Edr_enterElement(Html_ImportContext *pc, Edr_Object *group);

// Document building.
long Html_processOpenTag(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length, int32_t id,
                         int withAttributes, int noPlacement);
long Html_processCloseTag(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length, int32_t id,
                          int implied);
long Html_Edr_text(WenaxContext *ctx, Html_ImportContext *pc, char16_t *text, size_t length);
long Html_enterElement(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length, int32_t id);
long Html_generateElement(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length,
                          Edr_Object *parent, int32_t id);
const char16_t *skipToken(const char16_t *start, const char16_t *end);
// The DOCTYPE rule over the tag text (from "<" to the scan position).
void Html_doctypeRule(Html_ImportContext *pc, const char16_t *tag, size_t length);

// How many elements of one tag a restore reopens at most: a block inside nested inline elements closes them
// all and reopens them inside itself, so that without a bound markup could make groups quadratic in its
// length.
constexpr int16_t kHtmlMostReopened = 16;

// Tags, repair, style and restore stacks.
long Html_Edr_tag(WenaxContext *ctx, Html_ImportContext *pc, Html_InputBuffer *in, int selfClosing);
long Html_fixUnexpectedTag(WenaxContext *ctx, const char16_t *tag, size_t length, Edr *document, int32_t *id,
                           Html_ImportContext *pc, int *close);
void Html_Edr_unescapeAttributes(Html_Attribute *attributes, char16_t *tag);
void Html_addTagToStyleStack(Html_ImportContext *pc, int32_t tag);
void Html_removeTagFromStyleStack(Html_ImportContext *pc, int32_t tag);
long Html_addTagToRestoreStack(Html_ImportContext *pc, int32_t tag, Edr_Object *group);
void Html_removeTagFromRestoreStack(Html_ImportContext *pc, int32_t tag);
long Html_restoreStyleStack(Html_ImportContext *pc);
void Html_readCondition(Html_ImportContext *pc, const char16_t *tag);
bool Html_Edr_processConditionComment(WenaxContext *ctx, const Html_Condition *condition, int32_t tag);
long create_StyleStack(Html_ImportContext *pc);
int16_t Html_openCount(const Html_ImportContext *pc, int32_t tag);

// The charset of a META element, which may ask for the rebuild.
void Html_metaCharset(Html_ImportContext *pc, const char16_t *tag);
// Switches the decoding to the named charset before the document confirmed its own: "x-" and a "-19xx" year
// are cut from the name; an unknown name changes nothing.
void Html_switchCharset(Html_ImportContext *pc, const char16_t *text, size_t length);

// Whether a URL may be read: a local file only inside the document's own tree and never a device or a pipe
// (unless the setting for dependent URLs outside the document allows it); other schemes always.
bool Html_isFileUrlAllowed(Edr *document, const Url *url);

// Embeds a new document loaded from the URL (a copy is taken) in the group at the position code: a negative
// width or height is an exact size, margins below 0 ask for the defaults, the border flag gives the group a
// grey frame border.
long Html_Edr_createChildDocument(WenaxContext *ctx, Edr *document, int32_t position, Edr_Object *group, int32_t width,
                                  int32_t height, int32_t marginWidth, int32_t marginHeight, int border,
                                  const Url *url);

// The current area of the current image map, NULL when there is none.
Html_Area *Html_currentArea(const Html_ImportContext *pc);
// Replaces one text of the current area by a copy (an absent or empty text clears it); nothing without one.
long Html_setAreaText(Html_ImportContext *pc, char16_t *Html_Area::*field, const char16_t *text, size_t length);

// Reads a refresh instruction (a delay in seconds, then the URL) into the refresh URL and delay; a delay above
// 24 days is ignored.
long Html_parseRefresh(Html_ImportContext *pc, const char16_t *text, size_t length);

// The driver's services.
long Html_processCdata(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *text, size_t length);
void Html_Edr_finalise(WenaxContext *ctx, Html_ImportContext *pc);
long updateContentObjectStyles(Html_ImportContext *pc, int32_t width, int32_t height, int32_t marginWidth,
                               int32_t marginHeight);
// Reads a linked style sheet (the URL is consumed) into a new sheet of the origin, added to the document and,
// with a link group, attached to it.
long HtmlParse_fetchStyleSheet(Html_ImportContext *pc, WenaxContext *ctx, Url *url, int32_t origin, Edr *document,
                               Edr_Object *linkGroup);
// Reads an external script (the URL is consumed) into the script text and URL of the parse context, when
// unsecured objects may be loaded from it; the script is never run.
long HtmlParse_fetchScript(Html_ImportContext *pc, WenaxContext *ctx, Url *url);
// Rebuilds the document from the raw copy after a charset switch (the restart-requested flag is set).
long Html_restartParse(Html_ImportContext *pc);
