// Relationship sets: reading ".rels" parts, lookups and iteration in Id order, target resolution, adding
// relationships under given or generated Ids, copies, names for new targets, and writing sets back.
#include <algorithm>
#include <cstring>
#include <new>

#include "fs/file.h"
#include "opc_internal.h"
#include "package/zip.h"
#include "pal/growth.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"
#include "xml/xml_walk.h"

using namespace opc_internal;

// The set's order by Id over records kept where they were added, and its look-ups.
struct Opc_RelsIndex {
  // Holds record numbers, not addresses, so the array of records can be reallocated without
  // touching the order. It grows together with that array in appendRel.
  int32_t *order;        // record numbers, as many as the set has room for
  // When this is less than the set's count, ensureOrder has to run before any walk by position in
  // Id order.
  int32_t orderedCount;  // order[0, orderedCount) is in Id order; later records were added since
  // Kept complete on every add, so a look-up by Id needs no sorting first.
  KeyIndex byId;         // the first record in Id order with each Id
  // Once made, every later add has to update it too, and a new record replaces the stored one only
  // when its Id sorts earlier.
  KeyIndex byTarget;     // the first record in Id order with each target, made on the first look-up
};

namespace {

// Relationship types whose new targets the package names, with the base of the name.
struct TargetBase {
  // Compared in full with what follows the transitional prefix in a relationship type, so the
  // prefix is not repeated here.
  const char *type;
  // The number and then the extension are put straight after it: "worksheets/sheet" with 3 gives
  // "worksheets/sheet3".
  const char16_t *base;
};
constexpr TargetBase kTargetBases[] = {
    {"chart", u"charts/chart"},         {"image", u"media/image"}, {"theme", u"theme/theme"},
    {"worksheet", u"worksheets/sheet"}, {"customXml", u"ink/ink"},
};

// base followed by the decimal number; NULL when memory runs out.
char16_t *numbered(const char16_t *base, int32_t n) {
  // The longest 32-bit value takes 11 characters with its sign, so 16 leaves room for the
  // terminator.
  char digits[16];
  usnprintfchar(digits, sizeof digits, "%d", n);
  char16_t *text = ustrdup(base);
  if (text == nullptr) return nullptr;
  char16_t *out = Ustring_appendChar(text, digits);
  // On success the appended text takes the place of the copy, so the copy is released here only
  // when appending failed.
  if (out == nullptr) Pal_Mem_free(text);
  return out;
}

// The order is that of text, not of numbers: "rId10" comes before "rId2".
bool lessById(const Opc_Rel &a, const Opc_Rel &b) { return ustrcmp(a.id, b.id) < 0; }

// Gives an index the key of a record number. It captures the set and not its array, so it reads
// the right memory even after the array was reallocated.
auto idOf(Opc_Rels *rels) {
  return [rels](int32_t i) { return static_cast<const char16_t *>(rels->relationships[i].id); };
}
// Does for targets what idOf does for Ids; the byTarget index must be used with this one
// throughout.
auto targetOf(Opc_Rels *rels) {
  return [rels](int32_t i) { return static_cast<const char16_t *>(rels->relationships[i].target); };
}

// Records added since the order was last complete are sorted by Id and merged into it; the records
// themselves never move, so relationships handed out stay where they are.
long ensureOrder(Opc_Rels *rels) {
  Opc_RelsIndex *x = rels->index;
  // Nothing was added since the last call, so repeated calls from iteration cost only this
  // comparison.
  if (x == nullptr || x->orderedCount == rels->count) return 0;
  int32_t *order = x->order;
  int32_t done = x->orderedCount, n = rels->count;
  auto byId = [rels](int32_t a, int32_t b) { return ustrcmp(rels->relationships[a].id, rels->relationships[b].id) < 0; };
  // Only the new tail is sorted. An unstable sort is enough, because addRelWithId refuses an Id
  // already in the set and so new records never tie.
  std::sort(order + done, order + n, byId);
  auto *merged = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  // The count of ordered records is still the old one here, so the next call simply sorts and
  // merges the same tail again.
  if (merged == nullptr) return Opc_Err_NoMemory;
  // With records rId1, rId3 and a later rId2 the order is [0, 1] plus [2]; merging gives [0, 2,
  // 1].
  std::merge(order, order + done, order + done, order + n, merged, byId);
  std::memcpy(order, merged, sizeof(int32_t) * static_cast<size_t>(n));
  Pal_Mem_free(merged);
  x->orderedCount = n;
  return 0;
}

// The relationship at a position in Id order.
Opc_Rel *inIdOrder(Opc_Rels *rels, int32_t position) { return &rels->relationships[rels->index->order[position]]; }

// Indexes every record by target, keeping the first in Id order for each.
long buildTargetIndex(Opc_Rels *rels) {
  long err = ensureOrder(rels);
  if (err != 0) return err;
  KeyIndex &index = rels->index->byTarget;
  for (int32_t p = 0; p < rels->count; ++p) {
    int32_t i = rels->index->order[p];
    // Room is made before the slot is looked up, since the slot pointer is written to directly
    // afterwards.
    if (!index.reserveOne(targetOf(rels))) {
      // A half-filled index would miss targets, so it is emptied and the next look-up starts over.
      index.clear();
      return Opc_Err_NoMemory;
    }
    int32_t *slot = index.slotOf(rels->relationships[i].target, targetOf(rels));
    // A negative slot is a free one. Records come in Id order, so the first to claim a target is
    // the one with the smallest Id, and later ones with the same target are passed over.
    if (*slot < 0) index.fill(slot, i);
  }
  return 0;
}

// Releases what a record owns but not the record itself, which is an element of the set's array.
void freeRel(Opc_Rel *rel) {
  Pal_Mem_free(rel->target);
  Pal_Mem_free(rel->type);
  Pal_Mem_free(rel->id);
  Url_destroy(rel->targetUrl);
  std::memset(rel, 0, sizeof *rel);
}

// Also used on sets that makeRels or readRels gave up on half way: the set is allocated zeroed, so
// its count and pointers are valid at each stage.
void freeRels(Opc_Rels *rels) {
  for (int32_t i = 0; i < rels->count; ++i) freeRel(&rels->relationships[i]);
  if (rels->index != nullptr) {
    Pal_Mem_free(rels->index->order);
    // The index was built with placement new in memory from Pal_Mem_calloc, so its destructor has
    // to be run by hand before that memory is freed.
    rels->index->~Opc_RelsIndex();
    Pal_Mem_free(rels->index);
  }
  Pal_Mem_free(rels->relationships);
  Pal_Mem_free(rels->partName);
  Url_destroy(rels->source);
  Pal_Mem_free(rels);
}

// After reading, the records are sorted by Id once and indexed by Id; the first of equal Ids is found.
long sortRels(Opc_Rels *rels) {
  // This moves the records themselves, which is possible only because no relationship has been
  // handed out yet. The sort is stable, so among equal Ids the one read first stays first and is
  // the one findById returns.
  std::stable_sort(rels->relationships, rels->relationships + rels->count, lessById);
  for (int32_t i = 0; i < rels->count; ++i) {
    rels->relationships[i].owner = rels;
    // After the sort a record's number equals its position, so the order starts as 0, 1, 2 and so
    // on.
    rels->index->order[i] = i;
  }
  rels->index->orderedCount = rels->count;
  KeyIndex &byId = rels->index->byId;
  for (int32_t i = 0; i < rels->count; ++i) {
    if (!byId.reserveOne(idOf(rels))) return Opc_Err_NoMemory;
    int32_t *slot = byId.slotOf(rels->relationships[i].id, idOf(rels));
    // A repeated Id finds its slot taken and is left out of the index; the record remains in the
    // set and is still met when iterating.
    if (*slot < 0) byId.fill(slot, i);
  }
  return 0;
}

// Needs no ensureOrder, since the index by Id is brought up to date by sortRels and by each
// addRelWithId.
Opc_Rel *findById(Opc_Rels *rels, const char16_t *id) {
  int32_t i = rels->index->byId.find(id, idOf(rels));
  return i >= 0 ? &rels->relationships[i] : nullptr;
}

// Appends a relationship whose strings the set takes over; the array and its order grow geometrically.
// The new record is not yet in the order by Id nor in the indexes.
long appendRel(Opc_Rels *rels, char16_t *id, char16_t *target, char16_t *type, int32_t mode, Url *url) {
  // The strings and the URL belong to this function from the call on, so every failing path has to
  // release them and callers must not.
  if (rels->count >= Opc_MaxRelationships) {
    Pal_Mem_free(id);
    Pal_Mem_free(target);
    Pal_Mem_free(type);
    Url_destroy(url);
    return Zip_Err_TooLarge;
  }
  if (rels->count == rels->capacity) {
    uint64_t wanted = Pal_grownCapacity(static_cast<uint64_t>(rels->capacity), kListGrowth);
    // The growth is capped at the limit; the count was checked to be below it, so there is still
    // room for the new record.
    int32_t capacity = static_cast<int32_t>(std::min<uint64_t>(wanted, Opc_MaxRelationships));
    auto *grown = static_cast<Opc_Rel *>(Pal_Mem_realloc(rels->relationships, sizeof(Opc_Rel) * capacity));
    auto *order = grown != nullptr ? static_cast<int32_t *>(Pal_Mem_realloc(rels->index->order,
                                                                             sizeof(int32_t) * capacity))
                                   : nullptr;
    // The array may have moved even when the order could not grow, so its new address is stored
    // before the failure is reported. The capacity stays as it was and both arrays still hold at
    // least that many.
    if (grown != nullptr) rels->relationships = grown;
    if (order == nullptr) {
      Pal_Mem_free(id);
      Pal_Mem_free(target);
      Pal_Mem_free(type);
      Url_destroy(url);
      return Opc_Err_NoMemory;
    }
    rels->index->order = order;
    rels->capacity = capacity;
  }
  // The number is put at the end, outside the ordered range, where ensureOrder picks it up later.
  rels->index->order[rels->count] = rels->count;
  Opc_Rel &rel = rels->relationships[rels->count++];
  rel.owner = rels;
  rel.targetMode = mode;
  rel.target = target;
  rel.type = type;
  rel.id = id;
  rel.targetUrl = url;
  return 0;
}

// The empty set of a part (NULL: the package) with its source pack URI and relationship part name.
long makeRels(Opc *package, const char16_t *partName, int32_t mode, Opc_Rels **out) {
  *out = nullptr;
  // NULL stands for the package and has no name to check; any other name must pass before anything
  // is allocated.
  if (partName != nullptr) {
    long err = checkPartName(partName);
    if (err != 0) return err;
  }
  auto *rels = static_cast<Opc_Rels *>(Pal_Mem_calloc(1, sizeof(Opc_Rels)));
  if (rels == nullptr) return Opc_Err_NoMemory;
  void *index = Pal_Mem_calloc(1, sizeof(Opc_RelsIndex));
  if (index == nullptr) {
    Pal_Mem_free(rels);
    return Opc_Err_NoMemory;
  }
  rels->index = new (index) Opc_RelsIndex{};
  rels->package = package;
  rels->mode = mode;
  // The first generated Id to be tried is therefore "rId1", also in a set read from a part;
  // generateRelId steps over those in use.
  rels->idCounter = 1;
  const Url *fileUrl = nullptr;
  long err = File_getUrl(package->file, &fileUrl);
  if (err == 0 && fileUrl == nullptr) err = Opc_Err_BadState;
  // The source is what relative targets are resolved against; for the package itself that is the
  // root "/".
  if (err == 0) err = PackUri_create(fileUrl, partName != nullptr ? partName : u"/", &rels->source);
  if (err == 0) err = Opc_resolveRelsPartName(partName, &rels->partName);
  if (err != 0) {
    // From here on the set has its index, so freeRels releases it whole, whichever of the steps
    // above failed.
    freeRels(rels);
    return err;
  }
  *out = rels;
  return 0;
}

// Passes the set into the parser's callback and brings the callback's own error back out to
// readRels.
struct RelsReader {
  Opc_Rels *rels;
  // The first error of the callback, or 0.
  long error;
};

// Called for each start element; it appends relationships in document order, and sorting and
// indexing wait until the whole part was read.
long onRelationship(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  auto *reader = static_cast<RelsReader *>(Xml_Walk_getUserData(walk));
  const char *name = node->name.text;
  if (!isElement(name, kRelationshipsNs, "Relationship") && !isElement(name, kRelationshipsNs, "Relationships"))
    return 0;
  const char *target = findAttribute(node->attributes, "Target");
  const char *type = findAttribute(node->attributes, "Type");
  const char *id = findAttribute(node->attributes, "Id");
  // An element lacking one of the three attributes, which the root normally does, is passed over
  // without an error, and so is one whose target is the word NULL in any letter case.
  if (target == nullptr || type == nullptr || id == nullptr || Ustring_strcasecmp(target, "NULL") == 0) return 0;
  const char *mode = findAttribute(node->attributes, "TargetMode");
  char16_t *t = fromUtf8(target);
  char16_t *ty = fromUtf8(type);
  char16_t *i = fromUtf8(id);
  long err = 0;
  // The three copies are tested together, so those that did succeed are released when one of them
  // did not.
  if (t == nullptr || ty == nullptr || i == nullptr) {
    Pal_Mem_free(t);
    Pal_Mem_free(ty);
    Pal_Mem_free(i);
    err = Opc_Err_NoMemory;
  } else {
    // A missing mode means internal. Any value other than exactly "Internal" counts as external,
    // so "internal" in lower case does too.
    int32_t m =
        mode != nullptr && std::strcmp(mode, "Internal") != 0 ? Opc_TargetMode_External : Opc_TargetMode_Internal;
    // The strings now belong to the set, or were released by appendRel if it failed, so nothing is
    // freed here. No URL is stored for relationships that are read.
    err = appendRel(reader->rels, i, t, ty, m, nullptr);
  }
  // Kept in the reader because readRels prefers it to the error that the parser itself reports.
  if (err != 0 && reader->error == 0) reader->error = err;
  return err;
}

// Makes an empty set, streams its ".rels" part through the parser and then sorts. The set reaches
// the caller only when all steps succeeded; otherwise it is freed and the output stays NULL.
long readRels(Opc *package, const char16_t *partName, int32_t mode, Opc_Rels **out) {
  if (out != nullptr) *out = nullptr;
  if (package == nullptr || out == nullptr) return Opc_Err_BadArgument;
  Opc_Rels *rels = nullptr;
  long err = makeRels(package, partName, mode, &rels);
  if (err != 0) return err;
  Opc_Part *part = nullptr;
  err = Opc_Part_open(package, rels->partName, &part);
  Xml_Walk *walk = nullptr;
  if (err == 0) err = Xml_Walk_create(&walk);
  RelsReader reader{rels, 0};
  if (err == 0) err = Xml_Walk_registerStartElementEvent(walk, onRelationship);
  Xml_Walk_setUserData(walk, &reader);
  char chunk[kXmlChunk];
  while (err == 0) {
    size_t got = 0;
    err = Opc_Part_read(part, chunk, sizeof chunk, &got);
    if (err != 0) break;
    // A chunk that is not full is the last one and tells the parser that the input ends. When the
    // part's length is an exact multiple of the chunk size, one more read gives 0 bytes and ends
    // it.
    err = Xml_Walk_parse(walk, chunk, got, got < sizeof chunk);
    if (got < sizeof chunk) break;
  }
  // The callback's error says why the parse stopped, so it replaces the parser's own.
  if (reader.error != 0) err = reader.error;
  Xml_Walk_destroy(walk);
  long closeErr = Opc_Part_close(part);
  // An error from closing counts only when reading went well, so it never hides an earlier one.
  if (err == 0) err = closeErr;
  if (err != 0) {
    freeRels(rels);
    return err;
  }
  err = sortRels(rels);
  if (err != 0) {
    freeRels(rels);
    return err;
  }
  *out = rels;
  return 0;
}

// The relationship type's name after the transitional prefix, or NULL.
const char16_t *transitionalName(const char16_t *type) {
  size_t n = std::strlen(kTransitionalRelPrefix);
  if (type == nullptr || ustrncmpchar(type, kTransitionalRelPrefix, n) != 0) return nullptr;
  // Points into the caller's string, so it lives only as long as the type does.
  return type + n;
}

// NULL for a type without the transitional prefix and for one not in the table; both callers
// report that as Opc_Err_BadState.
const char16_t *baseForType(const char16_t *type) {
  const char16_t *name = transitionalName(type);
  if (name == nullptr) return nullptr;
  for (const TargetBase &row : kTargetBases) {
    if (ustrcmpchar(name, row.type) == 0) return row.base;
  }
  return nullptr;
}

// The first free number n for base and n: no part name is taken by it and no relationship of the type
// has a target that is base and n before its first '.'.
long freeTargetNumber(Opc_Rels *rels, const char16_t *type, const char16_t *base, int32_t *number) {
  // The search begins at 1 on every call, so gaps left between used numbers are filled first.
  // Nothing is reserved: the same number comes back until a part or a relationship uses it.
  for (int32_t n = 1; n <= Opc_MaxCounter; ++n) {
    pal::MemPtr<char16_t> candidate(numbered(base, n));
    if (!candidate) return Opc_Err_NoMemory;
    pal::MemPtr<char> candidate8(Ustring_unicodeToUtf8(candidate.get()));
    if (!candidate8) return Opc_Err_NoMemory;
    int found = 0;
    long err = Opc_matchExistingPartName(rels->package, candidate8.get(), &found);
    if (err != 0) return err;
    // The relationships are searched as well, since one may have been added before its part
    // exists. This is skipped when a part already has the name.
    for (int32_t i = 0; !found && i < rels->count; ++i) {
      const Opc_Rel &rel = rels->relationships[i];
      if (ustrcmp(rel.type, type) != 0) continue;
      const char16_t *dot = ustrchr(rel.target, u'.');
      // A target of this type without a '.' cannot be compared, and it ends the whole search with
      // an error.
      if (dot == nullptr) return Opc_Err_BadState;
      size_t length = static_cast<size_t>(dot - rel.target);
      // Both length and text must agree. For "media/image1" the target "media/image1.png" has 12
      // characters before the dot and matches, while "media/image10.png" has 13 and does not.
      if (length == ustrlen(candidate.get()) && ustrncmp(rel.target, candidate.get(), length) == 0) found = 1;
    }
    if (!found) {
      *number = n;
      return 0;
    }
  }
  return Opc_Err_CounterExhausted;
}

}  // namespace

