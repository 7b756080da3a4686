// The engine's default style properties, made once per engine and shared by every style context.
#include <cstring>
#include <iterator>

#include "edr/style.h"
#include "edr/trackchanges.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// Builds the table of default property records that style contexts share. Edr_Style_initialise
// allocates one block of records, points a slot at each, and has Edr_Style_initDefaultProperties
// fill them from the constant rows below; it also ties the bidi setting to the engine's properties
// when there are any. Edr_Style_finalise undoes this and must run only when no context uses the
// records any more. The slots are indexed by property id, and the first slot doubles as the
// address of the whole block.
struct DefaultRow {
  // Used directly as an array index, so it has to lie below Last.
  int32_t id;
  // Either a keyword such as Auto, which is complete by itself, or a data kind such as
  // Kind_Length, which says how to read the data.
  uint16_t value;
  // Counts only for the data kinds other than colour and string; in all other rows it is ignored
  // and written as 0.
  int32_t number;
};

// The default of every property below Last that has one; the others default to None.
constexpr DefaultRow kDefaults[] = {
    {Edr_Style_PropertyType_BackgroundAttachment, Edr_Style_PropertyValue_Scroll, 0},
    {Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_Transparent, 0},
    {Edr_Style_PropertyType_BackgroundShadingColor, Edr_Style_PropertyValue_Transparent, 0},
    {Edr_Style_PropertyType_BackgroundPositionX, Edr_Style_PropertyValue_Kind_Percent, 0},
    {Edr_Style_PropertyType_BackgroundPositionY, Edr_Style_PropertyValue_Kind_Percent, 0},
    {Edr_Style_PropertyType_BackgroundRepeat, Edr_Style_PropertyValue_Repeat, 0},
    {Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_BorderRightColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_BorderLeftColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyValue_Kind_Length, 1820},
    {Edr_Style_PropertyType_BorderRightWidth, Edr_Style_PropertyValue_Kind_Length, 1820},
    {Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyValue_Kind_Length, 1820},
    {Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyValue_Kind_Length, 1820},
    {Edr_Style_PropertyType_BorderTopSpace, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_BorderRightSpace, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_BorderBottomSpace, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_BorderLeftSpace, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_BorderTopColorIndex, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_BorderRightColorIndex, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_BorderBottomColorIndex, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_BorderLeftColorIndex, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_BorderTopShadow, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderRightShadow, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderBottomShadow, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderLeftShadow, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderTopFrame, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderRightFrame, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderBottomFrame, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderLeftFrame, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderVisible, Edr_Style_PropertyValue_On, 0},
    {Edr_Style_PropertyType_Bottom, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_CharBorderColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_CharBorderWidth, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_CharBorderSpace, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_CharBorderColorIndex, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_CharBorderShadow, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_CharBorderFrame, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_CharBorderVisible, Edr_Style_PropertyValue_On, 0},
    {Edr_Style_PropertyType_CharScale, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_CharSpace, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_CharUsePgsuSettings, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_ClipTop, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_ClipRight, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_ClipBottom, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_ClipLeft, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_CounterIncrement, Edr_Style_PropertyValue_Kind_Number, 1},
    {Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline, 0},
    {Edr_Style_PropertyType_Height, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_KernThreshold, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_Left, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_MarginRight, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_MarginBottom, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_MarkerOffset, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_MinHeight, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_MinWidth, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_OutlineColor, Edr_Style_PropertyValue_Invert, 0},
    {Edr_Style_PropertyType_OutlineWidth, Edr_Style_PropertyValue_Kind_Length, 1820},
    {Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Visible, 0},
    {Edr_Style_PropertyType_PaddingTop, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_PaddingRight, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_PaddingBottom, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_PaddingLeft, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_PageBreakAfter, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_PageBreakBefore, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Static, 0},
    {Edr_Style_PropertyType_Right, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_Size, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_SpaceEALatin, Edr_Style_PropertyValue_True, 0},
    {Edr_Style_PropertyType_SpaceEANumber, Edr_Style_PropertyValue_True, 0},
    {Edr_Style_PropertyType_TableLayout, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_TextBaseline, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_Top, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_UnicodeBidi, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Baseline, 0},
    {Edr_Style_PropertyType_Visibility, Edr_Style_PropertyValue_Inherit, 0},
    {Edr_Style_PropertyType_WapInputFormat, Edr_Style_PropertyValue_Kind_String, 0},
    {Edr_Style_PropertyType_WidowControl, Edr_Style_PropertyValue_True, 0},
    {Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_WordWrap, Edr_Style_PropertyValue_True, 0},
    {Edr_Style_PropertyType_Zindex, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_WenaxBackgroundOrigin, Edr_Style_PropertyValue_Padding, 0},
    {Edr_Style_PropertyType_WenaxCellPadding, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Filled, 0},
    {Edr_Style_PropertyType_WenaxTriangleCapWidth, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WenaxTriangleCapLength, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WenaxImageAnchorHorizontal, Edr_Style_PropertyValue_Column, 0},
    {Edr_Style_PropertyType_WenaxImageAnchorVertical, Edr_Style_PropertyValue_Paragraph, 0},
    {Edr_Style_PropertyType_WenaxCellRotation, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxFillId, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxWordFieldCode, Edr_Style_PropertyValue_Kind_String, 0},
    {Edr_Style_PropertyType_WenaxWordFieldType, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxWordFieldBegin, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxWordTextId, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxWordTagObj, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxBorderTl2brColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_WenaxBorderTr2blColor, Edr_Style_PropertyValue_SameAsColor, 0},
    {Edr_Style_PropertyType_WenaxBorderTl2brWidth, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WenaxBorderTr2blWidth, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WenaxBidi, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_WenaxVerticalText, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_WenaxSoftHyphen, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_WenaxGrayscaleEffect, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_WenaxBrightness, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxContrast, Edr_Style_PropertyValue_Kind_Number, 65536},
    {Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_Off, 0},
    {Edr_Style_PropertyType_BorderTopExpandingDirection, Edr_Style_PropertyValue_Outward, 0},
    {Edr_Style_PropertyType_BorderRightExpandingDirection, Edr_Style_PropertyValue_Outward, 0},
    {Edr_Style_PropertyType_BorderBottomExpandingDirection, Edr_Style_PropertyValue_Outward, 0},
    {Edr_Style_PropertyType_BorderLeftExpandingDirection, Edr_Style_PropertyValue_Outward, 0},
    {Edr_Style_PropertyType_WenaxOpacity, Edr_Style_PropertyValue_Kind_Number, 65536},
    {Edr_Style_PropertyType_BorderCollapse, Edr_Style_PropertyValue_Separate, 0},
    {Edr_Style_PropertyType_BorderSpacingX, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_BorderSpacingY, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_CaptionSide, Edr_Style_PropertyValue_Top, 0},
    {Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_Kind_Color, 0},
    {Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Ltr, 0},
    {Edr_Style_PropertyType_EmptyCells, Edr_Style_PropertyValue_Show, 0},
    {Edr_Style_PropertyType_FontFamily, Edr_Style_PropertyValue_Kind_String, 0},
    {Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Medium, 0},
    {Edr_Style_PropertyType_FontStretch, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_LetterSpacing, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_ListStylePosition, Edr_Style_PropertyValue_Outside, 0},
    {Edr_Style_PropertyType_ListStyleType, Edr_Style_PropertyValue_Disc, 0},
    {Edr_Style_PropertyType_Orphans, Edr_Style_PropertyValue_Kind_Number, 2},
    {Edr_Style_PropertyType_Page, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_PageBreakInside, Edr_Style_PropertyValue_Auto, 0},
    {Edr_Style_PropertyType_Quotes, Edr_Style_PropertyValue_Kind_String, 0},
    {Edr_Style_PropertyType_TextIndent, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_HangingIndent, Edr_Style_PropertyValue_Kind_Length, 0},
    {Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_Widows, Edr_Style_PropertyValue_Kind_Number, 2},
    {Edr_Style_PropertyType_WordSpacing, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_WenaxWindingRule, Edr_Style_PropertyValue_NonZero, 0},
    {Edr_Style_PropertyType_WenaxStrokeColor, Edr_Style_PropertyValue_Kind_Color, 0},
    {Edr_Style_PropertyType_WenaxStrokeWidth, Edr_Style_PropertyValue_Kind_Number, 1},
    {Edr_Style_PropertyType_WenaxJoinStyle, Edr_Style_PropertyValue_Mitre, 0},
    {Edr_Style_PropertyType_WenaxStartCapStyle, Edr_Style_PropertyValue_Butt, 0},
    {Edr_Style_PropertyType_WenaxEndCapStyle, Edr_Style_PropertyValue_Butt, 0},
    {Edr_Style_PropertyType_WenaxUnknownCharacters, Edr_Style_PropertyValue_Visible, 0},
    {Edr_Style_PropertyType_WenaxGlyphSubstitution, Edr_Style_PropertyValue_True, 0},
    {Edr_Style_PropertyType_WenaxFontMetrics, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_WenaxListImageId, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxDocumentGrid, Edr_Style_PropertyValue_DocGridTypeDefault, 0},
    {Edr_Style_PropertyType_WenaxChangeId, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxAuthorId, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxCommentRangeStart, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxCommentRangeEnd, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxCommentReference, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxFootnoteReferenceId, Edr_Style_PropertyValue_Kind_Number, INT32_MIN},
    {Edr_Style_PropertyType_WenaxEndnoteReferenceId, Edr_Style_PropertyValue_Kind_Number, INT32_MIN},
    {Edr_Style_PropertyType_WenaxCharSpace, Edr_Style_PropertyValue_Kind_Number, 0},
    {Edr_Style_PropertyType_WenaxFontScale, Edr_Style_PropertyValue_Kind_Percent, 100 << 16},
    {Edr_Style_PropertyType_WenaxGlyphScaleX, Edr_Style_PropertyValue_Normal, 0},
    {Edr_Style_PropertyType_WenaxBoxSizing, Edr_Style_PropertyValue_Content, 0},
};

