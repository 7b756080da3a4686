// The spine of the DOC save: the stories written one after the other as UTF-16 text from offset 1024 of the
// WordDocument stream (main text, headers and footers, main text boxes, header text boxes), their character
// counts and positions, and the tables written after them into the table stream in their fixed order.
#include <cmath>
#include <cstring>

#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "export_internal.h"
#include "msword/list_records.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

namespace f = msword_export_fib;

// Error codes returned as plain longs, with 0 for success, so a caller can pass them on beside the
// errors of the library calls.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr int32_t kPieceGrowth = 8;
constexpr uint16_t kPieceFlags = 0x0050;
constexpr uint32_t kPage = 512;
constexpr uint16_t kFacingPages = 0x0001;
// Set in mgr.storyKind before a story is walked. storySide turns it into the index that picks the
// slot, text box and anchor arrays.
constexpr int32_t kMainStory = 0, kHeaderStory = 2, kMainTextBoxStory = 6, kHeaderTextBoxStory = 7;
constexpr int kMainTextBoxes = 3, kHeaderTextBoxes = 4;
// Field tables by story.
constexpr int kMainFields = 0, kHeaderFields = 1, kTextBoxFields = 2, kHeaderTextBoxFields = 3;
// The master-page group kind of each header and footer kind, in row order.
constexpr int32_t kMasterKinds[EdrParser_HeaderScan::kKinds] = {0, 0, 1, 1, 0, 1};

// 0 for the main text and its text boxes, 1 for the headers and theirs.
int storySide(const MSWord_ExportContext *ec) {
  // The passes and the functions that file shapes both rely on storyKind being set first. With a
  // stale kind, a header shape would be filed with the main text.
  return ec->mgr.storyKind == kHeaderStory || ec->mgr.storyKind == kHeaderTextBoxStory ? 1 : 0;
}

// The rule of the group's first style, as a copy for the caller to destroy; *atom 0 when the group has no
// style, the rule null when no sheet has one for it.
long firstRule(Edr *doc, Edr_Object *group, uint32_t *atom, Edr_StyleRule **rule) {
  *atom = 0;
  *rule = nullptr;
  // A failed lookup counts the same as having no style: the atom is reset and 0 returned, so
  // callers must test the atom or the rule and not just the result.
  if (Edr_Obj_getGroupStyleByIndex(doc, group, 0, atom) != 0 || *atom == 0) {
    *atom = 0;
    return 0;
  }
  return Edr_StyleSheet_findRuleBySelector(doc, *atom, rule);
}

// Takes a null rule and gives 0 for it, the same answer as for a missing property. Callers
// therefore read 0 as "not set".
int32_t ruleNumber(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  return p != nullptr ? Edr_Style_getPropertyNumber(p) : 0;
}

// Needs a rule, unlike ruleNumber. A value held as some other kind than a length gives 0, so its
// number is not mistaken for a distance.
int32_t ruleLength(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Length ? p->data.number : 0;
}

// Grows a zeroed array of entries to n.
template <typename T>
long growTo(T **array, int32_t *count, int32_t n) {
  // The array never shrinks, and a request within the present count changes nothing, so entries
  // already filed stay put.
  if (n <= *count) return 0;
  auto *grown = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * static_cast<size_t>(n)));
  if (grown == nullptr) return kNoMemory;
  // Only the new tail is cleared: going from 2 entries to 5 zeroes entries 2 to 4. A slot that no
  // box claims thus stays null, which the text box passes test for.
  memset(grown + *count, 0, sizeof(T) * static_cast<size_t>(n - *count));
  *array = grown;
  *count = n;
  return 0;
}

// Lengths come in as 16.16 fixed-point inches and go out as twentieths of a point, 1440 to the
// inch. 65536 gives 1440 and 32768 gives 720. Negative offsets round the same way as positive
// ones, with halves going away from zero.
int32_t twips(int32_t inches1616) {
  return static_cast<int32_t>(std::llround(static_cast<double>(inches1616) * 1440.0 / 65536.0));
}

// Puts out one UTF-16 unit low byte first whatever the host's byte order, so 0x000D becomes 0D 00.
// It doesn't touch a character count; a caller that wants the mark counted must do so itself.
long writeMark(Ole_stream *stream, char16_t unit) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)};
  return Ole_stream_writeGeneric(stream, bytes, 2);
}

// Stops at the first failure and leaves what was already made in *tables, which the caller hands
// to destroyTables in either case. The caller must pass a zeroed struct.
long createTables(MSWord_ExportContext *ec, MSWord_ExportTables *tables) {
  long err = Export_List_create(ec->privData, &tables->lists);
  if (err == 0) err = Export_Stylesheet_create(ec, &tables->stylesheet);
  if (err == 0) err = Export_Bookmark_create(ec->ctx, &tables->bookmarks);
  for (int i = 0; err == 0 && i < 4; i++) err = Export_Plcffld_create(ec->ctx, &tables->fields[i]);
  return err;
}

