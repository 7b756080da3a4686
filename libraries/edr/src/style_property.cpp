// Style property records: setters, getters, deep copies, comparison and destruction by value kind.
#include <cfloat>
#include <cstring>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "style_internal.h"

namespace {

// Compares with two tests instead of a subtraction, so the extremes of int32_t or int64_t cannot
// overflow. order(3, 5) gives 0 - 1 = -1, and equal values give 0.
template <class T>
int order(T a, T b) {
  return (a > b) - (a < b);
}

// The head and elements of an _Array block with the slack the block format carries.
constexpr int64_t kArraySlack = 23;

// Computes the block size used by both array allocators and by the deep copy, so the three agree
// on how long a block is. Three elements of 8 bytes give 3 * 8 + 23 = 47. On failure *bytes is
// left unset, so callers must test the result first.
bool arrayBytes(int64_t count, int64_t size, size_t *bytes) {
  if (count < 0 || size < 0) return false;
  // Dividing the limit keeps count * size from being computed before it is known to fit. A size of
  // 0 skips the division and passes with just the slack as its byte count.
  if (size != 0 && count > (edr_style_limit::kMaxArrayBytes - kArraySlack) / size) return false;
  *bytes = static_cast<size_t>(count * size + kArraySlack);
  return true;
}

Edr_Style_ArrayBlock *arrayBlock(const Edr_Style_Property *p) {
  return static_cast<Edr_Style_ArrayBlock *>(p->data.pointer);
}

// Writes the head alone. Neither this nor the setters built on it release an earlier payload, so a
// property that owns one must go through Edr_Style_destroyProperty before it is set again.
void setHead(Edr_Style_Property *p, int32_t id, uint16_t value) {
  p->id = id;
  p->value = value;
  // Setting a property drops its old flags, the important flag included; flags have to be applied
  // after the setter.
  p->flags = 0;
}

// Ownership of the pointer passes to the property: Edr_Style_destroyProperty later releases it by
// the value kind given here, so the kind must match what the pointer really is.
void setPointer(Edr_Style_Property *p, int32_t id, uint16_t value, void *pointer) {
  setHead(p, id, value);
  // The data is a union wider than some of its members. Zeroing it first leaves nothing of a
  // former value beside the new one, such as an old string length.
  std::memset(p->data.bytes, 0, sizeof(p->data.bytes));
  p->data.pointer = pointer;
}

void setScalar(Edr_Style_Property *p, int32_t id, uint16_t value, int32_t number) {
  setHead(p, id, value);
  std::memset(p->data.bytes, 0, sizeof(p->data.bytes));
  p->data.number = number;
}

// These kinds are copied by Edr_Style_copyProperty through data.number alone and own nothing to
// free. A kind may be added here only if its whole data fits in that number.
bool isScalarKind(uint16_t v) {
  switch (v) {
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
    case Edr_Style_PropertyValue_Kind_Percent:
    case Edr_Style_PropertyValue_Kind_Color:
      return true;
    default:
      return false;
  }
}

// Null orders before non-null, and two nulls are equal. Values whose difference is no larger than
// DBL_MIN in size count as equal: 1.0 against 1.5 gives -0.5 and so -1, while two infinities of
// the same sign give a NaN difference, which fails both tests and ends as 0.
int compareDoubles(const double *a, const double *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  double d = *a - *b;
  if (d < -DBL_MIN) return -1;
  if (d > DBL_MIN) return 1;
  return 0;
}

// Length decides before content, so this is not dictionary order: "b" with length 1 comes before
// "aa" with length 2. The characters are looked at only when the lengths agree, which is why one
// length can bound the comparison for both texts.
int compareStrings(const Edr_Style_Property *a, const Edr_Style_Property *b) {
  if (int c = order(a->data.string.length, b->data.string.length)) return c;
  const char16_t *x = a->data.string.text, *y = b->data.string.text;
  if (x == nullptr || y == nullptr) return order(x != nullptr, y != nullptr);
  int c = ustrncmp(x, y, static_cast<size_t>(a->data.string.length));
  // Reduces the result to -1, 0 or 1, as the other comparisons here return.
  return (c > 0) - (c < 0);
}

// Compares raw bytes, so the result tells equal from different and gives a stable order, but that
// order says nothing about which matrix has the larger numbers.
int compareMatrices(const Edr_Style_Matrix *a, const Edr_Style_Matrix *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  int c = std::memcmp(a, b, sizeof(Edr_Style_Matrix));
  return (c > 0) - (c < 0);
}

// Deep copy of the data of a payload kind into a destination whose head is already written.
long copyPayload(Edr_Style_Property *d, const Edr_Style_Property *s) {
  // Relies on the caller having zeroed d->data: the branches that find a null source pointer
  // return success without writing, and the copy must then hold null too.
  const void *from = s->data.pointer;
  long err = 0;
  switch (s->value) {
    case Edr_Style_PropertyValue_Kind_Double:
      if (from != nullptr) {
        d->data.dbl = static_cast<double *>(Pal_Mem_malloc(sizeof(double)));
        if (d->data.dbl == nullptr) return edr_style_err::kNoMemory;
        *d->data.dbl = *s->data.dbl;
      }
      return 0;
    // The color index lives inside the data itself, so the copy is made in place and not through a
    // new pointer as for the families below.
    case Edr_Style_PropertyValue_Kind_ColorIndex:
      return Edr_Style_ColorIndex_copy(&d->data.colorIndex, &s->data.colorIndex);
    // The family copies hand their result back through a local pointer, which is stored even when
    // an error is returned. Edr_Style_copyProperty wipes the data in that case, so the stored
    // pointer is not seen by its callers.
    case Edr_Style_PropertyValue_Kind_Palette: {
      Edr_Style_Palette *copy = nullptr;
      err = Edr_Style_Palette_copy(&copy, static_cast<const Edr_Style_Palette *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_Rule: {
      Edr_StyleRule *copy = nullptr;
      err = Edr_StyleRule_copy(&copy, static_cast<const Edr_StyleRule *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_String:
      // A text holding a NUL is copied up to it: the copy keeps its own length, or readers of the length
      // would run past its end.
      d->data.string.length = s->data.string.length;
      // A null text keeps the source's length and stays null. For a text that is present,
      // edrStyleCopyText overwrites the length with the number of characters it really copied.
      if (s->data.string.text != nullptr) {
        d->data.string.text = edrStyleCopyText(s->data.string.text, s->data.string.length, &d->data.string.length);
        if (d->data.string.text == nullptr) return edr_style_err::kNoMemory;
      }
      return 0;
    case Edr_Style_PropertyValue_Kind_Array: {
      const Edr_Style_ArrayBlock *block = arrayBlock(s);
      if (block == nullptr) return 0;
      size_t bytes;
      // The size is worked out again from the head of the block. It matches the allocation because
      // Edr_Style_setPropertyArray and Edr_Style_extendPropertyArray size their blocks with the
      // same function and store the same count and size.
      if (!arrayBytes(block->count, block->size, &bytes)) return edr_style_err::kNoMemory;
      void *copy = Pal_Mem_malloc(bytes);
      if (copy == nullptr) return edr_style_err::kNoMemory;
      // One flat copy takes the head, the elements and the slack together. Pointers inside
      // elements would be shared with the source, not duplicated.
      std::memcpy(copy, block, bytes);
      d->data.pointer = copy;
      return 0;
    }
    case Edr_Style_PropertyValue_Kind_Transform:
      if (from != nullptr) {
        void *copy = Pal_Mem_malloc(sizeof(Edr_Style_Matrix));
        if (copy == nullptr) return edr_style_err::kNoMemory;
        std::memcpy(copy, from, sizeof(Edr_Style_Matrix));
        d->data.pointer = copy;
      }
      return 0;
    // Both fill kinds carry the same path type and differ only in the value kept in the head,
    // which the caller has already copied.
    case Edr_Style_PropertyValue_Kind_PushNonZero:
    case Edr_Style_PropertyValue_Kind_PushEvenOdd:
      if (from != nullptr) {
        d->data.pointer = edrStylePathCopy(static_cast<const Wasp_Path *>(from));
        if (d->data.pointer == nullptr) return edr_style_err::kNoMemory;
      }
      return 0;
    case Edr_Style_PropertyValue_Kind_Tabstops: {
      Edr_Style_Tabstops *copy = nullptr;
      err = Edr_Style_Tabstops_copy(&copy, static_cast<const Edr_Style_Tabstops *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_Gradient: {
      Edr_Style_Gradient *copy = nullptr;
      err = Edr_Style_Gradient_copy(&copy, static_cast<const Edr_Style_Gradient *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_Columns: {
      Edr_Style_Columns *copy = nullptr;
      err = Edr_Style_Columns_copy(&copy, static_cast<const Edr_Style_Columns *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_LineHeight: {
      Edr_Style_LineHeight *copy = nullptr;
      err = Edr_Style_LineHeight_copy(&copy, static_cast<const Edr_Style_LineHeight *>(from));
      d->data.pointer = copy;
      return err;
    }
    case Edr_Style_PropertyValue_Kind_Marquee: {
      Edr_Style_Marquee *copy = nullptr;
      err = Edr_Style_Marquee_copy(&copy, static_cast<const Edr_Style_Marquee *>(from));
      d->data.pointer = copy;
      return err;
    }
    // Other values say everything in the head, so the zeroed data is already the right copy.
    default:
      return 0;
  }
}

}  // namespace

// Copies up to the length or the first NUL, whichever comes first, and adds a terminator. With a
// length of 5 and a NUL at index 2, it allocates 3 characters, copies 2 and reports 2. The caller
// owns the result and releases it with Pal_Mem_free. Null means a null text, a negative length or
// a failed allocation, without telling them apart, and *copied is then untouched.
char16_t *edrStyleCopyText(const char16_t *text, int64_t length, int64_t *copied) {
  if (text == nullptr || length < 0) return nullptr;
  int64_t n = 0;
  while (n < length && text[n] != 0) n++;
  // Keeps (n + 1) * sizeof(char16_t) from wrapping around size_t, which would allocate a block far
  // too small for the copy that follows.
  if (static_cast<uint64_t>(n) >= SIZE_MAX / sizeof(char16_t) - 1) return nullptr;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, static_cast<size_t>(n) * sizeof(char16_t));
  copy[n] = 0;
  if (copied != nullptr) *copied = n;
  return copy;
}

// ---------------------------------------------------------------------------------------------------------
// Setters.

void Edr_Style_initialiseProperty(Edr_Style_Property *p) { setHead(p, 0, Edr_Style_PropertyValue_None); }

// Unlike Edr_Style_initialiseProperty, which leaves the data bytes as they were, this zeroes the
// whole record. It frees nothing, so it suits fresh storage or a property whose payload has been
// handed elsewhere.
void Edr_Style_clearProperty(Edr_Style_Property *p) { std::memset(p, 0, sizeof(*p)); }

// Leaves the data bytes alone, so it is meant for values that carry no payload. With a payload
// kind, a later destroy or copy would take whatever bytes lie there for a pointer.
void Edr_Style_setPropertyType(Edr_Style_Property *p, int32_t id, uint16_t value) { setHead(p, id, value); }

void Edr_Style_setPropertyNumber(Edr_Style_Property *p, int32_t id, int32_t number) {
  setScalar(p, id, Edr_Style_PropertyValue_Kind_Number, number);
}

void Edr_Style_setPropertyLength(Edr_Style_Property *p, int32_t id, int32_t length) {
  setScalar(p, id, Edr_Style_PropertyValue_Kind_Length, length);
}

// The double must come from the Pal_Mem allocator, since destroying the property passes the
// pointer to Pal_Mem_free. A null pointer is accepted and reads back as 0.0.
void Edr_Style_setPropertyDouble(Edr_Style_Property *p, int32_t id, double *value) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_Double, value);
}

// The kind is stored unchecked. It should be one that keeps its value in data.number, or copying
// and comparing will read the data differently.
void Edr_Style_setPropertyRelLen(Edr_Style_Property *p, int32_t id, uint16_t kind, int32_t value) {
  setScalar(p, id, kind, value);
}

// Takes over the text without copying it; it is later released with Pal_Mem_free. The text is
// stored through data.pointer, which relies on the union placing string.text at the same spot.
void Edr_Style_setPropertyString(Edr_Style_Property *p, int32_t id, char16_t *text, int64_t length) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_String, text);
  // Has to follow setPointer, which zeroes the data and would wipe a length written earlier.
  p->data.string.length = length;
}

// Makes a zero-filled array and returns its first element, for the caller to fill in. The property
// keeps the block. Four elements of 12 bytes allocate 4 * 12 + 23 = 71 bytes. When the size is
// rejected or memory runs out, null is returned and the property is left exactly as it was.
void *Edr_Style_setPropertyArray(Edr_Style_Property *p, int32_t id, int64_t count, int64_t size) {
  size_t bytes;
  if (!arrayBytes(count, size, &bytes)) return nullptr;
  auto *block = static_cast<Edr_Style_ArrayBlock *>(Pal_Mem_calloc(1, bytes));
  if (block == nullptr) return nullptr;
  block->count = count;
  block->size = size;
  setPointer(p, id, Edr_Style_PropertyValue_Kind_Array, block);
  // The elements start right behind the head, so stepping one whole block forward lands on the
  // first of them.
  return block + 1;
}

// Grows an array and returns the first of the new elements, zeroed. With 2 elements of 4 bytes and
// 3 more, the result points 8 bytes past the head, 12 bytes are cleared and the count becomes 5.
// The block may move, so element pointers obtained earlier must not be used after a success.
void *Edr_Style_extendPropertyArray(Edr_Style_Property *p, int64_t more, int64_t size) {
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_Array || more < 0) return nullptr;
  Edr_Style_ArrayBlock *block = arrayBlock(p);
  int64_t count = block != nullptr ? block->count : 0;
  // The element size is fixed by the first allocation; a different one would misplace the existing
  // elements. A property whose block is null accepts the size given and starts from zero elements.
  if (block != nullptr && block->size != size) return nullptr;
  size_t bytes;
  // The sum is tested before it is formed, since the || stops at the first true test and count +
  // more is evaluated only once it is known to fit.
  if (more > INT64_MAX - count || !arrayBytes(count + more, size, &bytes)) return nullptr;
  auto *grown = static_cast<Edr_Style_ArrayBlock *>(Pal_Mem_realloc(block, bytes));
  // A failed realloc leaves the old block alive, and p still points to it with its old count, so
  // the property stays usable.
  if (grown == nullptr) return nullptr;
  char *first = reinterpret_cast<char *>(grown + 1) + count * size;
  std::memset(first, 0, static_cast<size_t>(more * size));
  grown->count = count + more;
  grown->size = size;
  p->data.pointer = grown;
  return first;
}

// The call with 0 writes the head and clears the data; the color is then laid over it. The color
// is copied, so the caller keeps its own.
void Edr_Style_setPropertyColor(Edr_Style_Property *p, int32_t id, const Edr_Style_Color *color) {
  setScalar(p, id, Edr_Style_PropertyValue_Kind_Color, 0);
  p->data.color = *color;
}

// Starts with an empty transform list, which Edr_Style_addColorTransform extends. A list held by
// an earlier value is not freed here.
void Edr_Style_setPropertyColorIndex(Edr_Style_Property *p, int32_t id, uint16_t index, uint8_t alpha) {
  setScalar(p, id, Edr_Style_PropertyValue_Kind_ColorIndex, 0);
  p->data.colorIndex.index = index;
  p->data.colorIndex.alpha = alpha;
  p->data.colorIndex.transforms = nullptr;
}

// A plain color is changed at once and remembers nothing of the transform. An indexed color cannot
// be resolved here, so the transform is queued on the property instead. Other kinds are refused
// with kBadArgument.
long Edr_Style_addColorTransform(Edr_Style_Property *p, int32_t kind, int32_t parameter) {
  if (p == nullptr) return edr_style_err::kBadArgument;
  if (p->value == Edr_Style_PropertyValue_Kind_Color) {
    Edr_Style_Color_transform(&p->data.color, kind, parameter);
    return 0;
  }
  if (p->value != Edr_Style_PropertyValue_Kind_ColorIndex) return edr_style_err::kBadArgument;
  auto *node = static_cast<Edr_Style_ColorTransform *>(Pal_Mem_malloc(sizeof(Edr_Style_ColorTransform)));
  if (node == nullptr) return edr_style_err::kNoMemory;
  *node = {kind, parameter, nullptr};
  // Walking a pointer to the link, not to the node, makes the empty list an ordinary case. Adding
  // at the end keeps the transforms in the order they were requested.
  Edr_Style_ColorTransform **tail = &p->data.colorIndex.transforms;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 0;
}

// The property becomes the owner of the rule and destroys it along with itself. To keep using a
// rule elsewhere, pass a copy.
void Edr_Style_setPropertyRule(Edr_Style_Property *p, int32_t id, Edr_StyleRule *rule) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_Rule, rule);
}

// Only the PositionedOrigins kind has both numbers copied and compared. With another kind the copy
// would not carry the pair over.
void Edr_Style_setPropertyPosition(Edr_Style_Property *p, int32_t id, uint16_t kind, int32_t x, int32_t y) {
  setScalar(p, id, kind, 0);
  p->data.position[0] = x;
  p->data.position[1] = y;
}

// The matrix must come from the Pal_Mem allocator, as it is freed there and duplicated as flat
// bytes.
void Edr_Style_setPropertyTransform(Edr_Style_Property *p, int32_t id, Edr_Style_Matrix *matrix) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_Transform, matrix);
}

