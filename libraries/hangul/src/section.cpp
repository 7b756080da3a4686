// The HWP body text: each section stream a section group of paragraphs, the paragraph lists that lie in
// memory walked by a small state machine, and one paragraph built with its style, page break, heading
// prefix and text.
#include "hangul/section.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul_internal.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kRootStorage = 0;
// Looked up directly under the root storage; the numbered section streams are then opened inside
// the entry this finds.
constexpr const char16_t *kBodyStorage = u"BodyText";
// The text-output kind of a paragraph end.
constexpr int32_t kTextOutputParagraphEnd = 2;
// Serves both as the character reported in text output and as the only text of an empty
// paragraph's group.
constexpr char16_t kParagraphEnd = 0x000D;

// The first character shape of the paragraph, from its runs record.
long firstCharShape(const Hangul_SectionContent *c, uint32_t *shape) {
  // Offset 0 stands for "no runs record", because the paragraph header itself sits at 0. The body
  // must hold at least 8 bytes, since the shape index is the second 32-bit value, at bytes 4 to 7.
  Hangul_BlockInfo runs;
  if (c->charShapes == 0 || hangulContentRecord(c, c->charShapes, &runs) != 0 || runs.size < 8)
    return Hangul_Err_Malformed;
  *shape = hangulLe32(runs.body + 4);
  return 0;
}

long reportParagraphEnd(Edr *document) {
  return Edr_Primitive_textExportN(document, kTextOutputParagraphEnd, &kParagraphEnd, 1);
}

// The states of the paragraph-list reader.
enum ListState { kExpectParagraph = 1, kAfterHeader, kAfterText, kAfterRuns, kControls };

// Reads the paragraphs of one section stream into the current section group, following the section groups
// that its paragraphs start.
long readStream(Hangul_DocInfo *info, Hangul_Veneer *reader, Hangul_SectionContent *content, const char16_t *name,
                int32_t body) {
  Edr *document = info->document;
  // Tells whether the group just before the current one stayed in the document, which decides if
  // an empty last group can be merged backwards.
  bool keptPrevious = false;
  long err = 0;
  // A negative header marks the end of the stream, so the loop stops there without an error.
  while (err == 0 && content->header >= 0) {
    // The current group is both parent and marker here: if handling the paragraph gives it a next
    // sibling, that sibling is the new section to continue in.
    if ((err = info->parseParagraph(info->section, 0, info, content)) != 0) break;
    Edr_Object *next = nullptr;
    if ((err = Edr_Obj_getNextSibling(document, info->section, &next)) != 0) break;
    if (next != nullptr) {
      keptPrevious = Hangul_Edr_sectionIsEmpty(document, info->section) == 0;
      // Destroying takes the handle.
      if (keptPrevious) {
        // A group with content stays in the document and only the handle is given up, while an
        // empty one is removed altogether.
        Edr_Obj_releaseHandle(document, info->section);
      } else if ((err = Edr_Obj_destroy(document, info->section)) != 0) {
        // The sibling has not been stored in info yet, so the caller's cleanup would not reach its
        // handle.
        Edr_Obj_releaseHandle(document, next);
        break;
      }
      info->section = next;
    }
    err = Hangul_Veneer_SectionStream_getNextContent(reader, content, name, body);
  }
  // A section started at the very end of the stream would leave an empty trailing group, so it is
  // folded into the one before. With no kept predecessor the empty group stays, as the stream's
  // only one.
  if (err == 0 && keptPrevious && Hangul_Edr_sectionIsEmpty(document, info->section) != 0) {
    Edr_Object *previous = Hangul_Edr_mergeSectionWithPrevious(document, info->section);
    if (previous != nullptr) info->section = previous;
  }
  return err;
}

}  // namespace

// Offsets count from the start of c->data. The reader is given only the bytes left after the
// offset, so a record cannot reach past the content, and any failure it reports becomes Malformed.
long hangulContentRecord(const Hangul_SectionContent *c, uint32_t offset, Hangul_BlockInfo *info) {
  if (c == nullptr || c->data == nullptr || offset >= c->length) return Hangul_Err_Malformed;
  return Hangul_Veneer_getBlockInfoIn(info, c->data + offset, c->length - offset) != 0 ? Hangul_Err_Malformed : 0;
}

