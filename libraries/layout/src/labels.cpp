// List labels: the bullet, number or picture of a list item as a display list, its position against the
// item's first line, and page numbers in their style's format.
#include "layout/labels.h"

#include <climits>
#include <cstring>

#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/fill.h"
#include "layout/hooks.h"
#include "layout/images.h"
#include "layout/iter.h"
#include "layout/linespace.h"
#include "layout/number.h"
#include "layout/packer.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/textattrs.h"
#include "layout/utils.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "tabhooks.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// Builds the label of a list item, works out where it goes and joins it to the item's first line;
// it also turns page numbers into text. Layout_installLabels enters the functions in the hook
// table. makeLabelHook calls Layout_makeLabel, which reaches the picture functions through the
// same table, then leaves list, position, x and width in a Layout_Label and adjusts the line's
// indent. placeLabelHook needs that filled record and a line, moves the list into place and
// concatenates it to the line.
constexpr char16_t kTab = 0x0009;
constexpr char16_t kParagraphSeparator = 0x2029;
// Given to the label's list when it is made and to the line just before the two are joined, so
// both carry the same layer.
constexpr int32_t kLabelLayer = 3;
// The fixed text record of bullets that have no character style of their own.
constexpr uint32_t kBulletFontAttributes = 3;
constexpr uint32_t kBulletTextFlags = 8;
const char16_t kBulletFont[] = u"courier";

Layout_Hooks &hooks() { return *Layout_getHooks(); }

int32_t docTypeOf(const Layout_State *s) {
  return s != nullptr && s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
}
bool isWord(int32_t type) { return type == edr_doctype::kMsWord || type == edr_doctype::kWordml; }
bool isPresentation(int32_t type) { return type == edr_doctype::kPpt || type == edr_doctype::kPptml; }

// Decides how a list type that is neither a rule nor a string gets its text: the types listed here
// ask Layout_Counter_getText, the rest take a character from bulletOf.
bool isNumberedType(uint16_t type) {
  switch (type) {
    case V::Edr_Style_PropertyValue_Armenian:
    case V::Edr_Style_PropertyValue_CircleNumber:
    case V::Edr_Style_PropertyValue_CjkIdeographic:
    case V::Edr_Style_PropertyValue_Decimal:
    case V::Edr_Style_PropertyValue_DecimalLeadingZero:
    case V::Edr_Style_PropertyValue_Georgian:
    case V::Edr_Style_PropertyValue_Hebrew:
    case V::Edr_Style_PropertyValue_Hiragana:
    case V::Edr_Style_PropertyValue_HiraganaIroha:
    case V::Edr_Style_PropertyValue_Katakana:
    case V::Edr_Style_PropertyValue_KatakanaIroha:
    case V::Edr_Style_PropertyValue_KoreanChosung:
    case V::Edr_Style_PropertyValue_KoreanGanada:
    case V::Edr_Style_PropertyValue_LowerAlpha:
    case V::Edr_Style_PropertyValue_LowerGreek:
    case V::Edr_Style_PropertyValue_LowerLatin:
    case V::Edr_Style_PropertyValue_LowerRoman:
    case V::Edr_Style_PropertyValue_UpperAlpha:
    case V::Edr_Style_PropertyValue_UpperLatin:
    case V::Edr_Style_PropertyValue_UpperRoman:
      return true;
    default:
      return false;
  }
}

char16_t bulletOf(uint16_t type) {
  switch (type) {
    case V::Edr_Style_PropertyValue_None:
      // None still yields one character, a no-break space, so the label is made and measured like
      // any other text.
      return 0x00A0;
    case V::Edr_Style_PropertyValue_Circle:
      return 0x25E6;
    case V::Edr_Style_PropertyValue_Square:
      return 0x25AA;
    default:
      // Disc has no case of its own and ends here, together with types this switch does not know.
      return 0x2022;
  }
}

// A private copy of a style context; 0 or an error.
long privateCopy(Edr_Style_Context *style, Edr_Style_Context **copy) {
  *copy = Edr_Style_Context_newRef(style);
  if (*copy == nullptr) return 1;
  // Layout_makeLabel applies a rule's properties to the result, and they must not reach the style
  // the block itself uses.
  return Edr_Style_Context_copyAndRelease(copy);
}

