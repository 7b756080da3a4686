// The section property record: initial values, setters, the merge and the section's style rule.
#include "wordml/sectpr.h"

#include "wordml/schema.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "rule_props.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstring>

namespace {

// The slot owns its string. The old one is freed before the new one is copied, so value must not
// point into the slot. A null value just empties it, and a failed allocation also leaves it null,
// not with the former text.
long replaceString(char *&slot, const char *value) {
  Pal_Mem_free(slot);
  slot = nullptr;
  if (value == nullptr) return 0;
  size_t n = Pal_strlen(value);
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy == nullptr) return SectionPr_Err_NoMemory;
  // The extra byte carries the terminator: a text of 8 characters takes 9 bytes.
  std::memcpy(copy, value, n + 1);
  slot = copy;
  return 0;
}

// The bit is raised only when a string is really stored; a null id succeeds and leaves the flags
// as they were.
long setRsid(SectionPr *s, char *SectionPr::*field, uint32_t bit, const char *id) {
  if (s == nullptr) return SectionPr_Err_Missing;
  long err = replaceString(s->*field, id);
  if (err == 0 && s->*field != nullptr) s->flags |= bit;
  return err;
}

// Without a note record the value is dropped and its bit stays down, so a raised bit from here
// implies a stored value.
void setNote(NotePr *note, int32_t NotePr::*field, uint32_t &flags, uint32_t bit, int32_t value) {
  if (note == nullptr) return;
  note->*field = value;
  flags |= bit;
}

// Allocates the note on first use and overwrites the same block later, so pointers to it remain
// valid. The whole record is copied and all the given bits are raised together. A null source
// changes nothing and counts as success.
long applyNote(NotePr *&dst, const NotePr *src, uint32_t &flags, uint32_t bits) {
  if (src == nullptr) return 0;
  if (dst == nullptr) {
    dst = static_cast<NotePr *>(Pal_Mem_malloc(sizeof(NotePr)));
    if (dst == nullptr) return SectionPr_Err_NoMemory;
  }
  *dst = *src;
  flags |= bits;
  return 0;
}

long addType(Edr_StyleRule *rule, int32_t id, uint16_t value) { return wordml::rules::addKeyword(rule, id, value); }

// Twips are twentieths of a point, so 1440 is one inch. The 64-bit parameter accepts column
// arithmetic without narrowing.
long addLength(Edr_StyleRule *rule, int32_t id, int64_t twips) {
  return wordml::rules::addLength(rule, id, Wordml_twipsToLength(twips));
}

using wordml::rules::addNumber;

// Codes without a case of their own, such as 4 or 9, are numbered as plain decimals and cause no
// error.
uint16_t noteFormat(int32_t code) {
  switch (code) {
    case 3:
      return Edr_Style_PropertyValue_DecimalLeadingZero;
    case 5:
      return Edr_Style_PropertyValue_LowerRoman;
    case 6:
      return Edr_Style_PropertyValue_UpperRoman;
    case 7:
      return Edr_Style_PropertyValue_UpperAlpha;
    case 8:
      return Edr_Style_PropertyValue_LowerAlpha;
    case 10:
      return Edr_Style_PropertyValue_Chicago;
    default:
      return Edr_Style_PropertyValue_Decimal;
  }
}

// Zero and unknown codes both mean numbering that runs on.
uint16_t noteRestart(int32_t code) {
  if (code == 1) return Edr_Style_PropertyValue_EachPage;
  if (code == 2) return Edr_Style_PropertyValue_EachSection;
  return Edr_Style_PropertyValue_Continuous;
}

