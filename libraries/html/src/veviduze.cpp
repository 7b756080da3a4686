// The mail-composition callbacks: the text of a decorated mail gets links for telephone numbers, "mailto:"
// and web addresses, and its emoji are coloured; links and images are accepted only for a few schemes; the
// charset is always Shift_JIS.
#include "html/veviduze.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "html/context.h"
#include "html/tags.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// These two bounds size the colour table (282 entries) and guard its lookup. A range below that
// reached outside them would index past the array while the constexpr table is built, which does
// not compile.
constexpr char16_t kFirstEmoji = 0xE63E;
constexpr char16_t kLastEmoji = 0xE757;
// Colours run from 0 to 18, one rule each, so an entry of kEmojiColours must stay below 19 or it
// would name a style that has no rule.
constexpr int32_t kColourRules = 19;
// An emoji without a colour of its own. It must differ from 0, which means "not an emoji".
constexpr int32_t kPlain = 1;

// The emoji code points, as inclusive ranges.
constexpr char16_t kEmojiRanges[][2] = {
    {0xE63E, 0xE6A5}, {0xE6AC, 0xE6AE}, {0xE6B1, 0xE6B3}, {0xE6B7, 0xE6BA}, {0xE6CE, 0xE757}};

// The emoji whose colour is known; every other emoji stays plain.
struct EmojiColour {
  char16_t first;
  char16_t last;
  // Passed to Edr_Style_setStandardColor by way of the rule with the same number; it must also fit
  // the table's uint8_t.
  int32_t colour;
};
constexpr EmojiColour kEmojiColours[] = {
    {0xE63E, 0xE63E, 12}, {0xE63F, 0xE641, 2}, {0xE642, 0xE642, 10}, {0xE648, 0xE648, 5},
    {0xE652, 0xE652, 11}, {0xE714, 0xE715, 18},
};

// One colour per code point from U+E63E, 0 where there is no emoji.
struct EmojiTable {
  uint8_t colours[kLastEmoji - kFirstEmoji + 1];
  // The member initialiser zeroes the array first, so gaps between the ranges, such as U+E6A6,
  // stay 0 and are read as ordinary text.
  constexpr EmojiTable() : colours{} {
    for (const auto &r : kEmojiRanges)
      for (int c = r[0]; c <= r[1]; c++) colours[c - kFirstEmoji] = kPlain;
    // This must follow the loop above, which would otherwise overwrite the colours with kPlain.
    for (const auto &e : kEmojiColours)
      for (int c = e.first; c <= e.last; c++) colours[c - kFirstEmoji] = static_cast<uint8_t>(e.colour);
  }
};
constexpr EmojiTable mapEmojiColors;

// A tab is not a blank here, so it does not end an address; Veviduze_Edr_addLink later drops it
// from the URL.
bool isBlank(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// A number may contain brackets, hyphens and dots but not begin with them: "(03)" starts no link.
bool startsNumber(char16_t c) { return isDigit(c) || c == u'#' || c == u'*' || c == u'+'; }
bool continuesNumber(char16_t c) {
  return isDigit(c) || c == u'#' || c == u'(' || c == u')' || c == u'*' || c == u'+' || c == u'-' || c == u'.';
}
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// An empty run counts as success and inserts nothing, so callers can flush without testing. Text
// goes in as the last child, which makes the order of the calls the order in the document.
long addPlain(Html_ImportContext *pc, Edr_Object *group, const char16_t *text, size_t length) {
  if (length == 0) return 0;
  return Edr_Primitive_text(pc->document, group, Edr_InsertPosition_LastChild, nullptr, text, length);
}

// The 19 colour rules, made by the first emoji that needs one.
long makeColourRules(Html_ImportContext *pc) {
  // A base other than 0 says that the rules already exist for this context.
  if (pc->emojiBase != 0) return 0;
  uint32_t base = pc->styleNameCounter;
  for (int32_t k = 0; k < kColourRules; k++) {
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleRule_create(&rule);
    if (err != 0) return err;
    Edr_Style_Color colour{};
    Edr_Style_setStandardColor(&colour, k);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &colour);
    err = Edr_StyleRule_addProperty(rule, &p);
    // Each colour gets its own style name: with a base of 40, colour 12 is selected by name 52,
    // and the counter moves on to 59 afterwards.
    if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, base + static_cast<uint32_t>(k));
    if (err == 0) err = Edr_StyleSheet_addRule(pc->sheet, &rule);
    // The rule is destroyed before the error is looked at, so a failed step cannot leave it
    // behind.
    Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
  }
  // Set only after the last rule is in the sheet; after a failure it stays 0 and a later coloured
  // emoji tries again.
  pc->emojiBase = base;
  pc->styleNameCounter += kColourRules;
  return 0;
}

