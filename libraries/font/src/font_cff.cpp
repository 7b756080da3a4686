// CFF fonts: the font record with its font DICTs and subroutines, the Type 2 charstring interpreter and the
// OpenType layer that serves the outlines of fonts with a "CFF " table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "font/font_cff.h"
#include "font/font_cidcmap.h"
#include "font/font_errors.h"
#include "font/font_forge.h"
#include "font/font_outline.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_cff_internal.h"
#include "fs/estream.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"

// ---------------------------------------------------------------------------------------------------------
// Subroutines
// ---------------------------------------------------------------------------------------------------------

void CFF_Subrs_initialise(CFF_Subrs *subrs) { *subrs = CFF_Subrs{nullptr, nullptr, 0}; }

// The global set and the local set of a font DICT that unpacked it end here. Resetting to an empty
// set afterwards means a second call, or a look at count, finds nothing left. Entries point into
// block, so both go together.
void CFF_Subrs_finalise(CFF_Subrs *subrs) {
  Pal_Mem_free(subrs->entries);
  Pal_Mem_free(subrs->block);
  CFF_Subrs_initialise(subrs);
}

namespace {

// Reads every element of an INDEX into one block, with an entry per element.
long unpackSubrs(CFF_Index *index, CFF_Subrs *subrs) {
  // Starting from an empty set lets the caller finalise it whatever happens next. A missing INDEX
  // or one without elements is a success that leaves the set empty.
  CFF_Subrs_initialise(subrs);
  if (index == nullptr || index->count == 0) return 0;
  int32_t n = index->count;
  // An INDEX of n elements stores n + 1 offsets, the last marking the end of the last element, so
  // element i runs from offset i to offset i + 1.
  auto *offsets = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(index->offSize) * (n + 1)));
  if (offsets == nullptr) return Font_Err_NoMemory;
  CffCursor c = cffCursorAt(index->stream, index->offsets, index->end, CFF_Err_DataEnds);
  c.block(offsets, static_cast<uint64_t>(index->offSize) * (n + 1));
  long err = c.err;
  uint32_t first = 0, last = 0;
  // Offsets are big-endian and offSize bytes wide: with offSize 2, the bytes 01 2C give 1 << 8 |
  // 44 = 300.
  auto offsetAt = [&](int32_t i) {
    uint32_t v = 0;
    for (int k = 0; k < index->offSize; k++) v = v << 8 | offsets[i * index->offSize + k];
    return v;
  };
  if (err == 0) {
    first = offsetAt(0);
    last = offsetAt(n);
    // Offsets count from the byte before the element data, so the smallest valid one is 1.
    // Checking the outer two here bounds the block, and the loop below checks each element against
    // them.
    if (first == 0 || last < first || index->base + last > index->end) err = CFF_Err_IndexOrder;
  }
  if (err == 0) {
    subrs->entries = static_cast<CFF_Subr *>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(CFF_Subr)));
    // At least one byte is asked for, so that a null result means lack of memory even when all the
    // elements are empty.
    subrs->block = static_cast<uint8_t *>(Pal_Mem_malloc(last - first > 0 ? last - first : 1));
    if (subrs->entries == nullptr || subrs->block == nullptr) err = Font_Err_NoMemory;
  }
  if (err == 0) {
    c = cffCursorAt(index->stream, static_cast<uint64_t>(index->base + first), index->end, CFF_Err_DataEnds);
    err = c.block(subrs->block, last - first);
  }
  for (int32_t i = 0; err == 0 && i < n; i++) {
    uint32_t a = offsetAt(i), b = offsetAt(i + 1);
    // An element out of order is left without bytes; calling it fails.
    if (a < first || b > last || b < a) continue;
    // Entries are slices of the one block. With offsets 1, 4, 9, first is 1: element 0 is 3 bytes
    // at block + 0 and element 1 is 5 bytes at block + 3.
    subrs->entries[i] = {subrs->block + (a - first), static_cast<int32_t>(b - a)};
  }
  Pal_Mem_free(offsets);
  if (err != 0) {
    CFF_Subrs_finalise(subrs);
    return err;
  }
  // The count is set last, once entries and block are complete. Elements skipped above still
  // count, since the numbering of subroutines must not shift.
  subrs->count = n;
  return 0;
}

void freeNames(CFF *cff) {
  for (int32_t i = 0; i < cff->fontNameCount; i++) Pal_Mem_free(cff->fontNames[i]);
  Pal_Mem_free(cff->fontNames);
  cff->fontNames = nullptr;
  cff->fontNameCount = 0;
}

// Fills fontNames once; later calls return at once, so CFF_fontList and loadTable can both call it
// freely. A font without names leaves the array null and the count 0.
long readNames(CFF *cff) {
  if (cff->fontNames != nullptr || cff->names.count == 0) return 0;
  int32_t n = cff->names.count;
  auto **names = static_cast<char **>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(char *)));
  if (names == nullptr) return Font_Err_NoMemory;
  // The record takes the zeroed array before it is filled, so that freeNames can release a
  // half-read list when a later name fails.
  cff->fontNames = names;
  cff->fontNameCount = n;
  for (int32_t i = 0; i < n; i++) {
    uint32_t start = 0, end = 0;
    long err = CFF_Index_index(&cff->names, i, &start, &end);
    if (err == CFF_Err_IndexOrder) {
      start = end = 0;  // an empty name (a deleted font)
      err = 0;
    }
    if (err == 0) {
      // One byte more than the name for the terminating NUL; an empty name becomes "" rather than
      // a null pointer.
      names[i] = static_cast<char *>(Pal_Mem_malloc(end - start + 1));
      if (names[i] == nullptr) err = Font_Err_NoMemory;
    }
    if (err == 0 && end > start) {
      CffCursor c = cffCursorAt(cff->stream, start, end, CFF_Err_NoCharstring);
      err = c.block(reinterpret_cast<uint8_t *>(names[i]), end - start);
    }
    if (err != 0) {
      freeNames(cff);
      return err;
    }
    names[i][end - start] = '\0';
  }
  return 0;
}

// A record with sharesLocal set holds a copy of another record's pointers. The record that
// unpacked the set is the one to free it, or the block would be freed twice.
void freeRecords(CFF_FontDict *records, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (!records[i].sharesLocal) CFF_Subrs_finalise(&records[i].local);
  Pal_Mem_free(records);
}

void freeFontDicts(CFF *cff) {
  freeRecords(cff->fontDicts, cff->fontDictCount);
  cff->fontDicts = nullptr;
  cff->fontDictCount = 0;
}