// Creates one section group under the root for each numbered stream and lets readStream fill it.
// The document handles kept in info are dropped at the end whether or not the import succeeded, so
// info->section and info->lastHeaderGroup are null afterwards, except after the early returns.
long Hangul_Parser_Std_parseContent(Hangul_Import *state) {
  if (state == nullptr || state->docInfo == nullptr || state->builder == nullptr || state->builder->root == nullptr)
    return Hangul_Err_BadArgument;
  Hangul_DocInfo *info = state->docInfo;
  if (info->parseParagraph == nullptr || info->parseText == nullptr) return Hangul_Err_BadArgument;
  int32_t body = 0;
  long err = Ole_entry_find(state->file, kRootStorage, &body, kBodyStorage);
  if (err != 0) return err;
  Edr *document = info->document;
  Edr_Object *root = state->builder->root->root;
  char16_t *name = nullptr;
  Hangul_Veneer *reader = nullptr;
  Hangul_SectionContent content{};
  // Zero is a valid header offset, so "no paragraph" has to be set explicitly to -1.
  content.header = -1;
  for (uint32_t n = 0; err == 0; n++) {
    if ((err = Hangul_Util_getStreamName(state->ctx, n, &name)) != 0) break;
    err = Hangul_Veneer_SectionStream_getFirstContent(&reader, &content, state->file, name, body, state->compressed);
    if (err == Ole_Err_NoChild) {
      // Only the first section must be there; the body ends at the first one missing after it.
      if (n != 0) err = 0;
      break;
    }
    // A stream that exists but yields no paragraph is an error, unlike a stream that is absent.
    if (err == 0 && content.header < 0) err = Hangul_Err_Malformed;
    if (err != 0) break;
    // The previous stream's group stays in the document; only its handle goes, before createGroup
    // writes a new one into the same field.
    if (info->section != nullptr) Edr_Obj_releaseHandle(document, info->section);
    info->section = nullptr;
    if ((err = Hangul_Edr_createGroup(document, root, &info->section, Hangul_Group_Section, 0)) != 0) break;
    err = readStream(info, reader, &content, name, body);
  }
  // Every way out of the loop comes through here, and the same name, content and reader serve all
  // the streams, so each is released just once.
  Pal_Mem_free(name);
  if (info->section != nullptr) Edr_Obj_releaseHandle(document, info->section);
  info->section = nullptr;
  if (info->lastHeaderGroup != nullptr) Edr_Obj_releaseHandle(document, info->lastHeaderGroup);
  info->lastHeaderGroup = nullptr;
  Hangul_Veneer_resetSection0Content(&content);
  Hangul_Veneer_close(&reader);
  return err;
}