// Puts "_rels/" before the last segment and ".rels" after it: "/xl/workbook.xml" becomes
// "/xl/_rels/workbook.xml.rels". The caller frees the result.
long Opc_resolveRelsPartName(const char16_t *partName, char16_t **relsName) {
  if (relsName == nullptr) return Opc_Err_BadArgument;
  *relsName = nullptr;
  if (partName == nullptr || ustrcmp(partName, u"/") == 0) {
    *relsName = ustrdup(u"/_rels/.rels");
  } else {
    const char16_t *slash = ustrrchr(partName, u'/');
    // The length up to and including the last slash, 4 for "/xl/workbook.xml", or 0 for a name
    // without a slash.
    size_t head = slash != nullptr ? static_cast<size_t>(slash - partName) + 1 : 0;
    size_t n = ustrlen(partName);
    // The two insertions add 6 and 5 characters, so the size covers them and the terminator.
    auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 12 + 1) * sizeof(char16_t)));
    if (out != nullptr) {
      std::memcpy(out, partName, head * sizeof(char16_t));
      out[head] = 0;
      ustrcat(out, u"_rels/");
      ustrcat(out, partName + head);
      ustrcat(out, u".rels");
    }
    *relsName = out;
  }
  return *relsName != nullptr ? 0 : Opc_Err_NoMemory;
}

