// The style rule builder of the DOC import: properties interned once in the document state's pool, one
// rule and style name per distinct property sequence, the DOC borders as border properties, the colour
// index table and the mixing of shading patterns into one colour.
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "msword/model.h"
#include "pal/mem.h"
#include "wordml/stsh.h"

namespace {

// Turns DOC formatting into named rules of an Edr style sheet, so that equal properties and equal
// property lists are stored once per document. A caller initialises a builder, adds properties
// through the typed helpers or the border functions, asks for the atom of its rule or for an
// unnamed rule, and finalises it. The builder holds only indexes into the pool of the
// MSWord_Edr_Document that filled it, and they lose their meaning once that state is released. The
// colour and shading functions keep no state and return plain values.
constexpr uint32_t kBuilderStep = 10;
constexpr uint32_t kStoreStep = 50;

// Pool entries by property id and value word, so that only candidates of the same kind are compared.
using PoolMap = std::unordered_multimap<uint32_t, uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>,
                                        pal::Allocator<std::pair<const uint32_t, uint32_t>>>;
using RuleMap = std::unordered_multimap<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                        pal::Allocator<std::pair<const uint64_t, uint32_t>>>;

// The key only narrows the search, since different properties may share one; addStyle settles a
// match with a full comparison. Id 5 with value 3 gives 0x50003.
uint32_t poolKey(const Edr_Style_Property &p) { return (static_cast<uint32_t>(p.id) << 16) ^ p.value; }

// Each step multiplies what came before, so the order of the indexes enters the hash as well as
// their values. Collisions do no harm because getReference compares the sequences themselves.
uint64_t sequenceHash(const uint32_t *indexes, uint32_t count) {
  uint64_t h = 1469598103934665603ull ^ count;
  for (uint32_t i = 0; i < count; i++) h = (h ^ indexes[i]) * 1099511628211ull;
  return h;
}

// Makes room for the needed number of elements, adding one step at a time unless that is too
// little: capacity 50 with step 50 becomes 100 for 51 elements, but 170 for 120. The block may
// move and its bytes are copied as they are, so no pointer into it may be kept across a call. New
// elements are not initialised.
template <class T>
bool grow(T **items, uint32_t *capacity, uint32_t needed, uint32_t step) {
  if (needed <= *capacity) return true;
  uint32_t wanted = *capacity + step;
  if (wanted < needed) wanted = needed + step;
  void *p = Pal_Mem_realloc(*items, static_cast<size_t>(wanted) * sizeof(T));
  // The old block and its capacity are left as they were, so the owner can still use and free
  // them.
  if (p == nullptr) return false;
  *items = static_cast<T *>(p);
  *capacity = wanted;
  return true;
}

// Records an index rather than a pointer because the pool may move when it grows. The same index
// may be appended twice; repeats are kept in order.
bool append(MSWord_Edr_StyleRule *builder, uint32_t index) {
  if (!grow(&builder->indexes, &builder->capacity, builder->count + 1, kBuilderStep)) return false;
  builder->indexes[builder->count++] = index;
  return true;
}

// Adds the pooled properties in the order they entered the builder and stops at the first error,
// which leaves the rule partly filled for the caller to destroy.
long copyPropertiesInto(const MSWord_Edr_StyleRule *builder, Edr_StyleRule *rule, MSWord_Edr_Document *state) {
  for (uint32_t i = 0; i < builder->count; i++)
    if (long err = Edr_StyleRule_addProperty(rule, &state->pool[builder->indexes[i]]); err != 0) return err;
  return 0;
}

// A style name the document's dictionary does not hold yet, whose atom names the rule; the first of a new
// document's is 48, past the group types.
long reserveStyleAtom(MSWord_Edr_Document *state, uint32_t *atom) {
  *atom = 0;
  // The number of tries is bounded so that a dictionary full of such names ends in an error, not
  // in an endless search.
  for (int32_t probe = 0; probe < Wordml_Stsh_MaxNameProbes; probe++) {
    pal::MemPtr<char16_t> name(Wordml_genStyleName(static_cast<int32_t>(state->nextStyleAtom)));
    if (!name) return 1;
    // The counter moves on before the lookup, so a name that is taken is not tried again by a
    // later call. With 48 and 49 taken, the name made from 50 is added and the counter stands at
    // 51.
    state->nextStyleAtom++;
    uint32_t existing = 0;
    if (long err = Edr_Dict_findString(state->document, name.get(), &existing); err != 0) return err;
    if (existing != 0) continue;
    if (long err = Edr_Dict_addString(state->document, name.get(), atom); err != 0) return err;
    // Atom 0 stands for no name throughout, so a string added without a usable atom counts as a
    // failure.
    return *atom != 0 ? 0 : 1;
  }
  return 1;
}

}  // namespace

