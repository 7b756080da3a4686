// The PostScript token reader used for CMap and charset texts, and the glyph-name map.
#include <cstdlib>
#include <cstring>

#include "font/font_cidcmap.h"
#include "font/font_errors.h"
#include "fs/estream.h"
#include "pal/mem.h"

namespace {

// The lookup at the end halves its way through this table, so the entries must stand in strcmp
// order of their names. offset is where a name starts in kGlyphNamePool.
struct GlyphNameEntry {
  uint32_t offset;
  uint16_t value;
};

#include "../data/glyph_names.inc"

// Copies the bytes, so the caller may reuse its buffer at once. The added zero byte, not counted
// in length, lets bytes serve as a C string. When an allocation fails, nothing is left behind and
// null comes back.
PSType1_Object *makeToken(int32_t type, const void *bytes, uint32_t length) {
  auto *t = static_cast<PSType1_Object *>(Pal_Mem_calloc(1, sizeof(PSType1_Object)));
  if (t == nullptr) return nullptr;
  // Widened before the addition, so that with a 64-bit size_t the largest length does not wrap to
  // an empty block.
  t->bytes = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
  if (t->bytes == nullptr) {
    Pal_Mem_free(t);
    return nullptr;
  }
  if (length > 0) memcpy(t->bytes, bytes, length);
  t->bytes[length] = 0;
  t->length = length;
  t->type = type;
  return t;
}

// These bytes end a bare token even with no white space before them.
bool isSpecial(int c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}';
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PSType1_Object *PSType1_Object_createString(const void *bytes, uint32_t length) {
  return makeToken(PSType1_String, bytes, length);
}

PSType1_Object *PSType1_Object_createLiteral(const void *bytes, uint32_t length) {
  return makeToken(PSType1_Literal, bytes, length);
}

// A token made of decimal digits alone becomes an Integer with value filled in; signs, points and
// empty input leave it a Name. So 12 is an Integer, while -12 and 1.5 are Names. The text is kept
// either way.
PSType1_Object *PSType1_Object_createNameOrNumber(const void *bytes, uint32_t length) {
  PSType1_Object *t = makeToken(PSType1_Name, bytes, length);
  if (t == nullptr) return nullptr;
  bool digits = length > 0;
  for (uint32_t i = 0; i < length && digits; i++) digits = t->bytes[i] >= '0' && t->bytes[i] <= '9';
  if (digits) {
    t->type = PSType1_Integer;
    t->value = atoi(t->bytes);
  }
  return t;
}

// The type counts as well as the text: the literal /def and the string (def) hold the same bytes
// as the name def but do not match. A null token gives 0, so the result of a failed read can be
// passed directly.
int PSType1_Object_hasName(const PSType1_Object *token, const char *text) {
  return token != nullptr && token->type == PSType1_Name && strcmp(token->bytes, text) == 0 ? 1 : 0;
}

void PSType1_Object_destroy(PSType1_Object *token) {
  if (token == nullptr) return;
  Pal_Mem_free(token->bytes);
  Pal_Mem_free(token);
}

// State carried from token to token. The buffer is refilled from its start for the next token; the
// stream is borrowed and is not closed with this object.
struct PSType1_ObjectStream {
  EStream *stream;
  int pending;  // a byte read ahead and left for the next token, or -1
  // Once set, it stops PSType1_ObjectStream_next until PSType1_ObjectStream_lastError reads and
  // clears it.
  long error;
  uint8_t *buffer;
  uint32_t length;
  uint32_t capacity;
};

namespace {

// Hands out the byte put back earlier before reading on. There is room for one such byte, so
// pending may be set only after a read has emptied it.
int nextByte(PSType1_ObjectStream *s) {
  if (s->pending >= 0) {
    int c = s->pending;
    s->pending = -1;
    return c;
  }
  int c = EStream_getByte(s->stream);
  return c < 0 ? -1 : c;
}

// The end of the stream: the stream's error when it had one.
void atEnd(PSType1_ObjectStream *s, long otherwise) {
  // A read failure in the stream outranks the caller's own verdict, which is a syntax error inside
  // a string and 0 between tokens.
  long e = EStream_lastError(s->stream);
  s->error = e != 0 ? e : otherwise;
}

// Grows one byte before the buffer is full: with capacity 64, the append at length 63 first
// doubles it to 128. If realloc fails, the old buffer stays in s and is freed with it.
bool append(PSType1_ObjectStream *s, uint8_t c) {
  if (s->length + 1 >= s->capacity) {
    // Keeps the doubling within 32 bits: 2^30 may still become 2^31, but that is the last step.
    if (s->capacity > (1u << 30)) return false;
    uint32_t grown = s->capacity == 0 ? 64 : s->capacity * 2;
    void *p = Pal_Mem_realloc(s->buffer, grown);
    if (p == nullptr) return false;
    s->buffer = static_cast<uint8_t *>(p);
    s->capacity = grown;
  }
  s->buffer[s->length++] = c;
  return true;
}

void skipComment(PSType1_ObjectStream *s) {
  for (;;) {
    int c = nextByte(s);
    if (c < 0) return;
    if (c == '\n' || c == '\f') return;
    if (c == '\r') {
      // CR LF counts as one line end; a different byte after the CR belongs to what follows and is
      // put back.
      int d = nextByte(s);
      if (d >= 0 && d != '\n') s->pending = d;
      return;
    }
  }
}

// Names pass through the number test, strings and literals do not, so (12) and /12 keep their
// types.
PSType1_Object *finish(PSType1_ObjectStream *s, int32_t type) {
  PSType1_Object *t = type == PSType1_Name ? PSType1_Object_createNameOrNumber(s->buffer, s->length)
                                           : makeToken(type, s->buffer, s->length);
  if (t == nullptr) s->error = Font_Err_NoMemory;
  return t;
}

// Starts after the opening parenthesis. Inner pairs are counted and kept as text: in (a(b)c) depth
// goes 1, 2, 1, 0 and the result is a(b)c.
PSType1_Object *readString(PSType1_ObjectStream *s) {
  uint32_t depth = 1;
  for (;;) {
    int c = nextByte(s);
    if (c < 0) {
      atEnd(s, Font_Err_PsSyntax);
      return nullptr;
    }
    if (c == '\\') {
      // The escaped byte is read here, past the parenthesis tests, so \( and \) are stored without
      // changing depth.
      int d = nextByte(s);
      if (d < 0) {
        atEnd(s, Font_Err_PsSyntax);
        return nullptr;
      }
      switch (d) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '\r':
        case '\n': continue;  // the line end is dropped (of CR LF only the CR)
        default: c = d; break;
      }
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (--depth == 0) return finish(s, PSType1_String);
    }
    if (!append(s, static_cast<uint8_t>(c))) {
      s->error = Font_Err_NoMemory;
      return nullptr;
    }
  }
}

// c is the byte after the opening <, which the caller had to read to rule out <<; it may be -1.
// high holds the first digit of a pair, or -1 when a new pair is due.
PSType1_Object *readHex(PSType1_ObjectStream *s, int c) {
  int high = -1;
  for (;; c = nextByte(s)) {
    if (c < 0) {
      atEnd(s, Font_Err_PsSyntax);
      return nullptr;
    }
    if (c <= 32) continue;
    if (c == '%') {
      skipComment(s);
      continue;
    }
    if (c == '>') break;
    int v = hexValue(c);
    if (v < 0) {
      s->error = Font_Err_PsSyntax;
      return nullptr;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    if (!append(s, static_cast<uint8_t>(high << 4 | v))) {
      s->error = Font_Err_NoMemory;
      return nullptr;
    }
    high = -1;
  }
  // An odd last digit is completed with 0: <ABC> gives the bytes AB and C0.
  if (high >= 0 && !append(s, static_cast<uint8_t>(high << 4))) {
    s->error = Font_Err_NoMemory;
    return nullptr;
  }
  return finish(s, PSType1_String);
}

}  // namespace

long PSType1_ObjectStream_createFromEStream(EStream *stream, PSType1_ObjectStream **tokens) {
  *tokens = nullptr;
  auto *s = static_cast<PSType1_ObjectStream *>(Pal_Mem_calloc(1, sizeof(PSType1_ObjectStream)));
  if (s == nullptr) return Font_Err_NoMemory;
  s->stream = stream;
  // calloc left 0 here, which nextByte would hand out as a real byte.
  s->pending = -1;
  s->capacity = 64;
  s->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(s->capacity));
  if (s->buffer == nullptr) {
    Pal_Mem_free(s);
    return Font_Err_NoMemory;
  }
  *tokens = s;
  return 0;
}

