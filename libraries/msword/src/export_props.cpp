// The property pass of the DOC save: the story walked again after its text was written, cut into the same
// characters' runs and paragraphs, each with its property list in the disk pages, and the sections with
// their descriptors. Every character the character pass writes advances this pass by one.
#include <climits>
#include <cstring>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "export_internal.h"
#include "msword/edit.h"
#include "msword/list_records.h"
#include "msword/model.h"
#include "pal/bytes.h"
#include "pal/mem.h"

namespace {

namespace m = msword_model;

// The type that ends the level loop in openFields. pictureEnd also starts from it, so a picture
// that reports no field type is written without field marks.
constexpr int32_t kNoField = 1;
constexpr int32_t kFieldEmbed = 3;
constexpr int32_t kFieldEmbedObject = 58;
constexpr int32_t kFieldFormText = 70;
constexpr int32_t kFieldFormCheckBox = 71;
constexpr int32_t kFieldFormDropDown = 83;
constexpr uint32_t kDrawingPicture = 12;
// The length of the instruction, not its text: 1 + 5 + 2 + 2 + 1 + 11 + 1 = 23 characters. The
// pass advances by this number without seeing the string, so it has to stay equal to what the
// character pass writes.
constexpr uint32_t kShapeInstruction = 23;  // " SHAPE  \* MERGEFORMAT "
// Put on the one-character runs of a field's begin mark, separator and end mark. Each mark is
// closed off with EdrParser_Fkp_setNextRunText on both sides so that the list doesn't spread to
// the text around it.
constexpr uint8_t FIELD_GRPPRL[] = {0x55, 0x08, 0x01};
// For the picture character inside an instruction; pictureProperties adds the picture's own
// modifiers after it in the same run.
constexpr uint8_t FIELD_CHPIC[] = {0x02, 0x08, 0x01, 0x06, 0x08, 0x01};
constexpr uint8_t sprmC[] = {0x03, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x55, 0x08, 0x01};

// Moves the byte position and the character position together, two bytes to a character: n = 23
// moves fc by 46 and cpCount by 23. Changing one without the other would put the disk pages out of
// step with the bookmarks and sections.
void advance(EdrParser_PropertyPass *pass, uint32_t n) {
  pass->fc += 2 * n;
  pass->cpCount += static_cast<int32_t>(n);
}

// Adds to the pending run, which covers the characters from runStart up to fc when it is closed. A
// list may therefore be added before or after the advance, as long as no
// EdrParser_Fkp_setNextRunText comes between them.
long addRun(EdrParser_PropertyPass *pass, const uint8_t *bytes, uint32_t n) {
  return Export_Grpprl_addPrl(pass->run, bytes, n);
}

// Gives 0 both for an object that is no group and for a type that can't be read. The callbacks
// then fall to their default case, so such a failure doesn't stop the save.
uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(doc, object) || Edr_Obj_getGroupType(doc, object, &type) != 0) return 0;
  return type;
}

// Both callbacks decide with this same test, which keeps the increments and decrements of
// pictureDepth paired.
bool isPictureGroup(uint32_t type) {
  return type == kDrawingPicture || type == m::kInlinePictureAdaptor || type == m::kParagraphFrame ||
         type == m::kPictureGroup;
}

bool isSectionGroup(uint32_t type) {
  return type == m::kColumnSection || type == m::kMasterSection || type == m::kSection;
}

// With out given and the test met, the sibling's handle goes to the caller, who must release it;
// otherwise it is released here. A failed lookup and a missing sibling both read as false, and out
// is then left untouched.
bool siblingIs(Edr *doc, Edr_Object *group, bool next, bool (*test)(uint32_t), Edr_Object **out = nullptr) {
  Edr_Object *sibling = nullptr;
  long err = next ? Edr_Obj_getNextSibling(doc, group, &sibling) : Edr_Obj_getPreviousSibling(doc, group, &sibling);
  if (err != 0 || sibling == nullptr) return false;
  const bool result = test(groupType(doc, sibling));
  if (result && out != nullptr)
    *out = sibling;
  else
    Edr_Obj_releaseHandle(doc, sibling);
  return result;
}

// Narrower than isSectionGroup: a column section that follows does not count, so sectionEnd adds
// no section mark before one.
bool isNextSection(uint32_t type) { return type == m::kSection || type == m::kMasterSection; }
bool isParagraph(uint32_t type) { return type == m::kParagraph; }

using pal::le::put16;

// The sprm goes first, low byte first, then its operand. The same layout holds for the two wider
// forms below.
long addSprm8(Export_Grpprl *list, uint16_t sprm, uint8_t value) {
  uint8_t b[3];
  put16(b, sprm);
  b[2] = value;
  return Export_Grpprl_addPrl(list, b, sizeof b);
}

long addSprm16(Export_Grpprl *list, uint16_t sprm, uint16_t value) {
  uint8_t b[4];
  put16(b, sprm);
  put16(b + 2, value);
  return Export_Grpprl_addPrl(list, b, sizeof b);
}

// The operand is split into two 16-bit halves, low half first: sprm 0x6649 with value 2 gives the
// bytes 49 66 02 00 00 00.
long addSprm32(Export_Grpprl *list, uint16_t sprm, uint32_t value) {
  uint8_t b[6];
  put16(b, sprm);
  put16(b + 2, value & 0xFFFF);
  put16(b + 4, value >> 16);
  return Export_Grpprl_addPrl(list, b, sizeof b);
}

// The carry-over record of a paragraph, when it has the DOC import's own.
Export_ParagraphPrivData *paragraphData(Edr *doc, Edr_Object *paragraph) {
  // The private data is an untyped pointer, so its destroy callback serves as the type tag. Data
  // with another callback belongs to someone else and must not be cast.
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  if (Edr_Obj_getPrivDataCallbacks(doc, paragraph, &copy, &dump, &destroy) != 0 ||
      destroy != Export_releaseParagraphPrivData)
    return nullptr;
  void *data = nullptr;
  if (Edr_Obj_getPrivData(doc, paragraph, &data) != 0) return nullptr;
  return static_cast<Export_ParagraphPrivData *>(data);
}

// Recognised by its destroy callback in the same way as paragraphData, but against the anchors'
// own release function.
const Export_AnchorPrivData *anchorData(Edr *doc, Edr_Object *anchor) {
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  if (Edr_Obj_getPrivDataCallbacks(doc, anchor, &copy, &dump, &destroy) != 0 || destroy != Export_releaseAnchorPrivData)
    return nullptr;
  void *data = nullptr;
  if (Edr_Obj_getPrivData(doc, anchor, &data) != 0) return nullptr;
  return static_cast<const Export_AnchorPrivData *>(data);
}

