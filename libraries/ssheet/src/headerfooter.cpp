// Worksheet headers and footers: their rules, their one-row table and the header and footer code language.
#include <algorithm>
#include <cstring>

#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "model_guards.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/worksheet.h"
#include "style_properties.h"

using namespace ssheet_internal;

namespace {

// Builds the content of a sheet's header or footer as a one-row table with left, centre and right
// cells, and renders the "&" code text into them. The first call for a sheet state creates the
// style rules and records their atoms there; later calls with that state reuse them, so header and
// footer share one set. The entry function then splits the text at the cell codes and gives each
// stretch to a new CellWriter, which appends style and text objects in reading order, so a style
// stands before the text that follows its code.
enum class Length { None, FooterDistance, HeaderDistance, SheetWidth, ThirdOfWidth };

// One rule per sheet and row, named by the row's name and the sheet number.
struct RuleRow {
  // Only the stem: makeRules appends the sheet number, so "table" becomes "table3" for sheet 3 and
  // the sheets' rules do not collide.
  const char *name;
  uint16_t display;
  // Read only when length is not None, which is why the table row can leave it 0.
  int32_t lengthProperty;
  Length length;
  uint16_t textAlign;  // 0: none
};
// The order must match the SSheet_HeaderFooterRule_ constants: makeRules stores each atom under
// its position here, and the groups fetch it back by constant.
constexpr RuleRow kRules[SSheet_HeaderFooterRule_Count] = {
    {"footersection", Edr_Style_PropertyValue_Block, Edr_Style_PropertyType_MarginBottom, Length::FooterDistance, 0},
    {"headersection", Edr_Style_PropertyValue_Block, Edr_Style_PropertyType_MarginTop, Length::HeaderDistance, 0},
    {"table", Edr_Style_PropertyValue_Table, Edr_Style_PropertyType_Width, Length::SheetWidth, 0},
    {"tablerow", Edr_Style_PropertyValue_TableRow, 0, Length::None, 0},
    {"tablecellleft", Edr_Style_PropertyValue_TableCell, Edr_Style_PropertyType_Width, Length::ThirdOfWidth,
     Edr_Style_PropertyValue_Left},
    {"tablecellcenter", Edr_Style_PropertyValue_TableCell, Edr_Style_PropertyType_Width, Length::ThirdOfWidth,
     Edr_Style_PropertyValue_Center},
    {"tablecellright", Edr_Style_PropertyValue_TableCell, Edr_Style_PropertyType_Width, Length::ThirdOfWidth,
     Edr_Style_PropertyValue_Right},
};

// The largest font size in points that a "&" size code sets; larger ones are held there.
constexpr int32_t kMaxPoints = 32767;
// "&P" takes at most this many digits of an offset after its sign.
constexpr int kPageOffsetDigits = 2;

// The distances and width of one sheet, used only while its rules are made.
struct Lengths {
  int32_t sheetWidth;
  int32_t headerDistance;
  int32_t footerDistance;
};

// The division drops the remainder, so the three cells together never exceed the table: a width of
// 100 gives 33 each, 99 in all.
int32_t lengthOf(Length kind, const Lengths &l) {
  switch (kind) {
    case Length::FooterDistance:
      return l.footerDistance;
    case Length::HeaderDistance:
      return l.headerDistance;
    case Length::SheetWidth:
      return l.sheetWidth;
    case Length::ThirdOfWidth:
      return l.sheetWidth / 3;
    default:
      return 0;
  }
}

// Makes the sheet's seven rules and styles its header and footer master page groups.
long makeRules(Edr *doc, Edr_StyleSheet *sheet, int32_t sheetNumber, const Lengths &lengths, SSheet_SheetState *state) {
  // Stops at the first error with rulesMade still unset, so a later call with the same state
  // begins again at the first row.
  for (int32_t row = 0; row < SSheet_HeaderFooterRule_Count; row++) {
    const RuleRow &r = kRules[row];
    // Large enough for the longest stem, 15 characters, with an 11-character number and the
    // terminator.
    char name[40];
    Pal_sprintf(name, "%s%d", r.name, sheetNumber);
    uint32_t atom = 0;
    long err = Edr_Dict_addCharString(doc, name, &atom);
    NewRule rule;
    if (err == 0) err = rule.create();
    if (err == 0) err = addKeyword(rule.get(), Edr_Style_PropertyType_Display, r.display);
    if (err == 0 && r.length != Length::None)
      err = addLength(rule.get(), r.lengthProperty, lengthOf(r.length, lengths));
    // Only the cell rows name an alignment, so this test also picks out the rules that get the top
    // alignment below.
    if (err == 0 && r.textAlign != 0) err = addKeyword(rule.get(), Edr_Style_PropertyType_TextAlign, r.textAlign);
    if (err == 0 && r.textAlign != 0)
      err = addKeyword(rule.get(), Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Top);
    if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule.get(), atom);
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, rule.slot());
    if (err != 0) return err;
    // Stored after the rule is in the style sheet, so the atom recorded in this pass names a rule
    // that exists.
    state->atoms[row] = atom;
  }
  // From here on the lengths are fixed: calls that find this set do not look at the widths and
  // distances they are given.
  state->rulesMade = 1;
  // Runs in step with styles: kind 0 gets the header section's rule and kind 1 the footer
  // section's.
  const int32_t kinds[] = {0, 1};
  const uint32_t styles[] = {state->atoms[SSheet_HeaderFooterRule_HeaderSection],
                             state->atoms[SSheet_HeaderFooterRule_FooterSection]};
  for (int k = 0; k < 2; k++) {
    Claimed master(doc);
    long err = Edr_getMasterPageGroup(doc, static_cast<uint32_t>(sheetNumber), kinds[k], master.slot());
    if (err == 0) err = Edr_Obj_setGroupStyle(doc, master.get(), styles[k]);
    if (err != 0) return err;
  }
  return 0;
}

