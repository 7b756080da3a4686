// Document building: the group stack, start and end tags with their placement under HTML, HEAD and BODY,
// generated elements, form-control state, text and the DOCTYPE rule.
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "html/attributes.h"
#include "html/context.h"
#include "html/styles.h"
#include "markup/entities.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// Builds the document tree from start tags, end tags and text. Html_processOpenTag filters a tag,
// updates the parsing state, finds a parent, creates the group with its attributes and default
// rules, and pushes it unless its end tag is forbidden; Html_processCloseTag finishes controls and
// objects and pops a matching top entry. Missing HTML, HEAD and BODY elements are made by running
// both functions under a pushed parent. Entries marked generated exist for placement and leave
// together with the element above them. The state lives in Html_ImportContext, whose group stack
// and structure handles hold claims of their own.
constexpr int32_t kFirstGroupRoom = 16;
constexpr uint32_t kLinkManager = 9;
constexpr int32_t kLabelAttribute = 72;
constexpr char16_t kQuote[] = u"\"";

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

// The stack claims its own handle, so callers still release theirs. The type is stored with the
// entry, which spares later look-ups a call into the model.
long push(Html_ImportContext *pc, Edr_Object *group, int32_t generated) {
  if (group == nullptr) return Html_Err_BadArgument;
  if (pc->groupCount == pc->groupRoom) {
    int32_t room = pc->groupRoom == 0 ? kFirstGroupRoom : pc->groupRoom * 2;
    if (room <= pc->groupRoom) return Html_Err_NoMemory;
    auto *grown = static_cast<Html_GroupEntry *>(
        Pal_Mem_realloc(pc->groups, static_cast<size_t>(room) * sizeof(Html_GroupEntry)));
    if (grown == nullptr) return Html_Err_NoMemory;
    // Replaced only after the reallocation succeeded, so a failure leaves the old stack usable.
    pc->groups = grown;
    pc->groupRoom = room;
  }
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(pc->document, group, &type);
  if (err != 0) return err;
  Edr_Object *claimed = nullptr;
  err = Edr_Obj_claimHandle(pc->document, group, &claimed);
  if (err != 0) return err;
  // The count rises last, so a failed push leaves no partial entry.
  pc->groups[pc->groupCount++] = Html_GroupEntry{claimed, generated, static_cast<int32_t>(type)};
  return 0;
}

// Gives back the claim that push took; an empty stack is left alone.
void popOne(Html_ImportContext *pc) {
  if (pc->groupCount == 0) return;
  Html_GroupEntry &e = pc->groups[--pc->groupCount];
  Edr_Obj_releaseHandle(pc->document, e.group);
  e.group = nullptr;
}

Edr_Object **handleFor(Html_ImportContext *pc, int32_t tag) {
  switch (tag) {
    case Html_Tag_Body:
    case Html_Tag_Frameset:
      // BODY and FRAMESET share one handle: in a frames page the frameset takes the body's place,
      // and whichever comes first fills it.
      return &pc->body;
    case Html_Tag_Head:
      return &pc->head;
    case Html_Tag_Html:
      return &pc->html;
    default:
      return nullptr;
  }
}

// Searches the current tag by written name, so an attribute counts even without a value.
bool hasAttribute(const Html_ImportContext *pc, const char16_t *tag, const char *name) {
  size_t n = std::strlen(name);
  for (int32_t i = 1; i <= pc->tok.attributeCount; i++) {
    const Html_Attribute &a = pc->tok.attributes[i];
    if (a.nameOffset < 0 || static_cast<size_t>(a.nameLength) != n) continue;
    if (ustrncasecmpchar(tag + a.nameOffset, name, n) == 0) return true;
  }
  return false;
}

long addQuote(Html_ImportContext *pc) {
  Edr_Object *group = Html_getCurrentGroup(pc);
  if (group == nullptr) return 0;
  return Edr_Primitive_text(pc->document, group, Edr_InsertPosition_LastChild, nullptr, kQuote, 1);
}

// A new object record for APPLET, EMBED and OBJECT, based where the document resolves its URLs now.
long pushObject(Html_ImportContext *pc, int32_t id) {
  long err = Html_Objects_push(&pc->objects, pc->ctx);
  if (err != 0) return err;
  Url *base = nullptr;
  Edr_getResolutionUrl(pc->document, &base);
  // The record takes the URL over, so it is not destroyed here.
  Html_Objects_setDocumentbase(&pc->objects, base);
  return Html_Objects_setTagRef(&pc->objects, id);
}

// A frame or nested frameset takes the next place in the current row of its frameset: a full row (or none
// yet) gives way to a new row group.
long placeInRow(WenaxContext *, Html_ImportContext *pc) {
  Html_Frameset *set = pc->frames->currentSet;
  // With three columns, the first call makes a row and sets the count to 1, the next two raise it
  // to 3, and the fourth finds the row full and starts another.
  if (set->placedInRow > 0 && set->placedInRow < set->columns) {
    set->placedInRow++;
    return 0;
  }
  // Leaves the old row only when it is the innermost entry; the new row then becomes its sibling.
  if (set->placedInRow > 0 && Html_getCurrentGroupType(pc) == Html_Tag_FramesRow) Html_leaveGroup(pc);
  Edr_Object *row = nullptr;
  long err = Edr_Primitive_group(pc->document, Html_getCurrentGroup(pc), Edr_InsertPosition_LastChild, Html_Tag_FramesRow,
                                 &row);
  if (err == 0) err = Html_enterGroup(pc, row);
  // The stack has its own claim by now, so the row stays current after this release.
  Edr_Obj_releaseHandle(pc->document, row);
  if (err == 0) set->placedInRow = 1;
  return err;
}