// Opening and closing mark for the outer level, then the same for nested quotes. An array rather
// than a pointer, so std::size gives 5 with the terminator and the length passed on is 4.
constexpr char16_t kQuotes[] = u"\"\"''";
constexpr char16_t kFontFamily[] = u"sans-serif";

// Relies on the data kinds being numbered in one unbroken run from Kind_Number to
// Kind_Wap_Marquee. A kind added outside that run would be taken for a keyword and its number
// would never reach the record.
bool isDataKind(uint16_t v) {
  return v >= Edr_Style_PropertyValue_Kind_Number && v <= Edr_Style_PropertyValue_Kind_Wap_Marquee;
}

// The length leaves out the terminator, but the terminator is copied too, so the source must have
// one: for the quotes, 4 units and the terminator make 10 bytes. Returns null when out of memory,
// which the caller passes on.
char16_t *newText(const char16_t *text, size_t length) {
  // The copy comes from Pal_Mem because the property that receives it owns it and releases it when
  // destroyed; handing over the constant itself would end in freeing static storage.
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  return copy;
}

void destroyRecords(Edr_StyleDefaults *defaults) {
  // The slots point into one block in order, so the first is the pointer that was allocated.
  // Reordering the slots or giving a record its own allocation would break this.
  Edr_Style_Property *block = defaults->slots[0];
  // Null means that the records were never made or are already gone.
  if (block == nullptr) return;
  // Each record is destroyed before the block goes, since string records own text outside it.
  for (int32_t i = 0; i < kEdrStyle_SlotCount; i++) Edr_Style_destroyProperty(&block[i]);
  Pal_Mem_free(block);
  // Cleared so that a second call stops at the null test instead of freeing the block again.
  std::memset(defaults->slots, 0, sizeof(defaults->slots));
}

}  // namespace



