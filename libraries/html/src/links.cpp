// The handlers of link, source and script attributes: hyperlinks, the base URL and target, linked style
// sheets, pictures, inline frames and embedded sources, script languages and the refresh declaration.
#include <sys/stat.h>

#include <cstring>

#include "css/css_parser.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "fs/filetype.h"
#include "html/context.h"
#include "html/frames.h"
#include "html/handlers.h"
#include "html/objects.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

// Attribute ids.
enum : int32_t {
  // Html_linkHandler switches on these ids and the handlers use them to look values up in the tag
  // text. kRel, kMedia, kTitle, kContent and the size ids get no handler here; the handlers of
  // href, src and http-equiv read them as companions.
  kAction = 6, kContent = 40, kCoords = 42, kEncoding = 51, kFrameborder = 58, kHeight = 63, kHref = 65,
  kHttpEquiv = 68, kLanguage = 74, kMarginheight = 81, kMarginwidth = 82, kMedia = 85, kRel = 121, kShape = 132,
  kSrc = 135, kTarget = 142, kTitle = 144, kUsemap = 149, kWidth = 157,
};

constexpr int32_t kImageResolution = 96;
constexpr int32_t kAnimatedImageFlags = 540, kStillImageFlags = 516;
// Serves twice in linkStyleSheet: as the kind passed to the fetch and as the link type stored on
// the group.
constexpr int32_t kStyleSheetKind = 2;
// Both sizes follow from 65536 units to 96 pixels: 300 * 65536 / 96 = 204800 and 150 * 65536 / 96
// = 102400.
constexpr int32_t kIframeWidth = 204800, kIframeHeight = 102400;  // 300 by 150 pixels
// 24 * 86400 seconds. The limit keeps the delay in milliseconds within an int32_t: 2073600 * 1000
// = 2073600000 fits below 2147483647, while 25 days would give 2160000000 and overflow.
constexpr int32_t kLongestRefresh = 2073600;                        // seconds: 24 days
// Must stay non-zero, because processLanguageAttr takes a scriptLanguage of 0 to mean that no
// language has been set yet.
constexpr int32_t kScriptUnknown = 13;

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }
Edr *doc(const Html_AttributeArgs *a) { return a->pc->document; }

Html_Area *currentArea(const Html_AttributeArgs *a) { return Html_currentArea(a->pc); }
// The pointer to member lets one routine replace either the coords or the target of the current
// area.
long replaceAreaText(const Html_AttributeArgs *a, char16_t *Html_Area::*field, const char16_t *v, size_t n) {
  return Html_setAreaText(a->pc, field, v, n);
}

// Decides whether linkUrl rewrites the text. A scheme outside the list, such as file, keeps its
// trimmed text as the document gave it.
bool cleanedScheme(Url_Scheme scheme) {
  switch (scheme) {
    case Url_Scheme_About:
    case Url_Scheme_Ftp:
    case Url_Scheme_Http:
    case Url_Scheme_Https:
    case Url_Scheme_JavaScript:
    case Url_Scheme_Mailto:
    case Url_Scheme_Tel:
      return true;
    default:
      return false;
  }
}

// Characters above U+007E written as "%XX" bytes of the document's encoding; NULL when the conversion fails.
char16_t *escapeNonAscii(const char16_t *text, int32_t encoding, WenaxContext *ctx) {
  // The bytes belong to this function and are freed on both ways out; the result belongs to the
  // caller.
  char *bytes = nullptr;
  if (Uconv_fromUnicode(text, &bytes, static_cast<Uconv_Encoding>(encoding), ctx) != 0 || bytes == nullptr) {
    Pal_Mem_free(bytes);
    return nullptr;
  }
  size_t n = std::strlen(bytes);
  // Worst case: each byte becomes three units, plus one for the terminator.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((3 * n + 1) * sizeof(char16_t)));
  if (out != nullptr) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
      auto b = static_cast<uint8_t>(bytes[i]);
      // Bytes are tested here, not characters, so one character can give several escapes: in UTF-8
      // U+00E9 is the bytes C3 A9 and comes out as "%C3%A9". Byte 7F is escaped too.
      if (b > 0x7E) {
        out[k++] = u'%';
        out[k++] = static_cast<char16_t>(kHex[b >> 4]);
        out[k++] = static_cast<char16_t>(kHex[b & 15]);
      } else {
        out[k++] = b;
      }
    }
    out[k] = 0;
  }
  Pal_Mem_free(bytes);
  return out;
}