// Finds pool entries by poolKey; the mapped value is an index into the state's pool, which stays
// valid when the pool moves.
struct MSWord_Edr_PoolIndex {
  PoolMap map;
};
// Finds cached rules by sequenceHash; the mapped value is an index into the state's cache.
struct MSWord_Edr_RuleIndex {
  RuleMap map;
};

// Must run before the first use of a builder. It frees nothing, so a builder that already holds an
// array goes through finalise instead.
void MSWord_Edr_StyleRule_initialise(MSWord_Edr_StyleRule *builder) {
  builder->count = 0;
  builder->capacity = 0;
  builder->indexes = nullptr;
}

// Frees the index array alone, as the properties belong to the state's pool, and leaves the
// builder empty and ready for reuse.
void MSWord_Edr_StyleRule_finalise(MSWord_Edr_StyleRule *builder) {
  if (builder == nullptr) return;
  Pal_Mem_free(builder->indexes);
  MSWord_Edr_StyleRule_initialise(builder);
}

// Looks for an equal property in the pool, adds this one if there is none, and appends its index
// to the builder. The property is used up on success and failure alike: it is either destroyed or
// moved into the pool, so the caller must not rely on its contents afterwards.
long MSWord_Edr_StyleRule_addStyle(MSWord_Edr_StyleRule *builder, Edr_Style_Property *property,
                                   MSWord_Edr_Document *state) {
  try {
    if (state->poolIndex == nullptr) {
      void *p = Pal_Mem_malloc(sizeof(MSWord_Edr_PoolIndex));
      if (p == nullptr) throw std::bad_alloc();
      state->poolIndex = new (p) MSWord_Edr_PoolIndex();
    }
    uint32_t key = poolKey(*property);
    auto range = state->poolIndex->map.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (Edr_Style_compareProperties(&state->pool[it->second], property) != 0) continue;
      // The pool already has an equal property, so the caller's copy goes before the append, whose
      // failure then leaves nothing to clean up.
      Edr_Style_destroyProperty(property);
      if (!append(builder, it->second)) return 1;
      return 0;
    }
    // Room is made and the index entry added before the pool takes the property. If either runs
    // out of memory, poolCount is unchanged and the property still belongs to the caller's record,
    // which the handler destroys.
    if (!grow(&state->pool, &state->poolCapacity, state->poolCount + 1, kStoreStep)) throw std::bad_alloc();
    uint32_t index = state->poolCount;
    state->poolIndex->map.emplace(key, index);
    // The pool takes the property's data; the caller's record is left empty.
    state->pool[index] = *property;
    state->poolCount++;
    Edr_Style_initialiseProperty(property);
    // A failure here leaves the property in the pool, where a later equal one will find it and
    // releaseState will destroy it.
    if (!append(builder, index)) return 1;
    return 0;
  } catch (const std::bad_alloc &) {
    Edr_Style_destroyProperty(property);
    return 1;
  }
}

