// Legacy VML pictures in the document body, the saved XML trees of pictures, drawings and sections, content
// controls and the page background.
#include "wordml/pictures.h"

#include "wordml/body.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/settings.h"
#include "wordml/stsh.h"
#include "wordml/tables.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ml_util.h"
#include "pal/stack.h"
#include "xml/xmltree.h"

namespace {

using namespace wordml_ml;

// The hook table must exist before any handler runs, since the pointer is dereferenced unchecked.
// Single entries may be null, so the callers test each one before they call it.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// Gives null without a context or a block stack, so callers can test the result instead of both
// pointers.
Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr && ctx->blocks != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

// Accepts null, so the result of topBlock can be passed straight in.
bool isPictureBlock(const Block *b) { return b != nullptr && (b->kind == Block_Picture || b->kind == Block_Drawing); }

// The tree the VML handlers add their elements to: the top picture or drawing block's, when it has one.
XmlTree *pictureTree(DocumentMlContext *ctx) {
  // Only the top block counts. While a block of another kind lies above the picture, this returns
  // null and the elements that arrive are not added to the picture's tree.
  Block *top = topBlock(ctx);
  // A picture block on top already proves that ctx is not null, so only info still needs a test.
  if (!isPictureBlock(top) || ctx->info == nullptr) return nullptr;
  return Opaque_Edr_getXmlTree(ctx->info->document, top->object);
}

// Whether an ancestor of the frame is an element of the same tag: a w:sectPr inside a w:sectPrChange, which
// the capture of the outer one records.
bool nestedInSame(Drml_Parser *frame) {
  // The walk starts at the parent, so the frame never matches itself. For w:sectPr >
  // w:sectPrChange > w:sectPr the inner frame passes the change, meets the outer w:sectPr and
  // gives true; the outer one runs out of parents and gives false.
  const Ooxml_TagId tag = Drml_Parser_tagId(frame);
  for (Drml_Parser *p = Drml_Parser_parent(frame); p != nullptr; p = Drml_Parser_parent(p))
    if (Drml_Parser_tagId(p) == tag) return true;
  return false;
}

// Finds the section group's rule by walking the style sheet. Null covers a missing sheet, a failed
// walk and a sheet without such a rule alike.
Edr_StyleRule *sectionRule(WordmlInfo *info) {
  if (info == nullptr || info->stsh == nullptr || info->stsh->sheet == nullptr) return nullptr;
  Edr_StyleRule *rule = nullptr;
  // The callback writes its match through the address of rule, which stays null when nothing
  // matches.
  if (Edr_StyleSheet_traverse(info->document, Document_searchForSectionRule, &rule, info->stsh->sheet) != 0)
    return nullptr;
  return rule;
}

// The start of a VML element in the reader and in the picture's tree.
void forwardStart(Drml_Parser *frame, const char **attributes, bool withSection) {
  // An error already recorded on the parse ends the handler before it touches the reader or the
  // tree.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  WordmlInfo *info = ctx->info;
  WordmlGlobalUserData *global = globalOf(frame);
  const char *name = Drml_Parser_tagName(frame);
  long err = 0;
  if (ctx->vml != nullptr && hooks().vmlStartElement != nullptr) {
    // The reader gets its package, relationships, section rule and prefixes before the element
    // itself, because the element is read against them. This is repeated for each element, so
    // nothing depends on what an earlier one left set.
    if (hooks().vmlSet != nullptr)
      hooks().vmlSet(ctx->vml, info->package, info->rels, withSection ? sectionRule(info) : nullptr,
                     global != nullptr ? global->prefixes : nullptr);
    err = hooks().vmlStartElement(ctx->vml, Drml_Parser_tagId(frame), name, attributes);
  }
  if (err == 0 && name != nullptr)
    if (XmlTree *tree = pictureTree(ctx)) err = XmlTree_startElement(tree, nullptr, name, attributes);
  Drml_Parser_checkError(frame, err);
}

// The Toc record's tree of a w:sdtPr or w:sdtEndPr frame.
XmlTree *tocTree(Edr *doc, Edr_Object *object, bool end) {
  // Both trees come back from one call and the flag picks one. Null means that the call failed or
  // that the chosen tree was not recorded.
  XmlTree *start = nullptr, *finish = nullptr;
  if (Opaque_Edr_getTocXmlTree(doc, object, &start, &finish) != 0) return nullptr;
  return end ? finish : start;
}

// A content-control frame's checks: its parent is w:sdt and a content-control block is on top.
Block *contentControlOf(Drml_Parser *frame, DocumentMlContext *ctx) {
  // Both conditions are needed: the parent shows that the markup is in place, and the top block
  // gives the object whose record keeps the tree.
  if (!parentIs(frame, "sdt")) return nullptr;
  Block *top = topBlock(ctx);
  return top != nullptr && top->kind == Block_ContentControl ? top : nullptr;
}

}  // namespace

