// Fields of the document body: the field record and its instruction parsers, the complex and simple field
// handlers, the marker groups around a field's result and what the result runs become (page numbers and
// links).
#include "wordml/fields.h"

#include "wordml/body.h"
#include "wordml/headerfooter.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/schema.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ml_util.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "pal/veneers.h"
#include "rule_props.h"
#include "url/url.h"

#include <cstring>
#include <initializer_list>

namespace {

bool isSpace(char c) { return pal_ctype::is(c, pal_ctype::kSpace); }
bool isLetter(char c) { return pal_ctype::is(c, pal_ctype::kLetter); }

// The text must be zero-terminated. A text of nothing but white space gives a pointer to its
// terminator, an empty string and not null.
const char *skipSpace(const char *text) {
  while (*text != 0 && isSpace(*text)) text++;
  return text;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads the top block without popping it. Callers must test for null, which is also what a null
// context gives.
Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

bool parentIsOneOf(Drml_Parser *frame, std::initializer_list<const char *> names) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  // An element without a parent matches nothing, whatever tag a name resolves to.
  if (parent == Ooxml_TagId_None) return false;
  for (const char *name : names)
    if (parent == wordml_ml::wTag(frame, name)) return true;
  return false;
}

// The keywords of the field types, in the order a word is matched against them.
struct TypeName {
  const char *keyword;
  int32_t type;
};
constexpr TypeName kTypeMapping[] = {
    {"PAGE", Field_Type_Page},
    {"PAGEREF", Field_Type_PageRef},
    {"REF", Field_Type_Ref},
    {"HYPERLINK", Field_Type_Hyperlink},
};

// The page-number formats a "\*" argument chooses; the arguments are matched case-sensitively.
struct PageFormat {
  const char *argument;
  uint16_t value;
};
// "arabic" and "ArabicDash" both give plain decimal. "Arabic" with a capital is found as well,
// because argumentMatches accepts the beginning of a row's word.
constexpr PageFormat kPageFormats[] = {
    {"ALPHABETIC", Edr_Style_PropertyValue_UpperAlpha}, {"alphabetic", Edr_Style_PropertyValue_LowerAlpha},
    {"ROMAN", Edr_Style_PropertyValue_UpperRoman},      {"roman", Edr_Style_PropertyValue_LowerRoman},
    {"arabic", Edr_Style_PropertyValue_Decimal},        {"ArabicDash", Edr_Style_PropertyValue_Decimal},
};

// Accepts the row's word or a beginning of it: "rom" matches "roman", while "romans" is longer
// than the row and does not. The length bounds the compare because the argument points into the
// instruction and has no terminator of its own. An empty argument matches nothing.
bool argumentMatches(const char *argument, int32_t length, const char *row) {
  size_t n = std::strlen(row);
  return length > 0 && static_cast<size_t>(length) <= n && std::memcmp(argument, row, static_cast<size_t>(length)) == 0;
}

// The types for which Document_processField can set a URL; their result runs get that link.
bool hasLinkType(const Field *field) {
  return field->type == Field_Type_PageRef || field->type == Field_Type_Hyperlink || field->type == Field_Type_Ref;
}

// Replaces the field's URL with a new one; 1 when it cannot be made.
long setUrl(Field *field, const char *target, int32_t targetLength, const char *location, int32_t locationLength) {
  Url *url = wordml_ml::linkUrl(target, targetLength, location, locationLength);
  // The new URL is made before the old one goes, so a failure leaves the field with the link it
  // had.
  if (url == nullptr) return Field_Err_NoMemory;
  Url_destroy(field->url);
  field->url = url;
  return 0;
}

// The instruction after its first word; empty without an instruction.
const char *afterType(const Field *field) {
  if (field->instruction == nullptr) return "";
  // The nulls say that the word itself is not wanted. For "PAGEREF _Toc1 \h" the result points at
  // " _Toc1 \h", leading space included.
  return Field_Instr_parseType(field->instruction, nullptr, nullptr);
}

// Adds one piece to the instruction, which can arrive in several, and keeps the whole
// zero-terminated. An empty piece allocates nothing, so the instruction stays null until some text
// comes; other code here tests that null to tell whether an instruction was read.
long appendInstruction(Field *field, const char *text, int32_t length) {
  if (length <= 0) return 0;
  // Summed in 64 bits because two int32_t lengths can overflow; the extra one is for the
  // terminator.
  int64_t needed = int64_t{field->instructionLength} + length + 1;
  if (needed > INT32_MAX) return Field_Err_NoMemory;
  if (needed > field->instructionCapacity) {
    // Doubles from at least 64: with 60 characters held and 10 to add, 71 bytes are needed and the
    // capacity goes from 64 to 128.
    int64_t capacity = field->instructionCapacity < 64 ? 64 : field->instructionCapacity;
    while (capacity < needed) capacity *= 2;
    // Doubling can pass the int32_t range. The needed size was checked to fit it, so the capped
    // capacity is still large enough.
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    auto *grown = static_cast<char *>(Pal_Mem_realloc(field->instruction, static_cast<size_t>(capacity)));
    // The field's pointer and capacity change only after the growth has succeeded.
    if (grown == nullptr) return Field_Err_NoMemory;
    field->instruction = grown;
    field->instructionCapacity = static_cast<int32_t>(capacity);
  }
  std::memcpy(field->instruction + field->instructionLength, text, static_cast<size_t>(length));
  field->instructionLength += length;
  field->instruction[field->instructionLength] = 0;
  return 0;
}

// A new field record of the type; NULL when memory runs out.
Field *newField(int32_t type) {
  auto *field = static_cast<Field *>(Pal_Mem_malloc(sizeof(Field)));
  if (field != nullptr) Field_initialise(field, type);
  return field;
}

// Re-types a field by its instruction (kept), separates it, makes its link and attaches its fieldBegin group.
long separate(DocumentMlContext *ctx, Field *field) {
  // The instruction is taken off the field first, because Field_finalise would free it, and is put
  // back once the record has been set up again.
  char *instruction = field->instruction;
  int32_t length = field->instructionLength, capacity = field->instructionCapacity;
  field->instruction = nullptr;
  Field_finalise(field);
  // The instruction is complete by now, so its first word can decide the type. Setting the record
  // up again also clears its run properties, link and result count.
  Field_initialise(field, Field_Instr_getType(instruction));
  field->instruction = instruction;
  field->instructionLength = length;
  field->instructionCapacity = capacity;
  field->state = Field_State_Separated;
  // The run with the separating character is still open. Document_Field_runEnded moves the phase
  // on to the result when that run closes.
  field->phase = Field_Phase_Instruction;
  // The link has to be made before the group is attached, because the group stores a copy of the
  // field with its URL.
  long err = Document_processField(ctx, field);
  if (err == 0) err = Document_attachField(ctx, field);
  return err;
}

// Takes text read as field instruction. A field still collecting its instruction appends it, a
// separated one hands it back through asText to be used as ordinary text, and in other states it
// is dropped without an error.
long fieldInstructionHook(DocumentMlContext *ctx, const char *text, int32_t length, int *asText) {
  *asText = 0;
  Field *field = Document_currentField(ctx);
  if (field == nullptr) return Wordml_Err_Misplaced;
  if (field->state == Field_State_Separated) {
    *asText = 1;
    return 0;
  }
  if (field->state != Field_State_Begun) return 0;
  long err = appendInstruction(field, text, length);
  // Instruction text makes the paragraph count as not empty, although the text itself is not shown
  // as content.
  if (Block *p = Document_innermostBlock(ctx, Block_Paragraph)) p->paragraph.flags &= ~Block_P_Empty;
  return err;
}

}  // namespace