// Adding to a set opened this way fails with Opc_Err_ReadOnlyRels.
long Opc_Rels_open(Opc *package, const char16_t *partName, Opc_Rels **rels) {
  return readRels(package, partName, Opc_Rels_ReadOnly, rels);
}

// Accepts new relationships, but they stay in memory: Opc_Rels_close writes only sets in the
// Written mode.
long Opc_Rels_openWritable(Opc *package, const char16_t *partName, Opc_Rels **rels) {
  return readRels(package, partName, Opc_Rels_Editable, rels);
}

// Starts empty without looking for an existing part. The part is created and written when the set
// is closed, so the close result tells whether saving worked.
long Opc_Rels_create(Opc *package, const char16_t *partName, Opc_Rels **rels) {
  if (rels != nullptr) *rels = nullptr;
  if (package == nullptr || rels == nullptr) return Opc_Err_BadArgument;
  return makeRels(package, partName, Opc_Rels_Written, rels);
}

// Starts empty like Opc_Rels_create, but closing it only frees it; its use is to build
// relationships in memory.
long Opc_Rels_createWritable(Opc *package, const char16_t *partName, Opc_Rels **rels) {
  if (rels != nullptr) *rels = nullptr;
  if (package == nullptr || rels == nullptr) return Opc_Err_BadArgument;
  return makeRels(package, partName, Opc_Rels_Editable, rels);
}