// Owned pieces of a label while it is made; everything left is freed on the way out.
struct Making {
  // An extra reference that keeps the caller's style alive until the label is finished.
  Edr_Style_Context *held = nullptr;
  Edr_Style_Context *style = nullptr;
  char16_t *text = nullptr;
  Edr_Layout_StaticObject *object = nullptr;
  Edr_Layout_List *list = nullptr;
  // Runs on each return of Layout_makeLabel after the struct is set up. A piece that has been
  // handed on must be set to null first, or it would be freed twice.
  ~Making() {
    Edr_Layout_StaticObject_destroy(object);
    if (list != nullptr) {
      Edr_Layout_List_destroyContent(list);
      Edr_Layout_List_destroy(list);
    }
    Pal_Mem_free(text);
    if (style != nullptr) Edr_Style_Context_destroy(style);
    if (held != nullptr) Edr_Style_Context_destroy(held);
  }
};

char16_t *copyText(const char16_t *text, int64_t length) {
  // The bound keeps the byte count in range: 1073741823 characters and the terminator take
  // 2147483648 bytes, which fits even a 32-bit size_t. A refused length gives null just as a
  // failed allocation does, and the callers turn both into error 1.
  if (length < 0 || length > INT32_MAX / 2) return nullptr;
  auto *t = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
  if (t == nullptr) return nullptr;
  // The text may be null when the length is 0, as for a rule whose format is None.
  if (length > 0) std::memcpy(t, text, static_cast<size_t>(length) * sizeof(char16_t));
  t[length] = 0;
  return t;
}

int32_t lengthOf(const char16_t *t) {
  int32_t n = 0;
  while (t != nullptr && t[n] != 0 && n < INT32_MAX) n++;
  return n;
}

// Recognizes an empty paragraph. The characters come from Layout_Iter_getTextFromObjInfo, so a
// placeholder string in the item's style is tested in place of the object's own text.
bool isLoneParagraphSeparator(Layout_State *s, const ObjInfo &item) {
  if (item.object == nullptr || Edr_getObjectType(item.object) != Edr_ObjectType_Text) return false;
  const char16_t *t = nullptr;
  uint32_t n = 0;
  Layout_Iter_getTextFromObjInfo(s->document, &item, &t, &n);
  return n == 1 && t != nullptr && t[0] == kParagraphSeparator;
}

// The fixed record of a bullet: the "courier" font, 15 points.
long bulletAttrs(Layout_State *s, Layout_TextAttrs *attrs) {
  *attrs = {};
  attrs->fontAttributes = kBulletFontAttributes;
  attrs->textFlags = kBulletTextFlags;
  attrs->size = kLayout_BulletSize;
  attrs->underlineCount = 1;
  attrs->underlineSpaces = 1;
  if (s->layoutContext == nullptr) return 16;
  const Font_Lang *lang = s->document != nullptr ? Edr_Internal_getFontLang(s->document) : nullptr;
  return Layout_Font_get(s->engine, &s->layoutContext->fonts, kBulletFont, attrs->fontAttributes, lang, &attrs->font);
}

}  // namespace

// Callback for Edr_StyleRule_foreachProperty: applies one property of the rule to the label's
// private style, which arrives as the untyped argument. Ids from Last upwards are skipped with
// success, and stop is left untouched.
long makeLabelHelper(Edr_Style_Property *property, int ignored, void *style, int *stop) {
  (void)ignored;
  (void)stop;
  if (property == nullptr || style == nullptr || property->id >= Edr_Style_PropertyType_Last) return 0;
  return Edr_Style_applyProperty(static_cast<Edr_Style_Context *>(style), property);
}