// ---- The record ----------------------------------------------------------------------------------------------

long Field_initialise(Field *field, int32_t type) {
  if (field == nullptr) return Field_Err_BadArgument;
  RunPr_initialise(&field->runPr);
  field->state = Field_State_Initial;
  field->type = type;
  field->phase = Field_Phase_None;
  // The pointers are set without freeing what they held, so a record in use must go through
  // Field_finalise first, as in separate.
  field->instruction = nullptr;
  field->resultRunCount = 0;
  field->url = nullptr;
  field->instructionLength = 0;
  field->instructionCapacity = 0;
  return 0;
}

// Releases what the field owns and resets it to an untyped initial state. The record itself stays
// allocated, which lets separate use it again; Field_destroy frees it too.
long Field_finalise(Field *field) {
  if (field == nullptr) return Field_Err_BadArgument;
  Url_destroy(field->url);
  field->url = nullptr;
  RunPr_finalise(&field->runPr);
  Pal_Mem_free(field->instruction);
  field->instruction = nullptr;
  field->instructionLength = field->instructionCapacity = 0;
  field->state = Field_State_Initial;
  field->type = Field_Type_Other;
  field->phase = Field_Phase_None;
  field->resultRunCount = 0;
  return 0;
}

// Takes a void pointer because it also serves as a hook and as the destructor of a group's private
// data.
void Field_destroy(void *field) {
  if (field == nullptr) return;
  Field_finalise(static_cast<Field *>(field));
  Pal_Mem_free(field);
}