// The tables live for one save only. Clearing the struct at the end leaves no pointer to freed
// memory behind.
void destroyTables(MSWord_ExportTables *tables) {
  Export_List_destroy(tables->lists);
  Export_Stylesheet_destroy(tables->stylesheet);
  Export_Bookmark_destroy(tables->bookmarks);
  for (Export_Plcffld *&plc : tables->fields) {
    Export_Plcffld_destroy(plc);
    plc = nullptr;
  }
  Pal_Mem_free(tables->oddStyles);
  Export_Grpprl_destroy(tables->lastParagraph);
  *tables = MSWord_ExportTables{};
}

// Keeps the styles in call order, and parseTextFKP hands them on as a flat array. Each header row
// adds two, one for its odd header and one for its odd footer, so the first 16 places last for
// eight rows.
long appendOddStyle(MSWord_ExportTables *tables, uint32_t atom) {
  if (tables->oddStyleCount == tables->oddStyleCapacity) {
    const int32_t capacity = tables->oddStyleCapacity == 0 ? 16 : tables->oddStyleCapacity * 2;
    auto *styles = static_cast<int32_t *>(Pal_Mem_realloc(tables->oddStyles, sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (styles == nullptr) return kNoMemory;
    // The pointer and capacity change only after the reallocation succeeds; on failure the old
    // array is still owned by the tables and is freed with them.
    tables->oddStyles = styles;
    tables->oddStyleCapacity = capacity;
  }
  tables->oddStyles[tables->oddStyleCount++] = static_cast<int32_t>(atom);
  return 0;
}

// Starts a pass with its count, base and saved section style at zero. The pass borrows the tables
// and the stream, and writes from wherever the stream stands, so the stories have to be run in the
// order they lie in the file.
EdrParser_TextPass textPass(MSWord_ExportContext *ec, MSWord_ExportTables *tables, int32_t story, int fields) {
  EdrParser_TextPass pass{};
  pass.document = ec->document;
  pass.tables = tables;
  pass.context = ec;
  pass.passKind = 1;
  pass.story = story;
  pass.stream = ec->outWordDocument;
  pass.fields = tables->fields[fields];
  return pass;
}

// The main text, from the root.
long mainText(MSWord_ExportContext *ec, MSWord_ExportTables *tables) {
  // Shapes met during the walk are filed by storySide, so the kind has to be set before the pass
  // runs.
  ec->mgr.storyKind = kMainStory;
  EdrParser_TextPass pass = textPass(ec, tables, 1, kMainFields);
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(ec->document, &root);
  if (err == 0) err = EdrParser_TextPass_run(&pass, root);
  if (root != nullptr) Edr_Obj_releaseHandle(ec->document, root);
  if (err == 0) err = EdrParser_finalise(&pass);
  // Later steps depend on this count: the property passes turn it into the byte offset at which
  // the header text begins.
  ec->fib.longs[f::kCcpText] = static_cast<uint32_t>(pass.count);
  EdrParser_TextPass_destroy(&pass);
  return err;
}

}  // namespace

// Clears the state without freeing anything, so it suits a fresh context or one that has been
// through MSWord_ExpMgr_finalise. On a context in use it would lose the arrays and the claimed
// handles.
long MSWord_ExpMgr_initialise(MSWord_ExportContext *ec) {
  ec->mgr = MSWord_ExpMgr{};
  return 0;
}

// Releases what the save gathered in the context. The document must still be open, because the
// text box slots hold handles that are given back to it. The final reset drops the freed pointers
// and zeroes the counts.
void MSWord_ExpMgr_finalise(MSWord_ExportContext *ec) {
  MSWord_ExpMgr &mgr = ec->mgr;
  Export_Hdd_destroy(mgr.hdd);
  // Each section entry owns its property bytes, so they go before the array that points to them.
  for (int32_t i = 0; i < mgr.sedCount; i++) Pal_Mem_free(mgr.seds[i].sepx);
  Pal_Mem_free(mgr.seds);
  Export_Bte_destroy(mgr.chpxBte);
  Export_Bte_destroy(mgr.papxBte);
  Pal_Mem_free(mgr.pieces);
  for (int side = 0; side < 2; side++) {
    Pal_Mem_free(mgr.fspa[side]);
    Pal_Mem_free(mgr.txbxs[side]);
    for (int32_t i = 0; i < mgr.slotCount[side]; i++)
      if (mgr.slots[side][i] != nullptr) Edr_Obj_releaseHandle(ec->document, mgr.slots[side][i]);
    Pal_Mem_free(mgr.slots[side]);
  }
  Pal_Mem_free(mgr.pictureSources);
  Pal_Mem_free(mgr.pictureOffsets);
  mgr = MSWord_ExpMgr{};
}

// Files a text box group under its number, for parseTextboxText and parseTextboxFKP to walk by
// index. A group without a style is passed over without error, but a style with no rule is an
// error.
long MSWord_ExpMgr_insertTxbxObj(MSWord_ExportContext *ec, Edr_Object *group) {
  uint32_t atom = 0;
  Edr_StyleRule *rule = nullptr;
  long err = firstRule(ec->document, group, &atom, &rule);
  if (err != 0 || atom == 0) return err;
  if (rule == nullptr) return kExportErrNoRule;
  const uint32_t id = static_cast<uint32_t>(ruleNumber(rule, Edr_Style_PropertyType_WenaxWordTextId));
  Edr_StyleRule_destroy(rule);
  // The upper 16 bits hold the box number, counted from 1, and 0 means no text box. An id of
  // 0x00030000 is box 3 and goes into slot 2. The unsigned type keeps a high top bit from turning
  // the number negative.
  const int32_t n = static_cast<int32_t>(id >> 16);
  if (n == 0) return 0;
  const int side = storySide(ec);
  MSWord_ExpMgr &mgr = ec->mgr;
  if ((err = growTo(&mgr.slots[side], &mgr.slotCount[side], n)) != 0) return err;
  // Two groups with the same number would compete for one story, so the second is refused and the
  // first claim is kept.
  if (mgr.slots[side][n - 1] != nullptr) return kExportErrSlotTaken;
  // The slot holds a claimed handle of its own, which MSWord_ExpMgr_finalise releases.
  return Edr_Obj_claimHandle(ec->document, group, &mgr.slots[side][n - 1]);
}

// Records a real box's entry at the index its number gives, so entries line up with the slots
// whatever order they arrive in. Here a group without a style is an error, since its rule stays
// null; MSWord_ExpMgr_insertTxbxObj lets the same group pass. A second call for one number
// overwrites the first entry.
long MSWord_ExpMgr_appendTXBXS(MSWord_ExportContext *ec, Edr_Object *group, uint32_t cp) {
  uint32_t atom = 0;
  Edr_StyleRule *rule = nullptr;
  long err = firstRule(ec->document, group, &atom, &rule);
  if (err != 0) return err;
  if (rule == nullptr) return kExportErrNoRule;
  const uint32_t id = static_cast<uint32_t>(ruleNumber(rule, Edr_Style_PropertyType_WenaxWordTextId));
  const uint32_t shape = static_cast<uint32_t>(ruleNumber(rule, Edr_Style_PropertyType_WenaxListImageId));
  Edr_StyleRule_destroy(rule);
  const int32_t n = static_cast<int32_t>(id >> 16);
  if (n == 0) return 0;
  const int side = storySide(ec);
  MSWord_ExpMgr &mgr = ec->mgr;
  if ((err = growTo(&mgr.txbxs[side], &mgr.txbxsCount[side], n)) != 0) return err;
  mgr.txbxs[side][n - 1] = MSWord_ExportTxbxs{1, 0, 0, shape, cp};
  return 0;
}

// Fills the entry of a number that no box has, marked as reusable by the third field. It carries
// the number of the empty slot before it, or -1 for the first, and how many came earlier. With
// slots 2 and 4 empty, slot 2 gets -1 and 0, and slot 4 gets 2 and 1.
long MSWord_ExpMgr_DummyTXBXS(MSWord_ExportContext *ec, uint32_t cp, int32_t slot, int32_t previousEmpty,
                              int32_t emptyBefore) {
  if (slot < 1) return 0;
  const int side = storySide(ec);
  MSWord_ExpMgr &mgr = ec->mgr;
  long err = growTo(&mgr.txbxs[side], &mgr.txbxsCount[side], slot);
  if (err != 0) return err;
  mgr.txbxs[side][slot - 1] = MSWord_ExportTxbxs{previousEmpty, emptyBefore, 1, 0, cp};
  return 0;
}

// The attribute rule wins and the inline rule is asked for only when there is none. A group with
// neither is an error, so success means a rule, which the caller destroys.
long MSWord_Export_pictureRule(Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, rule);
  if (err == 0 && *rule == nullptr) err = Edr_Obj_getGroupInlineStyleRule(doc, group, rule);
  if (err == 0 && *rule == nullptr) err = kBadArgument;
  return err;
}