namespace {

// Adapts Opc_Part_write to the callback form that Markup expects; the part travels as the last
// argument.
long long writeToPart(void *, const char *bytes, size_t length, void *part) {
  return Opc_Part_write(static_cast<Opc_Part *>(part), bytes, length);
}

long writeRels(Opc_Rels *rels) {
  Opc_Part *part = nullptr;
  long err = Opc_Part_create(rels->package, rels->partName, &part);
  if (err != 0) return err;
  Markup markup(writeToPart, part);
  markup.declaration();
  U16String ns;
  try {
    // Widens the namespace one character at a time, which is right for plain ASCII text. The
    // string may throw, and the part has to be closed before returning.
    for (const char *c = kRelationshipsNs; *c != 0; ++c) ns += static_cast<char16_t>(*c);
  } catch (const std::bad_alloc &) {
    Opc_Part_close(part);
    return Opc_Err_NoMemory;
  }
  const char16_t *rootAttributes[] = {u"xmlns", ns.c_str(), nullptr};
  markup.start("Relationships", rootAttributes);
  // Relationships are written in Id order, so the output does not depend on the order in which
  // they were added.
  if (ensureOrder(rels) != 0) {
    Opc_Part_close(part);
    return Opc_Err_NoMemory;
  }
  for (int32_t i = 0; i < rels->count && markup.error() == 0; ++i) {
    const Opc_Rel &rel = *inIdOrder(rels, i);
    const char16_t *attributes[] = {u"Id",      rel.id,        u"Type",     rel.type, u"Target",
                                    rel.target, u"TargetMode", u"External", nullptr};
    // Ending the list early leaves out TargetMode for internal relationships, which onRelationship
    // reads back as internal.
    if (rel.targetMode != Opc_TargetMode_External) attributes[6] = nullptr;
    markup.start("Relationship", attributes);
    markup.end();
  }
  markup.end();
  err = markup.error();
  long closeErr = Opc_Part_close(part);
  // The part is closed in either case, and a markup error takes precedence over one from closing.
  return err != 0 ? err : closeErr;
}

}  // namespace

