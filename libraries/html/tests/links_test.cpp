// Links, sources and declarations: hyperlinks and their refusal, the base URL and target, linked sheets,
// pictures and inline frames, script languages and refresh instructions.
#include <sys/stat.h>

#include <cstring>

#include "edr/edrinternalapi.h"
#include "edr/stylerule.h"
#include "html/handlers.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

using P = Edr_Style_PropertyType;

// Imports small pages through the agent and checks what the finished document holds for links, the
// base address, pictures, inline frames and the character set. linkOf and firstObjectType read the
// document in doc_, which a further import replaces, so a test checks one page before it loads the
// next. Services that want a parse context are called directly with one from context, which
// borrows the same document and has to go back through dropContext. Script language names are
// checked without a document.
class Links : public GroupTest {
 protected:
  // Replaces the fixture's document and runs the translation itself, so that a test can pass its
  // own load data or null. The page is written as links.html, a name the self-embedding case
  // relies on. Returns -1 when there is no file, otherwise the result of the translation.
  long importWith(const std::string &bytes, Html_AgentLoadData *data) {
    dropDocument();
    EXPECT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    File *file = fileWith(bytes, "links.html");
    if (file == nullptr) return -1;
    return agent_.translate(ctx_, &agent_, reinterpret_cast<Wenax_AgentLoadData *>(data), file, doc_, root_);
  }
  // The hyperlink of the first group of the tag as text, "none" without one.
  std::string linkOf(int32_t tag) {
    Edr_Object *group = find(tag);
    if (group == nullptr) return "no group";
    Url *url = nullptr;
    int32_t flags = -1;
    EXPECT_EQ(Edr_Obj_getHyperlink(doc_, group, &url, &flags), 0);
    // The group handle and the URL are separate claims: the handle can go here while the URL is
    // still to be read, and each needs its own release.
    Edr_Obj_releaseHandle(doc_, group);
    if (url == nullptr) return "none";
    char16_t *text = Url_toString(url, Url_Segment_All);
    std::string out = qz_test::utf8(text);
    Pal_Mem_free(text);
    Url_destroy(url);
    return out;
  }
  // Returns 0 both for a tag without a group and for a group without children.
  uint32_t firstObjectType(int32_t tag) {
    Edr_Object *group = find(tag);
    if (group == nullptr) return 0;
    // The child is read from the group's data without a handle of its own, so its type is taken
    // before the group is released.
    Edr_Object *first = Edr_getGroupData(group)->firstChild;
    uint32_t type = first != nullptr ? Edr_getObjectType(first) : 0;
    Edr_Obj_releaseHandle(doc_, group);
    return type;
  }
  // A parse context over the test's document, for the services that take one.
  Html_ImportContext *context() {
    // The zeroed block leaves refreshUrl null until an instruction sets it, which dropContext and
    // the refresh test rely on.
    auto *pc = static_cast<Html_ImportContext *>(Pal_Mem_calloc(1, sizeof(Html_ImportContext)));
    pc->document = doc_;
    pc->ctx = ctx_;
    return pc;
  }
  // Frees the context and the refresh URL it owns, which is still null after an ignored
  // instruction. The document and ctx_ are only borrowed and stay.
  void dropContext(Html_ImportContext *pc) {
    Url_destroy(pc->refreshUrl);
    Pal_Mem_free(pc);
  }
};

