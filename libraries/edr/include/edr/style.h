// Style properties: the property record, the property ids and value words, the payload records of the
// structured value kinds, the engine defaults and the operations that make, copy, compare and print them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "properties/property_callbacks.h"

// Models one style setting as a fixed 24-byte record: an id says which setting it is, a value word
// gives either a keyword or the kind of data, and a 16-byte union holds that data or a pointer to
// a separately allocated payload. Code makes a payload with its create and fill functions, hands
// it to a setter, which takes it over, and later copies or destroys the whole property through
// functions that go by the value word. The ids double as slot numbers, both in a style context and
// in the engine-wide table of defaults, so their order and their upper bound are part of the
// contract.
struct WenaxContext;
struct Wasp_Path;
struct Edr_StyleRule;

// Property ids. Ids 166 to 266 are inherited: a new style context starts those slots from its parent's.
enum Edr_Style_PropertyType : int32_t {
  // Slot 0 exists in the tables, since they are indexed directly by id, but it names no property.
  // A loop over the slots has to expect it, together with the markers at 267 and 268.
  Edr_Style_PropertyType_None = 0,
  Edr_Style_PropertyType_BackgroundAttachment = 1,
  Edr_Style_PropertyType_BackgroundColor = 2,
  Edr_Style_PropertyType_BackgroundShadingColor = 3,
  Edr_Style_PropertyType_BackgroundImage = 4,
  // The two axes are separate properties, so a rule may set one and leave the other to another
  // rule or to the default. The same split is used for the border spacing at 169 and 170.
  Edr_Style_PropertyType_BackgroundPositionX = 5,
  Edr_Style_PropertyType_BackgroundPositionY = 6,
  Edr_Style_PropertyType_BackgroundRepeat = 7,
  // Ids 8 to 39 form eight families of four, with the sides in the order top, right, bottom, left.
  // An id is therefore 8 + 4 × family + side: the width is family 3 and left is side 3, which
  // gives 8 + 12 + 3 = 23, BorderLeftWidth. Code that steps from side to side by adding 1 depends
  // on this order.
  Edr_Style_PropertyType_BorderTopLnRef = 8,
  Edr_Style_PropertyType_BorderRightLnRef = 9,
  Edr_Style_PropertyType_BorderBottomLnRef = 10,
  Edr_Style_PropertyType_BorderLeftLnRef = 11,
  Edr_Style_PropertyType_BorderTopColor = 12,
  Edr_Style_PropertyType_BorderRightColor = 13,
  Edr_Style_PropertyType_BorderBottomColor = 14,
  Edr_Style_PropertyType_BorderLeftColor = 15,
  Edr_Style_PropertyType_BorderTopStyle = 16,
  Edr_Style_PropertyType_BorderRightStyle = 17,
  Edr_Style_PropertyType_BorderBottomStyle = 18,
  Edr_Style_PropertyType_BorderLeftStyle = 19,
  Edr_Style_PropertyType_BorderTopWidth = 20,
  Edr_Style_PropertyType_BorderRightWidth = 21,
  Edr_Style_PropertyType_BorderBottomWidth = 22,
  Edr_Style_PropertyType_BorderLeftWidth = 23,
  Edr_Style_PropertyType_BorderTopSpace = 24,
  Edr_Style_PropertyType_BorderRightSpace = 25,
  Edr_Style_PropertyType_BorderBottomSpace = 26,
  Edr_Style_PropertyType_BorderLeftSpace = 27,
  // Separate ids from the plain border colours at 12 to 15. Setting one family does not overwrite
  // the slot of the other, so both can be present for the same side.
  Edr_Style_PropertyType_BorderTopColorIndex = 28,
  Edr_Style_PropertyType_BorderRightColorIndex = 29,
  Edr_Style_PropertyType_BorderBottomColorIndex = 30,
  Edr_Style_PropertyType_BorderLeftColorIndex = 31,
  Edr_Style_PropertyType_BorderTopShadow = 32,
  Edr_Style_PropertyType_BorderRightShadow = 33,
  Edr_Style_PropertyType_BorderBottomShadow = 34,
  Edr_Style_PropertyType_BorderLeftShadow = 35,
  Edr_Style_PropertyType_BorderTopFrame = 36,
  Edr_Style_PropertyType_BorderRightFrame = 37,
  Edr_Style_PropertyType_BorderBottomFrame = 38,
  Edr_Style_PropertyType_BorderLeftFrame = 39,
  // One id for the whole box, unlike the per-side families before it. It ends the run that the
  // side arithmetic covers, so that arithmetic must stop at 39.
  Edr_Style_PropertyType_BorderVisible = 40,
  Edr_Style_PropertyType_Bottom = 41,
  // The character border has one id per attribute and none per side, so the four-way side
  // arithmetic of the box borders does not apply to ids 42 to 49.
  Edr_Style_PropertyType_CharBorderColor = 42,
  Edr_Style_PropertyType_CharBorderStyle = 43,
  Edr_Style_PropertyType_CharBorderWidth = 44,
  Edr_Style_PropertyType_CharBorderSpace = 45,
  Edr_Style_PropertyType_CharBorderColorIndex = 46,
  Edr_Style_PropertyType_CharBorderShadow = 47,
  Edr_Style_PropertyType_CharBorderFrame = 48,
  Edr_Style_PropertyType_CharBorderVisible = 49,
  Edr_Style_PropertyType_CharScale = 50,
  // Easily confused with WenaxCharSpace, id 253. This one lies outside the inherited range and
  // does not pass from parent to child, while 253 does.
  Edr_Style_PropertyType_CharSpace = 51,
  Edr_Style_PropertyType_CharUsePgsuSettings = 52,
  Edr_Style_PropertyType_Clear = 53,
  // Clip, margin and padding repeat the order top, right, bottom, left, starting at 54, 66 and 80.
  // There is no id for a shorthand of the three, so a shorthand has to be written out as four
  // properties.
  Edr_Style_PropertyType_ClipTop = 54,
  Edr_Style_PropertyType_ClipRight = 55,
  Edr_Style_PropertyType_ClipBottom = 56,
  Edr_Style_PropertyType_ClipLeft = 57,
  Edr_Style_PropertyType_Content = 58,
  Edr_Style_PropertyType_CounterIncrement = 59,
  Edr_Style_PropertyType_CounterReset = 60,
  Edr_Style_PropertyType_Display = 61,
  Edr_Style_PropertyType_Float = 62,
  Edr_Style_PropertyType_Height = 63,
  Edr_Style_PropertyType_KernThreshold = 64,
  Edr_Style_PropertyType_Left = 65,
  Edr_Style_PropertyType_MarginTop = 66,
  Edr_Style_PropertyType_MarginRight = 67,
  Edr_Style_PropertyType_MarginBottom = 68,
  Edr_Style_PropertyType_MarginLeft = 69,
  Edr_Style_PropertyType_MarkerOffset = 70,
  Edr_Style_PropertyType_Marks = 71,
  Edr_Style_PropertyType_MaxHeight = 72,
  Edr_Style_PropertyType_MaxWidth = 73,
  Edr_Style_PropertyType_MinHeight = 74,
  Edr_Style_PropertyType_MinWidth = 75,
  Edr_Style_PropertyType_OutlineColor = 76,
  Edr_Style_PropertyType_OutlineStyle = 77,
  Edr_Style_PropertyType_OutlineWidth = 78,
  Edr_Style_PropertyType_Overflow = 79,
  Edr_Style_PropertyType_PaddingTop = 80,
  Edr_Style_PropertyType_PaddingRight = 81,
  Edr_Style_PropertyType_PaddingBottom = 82,
  Edr_Style_PropertyType_PaddingLeft = 83,
  // Breaks before and after a box are not inherited, whereas PageBreakInside at 190 is. The three
  // therefore start differently in a new style context although they belong together in CSS.
  Edr_Style_PropertyType_PageBreakAfter = 84,
  Edr_Style_PropertyType_PageBreakBefore = 85,
  Edr_Style_PropertyType_Position = 86,
  Edr_Style_PropertyType_Right = 87,
  Edr_Style_PropertyType_Size = 88,
  Edr_Style_PropertyType_SpaceEALatin = 89,
  Edr_Style_PropertyType_SpaceEANumber = 90,
  Edr_Style_PropertyType_TableLayout = 91,
  Edr_Style_PropertyType_TextBaseline = 92,
  Edr_Style_PropertyType_TextShadow = 93,
  Edr_Style_PropertyType_Top = 94,
  Edr_Style_PropertyType_UnicodeBidi = 95,
  Edr_Style_PropertyType_VerticalAlign = 96,
  // Lies outside 166 to 266, so a new context does not start it from its parent's, although CSS
  // defines visibility as inherited. Code that hides a subtree cannot count on slot inheritance
  // alone to reach the descendants.
  Edr_Style_PropertyType_Visibility = 97,
  Edr_Style_PropertyType_WapInputFormat = 98,
  Edr_Style_PropertyType_WapInputRequired = 99,
  Edr_Style_PropertyType_WidowControl = 100,
  Edr_Style_PropertyType_Width = 101,
  Edr_Style_PropertyType_WordWrap = 102,
  Edr_Style_PropertyType_Zindex = 103,
  Edr_Style_PropertyType_WenaxBackgroundOrigin = 104,
  Edr_Style_PropertyType_WenaxCellPadding = 105,
  Edr_Style_PropertyType_WenaxColumns = 106,
  Edr_Style_PropertyType_WenaxTableColSpan = 107,
  Edr_Style_PropertyType_WenaxTableRowSpan = 108,
  Edr_Style_PropertyType_WenaxTableCellBorders = 109,
  Edr_Style_PropertyType_WenaxTableCellVerticalMerging = 110,
  Edr_Style_PropertyType_WenaxTableCellHorizontalMerging = 111,
  Edr_Style_PropertyType_WenaxGradient = 112,
  // One of three line height ids: 113 and 114 are not inherited, 184 is. That is why
  // Edr_Style_setPropertyLineHeight takes an id while several of the other payload setters do not.
  Edr_Style_PropertyType_WenaxLineHeight = 113,
  Edr_Style_PropertyType_WenaxDefaultLineHeight = 114,
  Edr_Style_PropertyType_WenaxMarquee = 115,
  Edr_Style_PropertyType_WenaxBreak = 116,
  Edr_Style_PropertyType_WenaxSnapToGrid = 117,
  Edr_Style_PropertyType_WenaxRotation = 118,
  Edr_Style_PropertyType_WenaxLanguage = 119,
  Edr_Style_PropertyType_WenaxDateTime = 120,
  // Text that layout makes: a keyword, the format of the number of the page it lies on; a number, the format
  // keyword of the document's page count.
  Edr_Style_PropertyType_WenaxInsertPageNumber = 121,
  Edr_Style_PropertyType_WenaxPathStyle = 122,
  Edr_Style_PropertyType_WenaxTriangleCapWidth = 123,
  Edr_Style_PropertyType_WenaxTriangleCapLength = 124,
  Edr_Style_PropertyType_WenaxTransform = 125,
  Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment = 126,
  // Set through Edr_Style_setPropertyClipPath, which takes a value word as well as the path
  // because the winding rule is part of the value kind: 17 for non-zero and 18 for even-odd.
  Edr_Style_PropertyType_WenaxClipPath = 127,
  Edr_Style_PropertyType_WenaxGroupAlpha = 128,
  Edr_Style_PropertyType_WenaxSoftMask = 129,
  // Ids 130 to 133 correspond to the wrapping, wrapping type, horizontal anchor and vertical
  // anchor arguments of createPicture in the visual services. Those arguments are 16 bits wide,
  // the same width as a property's value word.
  Edr_Style_PropertyType_WenaxTextWrapping = 130,
  Edr_Style_PropertyType_WenaxTextWrappingType = 131,
  Edr_Style_PropertyType_WenaxImageAnchorHorizontal = 132,
  Edr_Style_PropertyType_WenaxImageAnchorVertical = 133,
  Edr_Style_PropertyType_WenaxImagePositionHorizontal = 134,
  Edr_Style_PropertyType_WenaxImagePositionVertical = 135,
  Edr_Style_PropertyType_WenaxCellRotation = 136,
  Edr_Style_PropertyType_WenaxFillId = 137,
  Edr_Style_PropertyType_WenaxWordFieldCode = 138,
  Edr_Style_PropertyType_WenaxWordFieldType = 139,
  Edr_Style_PropertyType_WenaxWordFieldBegin = 140,
  Edr_Style_PropertyType_WenaxWordTextId = 141,
  Edr_Style_PropertyType_WenaxWordFEFontFamily = 142,
  Edr_Style_PropertyType_WenaxWordTagObj = 143,
  Edr_Style_PropertyType_WenaxAltColor = 144,
  Edr_Style_PropertyType_WenaxSymbolFontFamily = 145,
  // The two diagonals come in pairs, so the step from one attribute to the next is 2 here and not
  // 4: 146 line reference, 148 colour, 150 style, 152 width. The side formula for ids 8 to 39 must
  // not be reused.
  Edr_Style_PropertyType_WenaxBorderTl2brLnRef = 146,
  Edr_Style_PropertyType_WenaxBorderTr2blLnRef = 147,
  Edr_Style_PropertyType_WenaxBorderTl2brColor = 148,
  Edr_Style_PropertyType_WenaxBorderTr2blColor = 149,
  Edr_Style_PropertyType_WenaxBorderTl2brStyle = 150,
  Edr_Style_PropertyType_WenaxBorderTr2blStyle = 151,
  Edr_Style_PropertyType_WenaxBorderTl2brWidth = 152,
  Edr_Style_PropertyType_WenaxBorderTr2blWidth = 153,
  Edr_Style_PropertyType_WenaxBidi = 154,
  Edr_Style_PropertyType_WenaxVerticalText = 155,
  Edr_Style_PropertyType_WenaxSoftHyphen = 156,
  Edr_Style_PropertyType_WenaxHorizontalAlign = 157,
  Edr_Style_PropertyType_WenaxGrayscaleEffect = 158,
  Edr_Style_PropertyType_WenaxBrightness = 159,
  Edr_Style_PropertyType_WenaxContrast = 160,
  Edr_Style_PropertyType_WenaxNoCollapse = 161,
  // A ninth per-side family in the usual side order, but far away from the other eight. The
  // formula 8 + 4 × family + side does not reach it, so it has to be addressed from 162.
  Edr_Style_PropertyType_BorderTopExpandingDirection = 162,
  Edr_Style_PropertyType_BorderRightExpandingDirection = 163,
  Edr_Style_PropertyType_BorderBottomExpandingDirection = 164,
  Edr_Style_PropertyType_BorderLeftExpandingDirection = 165,
  // First id of the inherited range. The range is recognised by number alone, so a new inherited
  // property has to be placed between this id and 266, and moving an id across either end changes
  // whether children receive it.
  Edr_Style_PropertyType_WenaxOpacity = 166,
  Edr_Style_PropertyType_WenaxUnderlineType = 167,
  Edr_Style_PropertyType_BorderCollapse = 168,
  Edr_Style_PropertyType_BorderSpacingX = 169,
  Edr_Style_PropertyType_BorderSpacingY = 170,
  Edr_Style_PropertyType_CaptionSide = 171,
  Edr_Style_PropertyType_ClickHerePlaceholder = 172,
  Edr_Style_PropertyType_Color = 173,
  Edr_Style_PropertyType_Direction = 174,
  Edr_Style_PropertyType_EmptyCells = 175,
  Edr_Style_PropertyType_FontFamily = 176,
  // This slot alone is concerned by the kComputedSize flag. A child that starts from its parent's
  // slot can receive a size that is already resolved, and the flag is what tells such a size from
  // one still to be scaled.
  Edr_Style_PropertyType_FontSize = 177,
  Edr_Style_PropertyType_FontSizeAdjust = 178,
  Edr_Style_PropertyType_FontStretch = 179,
  Edr_Style_PropertyType_FontStyle = 180,
  Edr_Style_PropertyType_FontVariant = 181,
  Edr_Style_PropertyType_FontWeight = 182,
  Edr_Style_PropertyType_LetterSpacing = 183,
  // The inherited line height. Its structured form is an Edr_Style_LineHeight payload, shared in
  // type with the two ids at 113 and 114 that are not inherited.
  Edr_Style_PropertyType_LineHeight = 184,
  Edr_Style_PropertyType_ListStyleImage = 185,
  Edr_Style_PropertyType_ListStylePosition = 186,
  Edr_Style_PropertyType_ListStyleType = 187,
  Edr_Style_PropertyType_Orphans = 188,
  Edr_Style_PropertyType_Page = 189,
  Edr_Style_PropertyType_PageBreakInside = 190,
  Edr_Style_PropertyType_Quotes = 191,
  Edr_Style_PropertyType_TextAlign = 192,
  Edr_Style_PropertyType_TextDecoration = 193,
  Edr_Style_PropertyType_TextIndent = 194,
  Edr_Style_PropertyType_HangingIndent = 195,
  Edr_Style_PropertyType_TextTransform = 196,
  Edr_Style_PropertyType_WapAccessKey = 197,
  Edr_Style_PropertyType_WhiteSpace = 198,
  Edr_Style_PropertyType_Widows = 199,
  Edr_Style_PropertyType_WordSpacing = 200,
  Edr_Style_PropertyType_WenaxTabstopWidth = 201,
  Edr_Style_PropertyType_WenaxTabstopOffset = 202,
  Edr_Style_PropertyType_WenaxTabstopArray = 203,
  Edr_Style_PropertyType_WenaxPageNumberStart = 204,
  // The page furniture ids keep the order first, even, odd. The header, footer and watermark
  // groups put a general id in front, giving blocks of four from 208, 212 and 216; the master
  // pages have no such id and use only three, from 205.
  Edr_Style_PropertyType_WenaxMasterPageFirst = 205,
  Edr_Style_PropertyType_WenaxMasterPageEven = 206,
  Edr_Style_PropertyType_WenaxMasterPageOdd = 207,
  Edr_Style_PropertyType_WenaxHeaderId = 208,
  Edr_Style_PropertyType_WenaxHeaderFirst = 209,
  Edr_Style_PropertyType_WenaxHeaderEven = 210,
  Edr_Style_PropertyType_WenaxHeaderOdd = 211,
  Edr_Style_PropertyType_WenaxFooterId = 212,
  Edr_Style_PropertyType_WenaxFooterFirst = 213,
  Edr_Style_PropertyType_WenaxFooterEven = 214,
  Edr_Style_PropertyType_WenaxFooterOdd = 215,
  Edr_Style_PropertyType_WenaxWatermarkId = 216,
  Edr_Style_PropertyType_WenaxWatermarkFirst = 217,
  Edr_Style_PropertyType_WenaxWatermarkEven = 218,
  Edr_Style_PropertyType_WenaxWatermarkOdd = 219,
  Edr_Style_PropertyType_WenaxPageNumberId = 220,
  Edr_Style_PropertyType_WenaxHidePageNumber = 221,
  Edr_Style_PropertyType_WenaxShowFromPageNumber = 222,
  Edr_Style_PropertyType_WenaxWindingRule = 223,
  Edr_Style_PropertyType_WenaxStrokeColor = 224,
  Edr_Style_PropertyType_WenaxStrokeWidth = 225,
  Edr_Style_PropertyType_WenaxJoinStyle = 226,
  Edr_Style_PropertyType_WenaxStartCapStyle = 227,
  Edr_Style_PropertyType_WenaxEndCapStyle = 228,
  Edr_Style_PropertyType_WenaxUnknownCharacters = 229,
  Edr_Style_PropertyType_WenaxGlyphSubstitution = 230,
  Edr_Style_PropertyType_WenaxFontMetrics = 231,
  Edr_Style_PropertyType_WenaxEastAsianGlyphRotate = 232,
  Edr_Style_PropertyType_WenaxAllGlyphsRotate = 233,
  Edr_Style_PropertyType_WenaxListImageId = 234,
  Edr_Style_PropertyType_WenaxPalette = 235,
  Edr_Style_PropertyType_WenaxLineGridHeight = 236,
  Edr_Style_PropertyType_WenaxDrawingTheme = 237,
  Edr_Style_PropertyType_WenaxTableStyle = 238,
  Edr_Style_PropertyType_WenaxLatinFont = 239,
  Edr_Style_PropertyType_WenaxComplexScriptFont = 240,
  Edr_Style_PropertyType_WenaxEastAsianFont = 241,
  Edr_Style_PropertyType_WenaxSymbolFont = 242,
  Edr_Style_PropertyType_WenaxFontScheme = 243,
  Edr_Style_PropertyType_WenaxDocumentGrid = 244,
  Edr_Style_PropertyType_WenaxTrackChange = 245,
  Edr_Style_PropertyType_WenaxChangeId = 246,
  Edr_Style_PropertyType_WenaxAuthorId = 247,
  Edr_Style_PropertyType_WenaxCommentRangeStart = 248,
  Edr_Style_PropertyType_WenaxCommentRangeEnd = 249,
  Edr_Style_PropertyType_WenaxCommentReference = 250,
  Edr_Style_PropertyType_WenaxFootnoteReferenceId = 251,
  Edr_Style_PropertyType_WenaxEndnoteReferenceId = 252,
  Edr_Style_PropertyType_WenaxCharSpace = 253,
  Edr_Style_PropertyType_WenaxFontScale = 254,
  Edr_Style_PropertyType_WenaxLineSpaceReduction = 255,
  // Endnotes occupy 256 to 259 and footnotes 260 to 263, with the same four attributes in the same
  // order. The footnote id is the endnote id plus 4: the start number is 257 for endnotes and 261
  // for footnotes.
  Edr_Style_PropertyType_WenaxEndnoteNumberFormat = 256,
  Edr_Style_PropertyType_WenaxEndnoteStartNumber = 257,
  Edr_Style_PropertyType_WenaxEndnoteNumberingRestart = 258,
  Edr_Style_PropertyType_WenaxEndnotePosition = 259,
  Edr_Style_PropertyType_WenaxFootnoteNumberFormat = 260,
  Edr_Style_PropertyType_WenaxFootnoteStartNumber = 261,
  Edr_Style_PropertyType_WenaxFootnoteNumberingRestart = 262,
  Edr_Style_PropertyType_WenaxFootnotePosition = 263,
  Edr_Style_PropertyType_WenaxGlyphScaleX = 264,
  Edr_Style_PropertyType_WenaxBoxSizing = 265,
  // Last id of the inherited range, and itself inherited. Loops over the range need an inclusive
  // upper bound.
  Edr_Style_PropertyType_WenaxFixedWidthSpace = 266,
  // Ends the text and box properties but not the table: drawing properties continue after it. A
  // check against this value covers ids up to 266 only; the bound for the slots is Drawing_Last.
  Edr_Style_PropertyType_Last = 267,
  Edr_Style_PropertyType_Drawing_None = 268,
  // Drawing edges run left, top, right, bottom, which differs from the top, right, bottom, left of
  // the CSS-style ids. A loop written for margins would therefore mix up the edges here.
  Edr_Style_PropertyType_Drawing_left = 269,
  Edr_Style_PropertyType_Drawing_top = 270,
  Edr_Style_PropertyType_Drawing_right = 271,
  Edr_Style_PropertyType_Drawing_bottom = 272,
  Edr_Style_PropertyType_Drawing_rotation = 273,
  Edr_Style_PropertyType_Drawing_gvPage = 274,
  Edr_Style_PropertyType_Drawing_transformProps = 275,
  Edr_Style_PropertyType_Drawing_fLockRotation = 276,
  Edr_Style_PropertyType_Drawing_fLockAspectRatio = 277,
  Edr_Style_PropertyType_Drawing_fLockPosition = 278,
  Edr_Style_PropertyType_Drawing_fLockAgainstSelect = 279,
  Edr_Style_PropertyType_Drawing_fLockCropping = 280,
  Edr_Style_PropertyType_Drawing_fLockVertices = 281,
  Edr_Style_PropertyType_Drawing_fLockText = 282,
  Edr_Style_PropertyType_Drawing_fLockAdjustHandles = 283,
  Edr_Style_PropertyType_Drawing_fLockAgainstGrouping = 284,
  Edr_Style_PropertyType_Drawing_lTxid = 285,
  Edr_Style_PropertyType_Drawing_dxTextLeft = 286,
  Edr_Style_PropertyType_Drawing_dyTextTop = 287,
  Edr_Style_PropertyType_Drawing_dxTextRight = 288,
  Edr_Style_PropertyType_Drawing_dyTextBottom = 289,
  Edr_Style_PropertyType_Drawing_WrapText = 290,
  Edr_Style_PropertyType_Drawing_scaleText = 291,
  Edr_Style_PropertyType_Drawing_anchorText = 292,
  Edr_Style_PropertyType_Drawing_txflTextFlow = 293,
  Edr_Style_PropertyType_Drawing_cdirFont = 294,
  Edr_Style_PropertyType_Drawing_hspNext = 295,
  Edr_Style_PropertyType_Drawing_txdir = 296,
  Edr_Style_PropertyType_Drawing_unused140 = 297,
  Edr_Style_PropertyType_Drawing_unused141 = 298,
  Edr_Style_PropertyType_Drawing_fSelectText = 299,
  Edr_Style_PropertyType_Drawing_fAutoTextMargin = 300,
  Edr_Style_PropertyType_Drawing_fRotateText = 301,
  Edr_Style_PropertyType_Drawing_fFitShapeToText = 302,
  Edr_Style_PropertyType_Drawing_fFitTextToShape = 303,
  Edr_Style_PropertyType_Drawing_gtextUNICODE = 304,
  Edr_Style_PropertyType_Drawing_gtextRTF = 305,
  Edr_Style_PropertyType_Drawing_gtextAlign = 306,
  Edr_Style_PropertyType_Drawing_gtextSize = 307,
  Edr_Style_PropertyType_Drawing_gtextSpacing = 308,
  Edr_Style_PropertyType_Drawing_gtextFont = 309,
  Edr_Style_PropertyType_Drawing_gtextCSSFont = 310,
  Edr_Style_PropertyType_Drawing_gtextFReverseRows = 311,
  Edr_Style_PropertyType_Drawing_fGtext = 312,
  Edr_Style_PropertyType_Drawing_gtextFVertical = 313,
  Edr_Style_PropertyType_Drawing_gtextFKern = 314,
  Edr_Style_PropertyType_Drawing_gtextFTight = 315,
  Edr_Style_PropertyType_Drawing_gtextFStretch = 316,
  Edr_Style_PropertyType_Drawing_gtextFShrinkFit = 317,
  Edr_Style_PropertyType_Drawing_gtextFBestFit = 318,
  Edr_Style_PropertyType_Drawing_gtextFNormalize = 319,
  Edr_Style_PropertyType_Drawing_gtextFDxMeasure = 320,
  Edr_Style_PropertyType_Drawing_gtextFBold = 321,
  Edr_Style_PropertyType_Drawing_gtextFItalic = 322,
  Edr_Style_PropertyType_Drawing_gtextFUnderline = 323,
  Edr_Style_PropertyType_Drawing_gtextFShadow = 324,
  Edr_Style_PropertyType_Drawing_gtextFSmallcaps = 325,
  Edr_Style_PropertyType_Drawing_gtextFStrikethrough = 326,
  // Cropping uses yet another order: top, bottom, left, right. Address these four by name and not
  // by counting from the first.
  Edr_Style_PropertyType_Drawing_cropFromTop = 327,
  Edr_Style_PropertyType_Drawing_cropFromBottom = 328,
  Edr_Style_PropertyType_Drawing_cropFromLeft = 329,
  Edr_Style_PropertyType_Drawing_cropFromRight = 330,
  // A picture reference takes three neighbouring ids: the picture, its name and its flags. The
  // same triple recurs at 342 for the print picture, 395 for the fill and 438 for the line fill,
  // so the name is the base id plus 1 and the flags are the base id plus 2.
  Edr_Style_PropertyType_Drawing_pib = 331,
  Edr_Style_PropertyType_Drawing_pibName = 332,
  Edr_Style_PropertyType_Drawing_pibFlags = 333,
  Edr_Style_PropertyType_Drawing_pictureTransparent = 334,
  Edr_Style_PropertyType_Drawing_pictureContrast = 335,
  Edr_Style_PropertyType_Drawing_pictureBrightness = 336,
  Edr_Style_PropertyType_Drawing_pictureGamma = 337,
  Edr_Style_PropertyType_Drawing_pictureId = 338,
  Edr_Style_PropertyType_Drawing_pictureDblCrMod = 339,
  Edr_Style_PropertyType_Drawing_pictureFillCrMod = 340,
  Edr_Style_PropertyType_Drawing_pictureLineCrMod = 341,
  Edr_Style_PropertyType_Drawing_pibPrint = 342,
  Edr_Style_PropertyType_Drawing_pibPrintName = 343,
  Edr_Style_PropertyType_Drawing_pibPrintFlags = 344,
  Edr_Style_PropertyType_Drawing_movie = 345,
  Edr_Style_PropertyType_Drawing_pictureTransparentExt = 346,
  // The digits in the reserved and unused names are not the enumerator's value: reserved278 is id
  // 347, for instance. These entries hold their places in the numbering, so removing one would
  // shift the ids after it.
  Edr_Style_PropertyType_Drawing_reserved278 = 347,
  Edr_Style_PropertyType_Drawing_pictureTransparentExtMod = 348,
  Edr_Style_PropertyType_Drawing_reserved280 = 349,
  Edr_Style_PropertyType_Drawing_reserved281 = 350,
  Edr_Style_PropertyType_Drawing_pictureRecolor = 351,
  Edr_Style_PropertyType_Drawing_pictureRecolorExt = 352,
  Edr_Style_PropertyType_Drawing_reserved284 = 353,
  Edr_Style_PropertyType_Drawing_pictureRecolorExtMod = 354,
  Edr_Style_PropertyType_Drawing_reserved286 = 355,
  Edr_Style_PropertyType_Drawing_reserved287 = 356,
  Edr_Style_PropertyType_Drawing_fNoHitTestPicture = 357,
  Edr_Style_PropertyType_Drawing_pictureGray = 358,
  Edr_Style_PropertyType_Drawing_pictureBiLevel = 359,
  Edr_Style_PropertyType_Drawing_pictureActive = 360,
  Edr_Style_PropertyType_Drawing_geoLeft = 361,
  Edr_Style_PropertyType_Drawing_geoTop = 362,
  Edr_Style_PropertyType_Drawing_geoRight = 363,
  Edr_Style_PropertyType_Drawing_geoBottom = 364,
  Edr_Style_PropertyType_Drawing_shapePath = 365,
  Edr_Style_PropertyType_Drawing_pVertices = 366,
  Edr_Style_PropertyType_Drawing_pSegmentInfo = 367,
  // The eight adjust values are consecutive, 368 to 375, so adjust value n counted from 1 is id
  // 367 + n. The first carries no digit in its name, which matters to code that builds or parses
  // names.
  Edr_Style_PropertyType_Drawing_adjustValue = 368,
  Edr_Style_PropertyType_Drawing_adjust2Value = 369,
  Edr_Style_PropertyType_Drawing_adjust3Value = 370,
  Edr_Style_PropertyType_Drawing_adjust4Value = 371,
  Edr_Style_PropertyType_Drawing_adjust5Value = 372,
  Edr_Style_PropertyType_Drawing_adjust6Value = 373,
  Edr_Style_PropertyType_Drawing_adjust7Value = 374,
  Edr_Style_PropertyType_Drawing_adjust8Value = 375,
  Edr_Style_PropertyType_Drawing_pConnectionSites = 376,
  Edr_Style_PropertyType_Drawing_pConnectionSitesDir = 377,
  Edr_Style_PropertyType_Drawing_xLimo = 378,
  Edr_Style_PropertyType_Drawing_yLimo = 379,
  Edr_Style_PropertyType_Drawing_pAdjustHandles = 380,
  Edr_Style_PropertyType_Drawing_pGuides = 381,
  Edr_Style_PropertyType_Drawing_pInscribe = 382,
  Edr_Style_PropertyType_Drawing_cxk = 383,
  Edr_Style_PropertyType_Drawing_fShadowOK = 384,
  Edr_Style_PropertyType_Drawing_fLineOK = 385,
  Edr_Style_PropertyType_Drawing_fGtextOK = 386,
  Edr_Style_PropertyType_Drawing_fFillShadeShapeOK = 387,
  Edr_Style_PropertyType_Drawing_fFillOK = 388,
  Edr_Style_PropertyType_Drawing_fillType = 389,
  Edr_Style_PropertyType_Drawing_fillColor = 390,
  Edr_Style_PropertyType_Drawing_fillOpacity = 391,
  Edr_Style_PropertyType_Drawing_fillBackColor = 392,
  Edr_Style_PropertyType_Drawing_fillBackOpacity = 393,
  Edr_Style_PropertyType_Drawing_fillCrMod = 394,
  Edr_Style_PropertyType_Drawing_fillBlip = 395,
  Edr_Style_PropertyType_Drawing_fillBlipName = 396,
  Edr_Style_PropertyType_Drawing_fillBlipFlags = 397,
  Edr_Style_PropertyType_Drawing_fillWidth = 398,
  Edr_Style_PropertyType_Drawing_fillHeight = 399,
  Edr_Style_PropertyType_Drawing_fillAngle = 400,
  Edr_Style_PropertyType_Drawing_fillFocus = 401,
  Edr_Style_PropertyType_Drawing_fillToLeft = 402,
  Edr_Style_PropertyType_Drawing_fillToTop = 403,
  Edr_Style_PropertyType_Drawing_fillToRight = 404,
  Edr_Style_PropertyType_Drawing_fillToBottom = 405,
  Edr_Style_PropertyType_Drawing_fillRectLeft = 406,
  Edr_Style_PropertyType_Drawing_fillRectTop = 407,
  Edr_Style_PropertyType_Drawing_fillRectRight = 408,
  Edr_Style_PropertyType_Drawing_fillRectBottom = 409,
  Edr_Style_PropertyType_Drawing_fillDztype = 410,
  Edr_Style_PropertyType_Drawing_fillShadePreset = 411,
  Edr_Style_PropertyType_Drawing_fillShadeColors = 412,
  Edr_Style_PropertyType_Drawing_fillOriginX = 413,
  Edr_Style_PropertyType_Drawing_fillOriginY = 414,
  Edr_Style_PropertyType_Drawing_fillShapeOriginX = 415,
  Edr_Style_PropertyType_Drawing_fillShapeOriginY = 416,
  Edr_Style_PropertyType_Drawing_fillShadeType = 417,
  // An extended colour lies apart from its base colour and is followed by a reserved id and then
  // its modifier: base 390, extension 418, modifier 420. The reserved entries between them mean
  // that a step of 1 from the extension does not reach the modifier.
  Edr_Style_PropertyType_Drawing_fillColorExt = 418,
  Edr_Style_PropertyType_Drawing_reserved415 = 419,
  Edr_Style_PropertyType_Drawing_fillColorExtMod = 420,
  Edr_Style_PropertyType_Drawing_reserved417 = 421,
  Edr_Style_PropertyType_Drawing_fillBackColorExt = 422,
  Edr_Style_PropertyType_Drawing_reserved419 = 423,
  Edr_Style_PropertyType_Drawing_fillBackColorExtMod = 424,
  Edr_Style_PropertyType_Drawing_reserved421 = 425,
  Edr_Style_PropertyType_Drawing_reserved422 = 426,
  Edr_Style_PropertyType_Drawing_reserved423 = 427,
  Edr_Style_PropertyType_Drawing_fFilled = 428,
  Edr_Style_PropertyType_Drawing_fHitTestFill = 429,
  Edr_Style_PropertyType_Drawing_fillShape = 430,
  Edr_Style_PropertyType_Drawing_fillUseRect = 431,
  Edr_Style_PropertyType_Drawing_fNoFillHitTest = 432,
  // Start of the general line attributes. The 34 ids from 433 to 466 recur in the same order in
  // each of the four per-edge blocks further down, so the two layouts have to be changed together.
  Edr_Style_PropertyType_Drawing_lineColor = 433,
  Edr_Style_PropertyType_Drawing_lineOpacity = 434,
  Edr_Style_PropertyType_Drawing_lineBackColor = 435,
  Edr_Style_PropertyType_Drawing_lineCrMod = 436,
  Edr_Style_PropertyType_Drawing_lineType = 437,
  Edr_Style_PropertyType_Drawing_lineFillBlip = 438,
  Edr_Style_PropertyType_Drawing_lineFillBlipName = 439,
  Edr_Style_PropertyType_Drawing_lineFillBlipFlags = 440,
  Edr_Style_PropertyType_Drawing_lineFillWidth = 441,
  Edr_Style_PropertyType_Drawing_lineFillHeight = 442,
  Edr_Style_PropertyType_Drawing_lineFillDztype = 443,
  Edr_Style_PropertyType_Drawing_lineWidth = 444,
  Edr_Style_PropertyType_Drawing_lineMiterLimit = 445,
  Edr_Style_PropertyType_Drawing_lineStyle = 446,
  Edr_Style_PropertyType_Drawing_lineDashing = 447,
  Edr_Style_PropertyType_Drawing_lineDashStyle = 448,
  Edr_Style_PropertyType_Drawing_lineStartArrowhead = 449,
  Edr_Style_PropertyType_Drawing_lineEndArrowhead = 450,
  Edr_Style_PropertyType_Drawing_lineStartArrowWidth = 451,
  Edr_Style_PropertyType_Drawing_lineStartArrowLength = 452,
  Edr_Style_PropertyType_Drawing_lineEndArrowWidth = 453,
  Edr_Style_PropertyType_Drawing_lineEndArrowLength = 454,
  Edr_Style_PropertyType_Drawing_lineJoinStyle = 455,
  Edr_Style_PropertyType_Drawing_lineEndCapStyle = 456,
  Edr_Style_PropertyType_Drawing_lineColorExt = 457,
  Edr_Style_PropertyType_Drawing_reserved474 = 458,
  Edr_Style_PropertyType_Drawing_lineColorExtMod = 459,
  Edr_Style_PropertyType_Drawing_reserved476 = 460,
  Edr_Style_PropertyType_Drawing_lineBackColorExt = 461,
  Edr_Style_PropertyType_Drawing_reserved478 = 462,
  Edr_Style_PropertyType_Drawing_lineBackColorExtMod = 463,
  Edr_Style_PropertyType_Drawing_reserved480 = 464,
  Edr_Style_PropertyType_Drawing_reserved481 = 465,
  Edr_Style_PropertyType_Drawing_reserved482 = 466,
  Edr_Style_PropertyType_Drawing_fArrowheadsOK = 467,
  Edr_Style_PropertyType_Drawing_fLine = 468,
  Edr_Style_PropertyType_Drawing_fHitTestLine = 469,
  Edr_Style_PropertyType_Drawing_lineFillShape = 470,
  Edr_Style_PropertyType_Drawing_fNoLineDrawDash = 471,
  Edr_Style_PropertyType_Drawing_shadowType = 472,
  Edr_Style_PropertyType_Drawing_shadowColor = 473,
  Edr_Style_PropertyType_Drawing_shadowHighlight = 474,
  Edr_Style_PropertyType_Drawing_shadowCrMod = 475,
  Edr_Style_PropertyType_Drawing_shadowOpacity = 476,
  Edr_Style_PropertyType_Drawing_shadowOffsetX = 477,
  Edr_Style_PropertyType_Drawing_shadowOffsetY = 478,
  Edr_Style_PropertyType_Drawing_shadowSecondOffsetX = 479,
  Edr_Style_PropertyType_Drawing_shadowSecondOffsetY = 480,
  // The four scale terms name the source axis first and the target axis second, in the order X to
  // X, Y to X, X to Y, Y to Y. The perspective group at 506 to 509 uses the same order.
  Edr_Style_PropertyType_Drawing_shadowScaleXToX = 481,
  Edr_Style_PropertyType_Drawing_shadowScaleYToX = 482,
  Edr_Style_PropertyType_Drawing_shadowScaleXToY = 483,
  Edr_Style_PropertyType_Drawing_shadowScaleYToY = 484,
  Edr_Style_PropertyType_Drawing_shadowPerspectiveX = 485,
  Edr_Style_PropertyType_Drawing_shadowPerspectiveY = 486,
  Edr_Style_PropertyType_Drawing_shadowWeight = 487,
  Edr_Style_PropertyType_Drawing_shadowOriginX = 488,
  Edr_Style_PropertyType_Drawing_shadowOriginY = 489,
  Edr_Style_PropertyType_Drawing_shadowColorExt = 490,
  Edr_Style_PropertyType_Drawing_reserved531 = 491,
  Edr_Style_PropertyType_Drawing_shadowColorExtMod = 492,
  Edr_Style_PropertyType_Drawing_reserved533 = 493,
  Edr_Style_PropertyType_Drawing_shadowHighlightExt = 494,
  Edr_Style_PropertyType_Drawing_reserved535 = 495,
  Edr_Style_PropertyType_Drawing_shadowHighlightExtMod = 496,
  Edr_Style_PropertyType_Drawing_reserved537 = 497,
  Edr_Style_PropertyType_Drawing_reserved538 = 498,
  Edr_Style_PropertyType_Drawing_reserved539 = 499,
  Edr_Style_PropertyType_Drawing_shadowSoftness = 500,
  Edr_Style_PropertyType_Drawing_fShadow = 501,
  Edr_Style_PropertyType_Drawing_fshadowObscured = 502,
  Edr_Style_PropertyType_Drawing_perspectiveType = 503,
  Edr_Style_PropertyType_Drawing_perspectiveOffsetX = 504,
  Edr_Style_PropertyType_Drawing_perspectiveOffsetY = 505,
  Edr_Style_PropertyType_Drawing_perspectiveScaleXToX = 506,
  Edr_Style_PropertyType_Drawing_perspectiveScaleYToX = 507,
  Edr_Style_PropertyType_Drawing_perspectiveScaleXToY = 508,
  Edr_Style_PropertyType_Drawing_perspectiveScaleYToY = 509,
  Edr_Style_PropertyType_Drawing_perspectivePerspectiveX = 510,
  Edr_Style_PropertyType_Drawing_perspectivePerspectiveY = 511,
  Edr_Style_PropertyType_Drawing_perspectiveWeight = 512,
  Edr_Style_PropertyType_Drawing_perspectiveOriginX = 513,
  Edr_Style_PropertyType_Drawing_perspectiveOriginY = 514,
  Edr_Style_PropertyType_Drawing_fPerspective = 515,
  Edr_Style_PropertyType_Drawing_c3DSpecularAmt = 516,
  Edr_Style_PropertyType_Drawing_c3DDiffuseAmt = 517,
  Edr_Style_PropertyType_Drawing_c3DShininess = 518,
  Edr_Style_PropertyType_Drawing_c3DEdgeThickness = 519,
  Edr_Style_PropertyType_Drawing_c3DExtrudeForward = 520,
  Edr_Style_PropertyType_Drawing_c3DExtrudeBackward = 521,
  Edr_Style_PropertyType_Drawing_reserved646 = 522,
  Edr_Style_PropertyType_Drawing_c3DExtrusionColor = 523,
  Edr_Style_PropertyType_Drawing_c3DCrMod = 524,
  Edr_Style_PropertyType_Drawing_c3DExtrusionColorExt = 525,
  Edr_Style_PropertyType_Drawing_reserved650 = 526,
  Edr_Style_PropertyType_Drawing_c3DExtrusionColorExtMod = 527,
  Edr_Style_PropertyType_Drawing_reserved652 = 528,
  Edr_Style_PropertyType_Drawing_reserved653 = 529,
  Edr_Style_PropertyType_Drawing_3DObjProps = 530,
  Edr_Style_PropertyType_Drawing_c3DYRotationAngle = 531,
  Edr_Style_PropertyType_Drawing_c3DXRotationAngle = 532,
  Edr_Style_PropertyType_Drawing_c3DRotationAxisX = 533,
  Edr_Style_PropertyType_Drawing_c3DRotationAxisY = 534,
  Edr_Style_PropertyType_Drawing_c3DRotationAxisZ = 535,
  Edr_Style_PropertyType_Drawing_c3DRotationAngle = 536,
  Edr_Style_PropertyType_Drawing_c3DRotationCenterX = 537,
  Edr_Style_PropertyType_Drawing_c3DRotationCenterY = 538,
  Edr_Style_PropertyType_Drawing_c3DRotationCenterZ = 539,
  Edr_Style_PropertyType_Drawing_c3DRenderMode = 540,
  Edr_Style_PropertyType_Drawing_c3DTolerance = 541,
  Edr_Style_PropertyType_Drawing_c3DXViewpoint = 542,
  Edr_Style_PropertyType_Drawing_c3DYViewpoint = 543,
  Edr_Style_PropertyType_Drawing_c3DZViewpoint = 544,
  Edr_Style_PropertyType_Drawing_c3DOriginX = 545,
  Edr_Style_PropertyType_Drawing_c3DOriginY = 546,
  Edr_Style_PropertyType_Drawing_c3DSkewAngle = 547,
  Edr_Style_PropertyType_Drawing_c3DSkewAmount = 548,
  Edr_Style_PropertyType_Drawing_c3DAmbientIntensity = 549,
  Edr_Style_PropertyType_Drawing_c3DKeyX = 550,
  Edr_Style_PropertyType_Drawing_c3DKeyY = 551,
  Edr_Style_PropertyType_Drawing_c3DKeyZ = 552,
  Edr_Style_PropertyType_Drawing_c3DKeyIntensity = 553,
  Edr_Style_PropertyType_Drawing_c3DFillX = 554,
  Edr_Style_PropertyType_Drawing_c3DFillY = 555,
  Edr_Style_PropertyType_Drawing_c3DFillZ = 556,
  Edr_Style_PropertyType_Drawing_c3DFillIntensity = 557,
  Edr_Style_PropertyType_Drawing_3DStyleProps = 558,
  Edr_Style_PropertyType_Drawing_hspMaster = 559,
  Edr_Style_PropertyType_Drawing_cxstyle = 560,
  Edr_Style_PropertyType_Drawing_bWMode = 561,
  Edr_Style_PropertyType_Drawing_bWModePureBW = 562,
  Edr_Style_PropertyType_Drawing_bWModeBW = 563,
  Edr_Style_PropertyType_Drawing_idDiscussAnchor = 564,
  Edr_Style_PropertyType_Drawing_dgmLayout = 565,
  Edr_Style_PropertyType_Drawing_dgmNodeKind = 566,
  Edr_Style_PropertyType_Drawing_dgmLayoutMRU = 567,
  Edr_Style_PropertyType_Drawing_equationXML = 568,
  Edr_Style_PropertyType_Drawing_fOleIcon = 569,
  Edr_Style_PropertyType_Drawing_fPreferRelativeResize = 570,
  Edr_Style_PropertyType_Drawing_fLockShapeType = 571,
  Edr_Style_PropertyType_Drawing_fDeleteAttachedObject = 572,
  Edr_Style_PropertyType_Drawing_fBackground = 573,
  Edr_Style_PropertyType_Drawing_spcot = 574,
  Edr_Style_PropertyType_Drawing_dxyCalloutGap = 575,
  Edr_Style_PropertyType_Drawing_spcoa = 576,
  Edr_Style_PropertyType_Drawing_spcod = 577,
  Edr_Style_PropertyType_Drawing_dxyCalloutDropSpecified = 578,
  Edr_Style_PropertyType_Drawing_dxyCalloutLengthSpecified = 579,
  Edr_Style_PropertyType_Drawing_fCallout = 580,
  Edr_Style_PropertyType_Drawing_fCalloutAccentBar = 581,
  Edr_Style_PropertyType_Drawing_fCalloutTextBorder = 582,
  Edr_Style_PropertyType_Drawing_fCalloutMinusX = 583,
  Edr_Style_PropertyType_Drawing_fCalloutMinusY = 584,
  Edr_Style_PropertyType_Drawing_fCalloutDropAuto = 585,
  Edr_Style_PropertyType_Drawing_fCalloutLengthSpecified = 586,
  Edr_Style_PropertyType_Drawing_wzName = 587,
  Edr_Style_PropertyType_Drawing_wzDescription = 588,
  Edr_Style_PropertyType_Drawing_pihlShape = 589,
  Edr_Style_PropertyType_Drawing_pWrapPolygonVertices = 590,
  Edr_Style_PropertyType_Drawing_dxWrapDistLeft = 591,
  Edr_Style_PropertyType_Drawing_dyWrapDistTop = 592,
  Edr_Style_PropertyType_Drawing_dxWrapDistRight = 593,
  Edr_Style_PropertyType_Drawing_dyWrapDistBottom = 594,
  Edr_Style_PropertyType_Drawing_lidRegroup = 595,
  Edr_Style_PropertyType_Drawing_unused906 = 596,
  Edr_Style_PropertyType_Drawing_wzTooltip = 597,
  Edr_Style_PropertyType_Drawing_wzScript = 598,
  Edr_Style_PropertyType_Drawing_posh = 599,
  Edr_Style_PropertyType_Drawing_posrelh = 600,
  Edr_Style_PropertyType_Drawing_posv = 601,
  Edr_Style_PropertyType_Drawing_posrelv = 602,
  Edr_Style_PropertyType_Drawing_pctHR = 603,
  Edr_Style_PropertyType_Drawing_alignHR = 604,
  Edr_Style_PropertyType_Drawing_dxHeightHR = 605,
  Edr_Style_PropertyType_Drawing_dxWidthHR = 606,
  Edr_Style_PropertyType_Drawing_wzScriptExtAttr = 607,
  Edr_Style_PropertyType_Drawing_scriptLang = 608,
  Edr_Style_PropertyType_Drawing_wzScriptLangAttr = 609,
  // These border colours run top, left, bottom, right, so right and left are swapped against
  // BorderTopColor and its neighbours at 12 to 15. Copying between the two sets by offset would
  // exchange the vertical edges.
  Edr_Style_PropertyType_Drawing_borderTopColor = 610,
  Edr_Style_PropertyType_Drawing_borderLeftColor = 611,
  Edr_Style_PropertyType_Drawing_borderBottomColor = 612,
  Edr_Style_PropertyType_Drawing_borderRightColor = 613,
  Edr_Style_PropertyType_Drawing_tableProperties = 614,
  Edr_Style_PropertyType_Drawing_tableRowProperties = 615,
  Edr_Style_PropertyType_Drawing_wzWebBot = 616,
  Edr_Style_PropertyType_Drawing_metroBlob = 617,
  Edr_Style_PropertyType_Drawing_dhgt = 618,
  Edr_Style_PropertyType_Drawing_groupShapeProps = 619,
  // Ids 620 to 626 mirror 269 to 275, each 351 higher: left 269 becomes 620, rotation 273 becomes
  // 624. The mirrored run holds the relative form of the same seven transform entries.
  Edr_Style_PropertyType_Drawing_relLeft = 620,
  Edr_Style_PropertyType_Drawing_relTop = 621,
  Edr_Style_PropertyType_Drawing_relRight = 622,
  Edr_Style_PropertyType_Drawing_relBottom = 623,
  Edr_Style_PropertyType_Drawing_relRotation = 624,
  Edr_Style_PropertyType_Drawing_gvRelPage = 625,
  Edr_Style_PropertyType_Drawing_relativeTransformProps = 626,
  Edr_Style_PropertyType_Drawing_wzLineId = 627,
  Edr_Style_PropertyType_Drawing_wzFillId = 628,
  Edr_Style_PropertyType_Drawing_wzPictureId = 629,
  Edr_Style_PropertyType_Drawing_wzPathId = 630,
  Edr_Style_PropertyType_Drawing_wzShadowId = 631,
  Edr_Style_PropertyType_Drawing_wzPerspectiveId = 632,
  Edr_Style_PropertyType_Drawing_wzGtextId = 633,
  Edr_Style_PropertyType_Drawing_wzFormulaeId = 634,
  Edr_Style_PropertyType_Drawing_wzHandlesId = 635,
  Edr_Style_PropertyType_Drawing_wzCalloutId = 636,
  Edr_Style_PropertyType_Drawing_wzLockId = 637,
  Edr_Style_PropertyType_Drawing_wzTextId = 638,
  Edr_Style_PropertyType_Drawing_wzThreeDId = 639,
  Edr_Style_PropertyType_Drawing_unknownHTMLProps = 640,
  Edr_Style_PropertyType_Drawing_dgmt = 641,
  Edr_Style_PropertyType_Drawing_dgmStyle = 642,
  Edr_Style_PropertyType_Drawing_pRelationTbl = 643,
  Edr_Style_PropertyType_Drawing_dgmScaleX = 644,
  Edr_Style_PropertyType_Drawing_dgmScaleY = 645,
  Edr_Style_PropertyType_Drawing_dgmDefaultFontSize = 646,
  Edr_Style_PropertyType_Drawing_dgmConstrainBounds = 647,
  Edr_Style_PropertyType_Drawing_dgmBaseTextScale = 648,
  Edr_Style_PropertyType_Drawing_diagramProps = 649,
  // First of four blocks of 35 ids for the edges left, top, right and bottom, starting at 650,
  // 685, 720 and 755. The first 34 entries follow the general line block at a distance of 217 for
  // the left edge, so lineWidth 444 gives lineLeftWidth 661; adding 35 for each further edge gives
  // 696, 731 and 766.
  Edr_Style_PropertyType_Drawing_lineLeftColor = 650,
  Edr_Style_PropertyType_Drawing_lineLeftOpacity = 651,
  Edr_Style_PropertyType_Drawing_lineLeftBackColor = 652,
  Edr_Style_PropertyType_Drawing_lineLeftCrMod = 653,
  Edr_Style_PropertyType_Drawing_lineLeftType = 654,
  Edr_Style_PropertyType_Drawing_lineLeftFillBlip = 655,
  Edr_Style_PropertyType_Drawing_lineLeftFillBlipName = 656,
  Edr_Style_PropertyType_Drawing_lineLeftFillBlipFlags = 657,
  Edr_Style_PropertyType_Drawing_lineLeftFillWidth = 658,
  Edr_Style_PropertyType_Drawing_lineLeftFillHeight = 659,
  Edr_Style_PropertyType_Drawing_lineLeftFillDztype = 660,
  Edr_Style_PropertyType_Drawing_lineLeftWidth = 661,
  Edr_Style_PropertyType_Drawing_lineLeftMiterLimit = 662,
  Edr_Style_PropertyType_Drawing_lineLeftStyle = 663,
  Edr_Style_PropertyType_Drawing_lineLeftDashing = 664,
  Edr_Style_PropertyType_Drawing_lineLeftDashStyle = 665,
  Edr_Style_PropertyType_Drawing_lineLeftStartArrowhead = 666,
  Edr_Style_PropertyType_Drawing_lineLeftEndArrowhead = 667,
  Edr_Style_PropertyType_Drawing_lineLeftStartArrowWidth = 668,
  Edr_Style_PropertyType_Drawing_lineLeftStartArrowLength = 669,
  Edr_Style_PropertyType_Drawing_lineLeftEndArrowWidth = 670,
  Edr_Style_PropertyType_Drawing_lineLeftEndArrowLength = 671,
  Edr_Style_PropertyType_Drawing_lineLeftJoinStyle = 672,
  Edr_Style_PropertyType_Drawing_lineLeftEndCapStyle = 673,
  Edr_Style_PropertyType_Drawing_lineLeftColorExt = 674,
  Edr_Style_PropertyType_Drawing_reserved1370 = 675,
  Edr_Style_PropertyType_Drawing_lineLeftColorExtMod = 676,
  Edr_Style_PropertyType_Drawing_reserved1372 = 677,
  Edr_Style_PropertyType_Drawing_lineLeftBackColorExt = 678,
  Edr_Style_PropertyType_Drawing_reserved1374 = 679,
  Edr_Style_PropertyType_Drawing_lineLeftBackColorExtMod = 680,
  Edr_Style_PropertyType_Drawing_reserved1376 = 681,
  Edr_Style_PropertyType_Drawing_reserved1377 = 682,
  Edr_Style_PropertyType_Drawing_reserved1378 = 683,
  // The last entry of each edge block stands for the edge's line properties as a group. It has no
  // counterpart at the same offset in the general block, where the 35th entry is fArrowheadsOK, so
  // the offset of 217 stops one entry earlier.
  Edr_Style_PropertyType_Drawing_leftLineProps = 684,
  Edr_Style_PropertyType_Drawing_lineTopColor = 685,
  Edr_Style_PropertyType_Drawing_lineTopOpacity = 686,
  Edr_Style_PropertyType_Drawing_lineTopBackColor = 687,
  Edr_Style_PropertyType_Drawing_lineTopCrMod = 688,
  Edr_Style_PropertyType_Drawing_lineTopType = 689,
  Edr_Style_PropertyType_Drawing_lineTopFillBlip = 690,
  Edr_Style_PropertyType_Drawing_lineTopFillBlipName = 691,
  Edr_Style_PropertyType_Drawing_lineTopFillBlipFlags = 692,
  Edr_Style_PropertyType_Drawing_lineTopFillWidth = 693,
  Edr_Style_PropertyType_Drawing_lineTopFillHeight = 694,
  Edr_Style_PropertyType_Drawing_lineTopFillDztype = 695,
  Edr_Style_PropertyType_Drawing_lineTopWidth = 696,
  Edr_Style_PropertyType_Drawing_lineTopMiterLimit = 697,
  Edr_Style_PropertyType_Drawing_lineTopStyle = 698,
  Edr_Style_PropertyType_Drawing_lineTopDashing = 699,
  Edr_Style_PropertyType_Drawing_lineTopDashStyle = 700,
  Edr_Style_PropertyType_Drawing_lineTopStartArrowhead = 701,
  Edr_Style_PropertyType_Drawing_lineTopEndArrowhead = 702,
  Edr_Style_PropertyType_Drawing_lineTopStartArrowWidth = 703,
  Edr_Style_PropertyType_Drawing_lineTopStartArrowLength = 704,
  Edr_Style_PropertyType_Drawing_lineTopEndArrowWidth = 705,
  Edr_Style_PropertyType_Drawing_lineTopEndArrowLength = 706,
  Edr_Style_PropertyType_Drawing_lineTopJoinStyle = 707,
  Edr_Style_PropertyType_Drawing_lineTopEndCapStyle = 708,
  Edr_Style_PropertyType_Drawing_lineTopColorExt = 709,
  Edr_Style_PropertyType_Drawing_reserved1434 = 710,
  Edr_Style_PropertyType_Drawing_lineTopColorExtMod = 711,
  Edr_Style_PropertyType_Drawing_reserved1436 = 712,
  Edr_Style_PropertyType_Drawing_lineTopBackColorExt = 713,
  Edr_Style_PropertyType_Drawing_reserved1438 = 714,
  Edr_Style_PropertyType_Drawing_lineTopBackColorExtMod = 715,
  Edr_Style_PropertyType_Drawing_reserved1440 = 716,
  Edr_Style_PropertyType_Drawing_reserved1441 = 717,
  Edr_Style_PropertyType_Drawing_reserved1442 = 718,
  Edr_Style_PropertyType_Drawing_topLineProps = 719,
  Edr_Style_PropertyType_Drawing_lineRightColor = 720,
  Edr_Style_PropertyType_Drawing_lineRightOpacity = 721,
  Edr_Style_PropertyType_Drawing_lineRightBackColor = 722,
  Edr_Style_PropertyType_Drawing_lineRightCrMod = 723,
  Edr_Style_PropertyType_Drawing_lineRightType = 724,
  Edr_Style_PropertyType_Drawing_lineRightFillBlip = 725,
  Edr_Style_PropertyType_Drawing_lineRightFillBlipName = 726,
  Edr_Style_PropertyType_Drawing_lineRightFillBlipFlags = 727,
  Edr_Style_PropertyType_Drawing_lineRightFillWidth = 728,
  Edr_Style_PropertyType_Drawing_lineRightFillHeight = 729,
  Edr_Style_PropertyType_Drawing_lineRightFillDztype = 730,
  Edr_Style_PropertyType_Drawing_lineRightWidth = 731,
  Edr_Style_PropertyType_Drawing_lineRightMiterLimit = 732,
  Edr_Style_PropertyType_Drawing_lineRightStyle = 733,
  Edr_Style_PropertyType_Drawing_lineRightDashing = 734,
  Edr_Style_PropertyType_Drawing_lineRightDashStyle = 735,
  Edr_Style_PropertyType_Drawing_lineRightStartArrowhead = 736,
  Edr_Style_PropertyType_Drawing_lineRightEndArrowhead = 737,
  Edr_Style_PropertyType_Drawing_lineRightStartArrowWidth = 738,
  Edr_Style_PropertyType_Drawing_lineRightStartArrowLength = 739,
  Edr_Style_PropertyType_Drawing_lineRightEndArrowWidth = 740,
  Edr_Style_PropertyType_Drawing_lineRightEndArrowLength = 741,
  Edr_Style_PropertyType_Drawing_lineRightJoinStyle = 742,
  Edr_Style_PropertyType_Drawing_lineRightEndCapStyle = 743,
  Edr_Style_PropertyType_Drawing_lineRightColorExt = 744,
  Edr_Style_PropertyType_Drawing_reserved1498 = 745,
  Edr_Style_PropertyType_Drawing_lineRightColorExtMod = 746,
  Edr_Style_PropertyType_Drawing_reserved1500 = 747,
  Edr_Style_PropertyType_Drawing_lineRightBackColorExt = 748,
  Edr_Style_PropertyType_Drawing_reserved1502 = 749,
  Edr_Style_PropertyType_Drawing_lineRightBackColorExtMod = 750,
  Edr_Style_PropertyType_Drawing_reserved1504 = 751,
  Edr_Style_PropertyType_Drawing_reserved1505 = 752,
  Edr_Style_PropertyType_Drawing_reserved1506 = 753,
  Edr_Style_PropertyType_Drawing_rightLineProps = 754,
  Edr_Style_PropertyType_Drawing_lineBottomColor = 755,
  Edr_Style_PropertyType_Drawing_lineBottomOpacity = 756,
  Edr_Style_PropertyType_Drawing_lineBottomBackColor = 757,
  Edr_Style_PropertyType_Drawing_lineBottomCrMod = 758,
  Edr_Style_PropertyType_Drawing_lineBottomType = 759,
  Edr_Style_PropertyType_Drawing_lineBottomFillBlip = 760,
  Edr_Style_PropertyType_Drawing_lineBottomFillBlipName = 761,
  Edr_Style_PropertyType_Drawing_lineBottomFillBlipFlags = 762,
  Edr_Style_PropertyType_Drawing_lineBottomFillWidth = 763,
  Edr_Style_PropertyType_Drawing_lineBottomFillHeight = 764,
  Edr_Style_PropertyType_Drawing_lineBottomFillDztype = 765,
  Edr_Style_PropertyType_Drawing_lineBottomWidth = 766,
  Edr_Style_PropertyType_Drawing_lineBottomMiterLimit = 767,
  Edr_Style_PropertyType_Drawing_lineBottomStyle = 768,
  Edr_Style_PropertyType_Drawing_lineBottomDashing = 769,
  Edr_Style_PropertyType_Drawing_lineBottomDashStyle = 770,
  Edr_Style_PropertyType_Drawing_lineBottomStartArrowhead = 771,
  Edr_Style_PropertyType_Drawing_lineBottomEndArrowhead = 772,
  Edr_Style_PropertyType_Drawing_lineBottomStartArrowWidth = 773,
  Edr_Style_PropertyType_Drawing_lineBottomStartArrowLength = 774,
  Edr_Style_PropertyType_Drawing_lineBottomEndArrowWidth = 775,
  Edr_Style_PropertyType_Drawing_lineBottomEndArrowLength = 776,
  Edr_Style_PropertyType_Drawing_lineBottomJoinStyle = 777,
  Edr_Style_PropertyType_Drawing_lineBottomEndCapStyle = 778,
  Edr_Style_PropertyType_Drawing_lineBottomColorExt = 779,
  Edr_Style_PropertyType_Drawing_reserved1562 = 780,
  Edr_Style_PropertyType_Drawing_lineBottomColorExtMod = 781,
  Edr_Style_PropertyType_Drawing_reserved1564 = 782,
  Edr_Style_PropertyType_Drawing_lineBottomBackColorExt = 783,
  Edr_Style_PropertyType_Drawing_reserved1566 = 784,
  Edr_Style_PropertyType_Drawing_lineBottomBackColorExtMod = 785,
  Edr_Style_PropertyType_Drawing_reserved1568 = 786,
  Edr_Style_PropertyType_Drawing_reserved1569 = 787,
  Edr_Style_PropertyType_Drawing_reserved1570 = 788,
  Edr_Style_PropertyType_Drawing_bottomLineProps = 789,
  Edr_Style_PropertyType_Drawing_webComponentWzHtml = 790,
  Edr_Style_PropertyType_Drawing_webComponentWzName = 791,
  Edr_Style_PropertyType_Drawing_webComponentWzUrl = 792,
  Edr_Style_PropertyType_Drawing_webComponentProps = 793,
  Edr_Style_PropertyType_Drawing_pInkData = 794,
  Edr_Style_PropertyType_Drawing_inkProps = 795,
  Edr_Style_PropertyType_Drawing_wzSigSetupId = 796,
  Edr_Style_PropertyType_Drawing_wzSigSetupProvId = 797,
  Edr_Style_PropertyType_Drawing_wzSigSetupSuggSigner = 798,
  Edr_Style_PropertyType_Drawing_wzSigSetupSuggSigner2 = 799,
  Edr_Style_PropertyType_Drawing_wzSigSetupSuggSignerEmail = 800,
  Edr_Style_PropertyType_Drawing_wzSigSetupSignInst = 801,
  Edr_Style_PropertyType_Drawing_wzSigSetupAddlXml = 802,
  Edr_Style_PropertyType_Drawing_wzSigSetupProvUrl = 803,
  Edr_Style_PropertyType_Drawing_signatureLineProps = 804,
  Edr_Style_PropertyType_Drawing_pctHoriz = 805,
  Edr_Style_PropertyType_Drawing_pctVert = 806,
  Edr_Style_PropertyType_Drawing_pctHorizPos = 807,
  Edr_Style_PropertyType_Drawing_pctVertPos = 808,
  Edr_Style_PropertyType_Drawing_sizerelh = 809,
  Edr_Style_PropertyType_Drawing_sizerelv = 810,
  Edr_Style_PropertyType_Drawing_visualFormat = 811,
  Edr_Style_PropertyType_Drawing_visualFormat2 = 812,
  Edr_Style_PropertyType_Drawing_visualFormat3 = 813,
  Edr_Style_PropertyType_Drawing_visualFormat4 = 814,
  Edr_Style_PropertyType_Drawing_visualFormat5 = 815,
  Edr_Style_PropertyType_Drawing_visualFormat6 = 816,
  Edr_Style_PropertyType_Drawing_visualFormat7 = 817,
  Edr_Style_PropertyType_Drawing_visualFormat8 = 818,
  Edr_Style_PropertyType_Drawing_EmbedImageName = 819,
  Edr_Style_PropertyType_Drawing_fontColor = 820,
  Edr_Style_PropertyType_Drawing_GroupPos = 821,
  Edr_Style_PropertyType_Drawing_GroupExtent = 822,
  Edr_Style_PropertyType_Drawing_ChildAnchorPos = 823,
  Edr_Style_PropertyType_Drawing_ChildAnchorSize = 824,
  Edr_Style_PropertyType_Drawing_ClientAnchorPos = 825,
  Edr_Style_PropertyType_Drawing_ClientAnchorSize = 826,
  Edr_Style_PropertyType_Drawing_flip = 827,
  Edr_Style_PropertyType_Drawing_fHaveAnchor = 828,
  Edr_Style_PropertyType_Drawing_SecondaryOptions = 829,
  Edr_Style_PropertyType_Drawing_TertiaryOptions = 830,
  Edr_Style_PropertyType_Drawing_lnRef = 831,
  Edr_Style_PropertyType_Drawing_fillRef = 832,
  Edr_Style_PropertyType_Drawing_fillTileEnable = 833,
  Edr_Style_PropertyType_Drawing_fillTileSx = 834,
  Edr_Style_PropertyType_Drawing_fillTileSy = 835,
  Edr_Style_PropertyType_Drawing_fillTileTx = 836,
  Edr_Style_PropertyType_Drawing_fillTileTy = 837,
  // An ordinary enumerator in the middle of the drawing range, with more ids after it. It has a
  // slot like the others and must not be taken for the end of the list.
  Edr_Style_PropertyType_Drawing_Unknown = 838,
  // Theme entries follow: the colour scheme, two fonts, then line, fill and background fill styles
  // in runs of three. Style n, counted from 1, is 841 + n for lines, 844 + n for fills and 847 + n
  // for background fills.
  Edr_Style_PropertyType_Drawing_themeColorScheme = 839,
  Edr_Style_PropertyType_Drawing_themeMajorFont = 840,
  Edr_Style_PropertyType_Drawing_themeMinorFont = 841,
  Edr_Style_PropertyType_Drawing_themeLineStyle1 = 842,
  Edr_Style_PropertyType_Drawing_themeLineStyle2 = 843,
  Edr_Style_PropertyType_Drawing_themeLineStyle3 = 844,
  Edr_Style_PropertyType_Drawing_themeFillStyle1 = 845,
  Edr_Style_PropertyType_Drawing_themeFillStyle2 = 846,
  Edr_Style_PropertyType_Drawing_themeFillStyle3 = 847,
  Edr_Style_PropertyType_Drawing_themeBgFillStyle1 = 848,
  Edr_Style_PropertyType_Drawing_themeBgFillStyle2 = 849,
  Edr_Style_PropertyType_Drawing_themeBgFillStyle3 = 850,
  Edr_Style_PropertyType_Drawing_tableBgStyle = 851,
  // Table style parts, from the whole table through bands, edge rows and columns to the corner
  // cells. The borders that go with them form their own run from 867 to 874.
  Edr_Style_PropertyType_Drawing_tableCellWholeTbl = 852,
  Edr_Style_PropertyType_Drawing_tableCellBand1H = 853,
  Edr_Style_PropertyType_Drawing_tableCellBand2H = 854,
  Edr_Style_PropertyType_Drawing_tableCellBand1V = 855,
  Edr_Style_PropertyType_Drawing_tableCellBand2V = 856,
  Edr_Style_PropertyType_Drawing_tableCellLastCol = 857,
  Edr_Style_PropertyType_Drawing_tableCellFirstCol = 858,
  Edr_Style_PropertyType_Drawing_tableCellLastRow = 859,
  Edr_Style_PropertyType_Drawing_tableCellSeCell = 860,
  Edr_Style_PropertyType_Drawing_tableCellSwCell = 861,
  Edr_Style_PropertyType_Drawing_tableCellFirstRow = 862,
  Edr_Style_PropertyType_Drawing_tableCellNeCell = 863,
  Edr_Style_PropertyType_Drawing_tableCellNwCell = 864,
  Edr_Style_PropertyType_Drawing_tableCellTc = 865,
  Edr_Style_PropertyType_Drawing_tableCellTcTx = 866,
  Edr_Style_PropertyType_Drawing_tableBdrLineT = 867,
  Edr_Style_PropertyType_Drawing_tableBdrLineL = 868,
  Edr_Style_PropertyType_Drawing_tableBdrLineR = 869,
  Edr_Style_PropertyType_Drawing_tableBdrLineB = 870,
  Edr_Style_PropertyType_Drawing_tableBdrLineTlToBr = 871,
  Edr_Style_PropertyType_Drawing_tableBdrLineBlToTr = 872,
  Edr_Style_PropertyType_Drawing_tableBdrLineInsideH = 873,
  Edr_Style_PropertyType_Drawing_tableBdrLineInsideV = 874,
  Edr_Style_PropertyType_Drawing_clrMapOverride = 875,
  Edr_Style_PropertyType_Drawing_clrMap = 876,
  Edr_Style_PropertyType_Drawing_noFill = 877,
  // One past the last id and thus the number of slots. A new drawing property must come before
  // this entry and this value must be raised with it, because the slot arrays take their size from
  // here.
  Edr_Style_PropertyType_Drawing_Last = 878,
};