// A group styled with the atom as the parent's last child.
long styledGroup(Edr *doc, Edr_Object *parent, uint32_t atom, Claimed *group) {
  // The group is in the document before it is styled, so it remains there if the styling fails.
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, group->slot());
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, group->get(), atom);
  return err;
}

// Reading p[1] is within the text even at its end, since a "&" in p[0] has at least the terminator
// after it. The letters are matched in upper case only.
bool isCellCode(const char16_t *p) { return p[0] == u'&' && (p[1] == u'L' || p[1] == u'C' || p[1] == u'R'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The contains test of a font specification's style part.
bool contains(const char16_t *begin, const char16_t *end, const char16_t *pair) {
  // Stops one short of the end, so the closing quote is never taken as half of a pair; a part of
  // fewer than two characters contains nothing.
  for (const char16_t *p = begin; p + 1 < end; p++)
    if (p[0] == pair[0] && p[1] == pair[1]) return true;
  return false;
}

// Writes the stretches of a header or footer into one cell, applying the codes as style and text objects.
class CellWriter {
 public:
  // Keeps the pointers without copying, so the cell and the sheet name must outlive the writer.
  // The sheet name may be null.
  CellWriter(Edr *doc, Edr_Object *cell, const char16_t *sheetName, int32_t sheetNumber)
      : doc_(doc), cell_(cell), sheetName_(sheetName), sheetNumber_(sheetNumber), script_(doc) {}

  // Renders the text up to the next "&L", "&C" or "&R" (or its end), where *end is left.
  long write(const char16_t *p, const char16_t **end) {
    long err = 0;
    // Each pass uses up at least one character, a text run or the "&" itself, so the loop ends.
    // The test for a cell code comes first, which leaves "&L" and its like to the caller.
    while (err == 0 && *p != 0 && !isCellCode(p)) {
      if (*p != u'&') {
        const char16_t *run = p;
        while (*p != 0 && *p != u'&') p++;
        err = text(run, static_cast<size_t>(p - run));
        continue;
      }
      // Steps over the "&" before the code is read. So "&&L" writes "&" and then the text "L", and
      // does not change the cell.
      p++;
      err = code(&p);
    }
    *end = p;
    return err;
  }

 private:
  // One code after its "&"; p moves past what it used.
  long code(const char16_t **at) {
    const char16_t *p = *at;
    char16_t c = *p;
    long err = 0;
    if (c == u'&') {
      err = text(u"&", 1);
      p++;
    } else if (c == u'A') {
      if (sheetName_ != nullptr) err = text(sheetName_, ustrlen(sheetName_));
      p++;
    } else if (c == u'P') {
      p++;
      err = pageNumber(&p);
    } else if (c == u'B') {
      err = toggle(&bold_, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold,
                   Edr_Style_PropertyValue_Normal);
      p++;
    } else if (c == u'I') {
      err = toggle(&italic_, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic,
                   Edr_Style_PropertyValue_Normal);
      p++;
    } else if (c == u'U') {
      // Shares its property with "&E" below, so both codes set the same underline type and differ
      // in the value alone.
      err = toggle(&underline_, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Underline,
                   Edr_Style_PropertyValue_None);
      p++;
    } else if (c == u'E') {
      err = toggle(&doubleUnderline_, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Double,
                   Edr_Style_PropertyValue_None);
      p++;
    } else if (c == u'S') {
      err = toggle(&strikeOut_, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough,
                   Edr_Style_PropertyValue_None);
      p++;
    } else if (c == u'X' || c == u'Y') {
      bool &on = c == u'X' ? superscript_ : subscript_;
      on = !on;
      err = script(on ? (c == u'X' ? Edr_Style_PropertyValue_Super : Edr_Style_PropertyValue_Sub)
                      : Edr_Style_PropertyValue_None);
      p++;
    } else if (isDigit(c)) {
      // Takes every digit that follows, and goes on consuming them after the cap is reached, so
      // none of them end up as text.
      int32_t points = 0;
      for (; isDigit(*p); p++)
        points = points >= kMaxPoints ? kMaxPoints : std::min(points * 10 + (*p - u'0'), kMaxPoints);
      // Lengths count 65536 to the inch and points 72, so "&12" gives 12 * 65536 / 72 = 10922. The
      // cap keeps the product within 32 bits: 32767 * 65536 still fits, 32768 * 65536 would not.
      err = length(Edr_Style_PropertyType_FontSize, points * 65536 / 72);
    } else if (c == u'"') {
      p++;
      err = font(&p);
    } else if (c == u'D' || c == u'T' || c == u'F' || c == u'N') {
      p++;
    }
    // Any other character is read as text from here; a "&" at the very end is dropped.
    *at = p;
    return err;
  }

  // Prints the sheet number plus an optional offset. With sheet number 5, "&P+123" takes 12 as the
  // offset and writes 17; the 3 is left over and follows as plain text.
  long pageNumber(const char16_t **at) {
    const char16_t *p = *at;
    int64_t number = sheetNumber_;
    // A sign without a digit after it is not part of the code, so it stays in the text and is
    // printed.
    if ((*p == u'+' || *p == u'-') && isDigit(p[1])) {
      int sign = *p == u'-' ? -1 : 1;
      int64_t offset = 0;
      p++;
      for (int n = 0; n < kPageOffsetDigits && isDigit(*p); n++, p++) offset = offset * 10 + (*p - u'0');
      number += sign * offset;
    }
    *at = p;
    char digits[24];
    Pal_sprintf(digits, "%lld", static_cast<long long>(number));
    char16_t wide[24];
    size_t n = std::strlen(digits);
    // Runs to n inclusive to bring the terminator along; the digits and the minus sign are ASCII,
    // so widening each one is enough.
    for (size_t i = 0; i <= n; i++) wide[i] = static_cast<char16_t>(digits[i]);
    return text(wide, n);
  }

  // A font specification: the name, a comma and the style, up to the closing quote.
  long font(const char16_t **at) {
    // Starts behind the opening quote. For "Arial,Bold Italic" the family is Arial and both style
    // tests succeed; without a closing quote the specification runs to the end of the text.
    const char16_t *begin = *at;
    const char16_t *end = begin;
    while (*end != 0 && *end != u'"') end++;
    *at = *end == u'"' ? end + 1 : end;
    const char16_t *comma = begin;
    while (comma < end && *comma != u',') comma++;
    long err = 0;
    // The family changes only when a name stands before a comma, so ",Bold" keeps the current font
    // and sets just weight and slant.
    if (comma < end && comma > begin) {
      char16_t *family = ustrndup(begin, static_cast<int>(comma - begin));
      if (family == nullptr) return ssheet_err::kNoMemory;
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, family, static_cast<int64_t>(ustrlen(family)));
      err = style(&p);
      // Runs whether or not style() succeeded, because the property holds the allocated family
      // name and nothing else here frees it.
      Edr_Style_destroyProperty(&p);
    }
    // Without a comma the style part is empty, both tests below fail, and weight and slant are set
    // to normal.
    const char16_t *styleBegin = comma < end ? comma + 1 : end;
    if (err == 0)
      err = keyword(Edr_Style_PropertyType_FontWeight,
                    contains(styleBegin, end, u"ld") ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal);
    if (err == 0)
      err = keyword(Edr_Style_PropertyType_FontStyle,
                    contains(styleBegin, end, u"li") ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal);
    return err;
  }

  long toggle(bool *on, int32_t id, uint16_t onValue, uint16_t offValue) {
    *on = !*on;
    return keyword(id, *on ? onValue : offValue);
  }

  // A group for the next text run alone, raised or lowered (or neither) by its vertical alignment.
  long script(uint16_t value) {
    // The new group takes the place of one still waiting in script_, and text() will use it for
    // the next run.
    long err = Edr_Primitive_group(doc_, cell_, Edr_InsertPosition_LastChild, 0, script_.slot());
    if (err != 0) return err;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_VerticalAlign, value);
    // Goes into the group, not through style(), which writes to the cell; this way the alignment
    // reaches only the text put in this group.
    return Edr_Primitive_style(doc_, script_.get(), Edr_InsertPosition_LastChild, nullptr, &p);
  }

  long keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    return style(&p);
  }
  long length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    return style(&p);
  }
  long style(const Edr_Style_Property *p) {
    return Edr_Primitive_style(doc_, cell_, Edr_InsertPosition_LastChild, nullptr, p);
  }

  // Text goes to the waiting script group, once, else to the cell.
  long text(const char16_t *s, size_t n) {
    // An empty run, such as an empty sheet name, returns before script_ is touched, so a waiting
    // group is kept for the next real text.
    if (n == 0) return 0;
    Edr_Object *target = script_.get() != nullptr ? script_.get() : cell_;
    long err = Edr_Primitive_text(doc_, target, Edr_InsertPosition_LastChild, nullptr, s, n);
    // Called for its side effect: it gives up the held group so that the next run goes to the cell
    // again, even when the insertion failed.
    script_.slot();
    return err;
  }

  Edr *doc_;
  Edr_Object *cell_;
  const char16_t *sheetName_;
  int32_t sheetNumber_;
  // Empty except between a script code and the text that uses its group.
  Claimed script_;
  bool bold_ = false;
  bool italic_ = false;
  bool underline_ = false;
  bool doubleUnderline_ = false;
  bool strikeOut_ = false;
  bool superscript_ = false;
  bool subscript_ = false;
};

}  // namespace

