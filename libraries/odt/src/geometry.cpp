// Shape geometry of ODF drawings: modifiers, named formulas and their evaluator, and the reader of
// draw:points, svg:d and draw:enhanced-path data into the path collector, scaled from the view box into the
// frame.

#include "odt/draw.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "odt_util.h"
#include "pal/mem.h"
#include "xml/xmltree.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isDigit(c) || isAlpha(c) || c == '_'; }

// A run of decimal digits held to the 32-bit range.
int64_t digitRun(const char *&p, const char *end) {
  int64_t v = 0;
  while (p < end && isDigit(*p)) {
    if (v < INT32_MAX) v = v * 10 + (*p - '0');
    p++;
  }
  return v > INT32_MAX ? INT32_MAX : v;
}

template <typename T>
long append(OdtList<T> &list, const T &item, int32_t first) {
  if (list.count == list.capacity) {
    int32_t room = list.capacity == 0 ? first : list.capacity;
    if (odt::grow(&list.items, list.count, &list.capacity, room)) return Odt_Err_NoMemory;
  }
  list.items[list.count++] = item;
  return 0;
}

long addCommand(OdtDrawInfo *info, uint8_t command, uint8_t points) {
  Drml_PathCommandBuffer &b = info->paths.commands;
  if (b.length == b.capacity) {
    uint64_t room = b.capacity == 0 ? 4 : b.capacity * 2;
    auto *grown = static_cast<Drml_PathCommand *>(Pal_Mem_realloc(b.entries, room * sizeof(Drml_PathCommand)));
    if (grown == nullptr) return Odt_Err_NoMemory;
    b.entries = grown;
    b.capacity = room;
  }
  b.entries[b.length++] = Drml_PathCommand{command, points};
  return 0;
}

// The index of the command letter's flag, -1 for a letter without one.
int flagIndex(char upper) {
  static constexpr char kLetters[OdtDraw_CommandFlagCount] = {'A', 'B', 'C', 'Q', 'S', 'T', 'U', 'V', 'W'};
  for (int i = 0; i < OdtDraw_CommandFlagCount; i++)
    if (kLetters[i] == upper) return i;
  return -1;
}

// 1 command letter, 0 a letter that ends the path, -1 a separator.
int letterKind(const OdtDrawInfo *info, char c) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == 'F' || upper == 'H' || upper == 'L' || upper == 'M' || upper == 'X' || upper == 'Z' || upper == 'N')
    return 1;
  int flag = flagIndex(upper);
  if (flag < 0) return -1;
  if (info->svgData && (upper == 'S' || upper == 'V')) return 1;
  return info->commandFlags[flag] != 0 ? 1 : 0;
}

// One coordinate at p: digits (with a sign in SVG data) or a formula reference. 0 when there is none before
// a letter or the end; -1 when the reading must stop.
int coordinate(const OdtDrawInfo *info, const char *&p, const char *end, double *out) {
  while (p < end) {
    char c = *p;
    if (isDigit(c) || c == '?' || (info->svgData && c == '-' && p + 1 < end && isDigit(p[1]))) break;
    if (isAlpha(c) && letterKind(info, c) >= 0) return 0;
    p++;
  }
  if (p >= end) return 0;
  if (*p == '?') {
    const char *name = ++p;
    while (p < end && isNameChar(*p)) p++;
    char buffer[64];
    size_t n = static_cast<size_t>(p - name);
    if (n == 0 || n >= sizeof buffer) return -1;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    int found = 0;
    *out = findFormulaRef(info, buffer, &found);
    return found ? 1 : -1;
  }
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  int64_t v = digitRun(p, end);
  *out = static_cast<double>(negative ? -v : v);
  return 1;
}

// 32-bit EMU of a scaled coordinate.
int32_t scale(double value, int32_t size, int32_t box) {
  double v = static_cast<double>(size) * value / static_cast<double>(box);
  if (!(v > INT32_MIN)) return INT32_MIN;  // also NaN
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t addClamped(int32_t a, int32_t b) {
  int64_t s = static_cast<int64_t>(a) + b;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s);
}

bool readViewBox(const char *text, int32_t box[4]) {
  if (text == nullptr) return false;
  const char *p = text;
  for (int i = 0; i < 4; i++) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    char *after = nullptr;
    long v = std::strtol(p, &after, 10);
    if (after == p) return false;
    box[i] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    p = after;
    while (*p == '.' || isDigit(*p)) p++;  // fractions are not kept
  }
  return true;
}

