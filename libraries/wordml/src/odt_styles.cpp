// The OpenDocument style registry and the importer's recorders of initial paragraph and text styles.
#include "wordml/odt_styles.h"

#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"

#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/time.h"

#include <cstdio>
#include <cstring>

namespace {

// The caller owns the copy and frees it with Pal_Mem_free. Null means either a null input or a
// failed allocation, so a caller that must tell them apart tests the input itself.
char *copyOf(const char *s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  auto *c = static_cast<char *>(Pal_Mem_malloc(n));
  if (c != nullptr) std::memcpy(c, s, n);
  return c;
}

struct KindInfo {
  int32_t size;
  ArrayList_DestroyFn destroy;
  const char *prefix;  // of generated names; NULL where the kind gets none
  int32_t keptZeros;   // zeros of the template kept before the digits
};

// The kind minus one is the index, so the rows have to stay in the numeric order of the kinds,
// starting with the column kind. A kind outside the range gives null, which the caller turns into
// an error.
const KindInfo *kindInfo(int32_t kind) {
  static const KindInfo kinds[] = {
      {sizeof(OdtColumnStyle), destroyOdtColumnStyle, "TaveloColumnStyle", 2},
      {sizeof(OdtDrawingStyle), destroyOdtDrawingStyle, "TaveloDrawingStyle", 1},
      {sizeof(OdtTextStyle), destroyOdtTextStyle, "TaveloTextStyle", 4},
      {sizeof(OdtParaStyle), destroyOdtParaStyle, "TaveloParaStyle", 4},
      {sizeof(OdtListStyle), destroyOdtListStyle, nullptr, 0},
      {sizeof(OdtFontDecl), destroyOdtFontDecl, nullptr, 0},
  };
  return kind >= OdtStyleKind_Column && kind <= OdtStyleKind_FontDecl ? &kinds[kind - 1] : nullptr;
}

// Every record begins with its name.
const char *nameOf(void *record) { return *static_cast<char **>(record); }

// A linear search that returns the first record whose name matches byte for byte. A missing list
// or name counts as not found, and records without a name are passed over.
void *findByName(ArrayListStruct *list, const char *name) {
  if (list == nullptr || name == nullptr) return nullptr;
  int32_t n = ArrayListStruct_size(list);
  for (int32_t i = 0; i < n; i++) {
    void *r = nullptr;
    ArrayListStruct_getPtr(list, i, &r);
    if (r != nullptr && nameOf(r) != nullptr && std::strcmp(nameOf(r), name) == 0) return r;
  }
  return nullptr;
}

// The template's prefix, its kept zeros, then the decimal digits of the number.
char *generatedName(const KindInfo &info, uint32_t number) {
  // Sixteen bytes hold the ten digits of the largest 32-bit number and the terminator. The kept
  // zeros are a fixed run and not padding to a width: a text style with number 27 ends in 000027
  // and takes 15 + 4 + 2 + 1 = 22 bytes, while number 1234567 ends in 00001234567.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", number);
  size_t prefix = std::strlen(info.prefix);
  size_t total = prefix + static_cast<size_t>(info.keptZeros) + std::strlen(digits) + 1;
  auto *name = static_cast<char *>(Pal_Mem_malloc(total));
  if (name == nullptr) return nullptr;
  std::memcpy(name, info.prefix, prefix);
  std::memset(name + prefix, '0', static_cast<size_t>(info.keptZeros));
  std::memcpy(name + prefix + info.keptZeros, digits, std::strlen(digits) + 1);
  return name;
}

// Each compare word packs two 16-bit values, the anchor in the low half and the position in the
// high half, so a compare1 of 0x00020001 matches hAnchor 1 and hPos 2. Masking the record's fields
// lets a negative value such as -1 match its packed form 0xFFFF.
bool sameDrawing(const OdtDrawingStyle *r, uint32_t compare1, uint32_t compare2) {
  auto low = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFu; };
  return low(r->hAnchor) == (compare1 & 0xFFFFu) && low(r->hPos) == (compare1 >> 16) &&
         low(r->vAnchor) == (compare2 & 0xFFFFu) && low(r->vPos) == (compare2 >> 16);
}