// Makes a copy with its own instruction buffer and URL, so that either field can be destroyed
// without touching the other. On failure the caller's pointer is null.
long Field_copy(void *field, void **copy) {
  if (field == nullptr || copy == nullptr) return Field_Err_BadArgument;
  *copy = nullptr;
  const auto *from = static_cast<const Field *>(field);
  Field *made = newField(from->type);
  if (made == nullptr) return Field_Err_NoMemory;
  made->state = from->state;
  made->phase = from->phase;
  made->resultRunCount = from->resultRunCount;
  long err = RunPr_applyTo(&from->runPr, &made->runPr);
  // A null instruction stays null in the copy, and the buffer is sized for the copy and not taken
  // over from the source.
  if (err == 0 && from->instruction != nullptr)
    err = appendInstruction(made, from->instruction, static_cast<int32_t>(std::strlen(from->instruction)));
  if (err == 0 && from->url != nullptr && (made->url = Url_copy(from->url)) == nullptr) err = Field_Err_NoMemory;
  if (err != 0) {
    // A partly filled copy can be destroyed because newField set its pointers to null before the
    // copying began.
    Field_destroy(made);
    return err;
  }
  *copy = made;
  return 0;
}

// ---- Instruction parsing -------------------------------------------------------------------------------------

const char *Field_Instr_parseType(const char *text, const char **start, int32_t *length) {
  const char *p = skipSpace(text);
  // The word ends at the first character that is not a letter, so "PAGE\* roman" gives PAGE and
  // the returned position is the backslash.
  const char *q = p;
  while (*q != 0 && isLetter(*q)) q++;
  // Without a word, start and length keep what the caller put there. Callers that read them must
  // set them beforehand, as Field_Instr_getType does.
  if (q > p) {
    if (start != nullptr) *start = p;
    if (length != nullptr) *length = static_cast<int32_t>(q - p);
  }
  return q;
}

// Finds the type from the first word, ignoring ASCII case. A missing text, a missing word and an
// unknown word all give Field_Type_Other.
int32_t Field_Instr_getType(const char *text) {
  if (text == nullptr) return Field_Type_Other;
  const char *word = nullptr;
  int32_t length = 0;
  Field_Instr_parseType(text, &word, &length);
  if (word == nullptr) return Field_Type_Other;
  for (const TypeName &row : kTypeMapping) {
    // A word may be a shortened keyword, and the first row that fits wins: "P" gives PAGE, "pager"
    // is too long for PAGE and gives PAGEREF, and "PAGES" fits neither.
    if (static_cast<size_t>(length) > std::strlen(row.keyword)) continue;
    int32_t i = 0;
    while (i < length && upperAscii(word[i]) == row.keyword[i]) i++;
    if (i == length) return row.type;
  }
  return Field_Type_Other;
}

// Gives the argument as a span inside the text, without copying it, and returns the position after
// it. The argument is null when there is none.
const char *Field_Instr_parseArgument(const char *text, const char **argument, int32_t *length) {
  *argument = nullptr;
  *length = 0;
  const char *p = skipSpace(text);
  // A single backslash starts a switch, so there is no argument and the switch is left for the
  // next parser. Two backslashes start an argument, as in "\\server\share".
  if (*p == 0 || (*p == '\\' && p[1] != '\\')) return p;
  if (*p == '"') {
    // Within quotes a backslash takes the next character with it, so an escaped quote does not end
    // the argument. The backslashes stay in the span.
    const char *start = p + 1, *q = start;
    while (*q != 0 && *q != '"') q += *q == '\\' && q[1] != 0 ? 2 : 1;
    // Empty quotes leave the argument null but are still stepped over. Without a closing quote the
    // argument runs to the end of the text.
    if (q > start) {
      *argument = start;
      *length = static_cast<int32_t>(q - start);
    }
    return *q == '"' ? q + 1 : q;
  }
  const char *q = p;
  while (*q != 0 && !isSpace(*q)) q++;
  *argument = p;
  *length = static_cast<int32_t>(q - p);
  return q;
}