// The kind should be PushNonZero or PushEvenOdd: those are the two under which copying and
// destroying treat the pointer as a path.
void Edr_Style_setPropertyClipPath(Edr_Style_Property *p, uint16_t kind, Wasp_Path *path) {
  setPointer(p, Edr_Style_PropertyType_WenaxClipPath, kind, path);
}

void Edr_Style_setPropertyPath(Edr_Style_Property *p, int32_t id, Wasp_Path *path) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_PushNonZero, path);
}

// This and the palette, gradient, columns and marquee setters fix the property id as well as the
// kind, so the caller supplies just the payload, which the property then owns.
void Edr_Style_setPropertyTabstops(Edr_Style_Property *p, Edr_Style_Tabstops *tabs) {
  setPointer(p, Edr_Style_PropertyType_WenaxTabstopArray, Edr_Style_PropertyValue_Kind_Tabstops, tabs);
}

void Edr_Style_setPropertyPalette(Edr_Style_Property *p, Edr_Style_Palette *palette) {
  setPointer(p, Edr_Style_PropertyType_WenaxPalette, Edr_Style_PropertyValue_Kind_Palette, palette);
}

void Edr_Style_setPropertyGradient(Edr_Style_Property *p, Edr_Style_Gradient *gradient) {
  setPointer(p, Edr_Style_PropertyType_WenaxGradient, Edr_Style_PropertyValue_Kind_Gradient, gradient);
}

