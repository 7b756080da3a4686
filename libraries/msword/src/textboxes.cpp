// The text-box tables of a DOC file (the stories of the main text's and the headers' text boxes and the
// break tables of linked boxes), the part of a story one box shows, and the paragraphs of a text box.
#include "edr/edr.h"
#include "model_internal.h"
#include "msword/bte.h"
#include "msword/model.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "pal/mem.h"

namespace {

// The four tables in the order of wordDocInfo's slots.
enum : int { kMainStories, kHeaderStories, kMainBreaks, kHeaderBreaks };
constexpr uint32_t kWord97StoryEntry = 4 + 22;  // a CP and an FTXBXS
constexpr uint32_t kWord6StoryEntry = 4;
constexpr uint32_t kBreakEntry = 4 + 6;  // a CP and a BKD

struct TableSource {
  uint32_t FIB::*fc;
  uint32_t FIB::*lcb;
  bool story;
};
constexpr TableSource kTables[MSWord_TextBoxTableCount] = {
    {&FIB::fcPlcftxbxTxt, &FIB::lcbPlcftxbxTxt, true},
    {&FIB::fcPlcfHdrtxbxTxt, &FIB::lcbPlcfHdrtxbxTxt, true},
    {&FIB::fcPlcfTxbxBkd, &FIB::lcbPlcfTxbxBkd, false},
    {&FIB::fcPlcfTxbxHdrBkd, &FIB::lcbPlcfTxbxHdrBkd, false},
};

uint32_t cpAt(const uint8_t *plc, uint32_t i) { return readUint32NoInc(plc + 4 * static_cast<size_t>(i)); }

}  // namespace

long buildTextBoxPlcfs(wordDocInfo *info) {
  const uint32_t storyEntry = MSWord_isWord97(info) ? kWord97StoryEntry : kWord6StoryEntry;
  for (int i = 0; i < MSWord_TextBoxTableCount; i++) {
    const uint32_t fc = info->fib.*kTables[i].fc, lcb = info->fib.*kTables[i].lcb;
    const uint32_t entry = kTables[i].story ? storyEntry : kBreakEntry;
    // A table that is not a whole number of entries is taken as absent, not as a count that wrapped.
    if (lcb < 4 || (lcb - 4) % entry != 0) continue;
    uint8_t *bytes = nullptr;
    long err = MSWord_readStreamBytes(info->table, fc, lcb, &bytes);
    if (err == MSWord_Err_NoMemory) return err;
    if (err != 0) return MSWord_Err_FieldTable;
    info->textBoxTables[i] = bytes;
    info->textBoxCounts[i] = (lcb - 4) / entry;
  }
  return 0;
}

void destroyTextBoxPlcfs(wordDocInfo *info) {
  for (int i = 0; i < MSWord_TextBoxTableCount; i++) {
    Pal_Mem_free(info->textBoxTables[i]);
    info->textBoxTables[i] = nullptr;
    info->textBoxCounts[i] = 0;
  }
}

long getTxbxTextSttEndCp(uint32_t itxbx, uint32_t box, wordDocInfo *info, uint32_t *start, uint32_t *end) {
  const bool headers = info->subDocument == MSWord_SubDoc_Headers;
  const int stories = headers ? kHeaderStories : kMainStories;
  const int breaks = headers ? kHeaderBreaks : kMainBreaks;
  const uint8_t *plc = info->textBoxTables[stories];
  const uint32_t count = info->textBoxCounts[stories];
  if (plc == nullptr || itxbx >= count) return MSWord_Err_TextBoxIndex;
  *start = cpAt(plc, itxbx);
  *end = cpAt(plc, itxbx + 1);
  // Word 6 tables carry no per-box records, so their boxes are never taken as linked.
  if (!MSWord_isWord97(info) || box == 0xFFFF) return 0;
  const uint8_t *ftxbxs = plc + 4 * (static_cast<size_t>(count) + 1) + 22 * static_cast<size_t>(itxbx);
  if (readInt32NoInc(ftxbxs) <= 1) return 0;
  info->linkedTextBoxes = 1;
  const uint8_t *bkd = info->textBoxTables[breaks];
  const uint32_t n = info->textBoxCounts[breaks];
  for (uint32_t k = 0; bkd != nullptr && k < n; k++) {
    if (cpAt(bkd, k) != *start) continue;
    // A box past the break table's last entry shows nothing.
    if (static_cast<uint64_t>(k) + box + 1 > n) {
      *end = *start;
      return 0;
    }
    *start = cpAt(bkd, k + box);
    *end = cpAt(bkd, k + box + 1);
    return 0;
  }
  return 0;
}

long MSWord_Edr_TextBox_addText(MSWord_Edr_Document *state, uint32_t start, uint32_t end, Edr_Object *group,
                                wordDocInfo *info) {
  auto *section = static_cast<MSWord_Edr_Section *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_Section)));
  if (section == nullptr) {
    Edr_Obj_releaseHandle(state->document, group);
    return MSWord_Err_NoMemory;
  }
  section->state = state;
  section->group = group;
  initSEP(&section->sep);
  MSWord_Edr_Table_initialise(&section->table);
  const int32_t subDocument = info->subDocument;
  info->subDocument = subDocument == MSWord_SubDoc_Headers || subDocument == MSWord_SubDoc_HeaderTextBoxes
                          ? MSWord_SubDoc_HeaderTextBoxes
                          : MSWord_SubDoc_TextBoxes;
  long err = 0, held = 0;
  for (uint32_t cp = start; cp < end && err == 0;) {
    uint32_t limit = 0;
    err = getParagraphLimitCp(cp, &limit, info);
    if (err == MSWord_Err_NoParagraphEnd) {
      limit = MSWord_currentSubDocumentEnd(info);
      err = 0;
    }
    if (err != 0) break;
    if (limit > end) limit = end;
    if (limit <= cp) break;
    MSWord_Edr_Paragraph *paragraph = nullptr;
    err = MSWord_Edr_Paragraph_create(cp, section, &paragraph, 1);
    if (err == 0) {
      // The text block of the text around the box is kept for it while the box reads its own.
      const MSWord_TextCache saved = info->text;
      info->text = {};
      err = MSWord_suppressError(MSWord_Edr_Paragraph_addText(cp, &limit, paragraph, info), &held);
      Pal_Mem_free(info->text.bytes);
      info->text = saved;
    }
    const long released = MSWord_Edr_Paragraph_release(&paragraph);
    if (err == 0) err = MSWord_suppressError(released, &held);
    if (limit <= cp) break;
    cp = limit;
  }
  info->subDocument = subDocument;
  const long released = MSWord_Edr_Section_release(&section);
  if (err == 0) err = released;
  return err != 0 ? err : held;
}