// The names of the evaluator, in the order they are compared.
enum Op { None, Comma, Plus, Minus, Times, Divide, Min, Max, Abs, If, Sin, Asin, Cos, Acos, Tan, Atan, Atan2, Sqrt };
struct Name {
  const char *text;
  Op op;
};
constexpr Name kNames[] = {{",", Comma}, {"+", Plus},   {"-", Minus},  {"*", Times}, {"/", Divide}, {"min", Min},
                           {"max", Max}, {"abs", Abs},  {"if", If},    {"sin", Sin}, {"asin", Asin}, {"cos", Cos},
                           {"acos", Acos}, {"tan", Tan}, {"atan2", Atan2}, {"atan", Atan}, {"sqrt", Sqrt}};

bool binary(Op op) { return op == Min || op == Max || op == Atan2 || op == If; }

double apply(Op op, double left, double value) {
  switch (op) {
    case Times: return left * value;
    case Minus: return left - value;
    case Plus: return left + value;
    case Divide: return left != 0 && value != 0 ? left / value : value;
    case Min: return left < value ? left : value;
    case Max: return left > value ? left : value;
    case Abs: return std::fabs(std::trunc(value));
    case Sin: return std::sin(value);
    case Asin: return std::asin(value);
    case Cos: return std::cos(value);
    case Acos: return std::acos(value);
    case Tan: return std::tan(value);
    case Atan: return std::atan(value);
    case Sqrt: return std::sqrt(value);
    case Atan2: return std::atan2(left, value);
    default: return value;
  }
}

}  // namespace

OdtDrawInfo *OdtDraw_createInfo(void) {
  auto *info = static_cast<OdtDrawInfo *>(Pal_Mem_calloc(1, sizeof(OdtDrawInfo)));
  if (info != nullptr) OdtDraw_resetFrame(info);
  return info;
}

void OdtDraw_clearPath(OdtDrawInfo *info) {
  if (info == nullptr) return;
  Pal_Mem_free(info->paths.vertices);
  Pal_Mem_free(info->paths.commands.entries);
  Drml_PathCollector empty{};
  empty.document = info->paths.document;
  empty.context = info->paths.context;
  empty.rule = info->paths.rule;
  info->paths = empty;
}

void OdtDraw_resetFrame(OdtDrawInfo *info) {
  if (info == nullptr) return;
  if (info->resolved != nullptr) {
    destroyOdtGraphicStyle(info->resolved);
    Pal_Mem_free(info->resolved);
  }
  info->resolved = nullptr;
  Pal_Mem_free(info->frameStyleName);
  info->frameStyleName = nullptr;
  info->mirrorH = info->mirrorV = 0;
  info->hRelation = info->vRelation = 0;
  info->rotation[0] = info->rotation[1] = 0;
  info->rotationCount = 0;
  info->frameOpen = info->innerDrawing = info->textBox = info->makingTextBoxGroup = info->textBoxGroup = info->countingHeight = 0;
  info->textBoxHeight = info->frameWidth = info->frameHeight = info->frameX = info->frameY = 0;
  OdtDraw_clearPath(info);
  info->paths = Drml_PathCollector{};
  for (Drml_GradientStop *s = info->gradient.stops; s != nullptr;) {
    Drml_GradientStop *next = s->next;
    Pal_Mem_free(s);
    s = next;
  }
  info->gradient = Drml_GradientCollector{};
  for (int32_t i = 0; i < info->formulas.count; i++) {
    Pal_Mem_free(info->formulas.items[i].name);
    Pal_Mem_free(info->formulas.items[i].formula);
  }
  Pal_Mem_free(info->formulas.items);
  info->formulas = {};
  Pal_Mem_free(info->modifiers.items);
  info->modifiers = {};
  for (int32_t &v : info->viewBox) v = 0;
  info->svgData = info->enhancedPath = 0;
  Pal_Mem_free(info->deferredPath);
  info->deferredPath = nullptr;
  static constexpr int32_t kFlags[OdtDraw_CommandFlagCount] = {0, 0, 1, 1, 0, 1, 0, 1, 0};
  for (int i = 0; i < OdtDraw_CommandFlagCount; i++) info->commandFlags[i] = kFlags[i];
}