// Adds four properties in turn, format, start, restart and position, and stops at the first
// failure. The caller then discards the partly filled rule.
long addNote(Edr_StyleRule *rule, const NotePr *note, bool footnote) {
  long err = addType(rule,
                     footnote ? Edr_Style_PropertyType_WenaxFootnoteNumberFormat
                              : Edr_Style_PropertyType_WenaxEndnoteNumberFormat,
                     noteFormat(note->numberFormat));
  if (err == 0)
    err = addNumber(rule,
                    footnote ? Edr_Style_PropertyType_WenaxFootnoteStartNumber
                             : Edr_Style_PropertyType_WenaxEndnoteStartNumber,
                    note->start);
  if (err == 0)
    err = addType(rule,
                  footnote ? Edr_Style_PropertyType_WenaxFootnoteNumberingRestart
                           : Edr_Style_PropertyType_WenaxEndnoteNumberingRestart,
                  noteRestart(note->restart));
  if (err != 0) return err;
  uint16_t position;
  if (footnote) {
    switch (note->position) {
      case 0:
        position = Edr_Style_PropertyValue_BeneathText;
        break;
      case 1:
        position = Edr_Style_PropertyValue_DocumentEnd;
        break;
      case 3:
        position = Edr_Style_PropertyValue_SectionEnd;
        break;
      default:
        position = Edr_Style_PropertyValue_PageBottom;
        break;
    }
    return addType(rule, Edr_Style_PropertyType_WenaxFootnotePosition, position);
  }
  // Position codes depend on the kind of note: 1 puts footnotes at the document end but endnotes
  // at the section end. Any other endnote code means the document end.
  position = note->position == 1 ? Edr_Style_PropertyValue_SectionEnd : Edr_Style_PropertyValue_DocumentEnd;
  return addType(rule, Edr_Style_PropertyType_WenaxEndnotePosition, position);
}

// The columns value of the section, or none.
long addColumns(Edr_StyleRule *rule, const SectionPr *s) {
  // Bit 1 stands for equal widths and bit 2 for the separator line, so equal columns with a line
  // give 3.
  int32_t flags = (s->equalWidth ? 1 : 0) | (s->separator ? 2 : 0);
  // The page width and side margins are used whether or not their flags are set, so the initial
  // values serve when the section gives none.
  int64_t page = s->pageWidth, left = s->marginLeft, right = s->marginRight;
  Edr_Style_Columns *columns = nullptr;
  long err = 0;
  if (s->equalWidth) {
    if (s->colsNum <= 0) return 0;
    int32_t count = s->colsNum < SectionPr_MaxEqualColumns ? s->colsNum : SectionPr_MaxEqualColumns;
    // What remains after margins and gaps is shared out, dropping any fraction. A page of 12240
    // with margins of 1800 and two columns 720 apart gives (12240 - 720 - 3600) / 2 = 3960.
    // Widening before the multiplication keeps a large gap from overflowing 32 bits.
    int64_t width = (page - static_cast<int64_t>(s->colsSpace) * (count - 1) - left - right) / count;
    err = Edr_Style_Columns_create(&columns, count, flags, Wordml_twipsToLength(width));
    for (int32_t i = 0; err == 0 && i < count; i++) {
      // The gap belongs to the column on its left, so the last column gets 0.
      Edr_Style_ColumnPair pair{Wordml_twipsToLength(width), i + 1 < count ? Wordml_twipsToLength(s->colsSpace) : 0};
      Edr_Style_Columns_fill(columns, i, &pair);
    }
  } else {
    if (s->colCount <= 0 || s->cols == nullptr) return 0;
    int64_t available = page - left - right;
    // Each column is tested by itself, and one that does not fit drops the whole columns value
    // without an error. With 8640 available, a column of 8000 with a gap of 720 needs 8720 and is
    // refused.
    for (int32_t i = 0; i < s->colCount; i++)
      if (static_cast<int64_t>(s->cols[i].width) + s->cols[i].space > available) return 0;
    // The common width is 0 here because each column brings its own in the loop below.
    err = Edr_Style_Columns_create(&columns, s->colCount, flags, 0);
    for (int32_t i = 0; err == 0 && i < s->colCount; i++) {
      Edr_Style_ColumnPair pair{Wordml_twipsToLength(s->cols[i].width),
                                i + 1 < s->colCount ? Wordml_twipsToLength(s->cols[i].space) : 0};
      Edr_Style_Columns_fill(columns, i, &pair);
    }
  }
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColumns(&p, columns);
  err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

}  // namespace