// ---- Saved XML ----------------------------------------------------------------------------------------------

long startOpaqueXmlTree(DocumentMlContext *ctx, XmlTree *tree, Drml_Parser *frame, const char **attributes,
                        int capture) {
  // Finds or makes a tree, ties it to the record that will keep it, and opens the frame's element
  // in it. The top block decides the keeper: a picture or drawing, then a content control,
  // otherwise the innermost section. After success the matching end handler has to close the
  // element.
  if (ctx == nullptr || ctx->info == nullptr || frame == nullptr) return Wordml_Err_Missing;
  // Inside an element already captured whole, this one is recorded with it.
  if (capture && Drml_Parser_getXmlTree(frame) != nullptr) return 0;
  Edr *doc = ctx->info->document;
  // Set only when this call creates the tree, so it marks what may be destroyed here. A tree
  // passed in by the caller is never freed.
  XmlTree *made = nullptr;
  if (tree == nullptr) {
    if (long err = XmlTree_create(&made)) return err;
    tree = made;
  }
  Block *top = topBlock(ctx);
  long err = 0;
  bool attached = false;
  if (isPictureBlock(top)) {
    // The tree is attached before its element is opened. Once the record has it, a later failure
    // must not destroy it, which is what attached remembers.
    err = Opaque_Edr_Pict(doc, top->object, tree);
    attached = err == 0;
  } else if (top != nullptr && top->kind == Block_ContentControl) {
    // A control keeps two trees, and the frame's tag chooses between them. For w:sdtPr the call
    // below gets the tree and null, for w:sdtEndPr null and the tree.
    const bool start = isW(frame, "sdtPr"), end = isW(frame, "sdtEndPr");
    if (start || end) {
      err = Opaque_Edr_Toc(doc, top->object, start ? tree : nullptr, end ? tree : nullptr);
      attached = err == 0;
    } else if (made != nullptr) {
      // Nothing keeps it.
      XmlTree_destroy(made);
      return 0;
    }
  } else if (Block *section = Document_innermostBlock(ctx, Block_Section)) {
    err = Opaque_Edr_Section(doc, section->object, nullptr, tree);
    attached = err == 0;
  } else if (made != nullptr) {
    // With no block to keep it, a new tree is dropped and the call still succeeds, so the parse
    // goes on without a saved copy.
    XmlTree_destroy(made);
    return 0;
  }
  // Setting the tree on the frame is what makes this a capture of the whole element: the check at
  // the top then finds it for elements inside and leaves them to it.
  if (err == 0 && capture) Drml_Parser_setXmlTree(frame, tree);
  // A tree made here is attached by this point, because the paths that could not attach it have
  // returned or set err. A failure below therefore leaves it with its record and only takes the
  // capture off the frame.
  if (err == 0) {
    const char *name = Drml_Parser_tagName(frame);
    // A missing tag name is written as an empty one, so that an element is open for the end
    // handler to close.
    err = XmlTree_startElement(tree, nullptr, name != nullptr ? name : "", attributes);
    if (err != 0 && capture) Drml_Parser_setXmlTree(frame, nullptr);
  }
  // A tree that was given, or that a record took over, stays where it is kept.
  if (err != 0 && made != nullptr && !attached) XmlTree_destroy(made);
  return err;
}

