// DrawingML drawings in the document body: the wp: envelope of a w:drawing read into the drawing
// information, the drawing group D in the run with its container C, the frame groups W1 and W2 and the
// content group G that the DrawingML importer builds into, the picture properties of C, and a diagram's
// "@SmartArt" shape.
#include "wordml/drawing.h"

#include "wordml/body.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/schema.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include "drawing/picture.h"
#include "drawingml/drml_autoshape.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_sppr.h"
#include "drawingml/drml_tables.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"

#include <cctype>
#include <initializer_list>
#include <climits>
#include <cstring>

namespace {

using namespace wordml_ml;

constexpr uint32_t WP = Ooxml_Ns_WordDrawing;
constexpr uint32_t A = Ooxml_Ns_DrawingMain;
// EMU is the length unit of DrawingML attributes, 914400 to the inch.
constexpr int32_t kEmuPerInch = 914400;
// DrawingML angles count 60000 to the degree, so a quarter turn arrives as 5400000.
constexpr int32_t kUnitsPerDegree = 60000;
// One inch in the 16.16 fixed point that emuToEdr's results are added to. On this scale 0x98000 is
// 9.5 inches, and 347340 is 5.3 inches rounded to a whole unit.
constexpr int32_t kInch = 0x10000;
// Where the bottom and right margins stand from the margin origin.
constexpr int32_t kBottomMarginOffset = 0x98000;  // 9.5 inches
constexpr int32_t kRightMarginOffset = 347340;    // 5.3 inches

const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// The quotient is taken as inches in 16.16 fixed point, the scale of kInch, so 1828800 EMU stands
// for two inches, 0x20000.
int32_t emuToEdr(int32_t emu) { return FixedMath_divRounded(emu, kEmuPerInch); }

// The code of a keyword in a list (case-insensitive), or -1.
int32_t codeOf(const char *text, std::initializer_list<const char *> names) {
  if (text == nullptr) return -1;
  // The result is the word's place in the list, and callers store it as an enumerator. The order
  // of a list is therefore part of its meaning: moving or inserting a word changes the code of
  // each word after it.
  int32_t code = 0;
  for (const char *name : names) {
    if (Ustring_strcasecmp(text, name) == 0) return code;
    code++;
  }
  return -1;
}

// The code is compared with the WpDrawing_H_ enumerators later, so this order has to stay that of
// the enumeration. "column" is second in the list and gives 1, which imageAnchorHRelToStyle tests
// as WpDrawing_H_Column.
int32_t hRelativeFromCode(const char *text) {
  return codeOf(text, {"character", "column", "insideMargin", "leftMargin", "margin", "outsideMargin", "page",
                       "rightMargin"});
}
int32_t vRelativeFromCode(const char *text) {
  return codeOf(text, {"bottomMargin", "insideMargin", "line", "margin", "outsideMargin", "page", "paragraph",
                       "topMargin"});
}
int32_t hAlignCode(const char *text) { return codeOf(text, {"center", "inside", "left", "outside", "right"}); }
int32_t vAlignCode(const char *text) { return codeOf(text, {"bottom", "center", "inside", "outside", "top"}); }
// The codes 0 to 3 also index kSides in WpDrawing_initContainer, so the two lists have to keep the
// same order.
int32_t wrapSideCode(const char *text) { return codeOf(text, {"bothSides", "largest", "left", "right"}); }

// A whole decimal number of 32 bits (an optional sign, then digits); false for anything else.
bool decimal(const char *text, int32_t *value) {
  if (text == nullptr) return false;
  const char *p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  // At least one digit must follow the sign, so an empty text, a lone "-" and a text with a
  // leading blank are refused. *value is written on success only.
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // One more than INT32_MAX is let through here because "-2147483648" needs that magnitude; the
    // check after the sign is applied refuses "2147483648". Stopping at this size also keeps the
    // 64-bit product from overflowing on a long run of digits.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (*p != 0) return false;
  v = negative ? -v : v;
  if (v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// An unsigned number with a base prefix (0x hexadecimal, 0 octal, else decimal), held to 32 bits.
uint32_t unsignedAnyBase(const char *text) {
  // Reading stops at the first character that is no digit of the base and keeps what came before.
  // "0x1F" gives 31, "010" gives 8, "08" gives 0 because 8 is no octal digit, and a text with a
  // sign gives 0.
  if (text == nullptr) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  for (;; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9')
      digit = uint32_t(*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      digit = uint32_t(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F')
      digit = uint32_t(*p - 'A' + 10);
    else
      break;
    if (digit >= base) break;
    v = v * base + digit;
    // A value that is too large is held at the maximum and does not wrap round, so a huge
    // relativeHeight still sorts as the highest.
    if (v > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(v);
}

// NULL when there is no import information or no drawing information in it; the handlers test for
// that before they store anything.
WpDrawingInfo *drawingInfoOf(Drml_Parser *frame) {
  WordmlInfo *info = infoOf(frame);
  return info != nullptr ? static_cast<WpDrawingInfo *>(info->drawingInfo) : nullptr;
}

// Puts back only the values read from the markup. The stack, parser data and auto shape context
// are left alone, so WpDrawingInfo_finalise has to free those itself.
void reset(WpDrawingInfo *info) {
  info->reserved = 0;
  info->kind = WpDrawing_None;
  info->behindDoc = 0;
  info->cx = info->cy = 0;
  info->hRelativeFrom = info->vRelativeFrom = WpDrawing_RelativeFromNotGiven;
  // A negative id means none: WpDrawing_initContainer sets an id on the drawing group only from 0
  // upwards. For the name, atom 0 means none.
  info->docPrId = -1;
  info->docPrName = 0;
  info->hOffset = info->vOffset = 0;
  info->relativeHeight = 0;
  info->hAlign = info->vAlign = WpDrawing_AlignNotGiven;
  info->wrapType = WpDrawing_WrapNone;
  info->wrapSide = WpDrawing_WrapSideNotGiven;
}

void destroyInfo(WpDrawingInfo *info) {
  if (info == nullptr) return;
  WpDrawingInfo_finalise(info);
  Pal_Mem_free(info);
}

WpDrawingInfo *newInfo() {
  // The memory has to start zeroed: WpDrawingInfo_initialise finalises the information before
  // filling it, and must then find no stack and no auto shape context to free.
  auto *info = static_cast<WpDrawingInfo *>(Pal_Mem_calloc(1, sizeof(WpDrawingInfo)));
  if (info != nullptr) reset(info);
  return info;
}

// The four drawing handles of the import, claimed.
struct DrawingHandles {
  Edr_Object *drawingGroup;
  Edr_Object *outerFrame;
  Edr_Object *innerFrame;
  Edr_Object *contentGroup;
};

DrawingHandles takeHandles(WordmlGlobalUserData *global) {
  // Moves the claims out of the import and leaves its four slots empty, so each claim has one
  // holder. releaseHandles uses this to drop them, and Document_drawing to set an outer drawing's
  // handles aside.
  DrawingHandles h{global->drawingGroup, global->outerFrame, global->innerFrame, global->contentGroup};
  global->drawingGroup = global->outerFrame = global->innerFrame = global->contentGroup = nullptr;
  return h;
}

void releaseHandles(Edr *doc, WordmlGlobalUserData *global) {
  DrawingHandles h = takeHandles(global);
  for (Edr_Object *o : {h.drawingGroup, h.outerFrame, h.innerFrame, h.contentGroup})
    if (o != nullptr) Edr_Obj_releaseHandle(doc, o);
}

// Keeps a claim of object in *slot in place of the one before.
long keep(Edr *doc, Edr_Object **slot, Edr_Object *object) {
  // The new claim is taken before the old one is dropped, so an object that is already in the slot
  // stays claimed throughout. If the claim fails, the slot keeps what it had.
  Edr_Object *claimed = nullptr;
  if (long err = Edr_Obj_claimHandle(doc, object, &claimed)) return err;
  if (*slot != nullptr) Edr_Obj_releaseHandle(doc, *slot);
  *slot = claimed;
  return 0;
}

// What w:drawing's frame keeps: the drawing open around it, whose information and handles come back at its
// end, and whether it made a drawing information of its own.
struct DrawingFrame {
  WpDrawingInfo *outer;
  DrawingHandles outerHandles;
  // Says that outer and outerHandles were filled, and so that Document_drawingEnd has to put them
  // back.
  uint32_t nested;
  // Set once Document_drawing has passed its first checks. Document_drawingEnd does nothing
  // without it, so it neither closes nor releases what was not begun.
  uint32_t started;
};

// The scratch every frame of the drawing node gets: w:drawing's keeps a DrawingFrame, wp:anchor's and
// wp:inline's a group-styles record.
constexpr int64_t kScratchSize =
    sizeof(WpDrawing_GroupStyles) > sizeof(DrawingFrame) ? sizeof(WpDrawing_GroupStyles) : sizeof(DrawingFrame);

template <class T>
T *scratchOf(Drml_Parser *frame) {
  // Only the size of the scratch is checked, not what it holds. The frames of one node have equal
  // scratch whatever their element, so a caller must know from the tag which record lies there;
  // hence the isEnvelope tests before a parent's scratch is read.
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(T))) return nullptr;
  return static_cast<T *>(Drml_Parser_userData(frame));
}

bool frameIs(Drml_Parser *frame, uint32_t ns, const char *local) {
  if (frame == nullptr) return false;
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_TagId want = ooxml != nullptr ? Wordml_tagId(ooxml->dictionaries, ns, local) : Ooxml_TagId_None;
  // A name the dictionaries do not know gives Ooxml_TagId_None. Without the first test it would
  // match a frame that has no tag id either.
  return want != Ooxml_TagId_None && Drml_Parser_tagId(frame) == want;
}

// wp:anchor and wp:inline, whose frames hold a group-styles record.
bool isEnvelope(Drml_Parser *frame) { return frameIs(frame, WP, "anchor") || frameIs(frame, WP, "inline"); }

// The SmartArt record of the part with the flag of a drawing, NULL when the drawing holds no diagram.
Ooxml_SmartArtInfo *diagramOf(Drml_Parser *frame, uint32_t index) {
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *smartArt = ooxml != nullptr ? ooxml->smartArt : nullptr;
  // A drawing that got no number carries UINT32_MAX as its index, and the range test turns it away
  // here.
  if (smartArt == nullptr || smartArt->frames == nullptr || index >= smartArt->frameCount) return nullptr;
  return smartArt->frames[index] != 0 ? smartArt : nullptr;
}

// The pointers are cleared as well, so a later call on the same record does not free the rules
// twice.
void destroyRules(Drml_ShapeRecord *record) {
  Edr_StyleRule_destroy(record->attributeRule);
  Edr_StyleRule_destroy(record->inlineRule);
  record->attributeRule = record->inlineRule = nullptr;
}

// ---- The envelope's handlers --------------------------------------------------------------------------------

void docPrStart(Drml_Parser *frame, const char **attributes) {
  // Called with 0, this only asks whether the parse has already failed; called with an error code,
  // it records that error. The start handlers open with it so that nothing more is built after a
  // failure.
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  if (info == nullptr) return;
  int32_t id = -1;
  // Without a usable id the drawing keeps none.
  if (!decimal(attr(attributes, "id"), &id)) id = -1;
  info->docPrId = id;
  const char *name = attr(attributes, "name");
  info->docPrName = 0;
  if (name == nullptr) return;
  WordmlInfo *wordml = infoOf(frame);
  uint32_t atom = 0;
  // The name is kept as an atom of the document's dictionary, not as a pointer, since the
  // attribute text belongs to the parser. Any failure to add it is recorded as lack of memory.
  if (Edr_Dict_addCharString(wordml->document, name, &atom) != 0) {
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  info->docPrName = atom;
}

// The group-styles record of wp:anchor and wp:inline, with two new empty rules around the container; the
// drawing takes the next number of the part.
void startGroupStyles(Drml_Parser *frame, WpDrawingInfo *info) {
  auto *record = scratchOf<WpDrawing_GroupStyles>(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  if (record == nullptr || global == nullptr || global->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *smartArt = ooxml != nullptr ? ooxml->smartArt : nullptr;
  // No number as long as there is no SmartArt record; diagramOf refuses this value.
  record->drawingIndex = UINT32_MAX;
  if (smartArt != nullptr) {
    // Each wp:anchor and wp:inline takes a number, whether or not it holds a diagram, because
    // diagramOf uses the number as an index into the part's flags. Skipping one would shift every
    // later drawing onto its neighbour's flag. The counter stops at UINT32_MAX instead of wrapping
    // to 0.
    record->drawingIndex = smartArt->nextFrame;
    if (smartArt->nextFrame < UINT32_MAX) smartArt->nextFrame++;
  }
  record->shape.document = global->info->document;
  record->shape.context = info != nullptr ? info->context : global->info->context;
  // At this point the drawing group handle is the container C that Document_drawing made. The
  // record only borrows it; graphicStart later points the record at G.
  record->shape.group = global->drawingGroup;
  long err = Edr_StyleRule_create(&record->shape.attributeRule);
  if (err == 0) err = Edr_StyleRule_create(&record->shape.inlineRule);
  // Records a failure of either rule; with 0 it changes nothing. A rule made before the failure
  // stays in the record and is freed by anchorOrInlineEnd.
  Drml_Parser_checkError(frame, err);
}

void anchorStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  if (info != nullptr) {
    info->kind = WpDrawing_Anchored;
    // An attribute that is absent leaves the value from reset: not behind the text, and height 0.
    if (const char *behind = attr(attributes, "behindDoc")) info->behindDoc = Schema_ParseSt_onOff(behind) ? 1 : 0;
    if (const char *height = attr(attributes, "relativeHeight")) info->relativeHeight = unsignedAnyBase(height);
  }
  startGroupStyles(frame, info);
}

void inlineStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  if (info != nullptr) info->kind = WpDrawing_Inline;
  startGroupStyles(frame, info);
}

// The end of wp:anchor and wp:inline: a diagram being built ends, and the record's rules go.
void anchorOrInlineEnd(Drml_Parser *frame) {
  // The error state is not asked here, since the rules have to be freed after a failed parse too.
  auto *record = scratchOf<WpDrawing_GroupStyles>(frame);
  if (record == nullptr) return;
  if (Ooxml_SmartArtInfo *smartArt = diagramOf(frame, record->drawingIndex)) smartArt->active = 0;
  destroyRules(&record->shape);
  // The group was only borrowed, so the pointer is cleared without releasing a handle.
  record->shape.group = nullptr;
}

void extentStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // The size has to be known before a:graphic opens: graphicStart takes the width of W2 from cx,
  // and WpDrawing_initContainer sizes C from both values.
  WpDrawingInfo *info = drawingInfoOf(frame);
  if (info == nullptr) return;
  int32_t value = 0;
  info->cx = decimal(attr(attributes, "cx"), &value) ? value : 0;
  if (decimal(attr(attributes, "cy"), &value)) info->cy = value;
  // Only inside wp:anchor or wp:inline is there a record for the extent.
  if (!isEnvelope(Drml_Parser_parent(frame))) return;
  Drml_Parser_checkError(frame, Drml_Common_inlineExtent(frame, info->cx, info->cy));
}

void positionHStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  int32_t code = hRelativeFromCode(attr(attributes, "relativeFrom"));
  // An unknown or absent word gives -1 and leaves the field as it was, which after reset is "not
  // given".
  if (info != nullptr && code >= 0) info->hRelativeFrom = code;
}

void positionVStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  int32_t code = vRelativeFromCode(attr(attributes, "relativeFrom"));
  if (info != nullptr && code >= 0) info->vRelativeFrom = code;
}

void wrapStart(Drml_Parser *frame, const char **attributes, int32_t type, bool withSide) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  if (info == nullptr) return;
  // The wrap elements share this one field, so if a drawing held two of them, the later one would
  // decide.
  info->wrapType = type;
  if (!withSide) return;
  // Only square, tight and through wrapping have sides to choose. A word that is not in the list
  // leaves the side as it was.
  int32_t side = wrapSideCode(attr(attributes, "wrapText"));
  if (side >= 0) info->wrapSide = side;
}

void wrapNoneStart(Drml_Parser *frame, const char **a) { wrapStart(frame, a, WpDrawing_WrapNone, false); }
void wrapSquareStart(Drml_Parser *frame, const char **a) { wrapStart(frame, a, WpDrawing_WrapSquare, true); }
void wrapTightStart(Drml_Parser *frame, const char **a) { wrapStart(frame, a, WpDrawing_WrapTight, true); }
void wrapThroughStart(Drml_Parser *frame, const char **a) { wrapStart(frame, a, WpDrawing_WrapThrough, true); }
void wrapTopAndBottomStart(Drml_Parser *frame, const char **a) {
  wrapStart(frame, a, WpDrawing_WrapTopAndBottom, false);
}

// ---- a:graphic --------------------------------------------------------------------------------------------

long putProperty(Edr_StyleRule *rule, const Edr_Style_Property &property) {
  return Edr_StyleRule_addProperty(rule, &property);
}

// W1 with its positioned origin, W2 with its inline rule, and G inside it.
long buildFrames(WordmlGlobalUserData *global, Edr_Object *container, int32_t width, Edr_Object **content) {
  // Builds C > W1 > W2 > G, each as the last child of the one before. The claims that outlast the
  // call are those in the import's slots; *content is a plain pointer to G that stays valid as
  // long as the contentGroup handle does.
  Edr *doc = global->document != nullptr ? global->document : global->info->document;
  Edr_Object *outer = nullptr, *inner = nullptr, *group = nullptr;
  long err = Edr_Primitive_group(doc, container, Edr_InsertPosition_LastChild, 0, &outer);
  if (err != 0) return err;
  // W1 goes into the import's slot at once, so if a later step fails, Document_drawingEnd still
  // finds it there and releases it.
  err = keep(doc, &global->outerFrame, outer);
  if (err == 0) err = Edr_Primitive_positionedOrigins(doc, outer);
  if (err == 0) err = Edr_Primitive_group(doc, outer, Edr_InsertPosition_LastChild, 0, &inner);
  if (err == 0) {
    // W2 gets a rule of three properties: block display, the drawing's width and text aligned to
    // the top. One property variable is filled again for each, as the rule is handed it three
    // times in turn.
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    if (err == 0) {
      Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
      err = putProperty(rule, p);
    }
    if (err == 0) {
      Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, width);
      err = putProperty(rule, p);
    }
    if (err == 0) {
      Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
      err = putProperty(rule, p);
    }
    if (err == 0) {
      err = Edr_Obj_setGroupInlineStyleRule(doc, inner, rule);
      // The rule counts as handed over whether or not the call succeeded. Clearing the pointer
      // keeps the destroy below from freeing a rule the group holds; after an earlier failure the
      // pointer is still set and the rule is freed there.
      rule = nullptr;
    }
    Edr_StyleRule_destroy(rule);
  }
  if (err == 0) err = keep(doc, &global->innerFrame, inner);
  if (err == 0) err = Edr_Primitive_group(doc, inner, Edr_InsertPosition_LastChild, 0, &group);
  if (err == 0) err = keep(doc, &global->contentGroup, group);
  // These are the handles from creating the groups. The import's slots hold claims of their own
  // from keep, so dropping these does not let go of the frames.
  for (Edr_Object *o : {outer, inner, group})
    if (o != nullptr) Edr_Obj_releaseHandle(doc, o);
  if (err == 0) *content = global->contentGroup;
  return err;
}

// A diagram's "@SmartArt" shape in G: the graphic's record holds it while the diagram is built, turned and
// flipped as the diagram is.
long startDiagram(Drml_Parser *frame, Ooxml_SmartArtInfo *smartArt, Drml_ShapeRecord *graphic,
                  WordmlGlobalUserData *global, Edr_Object *content) {
  // Stays set until anchorOrInlineEnd clears it, so the diagram counts as being built beyond the
  // end of a:graphic.
  smartArt->active = 1;
  Drml_gSpStartCommon(frame, nullptr, nullptr, nullptr, "@SmartArt", 1);
  // The error is already recorded on the frame, so 0 is returned; the caller's checkError then has
  // nothing to add.
  if (Drml_Parser_checkError(frame, 0)) return 0;
  // Marks this a:graphic frame as the one the diagram builds into; graphicEnd takes the mark away
  // when the same frame closes.
  smartArt->frame = frame;
  Edr *doc = graphic->document;
  // The drawing group handle moves from C to the diagram's shape, and C's claim is dropped with
  // it. The caller must not use its container pointer after this, which is why
  // WpDrawing_initContainer runs earlier.
  long err = keep(doc, &global->drawingGroup, graphic->group);
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // Rotation arrives in 60000ths of a degree: 5400000 divided by kUnitsPerDegree is 90 degrees,
    // as a fixed-point number.
    Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_Drawing_rotation,
                                FixedMath_divRounded(smartArt->rotation, kUnitsPerDegree));
    err = putProperty(graphic->inlineRule, p);
    // A flip of 0 means the diagram is not mirrored, and no property is written for it.
    if (err == 0 && smartArt->flip != 0) {
      Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Drawing_flip, smartArt->flip);
      err = putProperty(graphic->inlineRule, p);
    }
  }
  // Setting gives the rules to the shape and empties the record's pointers; reading them back at
  // once gives the record rules to go on adding to. The 1 asks for the inline rule as well as the
  // attribute rule.
  if (err == 0) err = setGroupStyles(graphic);
  if (err == 0) err = getGroupStyles(graphic, 1);
  // What the diagram builds goes into G; the shape is kept by the drawing group handle.
  if (graphic->group != nullptr) Edr_Obj_releaseHandle(doc, graphic->group);
  // Cleared so that keep sees an empty slot and does not release the shape's handle a second time.
  // The claim keep then takes on G is the one graphicEnd releases for an owned record.
  graphic->group = nullptr;
  if (err == 0) err = keep(doc, &graphic->group, content);
  return err;
}

void graphicStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WordmlGlobalUserData *global = globalOf(frame);
  WpDrawingInfo *info = drawingInfoOf(frame);
  // A graphic outside wp:anchor and wp:inline has no container to build into: what it holds is skipped.
  if (!isEnvelope(Drml_Parser_parent(frame))) {
    Drml_Parser_setFallback(frame);
    return;
  }
  // Reading the parent's scratch as a group-styles record is right only because isEnvelope has
  // just confirmed which element the parent is.
  auto *envelope = scratchOf<WpDrawing_GroupStyles>(Drml_Parser_parent(frame));
  auto *graphic = scratchOf<Drml_ShapeRecord>(frame);
  if (global == nullptr || global->info == nullptr || info == nullptr || graphic == nullptr || envelope == nullptr ||
      envelope->shape.group == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  Edr *doc = global->info->document;
  // C is remembered first, because the envelope's group is changed to G below while
  // WpDrawing_initContainer still needs C.
  Edr_Object *container = envelope->shape.group;
  Edr_Object *content = nullptr;
  long err = buildFrames(global, container, emuToEdr(info->cx), &content);
  if (err == 0) {
    // From here the envelope's record stands for G, so the rules gathered on wp:anchor or
    // wp:inline so far are set on G and not on C.
    envelope->shape.group = content;
    err = setGroupStyles(&envelope->shape);
  }
  // D is the object of the innermost open drawing block. It takes the id and name, while C takes
  // size, position and wrapping. This step waits for a:graphic because the extent, position, wrap
  // and docPr elements come before it in the envelope and have been read by now.
  Block *drawing = Document_innermostBlock(Document_context(frame), Block_Drawing);
  if (err == 0 && drawing != nullptr)
    err = WpDrawing_initContainer(info, doc, drawing->object, container, global->info);
  // Setting may have taken the attribute rule out of the record, so it is fetched again for what
  // follows. With 0 the inline rule is not fetched.
  if (err == 0) err = getGroupStyles(&envelope->shape, 0);
  if (Drml_Parser_checkError(frame, err)) return;

  *graphic = Drml_ShapeRecord{};
  // The record starts out empty and not owned, with -1 for no shape id. For a diagram,
  // startDiagram then goes on to fill it.
  graphic->document = doc;
  graphic->context = global->info->context;
  graphic->shapeId = -1;
  if (Ooxml_SmartArtInfo *smartArt = diagramOf(frame, envelope->drawingIndex)) {
    Drml_Parser_checkError(frame, startDiagram(frame, smartArt, graphic, global, content));
    return;
  }
  // The content builds into G; the handle stays with the import's content-group handle.
  graphic->group = content;
}

