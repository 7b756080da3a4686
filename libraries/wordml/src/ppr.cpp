// The paragraph property record: presence and toggle words, the merge in its fixed order with its exclusive
// pairs, sorted tab stops, one border per side, and the comparison the writers use.
#include "wordml/ppr.h"

#include "wordml/props_util.h"

#include "edr/edr.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The presence word an id selects, or NULL for the ids whose low bits are 2 or 3.
uint32_t *maskWord(ParagraphPr *p, int32_t id) {
  // The two low bits of an id choose the presence word and the remaining bits are the flag in it.
  // An id of 0x41 would mean flag 0x40 in word 1.
  uint32_t word = static_cast<uint32_t>(id) & 3u;
  return p != nullptr && word < 2 ? &p->mask[word] : nullptr;
}

// Removes the word number, leaving the flag that is used in the presence words and in the toggles.
uint32_t bitsOf(int32_t id) { return static_cast<uint32_t>(id) & ~3u; }

bool has(const ParagraphPr *p, int32_t id) { return ParagraphPr_isSet(p, id) != 0; }

// Gives the value alone, not whether the property is present, so callers ask has first. Ids of
// both presence words share this one toggle word, so two toggles must not have the same flag bits.
bool toggle(const ParagraphPr *p, int32_t id) { return (p->toggles & bitsOf(id)) != 0; }

// Off clears the bit explicitly, because the record may hold an earlier on.
void setToggle(ParagraphPr *p, int32_t id, bool on) {
  if (on)
    p->toggles |= bitsOf(id);
  else
    p->toggles &= ~bitsOf(id);
}

long replaceString(char **slot, const char *text) {
  // The copy is made before the old string is freed. When memory runs out the slot keeps its old
  // value, and a text that is the slot's own string is still readable while it is copied.
  char *copy = Wordml_strdup(text);
  if (copy == nullptr) return ParagraphPr_Err_NoMemory;
  Pal_Mem_free(*slot);
  *slot = copy;
  return 0;
}

int compareTabs(const void *a, const void *b) {
  // Comparing instead of subtracting avoids overflow for positions far apart. For 720 and 1440 the
  // result is 0 - 1 = -1.
  int32_t pa = static_cast<const ParagraphPr_Tab *>(a)->position;
  int32_t pb = static_cast<const ParagraphPr_Tab *>(b)->position;
  return (pa > pb) - (pa < pb);
}

long setRsid(ParagraphPr *p, const char *text, uint32_t *atom, int32_t id) {
  // This test must come first: the callers pass a null atom together with a null p.
  if (p == nullptr) return ParagraphPr_Err_BadArgument;
  if (text == nullptr) {
    *atom = 0;
    return 0;
  }
  // The owner's dictionary turns the text into an atom, so a record without an owner can only take
  // a null text.
  if (p->owner == nullptr) return ParagraphPr_Err_BadArgument;
  // The atom goes into a local first, so a failure in the dictionary leaves the stored one
  // unchanged.
  uint32_t value = 0;
  long err = Edr_Dict_addCharString(p->owner, text, &value);
  if (err != 0) return err;
  *atom = value;
  ParagraphPr_set(p, id);
  return 0;
}

// Takes the value of one property of src into dst and marks it present there.
template <typename T>
void take(const ParagraphPr *src, ParagraphPr *dst, int32_t id, T ParagraphPr::*field) {
  // A property absent in src leaves both the value and the presence in dst alone. This lets
  // records be applied one over another, with the later one winning only where it says something.
  if (!has(src, id)) return;
  dst->*field = src->*field;
  ParagraphPr_set(dst, id);
}

// One of an exclusive pair: the other member goes absent unless src has it too.
void takePair(const ParagraphPr *src, ParagraphPr *dst, int32_t firstId, int32_t ParagraphPr::*first,
              int32_t secondId, int32_t ParagraphPr::*second) {
  // If dst has a first line of 720 and src has only a hanging indent of 360, dst ends with hanging
  // 360 present and the first line absent. The 720 stays in the field, so readers must go by the
  // presence bit.
  if (has(src, firstId)) {
    dst->*first = src->*first;
    ParagraphPr_set(dst, firstId);
    ParagraphPr_unset(dst, secondId);
  }
  if (has(src, secondId)) {
    dst->*second = src->*second;
    ParagraphPr_set(dst, secondId);
    // When src has both, the block above has just removed the second id and the set before this
    // line restored it. The test then keeps the first, so both end up present.
    if (!has(src, firstId)) ParagraphPr_unset(dst, firstId);
  }
}

