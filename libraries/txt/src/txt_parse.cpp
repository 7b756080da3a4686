// The import driver: the style sheet of a text document, the block reader with its one decoder choice, the
// page finder of an on-demand load, and the page builder that decodes one page again from its first block.
#include <cstring>
#include <initializer_list>

#include "agents/agent_list.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "font/font_handle.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "txt/txt.h"
#include "txt_internal.h"

namespace {

using txt::TextState;

constexpr int32_t kInch = 65536;
constexpr int32_t kPageWidth = 541983;       // 8.27 in
constexpr int32_t kPageHeight = 12 * kInch;  // 12 in
constexpr int32_t kDefaultTabWidth = 52434;  // 0.8 in
constexpr int32_t kTabOffset = 81920;        // 1.25 in
constexpr int32_t kFontSize = 7281;          // 8 pt
// The text's size as the font engine takes sizes (16.16 points): the tab stops must be measured at the size the
// text is set in, or text that fills its columns up to a stop ends a little short of it, and its tab moves
// nowhere.
constexpr int32_t kMeasureSize = kFontSize * 72;
constexpr int32_t kDefaultVerticalMargin = kInch;
constexpr int32_t kDefaultHorizontalMargin = 81920;
constexpr int32_t kLineHeightPercent = 120 << 16;
constexpr int32_t kLineHeightExtra = 100 << 16;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kStandardBlue = 2;
constexpr int kStandardPurple = 11;
constexpr int32_t kLinkSpecificity = 11;
constexpr uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
constexpr char16_t kReplacement = 0xFFFD;
// A decoder that writes more than this many units for one block is refused.
constexpr size_t kMaxUnitsPerBlock = 16 * Txt_BlockSize;

// ---- Style sheet ----------------------------------------------------------------------------------------

class Rule {
 public:
  Rule() { err_ = Edr_StyleRule_create(&rule_); }
  ~Rule() { Edr_StyleRule_destroy(rule_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  long error() const { return err_; }
  Edr_StyleRule *get() const { return rule_; }
  Edr_StyleRule **slot() { return &rule_; }
  void add(const Edr_Style_Property &p, bool once = false) {
    if (err_ == 0) err_ = once ? Edr_StyleRule_addPropertyOnce(rule_, &p) : Edr_StyleRule_addProperty(rule_, &p);
  }
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    add(p);
  }
  void keyword(int32_t id, uint16_t value, bool once = false) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    add(p, once);
  }
  void color(int32_t id, const Edr_Style_Color &c, bool once = false) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    add(p, once);
  }
  void lineHeight() {
    if (err_ != 0) return;
    Edr_Style_LineHeight *height = nullptr;
    err_ = Edr_Style_LineHeight_create(&height, Edr_Style_LineHeight_Relative, kLineHeightPercent, kLineHeightExtra);
    if (err_ != 0) return;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_WenaxDefaultLineHeight, height);
    add(p);
    Edr_Style_destroyProperty(&p);
  }
  void selector(uint32_t atom, uint32_t pseudo, int32_t weight) {
    if (err_ == 0) err_ = Edr_StyleRule_addSelector(rule_, atom, pseudo, weight);
  }
  // Hands the rule to the sheet.
  void into(Edr_StyleSheet *sheet) {
    if (err_ == 0) err_ = Edr_StyleSheet_addRule(sheet, &rule_);
  }

 private:
  Edr_StyleRule *rule_ = nullptr;
  long err_ = 0;
};

// The tab width: eight digits set in the monospaced family at the text's size, else 0.8 in.
int32_t tabWidth(WenaxContext *ctx) {
  static const char *const kFamily[] = {"monospace"};
  Font_Handle *font = nullptr;
  if (Font_open(ctx, kFamily, nullptr, 1, Font_Attr_Regular, nullptr, &font) != 0 || font == nullptr)
    return kDefaultTabWidth;
  static constexpr char16_t kDigits[] = u"01234567";
  Font_Box box{};
  long err = Font_measureText(font, kMeasureSize, 0, nullptr, Font_NoLimit, kDigits, 8, 0, 0, nullptr, &box);
  Font_close(font);
  int32_t width = box.x1 - box.x0;
  return err == 0 && width > 0 ? width : kDefaultTabWidth;
}