void graphicEnd(Drml_Parser *frame) {
  auto *graphic = scratchOf<Drml_ShapeRecord>(frame);
  if (graphic == nullptr) return;
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *smartArt = ooxml != nullptr ? ooxml->smartArt : nullptr;
  // The mark is removed only if it names this frame, so the end of another graphic does not
  // disturb the diagram that holds it.
  if (smartArt != nullptr && smartArt->frame == frame) smartArt->frame = nullptr;
  // A diagram's record holds its group and names; an ordinary graphic's only points at G.
  if (graphic->owned != 0) {
    // Balances the claim startDiagram took on G. An ordinary graphic took none, and releasing
    // there would drop the claim that belongs to the import's contentGroup slot.
    if (graphic->group != nullptr) Edr_Obj_releaseHandle(graphic->document, graphic->group);
    Pal_Mem_free(graphic->placeholderIndex);
    Pal_Mem_free(graphic->placeholderType);
    graphic->placeholderIndex = graphic->placeholderType = nullptr;
    graphic->owned = 0;
  }
  graphic->group = nullptr;
  destroyRules(graphic);
}

// The text of wp:align and wp:posOffset as it arrives, in pieces when the parser splits it.
struct TextPiece {
  // Room for 14 characters and the closing zero. That covers the longest alignment words,
  // "outside" with 7, and the longest 32-bit number, "-2147483648" with 11.
  char text[15];
  // How much has been gathered over the calls so far. Nothing here sets it to 0, so it relies on
  // the frame's scratch starting out zeroed.
  uint8_t length;
};
static_assert(sizeof(TextPiece) == 16);