void Edr_Style_setPropertyColumns(Edr_Style_Property *p, Edr_Style_Columns *columns) {
  setPointer(p, Edr_Style_PropertyType_WenaxColumns, Edr_Style_PropertyValue_Kind_Columns, columns);
}

void Edr_Style_setPropertyLineHeight(Edr_Style_Property *p, int32_t id, Edr_Style_LineHeight *lineHeight) {
  setPointer(p, id, Edr_Style_PropertyValue_Kind_LineHeight, lineHeight);
}

void Edr_Style_setPropertyMarquee(Edr_Style_Property *p, Edr_Style_Marquee *marquee) {
  setPointer(p, Edr_Style_PropertyType_WenaxMarquee, Edr_Style_PropertyValue_Kind_Marquee, marquee);
}

// ---------------------------------------------------------------------------------------------------------
// Getters.

int32_t Edr_Style_getPropertyType(const Edr_Style_Property *p) { return p->id; }
uint16_t Edr_Style_getPropertyValue(const Edr_Style_Property *p) { return p->value; }
// The plain number getters do not look at the kind. On a property holding a pointer they return
// part of that pointer, so check Edr_Style_getPropertyValue first.
int32_t Edr_Style_getPropertyNumber(const Edr_Style_Property *p) { return p->data.number; }
int32_t Edr_Style_getPropertyLength(const Edr_Style_Property *p) { return p->data.number; }
int32_t Edr_Style_getPropertyRelLen(const Edr_Style_Property *p) { return p->data.number; }
Edr_Style_Color Edr_Style_getPropertyColor(const Edr_Style_Property *p) { return p->data.color; }