void updateSectionMargins(Rule &rule, const Wenax_AgentLoadData *options) {
  int32_t margins[2] = {-1, -1};  // horizontal, vertical
  if (options != nullptr) {
    static_assert(sizeof options->data1 >= sizeof margins, "the first data word holds both margins");
    std::memcpy(margins, &options->data1, sizeof margins);
  }
  int32_t horizontal = margins[0] >= 0 ? margins[0] : kDefaultHorizontalMargin;
  int32_t vertical = margins[1] >= 0 ? margins[1] : kDefaultVerticalMargin;
  rule.length(Edr_Style_PropertyType_MarginTop, vertical);
  rule.length(Edr_Style_PropertyType_MarginBottom, vertical);
  rule.length(Edr_Style_PropertyType_MarginLeft, horizontal);
  rule.length(Edr_Style_PropertyType_MarginRight, horizontal);
}

// The document's sheet; a failure drops the sheet and leaves the document without it. The document type is
// set whatever happens to the rules.
void addStyleSheet(WenaxContext *ctx, Edr *doc, const Wenax_AgentLoadData *options, bool singlePage,
                   bool onDemand, bool textBlocks) {
  Rule page;
  page.selector(Txt_Style_Page, 0, 10);
  page.length(Edr_Style_PropertyType_Width, kPageWidth);
  if (!singlePage)
    page.length(onDemand ? Edr_Style_PropertyType_MinHeight : Edr_Style_PropertyType_Height, kPageHeight);
  page.length(Edr_Style_PropertyType_WenaxTabstopWidth, tabWidth(ctx));
  page.length(Edr_Style_PropertyType_WenaxTabstopOffset, kTabOffset);
  page.length(Edr_Style_PropertyType_FontSize, kFontSize);
  updateSectionMargins(page, options);
  {
    static constexpr char16_t kMonospace[] = u"monospace";
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, const_cast<char16_t *>(kMonospace), 9);
    page.add(p);
  }
  Edr_Style_Color white{};
  Edr_Style_Color_setRgba(&white, kWhite);
  page.color(Edr_Style_PropertyType_BackgroundColor, white);
  page.keyword(Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
  page.keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  Edr_setDocType(doc, Txt_DocType);
  page.lineHeight();
  if (page.error() != 0) return;

  Edr_StyleSheet *sheet = nullptr;
  if (Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &sheet) != 0 || sheet == nullptr) return;
  page.into(sheet);

  Rule link, visited;
  Edr_Style_Color blue{}, purple{};
  Edr_Style_setStandardColor(&blue, kStandardBlue);
  Edr_Style_setStandardColor(&purple, kStandardPurple);
  link.selector(Txt_Style_Link, edr_pseudo::kLink, kLinkSpecificity);
  link.color(Edr_Style_PropertyType_Color, blue, true);
  link.keyword(Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Underline, true);
  link.into(sheet);
  visited.selector(Txt_Style_Link, edr_pseudo::kVisited, kLinkSpecificity);
  visited.color(Edr_Style_PropertyType_Color, purple, true);
  visited.keyword(Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Underline, true);
  visited.into(sheet);

  long err = page.error() != 0 ? page.error() : link.error() != 0 ? link.error() : visited.error();
  if (err == 0 && textBlocks) {
    Rule block;
    block.selector(Txt_Style_TextBlock, 0, 10);
    block.keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    for (int32_t id : {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyType_MarginRight,
                       Edr_Style_PropertyType_MarginBottom, Edr_Style_PropertyType_MarginLeft})
      block.length(id, 0);
    block.lineHeight();
    block.into(sheet);
    err = block.error();
  }
  if (err != 0) {
    Edr_StyleSheet_destroy(sheet);
    return;
  }
  // The document takes the sheet, and drops it itself when it cannot.
  Edr_addStyleSheet(doc, sheet);
}