// Value words: 1 to 27 are value kinds whose value lies in the property's data, 28 to 353 keywords.
enum Edr_Style_PropertyValue : uint16_t {
  // The word for no value. No other None exists among the keywords from 28 on, so this is also the
  // only word available where CSS would write none; a test for zero cannot tell the two meanings
  // apart.
  Edr_Style_PropertyValue_None = 0,
  // From here to 27 the word alone is not the value: the data union must be read, and the kind
  // says which member is valid. Reading another member gives the bytes of something else.
  Edr_Style_PropertyValue_Kind_Number = 1,
  Edr_Style_PropertyValue_Kind_Length = 2,
  // The data holds a pointer to the double and not the double itself. This kind therefore owns
  // memory, although it looks like a scalar next to Number and Length.
  Edr_Style_PropertyValue_Kind_Double = 3,
  // A relative length cannot be used before it is resolved against something outside the property,
  // such as a font size. The relative kinds share one setter, Edr_Style_setPropertyRelLen, which
  // takes the kind as an argument.
  Edr_Style_PropertyValue_Kind_LengthRelEm = 4,
  Edr_Style_PropertyValue_Kind_LengthRelEx = 5,
  Edr_Style_PropertyValue_Kind_LengthRelLength = 6,
  Edr_Style_PropertyValue_Kind_LengthRelPixels = 7,
  Edr_Style_PropertyValue_Kind_Percent = 8,
  // The four colour bytes lie in the property itself, so nothing has to be freed. Compare
  // ColorIndex, which also lies in the property but may own a list of transforms.
  Edr_Style_PropertyValue_Kind_Color = 9,
  Edr_Style_PropertyValue_Kind_ColorIndex = 10,
  Edr_Style_PropertyValue_Kind_Palette = 11,
  // The payload is itself a style rule, so properties can nest. Copying and destroying such a
  // property goes through the whole inner rule and may cost far more than for the scalar kinds.
  Edr_Style_PropertyValue_Kind_Rule = 12,
  Edr_Style_PropertyValue_Kind_String = 13,
  Edr_Style_PropertyValue_Kind_Array = 14,
  Edr_Style_PropertyValue_Kind_PositionedOrigins = 15,
  Edr_Style_PropertyValue_Kind_Transform = 16,
  // This and the next kind carry a path in the data. The keywords NonZero and EvenOdd at 245 and
  // 246 have similar names but carry nothing, so the two pairs are not interchangeable.
  Edr_Style_PropertyValue_Kind_PushNonZero = 17,
  Edr_Style_PropertyValue_Kind_PushEvenOdd = 18,
  Edr_Style_PropertyValue_Kind_Tabstops = 19,
  Edr_Style_PropertyValue_Kind_Gradient = 20,
  Edr_Style_PropertyValue_Kind_Columns = 21,
  Edr_Style_PropertyValue_Kind_LineHeight = 22,
  Edr_Style_PropertyValue_Kind_Marquee = 23,
  Edr_Style_PropertyValue_Kind_Font = 24,
  // A relative length that lies apart from the others at 4 to 7. A range test for relative lengths
  // that ends at 7 would miss it.
  Edr_Style_PropertyValue_Kind_LengthRelHeight = 25,
  Edr_Style_PropertyValue_Kind_Data = 26,
  Edr_Style_PropertyValue_Kind_Wap_Marquee = 27,
  // Keywords start here. The nine font weights are consecutive, so weight n × 100 has the word 27
  // + n: 700 is 27 + 7 = 34. Words compare in order of weight within 28 to 36 only; Normal, Bold,
  // Bolder and Lighter lie elsewhere and have to be mapped first.
  Edr_Style_PropertyValue_100 = 28,
  Edr_Style_PropertyValue_200 = 29,
  Edr_Style_PropertyValue_300 = 30,
  Edr_Style_PropertyValue_400 = 31,
  Edr_Style_PropertyValue_500 = 32,
  Edr_Style_PropertyValue_600 = 33,
  Edr_Style_PropertyValue_700 = 34,
  Edr_Style_PropertyValue_800 = 35,
  Edr_Style_PropertyValue_900 = 36,
  Edr_Style_PropertyValue_Absolute = 37,
  Edr_Style_PropertyValue_Alternate = 38,
  Edr_Style_PropertyValue_Always = 39,
  Edr_Style_PropertyValue_Armenian = 40,
  Edr_Style_PropertyValue_Auto = 41,
  Edr_Style_PropertyValue_Avoid = 42,
  Edr_Style_PropertyValue_Baseline = 43,
  Edr_Style_PropertyValue_BidiOverride = 44,
  Edr_Style_PropertyValue_Blink = 45,
  Edr_Style_PropertyValue_Block = 46,
  Edr_Style_PropertyValue_Bold = 47,
  Edr_Style_PropertyValue_Bolder = 48,
  Edr_Style_PropertyValue_Both = 49,
  Edr_Style_PropertyValue_Bottom = 50,
  Edr_Style_PropertyValue_Capitalize = 51,
  Edr_Style_PropertyValue_Center = 52,
  Edr_Style_PropertyValue_Circle = 53,
  Edr_Style_PropertyValue_CircleNumber = 54,
  Edr_Style_PropertyValue_CjkIdeographic = 55,
  Edr_Style_PropertyValue_CloseQuote = 56,
  Edr_Style_PropertyValue_Collapse = 57,
  Edr_Style_PropertyValue_Compact = 58,
  Edr_Style_PropertyValue_Condensed = 59,
  Edr_Style_PropertyValue_Crop = 60,
  Edr_Style_PropertyValue_Cross = 61,
  Edr_Style_PropertyValue_Dashed = 62,
  Edr_Style_PropertyValue_Decimal = 63,
  Edr_Style_PropertyValue_DecimalLeadingZero = 64,
  Edr_Style_PropertyValue_Default = 65,
  Edr_Style_PropertyValue_Disc = 66,
  Edr_Style_PropertyValue_DocGridTypeDefault = 67,
  Edr_Style_PropertyValue_DocGridTypeLinesAndChars = 68,
  Edr_Style_PropertyValue_DocGridTypeLines = 69,
  Edr_Style_PropertyValue_DocGridTypeSnapToChars = 70,
  Edr_Style_PropertyValue_Dotted = 71,
  // The keyword for a double line, with no data. Kind_Double, word 3, is the number kind with a
  // pointer behind it; confusing the two would make code follow data that was never set.
  Edr_Style_PropertyValue_Double = 72,
  Edr_Style_PropertyValue_Drawing = 73,
  Edr_Style_PropertyValue_Embed = 74,
  Edr_Style_PropertyValue_Expanded = 75,
  Edr_Style_PropertyValue_ExtraCondensed = 76,
  Edr_Style_PropertyValue_ExtraExpanded = 77,
  Edr_Style_PropertyValue_False = 78,
  Edr_Style_PropertyValue_Fast = 79,
  Edr_Style_PropertyValue_Fixed = 80,
  Edr_Style_PropertyValue_Georgian = 81,
  Edr_Style_PropertyValue_Groove = 82,
  Edr_Style_PropertyValue_Hebrew = 83,
  Edr_Style_PropertyValue_Hidden = 84,
  Edr_Style_PropertyValue_Hide = 85,
  Edr_Style_PropertyValue_Hiragana = 86,
  Edr_Style_PropertyValue_HiraganaIroha = 87,
  Edr_Style_PropertyValue_Infinite = 88,
  // An explicit request for the parent's value. It is independent of the id range 166 to 266,
  // which describes what happens when no rule sets a property; in CSS the keyword may be written
  // for a property that is not inherited by itself.
  Edr_Style_PropertyValue_Inherit = 89,
  Edr_Style_PropertyValue_Inline = 90,
  Edr_Style_PropertyValue_InlineTable = 91,
  Edr_Style_PropertyValue_Inset = 92,
  Edr_Style_PropertyValue_Inside = 93,
  Edr_Style_PropertyValue_Invert = 94,
  Edr_Style_PropertyValue_Italic = 95,
  Edr_Style_PropertyValue_Justify = 96,
  Edr_Style_PropertyValue_Katakana = 97,
  Edr_Style_PropertyValue_KatakanaIroha = 98,
  Edr_Style_PropertyValue_KoreanChosung = 99,
  Edr_Style_PropertyValue_KoreanGanada = 100,
  Edr_Style_PropertyValue_Landscape = 101,
  Edr_Style_PropertyValue_Large = 102,
  Edr_Style_PropertyValue_Larger = 103,
  Edr_Style_PropertyValue_Left = 104,
  Edr_Style_PropertyValue_Lighter = 105,
  Edr_Style_PropertyValue_LineThrough = 106,
  Edr_Style_PropertyValue_ListItem = 107,
  Edr_Style_PropertyValue_LowerAlpha = 108,
  Edr_Style_PropertyValue_LowerGreek = 109,
  // CSS gives lower-latin and lower-alpha the same meaning, but here they are two words, 110 and
  // 108, as are UpperLatin 178 and UpperAlpha 177. Comparing words alone treats such a pair as
  // different.
  Edr_Style_PropertyValue_LowerLatin = 110,
  Edr_Style_PropertyValue_LowerRoman = 111,
  Edr_Style_PropertyValue_Lowercase = 112,
  Edr_Style_PropertyValue_Ltr = 113,
  Edr_Style_PropertyValue_Marker = 114,
  Edr_Style_PropertyValue_Medium = 115,
  Edr_Style_PropertyValue_Middle = 116,
  Edr_Style_PropertyValue_Narrower = 117,
  Edr_Style_PropertyValue_NoCloseQuote = 118,
  Edr_Style_PropertyValue_NoOpenQuote = 119,
  Edr_Style_PropertyValue_NoRepeat = 120,
  Edr_Style_PropertyValue_Normal = 121,
  Edr_Style_PropertyValue_Nowrap = 122,
  Edr_Style_PropertyValue_Oblique = 123,
  Edr_Style_PropertyValue_Off = 124,
  Edr_Style_PropertyValue_On = 125,
  Edr_Style_PropertyValue_OpenQuote = 126,
  Edr_Style_PropertyValue_Outline = 127,
  Edr_Style_PropertyValue_Outset = 128,
  Edr_Style_PropertyValue_Outside = 129,
  Edr_Style_PropertyValue_Overline = 130,
  Edr_Style_PropertyValue_Portrait = 131,
  Edr_Style_PropertyValue_Pre = 132,
  Edr_Style_PropertyValue_Relative = 133,
  Edr_Style_PropertyValue_Repeat = 134,
  Edr_Style_PropertyValue_RepeatX = 135,
  Edr_Style_PropertyValue_RepeatY = 136,
  Edr_Style_PropertyValue_Ridge = 137,
  Edr_Style_PropertyValue_Right = 138,
  Edr_Style_PropertyValue_Rtl = 139,
  Edr_Style_PropertyValue_RunIn = 140,
  Edr_Style_PropertyValue_SameAsColor = 141,
  Edr_Style_PropertyValue_Scroll = 142,
  Edr_Style_PropertyValue_SemiCondensed = 143,
  Edr_Style_PropertyValue_SemiExpanded = 144,
  Edr_Style_PropertyValue_Separate = 145,
  Edr_Style_PropertyValue_Shadow = 146,
  Edr_Style_PropertyValue_Show = 147,
  Edr_Style_PropertyValue_Slide = 148,
  Edr_Style_PropertyValue_Slow = 149,
  Edr_Style_PropertyValue_Small = 150,
  Edr_Style_PropertyValue_SmallCaps = 151,
  Edr_Style_PropertyValue_Smaller = 152,
  Edr_Style_PropertyValue_Solid = 153,
  Edr_Style_PropertyValue_Square = 154,
  Edr_Style_PropertyValue_Static = 155,
  Edr_Style_PropertyValue_Sub = 156,
  Edr_Style_PropertyValue_Super = 157,
  Edr_Style_PropertyValue_Table = 158,
  Edr_Style_PropertyValue_TableCaption = 159,
  Edr_Style_PropertyValue_TableCell = 160,
  Edr_Style_PropertyValue_TableColumn = 161,
  Edr_Style_PropertyValue_TableColumnGroup = 162,
  Edr_Style_PropertyValue_TableFooterGroup = 163,
  Edr_Style_PropertyValue_TableHeaderGroup = 164,
  Edr_Style_PropertyValue_TableRow = 165,
  Edr_Style_PropertyValue_TableRowGroup = 166,
  Edr_Style_PropertyValue_TextBottom = 167,
  Edr_Style_PropertyValue_TextTop = 168,
  Edr_Style_PropertyValue_Thick = 169,
  Edr_Style_PropertyValue_Thin = 170,
  Edr_Style_PropertyValue_Top = 171,
  // One of several ways to say that nothing is painted: this keyword, a Color value with alpha 0,
  // or standard colour 17. Code that looks for an absent background has to consider the keyword as
  // well as the colour bytes.
  Edr_Style_PropertyValue_Transparent = 172,
  Edr_Style_PropertyValue_True = 173,
  Edr_Style_PropertyValue_UltraCondensed = 174,
  Edr_Style_PropertyValue_UltraExpanded = 175,
  Edr_Style_PropertyValue_Underline = 176,
  Edr_Style_PropertyValue_UpperAlpha = 177,
  Edr_Style_PropertyValue_UpperLatin = 178,
  Edr_Style_PropertyValue_UpperRoman = 179,
  Edr_Style_PropertyValue_Uppercase = 180,
  Edr_Style_PropertyValue_Visible = 181,
  Edr_Style_PropertyValue_Wider = 182,
  Edr_Style_PropertyValue_XLarge = 183,
  Edr_Style_PropertyValue_XSmall = 184,
  Edr_Style_PropertyValue_XXLarge = 185,
  Edr_Style_PropertyValue_XXSmall = 186,
  // Up to here the keywords are roughly alphabetical; from this entry on they are grouped by use
  // instead. Neither order can be relied on for a search by name.
  Edr_Style_PropertyValue_ByWord = 187,
  Edr_Style_PropertyValue_DotDash = 188,
  Edr_Style_PropertyValue_DotDotDash = 189,
  Edr_Style_PropertyValue_Wave = 190,
  Edr_Style_PropertyValue_DoubleLineThrough = 191,
  Edr_Style_PropertyValue_DottedThick = 192,
  Edr_Style_PropertyValue_DashedThick = 193,
  Edr_Style_PropertyValue_DashedLong = 194,
  Edr_Style_PropertyValue_DashedLongThick = 195,
  Edr_Style_PropertyValue_DotDashThick = 196,
  Edr_Style_PropertyValue_DotDotDashThick = 197,
  Edr_Style_PropertyValue_WaveThick = 198,
  Edr_Style_PropertyValue_WaveDouble = 199,
  Edr_Style_PropertyValue_Single = 200,
  Edr_Style_PropertyValue_SingleAccounting = 201,
  Edr_Style_PropertyValue_DoubleAccounting = 202,
  Edr_Style_PropertyValue_Angle = 203,
  Edr_Style_PropertyValue_Selection = 204,
  Edr_Style_PropertyValue_General = 205,
  Edr_Style_PropertyValue_WenaxMultiColumn = 206,
  Edr_Style_PropertyValue_WenaxFramesVertical = 207,
  Edr_Style_PropertyValue_WenaxFramesHorizontal = 208,
  Edr_Style_PropertyValue_WenaxInlineScale = 209,
  Edr_Style_PropertyValue_WenaxInlineExpand = 210,
  Edr_Style_PropertyValue_WenaxPlugin = 211,
  Edr_Style_PropertyValue_WenaxGUI = 212,
  Edr_Style_PropertyValue_DrawingPlaceholder = 213,
  Edr_Style_PropertyValue_WenaxNewContextBlock = 214,
  Edr_Style_PropertyValue_WenaxEndnoteReference = 215,
  Edr_Style_PropertyValue_WenaxFootnoteReference = 216,
  Edr_Style_PropertyValue_WenaxEndnoteNumber = 217,
  Edr_Style_PropertyValue_WenaxFootnoteNumber = 218,
  Edr_Style_PropertyValue_WenaxTableCellBorders = 219,
  Edr_Style_PropertyValue_WenaxBoundingBoxAlign = 220,
  // The break keywords form one run from 221 to 227, covering page, column, section-like and line
  // breaks. The CSS words Always and Avoid for page breaks are separate, at 39 and 42.
  Edr_Style_PropertyValue_BreakPage = 221,
  Edr_Style_PropertyValue_BreakColumn = 222,
  Edr_Style_PropertyValue_BreakNextPage = 223,
  Edr_Style_PropertyValue_BreakNextEven = 224,
  Edr_Style_PropertyValue_BreakNextOdd = 225,
  Edr_Style_PropertyValue_BreakSamePage = 226,
  Edr_Style_PropertyValue_BreakLine = 227,
  // The merge words distinguish the first cell of a merged run from the cells it swallows, with
  // one pair for each direction. A cell in the middle of a vertical merge thus has 229, and the
  // cell at its top 228.
  Edr_Style_PropertyValue_FirstVerticallyMergedCell = 228,
  Edr_Style_PropertyValue_VerticallyMergedCell = 229,
  Edr_Style_PropertyValue_FirstHorizontallyMergedCell = 230,
  Edr_Style_PropertyValue_HorizontallyMergedCell = 231,
  Edr_Style_PropertyValue_WenaxWordTableLayout = 232,
  Edr_Style_PropertyValue_WenaxHangulTableLayout = 233,
  Edr_Style_PropertyValue_WenaxHangulInlineTableLayout = 234,
  Edr_Style_PropertyValue_Border = 235,
  Edr_Style_PropertyValue_Padding = 236,
  Edr_Style_PropertyValue_Content = 237,
  Edr_Style_PropertyValue_Expert = 238,
  Edr_Style_PropertyValue_Adobe = 239,
  Edr_Style_PropertyValue_Filled = 240,
  Edr_Style_PropertyValue_GradientFilled = 241,
  Edr_Style_PropertyValue_Stroked = 242,
  Edr_Style_PropertyValue_FilledAndStroked = 243,
  Edr_Style_PropertyValue_GradientFilledAndStroked = 244,
  Edr_Style_PropertyValue_NonZero = 245,
  Edr_Style_PropertyValue_EvenOdd = 246,
  Edr_Style_PropertyValue_Mitre = 247,
  Edr_Style_PropertyValue_Bevel = 248,
  Edr_Style_PropertyValue_Round = 249,
  Edr_Style_PropertyValue_Butt = 250,
  Edr_Style_PropertyValue_Triangle = 251,
  // The counterpart of the two Push kinds. It is a keyword and has no path in the data, so code
  // that handles clip values must look at the word before it touches the pointer.
  Edr_Style_PropertyValue_Pop = 252,
  Edr_Style_PropertyValue_AlphaDefinition = 253,
  Edr_Style_PropertyValue_LuminosityDefinition = 254,
  Edr_Style_PropertyValue_EndDefinition = 255,
  // From 256 on come the words for placing an object against text: the wrapping modes, then the
  // sides at 262 to 265, then the reference areas for anchors from 266 to 277.
  Edr_Style_PropertyValue_Wrap = 256,
  Edr_Style_PropertyValue_Tight = 257,
  Edr_Style_PropertyValue_Behind = 258,
  Edr_Style_PropertyValue_Front = 259,
  Edr_Style_PropertyValue_TopAndBottom = 260,
  Edr_Style_PropertyValue_Through = 261,
  Edr_Style_PropertyValue_BothSides = 262,
  Edr_Style_PropertyValue_LeftSide = 263,
  Edr_Style_PropertyValue_RightSide = 264,
  Edr_Style_PropertyValue_LargestSide = 265,
  Edr_Style_PropertyValue_Page = 266,
  Edr_Style_PropertyValue_Margin = 267,
  Edr_Style_PropertyValue_Paragraph = 268,
  Edr_Style_PropertyValue_Line = 269,
  Edr_Style_PropertyValue_Column = 270,
  Edr_Style_PropertyValue_Character = 271,
  Edr_Style_PropertyValue_LeftMarginArea = 272,
  Edr_Style_PropertyValue_RightMarginArea = 273,
  Edr_Style_PropertyValue_TopMarginArea = 274,
  Edr_Style_PropertyValue_BottomMarginArea = 275,
  Edr_Style_PropertyValue_InnerMarginArea = 276,
  Edr_Style_PropertyValue_OuterMarginArea = 277,
  Edr_Style_PropertyValue_Ttb = 278,
  Edr_Style_PropertyValue_AlphaLcParenBoth = 279,
  Edr_Style_PropertyValue_AlphaLcParenR = 280,
  Edr_Style_PropertyValue_AlphaLcPeriod = 281,
  Edr_Style_PropertyValue_AlphaUcParenBoth = 282,
  Edr_Style_PropertyValue_AlphaUcParenR = 283,
  Edr_Style_PropertyValue_AlphaUcPeriod = 284,
  Edr_Style_PropertyValue_Arabic1Minus = 285,
  Edr_Style_PropertyValue_Arabic2Minus = 286,
  Edr_Style_PropertyValue_ArabicDbPeriod = 287,
  Edr_Style_PropertyValue_ArabicDbPlain = 288,
  Edr_Style_PropertyValue_ArabicParenBoth = 289,
  Edr_Style_PropertyValue_ArabicParenR = 290,
  Edr_Style_PropertyValue_ArabicPeriod = 291,
  Edr_Style_PropertyValue_ArabicPlain = 292,
  Edr_Style_PropertyValue_Chicago = 293,
  Edr_Style_PropertyValue_CircleNumDbPlain = 294,
  Edr_Style_PropertyValue_CircleNumWdBlackPlain = 295,
  Edr_Style_PropertyValue_CircleNumWdWhitePlain = 296,
  Edr_Style_PropertyValue_Ea1ChsPeriod = 297,
  Edr_Style_PropertyValue_Ea1ChsPlain = 298,
  Edr_Style_PropertyValue_Ea1ChtPeriod = 299,
  Edr_Style_PropertyValue_Ea1ChtPlain = 300,
  Edr_Style_PropertyValue_Ea1JpnChsDbPeriod = 301,
  Edr_Style_PropertyValue_Ea1JpnKorPeriod = 302,
  Edr_Style_PropertyValue_Ea1JpnKorPlain = 303,
  Edr_Style_PropertyValue_Hebrew2Minus = 304,
  Edr_Style_PropertyValue_HindiAlpha1Period = 305,
  Edr_Style_PropertyValue_HindiAlphaPeriod = 306,
  Edr_Style_PropertyValue_HindiNumParenR = 307,
  Edr_Style_PropertyValue_HindiNumPeriod = 308,
  Edr_Style_PropertyValue_RomanLcParenBoth = 309,
  Edr_Style_PropertyValue_RomanLcParenR = 310,
  Edr_Style_PropertyValue_RomanLcPeriod = 311,
  Edr_Style_PropertyValue_RomanUcParenBoth = 312,
  Edr_Style_PropertyValue_RomanUcParenR = 313,
  Edr_Style_PropertyValue_RomanUcPeriod = 314,
  Edr_Style_PropertyValue_ThaiAlphaParenBoth = 315,
  Edr_Style_PropertyValue_ThaiAlphaParenR = 316,
  Edr_Style_PropertyValue_ThaiAlphaPeriod = 317,
  Edr_Style_PropertyValue_ThaiNumParenBoth = 318,
  Edr_Style_PropertyValue_ThaiNumParenR = 319,
  Edr_Style_PropertyValue_ThaiNumPeriod = 320,
  // A real keyword with a number of its own, not the absence of a value. A property with this word
  // counts as set, whereas None is 0.
  Edr_Style_PropertyValue_Unknown = 321,
  // Words 322 to 333 name document formats, the older ones first and the XML-based ones after
  // them. Word and Wordml are separate words, as are Excel and Ssml, so a test for one family of
  // formats has to name both.
  Edr_Style_PropertyValue_MsWord = 322,
  Edr_Style_PropertyValue_Html = 323,
  Edr_Style_PropertyValue_Excel = 324,
  Edr_Style_PropertyValue_Pdf = 325,
  Edr_Style_PropertyValue_Ppt = 326,
  Edr_Style_PropertyValue_Wmf = 327,
  Edr_Style_PropertyValue_Txt = 328,
  Edr_Style_PropertyValue_Hangul = 329,
  Edr_Style_PropertyValue_Wordml = 330,
  Edr_Style_PropertyValue_Ssml = 331,
  Edr_Style_PropertyValue_Pptml = 332,
  Edr_Style_PropertyValue_Hwpx = 333,
  // Words 334 to 343 name the kinds of tracked change, insertions and deletions first and property
  // changes after them. The range is contiguous, so any addition belongs next to it if range tests
  // are to hold.
  Edr_Style_PropertyValue_Insert = 334,
  Edr_Style_PropertyValue_Delete = 335,
  Edr_Style_PropertyValue_InsertParagraph = 336,
  Edr_Style_PropertyValue_InsertTableCell = 337,
  Edr_Style_PropertyValue_InsertTableRow = 338,
  Edr_Style_PropertyValue_ChangeSectionProperties = 339,
  Edr_Style_PropertyValue_ChangeParagraphProperties = 340,
  Edr_Style_PropertyValue_ChangeRunProperties = 341,
  Edr_Style_PropertyValue_ChangeTableRowProperties = 342,
  Edr_Style_PropertyValue_ChangeTableCellProperties = 343,
  // The last groups serve the note settings: 344 to 346 say where numbering starts again and 347
  // to 350 where the notes are placed. They apply to endnotes and footnotes alike.
  Edr_Style_PropertyValue_EachPage = 344,
  Edr_Style_PropertyValue_EachSection = 345,
  Edr_Style_PropertyValue_Continuous = 346,
  Edr_Style_PropertyValue_BeneathText = 347,
  Edr_Style_PropertyValue_DocumentEnd = 348,
  Edr_Style_PropertyValue_SectionEnd = 349,
  Edr_Style_PropertyValue_PageBottom = 350,
  Edr_Style_PropertyValue_BorderBox = 351,
  Edr_Style_PropertyValue_Outward = 352,
  Edr_Style_PropertyValue_Inward = 353,
  // One past the last keyword and not a value. A keyword added before it must raise this number,
  // and code that indexes a table by value word needs 354 entries, counting word 0.
  Edr_Style_PropertyValue_Last = 354,
};