// The picture's or object's modifiers into the run.
long pictureProperties(EdrParser_PropertyPass *pass, Edr_Object *group, int32_t index) {
  // The index is the field level when the picture sits in a field's instruction, and 0 for a
  // picture group. Without an output for picture data the run simply gets no modifiers; the
  // picture's character is still counted by the caller.
  if (pass->context == nullptr || pass->context->outData == nullptr) return 0;
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  long err = MSWord_Export_Picture(pass->context, group, index, &bytes, &n);
  if (err == 0) err = addRun(pass, bytes, n);
  Pal_Mem_free(bytes);
  return err;
}

long objectProperties(EdrParser_PropertyPass *pass, Edr_Object *group) {
  if (pass->context == nullptr) return 0;
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  long err = MSWord_Export_Embedded_Obj(pass->context, group, &bytes, &n);
  if (err == 0) err = addRun(pass, bytes, n);
  Pal_Mem_free(bytes);
  return err;
}

// A field's opening in runs: the begin mark, the instruction and the separator each a run of their own.
// The bookmarks of the empty anchors just before an embedded object's field that begins at fieldStart are
// the object's own: they sit at its separator, the current cp.
void moveEmptyBookmarks(EdrParser_PropertyPass *pass, int32_t fieldStart) {
  // The remembered anchors count only if they closed at exactly the cp where this field begins. If
  // anything was written in between, emptyAt differs and they stay where they are.
  if (pass->bookmarks == nullptr || pass->emptyCount == 0 || pass->emptyAt != fieldStart) return;
  for (int32_t i = 0; i < pass->emptyCount; i++) {
    // First and limit get the same cp, so the bookmark stays empty. With a field beginning at cp
    // 10 and an instruction of 12 characters, the separator is at 23, and the bookmarks move from
    // 10 to 23.
    Export_Bookmark_setBookMarkFirst(pass->bookmarks, pass->emptyBookmarks[i], pass->cpCount);
    Export_Bookmark_setBookMarkLim(pass->bookmarks, pass->emptyBookmarks[i], pass->cpCount);
  }
  pass->emptyCount = 0;
}

// Opens the levels of this group that are not open yet. Levels left open by an earlier group are
// passed over: with openLevels 1 and a group two fields deep, level 1 alone gets its marks here.
// closeFields writes the matching end marks.
long openFields(EdrParser_PropertyPass *pass, Edr_Object *group) {
  Edr *doc = pass->document;
  for (int32_t level = pass->openLevels; level < m::kMaxFieldDepth; level++) {
    int32_t type = kNoField;
    long err = EdrParser_TextGroup_getFieldType(doc, group, level, &type);
    if (err != 0) return err;
    if (type == kNoField) break;
    // A form field's bookmark starts after the field's begin, though its anchor opens before the field.
    if (pass->bookmarks != nullptr && pass->openBookmark != 0 &&
        (type == kFieldFormText || type == kFieldFormCheckBox || type == kFieldFormDropDown) &&
        pass->bookmarks->firsts[pass->openBookmark - 1] == pass->cpCount)
      Export_Bookmark_setBookMarkFirst(pass->bookmarks, pass->openBookmark - 1, pass->cpCount + 1);
    // Kept before the begin mark is counted, because moveEmptyBookmarks compares it with the cp at
    // which the empty anchors closed.
    const int32_t fieldStart = pass->cpCount;
    err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    }
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    char16_t *code = nullptr;
    size_t n = 0;
    if (err == 0) err = EdrParser_fieldInstruction(doc, group, level, type, &code, &n);
    // Plain instruction characters share one run. With 10 characters and an embedded picture at
    // index 4, the runs are 4, 1 and 5 characters long, and the picture modifiers fall on the
    // middle one.
    for (size_t i = 0; err == 0 && i < n; i++) {
      if (type == kFieldEmbed && code[i] == 0x0001) {
        // An embedded picture's character is a run of its own.
        err = EdrParser_Fkp_setNextRunText(pass);
        if (err == 0) {
          advance(pass, 1);
          err = addRun(pass, FIELD_CHPIC, sizeof FIELD_CHPIC);
        }
        if (err == 0) err = pictureProperties(pass, group, level);
        if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
      } else {
        advance(pass, 1);
      }
    }
    Pal_Mem_free(code);
    // Must come after the instruction is counted and before the separator is, since cpCount is the
    // separator's cp only at this point.
    if (type == kFieldEmbedObject) moveEmptyBookmarks(pass, fieldStart);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    }
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    if (err != 0) return err;
    // Counted only once the level's begin, instruction and separator are in the pages, so that
    // closeFields writes one end mark for each completed opening.
    pass->openLevels++;
  }
  return 0;
}

// Ends the open levels above those that stay open after this group, the innermost first. With 3
// levels open and 1 kept, two end marks are written. Inside a text box the pre-order callback
// opens no fields, so none are closed here either.
long closeFields(EdrParser_PropertyPass *pass, Edr_Object *group) {
  Edr *doc = pass->document;
  if (pass->insideTextBox != 0 || !EdrParser_TextGroup_isField(doc, group)) return 0;
  int32_t keep = 0;
  // With nothing open there is nothing to ask for, and keep stays 0, so the loop below does not
  // run.
  long err = pass->openLevels > 0 ? EdrParser_keptLevels(doc, group, pass->openLevels, &keep) : 0;
  while (err == 0 && pass->openLevels > keep) {
    // Closes what is pending first: the field's result text on the first turn, the previous end
    // mark on later ones. Each end mark thus gets a run of its own.
    err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    }
    pass->openLevels--;
  }
  // Closes the last end mark, so that the text after the field does not take on the mark's
  // properties.
  if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
  return err;
}