// The set is freed even when writing fails, so it must not be used or closed again after an error.
long Opc_Rels_close(Opc_Rels *rels) {
  if (rels == nullptr) return 0;
  long err = rels->mode == Opc_Rels_Written ? writeRels(rels) : 0;
  freeRels(rels);
  return err;
}

// The end is not an error: the result is 0 with a NULL relationship. The position counts places in
// the current Id order, so an add during iteration can shift what the next call returns.
long Opc_Rels_readRel(Opc_Rels *rels, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || rel == nullptr) return Opc_Err_BadArgument;
  if (rels->readPosition >= 0 && rels->readPosition < rels->count) {
    long err = ensureOrder(rels);
    if (err != 0) return err;
    *rel = inIdOrder(rels, rels->readPosition++);
  }
  return 0;
}

void Opc_Rels_rewind(Opc_Rels *rels) {
  if (rels != nullptr) rels->readPosition = 0;
}

int32_t Opc_Rels_tell(const Opc_Rels *rels) { return rels != nullptr ? rels->readPosition : 0; }

int32_t Opc_Rels_tellSize(const Opc_Rels *rels) { return rels != nullptr ? rels->count : 0; }

void Opc_Rels_seek(Opc_Rels *rels, int32_t position) {
  // A position equal to the count is allowed and means the end, where the next read gives NULL.
  if (rels != nullptr) rels->readPosition = std::clamp(position, 0, rels->count);
}

const char16_t *Opc_Rel_getId(const Opc_Rel *rel) { return rel != nullptr ? rel->id : nullptr; }
const char16_t *Opc_Rel_getType(const Opc_Rel *rel) { return rel != nullptr ? rel->type : nullptr; }
const char16_t *Opc_Rel_getTarget(const Opc_Rel *rel) { return rel != nullptr ? rel->target : nullptr; }
int32_t Opc_Rel_getMode(const Opc_Rel *rel) { return rel != nullptr ? rel->targetMode : 0; }

// An Id that is not in the set gives 0 and a NULL relationship, so callers have to test both.
long Opc_Rels_getRelById(Opc_Rels *rels, const char16_t *id, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || id == nullptr || rel == nullptr) return Opc_Err_BadArgument;
  *rel = findById(rels, id);
  return 0;
}