// The URL of an href or action: trimmed, and for the schemes of links cleaned and escaped. An empty value
// gives an empty URL. NULL in *url when none can be made.
long linkUrl(const Html_AttributeArgs *a, int32_t attribute, Url **url) {
  *url = nullptr;
  // An absent or blank attribute is carried on as empty text, so processHrefAttr checks that the
  // attribute exists before it calls this.
  size_t n = 0;
  const char16_t *v = Html_trimmedAttribute(a, attribute, &n);
  char16_t *text = Html_copyText(v, v != nullptr ? n : 0);
  if (text == nullptr) return Html_Err_NoMemory;
  // This first URL is made mainly to learn the scheme. When the scheme is a listed one it is
  // thrown away and built again from the cleaned text.
  Url *plain = Url_create(text);
  if (plain != nullptr && cleanedScheme(Url_getScheme(plain))) {
    char16_t *clean = Html_cleanUrlText(text, ustrlen(text), a->pc->encoding);
    if (clean == nullptr) {
      Url_destroy(plain);
      Pal_Mem_free(text);
      return Html_Err_NoMemory;
    }
    bool wide = false;
    for (const char16_t *c = clean; *c != 0 && !wide; c++) wide = *c > 0x7E;
    // UTF-16 is left out because its bytes for plain Latin text include zeros, and the strlen in
    // escapeNonAscii would stop at the first of them.
    if (wide && a->pc->encoding != Uconv_Utf16) {
      // A failed conversion is not an error: the cleaned but unescaped text is used instead.
      if (char16_t *escaped = escapeNonAscii(clean, a->pc->encoding, a->ctx)) {
        Pal_Mem_free(clean);
        clean = escaped;
      }
    }
    Url_destroy(plain);
    plain = Url_create(clean);
    Pal_Mem_free(clean);
  }
  Pal_Mem_free(text);
  *url = plain;
  // Success does not promise a URL. Url_create may have given NULL, so the caller has to test *url
  // as well as the result.
  return 0;
}

// Works through rel, media and href in turn and gives up quietly at the first that does not fit.
// Only running out of memory and a stop request reach the caller, so a bad link does not end the
// import.
long linkStyleSheet(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *rel = Html_findAttribute(a->tagText, a->attributes, kRel, &n);
  if (rel == nullptr || n == 0) return 0;
  bool sheet = (n <= 10 && ustrncasecmpchar(rel, "stylesheet", n) == 0) ||
               (n <= 22 && ustrncasecmpchar(rel, "alternative stylesheet", n) == 0);
  if (!sheet) return 0;
  size_t mediaLength = 0;
  const char16_t *media = Html_findAttribute(a->tagText, a->attributes, kMedia, &mediaLength);
  // Tested before the URL is resolved, so a sheet for media that do not apply is not fetched at
  // all. Without a media attribute the sheet is taken.
  if (media != nullptr && !css_checkMedia(media, media + mediaLength)) return 0;
  size_t hn = 0;
  const char16_t *href = Html_trimmedAttribute(a, kHref, &hn);
  if (href == nullptr) return 0;
  char16_t *clean = Html_cleanUrlText(href, hn, a->pc->encoding);
  if (clean == nullptr) return Html_Err_NoMemory;
  // A sheet comes only from inside the document's own tree: the dependent resolution refuses the rest.
  Url *url = nullptr;
  long err = Edr_resolveDependentUrl(doc(a), clean, &url);
  Pal_Mem_free(clean);
  if (err != 0 || url == nullptr) return err == Html_Err_NoMemory ? err : 0;
  err = HtmlParse_fetchStyleSheet(a->pc, a->ctx, url, kStyleSheetKind, doc(a), a->group);
  // After other fetch errors the work goes on: the group still gets its link type and title
  // although the sheet did not load.
  if (err == Html_Err_NoMemory || err == Html_Err_Stop) return err;
  err = Edr_Obj_setGroupLinkType(doc(a), a->group, kStyleSheetKind);
  size_t tn = 0;
  const char16_t *title = Html_findAttribute(a->tagText, a->attributes, kTitle, &tn);
  if (err == 0 && title != nullptr && tn > 0) {
    char16_t *copy = Html_copyText(title, tn);
    if (copy == nullptr) return Html_Err_NoMemory;
    err = Edr_Obj_setGroupLinkTitle(doc(a), a->group, copy);
    Pal_Mem_free(copy);
  }
  return err == Html_Err_NoMemory || err == Html_Err_Stop ? err : 0;
}

