// Model operations whose subsystems are not in this build yet: form controls and forms, the focus order and
// timed redirection. DOM event handlers and the insecure-content test are the model's own (edr/domevents.h).
//
// Importers call the operations below wherever they act on such things. Each providing subsystem fills one
// table and installs it before the first document is made; until then (or for an empty slot) every
// operation answers edr_err::kNotAvailable and changes nothing, and the caller goes on without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/domevents.h"

struct Edr;
struct Edr_Object;
struct Url;
struct WenaxContext;

namespace edr_err {
// The operation's subsystem is not installed.
constexpr long kNotAvailable = 0x6FF;
}  // namespace edr_err

// Form controls (groups whose manager is a widget) and the document's forms.
struct Edr_ControlServices {
  long (*controlSetType)(Edr *doc, Edr_Object *group, int32_t elementAtom, const char16_t *type, size_t length,
                         int instantiate);
  long (*controlActivate)(Edr *doc, Edr_Object *group);
  long (*controlSetName)(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
  long (*controlSetLabel)(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
  long (*controlAppendLabel)(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
  long (*controlSetInitialValue)(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
  long (*controlSetInitialSelected)(Edr *doc, Edr_Object *group, int selected);
  long (*controlSetEnabled)(Edr *doc, Edr_Object *group, int enabled);
  long (*controlSetSelectionType)(Edr *doc, Edr_Object *group, int32_t type);
  long (*controlGetSelectionType)(Edr *doc, Edr_Object *group, int32_t *type);
  // The control's type name: a constant string, not a copy.
  long (*controlGetType)(Edr *doc, Edr_Object *group, const char **name);
  long (*controlSetHeight)(Edr *doc, Edr_Object *group, int32_t height);
  long (*controlSetCols)(Edr *doc, Edr_Object *group, int32_t columns);
  long (*textareaSetRows)(Edr *doc, Edr_Object *group, int32_t rows);
  // Takes the URL over.
  long (*inputSetSrc)(Edr *doc, Edr_Object *group, Url *url);
  long (*inputSetMaxChars)(Edr *doc, Edr_Object *group, int32_t count);
  long (*inputSetEditable)(Edr *doc, Edr_Object *group, int editable);
  long (*inputSetAutocomplete)(Edr *doc, Edr_Object *group, int on);
  long (*selectSetNumVisible)(Edr *doc, Edr_Object *group, int32_t count);
  long (*selectGetUseDefaultVisible)(Edr *doc, Edr_Object *group, int *usesDefault);
  long (*selectGetLength)(Edr *doc, Edr_Object *group, int32_t *count);
  // A new copy of the option's text (freed with Pal_Mem_free), NULL when it has none.
  long (*optionGetText)(Edr *doc, Edr_Object *group, char16_t **text);
  long (*optionAppendText)(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
  long (*formClose)(Edr *doc);
};

// The keyboard focus order.
struct Edr_FocusServices {
  long (*setTabIndex)(Edr *doc, Edr_Object *group, int32_t index);
};

// A document that asks to go to another URL after a delay.
struct Edr_RedirectionServices {
  // Takes the URL over.
  long (*setTimed)(Edr *doc, int32_t delay, Url *url);
};

void Edr_Services_installControls(const Edr_ControlServices *table);
void Edr_Services_installFocus(const Edr_FocusServices *table);
void Edr_Services_installRedirection(const Edr_RedirectionServices *table);

// Form controls and forms; kNotAvailable without an installed table.
long Edr_Obj_controlSetType(Edr *doc, Edr_Object *group, int32_t elementAtom, const char16_t *type, size_t length,
                            int instantiate);
long Edr_Obj_controlActivate(Edr *doc, Edr_Object *group);
long Edr_Obj_controlSetName(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
long Edr_Obj_controlSetLabel(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
long Edr_Obj_controlAppendLabel(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
long Edr_Obj_controlSetInitialValue(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
long Edr_Obj_controlSetInitialSelected(Edr *doc, Edr_Object *group, int selected);
long Edr_Obj_controlSetEnabled(Edr *doc, Edr_Object *group, int enabled);
long Edr_Obj_controlSetSelectionType(Edr *doc, Edr_Object *group, int32_t type);
long Edr_Obj_controlGetSelectionType(Edr *doc, Edr_Object *group, int32_t *type);
long Edr_Obj_controlGetType(Edr *doc, Edr_Object *group, const char **name);
long Edr_Obj_controlSetHeight(Edr *doc, Edr_Object *group, int32_t height);
long Edr_Obj_controlSetCols(Edr *doc, Edr_Object *group, int32_t columns);
long Edr_Obj_textareaSetRows(Edr *doc, Edr_Object *group, int32_t rows);
// Takes the URL over in every case, destroying it when the operation is not available.
long Edr_Obj_inputSetSrc(Edr *doc, Edr_Object *group, Url *url);
long Edr_Obj_inputSetMaxChars(Edr *doc, Edr_Object *group, int32_t count);
long Edr_Obj_inputSetEditable(Edr *doc, Edr_Object *group, int editable);
long Edr_Obj_inputSetAutocomplete(Edr *doc, Edr_Object *group, int on);
long Edr_Obj_selectSetNumVisible(Edr *doc, Edr_Object *group, int32_t count);
long Edr_Obj_selectGetUseDefaultVisible(Edr *doc, Edr_Object *group, int *usesDefault);
long Edr_Obj_selectGetLength(Edr *doc, Edr_Object *group, int32_t *count);
long Edr_Obj_optionGetText(Edr *doc, Edr_Object *group, char16_t **text);
long Edr_Obj_optionAppendText(Edr *doc, Edr_Object *group, const char16_t *text, size_t length);
long Edr_formClose(Edr *doc);

long Edr_Focus_setTabIndex(Edr *doc, Edr_Object *group, int32_t index);
// Takes the URL over in every case, destroying it when the operation is not available.
long Edr_Redirection_setTimed(Edr *doc, int32_t delay, Url *url);
