// The text scanner: NUL and leading spaces rewritten, text cut into text blocks, "http://" and "https://"
// addresses turned into link groups, and what a call cannot finish held back for the next one.
#include <cstring>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "pal/mem.h"
#include "txt/txt.h"
#include "txt_internal.h"
#include "url/url.h"

namespace txt {

namespace {

constexpr char16_t kNul = 0x0000;
constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kSpace = 0x0020;
constexpr char16_t kCr = 0x000D;
constexpr char16_t kLf = 0x000A;
// A line feed after more than this many pending characters ends a text block.
constexpr size_t kTextBlockCharacters = 128;

// The 128 ASCII codes, one bit each: ! $ % & ' ( ) * + , - . / 0-9 : ; = ? @ A-Z _ a-z.
constexpr uint32_t kLegalUrlChar[4] = {
    0x00000000u,  // controls
    0xAFFFFFF2u,  // ! $ % & ' ( ) * + , - . / 0-9 : ; = ?
    0x87FFFFFFu,  // @ A-Z _
    0x07FFFFFEu,  // a-z
};

char16_t lower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

bool matchesPrefix(const char16_t *p, size_t n, const char *word) {
  for (size_t k = 0; k < n; k++)
    if (lower(p[k]) != static_cast<char16_t>(word[k])) return false;
  return true;
}

// At an 'h': the length of the scheme prefix that follows (7 or 8), 0 for none, -1 when the text ends
// while it could still become one.
int schemeAt(const char16_t *p, size_t remaining) {
  static constexpr char kHttp[] = "http://";
  static constexpr char kHttps[] = "https://";
  if (remaining >= 7 && matchesPrefix(p, 7, kHttp)) return 7;
  if (remaining >= 8 && matchesPrefix(p, 8, kHttps)) return 8;
  if (remaining < 7 && matchesPrefix(p, remaining, kHttp)) return -1;
  if (remaining < 8 && matchesPrefix(p, remaining, kHttps)) return -1;
  return 0;
}

class Handle {
 public:
  explicit Handle(Edr *doc) : doc_(doc) {}
  ~Handle() { reset(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  Edr_Object *get() const { return object_; }
  Edr_Object **out() {
    reset();
    return &object_;
  }
  void reset() {
    if (object_ != nullptr) Edr_Obj_releaseHandle(doc_, object_);
    object_ = nullptr;
  }

 private:
  Edr *doc_;
  Edr_Object *object_ = nullptr;
};

// One call's output: the section, or the text-block group it opened in it.
class Output {
 public:
  Output(Edr *doc, Edr_Object *section, TextState *state, bool textBlocks)
      : doc_(doc), section_(section), state_(state), textBlocks_(textBlocks), block_(doc) {}

  long text(const char16_t *p, size_t n) {
    if (n > 0 && state_->endedInCr && p[0] == kLf) {
      p++;
      n--;
    }
    if (n == 0) return 0;
    Edr_Object *target = nullptr;
    long err = target_(&target);
    if (err == 0) err = Edr_Primitive_text(doc_, target, Edr_InsertPosition_LastChild, nullptr, p, n);
    if (err == 0) state_->endedInCr = p[n - 1] == kCr;
    return err;
  }

  // The address as a link group; p[n] must be writable, it is restored.
  long link(char16_t *p, size_t n) {
    if (n > state_->maxLinkLength) return text(p, n);
    char16_t after = p[n];
    p[n] = 0;
    Url *url = Url_create(p);
    p[n] = after;
    if (url == nullptr) return Txt_Err_NoMemory;
    Edr_Object *target = nullptr;
    long err = target_(&target);
    Handle group(doc_);
    if (err == 0) err = Edr_Primitive_group(doc_, target, Edr_InsertPosition_LastChild, 0, group.out());
    if (err == 0) err = Edr_Obj_setGroupStyle(doc_, group.get(), Txt_Style_Link);
    if (err == 0) err = Edr_Primitive_text(doc_, group.get(), Edr_InsertPosition_LastChild, nullptr, p, n);
    if (err == 0) err = Edr_Obj_setHyperlink(doc_, group.get(), url, 0);
    Url_destroy(url);
    if (err == 0) state_->endedInCr = false;
    return err;
  }

  // The next text goes into a new text block; the line feed that ended this one paired with any CR before it.
  void endBlock() {
    block_.reset();
    state_->endedInCr = false;
  }

 private:
  long target_(Edr_Object **target) {
    if (!textBlocks_) {
      *target = section_;
      return 0;
    }
    if (block_.get() == nullptr) {
      long err = Edr_Primitive_group(doc_, section_, Edr_InsertPosition_LastChild, 0, block_.out());
      if (err == 0) err = Edr_Obj_setGroupStyle(doc_, block_.get(), Txt_Style_TextBlock);
      if (err != 0) return err;
    }
    *target = block_.get();
    return 0;
  }

  Edr *doc_;
  Edr_Object *section_;
  TextState *state_;
  bool textBlocks_;
  Handle block_;
};

long reserve(TextState *state, size_t more) {
  size_t need = state->heldLength + more + 1;
  if (need < more) return Txt_Err_NoMemory;
  if (need <= state->heldCapacity) return 0;
  size_t capacity = state->heldCapacity < 64 ? 64 : state->heldCapacity;
  while (capacity < need) {
    if (capacity > SIZE_MAX / 4) return Txt_Err_NoMemory;
    capacity *= 2;
  }
  auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(state->held, capacity * sizeof(char16_t)));
  if (grown == nullptr) return Txt_Err_NoMemory;
  state->held = grown;
  state->heldCapacity = capacity;
  return 0;
}

long hold(TextState *state, const char16_t *p, size_t n, bool address) {
  long err = reserve(state, n);
  if (err != 0) return err;
  std::memcpy(state->held + state->heldLength, p, n * sizeof(char16_t));
  state->heldLength += n;
  state->heldIsAddress = address;
  state->lineStart = false;
  return 0;
}

// Scans s[from, n) into the output; s[n] is writable. flush: nothing comes after this text.
long scan(Output &out, char16_t *s, size_t n, size_t from, TextState *state, bool textBlocks, bool flush,
          bool last) {
  size_t pending = from;
  size_t i = from;
  while (i < n) {
    char16_t c = s[i];
    if (c == kNul)
      s[i] = c = state->lineStart ? kNoBreakSpace : kSpace;
    else if (c == kSpace && state->lineStart)
      s[i] = c = kNoBreakSpace;
    state->lineStart = c == kCr || c == kLf;
    if (textBlocks && c == kLf && i - pending > kTextBlockCharacters) {
      long err = out.text(s + pending, i - pending);
      if (err != 0) return err;
      out.endBlock();
      pending = ++i;
      continue;
    }
    if (c == 'h' || c == 'H') {
      int scheme = schemeAt(s + i, n - i);
      if (scheme < 0 && !flush && !last) {
        long err = out.text(s + pending, i - pending);
        if (err == 0) err = hold(state, s + i, n - i, false);
        return err;
      }
      if (scheme > 0) {
        long err = out.text(s + pending, i - pending);
        if (err != 0) return err;
        size_t start = i;
        i += static_cast<size_t>(scheme);
        while (i < n && legalUrlChar(s[i])) i++;
        state->lineStart = false;
        if (i == n) {
          if (flush) return out.link(s + start, n - start);
          return hold(state, s + start, n - start, true);
        }
        err = out.link(s + start, i - start);
        if (err != 0) return err;
        // The character that closed the address is scanned as text.
        pending = i;
        continue;
      }
    }
    i++;
  }
  return out.text(s + pending, n - pending);
}

}  // namespace

bool legalUrlChar(char16_t c) { return c < 128 && (kLegalUrlChar[c >> 5] >> (c & 31) & 1) != 0; }

TextState::~TextState() { Pal_Mem_free(held); }

void TextState::reset() {
  heldLength = 0;
  heldIsAddress = false;
  lineStart = true;
  endedInCr = false;
}

long processText(Edr *doc, Edr_Object *group, char16_t *text, size_t length, TextState *state, bool textBlocks,
                 bool last) {
  bool flush = text == nullptr || length == 0;
  if (flush && state->heldLength == 0) return 0;
  Output out(doc, group, state, textBlocks);

  if (state->heldLength > 0 && state->heldIsAddress) {
    if (flush) {
      long err = reserve(state, 0);
      if (err == 0) err = out.link(state->held, state->heldLength);
      state->heldLength = 0;
      state->heldIsAddress = false;
      return err;
    }
    size_t end = 0;
    while (end < length && legalUrlChar(text[end])) end++;
    long err = hold(state, text, end, true);
    if (err != 0 || end == length) return err;
    err = out.link(state->held, state->heldLength);
    state->heldLength = 0;
    state->heldIsAddress = false;
    if (err != 0) return err;
    return scan(out, text, length, end, state, textBlocks, false, last);
  }

  if (state->heldLength > 0) {
    // An unfinished scheme prefix, at most seven characters: scanned again in front of the new text.
    size_t n = state->heldLength + length;
    pal::MemPtr<char16_t> joined(static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t))));
    if (joined.get() == nullptr) return Txt_Err_NoMemory;
    std::memcpy(joined.get(), state->held, state->heldLength * sizeof(char16_t));
    if (length > 0) std::memcpy(joined.get() + state->heldLength, text, length * sizeof(char16_t));
    state->heldLength = 0;
    return scan(out, joined.get(), n, 0, state, textBlocks, flush, last);
  }

  return scan(out, text, length, 0, state, textBlocks, flush, last);
}

}  // namespace txt