// Serves both href and action, which is why the lookup uses a->attribute and not kHref. The URL is
// owned here until a branch hands it on; what is left is destroyed at the end.
long processHrefAttr(Html_AttributeArgs *a) {
  if (a->tag == Html_Tag_Link) return linkStyleSheet(a);
  if (a->tag == Html_Tag_Form) return 0;  // a form's action is not followed
  if (!Html_hasAttr(a->tagText, a->attributes, a->attribute)) return 0;
  Url *url = nullptr;
  long err = linkUrl(a, a->attribute, &url);
  if (err != 0 || url == nullptr) return err;
  if (a->tag == Html_Tag_Area) {
    if (Html_Area *area = currentArea(a)) {
      // The area becomes the owner. A repeated href replaces the earlier URL, and clearing the
      // local pointer keeps the final Url_destroy from freeing the one just stored. With no open
      // area the URL is simply dropped.
      Url_destroy(area->url);
      area->url = url;
      url = nullptr;
    }
  } else if (a->tag == Html_Tag_Base) {
    // A base that cannot be resolved is ignored: the document keeps resolving against its source.
    Url *source = nullptr;
    Edr_getSourceUrl(doc(a), &source);
    // A relative base is resolved against the address the document came from. Without a source
    // there is nothing to resolve against, so the URL is used as written.
    Url *base = source != nullptr ? Url_resolve(source, url) : Url_copy(url);
    if (base != nullptr) err = Edr_setBaseUrl(doc(a), base);
    Url_destroy(base);
    Url_destroy(source);
  } else if (a->tag == Html_Tag_A) {
    char16_t *text = Url_toString(url, Url_Segment_All);
    // The host's check takes the place of the built-in one when it is set. An anchor whose URL is
    // refused stays in the document without a hyperlink, and no error is returned.
    Html_IsValidUrlFn valid = a->pc->isValidUrl != nullptr ? a->pc->isValidUrl : Html_Edr_isValidUrl;
    if (text != nullptr && valid(a->pc, text)) err = Edr_Obj_setHyperlink(doc(a), a->group, url, 0);
    Pal_Mem_free(text);
  } else {
    err = Edr_Obj_setHyperlink(doc(a), a->group, url, 0);
  }
  Url_destroy(url);
  return err;
}

// An empty target is ignored, so it does not wipe a value set earlier. BASE stores its target for
// the whole document, the other two on their own group or area.
long processTargetAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kTarget, &n);
  if (v == nullptr || n == 0) return 0;
  if (a->tag == Html_Tag_A) return Edr_Obj_setGroupTarget(doc(a), a->group, v, n);
  if (a->tag == Html_Tag_Base) return Edr_setBaseTarget(doc(a), v, n);
  if (a->tag == Html_Tag_Area) return replaceAreaText(a, &Html_Area::target, v, n);
  return 0;
}

// Pictures may come before the map they name, so this only records the pair: a placeholder holding
// the map's name and a handle on the picture's group.
long processUsemapAttr(Html_AttributeArgs *a) {
  if (a->tag != Html_Tag_Img && a->tag != Html_Tag_Image) return 0;
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kUsemap, &n);
  if (v == nullptr || n == 0) return 0;
  char16_t *name = Html_copyText(v, n);
  if (name == nullptr) return Html_Err_NoMemory;
  Html_ImportContext *pc = a->pc;
  if (html_addPlaceHolder(&pc->lastPlaceHolder) != 0) {
    Pal_Mem_free(name);
    return Html_Err_NoMemory;
  }
  // lastPlaceHolder already points at the new entry, so an empty list gets its head here. Later
  // entries leave the head alone.
  if (pc->firstPlaceHolder == nullptr) pc->firstPlaceHolder = pc->lastPlaceHolder;
  // The placeholder owns the name from here on, so a failure to claim the handle must not free it.
  pc->lastPlaceHolder->mapName = name;
  return Edr_Obj_claimHandle(doc(a), a->group, &pc->lastPlaceHolder->group);
}