// Null means the end or an error; PSType1_ObjectStream_lastError tells them apart, 0 being a plain
// end. A returned token is the caller's to destroy.
PSType1_Object *PSType1_ObjectStream_next(PSType1_ObjectStream *s) {
  if (s == nullptr || s->error != 0) return nullptr;
  s->length = 0;
  int c;
  for (;;) {
    c = nextByte(s);
    if (c < 0) {
      atEnd(s, 0);
      return nullptr;
    }
    if (c <= 32) continue;
    if (c == '%') {
      skipComment(s);
      continue;
    }
    break;
  }
  switch (c) {
    case '(':
      return readString(s);
    case '<': {
      int d = nextByte(s);
      if (d == '<') {
        // The buffer is empty and has at least 64 bytes, so these appends cannot fail and their
        // results are not checked.
        append(s, '<');
        append(s, '<');
        return finish(s, PSType1_Name);
      }
      return readHex(s, d);
    }
    case '>': {
      int d = nextByte(s);
      if (d == '>') {
        append(s, '>');
        append(s, '>');
        return finish(s, PSType1_Name);
      }
      if (d < 0) (void)EStream_lastError(s->stream);
      s->error = Font_Err_PsSyntax;
      return nullptr;
    }
    case ')':
      s->error = Font_Err_PsSyntax;
      return nullptr;
    case '[':
    case ']':
    case '{':
    case '}':
      append(s, static_cast<uint8_t>(c));
      return finish(s, PSType1_Name);
    default:
      break;
  }
  int32_t type = PSType1_Name;
  // The slash itself is not stored, and a slash with no name after it gives an empty Literal.
  if (c == '/') {
    type = PSType1_Literal;
  } else if (!append(s, static_cast<uint8_t>(c))) {
    s->error = Font_Err_NoMemory;
    return nullptr;
  }
  for (;;) {
    int d = nextByte(s);
    if (d < 0) break;  // the token ends with the stream; its error shows at the next call
    if (d <= 32) break;
    if (isSpecial(d)) {
      // Put back, so that abc/def splits into the Name abc and the Literal def.
      s->pending = d;
      break;
    }
    if (!append(s, static_cast<uint8_t>(d))) {
      s->error = Font_Err_NoMemory;
      return nullptr;
    }
  }
  return finish(s, type);
}

