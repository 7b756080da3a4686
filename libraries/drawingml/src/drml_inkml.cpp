// InkML parts: the callbacks of the inkMl node, which fill an ink record with the ink's contexts, channels and
// brushes, read every trace's points into one pen path in 16.16 inches and draw it into an "inkML" group.
#include "drawingml/drml_inkml.h"

#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "drawing/inkml.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "pal/mem.h"
#include "wasp/path.h"

#include <strings.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace drml;

namespace {

// One inch in 16.16 fixed point, used both to scale lengths and as the resolution the pen path is
// created with.
constexpr int32_t kUnitsPerInch = 0x10000;
// Centimetres to 16.16 inches: 25,801 / 65,536 of an inch per 65,536 centimetre units.
constexpr int64_t kCentimetre = 25801;
// A context keeps at most this many channels: every point reads a value for each, so more would let a small
// part cost the square of its size.
constexpr int32_t kMaxChannels = 256;

// kExplicit has to stay 0: the channel states come zeroed from calloc, which is what starts each
// trace with explicit values.
enum Mode : int32_t { kExplicit = 0, kFirstDifference = 1, kSecondDifference = 2 };

// The running state of one channel within a trace. The mode stays in force from point to point
// until another prefix replaces it, and difference holds the last step so that second differences
// can build on it.
struct ChannelState {
  int32_t mode;
  double value;
  double difference;
};

// Lives from Drml_inkStart to Drml_inkEnd and hangs on the ink context's state field. The
// definitions fill record, each trace selects a context and adds its points to the one shared
// path, and the end hands the path to the record and the record to the group. The fields from
// pending to channelCount belong to the current trace and are reset by endTrace.
struct InkState {
  InkML_Info *record;
  Edr_Object *group;  // claimed
  Wasp_Path *path;
  int32_t context;  // index of the current context, -1 for none
  char *pending;
  size_t pendingLength;
  size_t pendingCapacity;
  ChannelState *channels;
  int32_t channelCount;
  uint32_t newStroke;
  uint32_t collecting;
};

Drml_InkContext *inkContext(Drml_Parser *frame) {
  return static_cast<Drml_InkContext *>(Drml_Parser_globalUserData(frame));
}

// Null before Drml_inkStart has attached a state and after tearDown, so the other callbacks do
// nothing outside an ink element.
InkState *inkState(Drml_Parser *frame) {
  Drml_InkContext *ink = inkContext(frame);
  return ink != nullptr ? static_cast<InkState *>(ink->state) : nullptr;
}

// Channels, channel properties and timestamps attach to the context appended last, so the
// callbacks depend on document order.
InkML_Context *lastContext(InkState *state) {
  InkML_Info *record = state != nullptr ? state->record : nullptr;
  return record != nullptr && record->contextCount > 0 ? &record->contexts[record->contextCount - 1] : nullptr;
}

// A double held to what a 32-bit length can be, truncated toward zero.
int32_t truncated(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it and for
  // values out of range.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Works in 64 bits because the product outgrows 32: one centimetre, 65536, gives 65536 * 25801 /
// 65536 = 25801, about 0.394 inch.
int32_t centimetres(int64_t t) { return truncated(static_cast<double>(t * kCentimetre / kUnitsPerInch)); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isPrefix(char c) { return c == '!' || c == '\'' || c == '"'; }
// strchr also matches the terminating zero of its string, hence the separate test for a zero
// character.
bool isValueMark(char c) { return std::strchr("#*+-?FT", c) != nullptr && c != 0; }
bool beginsValue(char c) { return (c >= '0' && c <= '9') || c == '.' || isValueMark(c); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isNumericType(const char *type) {
  return type != nullptr &&
         (std::strcmp(type, "integer") == 0 || std::strcmp(type, "decimal") == 0 || std::strcmp(type, "double") == 0);
}

// The value of a token of the channel's type; false for a type that is not numeric.
bool tokenValue(const char *type, const char *text, size_t length, double *value) {
  if (!isNumericType(type)) return false;
  char buffer[64];
  // The text is a slice of the pending buffer without a terminator, so it is copied; a token
  // longer than 63 characters is cut there.
  if (length >= sizeof(buffer)) length = sizeof(buffer) - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  // An integer may be decimal or hexadecimal after "#": "#1F" gives 31.
  if (std::strcmp(type, "integer") == 0)
    *value = buffer[0] == '#' ? static_cast<double>(std::strtoll(buffer + 1, nullptr, 16))
                              : static_cast<double>(std::strtoll(buffer, nullptr, 10));
  else
    *value = std::strtod(buffer, nullptr);
  // A number too large for a double comes back from strtod as infinity; it is replaced by 0 so
  // that it cannot spoil the running sums.
  if (!std::isfinite(*value)) *value = 0;
  return true;
}

// Reads one value for each channel of the context from the point's text, in channel order.
void readChannels(InkState &state, const InkML_Context &context, const char *text, size_t length) {
  // Values need no blank between them, since a sign or another value mark also ends the one
  // before: "10-5" gives 10 to the first channel and -5 to the second.
  size_t at = 0;
  for (int32_t c = 0; c < state.channelCount; c++) {
    ChannelState &channel = state.channels[c];
    while (at < length && isBlank(text[at])) at++;
    int32_t mode = channel.mode;
    if (at < length && isPrefix(text[at])) {
      // The prefix is held in a local and stored only after a value has been read, so a skipped
      // token does not change the channel's mode.
      mode = text[at] == '!' ? kExplicit : text[at] == '\'' ? kFirstDifference : kSecondDifference;
      at++;
    }
    size_t start = at;
    bool begun = false;
    bool hex = false;
    while (at < length && !isBlank(text[at]) && text[at] != ',' && !isPrefix(text[at])) {
      char ch = text[at];
      // A hexadecimal integer's digits F belong to it.
      if (begun && isValueMark(ch) && !(hex && isHexDigit(ch))) break;
      // Only the first character that can begin a value sets begun; from then on a further value
      // mark starts the next channel's token instead.
      if (!begun && beginsValue(ch)) {
        begun = true;
        hex = ch == '#';
      }
      at++;
    }
    if (at < length && text[at] == ',') at++;
    // "*" and "?" leave the channel as it was.
    if (at > start && (text[start] == '*' || text[start] == '?')) continue;
    double v = 0;
    // A channel of a non-numeric type still uses up its token, which keeps the channels after it
    // aligned with their own values.
    if (!tokenValue(context.channels[c].type, text + start, at - start, &v)) continue;
    if (mode == kExplicit) {
      channel.value = v;
    } else if (mode == kFirstDifference) {
      channel.difference = v;
      channel.value += v;
    } else {
      // With value 10 and difference 0, the token '2 makes the difference 2 and the value 12; then
      // "3 makes the difference 5 and the value 17; a following plain 1 stays in this mode and
      // gives 6 and 23.
      channel.difference += v;
      channel.value += channel.difference;
    }
    channel.mode = mode;
  }
}

const InkML_ChannelProperty *property(const InkML_Channel &channel, const char *name) {
  for (int32_t i = 0; i < channel.propertyCount; i++)
    if (channel.properties[i].name != nullptr && std::strcmp(channel.properties[i].name, name) == 0)
      return &channel.properties[i];
  return nullptr;
}

int getNumericChannelValueInInches(const InkML_Channel *channel, const ChannelState *states,
                                   const InkML_Context *context, int32_t *out);

// One point of the trace: the channels' values, then a move or a line to the X and Y position.
long processPoint(InkState &state, Wasp_Path *path, const char *text, size_t length) {
  // The index is valid here because processTrace, the sole caller, has checked it against
  // contextCount.
  const InkML_Context &context = state.record->contexts[state.context];
  readChannels(state, context, text, length);
  int32_t position[2];
  bool found[2] = {false, false};
  for (int32_t c = 0; c < state.channelCount; c++) {
    const char *name = context.channels[c].name;
    int axis = name == nullptr ? -1 : std::strcmp(name, "X") == 0 ? 0 : std::strcmp(name, "Y") == 0 ? 1 : -1;
    // An axis counts as found only once a channel has converted, so an X channel without a usable
    // resolution leaves room for a later one. Channels with other names are read but do not affect
    // the path.
    if (axis < 0 || found[axis]) continue;
    int32_t inches = 0;
    if (getNumericChannelValueInInches(&context.channels[c], state.channels, &context, &inches) != 0) {
      position[axis] = inches;
      found[axis] = true;
    }
  }
  // A point without both coordinates is dropped without an error. Its channel values have already
  // been applied, so later differences still add to the right base.
  if (!found[0] || !found[1] || path == nullptr) return 0;
  // The path's Y runs opposite to the channel's. INT32_MIN has no positive counterpart in 32 bits,
  // so it is held to INT32_MAX instead of overflowing.
  int32_t y = position[1] == INT32_MIN ? INT32_MAX : -position[1];
  // The flag is cleared only when a point reaches the path, so dropped points at the start of a
  // trace do not use up its move.
  if (Wasp_Path_isEmpty(path) || state.newStroke != 0) {
    state.newStroke = 0;
    return Wasp_Path_moveTo(path, position[0], y);
  }
  return Wasp_Path_lineTo(path, position[0], y);
}

// Frees what belongs to one trace and leaves the path and the record alone. The pointers are
// nulled because this runs again at the next trace start and in tearDown.
void endTrace(InkState &state) {
  state.collecting = 0;
  Pal_Mem_free(state.channels);
  state.channels = nullptr;
  state.channelCount = 0;
  Pal_Mem_free(state.pending);
  state.pending = nullptr;
  state.pendingLength = state.pendingCapacity = 0;
}

// Releases whatever the state still owns. Drml_inkEnd nulls the path and the record once it has
// disposed of them or passed them on, so they are not destroyed twice. Clearing ink.state lets a
// later ink element start anew.
void tearDown(Drml_InkContext &ink, InkState *state) {
  endTrace(*state);
  Inkml_Info_destroy(&state->record);
  if (state->group != nullptr) Edr_Obj_releaseHandle(ink.document, state->group);
  Wasp_Path_destroy(state->path);
  Pal_Mem_free(state);
  ink.state = nullptr;
}

// A copy of an attribute's value, NULL when it has none.
const char *value(const char **attributes, const char *name) { return attribute(attributes, name); }

// Whether a flag property's value says yes: a missing value does, as do "true", "yes" and "1".
int32_t flag(const char *text) {
  if (text == nullptr) return 1;
  return strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0 || std::strcmp(text, "1") == 0 ? 1 : 0;
}

// A length given as a decimal value in units, times factor, as 16.16 inches (0 for an unknown unit). For a
// resolution in "1/cm" or "1/in" the value is a count of channel units per centimetre or inch.
int32_t toInches(const char *value, const char *units, double factor) {
  if (value == nullptr || units == nullptr) return 0;
  double number = std::strtod(value, nullptr);
  if (!std::isfinite(number)) return 0;
  // The value is clamped to 32 bits here, which keeps the multiplication in centimetres within 64
  // bits. For example, 2.54 cm becomes 166461 and then 65534, just under the 65536 of a full inch.
  auto t = static_cast<int64_t>(truncated(number * factor * kUnitsPerInch));
  if (std::strcmp(units, "in") == 0) return static_cast<int32_t>(t);
  if (std::strcmp(units, "cm") == 0) return centimetres(t);
  if (std::strcmp(units, "mm") == 0) return centimetres(t) / 10;
  // A metre is converted as a centimetre and then multiplied by 100 in floating point, so that a
  // large result is clamped and not wrapped.
  if (std::strcmp(units, "m") == 0) return truncated(static_cast<double>(centimetres(t)) * 100);
  // There are 72 points or 6 picas to an inch, so 36 pt and 3 pc both give 32768, half an inch.
  if (std::strcmp(units, "pt") == 0) return static_cast<int32_t>(t / 72);
  if (std::strcmp(units, "pc") == 0) return static_cast<int32_t>(t / 6);
  bool perCentimetre = std::strcmp(units, "1/cm") == 0;
  if (perCentimetre || std::strcmp(units, "1/in") == 0) {
    if (number == 0) return 0;
    // The factor is the channel's value and number the count of units per length: a value of 500
    // at 1000 per inch gives 0.5 * 65536 = 32768. A resolution of zero has returned above, before
    // this division.
    int32_t perUnit = truncated(factor / number * kUnitsPerInch);
    return perCentimetre ? centimetres(perUnit) : perUnit;
  }
  return 0;
}

// The channel's value as a length: through its "resolution" property, for numeric channels that have one.
int getNumericChannelValueInInches(const InkML_Channel *channel, const ChannelState *states,
                                   const InkML_Context *context, int32_t *out) {
  // Returns 1 when a length was written to out and 0 when there is none, unlike the neighbouring
  // functions, where 0 means success.
  if (channel == nullptr || states == nullptr || context == nullptr || !isNumericType(channel->type)) return 0;
  const InkML_ChannelProperty *resolution = property(*channel, "resolution");
  if (resolution == nullptr) return 0;
  // The channel's place in the context's array also selects its running state, so the pointer must
  // be to an element of that array and not to a copy.
  auto index = channel - context->channels;
  if (index < 0 || index >= context->channelCount) return 0;
  *out = toInches(resolution->value, resolution->units, states[index].value);
  return 1;
}

// Reads the points of a chunk of trace text: every piece up to a comma is a point, and the text after the
// last comma waits for the next chunk; a NULL text ends the trace with what waits as its last point.
long processTrace(InkState *state, Wasp_Path *path, const char *text, int32_t length) {
  // A trace without a valid context is skipped as a success, so it draws nothing and does not stop
  // the parse.
  if (state == nullptr || state->record == nullptr || state->context < 0 ||
      state->context >= state->record->contextCount)
    return 0;
  if (text == nullptr) {
    // The last point of a trace has no comma after it, so it is still pending when the trace ends.
    long err = state->pendingLength > 0 ? processPoint(*state, path, state->pending, state->pendingLength) : 0;
    state->pendingLength = 0;
    return err;
  }
  if (length < 0) return kErrNullArgument;
  auto add = static_cast<size_t>(length);
  if (state->pendingLength + add > state->pendingCapacity) {
    // Doubling keeps the total copying in proportion to the text. With capacity 100, 90 bytes
    // pending and 20 more, the buffer grows to 200; from an empty buffer, 30 bytes give 94.
    size_t grown = state->pendingCapacity * 2 > state->pendingLength + add ? state->pendingCapacity * 2
                                                                           : state->pendingLength + add + 64;
    void *moved = Pal_Mem_realloc(state->pending, grown);
    // The state keeps its old pointer and length until the new block is known to exist, so
    // endTrace still has the buffer to free.
    if (moved == nullptr) return kErrNoMemory;
    state->pending = static_cast<char *>(moved);
    state->pendingCapacity = grown;
  }
  std::memcpy(state->pending + state->pendingLength, text, add);
  // What was pending holds no comma: only the new text is searched, so that a trace cut into many pieces
  // costs no more than a whole one.
  size_t i = state->pendingLength;
  state->pendingLength += add;
  size_t start = 0;
  long err = 0;
  for (; i < state->pendingLength && err == 0; i++) {
    if (state->pending[i] != ',') continue;
    // The piece includes its comma, where readChannels stops.
    err = processPoint(*state, path, state->pending + start, i + 1 - start);
    start = i + 1;
  }
  // The unfinished point moves to the front. The chunks "1 2,3" and " 4,5 6" give the points "1 2"
  // and "3 4", and "5 6" waits for the end of the trace.
  if (start > 0) std::memmove(state->pending, state->pending + start, state->pendingLength - start);
  state->pendingLength -= start;
  return err;
}

}  // namespace

void Drml_inkStart(Drml_Parser *frame, const char **) {
  Drml_InkContext *ink = inkContext(frame);
  if (Drml_Parser_checkError(frame, 0)) return;
  // A state that is already present means an ink element inside another one; it is refused, since
  // replacing the state would lose the outer ink.
  if (ink == nullptr || ink->document == nullptr || ink->group == nullptr || ink->state != nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  auto *state = static_cast<InkState *>(Pal_Mem_calloc(1, sizeof(InkState)));
  if (state == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  // calloc leaves 0 here, which would be a valid index of the first context.
  state->context = -1;
  // Attached before the steps that can fail, so that Drml_inkEnd finds the state and releases
  // whatever had been created.
  ink->state = state;
  long err = Inkml_Info_create(&state->record);
  uint32_t type = 0;
  if (err == 0) err = Edr_Dict_addCharString(ink->document, "inkML", &type);
  if (err == 0) err = Edr_Primitive_group(ink->document, ink->group, Edr_InsertPosition_LastChild, type, &state->group);
  if (err == 0 && state->group != nullptr) err = Wasp_Path_create(&state->path, kUnitsPerInch);
  Drml_Parser_checkError(frame, err);
}

void Drml_inkEnd(Drml_Parser *frame) {
  Drml_InkContext *ink = inkContext(frame);
  InkState *state = inkState(frame);
  // An earlier parser error is not tested here, unlike in the other callbacks, because the state
  // has to be released either way.
  if (state == nullptr) return;
  long err = 0;
  if (state->path != nullptr && state->path->count == 1) {
    // A lone point is drawn as a dot.
    Wasp_Point point{};
    // One point is a move without a line, so a line of zero length to the same place is added to
    // give the stroke something to draw.
    if (Wasp_Path_endPoint(state->path, &point) != 0) err = Wasp_Path_lineTo(state->path, point.x, point.y);
  }
  if (err == 0 && state->group != nullptr && InkML_Info_setPath(state->record, state->path) == 1) {
    Wasp_Path_destroy(state->path);
    state->path = nullptr;
    err = InkML_Info_emitIntoEdrGroup(state->record, ink->document, state->group);
    // On success the group owns the record and frees it through the destructor given here, so the
    // state must let go of it below; on failure tearDown still destroys it.
    if (err == 0)
      err = Edr_Obj_setPrivData(ink->document, state->group, state->record, InkML_Info_opaqueDataCopier,
                                InkML_Info_opaqueDataDumper, InkML_Info_opaqueDataDestructor);
    if (err == 0) state->record = nullptr;
  }
  Drml_Parser_checkError(frame, err);
  tearDown(*ink, state);
}

void Drml_inkDefinitionsStart(Drml_Parser *, const char **) {}

void Drml_inkContextStart(Drml_Parser *frame, const char **attributes) {
  InkState *state = inkState(frame);
  if (state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The id is kept because traces refer to their context by it.
  Drml_Parser_checkError(frame, InkML_Info_appendContext(state->record, value(attributes, "xml:id"), nullptr));
}

void Drml_inkChannelStart(Drml_Parser *frame, const char **attributes) {
  InkML_Context *context = lastContext(inkState(frame));
  // Channels beyond the limit are ignored without an error, and the context keeps those it already
  // has.
  if (context == nullptr || context->channelCount >= kMaxChannels || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(
      frame, InkML_Info_appendChannel(context, value(attributes, "name"), value(attributes, "type"),
                                      value(attributes, "min"), value(attributes, "max"), value(attributes, "units")));
}

void Drml_inkChannelPropertyStart(Drml_Parser *frame, const char **attributes) {
  InkML_Context *context = lastContext(inkState(frame));
  if (context == nullptr || context->channelCount == 0 || Drml_Parser_checkError(frame, 0)) return;
  const char *name = value(attributes, "channel");
  if (name == nullptr) return;
  // The property names its channel, which must already have been appended to the same context; the
  // first channel of that name gets it, and an unknown name is ignored. The "resolution" property
  // stored this way is what later turns the channel's values into lengths.
  for (int32_t i = 0; i < context->channelCount; i++) {
    InkML_Channel &channel = context->channels[i];
    if (channel.name == nullptr || std::strcmp(channel.name, name) != 0) continue;
    Drml_Parser_checkError(
        frame, InkML_Info_appendChannelProperty(&channel, value(attributes, "name"), value(attributes, "value"),
                                                value(attributes, "units")));
    return;
  }
}

void Drml_inkTimestampStart(Drml_Parser *frame, const char **attributes) {
  InkML_Context *context = lastContext(inkState(frame));
  if (context == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, InkML_Info_setTimestamp(context, value(attributes, "timeString")));
}

void Drml_inkBrushStart(Drml_Parser *frame, const char **attributes) {
  InkState *state = inkState(frame);
  if (state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, InkML_Info_appendBrush(state->record, value(attributes, "xml:id"), nullptr));
}

void Drml_inkBrushPropertyStart(Drml_Parser *frame, const char **attributes) {
  InkState *state = inkState(frame);
  if (state == nullptr || state->record->brushCount == 0 || Drml_Parser_checkError(frame, 0)) return;
  // Brush properties go to the brush appended last, so they must follow their brush before the
  // next one starts.
  InkML_Brush &brush = state->record->brushes[state->record->brushCount - 1];
  const char *name = value(attributes, "name");
  const char *text = value(attributes, "value");
  if (name == nullptr) return;
  if (std::strcmp(name, "width") == 0) {
    brush.width = toInches(text, value(attributes, "units"), 1);
  } else if (std::strcmp(name, "height") == 0) {
    brush.height = toInches(text, value(attributes, "units"), 1);
  } else if (std::strcmp(name, "color") == 0) {
    if (text == nullptr || *text == 0) return;
    // The first character is skipped as the "#", and the mask keeps 24 bits so that the shift
    // below fits: "#FF0000" becomes 0xFF0000FF, with the low byte as full alpha.
    auto rgb = static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 16)) & 0xFFFFFFu;
    Edr_Style_Color_setRgba(&brush.colour, rgb * 256 + 255);
  } else if (std::strcmp(name, "transparency") == 0) {
    if (text != nullptr) brush.transparency = static_cast<uint8_t>(leadingDecimal(text));
  } else if (std::strcmp(name, "tip") == 0) {
    // A missing or unknown tip gives 0.
    brush.tip = text == nullptr ? 0 : std::strcmp(text, "rectangle") == 0 ? 1 : std::strcmp(text, "drop") == 0 ? 2 : 0;
  } else if (std::strcmp(name, "rasterOp") == 0) {
    // A missing or unknown operation gives 1.
    brush.rasterOp = text == nullptr                         ? 1
                     : std::strcmp(text, "noOperation") == 0 ? 0
                     : std::strcmp(text, "maskPen") == 0     ? 2
                                                             : 1;
  } else if (std::strcmp(name, "antialiased") == 0) {
    brush.antialiased = flag(text);
  } else if (std::strcmp(name, "fitToCurve") == 0) {
    brush.fitToCurve = flag(text);
  } else if (std::strcmp(name, "ignorePressure") == 0) {
    brush.ignorePressure = flag(text);
  }
}

void Drml_inkTraceStart(Drml_Parser *frame, const char **attributes) {
  InkState *state = inkState(frame);
  if (state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // A trace that names no context, or one that is not recorded, keeps -1 and is not collected.
  int32_t selected = -1;
  if (const char *ref = value(attributes, "contextRef"); ref != nullptr && *ref != 0) {
    for (int32_t i = 0; i < state->record->contextCount; i++) {
      const char *id = state->record->contexts[i].id;
      // The reference is written as "#id", so its first character is skipped before the
      // comparison; the test for an empty string above keeps ref + 1 inside the text.
      if (id != nullptr && std::strcmp(id, ref + 1) == 0) {
        selected = i;
        break;
      }
    }
  }
  if (const char *ref = value(attributes, "brushRef"); ref != nullptr && *ref != 0) {
    if (Drml_Parser_checkError(frame, Inkml_Info_selectBrush(state->record, ref + 1))) return;
  }
  if (state->group == nullptr) return;
  // Clears what a previous trace may have left, before the new channel states are allocated.
  endTrace(*state);
  state->context = selected;
  if (selected < 0) return;
  int32_t count = state->record->contexts[selected].channelCount;
  if (count > 0) {
    // Zeroed states make each trace start from explicit mode, value 0 and difference 0; nothing
    // carries over from the trace before.
    state->channels = static_cast<ChannelState *>(Pal_Mem_calloc(static_cast<uint32_t>(count), sizeof(ChannelState)));
    if (state->channels == nullptr) {
      Drml_Parser_checkError(frame, kErrNoMemory);
      return;
    }
  }
  // Set only after the allocation has succeeded, so the count is not positive while channels is
  // null.
  state->channelCount = count;
  state->newStroke = 1;
  // Set last: the content callback ignores text until the context and its channel states are in
  // place.
  state->collecting = 1;
}

void Drml_inkTraceEnd(Drml_Parser *frame) {
  InkState *state = inkState(frame);
  if (state == nullptr || state->collecting == 0) return;
  // The null text makes processTrace read the last point, which must happen before endTrace frees
  // the channel states and the pending text.
  long err = processTrace(state, state->path, nullptr, 0);
  endTrace(*state);
  Drml_Parser_checkError(frame, err);
}

// The text of a trace may arrive in several calls, cut even inside a number; processTrace joins
// the pieces.
void Drml_traceContent(Drml_Parser *frame, const char *text, int32_t length) {
  InkState *state = inkState(frame);
  if (state == nullptr || state->collecting == 0 || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, processTrace(state, state->path, text, length));
}
