// The HTML tokeniser's state machine: tags with their attribute entries, text, comments and marked
// sections, resumable at the end of any block.
#include "markup/tokeniser.h"

#include <climits>
#include <cstdint>

#include "markup/entities.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

using S = Html_TokeniserState;

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }
bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isOther(char16_t c) { return c > 126; }

// Holds nothing but the two pointers. State, entries and positions live in the buffer and the
// context, so a fresh Machine can carry on in the middle of a tag.
class Machine {
 public:
  Machine(Html_InputBuffer *in, Html_ParseContext *pc) : in_(in), pc_(pc) {}

  // Expects scan to be one past c already, so scan - 1 is the address of c. A non-zero result
  // comes from a hook or from failed growth of the entries.
  long step(char16_t c) {
    switch (pc_->state) {
      case S::Html_State_Text:
        if (c == u'<') {
          // tokenStart is the base of the offsets stored for this tag, so it has to stay on the
          // "<" until the tag is handed on.
          in_->tokenStart = in_->scan - 1;
          pc_->notFirstTag = 1;
          pc_->state = S::Html_State_Open;
        }
        return 0;
      // Leading white space stays in this state. A "<" met here leaves notFirstTag alone, unlike
      // one met in text.
      case S::Html_State_Start:
        if (c == u'<') {
          in_->tokenStart = in_->scan - 1;
          pc_->state = S::Html_State_Open;
        } else if (!isSpace(c)) {
          pc_->state = S::Html_State_Text;
        }
        return 0;
      case S::Html_State_Open:
        resetEntries();
        if (isOther(c)) {
          back(S::Html_State_Text);
        } else if (isLetter(c) || c == u'/' || c == u'?') {
          // The "/" of an end tag is part of the name: "</p>" gives offset 1 and length 2, that is
          // "/p".
          pc_->state = S::Html_State_TagName;
        } else if (c == u'!') {
          pc_->state = S::Html_State_Bang;
        } else {
          // The character is read again as text, so in "<<b" the second "<" can open a tag.
          back(S::Html_State_Text);
        }
        return 0;
      case S::Html_State_TagName:
        if (isSpace(c) || c == u'/' || c == u'>' || c == u'?') {
          endName();
          if (c == u'>') return emit(S::Html_State_Text, 0);
          pc_->state = isSpace(c) ? S::Html_State_InTag : S::Html_State_Slash;
        }
        return 0;
      case S::Html_State_Bang:
        if (c == u'-') {
          // In raw text "<!-" opens no comment and the scan goes on as text.
          pc_->state = rawText() ? S::Html_State_Text : S::Html_State_BangDash;
        } else if (c == u'[') {
          resetEntries();
          pc_->state = rawText() ? S::Html_State_TagName : S::Html_State_BangBracket;
        } else {
          resetEntries();
          // The name keeps its "!": "<!DOCTYPE html>" gives "!DOCTYPE", offset 1 and length 8.
          pc_->state = S::Html_State_TagName;
        }
        return 0;
      case S::Html_State_BangDash:
        if (c == u'-') {
          pc_->state = S::Html_State_BangDashDash;
        } else if (isSpace(c)) {
          // The text before the comment is handed on now, while tokenStart still points at its
          // "<".
          long err = handOnText();
          pc_->state = S::Html_State_Comment;
          return err;
        } else {
          pc_->state = S::Html_State_Text;
        }
        return 0;
      case S::Html_State_BangDashDash:
        // "<!--[" is read as a marked section with a keyword, not as a comment.
        if (c == u'[') {
          resetEntries();
          pc_->state = S::Html_State_BangBracket;
          return 0;
        } else {
          long err = handOnText();
          // A third dash may already be the first of the closing pair.
          pc_->state = c == u'-' ? S::Html_State_CommentDash : S::Html_State_Comment;
          return err;
        }
      case S::Html_State_Comment:
        if (c == u'>') {
          mark();
        } else if (c == u'-') {
          pc_->state = S::Html_State_CommentDash;
        }
        return 0;
      case S::Html_State_CommentDash:
        if (c == u'>') {
          mark();
          pc_->state = S::Html_State_Comment;
        } else {
          pc_->state = c == u'-' ? S::Html_State_CommentDashDash : S::Html_State_Comment;
        }
        return 0;
      // After "--", further dashes and white space keep the close pending, so "-- >" ends the
      // comment too.
      case S::Html_State_CommentDashDash:
        if (c == u'>') {
          in_->commentMark = nullptr;
          // Moves the text start past the comment so that the next text does not include it; in
          // raw text the comment stays part of the text.
          if (!rawText()) in_->textStart = in_->scan;
          in_->tokenStart = in_->scan;
          pc_->state = S::Html_State_Text;
        } else if (c != u'-' && !isSpace(c)) {
          pc_->state = S::Html_State_Comment;
        }
        return 0;
      case S::Html_State_BangBracket:
        if (isLetter(c))
          pc_->state = S::Html_State_Keyword;
        else if (!isSpace(c))
          pc_->state = S::Html_State_Comment;
        return 0;
      case S::Html_State_Keyword:
        if (c == u']') {
          // The name runs from just after the "<", so "<![CDATA[" yields "![CDATA" with length 7.
          endName();
          pc_->state = S::Html_State_KeywordBracket;
        } else if (c == u'[') {
          endName();
          return emit(S::Html_State_Section, 0);
        } else if (isSpace(c)) {
          endName();
          pc_->state = S::Html_State_KeywordSpace;
        }
        return 0;
      case S::Html_State_KeywordSpace:
        if (c == u'[') return emit(S::Html_State_Section, 0);
        if (!isSpace(c)) {
          // What follows the keyword is read as attributes of an ordinary tag. In "<![if IE]>" the
          // "I" is read again and opens entry 1, which ends up as "IE]".
          pc_->attributeCount = 0;
          pc_->attributes[1].nameOffset = -1;
          pc_->attributes[1].nameLength = 0;
          back(S::Html_State_InTag);
        }
        return 0;
      case S::Html_State_KeywordBracket:
        if (c == u'-') {
          pc_->state = S::Html_State_KeywordBracketDash;
        } else if (c == u'>') {
          return emit(S::Html_State_Text, 0);
        } else {
          pc_->state = S::Html_State_Comment;
        }
        return 0;
      case S::Html_State_KeywordBracketDash:
        if (c == u'>') {
          mark();
          endName();
          pc_->state = S::Html_State_KeywordBracket;
        } else if (c == u'-') {
          pc_->state = S::Html_State_KeywordBracketDashDash;
        } else {
          endName();
          pc_->state = S::Html_State_KeywordBracket;
        }
        return 0;
      case S::Html_State_KeywordBracketDashDash:
        if (c == u'>') {
          // Measures the name again so that it takes in the dashes: "<![endif]-->" gives
          // "![endif]--" with length 10.
          endName();
          return emit(S::Html_State_Text, 0);
        }
        pc_->state = S::Html_State_KeywordBracketDash;
        return 0;
      case S::Html_State_Section:
        if (c == u']') {
          // The closing "]]>" becomes a tag of its own: tokenStart moves to the first "]" and the
          // name starts at offset 0, giving "]]".
          pc_->attributes[0] = Html_Attribute{0, 0, -1, 0};
          in_->tokenStart = in_->scan - 1;
          pc_->state = S::Html_State_SectionBracket;
        }
        return 0;
      case S::Html_State_SectionBracket:
        pc_->state = c == u']' ? S::Html_State_SectionBrackets : S::Html_State_Section;
        return 0;
      case S::Html_State_SectionBrackets:
        if (c == u'>') {
          endName();
          return emit(S::Html_State_Text, 0);
        }
        pc_->state = S::Html_State_Section;
        return 0;
      case S::Html_State_InTag:
        if (c == u'/') {
          pc_->state = S::Html_State_Slash;
        } else if (c == u'<') {
          return reopen(true);
        } else if (c == u'>') {
          // White space, "?" and, in raw text, anything but "/", "<" and ">" is skipped here
          // without opening an attribute.
          return emit(S::Html_State_Text, 0);
        } else if (c == u'?' || isSpace(c) || rawText()) {
          // stays
        } else {
          long err = startAttribute();
          if (err != 0) return err;
          pc_->state = S::Html_State_AttributeName;
        }
        return 0;
      case S::Html_State_AttributeName:
        if (c == u'<') return reopen(!rawText());
        if (c == u'=') {
          endName();
          // The "=" is read again in the next state, so "a=b" and "a =b" share one path.
          back(S::Html_State_AfterAttributeName);
        } else if (c == u'>') {
          endName();
          return emit(S::Html_State_Text, 0);
        } else if (isSpace(c)) {
          endName();
          pc_->state = S::Html_State_AfterAttributeName;
        } else if (c == u'"' || c == u'\'' || c == u'?') {
          endName();
          pc_->state = S::Html_State_InTag;
        }
        return 0;
      case S::Html_State_AfterAttributeName:
        if (c == u'=') {
          pc_->state = S::Html_State_AfterEquals;
        } else if (!isSpace(c)) {
          // The previous name had no value and keeps valueOffset at -1. A ">" also lands here: in
          // "<input checked >" it opens a second entry, which then ends with an empty name.
          long err = startAttribute();
          if (err != 0) return err;
          back(S::Html_State_AttributeName);
        }
        return 0;
      case S::Html_State_AfterEquals:
        if (c == u'"' || c == u'\'') {
          current().valueOffset = offset(in_->scan);
          pc_->state = c == u'"' ? S::Html_State_DoubleQuoted : S::Html_State_SingleQuoted;
        } else if (c == u'>') {
          // An empty value has a real offset and length 0, which tells it apart from the -1 of an
          // attribute without one.
          current().valueOffset = offset(in_->scan - 1);
          current().valueLength = 0;
          return emit(S::Html_State_Text, 0);
        } else if (!isSpace(c)) {
          current().valueOffset = offset(in_->scan - 1);
          pc_->state = S::Html_State_Unquoted;
        }
        return 0;
      // Only ">" or white space ends an unquoted value, so in "<a href=x/>" the value is "x/" and
      // the tag is not reported as self-closing.
      case S::Html_State_Unquoted:
        if (c == u'>') {
          endValue();
          return emit(S::Html_State_Text, 0);
        }
        if (isSpace(c)) {
          endValue();
          pc_->state = S::Html_State_InTag;
        }
        return 0;
      case S::Html_State_DoubleQuoted:
      case S::Html_State_SingleQuoted:
        // Only the quote that opened the value closes it; ">" and the other quote are plain
        // content.
        if (c == (pc_->state == S::Html_State_DoubleQuoted ? u'"' : u'\'')) {
          endValue();
          pc_->state = S::Html_State_InTag;
        }
        return 0;
      case S::Html_State_Slash:
        if (c == u'>') return emit(S::Html_State_Text, 1);
        pc_->state = S::Html_State_InTag;
        return 0;
      default:
        pc_->state = S::Html_State_Text;
        return 0;
    }
  }

