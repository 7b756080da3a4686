// The streaming parse of the preset shape document: inflated and parsed 1,024 bytes at a time, and only the
// presets the document names turned into definition records.
#include <expat.h>

#include <cstring>

#include "compress/zlib_glue.h"
#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "drawinginfo_internal.h"
#include "edr/edr.h"
#include "pal/mem.h"

// Inflates a gzipped XML document of preset shapes piece by piece, feeds it to expat and packs
// each wanted preset into one flat record. The element handlers drive a state machine kept in a
// single Parse block. Formulas, points and the text rectangle turn names and numbers into 16-bit
// references, which either index the guides or count constants down from the top of the slots, so
// guides have to be read before whatever refers to them. Closing a preset adds its record to a
// local list, which is moved into the drawing info only after the whole document has parsed.
const char *const Edr_ShapeDefinition_builtInGuides[Edr_ShapeDefinition_BuiltInGuides] = {
    "cd4", "cd2", "3cd4", "ss",  "ssd6", "ssd8", "ssd16", "ssd32", "w", "hc", "wd2",
    "wd3", "wd4", "wd5",  "wd6", "wd8",  "wd12", "wd32",  "r",     "h", "vc", "hd2",
    "hd3", "hd4", "hd5",  "hd6", "hd8",  "hd10", "b",     "t",     "l"};

namespace {

using namespace drawing_err;

constexpr long kLimit = 14;      // 292 slots or 300 path items exceeded
constexpr long kBadXml = 17;     // the parser failed without a handler's own error
constexpr size_t kChunk = 1024;  // inflated and parsed at a time
constexpr uint32_t kSlots = Edr_ShapeDefinition_Slots;
constexpr uint32_t kMaxPath = Edr_ShapeDefinition_MaxPathItems;
// A guide's formula is its operator and at most three arguments.
constexpr uint32_t kMaxFormulaItems = kSlots * 4 + 1;
constexpr size_t kMaxGuideName = 15;

// Expat allocates through these, listed in the order malloc, realloc, free that the suite expects.
const XML_Memory_Handling_Suite kEngineMemory = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};

// Tells which element's children are being read. kBeforeRoot has to stay 0, because the zeroed
// Parse block relies on it as the start state.
enum State { kBeforeRoot, kInRoot, kInPreset, kInAvList, kInGuideList, kInPathList = 6, kInPath, kInCommand };

// readGuide takes exactly this many arguments after the operator, and a formula with fewer is
// refused.
struct Operator {
  const char *text;
  uint16_t code;
  uint8_t arguments;
};
constexpr Operator kOperators[] = {
    {"*/", Edr_ShapeFormula_MulDiv, 3}, {"+-", Edr_ShapeFormula_AddSub, 3}, {"+/", Edr_ShapeFormula_AddDiv, 3},
    {"?:", Edr_ShapeFormula_IfElse, 3}, {"abs", Edr_ShapeFormula_Abs, 1},   {"at2", Edr_ShapeFormula_At2, 2},
    {"cat2", Edr_ShapeFormula_Cat2, 3}, {"cos", Edr_ShapeFormula_Cos, 2},   {"max", Edr_ShapeFormula_Max, 2},
    {"min", Edr_ShapeFormula_Min, 2},   {"mod", Edr_ShapeFormula_Mod, 3},   {"pin", Edr_ShapeFormula_Pin, 3},
    {"sat2", Edr_ShapeFormula_Sat2, 3}, {"sin", Edr_ShapeFormula_Sin, 2},   {"sqrt", Edr_ShapeFormula_Sqrt, 1},
    {"tan", Edr_ShapeFormula_Tan, 2},   {"val", Edr_ShapeFormula_Val, 1},
};

// The number of pt children a command needs, no more and no fewer. It is 0 for arcTo, whose four
// values are attributes, and for close.
struct Command {
  const char *name;
  uint16_t code;
  uint8_t points;
};
constexpr Command kCommands[] = {
    {"moveTo", Edr_ShapePath_MoveTo, 1},       {"lnTo", Edr_ShapePath_LineTo, 1},
    {"arcTo", Edr_ShapePath_ArcTo, 0},         {"close", Edr_ShapePath_Close, 0},
    {"quadBezTo", Edr_ShapePath_QuadBezTo, 2}, {"cubicBezTo", Edr_ShapePath_CubicBezTo, 3},
};