// Decides whether a record found by name can serve the new request as it is. For text and
// paragraphs a non-zero compareTo result is taken as a match, and when either side has no
// properties both must be null. Column, list and font records are accepted on their name alone.
bool reusable(int32_t kind, void *match, uint32_t compare1, uint32_t compare2, const RunPr *runPr,
              const ParagraphPr *paraPr) {
  switch (kind) {
    case OdtStyleKind_Drawing:
      return sameDrawing(static_cast<OdtDrawingStyle *>(match), compare1, compare2);
    case OdtStyleKind_Text: {
      const RunPr *r = static_cast<OdtTextStyle *>(match)->runPr;
      return r != nullptr && runPr != nullptr ? RunPr_compareTo(r, runPr) != 0 : r == runPr;
    }
    case OdtStyleKind_Paragraph: {
      const ParagraphPr *p = static_cast<OdtParaStyle *>(match)->paraPr;
      return p != nullptr && paraPr != nullptr ? ParagraphPr_compareTo(p, paraPr) != 0 : p == paraPr;
    }
    default:
      return true;
  }
}


}  // namespace

void destroyOdtColumnStyle(void *record) {
  auto *r = static_cast<OdtColumnStyle *>(record);
  Pal_Mem_free(r->name);
}
void destroyOdtDrawingStyle(void *record) {
  auto *r = static_cast<OdtDrawingStyle *>(record);
  Pal_Mem_free(r->name);
  Pal_Mem_free(r->basedOn);
}
// The runPr is left alone because Odt_Styles_addStyleNumbered stores the caller's pointer without
// copying it. Lists that own their properties use destroyOdtInitialTextStyle instead.
void destroyOdtTextStyle(void *record) {
  auto *r = static_cast<OdtTextStyle *>(record);
  Pal_Mem_free(r->name);
  Pal_Mem_free(r->basedOn);
}
void destroyOdtParaStyle(void *record) {
  auto *r = static_cast<OdtParaStyle *>(record);
  Pal_Mem_free(r->name);
  Pal_Mem_free(r->basedOn);
}
void destroyOdtListStyle(void *record) { Pal_Mem_free(static_cast<OdtListStyle *>(record)->name); }
void destroyOdtFontDecl(void *record) { Pal_Mem_free(static_cast<OdtFontDecl *>(record)->name); }
void destroyOdtInitialTextStyle(void *record) {
  auto *r = static_cast<OdtTextStyle *>(record);
  destroyOdtTextStyle(r);
  if (r->runPr != nullptr) {
    RunPr_finalise(r->runPr);
    Pal_Mem_free(r->runPr);
  }
}
void destroyOdtInitialParaStyle(void *record) {
  auto *r = static_cast<OdtParaStyle *>(record);
  destroyOdtParaStyle(r);
  if (r->paraPr != nullptr) {
    ParagraphPr_finalise(r->paraPr);
    Pal_Mem_free(r->paraPr);
  }
}

long Odt_Styles_addStyle(ArrayListStruct **target, ArrayListStruct *initial, int32_t kind, const char **name,
                         uint32_t compare1, uint32_t compare2, const RunPr *runPr, const ParagraphPr *paraPr,
                         void **record, int32_t *isNew) {
  return Odt_Styles_addStyleNumbered(target, initial, kind, name, compare1, compare2, runPr, paraPr, record, isNew,
                                     nullptr);
}