// ---- Reading and decoding -------------------------------------------------------------------------------

// The decoded text of one block, with room for a closing replacement character and a terminator.
class Decoded {
 public:
  ~Decoded() { Pal_Mem_free(units_); }
  long reserve(size_t units) {
    if (units + 2 <= capacity_) return 0;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(units_, (units + 2) * sizeof(char16_t)));
    if (grown == nullptr) return Txt_Err_NoMemory;
    units_ = grown;
    capacity_ = units + 2;
    return 0;
  }
  char16_t *units() const { return units_; }
  size_t room() const { return capacity_ - 2; }

  size_t length = 0;

 private:
  char16_t *units_ = nullptr;
  size_t capacity_ = 0;
};

struct Block {
  int64_t offset = 0;           // of its first byte
  Uconv_FilterState state{};    // the decoder's state before it
  size_t consumed = 0;          // bytes it used, the next block starts after them
  bool last = false;
};

// Decodes bytes[from, n) into the buffer (twice the block's bytes, grown while the decoder asks for more
// room and consumes nothing). A tail that cannot be finished in a file's last block ends the text with one
// replacement character, so every read makes progress.
long decode(Txt_ParseContext *pc, const uint8_t *bytes, size_t n, size_t from, bool shortRead, Decoded *out,
            Block *block) {
  out->length = 0;
  block->consumed = from;
  block->last = shortRead;
  if (from >= n) return 0;
  long err = out->reserve(Txt_BlockSize);
  for (;;) {
    if (err != 0) return err;
    size_t consumed = 0, produced = 0;
    err = pc->filter(bytes + from, n - from, out->units(), out->room() * sizeof(char16_t), &consumed, &produced,
                     &pc->filterState, pc->context);
    if (consumed > n - from || produced > out->room() * sizeof(char16_t)) return Uconv_Err_Unsupported;
    out->length = produced / sizeof(char16_t);
    block->consumed = from + consumed;
    if (err == 0 && consumed < n - from) err = Uconv_Err_Incomplete;  // a decoder that leaves a partial unit
    if (err == 0) return 0;
    if (err == Uconv_Err_OutputFull) {
      block->last = false;
      if (consumed > 0) return 0;
      if (out->room() >= kMaxUnitsPerBlock) return Uconv_Err_OutputFull;
      err = out->reserve(out->room() * 2);
      continue;
    }
    if (err != Uconv_Err_Incomplete) return err;
    if (shortRead || consumed == 0) {
      out->units()[out->length++] = kReplacement;
      block->consumed = n;
      block->last = shortRead;
    }
    return 0;
  }
}

// Reads and decodes the block at the file's position.
long readBlock(Txt_ParseContext *pc, Block *block, Decoded *out, bool skipMark) {
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  long err = File_read(pc->file, Txt_BlockSize, &bytes, &got);
  if (err != 0) return err;
  size_t n = got < Txt_BlockSize ? got : Txt_BlockSize;
  size_t from = skipMark && n >= 3 && std::memcmp(bytes, kMark, 3) == 0 ? 3 : 0;
  block->state = pc->filterState;
  err = decode(pc, bytes, n, from, got < Txt_BlockSize, out, block);
  long done = File_readDone(pc->file, err == 0 ? block->consumed : 0);
  return err != 0 ? err : done;
}

// The decoder of the file is chosen from the first block that tells something. Plain ASCII reads the same in
// every decoder the choice can give, so while the text read so far is plain ASCII the detector goes on
// watching the blocks after it (unless the default reads bytes two at a time); a text whose first block is
// ASCII is not taken as windows-1252 for that.
struct Watcher {
  EncodingDetector *detector = nullptr;
  ~Watcher() { EncodingDetector_destroy(detector); }
};