// Overwrites the pointers without freeing them, so it suits only a new or finalised record. The
// sizes are in twips: a page of 8.5 by 11 inches, side margins of 1.25 inches, top and bottom
// margins of 1 inch, header and footer distances of half an inch. No flag is raised, so these
// numbers do not yet count as given by the document.
void SectionPr_initialise(SectionPr *s) {
  if (s == nullptr) return;
  std::memset(s, 0, sizeof *s);
  s->pageWidth = 12240;
  s->pageHeight = 15840;
  s->marginTop = 1440;
  s->marginRight = 1800;
  s->marginBottom = 1440;
  s->marginLeft = 1800;
  s->headerDistance = 720;
  s->footerDistance = 720;
}

// Frees what the record owns but not the record itself. Pointers, column count and flags are
// reset, so a second call finds nothing left to release; plain numbers such as the page size keep
// their last values.
void SectionPr_finalise(SectionPr *s) {
  if (s == nullptr) return;
  for (char *&r : s->references) {
    Pal_Mem_free(r);
    r = nullptr;
  }
  Pal_Mem_free(s->cols);
  s->cols = nullptr;
  s->colCount = 0;
  for (char **r : {&s->rsidR, &s->rsidRPr, &s->rsidSect}) {
    Pal_Mem_free(*r);
    *r = nullptr;
  }
  Pal_Mem_free(s->footnotePr);
  Pal_Mem_free(s->endnotePr);
  s->footnotePr = s->endnotePr = nullptr;
  s->flags = 0;
}

// A null id empties the slot. References have no flag: a non-null pointer alone marks one as
// present, which is what SectionPr_applyHdrFtrRef tests.
long SectionPr_setHeaderFooterRelIds(SectionPr *s, const char *id, int32_t index) {
  if (s == nullptr) return SectionPr_Err_Missing;
  if (index < 0 || index >= SectionPr_RefCount) return SectionPr_Err_BadIndex;
  return replaceString(s->references[index], id);
}

long SectionPr_setRsidR(SectionPr *s, const char *id) { return setRsid(s, &SectionPr::rsidR, SectionPr_RsidR, id); }
long SectionPr_setRsidRPr(SectionPr *s, const char *id) {
  return setRsid(s, &SectionPr::rsidRPr, SectionPr_RsidRPr, id);
}
long SectionPr_setRsidSect(SectionPr *s, const char *id) {
  return setRsid(s, &SectionPr::rsidSect, SectionPr_RsidSect, id);
}

long SectionPr_Cols_addCol(SectionPr *s, int32_t space, int32_t width) {
  if (s == nullptr) return SectionPr_Err_Missing;
  // Grows at powers of two so that a file with many columns costs linear copying.
  int32_t n = s->colCount;
  // The capacity is not stored but follows from the count, so cols and colCount must change
  // together. The test holds for 0, 1, 2, 4, 8 and so on: adding the fifth column finds n = 4 and
  // grows to 8, and the next three need no allocation.
  if ((n & (n - 1)) == 0) {
    size_t capacity = n == 0 ? 1 : static_cast<size_t>(n) * 2;
    auto *more = static_cast<SectionPr_Col *>(Pal_Mem_realloc(s->cols, capacity * sizeof(SectionPr_Col)));
    // A failed realloc leaves the old block valid, so the columns added so far and their count
    // remain usable.
    if (more == nullptr) return SectionPr_Err_NoMemory;
    s->cols = more;
  }
  // Space comes before width, both here and in the parameters; swapping two plain integers would
  // compile unnoticed.
  s->cols[n] = SectionPr_Col{space, width};
  s->colCount = n + 1;
  s->flags |= SectionPr_Columns;
  return 0;
}