// Writes what a picture group contributes once its content has been walked. For an inline picture
// adaptor the begin mark, instruction and separator were already counted on the way in, and the
// picture and end mark remain; for the other kinds everything is written here.
long pictureEnd(EdrParser_PropertyPass *pass, Edr_Object *group, uint32_t type) {
  Edr *doc = pass->document;
  long err = 0;
  if (type == m::kInlinePictureAdaptor) {
    // Counted even when the group has no child to take modifiers from, so the positions keep up
    // with the text.
    advance(pass, 1);  // the picture
    Edr_Object *first = nullptr;
    if (Edr_Obj_getFirstChild(doc, group, &first) == 0 && first != nullptr) {
      err = pictureProperties(pass, first, 0);
      Edr_Obj_releaseHandle(doc, first);
    }
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    }
    return err == 0 ? EdrParser_Fkp_setNextRunText(pass) : err;
  }
  Edr_Object *child = nullptr;
  int32_t fieldType = kNoField;
  int anchored = 0;
  err = EdrParser_pictureKind(doc, group, type, &child, &fieldType, &anchored);
  // A group without a picture child contributes no character, so nothing is advanced.
  if (err != 0 || child == nullptr) return err;
  // The picture gets a field of its own only when the enclosing text has not already opened it.
  // Such a field takes n + 4 characters: begin, n of instruction, separator, picture and end, so
  // 24 characters or 48 bytes for n = 20.
  if (fieldType != kNoField && EdrParser_pictureFieldOpen(doc, group, pass->openLevels, fieldType) == 0) {
    const int32_t fieldStart = pass->cpCount;
    advance(pass, 1);
    err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    char16_t *code = nullptr;
    size_t n = 0;
    // The instruction is built for its length alone; its text was written by the character pass.
    if (err == 0) err = EdrParser_fieldInstruction(doc, child, 0, kNoField, &code, &n);
    Pal_Mem_free(code);
    advance(pass, static_cast<uint32_t>(n));
    if (fieldType == kFieldEmbedObject) moveEmptyBookmarks(pass, fieldStart);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    advance(pass, 1);  // the separator
    // The object's modifiers go on the separator's run and the picture's on the next, so the run
    // has to be closed between the two.
    if (err == 0) err = objectProperties(pass, child);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    advance(pass, 1);  // the picture
    if (err == 0) err = pictureProperties(pass, child, 0);
    if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
    }
  } else if (anchored != 0) {
    // An anchored picture is one character with a fixed list; the picture modifiers are not
    // written into its run.
    advance(pass, 1);
    err = addRun(pass, sprmC, sizeof sprmC);
  } else {
    advance(pass, 1);
    err = pictureProperties(pass, child, 0);
  }
  // The child came from EdrParser_pictureKind with a handle held here, and all three branches
  // above reach this release.
  Edr_Obj_releaseHandle(doc, child);
  return err == 0 ? EdrParser_Fkp_setNextRunText(pass) : err;
}

// The state of one walk over the style sheet for a section's pair of odd header and footer styles.
// The bytes and length point at sectionEnd's own buffer, so what the walk finds is appended to the
// section's properties.
struct OddWalk {
  uint32_t atoms[2];
  uint8_t **bytes;
  uint32_t *length;
  int contributions;
  // The callback itself returns 0 throughout; a failure is kept here for sectionEnd to pick up
  // after the walk.
  long err;
};

long oddStyleRule(Edr_StyleRule *rule, int *stop, void *data) {
  auto *w = static_cast<OddWalk *>(data);
  const uint32_t selector = Edr_StyleRule_getSimpleSelector(rule);
  // An atom of 0 means the style is absent. Testing the selector for 0 first keeps a rule without
  // a simple selector from matching such an atom.
  if (selector == 0 || (selector != w->atoms[0] && selector != w->atoms[1]) || Edr_StyleRule_isEmpty(rule)) return 0;
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  w->err = MSWord_convertEdrPropertyToSepx(rule, &bytes, &n, 1);
  // Appended rather than stored, so the properties of the section's own style stay in front.
  if (w->err == 0) w->err = MSWord_exportAppendBuffer(bytes, n, w->bytes, w->length);
  Pal_Mem_free(bytes);
  w->contributions++;
  // When one of the two atoms is 0 there is a single style to find, and the walk ends at its first
  // rule.
  if (w->err != 0 || ((w->atoms[0] == 0 || w->atoms[1] == 0) && w->contributions >= 1) || w->contributions >= 3)
    *stop = 1;
  return 0;
}

// Style 0 stands for no style here and in the callers; a failed lookup gives the same answer.
uint32_t firstStyle(Edr *doc, Edr_Object *group) {
  uint32_t atom = 0;
  if (Edr_Obj_getGroupStyleByIndex(doc, group, 0, &atom) != 0) return 0;
  return atom;
}

// Goes through the whole array and not just up to cellCount, and nulls each slot, so it can be
// called again on a level that is already clear.
void clearCells(EdrParser_PropertyPass::TableLevel *level) {
  for (uint32_t *&cell : level->cells) {
    Pal_Mem_free(cell);
    cell = nullptr;
  }
  level->cellCount = 0;
}

// Opens a level for a table, nested or not. The array grows 4, 8, 16 and so on and is kept when
// tables close, so later tables reuse its levels.
long pushTable(EdrParser_PropertyPass *pass) {
  if (pass->tableDepth == pass->tableLevelCapacity) {
    const int32_t capacity = pass->tableLevelCapacity == 0 ? 4 : pass->tableLevelCapacity * 2;
    auto *grown = static_cast<EdrParser_PropertyPass::TableLevel *>(
        Pal_Mem_realloc(pass->tableLevels, sizeof(EdrParser_PropertyPass::TableLevel) * static_cast<size_t>(capacity)));
    // The old array is still held by the pass when growing fails, so the finalise step can free
    // it.
    if (grown == nullptr) return 1;
    // The new levels must be zeroed before use, because clearCells frees whatever pointers it
    // finds in them.
    memset(grown + pass->tableLevelCapacity, 0,
           sizeof(EdrParser_PropertyPass::TableLevel) * static_cast<size_t>(capacity - pass->tableLevelCapacity));
    pass->tableLevels = grown;
    pass->tableLevelCapacity = capacity;
  }
  clearCells(&pass->tableLevels[pass->tableDepth]);
  pass->tableDepth++;
  return 0;
}

// A cell of the current row with its style list; cells past the 64th stay out of the row's properties.
long addCell(EdrParser_PropertyPass *pass, Edr_Object *cell) {
  // The current table is the topmost level. By the time a cell ends, tables nested in it have been
  // popped, so the level is that of the cell's own row.
  if (pass->tableDepth == 0) return 0;
  EdrParser_PropertyPass::TableLevel &level = pass->tableLevels[pass->tableDepth - 1];
  if (level.cellCount >= 64) return 0;
  uint32_t *atoms = nullptr;
  long err = Edr_Obj_getGroupStyles(pass->document, cell, &atoms);
  if (err != 0) return err;
  Pal_Mem_free(level.cells[level.cellCount]);
  // The level owns the style list from here on; it is freed when the next row starts, the table
  // ends or the pass is finalised.
  level.cells[level.cellCount++] = atoms;
  return 0;
}

