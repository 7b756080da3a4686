// The HTML tokeniser: attribute entries, self-closing tags, comments and raw text, and the same events
// whatever block boundary the input is cut at; character references and the 0x7F-0x9F remap.
#include "markup/entities.h"
#include "markup/tokeniser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const char16_t *s, const char16_t *e) {
  std::string out;
  for (; s < e; s++) {
    if (*s < 0x80) {
      out += static_cast<char>(*s);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(*s));
      out += buf;
    }
  }
  return out;
}

// Records events the way the importer's steps would see them; SCRIPT content is raw text.
struct Recorder {
  std::vector<std::string> events;
  bool inScript = false;

  static std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static long tag(void *user, Html_ParseContext *pc, Html_InputBuffer *in, int selfClosing) {
    auto *r = static_cast<Recorder *>(user);
    // Entry 0 is the tag name and the list ends at nameOffset -1. Offsets count from tokenStart,
    // so they must be read before tokenStart moves below.
    const Html_Attribute *a = pc->attributes;
    std::string name = lower(narrow(in->tokenStart + a[0].nameOffset, in->tokenStart + a[0].nameOffset + a[0].nameLength));
    // Leaving textStart where it is keeps the skipped markup in the run, so <b> inside a script
    // comes out later as part of one text event.
    if (r->inScript && name != "/script") return 0;  // inside raw text only its end tag counts
    // The run in front of the tag goes out first to keep document order: for a<BR/> it is "a".
    if (in->textStart < in->tokenStart) r->events.push_back("text:" + narrow(in->textStart, in->tokenStart));
    std::string e = "tag:" + name;
    for (int i = 1; a[i].nameOffset != -1; i++) {
      e += " " + narrow(in->tokenStart + a[i].nameOffset, in->tokenStart + a[i].nameOffset + a[i].nameLength);
      // A negative valueOffset marks an attribute without a value, which keeps checked apart from
      // name=[n].
      if (a[i].valueOffset >= 0)
        e += "=[" + narrow(in->tokenStart + a[i].valueOffset, in->tokenStart + a[i].valueOffset + a[i].valueLength) + "]";
    }
    if (selfClosing) e += " /";
    r->events.push_back(e);
    if (name == "script") r->inScript = true;
    if (name == "/script") r->inScript = false;
    // Consumes the tag: the next text run starts at scan, just past it. Otherwise the markup would
    // be reported again as text.
    in->textStart = in->tokenStart = in->scan;
    return 0;
  }
  static long text(void *user, Html_ParseContext *, const char16_t *s, const char16_t *e) {
    static_cast<Recorder *>(user)->events.push_back("text:" + narrow(s, e));
    return 0;
  }
  static int raw(void *user, Html_ParseContext *) { return static_cast<Recorder *>(user)->inScript ? 1 : 0; }
};

// Tokenises the text cut into blocks at the given positions (as the driver appends them).
std::vector<std::string> tokenise(std::u16string text, std::vector<size_t> cuts = {}) {
  Recorder r;
  Html_ParseContext pc;
  EXPECT_EQ(Html_ParseContext_initialise(&pc), 0);
  pc.hooks = {Recorder::tag, Recorder::text, Recorder::raw, nullptr, &r};
  Html_InputBuffer in{text.data(), text.data(), text.data(), text.data(), nullptr};
  // The full length is the last cut, so the last pass sees the whole text. The given cuts must
  // ascend, or end would move back.
  cuts.push_back(text.size());
  for (size_t cut : cuts) {
    // Only end changes between passes; the other pointers keep the values the previous pass left
    // in them.
    in.end = text.data() + cut;
    EXPECT_EQ(processDataSource(nullptr, &in, &pc), 0);
  }
  // No tag follows the last run to flush it, as with the d after a closing script tag.
  if (in.textStart < in.end) r.events.push_back("text:" + narrow(in.textStart, in.end));
  Html_ParseContext_finalise(&pc);
  return r.events;
}

std::string join(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : " | ") + s;
  return out;
}

TEST(HtmlTokeniser, Events) {
  struct Case {
    std::u16string input;
    const char *expected;
  } cases[] = {
      {u"<P align=left title='a b'>x</P>", "tag:p align=[left] title=[a b] | text:x | tag:/p"},
      {u"<input checked name=\"n\">", "tag:input checked name=[n]"},
      {u"a<BR/>b<br />c", "text:a | tag:br / | text:b | tag:br / | text:c"},
      {u"a < b", "text:a < b"},
      {u"  <p>", "text:   | tag:p"},
      {u"<\u00e9>", "text:<\\u00e9>"},
      {u"x<!-- c -->y", "text:x | text:y"},
      {u"x<!-- a > b -->y", "text:x | text:y"},
      {u"x<!-- a -- >y", "text:x | text:y"},
      {u"<script>a<!-- <b> -->c</script>d", "tag:script | text:a<!-- <b> -->c | tag:/script | text:d"},
      {u"<!DOCTYPE html><p>", "tag:!doctype html | tag:p"},
      {u"<a href=x <b>", "tag:a href=[x] | tag:b"},
      {u"<![CDATA[x]]>", "tag:![cdata | text:x | tag:]]"},
      {u"<p\u00e9>", "tag:p\\u00e9"},
      {u"\u0093q", "text:\\u201cq"},
  };
  for (const Case &c : cases) EXPECT_EQ(join(tokenise(c.input)), c.expected) << narrow(c.input.data(), c.input.data() + c.input.size());
}