// The text so far, with surrounding blanks dropped; false when it is longer than a keyword or number.
bool gather(Drml_Parser *frame, const char *text, int32_t length, const char **gathered) {
  auto *piece = scratchOf<TextPiece>(frame);
  if (piece == nullptr || text == nullptr || length <= 0) return false;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Blanks are dropped wherever they stand, inside the text too, so "12 34" is gathered as
    // "1234".
    if (std::isspace(c)) continue;
    // At 14 characters the buffer is full, since the closing zero needs the last byte.
    if (piece->length + 1u >= sizeof piece->text) return false;
    piece->text[piece->length++] = static_cast<char>(c);
  }
  piece->text[piece->length] = 0;
  *gathered = piece->text;
  // False for a text of blanks alone, so callers do not try to read an empty word.
  return piece->length > 0;
}

bool underPositionH(Drml_Parser *frame) { return frameIs(Drml_Parser_parent(frame), WP, "positionH"); }
bool underPositionV(Drml_Parser *frame) { return frameIs(Drml_Parser_parent(frame), WP, "positionV"); }

// ---- The node rows ----------------------------------------------------------------------------------------

long charDataNode(Drml_Parser_TableNode *nodes, int32_t slot, Drml_Parser_TableRow **rowCursor,
                  Drml_Parser_CharDataFn charData) {
  if (nodes == nullptr || rowCursor == nullptr) return Wordml_Err_BadArgument;
  Drml_Parser_TableNode &node = nodes[slot];
  // The scratch has to be at least this large, or scratchOf returns NULL and gather ignores the
  // text.
  node.userDataSize = sizeof(TextPiece);
  node.charData = charData;
  node.rowCount = 0;
  // The node has no rows, so the cursor is not moved on, and the next node's rows may begin at the
  // same place.
  node.rows = *rowCursor;
  return 0;
}