// Fills font DICT record k from a Top DICT (the font's own, or a font DICT of a CID font) and its Private
// DICT. Font DICTs whose subroutines start at the same place share one unpacked set; the sets unpacked may
// not hold more bytes than the table, or font DICTs naming overlapping subroutines would multiply its size.
long fillFontDict(CFF *cff, CFF_TopDict *top, CFF_FontDict *records, int32_t k, uint64_t *unpacked) {
  // The caller must have checked that top has a Private DICT. Everything kept is copied or
  // unpacked into the record, so a font DICT may be destroyed right after this call.
  CFF_FontDict *record = &records[k];
  CFF_PrivateDict *priv = CFF_TopDict_getPrivateDict(top);
  CFF_PrivateDict_getWidths(priv, &record->defaultWidthX, &record->nominalWidthX);
  CFF_TopDict_getTransformationMatrix(top, record->matrix);
  // This copies the pointers, not the bytes: the global subroutines stay the property of cff, and
  // freeRecords leaves them alone.
  record->global = cff->globalSubrs;
  CFF_Index *subrs = CFF_PrivateDict_getSubrs(priv);
  if (subrs == nullptr || subrs->count == 0) return 0;
  // Noted before the search so that later records can find this set by its start. The search looks
  // at records 0 to k - 1 and takes the first one with the same start and a set that is not empty.
  record->localStart = subrs->start;
  for (int32_t j = 0; j < k; j++) {
    if (records[j].local.count > 0 && records[j].localStart == subrs->start) {
      record->local = records[j].local;
      record->sharesLocal = 1;
      return 0;
    }
  }
  *unpacked += static_cast<uint64_t>(subrs->end) - subrs->start;
  // The sum runs over all font DICTs of one load. In a 10,000-byte table, two separate INDEXes of
  // 6,000 bytes each come to 12,000 and the load fails at the second, before its memory is taken.
  if (*unpacked > EStream_length(cff->stream)) return CFF_Err_DataEnds;
  return unpackSubrs(subrs, &record->local);
}

long interpretBudgeted(Font_Outline *outline, const uint8_t *bytes, uint32_t length, const CFF_FontDict *fontDict,
                       int32_t *smallestX, int32_t *advance, int64_t *budget);

// Loads font i of the set into local variables and hands them to cff at the end, when everything
// has succeeded. After a failure cff still has the Top DICT and font DICT records it had before,
// so an earlier load stays usable.
long loadTable(CFF *cff, int32_t i) {
  long err = readNames(cff);
  uint32_t start = 0, end = 0;
  if (err == 0) err = CFF_Index_index(&cff->topDicts, i, &start, &end);
  CFF_TopDict *top = nullptr;
  if (err == 0) err = CFF_TopDict_create(cff->stream, start, end, &top, 1000);
  if (err == 0) err = CFF_TopDict_process(top);
  if (err == 0 && CFF_TopDict_charStrings(top) == nullptr) err = CFF_Err_NoCharStrings;
  CFF_FontDict *records = nullptr;
  int32_t count = 0;
  uint64_t unpacked = 0;
  CFF_FDSelect *fdSelect = err == 0 ? CFF_TopDict_getFDSelect(top) : nullptr;
  CFF_Index *fdArray = err == 0 ? CFF_TopDict_getFDArray(top) : nullptr;
  // A font lacking either FDSelect or FDArray is treated as an ordinary font with one Private DICT
  // and one record. Clearing fdSelect makes every glyph use record 0 in CFF_getOutlineMetrics.
  if (err == 0 && (fdSelect == nullptr || fdArray == nullptr)) {
    fdSelect = nullptr;
    if (CFF_TopDict_getPrivateDict(top) == nullptr) err = CFF_Err_NoPrivate;
    if (err == 0) {
      records = static_cast<CFF_FontDict *>(Pal_Mem_calloc(1, sizeof(CFF_FontDict)));
      if (records == nullptr) err = Font_Err_NoMemory;
    }
    if (err == 0) {
      count = 1;
      err = fillFontDict(cff, top, records, 0, &unpacked);
    }
  } else if (err == 0) {
    int32_t n = CFF_Index_count(fdArray);
    // One zeroed record is allocated even for an empty FDArray. CFF_interpret reads fontDicts[0]
    // without looking at the count, and then finds zeros there.
    records = static_cast<CFF_FontDict *>(Pal_Mem_calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(CFF_FontDict)));
    if (records == nullptr) err = Font_Err_NoMemory;
    float topMatrix[6];
    int topHasMatrix = CFF_TopDict_getTransformationMatrix(top, topMatrix);
    for (int32_t k = 0; err == 0 && k < n; k++) {
      uint32_t s = 0, e = 0;
      CFF_TopDict *fd = nullptr;
      err = CFF_Index_index(fdArray, k, &s, &e);
      if (err == 0) err = CFF_TopDict_create(cff->stream, s, e, &fd, 1);
      if (err == 0) err = CFF_TopDict_process(fd);
      if (err == 0) {
        // The top matrix is combined into the font DICT unless the top has none of its own and the
        // font DICT does. In that one case the font DICT's matrix stands as it is.
        if (topHasMatrix || !CFF_TopDict_hasTransformationMatrix(fd))
          CFF_TopDict_composeTransformationMatrix(fd, topMatrix, CFF_TopDict_getDesignSize(top));
        CFF_TopDict_adjustDesignSize(fd, CFF_TopDict_getDesignSize(top));
        if (CFF_TopDict_getPrivateDict(fd) == nullptr) err = CFF_Err_FontDictPrivate;
      }
      if (err == 0) {
        // Record k is counted before it is filled, so that on a failure inside fillFontDict the
        // cleanup below covers it too.
        count = k + 1;
        err = fillFontDict(cff, fd, records, k, &unpacked);
      }
      CFF_TopDict_destroy(fd);
    }
  }
  if (err != 0) {
    freeRecords(records, count);
    CFF_TopDict_destroy(top);
    return err;
  }
  // From here nothing can fail. The old records and Top DICT go before the new ones take their
  // place; charStrings and fdSelect were obtained from top and are not freed separately, so they
  // must be replaced along with it.
  freeFontDicts(cff);
  CFF_TopDict_destroy(cff->top);
  cff->top = top;
  cff->charStrings = CFF_TopDict_charStrings(top);
  cff->fdSelect = fdSelect;
  cff->fontDicts = records;
  cff->fontDictCount = count;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The font record
// ---------------------------------------------------------------------------------------------------------