// A property of another kind and one with a null double both read as 0.0, the same as a stored
// zero.
double Edr_Style_getPropertyDouble(const Edr_Style_Property *p) {
  if (p->value != Edr_Style_PropertyValue_Kind_Double || p->data.dbl == nullptr) return 0.0;
  return *p->data.dbl;
}

// Returns a fresh copy the caller must release with Pal_Mem_free. A string property without text
// yields an allocated empty string, so null is left for another kind or a copy that could not be
// made.
char16_t *Edr_Style_getPropertyString(const Edr_Style_Property *p) {
  if (p->value != Edr_Style_PropertyValue_Kind_String) return nullptr;
  if (p->data.string.text == nullptr) return edrStyleCopyText(u"", 0);
  return edrStyleCopyText(p->data.string.text, p->data.string.length);
}

// Hands out a deep copy owned by the caller. A property of another kind is no error: the result is
// 0 and *rule stays null, so both have to be looked at.
long Edr_Style_getPropertyRule(const Edr_Style_Property *p, Edr_StyleRule **rule) {
  *rule = nullptr;
  if (p->value != Edr_Style_PropertyValue_Kind_Rule) return 0;
  return Edr_StyleRule_copy(rule, static_cast<const Edr_StyleRule *>(p->data.pointer));
}