void OdtDraw_destroyInfo(OdtDrawInfo *info) {
  if (info == nullptr) return;
  OdtDraw_resetFrame(info);
  // A frame whose end never came (the document stopped inside it) leaves its recording here.
  XmlTree_destroy(info->frameTree);
  info->frameTree = nullptr;
  for (int32_t i = 0; i < info->styles.count; i++) destroyOdtGraphicStyle(&info->styles.items[i]);
  for (int32_t i = 0; i < info->gradients.count; i++) destroyOdtGradient(&info->gradients.items[i]);
  for (int32_t i = 0; i < info->fillImages.count; i++) destroyOdtFillImage(&info->fillImages.items[i]);
  Pal_Mem_free(info->styles.items);
  Pal_Mem_free(info->gradients.items);
  Pal_Mem_free(info->fillImages.items);
  Pal_Mem_free(info);
}

long OdtDraw_readModifiers(OdtDrawInfo *info, const char *text) {
  if (info == nullptr || text == nullptr) return 0;
  info->modifiers.count = 0;
  const char *p = text, *end = text + std::strlen(text);
  while (p < end) {
    if (!isDigit(*p)) {
      p++;
      continue;
    }
    int32_t v = static_cast<int32_t>(digitRun(p, end));
    if (long err = append(info->modifiers, v, 4)) return err;
  }
  return 0;
}

char *preformatPoints(const char *text, int64_t length, long *err) {
  if (err != nullptr) *err = 0;
  if (text == nullptr || length <= 0) return nullptr;
  int64_t extra = 0;
  for (int64_t i = 0; i < length; i++) extra += isAlpha(text[i]) ? 2 : text[i] == '-' ? 1 : 0;
  if (extra == 0) return nullptr;
  auto *out = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length + extra + 1)));
  if (out == nullptr) {
    if (err != nullptr) *err = Odt_Err_NoMemory;
    return nullptr;
  }
  char *w = out;
  for (int64_t i = 0; i < length; i++) {
    char c = text[i];
    if (isAlpha(c)) {
      *w++ = ' ';
      *w++ = c;
      *w++ = ' ';
    } else if (c == '-') {
      *w++ = ' ';
      *w++ = c;
    } else {
      *w++ = c;
    }
  }
  *w = '\0';
  return out;
}

long ptStart(OdtDrawInfo *info, int32_t x, int32_t y) {
  Drml_PathCollector &c = info->paths;
  if (c.vertexCount == c.vertexCapacity) {
    uint64_t room = c.vertexCapacity == 0 ? 4 : c.vertexCapacity * 2;
    auto *grown = static_cast<Drml_PathVertex *>(Pal_Mem_realloc(c.vertices, room * sizeof(Drml_PathVertex)));
    if (grown == nullptr) return Odt_Err_NoMemory;
    c.vertices = grown;
    c.vertexCapacity = room;
  }
  c.vertices[c.vertexCount++] = Drml_PathVertex{x, y};
  return 0;
}

double findFormulaRef(const OdtDrawInfo *info, const char *name, int *found) {
  if (found != nullptr) *found = 0;
  if (info == nullptr || name == nullptr) return 0;
  for (int32_t i = 0; i < info->formulas.count; i++) {
    const OdtFormula &f = info->formulas.items[i];
    if (odt::equals(f.name, name)) {
      if (found != nullptr) *found = 1;
      return f.evaluated ? f.value : 0;
    }
  }
  return 0;
}