long Opc_Rels_getRelByTarget(Opc_Rels *rels, const char16_t *target, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || target == nullptr || rel == nullptr) return Opc_Err_BadArgument;
  if (rels->count == 0) return 0;
  // The index costs a pass over all records, so it is made on the first look-up by target and kept
  // current by addRelWithId from then on.
  if (!rels->index->byTarget.built()) {
    long err = buildTargetIndex(rels);
    if (err != 0) return err;
  }
  int32_t i = rels->index->byTarget.find(target, targetOf(rels));
  if (i >= 0) *rel = &rels->relationships[i];
  return 0;
}

// Goes through the records in Id order and returns the first match. Only relationships added with
// a URL can match; those read from a part have none.
long Opc_Rels_getRelByUrl(Opc_Rels *rels, const Url *url, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || url == nullptr || rel == nullptr) return Opc_Err_BadArgument;
  long err = ensureOrder(rels);
  if (err != 0) return err;
  for (int32_t p = 0; p < rels->count; ++p) {
    Opc_Rel *candidate = inIdOrder(rels, p);
    if (candidate->targetUrl != nullptr && Url_cmp(candidate->targetUrl, url, Url_Segment_All) == 0) {
      *rel = candidate;
      break;
    }
  }
  return 0;
}

long Opc_Rel_getTargetUri(const Opc_Rel *rel, Url **url) {
  if (url != nullptr) *url = nullptr;
  if (rel == nullptr || url == nullptr || rel->owner == nullptr || rel->target == nullptr) return Opc_Err_BadArgument;
  const Url *source = rel->owner->source;
  if (rel->targetMode == Opc_TargetMode_External) {
    Url *parsed = Url_create(rel->target);
    if (parsed == nullptr) return Opc_Err_NoMemory;
    Url_SegmentMask present = Url_getSegmentsPresent(parsed);
    // With both scheme and authority the link stands by itself and is returned as parsed, without
    // using the source.
    if ((present & Url_Segment_Scheme) != 0 && (present & Url_Segment_Authority) != 0) {
      *url = parsed;
      return 0;
    }
    // A relative external link is taken relative to the document file.
    Url *packageUrl = nullptr;
    long err = PackUri_getAuthorityAsUrl(source, &packageUrl);
    // The parsed link is still owned here and has to be released on this path as well as after
    // resolving.
    if (err != 0 || packageUrl == nullptr) {
      Url_destroy(parsed);
      return err != 0 ? err : Opc_Err_NoMemory;
    }
    Url *resolved = Url_resolve(packageUrl, parsed);
    Url_destroy(packageUrl);
    Url_destroy(parsed);
    if (resolved == nullptr) return Opc_Err_NoMemory;
    *url = resolved;
    return 0;
  }
  // An internal target is a path inside the package: it keeps the package's authority whatever it says.
  char16_t *basePath = nullptr;
  if (!Url_extractSegment(source, Url_Segment_Path, &basePath)) return Opc_Err_NoMemory;
  // Takes ownership at once, so the path is released on every return below, including the one
  // after an exception.
  pal::MemPtr<char16_t> ownedBase(basePath);
  long err = 0;
  // Declared outside the try block so that the handler can release it.
  Url *out = nullptr;
  try {
    U16String path, query, fragment;
    bool hasQuery = false, hasFragment = false;
    err = resolveInternalTarget(basePath, rel->target, &path, &query, &fragment, &hasQuery, &hasFragment);
    if (err != 0) return err;
    // Starting from a copy of the source keeps its scheme and authority; only path, query and
    // fragment are then replaced.
    out = Url_copy(source);
    if (out == nullptr) return Opc_Err_NoMemory;
    // The two flags tell an empty query or fragment from an absent one, for which NULL is passed.
    if (!Url_alterSegment(out, Url_Segment_Path, path.c_str()) ||
        !Url_alterSegment(out, Url_Segment_Query, hasQuery ? query.c_str() : nullptr) ||
        !Url_alterSegment(out, Url_Segment_Fragment, hasFragment ? fragment.c_str() : nullptr)) {
      Url_destroy(out);
      return Opc_Err_NoMemory;
    }
  } catch (const std::bad_alloc &) {
    Url_destroy(out);
    return Opc_Err_NoMemory;
  }
  *url = out;
  return 0;
}