// Chooses the style the label starts from, tries for a picture, falls back to text and wraps the
// result in a list of its own. Success with a null *label means there is no label, as when the
// rule's display is None. *label is set only at the very end, so an error leaves it null; on
// success the caller owns the list.
long Layout_makeLabel(Layout_State *state, Layout_Iter *iter, Edr_Style_Context *style, Edr_Layout_List **label,
                      int *endsWithTab) {
  *label = nullptr;
  if (endsWithTab != nullptr) *endsWithTab = 0;
  if (state == nullptr || style == nullptr) return 0;
  Making m;
  m.held = Edr_Style_Context_newRef(style);
  const int32_t type = docTypeOf(state);
  Edr_Style_Property typeProperty;
  Edr_Style_clearProperty(&typeProperty);
  const uint16_t listType =
      Edr_Style_getProperty(style, P::Edr_Style_PropertyType_ListStyleType, nullptr, typeProperty.data.bytes);
  // A rule kind without a pointer does not count as a rule. Unless a list image is found, it falls
  // through to bulletOf and gets the round bullet.
  const bool isRule = listType == V::Edr_Style_PropertyValue_Kind_Rule && typeProperty.data.pointer != nullptr;
  auto *rule = isRule ? static_cast<Edr_StyleRule *>(typeProperty.data.pointer) : nullptr;

  // The label's own style.
  bool emptyParagraph = false;
  // Word documents and types without a rule start from the block's style. Elsewhere a rule's label
  // starts from the style of the block's first item, so it follows that item's font and colour.
  // Only that second branch can find an empty paragraph.
  if (isWord(type) || !isRule) {
    if (long err = privateCopy(style, &m.style); err != 0) return err;
  } else {
    // Stays empty without an iterator, and the block's style is then used. Peeking puts the
    // position back, so line filling still gets this item.
    ObjInfo first{};
    if (iter != nullptr)
      if (long err = Layout_Iter_peekNextObj(iter, &first); err != 0) return err;
    emptyParagraph = isLoneParagraphSeparator(state, first);
    // The peeked item borrows its style from the iterator's queue and holds no reference, hence
    // the copy.
    if (long err = privateCopy(first.style != nullptr ? first.style : style, &m.style); err != 0) return err;
  }

  // Picture bullets: a rule's drawing blip, else a list image of any list type (CSS list-style-image).
  {
    // The picture is four fifths of the font size high, so a size of 1000 gives 800. The constant
    // stands in when the style has no font size.
    int32_t height = kLayout_PictureBulletHeight, size = 0;
    if (Layout_Style_getLength(m.style, P::Edr_Style_PropertyType_FontSize, &size))
      height = pal::saturate32(int64_t{size} * 4 / 5);
    Edr_Style_Property *blip =
        isRule ? Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Drawing_fillBlip) : nullptr;
    // A rule with a numeric blip goes to this hook alone. When the hook finds no picture, the list
    // image below is not tried and the label becomes text.
    if (blip != nullptr && Edr_Style_getPropertyValue(blip) == V::Edr_Style_PropertyValue_Kind_Number &&
        hooks().makePictureBullet != nullptr) {
      if (long err = hooks().makePictureBullet(state, m.style, blip->data.number, height, &m.object); err != 0)
        return err;
    } else {
      int32_t id = 0;
      int64_t urlLength = 0;
      const char16_t *url = Layout_Style_getString(style, P::Edr_Style_PropertyType_ListStyleImage, &urlLength);
      // Both a non-zero id and a URL string are needed, and both are read from the block's style,
      // not from the label's copy.
      if (Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxListImageId, &id) && id != 0 && url != nullptr &&
          hooks().makeListImage != nullptr)
        if (long err = hooks().makeListImage(state, m.style, id, url, urlLength, height, &m.object); err != 0)
          return err;
    }
    // The flag is written either way, whatever the hook left in it. A hidden picture still goes
    // into the list instead of being dropped.
    if (m.object != nullptr) {
      if (emptyParagraph || Layout_Style_isHidden(m.style, 0, 0))
        m.object->flags |= edr_layout_flag::kHidden;
      else
        m.object->flags &= ~edr_layout_flag::kHidden;
    }
  }

  // Text labels.
  Layout_TextAttrs attrs{};
  // Set for a plain bullet character, which takes its font record from bulletAttrs instead of from
  // the style.
  bool fixedRecord = false;
  if (m.object == nullptr) {
    if (isRule) {
      // Lays the rule's properties over the copied style. Display, content, font and colour are
      // read from m.style after this, so the step has to come first.
      if (long err = Edr_StyleRule_foreachProperty(rule, makeLabelHelper, m.style); err != 0) return err;
      if (Edr_Style_getProperty(m.style, P::Edr_Style_PropertyType_Display, nullptr, nullptr) ==
          V::Edr_Style_PropertyValue_None)
        return 0;
      int64_t contentLength = 0;
      const char16_t *content = Layout_Style_getString(m.style, P::Edr_Style_PropertyType_Content, &contentLength);
      // A content string wins over the counter. If substitution leaves no text, the string is
      // copied as it stands.
      if (content != nullptr) {
        if (hooks().applySubstitutions != nullptr)
          if (long err = hooks().applySubstitutions(state, m.style, content, contentLength, &m.text); err != 0)
            return err;
        if (m.text == nullptr && (m.text = copyText(content, contentLength)) == nullptr) return 1;
      } else {
        const uint16_t format = Edr_StyleRule_getPropertyValue(rule, P::Edr_Style_PropertyType_ListStyleType);
        // Within a rule, None gives an empty text, unlike the no-break space that bulletOf returns
        // for a plain None.
        if (format == V::Edr_Style_PropertyValue_None)
          m.text = copyText(nullptr, 0);
        else
          m.text = Layout_Counter_getText(state, format);
        if (m.text == nullptr) return 1;
        // The label of an empty paragraph is hidden, so its number is given back for the next
        // item. This follows the call that fetches the text. None, circle, disc and square leave
        // the counter alone.
        if (emptyParagraph && format != V::Edr_Style_PropertyValue_None &&
            format != V::Edr_Style_PropertyValue_Circle && format != V::Edr_Style_PropertyValue_Disc &&
            format != V::Edr_Style_PropertyValue_Square)
          Layout_Counter_decrement(state);
      }
    } else if (listType == V::Edr_Style_PropertyValue_Kind_String) {
      if ((m.text = copyText(typeProperty.data.string.text, typeProperty.data.string.length)) == nullptr) return 1;
    } else if (isNumberedType(listType)) {
      if ((m.text = Layout_Counter_getText(state, listType)) == nullptr) return 1;
    } else {
      const char16_t bullet[1] = {bulletOf(listType)};
      if ((m.text = copyText(bullet, 1)) == nullptr) return 1;
      fixedRecord = true;
    }
    // Measured here because neither the substitution hook nor the counter reports a length. A zero
    // inside a content string therefore ends the label early.
    int32_t count = lengthOf(m.text);
    // One trailing tab is cut from the text and reported to the caller: a number, a full stop and
    // a tab go from 3 characters to 2. The cut is made even when endsWithTab is null.
    if (count > 0 && m.text[count - 1] == kTab) {
      m.text[--count] = 0;
      if (endsWithTab != nullptr) *endsWithTab = 1;
    }
    if (long err = fixedRecord ? bulletAttrs(state, &attrs) : Layout_getTextAttrs(state, m.style, &attrs); err != 0)
      return err;
    // The first item's style may be underlined, and a presentation's label does not take that
    // over. The flag has to go before the record is looked up in the cache below.
    if (isPresentation(type)) attrs.textFlags &= ~layout_text::kUnderline;
    m.object = Edr_Layout_StaticObject_create(state, LayoutObject_Text, nullptr, m.style, 0);
    if (m.object == nullptr || state->layoutContext == nullptr) return 1;
    if (emptyParagraph) m.object->flags |= edr_layout_flag::kHidden;
    Layout_TextAttrs *shared = nullptr;
    if (long err = Layout_TextAttrs_getCached(&state->layoutContext->textAttrs, &attrs, &shared); err != 0) return err;
    Edr_Layout_TextPart &t = m.object->u.text;
    t.attrs = shared;
    t.count = static_cast<uint32_t>(count);
    t.characters = m.text;
    // The object now owns the characters, as the flag on the next line records; clearing this
    // keeps Making from freeing them as well.
    m.text = nullptr;
    m.object->flags |= edr_layout_flag::kOwnsCharacters;
    Layout_Style_getColor(m.style, P::Edr_Style_PropertyType_Color, &t.colour, 0);
    if (long err = Layout_setBBoxOnObject(m.object); err != 0) return err;
  }

  m.list = Edr_Layout_List_create();
  if (m.list == nullptr) return 1;
  Edr_Layout_List_setZorder(m.list, kLabelLayer);
  if (Edr_Layout_List_addToEnd(m.list, m.object) == nullptr) return 1;
  Edr_Layout_StaticObject *placed = m.object;
  // From here the list holds the object. Had adding failed, m.object would still be set and Making
  // would destroy it.
  m.object = nullptr;
  if (isWord(type) && hooks().makeBlockBorderObject != nullptr) {
    BoundingBox box = placed->box;
    Edr_Layout_StaticObject *border = nullptr;
    if (long err = hooks().makeBlockBorderObject(state, m.list, nullptr, style, &box, &state->current.borders,
                                                 &state->current.padding, &border);
        err != 0)
      return err;
    // A null border means there is nothing to add. One that cannot be added is destroyed here,
    // since neither the list nor Making holds it.
    if (border != nullptr && Edr_Layout_List_addToBeginning(m.list, border) == nullptr) {
      Edr_Layout_StaticObject_destroy(border);
      return 1;
    }
  }
  *label = m.list;
  m.list = nullptr;
  return 0;
}