long processCoordAttr(Html_AttributeArgs *a) {
  Html_Area *area = a->tag == Html_Tag_Area ? currentArea(a) : nullptr;
  if (area == nullptr) return 0;
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kCoords, &n);
  // An absent or empty value goes through as length 0, which clears coordinates set earlier and
  // leaves coordsLength at 0.
  long err = replaceAreaText(a, &Html_Area::coords, v, v != nullptr ? n : 0);
  area->coordsLength = area->coords != nullptr ? static_cast<int64_t>(n) : 0;
  return err;
}

long processShapeAttr(Html_AttributeArgs *a) {
  Html_Area *area = a->tag == Html_Tag_Area ? currentArea(a) : nullptr;
  if (area == nullptr) return 0;
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kShape, &n);
  // No value means a rectangle. A value that matches none of the keywords is treated differently:
  // the area keeps the shape it had.
  if (v == nullptr || n == 0) {
    area->shape = Html_AreaShape_Rect;
    return 0;
  }
  struct Shape {
    const char *name;
    uint32_t shape;
  } shapes[] = {{"default", Html_AreaShape_Default}, {"rect", Html_AreaShape_Rect},
                {"rectangle", Html_AreaShape_Rect},  {"circ", Html_AreaShape_Circle},
                {"circle", Html_AreaShape_Circle},   {"poly", Html_AreaShape_Poly},
                {"polygon", Html_AreaShape_Poly}};
  for (const Shape &s : shapes)
    if (Html_isExactKeyword(v, n, s.name)) area->shape = s.shape;
  return 0;
}

// A size in whole pixels as an exact size (negative), or the default.
int32_t frameSize(const Html_AttributeArgs *a, int32_t attribute, int32_t fallback) {
  // A negative length means there is no usable size, so zero counts as given. A length of 65536 is
  // returned as -65536, while the fallback is passed on with its sign unchanged.
  int32_t length = getMarginWidthHeight(a->tagText, a->attributes, attribute);
  return length < 0 ? fallback : -length;
}

// Creates the child document as the last child of the frame's group. The URL is only borrowed;
// processSrcAttr destroys it afterwards.
long inlineFrame(Html_AttributeArgs *a, const Url *url) {
  size_t n = 0;
  const char16_t *fb = Html_findAttribute(a->tagText, a->attributes, kFrameborder, &n);
  // The border is on unless frameborder says "0" or "no"; a missing attribute or any other value
  // keeps it.
  bool border = !(fb != nullptr && (Html_isExactKeyword(fb, n, "0") || Html_isExactKeyword(fb, n, "no")));
  int32_t mw = getMarginWidthHeight(a->tagText, a->attributes, kMarginwidth);
  int32_t mh = getMarginWidthHeight(a->tagText, a->attributes, kMarginheight);
  return Html_Edr_createChildDocument(a->ctx, doc(a), Edr_InsertPosition_LastChild, a->group,
                                      frameSize(a, kWidth, kIframeWidth), frameSize(a, kHeight, kIframeHeight),
                                      mw < 0 ? 0 : mw, mh < 0 ? 0 : mh, border, url);
}

// Inserts a picture even when nothing may be loaded: images switched off, no URL, or a URL refused
// by the check. An empty URL then stands in, and the width and height are still passed on. The
// caller keeps ownership of url.
long picture(Html_AttributeArgs *a, Url *url) {
  int32_t width = static_cast<int32_t>(Html_evaluateAttribute(a->tagText, a->attributes, kWidth));
  int32_t height = static_cast<int32_t>(Html_evaluateAttribute(a->tagText, a->attributes, kHeight));
  Url *used = url;
  Url *empty = nullptr;
  bool allowed = false;
  if (a->pc->imagesEnabled && url != nullptr) {
    char16_t *text = Url_toString(url, Url_Segment_All);
    Html_IsValidUrlFn valid = a->pc->isValidImgUrl != nullptr ? a->pc->isValidImgUrl : Html_Edr_isValidImgUrl;
    allowed = text != nullptr && valid(a->pc, text);
    Pal_Mem_free(text);
  }
  if (!allowed) {
    empty = Url_create(u"");
    if (empty == nullptr) return Html_Err_NoMemory;
    used = empty;
  }
  long err = Edr_Primitive_imageUrl(doc(a), a->group, Edr_InsertPosition_LastChild, nullptr, used, kImageResolution,
                                    0, 0, width, height,
                                    a->pc->animationsEnabled ? kAnimatedImageFlags : kStillImageFlags);
  Url_destroy(empty);
  return err;
}

