// The HTML tokeniser: a character-at-a-time machine over decoded UTF-16 text that hands on tags with their
// attribute lists, runs of text and comments, and that can stop at the end of any block and go on with the
// next one.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;

// The positions of the input buffer the tokeniser moves; the text between the text start and the end is
// kept by the caller when it appends the next block.
struct Html_InputBuffer {
  char16_t *scan;         // next character to read
  char16_t *end;          // end of the decoded text
  char16_t *tokenStart;   // the "<" of the tag being read
  char16_t *textStart;    // first character not yet handed on as text or dropped
  char16_t *commentMark;  // just after the first ">" inside an open comment, or NULL
};

// An attribute entry: offsets in code units from the token start; entry 0 is the tag name, the entry after
// the last attribute has name offset -1, and a value offset of -1 means that the attribute has no value.
struct Html_Attribute {
  int32_t nameOffset;
  int64_t nameLength;
  int32_t valueOffset;
  int64_t valueLength;
};

// States of the machine.
enum Html_TokeniserState : int32_t {
  Html_State_Comment = 0,
  Html_State_CommentDash = 1,
  Html_State_CommentDashDash = 2,
  Html_State_BangDash = 3,
  Html_State_BangDashDash = 4,
  Html_State_Start = 5,
  Html_State_Section = 6,
  Html_State_SectionBracket = 7,
  Html_State_SectionBrackets = 8,
  Html_State_BangBracket = 9,
  Html_State_Keyword = 10,
  Html_State_KeywordSpace = 11,
  Html_State_KeywordBracket = 12,
  Html_State_KeywordBracketDash = 13,
  Html_State_KeywordBracketDashDash = 14,
  Html_State_AttributeName = 15,
  Html_State_AfterAttributeName = 16,
  Html_State_TagName = 17,
  Html_State_Bang = 18,
  Html_State_Slash = 19,
  Html_State_InTag = 20,
  Html_State_Open = 21,
  Html_State_Unquoted = 22,
  Html_State_DoubleQuoted = 23,
  Html_State_SingleQuoted = 24,
  Html_State_AfterEquals = 25,
  Html_State_Text = 26,
};

struct Html_ParseContext;

// The steps the HTML importer fills. tag: a tag is complete (its attribute list filled); text: the text
// from the text start to the token start is handed on (the tokeniser then moves the text start there);
// rawText: whether the current element keeps its content as raw text; restart: the test after every
// character, which may set the restart-requested flag. Each may be NULL.
struct Html_TokeniserHooks {
  long (*tag)(void *user, Html_ParseContext *pc, Html_InputBuffer *in, int selfClosing);
  long (*text)(void *user, Html_ParseContext *pc, const char16_t *start, const char16_t *end);
  int (*rawText)(void *user, Html_ParseContext *pc);
  long (*restart)(void *user, Html_ParseContext *pc, Html_InputBuffer *in);
  void *user;
};

// The tokeniser's part of the parse context; the state, the attribute list and the flags persist across
// blocks.
struct Html_ParseContext {
  int32_t state;
  Html_Attribute *attributes;
  int32_t attributeCount;
  int32_t attributeRoom;
  int32_t notFirstTag;
  int32_t restartRequested;
  int32_t stop;
  Html_TokeniserHooks hooks;
};

constexpr int32_t kHtmlAttributeRoomInitial = 20;

// A zeroed context in the start state with room for the first attributes; 1 when out of memory.
long Html_ParseContext_initialise(Html_ParseContext *pc);
void Html_ParseContext_finalise(Html_ParseContext *pc);

// Runs the machine from the scan position while it is before the end, no restart is requested and the
// stop flag is clear: 0, 1 when the attribute list cannot grow, or the first error of a hook.
long processDataSource(WenaxContext *ctx, Html_InputBuffer *in, Html_ParseContext *pc);