// Needs every slot to point at a record already. Reports no failure itself: when a text cannot be
// allocated its record is left with a null pointer, which Edr_Style_initialise tests for
// afterwards.
void Edr_Style_initDefaultProperties(Edr_StyleDefaults *defaults) {
  // Collects the value words by id first, so the loop below can fill every record in one pass
  // whatever the order of the rows. An id without a row keeps the zero word.
  uint16_t words[Edr_Style_PropertyType_Last] = {};
  // If an id had two rows the later one would win, here and in the number loop at the end alike.
  for (const DefaultRow &row : kDefaults) words[row.id] = row.value;
  for (int32_t id = 0; id < kEdrStyle_SlotCount; id++) {
    Edr_Style_Property *p = defaults->slots[id];
    Edr_Style_clearProperty(p);
    p->id = id;
    // There may be more slots than entries in words. The test keeps the index inside the array and
    // gives the slots from Last upwards None.
    p->value = id < Edr_Style_PropertyType_Last ? words[id] : static_cast<uint16_t>(Edr_Style_PropertyValue_None);
  }
  Edr_Style_Property **s = defaults->slots;
  // The value word already says Kind_Color from the table; only the colour itself is filled in
  // here.
  Edr_Style_setStandardColor(&s[Edr_Style_PropertyType_Color]->data.color, 1);
  // The keyword gives way to a concrete length, so the default size is a number to compute with.
  // The test leaves the record alone if the table row is ever changed to something other than
  // Medium.
  if (s[Edr_Style_PropertyType_FontSize]->value == Edr_Style_PropertyValue_Medium)
    Edr_Style_setPropertyLength(s[Edr_Style_PropertyType_FontSize], Edr_Style_PropertyType_FontSize, 10923);
  // In CSS the normal weight is the same as 400, so the numeric form is stored and contexts start
  // from a number.
  if (s[Edr_Style_PropertyType_FontWeight]->value == Edr_Style_PropertyValue_Normal)
    s[Edr_Style_PropertyType_FontWeight]->value = Edr_Style_PropertyValue_400;
  // The property takes the new text over, and destroyRecords frees it through the property. The
  // length handed on is 4, without the terminator.
  Edr_Style_setPropertyString(s[Edr_Style_PropertyType_Quotes], Edr_Style_PropertyType_Quotes,
                              newText(kQuotes, std::size(kQuotes) - 1), std::size(kQuotes) - 1);
  // Same ownership as the quotes, with a length of 10. The other string rows of the table get no
  // text at all.
  Edr_Style_setPropertyString(s[Edr_Style_PropertyType_FontFamily], Edr_Style_PropertyType_FontFamily,
                              newText(kFontFamily, std::size(kFontFamily) - 1), std::size(kFontFamily) - 1);
  // Tests the row's word, not the record's. The font size row says Medium, so it is skipped and
  // the length set above survives. Colours and strings are left out because their data is not a
  // number. Orphans, a Kind_Number row with 2, gets 2; BorderTopWidth, a Kind_Length row, gets
  // 1820; Display, a keyword, gets nothing.
  for (const DefaultRow &row : kDefaults)
    if (isDataKind(row.value) && row.value != Edr_Style_PropertyValue_Kind_Color &&
        row.value != Edr_Style_PropertyValue_Kind_String)
      s[row.id]->data.number = row.number;
}