// Gives the atom of the rule for the builder's exact sequence, making the rule on first request.
// The same properties in another order count as another sequence. The atom stays 0 on failure.
long MSWord_Edr_StyleRule_getReference(MSWord_Edr_StyleRule *builder, uint32_t *atom, MSWord_Edr_Document *state) {
  *atom = 0;
  // No properties need no rule: the caller gets atom 0 and success.
  if (builder->count == 0) return 0;
  uint64_t hash = sequenceHash(builder->indexes, builder->count);
  try {
    if (state->ruleIndex == nullptr) {
      void *p = Pal_Mem_malloc(sizeof(MSWord_Edr_RuleIndex));
      if (p == nullptr) return 1;
      state->ruleIndex = new (p) MSWord_Edr_RuleIndex();
    }
    auto range = state->ruleIndex->map.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
      const MSWord_Edr_CachedRule &entry = state->cache[it->second];
      // Entries found here share only a hash, so the length and then each index are compared
      // before the rule is reused.
      if (entry.count != builder->count) continue;
      bool same = true;
      for (uint32_t i = 0; i < entry.count && same; i++) same = state->sequences[entry.start + i] == builder->indexes[i];
      if (!same) continue;
      *atom = entry.atom;
      return 0;
    }
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleRule_create(&rule);
    if (err != 0) return err;
    uint32_t selector = 0;
    // The properties are copied before a name is reserved, so a failed copy uses up no name.
    err = copyPropertiesInto(builder, rule, state);
    if (err == 0) err = reserveStyleAtom(state, &selector);
    if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, selector);
    if (err == 0) err = Edr_StyleSheet_addRule(state->sheet, &rule);
    Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
    // Both arrays are grown before either is written, so a failure leaves the cache counts as they
    // were.
    if (!grow(&state->cache, &state->cacheCapacity, state->cacheCount + 1, kStoreStep) ||
        !grow(&state->sequences, &state->sequenceCapacity, state->sequenceLength + builder->count, kStoreStep))
      return 1;
    MSWord_Edr_CachedRule &entry = state->cache[state->cacheCount];
    entry.count = builder->count;
    // The sequences lie end to end in one array, and an entry marks its part by start and count.
    // After rules of 3 and 2 properties the starts are 0 and 3 and the length is 5.
    entry.start = state->sequenceLength;
    entry.atom = selector;
    for (uint32_t i = 0; i < builder->count; i++) state->sequences[state->sequenceLength++] = builder->indexes[i];
    // The entry is counted only after the index has taken it; if the insertion throws, the next
    // new rule reuses the same cache slot.
    state->ruleIndex->map.emplace(hash, state->cacheCount);
    state->cacheCount++;
    *atom = selector;
    return 0;
  } catch (const std::bad_alloc &) {
    return 1;
  }
}

// Makes a rule that has no name and enters neither the sheet nor the cache, so each call yields a
// new one that the caller owns. Unlike getReference, an empty builder still gives a rule, without
// properties.
long MSWord_Edr_StyleRule_createEdrRule(MSWord_Edr_StyleRule *builder, Edr_StyleRule **rule,
                                        MSWord_Edr_Document *state) {
  *rule = nullptr;
  Edr_StyleRule *made = nullptr;
  long err = Edr_StyleRule_create(&made);
  if (err == 0) err = copyPropertiesInto(builder, made, state);
  if (err != 0) {
    Edr_StyleRule_destroy(made);
    return err;
  }
  *rule = made;
  return 0;
}

// Frees what this code stores in the state and resets it, so that the state can be filled again.
// The sheet, the document and the style name counter are left alone.
void MSWord_Edr_Styling_releaseState(MSWord_Edr_Document *state) {
  if (state == nullptr) return;
  // The pooled properties are destroyed first, while the array that holds them still exists.
  for (uint32_t i = 0; i < state->poolCount; i++) Edr_Style_destroyProperty(&state->pool[i]);
  Pal_Mem_free(state->pool);
  Pal_Mem_free(state->cache);
  Pal_Mem_free(state->sequences);
  state->pool = nullptr;
  state->cache = nullptr;
  state->sequences = nullptr;
  state->poolCount = state->poolCapacity = state->cacheCount = state->cacheCapacity = 0;
  state->sequenceLength = state->sequenceCapacity = 0;
  if (state->poolIndex != nullptr) {
    // The index was built by placement new in Pal memory, so its destructor is called by hand and
    // the block is then returned to Pal; a plain delete would use the wrong allocator.
    state->poolIndex->~MSWord_Edr_PoolIndex();
    Pal_Mem_free(state->poolIndex);
    state->poolIndex = nullptr;
  }
  if (state->ruleIndex != nullptr) {
    state->ruleIndex->~MSWord_Edr_RuleIndex();
    Pal_Mem_free(state->ruleIndex);
    state->ruleIndex = nullptr;
  }
}