// An inline frame without a source shows an empty page in its border.
long blankFrame(WenaxContext *ctx, Html_ImportContext *pc, Edr_Object *group) {
  Url *blank = Url_create(u"about:blank");
  if (blank == nullptr) return Html_Err_NoMemory;
  long err = Html_Edr_createChildDocument(ctx, pc->document, Edr_InsertPosition_LastChild, group, 0, 0, 0, 0, 1, blank);
  Url_destroy(blank);
  return err;
}

// The HEAD rule: before BODY when there is one, else as the last child of the current group.
long makeGroup(Html_ImportContext *pc, int32_t id, Edr_Object **out) {
  // HEAD can be created after BODY already exists; inserting it before BODY keeps the tree in
  // document order.
  if (id == Html_Tag_Head && pc->body != nullptr)
    return Edr_Primitive_group(pc->document, pc->body, Edr_InsertPosition_Before, static_cast<uint32_t>(id), out);
  Edr_Object *parent = Html_getCurrentGroup(pc);
  // With an empty stack the section takes the group, or the import target when there is no
  // section.
  if (parent == nullptr) parent = pc->section != nullptr ? pc->section : pc->target;
  if (parent == nullptr) return Html_Err_BadArgument;
  return Edr_Primitive_group(pc->document, parent, Edr_InsertPosition_LastChild, static_cast<uint32_t>(id), out);
}

// Where the tag goes: 0 directly under the current group, 1 placed by Html_enterElement.
bool needsPlacement(int32_t current, int32_t id) {
  switch (current) {
    case Html_Tag_Html:
      // Other tags directly under HTML need a HEAD or BODY first: a P is sent to BODY, a TITLE to
      // HEAD.
      return !Html_isOneOf(id, {Html_Tag_Body, Html_Tag_Frameset, Html_Tag_Head});
    case Html_Tag_Head:
      // A tag outside this list does not become a child of HEAD merely because HEAD is still open:
      // Html_enterElement pushes its proper parent on top.
      return !Html_isOneOf(
          id, {Html_Tag_CondComment, Html_Tag_CData, Html_Tag_If, Html_Tag_Ignore, Html_Tag_Include, Html_Tag_Base,
               Html_Tag_Link, Html_Tag_Meta, Html_Tag_Object, Html_Tag_Script, Html_Tag_Style, Html_Tag_Title});
    case Html_Tag_Section:
      return !Html_isOneOf(id, {Html_Tag_Doctype, Html_Tag_Xml, Html_Tag_Html});
    default:
      // In ordinary content just these tags are moved away, into HEAD. SCRIPT is not among them
      // and stays where it is written.
      return Html_isOneOf(id, {Html_Tag_Base, Html_Tag_Link, Html_Tag_Meta, Html_Tag_Style, Html_Tag_Title});
  }
}

// A model operation whose subsystem may be absent: then the import goes on without it.
long optional(long err) { return err == edr_err::kNotAvailable ? 0 : err; }

// Gives the group its control type and makes it the current control, which later text, labels and
// end tags refer to.
long createWidgets(Html_ImportContext *pc, const char16_t *tag, Edr_Object *group, int32_t id) {
  size_t typeLength = 0;
  const char16_t *type = Html_getType(tag, id, pc->tok.attributes, &typeLength);
  long err = optional(Edr_Obj_controlSetType(pc->document, group, id, type, type != nullptr ? typeLength : 0, 0));
  Edr_Object *claimed = nullptr;
  if (err == 0) err = Edr_Obj_claimHandle(pc->document, group, &claimed);
  if (err != 0) return err;
  // The context owns one claim on the current control, so the previous one is given back before it
  // is replaced.
  if (pc->currentWidget != nullptr) Edr_Obj_releaseHandle(pc->document, pc->currentWidget);
  pc->currentWidget = claimed;
  pc->inWidget = 1;
  return 0;
}

// Activates the current control and steps back to the enclosing one. Called from the end tag, and
// for INPUT straight from the start tag.
long widgetFinalise(Html_ImportContext *pc, int32_t id) {
  if (id == Html_Tag_Select && pc->selectWidget != nullptr) {
    Edr_Obj_releaseHandle(pc->document, pc->selectWidget);
    pc->selectWidget = nullptr;
  }
  long err = 0;
  if (pc->currentWidget != nullptr) err = optional(Edr_Obj_controlActivate(pc->document, pc->currentWidget));
  if (err == 0 && id != Html_Tag_Optgroup && pc->currentWidget != nullptr) {
    // An option's control is inside its list's: the list becomes the current control again.
    Edr_Object *parent = nullptr;
    uint32_t kind = 0;
    void *data = nullptr;
    Edr_Obj_getParent(pc->document, pc->currentWidget, &parent);
    // A parent that is not a control is released, which ends the control context.
    if (parent != nullptr &&
        (Edr_Obj_getGroupManager(pc->document, parent, &kind, &data) != 0 || kind != Edr_ManagerType_Widget)) {
      Edr_Obj_releaseHandle(pc->document, parent);
      parent = nullptr;
    }
    Edr_Obj_releaseHandle(pc->document, pc->currentWidget);
    pc->currentWidget = parent;
  }
  // After an OPTION the list is current again and the flag stays set; after the SELECT no control
  // is left and it clears.
  pc->inWidget = pc->currentWidget != nullptr;
  return err;
}