// A style context has one slot for each id below Drawing_Last.
constexpr int32_t kEdrStyle_SlotCount = Edr_Style_PropertyType_Drawing_Last;
// Takes the bounds from the enumerators so that they move with the ids. The range holds 266 − 166
// + 1 = 101 slots.
constexpr int32_t kEdrStyle_FirstInherited = Edr_Style_PropertyType_WenaxOpacity;
// The upper bound is inclusive, unlike kEdrStyle_SlotCount, which is a count. A loop with a plain
// less-than here would leave out the fixed-width space property.
constexpr int32_t kEdrStyle_LastInherited = Edr_Style_PropertyType_WenaxFixedWidthSpace;

// Property flags: bit 0 important; bits 1 to 3 the class the cascade wrote when it copied the property.
namespace edr_style_flag {
// Independent of the class bits beside it, so a change of class must leave it alone. With
// Edr_Style_changePropertyFlags that is achieved by passing kClassMask and not a wider mask.
constexpr uint16_t kImportant = 0x1;
// Covers the three class bits together: 0x2 | 0x4 | 0x8 = 0xE. Clear with the whole mask before
// writing a class, or the old bit stays beside the new one and the property seems to belong to two
// classes.
constexpr uint16_t kClassMask = 0xE;
// A freshly set property has none of the class bits, since the setters write flags 0. A class
// appears only when the cascade copies the property, so a zero class means that it has not been
// through the cascade.
constexpr uint16_t kClassLocal = 0x2;   // sheets of origin 0 (specificity below 1000)
constexpr uint16_t kClassUser = 0x4;    // sheets of origin 1
constexpr uint16_t kClassAuthor = 0x8;  // sheets of origin 2
// Set by a style context on its own FontSize once that holds the computed size, already scaled.
constexpr uint16_t kComputedSize = 0x10;
}  // namespace edr_style_flag