namespace {

// Adds a property that the setter fills.
template <class Set>
long addMade(MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state, Set set) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  set(&p);
  // No cleanup is needed for the local record, since addStyle uses it up whatever it returns.
  return MSWord_Edr_StyleRule_addStyle(builder, &p, state);
}

}  // namespace

long MSWord_Edr_StyleRule_addKeyword(MSWord_Edr_StyleRule *builder, int32_t id, uint16_t value,
                                     MSWord_Edr_Document *state) {
  return addMade(builder, state, [&](Edr_Style_Property *p) { Edr_Style_setPropertyType(p, id, value); });
}

long MSWord_Edr_StyleRule_addLength(MSWord_Edr_StyleRule *builder, int32_t id, int32_t length,
                                    MSWord_Edr_Document *state) {
  return addMade(builder, state, [&](Edr_Style_Property *p) { Edr_Style_setPropertyLength(p, id, length); });
}

long MSWord_Edr_StyleRule_addNumber(MSWord_Edr_StyleRule *builder, int32_t id, int32_t number,
                                    MSWord_Edr_Document *state) {
  return addMade(builder, state, [&](Edr_Style_Property *p) { Edr_Style_setPropertyNumber(p, id, number); });
}

long MSWord_Edr_StyleRule_addColour(MSWord_Edr_StyleRule *builder, int32_t id, const Edr_Style_Color &colour,
                                    MSWord_Edr_Document *state) {
  return addMade(builder, state, [&](Edr_Style_Property *p) { Edr_Style_setPropertyColor(p, id, &colour); });
}

// Takes exactly count characters, so the text needs no terminator of its own; the copy gets one,
// and count passed on does not include it. The size is widened before 1 is added, so the largest
// count does not wrap to 0.
long MSWord_Edr_StyleRule_addString(MSWord_Edr_StyleRule *builder, int32_t id, const char16_t *text, uint32_t count,
                                    MSWord_Edr_Document *state) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
  if (copy == nullptr) return 1;
  for (uint32_t i = 0; i < count; i++) copy[i] = text[i];
  copy[count] = 0;
  return addMade(builder, state, [&](Edr_Style_Property *p) { Edr_Style_setPropertyString(p, id, copy, count); });
}

// ---- Borders -------------------------------------------------------------------------------------------------

uint16_t MSWord_Edr_Support_getLineStyle(uint8_t brcType) {
  // Several types fold into one keyword, so the type cannot be recovered from it: 3 and 10 to 19
  // all become Double.
  switch (brcType) {
    case 1:
    case 5:
      return Edr_Style_PropertyValue_Solid;
    case 2:
      return Edr_Style_PropertyValue_Single;
    case 3:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      return Edr_Style_PropertyValue_Double;
    case 6:
      return Edr_Style_PropertyValue_Dotted;
    case 7:
    case 22:
    case 23:
      return Edr_Style_PropertyValue_Dashed;
    case 8:
      return Edr_Style_PropertyValue_DotDash;
    case 9:
      return Edr_Style_PropertyValue_DotDotDash;
    case 20:
      return Edr_Style_PropertyValue_Wave;
    case 21:
      return Edr_Style_PropertyValue_WaveDouble;
    case 24:
      return Edr_Style_PropertyValue_Outset;
    case 25:
      return Edr_Style_PropertyValue_Inset;
    // Reached by 0, by 4 and by types above 25.
    default:
      return Edr_Style_PropertyValue_None;
  }
}