// The option's text: its label when it has one, else the text with white space collapsed and trimmed.
long optionText(Html_ImportContext *pc, char16_t *text, size_t length) {
  Edr_Object *option = pc->currentWidget;
  if (option == nullptr) return 0;
  // With a label the written text is not used.
  if (char16_t *label = Edr_Obj_getPropertyString(pc->document, Html_getCurrentGroup(pc), kLabelAttribute)) {
    long err = optional(Edr_Obj_optionAppendText(pc->document, option, label, ustrlen(label)));
    Pal_Mem_free(label);
    return err;
  }
  size_t n = 0;
  bool space = false;
  for (size_t i = 0; i < length; i++) {
    if (isSpace(text[i])) {
      // White space is only remembered, and not at all before the first character, so leading
      // blanks vanish.
      space = n > 0;
      continue;
    }
    // The pending blank is written when another character follows, so trailing blanks vanish too:
    // "  a   b " becomes "a b". Writing in place works because n does not pass i.
    if (space) text[n++] = u' ';
    space = false;
    text[n++] = text[i];
  }
  return n > 0 ? optional(Edr_Obj_optionAppendText(pc->document, option, text, n)) : 0;
}

// A list that allows several selections and keeps the default number of visible rows shows all its options.
long finishSelect(Html_ImportContext *pc) {
  Edr_Object *list = pc->selectWidget;
  if (list == nullptr) return 0;
  int32_t type = 0, count = 0;
  int usesDefault = 0;
  long err = Edr_Obj_controlGetSelectionType(pc->document, list, &type);
  // Type 0 skips the remaining steps, and so does an error in an earlier one.
  if (err == 0 && type != 0) err = Edr_Obj_selectGetUseDefaultVisible(pc->document, list, &usesDefault);
  if (err == 0 && type != 0 && usesDefault) err = Edr_Obj_selectGetLength(pc->document, list, &count);
  if (err == 0 && type != 0 && usesDefault) err = Edr_Obj_selectSetNumVisible(pc->document, list, count);
  return optional(err);
}

// An option without a value attribute takes its text as its value.
long finishOption(Html_ImportContext *pc) {
  Edr_Object *option = pc->currentWidget;
  // optionHasValue was recorded at the start tag, when the attributes were still at hand.
  if (pc->optionHasValue || option == nullptr) return 0;
  char16_t *text = nullptr;
  long err = Edr_Obj_optionGetText(pc->document, option, &text);
  if (err == 0 && text != nullptr) err = Edr_Obj_controlSetInitialValue(pc->document, option, text, ustrlen(text));
  Pal_Mem_free(text);
  return optional(err);
}

// Inside a list just option tags, scripts and SELECT pass; inside another control, nested controls
// are dropped but other markup passes. SELECT is let through in a list because Html_processOpenTag
// treats it as the list's end tag.
bool controlTagAllowed(const Html_ImportContext *pc, int32_t id) {
  if (!pc->inWidget) return true;
  if (pc->inSelect) return Html_isOneOf(id, {Html_Tag_Optgroup, Html_Tag_Option, Html_Tag_Script, Html_Tag_Select});
  return !Html_isOneOf(
      id, {Html_Tag_Input, Html_Tag_Optgroup, Html_Tag_Option, Html_Tag_Select, Html_Tag_Textarea, Html_Tag_Button});
}

}  // namespace

// ---- The group stack ------------------------------------------------------------------------------------

long Html_enterGroup(Html_ImportContext *pc, Edr_Object *group) { return push(pc, group, 0); }

// Does nothing when *err already holds an error, so a run of calls can share one error variable
// and stop at the first failure.
void Html_enterGeneratedGroup(Html_ImportContext *pc, Edr_Object *group, long *err) {
  if (*err == 0) *err = push(pc, group, 1);
}

// Removes the top entry and the generated ones beneath it. With HEAD, a generated BODY and a DIV
// on the stack, leaving the DIV makes HEAD current again.
void Html_leaveGroup(Html_ImportContext *pc) {
  popOne(pc);
  Html_leaveGeneratedGroup(pc);
}

void Html_leaveGeneratedGroup(Html_ImportContext *pc) {
  while (pc->groupCount > 0 && pc->groups[pc->groupCount - 1].generated != 0) popOne(pc);
}

// The handle still belongs to the stack; a caller that keeps it beyond the entry's life must claim
// it.
Edr_Object *Html_getCurrentGroup(const Html_ImportContext *pc) {
  return pc->groupCount > 0 ? pc->groups[pc->groupCount - 1].group : nullptr;
}

// 0 means an empty stack or an unknown tag; Html_processCloseTag closes nothing in either case.
int32_t Html_getCurrentGroupType(const Html_ImportContext *pc) {
  return pc->groupCount > 0 ? pc->groups[pc->groupCount - 1].type : 0;
}

bool Html_inElement(const Html_ImportContext *pc, int32_t type) {
  // From the outermost: the elements asked about (the body above all, for every text) open near the bottom,
  // under however many elements a page leaves open.
  for (int32_t i = 0; i < pc->groupCount; i++)
    if (pc->groups[i].type == type) return true;
  return false;
}