// Error codes of the style model besides 0, 1 out of memory, 8 bad argument and 19 missing.
namespace edr_style_err {
// The same value as the general out-of-memory code, so results can be passed on unchanged between
// this model and its callers. Zero is success for the functions here that return long.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
constexpr long kNotFound = 19;
// The codes from 0x1402 on belong to the style model and lie well away from the small general
// codes, so they can be told apart in a log or a switch.
constexpr long kNotGroup = 0x1402;      // a style context asked for an object that is not a group
// Returned before there is a gradient to work with. The bounds it reports are kMinGradientStops
// and kMaxGradientStops, which have to be changed together with this description.
constexpr long kBadStopCount = 0x1403;  // a gradient of fewer than 2 or more than 20 stops
constexpr long kBadStopIndex = 0x1404;  // a gradient stop outside the gradient
}  // namespace edr_style_err

// Limits on the sizes of payloads whose counts come from files.
namespace edr_style_limit {
// 64 << 20 is 67,108,864 bytes. The constant is 64 bits wide, so a count × size check against it
// should also be made in 64 bits, without letting the product overflow first: dividing the limit
// by the size avoids that.
constexpr int64_t kMaxArrayBytes = 64ll << 20;  // one _Array block
// 1,048,576 colours of four bytes each are 4 MiB after the record, so the byte count stays well
// within 32 bits.
constexpr int32_t kMaxPaletteColors = 1 << 20;
// 65,536 stops at 8 bytes each come to 512 KiB. The column limit has the same value, and a column
// pair also takes 8 bytes, so both payloads have the same ceiling.
constexpr int32_t kMaxTabstops = 1 << 16;
constexpr int32_t kMaxColumns = 1 << 16;
// Two stops are the least that define a change of colour. The upper bound keeps the whole block
// small: with 8-byte pointers it is 48 + 20 × 24 = 528 bytes.
constexpr int32_t kMinGradientStops = 2;
constexpr int32_t kMaxGradientStops = 20;
}  // namespace edr_style_limit

