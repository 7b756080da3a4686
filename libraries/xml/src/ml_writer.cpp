// The markup writer: elements recorded with copies of their names and attributes, start tags held back
// until the first child or the end, and Ml_escape.
#include "xml/ml_writer.h"

#include "pal/error.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "xml_escape.h"

#include <cstring>

namespace {

// A tag's first buffer; a longer tag grows it, so that no tag is ever cut.
constexpr size_t kTagBuffer = 1024;

struct MlElement {
  char *name;
  char **attributes;  // NULL-terminated names and values, or NULL
  int32_t written;    // its start tag has been output
};

// Works on a half-built record too: copyElement allocates zeroed memory, so after a failed copy
// the walk stops at the first slot that was never filled.
void freeElement(MlElement *e) {
  if (e == nullptr) return;
  Pal_Mem_free(e->name);
  if (e->attributes != nullptr) {
    for (char **a = e->attributes; *a != nullptr; ++a) Pal_Mem_free(*a);
    Pal_Mem_free(e->attributes);
  }
  Pal_Mem_free(e);
}

// A byte buffer on the engine heap that doubles as it fills.
class TagBuffer {
 public:
  TagBuffer() = default;
  ~TagBuffer() { Pal_Mem_free(data_); }
  TagBuffer(const TagBuffer &) = delete;
  TagBuffer &operator=(const TagBuffer &) = delete;

  long append(const char *p, size_t n) {
    // used_ never exceeds size_, so the subtraction cannot wrap, while used_ + n could. With 1000
    // of 1024 bytes used, 100 more exceed the 24 left; one doubling to 2048 leaves room for 1048.
    if (n > size_ - used_) {
      size_t size = size_ != 0 ? size_ : kTagBuffer;
      while (n > size - used_) {
        if (size > SIZE_MAX / 2) return pal_err::kNoMemory;
        size *= 2;
      }
      // The result goes to a separate pointer, so a failed realloc leaves data_ valid for the
      // destructor to free.
      auto *grown = static_cast<char *>(Pal_Mem_realloc(data_, size));
      if (grown == nullptr) return pal_err::kNoMemory;
      data_ = grown;
      size_ = size;
    }
    std::memcpy(data_ + used_, p, n);
    used_ += n;
    return 0;
  }
  long append(const char *s) { return append(s, Pal_strlen(s)); }
  long appendEscaped(const char *s) {
    return xml_escape::escape(s, SIZE_MAX, xml_escape::Mode::Markup,
                              [this](const char *p, size_t n) { return append(p, n); });
  }
  // The bytes carry no terminating NUL, so they are only usable together with size().
  const char *data() const { return data_; }
  size_t size() const { return used_; }