// Turns the stack over in place, so the outermost entry becomes the current one. Claims move with
// their entries and their number does not change.
void Html_reverseGroups(Html_ImportContext *pc) {
  for (int32_t i = 0, j = pc->groupCount - 1; i < j; i++, j--) {
    Html_GroupEntry t = pc->groups[i];
    pc->groups[i] = pc->groups[j];
    pc->groups[j] = t;
  }
}

// Forgets the stack without freeing it or releasing handles, so it suits a context that holds none
// yet.
void Html_initialiseCurrent(Html_ImportContext *pc) {
  pc->groups = nullptr;
  pc->groupCount = 0;
  pc->groupRoom = 0;
}

long Html_Edr_enterElement(Html_ImportContext *pc, Edr_Object *group) { return Html_enterGroup(pc, group); }

// ---- Placement ------------------------------------------------------------------------------------------

namespace {

// The HTML element under the section when there is none yet: an HTML start tag and its implied end tag
// with the section pushed around them.
long makeHtml(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length) {
  if (pc->html != nullptr || pc->section == nullptr) return 0;
  int32_t depth = pc->groupCount;
  // Pushed as a real entry, not a generated one, so the implied end tag of HTML stops there and
  // does not remove it.
  long err = Html_enterGroup(pc, pc->section);
  // The text belongs to the tag that made HTML necessary, so its attributes must not be read for
  // HTML. Placement is off because the parent is already current.
  if (err == 0) err = Html_processOpenTag(ctx, pc, tag, length, Html_Tag_Html, 0, 1);
  if (err == 0) err = Html_processCloseTag(ctx, pc, tag, length, Html_Tag_Html, 1);
  if (pc->groupCount > depth) Html_leaveGroup(pc);
  return err;
}

}  // namespace

// Finds the element a tag belongs under, creating it when missing, and pushes it as a generated
// entry. Leaving the tag's own group then drops this entry as well, and the earlier position is
// current again.
long Html_enterElement(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length, int32_t id) {
  long err = 0;
  Edr_Object *home = nullptr;
  if (Html_isOneOf(id, {Html_Tag_Doctype, Html_Tag_Xml, Html_Tag_Html})) {
    home = pc->section;
  } else if (Html_isOneOf(id, {Html_Tag_Base, Html_Tag_Link, Html_Tag_Meta, Html_Tag_Noscript, Html_Tag_Script,
                               Html_Tag_Style, Html_Tag_Title})) {
    if (pc->head == nullptr) err = Html_generateElement(ctx, pc, tag, length, pc->html, Html_Tag_Head);
    home = pc->head;
  } else if (Html_isOneOf(id, {Html_Tag_Body, Html_Tag_Frameset, Html_Tag_Head})) {
    err = makeHtml(ctx, pc, tag, length);
    home = pc->html;
  } else {
    if (pc->body == nullptr) err = Html_generateElement(ctx, pc, tag, length, pc->html, Html_Tag_Body);
    home = pc->body;
  }
  if (err != 0) return err;
  // Without the structural element the tag falls back to the section, or to the current group when
  // there is no section.
  if (home == nullptr) home = pc->section != nullptr ? pc->section : Html_getCurrentGroup(pc);
  if (home == nullptr) return Html_Err_BadArgument;
  return push(pc, home, 1);
}

// Makes an element under parent and closes it at once, so it is no longer open but can be reached
// through the context's handles. A null parent is worked out from the id. Making BODY without HTML
// ends in makeHtml, which uses the section, so the recursion stops there.
long Html_generateElement(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length,
                          Edr_Object *parent, int32_t id) {
  long err = 0;
  if (parent == nullptr) {
    // Ids above HTML's 58 belong in BODY. HEAD is 56 and BODY 24, so they reach the tests below.
    if (id > Html_Tag_Html) {
      if (pc->body == nullptr) err = Html_generateElement(ctx, pc, tag, length, pc->html, Html_Tag_Body);
      parent = pc->body;
    } else if (Html_isOneOf(id, {Html_Tag_Body, Html_Tag_Frameset, Html_Tag_Head})) {
      err = makeHtml(ctx, pc, tag, length);
      parent = pc->html;
    } else if (Html_isOneOf(id, {Html_Tag_Doctype, Html_Tag_Xml, Html_Tag_Html})) {
      parent = pc->section;
    } else {
      if (pc->body == nullptr) err = Html_generateElement(ctx, pc, tag, length, pc->html, Html_Tag_Body);
      parent = pc->body;
    }
  }
  if (err != 0) return err;
  if (parent == nullptr) parent = pc->section;
  if (parent == nullptr) return Html_Err_BadArgument;
  int32_t depth = pc->groupCount;
  // Entered as a real entry so that the implied end tag leaves it in place; it is removed
  // separately after that.
  err = Html_enterGroup(pc, parent);
  if (err == 0) err = Html_processOpenTag(ctx, pc, tag, length, id, 0, 1);
  if (err == 0) err = Html_processCloseTag(ctx, pc, tag, length, id, 1);
  if (pc->groupCount > depth) Html_leaveGroup(pc);
  return err;
}

// ---- Start tags -----------------------------------------------------------------------------------------