// A bookmark's anchor group: its first cp where it opens, its limit where it closes.
long bookmark(EdrParser_PropertyPass *pass, Edr_Object *anchor, bool opens) {
  // Called twice for each anchor, on the way in and on the way out, and finds the bookmark by name
  // both times.
  if (pass->bookmarks == nullptr) return 0;
  char16_t *name = nullptr;
  long err = Edr_Obj_getGroupNameString(pass->document, anchor, &name);
  // An anchor without a name is no bookmark and is passed over without an error.
  if (err != 0 || name == nullptr) return err;
  int32_t index = 0;
  err = Export_Bookmark_getBookMarkIndex(pass->bookmarks, name, &index);
  Pal_Mem_free(name);
  if (err != 0) return err;
  if (opens) {
    Export_Bookmark_setBookMarkFirst(pass->bookmarks, index, pass->cpCount);
    // Stored as index + 1 so that 0 can mean that no bookmark is open. openFields uses it to move
    // a form field's bookmark behind the begin mark.
    pass->openBookmark = index + 1;
    return 0;
  }
  Export_Bookmark_setBookMarkLim(pass->bookmarks, index, pass->cpCount);
  if (pass->openBookmark == index + 1) pass->openBookmark = 0;
  // A bookmark that went on past its paragraph's mark takes its length again.
  const Export_AnchorPrivData *kept = anchorData(pass->document, anchor);
  if (kept != nullptr) {
    // Not past the main text.
    const uint32_t ccpText = pass->context != nullptr ? pass->context->fib.longs[msword_export_fib::kCcpText] : 0;
    // Added in 64 bits so that a large kept length can't overflow. With first 100, length 50 and
    // the anchor closing at 120, the limit becomes 150, or 140 if the main text has 140
    // characters.
    int64_t lim = static_cast<int64_t>(pass->bookmarks->firsts[index]) + kept->length;
    const int64_t cap = ccpText != 0 ? static_cast<int64_t>(ccpText) : INT32_MAX;
    if (lim > cap) lim = cap;
    // The kept length can only extend the bookmark; a shorter one leaves the limit at the closing
    // cp set above.
    if (lim > pass->cpCount) Export_Bookmark_setBookMarkLim(pass->bookmarks, index, static_cast<int32_t>(lim));
    return 0;
  }
  // Only a bookmark that closes where it opened goes on to the list of empty anchors.
  if (pass->bookmarks->firsts[index] != pass->cpCount) return 0;
  // An empty anchor: remembered until something else is written.
  if (pass->emptyCount > 0 && pass->emptyAt != pass->cpCount) pass->emptyCount = 0;
  // The remembered anchors share one cp, emptyAt; those from an earlier position have just been
  // dropped. Several empty anchors in a row at the same cp pile up here.
  if (pass->emptyCount == pass->emptyCapacity) {
    const int32_t capacity = pass->emptyCapacity == 0 ? 8 : pass->emptyCapacity * 2;
    auto *grown = static_cast<int32_t *>(
        Pal_Mem_realloc(pass->emptyBookmarks, sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return 1;
    pass->emptyBookmarks = grown;
    pass->emptyCapacity = capacity;
  }
  pass->emptyBookmarks[pass->emptyCount++] = index;
  pass->emptyAt = pass->cpCount;
  return 0;
}

// Closes the section's last run and paragraph before anything else, so that the section mark is
// not part of them.
long sectionEnd(EdrParser_PropertyPass *pass, Edr_Object *group) {
  Edr *doc = pass->document;
  long err = EdrParser_Fkp_setNextRunText(pass);
  if (err == 0) err = EdrParser_Fkp_setNextParaText(pass);
  if (err != 0) return err;
  // In this story a section ends with one character in a run and paragraph of its own, and gets no
  // descriptor.
  if (pass->story == 2) {
    advance(pass, 1);
    err = EdrParser_Fkp_setNextRunText(pass);
    return err == 0 ? EdrParser_Fkp_setNextParaText(pass) : err;
  }
  // The section mark opens the next section's first run and paragraph.
  if (siblingIs(doc, group, true, isNextSection)) advance(pass, 1);
  MSWord_ExportSed *sed = nullptr;
  // The range runs from the cp at which the section group opened to the current one, so it
  // includes the section mark when one was just counted.
  err = MSWord_ExpMgr_addSED(pass->context, static_cast<uint32_t>(pass->sectionStart),
                             static_cast<uint32_t>(pass->cpCount), &sed);
  if (err != 0) return err;
  uint8_t *sepx = nullptr;
  uint32_t length = 0;
  const uint32_t atom = firstStyle(doc, group);
  if (atom != 0) {
    Edr_StyleRule *rule = nullptr;
    // A section without a style, or with an empty rule, still gets its descriptor, with an empty
    // property list unless the odd header and footer add to it.
    err = Edr_StyleSheet_findRuleBySelector(doc, atom, &rule);
    if (err == 0 && rule != nullptr && !Edr_StyleRule_isEmpty(rule))
      err = MSWord_convertEdrPropertyToSepx(rule, &sepx, &length, 0);
    Edr_StyleRule_destroy(rule);
  }
  // The distances of the section's odd header and footer from the page's edges.
  if (err == 0 && pass->oddStyles != nullptr && pass->oddStyleRead + 1 < pass->oddStyleCount) {
    OddWalk walk{{static_cast<uint32_t>(pass->oddStyles[pass->oddStyleRead]),
                  static_cast<uint32_t>(pass->oddStyles[pass->oddStyleRead + 1])},
                 &sepx, &length, 0, 0};
    // Each section uses up two entries, the first section 0 and 1, the next 2 and 3. The index
    // moves before the walk, so a pair is used up even if no rule matches it.
    pass->oddStyleRead += 2;
    err = Edr_StyleSheet_traverse(doc, oddStyleRule, &walk, nullptr);
    if (err == 0) err = walk.err;
  }
  if (err == 0) err = MSWord_ExpMgr_Sepx_addSepx(sed, length, sepx);
  Pal_Mem_free(sepx);
  return err;
}

// The paragraph's style in the written style sheet: found by the paragraph's sti and name, or added with
// the paragraph's and the run's rules.
long paragraphStyle(EdrParser_PropertyPass *pass, Edr_Object *paragraph, uint32_t paragraphAtom, uint32_t runAtom,
                    int32_t *istd) {
  const Export_ParagraphPrivData *data = paragraphData(pass->document, paragraph);
  // A paragraph without the import's record is looked up with sti 0 and the name below, together
  // with its own style atom.
  const int32_t sti = data != nullptr ? data->sti : 0;
  const char16_t *name = data != nullptr ? data->name : u"Unknown";
  *istd = Export_Stylesheet_find(pass->stylesheet, sti, name, static_cast<int32_t>(paragraphAtom), 0);
  // A style found is used as it is. The run's atom matters only when the style has to be added, so
  // the first paragraph or run to ask for it settles its character rules.
  if (*istd != kExportNoStyle) return 0;
  return Export_Stylesheet_add(pass->stylesheet, sti, name, static_cast<int32_t>(paragraphAtom),
                               static_cast<int32_t>(runAtom), istd);
}

// The nearest paragraph holding the object, claimed; null without one.
Edr_Object *paragraphOf(Edr *doc, Edr_Object *object) {
  // Climbs parent by parent, releasing each handle before moving on. The one returned is still
  // held, and the caller must release it.
  Edr_Object *at = nullptr;
  if (Edr_Obj_getParent(doc, object, &at) != 0) return nullptr;
  while (at != nullptr && groupType(doc, at) != m::kParagraph) {
    Edr_Object *parent = nullptr;
    long err = Edr_Obj_getParent(doc, at, &parent);
    Edr_Obj_releaseHandle(doc, at);
    if (err != 0) return nullptr;
    at = parent;
  }
  return at;
}

// A run's character properties as they differ from its paragraph's style.
long runStyle(EdrParser_PropertyPass *pass, Edr_Object *group) {
  // Called when a text group or page break ends, while its run is still pending; closeFields would
  // otherwise have closed that run already.
  if (pass->stylesheet == nullptr) return 0;
  Edr *doc = pass->document;
  Edr_Object *paragraph = paragraphOf(doc, group);
  if (paragraph == nullptr) return 0;
  const uint32_t paragraphAtom = firstStyle(doc, paragraph);
  uint32_t runAtom = firstStyle(doc, group);
  // A run without a style is compared as if it had the paragraph's, so what is written comes from
  // the paragraph's own rule.
  if (runAtom == 0) runAtom = paragraphAtom;
  int32_t istd = 0;
  long err = paragraphStyle(pass, paragraph, paragraphAtom, runAtom, &istd);
  if (err == 0)
    err = Export_Stylesheet_diffChp(pass->stylesheet, istd, static_cast<int32_t>(paragraphAtom),
                                    static_cast<int32_t>(runAtom), pass->run);
  Edr_Obj_releaseHandle(doc, paragraph);
  return err;
}

}  // namespace

// Ends the pending run at the current fc and starts the next there. From runStart 2048 and fc 2068
// it writes one entry for ten characters. On failure the run is left as it was.
long EdrParser_Fkp_setNextRunText(EdrParser_PropertyPass *pass) {
  if (pass->runStart < pass->fc) {
    const uint8_t *bytes = nullptr;
    uint32_t n = 0;
    Export_Grpprl_get(pass->run, &bytes, &n);
    long err = MSWord_ExpMgr_FKP_addCHPX(pass->context, pass->runStart, pass->fc, n, bytes);
    // The page number is read after the entry was added, so it is the page current at that moment;
    // the order of the two calls matters.
    if (err == 0)
      err = Export_Bte_addEntry(pass->context->mgr.chpxBte, pass->runStart, pass->fc, pass->context->mgr.chpxPage);
    if (err != 0) return err;
  }
  // Done even when no text was counted, so properties added to an empty run are dropped and don't
  // reach the next one.
  Export_Grpprl_removeAll(pass->run);
  pass->runStart = pass->fc;
  return 0;
}

// The paragraph counterpart of the run step, working on its own start and list. The two are
// independent: a paragraph may span many runs, and callers that need both boundaries call both.
long EdrParser_Fkp_setNextParaText(EdrParser_PropertyPass *pass) {
  if (pass->paragraphStart < pass->fc) {
    // A paragraph without properties of its own still has its style.
    if (pass->paragraph->length < 2) {
      const uint8_t istd[2] = {0, 0};
      long err = Export_Grpprl_addPrl(pass->paragraph, istd, 2);
      if (err != 0) return err;
    }
    const uint8_t *bytes = nullptr;
    uint32_t n = 0;
    Export_Grpprl_get(pass->paragraph, &bytes, &n);
    long err = MSWord_ExpMgr_FKP_addPAPX(pass->context, pass->paragraphStart, pass->fc, nullptr, n, bytes);
    if (err == 0)
      err = Export_Bte_addEntry(pass->context->mgr.papxBte, pass->paragraphStart, pass->fc,
                                pass->context->mgr.papxPage);
    if (err == 0 && pass->story == 1 && pass->tables != nullptr) {
      Export_Grpprl *copy = nullptr;
      // Copied before the list is emptied below, and the earlier copy is destroyed only once the
      // new one exists, so the tables keep a usable last paragraph if copying fails.
      err = Export_Grpprl_copy(pass->paragraph, &copy);
      if (err == 0) {
        Export_Grpprl_destroy(pass->tables->lastParagraph);
        pass->tables->lastParagraph = copy;
      }
    }
    if (err != 0) return err;
  }
  Export_Grpprl_removeAll(pass->paragraph);
  pass->paragraphStart = pass->fc;
  return 0;
}

// Finds or makes the list definition and the LFO that number this paragraph, then adds its level
// and LFO number to the paragraph's properties. The definition holds the level as first met; later
// paragraphs that differ from it are served by an LFO with an override.
long EdrParser_Fkp_parseList(EdrParser_PropertyPass *pass, Edr *doc, Edr_Object *paragraph) {
  Export_Lst *list = nullptr;
  long err = EdrParser_Paragraph_getList(doc, paragraph, &list);
  if (err != 0 || list == nullptr || pass->lists == nullptr) return err;
  // Levels count from 1, and 0 means the list has none to use; the paragraph is then left without
  // numbering.
  const int level = Export_Lst_findFirstValidLevel(list);
  if (level == 0) return 0;
  const Export_Lvl *lvl = Export_Lst_getLvl(list, level);
  if (lvl == nullptr) return 0;
  Export_List *lists = pass->lists;
  // The exported definition keeps the paragraph's list id as its id; the table numbers its lsid.
  Export_Lst *exported = Export_List_findLstById(lists, Export_Lst_getLsid(list));
  if (exported == nullptr) {
    if ((err = Export_Lst_create(&exported)) != 0) return err;
    Export_List_initialiseDefaultLst(lists, exported);
    Export_Lst_setId(exported, Export_Lst_getLsid(list));
    Export_Lst_setTplc(exported, Export_Lst_getTplc(list));
    Export_Lst_setFRestartHdn(exported, Export_Lst_getFRestartHdn(list));
    for (int i = 1; i <= Export_ListLevels; i++) Export_Lst_setRgistd(exported, i, Export_Lst_getRgistd(list, i));
    // Once added, the definition belongs to the lists. It is destroyed here only when adding it
    // failed.
    if ((err = Export_List_addLst(lists, exported)) != 0) {
      Export_Lst_destroy(exported);
      return err;
    }
  }
  // Read from the exported definition after it was added, since the LFOs below refer to this
  // number and not to the paragraph's own list id.
  const uint32_t lsid = Export_Lst_getLsid(exported);
  // Owned by this function until a definition or an override takes it. The pointer is set to null
  // at each hand-over, so the destroy near the end doesn't free a level still in use.
  Export_Lvl *copy = nullptr;
  if ((err = Export_Lvl_copy(lvl, &copy)) != 0) return err;
  // The level's indents and tabs from the paragraph's style, its number's look from the list style.
  if (pass->stylesheet != nullptr) {
    static constexpr uint32_t kLevelSprms[] = {0x840F, 0x8411, 0xC60D, 0};
    Edr_StyleRule *rule = nullptr;
    const uint32_t atom = firstStyle(doc, paragraph);
    if (atom != 0) err = Edr_StyleSheet_findRuleBySelector(doc, atom, &rule);
    Export_Grpprl *papx = nullptr;
    if (err == 0 && rule != nullptr) err = Export_Grpprl_create(&papx);
    if (err == 0 && papx != nullptr) err = Export_Stylesheet_parseSprm(pass->context, rule, kLevelSprms, papx);
    if (err == 0 && papx != nullptr && papx->length != 0) err = Export_Lvl_setGrpprlPapx(copy, papx->bytes, papx->length);
    Export_Grpprl_destroy(papx);
    Edr_StyleRule_destroy(rule);
    if (err == 0) err = EdrParser_Fkp_parseListChpx(pass, doc, paragraph, copy);
    if (err != 0) {
      Export_Lvl_destroy(copy);
      return err;
    }
  }
  // The LFO's number as written to the paragraph, counted from 1; 0 means none has been found yet.
  uint32_t d = 0;
  const uint32_t lfoCount = Export_List_getNoOfLfo(lists);
  // The first paragraph on this level defines it in the list itself, and any LFO of the list will
  // do. With LFOs for lists 5, 7 and 7, list 7 gets number 2, the first match.
  if (Export_Lst_getLvl(exported, level) == nullptr) {
    Export_Lst_setLvl(exported, level, copy);
    copy = nullptr;
    for (uint32_t i = 1; d == 0 && i <= lfoCount; i++)
      if (Export_Lfo_getLsid(Export_List_getLfoByIndex(lists, i)) == lsid) d = i;
    if (d == 0) {
      Export_Lfo *lfo = nullptr;
      err = Export_Lfo_create(&lfo);
      if (err == 0) {
        Export_Lfo_setLsid(lfo, lsid);
        err = Export_List_addLfo(lists, lfo);
        if (err != 0) Export_Lfo_destroy(lfo);
      }
      d = Export_List_getNoOfLfo(lists);
    }
  } else {
    Export_Lfo *found = nullptr;
    uint32_t foundNumber = 0;
    // Searched from the end, unlike above: the newest LFO of the list is the one to continue, so
    // with lists 5, 7 and 7 this finds number 3. The unsigned counter stops at 0, and no LFOs
    // means no turns.
    for (uint32_t i = lfoCount; found == nullptr && i >= 1; i--) {
      Export_Lfo *lfo = Export_List_getLfoByIndex(lists, i);
      if (Export_Lfo_getLsid(lfo) == lsid) {
        found = lfo;
        foundNumber = i;
      }
    }
    if (found != nullptr) {
      // Prepared in case the found LFO doesn't fit. It starts with copies of that LFO's overrides
      // for the levels above this one, so their numbering carries on unchanged.
      Export_Lfo *candidate = nullptr;
      err = Export_Lfo_create(&candidate);
      if (err == 0) Export_Lfo_setLsid(candidate, lsid);
      for (int l = 1; err == 0 && l < level; l++) {
        const Export_LfoLvl *override = Export_Lfo_getLfoLvl(found, l);
        if (override == nullptr) continue;
        Export_LfoLvl *kept = nullptr;
        err = Export_LfoLvl_copy(override, &kept);
        if (err == 0) Export_Lfo_addLfoLvl(candidate, l, kept);
      }
      // Whether the found LFO numbers the paragraph as its level does: 0 it does, 1 a start-at override is
      // needed, 2 a formatting override.
      int need = 0;
      if (err == 0) {
        const Export_LfoLvl *at = Export_Lfo_getLfoLvl(found, level);
        // As used below, 0 means the two levels agree, 1 that a start-at value is enough to bring
        // them together, and anything else that the formatting differs.
        const int againstList = Export_Lvl_cmp(Export_Lst_getLvl(exported, level), copy);
        if (at != nullptr && Export_LfoLvl_isfFormatting(at)) {
          // A formatting override replaces the list's level, so the paragraph is compared with the
          // override first. The list's own level matters only for choosing the smaller kind of new
          // override.
          need = Export_Lvl_cmp(Export_LfoLvl_getLvl(at), copy) == 0 ? 0 : againstList == 1 ? 1 : 2;
        } else if (at != nullptr && Export_LfoLvl_isfStartAt(at)) {
          if (againstList == 0 || againstList == 1)
            need = Export_LfoLvl_getIStartAt(at) == Export_Lvl_getIStartAt(copy) ? 0 : 1;
          else
            need = 2;
        } else {
          need = againstList;
          if (need != 0 && need != 1) need = 2;
        }
      }
      if (err == 0 && need == 0) {
        // The found LFO is used again and the candidate thrown away, so consecutive paragraphs of
        // one list share a number.
        d = foundNumber;
        Export_Lfo_destroy(candidate);
      } else if (err == 0) {
        Export_LfoLvl *override = nullptr;
        err = Export_LfoLvl_create(&override);
        if (err == 0) {
          if (need == 1) {
            Export_LfoLvl_setIStartAt(override, level, Export_Lvl_getIStartAt(copy));
          } else {
            Export_LfoLvl_setLvl(override, level, copy);
            // The override now owns the level. In the start-at case above it took just a number,
            // and the copy is still freed at the end.
            copy = nullptr;
          }
          Export_Lfo_addLfoLvl(candidate, level, override);
          err = Export_List_addLfo(lists, candidate);
        }
        if (err != 0)
          Export_Lfo_destroy(candidate);
        else
          d = Export_List_getNoOfLfo(lists);
      } else {
        Export_Lfo_destroy(candidate);
      }
    }
  }
  Export_Lvl_destroy(copy);
  if (err != 0) return err;
  // The level before the override, as readers that apply the override at once with the level they hold
  // need it.
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  // Both lists of bytes are allocated for the caller and freed here, after they were added or
  // after a failure.
  err = Export_List_getSprmPIlvl(lists, level, &bytes, &n);
  if (err == 0) err = Export_Grpprl_addPrl(pass->paragraph, bytes, n);
  Pal_Mem_free(bytes);
  bytes = nullptr;
  if (err == 0) err = Export_List_getSprmPIlfo(lists, static_cast<uint16_t>(d), &bytes, &n);
  if (err == 0) err = Export_Grpprl_addPrl(pass->paragraph, bytes, n);
  Pal_Mem_free(bytes);
  return err;
}

// Sets the character properties of the number itself from the list style in the paragraph's inline
// rule. The level passed in is the caller's copy and is changed in place, before it is compared
// with the exported one.
long EdrParser_Fkp_parseListChpx(EdrParser_PropertyPass *pass, Edr *doc, Edr_Object *paragraph, Export_Lvl *level) {
  if (pass->stylesheet == nullptr || level == nullptr) return 0;
  char16_t *units = nullptr;
  uint16_t count = 0;
  // Only the length of the number text is needed, so the text is freed at once.
  long err = Export_Lvl_getXst(level, &units, &count);
  Pal_Mem_free(units);
  if (err != 0) return err;
  constexpr uint8_t kFollowNothing = 2;
  // A level with no number text and nothing after it shows nothing that could take a look.
  if (count == 0 && Export_Lvl_getIxchFollow(level) == kFollowNothing) return 0;
  Edr_StyleRule *inline_ = nullptr;
  err = Edr_Obj_getGroupInlineStyleRule(doc, paragraph, &inline_);
  if (err != 0 || inline_ == nullptr) return err;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(inline_, Edr_Style_PropertyType_ListStyleType);
  Edr_StyleRule *listStyle = nullptr;
  // The list style is used only when the property holds a rule; for another kind of value
  // listStyle stays null, and the steps below are passed over.
  if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Rule) err = Edr_Style_getPropertyRule(p, &listStyle);
  Export_Grpprl *chpx = nullptr;
  if (err == 0 && listStyle != nullptr) err = Export_Grpprl_create(&chpx);
  if (err == 0 && chpx != nullptr) err = Export_Stylesheet_parseSprmChp(pass->stylesheet, listStyle, chpx);
  if (err == 0 && chpx != nullptr) err = Export_Lvl_setGrpprlChpx(level, chpx->bytes, chpx->length);
  Export_Grpprl_destroy(chpx);
  Edr_StyleRule_destroy(listStyle);
  Edr_StyleRule_destroy(inline_);
  return err;
}