void takeToggle(const ParagraphPr *src, ParagraphPr *dst, int32_t id) {
  // Presence and value are copied separately, so a toggle that is present but off in src turns off
  // one that is on in dst.
  if (!has(src, id)) return;
  ParagraphPr_set(dst, id);
  setToggle(dst, id, toggle(src, id));
}

bool sameString(const char *a, const char *b) {
  // Two nulls are equal and a null differs from any string, even an empty one. strcmp must not be
  // given a null.
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

void ParagraphPr_initialise(Edr *owner, ParagraphPr *p) {
  if (p == nullptr) return;
  // Clears without freeing, so the record must not own buffers at this point; call
  // ParagraphPr_finalise first to reuse one.
  std::memset(p, 0, sizeof *p);
  p->owner = owner;
  // Snap to grid starts on and marked present, so applying a fresh record hands it on to dst.
  p->snapToGrid = 1;
  ParagraphPr_set(p, ParagraphPr_SnapToGrid);
  // These fields get a marker for no value, since zero could be taken for a real one. Their
  // presence bits stay clear.
  p->lineRule = ParagraphPr_LineRuleUnset;
  p->ilvl = ParagraphPr_NoLevel;
  p->jc = ParagraphPr_JcUnset;
  p->verticalAlign = ParagraphPr_VerticalAlignUnset;
}

// Releases the four buffers the record owns and resets pointers and counts, so a second call does
// no harm. The owner and the plain number fields keep their values; only the presence of the
// latter is gone.
void ParagraphPr_finalise(ParagraphPr *p) {
  if (p == nullptr) return;
  Pal_Mem_free(p->styleId);
  p->styleId = nullptr;
  Pal_Mem_free(p->tabs);
  p->tabs = nullptr;
  p->tabCount = 0;
  Pal_Mem_free(p->borders);
  p->borders = nullptr;
  p->borderCount = 0;
  Pal_Mem_free(p->masterPageName);
  p->masterPageName = nullptr;
  p->mask[0] = p->mask[1] = 0;
  p->toggles = 0;
  p->secondToggles = 0;
  p->rsidP = p->rsidR = p->rsidRDefault = p->rsidRPr = 0;
}

int32_t ParagraphPr_set(ParagraphPr *p, int32_t id) {
  // The word number is returned even when it is 2 or 3, in which case no bit is changed.
  int32_t word = static_cast<int32_t>(static_cast<uint32_t>(id) & 3u);
  if (uint32_t *m = maskWord(p, id)) *m |= bitsOf(id);
  return word;
}

// Clears the presence bit only. The value, and any string or array behind it, stays in the record.
int32_t ParagraphPr_unset(ParagraphPr *p, int32_t id) {
  int32_t word = static_cast<int32_t>(static_cast<uint32_t>(id) & 3u);
  if (uint32_t *m = maskWord(p, id)) *m &= ~bitsOf(id);
  return word;
}

int ParagraphPr_isSet(const ParagraphPr *p, int32_t id) {
  if (p == nullptr || id == 0) return 0;
  // Tested before the id is split, because it stands for no single property but asks whether
  // either word has a bit set.
  if (id == ParagraphPr_Any) return (p->mask[0] | p->mask[1]) != 0;
  uint32_t word = static_cast<uint32_t>(id) & 3u;
  if (word >= 2) return 0;
  return (p->mask[word] & bitsOf(id)) != 0;
}

long ParagraphPr_applyTo(const ParagraphPr *src, ParagraphPr *dst) {
  // Merges src over dst. The steps are not undone on failure, so an error return can leave dst
  // with the earlier steps applied.
  if (src == nullptr || dst == nullptr) return ParagraphPr_Err_BadArgument;
  // 1. Numbering and spacing.
  take(src, dst, ParagraphPr_NumId, &ParagraphPr::numId);
  take(src, dst, ParagraphPr_Ilvl, &ParagraphPr::ilvl);
  take(src, dst, ParagraphPr_LineRule, &ParagraphPr::lineRule);
  take(src, dst, ParagraphPr_Line, &ParagraphPr::line);
  take(src, dst, ParagraphPr_After, &ParagraphPr::after);
  take(src, dst, ParagraphPr_Before, &ParagraphPr::before);
  take(src, dst, ParagraphPr_AfterAutospacing, &ParagraphPr::afterAutospacing);
  take(src, dst, ParagraphPr_BeforeAutospacing, &ParagraphPr::beforeAutospacing);
  take(src, dst, ParagraphPr_AfterLines, &ParagraphPr::afterLines);
  take(src, dst, ParagraphPr_BeforeLines, &ParagraphPr::beforeLines);
  // 2. Justification and the style.
  take(src, dst, ParagraphPr_Jc, &ParagraphPr::jc);
  if (has(src, ParagraphPr_PStyle)) {
    // A style marked present must have an id. By now the numbering, spacing and justification have
    // already been merged.
    if (src->styleId == nullptr) return ParagraphPr_Err_BadArgument;
    long err = replaceString(&dst->styleId, src->styleId);
    if (err != 0) return err;
    ParagraphPr_set(dst, ParagraphPr_PStyle);
  }
  // 3 and 4. Indents, with the two exclusive pairs.
  take(src, dst, ParagraphPr_Left, &ParagraphPr::left);
  take(src, dst, ParagraphPr_LeftChars, &ParagraphPr::leftChars);
  take(src, dst, ParagraphPr_Right, &ParagraphPr::right);
  take(src, dst, ParagraphPr_RightChars, &ParagraphPr::rightChars);
  // A plain take for each would leave dst with its old first line beside a new hanging indent.
  takePair(src, dst, ParagraphPr_FirstLine, &ParagraphPr::firstLine, ParagraphPr_Hanging, &ParagraphPr::hanging);
  takePair(src, dst, ParagraphPr_FirstLineChars, &ParagraphPr::firstLineChars, ParagraphPr_HangingChars,
           &ParagraphPr::hangingChars);
  // 5. Tab stops and borders, entry by entry.
  if (has(src, ParagraphPr_Tabs))
    for (int32_t i = 0; i < src->tabCount; i++) {
      const ParagraphPr_Tab &t = src->tabs[i];
      // Stops merge by position: {720, 1440} with {1440, 2880} applied gives {720, 1440, 2880},
      // where 1440 has the leader and alignment of src. Stops that only dst has are kept.
      long err = ParagraphPr_addTab(dst, t.position, t.leader, t.alignment);
      if (err != 0) return err;
    }
  if (has(src, ParagraphPr_Borders))
    for (int32_t i = 0; i < src->borderCount; i++) {
      const ParagraphPr_Border &b = src->borders[i];
      // A side that dst already has is overwritten, and its other sides stay.
      long err = ParagraphPr_addBorder(dst, b.side, b.style, b.width, b.space, b.colour, b.shadow, b.frame);
      if (err != 0) return err;
    }
  // 6. Toggles.
  takeToggle(src, dst, ParagraphPr_WordWrap);
  takeToggle(src, dst, ParagraphPr_ContextualSpacing);
  takeToggle(src, dst, ParagraphPr_Bidi);
  // 7 and 8. Shading and vertical alignment.
  take(src, dst, ParagraphPr_Shading, &ParagraphPr::shading);
  take(src, dst, ParagraphPr_VerticalAlign, &ParagraphPr::verticalAlign);
  // 9. Revision atoms travel without their presence bits.
  if (has(src, ParagraphPr_RsidP)) dst->rsidP = src->rsidP;
  if (has(src, ParagraphPr_RsidR)) dst->rsidR = src->rsidR;
  if (has(src, ParagraphPr_RsidRDefault)) dst->rsidRDefault = src->rsidRDefault;
  if (has(src, ParagraphPr_RsidRPr)) dst->rsidRPr = src->rsidRPr;
  // 10. Snap to grid and page break before (the second toggle word).
  take(src, dst, ParagraphPr_SnapToGrid, &ParagraphPr::snapToGrid);
  if (has(src, ParagraphPr_PageBreakBefore)) {
    ParagraphPr_set(dst, ParagraphPr_PageBreakBefore);
    // This toggle lives in a separate byte, so its flag is narrowed to eight bits and takeToggle
    // cannot be used for it.
    uint8_t bit = static_cast<uint8_t>(bitsOf(ParagraphPr_PageBreakBefore));
    if (src->secondToggles & bit)
      dst->secondToggles |= bit;
    else
      dst->secondToggles &= static_cast<uint8_t>(~bit);
  }
  // 11. The master page name; a failed copy leaves it absent.
  if (has(src, ParagraphPr_MasterPageName) && src->masterPageName != nullptr) {
    // After a failed copy the old name is still stored, so clearing the presence bit is what hides
    // it. The merge goes on to report success.
    if (replaceString(&dst->masterPageName, src->masterPageName) == 0)
      ParagraphPr_set(dst, ParagraphPr_MasterPageName);
    else
      ParagraphPr_unset(dst, ParagraphPr_MasterPageName);
  }
  return 0;
}

// The numbering part of the merge alone: level and list id are taken independently, each only if
// src has it.
long ParagraphPr_NumPr_applyTo(const ParagraphPr *src, ParagraphPr *dst) {
  if (src == nullptr || dst == nullptr) return ParagraphPr_Err_BadArgument;
  take(src, dst, ParagraphPr_NumId, &ParagraphPr::numId);
  take(src, dst, ParagraphPr_Ilvl, &ParagraphPr::ilvl);
  return 0;
}

long ParagraphPr_setPStyle(ParagraphPr *p, const char *styleId) {
  if (p == nullptr || styleId == nullptr) return ParagraphPr_Err_BadArgument;
  // The record keeps its own copy, so the caller may free the text. On failure the former style
  // and its presence remain.
  long err = replaceString(&p->styleId, styleId);
  if (err == 0) ParagraphPr_set(p, ParagraphPr_PStyle);
  return err;
}

void ParagraphPr_getTab(const ParagraphPr *p, int32_t index, int32_t *position, int32_t *leader, int32_t *alignment) {
  if (p == nullptr || position == nullptr || leader == nullptr || alignment == nullptr) return;
  // Outside the range the outputs are not written, so callers need to set them beforehand or check
  // the count.
  if (index < 0 || index >= p->tabCount) return;
  *position = p->tabs[index].position;
  *leader = p->tabs[index].leader;
  *alignment = p->tabs[index].alignment;
}

long ParagraphPr_addTab(ParagraphPr *p, int32_t position, int32_t leader, int32_t alignment) {
  if (p == nullptr) return ParagraphPr_Err_BadArgument;
  // At most one stop exists per position. A repeated position updates leader and alignment in
  // place, which needs neither room nor sorting.
  for (int32_t i = 0; i < p->tabCount; i++)
    if (p->tabs[i].position == position) {
      p->tabs[i].leader = leader;
      p->tabs[i].alignment = alignment;
      return 0;
    }
  // At the limit a new position is dropped and 0 returned, so extra stops do not fail the
  // document. Updates still work, since the search comes first.
  if (p->tabCount >= Wordml_MaxTabStops) return 0;
  // The room of the array is not stored but worked out from the count, so other code that changes
  // tabCount must keep to the same growth steps.
  if (Pal_isRoomFull(static_cast<uint64_t>(p->tabCount))) {
    size_t room = static_cast<size_t>(Pal_grownRoom(static_cast<uint64_t>(p->tabCount)));
    auto *grown = static_cast<ParagraphPr_Tab *>(Pal_Mem_realloc(p->tabs, sizeof(ParagraphPr_Tab) * room));
    if (grown == nullptr) return ParagraphPr_Err_NoMemory;
    // Stored only after the check, so a failed growth leaves the old array valid.
    p->tabs = grown;
  }
  p->tabs[p->tabCount++] = ParagraphPr_Tab{position, leader, alignment};
  // Keeps the stops in ascending order whatever the order of the calls: adding 1440 and then 720
  // puts 720 at index 0. ParagraphPr_compareTo relies on this when it compares by index.
  std::qsort(p->tabs, static_cast<size_t>(p->tabCount), sizeof(ParagraphPr_Tab), compareTabs);
  ParagraphPr_set(p, ParagraphPr_Tabs);
  return 0;
}

void ParagraphPr_setTabByIndex(ParagraphPr *p, int32_t index, int32_t position, int32_t leader, int32_t alignment) {
  if (p == nullptr || index < 0 || index >= p->tabCount) return;
  // Overwrites the entry where it stands, with no sorting and no search for an equal position.
  p->tabs[index] = ParagraphPr_Tab{position, leader, alignment};
}

long ParagraphPr_removeTabs(ParagraphPr *p) {
  if (p == nullptr) return ParagraphPr_Err_BadArgument;
  Pal_Mem_free(p->tabs);
  // Pointer and count are reset together, so that the next ParagraphPr_addTab starts a new array
  // from null.
  p->tabs = nullptr;
  p->tabCount = 0;
  ParagraphPr_unset(p, ParagraphPr_Tabs);
  return 0;
}

void ParagraphPr_getBorder(const ParagraphPr *p, int32_t index, int32_t *side, int32_t *style, int32_t *width,
                           int32_t *space, uint32_t *colour, int32_t *shadow, int32_t *frame) {
  // All seven outputs are required; if one is null, none is written. An index out of range also
  // leaves them untouched.
  if (p == nullptr || side == nullptr || style == nullptr || width == nullptr || space == nullptr ||
      colour == nullptr || shadow == nullptr || frame == nullptr)
    return;
  if (index < 0 || index >= p->borderCount) return;
  const ParagraphPr_Border &b = p->borders[index];
  *side = b.side;
  *style = b.style;
  *width = b.width;
  *space = b.space;
  *colour = b.colour;
  *shadow = b.shadow;
  *frame = b.frame;
}

long ParagraphPr_addBorder(ParagraphPr *p, int32_t side, int32_t style, int32_t width, int32_t space, uint32_t colour,
                           int32_t shadow, int32_t frame) {
  if (p == nullptr) return ParagraphPr_Err_BadArgument;
  // The values are listed in the order of the struct's fields, with style before side, and not in
  // the order of the parameters. Reordering the struct would need the same change here.
  ParagraphPr_Border entry{style, side, colour, width, space, shadow, frame};
  // One border per side: a repeated side replaces the whole entry, so nothing of the old one
  // survives.
  for (int32_t i = 0; i < p->borderCount; i++)
    if (p->borders[i].side == side) {
      p->borders[i] = entry;
      return 0;
    }
  // Sides outside the five have no place in the record.
  if (side < ParagraphPr_Side_Top || side > ParagraphPr_Side_Between) return ParagraphPr_Err_BadArgument;
  // The array grows by exactly one entry, as there can be no more than one per side. New entries
  // go to the end, in the order of the calls.
  auto *grown = static_cast<ParagraphPr_Border *>(
      Pal_Mem_realloc(p->borders, sizeof(ParagraphPr_Border) * static_cast<size_t>(p->borderCount + 1)));
  if (grown == nullptr) return ParagraphPr_Err_NoMemory;
  p->borders = grown;
  p->borders[p->borderCount++] = entry;
  ParagraphPr_set(p, ParagraphPr_Borders);
  return 0;
}

void ParagraphPr_setNumPr(ParagraphPr *p, int32_t numId, int32_t ilvl) {
  // The highest accepted level is the marker for no level itself. A value out of range makes the
  // call do nothing, so id and level change together or not at all.
  if (p == nullptr || numId < 0 || ilvl < 0 || ilvl > ParagraphPr_NoLevel) return;
  p->numId = numId;
  p->ilvl = ilvl;
  ParagraphPr_set(p, ParagraphPr_NumId);
  ParagraphPr_set(p, ParagraphPr_Ilvl);
}

void ParagraphPr_getNumPr(const ParagraphPr *p, int32_t *numId, int32_t *ilvl) {
  if (p == nullptr) return;
  // Reads the fields without asking for presence. On a fresh record that gives id 0 and
  // ParagraphPr_NoLevel, and either output may be null.
  if (numId != nullptr) *numId = p->numId;
  if (ilvl != nullptr) *ilvl = p->ilvl;
}

long ParagraphPr_setMasterPageName(ParagraphPr *p, const char *name) {
  if (p == nullptr || name == nullptr) return ParagraphPr_Err_BadArgument;
  // As with the style, the name is copied and a failed copy keeps the former one.
  long err = replaceString(&p->masterPageName, name);
  if (err == 0) ParagraphPr_set(p, ParagraphPr_MasterPageName);
  return err;
}

long ParagraphPr_setRsidP(ParagraphPr *p, const char *text) {
  // The test avoids taking a field's address from a null record; setRsid then rejects the null.
  // The three setters below work the same way.
  return setRsid(p, text, p != nullptr ? &p->rsidP : nullptr, ParagraphPr_RsidP);
}
long ParagraphPr_setRsidR(ParagraphPr *p, const char *text) {
  return setRsid(p, text, p != nullptr ? &p->rsidR : nullptr, ParagraphPr_RsidR);
}
long ParagraphPr_setRsidRDefault(ParagraphPr *p, const char *text) {
  return setRsid(p, text, p != nullptr ? &p->rsidRDefault : nullptr, ParagraphPr_RsidRDefault);
}
long ParagraphPr_setRsidRPr(ParagraphPr *p, const char *text) {
  return setRsid(p, text, p != nullptr ? &p->rsidRPr : nullptr, ParagraphPr_RsidRPr);
}

int ParagraphPr_compareTo(const ParagraphPr *a, const ParagraphPr *b) {
  // The result is 1 for equal and 0 for different, the reverse of strcmp. Two nulls count as
  // equal.
  if (a == nullptr || b == nullptr) return a == b;
  // Both records must have the same properties present. After this a presence test on a holds for
  // b too, so the checks below ask only a.
  if (a->mask[0] != b->mask[0] || a->mask[1] != b->mask[1]) return 0;
  struct Field {
    int32_t id;
    int32_t ParagraphPr::*value;
  };
  // A property's value is compared only if it has an entry here or a check of its own below. For
  // the rest, such as spacing and shading, the presence words alone decide.
  static constexpr Field kValues[] = {
      {ParagraphPr_Jc, &ParagraphPr::jc},
      {ParagraphPr_Left, &ParagraphPr::left},
      {ParagraphPr_Right, &ParagraphPr::right},
      {ParagraphPr_FirstLine, &ParagraphPr::firstLine},
      {ParagraphPr_Hanging, &ParagraphPr::hanging},
      {ParagraphPr_SnapToGrid, &ParagraphPr::snapToGrid},
  };
  // Values of absent properties are skipped, so a first line left in the field after takePair
  // removed it makes no difference.
  for (const Field &f : kValues)
    if (has(a, f.id) && a->*f.value != b->*f.value) return 0;
  for (int32_t id : {ParagraphPr_WordWrap, ParagraphPr_ContextualSpacing, ParagraphPr_Bidi})
    if (has(a, id) && toggle(a, id) != toggle(b, id)) return 0;
  if (has(a, ParagraphPr_PageBreakBefore)) {
    uint8_t bit = static_cast<uint8_t>(bitsOf(ParagraphPr_PageBreakBefore));
    // The masked bytes are compared, so other bits in the second toggle word have no influence.
    if ((a->secondToggles & bit) != (b->secondToggles & bit)) return 0;
  }
  if (has(a, ParagraphPr_Tabs)) {
    // Equal counts are settled first, because the loop uses the index of a for the array of b as
    // well.
    if (a->tabCount != b->tabCount) return 0;
    for (int32_t i = 0; i < a->tabCount; i++)
      if (a->tabs[i].position != b->tabs[i].position || a->tabs[i].leader != b->tabs[i].leader ||
          a->tabs[i].alignment != b->tabs[i].alignment)
        return 0;
  }
  if (has(a, ParagraphPr_Borders)) {
    // Borders are compared index by index too, so the same guard on the counts is needed here.
    if (a->borderCount != b->borderCount) return 0;
    for (int32_t i = 0; i < a->borderCount; i++) {
      const ParagraphPr_Border &x = a->borders[i];
      const ParagraphPr_Border &y = b->borders[i];
      if (x.style != y.style || x.side != y.side || x.colour != y.colour || x.width != y.width ||
          x.space != y.space || x.shadow != y.shadow || x.frame != y.frame)
        return 0;
    }
  }
  // Present names are compared by their text, since each record holds its own copy and the
  // pointers differ.
  if (has(a, ParagraphPr_MasterPageName) && !sameString(a->masterPageName, b->masterPageName)) return 0;
  return 1;
}