bool allBelow0x80(const uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (bytes[i] >= 0x80) return false;
  return true;
}

Uconv_Encoding fallbackEncoding(WenaxContext *ctx) {
  Uconv_Encoding fallback = Uconv_Windows1252;
  char16_t *name = Pal_Properties_getString(ctx, ctx->properties, Txt_DefaultCharsetKey, nullptr);
  if (name != nullptr) {
    Uconv_Encoding named = Uconv_Windows1252;
    if (Uconv_checkEncoding(name, &named) == 0) fallback = named;
    Pal_Mem_free(name);
  }
  return fallback;
}

void useEncoding(Txt_ParseContext *pc, Uconv_Encoding id, Uconv_Encoding fallback) {
  pc->filter = Uconv_getFilter(id, Uconv_Utf16, &pc->filterState, nullptr);
  if (pc->filter == nullptr) pc->filter = Uconv_getFilter(fallback, Uconv_Utf16, &pc->filterState, nullptr);
  if (pc->filter == nullptr) pc->filter = Uconv_filterWindows1252ToUnicode;
  Uconv_resetFilter(&pc->filterState, pc->filter);
}

long chooseFilter(Txt_ParseContext *pc, const uint8_t *bytes, size_t n, Watcher *watcher) {
  WenaxContext *ctx = pc->context;
  Uconv_Encoding fallback = fallbackEncoding(ctx);
  Uconv_Encoding id = fallback;
  if (Pal_Properties_getInt(ctx, ctx->properties, Txt_AutoDetectKey, 1) != 0) {
    EncodingDetector *d = nullptr;
    if (EncodingDetector_create(ctx, &d) != 0) return Txt_Err_NoMemory;
    EncodingDetector_feed(d, bytes, n);
    id = EncodingDetector_bestEncoding(d, fallback, nullptr);
    bool wide = id == Uconv_Utf16 || id == Uconv_Utf16be || id == Uconv_Utf16le;  // reads no ASCII as such
    if (!wide && allBelow0x80(bytes, n) && EncodingDetector_isAscii(d))
      watcher->detector = d;
    else
      EncodingDetector_destroy(d);
  }
  useEncoding(pc, id, fallback);
  return 0;
}

// A later block while the text so far is plain ASCII: the first that is not decides the decoder, from its
// own start (nothing before it depends on the choice).
void chooseAgain(Txt_ParseContext *pc, const uint8_t *bytes, size_t n, Watcher *watcher) {
  EncodingDetector *d = watcher->detector;
  EncodingDetector_feed(d, bytes, n);
  if (allBelow0x80(bytes, n) && EncodingDetector_isAscii(d)) return;
  Uconv_Encoding fallback = fallbackEncoding(pc->context);
  Uconv_Filter before = pc->filter;
  useEncoding(pc, EncodingDetector_bestEncoding(d, fallback, nullptr), fallback);
  EncodingDetector_destroy(d);
  watcher->detector = nullptr;
  // The pages found so far start inside the ASCII text: the new decoder starts them afresh.
  if (pc->filter != before && pc->pageStates != nullptr)
    for (uint32_t i = 0; i < pc->pageCount; i++) Uconv_resetFilter(&pc->pageStates[i], pc->filter);
}

// ---- The context ----------------------------------------------------------------------------------------

void freeContext(Txt_ParseContext *pc) {
  if (pc == nullptr) return;
  if (pc->file != nullptr) File_close(pc->file);
  if (pc->root != nullptr) Edr_Obj_releaseHandle(pc->document, pc->root);
  Pal_Mem_free(pc->pageOffsets);
  Pal_Mem_free(pc->pageIndices);
  Pal_Mem_free(pc->pageStates);
  Pal_Mem_free(pc);
}

struct ContextOwner {
  Txt_ParseContext *pc = nullptr;
  ~ContextOwner() { freeContext(pc); }
};