 private:
  // Entry 0 is the tag name and attributes start at 1, so attributeCount is also the index of the
  // entry being filled. startAttribute may move the array, so don't keep the reference across it.
  Html_Attribute &current() { return pc_->attributes[pc_->attributeCount]; }

  // Offsets are 32-bit; a tag longer than that keeps its last offsets at the limit.
  int32_t offset(const char16_t *at) const {
    ptrdiff_t d = at - in_->tokenStart;
    if (d < 0) return 0;
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
  }

  // Works for the character just read, since scan has moved past it within this block. On the
  // second read a unit from 0x7F to 0x9F has already been remapped.
  void back(int32_t state) {
    in_->scan--;
    pc_->state = state;
  }

  bool rawText() { return pc_->hooks.rawText != nullptr && pc_->hooks.rawText(pc_->hooks.user, pc_) != 0; }

  // The entry after the last one in use has nameOffset -1, which marks the end of the list.
  void resetEntries() {
    pc_->attributeCount = 0;
    pc_->attributes[0] = Html_Attribute{1, 0, -1, 0};
    pc_->attributes[1] = Html_Attribute{-1, 0, -1, 0};
  }

  void endName() {
    Html_Attribute &e = current();
    // scan - 1 is the character that ended the name, so the difference leaves it out. It is taken
    // in 64 bits, and a negative result becomes 0.
    int64_t n = static_cast<int64_t>(offset(in_->scan - 1)) - e.nameOffset;
    e.nameLength = n < 0 ? 0 : n;
  }