// An empty URL in place of a picture that is not to be loaded; 1 when out of memory.
long replaceUrlWithPlaceholder(Url **url) {
  // The new URL is made before the old one is destroyed, so on failure *url is still valid and
  // inputSource can release it.
  Url *empty = Url_create(u"");
  if (empty == nullptr) return Html_Err_NoMemory;
  Url_destroy(*url);
  *url = empty;
  return 0;
}

// An image button's picture (the URL is taken over).
long inputSource(Html_AttributeArgs *a, Url *url) {
  // Each path must either destroy the URL or pass it to the widget, because processSrcAttr forgets
  // its pointer after the call.
  long err = 0;
  if (a->pc->currentWidget == nullptr) {
    Url_destroy(url);
    return 0;
  }
  if (!a->pc->imagesEnabled) err = replaceUrlWithPlaceholder(&url);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  err = Edr_Obj_inputSetSrc(doc(a), a->pc->currentWidget, url);
  // A widget that reports the source as not available is no reason to stop the import, so that
  // code counts as success.
  return err == edr_err::kNotAvailable ? 0 : err;
}

// Fetches the URL, applies the rule on insecure objects and only then hands it to the tag's own
// branch. Embed, frame and input take the URL over and clear the local pointer; iframe and picture
// borrow it, and the Url_destroy after the switch releases it.
long processSrcAttr(Html_AttributeArgs *a) {
  Url *url = nullptr;
  long err = Html_urlFromAttribute(a, kSrc, true, &url);
  bool image = a->tag == Html_Tag_Img || a->tag == Html_Tag_Image;
  // A secure page loads an insecure object only with the host's leave; the file rules still apply.
  if (err == 0 && url != nullptr && a->tag != Html_Tag_Script &&
      CDE_checkAllowUnsecuredObj(a->ctx, doc(a), url, 0) == 0) {
    Url_destroy(url);
    url = nullptr;
    image = false;
  }
  if (err == 0 && (url != nullptr || image)) {
    switch (a->tag) {
      case Html_Tag_Embed:
        err = Html_Objects_setDatabase(&a->pc->objects, url);
        url = nullptr;
        break;
      case Html_Tag_Frame:
        err = Html_Frames_setUrl(a->pc->frames, a->group, doc(a), url);
        url = nullptr;
        break;
      case Html_Tag_Iframe:
        err = inlineFrame(a, url);
        break;
      case Html_Tag_Img:
      case Html_Tag_Image:
        err = picture(a, url);
        break;
      case Html_Tag_Input:
        err = inputSource(a, url);
        url = nullptr;
        break;
      default:
        break;  // frames, layers and scripts: the URL is not used here
    }
  }
  Url_destroy(url);
  // The source is recorded as an attribute whatever became of the URL, even when it was refused or
  // the tag has no branch above, as long as no error occurred.
  if (err == 0) err = Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, kSrc);
  return err;
}

// Script languages, tried as prefixes in order.
struct ScriptLanguage {
  char name[16];
  int32_t type;
};
// Html_scriptLanguage returns the first match, so the order of the entries is part of the
// behaviour.
constexpr ScriptLanguage kScriptLanguages[] = {
    {"javascript", 1},    {"javascript1.0", 2}, {"javascript1.1", 3}, {"javascript1.2", 4},
    {"javascript1.3", 5}, {"javascript1.4", 6}, {"javascript1.5", 7}, {"javascript2.0", 8},
    {"jscript", 9},       {"ecmascript", 10},   {"vxsl", 12},         {"vbscript", 11},
};

long processLanguageAttr(Html_AttributeArgs *a) {
  // The first language found wins. An unknown one counts too, since it is stored as 13 and not 0.
  if (a->tag != Html_Tag_Script || a->pc->scriptLanguage != 0) return 0;
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kLanguage, &n);
  if (v == nullptr || n == 0) return 0;
  a->pc->scriptLanguage = Html_scriptLanguage(v, n);
  return 0;
}

