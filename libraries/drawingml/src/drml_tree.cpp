// The helpers the node-tree readers of text and tables share.
#include "drml_tree.h"

#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstring>

namespace drml::tree {

namespace {
constexpr int32_t kEmuPerInch = 914400;
}

// Built on the first call and shared by later ones.
const Tags &tags() {
  static const Tags t;
  return t;
}

// Looks at direct children only and returns the first match. Without a match, index is left
// unwritten, so the caller must test the result before using it.
const NodeMngr_Node *child(const NodeMngr_Node *node, Ooxml_TagId tag, uint32_t *index) {
  for (uint32_t i = 0; node != nullptr && i < node->childCount; i++) {
    const NodeMngr_Node *c = node->children[i];
    if (c != nullptr && c->tagId == tag) {
      if (index != nullptr) *index = i;
      return c;
    }
  }
  return nullptr;
}

bool isOn(const char *text) { return text != nullptr && (std::strcmp(text, "true") == 0 || leadingDecimal(text) != 0); }

int32_t emuLength(const char *text) { return FixedMath_divRounded(leadingDecimal(text), kEmuPerInch); }

// Returns the document's existing sheet, or creates and adds an author sheet if there is none. On
// failure to create or add, the caller gets null.
long firstStyleSheet(Edr *document, Edr_StyleSheet **sheet) {
  *sheet = nullptr;
  long err = Edr_getStyleSheet(document, nullptr, sheet);
  if (err != 0 || *sheet != nullptr) return err;
  err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, sheet);
  if (err != 0) return err;
  // One reference stays with the document, the other is the caller's.
  Edr_StyleSheet_createReference(*sheet);
  err = Edr_addStyleSheet(document, *sheet);
  if (err != 0) {
    // Two calls for two references: the one from creation and the one added for the caller.
    Edr_StyleSheet_destroy(*sheet);
    Edr_StyleSheet_destroy(*sheet);
    *sheet = nullptr;
  }
  return err;
}

// Only running out of memory is an error; any other failure counts as no colour found. The
// property is initialised on every path, so the caller can destroy it whatever the result.
long colourOf(const NodeMngr_Node *holder, int32_t id, const Drawingml_Theme *theme, Edr_Style_Property *out,
              bool *found) {
  *found = false;
  Edr_Style_initialiseProperty(out);
  if (holder == nullptr) return 0;
  long err = Drawingml_Color_getColor(out, holder, id, theme);
  if (err == kErrNoMemory) return err;
  if (err != 0 || out->value == Edr_Style_PropertyValue_None) {
    // Drops whatever a failed read left behind, so the caller sees a fresh property.
    Edr_Style_destroyProperty(out);
    Edr_Style_initialiseProperty(out);
    return 0;
  }
  *found = true;
  return 0;
}

long appendColour(Edr_StyleRule *rule, const NodeMngr_Node *holder, int32_t id, const Drawingml_Theme *theme) {
  Edr_Style_Property colour;
  bool found = false;
  long err = colourOf(holder, id, theme, &colour, &found);
  if (err == 0 && found) err = put(rule, colour, false);
  Edr_Style_destroyProperty(&colour);
  return err;
}

// Converts to UTF-16 first; a conversion that reports success but yields no text is treated as out
// of memory.
long appendUtf8String(Edr_StyleRule *rule, int32_t id, const char *text, WenaxContext *context) {
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(text, &wide, Uconv_Utf8, context);
  if (err == 0 && wide == nullptr) err = kErrNoMemory;
  if (err != 0) {
    Pal_Mem_free(wide);
    return err;
  }
  Edr_Style_Property string;
  Edr_Style_initialiseProperty(&string);
  Edr_Style_setPropertyString(&string, id, wide, static_cast<int64_t>(ustrlen(wide)));
  err = put(rule, string, false);
  Edr_Style_destroyProperty(&string);
  return err;
}

// A length holds no allocated data, so unlike the colour and string above the property needs no
// destroying.
long appendLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, id, length);
  return put(rule, property, false);
}

}  // namespace drml::tree