  void endValue() {
    Html_Attribute &e = current();
    int64_t n = static_cast<int64_t>(offset(in_->scan - 1)) - e.valueOffset;
    e.valueLength = n < 0 ? 0 : n;
  }

  // Keeps the position after the first ">" met in an unfinished comment; later ones don't move it
  // until the comment closes and clears it.
  void mark() {
    if (in_->commentMark == nullptr) in_->commentMark = in_->scan;
  }

  long handOnText() {
    if (rawText()) return 0;
    long err = 0;
    if (in_->textStart < in_->tokenStart && pc_->hooks.text != nullptr)
      err = pc_->hooks.text(pc_->hooks.user, pc_, in_->textStart, in_->tokenStart);
    // The text start moves up even when the hook is missing or fails, so the same text is not
    // handed on twice.
    if (in_->textStart < in_->tokenStart) in_->textStart = in_->tokenStart;
    return err;
  }

  long emit(int32_t state, int selfClosing) {
    // Stored before the hook runs, so the hook finds the state that is to follow the tag.
    pc_->state = state;
    if (pc_->hooks.tag != nullptr) return pc_->hooks.tag(pc_->hooks.user, pc_, in_, selfClosing);
    // Only without a tag hook are the start positions moved here; a hook has to move them itself.
    in_->textStart = in_->tokenStart = in_->scan;
    return 0;
  }