// Closes the element that startOpaqueXmlTree opened, finding the tree again through the block that
// keeps it. That block must still be on the stack when this runs.
long endOpaqueXmlTree(DocumentMlContext *ctx, Drml_Parser *frame) {
  if (ctx == nullptr || ctx->info == nullptr || frame == nullptr) return Wordml_Err_Missing;
  // The inner w:sectPr of a change ends with the outer one's capture.
  if (Drml_Parser_getXmlTree(frame) != nullptr && nestedInSame(frame)) return 0;
  Drml_Parser_setXmlTree(frame, nullptr);
  Edr *doc = ctx->info->document;
  Block *top = topBlock(ctx);
  // The holder is looked for in the order used at the start: picture or drawing first, then the
  // innermost section. The trees of content controls are closed by Document_sdtPrEnd instead.
  Edr_Object *holder = nullptr;
  if (isPictureBlock(top)) {
    holder = top->object;
  } else if (Block *section = Document_innermostBlock(ctx, Block_Section)) {
    holder = section->object;
  }
  XmlTree *tree = holder != nullptr ? Opaque_Edr_getXmlTree(doc, holder) : nullptr;
  // No tree is a normal outcome, since the start may have found no block to keep one.
  return tree != nullptr ? XmlTree_endElement(tree) : 0;
}

// ---- VML pictures -------------------------------------------------------------------------------------------

long Document_searchForSectionRule(Edr_StyleRule *rule, int *found, void *result) {
  // The result argument must point to an Edr_StyleRule pointer. A match is reported through found
  // and result, while the return value is 0 either way, so that a search without a match is not an
  // error.
  if (rule != nullptr && Edr_StyleRule_getSimpleSelector(rule) == Wordml_Group_section) {
    *static_cast<Edr_StyleRule **>(result) = rule;
    *found = 1;
  }
  return 0;
}

// Opens the picture in three steps that depend on their order: the block, then the saved tree,
// then the reader's object. The tree step looks at the top block, so it would attach to an
// enclosing section if the picture block were not there yet.
void Document_pict(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  long err = Document_createBlockAndObj(ctx, Block_Picture, Wordml_Group_picture);
  // Capture is 0 because the child elements are added one by one by the VML handlers, through
  // pictureTree, and not recorded from the frame.
  if (err == 0 && hooks().startOpaqueXmlTree != nullptr)
    err = hooks().startOpaqueXmlTree(ctx, nullptr, frame, attributes, 0);
  if (err == 0 && ctx->vml != nullptr && hooks().vmlStartObject != nullptr) err = hooks().vmlStartObject(ctx->vml);
  Drml_Parser_checkError(frame, err);
}

void Document_pictEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  Block *top = topBlock(ctx);
  // Drawings are not accepted here although isPictureBlock accepts them. On a mismatch the stack
  // is left as it is.
  if (top == nullptr || top->kind != Block_Picture) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  WordmlInfo *info = ctx->info;
  // The tree is closed and the shape emitted while the block is still on the stack, because both
  // steps reach the picture's object through it.
  long err = hooks().endOpaqueXmlTree != nullptr ? hooks().endOpaqueXmlTree(ctx, frame) : 0;
  if (err == 0 && ctx->vml != nullptr && hooks().vmlEmitShape != nullptr)
    err = hooks().vmlEmitShape(ctx->vml, top->object, info->package, info->rels);
  // The block goes whatever the drawing gave; its error comes first.
  long placed = blockEnd(ctx, Block_Picture);
  Drml_Parser_checkError(frame, err != 0 ? err : placed);
}