// Gives the switch as a span that includes its backslash. When the next thing is not a switch, the
// span is null and the result is the position after the white space.
const char *Field_Instr_parseSwitch(const char *text, const char **switchStart, int32_t *length) {
  *switchStart = nullptr;
  *length = 0;
  const char *p = skipSpace(text);
  if (*p != '\\') return p;
  const char *q = p + 1;
  // Takes up to two letters or exclamation marks: "\h" has length 2, while "\*" has length 1 and
  // the returned position is the star.
  for (int n = 0; n < 2 && *q != 0 && (isLetter(*q) || *q == '!'); n++) q++;
  *switchStart = p;
  *length = static_cast<int32_t>(q - p);
  return q;
}

const char *Field_Instr_parseGfArgument(const char *text, const char **switchStart, int32_t *switchLength,
                                        const char **argument, int32_t *length) {
  *switchStart = nullptr;
  *switchLength = 0;
  *argument = nullptr;
  *length = 0;
  const char *p = skipSpace(text);
  // Returns the text as it came when this is not a "\*" switch, so the caller can try another
  // parser from the same place.
  if (p[0] != '\\' || p[1] != '*') return text;
  *switchStart = p;
  *switchLength = 2;
  // For "\* roman" the switch has length 2 and the argument is "roman". The argument can still be
  // null, when another switch or the end follows.
  return Field_Instr_parseArgument(p + 2, argument, length);
}

// ---- Processing ----------------------------------------------------------------------------------------------

long Document_Field_processPageRef(void *, Field *field) {
  if (field == nullptr) return Field_Err_BadArgument;
  const char *name = nullptr;
  int32_t length = 0;
  Field_Instr_parseArgument(afterType(field), &name, &length);
  // The name becomes a location without a target. A field that names nothing keeps no link and is
  // no error.
  return name != nullptr ? setUrl(field, nullptr, 0, name, length) : 0;
}

long Document_Field_processHyperlink(void *, Field *field) {
  if (field == nullptr) return Field_Err_BadArgument;
  const char *target = nullptr, *location = nullptr, *sw = nullptr;
  int32_t targetLength = 0, locationLength = 0, swLength = 0;
  // In "HYPERLINK \l "place"" the target is null, because parsing stops at the switch, and the
  // location comes from the switch alone.
  const char *p = Field_Instr_parseArgument(afterType(field), &target, &targetLength);
  p = Field_Instr_parseSwitch(p, &sw, &swLength);
  // The switch read is the one directly after the target, or after the type word when there is no
  // target.
  if (sw != nullptr && swLength == 2 && sw[1] == 'l') Field_Instr_parseArgument(p, &location, &locationLength);
  if (target == nullptr && location == nullptr) return 0;
  return setUrl(field, target, targetLength, location, locationLength);
}

long Document_Field_processRef(void *, Field *field) {
  if (field == nullptr) return Field_Err_BadArgument;
  const char *bookmark = nullptr;
  int32_t length = 0;
  const char *p = Field_Instr_parseArgument(afterType(field), &bookmark, &length);
  // A reference becomes a link through a switch, so a bookmark with nothing after it needs no
  // further work.
  if (bookmark == nullptr || *p == 0) return 0;
  for (;;) {
    const char *sw = nullptr;
    int32_t swLength = 0;
    const char *q = Field_Instr_parseSwitch(p, &sw, &swLength);
    // A switch of another length, such as "\*" with length 1, ends the walk without a link.
    // Otherwise a pass moves on by at least two characters, so the loop comes to an end.
    if (sw == nullptr || swLength != 2) return 0;
    if (sw[1] == 'h') return setUrl(field, nullptr, 0, bookmark, length);
    // This switch has an argument of its own, which must be skipped to reach the next switch: in
    // "REF mark \d "-" \h" the link is still found.
    if (sw[1] == 'd') {
      const char *skipped = nullptr;
      int32_t skippedLength = 0;
      q = Field_Instr_parseArgument(q, &skipped, &skippedLength);
    }
    p = q;
  }
}

