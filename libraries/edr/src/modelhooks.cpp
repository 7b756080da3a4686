// The tables of model operations that later subsystems provide, and the operations that forward to them.
#include "edr/modelhooks.h"

#include <atomic>

#include "url/url.h"

namespace {

// Lets model operations be called before the subsystem that carries them out is present. A
// subsystem installs its table through one of the Edr_Services_install functions; each operation
// then passes through forward, which calls the matching slot or answers kNotAvailable. The tables
// are held by pointer and not copied, so an installed table has to outlive its use. Operations
// that take over a URL destroy it themselves when no slot took it.
std::atomic<const Edr_ControlServices *> controls{nullptr};
std::atomic<const Edr_FocusServices *> focus{nullptr};
std::atomic<const Edr_RedirectionServices *> redirection{nullptr};

// Calls the slot of the installed table, or answers that the operation is not available.
template <class Table, class Slot, class... Args>
long forward(const std::atomic<const Table *> &installed, Slot Table::*slot, Args... args) {
  // Read once, so the null test and the call use the same table even if another is installed in
  // between. The acquire pairs with the release store of the install functions: whoever sees the
  // pointer also sees the filled-in table.
  const Table *table = installed.load(std::memory_order_acquire);
  if (table == nullptr || table->*slot == nullptr) return edr_err::kNotAvailable;
  return (table->*slot)(args...);
}

}  // namespace

// Installing null takes the table away again; later calls then answer kNotAvailable.
void Edr_Services_installControls(const Edr_ControlServices *t) { controls.store(t, std::memory_order_release); }
void Edr_Services_installFocus(const Edr_FocusServices *t) { focus.store(t, std::memory_order_release); }
void Edr_Services_installRedirection(const Edr_RedirectionServices *t) {
  redirection.store(t, std::memory_order_release);
}

using C = Edr_ControlServices;

long Edr_Obj_controlSetType(Edr *d, Edr_Object *g, int32_t atom, const char16_t *type, size_t n, int instantiate) {
  return forward(controls, &C::controlSetType, d, g, atom, type, n, instantiate);
}
long Edr_Obj_controlActivate(Edr *d, Edr_Object *g) { return forward(controls, &C::controlActivate, d, g); }
long Edr_Obj_controlSetName(Edr *d, Edr_Object *g, const char16_t *t, size_t n) {
  return forward(controls, &C::controlSetName, d, g, t, n);
}
long Edr_Obj_controlSetLabel(Edr *d, Edr_Object *g, const char16_t *t, size_t n) {
  return forward(controls, &C::controlSetLabel, d, g, t, n);
}
long Edr_Obj_controlAppendLabel(Edr *d, Edr_Object *g, const char16_t *t, size_t n) {
  return forward(controls, &C::controlAppendLabel, d, g, t, n);
}
long Edr_Obj_controlSetInitialValue(Edr *d, Edr_Object *g, const char16_t *t, size_t n) {
  return forward(controls, &C::controlSetInitialValue, d, g, t, n);
}
long Edr_Obj_controlSetInitialSelected(Edr *d, Edr_Object *g, int selected) {
  return forward(controls, &C::controlSetInitialSelected, d, g, selected);
}
long Edr_Obj_controlSetEnabled(Edr *d, Edr_Object *g, int enabled) {
  return forward(controls, &C::controlSetEnabled, d, g, enabled);
}
long Edr_Obj_controlSetSelectionType(Edr *d, Edr_Object *g, int32_t type) {
  return forward(controls, &C::controlSetSelectionType, d, g, type);
}
// When the answer is kNotAvailable, *type is left as it was, so the caller has to look at the
// result first. The same holds for the other getters here except Edr_Obj_optionGetText.
long Edr_Obj_controlGetSelectionType(Edr *d, Edr_Object *g, int32_t *type) {
  return forward(controls, &C::controlGetSelectionType, d, g, type);
}
long Edr_Obj_controlGetType(Edr *d, Edr_Object *g, const char **name) {
  return forward(controls, &C::controlGetType, d, g, name);
}
long Edr_Obj_controlSetHeight(Edr *d, Edr_Object *g, int32_t height) {
  return forward(controls, &C::controlSetHeight, d, g, height);
}
long Edr_Obj_controlSetCols(Edr *d, Edr_Object *g, int32_t columns) {
  return forward(controls, &C::controlSetCols, d, g, columns);
}
long Edr_Obj_textareaSetRows(Edr *d, Edr_Object *g, int32_t rows) {
  return forward(controls, &C::textareaSetRows, d, g, rows);
}
long Edr_Obj_inputSetSrc(Edr *d, Edr_Object *g, Url *url) {
  long err = forward(controls, &C::inputSetSrc, d, g, url);
  // The URL is this function's to dispose of, and with kNotAvailable no slot has taken it. A slot
  // must therefore not return kNotAvailable after consuming the URL, or it would be destroyed
  // twice; with other codes, errors included, the URL is left to the slot.
  if (err == edr_err::kNotAvailable) Url_destroy(url);
  return err;
}
long Edr_Obj_inputSetMaxChars(Edr *d, Edr_Object *g, int32_t count) {
  return forward(controls, &C::inputSetMaxChars, d, g, count);
}
long Edr_Obj_inputSetEditable(Edr *d, Edr_Object *g, int editable) {
  return forward(controls, &C::inputSetEditable, d, g, editable);
}
long Edr_Obj_inputSetAutocomplete(Edr *d, Edr_Object *g, int on) {
  return forward(controls, &C::inputSetAutocomplete, d, g, on);
}
long Edr_Obj_selectSetNumVisible(Edr *d, Edr_Object *g, int32_t count) {
  return forward(controls, &C::selectSetNumVisible, d, g, count);
}
long Edr_Obj_selectGetUseDefaultVisible(Edr *d, Edr_Object *g, int *usesDefault) {
  return forward(controls, &C::selectGetUseDefaultVisible, d, g, usesDefault);
}
long Edr_Obj_selectGetLength(Edr *d, Edr_Object *g, int32_t *count) {
  return forward(controls, &C::selectGetLength, d, g, count);
}
long Edr_Obj_optionGetText(Edr *d, Edr_Object *g, char16_t **text) {
  // Cleared before the call, so a caller that frees or reads the text finds null when no table is
  // installed.
  if (text != nullptr) *text = nullptr;
  return forward(controls, &C::optionGetText, d, g, text);
}
long Edr_Obj_optionAppendText(Edr *d, Edr_Object *g, const char16_t *t, size_t n) {
  return forward(controls, &C::optionAppendText, d, g, t, n);
}
long Edr_formClose(Edr *d) { return forward(controls, &C::formClose, d); }

long Edr_Focus_setTabIndex(Edr *d, Edr_Object *g, int32_t index) {
  return forward(focus, &Edr_FocusServices::setTabIndex, d, g, index);
}
long Edr_Redirection_setTimed(Edr *d, int32_t delay, Url *url) {
  long err = forward(redirection, &Edr_RedirectionServices::setTimed, d, delay, url);
  // Same rule as in Edr_Obj_inputSetSrc: a slot that returns kNotAvailable must leave the URL
  // alone.
  if (err == edr_err::kNotAvailable) Url_destroy(url);
  return err;
}