long Html_processOpenTag(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *tag, size_t length, int32_t id,
                         int withAttributes, int noPlacement) {
  // 1 and 2. Repeated tags merge into the first.
  int32_t restartAtEntry = pc->tok.restartRequested;
  if (Html_TagSet_has(pc->seen, id) && Html_TagSet_has(pc->onceOnly, id)) {
    // A fragment has no structural element of its own to merge into, so the repeat is dropped.
    if (pc->fragment) return 0;
    Edr_Object **existing = handleFor(pc, id);
    // Once-only tags other than HTML, HEAD, BODY and FRAMESET have no handle, and their repeats
    // are ignored.
    if (existing == nullptr) return 0;
    // The repeat adds its attributes to the existing group and creates nothing. If the earlier tag
    // left no group behind, processing goes on and makes one.
    if (*existing != nullptr) return withAttributes ? Html_processAttributes(ctx, tag, id, *existing, pc) : 0;
  } else {
    Html_TagSet_add(pc->seen, id);
  }
  // 3 and 4.
  if (Html_Frames_checkFrames(pc->frames) && !Html_isOneOf(id, {Html_Tag_Frame, Html_Tag_Frameset, Html_Tag_Html})) return 0;
  if (!controlTagAllowed(pc, id)) return 0;

  // 5. Before the group.
  long err = 0;
  // Several cases return here on purpose: the tag is then ignored before a group is created or the
  // stack changes.
  switch (id) {
    case Html_Tag_CondComment:
    case Html_Tag_If:
      Html_readCondition(pc, tag);
      break;
    case Html_Tag_Doctype:
      // Only a DOCTYPE that is the first tag may affect the layout policy.
      if (!pc->tok.notFirstTag) Html_doctypeRule(pc, tag, length);
      break;
    case Html_Tag_Applet:
    case Html_Tag_Embed:
    case Html_Tag_Object:
      // The record must exist before the attributes are processed, since the object setters work
      // on the current record.
      err = pushObject(pc, id);
      if (err != 0) return err;
      break;
    case Html_Tag_Area:
      // Areas belong to the map they are written in; any other is ignored.
      if (pc->currentMap == nullptr || pc->currentMap->closed) return 0;
      if (html_createArea(pc->currentMap, nullptr) != 0) return Html_Err_NoMemory;
      break;
    case Html_Tag_Button:
      pc->inButton = 1;
      break;
    case Html_Tag_Body:
      Html_Frames_setBody(pc->frames);
      break;
    case Html_Tag_Frame:
      if (pc->frames == nullptr || Html_Frames_checkBody(pc->frames) || pc->frames->currentSet == nullptr) return 0;
      err = placeInRow(ctx, pc);
      if (err != 0) return err;
      break;
    case Html_Tag_Frameset: {
      Html_Frames *frames = pc->frames;
      if (frames == nullptr || Html_Frames_checkBody(frames) || Html_Frames_checkRootFrameset(frames)) return 0;
      int32_t current = Html_getCurrentGroupType(pc);
      // A nested frameset occupies a place in the enclosing one. This has to run while currentSet
      // is still the enclosing frameset.
      if (frames->currentSet != nullptr && (current == Html_Tag_Frameset || current == Html_Tag_FramesRow)) {
        err = placeInRow(ctx, pc);
      }
      // Row groups are created directly by placeInRow and do not pass step 10, so their default
      // rule is added here.
      if (err == 0) err = addRulesForTag(pc->sheet, pc->rulesAdded, Html_Tag_FramesRow, ctx);
      if (err == 0) err = Html_Frames_setFrame(frames);
      if (err == 0) err = Html_Frames_addFrameset(frames);
      if (err != 0) return err;
      break;
    }
    case Html_Tag_Optgroup:
      // No group is made; the options inside are treated as direct children of the list. The end
      // tag is ignored to match.
      return 0;
    case Html_Tag_Option:
      if (!pc->inSelect) return 0;
      pc->inOption = 1;
      pc->optionHasValue = hasAttribute(pc, tag, "value");
      break;
    case Html_Tag_Script:
      pc->scriptLanguage = 0;
      break;
    case Html_Tag_Select:
      // A SELECT inside an open SELECT acts as its end tag, and no second list is opened.
      if (pc->inSelect) return Html_processCloseTag(ctx, pc, tag, length, Html_Tag_Select, 0);
      pc->inSelect = 1;
      break;
    case Html_Tag_Table:
      err = Html_Tables_pushTable(&pc->tableStack);
      if (err != 0) return err;
      break;
    case Html_Tag_Tbody:
    case Html_Tag_Td:
    case Html_Tag_Tfoot:
    case Html_Tag_Th:
    case Html_Tag_Thead:
    case Html_Tag_Tr:
      // Table parts outside a table are dropped, but their content is still imported.
      if (!Html_Tables_inTable(&pc->tableStack)) return 0;
      break;
    case Html_Tag_Textarea:
      pc->inTextarea = 1;
      break;
    default:
      break;
  }
  // 6. Forms do not nest.
  if (id == Html_Tag_Form && Html_openCount(pc, Html_Tag_Form) > 0) {
    // The inner form is counted but gets no group, so its controls land in the outer form.
    pc->openCounts[Html_Tag_Form]++;
    return 0;
  }

  // 7. Placement.
  int32_t depth = pc->groupCount;
  // A generated parent may be pushed here; depth marks where the stack stood before.
  if (!noPlacement && needsPlacement(Html_getCurrentGroupType(pc), id))
    err = Html_enterElement(ctx, pc, tag, length, id);
  if (err != 0) return err;

  // 8. The group.
  Edr_Object *group = nullptr;
  err = makeGroup(pc, id, &group);
  if (err != 0) return err;

  // 9. Actions on it.
  if (Html_Edr_isWidget(id)) {
    err = createWidgets(pc, tag, group, id);
    // Kept apart from currentWidget, which moves on to the options while finishSelect still needs
    // the list.
    if (err == 0 && id == Html_Tag_Select && pc->selectWidget == nullptr)
      err = Edr_Obj_claimHandle(pc->document, group, &pc->selectWidget);
  } else if (id == Html_Tag_Link) {
    err = Edr_Obj_setGroupManager(pc->document, group, kLinkManager, nullptr);
  } else if (id == Html_Tag_Q) {
    // The opening quotation mark; Html_processCloseTag adds the closing one.
    err = Edr_Primitive_text(pc->document, group, Edr_InsertPosition_LastChild, nullptr, kQuote, 1);
  }

  // 10. Counts, restore list and default rules.
  if (err == 0) {
    // Balanced by Html_removeTagFromStyleStack when the element is closed.
    Html_addTagToStyleStack(pc, id);
    if (Html_isInlineStyle(id)) err = Html_addTagToRestoreStack(pc, id, group);
  }
  if (err == 0 && withAttributes) err = Html_processAttributes(ctx, tag, id, group, pc);
  // Runs after the attributes and may switch the charset, which step 11 then notices.
  if (err == 0 && withAttributes && id == Html_Tag_Meta) Html_metaCharset(pc, tag);
  if (err == 0) err = addRulesForTag(pc->sheet, pc->rulesAdded, id, ctx);

  // 11. A charset switch during this tag ends it.
  if (err == 0 && pc->tok.restartRequested && !restartAtEntry) {
    // Applies to a restart requested during this tag, not to one already pending at entry. The
    // group stays in the tree but is not entered.
    Edr_Obj_releaseHandle(pc->document, group);
    return 0;
  }

  // 12. A frame fills the next frame of its frameset.
  if (err == 0 && id == Html_Tag_Frame) Html_Frames_nextFrame(pc->frames);

  // 13. Enter it, unless its end tag is forbidden.
  if (err == 0) {
    if (Html_endTagIsForbidden(id)) {
      // No end tag will finish an INPUT, so its control is completed here.
      if (id == Html_Tag_Input) err = widgetFinalise(pc, id);
      if (id == Html_Tag_Embed) {
        // EMBED's record is completed at once too: it gets its group and then leaves the object
        // stack.
        err = Html_Objects_setGroup(&pc->objects, group);
        if (err == 0) err = Html_Objects_pop(&pc->objects, ctx);
      }
      while (pc->groupCount > depth && pc->groups[pc->groupCount - 1].generated) popOne(pc);
    } else {
      // The group becomes current, and following tags and text go into it until its end tag.
      err = Html_enterGroup(pc, group);
    }
  }
  // 14. The structure handles.
  if (err == 0 && (id == Html_Tag_Applet || id == Html_Tag_Object)) {
    // The record stays on the object stack until the end tag, so PARAM elements inside can still
    // fill it.
    err = Html_Objects_setGroup(&pc->objects, group);
  } else if (err == 0) {
    Edr_Object **handle = handleFor(pc, id);
    // Only the first element of the kind is remembered; repeats merge into that group.
    if (handle != nullptr && *handle == nullptr) err = Edr_Obj_claimHandle(pc->document, group, handle);
    if (err == 0 && id == Html_Tag_Iframe && !hasAttribute(pc, tag, "src")) err = blankFrame(ctx, pc, group);
  }
  // Gives back the local handle; the stack and the structure handles have claimed their own.
  Edr_Obj_releaseHandle(pc->document, group);
  return err;
}