// Makes the link of the types that can have one. A PAGE field needs nothing here; its number is
// made when its first result run arrives in Document_Field_runResult.
long Document_processField(DocumentMlContext *, Field *field) {
  if (field == nullptr) return Field_Err_BadArgument;
  switch (field->type) {
    case Field_Type_PageRef:
      return Document_Field_processPageRef(nullptr, field);
    case Field_Type_Hyperlink:
      return Document_Field_processHyperlink(nullptr, field);
    case Field_Type_Ref:
      return Document_Field_processRef(nullptr, field);
    default:
      return 0;
  }
}

// ---- Results -------------------------------------------------------------------------------------------------

long Document_FieldResult_processHyperlink(DocumentMlContext *ctx, Field *field, Edr_Object *run) {
  if (ctx == nullptr || field == nullptr || run == nullptr) return Field_Err_BadArgument;
  // The URL is null when the instruction named no target, and the run then stays as it is.
  if (!hasLinkType(field) || field->url == nullptr) return 0;
  // The enclosing hyperlink gives its runs the same link already.
  for (Block *h = Document_innermostBlock(ctx, Block_Hyperlink); h != nullptr; h = h->outerOfKind)
    if (h->hyperlink.target != nullptr && Url_cmp(h->hyperlink.target, field->url, Url_Segment_All) == 0) return 0;
  return Edr_Obj_setHyperlink(ctx->info->document, run, field->url, 0);
}

long Document_FieldResult_processPage(DocumentMlContext *ctx, Field *field, Edr_Object *run) {
  if (ctx == nullptr || field == nullptr || run == nullptr) return Field_Err_BadArgument;
  WordmlInfo *info = ctx->info;
  Edr *doc = info->document;
  Edr_Object *last = nullptr;
  long err = Edr_Obj_getLastChild(doc, run, &last);
  // A run without children gets no page number, and that is not an error.
  if (err != 0 || last == nullptr) return err;
  Edr_Object *number = nullptr;
  err = Edr_Primitive_group(doc, last, Edr_InsertPosition_Before, Wordml_Group_pageNumber, &number);
  if (err == 0) err = Edr_moveObject(doc, number, Edr_InsertPosition_LastChild, last, nullptr);
  Edr_Obj_releaseHandle(doc, last);
  // A bare PAGE keeps the group's default rule; trailing white space is not a format.
  const char *rest = skipSpace(afterType(field));
  if (err == 0 && *rest != 0) {
    // Minus one means that no format has been found; the first known one ends the search. "\*
    // roman \* MERGEFORMAT" gives lower roman, and "\* MERGEFORMAT" alone leaves the value at
    // minus one.
    int32_t value = -1;
    for (const char *p = rest; *p != 0 && value < 0;) {
      const char *sw = nullptr, *argument = nullptr;
      int32_t swLength = 0, length = 0;
      const char *q = Field_Instr_parseGfArgument(p, &sw, &swLength, &argument, &length);
      if (sw != nullptr) {
        for (const PageFormat &row : kPageFormats)
          if (argumentMatches(argument, length, row.argument)) {
            value = row.value;
            break;
          }
      } else {
        // Something other than a "\*" switch is stepped over, first as a switch and then as a
        // plain argument, so that a format after it is still found.
        q = Field_Instr_parseSwitch(p, &sw, &swLength);
        if (sw == nullptr) q = Field_Instr_parseArgument(p, &argument, &length);
      }
      // Moves on by at least one character even if the parsers consumed nothing, so the loop
      // cannot stand still.
      p = q > p ? q : p + 1;
    }
    // Without a format of its own, a field in a header or footer takes the one of the section
    // being built; elsewhere the value is 0.
    if (value < 0) value = ctx->headerFooter != 0 ? Document_pageNumberFormatFromSectPr(ctx->headerFooterSection) : 0;
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    if (err == 0)
      err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_WenaxInsertPageNumber, static_cast<uint16_t>(value));
    uint32_t atom = 0;
    if (err == 0) err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
    if (err == 0) err = Edr_Obj_setGroupStyle(doc, number, atom);
    Edr_StyleRule_destroy(rule);
  }
  // The group can exist although a later step failed, so its handle is released by the pointer and
  // not by the error.
  if (number != nullptr) Edr_Obj_releaseHandle(doc, number);
  return err;
}