// Resolves the target as a URI and keeps only its path, so a query or fragment in the target is
// not part of the name. The caller frees the name.
long Opc_Rel_resolveInternalPartName(const Opc_Rel *rel, char16_t **partName) {
  if (partName != nullptr) *partName = nullptr;
  if (rel == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  // An external target names nothing inside the package, so it is refused before any resolving.
  if (rel->targetMode == Opc_TargetMode_External) return Opc_Err_BadState;
  Url *url = nullptr;
  long err = Opc_Rel_getTargetUri(rel, &url);
  if (err != 0) return err;
  char16_t *path = nullptr;
  int ok = Url_extractSegment(url, Url_Segment_Path, &path);
  Url_destroy(url);
  if (!ok || path == nullptr) {
    Pal_Mem_free(path);
    return Opc_Err_NoMemory;
  }
  *partName = path;
  return 0;
}

long Opc_Rels_addRelWithId(Opc_Rels *rels, const char16_t *id, const char16_t *target, const char16_t *type,
                           int32_t targetMode, const Url *targetUrl, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || id == nullptr || target == nullptr || type == nullptr) return Opc_Err_BadArgument;
  if (rels->mode == Opc_Rels_ReadOnly) return Opc_Err_ReadOnlyRels;
  // Ids have to be unique among added relationships; ensureOrder and the index by Id both count on
  // it.
  if (findById(rels, id) != nullptr) return Opc_Err_DuplicateId;
  char16_t *i = ustrdup(id);
  char16_t *t = ustrdup(target);
  char16_t *ty = ustrdup(type);
  Url *u = targetUrl != nullptr ? Url_copy(targetUrl) : nullptr;
  // A missing URL copy is a failure only when the caller gave a URL.
  if (i == nullptr || t == nullptr || ty == nullptr || (targetUrl != nullptr && u == nullptr)) {
    Pal_Mem_free(i);
    Pal_Mem_free(t);
    Pal_Mem_free(ty);
    Url_destroy(u);
    return Opc_Err_NoMemory;
  }
  // The indexes get room first, so that a failure leaves the set as it was.
  Opc_RelsIndex *x = rels->index;
  if (!x->byId.reserveOne(idOf(rels)) || (x->byTarget.built() && !x->byTarget.reserveOne(targetOf(rels)))) {
    Pal_Mem_free(i);
    Pal_Mem_free(t);
    Pal_Mem_free(ty);
    Url_destroy(u);
    return Opc_Err_NoMemory;
  }
  // Any mode other than external is stored as internal. On failure appendRel has already released
  // the copies, so they are not freed again.
  long err = appendRel(rels, i, t, ty,
                       targetMode == Opc_TargetMode_External ? Opc_TargetMode_External : Opc_TargetMode_Internal, u);
  if (err != 0) return err;
  int32_t added = rels->count - 1;
  // The slot is looked up after the append, and the duplicate check above ensures that it is free.
  x->byId.fill(x->byId.slotOf(id, idOf(rels)), added);
  if (x->byTarget.built()) {
    int32_t *slot = x->byTarget.slotOf(target, targetOf(rels));
    // Keeps the rule that a target leads to its smallest Id: adding "rId1" takes the slot from
    // "rId5", while adding "rId7" leaves it.
    if (*slot < 0 || ustrcmp(id, rels->relationships[*slot].id) < 0) x->byTarget.fill(slot, added);
  }
  if (rel != nullptr) *rel = &rels->relationships[added];
  return 0;
}

// Tries "rId" with the counter until an Id is free. In a set holding rId1 to rId3 a new counter
// goes through 1, 2 and 3 and gives "rId4". The caller frees the text.
long Opc_Rels_generateRelId(Opc_Rels *rels, char16_t **id, int32_t *number) {
  if (id != nullptr) *id = nullptr;
  if (rels == nullptr || id == nullptr) return Opc_Err_BadArgument;
  // The buffer holds "rId" and every counter up to the largest, so no two counters share a text.
  char text[3 + 11 + 1];
  for (;;) {
    if (rels->idCounter < 1 || rels->idCounter > Opc_MaxCounter) return Opc_Err_CounterExhausted;
    usnprintfchar(text, sizeof text, "rId%d", rels->idCounter);
    char16_t *candidate = ustrdupchar(text);
    if (candidate == nullptr) return Opc_Err_NoMemory;
    if (findById(rels, candidate) == nullptr) {
      *id = candidate;
      // Only a caller that asks for the number moves the counter on. Without it, the same Id is
      // offered again until a relationship uses it.
      if (number != nullptr) {
        *number = rels->idCounter;
        // Past the last counter there is nothing left; the next call reports it.
        rels->idCounter = rels->idCounter < Opc_MaxCounter ? rels->idCounter + 1 : Opc_MaxCounter + 1;
      }
      return 0;
    }
    Pal_Mem_free(candidate);
    // An Id found in use is passed for good, so later calls do not test it again.
    ++rels->idCounter;
  }
}

long Opc_Rels_addRel(Opc_Rels *rels, const char16_t *target, const char16_t *type, int32_t targetMode,
                     const Url *targetUrl, Opc_Rel **rel) {
  if (rel != nullptr) *rel = nullptr;
  if (rels == nullptr || type == nullptr || (target == nullptr && targetUrl == nullptr)) return Opc_Err_BadArgument;
  if (target == nullptr) return Opc_Err_BadArgument;
  if (rels->mode == Opc_Rels_ReadOnly) return Opc_Err_ReadOnlyRels;
  char16_t *id = nullptr;
  int32_t number = 0;
  // Asking for the number moves the counter on, so an Id is used up even if the add below fails.
  long err = Opc_Rels_generateRelId(rels, &id, &number);
  if (err != 0) return err;
  err = Opc_Rels_addRelWithId(rels, id, target, type, targetMode, targetUrl, rel);
  // addRelWithId made its own copy, so the generated text is released whatever the result.
  Pal_Mem_free(id);
  return err;
}

