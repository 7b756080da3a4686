// What the DOC editing files share: the installed word-processing editing and its two calls that deletion
// makes.
#pragma once

#include "msword/edit.h"

namespace msword_internal {

const MSWord_WordEditServices *wordEditServices();
const MSWord_WordEditServices *defaultWordEditServices();
// The context's field-code hook on a run; 0 when none is installed.
long removeFieldCode(Word_Edit *edit, Edr_Object *run);
// Renumbers the list that held the paragraph; 0 when no list handler is installed.
long refreshList(Word_Edit *edit, Edr_Object *paragraph);

}  // namespace msword_internal