// A node without rows: what it would dispatch is skipped.
Drml_Parser_TableNode g_skipped{};

// ---- The driver's hooks -----------------------------------------------------------------------------------

void destroyDrawingInfo(WordmlInfo *info) {
  // The drawing information outlives the single drawing: Document_drawingEnd only finalises the
  // outermost one and leaves it for the next drawing. This hook is where its memory goes.
  if (info == nullptr) return;
  destroyInfo(static_cast<WpDrawingInfo *>(info->drawingInfo));
  info->drawingInfo = nullptr;
}

long smartArtPrescan(WordmlGlobalUserData *global, const char16_t *partName) {
  if (global == nullptr) return Wordml_Err_Missing;
  return Wordml_scanDocumentForSmartArt(global->ooxmlContext, partName);
}

}  // namespace

// ---- The drawing information ------------------------------------------------------------------------------

long WpDrawingInfo_initialise(WpDrawingInfo *info, WenaxContext *engineContext, Ooxml_Context *ooxmlContext,
                              char *const *prefixes, Edr_StyleSheet *styleSheet, Edr_Object *drawingGroup) {
  if (info == nullptr || ooxmlContext == nullptr) return Wordml_Err_Missing;
  // The same information serves one drawing after another, so whatever an earlier one left is
  // freed first. The memory must therefore be either zeroed or already initialised.
  WpDrawingInfo_finalise(info);
  info->context = engineContext;
  info->ooxmlContext = ooxmlContext;
  info->styleSheet = styleSheet;
  info->stack = Stack_create();
  // An error leaves the information partly filled. The caller has to finalise it, as
  // Document_drawing does on any error.
  if (info->stack == nullptr) return Wordml_Err_NoMemory;
  if (!XmlParser_createParserData(&info->parserData, ooxmlContext->dictionaries)) return Wordml_Err_NoMemory;
  // The prefixes are copied, so the parser data does not depend on the caller's table. A NULL
  // table or a NULL entry simply gives no prefix.
  for (uint32_t i = 0; prefixes != nullptr && i < Ooxml_NamespaceCount; ++i) {
    if (prefixes[i] == nullptr) continue;
    info->parserData.prefixTable[i] = Ustring_strdup(prefixes[i]);
    if (info->parserData.prefixTable[i] == nullptr) return Wordml_Err_NoMemory;
  }
  // Comes last because the context is given the address of the parser data, which must be filled
  // by then. That address lies inside *info, so the information must not be moved while the
  // context lives.
  if (!Drawingml_AutoShape_createContext(&info->autoShape, ooxmlContext, &info->parserData, styleSheet, drawingGroup,
                                         nullptr))
    return WpDrawing_Err_AutoShape;
  return 0;
}

void WpDrawingInfo_finalise(WpDrawingInfo *info) {
  if (info == nullptr) return;
  // Empties the information but does not free it; destroyInfo does both. The engine context, OOXML
  // context and style sheet are only borrowed and are not touched.
  reset(info);
  if (info->stack != nullptr) {
    while (void *entry = Stack_pop(info->stack)) Pal_Mem_free(entry);
    Stack_destroy(info->stack);
    // Clearing the pointer lets this run again on the same information, which happens at the end
    // of a nested drawing.
    info->stack = nullptr;
  }
  XmlParser_destroyXMLParserData(&info->parserData);
  Drawingml_AutoShape_destroyContext(info->autoShape);
  info->autoShape = nullptr;
}

uint16_t imageAnchorHRelToStyle(int32_t code) {
  // The "not given" code is let through and ends as Margin, so it has to stay the highest code in
  // use. Anything beyond it gives 0.
  if (code < 0 || code > WpDrawing_RelativeFromNotGiven) return 0;
  if (code == WpDrawing_H_Column) return Edr_Style_PropertyValue_Column;
  if (code == WpDrawing_H_Page) return Edr_Style_PropertyValue_Page;
  // The margin strips, such as leftMargin and rightMargin, also end here, since they are expressed
  // as a shift from the margin origin that WpDrawing_initContainer adds to the offset.
  return Edr_Style_PropertyValue_Margin;
}

