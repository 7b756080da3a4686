// The shared word-processing editing as the DOC callbacks reach it by default: the word edit context's
// own operations, in the slots of MSWord_WordEditServices, with DOC export's paragraph handlers. The table
// operations stay empty until they exist.
#include "msword/edit.h"
#include "msword/export.h"
#include "msword_internal.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"

namespace {

void setPrivDataHandlers(Word_Edit *edit, MSWord_UpdatePrivDataFn update, MSWord_RemovePrivDataFn remove) {
  edit->updatePrivData = update;
  edit->removePrivData = remove;
}

void setFieldCodeHandler(Word_Edit *edit, MSWord_FieldCodeFn handler) { edit->removeFieldCodeProperties = handler; }

constexpr MSWord_WordEditServices makeWordEdit() {
  MSWord_WordEditServices s{};
  s.setPrivDataHandlers = setPrivDataHandlers;
  s.setFieldCodeHandler = setFieldCodeHandler;
  s.removeFieldCodeProperties = Word_Edit_removeFieldCodeProperties;
  s.removeHyperlinkStyle = Word_Edit_removeHyperlinkStyle;
  s.isEditable = Word_Edit_isEditable;
  s.getIndent = Word_Edit_getIndent;
  s.setIndent = Word_Edit_setIndent;
  s.getListProp = Word_EditList_getListProp;
  s.setListProp = Word_EditList_setListProp;
  s.refreshList = Word_EditList_refresh;
  s.removeListPrivData = MsWord_Edit_removeListPrivData;
  s.copyParagraphPrivData = Export_copyParagraphPrivData;
  s.dumpParagraphPrivData = Export_dumpParagraphPrivData;
  s.releaseParagraphPrivData = Export_releaseParagraphPrivData;
  return s;
}

constexpr MSWord_WordEditServices kWordEdit = makeWordEdit();

}  // namespace

const MSWord_WordEditServices *msword_internal::defaultWordEditServices() { return &kWordEdit; }