TEST(HtmlTokeniser, AnySplitGivesTheSameEvents) {
  std::u16string input =
      u"<html><p class=a id='b c' d>t&amp;x</p><!-- c <b> --><script>if(a<b)</script><br/><![CDATA[q]]>end";
  std::string whole = join(tokenise(input));
  // Both ends are included: a cut at 0 makes the first pass empty, and a cut at the full length
  // makes the second pass bring nothing new.
  for (size_t k = 0; k <= input.size(); k++) EXPECT_EQ(join(tokenise(input, {k})), whole) << "cut at " << k;
  // Several cuts in one run, among them 3 inside <html>, 40 and 41 around the ! that opens the
  // comment, and 60 just before the > of <script>.
  EXPECT_EQ(join(tokenise(input, {3, 9, 17, 40, 41, 60})), whole);
}

TEST(HtmlTokeniser, ManyAttributesGrowTheList) {
  std::u16string input = u"<p";
  for (int i = 0; i < 100000; i++) input += u" a";
  input += u">";
  Html_ParseContext pc;
  ASSERT_EQ(Html_ParseContext_initialise(&pc), 0);
  int seen = 0;
  pc.hooks.user = &seen;
  pc.hooks.tag = [](void *user, Html_ParseContext *p, Html_InputBuffer *, int) -> long {
    *static_cast<int *>(user) = p->attributeCount;
    return 0;
  };
  Html_InputBuffer in{input.data(), input.data() + input.size(), input.data(), input.data(), nullptr};
  ASSERT_EQ(processDataSource(nullptr, &in, &pc), 0);
  EXPECT_EQ(seen, 100000);
  // The list needs one entry for the tag name, 100000 for the attributes and one terminator, so
  // the terminator sits at index 100001. attributeCount leaves out the name and the terminator.
  EXPECT_GE(pc.attributeRoom, 100002);
  EXPECT_EQ(pc.attributes[100001].nameOffset, -1);
  Html_ParseContext_finalise(&pc);
}

TEST(HtmlTokeniser, HookErrorsEndThePass) {
  std::u16string input = u"<p>x<b>";
  Html_ParseContext pc;
  ASSERT_EQ(Html_ParseContext_initialise(&pc), 0);
  pc.hooks.tag = [](void *, Html_ParseContext *, Html_InputBuffer *, int) -> long { return 77; };
  Html_InputBuffer in{input.data(), input.data() + input.size(), input.data(), input.data(), nullptr};
  EXPECT_EQ(processDataSource(nullptr, &in, &pc), 77);
  // The pass stops just past <p>, three units in; going on to <b> would have moved scan further.
  EXPECT_EQ(in.scan, input.data() + 3);
  Html_ParseContext_finalise(&pc);
}

// The text is taken by value because it is rewritten in place; n receives the new length, and
// units beyond it are left out of the result.
std::string unescape(std::u16string s) {
  size_t n = 0;
  EXPECT_EQ(Entities_unescape(s.data(), s.size(), nullptr, &n), 0);
  return narrow(s.data(), s.data() + n);
}

// U+1F600 needs a surrogate pair: 0xF600 remains after subtracting 0x10000, whose high ten bits
// 0x3D give d83d and low ten bits 0x200 give de00. Some names work without a semicolon at the end
// or before a space (&amp), others do not (&alpha).
TEST(HtmlEntities, References) {
  struct Case {
    std::u16string input;
    const char *expected;
  } cases[] = {
      {u"&amp;", "&"},           {u"&#38;", "&"},          {u"&#x26;", "&"},         {u"&ampx", "&ampx"},
      {u"&amp x", "& x"},        {u"&amp", "&"},           {u"&notin;", "\\u2209"},  {u"&notit;", "&notit;"},
      {u"&not it", "\\u00ac it"}, {u"&#150;", "\\u2013"},   {u"&#x1F600;", "\\ud83d\\ude00"},
      {u"&#x110000;", "\\ufffd"}, {u"&#xD800;", "\\ufffd"}, {u"&#99999999999999;", "\\ufffd"},
      {u"&#0;", "&#0;"},         {u"&#38x", "&#38x"},      {u"&#", "&#"},            {u"&x;&;", "&x;&;"},
      {u"a&lt;b&gt;", "a<b>"},   {u"&eacute", "\\u00e9"},  {u"&alpha", "&alpha"},    {u"&alpha;", "\\u03b1"},
      {u"&#x7f;", "\\ufffd"},    {u"&#129;", "\\ufffd"},   {u"&#x41", "A"},
  };
  for (const Case &c : cases) EXPECT_EQ(unescape(c.input), c.expected) << narrow(c.input.data(), c.input.data() + c.input.size());
  EXPECT_EQ(Entities_defaultTable.count, 252);
}

// 0xA0 and the letter a lie outside the remapped range and must come back unchanged. The return
// value is the unit as it was before the replacement.
TEST(HtmlEntities, Remap) {
  struct Case {
    char16_t in, out;
  } cases[] = {{0x7F, 0xFFFD}, {0x80, 0x20AC}, {0x81, 0xFFFD}, {0x93, 0x201C}, {0x9F, 0x0178}, {0xA0, 0xA0}, {u'a', u'a'}};
  for (const Case &c : cases) {
    char16_t u = c.in;
    EXPECT_EQ(Entities_NonConformingCharacters_replace(&u), c.in);
    EXPECT_EQ(u, c.out);
  }
}

}  // namespace