int32_t Layout_currentPageNumber(const Layout_State *s) {
  const Layout_PageDesc *d = s != nullptr ? s->pageDesc : nullptr;
  if (d == nullptr) return 1;
  const int32_t type = docTypeOf(s);
  const int32_t base = type == edr_doctype::kHangul || type == edr_doctype::kHwpx ? d->showFromPageNumber
                                                                                  : d->pageNumberBase;
  // Page 4 with base 10 and offset -2 gives 4 + 10 - 2 + 1 = 13. The sum is taken in 64 bits and
  // then clamped.
  return pal::saturate32(int64_t{d->page} + base + d->pageNumberOffset + 1);
}

// A numeric value, as opposed to a keyword, marks a page count; Layout_pageNumberToString reads
// that same number as the format.
bool Layout_isPageCount(const Edr_Style_Context *style) {
  return style != nullptr && Edr_Style_getProperty(style, P::Edr_Style_PropertyType_WenaxInsertPageNumber, nullptr,
                                                   nullptr) == V::Edr_Style_PropertyValue_Kind_Number;
}

int32_t Layout_shownPageNumber(const Layout_State *s, const Edr_Style_Context *style) {
  if (!Layout_isPageCount(style)) return Layout_currentPageNumber(s);
  Layout_Context *context = s != nullptr ? s->layoutContext : nullptr;
  if (context == nullptr) return 1;
  // Leaves a mark in the context that the total was used. The value returned is the count as it
  // stands at this moment.
  context->pageCountShown = 1;
  return context->pageCount;
}