 private:
  char *data_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

// Each step runs only while err is 0, so the first failure is returned. Name "a" with the pair x,
// 1 gives <a x="1"> or, when empty is set, <a x="1"/>.
long formatStartTag(const MlElement *e, bool empty, TagBuffer *tag) {
  long err = tag->append("<");
  if (err == 0) err = tag->appendEscaped(e->name);
  // Stepping by two and reading a[1] unchecked relies on copyElement, which refuses a list whose
  // last name has no value.
  for (char **a = e->attributes; err == 0 && a != nullptr && a[0] != nullptr; a += 2) {
    err = tag->append(" ");
    if (err == 0) err = tag->appendEscaped(a[0]);
    if (err == 0) err = tag->append("=\"");
    if (err == 0) err = tag->appendEscaped(a[1]);
    if (err == 0) err = tag->append("\"");
  }
  if (err == 0) err = tag->append(empty ? "/>" : ">");
  return err;
}

long formatEndTag(const MlElement *e, TagBuffer *tag) {
  long err = tag->append("</");
  if (err == 0) err = tag->appendEscaped(e->name);
  if (err == 0) err = tag->append(">");
  return err;
}

// Returns a record the caller must free, or null with the reason in *err. That starts as
// kNoMemory, so only the bad-argument exit has to change it.
MlElement *copyElement(const char *name, const char *const *attributes, long *err) {
  auto *e = static_cast<MlElement *>(Pal_Mem_calloc(1, sizeof(MlElement)));
  *err = pal_err::kNoMemory;
  if (e == nullptr) return nullptr;
  e->name = Ustring_strdup(name);
  if (e->name == nullptr) {
    freeElement(e);
    return nullptr;
  }
  if (attributes != nullptr) {
    size_t count = 0;
    while (attributes[count] != nullptr) {
      if (attributes[count + 1] == nullptr) {
        freeElement(e);
        *err = pal_err::kBadArgument;
        return nullptr;
      }
      count += 2;
    }
    // The extra zeroed slot is the terminator: two pairs give a count of 4 and an array of 5.
    e->attributes = static_cast<char **>(Pal_Mem_calloc(static_cast<uint32_t>(count + 1), sizeof(char *)));
    if (e->attributes == nullptr) {
      freeElement(e);
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      e->attributes[i] = Ustring_strdup(attributes[i]);
      if (e->attributes[i] == nullptr) {
        freeElement(e);
        return nullptr;
      }
    }
  }
  *err = 0;
  return e;
}

}  // namespace

struct Ml_Writer {
  void *data;
  Stack *elements;
  Ml_Writer_OutputFn output;
};

long Ml_Writer_create(void *data, Ml_Writer_OutputFn output, Ml_Writer **out) {
  // Cleared before the other checks, so a caller that passed out finds null after any failure.
  if (out != nullptr) *out = nullptr;
  if (output == nullptr || out == nullptr) return pal_err::kBadArgument;
  auto *w = static_cast<Ml_Writer *>(Pal_Mem_calloc(1, sizeof(Ml_Writer)));
  if (w == nullptr) return pal_err::kNoMemory;
  w->elements = Stack_create();
  if (w->elements == nullptr) {
    Pal_Mem_free(w);
    return pal_err::kNoMemory;
  }
  w->data = data;
  w->output = output;
  *out = w;
  return 0;
}

// Elements still open are discarded without output: no held-back start tag and no end tag is
// written for them.
void Ml_Writer_destroy(Ml_Writer *w) {
  if (w == nullptr) return;
  while (auto *e = static_cast<MlElement *>(Stack_pop(w->elements))) freeElement(e);
  Stack_destroy(w->elements);
  Pal_Mem_free(w);
}

// The new element itself is not output here; only its parent's start tag may be. Starting a,
// starting b and ending both outputs nothing, then <a>, then <b/>, then </a>.
long Ml_Writer_startElement(Ml_Writer *w, const char *name, const char *const *attributes) {
  if (w == nullptr || name == nullptr) return pal_err::kBadArgument;
  long err = 0;
  MlElement *e = copyElement(name, attributes, &err);
  if (e == nullptr) return err;
  auto *parent = static_cast<MlElement *>(Stack_peek(w->elements));
  // Only the top of the stack can still be unwritten, because an element's start tag goes out
  // before a child is pushed on it.
  if (parent != nullptr && parent->written == 0) {
    TagBuffer tag;
    err = formatStartTag(parent, false, &tag);
    if (err == 0) err = static_cast<long>(w->output(w, tag.data(), tag.size(), w->data));
    if (err != 0) {
      freeElement(e);
      return err;
    }
    // Set before the push, since the tag is already out: if the push fails, the parent must still
    // be closed with an end tag.
    parent->written = 1;
  }
  if (Stack_push(w->elements, e) == nullptr) {
    freeElement(e);
    return pal_err::kNoMemory;
  }
  return 0;
}

// The element is popped and freed even when formatting or output then fails, so a repeated call
// would end its parent instead.
long Ml_Writer_endElement(Ml_Writer *w) {
  if (w == nullptr) return pal_err::kBadArgument;
  auto *e = static_cast<MlElement *>(Stack_pop(w->elements));
  if (e == nullptr) return Ml_Writer_Err_NoOpenElement;
  TagBuffer tag;
  // An element still unwritten here never had a child, so its held-back start tag goes out in the
  // self-closing form.
  long err = e->written != 0 ? formatEndTag(e, &tag) : formatStartTag(e, true, &tag);
  freeElement(e);
  if (err != 0) return err;
  return static_cast<long>(w->output(w, tag.data(), tag.size(), w->data));
}

// Returns the number of bytes stored and adds no NUL. Input ends at length or at a NUL, whichever
// comes first.
size_t Ml_escape(const char *source, size_t length, char *destination, size_t room) {
  if (source == nullptr || destination == nullptr) return 0;
  const auto *s = reinterpret_cast<const unsigned char *>(source);
  size_t produced = 0;
  for (size_t i = 0; i < length && s[i] != 0;) {
    xml_escape::Unit u = xml_escape::nextUnit(s + i, length - i, xml_escape::Mode::Markup);
    const char *piece = u.replacement.empty() ? source + i : u.replacement.data();
    size_t n = u.replacement.empty() ? u.length : u.replacement.size();
    // A piece that does not fit ends the loop whole: with three bytes left, a four-byte
    // replacement is not started. produced stays within room, so the subtraction cannot wrap.
    if (n > room - produced) break;
    std::memcpy(destination + produced, piece, n);
    produced += n;
    // Advances by the length of the source unit, not by n, because a replacement can differ in
    // size from what it replaces.
    i += u.length;
  }
  return produced;
}