// Gives the border type of a keyword shifted into the second byte: Dashed gives 7 * 256 = 1792.
// Going there and back yields the first type of a group, so 22 becomes Dashed and returns as 7.
uint32_t MSWord_Edr_Support_getBorderStyle(uint16_t keyword) {
  static constexpr struct {
    uint16_t keyword;
    uint32_t brcType;
  } kMap[] = {{Edr_Style_PropertyValue_None, 0},        {Edr_Style_PropertyValue_Solid, 1},
              {Edr_Style_PropertyValue_Single, 2},      {Edr_Style_PropertyValue_Double, 3},
              {Edr_Style_PropertyValue_Dotted, 6},      {Edr_Style_PropertyValue_Dashed, 7},
              {Edr_Style_PropertyValue_DotDash, 8},     {Edr_Style_PropertyValue_DotDotDash, 9},
              {Edr_Style_PropertyValue_Wave, 20},       {Edr_Style_PropertyValue_WaveDouble, 21},
              {Edr_Style_PropertyValue_Outset, 24},     {Edr_Style_PropertyValue_Inset, 25}};
  for (const auto &row : kMap)
    if (row.keyword == keyword) return row.brcType * 256;
  // An unknown keyword gives the same result as None.
  return 0;
}

namespace {

// The border properties of one side, in the builder's order: style, colour index, colour, width, space,
// shadow, frame; 0 where a side has no such property.
struct BorderIds {
  int32_t style;
  int32_t colourIndex;
  int32_t colour;
  int32_t width;
  int32_t space;
  int32_t shadow;
  int32_t frame;
};

constexpr BorderIds kTopIds = {Edr_Style_PropertyType_BorderTopStyle,      Edr_Style_PropertyType_BorderTopColorIndex,
                               Edr_Style_PropertyType_BorderTopColor,      Edr_Style_PropertyType_BorderTopWidth,
                               Edr_Style_PropertyType_BorderTopSpace,      Edr_Style_PropertyType_BorderTopShadow,
                               Edr_Style_PropertyType_BorderTopFrame};
constexpr BorderIds kLeftIds = {Edr_Style_PropertyType_BorderLeftStyle,     Edr_Style_PropertyType_BorderLeftColorIndex,
                                Edr_Style_PropertyType_BorderLeftColor,     Edr_Style_PropertyType_BorderLeftWidth,
                                Edr_Style_PropertyType_BorderLeftSpace,     Edr_Style_PropertyType_BorderLeftShadow,
                                Edr_Style_PropertyType_BorderLeftFrame};
constexpr BorderIds kBottomIds = {
    Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderBottomColorIndex,
    Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderBottomWidth,
    Edr_Style_PropertyType_BorderBottomSpace, Edr_Style_PropertyType_BorderBottomShadow,
    Edr_Style_PropertyType_BorderBottomFrame};
constexpr BorderIds kRightIds = {Edr_Style_PropertyType_BorderRightStyle,  Edr_Style_PropertyType_BorderRightColorIndex,
                                 Edr_Style_PropertyType_BorderRightColor,  Edr_Style_PropertyType_BorderRightWidth,
                                 Edr_Style_PropertyType_BorderRightSpace,  Edr_Style_PropertyType_BorderRightShadow,
                                 Edr_Style_PropertyType_BorderRightFrame};
// The diagonals have no colour index, space, shadow or frame. The index is skipped because its id
// is 0, but the other three are skipped only by the diagonal flag, so this table must be passed
// with that flag set.
constexpr BorderIds kTl2brIds = {Edr_Style_PropertyType_WenaxBorderTl2brStyle, 0,
                                 Edr_Style_PropertyType_WenaxBorderTl2brColor, Edr_Style_PropertyType_WenaxBorderTl2brWidth,
                                 0, 0, 0};
constexpr BorderIds kTr2blIds = {Edr_Style_PropertyType_WenaxBorderTr2blStyle, 0,
                                 Edr_Style_PropertyType_WenaxBorderTr2blColor, Edr_Style_PropertyType_WenaxBorderTr2blWidth,
                                 0, 0, 0};
constexpr BorderIds kCharIds = {Edr_Style_PropertyType_CharBorderStyle,  Edr_Style_PropertyType_CharBorderColorIndex,
                                Edr_Style_PropertyType_CharBorderColor,  Edr_Style_PropertyType_CharBorderWidth,
                                Edr_Style_PropertyType_CharBorderSpace,  Edr_Style_PropertyType_CharBorderShadow,
                                Edr_Style_PropertyType_CharBorderFrame};

// Adds one side's border in a fixed order. That order matters, since getReference treats a
// different order as a different rule and equal borders would no longer share one.
long addBorder(const BRC *brc, const BorderIds &ids, bool diagonal, MSWord_Edr_StyleRule *b, MSWord_Edr_Document *s) {
  if (brc->brcType > 230) return 0;
  // An all-zero border adds nothing, so the rule says nothing about this side. Type 0 with a width
  // is different: it writes the style None explicitly.
  if (brc->brcType == 0 && brc->ico == 0 && brc->width == 0 && brc->space == 0) return 0;
  long err = MSWord_Edr_StyleRule_addKeyword(b, ids.style, MSWord_Edr_Support_getLineStyle(brc->brcType), s);
  if (err == 0 && ids.colourIndex != 0) err = MSWord_Edr_StyleRule_addNumber(b, ids.colourIndex, brc->ico, s);
  if (err == 0) {
    Edr_Style_Color colour = MSWord_Edr_Support_getColor(brc->ico);
    // An explicit colour replaces the one from the index table and is made opaque. The colour
    // index property added above still carries ico.
    if (brc->colour.alpha != MSWord_NoColour) colour = {brc->colour.red, brc->colour.green, brc->colour.blue, 255};
    err = MSWord_Edr_StyleRule_addColour(b, ids.colour, colour, s);
  }
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, ids.width, brc->width, s);
  if (err != 0 || diagonal) return err;
  err = MSWord_Edr_StyleRule_addLength(b, ids.space, brc->space, s);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, ids.shadow, brc->fShadow != 0 ? Edr_Style_PropertyValue_On
                                                                          : Edr_Style_PropertyValue_Off, s);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, ids.frame, brc->fFrame != 0 ? Edr_Style_PropertyValue_On
                                                                                : Edr_Style_PropertyValue_Off, s);
  return err;
}

}  // namespace