// Returns 0 in two cases: a record was appended, or an existing one could be reused. On reuse
// *record stays null and *isNew is not written, so callers tell the cases apart by *record.
long Odt_Styles_addStyleNumbered(ArrayListStruct **target, ArrayListStruct *initial, int32_t kind, const char **name,
                                 uint32_t compare1, uint32_t compare2, const RunPr *runPr, const ParagraphPr *paraPr,
                                 void **record, int32_t *isNew, uint32_t *counter) {
  if (record != nullptr) *record = nullptr;
  if (target == nullptr || name == nullptr) return Odt_Styles_Err_BadArgument;
  // 1. Unnamed paragraphs and runs take the default name, which is never kept for a new record.
  bool isDefault = false;
  if (*name == nullptr && (kind == OdtStyleKind_Text || kind == OdtStyleKind_Paragraph)) {
    *name = kind == OdtStyleKind_Text ? Odt_DefaultTextStyleName : Odt_DefaultParaStyleName;
    isDefault = true;
  } else if (*name != nullptr) {
    isDefault = std::strcmp(*name, Odt_DefaultTextStyleName) == 0 || std::strcmp(*name, Odt_DefaultParaStyleName) == 0;
  }
  // The recorders (no initial list) keep the default name, so that the writers find it recorded.
  if (initial == nullptr) isDefault = false;
  // 2. The kind.
  const KindInfo *info = kindInfo(kind);
  if (info == nullptr) return Odt_Styles_Err_Failed;
  // An unnamed column gets a generated name at once. An unnamed drawing, list or font has no such
  // way out: the search finds nothing for a null name and the request fails below.
  bool generate = kind == OdtStyleKind_Column && *name == nullptr;
  const char *basedOn = nullptr;
  if (!generate) {
    // 3 and 4. The search: the initial list alone when there is one.
    void *match = findByName(initial != nullptr ? initial : *target, *name);
    if (match != nullptr) {
      // A name clash with different properties makes a new record under a generated name, based on
      // the clashing one. A default name is not recorded as the base.
      if (reusable(kind, match, compare1, compare2, runPr, paraPr)) return 0;
      basedOn = isDefault ? nullptr : *name;
      generate = true;
    } else if (isDefault) {
      generate = true;
    }
  }
  if (generate && info->prefix == nullptr) return Odt_Styles_Err_Failed;
  if (!generate && *name == nullptr) return Odt_Styles_Err_Failed;

  // 5 to 7. Everything the record needs is made before it is appended, so that a failure leaves no
  // record without a name behind.
  if (*target == nullptr) {
    long err = ArrayListStruct_create(Odt_StyleListStep, Odt_StyleListStep, info->size, info->destroy, target);
    if (err != 0) return err;
  }
  char *ownName = nullptr;
  if (generate) {
    // The counter moves on even if a later step fails, which leaves a gap in the numbers. Without
    // a counter, a clock value of 1700000000 and three records give 1700000004.
    uint32_t number = counter != nullptr ? (*counter)++
                                          : static_cast<uint32_t>(Pal_time(nullptr)) +
                                                static_cast<uint32_t>(ArrayListStruct_size(*target)) + 1u;
    ownName = generatedName(*info, number);
  } else {
    ownName = copyOf(*name);
  }
  char *ownBasedOn = basedOn != nullptr ? copyOf(basedOn) : nullptr;
  if (ownName == nullptr || (basedOn != nullptr && ownBasedOn == nullptr)) {
    Pal_Mem_free(ownName);
    Pal_Mem_free(ownBasedOn);
    return Odt_Styles_Err_Failed;
  }
  void *slot = nullptr;
  long err = ArrayListStruct_allocate(*target, &slot);
  if (err != 0) {
    Pal_Mem_free(ownName);
    Pal_Mem_free(ownBasedOn);
    return err;
  }
  // The destroy functions free the pointer fields whatever they hold, so fields not set below have
  // to be null.
  std::memset(slot, 0, static_cast<size_t>(info->size));
  switch (kind) {
    case OdtStyleKind_Column:
      static_cast<OdtColumnStyle *>(slot)->name = ownName;
      break;
    case OdtStyleKind_Drawing: {
      auto *r = static_cast<OdtDrawingStyle *>(slot);
      // The anchors and positions stay zero here. Later searches compare them in sameDrawing, so
      // they have to be filled in through *record.
      r->name = ownName;
      r->basedOn = ownBasedOn;
      break;
    }
    case OdtStyleKind_Text: {
      auto *r = static_cast<OdtTextStyle *>(slot);
      r->name = ownName;
      r->basedOn = ownBasedOn;
      // The record borrows the caller's properties. They have to outlive the list or be replaced
      // with a copy, as the initial style recorders do.
      r->runPr = const_cast<RunPr *>(runPr);
      break;
    }
    case OdtStyleKind_Paragraph: {
      auto *r = static_cast<OdtParaStyle *>(slot);
      r->name = ownName;
      r->basedOn = ownBasedOn;
      r->paraPr = const_cast<ParagraphPr *>(paraPr);
      break;
    }
    case OdtStyleKind_List:
      static_cast<OdtListStyle *>(slot)->name = ownName;
      break;
    default:
      static_cast<OdtFontDecl *>(slot)->name = ownName;
      break;
  }
  if (kind != OdtStyleKind_Drawing && kind != OdtStyleKind_Text && kind != OdtStyleKind_Paragraph)
    Pal_Mem_free(ownBasedOn);
  // The caller's name now points into the record, which still owns it: it must not be freed, and
  // it goes stale when the record is destroyed.
  if (generate) *name = ownName;
  // Tells whether a name was generated, so a record appended under the requested name reports 0.
  if (isNew != nullptr) *isNew = generate ? 1 : 0;
  if (record != nullptr) *record = slot;
  return 0;
}

namespace {

// Drops the last record of a list after a failure to complete it.
void dropLast(ArrayListStruct *list, ArrayList_DestroyFn destroy) {
  // Correct only directly after an append, while the failed record is still the last one.
  void *last = nullptr;
  ArrayListStruct_popPtr(list, &last);
  if (last != nullptr) destroy(last);
}

}  // namespace