// The caller owns *string, which comes from Pal_Mem_malloc. The length leaves out the terminator;
// on failure the string is null and the length 0.
long Layout_pageNumberToString(int32_t number, const Edr_Style_Context *style, char16_t **string, int32_t *length) {
  *string = nullptr;
  if (length != nullptr) *length = 0;
  Edr_Style_Property p{};
  uint16_t format = style != nullptr ? Edr_Style_getProperty(style, P::Edr_Style_PropertyType_WenaxInsertPageNumber,
                                                             nullptr, p.data.bytes)
                                     : 0;
  // The format of a page count is kept as a number. One that does not fit 16 bits becomes 0
  // instead of wrapping: a plain cast would turn -1 into 65535.
  if (format == V::Edr_Style_PropertyValue_Kind_Number)
    format = p.data.number >= 0 && p.data.number <= UINT16_MAX ? static_cast<uint16_t>(p.data.number) : 0;
  // The first call has no buffer and only gives the length; the second must use the same number
  // and format to fill exactly that room.
  const int32_t n = Number_num2string(number, format, nullptr);
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (text == nullptr) return 1;
  Number_num2string(number, format, text);
  text[n] = 0;
  *string = text;
  if (length != nullptr) *length = n;
  return 0;
}

namespace {

// Positions the label against the first line of the block by its ListStylePosition.
long makeLabelHook(Layout_State *s, Layout_Iter *iter, Edr_Style_Context *style, int32_t *indent, Layout_Label *label) {
  *label = {};
  int tab = 0;
  if (long err = Layout_makeLabel(s, iter, style, &label->list, &tab); err != 0) return err;
  // Without a label the indent and the content edge stay as they were.
  if (label->list == nullptr) return 0;
  label->endsWithTab = tab;
  BoundingBox box{};
  Edr_Layout_List_getBoundingBox(label->list, &box);
  int32_t width = Layout_Box_valid(&box) ? pal::saturate32(int64_t{box.x1} - box.x0) : 0;
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  uint16_t position = Edr_Style_getProperty(style, P::Edr_Style_PropertyType_ListStylePosition, nullptr, p.data.bytes);
  const bool atLength = position == V::Edr_Style_PropertyValue_Kind_Length;
  // A position counts only when it is explicit and is a length, Outside or RunIn; everything else
  // becomes Inside. placeLabelHook later tests this adjusted value.
  if (!Edr_Style_isExplicitProperty(style, P::Edr_Style_PropertyType_ListStylePosition) ||
      (!atLength && position != V::Edr_Style_PropertyValue_Outside && position != V::Edr_Style_PropertyValue_RunIn))
    position = V::Edr_Style_PropertyValue_Inside;
  // Outside Word documents a narrow label is widened to the minimum, including one whose box is
  // invalid and so counts as 0 wide. Run-in labels keep their measured width.
  if (!isWord(docTypeOf(s)) && position != V::Edr_Style_PropertyValue_RunIn && width < kLayout_LabelMinWidth)
    width = kLayout_LabelMinWidth;
  BoundingBox area = s->packer != nullptr ? *Packer_getLayoutArea(s->packer) : BoundingBox{0, 0, 0, 0};
  const int32_t contentLeft = s->current.contentLeft;
  int64_t x = area.x0;
  switch (position) {
    // The label starts at the given length from the area's edge. With length 100, width 250 and
    // content at 300 it reaches 50 too far, so the indent grows by 50. With width 150 it fits, and
    // the width is stretched to 200 to fill the gap up to the content.
    case V::Edr_Style_PropertyValue_Kind_Length: {
      const int32_t l = p.data.number;
      x = int64_t{area.x0} + l;
      int64_t grow = int64_t{l} + width - contentLeft;
      if (grow > 0)
        *indent = pal::saturate32(int64_t{*indent} + grow);
      else
        width = pal::saturate32(int64_t{contentLeft} - l);
      break;
    }
    case V::Edr_Style_PropertyValue_Outside:
      x = int64_t{area.x0} + contentLeft - width;
      // In other flows the label's room is taken from the content: for a width of 200 the content
      // edge moves from 300 to 500, and an indent of 250 drops to 50, stopping at 0. The new edge
      // stays in the state after this call; x was worked out from the old one.
      if (s->flowMode != kLayout_FlowPaged) {
        s->current.contentLeft = pal::saturate32(int64_t{contentLeft} + width);
        *indent = *indent - width > 0 ? *indent - width : 0;
      }
      break;
    // The label starts where the indented first line would. With an indent of -100, a label 60
    // wide is widened to 100 and the indent becomes 0, so the text begins at the content edge. A
    // label 130 wide sets the indent to 30, and the text begins right after it.
    case V::Edr_Style_PropertyValue_RunIn: {
      x = int64_t{area.x0} + contentLeft + *indent;
      const int64_t magnitude = *indent < 0 ? -int64_t{*indent} : *indent;
      if (width < magnitude) {
        width = pal::saturate32(magnitude);
        if (*indent < 0) *indent = 0;
      } else {
        *indent = pal::saturate32(int64_t{*indent < 0 ? *indent : 0} + width);
      }
      break;
    }
    // An inside label takes the content edge and pushes the text along by its width: an indent of
    // 50 and a width of 200 give 250.
    default:
      x = int64_t{area.x0} + contentLeft;
      *indent = pal::saturate32(int64_t{*indent} + width);
      break;
  }
  // Mirrors the label within the area, using the width as the switch left it: in an area from 0 to
  // 1000, x 100 and width 200 become 700.
  if (s->current.direction == V::Edr_Style_PropertyValue_Rtl) x = int64_t{area.x1} - (x - area.x0) - width;
  label->position = position;
  label->x = pal::saturate32(x);
  label->width = width;
  return 0;
}

long placeLabelHook(Layout_State *s, Layout_Label *label, Edr_Layout_List *line, int32_t baseline, int32_t lineTop,
                    BoundingBox *lineBox, int32_t *lineHeight) {
  if (label == nullptr || label->list == nullptr || line == nullptr) return 0;
  BoundingBox box{};
  Edr_Layout_List_getBoundingBox(label->list, &box);
  // An invalid box is replaced by zeros, so that the offsets below are counted from the origin.
  if (!Layout_Box_valid(&box)) box = {0, 0, 0, 0};
  const bool rtl = s->current.direction == V::Edr_Style_PropertyValue_Rtl;
  // This x holds only for a line without objects; otherwise the label is set against the object at
  // the line's starting end.
  int64_t x = label->x;
  int64_t dy = baseline;
  const Edr_Layout_StaticObject *first = Edr_Layout_List_getExtreme(line, rtl ? 1 : 0);
  // Left to right, an object at 500 with no offset, a label width of 200 and a tab move of 30 put
  // the label at 270.
  if (first != nullptr) {
    // Beside the line's first object, the tab move between them.
    if (rtl)
      x = int64_t{first->box.x1} + first->offsetX + label->tabMove;
    else
      x = int64_t{first->box.x0} + first->offsetX - label->width - label->tabMove;
  } else if (docTypeOf(s) == edr_doctype::kHtml) {
    // On an empty HTML line the label's y1 edge lands on lineTop: with y1 at 40 and lineTop at 100
    // it moves by 60.
    dy = int64_t{lineTop} - box.y1;
  }
  Edr_Layout_List_moveByOffset(label->list, pal::saturate32(x - box.x0), pal::saturate32(dy));
  BoundingBox placed{};
  Edr_Layout_List_getBoundingBox(label->list, &placed);
  // Only an inside label enlarges the line's box; with the other positions the box stays as the
  // text made it.
  if (label->position == V::Edr_Style_PropertyValue_Inside && lineBox != nullptr && Layout_Box_valid(&placed))
    Layout_Box_join(lineBox, &placed);
  Edr_Layout_List_setZorder(line, kLabelLayer);
  if (long err = Edr_Layout_List_concatenate(line, label->list); err != 0) return err;
  // A line with no height of its own takes the label's, so an item holding nothing but a label
  // still takes up room. A label 30 high with lineTop at 100 sets the box's y0 to 70.
  if (lineHeight != nullptr && *lineHeight <= 0 && Layout_Box_valid(&placed)) {
    *lineHeight = pal::saturate32(int64_t{placed.y1} - placed.y0);
    if (lineBox != nullptr) lineBox->y0 = pal::saturate32(int64_t{lineTop} - *lineHeight);
  }
  return 0;
}

}  // namespace