long MSWord_Edr_StyleRule_addBorderStyle(const BRC *brc, int side, MSWord_Edr_StyleRule *builder,
                                         MSWord_Edr_Document *state) {
  // Other sides, 4 and 5 among them, add nothing and count as success.
  switch (side) {
    case 0:
      return addBorder(brc, kTopIds, false, builder, state);
    case 1:
      return addBorder(brc, kLeftIds, false, builder, state);
    case 2:
      return addBorder(brc, kBottomIds, false, builder, state);
    case 3:
      return addBorder(brc, kRightIds, false, builder, state);
    case 6:
      return addBorder(brc, kTl2brIds, true, builder, state);
    case 7:
      return addBorder(brc, kTr2blIds, true, builder, state);
    default:
      return 0;
  }
}

long MSWord_Edr_StyleRule_addCharBorderStyle(const BRC *brc, MSWord_Edr_StyleRule *builder,
                                             MSWord_Edr_Document *state) {
  return addBorder(brc, kCharIds, false, builder, state);
}

// Builds one-point borders from a position code and a line code. The line code is one below the
// border type, so brcl 0 gives type 1, Solid, and brcl 2 gives type 3, Double.
long MSWord_Edr_StyleRule_addBrcpBrcl(uint8_t brcp, uint8_t brcl, MSWord_Edr_StyleRule *builder,
                                      MSWord_Edr_Document *state) {
  if (brcp == 0) return 0;
  constexpr int32_t kOnePoint = 910;
  constexpr int32_t kFourPoints = 3640;
  BRC brc;
  initBRC(&brc);
  brc.brcType = static_cast<uint8_t>(brcl + 1);
  brc.ico = 0;
  brc.width = kOnePoint;
  // The sides share one record and differ only in their space, which is set just before each use.
  auto side = [&](int which, int32_t space) {
    brc.space = space;
    return MSWord_Edr_StyleRule_addBorderStyle(&brc, which, builder, state);
  };
  switch (brcp) {
    case 1:
      return side(0, kOnePoint);
    case 2:
      return side(2, kOnePoint);
    // Top and bottom stand one point off and left and right four, the same distances as in the
    // single-side cases.
    case 15: {
      long err = side(0, kOnePoint);
      if (err == 0) err = side(2, kOnePoint);
      if (err == 0) err = side(1, kFourPoints);
      if (err == 0) err = side(3, kFourPoints);
      return err;
    }
    case 16:
      return side(1, kFourPoints);
    // Codes are matched whole, not as bits, so 3 adds nothing and does not mean top and bottom
    // together.
    default:
      return 0;
  }
}