// Reads records from first up to end, or up to the first record outside the list, and hands each
// paragraph to info->parseParagraph once the next header or the end shows where it stops. A null
// parent is accepted only in text output mode. If position is given, it follows the reading place,
// but an empty range leaves it untouched.
long Hangul_ParagraphList_parse(Edr_Object *parent, uint32_t level, const uint8_t *first, const uint8_t *end,
                                const uint8_t **position, Hangul_DocInfo *info) {
  if (first == nullptr || end == nullptr || info == nullptr || info->document == nullptr) return Hangul_Err_BadArgument;
  if (parent == nullptr && Edr_isTextOutputEnabled(info->document) == 0) return Hangul_Err_BadArgument;
  if (first >= end) return 0;
  Hangul_SectionContent d{};
  d.header = -1;
  const uint8_t *header = nullptr;  // the pending paragraph's header record
  bool pending = false, readAny = false;
  ListState state = kExpectParagraph;
  const uint8_t *at = first;
  long err = 0;
  // The paragraph's data runs from its header to stop, so records nested under its controls are
  // included even though the state machine skips them. Resetting afterwards keeps one paragraph's
  // offsets and controls out of the next.
  auto deliver = [&](const uint8_t *stop) {
    if (header != nullptr) {
      d.data = header;
      d.length = static_cast<uint32_t>(stop - header);
    }
    long result = info->parseParagraph(parent, level, info, &d);
    Hangul_Veneer_resetSection0Content(&d);
    header = nullptr;
    pending = false;
    return result;
  };
  const uint32_t children = level + 1;
  while (err == 0 && at < end) {
    Hangul_BlockInfo b;
    if (Hangul_Veneer_getBlockInfoIn(&b, at, static_cast<uint32_t>(end - at)) != 0) {
      err = Hangul_Err_Malformed;
      break;
    }
    // A lower level belongs to an enclosing record, and a list header or shape component at this
    // level begins a sibling. The record is left unread: with level 2, a list header at level 2
    // ends the list and position still points at it.
    if (b.level < level || (b.level == level && (b.tag == Hangul_Tag_ListHeader || b.tag == Hangul_Tag_ShapeComponent)))
      break;
    readAny = true;
    const uint8_t *next = b.body + b.size;
    // Measured from the pending header, because deliver makes that header the start of the data.
    uint32_t offset = static_cast<uint32_t>(at - (header != nullptr ? header : first));
    bool here = b.level == children;
    // Some cases change state without moving on, so the same record is looked at again. With two
    // controls, the first is appended, its deeper records send the state back to kExpectParagraph
    // and are skipped, and the second control header returns it to kControls.
    switch (state) {
      case kExpectParagraph:
        if (b.tag == Hangul_Tag_ParaHeader && b.level == level) {
          // The earlier paragraph must go out before header is overwritten, since deliver uses the
          // old header and then clears it together with pending.
          if (pending && (err = deliver(at)) != 0) break;
          header = at;
          d.header = 0;
          pending = true;
          state = kAfterHeader;
          at = next;
        } else if (b.tag == Hangul_Tag_CtrlHeader && here) {
          state = kControls;
        } else {
          at = next;
        }
        break;
      case kAfterHeader:
        // The text record is optional, but a character shape record must follow either the header
        // or the text; anything else is malformed.
        if (here && b.tag == Hangul_Tag_ParaText) {
          d.text = offset;
          state = kAfterText;
        } else if (here && b.tag == Hangul_Tag_ParaCharShape) {
          d.charShapes = offset;
          state = kAfterRuns;
        } else {
          err = Hangul_Err_Malformed;
        }
        at = next;
        break;
      case kAfterText:
        if (here && b.tag == Hangul_Tag_ParaCharShape) {
          d.charShapes = offset;
          state = kAfterRuns;
          at = next;
        } else {
          err = Hangul_Err_Malformed;
        }
        break;
      case kAfterRuns:
        // The state stays the same after line segments, so a range tag record may still follow
        // them.
        if (here && b.tag == Hangul_Tag_ParaLineSeg) {
          d.lineSegments = offset;
          at = next;
        } else if (here && b.tag == Hangul_Tag_ParaRangeTag) {
          d.rangeTags = offset;
          state = kControls;
          at = next;
        } else {
          state = kControls;
        }
        break;
      case kControls:
        if (here && b.tag == Hangul_Tag_CtrlHeader) {
          err = hangulAppendControl(&d, offset);
          pending = true;
          at = next;
        } else {
          state = kExpectParagraph;
        }
        break;
    }
    if (position != nullptr) *position = at;
  }
  // The last paragraph has no later header to trigger its delivery.
  if (err == 0 && readAny) err = deliver(at);
  Hangul_Veneer_resetSection0Content(&d);
  return err;
}