// A bad index or null record leaves the outputs untouched, so the caller must set them beforehand.
void SectionPr_Cols_getCol(const SectionPr *s, int32_t index, int32_t *space, int32_t *width) {
  if (s == nullptr || index < 0 || index >= s->colCount) return;
  if (space != nullptr) *space = s->cols[index].space;
  if (width != nullptr) *width = s->cols[index].width;
}

// This and the seven setters below need a note record made earlier by the matching apply function;
// until then their values are ignored.
void SectionPr_setFootnoteNumFmt(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->footnotePr, &NotePr::numberFormat, s->flags, SectionPr_FootnoteFormat, v);
}
void SectionPr_setFootnoteNumberRestart(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->footnotePr, &NotePr::restart, s->flags, SectionPr_FootnoteRestart, v);
}
void SectionPr_setFootnoteStartNumber(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->footnotePr, &NotePr::start, s->flags, SectionPr_FootnoteStart, v);
}
void SectionPr_setFootnotePosition(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->footnotePr, &NotePr::position, s->flags, SectionPr_FootnotePosition, v);
}
void SectionPr_setEndnoteNumFmt(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->endnotePr, &NotePr::numberFormat, s->flags, SectionPr_EndnoteFormat, v);
}
void SectionPr_setEndnoteNumberRestart(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->endnotePr, &NotePr::restart, s->flags, SectionPr_EndnoteRestart, v);
}
void SectionPr_setEndnoteStartNumber(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->endnotePr, &NotePr::start, s->flags, SectionPr_EndnoteStart, v);
}
void SectionPr_setEndnotePosition(SectionPr *s, int32_t v) {
  if (s != nullptr) setNote(s->endnotePr, &NotePr::position, s->flags, SectionPr_EndnotePosition, v);
}

// A null record is accepted as success here, unlike in the revision id and column functions, which
// return SectionPr_Err_Missing.
long SectionPr_applyFootnoteProperties(SectionPr *s, const NotePr *notePr) {
  if (s == nullptr) return 0;
  return applyNote(s->footnotePr, notePr, s->flags, SectionPr_FootnoteBits);
}

long SectionPr_applyEndnoteProperties(SectionPr *s, const NotePr *notePr) {
  if (s == nullptr) return 0;
  return applyNote(s->endnotePr, notePr, s->flags, SectionPr_EndnoteBits);
}

// Raises flags only; the values behind them are whatever the record already holds.
void SectionPr_setMinimumProperties(SectionPr *s) {
  if (s != nullptr) s->flags |= SectionPr_MinimumMask;
}

// Slots empty in the source keep the destination's own reference. A failure stops the loop, with
// earlier slots already replaced.
long SectionPr_applyHdrFtrRef(const SectionPr *src, SectionPr *dst) {
  if (src == nullptr || dst == nullptr) return SectionPr_Err_Missing;
  for (int32_t i = 0; i < SectionPr_RefCount; i++)
    if (src->references[i] != nullptr) {
      long err = replaceString(dst->references[i], src->references[i]);
      if (err != 0) return err;
    }
  return 0;
}

