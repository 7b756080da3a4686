// Notes and annotations: section and document notes, same-page footnotes in the footnote area, separators,
// the per-state footnote reference list, the note line counters and annotation indicators; and the small
// utilities of focusability, symbol-font substitution and tracked paragraph insertions.
#include "layout/notes.h"

#include <atomic>
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "layout/block.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/style.h"
#include "layout/texthooks.h"
#include "layout/walk.h"
#include "layoutstore/displaylist.h"
#include "display/staticobject.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/ustr.h"

namespace {

using V = Edr_Style_PropertyValue;

// Null until a table is installed, which the readers below take as a document without notes. The
// acquire load pairs with the release store of Layout_installNoteSource, so a thread that sees the
// pointer also sees the table filled in before it.
std::atomic<const Layout_NoteSource *> installedSource{nullptr};

const Layout_NoteSource *source() { return installedSource.load(std::memory_order_acquire); }

// The model type of DOCX documents, and the tracked-change type atom of an insertion.
constexpr int32_t kDocTypeDocx = 330;
constexpr uint32_t kInsertedChangeAtom = 22;
constexpr char16_t kParagraphSeparator = 0x2029;
// Symbol-font characters move into the private-use area: the code's top four bits are set.
constexpr char16_t kSymbolPrivateBase = 0xF000;
// The range starts after the space, 32, so spaces and control characters keep their codes.
constexpr char16_t kFirstSymbolCode = 33;
constexpr char16_t kLastSymbolCode = 255;

// A missing context reads as 0, so callers compare the value without testing the context first.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// Anything but a group has no children here, which lets the reference walk treat texts and other
// leaves alike.
Edr_Object *firstChild(Edr_Object *group) {
  Edr_GroupData *g = isGroup(group) ? Edr_getGroupData(group) : nullptr;
  return g != nullptr ? g->firstChild : nullptr;
}

// Zero stands also for a missing source, callback or document. A count above zero therefore proves
// that a source is installed, which processSectionNotes relies on.
int32_t normalCount(Edr *doc, int endnote) {
  const Layout_NoteSource *src = source();
  return src != nullptr && src->normalCount != nullptr && doc != nullptr ? src->normalCount(doc, endnote) : 0;
}

// What block layout needs to lay out one note group.
struct NoteCall {
  Edr *document;
  Edr_Style_Context *style;
  // The caller's own handle, not a copy of it: when a note goes on to another state during layout,
  // the caller's pointer moves with it.
  Layout_State **state;
  int32_t left;
  int32_t right;
  Margin *margins;
  uint32_t flags;
};

// Notes are never laid out in columns: a note styled as a column block becomes a plain block.
long layoutNote(const NoteCall &call, Edr_Object *group) {
  // No group is not an error: a document without a separator, or an id without a note, just lays
  // out nothing.
  if (group == nullptr) return 0;
  Edr_Style_Context *ctx = nullptr;
  if (long err = Edr_Style_Context_create(call.document, &ctx, call.style, group); err != 0) return err;
  if (valueOf(ctx, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxMultiColumn) {
    long err = Edr_Style_Context_copyAndRelease(&ctx);
    Edr_Style_Property block;
    Edr_Style_clearProperty(&block);
    Edr_Style_setPropertyType(&block, Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    // The property is applied only if the copy was made, and either failure leaves through the
    // same release of the context.
    if (err == 0) err = Edr_Style_applyProperty(ctx, &block);
    if (err != 0) {
      Edr_Style_Context_destroy(ctx);
      return err;
    }
  }
  (*call.state)->blockFlags |= layout_block::kHasNotes;
  // Block layout is given the group as a run of one object. The item and its context last only for
  // this call, and the context is released whether or not the layout succeeds.
  ObjInfo item{};
  item.style = ctx;
  item.object = group;
  item.length = 1;
  long err = Layout_processBlockObject(call.state, &item, call.left, call.right, call.margins, call.flags);
  Edr_Style_Context_destroy(ctx);
  return err;
}

// The first record of a type.
struct FindType {
  int32_t type;
  // Stays null when no record has the type.
  Edr_Object *group;
};

// Asks the enumeration to stop at the first match, since a later record of the same type would
// replace the group already found.
long findType(int32_t, int32_t type, Edr_Object *group, int *stop, void *data) {
  auto *f = static_cast<FindType *>(data);
  if (type != f->type) return 0;
  f->group = group;
  *stop = 1;
  return 0;
}

Edr_Object *firstOfType(Edr *doc, int endnote, int32_t type) {
  const Layout_NoteSource *src = source();
  FindType f{type, nullptr};
  if (src != nullptr && src->enumerate != nullptr) src->enumerate(doc, endnote, findType, &f);
  return f.group;
}

long layoutFirstOfType(const NoteCall &call, int endnote, int32_t type) {
  return layoutNote(call, firstOfType(call.document, endnote, type));
}

// Separators are records of the same enumeration as the notes. They are passed over here, because
// the caller lays out the one it needs before the notes.
long layoutNormal(int32_t, int32_t type, Edr_Object *group, int *, void *data) {
  if (type != kLayout_NoteNormal) return 0;
  return layoutNote(*static_cast<const NoteCall *>(data), group);
}

// Calls fn for each note reference of the kind in the section, in document order; references inside a
// reference are not looked for. Walked without recursion.
template <typename Fn>
long forEachReference(Edr *doc, int endnote, Edr_Object *section, Fn fn) {
  const Layout_NoteSource *src = source();
  if (src == nullptr || src->isReference == nullptr) return 0;
  Edr_Object *o = firstChild(section);
  while (o != nullptr) {
    // The id starts as none, so a reference for which the source gives no id is not reported,
    // though its children are still passed over.
    int32_t id = kLayout_NoNoteId;
    bool reference = isGroup(o) && src->isReference(doc, endnote, o, &id);
    if (reference && id != kLayout_NoNoteId) {
      bool stop = false;
      // Both an error and a stop end the walk; after a stop the result is 0, so callers cannot
      // take it for a failure.
      if (long err = fn(id, &stop); err != 0 || stop) return err;
    }
    // The next object is the first child, else the next sibling, else the next sibling of the
    // nearest ancestor that has one. For a section of P1 holding reference 5 and P2 holding
    // reference 7, the walk goes P1, 5, up to P1, P2, 7, then up through P2 to the section.
    Edr_Object *down = reference ? nullptr : firstChild(o);
    if (down != nullptr) {
      o = down;
      continue;
    }
    while (o != nullptr && o != section && o->next == nullptr) o = o->parent;
    // Reaching the section itself ends the walk, before its next pointer could lead into the
    // section after it.
    if (o == nullptr || o == section) break;
    o = o->next;
  }
  return 0;
}

// Stops at the first reference found, so a section with many notes is not walked to its end.
bool sectionHasReference(Edr *doc, int endnote, Edr_Object *section) {
  bool found = false;
  forEachReference(doc, endnote, section, [&](int32_t, bool *stop) {
    found = true;
    *stop = true;
    return 0L;
  });
  return found;
}

// How far the section's content lies inside the page on each side: its margins, borders and padding. Notes
// are laid out outside the section's block, so they take these on themselves to line up with the text.
void sectionInsets(Layout_State *s, Edr_Style_Context *sectionStyle, int32_t *left, int32_t *right) {
  *left = 0;
  *right = 0;
  if (s == nullptr || sectionStyle == nullptr) return;
  // Initialising the current block for the section's style is what works out its margins, borders
  // and padding, but it overwrites the block the flow is in. The block is kept aside and put back
  // once the sums are taken, as c refers to the live one.
  Layout_CurrentBlock kept = s->current;
  Layout_State_CurrentBlock_init(s, sectionStyle, 0, 0);
  const Layout_CurrentBlock &c = s->current;
  *left = pal::saturate32(int64_t{c.margins.left} + c.borders.left + c.padding.left);
  *right = pal::saturate32(int64_t{c.margins.right} + c.borders.right + c.padding.right);
  s->current = kept;
}

// The notes of one kind at the end of the section or of the document.
long processSectionNotes(Edr *doc, int endnote, Edr_Object *section, int last, Edr_Style_Context *sectionStyle,
                         Layout_State **state, int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  // The count test does more than save work: past it the source is known to be installed, so the
  // code below reads its callbacks without testing the source itself.
  if (doc == nullptr || state == nullptr || *state == nullptr || normalCount(doc, endnote) == 0) return 0;
  uint16_t position = valueOf(sectionStyle, endnote ? Edr_Style_PropertyType_WenaxEndnotePosition
                                                    : Edr_Style_PropertyType_WenaxFootnotePosition);
  // Footnotes of a column section cannot go to the bottom of its pages: they go to its end.
  if (!endnote && valueOf(sectionStyle, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxMultiColumn)
    position = V::Edr_Style_PropertyValue_SectionEnd;
  int32_t insetLeft = 0, insetRight = 0;
  sectionInsets(*state, sectionStyle, &insetLeft, &insetRight);
  // The section's insets are added to those of the caller: a left of 100 and a section inset of
  // 720 give 820. The sums are made in 64 bits and clamped, so large document values cannot wrap.
  NoteCall call{doc, sectionStyle, state, pal::saturate32(int64_t{left} + insetLeft),
                pal::saturate32(int64_t{right} + insetRight), margins, flags};
  if (position == V::Edr_Style_PropertyValue_DocumentEnd) {
    // Notes kept for the end of the document wait for the last section. There they are all laid
    // out from the enumeration after one separator, whichever section refers to them.
    if (!last) return 0;
    if (long err = layoutFirstOfType(call, endnote, kLayout_NoteSeparator); err != 0) return err;
    const Layout_NoteSource *src = source();
    return src->enumerate != nullptr ? src->enumerate(doc, endnote, layoutNormal, &call) : 0;
  }
  // Other positions lay out nothing here; footnotes at the foot of the page go through
  // Layout_processSamePageFootnote instead. The reference test keeps a section without notes from
  // getting a lone separator.
  if (position != V::Edr_Style_PropertyValue_SectionEnd || !sectionHasReference(doc, endnote, section)) return 0;
  if (long err = layoutFirstOfType(call, endnote, kLayout_NoteSeparator); err != 0) return err;
  const Layout_NoteSource *src = source();
  // The notes follow the order of their references, not that of the source's records. Each
  // reference is handled by itself, so an id referred to twice in the section is laid out twice.
  return forEachReference(doc, endnote, section, [&](int32_t id, bool *) {
    return layoutNote(call, src->groupOf != nullptr ? src->groupOf(doc, endnote, id) : nullptr);
  });
}

// The insets of notes: a 128th of the root state's page width on each side outside paged layout.
int32_t noteInset(const Layout_State *s) {
  // Paged layout adds nothing. Elsewhere the width comes from the topmost state, so a nested state
  // gets the same inset as the page: a right edge of 12800 gives 100 on each side.
  if (s->flowMode == kLayout_FlowPaged) return 0;
  const Layout_State *root = s;
  while (root->parent != nullptr) root = root->parent;
  return root->pageBox.x1 / kLayout_NoteInsetDivisor;
}

// A note laid out in a footnote area, with the insets of the flow mode inside the section's own.
NoteCall areaCall(Edr *doc, Layout_State **area, Edr_Style_Context *style) {
  int32_t inset = noteInset(*area), left = 0, right = 0;
  sectionInsets(*area, style, &left, &right);
  // The call holds the address of the caller's area handle, so it may be used only while that
  // variable lives, and a note that goes on to another page moves it.
  return {doc, style, area, pal::saturate32(int64_t{inset} + left), pal::saturate32(int64_t{inset} + right), nullptr,
          kLayout_NoteEdgeMask};
}

// Looked up among the footnote records, as only footnotes have an area of their own. The handle
// may move to another state while the separator is laid out.
long layoutSeparator(Edr *doc, Layout_State **state, Edr_Style_Context *style, int32_t type) {
  if (state == nullptr || *state == nullptr) return 0;
  NoteCall call = areaCall(doc, state, style);
  return layoutFirstOfType(call, 0, type);
}

// Without a page description there is no section style, and sectionInsets then adds nothing to the
// notes' insets.
Edr_Style_Context *sectionStyleOf(const Layout_State *s) {
  return s->pageDesc != nullptr ? s->pageDesc->sectionStyle : nullptr;
}

// The state that takes the footnotes of a state's references: the first one up the chain with a footnote
// area; none when the chain ends, or meets a footnote area, first.
Layout_State *footnoteReceiver(Layout_State *s, bool *inArea) {
  *inArea = false;
  for (Layout_State *r = s; r != nullptr; r = r->parent) {
    // The page body and its footnote area point at each other through twin, so a twin alone does
    // not tell which one was met; the flag does. A nested state without a twin passes the search
    // on to its parent.
    if (r->twin != nullptr && !r->isFootnoteArea) return r;
    if (r->isFootnoteArea) {
      *inArea = true;
      return nullptr;
    }
  }
  return nullptr;
}

struct RefListRun {
  Edr *document;
  // Points at a variable of the code that runs the list. Each footnote may move it to the next
  // page's body, and the following one then starts from there.
  Layout_State **body;
  Edr_Style_Context *style;
};

// An error goes back to the enumeration, which ends there, so the notes after a failing one are
// not laid out.
long layoutReferenced(int32_t id, int *, void *data) {
  auto *run = static_cast<RefListRun *>(data);
  return Layout_processSamePageFootnote(run->document, run->body, run->style, id);
}

// The list holds the ids themselves, cast to pointers by Layout_Utils_FootnoteRef_store, so its
// items are never to be followed or freed.
int32_t refAt(const ArrayListPtr *list, int32_t i) {
  void *item = nullptr;
  ArrayListPtr_get(list, i, &item);
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(item));
}

// The layout hooks' forms of the operations above.
int sectionHasSamePageFootnotesHook(Edr *doc, Edr_Object *section, Edr_Style_Context *style) {
  // The flag is written before any early return of the call, so its result need not be looked at
  // here.
  int flag = 0;
  Layout_sectionHasSamePageFootnotes(doc, section, style, &flag);
  return flag;
}

long processSectionEndnotesHook(Layout_State **state, Edr_Object *section, int last, Edr_Style_Context *style,
                                int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  return Layout_processSectionEndnotes((*state)->document, section, last, style, state, left, right, margins, flags);
}

long processSectionFootnotesHook(Layout_State **state, Edr_Object *section, int last, Edr_Style_Context *style,
                                 int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  return Layout_processSectionFootnotes((*state)->document, section, last, style, state, left, right, margins, flags);
}

long processSectionAnnotationsHook(Layout_State **state, Edr_Object *, Edr_Style_Context *style, int32_t left,
                                   int32_t right, Margin *margins, uint32_t flags) {
  Layout_State *s = *state;
  // The section's number is taken from the page description; a state without one asks for the
  // annotations of section 0.
  int32_t section = s->pageDesc != nullptr ? s->pageDesc->section : 0;
  return Layout_processSectionAnnotations(s->document, section, style, state, left, right, margins, flags);
}

// The child already has the pointer to a list it shares. It takes a reference of its own, which
// Layout_Utils_FootnoteRef_cleanUpState gives back; without it, cleaning up the child would end
// the list under the other state.
long claimFootnoteRefsHook(Layout_State *child) {
  if (child->footnoteRefs != nullptr) ArrayListPtr_addReference(child->footnoteRefs);
  return 0;
}

// Both states share one list afterwards, so a reference stored through either is seen by both.
// Nothing held by the receiving state is released, so it must come here without a list.
long footnoteRefClaimListHook(Layout_State *to, Layout_State *from) {
  to->footnoteRefs = Layout_Utils_FootnoteRef_claimList(from);
  return 0;
}

long continuationSeparatorHook(Layout_State *area) {
  // Laid out through a local handle: if the area goes on to another one, the caller's pointer does
  // not follow.
  Layout_State *s = area;
  return Layout_layoutFootnoteContinuationSeparator(area->document, &s, sectionStyleOf(area));
}

long footnoteRefStoreHook(Layout_State *state, int32_t id) { return Layout_Utils_FootnoteRef_store(state, id); }

void undoNoteLineCountsHook(Layout_State *state) { Layout_Utils_UndoNoteLineCounts(state); }

int documentHasNotesHook(Edr *doc) { return normalCount(doc, 0) > 0 || normalCount(doc, 1) > 0; }

int isFootnoteHook(Edr *doc, Edr_Object *object) {
  const Layout_NoteSource *src = source();
  return src != nullptr && src->inNote != nullptr && src->inNote(doc, 0, object);
}

int isAnnotationHook(Edr *doc, Edr_Object *object) {
  const Layout_NoteSource *src = source();
  return src != nullptr && src->inAnnotation != nullptr && src->inAnnotation(doc, object);
}

}  // namespace

// Only the pointer is kept, so the table must stay alive and unchanged for as long as layout may
// read it. Passing null takes the notes away again.
void Layout_installNoteSource(const Layout_NoteSource *table) { installedSource.store(table, std::memory_order_release); }

const Layout_NoteSource *Layout_noteSource(void) { return source(); }

long Layout_processSectionEndnotes(Edr *doc, Edr_Object *section, int last, Edr_Style_Context *style,
                                   Layout_State **state, int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  return processSectionNotes(doc, 1, section, last, style, state, left, right, margins, flags);
}

long Layout_processSectionFootnotes(Edr *doc, Edr_Object *section, int last, Edr_Style_Context *style,
                                    Layout_State **state, int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  return processSectionNotes(doc, 0, section, last, style, state, left, right, margins, flags);
}

long Layout_sectionHasSamePageFootnotes(Edr *doc, Edr_Object *section, Edr_Style_Context *style, int *flag) {
  *flag = 0;
  if (doc == nullptr || normalCount(doc, 0) == 0) return 0;
  uint16_t position = valueOf(style, Edr_Style_PropertyType_WenaxFootnotePosition);
  // These are the cases that processSectionNotes lays out at the end of the section or document,
  // column sections included. The two tests must agree, or a footnote would be laid out twice or
  // not at all.
  if (position == V::Edr_Style_PropertyValue_DocumentEnd || position == V::Edr_Style_PropertyValue_SectionEnd ||
      valueOf(style, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxMultiColumn)
    return 0;
  *flag = sectionHasReference(doc, 0, section) ? 1 : 0;
  return 0;
}

long Layout_processSamePageFootnote(Edr *doc, Layout_State **body, Edr_Style_Context *style, int32_t id) {
  if (body == nullptr || *body == nullptr || (*body)->twin == nullptr) return 0;
  const Layout_NoteSource *src = source();
  Edr_Object *group = src != nullptr && src->groupOf != nullptr ? src->groupOf(doc, 0, id) : nullptr;
  // Tested before the separator, so that an id without a note does not leave a separator alone in
  // the area.
  if (group == nullptr) return 0;
  Layout_State *area = (*body)->twin;
  // An empty area means this is the page's first footnote. Once the separator and a note have
  // given it height, the next footnote is put below them without another separator.
  if (area->packer == nullptr || Packer_getContentHeight(area->packer) == 0)
    if (long err = Layout_layoutFootnoteSeparator(doc, &area, style); err != 0) return err;
  // Made after the separator, which may have moved the area handle; the insets are then those of
  // the area the note really starts in.
  NoteCall call = areaCall(doc, &area, style);
  long err = layoutNote(call, group);
  // The area may have gone on to the next page's: the body is the one beside it now.
  if (area->twin != nullptr) *body = area->twin;
  return err;
}

long Layout_layoutFootnoteSeparator(Edr *doc, Layout_State **state, Edr_Style_Context *style) {
  return layoutSeparator(doc, state, style, kLayout_NoteSeparator);
}

long Layout_layoutFootnoteContinuationSeparator(Edr *doc, Layout_State **state, Edr_Style_Context *style) {
  return layoutSeparator(doc, state, style, kLayout_NoteContinuationSeparator);
}

long Layout_processFootnotesInStateRefList(Layout_State **state) {
  if (state == nullptr || *state == nullptr) return 0;
  Layout_State *s = *state;
  // References met within a footnote area are left in the list, before any reference to it is
  // taken.
  if (s->isFootnoteArea) return 0;
  // The extra reference keeps the list alive while footnotes are laid out, even if the state that
  // owns it is cleaned up meanwhile. Each return below must give it back.
  ArrayListPtr *list = Layout_Utils_FootnoteRef_claimList(s);
  if (list == nullptr) return 0;
  if (Layout_Utils_FootnoteRef_getCount(list) == 0) {
    Layout_Utils_FootnoteRef_releaseList(list);
    return 0;
  }
  bool inArea = false;
  Layout_State *receiver = footnoteReceiver(s, &inArea);
  if (receiver == nullptr) {
    // Met inside a footnote area the references wait there; anywhere else they have no page to go to.
    if (!inArea) ArrayListPtr_removeAll(list);
    Layout_Utils_FootnoteRef_releaseList(list);
    return 0;
  }
  long err = 0;
  // In a column section the footnotes go to the section's end through processSectionNotes. Nothing
  // is laid out here, yet the list is still emptied below, as its ids have been dealt with.
  if (receiver->current.display != V::Edr_Style_PropertyValue_WenaxMultiColumn) {
    Layout_State *body = receiver;
    RefListRun run{s->document, &body, sectionStyleOf(receiver)};
    // The caller's flow stays where it is: the page body beside a footnote area that went on is reached
    // by the flow's own page break.
    err = Layout_Utils_FootnoteRef_enumerate(list, layoutReferenced, &run);
  }
  // Emptied only on success, so that the next call does not lay out the same notes again. The list
  // is shared, so every state holding it sees it empty. After an error it keeps its ids, also
  // those laid out before the failure.
  if (err == 0) ArrayListPtr_removeAll(list);
  Layout_Utils_FootnoteRef_releaseList(list);
  return err;
}

// Does nothing when the state has a list, shared or its own, so it can be called before each
// store.
long Layout_Utils_FootnoteRef_createStateList(Layout_State *state) {
  if (state->footnoteRefs != nullptr) return 0;
  return ArrayListPtr_create(kLayout_FootnoteRefCapacity, kLayout_FootnoteRefGrowth, nullptr, &state->footnoteRefs);
}

// Creates the list at the first reference, so states without footnotes need none. Whatever code
// the list gives for a failure, the caller gets the out-of-memory error.
long Layout_Utils_FootnoteRef_store(Layout_State *state, int32_t id) {
  if (long err = Layout_Utils_FootnoteRef_createStateList(state); err != 0) return layout_err::kNoMemory;
  return ArrayListPtr_add(state->footnoteRefs, reinterpret_cast<void *>(static_cast<intptr_t>(id))) != 0
             ? layout_err::kNoMemory
             : 0;
}

// Returns the state's list with a reference added, or null when there is none. The caller owes one
// Layout_Utils_FootnoteRef_releaseList for it, and must not destroy the list in another way.
ArrayListPtr *Layout_Utils_FootnoteRef_claimList(Layout_State *state) {
  if (state == nullptr || state->footnoteRefs == nullptr) return nullptr;
  ArrayListPtr_addReference(state->footnoteRefs);
  return state->footnoteRefs;
}

// Gives back one claim. The caller's pointer is passed by value and stays set, so it must not be
// used afterwards.
void Layout_Utils_FootnoteRef_releaseList(ArrayListPtr *list) {
  if (list != nullptr) ArrayListPtr_destroy(&list);
}

long Layout_Utils_FootnoteRef_enumerate(ArrayListPtr *list, long (*fn)(int32_t id, int *stop, void *data), void *data) {
  long result = 0;
  if (list == nullptr) return 0;
  // The callback may store further references: the count is read again each time.
  for (int32_t i = 0; i < ArrayListPtr_size(list); i++) {
    int stop = 0;
    // Ids are read by position, so those the callback appends are visited too: with 4 and 9 in the
    // list, a 12 stored while handling 4 comes after 9. Removing ids from within the callback
    // would make the loop skip some.
    result = fn(refAt(list, i), &stop, data);
    if (result != 0 || stop) break;
  }
  return result;
}

// Empties the list but keeps it, so the ids are gone for every state that shares it.
void Layout_Utils_FootnoteRef_clear(Layout_State *state) {
  if (state != nullptr && state->footnoteRefs != nullptr) ArrayListPtr_removeAll(state->footnoteRefs);
}

// Unlike the clearing above, this gives up only the state's own hold on the list. The pointer is
// set to null, so a second clean-up does nothing and a later store starts a new list.
void Layout_Utils_FootnoteRef_cleanUpState(Layout_State *state) {
  if (state != nullptr && state->footnoteRefs != nullptr) ArrayListPtr_destroy(&state->footnoteRefs);
  if (state != nullptr) state->footnoteRefs = nullptr;
}

int32_t Layout_Utils_FootnoteRef_getCount(const ArrayListPtr *list) { return list != nullptr ? ArrayListPtr_size(list) : 0; }

// Kind 0 counts footnotes and kind 1 endnotes, in the order in which
// Layout_Utils_UndoNoteLineCounts reads them. Other kinds are ignored, as they would index outside
// the array.
void Layout_Utils_countNoteLine(Layout_State *state, int kind, int32_t step) {
  if (state == nullptr || kind < 0 || kind > 1) return;
  Layout_NoteLineCounts &n = state->current.noteLines;
  n.line[kind] = pal::saturate32(int64_t{n.line[kind]} + step);
}

// To be called when a line starts: it clears the line's counts and remembers how many references
// were stored before it, the two things the undo below works from.
void Layout_Utils_ResetNoteLineCounts(Layout_State *state) {
  if (state == nullptr) return;
  state->current.noteLines.line[0] = 0;
  state->current.noteLines.line[1] = 0;
  state->current.noteLines.refs = ArrayListPtr_size(state->footnoteRefs);
}

// Takes back what the current line added to the note counts and the reference list, when the line
// is to be laid out again. It needs Layout_Utils_ResetNoteLineCounts at the line's start, as the
// list is cut back to the length noted there.
Layout_CurrentBlock *Layout_Utils_UndoNoteLineCounts(Layout_State *state) {
  if (state == nullptr) return nullptr;
  Layout_NoteLineCounts &n = state->current.noteLines;
  Layout_PageDesc *d = state->pageDesc;
  if (d != nullptr) {
    int32_t *totals[2][2] = {{&d->footnotesOnPage, &d->footnotesInSection}, {&d->endnotesOnPage, &d->endnotesInSection}};
    int32_t *running[2] = {&d->footnotesRunning, &d->endnotesRunning};
    for (int k = 0; k < 2; k++) {
      if (n.line[k] <= 0) continue;
      // With 5 footnotes on the page, 12 in the section and 2 on this line, the totals go back to
      // 3 and 10.
      for (int32_t *t : totals[k]) *t = pal::saturate32(int64_t{*t} - n.line[k]);
      // The flow's count goes with them, so that numbering after the line stays right.
      *running[k] = pal::saturate32(int64_t{*running[k]} - n.line[k]);
    }
  }
  // Cleared even without a page description, so that a second undo of the same line subtracts
  // nothing more.
  n.line[0] = 0;
  n.line[1] = 0;
  // The references the line stored go with it, or their notes would be laid out for a line that is not there
  // and again when it is laid out once more.
  while (ArrayListPtr_size(state->footnoteRefs) > n.refs && n.refs >= 0) {
    // New references are at the end: with 3 noted at the line's start and 5 now, two are popped
    // and the first three stay.
    void *dropped = nullptr;
    ArrayListPtr_pop(state->footnoteRefs, &dropped);
  }
  return &state->current;
}

long Layout_processSectionAnnotations(Edr *doc, int32_t section, Edr_Style_Context *sectionStyle, Layout_State **state,
                                      int32_t left, int32_t right, Margin *margins, uint32_t flags) {
  const Layout_NoteSource *src = source();
  if (doc == nullptr || state == nullptr || *state == nullptr || src == nullptr || src->enumerateAnnotations == nullptr ||
      src->annotationCount == nullptr || src->annotationCount(doc) == 0)
    return 0;
  struct Run {
    Edr *doc;
    int32_t section;
    Edr_Style_Context *style;
    Layout_State **state;
    int32_t left, right;
    Margin *margins;
    uint32_t flags;
  } run{doc, section, sectionStyle, state, left, right, margins, flags};
  // Passed as a plain function pointer, so it can capture nothing and gets all it needs through
  // data.
  auto one = [](int32_t annotationSection, int isInline, Edr_Object *indicator, int *, void *data) -> long {
    auto *r = static_cast<Run *>(data);
    // Indicators that belong in the text, or to another section, are passed over without ending
    // the enumeration.
    if (annotationSection != r->section || isInline || indicator == nullptr) return 0;
    Layout_State *s = *r->state;
    // The indicator is laid out on its own packer over the whole page, clear of the text's.
    Packer *temporary = nullptr;
    if (long err = Packer_create(&s->pageBox, &temporary); err != 0) return err;
    Packer *kept = s->packer;
    Layout_Iter *keptIter = s->iterator;
    Edr_Style_Context *ctx = nullptr;
    Layout_Iter *iter = nullptr;
    // Each step runs only if the one before succeeded. The state is not touched until both the
    // context and the iterator exist, so a failure up to there leaves nothing to restore.
    long err = Edr_Style_Context_create(r->doc, &ctx, r->style, indicator);
    if (err == 0) err = Layout_Iter_create(&iter, s, indicator, ctx, s->flowMode == kLayout_FlowPanorel);
    if (err == 0) {
      s->packer = temporary;
      s->iterator = iter;
      ObjInfo item{};
      item.style = ctx;
      item.object = indicator;
      item.length = 1;
      // A local handle, so that an indicator that moves on to another state does not move the flow
      // of the text.
      Layout_State *handle = s;
      err = Layout_processBlockObject(&handle, &item, r->left, r->right, r->margins, r->flags);
      // Put back before the temporary objects are destroyed, and also after a failed layout;
      // otherwise the state would go on with a freed packer and iterator.
      s->iterator = keptIter;
      s->packer = kept;
    }
    Layout_Iter_destroy(iter);
    Packer_destroy(temporary);
    Edr_Style_Context_destroy(ctx);
    return err;
  };
  return src->enumerateAnnotations(doc, one, &run);
}

long Layout_processBlockAnnotations(Edr *, Edr_Object *) { return 0; }

void Layout_Utils_setFocusability(Edr *doc, Edr_Layout_StaticObject *item) {
  if (item == nullptr) return;
  // The old focus bits go first, so an item that fails any test below ends up not focusable,
  // whatever an earlier call had set. A hidden item or one with an empty box cannot take the
  // focus.
  item->flags &= ~edr_layout_flag::kFocusMask;
  const BoundingBox &b = item->box;
  if (item->object != nullptr && !(item->flags & edr_layout_flag::kHidden) && b.x0 < b.x1 && b.y0 < b.y1 &&
      doc != nullptr && Edr_isFocusableObject(doc, item->object))
    item->flags |= 2u << edr_layout_flag::kFocusShift;
}

long Layout_Utils_applySubstitutions(Layout_State *, Edr_Style_Context *style, const char16_t *text, int64_t length,
                                     char16_t **copy) {
  if (text == nullptr || length <= 0 || copy == nullptr) return 0;
  int64_t n = 0;
  const char16_t *family = Layout_Style_getString(style, Edr_Style_PropertyType_FontFamily, &n);
  static const char16_t *const kSymbolFonts[] = {u"Symbol", u"Wingdings", u"Monotype Sorts", u"Wingdings 2",
                                                 u"Wingdings 3"};
  bool symbol = false;
  for (const char16_t *f : kSymbolFonts) {
    int64_t len = static_cast<int64_t>(ustrlen(f));
    // The lengths must match as well as the characters, or a longer family name that merely starts
    // with one of these would pass.
    if (family != nullptr && n == len && ustrncmp(family, f, static_cast<size_t>(len)) == 0) symbol = true;
  }
  if (!symbol) return 0;
  // A copy made by an earlier step is changed in place and must end in a zero. Otherwise one is
  // made here and becomes the caller's to free; when the font is not a symbol font, the copy is
  // left as it was.
  if (*copy == nullptr) {
    if (length > INT32_MAX) return layout_err::kNoMemory;
    auto *c = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(length + 1) * sizeof(char16_t)));
    if (c == nullptr) return layout_err::kNoMemory;
    for (int64_t i = 0; i < length; i++) c[i] = text[i];
    c[length] = 0;
    *copy = c;
  }
  // The code 0xB7 becomes 0xF0B7, which lies outside the range, so a second pass over the same
  // copy changes nothing. The loop ends at the first zero, not at the given length.
  for (char16_t *p = *copy; *p != 0; p++)
    if (*p >= kFirstSymbolCode && *p <= kLastSymbolCode) *p = static_cast<char16_t>(*p | kSymbolPrivateBase);
  return 0;
}

int Layout_Utils_isTrackedParagraphInsertion(Edr *doc, const ObjInfo *item) {
  if (doc == nullptr || item == nullptr || item->object == nullptr) return 0;
  if (Edr_Internal_docType(doc) != kDocTypeDocx || Edr_getTrackedRevisionsState(doc) == 0) return 0;
  Edr_Object *o = item->object;
  if (Edr_getObjectType(o) != Edr_ObjectType_Text) return 0;
  Edr_TextData *t = Edr_getTextData(o);
  // Only a text made of the paragraph separator alone qualifies; a separator among other
  // characters does not.
  if (t == nullptr || t->count != 1 || t->characters == nullptr || t->characters[0] != kParagraphSeparator) return 0;
  uint32_t type = 0;
  if (!Edr_Sel_Internal_isInTrackedGroup(doc, o, nullptr, &type) || type != kInsertedChangeAtom) return 0;
  // The separator's parent must also be the last among its siblings; with anything after it, the
  // answer is no.
  return o->parent != nullptr && o->parent->next == nullptr ? 1 : 0;
}

void Layout_installNotes(void) {
  // Installed before the hooks, because they reach the document's notes through it and report none
  // while it is missing.
  Layout_installNoteSource(Layout_modelNoteSource());
  // The hook tables are filled field by field without a lock, so this belongs before any layout
  // that may run on another thread.
  Layout_Hooks *h = Layout_getHooks();
  h->claimFootnoteRefs = claimFootnoteRefsHook;
  h->sectionHasSamePageFootnotes = sectionHasSamePageFootnotesHook;
  h->processSectionEndnotes = processSectionEndnotesHook;
  h->processSectionFootnotes = processSectionFootnotesHook;
  h->processSectionAnnotations = processSectionAnnotationsHook;
  h->footnoteRefCreateStateList = Layout_Utils_FootnoteRef_createStateList;
  h->footnoteRefCleanUpState = Layout_Utils_FootnoteRef_cleanUpState;
  h->footnoteRefClaimList = footnoteRefClaimListHook;
  h->layoutFootnoteContinuationSeparator = continuationSeparatorHook;
  h->applySubstitutions = Layout_Utils_applySubstitutions;
  h->resetNoteLineCounts = Layout_Utils_ResetNoteLineCounts;
  h->undoNoteLineCounts = undoNoteLineCountsHook;
  h->processFootnotesInStateRefList = Layout_processFootnotesInStateRefList;
  h->documentHasNotes = documentHasNotesHook;
  h->isFootnote = isFootnoteHook;
  h->isAnnotation = isAnnotationHook;
  // Text layout has its own table. The ids stored through it are what
  // Layout_processFootnotesInStateRefList later lays out as footnotes.
  Layout_TextHooks *t = Layout_getTextHooks();
  t->footnoteRefStore = footnoteRefStoreHook;
  t->isTrackedParagraphInsertion = Layout_Utils_isTrackedParagraphInsertion;
}