// Appends a marker group to the object of the top block, its type chosen by the field's state:
// fieldBegin when separated, fieldEnd when ended. The state must therefore be set before the call.
long Document_attachField(DocumentMlContext *ctx, Field *field) {
  if (ctx == nullptr || field == nullptr) return Field_Err_BadArgument;
  Block *top = topBlock(ctx);
  if (top == nullptr || top->object == nullptr) return Wordml_Err_Misplaced;
  Edr *doc = ctx->info->document;
  uint32_t type = 0;
  if (field->state == Field_State_Ended) type = Wordml_Group_fieldEnd;
  if (field->state == Field_State_Separated) type = Wordml_Group_fieldBegin;
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, top->object, Edr_InsertPosition_LastChild, type, &group);
  if (err == 0 && field->state == Field_State_Separated) {
    void *made = nullptr;
    // The group needs a copy of its own, because the field on the stack is destroyed when the
    // field ends, while the group stays in the document.
    err = Field_copy(field, &made);
    auto *copy = static_cast<Field *>(made);
    // The copy takes on the properties of the run that is open at this point; the field on the
    // stack keeps its own.
    if (err == 0 && top->kind == Block_Run && top->run.runPr != nullptr)
      err = RunPr_applyTo(top->run.runPr, &copy->runPr);
    // Until this call succeeds the copy belongs to this method, which destroys it on failure.
    // Afterwards it goes with the group, through the callbacks given here.
    if (err == 0) err = Edr_Obj_setPrivData(doc, group, copy, Field_copy, nullptr, Field_destroy);
    if (err != 0) Field_destroy(copy);
  }
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  return err;
}

Field *Document_currentField(DocumentMlContext *ctx) {
  return ctx != nullptr && ctx->fields != nullptr ? static_cast<Field *>(Stack_peek(ctx->fields)) : nullptr;
}

// Result text is dropped for a field of unknown type nested inside another field. An outermost
// unknown field keeps its text, as does one whose instruction was not read.
int Document_fieldDropsText(DocumentMlContext *ctx) {
  Field *field = Document_currentField(ctx);
  return field != nullptr && field->state == Field_State_Separated && field->type == Field_Type_Other &&
                 field->instruction != nullptr && List_getSize(ctx->fields) > 1
             ? 1
             : 0;
}

long Document_Field_runResult(DocumentMlContext *ctx, Field *field, Edr_Object *run) {
  if (field == nullptr) return 0;
  long err = 0;
  if (hasLinkType(field))
    err = Document_FieldResult_processHyperlink(ctx, field, run);
  else if (field->type == Field_Type_Page && field->resultRunCount == 0)
    err = Document_FieldResult_processPage(ctx, field, run);
  // Counted even when the processing failed. The count puts the page number into the first result
  // run alone.
  field->resultRunCount++;
  return err;
}

// Moves the field on when a run closes. The field characters act in the middle of a run, so the
// change of phase and the removal of an ended field wait for this point.
void Document_Field_runEnded(DocumentMlContext *ctx, Field *field) {
  if (ctx == nullptr || field == nullptr) return;
  switch (field->state) {
    case Field_State_Ended:
      if (Stack_peek(ctx->fields) == field) Stack_pop(ctx->fields);
      // The field is gone after this, so a caller must not use its pointer again.
      Field_destroy(field);
      break;
    case Field_State_Separated:
      field->phase = Field_Phase_Result;
      break;
    case Field_State_Begun:
      field->phase = Field_Phase_Instruction;
      break;
    default:
      break;
  }
}

// ---- Element handlers ----------------------------------------------------------------------------------------