// Counts the paragraph mark and collects the paragraph's properties. They are not written here but
// when the next paragraph, row, section or text box boundary closes the paragraph.
long EdrParser_Paragraph_parseStyle(EdrParser_PropertyPass *pass, Edr *doc, Edr_Object *paragraph) {
  // After a page break the paragraph goes on into the next one: the break's character was already
  // counted, so there is no mark here, and the properties come from the paragraph that ends it.
  if (pass->carry != 0) return 0;
  advance(pass, 1);
  const uint32_t paragraphAtom = firstStyle(doc, paragraph);
  int32_t istd = 0;
  long err = pass->stylesheet != nullptr ? paragraphStyle(pass, paragraph, paragraphAtom, 0, &istd) : 0;
  if (err == 0) {
    // The style index must be the first two bytes of the list, low byte first, ahead of any sprm:
    // 300 is written as 2C 01.
    const uint8_t word[2] = {static_cast<uint8_t>(istd), static_cast<uint8_t>(istd >> 8)};
    err = Export_Grpprl_addPrl(pass->paragraph, word, 2);
  }
  if (err == 0 && pass->stylesheet != nullptr)
    err = Export_Stylesheet_diffPap(pass->stylesheet, istd, static_cast<int32_t>(paragraphAtom), pass->paragraph);
  if (err == 0 && pass->tableDepth > 0) {
    err = addSprm8(pass->paragraph, 0x2416, 1);
    if (err == 0) err = addSprm32(pass->paragraph, 0x6649, static_cast<uint32_t>(pass->tableDepth));
    Edr_Object *next = nullptr;
    // In a nested table, a paragraph with no sibling after it gets a further sprm. A failed lookup
    // counts as having none.
    if (err == 0 && pass->tableDepth >= 2 && (Edr_Obj_getNextSibling(doc, paragraph, &next) != 0 || next == nullptr))
      err = addSprm8(pass->paragraph, 0x244B, 1);
    if (next != nullptr) Edr_Obj_releaseHandle(doc, next);
  }
  if (err == 0) err = EdrParser_Fkp_parseList(pass, doc, paragraph);
  Edr_Object *previous = nullptr;
  if (err == 0 && siblingIs(doc, paragraph, false, isParagraph, &previous)) {
    // A previous paragraph with a page break returned early and left its list out, so its
    // numbering is added to this one, which it was joined with.
    if (EdrParser_Paragraph_containsPageBreak(doc, previous) != 0) err = EdrParser_Fkp_parseList(pass, doc, previous);
    Edr_Obj_releaseHandle(doc, previous);
  }
  const Export_ParagraphPrivData *data = paragraphData(doc, paragraph);
  if (err == 0 && data != nullptr) {
    if (data->outlineLevelGiven != 0) err = addSprm8(pass->paragraph, 0x2640, data->outlineLevel);
    // A frame position is written only when neither code is 3 and at least one of the four values
    // is set; all zeros would say nothing.
    if (err == 0 && data->pcHorz != 3 && data->pcVert != 3 &&
        (data->pcHorz != 0 || data->pcVert != 0 || data->dxaAbs != 0 || data->dyaAbs != 0)) {
      err = addSprm16(pass->paragraph, 0x8418, static_cast<uint16_t>(data->dxaAbs));
      if (err == 0) err = addSprm16(pass->paragraph, 0x8419, static_cast<uint16_t>(data->dyaAbs));
      // Both codes share a byte, the horizontal one in the top two bits and the vertical one in
      // the two below: 2 and 1 give 128 + 16 = 144.
      if (err == 0) err = addSprm8(pass->paragraph, 0x261B, static_cast<uint8_t>(data->pcHorz * 64 + data->pcVert * 16));
    }
  }
  return err;
}