// Returns the elements in place, still owned by the property and valid until it is extended or
// destroyed. Both outputs may be null, and they are set to 0 when there is no array.
void *Edr_Style_getPropertyArray(const Edr_Style_Property *p, int64_t *count, int64_t *size) {
  Edr_Style_ArrayBlock *block = p->value == Edr_Style_PropertyValue_Kind_Array ? arrayBlock(p) : nullptr;
  if (count != nullptr) *count = block != nullptr ? block->count : 0;
  if (size != nullptr) *size = block != nullptr ? block->size : 0;
  return block != nullptr ? block + 1 : nullptr;
}

// Points into the property itself and is not null for other kinds, so the kind must be known to be
// ColorIndex before the fields are read.
Edr_Style_ColorIndex *Edr_Style_getPropertyColorIndex(Edr_Style_Property *p) { return &p->data.colorIndex; }
const Edr_Style_ColorIndex *Edr_Style_getPropertyColorIndex(const Edr_Style_Property *p) { return &p->data.colorIndex; }

namespace {
// Shared kind check of the getters below. It returns a pointer the property still owns, or null
// when the kind differs, so a payload is not cast to the wrong type.
template <class T>
T *payloadOf(const Edr_Style_Property *p, uint16_t kind) {
  return p->value == kind ? static_cast<T *>(p->data.pointer) : nullptr;
}
}  // namespace