// ---- End tags -------------------------------------------------------------------------------------------

long Html_processCloseTag(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *, size_t, int32_t id,
                          int implied) {
  long err = 0;
  // 1. Actions first.
  switch (id) {
    case Html_Tag_Applet:
    case Html_Tag_Object:
      // Pairs with the push in the start tag, whether or not the innermost group matches.
      err = Html_Objects_pop(&pc->objects, ctx);
      if (err != 0) return err;
      break;
    case Html_Tag_Form:
      // Only the markup's own end tag closes the form: a repair leaves its controls in it.
      if (!implied) err = optional(Edr_formClose(pc->document));
      if (err != 0) return err;
      break;
    case Html_Tag_Frameset:
      Html_Frames_closeFrameset(pc->frames);
      break;
    case Html_Tag_Button:
      // A stray end tag stops here, before widgetFinalise could finish some other control. OPTION,
      // SELECT and TEXTAREA are guarded in the same way.
      if (!pc->inButton) return 0;
      pc->inButton = 0;
      break;
    case Html_Tag_Head:
      pc->keepRaw = 0;
      pc->charsetConfirmed = 1;
      break;
    case Html_Tag_Optgroup:
      return 0;
    case Html_Tag_Option:
      if (!pc->inOption) return 0;
      // Must precede widgetFinalise, which makes the list the current control instead of the
      // option.
      err = finishOption(pc);
      if (err != 0) return err;
      pc->inOption = 0;
      pc->optionHasValue = 0;
      break;
    case Html_Tag_Q:
      // Added before the group is popped, so the closing mark lands inside the quotation.
      err = addQuote(pc);
      if (err != 0) return err;
      break;
    case Html_Tag_Select:
      if (!pc->inSelect) return 0;
      // Needs selectWidget, which widgetFinalise releases further down.
      err = finishSelect(pc);
      if (err != 0) return err;
      pc->inSelect = 0;
      break;
    case Html_Tag_Table:
      Html_Tables_popTable(&pc->tableStack);
      break;
    case Html_Tag_Textarea:
      if (!pc->inTextarea) return 0;
      pc->inTextarea = 0;
      break;
    default:
      break;
  }
  // 2 and 3.
  if (Html_endTagIsForbidden(id)) return 0;
  if (Html_Edr_isWidget(id)) {
    err = widgetFinalise(pc, id);
    if (err != 0) return err;
  } else if (id == Html_Tag_Map && pc->currentMap != nullptr) {
    // A closed map takes no more areas: an AREA outside an open map is ignored.
    pc->currentMap->closed = 1;
  }
  // 4 and 5. A match pops the element and the generated entries below it.
  int32_t current = Html_getCurrentGroupType(pc);
  // Conditional sections end with ids of their own, so ENDIF closes IF and ]] closes CDATA, IGNORE
  // or INCLUDE.
  bool match =
      current == id || (id == Html_Tag_EndIfComment && current == Html_Tag_CondComment) ||
      (id == Html_Tag_EndIf && current == Html_Tag_If) ||
      (id == Html_Tag_SectionEnd && Html_isOneOf(current, {Html_Tag_CData, Html_Tag_Ignore, Html_Tag_Include}));
  // An end tag that does not match the innermost entry leaves the stack as it is.
  if (!match || current == 0) return 0;
  // Takes the open element's type, since id can be the differing end id, such as ENDIF for IF.
  Html_removeTagFromStyleStack(pc, current);
  Html_leaveGroup(pc);
  return 0;
}