// ---- Colours and shading ----------------------------------------------------------------------------------------

Edr_Style_Color MSWord_Edr_Support_getColor(uint32_t ico) {
  static constexpr Edr_Style_Color colorTable[18] = {
      {0, 0, 0, 255},       {0, 0, 0, 255},     {0, 0, 255, 255},     {0, 255, 255, 255}, {0, 255, 0, 255},
      {255, 0, 255, 255},   {255, 0, 0, 255},   {255, 255, 0, 255},   {255, 255, 255, 255}, {0, 0, 128, 255},
      {0, 128, 128, 255},   {0, 128, 0, 255},   {128, 0, 128, 255},   {128, 0, 0, 255},   {128, 128, 0, 255},
      {128, 128, 128, 255}, {192, 192, 192, 255}, {0, 0, 0, 0}};
  // An index past the table gives opaque black. Entry 17 is the only transparent one, and entries
  // 0 and 1 are both black, so a caller for which 0 means automatic must test for it beforehand.
  return ico < 18 ? colorTable[ico] : colorTable[1];
}

void MSWord_Edr_Support_getShadingPercent(uint32_t ipat, int32_t *fore, int32_t *back) {
  // Foreground shares in thousandths, not percent, indexed by pattern: pattern 2 gives 50 to the
  // foreground and 950 to the background.
  static constexpr int16_t kShares[63] = {
      0,   1000, 50,  100, 200, 250, 300, 400, 500, 600, 700, 750, 800, 900, 400, 400,
      400, 400,  400, 400, 500, 500, 500, 500, 500, 500, 0,   0,   0,   0,   0,   0,
      0,   0,    0,   25,  75,  125, 150, 175, 225, 275, 325, 350, 375, 425, 450, 475,
      525, 550,  575, 625, 650, 675, 725, 775, 825, 850, 875, 925, 950, 975, 970};
  // Pattern 0 and those past the table are all background, 0 and 1000. The two shares add up to
  // 1000 in each case.
  int32_t f = ipat >= 1 && ipat <= 62 ? kShares[ipat] : 0;
  *fore = f;
  *back = 1000 - f;
}

// Mixes two colours channel by channel by shares in thousandths. The alpha of both is ignored and
// the result is opaque.
Edr_Style_Color MSWord_Edr_Support_combineColor(Edr_Style_Color a, Edr_Style_Color b, int32_t shareA, int32_t shareB,
                                                int colourMode) {
  auto mix = [&](uint8_t x, uint8_t y) {
    // Each product is cut to a whole number on its own, so 255 and 255 at 500 each give 127 + 127
    // = 254. The limits matter for shares that do not add up to 1000.
    int32_t v = shareA * x / 1000 + shareB * y / 1000;
    return static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
  };
  Edr_Style_Color c = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
  if (colourMode == 0) {
    // Mode 0 gives grey by the plain average of the channels, so pure red becomes 85.
    auto grey = static_cast<uint8_t>((c.r + c.g + c.b) / 3);
    c = {grey, grey, grey, 255};
  }
  return c;
}