Edr_Style_LineHeight *Edr_Style_getPropertyLineHeight(const Edr_Style_Property *p) {
  return payloadOf<Edr_Style_LineHeight>(p, Edr_Style_PropertyValue_Kind_LineHeight);
}
Edr_Style_Tabstops *Edr_Style_getPropertyTabstops(const Edr_Style_Property *p) {
  return payloadOf<Edr_Style_Tabstops>(p, Edr_Style_PropertyValue_Kind_Tabstops);
}
Edr_Style_Palette *Edr_Style_getPropertyPalette(const Edr_Style_Property *p) {
  return payloadOf<Edr_Style_Palette>(p, Edr_Style_PropertyValue_Kind_Palette);
}
Edr_Style_Columns *Edr_Style_getPropertyColumns(const Edr_Style_Property *p) {
  return payloadOf<Edr_Style_Columns>(p, Edr_Style_PropertyValue_Kind_Columns);
}
Edr_Style_Gradient *Edr_Style_getPropertyGradient(const Edr_Style_Property *p) {
  return payloadOf<Edr_Style_Gradient>(p, Edr_Style_PropertyValue_Kind_Gradient);
}

// ---------------------------------------------------------------------------------------------------------
// Whole properties.

long Edr_Style_copyProperty(Edr_Style_Property *destination, const Edr_Style_Property *source) {
  // The copy is built in a local record and assigned at the end. The old contents of the
  // destination are neither read nor freed, so it may be raw storage, but a property that owns a
  // payload must be destroyed first.
  Edr_Style_Property d;
  d.id = source->id;
  d.value = source->value;
  d.flags = source->flags;
  std::memset(d.data.bytes, 0, sizeof(d.data.bytes));
  if (isScalarKind(source->value)) {
    d.data.number = source->data.number;
  } else if (source->value == Edr_Style_PropertyValue_Kind_PositionedOrigins) {
    d.data.position[0] = source->data.position[0];
    d.data.position[1] = source->data.position[1];
  } else {
    // For this call d already has its head and zeroed data, as copyPayload expects.
    long err = copyPayload(&d, source);
    if (err != 0) {
      // The destination keeps no payload: what the family copy made is already freed.
      std::memset(d.data.bytes, 0, sizeof(d.data.bytes));
      *destination = d;
      return err;
    }
  }
  *destination = d;
  return 0;
}