// ---- Text -----------------------------------------------------------------------------------------------

long Html_Edr_text(WenaxContext *ctx, Html_ImportContext *pc, char16_t *text, size_t length) {
  // In a frames page text is not imported.
  if (Html_Frames_checkFrames(pc->frames) || text == nullptr || length == 0) return 0;
  size_t n = length;
  // Entities are resolved inside the caller's buffer, which is therefore changed, and n becomes
  // the new length.
  Entities_unescape(text, length, nullptr, &n);
  n = Ustring_stripChar(text, n, 0);
  if (n == 0) return 0;
  // 3 and 4. Texts of options and buttons belong to their controls.
  if (pc->inSelect && !pc->inOption) return 0;
  // The text goes to the option's control and does not become page text.
  if (pc->inOption) return optionText(pc, text, n);
  if (pc->inButton && pc->currentWidget != nullptr) {
    // Without controls the label stays text of the page.
    long err = Edr_Obj_controlAppendLabel(pc->document, pc->currentWidget, text, n);
    // Success ends here as well; just the missing control support falls through to ordinary text.
    if (err != edr_err::kNotAvailable) return err;
  }
  // A callback in the context replaces the plain insertion, for instance to turn addresses in the
  // text into links.
  Html_AddTextFn add = pc->addText != nullptr ? pc->addText : Html_Edr_addText;
  if (pc->fragment || Html_inElement(pc, Html_Tag_Body)) return add(pc, text, n);
  bool blank = true;
  for (size_t i = 0; i < n && blank; i++) blank = isSpace(text[i]);
  // Blank text outside BODY is dropped, so line breaks between HTML and HEAD do not create a BODY.
  if (blank) return 0;
  int32_t depth = pc->groupCount;
  // DIV merely stands for body content here: it selects BODY as the parent, and no DIV is created.
  long err = Html_enterElement(ctx, pc, nullptr, 0, Html_Tag_Div);
  if (err == 0) err = add(pc, text, n);
  while (pc->groupCount > depth && pc->groups[pc->groupCount - 1].generated) popOne(pc);
  return err;
}

long Html_Edr_addText(Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (pc == nullptr || text == nullptr || length == 0) return 0;
  Edr_Object *group = Html_getCurrentGroup(pc);
  if (group == nullptr) return 0;
  return Edr_Primitive_text(pc->document, group, Edr_InsertPosition_LastChild, nullptr, text, length);
}

// ---- DOCTYPE --------------------------------------------------------------------------------------------

const char16_t *skipToken(const char16_t *start, const char16_t *end) {
  while (start < end && !isSpace(*start)) start++;
  while (start < end && isSpace(*start)) start++;
  return start;
}