long allocatePages(Txt_ParseContext *pc, uint32_t capacity) {
  auto *offsets = static_cast<int64_t *>(Pal_Mem_realloc(pc->pageOffsets, capacity * sizeof(int64_t)));
  if (offsets == nullptr) return Txt_Err_NoMemory;
  pc->pageOffsets = offsets;
  auto *indices = static_cast<uint32_t *>(Pal_Mem_realloc(pc->pageIndices, capacity * sizeof(uint32_t)));
  if (indices == nullptr) return Txt_Err_NoMemory;
  pc->pageIndices = indices;
  auto *states = static_cast<Uconv_FilterState *>(Pal_Mem_realloc(pc->pageStates, capacity * sizeof(Uconv_FilterState)));
  if (states == nullptr) return Txt_Err_NoMemory;
  pc->pageStates = states;
  pc->pageCapacity = capacity;
  return 0;
}

// Stores entry pageCount (a page start, or the end of the text), doubling the arrays when full.
long storePageEntry(Txt_ParseContext *pc, const Block &block, uint32_t index) {
  if (pc->pageCount >= pc->pageCapacity) {
    if (pc->pageCapacity > UINT32_MAX / 2) return Txt_Err_NoMemory;
    long err = allocatePages(pc, pc->pageCapacity * 2);
    if (err != 0) return err;
  }
  pc->pageOffsets[pc->pageCount] = block.offset;
  pc->pageIndices[pc->pageCount] = index;
  pc->pageStates[pc->pageCount] = block.state;
  return 0;
}

long appendSection(Edr *doc, Edr_Object *root, Edr_Object **section) {
  long err = Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, section);
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, *section, Txt_Style_Page);
  return err;
}

// Marks a new, empty section as a page placeholder through its handle: finding it by its index would make
// marking all pages of a long text quadratic.
long markPlaceholder(Edr *doc, Edr_Object *section) {
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  Edr_Obj_setPlaceHolderState(doc, section, 1);
  Edr_Object_setHeaderBits(section, edr_hdr::kSectionCompleted);
  return Edr_writeUnlockDocument(doc);
}

// ---- The page finder ------------------------------------------------------------------------------------

struct PageFinder {
  uint32_t column = 0;
  uint32_t lines = 0;
};

// Finds the page starts in one decoded block; the first page's text goes into the first section as it is
// found, so that page can be shown before the rest of the file is read.
long getPageBoundaries(Txt_ParseContext *pc, PageFinder *finder, const Block &block, Decoded *text,
                       Edr_Object *firstSection, TextState *state) {
  char16_t *units = text->units();
  for (size_t k = 0; k < text->length; k++) {
    char16_t c = units[k];
    if (c == '\n') {
      finder->column = 0;
      finder->lines++;
    } else if (c != '\r' && ++finder->column == Txt_CharactersPerLine) {
      finder->column = 0;
      finder->lines++;
    }
    if (finder->lines < Txt_LinesPerPage) continue;
    finder->lines = 0;
    // A page that starts at the line feed of a CR LF pair takes the carriage return with it: split over two
    // pages the pair would make two line breaks.
    size_t start = c == '\n' && k > 0 && units[k - 1] == '\r' ? k - 1 : k;
    long err = storePageEntry(pc, block, static_cast<uint32_t>(start));
    if (err != 0) return err;
    pc->pageCount++;
    if (pc->pageCount == 2) {
      // Scanning rewrites characters in place: the page finder has seen this block's text already.
      err = txt::processText(pc->document, firstSection, units, start, state, pc->textBlocks != 0, false);
      if (err == 0) err = txt::processText(pc->document, firstSection, nullptr, 0, state, pc->textBlocks != 0, false);
      if (err == 0) err = Edr_setPlaceHolderState(pc->document, pc->firstSection, 0);
      if (err == 0) err = Edr_setPageFullyTranslated(pc->document, pc->firstSection);
      if (err != 0) return err;
    }
  }
  if (pc->pageCount == 1) {
    long err = txt::processText(pc->document, firstSection, units, text->length, state, pc->textBlocks != 0, false);
    if (err == 0) err = txt::processText(pc->document, firstSection, nullptr, 0, state, pc->textBlocks != 0, false);
    return err;
  }
  return 0;
}