// Lays the source over the destination: a flagged value replaces the old one and raises its flag,
// an unflagged one is left alone. If the source flags only the page width, the destination takes
// that width and keeps its height. Running out of memory can leave the merge half done.
long SectionPr_applyTo(const SectionPr *src, SectionPr *dst) {
  if (src == nullptr || dst == nullptr) return SectionPr_Err_Missing;
  struct Field {
    uint32_t bit;
    int32_t SectionPr::*field;
  };
  static constexpr Field kFields[] = {
      {SectionPr_PageWidth, &SectionPr::pageWidth},           {SectionPr_PageHeight, &SectionPr::pageHeight},
      {SectionPr_MarginTop, &SectionPr::marginTop},           {SectionPr_MarginLeft, &SectionPr::marginLeft},
      {SectionPr_MarginBottom, &SectionPr::marginBottom},     {SectionPr_MarginRight, &SectionPr::marginRight},
      {SectionPr_HeaderDistance, &SectionPr::headerDistance}, {SectionPr_FooterDistance, &SectionPr::footerDistance},
  };
  for (const Field &f : kFields)
    if ((src->flags & f.bit) != 0) {
      dst->*f.field = src->*f.field;
      dst->flags |= f.bit;
    }
  for (uint32_t bit : {static_cast<uint32_t>(SectionPr_TitlePage), static_cast<uint32_t>(SectionPr_RightToLeft)})
    if ((src->flags & bit) != 0) {
      dst->flags |= bit;
      // The same bit has two meanings: in flags it says the switch was given, in switches whether
      // it is on. Copying both lets a source turn off what the destination had on.
      dst->switches = (dst->switches & ~bit) | (src->switches & bit);
    }
  if ((src->flags & SectionPr_PageNumberFormat) != 0) {
    dst->pageNumberFormat = src->pageNumberFormat;
    dst->flags |= SectionPr_PageNumberFormat;
  }
  if ((src->flags & SectionPr_PageNumberStart) != 0) {
    dst->pageNumberStart = src->pageNumberStart;
    dst->flags |= SectionPr_PageNumberStart;
  }
  struct Rsid {
    uint32_t bit;
    char *SectionPr::*field;
  };
  static constexpr Rsid kRsids[] = {{SectionPr_RsidR, &SectionPr::rsidR},
                                    {SectionPr_RsidRPr, &SectionPr::rsidRPr},
                                    {SectionPr_RsidSect, &SectionPr::rsidSect}};
  for (const Rsid &r : kRsids)
    if ((src->flags & r.bit) != 0) {
      if (replaceString(dst->*r.field, src->*r.field) != 0) return SectionPr_Err_NoMemory;
      dst->flags |= r.bit;
    }
  if ((src->flags & SectionPr_Columns) != 0) {
    dst->equalWidth = src->equalWidth;
    dst->separator = src->separator;
    dst->colsNum = src->colsNum;
    dst->colsSpace = src->colsSpace;
    dst->flags |= SectionPr_Columns;
    for (int32_t i = 0; i < src->colCount; i++)
      if (SectionPr_Cols_addCol(dst, src->cols[i].space, src->cols[i].width) != 0) return SectionPr_Err_NoMemory;
  }
  constexpr uint32_t kGridBits = SectionPr_GridLines | SectionPr_GridLinesAndChars | SectionPr_GridSnapToChars;
  if ((src->flags & kGridBits) != 0) {
    dst->gridType = src->gridType;
    dst->gridLinePitch = src->gridLinePitch;
    dst->gridCharSpace = src->gridCharSpace;
    // The grid bits are replaced as a group, since keeping an old one would leave flags that
    // contradict the new grid type.
    dst->flags = (dst->flags & ~kGridBits) | (src->flags & kGridBits);
  }
  // A note record that cannot be allocated is skipped; the rest of the merge goes on.
  if ((src->flags & SectionPr_EndnoteBits) != 0) (void)applyNote(dst->endnotePr, src->endnotePr, dst->flags, SectionPr_EndnoteBits);
  if ((src->flags & SectionPr_FootnoteBits) != 0)
    (void)applyNote(dst->footnotePr, src->footnotePr, dst->flags, SectionPr_FootnoteBits);
  // References are merged last and without a flag test, because their pointers show whether they
  // are present.
  return SectionPr_applyHdrFtrRef(src, dst);
}