// Expects content whose data begins with the paragraph header, as both readers supply it. The new
// paragraph's handle is held until the end and released there on success and failure alike.
long Hangul_Paragraph_Std_parse(Edr_Object *parent, Hangul_SectionContent *c, uint32_t level, Hangul_DocInfo *info) {
  if (c == nullptr || c->data == nullptr || c->length == 0 || info == nullptr) return Hangul_Err_BadArgument;
  if (c->header != 0) return Hangul_Err_Malformed;
  Hangul_BlockInfo h;
  long err = hangulContentRecord(c, 0, &h);
  if (err == 0 && h.size < Hangul_ParaHeader_MinSize) err = Hangul_Err_Malformed;
  if (err != 0) return err;
  // Little-endian 16-bit index: bytes 05 01 give 0x0105, or 261. It is checked against the table
  // size before it indexes paraShapes below.
  uint32_t shape =
      static_cast<uint32_t>(h.body[Hangul_ParaHeader_ShapeOffset] | h.body[Hangul_ParaHeader_ShapeOffset + 1] << 8);
  uint8_t breaks = h.body[Hangul_ParaHeader_BreakOffset];
  Hangul_DocInfoTables &t = info->tables;
  if (shape >= t.paraShapeCount) return Hangul_Err_Malformed;
  Edr *document = info->document;
  Edr_Object *paragraph = nullptr;
  err = Hangul_Edr_Paragraph_Std_create(document, parent, info->sheet, t.borderFills, t.borderFillCount, info, shape,
                                        &paragraph);
  if (err != 0) return err;
  // Only a paragraph of the body itself starts a page; one in a cell or a box does not.
  if (level == 0 && (breaks & Hangul_ParaHeader_PageBreak) != 0)
    err = Edr_Obj_setGroupStyle(document, paragraph, Hangul_Style_PageBreak);
  if (err == 0) {
    // Kept in info rather than in a local, so code called with info can see the current
    // paragraph's heading kind.
    info->headingKind =
        (t.paraShapes[shape].attributes >> Hangul_ParaShape_HeadingShift) & Hangul_ParaShape_HeadingMask;
    // Outline and numbered headings need their tab stops built for this paragraph shape before the
    // array is attached; bullets go straight to attaching.
    if (info->headingKind == Hangul_Heading_Outline || info->headingKind == Hangul_Heading_Numbering) {
      err = Hangul_Edr_Paragraph_Build_tabStopArray(info, shape);
      if (err == 0) err = Hangul_Paragraph_Std_addTabStopArray(paragraph, shape, level, info, c);
    } else if (info->headingKind == Hangul_Heading_Bullet) {
      err = Hangul_Paragraph_Std_addTabStopArray(paragraph, shape, level, info, c);
    }
  }
  bool textMode = Edr_isTextOutputEnabled(document) != 0;
  // Text lies one level below its paragraph, hence level + 1. In text output the paragraph end is
  // reported only after the text has gone out.
  if (err == 0 && c->text != 0) {
    err = info->parseText(paragraph, level + 1, info, c);
    if (err == 0 && textMode) err = reportParagraphEnd(document);
  } else if (err == 0) {
    // A paragraph without text still has to appear: as a bare paragraph end in text output,
    // otherwise as a group holding that one character.
    err =
        textMode ? reportParagraphEnd(document) : Hangul_Paragraph_Std_createEmptyTextGroup(paragraph, c, level, info);
  }
  Edr_Obj_releaseHandle(document, paragraph);
  return err;
}

long Hangul_Paragraph_Std_addTabStopArray(Edr_Object *paragraph, uint32_t shape, uint32_t, Hangul_DocInfo *info,
                                          const Hangul_SectionContent *c) {
  if (info == nullptr || c == nullptr) return Hangul_Err_BadArgument;
  uint32_t charShape = 0;
  // A heading paragraph without a usable runs record fails here as malformed, because the tab
  // stops depend on its first character shape.
  if (long err = firstCharShape(c, &charShape); err != 0) return err;
  Hangul_DocInfoTables &t = info->tables;
  return Hangul_Edr_Paragraph_Std_addTabStopArray(info->document, t.charShapes, t.charShapeCount, charShape, paragraph,
                                                  info, shape);
}

long Hangul_Paragraph_Std_createEmptyTextGroup(Edr_Object *paragraph, const Hangul_SectionContent *c, uint32_t,
                                               Hangul_DocInfo *info) {
  if (info == nullptr || c == nullptr) return Hangul_Err_BadArgument;
  Edr *document = info->document;
  uint32_t charShape = 0;
  long err = firstCharShape(c, &charShape);
  // The index comes from the file and is used on the table directly below, so it must be checked
  // first.
  if (err == 0 && charShape >= info->tables.charShapeCount) err = Hangul_Err_Malformed;
  if (err != 0) return err;
  Edr_Object *group = nullptr;
  if ((err = Hangul_Edr_createGroup(document, paragraph, &group, 0, 0)) != 0) return err;
  err = Edr_Obj_setGroupStyle(document, group, info->tables.charShapes[charShape].styleName);
  if (err == 0) err = Edr_Obj_setGroupType(document, group, Hangul_Group_TextGroup);
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, nullptr, &kParagraphEnd, 1);
  Edr_Obj_releaseHandle(document, group);
  return err;
}