int parseEquation(const OdtDrawInfo *info, const char *text, double *result) {
  double value = 0, left = 0;
  Op pending = None;
  bool armed = false;  // a two-argument function saw its comma
  const char *p = text != nullptr ? text : "";
  auto complete = [&](double v) {
    value = v;
    if (pending == None || (binary(pending) && !armed)) return;
    value = apply(pending, left, value);
    pending = None;
    armed = false;
  };
  while (*p != '\0') {
    char c = *p;
    if (isDigit(c)) {
      int64_t v = digitRun(p, p + std::strlen(p));
      complete(static_cast<double>(v));
      continue;
    }
    if (c == '?') {
      const char *name = ++p;
      while (isNameChar(*p)) p++;
      char buffer[64];
      size_t n = static_cast<size_t>(p - name);
      if (n >= sizeof buffer) n = sizeof buffer - 1;
      std::memcpy(buffer, name, n);
      buffer[n] = '\0';
      int found = 0;
      double v = findFormulaRef(info, buffer, &found);
      if (!found) return 0;
      complete(v);
      continue;
    }
    if (c == '$') {
      p++;
      const char *digits = p;
      int64_t index = digitRun(p, p + std::strlen(p));
      if (p != digits && info != nullptr && index < info->modifiers.count)
        complete(static_cast<double>(info->modifiers.items[index]));
      else
        complete(value);
      continue;
    }
    static constexpr Name kWords[] = {{"pi", None}, {"left", None}, {"top", None}, {"right", None}, {"bottom", None}};
    bool word = false;
    for (int i = 0; i < 5 && !word; i++) {
      size_t n = std::strlen(kWords[i].text);
      if (std::strncmp(p, kWords[i].text, n) != 0) continue;
      const int32_t *box = info != nullptr ? info->viewBox : nullptr;
      double v = i == 0 ? M_PI
                 : box == nullptr ? 0
                 : i == 1 ? box[0]
                 : i == 2 ? box[1]
                 : i == 3 ? static_cast<double>(box[0]) + box[2]
                          : static_cast<double>(box[1]) + box[3];
      p += n;
      complete(v);
      word = true;
    }
    if (word) continue;
    Op op = None;
    size_t length = 0;
    for (const Name &name : kNames) {
      size_t n = std::strlen(name.text);
      if (std::strncmp(p, name.text, n) == 0) {
        op = name.op;
        length = n;
        break;
      }
    }
    if (op == None) {
      p++;  // white space, brackets and anything else
      continue;
    }
    p += length;
    if (op == Comma) {
      left = value;
      if (binary(pending)) armed = true;
    } else if (op == Plus || op == Minus || op == Times || op == Divide) {
      left = value;
      pending = op;
      armed = false;
    } else {
      pending = op;
      armed = false;
    }
  }
  *result = value;
  return 1;
}

long OdtDraw_addFormula(OdtDrawInfo *info, const char *name, const char *formula) {
  if (info == nullptr || name == nullptr || formula == nullptr) return 0;
  OdtFormula f{odt::copy(name), odt::copy(formula), 0, 0};
  if (f.name == nullptr || f.formula == nullptr || append(info->formulas, f, 8) != 0) {
    Pal_Mem_free(f.name);
    Pal_Mem_free(f.formula);
    return Odt_Err_NoMemory;
  }
  OdtFormula &added = info->formulas.items[info->formulas.count - 1];
  double value = 0;
  if (parseEquation(info, added.formula, &value)) {
    added.value = value;
    added.evaluated = 1;
  }
  return 0;
}

void OdtDraw_evaluateOpenFormulas(OdtDrawInfo *info) {
  if (info == nullptr) return;
  for (bool progress = true; progress;) {
    progress = false;
    for (int32_t i = 0; i < info->formulas.count; i++) {
      OdtFormula &f = info->formulas.items[i];
      double value = 0;
      if (f.evaluated || !parseEquation(info, f.formula, &value)) continue;
      f.value = value;
      f.evaluated = 1;
      progress = true;
    }
  }
}

int nextXandY(const OdtDrawInfo *info, OdtPathCursor *cursor, double *x, double *y, char *letter) {
  const char *&p = cursor->text;
  const char *end = cursor->end;
  if (cursor->stopped) return 0;
  // The command letter, if one comes before the next number.
  while (p < end) {
    char c = *p;
    if (isDigit(c) || c == '?' || (info->svgData && c == '-' && p + 1 < end && isDigit(p[1]))) break;
    if (isAlpha(c)) {
      int kind = letterKind(info, c);
      if (kind == 0) {
        cursor->stopped = 1;
        return 0;
      }
      if (kind == 1) {
        p++;
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == 'N') continue;
        cursor->command = c;
        if (upper == 'Z') {
          *letter = c;
          return 3;
        }
        continue;
      }
    }
    p++;
  }
  if (p >= end) return 0;
  *letter = cursor->command;
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cursor->command)));
  double first = 0;
  int got = coordinate(info, p, end, &first);
  if (got <= 0) {
    if (got < 0) cursor->stopped = 1;
    return 0;
  }
  if (upper == 'H' || upper == 'V') {
    *x = first;
    return 2;
  }
  double second = 0;
  got = coordinate(info, p, end, &second);
  if (got <= 0) {
    if (got < 0) cursor->stopped = 1;
    return 0;
  }
  *x = first;
  *y = second;
  return 1;
}