// The flag has forwardStart look up the section's style rule for the reader, which costs a walk of
// the style sheet for the element. Document_word passes no rule and avoids that walk.
void Document_vml(Drml_Parser *frame, const char **attributes) { forwardStart(frame, attributes, true); }

void Document_word(Drml_Parser *frame, const char **attributes) { forwardStart(frame, attributes, false); }

// The counterpart of forwardStart: first the reader, then the tree if the reader gave no error.
void Document_wordVmlEnd(Drml_Parser *frame, const char *) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  long err = 0;
  if (ctx->vml != nullptr && hooks().vmlEndElement != nullptr) err = hooks().vmlEndElement(ctx->vml);
  if (err == 0)
    if (XmlTree *tree = pictureTree(ctx)) err = XmlTree_endElement(tree);
  Drml_Parser_checkError(frame, err);
}

// These handlers share one ending. Neither the reader nor the tree is told which tag ends, so both
// rely on the ends arriving in the reverse order of the starts.
void Document_vmlshapetypeEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:shapetype"); }
void Document_vmlformulasEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:formulas"); }
void Document_vmlfEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:f"); }
void Document_vmlpathEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:path"); }
void Document_vmlstrokeEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:stroke"); }
void Document_vmlfillEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:fill"); }
void Document_vmlrectEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:rect"); }
void Document_vmltextboxEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:textbox"); }
void Document_vmlroundrectEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:roundrect"); }
void Document_vmlovalEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:oval"); }
void Document_vmlshapeEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:shape"); }
void Document_vmlimagedataEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:imagedata"); }
void Document_vmlimageEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:image"); }
void Document_vmlbackgroundEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:background"); }
void Document_vmlarcEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:arc"); }
void Document_vmlcurveEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:curve"); }
void Document_vmlgroupEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:group"); }
void Document_vmllineEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:line"); }
void Document_vmlpolylineEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "v:polyline"); }
void Document_vmlwrapEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "w10:wrap"); }
void Document_vmlanchorlockEnd(Drml_Parser *frame) { Document_wordVmlEnd(frame, "w10:anchorlock"); }

// ---- Content controls ---------------------------------------------------------------------------------------

void Document_sdt(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // The control's object is made now but placed in the document only at the end of w:sdt, when its
  // parent and its content are known.
  long err = Document_createBlockAndObj(ctx, Block_ContentControl, Wordml_Group_tableOfContents);
  if (err == 0 && Document_parentTagId(frame) == wTag(frame, "tc")) {
    // The cell's paragraphs go into the content control.
    Block *table = Document_innermostBlock(ctx, Block_Table);
    // The block has just been created, so the top of the stack is the control itself.
    // Document_sdtEnd points the table back to the cell.
    if (table != nullptr) err = Block_setObj(table, topBlock(ctx)->object);
  }
  Drml_Parser_checkError(frame, err);
}