long SSheet_Edr_createSheetHeaderOrFooter(Edr *doc, Edr_Object *parent, Edr_StyleSheet *sheet,
                                          const char16_t *sheetName, int32_t sheetNumber, const char16_t *text,
                                          int32_t sheetWidth, int32_t headerDistance, int32_t footerDistance,
                                          SSheet_SheetState *state) {
  if (doc == nullptr || parent == nullptr || sheet == nullptr || text == nullptr || state == nullptr)
    return ssheet_err::kMissingArgument;
  long err = 0;
  // Must come before the groups, which take their atoms from the state.
  if (!state->rulesMade) err = makeRules(doc, sheet, sheetNumber, {sheetWidth, headerDistance, footerDistance}, state);
  Claimed table(doc);
  Claimed row(doc);
  Claimed left(doc);
  Claimed centre(doc);
  Claimed right(doc);
  if (err == 0) err = styledGroup(doc, parent, state->atoms[SSheet_HeaderFooterRule_Table], &table);
  if (err == 0) err = styledGroup(doc, table.get(), state->atoms[SSheet_HeaderFooterRule_TableRow], &row);
  // The cells are added as last children, so the order of these calls is their order in the row;
  // all three exist even when the text fills none.
  if (err == 0) err = styledGroup(doc, row.get(), state->atoms[SSheet_HeaderFooterRule_TableCellLeft], &left);
  if (err == 0) err = styledGroup(doc, row.get(), state->atoms[SSheet_HeaderFooterRule_TableCellCenter], &centre);
  if (err == 0) err = styledGroup(doc, row.get(), state->atoms[SSheet_HeaderFooterRule_TableCellRight], &right);
  // Text before the first cell code belongs to the centre. With sheet number 2, "Draft&RPage &P"
  // puts "Draft" in the centre and "Page 2" on the right.
  Edr_Object *cell = centre.get();
  const char16_t *p = text;
  while (err == 0 && *p != 0) {
    if (isCellCode(p)) {
      cell = p[1] == u'L' ? left.get() : p[1] == u'C' ? centre.get() : right.get();
      p += 2;
      continue;
    }
    // A new writer for each stretch, so the toggles start switched off after a cell code and no
    // script group is carried into another cell.
    CellWriter writer(doc, cell, sheetName, sheetNumber);
    err = writer.write(p, &p);
  }
  return err;
}
