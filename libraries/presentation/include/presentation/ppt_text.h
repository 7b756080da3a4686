// PPT text: character and paragraph property records and their runs, the master text style sheet of nine
// text types by five levels, the conversion of styles into model style rules, and the text boxes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct PPT_Reader;

constexpr int PPT_TextTypes = 9;
constexpr int PPT_TextLevels = 5;
constexpr uint32_t PPT_TextTypeOther = 4;

// Character style flags.
namespace ppt_cf {
constexpr uint8_t kStyle = 0x01;
constexpr uint8_t kFont = 0x02;
constexpr uint8_t kOldEAFont = 0x04;
constexpr uint8_t kSymbolFont = 0x08;
constexpr uint8_t kSize = 0x10;
constexpr uint8_t kColor = 0x20;
constexpr uint8_t kPosition = 0x40;
}  // namespace ppt_cf

struct PPT_CharStyle {
  uint8_t flags;
  uint8_t fontStyle;
  uint16_t fontRef;
  uint16_t oldEAFontRef;
  uint16_t symbolFontRef;
  uint16_t fontSize;
  int16_t position;
  uint32_t color;
};

// Paragraph style mask bits (the file mask's numbering, plus three from the extension runs).
namespace ppt_pf {
constexpr uint32_t kBulletFlags = 0x0000000F;
constexpr uint32_t kBulletFont = 0x00000010;
constexpr uint32_t kBulletColor = 0x00000020;
constexpr uint32_t kBulletSize = 0x00000040;
constexpr uint32_t kBulletChar = 0x00000080;
constexpr uint32_t kBulletParts = 0x000000F0;
constexpr uint32_t kLeftMargin = 0x00000100;
constexpr uint32_t kIndent = 0x00000400;
constexpr uint32_t kAlign = 0x00000800;
constexpr uint32_t kLineSpacing = 0x00001000;
constexpr uint32_t kSpaceBefore = 0x00002000;
constexpr uint32_t kSpaceAfter = 0x00004000;
constexpr uint32_t kDefaultTab = 0x00008000;
constexpr uint32_t kDirection = 0x00200000;
constexpr uint32_t kBulletPicture = 0x00800000;
constexpr uint32_t kAutoNumberScheme = 0x01000000;
constexpr uint32_t kAutoNumber = 0x02000000;
// bulletFlags bits
constexpr uint16_t kHasBullet = 0x1;
constexpr uint16_t kBulletHasFont = 0x2;
constexpr uint16_t kBulletHasColor = 0x4;
constexpr uint16_t kBulletHasSize = 0x8;
}  // namespace ppt_pf

struct PPT_ParaStyle {
  uint32_t mask;
  uint16_t autoNumberScheme;
  uint16_t startNumber;
  uint16_t bulletPicture;
  uint16_t bulletFlags;
  uint32_t bulletColor;
  uint16_t bulletFont;
  int16_t bulletSize;
  uint16_t bulletChar;
  uint16_t alignment;
  int16_t lineSpacing;
  int16_t spaceBefore;
  int16_t spaceAfter;
  int16_t leftMargin;
  int16_t indent;
  uint16_t defaultTabSize;
  uint16_t textDirection;
  uint32_t display;
};

struct PPT_ParaRun {
  uint32_t count;
  uint32_t indentLevel;
  PPT_ParaStyle style;
  uint8_t *raw;
  uint32_t rawLength;
};

struct PPT_CharRun {
  uint32_t count;
  PPT_CharStyle style;
  uint32_t language;
  uint8_t *raw;
  uint32_t rawLength;
};

// A growable list of runs in engine memory; the raw bytes belong to the runs.
template <typename T>
struct PPT_RunList {
  T *runs = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
using PPT_ParaRuns = PPT_RunList<PPT_ParaRun>;
using PPT_CharRuns = PPT_RunList<PPT_CharRun>;
void PPT_ParaRuns_free(PPT_ParaRuns *list);
void PPT_CharRuns_free(PPT_CharRuns *list);

// One level of the style sheet.
struct PPT_StyleLevel {
  PPT_CharStyle chars;
  PPT_ParaStyle paras;
};

// The record readers: the bytes consumed, 0 when nothing usable fits.
size_t PPT_readCharStyle(const uint8_t *bytes, size_t length, PPT_CharStyle *style);
size_t PPT_readParaStyle(const uint8_t *bytes, size_t length, PPT_ParaStyle *style);
void PPT_completeCharStyle(PPT_CharStyle *style, const PPT_CharStyle *from);
void PPT_completeParaStyle(PPT_ParaStyle *style, const PPT_ParaStyle *from);
void PPT_completeBulletStyle(PPT_ParaStyle *style, const PPT_ParaStyle *from);

// Parses a StyleTextPropAtom body against a text of textLength characters, with the shape's
// StyleTextProp9Atom body when there is one.
long PPT_translateStyleTextPropAtom(const uint8_t *body, size_t length, const uint8_t *extension,
                                    size_t extensionLength, uint32_t textLength, PPT_ParaRuns *paragraphs,
                                    PPT_CharRuns *characters);
void PPT_applyTextRuler(const uint8_t *body, size_t length, PPT_ParaRuns *paragraphs);

// The list keyword of an auto-number scheme.
uint16_t listTypeFromScheme(uint32_t scheme);

// Hyperlink references of a text.
struct PPT_HyperlinkRef {
  uint32_t id;
  uint8_t type;
  uint32_t begin;
  uint32_t end;
};
struct PPT_HyperlinkRefs {
  PPT_HyperlinkRef *refs = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
void PPT_HyperlinkRefs_free(PPT_HyperlinkRefs *list);

// A text of the slide list.
struct PPT_TextEntry {
  uint32_t textType;
  uint32_t instance;
  char16_t *text;
  uint32_t length;
  PPT_ParaRuns paragraphs;
  PPT_CharRuns characters;
  PPT_HyperlinkRefs refs;
};
void PPT_TextEntry_free(PPT_TextEntry *entry);

// Date and time texts of a DateTimeMCAtom's format index; the buffer must hold PPT_DateTextMax bytes.
constexpr size_t PPT_DateTextMax = 64;
struct PPT_DateTime {
  int year, month, day, weekday, hour, minute, second;  // month 0-11, weekday 0-6 from Sunday
};
void PPT_formatDate(uint32_t format, const PPT_DateTime *time, char *buffer, size_t size);
// The clock the text boxes read; tests inject their own.
typedef void (*PPT_ClockFn)(PPT_DateTime *now);
void PPT_setClock(PPT_ClockFn clock);