// Builds the rule in a local and hands it over only when complete, so on any error past the
// argument check the caller sees null and has nothing to free. Header and footer distances, the
// title page switch and the page number format are not written to the rule.
long SectionPr_Edr_transformToStyleRule(const SectionPr *s, Edr_StyleRule **rule) {
  if (s == nullptr || rule == nullptr) return SectionPr_Err_Missing;
  *rule = nullptr;
  Edr_StyleRule *r = nullptr;
  long err = Edr_StyleRule_create(&r);
  if (err != 0) return err;
  uint32_t f = s->flags;
  // A page width or height of zero is left out even when flagged; margins of zero are written.
  if ((f & SectionPr_PageWidth) != 0 && s->pageWidth != 0)
    err = addLength(r, Edr_Style_PropertyType_Width, s->pageWidth);
  if (err == 0 && (f & SectionPr_PageHeight) != 0 && s->pageHeight != 0)
    err = addLength(r, Edr_Style_PropertyType_Height, s->pageHeight);
  if (err == 0 && (f & SectionPr_MarginLeft) != 0) {
    err = addLength(r, Edr_Style_PropertyType_MarginLeft, s->marginLeft);
    // Tab stops are offset by the same amount as the left margin, so the two properties must stay
    // in step.
    if (err == 0) err = addLength(r, Edr_Style_PropertyType_WenaxTabstopOffset, s->marginLeft);
  }
  if (err == 0 && (f & SectionPr_MarginRight) != 0) err = addLength(r, Edr_Style_PropertyType_MarginRight, s->marginRight);
  if (err == 0 && (f & SectionPr_MarginTop) != 0) err = addLength(r, Edr_Style_PropertyType_MarginTop, s->marginTop);
  if (err == 0 && (f & SectionPr_MarginBottom) != 0)
    err = addLength(r, Edr_Style_PropertyType_MarginBottom, s->marginBottom);
  if (err == 0 && (f & SectionPr_Columns) != 0) err = addColumns(r, s);
  // Both conditions count: a type outside 1 to 3 or a record with no grid flag adds no grid
  // property at all.
  if (err == 0 && s->gridType >= 1 && s->gridType <= 3 &&
      (f & (SectionPr_GridLines | SectionPr_GridLinesAndChars | SectionPr_GridSnapToChars)) != 0) {
    uint16_t kind = s->gridType == 1   ? Edr_Style_PropertyValue_DocGridTypeLines
                    : s->gridType == 2 ? Edr_Style_PropertyValue_DocGridTypeLinesAndChars
                                       : Edr_Style_PropertyValue_DocGridTypeSnapToChars;
    err = addType(r, Edr_Style_PropertyType_WenaxDocumentGrid, kind);
    if (err == 0) err = addNumber(r, Edr_Style_PropertyType_WenaxCharSpace, s->gridCharSpace);
    if (err == 0) err = addLength(r, Edr_Style_PropertyType_WenaxLineGridHeight, s->gridLinePitch);
  }
  // A given switch that is off writes left-to-right explicitly; a switch not given writes no
  // direction.
  if (err == 0 && (f & SectionPr_RightToLeft) != 0)
    err = addType(r, Edr_Style_PropertyType_Direction,
                  (s->switches & SectionPr_RightToLeft) != 0 ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr);
  // The flag test is needed besides the pointer test, as a note record may exist without any of
  // its bits being raised.
  if (err == 0 && s->endnotePr != nullptr && (f & SectionPr_EndnoteBits) != 0) err = addNote(r, s->endnotePr, false);
  if (err == 0 && (f & SectionPr_PageNumberStart) != 0)
    err = addNumber(r, Edr_Style_PropertyType_WenaxPageNumberStart, s->pageNumberStart);
  if (err == 0 && s->footnotePr != nullptr && (f & SectionPr_FootnoteBits) != 0) err = addNote(r, s->footnotePr, true);
  if (err != 0) {
    // The partly built rule is still owned here, so it is destroyed before the error is returned.
    Edr_StyleRule_destroy(r);
    return err;
  }
  *rule = r;
  return 0;
}