// Call once per defaults object, before any style data is created with it, and pair it with
// Edr_Style_finalise. Returns 0, the error of the tracked-changes setup, or kNoMemory.
long Edr_Style_initialise(WenaxContext *ctx, Edr_StyleDefaults *defaults) {
  // Comes first and does not depend on the engine context, so the style services are also there
  // for a model without an engine.
  Edr_Style_installServices();
  // Defaults made without an engine (a model on its own) show no tracked changes.
  long err = ctx != nullptr ? TrackChanges_initialise(ctx) : 0;
  // Nothing has been allocated yet, so there are no records to release here.
  if (err != 0) return err;
  // One allocation for all records keeps teardown to a single free, and the zeroed memory means
  // that a record holds no stray text pointer before it is filled.
  auto *block = static_cast<Edr_Style_Property *>(Pal_Mem_calloc(kEdrStyle_SlotCount, sizeof(Edr_Style_Property)));
  if (block == nullptr) {
    // Tracked changes were already set up, so they are taken down again. The slots have not been
    // written on this path.
    TrackChanges_finalise(ctx);
    return edr_style_err::kNoMemory;
  }
  // Has to precede the fill below, which reaches the records only through the slots. Slot index
  // and property id are the same number.
  for (int32_t i = 0; i < kEdrStyle_SlotCount; i++) defaults->slots[i] = &block[i];
  Edr_Style_initDefaultProperties(defaults);
  // Set by hand before any mapping, so the setting reads as on even when there are no engine
  // properties to map.
  defaults->enableBidi = 1;
  // Records whether the map was really registered; Edr_Style_finalise unregisters only then.
  defaults->enableBidiMapped = 0;
  // Ties the property name to the field above, with 1 as its default. The map lives in the
  // defaults, not on the stack, because the same map is needed again for unregistering.
  defaults->enableBidiMap[0] = {"EnableBidi", 1, &defaults->enableBidi};
  // The entry with a null name ends the map.
  defaults->enableBidiMap[1] = {nullptr, 0, nullptr};
  // Without the engine's properties every context reads the setting itself.
  if (ctx != nullptr && ctx->properties != nullptr && ctx->propertyCallbacks != nullptr)
    defaults->enableBidiMapped = Pal_Properties_registerIntMap(ctx, defaults->enableBidiMap) == 0;
  // The two texts are the only allocations besides the block.
  if (defaults->slots[Edr_Style_PropertyType_Quotes]->data.string.text == nullptr ||
      defaults->slots[Edr_Style_PropertyType_FontFamily]->data.string.text == nullptr) {
    TrackChanges_finalise(ctx);
    destroyRecords(defaults);
    return edr_style_err::kNoMemory;
  }
  return 0;
}

// Counterpart of Edr_Style_initialise. Pass the same context, since the property map was
// registered with it.
void Edr_Style_finalise(WenaxContext *ctx, Edr_StyleDefaults *defaults) {
  TrackChanges_finalise(ctx);
  // With null defaults only the tracked changes are taken down.
  if (defaults == nullptr) return;
  // The map holds the address of a field inside the defaults, so it has to be withdrawn before the
  // owner frees that object; a later property change would otherwise write to freed memory.
  if (defaults->enableBidiMapped) Pal_Properties_unregisterIntMap(ctx, defaults->enableBidiMap);
  // Keeps a repeated call from unregistering the map twice.
  defaults->enableBidiMapped = 0;
  // Style contexts may point straight at these records instead of holding copies, so they must be
  // gone by now.
  destroyRecords(defaults);
}