long CFF_create(EStream *stream, CFF **out) {
  *out = nullptr;
  // The record is zeroed so that CFF_destroy can take it down from any point of a failed creation.
  // The stream is borrowed: CFF_destroy does not close or free it, and it must outlive the record.
  auto *cff = static_cast<CFF *>(Pal_Mem_calloc(1, sizeof(CFF)));
  if (cff == nullptr) return Font_Err_NoMemory;
  cff->stream = stream;
  // Bytes 2 and 3 of the CFF header give the header's own size and an offset size. The header size
  // matters here, as the first INDEX starts right behind the header.
  CffCursor c = cffCursorAt(stream, 2, 4, CFF_Err_IndexLimit);
  cff->hdrSize = static_cast<uint8_t>(c.byte());
  cff->offSize = static_cast<uint8_t>(c.byte());
  long err = c.err;
  int64_t length = static_cast<int64_t>(EStream_length(stream));
  // The Name, Top DICT, String and Global Subr INDEXes follow each other without any stored
  // positions. Each must be processed before its end is known, and that end is the start of the
  // next, so the order of this list is the file's.
  CFF_Index *chain[] = {&cff->names, &cff->topDicts, &cff->strings, &cff->globalSubrIndex};
  int64_t at = cff->hdrSize;
  for (CFF_Index *index : chain) {
    if (err == 0) err = CFF_Index_initialise(index, stream, at, length);
    if (err == 0) err = CFF_Index_process(index);
    if (err == 0) at = CFF_Index_end(index);
  }
  if (err == 0) err = unpackSubrs(&cff->globalSubrIndex, &cff->globalSubrs);
  if (err != 0) {
    CFF_destroy(cff);
    return err;
  }
  *out = cff;
  return 0;
}

// An OpenType font's CFF table is loaded through here as font 0; CFF_interpret picks other fonts
// of a set by calling loadTable itself.
long CFF_loadTable(CFF *cff) { return loadTable(cff, 0); }

void CFF_destroy(CFF *cff) {
  if (cff == nullptr) return;
  freeNames(cff);
  CFF_Subrs_finalise(&cff->globalSubrs);
  Pal_Mem_free(cff->buffer);
  freeFontDicts(cff);
  CFF_TopDict_destroy(cff->top);
  Pal_Mem_free(cff);
}

// The array and its strings belong to cff and go with CFF_destroy, so the caller must not free
// them. With no names, *names is null and *count 0.
long CFF_fontList(CFF *cff, const char *const **names, int32_t *count) {
  long err = readNames(cff);
  if (err != 0) return err;
  *names = cff->fontNames;
  *count = cff->fontNameCount;
  return 0;
}

// Standard strings are not stored in the file, so the String INDEX starts at id
// CFF_StandardStrings: that id is element 0, the next one element 1. On success the caller owns
// the text and frees it with Pal_Mem_free.
long sid2string(CFF *cff, uint32_t sid, char **text) {
  *text = nullptr;
  if (sid < CFF_StandardStrings) return CFF_Err_StandardString;
  uint32_t i = sid - CFF_StandardStrings;
  if (i >= static_cast<uint32_t>(cff->strings.count)) return CFF_Err_StringIndex;
  uint32_t start = 0, end = 0;
  long err = CFF_Index_index(&cff->strings, static_cast<int32_t>(i), &start, &end);
  if (err != 0) return err == CFF_Err_IndexOrder ? CFF_Err_StringEnds : err;
  auto *s = static_cast<char *>(Pal_Mem_malloc(end - start + 1));
  if (s == nullptr) return Font_Err_NoMemory;
  CffCursor c = cffCursorAt(cff->stream, start, end, CFF_Err_StringEnds);
  err = c.block(reinterpret_cast<uint8_t *>(s), end - start);
  if (err != 0) {
    Pal_Mem_free(s);
    return err;
  }
  s[end - start] = '\0';
  *text = s;
  return 0;
}

// Fetches the glyph's charstring into the shared buffer, picks its font DICT and interprets it
// into a new outline, which the caller owns on success. Either metric pointer may be null.
// loadTable must have succeeded first, or the call fails.
long CFF_getOutlineMetrics(CFF *cff, uint16_t glyph, Font_Outline **outline, int32_t *smallestX, int32_t *advance) {
  *outline = nullptr;
  if (cff->charStrings == nullptr || cff->fontDictCount == 0) return CFF_Err_NoCharStrings;
  uint32_t start = 0, end = 0;
  long err = CFF_Index_index(cff->charStrings, glyph, &start, &end);
  // Both errors mean that this glyph has no bytes of its own. They are folded into one code
  // because CFF_interpret skips such a glyph and goes on, while any other error ends its run.
  if (err == CFF_Err_IndexElement || err == CFF_Err_IndexOrder) return CFF_Err_NoCharstring;
  if (err != 0) return err;
  uint32_t length = end - start;
  if (length > cff->bufferSize) {
    // The buffer is kept between glyphs and grows by doubling from 128: a charstring of 300 bytes
    // takes it to 256, then 512. Past half the 32-bit range the size jumps straight to length, as
    // doubling would wrap round and never end the loop.
    uint32_t size = cff->bufferSize > 0 ? cff->bufferSize : 128;
    while (size < length) size = size > UINT32_MAX / 2 ? length : size * 2;
    auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(cff->buffer, size));
    if (grown == nullptr) return Font_Err_NoMemory;
    // Buffer and size change after the realloc has succeeded, so on failure the old block still
    // belongs to cff and is freed with it.
    cff->buffer = grown;
    cff->bufferSize = size;
  }
  CffCursor c = cffCursorAt(cff->stream, start, end, CFF_Err_DataEnds);
  err = c.block(cff->buffer, length);
  if (err != 0) return err;
  int32_t fd = 0;
  if (cff->fdSelect != nullptr) {
    err = CFF_FDSelect_index(cff->fdSelect, glyph, &fd);
    if (err != 0) return err;
  }
  // A glyph whose FDSelect entry names no font DICT.
  if (fd < 0 || fd >= cff->fontDictCount) return CFF_Err_FDSelectGlyph;
  Font_Outline *o = nullptr;
  err = Font_Outline_create(&o, Font_Outline_Bezier);
  if (err != 0) return err;
  // runBudget is set while CFF_interpret runs and null at other times, when each glyph has just
  // its own limit.
  err = interpretBudgeted(o, cff->buffer, length, &cff->fontDicts[fd], smallestX, advance, cff->runBudget);
  if (err == 0) err = Font_Outline_createDone(o);
  if (err != 0) {
    Font_Outline_destroy(o);
    return err;
  }
  *outline = o;
  return 0;
}