long addEmoji(Html_ImportContext *pc, Edr_Object *group, const char16_t *c, int32_t colour) {
  // Without a style sheet to hold its colour an emoji stays plain.
  if (colour == kPlain || pc->sheet == nullptr) return addPlain(pc, group, c, 1);
  long err = makeColourRules(pc);
  if (err != 0) return err;
  Edr_Object *span = nullptr;
  err = Edr_Primitive_group(pc->document, group, Edr_InsertPosition_LastChild, Html_Tag_Span, &span);
  if (err != 0) return err;
  // This name is the link to the colour: it equals the selector that makeColourRules gave to the
  // rule of the same number.
  err = Edr_Obj_setGroupStyle(pc->document, span, pc->emojiBase + static_cast<uint32_t>(colour));
  if (err == 0) err = addPlain(pc, span, c, 1);
  // Reached on success and failure alike, since the handle from Edr_Primitive_group is held here.
  Edr_Obj_releaseHandle(pc->document, span);
  return err;
}

// kBetween is the start of the text or the place after a blank, the only state in which a link may
// start. kWord is inside a plain word, kKeyword is part way through a keyword, and kNumber and
// kAddress are inside a possible link.
enum State { kBetween, kWord, kKeyword, kNumber, kAddress };

// The link keywords; "http" may be followed by ":" or "s:".
constexpr const char *kKeywords[] = {"tel:", "mailto:", "http:"};
// The values index kKeywords, so the two lists must keep the same order.
enum Keyword { kTel, kMailto, kHttp };

}  // namespace

// Gives 0 for a character that is no emoji, 1 for a plain emoji and a higher number for a coloured
// one.
int32_t Veviduze_emojiColour(char16_t c) {
  if (c < kFirstEmoji || c > kLastEmoji) return 0;
  return mapEmojiColors.colours[c - kFirstEmoji];
}

// One pass over the text with a small state machine; characters stay in a pending plain run until
// a link or an emoji forces it out. In "see tel:123 ok" the link starts at 4 and the blank at 11
// ends it, so "see ", the link "tel:123" and " ok" are added in that order.
long Veviduze_Edr_addText(Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (pc == nullptr || text == nullptr || length == 0) return 0;
  Edr_Object *group = Html_getCurrentGroup(pc);
  if (group == nullptr) return 0;
  // Inside an A element no link is started, which avoids nesting links, but emoji are still
  // coloured.
  const bool inLink = Html_inElement(pc, Html_Tag_A);
  State state = kBetween;
  Keyword keyword = kTel;
  size_t matched = 0;     // keyword characters matched so far
  bool secure = false;    // "https"
  size_t pending = 0;     // start of the plain run
  size_t linkStart = 0;
  int32_t scheme = 0;
  long err = 0;
  // The plain run before the link must go out first to keep the document order. The character at
  // end is not part of the link and opens the next plain run.
  auto endLink = [&](size_t end) {
    err = addPlain(pc, group, text + pending, linkStart - pending);
    if (err == 0) err = Veviduze_Edr_addLink(pc, scheme, text + linkStart, end - linkStart);
    pending = end;
    state = kBetween;
  };
  for (size_t i = 0; i < length && err == 0; i++) {
    const char16_t c = text[i];
    if (state == kKeyword) {
      const char *word = kKeywords[keyword];
      // The optional "s" is taken without advancing matched, so ":" is still the next character
      // wanted; secure keeps a second "s" from being accepted.
      if (keyword == kHttp && matched == 4 && !secure && lower(c) == u's') {
        secure = true;
        continue;
      }
      // After "tel:" matched stands on the terminator. Testing for it keeps a NUL in the text from
      // matching and moving matched past the end of the word.
      if (word[matched] != 0 && lower(c) == static_cast<char16_t>(word[matched])) {
        // The other keywords lead straight into an address, but "tel:" must still be followed by a
        // character that can start a number.
        if (word[++matched] == 0 && keyword != kTel) {
          state = kAddress;
          scheme = keyword == kMailto ? Url_Scheme_Mailto : Url_Scheme_Http;
        }
        continue;
      }
      if (keyword == kTel && word[matched] == 0 && startsNumber(c)) {
        state = kNumber;
        continue;
      }
      state = kWord;  // the character is read again as part of a plain word
    } else if (state == kAddress) {
      // Only a blank ends an address, so an emoji within it stays in the link and gets no colour.
      if (isBlank(c)) endLink(i);
      continue;
    } else if (state == kNumber) {
      if (continuesNumber(c)) continue;
      if (isBlank(c)) {
        scheme = Url_Scheme_Tel;
        endLink(i);
        continue;
      }
      // A number that runs into another character, as in "12a", was no number. Since pending has
      // not moved, its digits are still in the plain run.
      state = kWord;
    }
    if (state == kBetween && !inLink) {
      const char16_t l = lower(c);
      // The three keywords begin with different letters, so the first one settles which keyword to
      // match.
      if (l == u't' || l == u'm' || l == u'h') {
        state = kKeyword;
        keyword = l == u't' ? kTel : l == u'm' ? kMailto : kHttp;
        matched = 1;
        secure = false;
        linkStart = i;
        continue;
      }
      if (startsNumber(c)) {
        state = kNumber;
        linkStart = i;
        continue;
      }
    }
    if (int32_t colour = Veviduze_emojiColour(c); colour != 0) {
      err = addPlain(pc, group, text + pending, i - pending);
      if (err == 0) err = addEmoji(pc, group, text + i, colour);
      pending = i + 1;
      // An emoji counts as the beginning of a word, so digits directly after it do not become a
      // telephone link.
      if (state == kBetween) state = kWord;
      continue;
    }
    if (isBlank(c))
      state = kBetween;
    else if (state == kBetween)
      state = kWord;
  }
  if (err != 0) return err;
  // No blank follows a number that reaches the end of the text, so it is closed here.
  if (state == kNumber) {
    scheme = Url_Scheme_Tel;
    endLink(length);
    return err;
  }
  return addPlain(pc, group, text + pending, length - pending);
}