int parsePolyline(OdtDrawInfo *info, const char *viewBox, const char *path, int32_t width, int32_t height,
                  int polygon, long *err) {
  *err = 0;
  if (info == nullptr || path == nullptr) return 0;
  if (viewBox != nullptr && !readViewBox(viewBox, info->viewBox)) return 0;
  const int32_t boxWidth = info->viewBox[2], boxHeight = info->viewBox[3];
  // A view box without area maps nothing.
  if (boxWidth == 0 || boxHeight == 0) return 0;
  if (info->formulas.count == 0 && std::strchr(path, '?') != nullptr) {
    char *kept = odt::copy(path);
    if (kept == nullptr) {
      *err = Odt_Err_NoMemory;
      return 0;
    }
    Pal_Mem_free(info->deferredPath);
    info->deferredPath = kept;
    return 0;
  }
  char *formatted = nullptr;
  if (info->svgData) {
    formatted = preformatPoints(path, static_cast<int64_t>(std::strlen(path)), err);
    if (*err != 0) return 0;
  }
  const char *text = formatted != nullptr ? formatted : path;
  OdtPathCursor cursor{text, text + std::strlen(text), 0, 0};
  int32_t prevX = 0, prevY = 0;
  bool any = false;
  int64_t inCommand = 0;  // points read since the command letter
  char lastCommand = 0;
  double x = 0, y = 0;
  char letter = 0;
  long e = 0;
  auto move = [&](int32_t px, int32_t py) {
    e = addCommand(info, 0, 64);
    if (e == 0) e = ptStart(info, px, py);
    if (e == 0 && info->paths.noFill) {
      e = addCommand(info, 0, 170);
      info->paths.noFill = 0;
    }
    if (e == 0 && info->paths.noLine) {
      e = addCommand(info, 0, 171);
      info->paths.noLine = 0;
    }
  };
  for (int kind; e == 0 && (kind = nextXandY(info, &cursor, &x, &y, &letter)) != 0;) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter != lastCommand || kind == 3) inCommand = 0;
    lastCommand = letter;
    if (kind == 3) {
      e = addCommand(info, 1, 96);
      continue;
    }
    bool relative = letter >= 'a' && letter <= 'z';
    int32_t px = prevX, py = prevY;
    if (kind == 2) {
      int32_t v = upper == 'H' ? scale(x, width, boxWidth) : scale(x, height, boxHeight);
      if (upper == 'H')
        px = relative ? addClamped(prevX, v) : v;
      else
        py = relative ? addClamped(prevY, v) : v;
    } else {
      px = scale(x, width, boxWidth);
      py = scale(y, height, boxHeight);
      if (relative) {
        px = addClamped(prevX, px);
        py = addClamped(prevY, py);
      }
    }
    inCommand++;
    if (!any) {
      move(px, py);
    } else if (upper == 'M' && inCommand == 1) {
      move(px, py);
    } else if (upper == 'M' || upper == 'L' || upper == 'H' || (upper == 'V' && info->svgData) || upper == 'X' ||
               upper == 0 || (upper == 'T' && info->svgData)) {
      e = addCommand(info, 1, 0);
      if (e == 0) e = ptStart(info, px, py);
    } else if (upper == 'V') {
      // An arc of four values: the fourth gives the point.
      if (inCommand % 4 == 0) {
        e = addCommand(info, 1, 0);
        if (e == 0) e = ptStart(info, px, py);
      } else {
        px = prevX;
        py = prevY;
      }
    } else if (upper == 'C') {
      e = ptStart(info, px, py);
      if (e == 0 && inCommand % 3 == 0) e = addCommand(info, 1, 32);
    } else if (upper == 'Q') {
      if (inCommand % 2 == 1) {
        e = ptStart(info, px, py);
        if (e == 0) e = ptStart(info, px, py);
      } else {
        e = ptStart(info, px, py);
        if (e == 0) e = addCommand(info, 1, 32);
      }
    } else if (upper == 'S') {
      if (inCommand % 2 == 1) {
        e = ptStart(info, prevX, prevY);
        if (e == 0) e = ptStart(info, px, py);
      } else {
        e = ptStart(info, px, py);
        if (e == 0) e = addCommand(info, 1, 32);
      }
    } else {
      // "F" and enhanced "T": read and ignored.
      continue;
    }
    any = true;
    prevX = px;
    prevY = py;
  }
  if (e == 0 && any && polygon) e = addCommand(info, 1, 96);
  Pal_Mem_free(formatted);
  *err = e;
  return any && e == 0 ? 1 : 0;
}