// Gives the same numbers as kScriptLanguages, so a type set by MIME name and one set by language
// name can be compared: "text/ecmascript" and "ecmascript" are both 10.
int32_t scriptTypeOfMime(const char16_t *v, size_t n) {
  struct Mime {
    const char *name;
    int32_t type;
  } types[] = {{"text/javascript", 1},  {"application/javascript", 1}, {"application/x-javascript", 1},
               {"text/jscript", 9},     {"text/ecmascript", 10},       {"application/ecmascript", 10},
               {"text/vbscript", 11}};
  for (const Mime &m : types)
    if (Html_isExactKeyword(v, n, m.name)) return m.type;
  return kScriptUnknown;
}

// META's declarations: refresh and the default script type (the charset is read by the charset step).
long parseHttpequivAttr(Html_AttributeArgs *a) {
  if (a->tag != Html_Tag_Meta) return 0;
  size_t en = 0, cn = 0;
  const char16_t *equiv = Html_findAttribute(a->tagText, a->attributes, kHttpEquiv, &en);
  const char16_t *content = Html_findAttribute(a->tagText, a->attributes, kContent, &cn);
  if (equiv == nullptr || en == 0 || content == nullptr || cn == 0) return 0;
  // A leading quote would shift the keyword comparison by one. A quote at the end does no harm
  // there, as only the first 7 or 19 units are compared.
  if (*equiv == u'"' || *equiv == u'\'') {
    equiv++;
    en--;
  }
  if (*content == u'"' || *content == u'\'') {
    content++;
    cn--;
  }
  // The length is tested first so that the comparison stays inside the attribute's value, which is
  // a slice of the tag text.
  if (en >= 7 && ustrncasecmpchar(equiv, "refresh", 7) == 0) return Html_parseRefresh(a->pc, content, cn);
  if (en >= 19 && ustrncasecmpchar(equiv, "content-script-type", 19) == 0)
    a->pc->defaultScriptType = scriptTypeOfMime(content, cn);
  return 0;
}

// The encoding of an XML declaration.
long processEncodingAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = Html_findAttribute(a->tagText, a->attributes, kEncoding, &n);
  if (a->tag == Html_Tag_Xml && v != nullptr && n > 0) Html_switchCharset(a->pc, v, n);
  return 0;
}

}  // namespace

// NULL outside a map and also inside a map that has no area open; callers must handle both.
Html_Area *Html_currentArea(const Html_ImportContext *pc) {
  return pc->currentMap != nullptr ? pc->currentMap->currentArea : nullptr;
}

// Replaces one text of the current area, or clears it when the text is NULL or empty. With no open
// area it does nothing and reports success.
long Html_setAreaText(Html_ImportContext *pc, char16_t *Html_Area::*field, const char16_t *text, size_t length) {
  Html_Area *area = Html_currentArea(pc);
  if (area == nullptr) return 0;
  char16_t *copy = nullptr;
  // The copy is made before the old text is freed, so running out of memory leaves the area as it
  // was.
  if (text != nullptr && length > 0 && (copy = Html_copyText(text, length)) == nullptr) return Html_Err_NoMemory;
  Pal_Mem_free(area->*field);
  area->*field = copy;
  return 0;
}

int32_t Html_scriptLanguage(const char16_t *v, size_t n) {
  for (const ScriptLanguage &l : kScriptLanguages)
    if (Html_isPrefixKeyword(v, n, l.name)) return l.type;
  return kScriptUnknown;
}