// Releases what the property owns but not the record, which may sit inside a list node or on the
// stack.
void Edr_Style_destroyProperty(Edr_Style_Property *p) {
  if (p == nullptr) return;
  void *payload = p->data.pointer;
  switch (p->value) {
    case Edr_Style_PropertyValue_Kind_Double:
    case Edr_Style_PropertyValue_Kind_Array:
    case Edr_Style_PropertyValue_Kind_Transform:
      Pal_Mem_free(payload);
      break;
    case Edr_Style_PropertyValue_Kind_String:
      Pal_Mem_free(p->data.string.text);
      break;
    case Edr_Style_PropertyValue_Kind_ColorIndex:
      Edr_Style_ColorIndex_destroy(&p->data.colorIndex);
      break;
    case Edr_Style_PropertyValue_Kind_Palette:
      Edr_Style_Palette_destroy(static_cast<Edr_Style_Palette *>(payload));
      break;
    case Edr_Style_PropertyValue_Kind_Rule:
      Edr_StyleRule_destroy(static_cast<Edr_StyleRule *>(payload));
      break;
    case Edr_Style_PropertyValue_Kind_PushNonZero:
    case Edr_Style_PropertyValue_Kind_PushEvenOdd:
      edrStylePathDestroy(static_cast<Wasp_Path *>(payload));
      break;
    case Edr_Style_PropertyValue_Kind_Tabstops:
      Edr_Style_Tabstops_destroy(static_cast<Edr_Style_Tabstops *>(payload));
      break;
    case Edr_Style_PropertyValue_Kind_Gradient:
      Edr_Style_Gradient_destroy(static_cast<Edr_Style_Gradient *>(payload));
      break;
    // This family's destroy takes the address of the pointer, so a local variable stands in for
    // the field; the field itself is zeroed below.
    case Edr_Style_PropertyValue_Kind_Columns: {
      auto *columns = static_cast<Edr_Style_Columns *>(payload);
      Edr_Style_Columns_destroy(&columns);
      break;
    }
    case Edr_Style_PropertyValue_Kind_LineHeight:
      Edr_Style_LineHeight_destroy(static_cast<Edr_Style_LineHeight *>(payload));
      break;
    case Edr_Style_PropertyValue_Kind_Marquee:
      Edr_Style_Marquee_destroy(static_cast<Edr_Style_Marquee *>(payload));
      break;
    default:
      break;
  }
  // Payload kinds are wiped so that no freed pointer remains. Scalar and position data own nothing
  // and keep their bytes; only their head is reset.
  if (!isScalarKind(p->value) && p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins)
    std::memset(p->data.bytes, 0, sizeof(p->data.bytes));
  // With the value set to None, a second destroy finds no payload kind and frees nothing.
  setHead(p, 0, Edr_Style_PropertyValue_None);
}