uint16_t imageAnchorVRelToStyle(int32_t code) {
  if (code < 0 || code > WpDrawing_RelativeFromNotGiven) return 0;
  if (code == WpDrawing_V_Page) return Edr_Style_PropertyValue_Page;
  if (code == WpDrawing_V_Paragraph) return Edr_Style_PropertyValue_Paragraph;
  // "line", "topMargin" and "bottomMargin" are among the codes that end here; for the last two the
  // offset is shifted by WpDrawing_initContainer.
  return Edr_Style_PropertyValue_Margin;
}

long setGroupStyles(Drml_ShapeRecord *record) {
  if (record == nullptr || record->document == nullptr || record->group == nullptr) return Wordml_Err_Missing;
  long err = 0;
  // An empty rule is not set and stays with the record for later use. A rule that is set belongs
  // to the group from then on, whatever the call returned, so the pointer is cleared and
  // destroyRules will not free it.
  if (record->inlineRule != nullptr && !Edr_StyleRule_isEmpty(record->inlineRule)) {
    err = Edr_Obj_setGroupInlineStyleRule(record->document, record->group, record->inlineRule);
    record->inlineRule = nullptr;
  }
  if (record->attributeRule != nullptr && !Edr_StyleRule_isEmpty(record->attributeRule)) {
    // The attribute rule is set even if the inline rule failed, and the first error is the one
    // returned.
    long set = Edr_Obj_setGroupAttrStyleRule(record->document, record->group, record->attributeRule);
    record->attributeRule = nullptr;
    if (err == 0) err = set;
  }
  return err;
}

long getGroupStyles(Drml_ShapeRecord *record, int withInline) {
  if (record == nullptr || record->document == nullptr || record->group == nullptr) return Wordml_Err_Missing;
  // Both rules are fetched into local variables first, so a failure leaves the record exactly as
  // it was.
  Edr_StyleRule *attribute = nullptr, *inlineRule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(record->document, record->group, &attribute);
  // A group without a rule gives a new empty one, so after success the record has a rule to add
  // to.
  if (err == 0 && attribute == nullptr) err = Edr_StyleRule_create(&attribute);
  if (err == 0 && withInline) {
    err = Edr_Obj_getGroupInlineStyleRule(record->document, record->group, &inlineRule);
    if (err == 0 && inlineRule == nullptr) err = Edr_StyleRule_create(&inlineRule);
  }
  if (err != 0) {
    Edr_StyleRule_destroy(attribute);
    Edr_StyleRule_destroy(inlineRule);
    return err;
  }
  // The record owns its rules: the old one is freed as the new one takes its place, and
  // destroyRules frees the last.
  Edr_StyleRule_destroy(record->attributeRule);
  record->attributeRule = attribute;
  if (withInline) {
    Edr_StyleRule_destroy(record->inlineRule);
    record->inlineRule = inlineRule;
  }
  return 0;
}