namespace {

// Only the text is folded, and only A to Z, so word must be given in lower case.
bool startsWithNoCase(const char16_t *p, const char16_t *end, const char *word) {
  size_t n = std::strlen(word);
  if (static_cast<size_t>(end - p) < n) return false;
  for (size_t i = 0; i < n; i++) {
    char16_t c = p[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// Finds two adjacent characters, used for the "//" between the fields of a public identifier; NULL
// when absent.
const char16_t *findPair(const char16_t *p, const char16_t *end, char16_t a, char16_t b) {
  for (; p + 1 < end; p++)
    if (p[0] == a && p[1] == b) return p;
  return nullptr;
}

const char16_t *findChar(const char16_t *p, const char16_t *end, char16_t c) {
  for (; p < end; p++)
    if (*p == c) return p;
  return nullptr;
}

const char16_t *skipSpace(const char16_t *p, const char16_t *end) {
  while (p < end && isSpace(*p)) p++;
  return p;
}

const char16_t *skipWord(const char16_t *p, const char16_t *end) {
  while (p < end && !isSpace(*p)) p++;
  return p;
}

enum class DtdKind { None, Strict, Frameset, Transitional };

// What the description field of a public identifier says: whether it names HTML, whether the
// version counts as 4 or later, and which DTD variant follows.
struct PublicId {
  bool recognised = false;
  bool version4 = false;
  DtdKind kind = DtdKind::None;
};

// Reads the field after the second "//". For "-//X//DTD HTML 4.01 Strict//EN" that is "DTD HTML
// 4.01 Strict": DTD is skipped, HTML is recognised, "4." marks version 4, and Strict is the kind.
// With fewer than two separators nothing is recognised.
PublicId readPublicId(const char16_t *start, const char16_t *end) {
  PublicId id;
  if (end - start < 2) return id;
  const char16_t *first = findPair(start, end, u'/', u'/');
  if (first == nullptr) return id;
  const char16_t *second = findPair(first + 2, end, u'/', u'/');
  if (second == nullptr) return id;
  const char16_t *segment = second + 2;
  const char16_t *segmentEnd = findPair(segment, end, u'/', u'/');
  // A field without a closing separator runs to the end of the identifier.
  if (segmentEnd == nullptr) segmentEnd = end;
  const char16_t *p = skipSpace(segment, segmentEnd);
  p = skipSpace(skipWord(p, segmentEnd), segmentEnd);
  // The word must start with html and have more text after it, so "XHTML 1.0" is not recognised.
  if (!startsWithNoCase(p, segmentEnd, "html") || segmentEnd - p <= 4) return id;
  id.recognised = true;
  const char16_t *version = skipSpace(skipWord(p, segmentEnd), segmentEnd);
  // Needs a digit and a character after it: "4.0" and "10" count as version 4, "3.2" and a lone
  // "4" do not.
  if (version + 1 < segmentEnd && *version >= u'0' && *version <= u'9') {
    char16_t next = version[1];
    if (next == u'.' && *version >= u'4')
      id.version4 = true;
    else if (next >= u'0' && next <= u'9')
      id.version4 = true;
  }
  const char16_t *kind = skipSpace(skipWord(version, segmentEnd), segmentEnd);
  // Two bytes per character, so the limits below follow the word lengths: strict takes 12 bytes,
  // frameset 16 and transitional 24. A shorter rest cannot hold the word.
  size_t bytes = static_cast<size_t>(segmentEnd - kind) * 2;
  if (bytes < 11) {
    id.kind = DtdKind::None;
  } else if (bytes < 15) {
    id.kind = startsWithNoCase(kind, segmentEnd, "strict") ? DtdKind::Strict : DtdKind::None;
  } else if (startsWithNoCase(kind, segmentEnd, "frameset")) {
    id.kind = DtdKind::Frameset;
  } else if (bytes < 23 || !startsWithNoCase(kind, segmentEnd, "transitional")) {
    id.kind = startsWithNoCase(kind, segmentEnd, "strict") ? DtdKind::Strict : DtdKind::None;
  } else {
    id.kind = DtdKind::Transitional;
  }
  return id;
}

}  // namespace

// Either sets layout policy 0 or leaves the policy as it is. Text that ends early or has an
// unclosed quote leaves it unchanged.
void Html_doctypeRule(Html_ImportContext *pc, const char16_t *tag, size_t length) {
  if (tag == nullptr) return;
  const char16_t *end = tag + length;
  auto setPolicy = [pc](int32_t policy) { Edr_setLayoutPolicy(pc->document, policy); };
  // 1 and 2. The keyword and the root name.
  const char16_t *p = skipSpace(tag, end);
  p = skipToken(p, end);
  p = skipToken(p, end);
  if (end - p < 6) {
    // Something too short to be PUBLIC or SYSTEM sets the policy; nothing at all after the root
    // name does not.
    if (p < end) setPolicy(0);
    return;
  }
  // 3. PUBLIC or SYSTEM.
  if (!startsWithNoCase(p, end, "public") && !startsWithNoCase(p, end, "system")) {
    setPolicy(0);
    return;
  }
  // 4. The public identifier.
  p = skipToken(p, end);
  if (p >= end) return;
  // Only a double-quoted identifier is read.
  if (*p != u'"') {
    setPolicy(0);
    return;
  }
  const char16_t *idStart = p + 1;
  const char16_t *idEnd = findChar(idStart, end, u'"');
  if (idEnd == nullptr) return;
  // 5. Its parts.
  PublicId id = readPublicId(idStart, idEnd);
  // 6. The system identifier.
  bool dtd = false;
  p = skipSpace(idEnd + 1, end);
  if (p < end && *p == u'"') {
    const char16_t *sysEnd = findChar(p + 1, end, u'"');
    const char16_t *stop = sysEnd != nullptr ? sysEnd : end;
    // Looks for ".dtd" anywhere in the system identifier, ignoring case.
    for (const char16_t *q = p + 1; q + 4 <= stop && !dtd; q++) dtd = startsWithNoCase(q, stop, ".dtd");
    // Without a closing quote p lands on the end, and the function returns before the decision.
    p = sysEnd != nullptr ? sysEnd + 1 : end;
  }
  // 7. The decision.
  if (p >= end) return;
  if (!id.recognised) {
    // An identifier that does not name HTML is treated like a missing one.
    setPolicy(0);
  } else if (id.version4 && (dtd || id.kind == DtdKind::Strict || id.kind == DtdKind::None)) {
    // Version 4 gets policy 0 with a .dtd reference, a Strict kind or no known kind. "HTML 4.01
    // Transitional" without the reference keeps the present policy, and so do versions below 4.
    setPolicy(0);
  }
}