// Orders by id, then by value, then by payload. The id comes first because
// Edr_StyleRule_sortProperties depends on equal ids ending up next to each other. Flags take no
// part.
int Edr_Style_compareProperties(const Edr_Style_Property *a, const Edr_Style_Property *b) {
  if (int c = order(a->id, b->id)) return c;
  if (int c = order(a->value, b->value)) return c;
  // Read before the kind is known, but used only in the cases where the data really is a pointer.
  const void *x = a->data.pointer, *y = b->data.pointer;
  switch (a->value) {
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
    case Edr_Style_PropertyValue_Kind_Percent:
      return order(a->data.number, b->data.number);
    // A deep copy gets a path of its own, so a property with a non-null path does not compare
    // equal to its copy.
    case Edr_Style_PropertyValue_Kind_PushNonZero:
    case Edr_Style_PropertyValue_Kind_PushEvenOdd:
      // Paths compare by identity, not by shape.
      return order(reinterpret_cast<uintptr_t>(x), reinterpret_cast<uintptr_t>(y));
    case Edr_Style_PropertyValue_Kind_Double:
      return compareDoubles(a->data.dbl, b->data.dbl);
    case Edr_Style_PropertyValue_Kind_Color:
      return Edr_Style_Color_compare(&a->data.color, &b->data.color);
    case Edr_Style_PropertyValue_Kind_ColorIndex:
      return Edr_Style_ColorIndex_compare(&a->data.colorIndex, &b->data.colorIndex);
    case Edr_Style_PropertyValue_Kind_String:
      return compareStrings(a, b);
    case Edr_Style_PropertyValue_Kind_PositionedOrigins:
      // The first coordinate decides and the second breaks ties: (10, 5) against (10, 8) gives -1.
      if (int c = order(a->data.position[0], b->data.position[0])) return c;
      return order(a->data.position[1], b->data.position[1]);
    case Edr_Style_PropertyValue_Kind_Transform:
      return compareMatrices(static_cast<const Edr_Style_Matrix *>(x), static_cast<const Edr_Style_Matrix *>(y));
    case Edr_Style_PropertyValue_Kind_Palette:
      return Edr_Style_Palette_compare(static_cast<const Edr_Style_Palette *>(x),
                                       static_cast<const Edr_Style_Palette *>(y));
    case Edr_Style_PropertyValue_Kind_Rule:
      return Edr_StyleRule_compare(static_cast<const Edr_StyleRule *>(x), static_cast<const Edr_StyleRule *>(y));
    case Edr_Style_PropertyValue_Kind_Array:
      return Edr_Style_Array_compare(static_cast<const Edr_Style_ArrayBlock *>(x),
                                     static_cast<const Edr_Style_ArrayBlock *>(y));
    case Edr_Style_PropertyValue_Kind_Tabstops:
      return Edr_Style_Tabstops_compare(static_cast<const Edr_Style_Tabstops *>(x),
                                        static_cast<const Edr_Style_Tabstops *>(y));
    case Edr_Style_PropertyValue_Kind_Gradient:
      return Edr_Style_Gradient_compare(static_cast<const Edr_Style_Gradient *>(x),
                                        static_cast<const Edr_Style_Gradient *>(y));
    case Edr_Style_PropertyValue_Kind_Columns:
      return Edr_Style_Columns_compare(static_cast<const Edr_Style_Columns *>(x),
                                       static_cast<const Edr_Style_Columns *>(y));
    case Edr_Style_PropertyValue_Kind_LineHeight:
      return Edr_Style_LineHeight_compare(static_cast<const Edr_Style_LineHeight *>(x),
                                          static_cast<const Edr_Style_LineHeight *>(y));
    case Edr_Style_PropertyValue_Kind_Marquee:
      return Edr_Style_Marquee_compare(static_cast<const Edr_Style_Marquee *>(x),
                                       static_cast<const Edr_Style_Marquee *>(y));
    // Ids and values are equal at this point, and for values without a payload nothing else can
    // differ.
    default:
      return 0;
  }
}

// Two properties that differ only in their flags, such as the important flag, are equal here.
int Edr_Style_arePropertiesEqual(const Edr_Style_Property *a, const Edr_Style_Property *b) {
  return Edr_Style_compareProperties(a, b) == 0;
}

// Clears the bits in mask, then turns on those in set, even ones outside the mask. Flags 0x5 with
// set 0x2 and mask 0x4 become 0x2 | 0x1 = 0x3, and the old 0x5 is returned so that a caller can
// restore it.
uint16_t Edr_Style_changePropertyFlags(Edr_Style_Property *p, uint16_t set, uint16_t mask) {
  uint16_t old = p->flags;
  p->flags = static_cast<uint16_t>(set | (old & ~mask));
  return old;
}

// True when at least one of the bits is set, not only when they all are; asking for 0 gives 0.
int Edr_Style_checkPropertyFlags(const Edr_Style_Property *p, uint16_t bits) { return (p->flags & bits) != 0; }
