// Word 2003 XML: recognising it by its "mso-application" instruction, and the reader that keeps the text of
// its paragraphs.
#include "xmldoc/xml_agent.h"

#include "edr/edr.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"

namespace {

// Recognises a Word 2003 document in a parsed DOM and rebuilds its text as nested groups in the
// document model. Detection is a backwards walk over the tree. The reader is a build walk in which
// openStep adds a group for each known element and the text under t, and closeStep releases that
// group when the walk leaves the element. Both steps share the Xml_Context: its dictionary, its
// current group, its stack of opened nodes and its first build error.
constexpr int32_t kLastChild = 2;

// Element names the reader knows, in the dictionary's order: ids 1 to 6.
constexpr char kElementNames[] = "body\0p\0r\0sect\0t\0wordDocument\0";
// The values follow the positions in kElementNames, and elementId uses Body and WordDocument as
// its bounds, so a new name means changing both lists together.
enum ElementId : uint32_t { Body = 1, Paragraph = 2, Run = 3, Section = 4, Text = 5, WordDocument = 6 };

int64_t findInstruction(Xml_Dom_Node **slot, void *) {
  Xml_Dom_Node *node = *slot;
  if (node->kind != Xml_Dom_NodeType_ProcessingInstruction) return 0;
  auto *pi = reinterpret_cast<Xml_Dom_ProcessingInstruction *>(node);
  if (pi->target == nullptr || ustrcasecmpchar(pi->target, "mso-application") != 0) return 0;
  // Both matches ignore case and position: PROGID='word.document' counts as Word, while
  // Excel.Sheet gives Other.
  bool word = pi->data != nullptr && ustrcasestrchar(pi->data, "progid") != nullptr &&
              ustrcasestrchar(pi->data, "Word.Document") != nullptr;
  return word ? Xml_WordprocessingML_Found : Xml_WordprocessingML_Other;
}

// The element's id in the reader's dictionary, 0 for any other node or name.
uint32_t elementId(const Xml_Context *state, const Xml_Dom_Node *node) {
  if (node == nullptr || node->kind != Xml_Dom_NodeType_Element || node->localName == nullptr) return 0;
  const char16_t *name = node->localName;
  // Only the part after the last colon is looked up, so w:p becomes p and gives 2 whatever the
  // prefix.
  if (const char16_t *colon = ustrrchr(name, u':')) name = colon + 1;
  uint32_t id = Ustrdict_findString(state->dictionary, name);
  return id >= Body && id <= WordDocument ? id : 0;
}

bool rememberOpened(Xml_Context *state, Xml_Dom_Node *node) {
  if (state->openedCount == state->openedCapacity) {
    uint32_t capacity = state->openedCapacity == 0 ? 16 : state->openedCapacity * 2;
    // If this fails, the old array and its capacity stay in the state untouched.
    auto *grown = static_cast<Xml_Dom_Node **>(Pal_Mem_realloc(state->openedNodes, capacity * sizeof(Xml_Dom_Node *)));
    if (grown == nullptr) return false;
    state->openedNodes = grown;
    state->openedCapacity = capacity;
  }
  state->openedNodes[state->openedCount++] = node;
  return true;
}

long openGroup(Xml_Context *state, Xml_Dom_Node *node) {
  Edr_Object *group = nullptr;
  long err = Xml_Edr_StyledPrimitive_group(state->document, state->currentGroup, kLastChild, 0, &group);
  if (err != 0) return err;
  // The node goes on the stack before currentGroup moves, so closeStep has an entry for every
  // group that became current.
  if (!rememberOpened(state, node)) {
    Edr_Obj_releaseHandle(state->document, group);
    return Xml_Err_NoMemory;
  }
  state->currentGroup = group;
  return 0;
}

int64_t openStep(Xml_Dom_Node **slot, void *data) {
  auto *state = static_cast<Xml_Context *>(data);
  Xml_Dom_Node *node = *slot;
  // After a failure nothing more is built; the close steps still close what was opened.
  if (state->buildError != 0) return state->buildError;
  long err = 0;
  if (node->kind == Xml_Dom_NodeType_Element) {
    uint32_t id = elementId(state, node);
    if (id != 0) {
      err = openGroup(state, node);
      // Only a p with no child nodes gets a line end; one holding just pPr gets a group without
      // text.
      if (err == 0 && id == Paragraph && node->firstChild == nullptr)
        err = Xml_Edr_StyledPrimitive_text(state->document, state->currentGroup, kLastChild, 0, u"\r\n", 2);
    }
  } else if (node->kind == Xml_Dom_NodeType_Text && elementId(state, node->parent) == Text) {
    auto *text = reinterpret_cast<Xml_Dom_Text *>(node);
    if (text->text != nullptr && text->length != 0)
      err = Xml_Edr_StyledPrimitive_text(state->document, state->currentGroup, kLastChild, 0, text->text,
                                         static_cast<size_t>(text->length));
  }
  if (err != 0) state->buildError = err;
  return err;
}

int64_t closeStep(Xml_Dom_Node **slot, void *data) {
  auto *state = static_cast<Xml_Context *>(data);
  // Text nodes and unknown elements were never pushed, so they don't match the top of the stack
  // and release nothing.
  if (state->openedCount == 0 || state->openedNodes[state->openedCount - 1] != *slot) return state->buildError;
  state->openedCount--;
  long err = Xml_Edr_Group_release(state);
  if (err != 0 && state->buildError == 0) state->buildError = err;
  return state->buildError;
}

}  // namespace

long Xml_WordprocessingML_detect(Xml_Context *state) {
  if (state == nullptr || state->domDocument == nullptr) return 0;
  return static_cast<long>(Xml_Dom_Node_reversevisit(&state->domDocument, nullptr, findInstruction));
}

long Xml_WordprocessingML_processor(Xml_Context *state) {
  state->dictionary = Ustrdict_createExt(kElementNames, 0);
  if (state->dictionary == nullptr) return Xml_Err_NoMemory;
  state->buildError = 0;
  state->openedCount = 0;
  int64_t result = Xml_Edr_build(state->domDocument, state, openStep, closeStep);
  Ustrdict_destroy(state->dictionary);
  state->dictionary = nullptr;
  // The first error recorded by the steps takes precedence over the walk's own result.
  return state->buildError != 0 ? state->buildError : static_cast<long>(result);
}