// ---- The first pass -------------------------------------------------------------------------------------

long firstPass(Txt_ParseContext *pc, bool onDemand, Edr_Object *section) {
  Decoded text;
  TextState state;
  state.maxLinkLength = pc->maxLinkLength;
  PageFinder finder;
  Block block;
  Watcher watcher;
  bool first = true;
  for (;;) {
    const uint8_t *bytes = nullptr;
    size_t got = 0;
    long err = File_read(pc->file, Txt_BlockSize, &bytes, &got);
    if (err != 0) return err;
    size_t n = got < Txt_BlockSize ? got : Txt_BlockSize;
    size_t from = 0;
    if (first && n > 2 && std::memcmp(bytes, kMark, 3) == 0) {
      pc->byteOrderMark = 1;
      from = 3;
    }
    if (pc->filter == nullptr && n > 0)
      err = chooseFilter(pc, bytes, n, &watcher);
    else if (watcher.detector != nullptr && n > from)
      chooseAgain(pc, bytes + from, n - from, &watcher);
    block.state = pc->filterState;
    if (err == 0 && pc->filter != nullptr) {
      err = decode(pc, bytes, n, from, got < Txt_BlockSize, &text, &block);
    } else if (err == 0) {
      text.length = 0;
      block.consumed = n;
      block.last = true;
    }
    long done = File_readDone(pc->file, err == 0 ? block.consumed : 0);
    if (err == 0) err = done;
    if (err != 0) return err;
    first = false;

    if (onDemand)
      err = getPageBoundaries(pc, &finder, block, &text, section, &state);
    else
      err = txt::processText(pc->document, section, text.units(), text.length, &state, pc->textBlocks != 0,
                             block.last);
    if (err != 0) return err;
    if (block.last) break;
    block.offset += static_cast<int64_t>(block.consumed);
  }

  if (onDemand) {
    long err = storePageEntry(pc, block, static_cast<uint32_t>(text.length));
    if (err != 0) return err;
  }
  return txt::processText(pc->document, section, nullptr, 0, &state, pc->textBlocks != 0, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

long Txt_Parse(WenaxContext *ctx, File *file, Edr *doc, Edr_Object *root, const Wenax_AgentLoadData *options) {
  if (ctx == nullptr || doc == nullptr || root == nullptr || file == nullptr) {
    if (file != nullptr) File_close(file);
    return Txt_Err_BadArgument;
  }
  bool singlePage = Pal_Properties_getInt(ctx, ctx->properties, Txt_SinglePageKey, 0) != 0;
  bool onDemand = !singlePage && Edr_getOnDemandLoading(doc) != 0;

  // 1. The context.
  ContextOwner owner;
  owner.pc = static_cast<Txt_ParseContext *>(Pal_Mem_calloc(1, sizeof(Txt_ParseContext)));
  if (owner.pc == nullptr) {
    File_close(file);
    return Txt_Err_NoMemory;
  }
  Txt_ParseContext *pc = owner.pc;
  pc->context = ctx;
  pc->document = doc;
  pc->file = file;
  pc->pageCount = 1;
  long err = Edr_Obj_claimHandle(doc, root, &pc->root);
  if (err != 0) return err;
  if (onDemand) {
    err = allocatePages(pc, Txt_InitialPageCapacity);
    if (err != 0) return err;
    pc->pageOffsets[0] = 0;
    pc->pageIndices[0] = 0;
    pc->pageStates[0] = Uconv_FilterState{};
  }
  pc->textBlocks = Pal_Properties_getInt(ctx, ctx->properties, Txt_TextBlocksKey, 0);
  pc->maxLinkLength = Pal_Properties_getInt(ctx, ctx->properties, Txt_MaxLinkLengthKey, Txt_DefaultMaxLinkLength);

  // 2 and 3. The source and the style sheet.
  err = Edr_setSourceProperties(doc, file);
  if (err != 0) return err;
  addStyleSheet(ctx, doc, options, singlePage, onDemand, pc->textBlocks != 0);

  // 4. The first section.
  Edr_Object *section = nullptr;
  err = appendSection(doc, pc->root, &section);
  if (err == 0) err = Edr_Obj_getSectionNumber(doc, section, &pc->firstSection);
  if (err == 0 && onDemand) err = Edr_setPlaceHolderState(doc, pc->firstSection, 1);

  // 5. The blocks.
  if (err == 0) err = firstPass(pc, onDemand, section);
  if (section != nullptr) Edr_Obj_releaseHandle(doc, section);
  if (err != 0 || !onDemand) return err;

  // A text of one page: its section was built whole.
  if (pc->pageCount == 1) {
    err = Edr_setPlaceHolderState(doc, pc->firstSection, 0);
    if (err == 0) err = Edr_setPageFullyTranslated(doc, pc->firstSection);
  }
  for (uint32_t p = 1; err == 0 && p < pc->pageCount; p++) {
    Edr_Object *placeholder = nullptr;
    err = appendSection(doc, pc->root, &placeholder);
    if (err == 0) err = markPlaceholder(doc, placeholder);
    if (placeholder != nullptr) Edr_Obj_releaseHandle(doc, placeholder);
  }
  if (err == 0) err = Edr_setAgentContext(doc, pc);
  if (err == 0) owner.pc = nullptr;
  return err;
}

long Txt_Parse_translatePage(Txt_ParseContext *pc, uint32_t index) {
  if (pc == nullptr || pc->document == nullptr || pc->file == nullptr) return Txt_Err_BadArgument;
  if (index >= pc->pageCount) return Txt_Err_BadIndex;
  Edr *doc = pc->document;
  int32_t sectionIndex = pc->firstSection + static_cast<int32_t>(index);

  // 1. The section, emptied: a page is always built afresh.
  Edr_Object *section = Edr_getSectionGroup(doc, sectionIndex);
  long err = 0;
  if (section == nullptr) err = appendSection(doc, pc->root, &section);
  if (err == 0) err = Edr_setPlaceHolderState(doc, sectionIndex, 0);
  if (err == 0) err = Edr_Obj_destroyGroupContents(doc, section);

  // 2 and 3. Its blocks, from the one it starts in to the one the next page starts in.
  int64_t endOffset = pc->pageOffsets[index + 1];
  uint32_t endIndex = pc->pageIndices[index + 1];
  Block block;
  block.offset = pc->pageOffsets[index];
  pc->filterState = pc->pageStates[index];
  if (err == 0) err = File_setPos(pc->file, static_cast<uint64_t>(block.offset));
  Decoded text;
  TextState state;
  state.maxLinkLength = pc->maxLinkLength;
  size_t start = pc->pageIndices[index];
  while (err == 0) {
    err = readBlock(pc, &block, &text, block.offset == 0 && pc->byteOrderMark != 0);
    if (err != 0) break;
    size_t end = text.length;
    bool last = block.last;
    if (block.offset >= endOffset) {
      if (endIndex < end) end = endIndex;
      last = true;
    }
    if (start > end) start = end;
    err = txt::processText(doc, section, text.units() + start, end - start, &state, pc->textBlocks != 0, last);
    if (err != 0 || last) break;
    start = 0;
    block.offset += static_cast<int64_t>(block.consumed);
  }
  if (err == 0) err = txt::processText(doc, section, nullptr, 0, &state, pc->textBlocks != 0, true);
  if (section != nullptr) Edr_Obj_releaseHandle(doc, section);
  return err;
}

void Txt_Parse_finaliseContext(Txt_ParseContext *pc) { freeContext(pc); }