struct Fill {
  const char *text;
  uint16_t mode;
};
constexpr Fill kFills[] = {
    {"none", Edr_ShapePathFill_None},       {"norm", Edr_ShapePathFill_Norm},
    {"lighten", Edr_ShapePathFill_Lighten}, {"lightenLess", Edr_ShapePathFill_LightenLess},
    {"darken", Edr_ShapePathFill_Darken},   {"darkenLess", Edr_ShapePathFill_DarkenLess},
};

// The name has no terminator, so it is compared by length and bytes.
struct Guide {
  uint8_t length;
  char name[kMaxGuideName];
};

// Handler state and the buffers of the preset being read. guideCount plus constantCount stays
// below kSlots, so guide indices, which grow upwards, cannot meet constant references, which grow
// downwards.
struct Parse {
  Edr *doc;
  Edr_DrawingInfo *info;
  // Borrowed from buildFromPresetDocument, whose local list outlives the parse.
  drawing::DefinitionList *made;
  XML_Parser parser;
  // The first error a handler met. Once it is set, both handlers return at once.
  long error;
  int state;
  uint32_t skip;  // depth of the element being skipped; its starts and ends only count while positive
  // The preset being read.
  uint32_t shapeType;
  uint32_t guideCount;
  uint32_t constantCount;
  uint32_t formulaCount;
  uint32_t pathCount;
  // Points the open command still needs; it has to be back at 0 when the command ends.
  uint32_t pointsLeft;
  uint16_t textRect[4];
  Guide guides[kSlots];
  int32_t constants[kSlots];
  uint16_t formulas[kMaxFormulaItems];
  uint16_t paths[kMaxPath];
};

// Keeps only the first error. XML_FALSE makes the stop final, so XML_Parse reports failure and the
// caller returns this error instead of kBadXml. Expat may still deliver a callback after the stop,
// so the handlers have to test error first.
void fail(Parse *p, long err) {
  if (p->error == 0) p->error = err;
  XML_StopParser(p->parser, XML_FALSE);
}