// Runs before a group's children. It closes what was pending and writes what precedes the content;
// the post-order callback counts the text and writes what follows it.
long EdrParser_writeFkpPreCb(Edr *doc, Edr_Object *object, int *, int *skip, void *data) {
  auto *pass = static_cast<EdrParser_PropertyPass *>(data);
  if (!Edr_Obj_isGroup(doc, object)) return 0;
  const uint32_t type = groupType(doc, object);
  long err = 0;
  if (isSectionGroup(type)) pass->sectionStart = pass->cpCount;
  if (isPictureGroup(type)) {
    // Only the outermost picture group starts a run; groups nested in it just raise the depth.
    if (pass->pictureDepth++ == 0) err = EdrParser_Fkp_setNextRunText(pass);
    if (err == 0 && type == m::kInlinePictureAdaptor) {
      advance(pass, 1);
      err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
      if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
      // Begin mark, instruction and separator make 1 + 23 + 1 = 25 characters; pictureEnd adds the
      // picture and the end mark for 27 in all.
      advance(pass, kShapeInstruction);
      if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
      advance(pass, 1);
      if (err == 0) err = addRun(pass, FIELD_GRPPRL, sizeof FIELD_GRPPRL);
      if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
    }
    return err;
  }
  switch (type) {
    case m::kAnchorGroup:
      return bookmark(pass, object, true);
    case m::kPageBreak:
    case m::kTextGroup:
      if (pass->insideTextBox == 0 && EdrParser_TextGroup_isField(doc, object)) return openFields(pass, object);
      return EdrParser_Fkp_setNextRunText(pass);
    case m::kParagraph:
      // After a page break the paragraph isn't closed: the text up to the break and this paragraph
      // become one entry, which takes this paragraph's properties.
      if (pass->carry != 0)
        pass->carry = 0;
      else
        err = EdrParser_Fkp_setNextParaText(pass);
      return err == 0 ? EdrParser_Fkp_setNextRunText(pass) : err;
    case m::kTable:
      return pushTable(pass);
    case m::kTableRow:
      // Cells are collected row by row, so those of the row before must go first.
      if (pass->tableDepth > 0) clearCells(&pass->tableLevels[pass->tableDepth - 1]);
      return 0;
    case m::kTextBox:
      // Text boxes are walked only in these two stories. Elsewhere their content is skipped, so it
      // adds nothing to the positions of the surrounding text.
      if (pass->story == 3 || pass->story == 4)
        pass->insideTextBox = 1;
      else
        *skip = 1;
      return 0;
    default:
      return 0;
  }
}