long Odt_Styles_addInitialParagraphStyle(Edr *document, ArrayListStruct **initialParaList, const ParagraphPr *paraProps) {
  if (initialParaList == nullptr || paraProps == nullptr) return Odt_Styles_Err_BadArgument;
  if (*initialParaList == nullptr) {
    // The list has to be created here and not by Odt_Styles_addStyle, which would install
    // destroyOdtParaStyle and so leave the copied properties unfreed.
    long err = ArrayListStruct_create(Odt_StyleListStep, Odt_StyleListStep, sizeof(OdtParaStyle),
                                      destroyOdtInitialParaStyle, initialParaList);
    if (err != 0) return err;
  }
  const char *name = paraProps->styleId;
  // Only the first paragraph of each name is recorded.
  if (findByName(*initialParaList, name != nullptr ? name : Odt_DefaultParaStyleName) != nullptr) return 0;
  void *made = nullptr;
  long err = Odt_Styles_addStyle(initialParaList, nullptr, OdtStyleKind_Paragraph, &name, 0, 0, nullptr, paraProps,
                                 &made, nullptr);
  if (err != 0 || made == nullptr) return err;
  // Until now the record holds the caller's own paraProps. It is cleared before anything can fail,
  // because dropLast would otherwise finalise and free the caller's structure.
  auto *record = static_cast<OdtParaStyle *>(made);
  // The list's own copy of the properties.
  record->paraPr = nullptr;
  auto *copy = static_cast<ParagraphPr *>(Pal_Mem_calloc(1, sizeof(ParagraphPr)));
  if (copy == nullptr) {
    dropLast(*initialParaList, destroyOdtInitialParaStyle);
    return Odt_Styles_Err_Failed;
  }
  ParagraphPr_initialise(document, copy);
  // Attached before the properties are applied, so that dropLast also finalises and frees the copy
  // when applying fails.
  record->paraPr = copy;
  err = ParagraphPr_applyTo(paraProps, copy);
  if (err != 0) dropLast(*initialParaList, destroyOdtInitialParaStyle);
  return err;
}

long Odt_Styles_addInitialTextStyle(Edr *document, ArrayListStruct **initialTextList, Edr_Object *object,
                                    const RunPr *runProps) {
  if (initialTextList == nullptr || runProps == nullptr) return Odt_Styles_Err_BadArgument;
  const char *name = runProps->rStyle != nullptr ? runProps->rStyle : Odt_DefaultTextStyleName;
  // With an object the call adds no style but completes one recorded earlier, folding the object's
  // style rule into its run properties. Without an object it records the run's properties under
  // their style name, so that call has to come first.
  if (object != nullptr) {
    auto *record = static_cast<OdtTextStyle *>(findByName(*initialTextList, name));
    if (record == nullptr || record->runPr == nullptr || record->flag != 0) return 0;
    Edr_StyleRule *rule = nullptr;
    long err = Edr_Obj_getStyleRule(document, object, &rule);
    if (err == 0) err = Opaque_Edr_updateRunFromStyleRule(rule, record->runPr);
    Edr_StyleRule_destroy(rule);
    // Set only on success, so after a failure a later object of the same style can try again.
    if (err == 0) record->flag = 1;
    return err;
  }
  if (*initialTextList == nullptr) {
    long err = ArrayListStruct_create(Odt_StyleListStep, Odt_StyleListStep, sizeof(OdtTextStyle),
                                      destroyOdtInitialTextStyle, initialTextList);
    if (err != 0) return err;
  }
  // Only the first run of each name is recorded.
  if (findByName(*initialTextList, name) != nullptr) return 0;
  name = runProps->rStyle;
  void *made = nullptr;
  long err =
      Odt_Styles_addStyle(initialTextList, nullptr, OdtStyleKind_Text, &name, 0, 0, runProps, nullptr, &made, nullptr);
  if (err != 0 || made == nullptr) return err;
  auto *record = static_cast<OdtTextStyle *>(made);
  record->runPr = nullptr;
  auto *copy = static_cast<RunPr *>(Pal_Mem_calloc(1, sizeof(RunPr)));
  if (copy == nullptr) {
    dropLast(*initialTextList, destroyOdtInitialTextStyle);
    return Odt_Styles_Err_Failed;
  }
  RunPr_initialise(copy);
  record->runPr = copy;
  err = RunPr_applyTo(runProps, copy);
  if (err != 0) dropLast(*initialTextList, destroyOdtInitialTextStyle);
  return err;
}