long WpDrawing_initContainer(WpDrawingInfo *info, Edr *document, Edr_Object *drawingGroup, Edr_Object *container,
                             WordmlInfo *wordmlInfo) {
  if (info == nullptr || document == nullptr || drawingGroup == nullptr || container == nullptr ||
      wordmlInfo == nullptr)
    return Wordml_Err_Missing;
  // Neither wp:anchor nor wp:inline was read, so there is no placement to apply, and that is not
  // an error.
  if (info->kind == WpDrawing_None) return 0;
  long err = 0;
  if (info->docPrId >= 0) err = Edr_Obj_setUniqueId(document, drawingGroup, info->docPrId);
  if (err == 0 && info->docPrName != 0) err = Edr_Obj_setGroupNameRef(document, drawingGroup, info->docPrName);
  const int32_t width = emuToEdr(info->cx), height = emuToEdr(info->cy);
  if (err == 0) err = Edr_Obj_setPictureSize(document, container, width, height, 0);
  // Returning here is possible without cleaning up because the rule is not made until after this
  // point.
  if (err != 0) return err;

  Edr_StyleRule *rule = nullptr;
  if (long made = Edr_StyleRule_create(&rule)) return made;
  const auto *theme = static_cast<const Drml_Theme_Parser *>(wordmlInfo->drmlThemeState);
  if (theme != nullptr && theme->palette != nullptr) {
    Edr_Style_Property palette;
    Edr_Style_initialiseProperty(&palette);
    Edr_Style_setPropertyPalette(&palette, theme->palette);
    // The rule keeps a copy; the theme keeps its own.
    err = Edr_StyleRule_addProperty(rule, &palette);
  }

  // These values are what an inline drawing gets: it flows with the text, has no wrap side and no
  // stacking order.
  uint16_t wrap = Edr_Style_PropertyValue_Inline, side = 0;
  int32_t stacking = 0;
  if (err == 0 && info->kind == WpDrawing_Anchored) {
    // The position origin passed on below is the margin for the margin strips, so their offsets
    // are shifted to match. With bottomMargin, an offset of 457200 EMU is 0x8000, and adding
    // 0x98000 gives 0xA0000, 10 inches below the origin. With topMargin the same offset becomes
    // 0x8000 - 0x10000, half an inch above it. The shifts are fixed and do not follow the
    // section's page setup.
    int32_t vertical = emuToEdr(info->vOffset), horizontal = emuToEdr(info->hOffset);
    if (info->vRelativeFrom == WpDrawing_V_BottomMargin) vertical += kBottomMarginOffset;
    if (info->vRelativeFrom == WpDrawing_V_TopMargin) vertical -= kInch;
    if (info->hRelativeFrom == WpDrawing_H_RightMargin) horizontal += kRightMarginOffset;
    if (info->hRelativeFrom == WpDrawing_H_LeftMargin) horizontal -= kInch;
    // Left and top are also what "inside" and an alignment that was not given come to. "outside"
    // counts as right or bottom, whichever page the drawing falls on.
    uint16_t hAlign = Edr_Style_PropertyValue_Left, vAlign = Edr_Style_PropertyValue_Top;
    if (info->hAlign == WpDrawing_HA_Center) hAlign = Edr_Style_PropertyValue_Center;
    if (info->hAlign == WpDrawing_HA_Outside || info->hAlign == WpDrawing_HA_Right) hAlign = Edr_Style_PropertyValue_Right;
    if (info->vAlign == WpDrawing_VA_Bottom || info->vAlign == WpDrawing_VA_Outside) vAlign = Edr_Style_PropertyValue_Bottom;
    if (info->vAlign == WpDrawing_VA_Center) vAlign = Edr_Style_PropertyValue_Center;
    err = Edr_Obj_setPicturePosition(document, container, imageAnchorVRelToStyle(info->vRelativeFrom),
                                     imageAnchorHRelToStyle(info->hRelativeFrom), vAlign, hAlign, vertical, horizontal);
    // Relies on square, tight and through being neighbours in the enumeration, with square first
    // and through last.
    if (info->wrapType >= WpDrawing_WrapSquare && info->wrapType <= WpDrawing_WrapThrough) {
      static constexpr uint16_t kSides[] = {Edr_Style_PropertyValue_BothSides, Edr_Style_PropertyValue_LargestSide,
                                            Edr_Style_PropertyValue_LeftSide, Edr_Style_PropertyValue_RightSide};
      // A side outside the table leaves 0. Within it the code is the index: "largest" is 1 and
      // picks LargestSide.
      if (info->wrapSide >= 0 && info->wrapSide < 4) side = kSides[info->wrapSide];
    }
    // relativeHeight is unsigned, but the stacking order is signed. A height of 4000000000 is held
    // at 2147483647, where a plain cast would turn it negative and put the drawing below the
    // others.
    stacking = info->relativeHeight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info->relativeHeight);
    switch (info->wrapType) {
      case WpDrawing_WrapSquare: wrap = Edr_Style_PropertyValue_Square; break;
      case WpDrawing_WrapTight: wrap = Edr_Style_PropertyValue_Tight; break;
      case WpDrawing_WrapThrough: wrap = Edr_Style_PropertyValue_Through; break;
      case WpDrawing_WrapTopAndBottom: wrap = Edr_Style_PropertyValue_TopAndBottom; break;
      default:
        // Without wrapping, behindDoc decides whether the drawing lies under or over the text.
        // Under the text its relativeHeight is dropped and the stacking order is 0.
        wrap = info->behindDoc ? Edr_Style_PropertyValue_Behind : Edr_Style_PropertyValue_Front;
        if (info->behindDoc) stacking = 0;
        break;
    }
  }
  if (err == 0) err = Edr_Obj_setPictureTextWrap(document, container, wrap, side, stacking);
  uint32_t atom = 0;
  // The rule is passed by address so that the style sheet can take it over. The destroy that
  // follows frees whatever is still in the pointer, also when an earlier error skipped this call.
  if (err == 0) err = Wordml_Stsh_addRuleUnique(wordmlInfo->stsh, &rule, &atom);
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, container, atom);
  // Counts C's use of the shared rule, and only once the style is really set on C. The result is
  // ignored on purpose.
  if (err == 0) (void)Wordml_Stsh_incRefCount(wordmlInfo->stsh, atom);
  if (err == 0 && info->autoShape != nullptr) {
    err = Drawingml_AutoShape_setEdrGroup(info->autoShape, container);
    // The auto shape context works in C's own space, so the box starts at 0, 0 and is as large as
    // the drawing.
    BoundingBox box{0, 0, width, height};
    if (err == 0) err = Drawingml_AutoShape_setBoundingBox(info->autoShape, &box);
  }
  return err;
}

// ---- w:drawing --------------------------------------------------------------------------------------------

void Document_drawing(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  auto *saved = scratchOf<DrawingFrame>(frame);
  if (ctx == nullptr || ctx->info == nullptr || global == nullptr || saved == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  WordmlInfo *info = ctx->info;
  Edr *doc = info->document;
  // A drawing inside another (a picture in a shape's text box) reads into its own information and handles;
  // the outer one's come back at its end.
  if (Document_innermostBlock(ctx, Block_Drawing) != nullptr) {
    // The test for an open drawing has to run before Document_createBlockAndObj pushes this
    // drawing's own block; after that, every drawing would look nested.
    saved->outer = static_cast<WpDrawingInfo *>(info->drawingInfo);
    saved->outerHandles = takeHandles(global);
    saved->nested = 1;
    // Emptied so that a new information is made below. Otherwise WpDrawingInfo_initialise would
    // finalise the outer drawing's information while it is still in use.
    info->drawingInfo = nullptr;
  }
  // Set before anything below can fail, so that Document_drawingEnd gives an outer drawing its
  // information and handles back in that case too.
  saved->started = 1;
  long err = Document_createBlockAndObj(ctx, Block_Drawing, global->drawingAtom);
  // The information of an earlier drawing is used again if there is one; memory is taken only for
  // the first drawing and for nested ones.
  if (err == 0 && info->drawingInfo == nullptr) {
    info->drawingInfo = newInfo();
    if (info->drawingInfo == nullptr) err = Wordml_Err_NoMemory;
  }
  auto *drawingInfo = static_cast<WpDrawingInfo *>(info->drawingInfo);
  Block *block = Document_innermostBlock(ctx, Block_Drawing);
  if (err == 0 && block != nullptr)
    err = WpDrawingInfo_initialise(drawingInfo, info->context, info->ooxmlContext, global->prefixes,
                                   info->stsh != nullptr ? info->stsh->sheet : nullptr, block->object);
  Edr_Object *container = nullptr;
  // C goes into D. The handle kept in drawingGroup is how startGroupStyles finds C when wp:anchor
  // or wp:inline opens, and the local one is released once that claim is made.
  if (err == 0 && block != nullptr) err = Edr_Primitive_group(doc, block->object, Edr_InsertPosition_LastChild, 0, &container);
  if (err == 0) err = keep(doc, &global->drawingGroup, container);
  if (container != nullptr) Edr_Obj_releaseHandle(doc, container);
  if (err == 0 && hooks().startOpaqueXmlTree != nullptr)
    err = hooks().startOpaqueXmlTree(ctx, nullptr, frame, attributes, 1);
  // Only the information is emptied on failure. The handles stay in the import until
  // Document_drawingEnd, which releases them whether or not there was an error.
  if (err != 0) WpDrawingInfo_finalise(drawingInfo);
  Drml_Parser_checkError(frame, err);
}

void Document_drawingEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  auto *saved = scratchOf<DrawingFrame>(frame);
  if (ctx == nullptr || ctx->info == nullptr || global == nullptr || saved == nullptr || !saved->started) return;
  WordmlInfo *info = ctx->info;
  Edr *doc = info->document;
  long err = 0;
  // After a failed parse the block is not closed here, but the releases further down still run.
  if (!Drml_Parser_checkError(frame, 0)) {
    if (hooks().endOpaqueXmlTree != nullptr) err = hooks().endOpaqueXmlTree(ctx, frame);
    auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    // The block on top must be this drawing's own, or closing it would end some other element's
    // block. It is closed even if the hook before it failed, and of the two errors the hook's is
    // reported.
    long placed = top != nullptr && top->kind == Block_Drawing ? blockEnd(ctx, Block_Drawing) : Wordml_Err_Misplaced;
    if (err == 0) err = placed;
  }
  // The information and handles are released whatever the drawing gave, and an outer drawing's come back.
  WpDrawingInfo_finalise(static_cast<WpDrawingInfo *>(info->drawingInfo));
  // This drawing's handles have to go before the outer ones are written back to the same slots;
  // the other way round, the outer drawing would lose its claims.
  releaseHandles(doc, global);
  if (saved->nested) {
    // Only a nested drawing's information is freed here. The outermost one stays in WordmlInfo for
    // the next drawing.
    destroyInfo(static_cast<WpDrawingInfo *>(info->drawingInfo));
    info->drawingInfo = saved->outer;
    global->drawingGroup = saved->outerHandles.drawingGroup;
    global->outerFrame = saved->outerHandles.outerFrame;
    global->innerFrame = saved->outerHandles.innerFrame;
    global->contentGroup = saved->outerHandles.contentGroup;
    saved->nested = 0;
    saved->outer = nullptr;
  }
  // With the flags cleared, a second call for the same frame does nothing.
  saved->started = 0;
  Drml_Parser_checkError(frame, err);
}