long EdrParser_writeFkpPostCb(Edr *doc, Edr_Object *object, int *, void *data) {
  auto *pass = static_cast<EdrParser_PropertyPass *>(data);
  if (!Edr_Obj_isGroup(doc, object)) {
    // Text inside a picture group isn't part of the story's characters and must not be counted.
    if (pass->pictureDepth != 0 || !Edr_Obj_isText(doc, object)) return 0;
    char16_t *text = nullptr;
    long err = Edr_Obj_getText(doc, object, &text);
    // Counted by the written length and not by the length of the string, because the positions
    // have to follow the characters that reach the file.
    if (err == 0) advance(pass, static_cast<uint32_t>(EdrParser_writtenLength(text)));
    Pal_Mem_free(text);
    return err;
  }
  const uint32_t type = groupType(doc, object);
  if (isPictureGroup(type)) {
    // Lowered before pictureEnd and whatever its result, so that text after the group is counted
    // again.
    pass->pictureDepth--;
    return pictureEnd(pass, object, type);
  }
  long err = 0;
  switch (type) {
    case m::kAnchorGroup:
      return bookmark(pass, object, false);
    case m::kColumnBreak:
      advance(pass, 1);
      return 0;
    case m::kColumnSection:
    case m::kMasterSection:
    case m::kSection:
      return sectionEnd(pass, object);
    case m::kPageBreak:
      // The style is added while the run is pending, so the break's character counted below shares
      // it.
      if ((err = runStyle(pass, object)) != 0) return err;
      // The break's own character comes before the fields it closes, as the text has them.
      advance(pass, 1);
      pass->carry = 1;
      return closeFields(pass, object);
    case m::kTextGroup:
      if ((err = runStyle(pass, object)) != 0) return err;
      return closeFields(pass, object);
    case m::kParagraph:
      return EdrParser_Paragraph_parseStyle(pass, doc, object);
    case m::kTable:
      // Frees the cells of the level being left and makes the enclosing table the current one
      // again.
      if (pass->tableDepth > 0) clearCells(&pass->tableLevels[--pass->tableDepth]);
      return 0;
    case m::kTableCell:
      return addCell(pass, object);
    case m::kTableRow:
      // The row's end is one character in a paragraph of its own. The last cell's run and
      // paragraph are closed first, so that the table definition doesn't land on them.
      err = EdrParser_Fkp_setNextRunText(pass);
      if (err == 0) err = EdrParser_Fkp_setNextParaText(pass);
      advance(pass, 1);
      if (err == 0) {
        const EdrParser_PropertyPass::TableLevel *level =
            pass->tableDepth > 0 ? &pass->tableLevels[pass->tableDepth - 1] : nullptr;
        uint8_t *bytes = nullptr;
        uint32_t n = 0;
        err = MSWord_builtSprmTDefTable(pass->context, doc, firstStyle(doc, object), level != nullptr ? level->cells : nullptr,
                                        level != nullptr ? level->cellCount : 0, pass->tableDepth, &bytes, &n);
        if (err == 0) err = Export_Grpprl_addPrl(pass->paragraph, bytes, n);
        Pal_Mem_free(bytes);
      }
      return err;
    case m::kTextBox:
      if (pass->story != 3 && pass->story != 4) return 0;
      // The paragraph is closed before the box's final character and again after it, giving that
      // character a paragraph of its own. The run is closed only afterwards, so the character
      // joins the run that was pending.
      err = EdrParser_Fkp_setNextParaText(pass);
      advance(pass, 1);
      if (err == 0) err = EdrParser_Fkp_setNextRunText(pass);
      if (err == 0) err = EdrParser_Fkp_setNextParaText(pass);
      pass->insideTextBox = 0;
      return err;
    default:
      return 0;
  }
}