// Reads "delay; url=address". For "5; url='a.html'" the URL part starts at index 7 with 8 units,
// the quotes come off to leave a.html, and the stored delay is 5000. An earlier refresh is
// replaced only when every step succeeds.
long Html_parseRefresh(Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (pc == nullptr || text == nullptr || length == 0) return 0;
  // 1. The delay runs to the first separator.
  if (*text == u',' || *text == u';') return 0;
  size_t i = 0;
  while (i < length && text[i] != u',' && text[i] != u';') i++;
  // 2. The URL after separators, white space and "url=".
  while (i < length && (text[i] == u',' || text[i] == u';')) i++;
  while (i < length && isSpace(text[i])) i++;
  // i never passes length in the loops above, so the subtraction cannot wrap around. The "url=" is
  // optional.
  if (length - i >= 4 && ustrncasecmpchar(text + i, "url=", 4) == 0) i += 4;
  while (i < length && isSpace(text[i])) i++;
  const char16_t *url = text + i;
  size_t un = length - i;
  auto strip = [&](char16_t q) {
    // At least two units are required, so a lone quote is not taken for both the opening and the
    // closing one.
    if (un > 1 && url[0] == q && url[un - 1] == q) {
      url++;
      un -= 2;
      return true;
    }
    return false;
  };
  // Double quotes may sit inside single ones but not the reverse: '"a"' gives a, while "'a'" keeps
  // its single quotes.
  if (strip(u'\'')) {
    strip(u'"');
  } else {
    strip(u'"');
  }
  // 3. The delay in seconds.
  int64_t seconds = 0;
  // Reading stops at the first character that is not a digit, so "5.9" counts as 5 and text
  // without leading digits as 0.
  for (size_t k = 0; k < length && text[k] >= u'0' && text[k] <= u'9'; k++) {
    seconds = seconds * 10 + (text[k] - u'0');
    // Tested after every digit, so a long run of digits cannot overflow the sum. Too long a delay
    // drops the whole declaration.
    if (seconds > kLongestRefresh) return 0;
  }
  // 4. The resolved URL and the delay in milliseconds.
  char16_t *clean = Html_cleanUrlText(url, un, pc->encoding);
  if (clean == nullptr) return Html_Err_NoMemory;
  Url *made = Url_create(clean);
  Pal_Mem_free(clean);
  if (made == nullptr) return 0;
  Url *resolved = nullptr;
  long err = Edr_resolveUrl(pc->document, made, &resolved);
  Url_destroy(made);
  if (err != 0) return err;
  // The context owns refreshUrl, so the URL of an earlier declaration is released before the new
  // one is stored.
  Url_destroy(pc->refreshUrl);
  pc->refreshUrl = resolved;
  pc->refreshDelay = static_cast<int32_t>(seconds * 1000);
  return 0;
}

// A local file is used only from inside the document's own tree and never when it is a device or a pipe,
// unless the setting that allows dependent URLs outside the document says otherwise.
bool Html_isFileUrlAllowed(Edr *document, const Url *url) {
  // No URL, or one with another scheme, passes: this function rules on local files alone.
  if (url == nullptr || Url_getScheme(url) != Url_Scheme_File) return true;
  if (Edr_checkDependentUrl(document, url) != 0) return false;
  char *path = nullptr;
  bool ok = true;
  // The decoded path is needed because stat takes real file names: "%20" in the URL has to be a
  // blank here.
  if (Url_extractSegmentStr(url, Url_Segment_DecodedPath, &path) && path != nullptr) {
    struct stat st {};
    // stat follows symbolic links, so the test is on what a link points to. Directories and
    // sockets are turned down along with devices and pipes.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) ok = false;
  }
  Pal_Mem_free(path);
  return ok;
}

// The check picture uses when the host sets none of its own. Text that cannot be made into a URL
// is refused.
int Html_Edr_isValidImgUrl(Html_ImportContext *pc, const char16_t *text) {
  if (pc == nullptr || text == nullptr) return 0;
  Url *url = Url_create(text);
  if (url == nullptr) return 0;
  int ok = Html_isFileUrlAllowed(pc->document, url) ? 1 : 0;
  Url_destroy(url);
  return ok;
}

// Ids not listed here are passed on to Html_controlHandler, so a new link attribute needs a case
// in this switch to reach its handler.
Html_AttributeHandler Html_linkHandler(int32_t attribute) {
  switch (attribute) {
    case kAction:
    case kHref: return processHrefAttr;
    case kCoords: return processCoordAttr;
    case kEncoding: return processEncodingAttr;
    case kHttpEquiv: return parseHttpequivAttr;
    case kLanguage: return processLanguageAttr;
    case kShape: return processShapeAttr;
    case kSrc: return processSrcAttr;
    case kTarget: return processTargetAttr;
    case kUsemap: return processUsemapAttr;
    default: return Html_controlHandler(attribute);
  }
}