// Takes the colours and pattern from shd when it is given, otherwise from shd80, then replaces
// automatic colours and mixes. With shd80 alone, pattern 4, red (6) on white (8), the shares are
// 200 and 800 and the result is 255, 204, 204.
Edr_Style_Color MSWord_Edr_Support_getTextShadingColor(const SHD *shd80, const SHDW10 *shd, int colourMode) {
  constexpr Edr_Style_Color kWhite = {255, 255, 255, 255};
  constexpr Edr_Style_Color kBlack = {0, 0, 0, 255};
  constexpr uint32_t kAuto = 0xFF000000u;
  uint32_t ipat = 0;
  Edr_Style_Color fore{}, back{};
  bool foreAuto = false, backAuto = false;
  if (shd != nullptr) {
    // An all-zero record counts as no shading, not as black on black, and shd80 is then not
    // consulted.
    if (shd->cvFore == 0 && shd->cvBack == 0 && shd->ipat == 0) return kWhite;
    ipat = shd->ipat;
    // The ten-byte colours are stored red, green, blue from the low byte up.
    foreAuto = shd->cvFore == kAuto;
    backAuto = shd->cvBack >= kAuto && (shd->cvBack & 0x00FFFFFFu) == 0;
    fore = {static_cast<uint8_t>(shd->cvFore), static_cast<uint8_t>(shd->cvFore >> 8),
            static_cast<uint8_t>(shd->cvFore >> 16), 255};
    back = {static_cast<uint8_t>(shd->cvBack), static_cast<uint8_t>(shd->cvBack >> 8),
            static_cast<uint8_t>(shd->cvBack >> 16), 255};
  } else {
    if (shd80 == nullptr || shd80->ipat == 63) return kWhite;
    ipat = shd80->ipat;
    foreAuto = shd80->icoFore == 0;
    backAuto = shd80->icoBack == 0;
    fore = MSWord_Edr_Support_getColor(shd80->icoFore);
    back = MSWord_Edr_Support_getColor(shd80->icoBack);
  }
  // Tested again here because the pattern may have come from shd, which the check above does not
  // cover.
  if (ipat == 0xFFFF || ipat == 63) return kWhite;
  if (foreAuto) fore = kBlack;
  // Must follow the table lookup, which gives black for index 0, while an automatic background is
  // white.
  if (backAuto) back = kWhite;
  int32_t f = 0, b = 1000;
  // When shd80 is present its pattern decides whether the shares are looked up at all, even if the
  // colours came from shd.
  if (shd80 == nullptr || shd80->ipat != 0) {
    MSWord_Edr_Support_getShadingPercent(ipat, &f, &b);
  } else {
    // A clear pattern shows its background alone.
    if (shd80->icoBack == 1 && shd80->icoFore == 8) return kWhite;
    // The only result with alpha 0, which lets a caller tell a cell or text without shading from
    // one shaded white.
    if (shd80->icoBack == 0 && shd80->icoFore == 0) return {255, 255, 255, 0};
    if (shd == nullptr) back = MSWord_Edr_Support_getColor(shd80->icoBack);
    f = 0;
    b = 1000;
  }
  return MSWord_Edr_Support_combineColor(fore, back, f, b, colourMode);
}

Edr_Style_Color MSWord_Edr_Support_getShadingColor(const TAP *tap, int cell, int colourMode) {
  // Checked before the cell arrays are indexed; a cell outside them gets opaque white.
  if (cell < 0 || cell >= MSWord_MaxCells) return {255, 255, 255, 255};
  // The fuller record is used only when the table is flagged as having one; shd80 is passed in
  // both cases, as its pattern is still examined.
  return MSWord_Edr_Support_getTextShadingColor(&tap->rgshd80[cell], tap->fShdTable != 0 ? &tap->rgshd[cell] : nullptr,
                                                colourMode);
}