// Has to be called before the run step. It overwrites the whole pass, so bookmarks and odd styles
// must be set after it, and a pass used before must be finalised first or its memory is lost.
long EdrParser_PropertyPass_begin(EdrParser_PropertyPass *pass, MSWord_ExportContext *ec, MSWord_ExportTables *tables,
                                  int32_t story, uint32_t fc) {
  *pass = EdrParser_PropertyPass{};
  pass->document = ec->document;
  pass->tables = tables;
  pass->context = ec;
  pass->passKind = 2;
  pass->story = story;
  // Run, paragraph and current position start level, so the first boundary finds nothing pending
  // and writes no entry.
  pass->runStart = pass->fc = pass->paragraphStart = fc;
  pass->lists = tables != nullptr ? tables->lists : nullptr;
  pass->stylesheet = tables != nullptr ? tables->stylesheet : nullptr;
  long err = Export_Grpprl_create(&pass->run);
  if (err == 0) err = Export_Grpprl_create(&pass->paragraph);
  return err;
}

long EdrParser_PropertyPass_run(EdrParser_PropertyPass *pass, Edr_Object *start) {
  return Edr_traverseHandle(pass->document, EdrParser_writeFkpPreCb, EdrParser_writeFkpPostCb, pass, 0, start);
}

// Frees what the pass owns and then reports whether a field was left open. The memory is gone in
// either case, so the result is for the caller to judge the save by.
long EdrParser_PropertyPass_finalise(EdrParser_PropertyPass *pass) {
  // Goes up to the capacity rather than the depth, since a walk that stopped early may have left
  // cells at several levels.
  for (int32_t i = 0; i < pass->tableLevelCapacity; i++) clearCells(&pass->tableLevels[i]);
  Pal_Mem_free(pass->tableLevels);
  pass->tableLevels = nullptr;
  pass->tableLevelCapacity = 0;
  Pal_Mem_free(pass->emptyBookmarks);
  pass->emptyBookmarks = nullptr;
  pass->emptyCount = pass->emptyCapacity = 0;
  Export_Grpprl_destroy(pass->run);
  Export_Grpprl_destroy(pass->paragraph);
  pass->run = pass->paragraph = nullptr;
  return pass->openLevels != 0 ? kExportErrOpenFields : 0;
}