// Expat passes names and values alternately and ends the array with a null name, hence the step of
// two.
const char *attribute(const XML_Char **attributes, const char *name) {
  for (const XML_Char **a = attributes; a[0] != nullptr; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A token made of an optional minus and digits, as an int32; false when it is no number or does not fit.
bool parseNumber(const char *token, size_t length, int32_t *value) {
  size_t i = token[0] == '-' ? 1 : 0;
  // Refuses both an empty token and a lone minus.
  if (i == length) return false;
  int64_t v = 0;
  for (; i < length; ++i) {
    if (!isDigit(token[i])) return false;
    v = v * 10 + (token[i] - '0');
    // Checking after each digit keeps v far from int64 overflow, however long the token is.
    // 2147483648 passes here so that -2147483648 can be accepted; the test after the sign is
    // applied refuses the positive one.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (token[0] == '-') v = -v;
  if (v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Reads one argument at *text (after any spaces) as a reference, moving past it.
long readArgument(Parse *p, const char **text, uint16_t *reference) {
  const char *s = *text;
  while (*s == ' ') ++s;
  const char *end = s;
  while (*end != ' ' && *end != '\0') ++end;
  *text = end;
  size_t length = static_cast<size_t>(end - s);
  if (length == 0) return kBadArgument;
  // A leading digit does not make a token a number: "3cd4" is a built-in guide. A token with
  // anything but digits after its first character goes on to the guide lookup.
  if (*s == '-' || isDigit(*s)) {
    bool digits = true;
    for (const char *c = s + 1; c < end; ++c) digits = digits && isDigit(*c);
    int32_t value = 0;
    if (digits) {
      if (!parseNumber(s, length, &value)) return kBadArgument;
      // Equal constants share a slot; "-0" is 0.
      for (uint32_t k = 0; k < p->constantCount; ++k) {
        if (p->constants[k] == value) {
          *reference = static_cast<uint16_t>(kSlots - k);
          return 0;
        }
      }
      // Constants are numbered down from kSlots and guides up from 0. With 292 slots the first
      // constant is 292 and the second 291. Beside the 31 built-in guides alone, 260 constants
      // fit, and the last of them is 33.
      if (p->guideCount + p->constantCount + 1 >= kSlots) return kLimit;
      p->constants[p->constantCount] = value;
      *reference = static_cast<uint16_t>(kSlots - p->constantCount++);
      return 0;
    }
  }
  // Searching from the newest guide back lets a preset's guide hide an earlier or built-in one of
  // the same name. A name that matches nothing is no error; it yields NoGuide.
  for (uint32_t g = p->guideCount; g-- > 0;) {
    if (p->guides[g].length == length && std::memcmp(p->guides[g].name, s, length) == 0) {
      *reference = static_cast<uint16_t>(g);
      return 0;
    }
  }
  *reference = Edr_ShapeDefinition_NoGuide;
  return 0;
}

long readAttributeArgument(Parse *p, const char *value, uint16_t *reference) {
  if (value == nullptr) return kBadArgument;
  return readArgument(p, &value, reference);
}

// Checks no bounds. Callers make sure of the room first, and readPoint relies on the space that
// readCommand reserved.
void appendPath(Parse *p, uint16_t item) { p->paths[p->pathCount++] = item; }

// Decides whether an element under the root is read at all. The answer is false for a name that
// the document's dictionary lacks, or whose definition is already in info or was made earlier in
// this parse. A failed lookup also gives false, after recording the error. On true, the buffers
// are back to holding just the built-in guides.
bool beginPreset(Parse *p, const char *name) {
  size_t length = std::strlen(name);
  if (length > Edr_ShapeDefinition_MaxNameLength) return false;
  // Has no room for a terminator, so the length test above has to come first and the lookup is
  // given the length.
  char16_t wide[Edr_ShapeDefinition_MaxNameLength];
  for (size_t i = 0; i < length; ++i) {
    // Preset names are ASCII; a name that is not cannot be a preset's.
    if (static_cast<unsigned char>(name[i]) >= 0x80) return false;
    wide[i] = static_cast<char16_t>(name[i]);
  }
  uint32_t atom = 0;
  if (long err = Edr_Dict_findStringLen(p->doc, wide, length, &atom); err != 0) {
    fail(p, err);
    return false;
  }
  if (atom == 0 || drawing::hasDefinition(p->info, atom) || p->made->contains(atom)) return false;
  p->shapeType = atom;
  p->guideCount = Edr_ShapeDefinition_BuiltInGuides;
  p->constantCount = p->formulaCount = p->pathCount = p->pointsLeft = 0;
  std::memset(p->textRect, 0, sizeof(p->textRect));
  return true;
}

// All four sides are required. Guide names are resolved at this moment, so a guide defined after
// the rectangle would not be found.
long readRect(Parse *p, const XML_Char **attributes) {
  static const char *const kSides[4] = {"l", "t", "r", "b"};
  for (int i = 0; i < 4; ++i) {
    if (long err = readAttributeArgument(p, attribute(attributes, kSides[i]), &p->textRect[i]); err != 0) return err;
  }
  return 0;
}

// "adj" is adjust value 0 and "adjN" adjust value N − 1; -1 for any other name.
int32_t adjustIndex(const char *name) {
  if (std::strncmp(name, "adj", 3) != 0) return -1;
  if (name[3] == '\0') return 0;
  int32_t n = 0;
  // "adj1" gives 0 and "adj2" gives 1, while "adj0" and "adj70000" give -1. The upper bound lets
  // the index fit a 16-bit stream item.
  if (!parseNumber(name + 3, std::strlen(name + 3), &n) || name[3] == '-' || n < 1 || n > 0xFFFF) return -1;
  return n - 1;
}

long readGuide(Parse *p, const XML_Char **attributes, bool adjustList) {
  const char *name = attribute(attributes, "name");
  const char *formula = attribute(attributes, "fmla");
  if (name == nullptr || formula == nullptr) return kBadArgument;
  const char *space = std::strchr(formula, ' ');
  size_t nameLength = std::strlen(name);
  if (space == nullptr || p->guideCount >= kSlots || nameLength > kMaxGuideName) return kBadArgument;
  if (p->guideCount + p->constantCount + 1 >= kSlots) return kLimit;
  Guide &guide = p->guides[p->guideCount++];
  guide.length = static_cast<uint8_t>(nameLength);
  std::memcpy(guide.name, name, nameLength);

  size_t opLength = static_cast<size_t>(space - formula);
  const Operator *op = nullptr;
  // The operator inside the formula ends at a space rather than a null, so the lengths have to
  // match before the bytes are compared.
  for (const Operator &o : kOperators)
    if (std::strlen(o.text) == opLength && std::memcmp(o.text, formula, opLength) == 0) op = &o;
  if (op == nullptr) return kBadArgument;
  uint16_t code = op->code;
  // Only a val formula in avLst with an adjust name becomes AdjustVal. For "adj2" the stream gets
  // that code, the reference of the given value and then index 1. The same guide in gdLst stays a
  // plain Val.
  int32_t adjust = code == Edr_ShapeFormula_Val && adjustList ? adjustIndex(name) : -1;
  if (adjust >= 0) code = Edr_ShapeFormula_AdjustVal;
  // The 2 stands for the operator code and the adjust index that may follow the arguments.
  if (p->formulaCount + 2 + op->arguments > kMaxFormulaItems) return kLimit;
  p->formulas[p->formulaCount++] = code;
  const char *text = space + 1;
  for (int i = 0; i < op->arguments; ++i) {
    uint16_t reference = 0;
    if (long err = readArgument(p, &text, &reference); err != 0) return err;
    p->formulas[p->formulaCount++] = reference;
  }
  if (adjust >= 0) p->formulas[p->formulaCount++] = static_cast<uint16_t>(adjust);
  return 0;
}

// Writes the opening of a path: one word with the fill mode and flags, then the size if either w
// or h is given. A lone w leaves the height as NoGuide, so HasSize means that two more items
// follow.
long readPath(Parse *p, const XML_Char **attributes) {
  uint16_t fill = Edr_ShapePathFill_Norm;
  if (const char *text = attribute(attributes, "fill"); text != nullptr) {
    const Fill *found = nullptr;
    for (const Fill &f : kFills)
      if (std::strcmp(f.text, text) == 0) found = &f;
    if (found == nullptr) return kBadArgument;
    fill = found->mode;
  }
  uint16_t word = static_cast<uint16_t>(fill << Edr_ShapePath_FillShift);
  const char *stroke = attribute(attributes, "stroke");
  if (stroke != nullptr && (std::strcmp(stroke, "false") == 0 || std::strcmp(stroke, "0") == 0))
    word |= Edr_ShapePath_NoStroke;
  const char *width = attribute(attributes, "w");
  const char *height = attribute(attributes, "h");
  uint16_t size[2] = {Edr_ShapeDefinition_NoGuide, Edr_ShapeDefinition_NoGuide};
  if (width != nullptr || height != nullptr) {
    word |= Edr_ShapePath_HasSize;
    if (width != nullptr)
      if (long err = readAttributeArgument(p, width, &size[0]); err != 0) return err;
    if (height != nullptr)
      if (long err = readAttributeArgument(p, height, &size[1]); err != 0) return err;
  }
  uint32_t items = (word & Edr_ShapePath_HasSize) != 0 ? 3 : 1;
  if (p->pathCount + items > kMaxPath) return kLimit;
  appendPath(p, word);
  if (items == 3) {
    appendPath(p, size[0]);
    appendPath(p, size[1]);
  }
  return 0;
}

// A path command; false when the element is none (it is skipped).
bool readCommand(Parse *p, const char *name, const XML_Char **attributes, long *err) {
  const Command *command = nullptr;
  for (const Command &c : kCommands)
    if (std::strcmp(c.name, name) == 0) command = &c;
  if (command == nullptr) return false;
  *err = 0;
  if (command->code == Edr_ShapePath_ArcTo) {
    static const char *const kArc[4] = {"wR", "hR", "stAng", "swAng"};
    const char *values[4];
    for (int i = 0; i < 4; ++i)
      if ((values[i] = attribute(attributes, kArc[i])) == nullptr) *err = kBadArgument;
    // An arc takes five items, its code and four references.
    if (*err == 0 && p->pathCount + 5 > kMaxPath) *err = kLimit;
    uint16_t references[4] = {};
    for (int i = 0; *err == 0 && i < 4; ++i) *err = readAttributeArgument(p, values[i], &references[i]);
    // True even on an error, because the element is a command; onStart then hands *err to fail.
    if (*err != 0) return true;
    appendPath(p, command->code);
    for (uint16_t r : references) appendPath(p, r);
  } else {
    // The points are reserved with the command, so that they always fit.
    if (p->pathCount + 1 + 2u * command->points > kMaxPath) {
      *err = kLimit;
      return true;
    }
    appendPath(p, command->code);
  }
  // For cubicBezTo, 1 + 2 × 3 = 7 items were checked for above, one is now used, and three points
  // will fill the other six.
  p->pointsLeft = command->points;
  return true;
}

long readPoint(Parse *p, const XML_Char **attributes) {
  const char *x = attribute(attributes, "x");
  const char *y = attribute(attributes, "y");
  // Refusing a point beyond the command's count keeps the appends below within the reserved space.
  if (p->pointsLeft == 0 || x == nullptr || y == nullptr) return kBadArgument;
  uint16_t references[2] = {};
  if (long err = readAttributeArgument(p, x, &references[0]); err != 0) return err;
  if (long err = readAttributeArgument(p, y, &references[1]); err != 0) return err;
  appendPath(p, references[0]);
  appendPath(p, references[1]);
  p->pointsLeft--;
  return 0;
}

// The record of the preset just read, in one block: header, path stream, formula stream with its end, and
// the constants from a 32-bit boundary.
long finishPreset(Parse *p) {
  // Each closed path ends in a PathEnd item, so a count of 0 means that no path was read.
  // Otherwise the last item is a PathEnd, and the end of the stream takes its place.
  if (p->pathCount == 0) return kBadArgument;
  p->paths[p->pathCount - 1] = Edr_ShapePath_StreamEnd;
  size_t pathBytes = p->pathCount * sizeof(uint16_t);
  size_t formulaBytes = (p->formulaCount + 1) * sizeof(uint16_t);
  // Rounds up to a multiple of 4. If the two streams take 22 bytes, the constants start 24 bytes
  // after the header.
  size_t constantsAt = (sizeof(Edr_ShapeDefinition) + pathBytes + formulaBytes + 3) / 4 * 4;
  size_t total = constantsAt + p->constantCount * sizeof(int32_t);
  auto *record = static_cast<Edr_ShapeDefinition *>(Pal_Mem_calloc(1, total));
  if (record == nullptr) return kNoMemory;
  auto *bytes = reinterpret_cast<uint8_t *>(record);
  record->shapeType = p->shapeType;
  std::memcpy(bytes + sizeof(Edr_ShapeDefinition), p->paths, pathBytes);
  auto *formulas = reinterpret_cast<uint16_t *>(bytes + sizeof(Edr_ShapeDefinition) + pathBytes);
  std::memcpy(formulas, p->formulas, p->formulaCount * sizeof(uint16_t));
  formulas[p->formulaCount] = Edr_ShapeFormula_End;
  // Points into the record's own block, so a byte copy of the record would still refer to the
  // original.
  record->formulas = formulas;
  record->constantCount = p->constantCount;
  // Counted in 32-bit words from the start of the record, not in bytes.
  record->constantsOffset = static_cast<uint32_t>(constantsAt / 4);
  std::memcpy(bytes + constantsAt, p->constants, p->constantCount * sizeof(int32_t));
  std::memcpy(record->textRect, p->textRect, sizeof(record->textRect));
  return p->made->add(record);
}

// An element either moves state one level down or sets skip to 1. In the second case its children
// only raise and lower skip, and its own end tag brings it back to 0 with state unchanged.
void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  auto *p = static_cast<Parse *>(data);
  if (p->error != 0) return;
  if (p->skip > 0) {
    p->skip++;
    return;
  }
  long err = 0;
  switch (p->state) {
    case kBeforeRoot:
      p->state = kInRoot;
      return;
    case kInRoot:
      if (beginPreset(p, name)) {
        p->state = kInPreset;
      } else {
        p->skip = 1;
      }
      return;
    case kInPreset:
      if (std::strcmp(name, "avLst") == 0) {
        p->state = kInAvList;
      } else if (std::strcmp(name, "gdLst") == 0) {
        p->state = kInGuideList;
      } else if (std::strcmp(name, "pathLst") == 0) {
        p->state = kInPathList;
      } else {
        // The attributes of rect are all that is needed, so it is skipped like an unknown element
        // once read. The same goes for gd and pt below.
        if (std::strcmp(name, "rect") == 0) err = readRect(p, attributes);
        p->skip = 1;
      }
      break;
    case kInAvList:
    case kInGuideList:
      if (std::strcmp(name, "gd") == 0) err = readGuide(p, attributes, p->state == kInAvList);
      p->skip = 1;
      break;
    case kInPathList:
      if (std::strcmp(name, "path") == 0) {
        err = readPath(p, attributes);
        p->state = kInPath;
      } else {
        p->skip = 1;
      }
      break;
    case kInPath:
      if (readCommand(p, name, attributes, &err)) {
        p->state = kInCommand;
      } else {
        p->skip = 1;
      }
      break;
    case kInCommand:
      if (std::strcmp(name, "pt") == 0) err = readPoint(p, attributes);
      p->skip = 1;
      break;
  }
  if (err != 0) fail(p, err);
}

// Mirrors onStart: an end tag either lowers skip or moves state one level up. Leaving a preset
// builds its record, and leaving a path terminates it in the stream.
void XMLCALL onEnd(void *data, const XML_Char *) {
  auto *p = static_cast<Parse *>(data);
  if (p->error != 0) return;
  if (p->skip > 0) {
    p->skip--;
    return;
  }
  long err = 0;
  switch (p->state) {
    case kInRoot:
      p->state = kBeforeRoot;
      break;
    case kInPreset:
      err = finishPreset(p);
      p->state = kInRoot;
      break;
    case kInAvList:
    case kInGuideList:
    case kInPathList:
      p->state = kInPreset;
      break;
    case kInPath:
      // No command reserves room for the PathEnd item, so a path that exactly fills the buffer
      // fails here.
      if (p->pathCount >= kMaxPath) {
        err = kLimit;
      } else {
        appendPath(p, Edr_ShapePath_PathEnd);
      }
      p->state = kInPathList;
      break;
    case kInCommand:
      // A command short of its points would leave the stream out of step.
      if (p->pointsLeft != 0) err = kBadArgument;
      p->state = kInPath;
      break;
    default:
      break;
  }
  if (err != 0) fail(p, err);
}

// Releases everything on each return from buildFromPresetDocument. The parser goes before the
// Parse block, which it holds as user data.
class Resources {
 public:
  ~Resources() {
    if (parser != nullptr) XML_ParserFree(parser);
    ZLib_inflateFin(inflater);
    Pal_Mem_free(parse);
  }
  Parse *parse = nullptr;
  XML_Parser parser = nullptr;
  ZLib *inflater = nullptr;
};

}  // namespace

namespace drawing {

long buildFromPresetDocument(Edr *doc, Edr_DrawingInfo *info, const uint8_t *gzip, size_t length) {
  DefinitionList made;
  Resources r;
  // Zeroed memory is the start state: no error, nothing skipped, and state at kBeforeRoot.
  r.parse = static_cast<Parse *>(Pal_Mem_calloc(1, sizeof(Parse)));
  if (r.parse == nullptr) return kNoMemory;
  Parse *p = r.parse;
  p->doc = doc;
  p->info = info;
  p->made = &made;
  // Entered once for all presets. beginPreset sets guideCount to just past these entries, so a
  // preset's own guides never overwrite them.
  for (uint32_t g = 0; g < Edr_ShapeDefinition_BuiltInGuides; ++g) {
    size_t n = std::strlen(Edr_ShapeDefinition_builtInGuides[g]);
    p->guides[g].length = static_cast<uint8_t>(n);
    std::memcpy(p->guides[g].name, Edr_ShapeDefinition_builtInGuides[g], n);
  }
  r.parser = XML_ParserCreate_MM(nullptr, &kEngineMemory, nullptr);
  if (r.parser == nullptr) return kNoMemory;
  p->parser = r.parser;
  XML_SetUserData(r.parser, p);
  XML_SetElementHandler(r.parser, onStart, onEnd);
  if (long err = ZLib_inflateGzipInit(&r.inflater); err != 0) return err;

  uint8_t chunk[kChunk];
  const uint8_t *in = gzip;
  size_t inLeft = length;
  int finished = 0;
  while (finished == 0) {
    // Both sizes go in as what is available and come back as what is left; the differences are the
    // bytes consumed and produced.
    size_t inAfter = inLeft, room = sizeof(chunk);
    if (long err = ZLib_inflateStep(in, &inAfter, chunk, &room, &finished, r.inflater); err != 0) return err;
    size_t consumed = inLeft - inAfter, produced = sizeof(chunk) - room;
    in += consumed;
    inLeft = inAfter;
    // Input that runs out before the stream ends is a truncated stream.
    if (finished == 0 && consumed == 0 && produced == 0) return ZLib_Err_Inflate;
    // The last chunk is passed as final even if it is empty, which makes expat report a document
    // that stops before its root is closed.
    if (XML_Parse(r.parser, reinterpret_cast<const char *>(chunk), static_cast<int>(produced), finished != 0) ==
        XML_STATUS_ERROR)
      return p->error != 0 ? p->error : kBadXml;
    if (p->error != 0) return p->error;
  }
  return made.moveInto(info);
}

}  // namespace drawing