// Adds an A group at the end of the current group. The text is shown as given; only the URL is
// stripped of blanks and given its prefix.
long Veviduze_Edr_addLink(Html_ImportContext *pc, int32_t scheme, const char16_t *text, size_t length) {
  if (pc == nullptr || text == nullptr) return Html_Err_BadArgument;
  Edr_Object *link = nullptr;
  long err = Edr_Primitive_group(pc->document, Html_getCurrentGroup(pc), Edr_InsertPosition_LastChild, Html_Tag_A,
                                 &link);
  if (err != 0) return err;
  // The URL: the text without blanks, a bare number taking "tel:" in front.
  const bool prefix = scheme == Url_Scheme_Tel && !(length >= 3 && text[0] == u't' && text[1] == u'e' && text[2] == u'l');
  // Five extra units hold the four of "tel:" and the terminator.
  auto *url = static_cast<char16_t *>(Pal_Mem_malloc((length + 5) * sizeof(char16_t)));
  // If the allocation or Url_create fails, err stays 0 and the text is still added, only without a
  // hyperlink.
  if (url != nullptr) {
    size_t n = 0;
    // The loop over the literal also visits its terminating NUL, which must not end the URL early.
    if (prefix)
      for (char16_t c : u"tel:") if (c != 0) url[n++] = c;
    for (size_t i = 0; i < length; i++)
      if (text[i] != u'\r' && text[i] != u'\n' && text[i] != u' ' && text[i] != u'\t') url[n++] = text[i];
    url[n] = 0;
    if (Url *u = Url_create(url)) {
      err = Edr_Obj_setHyperlink(pc->document, link, u, 0);
      Url_destroy(u);
    }
    Pal_Mem_free(url);
  }
  if (err == 0) err = addPlain(pc, link, text, length);
  Edr_Obj_releaseHandle(pc->document, link);
  return err;
}

// Mail and telephone links pass on their scheme alone. A web address needs a path that begins with
// "/" or, with no path, both a scheme and an authority; other schemes are refused.
int Veviduze_Edr_isValidUrl(Html_ImportContext *, const char16_t *text) {
  if (text == nullptr) return 0;
  Url *url = Url_create(text);
  if (url == nullptr) return 0;
  int valid = 0;
  Url_Scheme scheme = Url_getScheme(url);
  if (scheme == Url_Scheme_Mailto || scheme == Url_Scheme_Tel) {
    valid = 1;
  } else if (scheme == Url_Scheme_Http || scheme == Url_Scheme_Https) {
    char16_t *path = nullptr;
    if (Url_extractSegment(url, Url_Segment_Path, &path) != 0) {
      if (path != nullptr && path[0] != 0) {
        valid = path[0] == u'/';
      } else {
        Url_SegmentMask present = Url_getSegmentsPresent(url);
        valid = (present & Url_Segment_Scheme) != 0 && (present & Url_Segment_Authority) != 0;
      }
    }
    Pal_Mem_free(path);
  }
  Url_destroy(url);
  return valid;
}

// Points to a literal, so the caller must not free it.
const char16_t *Veviduze_Edr_getCharsetOverride(Html_ImportContext *) { return u"Shift_JIS"; }

// Images are accepted only from "cid" and "file" URLs, so an image on the web is refused. The
// scheme is read before the URL is destroyed.
int Veviduze_Edr_isValidImgUrl(Html_ImportContext *, const char16_t *text) {
  if (text == nullptr) return 0;
  Url *url = Url_create(text);
  if (url == nullptr) return 0;
  Url_Scheme scheme = Url_getScheme(url);
  Url_destroy(url);
  return scheme == Url_Scheme_Cid || scheme == Url_Scheme_File;
}

// Starts from the general callbacks and replaces four of them, leaving the others as
// Html_AgentLoadData_create set them. The caller owns the result, which is null when creation
// fails.
Html_AgentLoadData *Veviduze_AgentLoadData_create() {
  Html_AgentLoadData *data = Html_AgentLoadData_create();
  if (data == nullptr) return nullptr;
  data->addText = Veviduze_Edr_addText;
  data->isValidUrl = Veviduze_Edr_isValidUrl;
  data->getCharsetOverride = Veviduze_Edr_getCharsetOverride;
  data->isValidImgUrl = Veviduze_Edr_isValidImgUrl;
  return data;
}