long PSType1_ObjectStream_lastError(PSType1_ObjectStream *s) {
  if (s == nullptr) return 0;
  long e = s->error;
  s->error = 0;
  return e;
}

void PSType1_ObjectStream_destroy(PSType1_ObjectStream *s) {
  if (s == nullptr) return;
  Pal_Mem_free(s->buffer);
  Pal_Mem_free(s);
}

// ---- Glyph names ----

namespace {

struct NameNode {
  NameNode *next;
  uint16_t code;
  char name[1];
};

}  // namespace

struct PDF2UnicodeMap {
  uint16_t nextCode;
  NameNode *names;  // newest first
};

// Codes handed out start at U+E000, the first of Unicode's private use area, which has no standard
// characters to clash with.
long PDF2UnicodeMap_create(PDF2UnicodeMap **map) {
  *map = static_cast<PDF2UnicodeMap *>(Pal_Mem_calloc(1, sizeof(PDF2UnicodeMap)));
  if (*map == nullptr) return Font_Err_NoMemory;
  (*map)->nextCode = 0xE000;
  return 0;
}

void PDF2UnicodeMap_destroy(PDF2UnicodeMap *map) {
  if (map == nullptr) return;
  for (NameNode *n = map->names; n != nullptr;) {
    NameNode *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  Pal_Mem_free(map);
}

// Looks in the built-in table, then among the map's own names, and adds the name last if assign is
// set. An unknown name still returns 0, with a code of 0, so callers must look at the code. In a
// new map the first added name gets 0xE000 and the next 0xE001; asking again gives the same code.
long PDF2Unicode_nameToUnicode(PDF2UnicodeMap *map, const char *name, int assign, uint16_t *code) {
  *code = 0;
  if (name == nullptr) return 0;
  size_t lo = 0, hi = sizeof kGlyphNames / sizeof kGlyphNames[0];
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int cmp = strcmp(name, kGlyphNamePool + kGlyphNames[mid].offset);
    if (cmp == 0) {
      *code = kGlyphNames[mid].value;
      return 0;
    }
    if (cmp < 0) hi = mid;
    else lo = mid + 1;
  }
  if (map == nullptr) return 0;
  for (NameNode *n = map->names; n != nullptr; n = n->next) {
    if (strcmp(n->name, name) == 0) {
      *code = n->code;
      return 0;
    }
  }
  if (!assign) return 0;
  size_t len = strlen(name);
  // sizeof(NameNode) already counts one byte of name, which leaves room for the terminator.
  auto *node = static_cast<NameNode *>(Pal_Mem_malloc(sizeof(NameNode) + len));
  if (node == nullptr) return Font_Err_NoMemory;
  memcpy(node->name, name, len + 1);
  node->code = map->nextCode++;
  node->next = map->names;
  map->names = node;
  *code = node->code;
  return 0;
}
