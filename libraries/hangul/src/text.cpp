// HWP paragraph text: the text split into spans by control blocks, character-shape runs and highlights, and
// the spans converted in order into span groups or handed to the readers of their controls.
#include "hangul/text.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/traverse.h"
#include "hangul/builder.h"
#include "hangul/drawing.h"
#include "hangul/import.h"
#include "hangul/pagecontrols.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "hangul_internal.h"
#include "pal/mem.h"

namespace {

// Two little-endian 32-bit words: the first text unit of the run and its character shape.
constexpr uint32_t kRunBytes = 8;
// Three little-endian 32-bit words: start, end (not included) and a value with the kind of tag in
// its top byte.
constexpr uint32_t kRangeTagBytes = 12;
// Stands in for the start of the next run behind the last one, so that the last run reaches to the
// end of the text.
constexpr uint32_t kNoNextRun = 0xFFFFFFFFu;
constexpr char16_t kParagraphEnd = 0x000D;
constexpr char16_t kLineFeed = 0x000A;
constexpr char16_t kSpace = 0x0020;
constexpr char16_t kNoBreakSpace = 0x00A0;
// Takes the place of the second half of a replaced pair, so the text keeps its length and the span
// offsets stay valid.
constexpr char16_t kJoiner = 0x200D;
constexpr char16_t kUnknownSupplementary = 0x002A;
// The text-output kinds of plain text and of a tab.
constexpr int32_t kTextOutputText = 0;
constexpr int32_t kTextOutputTab = 4;
constexpr char16_t kWingdings[] = u"Wingdings";

// Tables, drawing objects and equations have their readers here; the page controls install theirs.
Hangul_ControlReaders gReaders = [] {
  // Kinds without an entry stay null, and convertControl passes over their spans.
  Hangul_ControlReaders r{};
  r.readers[Hangul_SpanKind_Table] = Hangul_Table_parse;
  r.readers[Hangul_SpanKind_Drawing] = Hangul_Image_parse;
  r.readers[Hangul_SpanKind_Equation] = Hangul_Equation_parse;
  Hangul_PageControls_install(&r);
  return r;
}();

// The supplementary characters of the format's private planes that have a plain counterpart.
struct Substitute {
  // Both ends are included, and base is the counterpart of first; the rest of the range follows in
  // step.
  uint32_t first, last;
  char16_t base;
};
constexpr Substitute kSubstitutes[] = {
    {0xF02B1, 0xF02B9, 0x2460}, {0xF02EF, 0xF02EF, 0x00B7}, {0xF02FC, 0xF02FC, 0x25B6},
    {0xF03C5, 0xF03C5, 0x274F}, {0xF03DA, 0xF03DA, 0x25A2}, {0xF0852, 0xF0852, 0x201C},
    {0xF0853, 0xF0853, 0x201D}, {0xF0854, 0xF0854, 0x300E}, {0xF0855, 0xF0855, 0x300F},
};

char16_t substituteFor(uint32_t cp) {
  // 0xF02B3 lies two past the first entry's start and becomes 0x2460 + 2 = 0x2462. A character in
  // none of the ranges becomes an asterisk.
  for (const Substitute &s : kSubstitutes)
    if (cp >= s.first && cp <= s.last) return static_cast<char16_t>(s.base + (cp - s.first));
  return kUnknownSupplementary;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

Hangul_Span *newSpan(uint32_t start, uint32_t length, uint32_t controlIndex) {
  // Zeroed memory means character shape 0, no highlight and no links until a later step sets them.
  // Hangul_Span_finalise frees the span once it is in a list.
  auto *s = static_cast<Hangul_Span *>(Pal_Mem_calloc(1, sizeof(Hangul_Span)));
  if (s == nullptr) return nullptr;
  s->start = start;
  s->length = length;
  s->controlIndex = controlIndex;
  return s;
}

// Cuts the span at unit at (inside it); the second piece follows it and keeps everything but the extent.
long splitSpan(Hangul_Span *span, uint32_t at) {
  // The tail's length is taken from the span before that is shortened below. A span at 10 of
  // length 20 cut at 15 becomes 10 with length 5 and 15 with length 15.
  Hangul_Span *tail = newSpan(at, span->start + span->length - at, span->controlIndex);
  if (tail == nullptr) return Hangul_Err_NoMemory;
  tail->charShape = span->charShape;
  tail->wingdings = span->wingdings;
  std::memcpy(tail->highlight, span->highlight, sizeof tail->highlight);
  tail->highlighted = span->highlighted;
  span->length = at - span->start;
  // Inserting before the successor puts the tail right behind the span. A successor exists because
  // the callers never cut the end marker.
  return Hangul_Span_insert(span->next, tail);
}

// The list ends in an empty span that stands for no text. The list pointer refers to it, and new
// spans go in front of it, so every real span has a successor.
bool isEndMarker(const Hangul_Span *s) { return s->next == nullptr; }

// A record of the paragraph by its offset, which must carry the tag at the level.
long recordOf(const Hangul_SectionContent *c, uint32_t offset, uint16_t tag, uint16_t level, Hangul_BlockInfo *info) {
  long err = hangulContentRecord(c, offset, info);
  if (err != 0) return err;
  // The right tag at another level is refused too, since it would belong to a different paragraph
  // depth.
  return info->tag == tag && info->level == level ? 0 : Hangul_Err_Malformed;
}

// Adds one property to the group as a style object.
long styleGroup(Edr *document, Edr_Object *group, Edr_Style_Property *p) {
  long err = Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, p);
  // The property is destroyed whether or not it could be added, so callers must set it up again
  // before using it once more.
  Edr_Style_destroyProperty(p);
  return err;
}

uint16_t styleValue(Edr *document, Edr_Object *object, int32_t id) {
  // Reads as 0 when the lookup fails and sets nothing; callers compare the result with a keyword
  // and need no error path.
  uint16_t value = 0;
  (void)Edr_Obj_getStyleValue(document, object, id, &value);
  return value;
}

// Declared ahead because this function and childrenHoldText call each other while going down the
// tree.
long holdsText(Edr *document, Edr_Object *group, int *found);

// Whether one of the children of group holds a text span or an inline object.
long childrenHoldText(Edr *document, Edr_Object *group, int *found) {
  // Stops at the first hit. The next sibling is fetched while the current child's handle is still
  // held, and that handle is released straight after.
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(document, group, &child);
  while (err == 0 && child != nullptr && *found == 0) {
    err = holdsText(document, child, found);
    Edr_Object *next = nullptr;
    if (err == 0 && *found == 0) err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  // Catches a handle that came back together with an error.
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return err;
}

// Whether the subtree of group (group included) holds a text span or an inline object; the insides of
// block groups are not searched.
long holdsText(Edr *document, Edr_Object *group, int *found) {
  // An object that is not a group never counts by itself.
  if (!Edr_Obj_isGroup(document, group)) return 0;
  uint32_t type = 0;
  // Text spans are known by the group type that addText sets, inline objects by the wrapping
  // value, such as the one on an inline table's wrapper.
  if ((Edr_Obj_getGroupType(document, group, &type) == 0 && type == Hangul_Group_TextGroup) ||
      styleValue(document, group, Edr_Style_PropertyType_WenaxTextWrapping) == Edr_Style_PropertyValue_Inline) {
    *found = 1;
    return 0;
  }
  // The wrapper of a table in a paragraph with a hanging indent is such a block, so that table
  // does not count as text of the paragraph.
  if (styleValue(document, group, Edr_Style_PropertyType_Display) == Edr_Style_PropertyValue_Block) return 0;
  return childrenHoldText(document, group, found);
}

long paragraphHoldsText(Hangul_ParagraphRequest *r, Edr *document) {
  // A positive answer is kept in the request and saves further searches. A negative one is not,
  // because later spans can still add content.
  if (r->holdsText != 0) return 0;
  int found = 0;
  long err = childrenHoldText(document, r->parent, &found);
  if (err == 0 && found != 0) r->holdsText = 1;
  return err;
}

using ObjectList = std::vector<Edr_Object *, pal::Allocator<Edr_Object *>>;

// Appends to a list in engine memory; 1 when out of memory.
long append(ObjectList &list, Edr_Object *object) {
  // The exception is turned into an error code here because the code around it reports failures by
  // return value. On failure the object is not in the list and the caller still has to release it.
  try {
    list.push_back(object);
  } catch (const std::bad_alloc &) {
    return Hangul_Err_NoMemory;
  }
  return 0;
}

// The groups below a paragraph, gathered under the lock; their styles are read afterwards.
struct GroupList {
  Edr_Object *paragraph;
  ObjectList groups;
};

long gatherGroup(Edr *, Edr_Object *object, int *, int *, int *include, void *data) {
  auto *list = static_cast<GroupList *>(data);
  // The walk begins at the paragraph itself, which must not be among the candidates for moving.
  if (object == list->paragraph) *include = 0;
  return 0;
}

// The walk hands each group out claimed only for the call: the list keeps a claim of its own.
long collectGroup(Edr *document, Edr_Object *object, void *data) {
  Edr_Object *claimed = nullptr;
  // If the list cannot grow, the new claim is given back at once; claims already in the list are
  // released by movePageAnchoredObjects.
  long err = Edr_Obj_claimHandle(document, object, &claimed);
  if (err == 0 && (err = append(static_cast<GroupList *>(data)->groups, claimed)) != 0)
    Edr_Obj_releaseHandle(document, claimed);
  return err;
}

// The child of the paragraph that holds object; a claimed handle.
long childHolding(Edr *document, Edr_Object *paragraph, Edr_Object *object, Edr_Object **child) {
  Edr_Object *at = nullptr;
  // The climb starts with a claim of its own, so the caller's handle on the object is not used up
  // by the releases on the way.
  long err = Edr_Obj_claimHandle(document, object, &at);
  while (err == 0 && at != nullptr) {
    Edr_Object *parent = nullptr;
    err = Edr_Obj_getParent(document, at, &parent);
    // For a table inside a wrapper inside the paragraph this returns the wrapper, and for the
    // wrapper it returns the wrapper itself. The claim on it passes to the caller.
    if (err == 0 && parent == paragraph) {
      Edr_Obj_releaseHandle(document, parent);
      *child = at;
      return 0;
    }
    // The parent is already held when the lower handle is let go. An object outside the paragraph
    // climbs to a null parent and ends with a null child and no error.
    Edr_Obj_releaseHandle(document, at);
    at = parent;
  }
  if (at != nullptr) Edr_Obj_releaseHandle(document, at);
  *child = nullptr;
  return err;
}

// Objects anchored to the page and not set in line move to the end of their paragraph, in the order met.
long movePageAnchoredObjects(Edr *document, Edr_Object *paragraph) {
  // Works in three passes: collect the groups, pick those to move, then move them. Nothing is
  // moved during the walk, which would otherwise run over a tree that is changing.
  GroupList list{paragraph, {}};
  long err = Edr_traverseHandleWriteable(document, gatherGroup, collectGroup, &list, 1, paragraph);
  ObjectList moving;
  for (Edr_Object *g : list.groups) {
    if (err != 0) break;
    // Span groups carry character formatting only; reading their style would cost a walk over the
    // paragraph's children each.
    uint32_t type = 0;
    if (Edr_Obj_getGroupType(document, g, &type) == 0 && type == Hangul_Group_TextGroup) continue;
    // Both conditions are needed: an inline object keeps its place in the text even when its
    // anchor says page.
    if (styleValue(document, g, Edr_Style_PropertyType_WenaxImageAnchorVertical) != Edr_Style_PropertyValue_Page ||
        styleValue(document, g, Edr_Style_PropertyType_WenaxTextWrapping) == Edr_Style_PropertyValue_Inline)
      continue;
    Edr_Object *child = nullptr;
    // The whole direct child of the paragraph moves, so an object goes along with the wrapper
    // around it.
    if ((err = childHolding(document, paragraph, g, &child)) != 0) break;
    if (child != nullptr && (err = append(moving, child)) != 0) {
      Edr_Obj_releaseHandle(document, child);
      break;
    }
  }
  // The loop runs to its end after an error as well: the moves stop, but each claimed child must
  // still be released.
  for (Edr_Object *child : moving) {
    Edr_Object *moved = nullptr;
    // Placing each one last in turn keeps the order: A and then B end up as A, B behind the rest.
    if (err == 0) err = Edr_moveObject(document, paragraph, Edr_InsertPosition_LastChild, child, &moved);
    if (moved != nullptr) Edr_Obj_releaseHandle(document, moved);
    Edr_Obj_releaseHandle(document, child);
  }
  for (Edr_Object *g : list.groups) Edr_Obj_releaseHandle(document, g);
  return err;
}

// Headers, footers and page-number positions remember the group they stand at, counting the changes.
long updateAnchor(Edr *document, Hangul_DocInfo *info, Edr_Object *paragraph, uint32_t kind) {
  // The target is the last paragraph for a page-number position, if there is one, and otherwise
  // the paragraph passed in. Either way the handle is owned here until it is stored or released.
  Edr_Object *target = nullptr;
  long err = 0;
  if (kind == Hangul_SpanKind_PageNumberPos) err = Hangul_Edr_getLastParagraph(document, paragraph, &target);
  if (err == 0 && target == nullptr) err = Edr_Obj_claimHandle(document, paragraph, &target);
  if (err != 0) return err;
  // Several such controls at one group count once; the second claim on the same group is not
  // needed and goes back.
  if (target == info->lastHeaderGroup) {
    Edr_Obj_releaseHandle(document, target);
    return 0;
  }
  // The document info owns one claim, so the old one is released before it is replaced.
  if (info->lastHeaderGroup != nullptr) Edr_Obj_releaseHandle(document, info->lastHeaderGroup);
  info->lastHeaderGroup = target;
  info->headerGroupCount++;
  return 0;
}

// The groups a failing object reader left after the paragraph's last child before it ran are taken out.
long dropChildrenAfter(Edr *document, Edr_Object *paragraph, Edr_Object *before) {
  for (;;) {
    // Removes from the end until the remembered child is last again: with A, B, C, D and B
    // remembered, D goes first and then C. A null before empties the paragraph.
    Edr_Object *last = nullptr;
    long err = Edr_Obj_getLastChild(document, paragraph, &last);
    if (err != 0 || last == nullptr || last == before) {
      if (last != nullptr) Edr_Obj_releaseHandle(document, last);
      return err;
    }
    // Destroying takes the handle.
    if ((err = Edr_Obj_destroy(document, last)) != 0) return err;
  }
}

long runObjectReader(Hangul_ParagraphRequest *r, Hangul_ControlFn reader, const uint8_t *control) {
  Edr *document = r->info->document;
  // The last child is noted before the reader runs, as it marks where the reader's own groups
  // begin. Its handle is held until the clean-up has compared against it.
  Edr_Object *before = nullptr;
  long err = Edr_Obj_getLastChild(document, r->parent, &before);
  if (err != 0) return err;
  const Hangul_SectionContent *c = r->content;
  // A control without a usable record is treated like one that cannot be read. The reader gets the
  // end of the whole section content as its limit, not the end of its own record.
  err = control != nullptr ? reader(r->parent, control, c->data + c->length, r->level, r->info) : Hangul_Err_Malformed;
  // A table or drawing that cannot be read is left out and the paragraph goes on; only running out of memory
  // ends the import.
  if (err != 0 && err != Hangul_Err_NoMemory) err = dropChildrenAfter(document, r->parent, before);
  if (before != nullptr) Edr_Obj_releaseHandle(document, before);
  return err;
}

const uint8_t *controlRecord(const Hangul_SectionContent *c, uint32_t index) {
  // Checks both the index into the control table and the offset found there, so the caller gets
  // either a pointer inside the data or null.
  if (index >= c->controlCount || c->controls[index] >= c->length) return nullptr;
  return c->data + c->controls[index];
}

// Hands a control span to the reader of its kind; ran tells whether one was called.
long convertControl(Hangul_ParagraphRequest *r, const Hangul_Span *span, uint32_t kind, bool textMode, bool *ran) {
  // The table is indexed directly by span kind, so the kinds must stay within its size.
  Hangul_ControlFn reader = gReaders.readers[kind];
  if (reader == nullptr) return 0;
  *ran = true;
  // Tables and drawings are converted in text-output mode too, and a missing record does not stop
  // the paragraph, unlike for the kinds below.
  if (kind == Hangul_SpanKind_Table || kind == Hangul_SpanKind_Drawing)
    return runObjectReader(r, reader, controlRecord(r->content, span->controlIndex));
  // Depends on the order of the kind constants: whatever lies between these two, ends included, is
  // passed over in text-output mode.
  if (textMode && kind >= Hangul_SpanKind_AutoNumber && kind <= Hangul_SpanKind_PageHiding) return 0;
  const uint8_t *control = controlRecord(r->content, span->controlIndex);
  if (control == nullptr) return Hangul_Err_Malformed;
  // The anchor is updated before the reader runs, so the reader already finds the current group
  // and count in the document info.
  if (kind == Hangul_SpanKind_Header || kind == Hangul_SpanKind_Footer || kind == Hangul_SpanKind_PageNumberPos)
    if (long err = updateAnchor(r->info->document, r->info, r->parent, kind); err != 0) return err;
  // The reader can look up its span here during the call. The pointer is cleared afterwards
  // because the span is freed at the end of the paragraph.
  r->info->controlSpan = span;
  (void)reader(r->parent, control, r->content->data + r->content->length, r->level, r->info);
  r->info->controlSpan = nullptr;
  return 0;
}

}  // namespace

// The caller gets the live table, not a copy: changing an entry affects all later conversions.
Hangul_ControlReaders *Hangul_controlReaders(void) { return &gReaders; }

// ---- Character tests and clean-up --------------------------------------------------------------------------

int Hangul_Util_isControlBlock(char16_t u) {
  // Units 2, 3, 4, 8, 9, 11, 16, 17, 18, 21, 22 and 23.
  constexpr uint32_t kBlockUnits = 0x00E70B1C;
  // The size test comes first because shifting a 32-bit value by 32 or more is undefined. Unit 11
  // finds bit 11 set, while unit 10, the line feed, finds its bit clear and remains text.
  return u < 32 && ((kBlockUnits >> u) & 1) != 0 ? 1 : 0;
}

// Blocks of units 4, 8 and 9 have no entry in the control table, so the splitter must not count
// them; otherwise every later control would be matched with the wrong record.
int Hangul_Util_isControlBlockHasProperty(char16_t u) { return u == 4 || u == 8 || u == 9 ? 0 : 1; }

// These two get a span of their own but are converted as text; setMatchingText later turns 31 into
// a space.
int Hangul_Util_isSingleControlChar(char16_t u) { return u == 30 || u == 31 ? 1 : 0; }

// The low byte is the character's code in the font; the splitter keeps that byte and marks the
// span.
int Hangul_Util_isWingdingsChar(char16_t u) { return u >= 0xF000 && u <= 0xF0FF ? 1 : 0; }

int Hangul_Util_isSymbolChar(char16_t u) { return u >= 0x25A0 && u <= 0x25FF ? 1 : 0; }

// Works in place and keeps the number of units, because spans refer to the text by offset.
void Hangul_Util_substituteSurrogatePairs(char16_t *units, uint32_t count) {
  if (units == nullptr) return;
  for (uint32_t i = 0; i < count; i++) {
    if (!isHighSurrogate(units[i])) continue;
    if (i + 1 == count) {
      // A pair cut by the end of the text: there is no room for the joiner.
      units[i] = kUnknownSupplementary;
      break;
    }
    // A high surrogate without its partner is left as it is when more text follows.
    if (!isLowSurrogate(units[i + 1])) continue;
    // DB80 DEB1 gives 0x10000 + (0x380 << 10) + 0x2B1 = 0xF02B1, which the table turns into
    // 0x2460.
    uint32_t cp = 0x10000 + ((static_cast<uint32_t>(units[i]) - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
    units[i] = substituteFor(cp);
    units[i + 1] = kJoiner;
    // Steps over the joiner just written; the loop itself steps over the first half.
    i++;
  }
}

void Hangul_Util_setMatchingText(char16_t *units, uint32_t count) {
  if (units == nullptr || count == 0) return;
  for (uint32_t i = 0; i < count; i++) {
    char16_t &u = units[i];
    // Comes before the space test so that a unit 31 at the start of a line is also turned into a
    // no-break space.
    if (u == 0x001F) u = kSpace;
    // The start of the given units counts as a line start. Of two leading spaces only the first
    // changes, since the second then follows a no-break space and not a line break.
    if (u == kSpace && (i == 0 || units[i - 1] == kLineFeed || units[i - 1] == kParagraphEnd)) {
      u = kNoBreakSpace;
    } else if (u == 0x2024 || u == 0x2219) {
      u = 0x00B7;
    }
  }
  Hangul_Util_substituteSurrogatePairs(units, count);
}

// ---- The span list -----------------------------------------------------------------------------------------

long Hangul_Span_initialise(Hangul_Span **list) {
  // A pointer that is already set is refused, as overwriting it would lose the list behind it. The
  // single empty span made below becomes the end marker.
  if (list == nullptr || *list != nullptr) return Hangul_Err_BadArgument;
  *list = newSpan(0, 0, 0);
  return *list != nullptr ? 0 : Hangul_Err_NoMemory;
}

void Hangul_Span_finalise(Hangul_Span **list) {
  if (list == nullptr || *list == nullptr) return;
  // Going back to the head first allows any span of the list to be passed in.
  Hangul_Span *s = Hangul_Span_getHead(*list);
  while (s != nullptr) {
    Hangul_Span *next = s->next;
    Pal_Mem_free(s);
    s = next;
  }
  *list = nullptr;
}

Hangul_Span *Hangul_Span_getHead(Hangul_Span *span) {
  if (span == nullptr) return nullptr;
  while (span->previous != nullptr) span = span->previous;
  return span;
}

// Puts the new span in front of the given one and overwrites its links, so it must not be in a
// list already. From then on the list owns it.
long Hangul_Span_insert(Hangul_Span *span, Hangul_Span *fresh) {
  if (span == nullptr || fresh == nullptr) return Hangul_Err_BadArgument;
  fresh->previous = span->previous;
  fresh->next = span;
  if (span->previous != nullptr) span->previous->next = fresh;
  span->previous = fresh;
  return 0;
}

long Hangul_Span_pushBack(Hangul_Span *list, Hangul_Span *span) {
  if (list == nullptr || span == nullptr) return Hangul_Err_BadArgument;
  // With the end marker as list, inserting in front of it appends; any other span would put the
  // new one in the middle.
  return Hangul_Span_insert(list, span);
}

long Hangul_Span_pushBackSimple(Hangul_Span *list, uint32_t start, uint32_t length, uint32_t controlIndex) {
  if (list == nullptr) return Hangul_Err_BadArgument;
  Hangul_Span *s = newSpan(start, length, controlIndex);
  if (s == nullptr) return Hangul_Err_NoMemory;
  return Hangul_Span_pushBack(list, s);
}

// ---- Splitting ---------------------------------------------------------------------------------------------

long Hangul_Chopper_controlBlock(Hangul_Span *list, char16_t *first, char16_t *end) {
  if (list == nullptr || first == nullptr || end == nullptr || end < first) return Hangul_Err_BadArgument;
  uint32_t count = static_cast<uint32_t>(end - first);
  // pending is the start of plain text that has no span yet, and index is the position of the next
  // control in the control table.
  uint32_t pending = 0, index = 0;
  long err = 0;
  // Emits the plain text from pending up to the given unit; an empty stretch makes no span.
  auto flush = [&](uint32_t at) {
    if (err == 0 && at > pending) err = Hangul_Span_pushBackSimple(list, pending, at - pending, 0);
  };
  uint32_t i = 0;
  while (i < count && err == 0) {
    char16_t u = first[i];
    if (Hangul_Util_isControlBlock(u)) {
      flush(i);
      // A block closes with the same unit that opened it. For two letters, a block opened by 11 at
      // unit 2 and closed at unit 9, and one more letter, the spans are 0 with length 2, 2 with
      // length 8, and 10 with length 1.
      uint32_t close = i + 1;
      while (close < count && first[close] != u) close++;
      // A block without its closing unit runs to the end of the text.
      uint32_t stop = close < count ? close + 1 : count;
      if (err == 0) err = Hangul_Span_pushBackSimple(list, i, stop - i, index);
      // The span above has taken the current index; only blocks with an entry in the table move it
      // on.
      if (Hangul_Util_isControlBlockHasProperty(u)) index++;
      i = stop;
      pending = i;
    } else if (Hangul_Util_isSingleControlChar(u)) {
      flush(i);
      if (err == 0) err = Hangul_Span_pushBackSimple(list, i, 1, 0);
      pending = ++i;
    } else if (Hangul_Util_isWingdingsChar(u)) {
      flush(i);
      // Changes the text itself: 0xF0A7 becomes 0x00A7, and from here on only the flag on the span
      // tells that it is a symbol.
      first[i] = static_cast<char16_t>(u & 0xFF);
      // The span just added is the one in front of the end marker.
      if (err == 0 && (err = Hangul_Span_pushBackSimple(list, i, 1, 0)) == 0) list->previous->wingdings = 1;
      pending = ++i;
    } else {
      i++;
    }
  }
  // Covers the text behind the last special unit, or the whole text if there was none.
  flush(count);
  return err;
}

long Hangul_Chopper_fontStyle(Hangul_Span *list, const uint8_t *firstRun, const uint8_t *end) {
  if (list == nullptr || firstRun == nullptr || end == nullptr) return Hangul_Err_BadArgument;
  Hangul_Span *span = Hangul_Span_getHead(list);
  // Runs come in increasing order, so one walk over the spans serves them all; a run that starts before
  // the one ahead of it covers nothing.
  for (const uint8_t *run = firstRun; end - run >= static_cast<ptrdiff_t>(kRunBytes); run += kRunBytes) {
    // Fewer than 8 bytes left over at the end are ignored.
    uint32_t start = hangulLe32(run), shape = hangulLe32(run + 4);
    // A run has no length of its own; it ends where the next one starts.
    uint32_t next = end - run >= static_cast<ptrdiff_t>(2 * kRunBytes) ? hangulLe32(run + kRunBytes) : kNoNextRun;
    while (!isEndMarker(span) && span->start < start) span = span->next;
    while (!isEndMarker(span) && span->start < next) {
      span->charShape = shape;
      // The span crosses into the next run and is cut there. One span of 20 units with runs at 0
      // and 5 becomes 0 to 5 and 5 to 20; the second piece copies the first shape and receives its
      // own in the next round.
      if (next != kNoNextRun && span->start + span->length > next)
        if (long err = splitSpan(span, next); err != 0) return err;
      span = span->next;
    }
  }
  return 0;
}

long Hangul_Chopper_highlightStyle(Hangul_Span *list, const uint8_t *firstTag, const uint8_t *end) {
  if (list == nullptr || firstTag == nullptr || end == nullptr) return Hangul_Err_BadArgument;
  Hangul_Span *from = Hangul_Span_getHead(list);
  for (const uint8_t *tag = firstTag; end - tag >= static_cast<ptrdiff_t>(kRangeTagBytes); tag += kRangeTagBytes) {
    // The lower 24 bits of the value are the colour.
    uint32_t start = hangulLe32(tag), stop = hangulLe32(tag + 4), value = hangulLe32(tag + 8);
    // Other kinds of tag are skipped, and so are empty or reversed ranges.
    if (value >> 24 != Hangul_RangeTag_Highlight || stop <= start) continue;
    // Ranges usually come in order: the walk goes on from where the last one began.
    if (isEndMarker(from) || from->start > start) from = Hangul_Span_getHead(list);
    Hangul_Span *span = from;
    while (!isEndMarker(span) && span->start + span->length <= start) span = span->next;
    // The range starts behind the last span; from stays where it was, for the next tag.
    if (isEndMarker(span)) continue;
    // Cuts off the part before the range; the piece behind the cut is the one to colour.
    if (span->start < start) {
      if (long err = splitSpan(span, start); err != 0) return err;
      span = span->next;
    }
    // Set to the first span of this range and not to the one after it, because the next range may
    // overlap this one.
    from = span;
    while (!isEndMarker(span) && span->start < stop) {
      // The cut comes before the colouring, so the rest stays uncoloured. A span of 0 to 10 with a
      // range of 3 to 6 ends as 0 to 3, 3 to 6 coloured, and 6 to 10.
      if (span->start + span->length > stop)
        if (long err = splitSpan(span, stop); err != 0) return err;
      // The lowest byte comes first: 0x00FFFF gives 255, 255, 0. Where ranges overlap, the later
      // tag wins.
      span->highlight[0] = static_cast<uint8_t>(value & 0xFF);
      span->highlight[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
      span->highlight[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
      // Fully opaque, as the tag carries no alpha.
      span->highlight[3] = 0xFF;
      span->highlighted = 1;
      span = span->next;
    }
  }
  return 0;
}

long Hangul_Text_Std_chopControlBlock(Hangul_Span *list, uint32_t, char16_t *text, uint32_t count,
                                      const Hangul_SectionContent *) {
  if (text == nullptr || count == 0) return Hangul_Err_Malformed;
  return Hangul_Chopper_controlBlock(list, text, text + count);
}

long Hangul_Text_Std_chopStyle(Hangul_Span *list, uint32_t level, char16_t *, uint32_t,
                               const Hangul_SectionContent *content) {
  Hangul_BlockInfo runs;
  // The character-shape record is required, unlike the range tags; an offset of 0 means it is
  // absent.
  if (content == nullptr || content->charShapes == 0) return Hangul_Err_Malformed;
  long err = recordOf(content, content->charShapes, Hangul_Tag_ParaCharShape, static_cast<uint16_t>(level), &runs);
  // Only whole runs are accepted: a size of 20 is malformed, 16 or 24 is not.
  if (err == 0 && runs.size % kRunBytes != 0) err = Hangul_Err_Malformed;
  if (err == 0) err = Hangul_Chopper_fontStyle(list, runs.body, runs.body + runs.size);
  return err;
}

long Hangul_Text_Std_chopHighlight(Hangul_Span *list, uint32_t level, char16_t *, uint32_t,
                                   const Hangul_SectionContent *content) {
  if (content == nullptr) return Hangul_Err_BadArgument;
  // A paragraph without range tags is normal and simply has no highlights.
  if (content->rangeTags == 0) return 0;
  Hangul_BlockInfo tags;
  long err = recordOf(content, content->rangeTags, Hangul_Tag_ParaRangeTag, static_cast<uint16_t>(level), &tags);
  if (err == 0 && tags.size % kRangeTagBytes != 0) err = Hangul_Err_Malformed;
  if (err == 0) err = Hangul_Chopper_highlightStyle(list, tags.body, tags.body + tags.size);
  return err;
}

long Hangul_Text_Std_chopText(Hangul_Span *list, uint32_t level, char16_t *text, uint32_t count,
                              const Hangul_SectionContent *content) {
  // Has to come first, because it creates the spans from the bare list; the other two steps only
  // cut and mark spans that exist.
  long err = Hangul_Text_Std_chopControlBlock(list, level, text, count, content);
  if (err == 0) err = Hangul_Text_Std_chopStyle(list, level, text, count, content);
  if (err == 0) err = Hangul_Text_Std_chopHighlight(list, level, text, count, content);
  return err;
}

// ---- Converting --------------------------------------------------------------------------------------------

uint32_t Hangul_Text_Std_checkBufferType(const char16_t *first, const char16_t *end) {
  if (first == nullptr || end == nullptr || end <= first) return Hangul_SpanKind_None;
  char16_t u = first[0];
  // Units 30 and 31 are no block units and so count as text.
  if (!Hangul_Util_isControlBlock(u)) return Hangul_SpanKind_Text;
  // A tab and an automatic number are known by their first unit alone and need no control id.
  if (u == 9) return Hangul_SpanKind_Tab;
  if (u == 18) return Hangul_SpanKind_AutoNumber;
  // The id takes up the two units after the first, so a shorter block cannot be identified.
  if (end - first < 3) return Hangul_SpanKind_None;
  // The unit that comes first holds the low half: 0x6C20 followed by 0x7462 gives 0x74626C20.
  uint32_t id = static_cast<uint32_t>(first[1]) | static_cast<uint32_t>(first[2]) << 16;
  struct Row {
    char16_t unit;
    uint32_t id;
    uint32_t kind;
  };
  static constexpr Row kRows[] = {
      {2, Hangul_ctrlId('s', 'e', 'c', 'd'), Hangul_SpanKind_Section},
      {2, Hangul_ctrlId('c', 'o', 'l', 'd'), Hangul_SpanKind_Columns},
      {11, Hangul_ctrlId('e', 'q', 'e', 'd'), Hangul_SpanKind_Equation},
      {11, Hangul_ctrlId('g', 's', 'o', ' '), Hangul_SpanKind_Drawing},
      {11, Hangul_ctrlId('t', 'b', 'l', ' '), Hangul_SpanKind_Table},
      {16, Hangul_ctrlId('h', 'e', 'a', 'd'), Hangul_SpanKind_Header},
      {16, Hangul_ctrlId('f', 'o', 'o', 't'), Hangul_SpanKind_Footer},
      {21, Hangul_ctrlId('p', 'g', 'n', 'p'), Hangul_SpanKind_PageNumberPos},
      {21, Hangul_ctrlId('n', 'w', 'n', 'o'), Hangul_SpanKind_NewNumber},
      {21, Hangul_ctrlId('p', 'g', 'h', 'd'), Hangul_SpanKind_PageHiding},
  };
  // Unit and id must both match. A known id behind another unit counts as None, and the conversion
  // leaves that block out.
  for (const Row &r : kRows)
    if (r.unit == u && r.id == id) return r.kind;
  return Hangul_SpanKind_None;
}

long Hangul_Text_Std_addText(Hangul_ParagraphRequest *r, Hangul_Span *span, char16_t *text) {
  if (r == nullptr || r->info == nullptr || span == nullptr || text == nullptr) return Hangul_Err_BadArgument;
  Edr *document = r->info->document;
  // Points into the paragraph's shared buffer, so the replacements below change the text in place.
  char16_t *units = text + span->start;
  uint32_t length = span->length;
  Hangul_Util_setMatchingText(units, length);
  // A closing paragraph end is dropped once the paragraph holds something: "abc" with its end goes
  // out as three units after an earlier span, but as four if it is the first content. An otherwise
  // empty paragraph therefore still gets a text group.
  if (length > 0 && units[length - 1] == kParagraphEnd) {
    if (long err = paragraphHoldsText(r, document); err != 0) return err;
    if (r->holdsText != 0 && --length == 0) return 0;
  }
  const Hangul_DocInfoTables &t = r->info->tables;
  // The shape is a zero-based index into the table and is tested before a group is created.
  if (span->charShape >= t.charShapeCount) return Hangul_Err_Malformed;
  Edr_Object *group = nullptr;
  long err = Hangul_Edr_createGroup(document, r->parent, &group, 0, 0);
  if (err != 0) return err;
  Edr_Style_Property p;
  if (span->highlighted != 0) {
    Edr_Style_Color c{span->highlight[0], span->highlight[1], span->highlight[2], span->highlight[3]};
    // styleGroup destroys the property, so the same variable can be set up again for the font
    // below.
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BackgroundColor, &c);
    err = styleGroup(document, group, &p);
  }
  if (err == 0 && span->wingdings != 0) {
    // The name is copied into engine memory and handed on with the property; it is not freed
    // separately here.
    auto *name = static_cast<char16_t *>(Pal_Mem_malloc(sizeof kWingdings));
    if (name == nullptr) {
      err = Hangul_Err_NoMemory;
    } else {
      std::memcpy(name, kWingdings, sizeof kWingdings);
      Edr_Style_initialiseProperty(&p);
      // The length is in units without the terminator: sizeof is 20 bytes, so 20 / 2 - 1 = 9.
      Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, name, sizeof kWingdings / 2 - 1);
      err = styleGroup(document, group, &p);
    }
  }
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, nullptr, units, length);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, group, t.charShapes[span->charShape].styleName);
  // childrenHoldText and movePageAnchoredObjects recognise span groups by this type: the first
  // finds text by it, the second skips such groups.
  if (err == 0) err = Edr_Obj_setGroupType(document, group, Hangul_Group_TextGroup);
  if (err == 0) r->holdsText = 1;
  Edr_Obj_releaseHandle(document, group);
  return err;
}

long Hangul_Text_Std_convertSpanToEdr(Hangul_ParagraphRequest *r, Hangul_Span *list, char16_t *text, uint32_t count) {
  if (r == nullptr || r->info == nullptr || r->content == nullptr || list == nullptr) return Hangul_Err_BadArgument;
  if (text == nullptr || count == 0) return Hangul_Err_Malformed;
  Edr *document = r->info->document;
  bool textMode = Edr_isTextOutputEnabled(document) != 0;
  long err = 0;
  bool readersRan = false;
  // Stops before the end marker, which stands for no text.
  for (Hangul_Span *span = Hangul_Span_getHead(list); err == 0 && !isEndMarker(span); span = span->next) {
    // Written as a subtraction because start plus length could wrap around: with a count of 10, a
    // start of 8 and a length of 0xFFFFFFFF add up to 7.
    if (span->start > count || span->length > count - span->start) return Hangul_Err_Malformed;
    const char16_t *units = text + span->start;
    uint32_t kind = Hangul_Text_Std_checkBufferType(units, units + span->length);
    switch (kind) {
      case Hangul_SpanKind_None:
        break;
      case Hangul_SpanKind_Text:
        // Text output writes straight to the document and makes no span groups.
        if (textMode) {
          Hangul_Util_setMatchingText(text + span->start, span->length);
          err = Edr_Primitive_textExportN(document, kTextOutputText, units, span->length);
        } else {
          err = Hangul_Text_Std_addText(r, span, text);
        }
        break;
      case Hangul_SpanKind_Tab:
        // Only the opening unit stands for the tab; the rest of its block is data and must not
        // reach the text.
        span->length = 1;
        err = textMode ? Edr_Primitive_textExportN(document, kTextOutputTab, units, 1)
                       : Hangul_Text_Std_addText(r, span, text);
        break;
      default:
        // Sets readersRan if the kind has a reader, which decides whether the search for
        // page-anchored objects below is needed.
        err = convertControl(r, span, kind, textMode, &readersRan);
        break;
    }
  }
  // Only the control readers make objects that can be anchored to the page.
  if (err == 0 && readersRan && r->parent != nullptr) err = movePageAnchoredObjects(document, r->parent);
  return err;
}

// Checks the records, copies the text into a buffer of its own, then lets split build the span
// list and convert use it. Both steps are passed in and may change the buffer, while the section
// data stays untouched.
long Hangul_Text_Std_parse(Edr_Object *paragraph, Hangul_SectionContent *content, uint32_t level, Hangul_DocInfo *info,
                           Hangul_TextSplitFn split, Hangul_TextConvertFn convert) {
  if (content == nullptr || content->data == nullptr || content->length == 0 || content->text == 0 || info == nullptr ||
      split == nullptr || convert == nullptr)
    return Hangul_Err_BadArgument;
  // The header must stand at offset 0. For the other records an offset of 0 means absent, which is
  // an error for the character shapes.
  if (content->header != 0 || content->charShapes == 0) return Hangul_Err_Malformed;
  Hangul_BlockInfo textRecord;
  long err = recordOf(content, content->text, Hangul_Tag_ParaText, static_cast<uint16_t>(level), &textRecord);
  if (err != 0) return err;
  if (content->lineSegments != 0) {
    Hangul_BlockInfo segments;
    err = recordOf(content, content->lineSegments, Hangul_Tag_ParaLineSeg, static_cast<uint16_t>(level), &segments);
    // The size is tested before the nine words are read from the record.
    if (err == 0 && segments.size < Hangul_LineSegmentBytes) err = Hangul_Err_Malformed;
    if (err != 0) return err;
    // Only the first line segment is kept.
    for (uint32_t k = 0; k < 9; k++) info->lineSegment[k] = hangulLe32(segments.body + 4 * k);
    // Set before the spans are converted, so the control readers already see this paragraph's
    // width.
    info->pageDef.columnBase = info->lineSegment[Hangul_LineSegment_Width];
  }
  // An odd last byte is ignored.
  uint32_t count = textRecord.size / 2;
  // One unit more than the text, for the terminator. The count is widened before the addition, and
  // even an empty text asks for some memory.
  auto *units = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
  if (units == nullptr) return Hangul_Err_NoMemory;
  for (uint32_t i = 0; i < count; i++)
    units[i] = static_cast<char16_t>(textRecord.body[2 * i] | textRecord.body[2 * i + 1] << 8);
  units[count] = 0;
  Hangul_Span *list = nullptr;
  // On failure the list stays null, which the clean-up below accepts.
  err = Hangul_Span_initialise(&list);
  if (err == 0) err = split(list, level, units, count, content);
  // The last field starts at 0: nothing is known yet about content in the paragraph.
  Hangul_ParagraphRequest request{paragraph, level, info, content, 0};
  if (err == 0) err = convert(&request, list, units, count);
  // Runs on success and on failure alike. The spans hold offsets and no pointers into the text, so
  // the list and the buffer can be freed independently.
  Hangul_Span_finalise(&list);
  Pal_Mem_free(units);
  return err;
}