// Records the anchor of a floating picture from two rules: the sheet's rule for the atom gives the
// shape id, and the group's own rule gives position, size and wrapping. An atom of 0 finds no rule
// and fails, while a shape id of 0 means there is nothing to anchor.
long MSWord_ExpMgr_InlineGroupPic(MSWord_ExportContext *ec, Edr_Object *group, uint32_t atom, int32_t cp) {
  Edr *doc = ec->document;
  Edr_StyleRule *rule = nullptr;
  long err = atom != 0 ? Edr_StyleSheet_findRuleBySelector(doc, atom, &rule) : 0;
  if (err != 0) return err;
  if (rule == nullptr) return kExportErrNoRule;
  const uint32_t spid = static_cast<uint32_t>(ruleNumber(rule, Edr_Style_PropertyType_WenaxListImageId));
  Edr_StyleRule_destroy(rule);
  if (spid == 0) return 0;
  if ((err = MSWord_Export_pictureRule(doc, group, &rule)) != 0) return err;
  const uint16_t wrapping = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTextWrapping);
  const uint16_t side = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTextWrappingType);
  const uint16_t anchorV = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxImageAnchorVertical);
  const uint16_t anchorH = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxImageAnchorHorizontal);
  const int32_t top = ruleLength(rule, Edr_Style_PropertyType_Top);
  const int32_t left = ruleLength(rule, Edr_Style_PropertyType_Left);
  const int32_t width = ruleLength(rule, Edr_Style_PropertyType_Width);
  const int32_t height = ruleLength(rule, Edr_Style_PropertyType_Height);
  Edr_StyleRule_destroy(rule);
  // Without a known wrapping the picture lies over the text. Behind uses the same wrap code, and
  // only the extra flag tells the two apart.
  uint16_t wr = 3, below = 0;
  switch (wrapping) {
    case Edr_Style_PropertyValue_Square: wr = 2; break;
    case Edr_Style_PropertyValue_Tight: wr = 4; break;
    case Edr_Style_PropertyValue_Behind: wr = 3; below = 1; break;
    case Edr_Style_PropertyValue_TopAndBottom: wr = 1; break;
    case Edr_Style_PropertyValue_Through: wr = 5; break;
    default: break;
  }
  uint16_t wrk = 0;
  switch (side) {
    case Edr_Style_PropertyValue_LeftSide: wrk = 1; break;
    case Edr_Style_PropertyValue_RightSide: wrk = 2; break;
    case Edr_Style_PropertyValue_LargestSide: wrk = 3; break;
    default: break;
  }
  // Page gives 1 and margin 0. Anything else, an unset property included, gives 2 and is placed
  // relative to the surrounding text.
  auto anchor = [](uint16_t a) -> uint16_t {
    return a == Edr_Style_PropertyValue_Page ? 1 : a == Edr_Style_PropertyValue_Margin ? 0 : 2;
  };
  MSWord_ExportFspa entry{};
  entry.spid = spid;
  entry.xaLeft = twips(left);
  entry.yaTop = twips(top);
  // The far edges are the rounded origin plus the rounded size, so the same width comes out the
  // same wherever the picture stands.
  entry.xaRight = entry.xaLeft + twips(width);
  entry.yaBottom = entry.yaTop + twips(height);
  // A square wrap on the largest side, horizontal anchor to the page and vertical anchor to the
  // text, gives 1 << 1, 2 << 3, 2 << 5 and 3 << 9, together 0x0652.
  entry.flags = static_cast<uint16_t>(anchor(anchorH) << 1 | anchor(anchorV) << 3 | wr << 5 | wrk << 9 | below << 14);
  entry.cp = cp;
  const int s = storySide(ec);
  MSWord_ExpMgr &mgr = ec->mgr;
  if (mgr.fspaCount[s] == mgr.fspaCapacity[s]) {
    const int32_t capacity = mgr.fspaCapacity[s] == 0 ? 8 : mgr.fspaCapacity[s] * 2;
    auto *grown = static_cast<MSWord_ExportFspa *>(
        Pal_Mem_realloc(mgr.fspa[s], sizeof(MSWord_ExportFspa) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return kNoMemory;
    mgr.fspa[s] = grown;
    mgr.fspaCapacity[s] = capacity;
  }
  // Entries stay in call order and are not sorted here, so the calls have to come in rising
  // character position, as a position table needs.
  mgr.fspa[s][mgr.fspaCount[s]++] = entry;
  return 0;
}

// Adds a piece after those already there. Pieces must follow one another without gaps, because
// MSWord_ExpMgr_exportTable writes the first start and from then on only the ends.
long MSWord_ExpMgr_addPCD(MSWord_ExportContext *ec, uint32_t cpStart, uint32_t cpLim, uint32_t fc) {
  MSWord_ExpMgr &mgr = ec->mgr;
  if (mgr.pieceCount == mgr.pieceCapacity) {
    const int32_t capacity = mgr.pieceCapacity + kPieceGrowth;
    auto *grown = static_cast<MSWord_ExportPcd *>(
        Pal_Mem_realloc(mgr.pieces, sizeof(MSWord_ExportPcd) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return kNoMemory;
    mgr.pieces = grown;
    mgr.pieceCapacity = capacity;
  }
  mgr.pieces[mgr.pieceCount++] = MSWord_ExportPcd{cpStart, cpLim, kPieceFlags, fc, 0};
  return 0;
}

// Called twice in a save. Mode 1 writes the text and records where each story starts and ends;
// mode 2 walks the same stories again for their properties, and needs the main text count from
// before. Both modes scan the document and skip the same cells, which keeps the offsets of the
// second walk in step with the text.
long parseHeaderFooter(MSWord_ExportTables *tables, MSWord_ExportContext *ec, int mode) {
  Edr *doc = ec->document;
  ec->mgr.storyKind = kHeaderStory;
  EdrParser_HeaderScan scan{};
  long err = EdrParser_HeaderScan_run(doc, &scan);
  if (err == 0 && mode == 1) {
    Export_Hdd *hdd = nullptr;
    err = Export_Hdd_create(ec->ctx, &hdd);
    int32_t ccpHdd = 0;
    for (int32_t row = 0; err == 0 && row < scan.rowCount; row++) {
      for (int kind = 0; err == 0 && kind < EdrParser_HeaderScan::kKinds; kind++) {
        const int32_t start = ccpHdd;
        EdrParser_TextPass pass = textPass(ec, tables, 2, kHeaderFields);
        // Every cell has a pass of its own, so the base carries the position within the header
        // text from one cell to the next.
        pass.cpBase = ccpHdd;
        if (EdrParser_HeaderScan_writes(&scan, row, kind) != 0) {
          Edr_Object *master = nullptr;
          err = Edr_getMasterPageGroup(doc, static_cast<uint32_t>(scan.rows[row][kind]), kMasterKinds[kind], &master);
          if (err == 0) err = EdrParser_TextPass_run(&pass, master);
          if (master != nullptr) Edr_Obj_releaseHandle(doc, master);
          ccpHdd += pass.count;
        }
        // A kind that writes nothing still gets its entry, with start and end equal. If the first
        // cell has 10 characters and the second none, they are recorded as 0 to 10 and 10 to 10.
        if (err == 0) err = Export_Hdd_setStartEnd(hdd, kind, row + 1, start, ccpHdd);
        if (err == 0 && (kind == EdrParser_HeaderScan::kOddHeader || kind == EdrParser_HeaderScan::kOddFooter))
          err = appendOddStyle(tables, pass.savedSectionStyle);
        // Each story starts afresh, open fields included.
        EdrParser_TextPass_destroy(&pass);
      }
    }
    ec->fib.longs[f::kCcpHdd] = static_cast<uint32_t>(ccpHdd);
    // The context takes over the table only if there is header text. Otherwise it is destroyed
    // here and mgr.hdd stays null, which makes MSWord_ExpMgr_exportTable leave the table out.
    if (err == 0 && ccpHdd != 0)
      ec->mgr.hdd = hdd;
    else
      Export_Hdd_destroy(hdd);
  }
  if (err == 0 && mode == 2) {
    // The header stories in the order the text has them, from after the main text.
    uint32_t written = ec->fib.longs[f::kCcpText];
    for (int32_t row = 0; err == 0 && row < scan.rowCount; row++) {
      for (int kind = 0; err == 0 && kind < EdrParser_HeaderScan::kKinds; kind++) {
        if (EdrParser_HeaderScan_writes(&scan, row, kind) == 0) continue;
        EdrParser_PropertyPass pass{};
        // Two bytes per character from the start of the text: after a main text of 100 characters,
        // the first header story begins at 1024 + 200 = 1224.
        err = EdrParser_PropertyPass_begin(&pass, ec, tables, 2, f::kFcMin + 2 * written);
        Edr_Object *master = nullptr;
        if (err == 0)
          err = Edr_getMasterPageGroup(doc, static_cast<uint32_t>(scan.rows[row][kind]), kMasterKinds[kind], &master);
        if (err == 0) err = EdrParser_PropertyPass_run(&pass, master);
        if (master != nullptr) Edr_Obj_releaseHandle(doc, master);
        // The walk leaves the last run and paragraph open, so they are closed here, before the
        // next story starts at a new offset.
        if (err == 0) err = EdrParser_Fkp_setNextRunText(&pass);
        if (err == 0) err = EdrParser_Fkp_setNextParaText(&pass);
        // The pass is ended even after a failure, and its own error counts only when nothing
        // failed earlier.
        long ended = EdrParser_PropertyPass_finalise(&pass);
        if (err == 0) err = ended;
        written += static_cast<uint32_t>(pass.cpCount);
      }
    }
  }
  if (scan.facingPages != 0)
    ec->dop.flags |= kFacingPages;
  else
    ec->dop.flags &= static_cast<uint16_t>(~kFacingPages);
  EdrParser_HeaderScan_finalise(&scan);
  return err;
}

// One pass serves all the boxes of a side, so its count runs on through the story and gives
// positions within that story. The slots must have been filled by the main text and header passes
// before this.
long parseTextboxText(MSWord_ExportTables *tables, MSWord_ExportContext *ec, int kind) {
  const int side = kind == kHeaderTextBoxes ? 1 : 0;
  ec->mgr.storyKind = side != 0 ? kHeaderTextBoxStory : kMainTextBoxStory;
  EdrParser_TextPass pass = textPass(ec, tables, kind, side != 0 ? kHeaderTextBoxFields : kTextBoxFields);
  long err = 0;
  int32_t previousEmpty = -1;
  int32_t emptyBefore = 0;
  // The count and the slot are read afresh each round, since a box filed on the same side during
  // the walk can lengthen the array and move it.
  for (int32_t j = 0; err == 0 && j < ec->mgr.slotCount[side]; j++) {
    Edr_Object *box = ec->mgr.slots[side][j];
    if (box != nullptr) {
      err = EdrParser_TextPass_run(&pass, box);
      continue;
    }
    // A number no box has still takes its story: one paragraph mark, and an entry that can be reused.
    err = writeMark(pass.stream, 0x000D);
    if (err == 0) {
      pass.count++;
      err = MSWord_ExpMgr_DummyTXBXS(ec, static_cast<uint32_t>(pass.count), j + 1, previousEmpty, emptyBefore);
    }
    previousEmpty = j + 1;
    emptyBefore++;
  }
  // The story ends with one more mark after the last box, and it belongs to the story's count. A
  // box of 12 characters and an empty slot give 12 + 1 + 1 = 14.
  if (err == 0) err = writeMark(pass.stream, 0x000D);
  if (err == 0) pass.count++;
  ec->fib.longs[side != 0 ? f::kCcpHdrTxbx : f::kCcpTxbx] = static_cast<uint32_t>(pass.count);
  EdrParser_TextPass_destroy(&pass);
  return err;
}

// Retraces parseTextboxText over the same slots, and must step past exactly the marks written
// there. A change to the marks in one has to be made in the other, or later properties land on the
// wrong characters.
long parseTextboxFKP(MSWord_ExportTables *tables, MSWord_ExportContext *ec, int kind) {
  const int side = kind == kHeaderTextBoxes ? 1 : 0;
  ec->mgr.storyKind = side != 0 ? kHeaderTextBoxStory : kMainTextBoxStory;
  const uint32_t *c = ec->fib.longs;
  // The header boxes come after the main ones. With counts of 100, 20 and 14, the main box story
  // starts at 1024 + 240 = 1264 and the header box story at 1024 + 268 = 1292.
  const uint32_t before = c[f::kCcpText] + c[f::kCcpHdd] + (side != 0 ? c[f::kCcpTxbx] : 0);
  EdrParser_PropertyPass pass{};
  long err = EdrParser_PropertyPass_begin(&pass, ec, tables, kind, f::kFcMin + 2 * before);
  for (int32_t j = 0; err == 0 && j < ec->mgr.slotCount[side]; j++) {
    Edr_Object *box = ec->mgr.slots[side][j];
    if (box != nullptr) {
      err = EdrParser_PropertyPass_run(&pass, box);
      continue;
    }
    // An empty slot's mark.
    err = EdrParser_Fkp_setNextParaText(&pass);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(&pass);
    // No group is walked for this mark, so the position is moved by hand: one character, two
    // bytes.
    pass.fc += 2;
    pass.cpCount++;
  }
  // The story's closing mark. Here the step comes before the two closing calls, so that they see
  // the position after the mark.
  pass.fc += 2;
  pass.cpCount++;
  if (err == 0) err = EdrParser_Fkp_setNextRunText(&pass);
  if (err == 0) err = EdrParser_Fkp_setNextParaText(&pass);
  long ended = EdrParser_PropertyPass_finalise(&pass);
  return err != 0 ? err : ended;
}

// Must run after the first header walk, which gathers the odd styles; the pass only borrows that
// array. Of the property passes here, this is the only one given the bookmarks.
long parseTextFKP(MSWord_ExportTables *tables, MSWord_ExportContext *ec) {
  ec->mgr.storyKind = kMainStory;
  EdrParser_PropertyPass pass{};
  long err = EdrParser_PropertyPass_begin(&pass, ec, tables, 1, f::kFcMin);
  pass.oddStyles = tables->oddStyles;
  pass.oddStyleCount = tables->oddStyleCount;
  pass.bookmarks = tables->bookmarks;
  Edr_Object *root = nullptr;
  if (err == 0) err = Edr_getRoot(ec->document, &root);
  if (err == 0) err = EdrParser_PropertyPass_run(&pass, root);
  if (root != nullptr) Edr_Obj_releaseHandle(ec->document, root);
  // What the last section left open.
  if (err == 0) err = EdrParser_Fkp_setNextRunText(&pass);
  if (err == 0) err = EdrParser_Fkp_setNextParaText(&pass);
  long ended = EdrParser_PropertyPass_finalise(&pass);
  return err != 0 ? err : ended;
}

// Writes its tables one after another and records the offset and byte count of each in the file
// information block. The counts, anchors, pages and pieces must all be final by now.
long MSWord_ExpMgr_exportTable(MSWord_ExportContext *ec) {
  MSWord_ExportFib &fib = ec->fib;
  MSWord_ExpMgr &mgr = ec->mgr;
  Ole_stream *table = ec->outTable;
  // The pairs are numbered from 1 and stored from 0.
  auto pair = [&](int number) { return fib.pairs[number - 1]; };
  long err = MSWord_exportTXBXSTable(table, mgr.txbxs[0], mgr.txbxsCount[0], fib.longs[f::kCcpTxbx],
                                     &pair(f::kPlcftxbxTxt)[0], &pair(f::kPlcftxbxTxt)[1]);
  if (err == 0)
    err = MSWord_exportTxbxBkdTable(table, mgr.txbxs[0], mgr.txbxsCount[0], fib.longs[f::kCcpTxbx],
                                    &pair(f::kPlcfTxbxBkd)[0], &pair(f::kPlcfTxbxBkd)[1]);
  if (err == 0)
    err = MSWord_exportTXBXSTable(table, mgr.txbxs[1], mgr.txbxsCount[1], fib.longs[f::kCcpHdrTxbx],
                                  &pair(f::kPlcfHdrtxbxTxt)[0], &pair(f::kPlcfHdrtxbxTxt)[1]);
  if (err == 0)
    err = MSWord_exportTxbxBkdTable(table, mgr.txbxs[1], mgr.txbxsCount[1], fib.longs[f::kCcpHdrTxbx],
                                    &pair(f::kPlcfTxbxHdrBkd)[0], &pair(f::kPlcfTxbxHdrBkd)[1]);
  if (err == 0) err = MSWord_exportPlcfSed(ec, &pair(f::kPlcfSed)[0], &pair(f::kPlcfSed)[1]);
  if (err == 0 && mgr.hdd != nullptr)
    err = Export_Hdd_writePlcfHdd(mgr.hdd, table, &pair(f::kPlcfHdd)[0], &pair(f::kPlcfHdd)[1]);
  if (err == 0)
    err = Export_Bte_writePlcfBte(mgr.chpxBte, table, &pair(f::kPlcfBteChpx)[0], &pair(f::kPlcfBteChpx)[1]);
  if (err == 0)
    err = Export_Bte_writePlcfBte(mgr.papxBte, table, &pair(f::kPlcfBtePapx)[0], &pair(f::kPlcfBtePapx)[1]);
  if (err == 0) err = MSWord_exportEscherInfo(ec);
  // The drawing data may leave the stream elsewhere, so writing goes back to the end before the
  // next table.
  if (err == 0) err = Ole_stream_seek(table, 0, 2);
  if (err == 0)
    err = MSWord_exportFSPATable(table, mgr.fspa[0], mgr.fspaCount[0], fib.longs[f::kCcpText],
                                 &pair(f::kPlcSpaMom)[0], &pair(f::kPlcSpaMom)[1]);
  if (err == 0)
    err = MSWord_exportFSPATable(table, mgr.fspa[1], mgr.fspaCount[1], fib.longs[f::kCcpHdd],
                                 &pair(f::kPlcSpaHdr)[0], &pair(f::kPlcSpaHdr)[1]);
  if (err == 0) {
    // The Clx holds the piece table alone.
    const uint32_t fc = Ole_stream_tell(table);
    const uint32_t n = static_cast<uint32_t>(mgr.pieceCount);
    // The PlcPcd: n + 1 cps and n 8-byte piece descriptors (16 bytes for the one piece).
    const uint32_t plcPcd = n > 0 ? 12 * n + 4 : 0;
    // A type byte and a four-byte length come before the piece table, so one piece takes 5 + 16 =
    // 21 bytes and two would take 5 + 28 = 33.
    const size_t bytes = 5 + static_cast<size_t>(plcPcd);
    auto *clx = static_cast<uint8_t *>(Pal_Mem_calloc(1, bytes));
    if (clx == nullptr) return kNoMemory;
    uint8_t *p = clx;
    // Both helpers write low byte first and move p along, so the order of the calls below is the
    // layout of the record.
    auto put16 = [&p](uint32_t v) {
      *p++ = static_cast<uint8_t>(v);
      *p++ = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    *p++ = 2;
    put32(plcPcd);
    // One start and n ends make the n + 1 positions, each end serving as the next piece's start.
    if (n > 0) put32(mgr.pieces[0].cpStart);
    for (uint32_t i = 0; i < n; i++) put32(mgr.pieces[i].cpLim);
    for (uint32_t i = 0; i < n; i++) {
      put16(mgr.pieces[i].flags);
      put32(mgr.pieces[i].fc);
      put16(mgr.pieces[i].prm);
    }
    err = Ole_stream_writeGeneric(table, clx, static_cast<uint32_t>(bytes));
    Pal_Mem_free(clx);
    // The pair is filled in only once the bytes are written.
    if (err == 0) {
      pair(f::kClx)[0] = fc;
      pair(f::kClx)[1] = static_cast<uint32_t>(bytes);
    }
  }
  if (err == 0) err = MSWord_exportFontInfo(ec);
  if (err == 0) err = MSWord_exportDOP(ec);
  return err;
}

// Runs the whole save. All text goes first, because the property passes need the final counts and
// slots to work out their offsets; then come the property pages, and last the tables that refer to
// them. After a failure the remaining steps are skipped and only the cleanup runs.
long MSWord_Export_manager(MSWord_ExportContext *ec) {
  MSWord_ExportFib &fib = ec->fib;
  MSWord_ExportTables tables{};
  long err = createTables(ec, &tables);
  // The text starts after the file information block.
  if (err == 0) err = Ole_stream_seekX(ec->outWordDocument, f::kFcMin, 0);
  if (err == 0) err = mainText(ec, &tables);
  if (err == 0) err = parseHeaderFooter(&tables, ec, 1);
  if (err == 0 && ec->mgr.slotCount[0] > 0) err = parseTextboxText(&tables, ec, kMainTextBoxes);
  if (err == 0 && ec->mgr.slotCount[1] > 0) err = parseTextboxText(&tables, ec, kHeaderTextBoxes);
  const uint32_t *c = fib.longs;
  // If any story besides the main text has characters, one more paragraph mark follows the last of
  // them. It belongs to no story's count, so closingMark remembers it for the total and the
  // properties.
  if (err == 0 && (c[f::kCcpFtn] | c[f::kCcpEdn] | c[f::kCcpHdd] | c[f::kCcpTxbx] | c[f::kCcpHdrTxbx]) != 0) {
    err = writeMark(ec->outWordDocument, 0x000D);
    ec->mgr.closingMark = err == 0 ? 1 : 0;
  }
  uint32_t total = 0;
  if (err == 0) {
    // Relies on the story counts being neighbours in the block, from the main text to the header
    // text boxes.
    for (int i = f::kCcpText; i <= f::kCcpHdrTxbx; i++) total += c[i];
    total += static_cast<uint32_t>(ec->mgr.closingMark);
    fib.fcMac = f::kFcMin + 2 * total;
    // Property pages start on the first 512-byte boundary at or after the text. A total of 135
    // characters ends at 1024 + 270 = 1294, so the pages start at 1536; a text that ends on a
    // boundary leaves no gap.
    ec->mgr.firstFkpOffset = (fib.fcMac + kPage - 1) / kPage * kPage;
  }
  if (err == 0) err = Export_Bte_create(ec->ctx, &ec->mgr.chpxBte);
  if (err == 0) err = Export_Bte_create(ec->ctx, &ec->mgr.papxBte);
  if (err == 0) err = parseTextFKP(&tables, ec);
  if (err == 0) err = parseHeaderFooter(&tables, ec, 2);
  if (err == 0 && ec->mgr.slotCount[0] > 0) err = parseTextboxFKP(&tables, ec, kMainTextBoxes);
  if (err == 0 && ec->mgr.slotCount[1] > 0) err = parseTextboxFKP(&tables, ec, kHeaderTextBoxes);
  if (err == 0 && ec->mgr.closingMark != 0) {
    // The closing mark: the main text's last paragraph properties, and a run without any.
    const uint8_t none[2] = {0, 0};
    const uint8_t *bytes = none;
    uint32_t n = 2;
    // Properties shorter than two bytes, or none at all, are replaced by two zero bytes.
    if (tables.lastParagraph != nullptr && tables.lastParagraph->length >= 2)
      Export_Grpprl_get(tables.lastParagraph, &bytes, &n);
    err = MSWord_ExpMgr_FKP_addPAPX(ec, fib.fcMac - 2, fib.fcMac, nullptr, n, bytes);
    // The page number is read after the add, so the entry names the page that was current once the
    // paragraph had been placed.
    if (err == 0) err = Export_Bte_addEntry(ec->mgr.papxBte, fib.fcMac - 2, fib.fcMac, ec->mgr.papxPage);
    if (err == 0) err = MSWord_ExpMgr_FKP_addCHPX(ec, fib.fcMac - 2, fib.fcMac, 0, nullptr);
    if (err == 0) err = Export_Bte_addEntry(ec->mgr.chpxBte, fib.fcMac - 2, fib.fcMac, ec->mgr.chpxPage);
  }
  // Pages still held in the buffers go out now, after the closing mark, which is the last thing
  // added to them.
  if (err == 0) err = MSWord_ExpMgr_FKP_writeChpxBufferToStream(ec);
  if (err == 0) err = MSWord_ExpMgr_FKP_writePapxBufferToStream(ec);
  if (err == 0) err = MSWord_ExpMgr_Sepx_writeSepxBufferToStream(ec);
  // A single piece covers all the stories and the closing mark, since the text lies in one
  // unbroken stretch.
  if (err == 0) err = MSWord_ExpMgr_addPCD(ec, 0, total, f::kFcMin);
  auto pair = [&](int number) { return fib.pairs[number - 1]; };
  if (err == 0) err = Export_Stylesheet_write(tables.stylesheet, ec->outTable, &pair(f::kStshf)[0], &pair(f::kStshf)[1]);
  if (err == 0) {
    // The block has a second pair for the style sheet, and it points to the same bytes.
    pair(f::kStshfOrig)[0] = pair(f::kStshf)[0];
    pair(f::kStshfOrig)[1] = pair(f::kStshf)[1];
  }
  if (err == 0) err = MSWord_ExpMgr_exportTable(ec);
  if (err == 0) err = Export_List_writeRgLst(tables.lists, ec->outTable, &pair(f::kPlfLst)[0], &pair(f::kPlfLst)[1]);
  if (err == 0) err = Export_List_writeHpllfo(tables.lists, ec->outTable, &pair(f::kPlfLfo)[0], &pair(f::kPlfLfo)[1]);
  if (err == 0)
    err = Export_List_writeSttbListNames(tables.lists, ec->outTable, &pair(f::kSttbListNames)[0],
                                         &pair(f::kSttbListNames)[1]);
  // In the order of the field table indexes, so that entry i belongs to tables.fields[i].
  constexpr int kFieldPairs[4] = {f::kPlcfFldMom, f::kPlcfFldHdr, f::kPlcfFldTxbx, f::kPlcffldHdrTxbx};
  for (int i = 0; err == 0 && i < 4; i++)
    err = Export_Plcffld_write(tables.fields[i], ec->outTable, &pair(kFieldPairs[i])[0], &pair(kFieldPairs[i])[1]);
  if (err == 0) {
    // The limit depends on the full total, so it is set here, before the bookmark tables are
    // written.
    Export_Bookmark_setCpLim(tables.bookmarks, static_cast<int32_t>(total + 2));
    err = Export_Bookmark_writeSttbBkmk(tables.bookmarks, ec->outTable, &pair(f::kSttbfBkmk)[0], &pair(f::kSttbfBkmk)[1]);
  }
  if (err == 0)
    err = Export_Bookmark_writePlcfBkmkf(tables.bookmarks, ec->outTable, &pair(f::kPlcfBkf)[0], &pair(f::kPlcfBkf)[1]);
  if (err == 0)
    err = Export_Bookmark_writePlcfBkmkl(tables.bookmarks, ec->outTable, &pair(f::kPlcfBkl)[0], &pair(f::kPlcfBkl)[1]);
  if (err == 0) fib.longs[f::kCbMac] = Ole_stream_size(ec->outWordDocument) + 1;
  // Reached on success and failure alike. What the context itself holds is left for
  // MSWord_ExpMgr_finalise.
  destroyTables(&tables);
  return err;
}