void Document_fldChar(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const char *kind = attributes != nullptr ? Document_getAttribute("w:fldCharType", attributes) : nullptr;
  if (ctx == nullptr || kind == nullptr || !parentIsOneOf(frame, {"r"})) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Field *field = Document_currentField(ctx);
  long err = 0;
  switch (Schema_ParseSt_fldCharType(kind)) {
    case 0: {  // begin
      Field *made = newField(Field_Type_Other);
      if (made == nullptr) {
        err = Wordml_Err_NoMemory;
        break;
      }
      made->state = Field_State_Begun;
      // The stack owns the field once the push succeeds; before that it has to be destroyed here.
      if (Stack_push(ctx->fields, made) == nullptr) {
        Field_destroy(made);
        err = Wordml_Err_NoMemory;
      }
      break;
    }
    case 1:  // separate
      // A separate character without a field still to separate is dropped rather than failing the part.
      if (field == nullptr || field->state != Field_State_Begun) break;
      // With an instruction, the field gets its type, its link and its fieldBegin group now,
      // before the result runs are read.
      if (field->instruction != nullptr) {
        err = separate(ctx, field);
      } else {
        // A field whose instruction was not read (a deleted one's, say) leaves no groups, but its result
        // runs are still the document's text and keep their look.
        field->state = Field_State_Separated;
      }
      break;
    case 2:  // end
      // An end character without an open field is dropped, as a stray separate character is.
      if (field == nullptr || (field->state != Field_State_Begun && field->state != Field_State_Separated)) break;
      // A field can end without a separating character. It is separated here first, so that its
      // fieldBegin group comes before the fieldEnd group.
      if (field->state == Field_State_Begun && field->instruction != nullptr) {
        err = separate(ctx, field);
        if (err != 0) {
          // The failed field is gone: nothing more may touch it.
          Stack_pop(ctx->fields);
          Field_destroy(field);
          break;
        }
      }
      // The field stays on the stack, since its run is still open; Document_Field_runEnded removes
      // it.
      field->state = Field_State_Ended;
      // A field without an instruction got no fieldBegin group, so it gets no fieldEnd group
      // either.
      if (field->instruction != nullptr) err = Document_attachField(ctx, field);
      break;
    default:
      err = Wordml_Err_Misplaced;
      break;
  }
  Drml_Parser_checkError(frame, err);
}

void Document_fldSimple(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const char *instruction = attributes != nullptr ? Document_getAttribute("w:instr", attributes) : nullptr;
  if (ctx == nullptr || instruction == nullptr ||
      !parentIsOneOf(frame, {"bdo", "customXml", "dir", "fldSimple", "hyperlink", "p", "sdtContent", "smartTag"})) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Field *field = newField(Field_Instr_getType(instruction));
  long err = field == nullptr ? Wordml_Err_NoMemory : 0;
  if (err == 0) err = appendInstruction(field, instruction, static_cast<int32_t>(std::strlen(instruction)));
  if (err == 0) {
    field->state = Field_State_Separated;
    // The instruction came whole in the attribute, so what follows is the result at once.
    field->phase = Field_Phase_Result;
    err = Document_processField(ctx, field);
  }
  if (err == 0) err = Document_attachField(ctx, field);
  // The push comes last. Until it succeeds the field is owned here, and a failure in one of the
  // steps destroys it.
  if (err == 0 && Stack_push(ctx->fields, field) == nullptr) err = Wordml_Err_NoMemory;
  if (err != 0) Field_destroy(field);
  Drml_Parser_checkError(frame, err);
}

// Closes the field opened by Document_fldSimple. If that handler failed, the error test returns
// first, so a field of an outer element is not popped in its place.
void Document_fldSimpleEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  auto *field = ctx != nullptr ? static_cast<Field *>(Stack_pop(ctx->fields)) : nullptr;
  if (field == nullptr) return;
  // The state has to change before the attaching, because it selects the fieldEnd group.
  field->state = Field_State_Ended;
  long err = Document_attachField(ctx, field);
  Field_destroy(field);
  Drml_Parser_checkError(frame, err);
}

void Wordml_Fields_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->fieldDestroy = Field_destroy;
  hooks->fieldDropsText = Document_fieldDropsText;
  hooks->fieldInstruction = fieldInstructionHook;
  hooks->hyperlinkIsTocLink = Document_hyperlinkIsTocLink;
}
