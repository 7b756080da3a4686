// What the chart readers share: a copy of an element's attribute rule with typed reads of its properties,
// the text formatting and the stroke and fill it gives, an element's children one at a time, the values of
// Style children, and the values computed in a style context built from an element.
#pragma once

#include <cstdint>

#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/style.h"

struct Edr_StyleRule;

namespace chart_internal {

// A copy of an object's attribute style rule, freed with the holder.
class OwnRule {
 public:
  OwnRule() = default;
  ~OwnRule();
  OwnRule(const OwnRule &) = delete;
  OwnRule &operator=(const OwnRule &) = delete;
  // 0 whether or not the object has a rule (an object that is no group has none), else the copy's error.
  long load(Edr *document, Edr_Object *object);
  const Edr_StyleRule *get() const { return rule_; }
  bool has() const { return rule_ != nullptr; }

 private:
  Edr_StyleRule *rule_ = nullptr;
};

// Each is true with the value when the rule holds the property with that value type (any value word for
// valueOf); a NULL rule holds nothing.
bool colourOf(const Edr_StyleRule *rule, int32_t id, Edr_Style_Color *colour);
bool lengthOf(const Edr_StyleRule *rule, int32_t id, int32_t *length);
bool numberOf(const Edr_StyleRule *rule, int32_t id, int32_t *number);
bool valueOf(const Edr_StyleRule *rule, int32_t id, uint16_t *value);

constexpr Edr_Style_Color kBlack{0, 0, 0, 255};
constexpr Edr_Style_Color kWhite{255, 255, 255, 255};

// The text formatting of a rule over the defaults; a NULL rule gives the defaults alone.
struct TextFormatting {
  uint16_t textAlign;
  uint16_t verticalAlign;
  int32_t rotation;
  int32_t fontSize;
  uint16_t fontWeight;
  uint16_t fontStyle;
  Edr_Style_Color colour;
  uint32_t given;
};
TextFormatting textFormatting(const Edr_StyleRule *rule);

// The rule's box {Left, Top, Left + Width, Top + Height}, the sums held to the 32-bit range.
struct Box {
  int32_t x0, y0, x1, y1;
};
Box positionOf(const Edr_StyleRule *rule);

// The stroke and fill the rule draws, as Edr_Chart_getPropertyStrokeAndFill hands them out; the outs are set
// only on success.
long strokeAndFill(const Edr_StyleRule *rule, Edr_Style_Color **fill, Edr_Style_Gradient **gradient,
                   Edr_Style_Color **stroke);

// A new copy of the colour, NULL out of memory.
Edr_Style_Color *newColour(const Edr_Style_Color &colour);

// The children of a group in order, the current one claimed until the walk moves on or ends.
class Children {
 public:
  Children(Edr *document, Edr_Object *group);
  ~Children();
  Children(const Children &) = delete;
  Children &operator=(const Children &) = delete;
  // NULL past the last child or after an error.
  Edr_Object *current() const { return current_; }
  long error() const { return error_; }
  void next();

 private:
  Edr *document_;
  Edr_Object *current_ = nullptr;
  long error_ = 0;
};

// A copy of the property a Style child holds, which the caller destroys; 8 when the object is none.
long styleProperty(Edr *document, Edr_Object *object, Edr_Style_Property *property);
// The number of a _Number or _Length Style child; 8 for any other object.
long styleNumber(Edr *document, Edr_Object *object, int32_t *number);

// The chart save data the importers attached to the group (borrowed), NULL when it holds none or private
// data of another kind.
Edr_Chart_SaveData *saveDataOf(Edr *document, Edr_Object *group);

// A copy of the text of a _String Style child; 8 for any other object.
long styleString(Edr *document, Edr_Object *object, char16_t **text);
// The value of a _Double Style child; 8 for any other object.
long styleDouble(Edr *document, Edr_Object *object, double *value);

// What text formatting reads of a style context built from the element.
struct Computed {
  char16_t *fontFamily;  // owned, or NULL
  bool hasFontSize;
  int32_t fontSize;
  bool rightToLeft;
};
long computeText(Edr *document, Edr_Object *element, Computed *out);
// The computed _String of a property, copied; NULL with 0 when there is none.
long computeString(Edr *document, Edr_Object *element, int32_t property, char16_t **text);

}  // namespace chart_internal