TEST_F(Links, AnchorsGetHyperlinks) {
  // Surrounding space goes but a space inside the address stays, while TAB and LF vanish wherever
  // they stand: "/", TAB, "a", LF, "b" becomes "/ab". An anchor with just a name is no hyperlink.
  struct {
    const char *markup;
    std::string link;
  } cases[] = {
      {"<a href=\" http://example.com/a b\">x</a>", "http://example.com/a b"},
      {"<a href=\"mailto:someone@example.com\">x</a>", "mailto:someone@example.com"},
      {"<a href=\"https://example.com/\ta\nb\">x</a>", "https://example.com/ab"},
      {"<a name=top>x</a>", "none"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(import(std::string("<body>") + c.markup), 0);
    EXPECT_EQ(linkOf(Html_Tag_A), c.link) << c.markup;
  }
}

// A host's URL check that answers 0, a refusal, for every address.
int refuseAll(Html_ImportContext *, const char16_t *) { return 0; }

TEST_F(Links, RefusedAnchorAndFormActionGetNoLink) {
  Html_AgentLoadData *data = Html_AgentLoadData_create();
  ASSERT_NE(data, nullptr);
  data->isValidUrl = refuseAll;
  ASSERT_EQ(importWith("<body><a href=\"http://example.com/\">x</a>", data), 0);
  EXPECT_EQ(linkOf(Html_Tag_A), "none");
  // The load data stays the test's own and is freed once the translation that used it is over.
  Pal_Mem_free(data);
  // This import has no refusing handler, so the missing link comes from the form itself: its
  // action is not kept as a hyperlink.
  ASSERT_EQ(import("<body><form action=\"http://example.com/post\"><p>x</form>"), 0);
  EXPECT_EQ(linkOf(Html_Tag_Form), "none");
}

TEST_F(Links, BaseChangesResolutionAndTarget) {
  ASSERT_EQ(import("<head><base href=\"http://example.com/dir/\" target=side></head><body>x"), 0);
  Url *relative = Url_create(u"page.html");
  Url *resolved = nullptr;
  // The document does the resolving after the import, so this also shows that the base was stored
  // in it. The slash after "dir" keeps that folder: page.html lands in /dir/ and not beside it.
  ASSERT_EQ(Edr_resolveUrl(doc_, relative, &resolved), 0);
  char16_t *text = Url_toString(resolved, Url_Segment_All);
  EXPECT_EQ(qz_test::utf8(text), "http://example.com/dir/page.html");
  Pal_Mem_free(text);
  Url_destroy(resolved);
  Url_destroy(relative);
  char16_t *target = nullptr;
  ASSERT_EQ(Edr_getBaseTarget(doc_, &target), 0);
  EXPECT_EQ(qz_test::utf8(target), "side");
  Pal_Mem_free(target);
}

TEST_F(Links, ShiftJisYenInALinkBecomesABackslash) {
  // Other backslashes become slashes; TAB, LF and CR go.
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 1, 0);
  ASSERT_EQ(import("<head><meta charset=shift_jis></head><body><a href=\"http://example.com/a&yen;b\\c\td\">x</a>"), 0);
  std::string link = linkOf(Html_Tag_A);
  // The yen sign turns into a backslash that survives, the typed backslash turns into a slash and
  // the TAB goes: a, yen, b, backslash, c, TAB, d gives a\b/cd. The kept backslash may be written
  // raw or as %5C.
  EXPECT_TRUE(link == "http://example.com/a%5Cb/cd" || link == "http://example.com/a\\b/cd") << link;
  // In another encoding the yen sign stays a character of the link, escaped in that encoding.
  ASSERT_EQ(import("<head><meta charset=iso-8859-1></head><body><a href=\"http://example.com/a&yen;b\">x</a>"), 0);
  // A5 is the byte of the yen sign in ISO-8859-1.
  EXPECT_EQ(linkOf(Html_Tag_A), "http://example.com/a%A5b");
}

TEST_F(Links, PicturesAndInlineFrames) {
  ASSERT_EQ(import("<body><img src=\"pic.png\" width=10>"), 0);
  EXPECT_EQ(firstObjectType(Html_Tag_Img), static_cast<uint32_t>(Edr_ObjectType_ImageUrl));
  // Without a source the picture is an empty placeholder.
  ASSERT_EQ(import("<body><img>"), 0);
  EXPECT_EQ(firstObjectType(Html_Tag_Img), static_cast<uint32_t>(Edr_ObjectType_ImageUrl));
  // An inline frame, with or without a source, embeds a child document in a grey 1.5 pt border.
  for (const char *markup : {"<body><iframe src=\"inner.html\"></iframe>", "<body><iframe></iframe>"}) {
    SCOPED_TRACE(markup);
    ASSERT_EQ(import(markup), 0);
    EXPECT_EQ(firstObjectType(Html_Tag_Iframe), static_cast<uint32_t>(Edr_ObjectType_View));
    Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Iframe);
    ASSERT_NE(rule, nullptr);
    Edr_Style_Property *width = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_BorderTopWidth);
    ASSERT_NE(width, nullptr);
    // Lengths are in 1/65536 inch: 1.5 pt is 1.5 / 72 * 65536 = 1365.33, cut to 1365.
    EXPECT_EQ(width->data.number, 1365);
    Edr_Style_Property *colour = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_BorderRightColor);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->data.color.r, 0xA0);
    Edr_StyleRule_destroy(rule);
  }
  ASSERT_EQ(import("<body><iframe src=\"inner.html\" frameborder=0></iframe>"), 0);
  // Without the border the frame sets no style of its own, so there is no rule at all rather than
  // a rule with zero widths.
  EXPECT_EQ(attributeStyleRule(Html_Tag_Iframe), nullptr);
}

TEST_F(Links, ChildDocumentsComeOnlyFromSafePlaces) {
  // Outside the document's tree, a device, or the page itself (which would load itself for ever): no child.
  for (const char *src : {"file:///etc/passwd", "../outside.html", "file:///dev/zero", "links.html"}) {
    SCOPED_TRACE(src);
    ASSERT_EQ(importWith(std::string("<body><iframe frameborder=0 src=\"") + src + "\"></iframe>", nullptr), 0);
    EXPECT_EQ(firstObjectType(Html_Tag_Iframe), 0u);
  }
  // A neighbour of the page is accepted. The test writes no other.html, so the view depends on the
  // place and not on a file being there.
  ASSERT_EQ(importWith("<body><iframe frameborder=0 src=\"other.html\"></iframe>", nullptr), 0);
  EXPECT_EQ(firstObjectType(Html_Tag_Iframe), static_cast<uint32_t>(Edr_ObjectType_View));
}