  // A "<" inside a tag: the tag is taken as far as it got and the new "<" opens the next one.
  long reopen(bool emitTag) {
    // Saved before emit, which may change tokenStart. The state and tokenStart are then set again,
    // whatever emit left there.
    char16_t *lt = in_->scan - 1;
    long err = 0;
    if (emitTag) err = emit(S::Html_State_Open, 0);
    pc_->state = S::Html_State_Open;
    in_->tokenStart = lt;
    return err;
  }

  long startAttribute() {
    int32_t n = pc_->attributeCount + 1;
    // Entry n and the end marker at n + 1 must both fit, which takes n + 2 entries.
    if (n + 2 > pc_->attributeRoom) {
      // Geometric growth keeps a tag with very many attributes linear in its length.
      int64_t room = pc_->attributeRoom < kHtmlAttributeRoomInitial ? kHtmlAttributeRoomInitial : pc_->attributeRoom;
      while (room < n + 2) room *= 2;
      if (room > INT32_MAX / 2) return 1;
      auto *grown = static_cast<Html_Attribute *>(
          Pal_Mem_realloc(pc_->attributes, static_cast<size_t>(room) * sizeof(Html_Attribute)));
      // The old array stays in the context when growth fails, so finalise still has it to free.
      if (grown == nullptr) return 1;
      pc_->attributes = grown;
      pc_->attributeRoom = static_cast<int32_t>(room);
    }
    pc_->attributeCount = n;
    pc_->attributes[n] = Html_Attribute{offset(in_->scan - 1), 0, -1, 0};
    pc_->attributes[n + 1] = Html_Attribute{-1, 0, -1, 0};
    return 0;
  }

  Html_InputBuffer *in_;
  Html_ParseContext *pc_;
};

}  // namespace

// Resets the whole context, so hooks must be set after this call, and a context in use must be
// finalised first or its entries leak.
long Html_ParseContext_initialise(Html_ParseContext *pc) {
  *pc = Html_ParseContext{};
  pc->state = S::Html_State_Start;
  pc->attributes = static_cast<Html_Attribute *>(Pal_Mem_calloc(kHtmlAttributeRoomInitial, sizeof(Html_Attribute)));
  if (pc->attributes == nullptr) return 1;
  pc->attributeRoom = kHtmlAttributeRoomInitial;
  pc->attributes[0] = Html_Attribute{1, 0, -1, 0};
  pc->attributes[1] = Html_Attribute{-1, 0, -1, 0};
  return 0;
}

void Html_ParseContext_finalise(Html_ParseContext *pc) {
  if (pc == nullptr) return;
  Pal_Mem_free(pc->attributes);
  pc->attributes = nullptr;
  pc->attributeRoom = 0;
}

long processDataSource(WenaxContext *, Html_InputBuffer *in, Html_ParseContext *pc) {
  // resetEntries writes entries 0 and 1 without a check, hence the minimum room of 2.
  if (in == nullptr || pc == nullptr || pc->attributes == nullptr || pc->attributeRoom < 2) return 8;
  Machine machine(in, pc);
  // Running out of input is no error: the state is kept, and a later call goes on from there.
  while (in->scan < in->end && !pc->restartRequested && !pc->stop) {
    // True at addresses that are multiples of 512 bytes, so with two-byte units about once in 256
    // characters.
    if ((reinterpret_cast<uintptr_t>(in->scan) & 511) == 0) Pal_Thread_allowYield();
    // The buffer gets the remapped unit, while the state machine decides on the original one.
    char16_t c = Entities_NonConformingCharacters_replace(in->scan);
    in->scan++;
    long err = machine.step(c);
    if (err != 0) return err;
    // Asked after each character, once the step is complete, so the hook sees a consistent state.
    if (pc->hooks.restart != nullptr) {
      err = pc->hooks.restart(pc->hooks.user, pc, in);
      if (err != 0) return err;
    }
  }
  return 0;
}