// Outside a table blockEnd places the control like other blocks. Directly inside a cell, row or
// table the control is popped and its object is inserted by hand at that level.
void Document_sdtEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  const Ooxml_TagId parent = Document_parentTagId(frame);
  const bool inCell = parent == wTag(frame, "tc"), inRow = parent == wTag(frame, "tr"),
             inTable = parent == wTag(frame, "tbl");
  if (!inCell && !inRow && !inTable) {
    Drml_Parser_checkError(frame, blockEnd(ctx, Block_ContentControl));
    return;
  }
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_ContentControl) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // After the pop the block belongs to this function, and the paths below all lead to
  // Block_destroy. The table is looked up after the pop, when the control is no longer on the
  // stack.
  Block *block = Document_popBlock(ctx);
  Block *table = Document_innermostBlock(ctx, Block_Table);
  TableState *s = Block_tableState(table);
  Edr *doc = ctx->info->document;
  long err = 0;
  if (s == nullptr) {
    err = Wordml_Err_Misplaced;
  } else if (inCell) {
    // The table's target goes back to the cell even when the control is empty; otherwise the
    // paragraphs after the control would still go into it.
    err = Block_setObj(table, s->cell);
    // A control without children is not inserted, here or in the two cases below, so it leaves no
    // empty object in the table.
    if (err == 0 && s->cell != nullptr && Edr_Obj_countChildren(doc, block->object) > 0)
      err = Edr_insertObject(doc, s->cell, Edr_InsertPosition_LastChild, block->object, nullptr);
  } else if (inRow) {
    if (table->table.row != nullptr && Edr_Obj_countChildren(doc, block->object) > 0)
      err = Edr_insertObject(doc, table->table.row, Edr_InsertPosition_LastChild, block->object, nullptr);
  } else if (table->table.rowGroup != nullptr && Edr_Obj_countChildren(doc, block->object) > 0) {
    // Among the rows, where it stands: kept for the table's end it would follow the rows after it.
    err = Edr_insertObject(doc, table->table.rowGroup, Edr_InsertPosition_LastChild, block->object, nullptr);
  }
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

// Serves w:sdtPr and w:sdtEndPr alike; startOpaqueXmlTree tells them apart by the tag. It gets no
// tree, so it makes one, and capture 1 records everything inside the element.
void Document_sdtPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || contentControlOf(frame, ctx) == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (hooks().startOpaqueXmlTree != nullptr)
    Drml_Parser_checkError(frame, hooks().startOpaqueXmlTree(ctx, nullptr, frame, attributes, 1));
}

void Document_sdtPrEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *control = ctx != nullptr ? contentControlOf(frame, ctx) : nullptr;
  if (control == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Without the start hook no tree was opened, so there is nothing to close.
  if (hooks().startOpaqueXmlTree == nullptr) return;
  // The capture is taken off the frame first, then the element is closed in the tree that the
  // control's record keeps for this tag.
  Drml_Parser_setXmlTree(frame, nullptr);
  XmlTree *tree = tocTree(ctx->info->document, control->object, isW(frame, "sdtEndPr"));
  if (tree != nullptr) Drml_Parser_checkError(frame, XmlTree_endElement(tree));
}

// ---- The page background ------------------------------------------------------------------------------------

void Document_background(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr || !parentIs(frame, "document")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  WordmlInfo *info = ctx->info;
  auto *settings = static_cast<const Settings *>(info->settings);
  const char *value = Document_getAttribute("w:color", attributes);
  // None of these cases is an error: without settings, with background display turned off or
  // without a colour, the page simply keeps its background.
  if (settings == nullptr || Settings_getDisplayBackgroundShape(settings) == 0 || value == nullptr) return;
  int32_t isAuto = 0, rgb = 0;
  Schema_ParseSt_hexColor(value, &isAuto, &rgb);
  // An automatic colour names no fixed value, so no property is set.
  if (isAuto) return;
  Edr_Style_Color colour;
  // The colour moves up one byte and the low byte becomes a full alpha: 0xFF8040 gives 0xFF8040FF.
  // The mask drops bits above the 24 of the colour before the shift.
  Edr_Style_Color_setRgba(&colour, (uint32_t(rgb) & 0xFFFFFF) << 8 | 0xFF);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BackgroundColor, &colour);
  // The colour is added to the section group's rule, the same group that sectionRule searches for,
  // and not to an object in the body.
  Drml_Parser_checkError(
      frame, Wordml_Stsh_searchRuleWithCallback(info->document, info->stsh, Wordml_Group_section,
                                                Wordml_addPropertyToStyleRule, &p));
}

// Fills in just the two saved XML entries and leaves the others as they are. The handlers above
// call these functions through the table, so a replaced entry takes effect for them too.
void Wordml_Pictures_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->startOpaqueXmlTree = startOpaqueXmlTree;
  hooks->endOpaqueXmlTree = endOpaqueXmlTree;
}