TEST_F(Links, PictureFilesComeOnlyFromTheDocumentsTree) {
  ASSERT_EQ(import("<body>x"), 0);
  Url *source = urlOf(path("page.html"));
  // The source URL gives the document its place, and the tree that picture files must lie in is
  // measured from there.
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url_destroy(source);
  qz_test::writeFile(path("pic.png"), "x");
  // The pipe has a picture's name and lies inside the tree, so its file type alone can rule it
  // out.
  ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
  Html_ImportContext *pc = context();
  // Turns a path into URL text, the form the check takes, and copies it before the URL's own
  // string is freed.
  auto fileUrl = [&](const std::string &full) {
    Url *u = urlOf(full);
    char16_t *t = Url_toString(u, Url_Segment_All);
    std::u16string s = t != nullptr ? std::u16string(t) : u"";
    Pal_Mem_free(t);
    Url_destroy(u);
    return s;
  };
  struct {
    std::u16string url;
    int valid;
  } cases[] = {
      {fileUrl(path("pic.png")), 1},
      {fileUrl(path("sub/pic.png")), 1},
      {fileUrl("/etc/passwd"), 0},
      {fileUrl(path("pipe.png")), 0},  // no device or pipe, even inside the tree
      {fileUrl(path("../outside.png")), 0},
      {u"http://example.com/pic.png", 1},
  };
  // The picture under sub is never written here and still passes, so a missing file is no reason
  // for refusal. The tree rule concerns files, so the http address passes as well.
  for (const auto &c : cases) {
    EXPECT_EQ(Html_Edr_isValidImgUrl(pc, c.url.c_str()), c.valid) << qz_test::utf8(c.url.c_str());
  }
  dropContext(pc);
}

TEST_F(Links, RefreshInstructions) {
  ASSERT_EQ(import("<body>x"), 0);
  // Delays are given in seconds and kept in milliseconds: 5 becomes 5000. 3000000 seconds would be
  // 3000000000 ms, above the 2147483647 an int32_t holds, so the whole instruction is dropped with
  // its URL. So is one without a number.
  struct {
    const char16_t *text;
    int32_t delay;  // -1: ignored
    const char *tail;
  } cases[] = {
      {u"5; url='next.html'", 5000, "next.html"},
      {u"0;URL=\"a.html\"", 0, "a.html"},
      {u"3000000; url=x.html", -1, ""},
      {u"; url=x.html", -1, ""},
      {u"2", 2000, ""},
  };
  for (const auto &c : cases) {
    Html_ImportContext *pc = context();
    // The zeroed context would read as a delay of 0, which is a real value, so -1 is set to show
    // an ignored instruction.
    pc->refreshDelay = -1;
    // An ignored instruction is no error: the call returns 0 for it too.
    ASSERT_EQ(Html_parseRefresh(pc, c.text, std::char_traits<char16_t>::length(c.text)), 0);
    EXPECT_EQ(pc->refreshDelay, c.delay) << qz_test::utf8(c.text);
    if (c.delay >= 0) {
      ASSERT_NE(pc->refreshUrl, nullptr);
      char16_t *url = Url_toString(pc->refreshUrl, Url_Segment_All);
      std::string s = qz_test::utf8(url);
      // Just the end is compared, so the address may be relative or resolved. The empty tail of
      // "2" asks for no more than that a URL exists.
      EXPECT_EQ(s.substr(s.size() - std::strlen(c.tail)), c.tail) << s;
      Pal_Mem_free(url);
    } else {
      EXPECT_EQ(pc->refreshUrl, nullptr);
    }
    dropContext(pc);
  }
}

TEST(ScriptLanguages, PrefixesInOrder) {
  struct {
    const char16_t *name;
    int32_t type;
  } cases[] = {{u"JavaScript1.2", 4}, {u"java", 1}, {u"javascript", 1}, {u"perl", 13},
               {u"VBScript", 11},     {u"jscript", 9}, {u"javascript1.9", 13}};
  // Case does not matter, and a version can change the result: JavaScript1.2 gives 4 where the
  // plain name gives 1. A version that is not known ends at 13 like perl, not at the plain name's
  // 1.
  for (const auto &c : cases)
    EXPECT_EQ(Html_scriptLanguage(c.name, std::char_traits<char16_t>::length(c.name)), c.type)
        << qz_test::utf8(c.name);
}

}  // namespace
}  // namespace html_test

namespace html_test {
namespace {

TEST_F(Links, XmlDeclarationSwitchesTheCharset) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 0, 0);
  struct {
    const char *encoding;
    const char *text;
  } cases[] = {
      {"iso-8859-2", "\xC4\x85"},          // the byte reads as U+0105
      {"x-iso-8859-2-1999", "\xC4\x85"},   // "x-" and the year are cut
      {"no-such-charset", "\xC2\xB1"},     // unknown: the default Latin-1 stays
  };
  for (const auto &c : cases) {
    // The same raw byte B1 is sent each time, so the text shows which character set decoded it:
    // U+0105 in ISO-8859-2, the plus-minus sign U+00B1 in Latin-1.
    ASSERT_EQ(import(std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?><p>\xB1</p>"), 0);
    EXPECT_EQ(text(), c.text) << c.encoding;
  }
}

}  // namespace
}  // namespace html_test