namespace {

// The picture bullet of a drawing blip: the picture the presentation importers keep in the bullet list of the
// picture store under that index, as an image object of the height and the width its proportions give. A
// key the store does not hold, or one that holds only a metafile, makes no picture (the label falls back to
// text); so does a picture that cannot be decoded.
long makePictureBullet(Layout_State *state, Edr_Style_Context *, int32_t blip, int32_t height,
                       Edr_Layout_StaticObject **image) {
  *image = nullptr;
  if (state == nullptr || state->document == nullptr) return 0;
  Image *picture = nullptr;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  if (long err = Edr_Drawing_getBlip(state->document, kLayout_BulletPictureList, blip, &picture, &data, &length);
      err != 0 || picture == nullptr)
    return 0;
  // A negative width is none given: the transform keeps the picture's proportions.
  const BoundingBox rect = {0, 0, -1, height};
  long err = Layout_createImageObj(state->engine, picture, nullptr, 0, &rect, image);
  // Lack of memory is the one failure passed on, and it ends the label.
  if (err == layout_err::kNoMemory) return err;
  if (err != 0) *image = nullptr;
  return 0;
}

// A list image (CSS list-style-image): the picture of the fill group the id names, at its natural size.
long makeListImage(Layout_State *state, Edr_Style_Context *, int32_t imageId, const char16_t *, int64_t, int32_t,
                   Edr_Layout_StaticObject **image) {
  *image = nullptr;
  // The URL and the height are not used. Unlike in makePictureBullet, an error here goes straight
  // back and stops the label.
  return Layout_Fill_getImage(state, imageId, nullptr, image);
}

}  // namespace

// Has to run before labels are laid out: Layout_makeLabel passes over a picture hook that is null
// and makes text instead. The tab hooks go into the same table.
void Layout_installLabels(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->makePictureBullet = makePictureBullet;
  h->makeListImage = makeListImage;
  h->makeLabel = makeLabelHook;
  h->placeLabel = placeLabelHook;
  Layout_installTabs(h);
}