long CFF_getOutline(CFF *cff, uint16_t glyph, Font_Outline **outline) {
  return CFF_getOutlineMetrics(cff, glyph, outline, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Built fonts from CFF fonts
// ---------------------------------------------------------------------------------------------------------

namespace {

// The character a glyph of the font stands for: CID + 1 (or the CID's Unicode value through a charset) for
// CID fonts, the Unicode value of the glyph's name for others.
long glyphCharacter(CFF *cff, bool cid, const Font_Charset *charset, bool useCharset, PDF2UnicodeMap *names,
                    uint16_t sid, uint16_t *code) {
  if (cid) {
    // CID 0 becomes code 1, which keeps code 0 free to mean no character. Without a charset, CID
    // 65535 gives 65536, which is 0 in 16 bits, and the caller leaves that glyph out.
    uint32_t index = static_cast<uint32_t>(sid) + 1;
    *code = useCharset ? Font_Charset_toUnicode(charset, index) : static_cast<uint16_t>(index);
    return 0;
  }
  if (sid < CFF_StandardStrings) {
    *code = CFF_standardStringToUnicode(sid);
    return 0;
  }
  char *name = nullptr;
  long err = sid2string(cff, sid, &name);
  if (err == 0) err = PDF2Unicode_nameToUnicode(names, name, 1, code);
  Pal_Mem_free(name);
  return err;
}

// The forge steps that expect the font-state mutex.
template <class Step>
long locked(Font_State *state, Step step) {
  // When the lock cannot be had, the step does not run and the lock's error is returned. The step
  // must not return past the unlock, so the lambdas passed in give back an error code.
  long err = Font_State_lock(state);
  if (err != 0) return err;
  err = step();
  Font_State_unlock(state);
  return err;
}

}  // namespace

// Builds a complete font object from one font of a CFF set: it loads the tables, creates an empty
// forge font, adds each glyph under its character code, then completes it. On failure *forge and
// *unicode are null and nothing is left for the caller to free.
long CFF_interpret(CFF *cff, int32_t fontIndex, WenaxContext *ctx, uint32_t value, PDF2UnicodeMap *glyphNames,
                   Font_Object **forge, char16_t **unicode, int useCidCharset) {
  *forge = nullptr;
  if (unicode != nullptr) *unicode = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (cff == nullptr || state == nullptr) return Font_Err_BadState;
  long err = loadTable(cff, fontIndex);
  if (err != 0) return err;
  CFF_Charset *charset = CFF_TopDict_getCharset(cff->top);
  if (charset == nullptr) return CFF_Err_NoCharset;
  const CFF_ROS *ros = CFF_TopDict_getROS(cff->top);
  bool cid = ros != nullptr;
  // Glyphs of a font that is not CID-keyed are known by name, so a map from names to Unicode
  // values is required; a CID font can do without one.
  if (!cid && glyphNames == nullptr) return CFF_Err_NoGlyphNames;
  Font_Charset *cidCharset = nullptr;
  bool useCharset = cid && useCidCharset;
  if (useCharset) {
    char *ordering = nullptr;
    // The ordering string of the font's ROS entry names the character collection, and the charset
    // is loaded by that name. The string is needed for the lookup alone and freed on both
    // outcomes.
    err = sid2string(cff, static_cast<uint32_t>(ros->ordering), &ordering);
    if (err == 0) err = Font_Charset_load(ctx, ordering, &cidCharset);
    Pal_Mem_free(ordering);
    if (err != 0) return err;
  }
  const char *name = fontIndex >= 0 && fontIndex < cff->fontNameCount ? cff->fontNames[fontIndex] : nullptr;
  Font_Object *font = nullptr;
  err = locked(state, [&] {
    long e = Font_Forge_create(ctx, name, 0, CFF_TopDict_getDesignSize(cff->top), value, &font);
    if (e == 0) e = Font_Forge_setDefaultMetrics(font, 0, cff->fontDicts[0].defaultWidthX);
    return e;
  });
  // All glyphs of the font draw on one allowance of charstring bytes, which grows with the table
  // but is at least one glyph's limit. Without it, many small glyphs calling the same large
  // subroutines could each use up the full limit of a glyph.
  int64_t budget = std::max<int64_t>(
      CFF_Charstring_MaxBytesRun, static_cast<int64_t>(EStream_length(cff->stream)) * CFF_Interpret_MaxBytesRunPerByte);
  cff->runBudget = &budget;
  int32_t glyphs = CFF_Index_count(cff->charStrings);
  // Glyph 0 is not added, since the default metrics stand for it. The upper bound keeps g within
  // the 16 bits that glyph numbers have.
  for (int32_t g = 1; err == 0 && g < glyphs && g <= 0xFFFF; g++) {
    uint16_t sid = 0, code = 0;
    err = CFF_Charset_index(charset, g, &sid);
    if (err == 0) err = glyphCharacter(cff, cid, cidCharset, useCharset, glyphNames, sid, &code);
    Font_Outline *outline = nullptr;
    int32_t bearing = 0, advance = 0;
    if (err == 0) err = CFF_getOutlineMetrics(cff, static_cast<uint16_t>(g), &outline, &bearing, &advance);
    if (err == CFF_Err_NoCharstring) {
      err = 0;
      continue;
    }
    // A glyph with no character (a CID the charset leaves out, a name without a Unicode value) is left out
    // too: added for code 0 it would take the place of glyph 0, the one drawn for missing characters.
    if (err == 0 && code == 0) {
      Font_Outline_destroy(outline);
      continue;
    }
    if (err == 0) err = Font_Forge_addOutline(font, code, outline, bearing, advance);
  }
  // The budget is a local variable, so the pointer must be cleared before this function returns.
  // For that reason the loop above ends through err and has no return inside it.
  cff->runBudget = nullptr;
  Font_Charset_destroy(cidCharset);
  if (err == 0 && !cid && unicode != nullptr) {
    // One Unicode value for each of the 256 codes of a simple font, zero where nothing is filled
    // in. The caller gets this array when it passed unicode and the font is not CID-keyed.
    auto *array = static_cast<char16_t *>(Pal_Mem_calloc(256, sizeof(char16_t)));
    if (array == nullptr) err = Font_Err_NoMemory;
    CFF_Encoding *encoding = CFF_TopDict_getEncoding(cff->top);
    if (err == 0 && encoding != nullptr) err = CFF_Encoding_fillArray(encoding, &cff->strings, glyphNames, array);
    if (err == 0) {
      *unicode = array;
    } else {
      Pal_Mem_free(array);
    }
  }
  if (err == 0) err = locked(state, [&] { return Font_Forge_complete(font); });
  if (err == 0) err = Font_Forge_createDone(ctx, font);
  // The font may exist half built, and the array may already be with the caller, if one of the
  // last two steps failed. Both are taken back here.
  if (err != 0) {
    Font_Object_destroy(font);
    if (unicode != nullptr) {
      Pal_Mem_free(*unicode);
      *unicode = nullptr;
    }
    return err;
  }
  *forge = font;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The Type 2 charstring interpreter
// ---------------------------------------------------------------------------------------------------------

namespace {

// Keeps the low 32 bits, so an overflowing sum wraps: 2147483647 + 1 gives -2147483648. Callers
// add in 64 bits and then wrap, because overflow of a signed int is undefined in C++.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Cuts off the fraction toward zero, so -2.7 becomes -2. Converting a NaN or a float outside the
// int32 range is undefined, hence the checks; 2147483520 is the largest float below 2 to the 31st.
int32_t toInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Type 2 call operands are stored less this bias, so that the short number forms, centred on zero,
// reach more subroutines. It depends on the size of the set called, so local and global calls may
// use different values.
int32_t bias(int32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// The state of one glyph's run. Subroutines run on the same object, so operands, stem count,
// current point and budget carry over into a call and back out of it.
struct Interpreter {
  Font_Outline *outline;
  const CFF_FontDict *fd;
  int32_t stack[CFF_Charstring_MaxStack];
  int32_t count = 0;
  int32_t transient[CFF_Charstring_TransientSize] = {};
  // Stem hints are not drawn, but their number decides how many mask bytes follow a hintmask or
  // cntrmask.
  int32_t stems = 0;
  bool widthSeen = false;
  bool open = false;  // a contour has been started
  int32_t depth = 0;
  int32_t x = 0, y = 0;
  // Starts at the largest value so that the first point replaces it; interpretBudgeted turns it
  // into 0 for a glyph without points.
  int32_t smallestX = 0x7FFFFFFF;
  int32_t width = 0;
  // The last transformed point, from which the next delta is taken. It starts at 0, so the
  // matrix's translation enters the outline with the first delta.
  int32_t lastX = 0, lastY = 0;
  int64_t budget = CFF_Charstring_MaxBytesRun;

  // The transformed point of (px, py) in charstring units.
  void transform(int32_t px, int32_t py, int32_t *tx, int32_t *ty) const {
    const float *m = fd->matrix;
    float fx = static_cast<float>(px), fy = static_cast<float>(py);
    *tx = toInt(m[0] * fx + m[2] * fy + m[4]);
    *ty = toInt(m[1] * fx + m[3] * fy + m[5]);
  }
  // Moves the current point and gives the written delta.
  void point(int32_t dx, int32_t dy, int32_t *wx, int32_t *wy) {
    // The untransformed position is summed first and the delta taken between transformed
    // positions, so rounding does not pile up. With a scale of 0.5, three steps of 1 land on 0, 1
    // and 1; transforming each step by itself would give 0 every time.
    x = wrap(static_cast<int64_t>(x) + dx);
    y = wrap(static_cast<int64_t>(y) + dy);
    int32_t tx, ty;
    transform(x, y, &tx, &ty);
    // Control points of curves pass through here as well, so the smallest x can lie left of the
    // drawn curve.
    if (tx < smallestX) smallestX = tx;
    *wx = wrap(static_cast<int64_t>(tx) - lastX);
    *wy = wrap(static_cast<int64_t>(ty) - lastY);
    lastX = tx;
    lastY = ty;
  }
  long moveTo(int32_t dx, int32_t dy) {
    // Type 2 charstrings have no operator for closing a contour: a new move closes the one before,
    // and the end of the glyph closes the last.
    if (open) {
      long err = Font_Outline_Bezier_close(outline);
      if (err != 0) return err;
    }
    int32_t wx, wy;
    point(dx, dy, &wx, &wy);
    open = true;
    return Font_Outline_Bezier_rMoveTo(outline, wx, wy);
  }
  long lineTo(int32_t dx, int32_t dy) {
    int32_t wx, wy;
    point(dx, dy, &wx, &wy);
    open = true;
    return Font_Outline_Bezier_rLineTo(outline, wx, wy);
  }
  long curveTo(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3) {
    int32_t w[6];
    // Each pair is relative to the point before it, and point moves the current position, so the
    // three calls must stay in this order.
    point(dx1, dy1, &w[0], &w[1]);
    point(dx2, dy2, &w[2], &w[3]);
    point(dx3, dy3, &w[4], &w[5]);
    open = true;
    return Font_Outline_Bezier_rCurveTo(outline, w[0], w[1], w[2], w[3], w[4], w[5]);
  }
  // The width rule of the first stack-clearing operator: an extra bottom operand is the width.
  void takeWidth(bool extra) {
    if (widthSeen) return;
    // The chance for a width passes with the first operator that asks, whether or not an operand
    // was spare. A surplus operand later on is then an error or part of the operator.
    widthSeen = true;
    if (extra && count > 0) {
      // The charstring stores the difference from nominalWidthX: with a nominal width of 500 and
      // an operand of -20 the width is 480. A glyph that gives none keeps the defaultWidthX it
      // started with.
      width = wrap(static_cast<int64_t>(fd->nominalWidthX) + stack[0]);
      // The width lies at the bottom of the stack. Removing it moves the rest down, so the
      // operators can read their operands from stack[0].
      memmove(stack, stack + 1, sizeof(int32_t) * static_cast<size_t>(count - 1));
      count--;
    }
  }
  long push(int32_t v) {
    if (count >= CFF_Charstring_MaxStack) return CFF_Err_Charstring;
    stack[count++] = v;
    return 0;
  }
  long run(const uint8_t *bytes, uint32_t length, bool *ended);
  long pathOperator(int op);
  long escaped(int op);
};

// Draws for one path operator, reading operands from the bottom of the stack and clearing it
// afterwards. The operand count is checked before anything is drawn. Any width must already have
// been removed by takeWidth.
long Interpreter::pathOperator(int op) {
  const int32_t *s = stack;
  int32_t n = count;
  long err = 0;
  switch (op) {
    case 21:  // rmoveto
      if (n != 2) return CFF_Err_Operands;
      err = moveTo(s[0], s[1]);
      break;
    case 22:  // hmoveto
      if (n != 1) return CFF_Err_Operands;
      err = moveTo(s[0], 0);
      break;
    case 4:  // vmoveto
      if (n != 1) return CFF_Err_Operands;
      err = moveTo(0, s[0]);
      break;
    case 5:  // rlineto
      if (n < 2 || n % 2 != 0) return CFF_Err_Operands;
      for (int32_t i = 0; err == 0 && i < n; i += 2) err = lineTo(s[i], s[i + 1]);
      break;
    case 6:  // hlineto
    case 7:  // vlineto
    {
      if (n < 1) return CFF_Err_Operands;
      bool horizontal = op == 6;
      // Lines alternate between the axes: 10 20 30 with hlineto goes 10 across, 20 up and 30
      // across.
      for (int32_t i = 0; err == 0 && i < n; i++, horizontal = !horizontal)
        err = horizontal ? lineTo(s[i], 0) : lineTo(0, s[i]);
      break;
    }
    case 8:  // rrcurveto
      if (n < 6 || n % 6 != 0) return CFF_Err_Operands;
      for (int32_t i = 0; err == 0 && i < n; i += 6)
        err = curveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      break;
    case 24:  // rcurveline
      if (n < 8 || (n - 2) % 6 != 0) return CFF_Err_Operands;
      for (int32_t i = 0; err == 0 && i < n - 2; i += 6)
        err = curveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      if (err == 0) err = lineTo(s[n - 2], s[n - 1]);
      break;
    case 25:  // rlinecurve
      if (n < 8 || n % 2 != 0) return CFF_Err_Operands;
      for (int32_t i = 0; err == 0 && i < n - 6; i += 2) err = lineTo(s[i], s[i + 1]);
      if (err == 0) err = curveTo(s[n - 6], s[n - 5], s[n - 4], s[n - 3], s[n - 2], s[n - 1]);
      break;
    case 26:  // vvcurveto
    case 27:  // hhcurveto
    {
      if (n < 4 || (n % 4 != 0 && n % 4 != 1)) return CFF_Err_Operands;
      int32_t i = 0, lead = 0;
      // One operand above a multiple of four is the first curve's start in the other direction.
      // For hhcurveto with five operands, s[0] is the first dy and s[1] the first dx.
      if (n % 4 == 1) lead = s[i++];
      for (; err == 0 && i < n; i += 4) {
        if (op == 26)
          err = curveTo(lead, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
        else
          err = curveTo(s[i], lead, s[i + 1], s[i + 2], s[i + 3], 0);
        // The lead operand belongs to the first curve; those after it start straight along the
        // axis.
        lead = 0;
      }
      break;
    }
    case 30:  // vhcurveto
    case 31:  // hvcurveto
    {
      if (n < 4 || (n % 4 != 0 && n % 4 != 1)) return CFF_Err_Operands;
      bool horizontal = op == 31;
      for (int32_t i = 0; err == 0 && i + 4 <= n; i += 4, horizontal = !horizontal) {
        // An odd operand at the end bends the last curve's end off its axis. With n = 9, the curve
        // at i = 0 gets 0, and the one at i = 4 gets s[8], because 4 + 4 equals n - 1.
        int32_t last = (i + 4 == n - 1) ? s[n - 1] : 0;
        if (horizontal)
          err = curveTo(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
        else
          err = curveTo(0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
      }
      break;
    }
    default:
      return CFF_Err_Charstring;
  }
  count = 0;
  return err;
}

// Handles the operators written as 12 and a second byte. The arithmetic ones work at the top of
// the stack and leave what lies below; the flex ones draw and clear the whole stack.
long Interpreter::escaped(int op) {
  int32_t *s = stack;
  int32_t n = count;
  auto need = [n](int32_t k) { return n >= k; };
  switch (op) {
    case 0:
      return 0;  // dotsection
    case 3:      // and
    case 4:      // or
    case 10:     // add
    case 11:     // sub
    case 12:     // div
    case 15:     // eq
    case 24:     // mul
    {
      if (!need(2)) return CFF_Err_Operands;
      // Working in 64 bits keeps every result exact until wrap: even the product of two int32
      // values fits, and -2147483648 / -1 does not trap. Division by zero gives 0 and the glyph
      // goes on.
      int64_t a = s[n - 2], b = s[n - 1], r = 0;
      switch (op) {
        case 3:
          r = (a != 0 && b != 0) ? 1 : 0;
          break;
        case 4:
          r = (a != 0 || b != 0) ? 1 : 0;
          break;
        case 10:
          r = a + b;
          break;
        case 11:
          r = a - b;
          break;
        case 12:
          r = b == 0 ? 0 : a / b;
          break;
        case 15:
          r = a == b ? 1 : 0;
          break;
        default:
          r = a * b;
          break;
      }
      s[n - 2] = wrap(r);
      count = n - 1;
      return 0;
    }
    case 5:   // not
    case 9:   // abs
    case 14:  // neg
    case 26:  // sqrt
    {
      if (!need(1)) return CFF_Err_Operands;
      int64_t a = s[n - 1];
      if (op == 5) a = a == 0 ? 1 : 0;
      if (op == 9) a = a < 0 ? -a : a;
      if (op == 14) a = -a;
      if (op == 26) a = a <= 0 ? 0 : static_cast<int64_t>(std::sqrt(static_cast<double>(a)));
      s[n - 1] = wrap(a);
      return 0;
    }
    case 18:  // drop
      if (!need(1)) return CFF_Err_Operands;
      count--;
      return 0;
    case 27:  // dup
      if (!need(1)) return CFF_Err_Operands;
      if (n >= CFF_Charstring_MaxStack) return CFF_Err_StackOverflow;
      s[n] = s[n - 1];
      count++;
      return 0;
    case 28:  // exch
      if (!need(2)) return CFF_Err_Operands;
      std::swap(s[n - 1], s[n - 2]);
      return 0;
    case 29:  // index
    {
      if (!need(1)) return CFF_Err_Operands;
      int32_t i = s[n - 1];
      if (i < 0) i = 0;
      // The operand counts down from the element just below it. With 5 6 7 1 on the stack, n is 4
      // and at is 1, so the 1 is replaced by 6. A negative operand copies the nearest element, and
      // one too large ends at the bottom.
      int64_t at = static_cast<int64_t>(n) - 2 - i;
      s[n - 1] = s[at < 0 ? 0 : at];
      return 0;
    }
    case 30:  // roll
    {
      if (!need(2)) return CFF_Err_Operands;
      int32_t num = s[n - 2], j = s[n - 1];
      if (num < 0) return CFF_Err_RollCount;
      if (num > n - 2) return CFF_Err_Operands;
      count = n - 2;
      if (num > 0) {
        // Reducing j first makes any shift fall in 0 to num - 1. For 1 2 3 with num 3, j = 1 gives
        // 3 1 2; j = -1 becomes a shift of 2 and gives 2 3 1.
        int32_t shift = j % num;
        if (shift < 0) shift += num;
        int32_t tmp[CFF_Charstring_MaxStack];
        int32_t base = count - num;
        for (int32_t k = 0; k < num; k++) tmp[(k + shift) % num] = s[base + k];
        memcpy(s + base, tmp, sizeof(int32_t) * static_cast<size_t>(num));
      }
      return 0;
    }
    case 20:  // put
    {
      if (!need(2)) return CFF_Err_Operands;
      int32_t i = s[n - 1];
      if (i < 0 || i >= CFF_Charstring_TransientSize) return CFF_Err_Transient;
      transient[i] = s[n - 2];
      count = n - 2;
      return 0;
    }
    case 21:  // get
    {
      if (!need(1)) return CFF_Err_Operands;
      int32_t i = s[n - 1];
      if (i < 0 || i >= CFF_Charstring_TransientSize) return CFF_Err_Transient;
      s[n - 1] = transient[i];
      return 0;
    }
    case 22:  // ifelse
    {
      if (!need(4)) return CFF_Err_Operands;
      // Of the four operands, the first is kept when the third is at most the fourth, otherwise
      // the second: 10 20 3 5 leaves 10.
      int32_t r = s[n - 2] > s[n - 1] ? s[n - 3] : s[n - 4];
      s[n - 4] = r;
      count = n - 3;
      return 0;
    }
    case 23:  // random
      if (n >= CFF_Charstring_MaxStack) return CFF_Err_StackOverflow;
      // A fixed value, so that a glyph has the same outline each time it is interpreted.
      s[count++] = 1;
      return 0;
    case 35:  // flex
    {
      // Twelve operands are the two curves; the thirteenth, the flex depth, is not used, as the
      // curves are drawn at every size.
      if (n != 13) return CFF_Err_Operands;
      long err = curveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
      if (err == 0) err = curveTo(s[6], s[7], s[8], s[9], s[10], s[11]);
      count = 0;
      return err;
    }
    case 34:  // hflex
    {
      if (n != 7) return CFF_Err_Operands;
      long err = curveTo(s[0], 0, s[1], s[2], s[3], 0);
      // The second curve undoes the first one's vertical step, so the flex ends at the height
      // where it began.
      if (err == 0) err = curveTo(s[4], 0, s[5], wrap(-static_cast<int64_t>(s[2])), s[6], 0);
      count = 0;
      return err;
    }
    case 36:  // hflex1
    {
      if (n != 9) return CFF_Err_Operands;
      // The sum of the vertical steps given; its negative as the last step brings the end point
      // back to the starting height.
      int64_t dy = static_cast<int64_t>(s[1]) + s[3] + s[7];
      long err = curveTo(s[0], s[1], s[2], s[3], s[4], 0);
      if (err == 0) err = curveTo(s[5], 0, s[6], s[7], s[8], wrap(-dy));
      count = 0;
      return err;
    }
    case 37:  // flex1
    {
      if (n != 11) return CFF_Err_Operands;
      int64_t dx = 0, dy = 0;
      for (int i = 0; i < 10; i += 2) {
        dx += s[i];
        dy += s[i + 1];
      }
      int32_t ex, ey;
      // The last operand is a single number along the main direction of the first five steps, and
      // the other axis returns to its start. With sums dx = 50 and dy = 3, the final step is s[10]
      // across and -3 down.
      if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy)) {
        ex = s[10];
        ey = wrap(-dy);
      } else {
        ex = wrap(-dx);
        ey = s[10];
      }
      long err = curveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
      if (err == 0) err = curveTo(s[6], s[7], s[8], s[9], ex, ey);
      count = 0;
      return err;
    }
    default:
      return CFF_Err_Charstring;
  }
}

long Interpreter::run(const uint8_t *bytes, uint32_t length, bool *ended) {
  // A charstring or subroutine is charged its full length on entry, each time it is called. This
  // bounds the work where nested calls repeat each other, which the depth limit alone does not.
  budget -= length;
  if (budget < 0) return CFF_Err_Subroutine;
  uint32_t i = 0;
  while (i < length) {
    int b0 = bytes[i++];
    if (b0 >= 32) {
      int32_t v = 0;
      if (b0 <= 246) {
        // One byte holds -107 to 107, with 139 standing for 0. The two-byte forms go on from
        // there: 247 0 is 108, 250 255 is 1131, and 251 0 is -108.
        v = b0 - 139;
      } else if (b0 <= 254) {
        if (i >= length) return CFF_Err_Charstring;
        int b1 = bytes[i++];
        v = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
      } else {
        if (length - i < 4) return CFF_Err_Charstring;
        auto fixed =
            static_cast<int32_t>(static_cast<uint32_t>(bytes[i]) << 24 | static_cast<uint32_t>(bytes[i + 1]) << 16 |
                                 static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
        i += 4;
        // The five-byte form is a 16.16 fixed-point number. The stack holds whole numbers, so the
        // fraction is cut off: 98304 (1.5) becomes 1 and -98304 becomes -1.
        v = fixed / 65536;
      }
      long err = push(v);
      if (err != 0) return err;
      continue;
    }
    if (b0 == 28) {
      if (length - i < 2) return CFF_Err_Charstring;
      // The cast to int16_t restores the sign: the bytes FF FE give -2.
      long err = push(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1])));
      if (err != 0) return err;
      i += 2;
      continue;
    }
    long err = 0;
    switch (b0) {
      case 1:   // hstem
      case 3:   // vstem
      case 18:  // hstemhm
      case 23:  // vstemhm
        // Stem hints come in pairs, so an odd count means that a width lies below them.
        takeWidth(count % 2 == 1);
        stems += count / 2;
        count = 0;
        break;
      case 19:  // hintmask
      case 20:  // cntrmask
      {
        // Operands still on the stack here are stem hints whose own operator was left out. They
        // must be counted before the mask is sized.
        takeWidth(count % 2 == 1);
        stems += count / 2;
        count = 0;
        // One bit per stem, rounded up to whole bytes: 8 stems take 1 byte and 9 take 2. The mask
        // is stepped over, and a wrong count would make its bytes run as operators.
        uint32_t maskBytes = static_cast<uint32_t>(stems + 7) / 8;
        if (length - i < maskBytes) return CFF_Err_Charstring;
        i += maskBytes;
        break;
      }
      case 21:  // rmoveto
        takeWidth(count == 3);
        err = pathOperator(b0);
        break;
      case 22:  // hmoveto
      case 4:   // vmoveto
        takeWidth(count == 2);
        err = pathOperator(b0);
        break;
      case 5:
      case 6:
      case 7:
      case 8:
      case 24:
      case 25:
      case 26:
      case 27:
      case 30:
      case 31:
        err = pathOperator(b0);
        break;
      case 10:  // callsubr
      case 29:  // callgsubr
      {
        if (count < 1) return CFF_Err_Operands;
        const CFF_Subrs &set = b0 == 10 ? fd->local : fd->global;
        // For a set of 500 subroutines the bias is 107, so an operand of -100 calls number 7. The
        // sum is made in 64 bits, as a large operand plus the bias could overflow.
        int64_t index = static_cast<int64_t>(stack[--count]) + bias(set.count);
        // An empty set refuses every index. A length of 0 is refused too, which covers the
        // elements that unpackSubrs left without bytes.
        if (index < 0 || index >= set.count || set.entries[index].length <= 0) return CFF_Err_Subroutine;
        if (depth >= CFF_Charstring_MaxDepth) return CFF_Err_Subroutine;
        depth++;
        err = run(set.entries[index].bytes, static_cast<uint32_t>(set.entries[index].length), ended);
        depth--;
        // An endchar inside a subroutine ends the whole glyph, so ended is passed up through all
        // the callers and none of them reads on.
        if (err != 0 || *ended) return err;
        break;
      }
      case 11:  // return
        if (depth == 0) return CFF_Err_Return;
        return 0;
      case 14:  // endchar
      {
        // endchar takes no operands, or four for an accented glyph, so one or five means a width
        // comes first.
        takeWidth(count == 1 || count == 5);
        if (count == 4) {
          // An accented glyph: the base and accent characters of the Standard encoding, at an offset.
          int32_t adx = stack[0], ady = stack[1];
          int32_t base = CFF_standardCodeToUnicode(stack[2]), accent = CFF_standardCodeToUnicode(stack[3]);
          count = 0;
          err = Font_Outline_Bezier_defineComposite(outline, static_cast<int16_t>(base), static_cast<int16_t>(accent),
                                                    static_cast<int16_t>(adx), static_cast<int16_t>(ady));
          if (err != 0) return err;
          break;
        }
        if (count != 0) return CFF_Err_Operands;
        if (open) {
          err = Font_Outline_Bezier_close(outline);
          // Cleared so that the contour is not closed a second time by interpretBudgeted.
          open = false;
        }
        *ended = true;
        return err;
      }
      case 12: {
        if (i >= length) return CFF_Err_Charstring;
        err = escaped(bytes[i++]);
        break;
      }
      default:
        return CFF_Err_Charstring;
    }
    if (err != 0) return err;
  }
  // Running out of bytes counts as a return: a subroutine without its return operator goes back to
  // its caller.
  return 0;
}

// Runs one charstring; with a budget, at most what is left of it (and the glyph's own limit), and the bytes
// run are taken off it.
long interpretBudgeted(Font_Outline *outline, const uint8_t *bytes, uint32_t length, const CFF_FontDict *fontDict,
                       int32_t *smallestX, int32_t *advance, int64_t *budget) {
  Interpreter in{};
  in.outline = outline;
  in.fd = fontDict;
  in.width = fontDict->defaultWidthX;
  // The glyph gets the smaller of its own limit and what the font has left.
  if (budget != nullptr) in.budget = std::min(in.budget, *budget);
  int64_t start = in.budget;
  bool ended = false;
  long err = in.run(bytes, length, &ended);
  // The bytes run are charged to the font even when the glyph failed. If the font had 100 left and
  // the glyph ran 30, 70 remain.
  if (budget != nullptr) *budget -= start - in.budget;
  // A charstring that stops without endchar can leave its last contour open, so it is closed here.
  if (err == 0 && !ended && in.open) err = Font_Outline_Bezier_close(outline);
  if (err != 0) return err;
  if (in.smallestX == 0x7FFFFFFF) in.smallestX = 0;
  if (smallestX != nullptr) *smallestX = in.smallestX;
  if (advance != nullptr) *advance = in.width;
  return 0;
}

}  // namespace

long CFF_Charstring_interpret(Font_Outline *outline, const uint8_t *bytes, uint32_t length,
                              const CFF_FontDict *fontDict, int32_t *smallestX, int32_t *advance) {
  return interpretBudgeted(outline, bytes, length, fontDict, smallestX, advance, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// The OpenType glue
// ---------------------------------------------------------------------------------------------------------

namespace {

// The CFF state of a font object: made on its first outline request, kept until the font is destroyed.
struct CffState {
  // Null after a failed load, in which case err is set and answers every request before cff is
  // used.
  CFF *cff;
  // Between requests the stream holds no file handle; each outline request lends it one.
  EStream *stream;
  long err;  // the failure of the first load, answered to every later request
};

CffState *stateOf(Font_Object *font) { return static_cast<CffState *>(font->priv[Font_Slot_Cff]); }

void destroyState(CffState *s) {
  if (s == nullptr) return;
  // The CFF record goes before the stream it borrows. The stream's file handle, if it has one, is
  // detached and closed apart from the stream.
  CFF_destroy(s->cff);
  if (s->stream != nullptr) {
    File *f = EStream_changeFileHandle(s->stream, nullptr);
    if (f != nullptr) File_close(f);
    EStream_destroy(s->stream);
  }
  Pal_Mem_free(s);
}

// Opens a stream over just the "CFF " table and loads the record from it. On failure s may be
// partly filled, and the caller clears it up.
long loadState(Font_Object *font, CffState *s) {
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->length[Font_Tag_CFF] == 0 || font->stream == nullptr) return CFF_Err_NoCharStrings;
  File *file = nullptr;
  long err = Font_Stream_getDuplicateFileHandle(font->context, font->stream, &file);
  if (err != 0) return err;
  err = EStream_createFromFsPart(file, info->offset[Font_Tag_CFF], info->length[Font_Tag_CFF], &s->stream, 0);
  if (err != 0) {
    // No stream was made to take the handle, so it is closed here.
    File_close(file);
    return err;
  }
  err = CFF_create(s->stream, &s->cff);
  if (err == 0) err = CFF_loadTable(s->cff);
  // The handle is given back on success and failure alike, so a loaded font does not keep its file
  // open between requests.
  File *f = EStream_changeFileHandle(s->stream, nullptr);
  if (f != nullptr) File_close(f);
  return err;
}

}  // namespace

// Since nothing is read here, a damaged CFF table does not fail the font's load; its error comes
// from Font_OpenType_Cff_getOutline instead.
long Font_OpenType_loadCff(Font_Object *, Font_TrueType_Info_Table *) {
  // The CFF record is made on the font's first outline request: start-up loads every host font and would
  // otherwise unpack the subroutines of every CFF font.
  return 0;
}

long Font_OpenType_Cff_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline) {
  *outline = nullptr;
  CffState *s = stateOf(font);
  if (s == nullptr) {
    s = static_cast<CffState *>(Pal_Mem_calloc(1, sizeof(CffState)));
    if (s == nullptr) return Font_Err_NoMemory;
    long err = loadState(font, s);
    // Lack of memory may pass, so the state is dropped and the next request tries the load again.
    // Other errors are stored with the state, and the table is not read a second time.
    if (err == Font_Err_NoMemory) {
      destroyState(s);
      return err;
    }
    if (err != 0) {
      CFF_destroy(s->cff);
      s->cff = nullptr;
      s->err = err;
    }
    font->priv[Font_Slot_Cff] = s;
  }
  if (s->err != 0) return s->err;
  File *file = nullptr;
  long err = Font_Stream_getDuplicateFileHandle(font->context, font->stream, &file);
  if (err != 0) return err;
  // The record reads its charstrings through s->stream, so a fresh handle must be in place before
  // CFF_getOutline. It is taken out again below whether or not the outline succeeded.
  EStream_changeFileHandle(s->stream, file);
  err = CFF_getOutline(s->cff, glyph, outline);
  File *f = EStream_changeFileHandle(s->stream, nullptr);
  if (f != nullptr) File_close(f);
  return err;
}

void Font_OpenType_destroyCff(Font_Object *font) {
  destroyState(stateOf(font));
  // With the slot empty, a second call has nothing to free.
  font->priv[Font_Slot_Cff] = nullptr;
}