void Document_CharData_align(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  const char *word = nullptr;
  if (info == nullptr || !gather(frame, text, length, &word)) return;
  // The same element serves both axes, so the parent decides which word list is used and which
  // field is set. If the text comes in pieces, "cen" matches no word and changes nothing, and
  // "center" matches once the rest has arrived.
  if (underPositionH(frame)) {
    int32_t code = hAlignCode(word);
    if (code >= 0) info->hAlign = code;
  } else if (underPositionV(frame)) {
    int32_t code = vAlignCode(word);
    if (code >= 0) info->vAlign = code;
  }
}

void Document_CharData_posOffset(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WpDrawingInfo *info = drawingInfoOf(frame);
  const char *number = nullptr;
  int32_t value = 0;
  // The number is read again with each piece, and the longer reading replaces the shorter: "914"
  // followed by "400" stores 914 first and then 914400. A lone "-" is no number yet and stores
  // nothing.
  if (info == nullptr || !gather(frame, text, length, &number) || !decimal(number, &value)) return;
  if (underPositionH(frame))
    info->hOffset = value;
  else if (underPositionV(frame))
    info->vOffset = value;
}

long Wpml_Parser_Tables_drawing_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                       WordmlGlobalUserData *global) {
  if (nodes == nullptr || global == nullptr) return Wordml_Err_BadArgument;
  // The tables passed in come first, and those of the import stand in when none are given.
  auto *tables = static_cast<Drml_Parser_Tables *>(drmlTables != nullptr ? drmlTables : global->drmlTables);
  // Without the DrawingML block the graphic's content is skipped.
  Drml_Parser_TableNode *graphic = tables != nullptr ? &tables->gSp : &g_skipped;
  // One flat list for all levels of the drawing: wp:posOffset and wp:align have rows beside
  // wp:positionH although they occur inside it. That is why the handlers look at the parent frame
  // to learn where they are.
  const Row rows[] = {
      {WP, "docPr", docPrStart, nullptr, nullptr},
      {WP, "anchor", anchorStart, anchorOrInlineEnd, nullptr},
      {WP, "inline", inlineStart, anchorOrInlineEnd, nullptr},
      {WP, "extent", extentStart, nullptr, nullptr},
      {WP, "positionH", positionHStart, nullptr, nullptr},
      {WP, "positionV", positionVStart, nullptr, nullptr},
      {WP, "wrapNone", wrapNoneStart, nullptr, nullptr},
      {WP, "wrapSquare", wrapSquareStart, nullptr, nullptr},
      {WP, "wrapTight", wrapTightStart, nullptr, nullptr},
      {WP, "wrapThrough", wrapThroughStart, nullptr, nullptr},
      {WP, "wrapTopAndBottom", wrapTopAndBottomStart, nullptr, nullptr},
      {A, "graphic", graphicStart, graphicEnd, graphic},
      {WP, "posOffset", nullptr, nullptr, &nodes[Wordml_Slot_PosOffset]},
      {WP, "align", nullptr, nullptr, &nodes[Wordml_Slot_Align]},
  };
  // The count is also what Wordml_Drawing_fillHooks announces for this table, so a new row needs
  // the constant in the header raised as well.
  static_assert(sizeof(rows) / sizeof(rows[0]) == Wpml_DrawingRowCount);
  // Each frame of this node gets the larger of the two sizes, since it has to satisfy both the
  // document's own use of the scratch and the records kept here.
  int64_t size = hooks().documentScratchSize;
  return fillNode(global, &nodes[Wordml_Slot_Drawing], rowCursor, rows, Wpml_DrawingRowCount,
                  size > kScratchSize ? size : kScratchSize);
}

long Wpml_Parser_Tables_align_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *) {
  return charDataNode(nodes, Wordml_Slot_Align, rowCursor, Document_CharData_align);
}

long Wpml_Parser_Tables_posOffset_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                         WordmlGlobalUserData *) {
  return charDataNode(nodes, Wordml_Slot_PosOffset, rowCursor, Document_CharData_posOffset);
}

void Wordml_Drawing_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  // The number beside each creator is how many rows it fills; the two text nodes fill none.
  hooks->tables[Wordml_Slot_Drawing] = Wordml_TableCreator{Wpml_DrawingRowCount, Wpml_Parser_Tables_drawing_create};
  hooks->tables[Wordml_Slot_Align] = Wordml_TableCreator{0, Wpml_Parser_Tables_align_create};
  hooks->tables[Wordml_Slot_PosOffset] = Wordml_TableCreator{0, Wpml_Parser_Tables_posOffset_create};
  hooks->modelDestroy = destroyDrawingInfo;
  hooks->smartArtPrescan = smartArtPrescan;
}