// Gives every copy a new Id, handed out in the source's Id order: rId1, rId10 and rId2 become
// rId1, rId2 and rId3 in an empty set. On an error the relationships copied so far stay in the
// destination.
long Opc_Rels_copy(Opc_Rels *source, Opc_Rels *destination) {
  if (source == nullptr || destination == nullptr) return Opc_Err_BadArgument;
  if (destination->mode == Opc_Rels_ReadOnly) return Opc_Err_ReadOnlyRels;
  long orderErr = ensureOrder(source);
  if (orderErr != 0) return orderErr;
  // Records added to the destination never move the source's order, even when they are one set.
  for (int32_t i = 0, n = source->count; i < n; ++i) {
    // Fetched anew in each round, because adding to the same set may move the array.
    const Opc_Rel &rel = *inIdOrder(source, i);
    if (rel.type == nullptr || (rel.target == nullptr && rel.targetUrl == nullptr)) return Opc_Err_BadArgument;
    long err = Opc_Rels_addRel(destination, rel.target, rel.type, rel.targetMode, rel.targetUrl, nullptr);
    if (err != 0) return err;
  }
  return 0;
}

// Keeps the Ids, so the first one that the destination already has stops the copy with
// Opc_Err_DuplicateId; those added before it stay.
long Opc_Rels_copyWithIds(Opc_Rels *source, Opc_Rels *destination) {
  if (source == nullptr || destination == nullptr) return Opc_Err_BadArgument;
  if (destination->mode == Opc_Rels_ReadOnly) return Opc_Err_ReadOnlyRels;
  long orderErr = ensureOrder(source);
  if (orderErr != 0) return orderErr;
  for (int32_t i = 0, n = source->count; i < n; ++i) {
    const Opc_Rel &rel = *inIdOrder(source, i);
    long err = Opc_Rels_addRelWithId(destination, rel.id, rel.target, rel.type, rel.targetMode, rel.targetUrl, nullptr);
    if (err != 0) return err;
  }
  return 0;
}

// Builds a target from the type's base, the first free number and the extension of the data's URL:
// an image from "/tmp/a.png" gives "media/image1.png" in an empty package. It adds no
// relationship, so the caller does that before asking for the next one.
long Opc_Rels_generateRelTarget(Opc_Rels *rels, const char16_t *type, const Url *dataUrl, char16_t **target,
                                int32_t *number) {
  if (target != nullptr) *target = nullptr;
  if (rels == nullptr || type == nullptr || dataUrl == nullptr || target == nullptr || number == nullptr)
    return Opc_Err_BadArgument;
  const char16_t *base = baseForType(type);
  if (base == nullptr) return Opc_Err_BadState;
  char16_t *path = nullptr;
  if (!Url_extractSegment(dataUrl, Url_Segment_Path, &path) || path == nullptr) {
    Pal_Mem_free(path);
    return Opc_Err_NoMemory;
  }
  pal::MemPtr<char16_t> ownedPath(path);
  // Points into the path and includes the dot, so it can be appended as it is.
  const char16_t *dot = ustrrchr(path, u'.');
  if (dot == nullptr) return Opc_Err_NoMemory;
  int32_t n = 0;
  long err = freeTargetNumber(rels, type, base, &n);
  if (err != 0) return err;
  char16_t *text = numbered(base, n);
  char16_t *full = text != nullptr ? Ustring_append(text, dot) : nullptr;
  if (full == nullptr) {
    Pal_Mem_free(text);
    return Opc_Err_NoMemory;
  }
  *target = full;
  *number = n;
  return 0;
}

// Works like generateRelTarget but takes the type as UTF-8 and the extension without its dot; with
// a NULL extension the name ends in the number.
long Opc_Rels_getNextPartName(Opc_Rels *rels, const char *type, const char *extension, char16_t **name) {
  if (name != nullptr) *name = nullptr;
  if (rels == nullptr || type == nullptr || name == nullptr) return Opc_Err_BadArgument;
  pal::MemPtr<char16_t> wideType(fromUtf8(type));
  if (!wideType) return Opc_Err_NoMemory;
  const char16_t *base = baseForType(wideType.get());
  if (base == nullptr) return Opc_Err_BadState;
  int32_t n = 0;
  long err = freeTargetNumber(rels, wideType.get(), base, &n);
  if (err != 0) return err;
  char16_t *text = numbered(base, n);
  if (text != nullptr && extension != nullptr) {
    pal::MemPtr<char16_t> ext(fromUtf8(extension));
    char16_t *dotted = ext ? Ustring_append(text, u".") : nullptr;
    char16_t *full = dotted != nullptr ? Ustring_append(dotted, ext.get()) : nullptr;
    if (full == nullptr) {
      // Once the dot was appended, the longer text has replaced the first one, so exactly one of
      // the two is still to be freed.
      Pal_Mem_free(dotted != nullptr ? dotted : text);
      return Opc_Err_NoMemory;
    }
    text = full;
  }
  if (text == nullptr) return Opc_Err_NoMemory;
  *name = text;
  return 0;
}
