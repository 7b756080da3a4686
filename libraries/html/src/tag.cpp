// Tag tokens: identification, the raw content of raw-text elements, structure repair through the tag-group
// matrix, the style and restore stacks, and conditional comments.
#include <algorithm>
#include <cstring>

#include "css/css_parser.h"
#include "edr/clone.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/stylesheet.h"
#include "html/context.h"
#include "markup/entities.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "text/ustrutil.h"
#include "url/url.h"

namespace {

// One line of the matrix in list form: when the incoming tag arrives, a current group of one of
// the first count tags in closed has to be closed. Html_createTagGroupLookUp turns these lists
// into bits.
struct TagGroupRow {
  int32_t incoming;
  int32_t count;
  int32_t closed[48];
};

#include "../data/tag_groups.inc"

// Bytes in one row of the matrix. The row of tag 4 starts at byte 60 of its half.
constexpr size_t kRowBytes = 15;

// Compared over the name's length: the tokeniser ends the name of "<![endif]>" before its bracket.
bool namesEqual(const char16_t *name, size_t length, const char *word) {
  // A shorter name is accepted as a prefix: "![endif" has seven characters and matches the eight
  // of "![endif]". A longer one is refused before the loop could read past the word.
  if (length > std::strlen(word)) return false;
  for (size_t i = 0; i < length; i++)
    if (name[i] != static_cast<char16_t>(word[i])) return false;
  return true;
}

// The name of entry 0, as an end tag or not.
struct TagName {
  const char16_t *text;
  size_t length;
  bool end;
};

// Reads the tag's name out of attribute entry 0, pointing into the token without copying it. "/td"
// becomes "td" with end set, while names starting with "!" or "]" keep their full text and count
// as end tags only when they match an end marker.
TagName readName(const Html_ImportContext *pc, const Html_InputBuffer *in) {
  const Html_Attribute &e = pc->tok.attributes[0];
  TagName n{in->tokenStart + (e.nameOffset < 0 ? 0 : e.nameOffset),
            static_cast<size_t>(e.nameLength < 0 ? 0 : e.nameLength), false};
  // An empty name has no first character to test, so it leaves here as a start tag.
  if (n.length == 0) return n;
  if (n.text[0] == u'!') {
    n.end = namesEqual(n.text, n.length, "![endif]") || namesEqual(n.text, n.length, "![endif]--");
  } else if (n.text[0] == u']') {
    n.end = namesEqual(n.text, n.length, "]]");
  } else if (n.text[0] == u'/') {
    n.text++;
    n.length--;
    n.end = true;
  }
  return n;
}

int32_t tagId(const TagName &n) { return Html_tagFromName(n.text, n.length); }

// Sends the text waiting between textStart and tokenStart to the document. textStart moves up to
// the tag even when that fails, so the same text is not sent twice.
long handOnText(WenaxContext *ctx, Html_ImportContext *pc, Html_InputBuffer *in) {
  long err = 0;
  if (in->textStart < in->tokenStart)
    err = Html_Edr_text(ctx, pc, in->textStart, static_cast<size_t>(in->tokenStart - in->textStart));
  if (in->textStart < in->tokenStart) in->textStart = in->tokenStart;
  return err;
}

// Discards the token together with text still waiting, by moving both starts up to the scan
// position.
void drop(Html_InputBuffer *in) { in->tokenStart = in->textStart = in->scan; }

// Parses the content of a style element into a new author sheet, with the document's resolution
// URL as base, and adds the sheet to the document. A sheet whose parsing fails is destroyed and
// never added.
long useStyle(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *text, size_t length) {
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(pc->document, Edr_StyleSheet_Origin_Author, &sheet);
  if (err != 0) return err;
  Url *base = nullptr;
  Edr_getResolutionUrl(pc->document, &base);
  err = css_parse(ctx, pc->document, base, text, length, sheet, nullptr, nullptr);
  Url_destroy(base);
  if (err != 0) {
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  return Edr_addStyleSheet(pc->document, sheet);
}

// Sets the document title from a title element unless a title that is not empty is already there,
// so the first one wins.
long useTitle(Html_ImportContext *pc, char16_t *text, size_t length) {
  char16_t *title = nullptr;
  long err = Edr_getTitle(pc->document, &title);
  if (err != 0) return err;
  bool has = title != nullptr && title[0] != 0;
  Pal_Mem_free(title);
  if (has) return 0;
  size_t n = length;
  // Decodes in the input buffer itself and sets n to the new length, so the original characters
  // are gone afterwards.
  Entities_unescape(text, length, nullptr, &n);
  char16_t *stripped = Ustring_strndupStripWhitespace(text, static_cast<int>(n > INT32_MAX ? INT32_MAX : n));
  if (stripped == nullptr) return Html_Err_NoMemory;
  err = Edr_setTitle(pc->document, stripped, ustrlen(stripped));
  Pal_Mem_free(stripped);
  return err;
}

// Decides by the first media attribute on the tag. With no such attribute, or one without a value,
// the answer is yes. Entry 0 is the tag name, so the search starts at 1.
bool mediaAccepted(const Html_ImportContext *pc, const char16_t *tag) {
  for (int32_t i = 1; i <= pc->tok.attributeCount; i++) {
    const Html_Attribute &a = pc->tok.attributes[i];
    if (a.nameOffset < 0 || a.nameLength != 5 || ustrncasecmpchar(tag + a.nameOffset, "media", 5) != 0) continue;
    if (a.valueOffset < 0) return true;
    return css_checkMedia(tag + a.valueOffset, tag + a.valueOffset + a.valueLength) != 0;
  }
  return true;
}

}  // namespace

// ---- The tag-group matrix -------------------------------------------------------------------------------

long Html_createTagGroupLookUp(uint8_t **matrix) {
  *matrix = static_cast<uint8_t *>(Pal_Mem_calloc(2, Html_TagGroupHalfBytes));
  if (*matrix == nullptr) return Html_Err_NoMemory;
  // Sets one bit for each listed pair. Pairs that are not listed stay 0 from the allocation, which
  // means that the incoming tag does not close the current group.
  auto fill = [](uint8_t *half, const TagGroupRow *rows, int count) {
    for (int r = 0; r < count; r++)
      for (int i = 0; i < rows[r].count; i++) Html_TagSet_add(half + rows[r].incoming * kRowBytes, rows[r].closed[i]);
  };
  fill(*matrix, kOpenRows, kOpenRowsCount);
  // The second half answers for end tags, the first for start tags; Html_TagGroup_closes picks the
  // half by the same offset.
  fill(*matrix + Html_TagGroupHalfBytes, kCloseRows, kCloseRowsCount);
  return 0;
}

void Html_destroyTagGroupLookUp(uint8_t *matrix) { Pal_Mem_free(matrix); }

// Tells whether an incoming tag closes the current group. A null matrix or a tag outside the rows
// answers no, so the repair then goes on without matrix rules.
bool Html_TagGroup_closes(const uint8_t *matrix, bool endTag, int32_t incoming, int32_t current) {
  if (matrix == nullptr || incoming < 0 || incoming >= Html_TagRows || current < 0 || current >= Html_TagRows)
    return false;
  return Html_TagSet_has(matrix + (endTag ? Html_TagGroupHalfBytes : 0) + incoming * kRowBytes, current);
}

// ---- The style and restore stacks -----------------------------------------------------------------------

long create_StyleStack(Html_ImportContext *pc) {
  // Both arrays have one counter per tag id. openCounts holds how many groups of a tag are open;
  // restoreCounts holds how many were closed by repair and still wait to be reopened.
  pc->openCounts = static_cast<int16_t *>(Pal_Mem_calloc(Html_TagRows, sizeof(int16_t)));
  pc->restoreCounts = static_cast<int16_t *>(Pal_Mem_calloc(Html_TagRows, sizeof(int16_t)));
  return pc->openCounts == nullptr || pc->restoreCounts == nullptr ? 1 : 0;
}

int16_t Html_openCount(const Html_ImportContext *pc, int32_t tag) {
  if (pc->openCounts == nullptr || tag < 0 || tag >= Html_TagRows) return 0;
  return pc->openCounts[tag];
}

// Counting stops at INT16_MAX, because going further would wrap to a negative count and make open
// groups look closed.
void Html_addTagToStyleStack(Html_ImportContext *pc, int32_t tag) {
  if (pc->openCounts != nullptr && tag >= 0 && tag < Html_TagRows && pc->openCounts[tag] < INT16_MAX)
    pc->openCounts[tag]++;
}

void Html_removeTagFromStyleStack(Html_ImportContext *pc, int32_t tag) {
  if (pc->openCounts != nullptr && tag >= 0 && tag < Html_TagRows && pc->openCounts[tag] > 0) pc->openCounts[tag]--;
}

// Puts a record for the group at the head of the tag's list, holding a claimed handle that
// Html_removeTagFromRestoreStack releases. Html_restoreStyleStack copies from the head record when
// it reopens the tag.
long Html_addTagToRestoreStack(Html_ImportContext *pc, int32_t tag, Edr_Object *group) {
  if (tag < 0 || tag >= Html_TagRows) return 0;
  auto *node = static_cast<Html_RestoreNode *>(Pal_Mem_malloc(sizeof(Html_RestoreNode)));
  if (node == nullptr) return Html_Err_NoMemory;
  long err = Edr_Obj_claimHandle(pc->document, group, &node->group);
  // The record is not in the list yet, so it has to be freed here.
  if (err != 0) {
    Pal_Mem_free(node);
    return err;
  }
  node->next = pc->restoreLists[tag];
  pc->restoreLists[tag] = node;
  return 0;
}

void Html_removeTagFromRestoreStack(Html_ImportContext *pc, int32_t tag) {
  if (tag < 0 || tag >= Html_TagRows || pc->restoreLists[tag] == nullptr) return;
  Html_RestoreNode *node = pc->restoreLists[tag];
  pc->restoreLists[tag] = node->next;
  Edr_Obj_releaseHandle(pc->document, node->group);
  Pal_Mem_free(node);
}

namespace {

// A text area's content as its control's initial value: carriage returns removed, a line feed at the very
// start dropped, every other line feed written as CR LF, character references decoded.
long textareaValue(Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (pc->currentWidget == nullptr) return 0;
  size_t feeds = 0;
  // Each line feed may grow into two characters, so the buffer needs one extra place per feed and
  // one for the terminator. LF a CR LF b has length 5 and 2 feeds, so 8 places are allocated; the
  // result, a CR LF b, fills 4.
  for (size_t i = 0; i < length; i++) feeds += text[i] == u'\n';
  auto *value = static_cast<char16_t *>(Pal_Mem_malloc((length + feeds + 1) * sizeof(char16_t)));
  if (value == nullptr) return Html_Err_NoMemory;
  size_t n = 0;
  bool start = true;
  for (size_t i = 0; i < length; i++) {
    // Skipping the rest of the pass leaves start set, so a CR LF pair at the very beginning is
    // dropped as a whole.
    if (text[i] == u'\r') continue;
    if (text[i] == u'\n') {
      if (!start) {
        value[n++] = u'\r';
        value[n++] = u'\n';
      }
    } else {
      value[n++] = text[i];
    }
    start = false;
  }
  value[n] = 0;
  size_t decoded = n;
  // Decoding comes after the line ends are rewritten, so a line feed written as a character
  // reference is not turned into CR LF.
  long err = Entities_unescape(value, n, nullptr, &decoded);
  if (err == 0) err = Edr_Obj_controlSetInitialValue(pc->document, pc->currentWidget, value, decoded);
  Pal_Mem_free(value);
  // A control that reports its value as not available does not stop the import.
  return err == edr_err::kNotAvailable ? 0 : err;
}

}  // namespace

long Html_restoreStyleStack(Html_ImportContext *pc) {
  if (pc->restoreCounts == nullptr) return 0;
  for (int32_t tag = 1; tag < Html_TagRows; tag++) {
    // Limits how many groups of one tag are reopened; the excess is forgotten, not kept for later.
    if (pc->restoreCounts[tag] > kHtmlMostReopened) pc->restoreCounts[tag] = kHtmlMostReopened;
    while (pc->restoreCounts[tag] > 0) {
      Edr_Object *parent = Html_getCurrentGroup(pc);
      // With no group to reopen into, the counts stay as they are and wait for a later call.
      if (parent == nullptr) return 0;
      Edr_Object *group = nullptr;
      long err =
          Edr_Primitive_group(pc->document, parent, Edr_InsertPosition_LastChild, static_cast<uint32_t>(tag), &group);
      if (err == 0 && Html_isInlineStyle(tag) && pc->restoreLists[tag] != nullptr)
        // A reopened element carries what the element it stands for was given.
        err = Edr_Obj_clone(pc->document, pc->restoreLists[tag]->group, group);
      // Entering the group makes it the current one, so the next reopened group is created inside
      // it.
      if (err == 0) err = Html_enterGroup(pc, group);
      if (group != nullptr) Edr_Obj_releaseHandle(pc->document, group);
      if (err != 0) return err;
      // The count drops only once the group is entered, so a failure leaves that group still
      // waiting.
      pc->restoreCounts[tag]--;
      Html_addTagToStyleStack(pc, tag);
    }
  }
  return 0;
}

// ---- Conditional comments -------------------------------------------------------------------------------

void Html_readCondition(Html_ImportContext *pc, const char16_t *tag) {
  // Cleared first, so a null tag or one without known words leaves no condition from an earlier
  // comment behind.
  pc->condition = Html_Condition{0, 0, 0};
  if (tag == nullptr) return;
  // A browser of 0 or an op of -1 leaves that part of the condition alone. Negated words are
  // stored as their opposite: "!gte" shares op 1 with "lt", and "!lt" shares op 4 with "gte".
  struct Word {
    const char *text;
    int32_t browser;
    int32_t op;
  };
  // Longer words first, so that a prefix never takes the word that extends it.
  static const Word kWords[] = {{"ie", 1, -1}, {"!vml", 4, -1}, {"lte", 0, 2},  {"!gte", 0, 1}, {"!gt", 0, 2},
                                {"lt", 0, 1},  {"gte", 0, 4},   {"!lte", 0, 3}, {"!lt", 0, 4},  {"gt", 0, 3}};
  for (int32_t i = 1; i <= pc->tok.attributeCount; i++) {
    const Html_Attribute &a = pc->tok.attributes[i];
    if (a.nameOffset < 0 || a.nameLength <= 0) continue;
    const char16_t *name = tag + a.nameOffset;
    size_t n = static_cast<size_t>(a.nameLength);
    // Versions become places on an ordered scale so that they compare as integers. "5" gives 7,
    // "5.01" gives 8, "5.5" gives 9 and "6" gives 10.
    if (name[0] >= u'0' && name[0] <= u'9') {
      static const int32_t kIndex[10] = {-1, 1, 2, 3, 5, 7, 10, -1, -1, -1};
      int32_t v = kIndex[name[0] - u'0'];
      // Digits without a place on the scale leave the version as it was.
      if (v < 0) continue;
      if (n >= 4 && name[1] == u'.' && name[2] == u'0' && name[3] == u'1') {
        if (v == 3 || v == 5 || v == 7) v++;
      } else if (n >= 3 && name[1] == u'.' && name[2] == u'5' && v == 7) {
        v = 9;
      }
      pc->condition.version = v;
      continue;
    }
    for (const Word &w : kWords) {
      size_t k = std::strlen(w.text);
      // Only the start of the name has to match, which is why the order of the words matters; the
      // first hit ends the search.
      if (n < k || ustrncasecmpchar(name, w.text, k) != 0) continue;
      if (w.browser != 0) pc->condition.browser = w.browser;
      if (w.op >= 0) pc->condition.op = w.op;
      break;
    }
  }
}

bool Html_Edr_processConditionComment(WenaxContext *, const Html_Condition *c, int32_t tag) {
  int32_t mode = 0;  // the navigator's compatibility mode
  if (mode >= 2) return tag == Html_Tag_EndIf;
  if (c->browser == 4) return true;
  if (c->browser != 1) return false;
  int32_t r = mode == 0 ? 7 : 10;
  // With r at 7, "gte 5" holds because 7 >= 7, "gt 5" fails, and "lt 6" holds because 7 < 10. A
  // condition without an operator asks for equality, or accepts when it names no version either.
  switch (c->op) {
    case 0:
      return c->version == 0 || r == c->version;
    case 1:
      return r < c->version;
    case 2:
      return r <= c->version;
    case 3:
      return r > c->version;
    case 4:
      return r >= c->version;
    default:
      return false;
  }
}

// ---- Attribute values -----------------------------------------------------------------------------------

void Html_Edr_unescapeAttributes(Html_Attribute *attributes, char16_t *tag) {
  // Decodes each value in place and records its new length; the offsets stay valid because nothing
  // is moved between values. The list must end with an entry whose name offset is negative, as no
  // count is passed.
  for (int32_t i = 1; attributes[i].nameOffset >= 0; i++) {
    Html_Attribute &a = attributes[i];
    if (a.valueOffset < 0 || a.valueLength <= 0) continue;
    size_t n = static_cast<size_t>(a.valueLength);
    Entities_unescape(tag + a.valueOffset, n, nullptr, &n);
    a.valueLength = static_cast<int64_t>(n);
  }
}

// ---- Structure repair -----------------------------------------------------------------------------------

long Html_fixUnexpectedTag(WenaxContext *ctx, const char16_t *tag, size_t length, Edr *, int32_t *id,
                           Html_ImportContext *pc, int *close) {
  // Makes the open groups fit the incoming tag before the caller opens or closes it. Each pass
  // compares the tag with the current group, closes at most that one group and looks again, until
  // the tag fits or no rule applies. The tag itself is left to the caller.
  const int32_t t = *id;
  const uint8_t *matrix = pc->tables != nullptr ? pc->tables->tagGroupLookUp : nullptr;
  // Lets an end tag of a table force just one span, cell, row or link closed by that branch; at
  // the second such group the repair gives up.
  bool tableRetried = false;
  for (;;) {
    // 1.
    if (!Pal_Thread_stackSafe(ctx, nullptr)) return Html_Err_NoMemory;
    Pal_Thread_allowYield();
    int32_t c = Html_getCurrentGroupType(pc);
    int32_t depth = pc->groupCount;
    // 2 to 5.
    if (*close && Html_endTagIsForbidden(t)) {
      // Clearing the flag makes the caller treat "</br>" as a start tag, so it produces a line
      // break.
      if (t == Html_Tag_Br) *close = 0;
      return 0;
    }
    if (!Html_Tables_inTable(&pc->tableStack) && Html_isTablePart(t)) return 0;
    if (*close && t == Html_Tag_Form && Html_openCount(pc, Html_Tag_Form) >= 2) {
      pc->openCounts[Html_Tag_Form]--;
      return 0;
    }
    bool bit;
    if (Html_isBlockGroup(t) && Html_openCount(pc, t) == 0 && *close) return 0;
    // Conditional and section markers end under a different tag id from the one that opened them,
    // so the test for equal ids below would miss these pairs.
    if (*close) {
      // 6.
      if ((c == Html_Tag_CondComment && t == Html_Tag_EndIfComment) || (c == Html_Tag_If && t == Html_Tag_EndIf) ||
          (Html_isOneOf(c, {Html_Tag_CData, Html_Tag_Ignore, Html_Tag_Include}) && t == Html_Tag_SectionEnd))
        return 0;
      if (c == t) {
        // The caller is about to close this element for good, so its record for reopening is taken
        // off as well.
        if (Html_isInlineStyle(t)) Html_removeTagFromRestoreStack(pc, t);
        return 0;
      }
      bit = Html_TagGroup_closes(matrix, true, t, c);
    } else {
      // 7.
      bit = Html_TagGroup_closes(matrix, false, t, c);
    }
    long err = 0;
    if (bit) {
      // 8.
      err = Html_processCloseTag(ctx, pc, tag, length, c, 1);
    } else if (*close) {
      // 9.
      if (Html_isInlineStyle(c)) {
        if (Html_openCount(pc, c) == 0) return 0;
        // The end tag belongs to a group further out, so the inline style is closed now and noted
        // for reopening. In "<b><i></b>", where the matrix has no bit for the pair, i is closed
        // here, the next pass finds b, and Html_restoreStyleStack later reopens i after it.
        pc->restoreCounts[c]++;
        err = Html_processCloseTag(ctx, pc, tag, length, c, 1);
      } else if (t == Html_Tag_Table && !tableRetried && Html_Tables_inTable(&pc->tableStack) &&
                 Html_isOneOf(c, {Html_Tag_Span, Html_Tag_Td, Html_Tag_Tr, Html_Tag_A})) {
        tableRetried = true;
        err = Html_processCloseTag(ctx, pc, tag, length, c, 1);
      } else {
        return 0;
      }
    } else {
      // 10.
      if (Html_isBlockGroup(t)) {
        // A block start tag does not go inside these inline groups. For "<b><div>" the b is closed
        // and counted, then reopened within the div once that has been entered.
        static constexpr int32_t kInline[] = {Html_Tag_B,     Html_Tag_Big,    Html_Tag_Font, Html_Tag_I,
                                              Html_Tag_U,     Html_Tag_Sub,    Html_Tag_Sup,  Html_Tag_Strike,
                                              Html_Tag_Small, Html_Tag_Strong, Html_Tag_Nobr, Html_Tag_Bdo};
        bool closed = false;
        for (int32_t s : kInline) {
          if (c == s && Html_openCount(pc, s) != 0) {
            pc->restoreCounts[s]++;
            err = Html_processCloseTag(ctx, pc, tag, length, c, 1);
            closed = true;
            break;
          }
        }
        if (!closed) return 0;
      } else if ((t == Html_Tag_Td || t == Html_Tag_Th) &&
                 Html_isOneOf(c, {Html_Tag_Table, Html_Tag_Tbody, Html_Tag_Tfoot, Html_Tag_Thead})) {
        // A cell directly in a table or a table section first gets the missing row opened around
        // it; the caller then opens the cell itself.
        return Html_processOpenTag(ctx, pc, tag, length, Html_Tag_Tr, 0, 1);
      } else {
        return 0;
      }
    }
    if (err != 0) return err;
    // A close that took nothing off the stack would be tried again for ever.
    if (pc->groupCount >= depth) return 0;
  }
}

// ---- Tag tokens -----------------------------------------------------------------------------------------

long Html_Edr_tag(WenaxContext *ctx, Html_ImportContext *pc, Html_InputBuffer *in, int selfClosing) {
  // 1 and 2.
  TagName name = readName(pc, in);
  // While a tag is handled, textStart to tokenStart is text not yet used and tokenStart to scan is
  // the tag. Each successful path that consumes the tag ends with both starts at scan.
  int32_t id = tagId(name);
  int close = name.end ? 1 : 0;
  int32_t current = Html_getCurrentGroupType(pc);
  const uint8_t *matrix = pc->tables != nullptr ? pc->tables->tagGroupLookUp : nullptr;
  char16_t *tag = in->tokenStart;
  size_t length = static_cast<size_t>(in->scan - in->tokenStart);
  long err = 0;

  // 3. Raw text.
  if (isCDATA(current)) {
    // Inside raw text, only an end tag that closes the current group counts. For others textStart
    // stays put, so a "<b>" typed into a text area remains part of its content.
    if (!close || !isCDATA(id) || !Html_TagGroup_closes(matrix, true, id, current)) return 0;
    if (id == Html_Tag_Plaintext || id == Html_Tag_Xmp) {
      err = handOnText(ctx, pc, in);
    } else if (id == Html_Tag_Textarea) {
      err = textareaValue(pc, in->textStart, static_cast<size_t>(in->tokenStart - in->textStart));
      // The content has been used here, so moving textStart leaves nothing for step 8. Other raw
      // elements, such as style, keep theirs until then.
      in->textStart = in->tokenStart;
    }
    if (err != 0) return err;
  } else {
    err = handOnText(ctx, pc, in);
    if (err != 0) return err;
  }

  // 4 and 5.
  if (id < 1 || id > Html_TagCount) {
    // Outside raw text the waiting text has already been handed on, so dropping an unknown tag
    // loses only the tag.
    drop(in);
    return 0;
  }
  if (close) {
    bool open;
    if (id == Html_Tag_EndIf)
      open = Html_openCount(pc, Html_Tag_If) > 0;
    else if (id == Html_Tag_EndIfComment)
      open = Html_openCount(pc, Html_Tag_CondComment) > 0;
    else if (id == Html_Tag_SectionEnd)
      open = Html_openCount(pc, Html_Tag_CData) > 0 || Html_openCount(pc, Html_Tag_Ignore) > 0 ||
             Html_openCount(pc, Html_Tag_Include) > 0;
    else if (Html_isHeading(id)) {
      open = false;
      // An open heading of any level will do, so "</h2>" is let through when only an h1 is open.
      for (int32_t h = Html_Tag_H1; h <= Html_Tag_H6 && !open; h++) open = Html_openCount(pc, h) > 0;
    } else {
      // Tags that may not have an end tag pass even when none is open, so that "</br>" reaches the
      // repair.
      open = Html_openCount(pc, id) > 0 || Html_endTagIsForbidden(id);
    }
    if (!open) {
      drop(in);
      return 0;
    }
  } else if ((id == Html_Tag_CondComment || id == Html_Tag_If) && Html_openCount(pc, Html_Tag_CondComment) > 0) {
    // Conditional comments do not nest: another start marker is ignored while one is open.
    drop(in);
    return 0;
  }

  // 6.
  err = Html_fixUnexpectedTag(ctx, tag, length, pc->document, &id, pc, &close);
  if (err != 0) return err;

  // 7. Start tags.
  bool closeNow = close != 0;
  // The flag is tested again because the repair may have turned the end tag into a start tag.
  if (!close) {
    Html_Edr_unescapeAttributes(pc->tok.attributes, tag);
    err = Html_processOpenTag(ctx, pc, tag, length, id, 1, 0);
    if (err != 0) return err;
    in->tokenStart = in->scan;
    if (selfClosing && Html_isEmpty(id)) {
      closeNow = true;
    } else {
      in->textStart = in->tokenStart;
    }
  }
  // 8. End tags and closed "/>" tags, with the raw content.
  if (closeNow) {
    bool useContent = id != Html_Tag_Style || mediaAccepted(pc, tag);
    // Taken before tokenStart moves past the tag. For an end tag the content runs from textStart
    // up to the tag; for a tag closed by "/>" both ends are textStart, so n is 0 and no content is
    // used.
    char16_t *contentEnd = close ? in->tokenStart : in->textStart;
    err = Html_processCloseTag(ctx, pc, tag, length, id, 0);
    if (err != 0) return err;
    in->tokenStart = in->scan;
    char16_t *content = in->textStart;
    size_t n = contentEnd > content ? static_cast<size_t>(contentEnd - content) : 0;
    if (n > 0 && useContent) {
      switch (id) {
        case Html_Tag_EndIf:
        case Html_Tag_EndIfComment:
          // The condition read at the start marker is tested only now, when the whole content is
          // known. If it fails, the content is skipped by the move of textStart below.
          if (Html_Edr_processConditionComment(ctx, &pc->condition, id)) err = Html_processCdata(ctx, pc, content, n);
          break;
        case Html_Tag_Noscript:
          err = Html_processCdata(ctx, pc, content, n);
          break;
        case Html_Tag_Style:
          err = useStyle(ctx, pc, content, n);
          break;
        case Html_Tag_Title:
          err = useTitle(pc, content, n);
          break;
        default:
          break;
      }
    }
    if (err != 0) return err;
    in->textStart = in->tokenStart;
  }
  // 9.
  if (id != Html_Tag_Script && id != Html_Tag_Style) return Html_restoreStyleStack(pc);
  // After script and style nothing is reopened; inline styles still waiting are left for a later
  // tag.
  return 0;
}