// ---------------------------------------------------------------------------------------------------------
// Payload records.

// R, G, B, A; alpha 255 is opaque. The integer form is 0xRRGGBBAA.
struct Edr_Style_Color {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

// Colour transforms, applied in list order to a resolved scheme colour. Parameters are thousandths of a
// percent (100000 is 100 percent), hues 60000ths of a degree.
enum Edr_Style_ColorTransformKind : int32_t {
  // Alpha, blue, green, hue, luminance, red and saturation each take three neighbouring numbers:
  // set, modulate, offset. The modulating kind is the base plus 1 and the offset the base plus 2,
  // as in 17, 18 and 19 for luminance. The remaining kinds stand alone.
  Edr_Style_ColorTransform_Alpha = 0,
  Edr_Style_ColorTransform_AlphaMod = 1,
  Edr_Style_ColorTransform_AlphaOff = 2,
  Edr_Style_ColorTransform_Blue = 3,
  Edr_Style_ColorTransform_BlueMod = 4,
  Edr_Style_ColorTransform_BlueOff = 5,
  Edr_Style_ColorTransform_Complement = 6,
  Edr_Style_ColorTransform_Gamma = 7,
  Edr_Style_ColorTransform_Gray = 8,
  Edr_Style_ColorTransform_Green = 9,
  Edr_Style_ColorTransform_GreenMod = 10,
  Edr_Style_ColorTransform_GreenOff = 11,
  Edr_Style_ColorTransform_Hue = 12,
  Edr_Style_ColorTransform_HueMod = 13,
  Edr_Style_ColorTransform_HueOff = 14,
  Edr_Style_ColorTransform_Inverse = 15,
  Edr_Style_ColorTransform_InverseGamma = 16,
  Edr_Style_ColorTransform_Lum = 17,
  // List order matters for pairs like this and LumOff. With the DrawingML meaning, where Mod
  // multiplies and Off adds, a luminance of 40 percent under 50 percent and then plus 20 percent
  // gives 40 percent, while the reverse order gives 30 percent.
  Edr_Style_ColorTransform_LumMod = 18,
  Edr_Style_ColorTransform_LumOff = 19,
  Edr_Style_ColorTransform_Red = 20,
  Edr_Style_ColorTransform_RedMod = 21,
  Edr_Style_ColorTransform_RedOff = 22,
  Edr_Style_ColorTransform_Sat = 23,
  Edr_Style_ColorTransform_SatMod = 24,
  Edr_Style_ColorTransform_SatOff = 25,
  Edr_Style_ColorTransform_Shade = 26,
  Edr_Style_ColorTransform_Tint = 27,
};

// One node of a singly linked list that belongs to an Edr_Style_ColorIndex. The list is owned by
// that colour, so a byte copy of the colour shares the nodes, and destroying both copies would
// free them twice.
struct Edr_Style_ColorTransform {
  int32_t kind;
  // Read according to the kind. As a percentage, 75000 is 75 percent; as a hue, 90 degrees is 90 ×
  // 60000 = 5,400,000, and a full turn of 21,600,000 still fits the 32 bits.
  int32_t parameter;
  // NULL ends the list. The order of the nodes is the order of application, so two lists with the
  // same transforms in a different order are different colours.
  Edr_Style_ColorTransform *next;
};

// A colour of the document's colour scheme; it lies inside the property (16 bytes), the list in its second
// half.
struct Edr_Style_ColorIndex {
  // Names an entry of the colour scheme and not a colour, so the property's real colour is known
  // only once a scheme is at hand. Changing the scheme changes the result without touching the
  // property.
  uint16_t index;
  uint8_t alpha;
  // Fills the first half to eight bytes, so that the list pointer starts at offset 8 and coincides
  // with the extra field of the property's data.
  uint8_t reserved[5];
  // Owned by this record. Edr_Style_ColorIndex_copy can report out of memory because it has to
  // duplicate this list, which a structure assignment does not do.
  Edr_Style_ColorTransform *transforms;
};

// The colours follow the record (Edr_Style_Palette_colors).
struct Edr_Style_Palette {
  // Number of colours stored directly after the record. The record and its colours form one
  // allocation, so the count must not be raised without a new block.
  int32_t count;
  // A separate allocation, unlike the colours. Freeing only the palette block would lose it, which
  // is why a palette has to go through Edr_Style_Palette_destroy.
  char16_t *name;
};

// Stored in bits 0 to 2 of a stop's flags, which gives room for values up to 7; 0 to 5 are in use.
enum Edr_Style_TabAlignment : uint8_t {
  Edr_Style_TabAlignment_Left = 0,
  Edr_Style_TabAlignment_Centered = 1,
  Edr_Style_TabAlignment_Right = 2,
  Edr_Style_TabAlignment_Decimal = 3,
  Edr_Style_TabAlignment_Bar = 4,
  Edr_Style_TabAlignment_List = 5,
};
// Stored in bits 3 to 5 of a stop's flags, so a leader has to be shifted left by 3 before it is
// combined: HeavyLine becomes 4 << 3 = 32.
enum Edr_Style_TabLeader : uint8_t {
  Edr_Style_TabLeader_None = 0,
  Edr_Style_TabLeader_Dotted = 1,
  Edr_Style_TabLeader_Hyphenated = 2,
  Edr_Style_TabLeader_SingleLine = 3,
  Edr_Style_TabLeader_HeavyLine = 4,
};

// Flags: bits 0 to 2 the alignment, bits 3 to 5 the leader.
struct Edr_Style_Tabstop {
  // One inch is 65536, so a stop at one and a half inches is 98304 and one at half an inch is
  // 32768.
  int32_t position;  // 16.16 inches
  // A decimal stop with a dotted leader is 3 | (1 << 3) = 11. To read the parts back, use flags &
  // 7 for the alignment and (flags >> 3) & 7 for the leader. Three padding bytes follow this
  // field, so stops should be compared by field and not as raw memory.
  uint8_t flags;
};

// The stops follow the record (Edr_Style_Tabstops_stops).
struct Edr_Style_Tabstops {
  // The record is nothing but this count, four bytes long, and the stops begin right behind it.
  // Both have 4-byte alignment, so no gap is needed; a wider field in the stop would change that.
  int32_t count;
};

// Decides how the value beside it is read. The same number means a length for one kind and a
// factor for another, so the value must not be used, or compared across records, without the kind.
enum Edr_Style_LineHeightKind : int32_t {
  Edr_Style_LineHeight_Absolute = 0,
  Edr_Style_LineHeight_Relative = 1,
  Edr_Style_LineHeight_AtLeast = 2,
  Edr_Style_LineHeight_Spacing = 3,
};

// Twelve bytes, which fit the property's 16-byte union, but the type is held as a separate payload
// behind the data pointer like the other structured kinds. It therefore has its own create, copy
// and destroy functions.
struct Edr_Style_LineHeight {
  int32_t kind;
  // In 16.16, a factor of 1.5 is 98304. Multiplying two such values needs 64 bits in between and a
  // shift right by 16 afterwards, or the product overflows.
  int32_t value;    // 16.16
  // A percentage in 16.16, not a fraction: 120 percent is 120 × 65536 = 7,864,320. Treating it as
  // a factor would give a result 100 times too large.
  int32_t leading;  // 16.16 percent
};

// One column and the gap that follows it, so a row of columns is the sum of all widths and spaces.
// Columns of different widths need their own pair each.
struct Edr_Style_ColumnPair {
  int32_t width;  // 16.16 inches
  int32_t space;  // after the column
};

namespace edr_style_columns {
// A bit to be combined with kLineBetween in the flags of the record: equal columns with a line
// between them have the flags 0x3.
constexpr int32_t kEqualSpacing = 0x1;
constexpr int32_t kLineBetween = 0x2;
}  // namespace edr_style_columns

// The pairs follow the record (Edr_Style_Columns_pairs).
struct Edr_Style_Columns {
  // Number of pairs that lie behind the record. Edr_Style_Columns_getColumn checks a column number
  // against the record and answers 8 when it is outside, so readers do not have to reach into the
  // pairs themselves.
  int32_t count;
  int32_t flags;
  int32_t width;
};

// Five plain integers without pointers, so a copy of the fields is a complete copy. The record is
// 20 bytes, too large for the property's union, and is held through the data pointer.
struct Edr_Style_Marquee {
  int32_t behaviour;  // 0 scroll, 1 alternate, 2 slide
  int32_t direction;  // 0 left, 1 right, 2 up, 3 down
  int32_t amount;
  int32_t delay;
  int32_t loop;
};

// Six 16.16 values of an affine matrix.
struct Edr_Style_Matrix {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t x;
  int32_t y;
};

// A stop takes 24 bytes with 8-byte pointers, whichever colour form it has, because the union is
// as large as its larger member. Stops can thus be addressed as a plain array.
struct Edr_Style_GradientStop {
  // Selects the valid member of the union. It also decides ownership: an index colour may hold a
  // transform list that Edr_Style_GradientStop_finalise has to release, while a plain colour holds
  // nothing.
  int32_t isIndex;   // the colour is a scheme colour
  // 1.0 is 65536. Edr_Style_GradientStops_fill clamps on storing: 70000 becomes 65536 and −5
  // becomes 0, so stored stops can be used without another range check.
  int32_t position;  // 16.16, 0 to 1.0
  // The plain colour overlaps the index and alpha of the other form. Reading the wrong member does
  // not fail; it yields a plausible but wrong colour, so test isIndex first.
  union {
    Edr_Style_Color color;
    Edr_Style_ColorIndex colorIndex;
  } c;
};

// Determines how many entries of the gradient's geometry array have a meaning and what they are.
enum Edr_Style_GradientShape : int32_t {
  Edr_Style_GradientShape_Linear = 0,
  Edr_Style_GradientShape_Square = 1,
  Edr_Style_GradientShape_Radial = 2,
};

// The stops follow the record (Edr_Style_Gradient_stops).
struct Edr_Style_Gradient {
  // Any value read from a file has to survive a round trip, so these words take part in copying
  // and comparison: two gradients that differ only here are not equal.
  int32_t words[2];  // kept for the gradient consumers, copied and compared only
  int32_t units;
  int32_t spread;
  int32_t shape;
  // Linear and square gradients use the first four entries; only the radial form uses the fifth.
  // The meaning of an entry depends on the shape, so the shape must be known before a point or
  // radius is read.
  int32_t geometry[5];  // linear x1 y1 x2 y2; square cx cy rx ry; radial cx cy r fx fy
  int32_t word;         // kept for the gradient consumers
  // The last field brings the record to 48 bytes, a multiple of 8. The stops behind it contain a
  // pointer and need that alignment; adding a single 32-bit field would put them at 52 and
  // misalign them.
  int32_t count;
};

// The head of an _Array block; count × size bytes of elements follow it.
struct Edr_Style_ArrayBlock {
  // Number of elements, not bytes. It is 64 bits wide, so the product with the size should be
  // checked against kMaxArrayBytes before memory is taken for it.
  int64_t count;
  // Bytes per element, kept in the block so that growing the array can verify it.
  // Edr_Style_extendPropertyArray refuses another element size, because old and new elements would
  // then not line up.
  int64_t size;
};

// ---------------------------------------------------------------------------------------------------------
// The property record.

struct Edr_Style_Property {
  // Also the index of the property's slot in a context and in the defaults, so it has to be
  // checked against kEdrStyle_SlotCount before it is used as one.
  int32_t id;      // an Edr_Style_PropertyType
  // Says which member of the data union is valid and whether memory hangs from it. Changing this
  // word by hand while the data stays as it was would make the destroy function free something
  // that is not a pointer, or lose a payload.
  uint16_t value;  // an Edr_Style_PropertyValue
  // The setters reset this to 0, so importance and other flags must be applied after the value has
  // been set, not before.
  uint16_t flags;
  // The data field (first 8 bytes) and the extra field (last 8 bytes).
  union {
    // Shares its bytes with the pointer members, so this is meaningful only for the number-like
    // kinds. For a keyword the value word already says everything.
    int32_t number;                   // _Number, _Length, the relative lengths, _Percent
    int32_t position[2];              // _PositionedOrigins: x, y
    // Held in the property by value, in the first four of the 16 bytes. Assigning the record
    // copies the colour completely.
    Edr_Style_Color color;            // _Color
    Edr_Style_ColorIndex colorIndex;  // _ColorIndex
    struct {
      // Owned by the property. Its end is given by the length beside it, so use the length and not
      // a search for a terminator; Edr_Style_getPropertyString hands out a copy that is
      // terminated.
      char16_t *text;
      // Counts code units, so a character outside the basic plane counts as 2 and the text takes
      // length × 2 bytes. This field occupies the extra half of the data.
      int64_t length;  // UTF-16 code units
    } string;          // _String
    double *dbl;       // _Double
    // Untyped: the value word is the only record of what it points to, such as a gradient, a
    // palette or a matrix. The typed getters check that word before they hand the pointer out.
    void *pointer;     // the payload kinds
    // Fixes the union at 16 bytes independently of the size of a pointer, and gives access to the
    // raw content as a whole.
    uint8_t bytes[16];
  } data;
};
// The size is 4 + 2 + 2 bytes of head and 16 of data. A plain copy of the record is shallow: it
// duplicates the pointer but not the payload, so exactly one of the two may be destroyed. Use
// Edr_Style_copyProperty where both have to live on.
static_assert(sizeof(Edr_Style_Property) == 24, "property records are copied by value into rules and contexts");

// The colours begin right behind the record, at offset 16 with 8-byte pointers. The function does
// no checks: the palette must not be NULL and the caller must stay below its count.
inline Edr_Style_Color *Edr_Style_Palette_colors(Edr_Style_Palette *p) {
  return reinterpret_cast<Edr_Style_Color *>(p + 1);
}
inline const Edr_Style_Color *Edr_Style_Palette_colors(const Edr_Style_Palette *p) {
  return reinterpret_cast<const Edr_Style_Color *>(p + 1);
}
// Steps over the 4-byte count to the first stop. The result is valid only for a record allocated
// with room for its stops, never for an Edr_Style_Tabstops declared as a plain variable.
inline Edr_Style_Tabstop *Edr_Style_Tabstops_stops(Edr_Style_Tabstops *t) {
  return reinterpret_cast<Edr_Style_Tabstop *>(t + 1);
}
inline const Edr_Style_Tabstop *Edr_Style_Tabstops_stops(const Edr_Style_Tabstops *t) {
  return reinterpret_cast<const Edr_Style_Tabstop *>(t + 1);
}
// Reaches the pairs by byte arithmetic, 12 bytes after the start, which is the same address as one
// whole record further on. The pairs hold 32-bit integers only, so this offset is aligned for
// them.
inline Edr_Style_ColumnPair *Edr_Style_Columns_pairs(Edr_Style_Columns *c) {
  return reinterpret_cast<Edr_Style_ColumnPair *>(reinterpret_cast<char *>(c) + sizeof(Edr_Style_Columns));
}
inline const Edr_Style_ColumnPair *Edr_Style_Columns_pairs(const Edr_Style_Columns *c) {
  return reinterpret_cast<const Edr_Style_ColumnPair *>(reinterpret_cast<const char *>(c) + sizeof(Edr_Style_Columns));
}
// Relies on the 48-byte size of the record for the alignment of the stops, which contain a pointer
// in the index form. Stop n then lies at 48 + n × 24 with 8-byte pointers.
inline Edr_Style_GradientStop *Edr_Style_Gradient_stops(Edr_Style_Gradient *g) {
  return reinterpret_cast<Edr_Style_GradientStop *>(g + 1);
}
inline const Edr_Style_GradientStop *Edr_Style_Gradient_stops(const Edr_Style_Gradient *g) {
  return reinterpret_cast<const Edr_Style_GradientStop *>(g + 1);
}

// ---------------------------------------------------------------------------------------------------------
// Setters: each writes id, value word, flags 0 and the data; a payload passed in is taken over.

void Edr_Style_initialiseProperty(Edr_Style_Property *p);
// The setters are described as plain writes of the record. A record that still owns a payload
// should therefore be released with Edr_Style_destroyProperty before it is given a new value.
void Edr_Style_clearProperty(Edr_Style_Property *p);
// Meant for values that consist of the word alone, such as Auto or Bold. A word from 1 to 27
// promises data that this call has no argument for, so those kinds have their own setters.
void Edr_Style_setPropertyType(Edr_Style_Property *p, int32_t id, uint16_t value);
void Edr_Style_setPropertyNumber(Edr_Style_Property *p, int32_t id, int32_t number);
void Edr_Style_setPropertyLength(Edr_Style_Property *p, int32_t id, int32_t length);
// The double is taken over by address and lives on in the property, so it must come from the heap
// and not be a local variable or a member of something else.
void Edr_Style_setPropertyDouble(Edr_Style_Property *p, int32_t id, double *value);
// The kind is passed in because the relative kinds store their value in the same field and differ
// only in the word. Pass one of the LengthRel words, or readers will resolve the number against
// the wrong reference.
void Edr_Style_setPropertyRelLen(Edr_Style_Property *p, int32_t id, uint16_t kind, int32_t value);
// The text is not copied: after the call it belongs to the property and the caller must not free
// or reuse it. The length is given in code units and is trusted as passed, so it must not exceed
// the buffer.
void Edr_Style_setPropertyString(Edr_Style_Property *p, int32_t id, char16_t *text, int64_t length);
// A zeroed block of count × size elements; NULL (the property unchanged) when out of memory or too large.
void *Edr_Style_setPropertyArray(Edr_Style_Property *p, int32_t id, int64_t count, int64_t size);
// Grows an _Array by more elements; NULL (the array unchanged) for another element size or no memory.
void *Edr_Style_extendPropertyArray(Edr_Style_Property *p, int64_t more, int64_t size);
// Takes a pointer to const and stores the four bytes in the property, so the caller's colour may
// be a local variable and stays its own.
void Edr_Style_setPropertyColor(Edr_Style_Property *p, int32_t id, const Edr_Style_Color *color);
// Has no argument for transforms; they are added afterwards with Edr_Style_addColorTransform.
// Calling this again on the same property writes the data anew, so it has to come first.
void Edr_Style_setPropertyColorIndex(Edr_Style_Property *p, int32_t id, uint16_t index, uint8_t alpha);
// Needs a property that already holds a scheme colour. It allocates a list node and can thus fail,
// in contrast to the setters, which return nothing; a colour whose transform could not be added
// resolves to a different shade.
long Edr_Style_addColorTransform(Edr_Style_Property *p, int32_t kind, int32_t parameter);
// The rule belongs to the property from here on. A rule that is still used elsewhere has to be
// copied first, or destroying the property would take it away from the other user.
void Edr_Style_setPropertyRule(Edr_Style_Property *p, int32_t id, Edr_StyleRule *rule);
// Stores both coordinates in the property, x in the data field's first four bytes and y in the
// next four, so there is no payload to free.
void Edr_Style_setPropertyPosition(Edr_Style_Property *p, int32_t id, uint16_t kind, int32_t x, int32_t y);
// The six values take 24 bytes and do not fit the 16-byte union, so the matrix is a heap block
// that passes to the property.
void Edr_Style_setPropertyTransform(Edr_Style_Property *p, int32_t id, Edr_Style_Matrix *matrix);
// Takes no id, since the clip path has only one. The kind carries the winding rule, so it must be
// chosen to suit the path and cannot be worked out later from the property's id.
void Edr_Style_setPropertyClipPath(Edr_Style_Property *p, uint16_t kind, Wasp_Path *path);
void Edr_Style_setPropertyPath(Edr_Style_Property *p, int32_t id, Wasp_Path *path);
// Without an id parameter, as are the palette, gradient, columns and marquee setters: the payload
// type alone settles which property is meant. The payload belongs to the property after the call.
void Edr_Style_setPropertyTabstops(Edr_Style_Property *p, Edr_Style_Tabstops *tabs);
void Edr_Style_setPropertyPalette(Edr_Style_Property *p, Edr_Style_Palette *palette);
void Edr_Style_setPropertyGradient(Edr_Style_Property *p, Edr_Style_Gradient *gradient);
void Edr_Style_setPropertyColumns(Edr_Style_Property *p, Edr_Style_Columns *columns);
void Edr_Style_setPropertyLineHeight(Edr_Style_Property *p, int32_t id, Edr_Style_LineHeight *lineHeight);
void Edr_Style_setPropertyMarquee(Edr_Style_Property *p, Edr_Style_Marquee *marquee);

// Getters. The scalar ones read without checking the kind; those that follow a pointer answer 0 or NULL for
// a property of another kind.
int32_t Edr_Style_getPropertyType(const Edr_Style_Property *p);
uint16_t Edr_Style_getPropertyValue(const Edr_Style_Property *p);
// Because the kind is not checked, calling this for a colour or a string returns the first four
// bytes of those values as a number. Test the value word first when the property may come from a
// document.
int32_t Edr_Style_getPropertyNumber(const Edr_Style_Property *p);
int32_t Edr_Style_getPropertyLength(const Edr_Style_Property *p);
int32_t Edr_Style_getPropertyRelLen(const Edr_Style_Property *p);
Edr_Style_Color Edr_Style_getPropertyColor(const Edr_Style_Property *p);
// Follows the data pointer, so it belongs to the getters that check the kind. The 0 it answers for
// another kind looks like a genuine 0.0; look at the value word if the difference matters.
double Edr_Style_getPropertyDouble(const Edr_Style_Property *p);
// A new terminated copy of the text; the caller frees it.
char16_t *Edr_Style_getPropertyString(const Edr_Style_Property *p);
// A deep copy of a _Rule's rule (NULL for other kinds); 1 when out of memory.
long Edr_Style_getPropertyRule(const Edr_Style_Property *p, Edr_StyleRule **rule);
// Unlike the string getter this is not described as a copy, so treat the result as part of the
// property: do not free it, and fetch it again after the array has been extended, since growing
// may move the block.
void *Edr_Style_getPropertyArray(const Edr_Style_Property *p, int64_t *count, int64_t *size);
// Returns the address of the colour inside the property itself, not of a separate payload. It is
// valid only as long as that record stays in place, and it must not be freed.
Edr_Style_ColorIndex *Edr_Style_getPropertyColorIndex(Edr_Style_Property *p);
const Edr_Style_ColorIndex *Edr_Style_getPropertyColorIndex(const Edr_Style_Property *p);
// The structured getters return the property's own payload. A change made through the pointer
// changes the property, and the pointer dies with it; take a copy with the matching copy function
// to keep the value longer.
Edr_Style_LineHeight *Edr_Style_getPropertyLineHeight(const Edr_Style_Property *p);
Edr_Style_Tabstops *Edr_Style_getPropertyTabstops(const Edr_Style_Property *p);
Edr_Style_Palette *Edr_Style_getPropertyPalette(const Edr_Style_Property *p);
Edr_Style_Columns *Edr_Style_getPropertyColumns(const Edr_Style_Property *p);
Edr_Style_Gradient *Edr_Style_getPropertyGradient(const Edr_Style_Property *p);

// Whole properties.
long Edr_Style_copyProperty(Edr_Style_Property *destination, const Edr_Style_Property *source);
// Goes by the value word to find out what to free, so the record must have been initialised or
// set. Random content could name a payload kind and send it to a random address.
void Edr_Style_destroyProperty(Edr_Style_Property *p);
// Covers payloads of different types, so the words and the data both count. The separate equality
// function below is the simpler choice where only sameness matters.
int Edr_Style_compareProperties(const Edr_Style_Property *a, const Edr_Style_Property *b);
int Edr_Style_arePropertiesEqual(const Edr_Style_Property *a, const Edr_Style_Property *b);
// Flags become set | (flags & ~mask); the old flags are returned.
uint16_t Edr_Style_changePropertyFlags(Edr_Style_Property *p, uint16_t set, uint16_t mask);
// Read-only companion of the flag change above. As an example of that change, flags 0x5 with set
// 0x8 and mask 0xE give 0x5 & ~0xE = 0x1, then 0x1 | 0x8 = 0x9: the class is replaced and
// importance is kept.
int Edr_Style_checkPropertyFlags(const Edr_Style_Property *p, uint16_t bits);

// ---------------------------------------------------------------------------------------------------------
// Payload operations: creates and copies return 0 or 1 (out of memory); destroys accept NULL.

constexpr int kEdrStyle_StandardColorCount = 20;
// Doubles as the answer for no match, so a result of 17 from Edr_Style_getStandardColor does not
// prove that the colour is transparent. Where that matters, compare the colour's own bytes.
constexpr int kEdrStyle_StandardColorTransparent = 17;
// Stores standard colour n (0 to 19) and returns it as 0xRRGGBBAA; 0 and nothing stored for another n.
uint32_t Edr_Style_setStandardColor(Edr_Style_Color *color, int n);
// The first standard colour with the same four bytes; 17 when none matches or the colour is NULL.
int Edr_Style_getStandardColor(const Edr_Style_Color *color);
// Looks at all four channels, so two colours that differ only in alpha are not equal, even if both
// are almost invisible.
int Edr_Style_Color_equal(const Edr_Style_Color *a, const Edr_Style_Color *b);
int Edr_Style_Color_compare(const Edr_Style_Color *a, const Edr_Style_Color *b);
// Splits the integer from the top: 0x336699FF gives red 0x33, green 0x66, blue 0x99 and an opaque
// alpha. The alpha is always part of the number, so a six-digit colour must be shifted left by 8
// and given 0xFF first.
void Edr_Style_Color_setRgba(Edr_Style_Color *color, uint32_t rgba);
// Not the layout that the graphics services expect for fills and strokes, where red is in the
// lowest byte and alpha in the highest. Opaque blue is 0x0000FFFF here and 0xFFFF0000 there.
uint32_t Edr_Style_Color_getRgba(const Edr_Style_Color *color);
void Edr_Style_Color_setAlpha(Edr_Style_Color *color, uint8_t alpha);
// Applies one transform in place. For a scheme colour it has to be called once per list node, from
// the first to the last, on the resolved colour.
void Edr_Style_Color_transform(Edr_Style_Color *color, int32_t kind, int32_t parameter);

// The destination is a record supplied by the caller, often the one inside a property, so only the
// transform list is allocated. The other payload copies return a new block through a pointer
// instead.
long Edr_Style_ColorIndex_copy(Edr_Style_ColorIndex *destination, const Edr_Style_ColorIndex *source);
void Edr_Style_ColorIndex_destroy(Edr_Style_ColorIndex *index);
int Edr_Style_ColorIndex_compare(const Edr_Style_ColorIndex *a, const Edr_Style_ColorIndex *b);

// The count comes before the colours: it fixes the size of the block, and the colours are then
// entered one by one with the fill function. kMaxPaletteColors is the limit for counts read from a
// file.
long Edr_Style_Palette_create(Edr_Style_Palette **palette, int32_t count);
void Edr_Style_Palette_fill(Edr_Style_Palette *palette, int32_t n, const Edr_Style_Color *color);
// Takes a char string while the record stores UTF-16, so the name is converted into memory of its
// own and the caller keeps the argument. It can fail for lack of memory even though the palette
// already exists.
long Edr_Style_Palette_SetName(Edr_Style_Palette *palette, const char *name);
long Edr_Style_Palette_copy(Edr_Style_Palette **copy, const Edr_Style_Palette *palette);
void Edr_Style_Palette_destroy(Edr_Style_Palette *palette);
int Edr_Style_Palette_equal(const Edr_Style_Palette *a, const Edr_Style_Palette *b);
int Edr_Style_Palette_compare(const Edr_Style_Palette *a, const Edr_Style_Palette *b);

long Edr_Style_Tabstops_create(Edr_Style_Tabstops **tabs, int32_t count);
// Copies the stop, so the same local variable can serve for the whole loop. The number must be
// below the count given at creation, and no result reports otherwise.
void Edr_Style_Tabstops_fill(Edr_Style_Tabstops *tabs, int32_t n, const Edr_Style_Tabstop *stop);
long Edr_Style_Tabstops_copy(Edr_Style_Tabstops **copy, const Edr_Style_Tabstops *tabs);
void Edr_Style_Tabstops_destroy(Edr_Style_Tabstops *tabs);
int Edr_Style_Tabstops_equal(const Edr_Style_Tabstops *a, const Edr_Style_Tabstops *b);
int Edr_Style_Tabstops_compare(const Edr_Style_Tabstops *a, const Edr_Style_Tabstops *b);

// The three fields are given at once, so there is no separate fill step as for the payloads with
// trailing elements. The new block usually goes straight on to Edr_Style_setPropertyLineHeight,
// which takes it over.
long Edr_Style_LineHeight_create(Edr_Style_LineHeight **lineHeight, int32_t kind, int32_t value, int32_t leading);
long Edr_Style_LineHeight_copy(Edr_Style_LineHeight **copy, const Edr_Style_LineHeight *lineHeight);
void Edr_Style_LineHeight_destroy(Edr_Style_LineHeight *lineHeight);
int Edr_Style_LineHeight_equal(const Edr_Style_LineHeight *a, const Edr_Style_LineHeight *b);
int Edr_Style_LineHeight_compare(const Edr_Style_LineHeight *a, const Edr_Style_LineHeight *b);

long Edr_Style_Columns_create(Edr_Style_Columns **columns, int32_t count, int32_t flags, int32_t width);
void Edr_Style_Columns_fill(Edr_Style_Columns *columns, int32_t n, const Edr_Style_ColumnPair *pair);
// Returns the head of the record through three pointers; the pairs are read separately with
// Edr_Style_Columns_getColumn, which checks the column number and the count.
void Edr_Style_Columns_getParams(const Edr_Style_Columns *columns, int32_t *count, int32_t *flags, int32_t *width);
// 0, or 8 for a column outside the record.
long Edr_Style_Columns_getColumn(const Edr_Style_Columns *columns, int32_t n, Edr_Style_ColumnPair *pair);
long Edr_Style_Columns_copy(Edr_Style_Columns **copy, const Edr_Style_Columns *columns);
// Frees and clears the pointer.
void Edr_Style_Columns_destroy(Edr_Style_Columns **columns);
int Edr_Style_Columns_equal(const Edr_Style_Columns *a, const Edr_Style_Columns *b);
int Edr_Style_Columns_compare(const Edr_Style_Columns *a, const Edr_Style_Columns *b);

// Returns the block only; Edr_Style_Marquee_setDefaults is a separate step that gives the fields
// their usual values, after which single fields can be overridden.
long Edr_Style_Marquee_create(Edr_Style_Marquee **marquee);
void Edr_Style_Marquee_setDefaults(Edr_Style_Marquee *marquee);
long Edr_Style_Marquee_copy(Edr_Style_Marquee **copy, const Edr_Style_Marquee *marquee);
void Edr_Style_Marquee_destroy(Edr_Style_Marquee *marquee);
int Edr_Style_Marquee_compare(const Edr_Style_Marquee *a, const Edr_Style_Marquee *b);

// 0x1403 for fewer than 2 or more than 20 stops.
long Edr_Style_Gradient_create(Edr_Style_Gradient **gradient, int32_t count);
// 0x1404 for a stop outside the gradient; the stored position is clamped to 0 to 1.0. An index stop's
// transform list is taken over.
long Edr_Style_GradientStops_fill(Edr_Style_Gradient *gradient, int32_t n, const Edr_Style_GradientStop *stop);
// Needed because a structure assignment would share the transform list of an index colour between
// two stops. Plain colour stops have no such list.
long Edr_Style_GradientStop_copy(Edr_Style_GradientStop *destination, const Edr_Style_GradientStop *source);
void Edr_Style_GradientStop_finalise(Edr_Style_GradientStop *stop);
long Edr_Style_Gradient_copy(Edr_Style_Gradient **copy, const Edr_Style_Gradient *gradient);
// Has to visit the stops before the block is freed, since index stops may own transform lists that
// lie outside it.
void Edr_Style_Gradient_destroy(Edr_Style_Gradient *gradient);
int Edr_Style_Gradient_compare(const Edr_Style_Gradient *a, const Edr_Style_Gradient *b);

int Edr_Style_Array_compare(const Edr_Style_ArrayBlock *a, const Edr_Style_ArrayBlock *b);

// ---------------------------------------------------------------------------------------------------------
// Text forms. The strings returned by the two name look-ups are constant; the others are new UTF-16 strings
// that the caller frees.

const char *Edr_Style_typeString(int32_t id);
const char *Edr_Style_valueString(int32_t value);
// Divides by 65536 in effect: 98304 stands for 1.5 and −32768 for −0.5. The precision sets the
// digits after the point, since most 16.16 values have no short decimal form.
char16_t *Edr_Style_fix1616ToString(int32_t value, int precision);
char16_t *Edr_Style_colorToString(const Edr_Style_Color *color);
// Works from the value word, so one call serves keywords and data kinds alike. The new string is
// the caller's even when the property itself holds a string.
char16_t *Edr_Style_valueFromProperty(const Edr_Style_Property *p);

// ---------------------------------------------------------------------------------------------------------
// The engine defaults: one record per id below Drawing_Last, shared by every style context of the engine.

struct Edr_StyleDefaults {
  // Indexed directly by property id. With 8-byte pointers the array is 878 × 8 = 7,024 bytes. The
  // records are shared by all contexts, so a context that wants to change a value needs its own
  // copy and must not write through these pointers.
  Edr_Style_Property *slots[kEdrStyle_SlotCount];
  // The "EnableBidi" setting, kept current through an integer map once the engine's properties exist.
  int32_t enableBidi;
  // Records the state of the mapping separately from the setting, because the setting has a value
  // before the engine's properties exist and the map can be attached only afterwards.
  int32_t enableBidiMapped;
  Pal_Properties_IntMapRow enableBidiMap[2];
};

// Has to run before the first style context is made, since contexts rely on the shared defaults.
// It reports errors, so its result must be checked before the table is used.
long Edr_Style_initialise(WenaxContext *ctx, Edr_StyleDefaults *defaults);
// Belongs at the very end: a style context that is still alive would be left with pointers to
// destroyed default records.
void Edr_Style_finalise(WenaxContext *ctx, Edr_StyleDefaults *defaults);
// Takes no context and returns nothing, so it can neither reach the engine's settings nor report a
// failure. Both are left to Edr_Style_initialise.
void Edr_Style_initDefaultProperties(Edr_StyleDefaults *defaults);
