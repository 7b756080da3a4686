// The ink record: its contexts, channels and brushes, the pen path with its bounds, the drawable children
// of the ink group and the private-data callbacks.
#include "drawing/inkml.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "style_primitives_internal.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace drawing_inkml;

namespace {

// A copy of the text in engine memory; false only when a text was given and could not be copied.
bool copyText(const char *text, char **out) {
  *out = nullptr;
  if (text == nullptr) return true;
  *out = Ustring_strdup(text);
  return *out != nullptr;
}

// Room for one more entry behind count, the capacity doubling from 4.
template <class E>
bool grow(E *&entries, int32_t count, int32_t &capacity) {
  if (count < capacity) return true;
  if (capacity > INT32_MAX / 2) return false;
  int32_t grown = capacity == 0 ? 4 : capacity * 2;
  void *moved = Pal_Mem_realloc(entries, static_cast<size_t>(grown) * sizeof(E));
  if (moved == nullptr) return false;
  entries = static_cast<E *>(moved);
  std::memset(entries + count, 0, static_cast<size_t>(grown - count) * sizeof(E));
  capacity = grown;
  return true;
}

void freeChannel(InkML_Channel &channel) {
  for (int32_t i = 0; i < channel.propertyCount; i++) {
    Pal_Mem_free(channel.properties[i].name);
    Pal_Mem_free(channel.properties[i].value);
    Pal_Mem_free(channel.properties[i].units);
  }
  Pal_Mem_free(channel.properties);
  for (char *text : {channel.name, channel.type, channel.min, channel.max, channel.units}) Pal_Mem_free(text);
}

void freeContext(InkML_Context &context) {
  for (int32_t i = 0; i < context.channelCount; i++) freeChannel(context.channels[i]);
  Pal_Mem_free(context.channels);
  Pal_Mem_free(context.id);
  Pal_Mem_free(context.timestamp);
}

bool validBounds(const BoundingBox &box) { return box.x1 >= box.x0 && box.y1 >= box.y0; }

using drawing_style::addKeyword;
using drawing_style::addStyle;

// The brush's style primitives: colours, width, a stroked path with its caps and join, and the alignment.
long addBrushStyles(Edr *document, Edr_Object *group, const InkML_Brush &brush) {
  Edr_Style_Color colour = brush.colour;
  colour.a = static_cast<uint8_t>(255 - brush.transparency);
  if (brush.rasterOp == 0) colour.a = 0;
  if (brush.rasterOp == 2 && brush.transparency < 128) colour.a = 127;
  Edr_Style_Property property;
  long err = 0;
  for (int32_t id : {Edr_Style_PropertyType_WenaxStrokeColor, Edr_Style_PropertyType_Color}) {
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyColor(&property, id, &colour);
    if (err == 0) err = addStyle(document, group, property);
  }
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_WenaxStrokeWidth,
                              brush.width > brush.height ? brush.width : brush.height);
  if (err == 0) err = addStyle(document, group, property);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
  // Any tip bit but the drop's makes a rectangular pen.
  bool square = (static_cast<uint32_t>(brush.tip) & ~2u) != 0;
  uint16_t cap = square ? Edr_Style_PropertyValue_Square : Edr_Style_PropertyValue_Round;
  uint16_t join = square ? Edr_Style_PropertyValue_Bevel : Edr_Style_PropertyValue_Round;
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxStartCapStyle, cap);
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxEndCapStyle, cap);
  if (err == 0) err = addKeyword(document, group, Edr_Style_PropertyType_WenaxJoinStyle, join);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_VerticalAlign,
                     Edr_Style_PropertyValue_WenaxBoundingBoxAlign);
  if (err == 0)
    err = addKeyword(document, group, Edr_Style_PropertyType_WenaxHorizontalAlign,
                     Edr_Style_PropertyValue_WenaxBoundingBoxAlign);
  return err;
}

}  // namespace

long Inkml_Info_create(InkML_Info **out) {
  if (out == nullptr) return kMissing;
  *out = static_cast<InkML_Info *>(Pal_Mem_calloc(1, sizeof(InkML_Info)));
  if (*out == nullptr) return kNoMemory;
  (*out)->bounds = BoundingBox_max;
  return 0;
}

void Inkml_Info_destroy(InkML_Info **info) {
  if (info == nullptr || *info == nullptr) return;
  InkML_Info *record = *info;
  for (int32_t i = 0; i < record->contextCount; i++) freeContext(record->contexts[i]);
  Pal_Mem_free(record->contexts);
  for (int32_t i = 0; i < record->brushCount; i++) Pal_Mem_free(record->brushes[i].id);
  Pal_Mem_free(record->brushes);
  Wasp_Path_destroy(record->path);
  Pal_Mem_free(record);
  *info = nullptr;
}

long Inkml_Info_selectBrush(InkML_Info *info, const char *id) {
  if (info == nullptr || id == nullptr) return kMissing;
  for (int32_t i = 0; i < info->brushCount; i++) {
    if (info->brushes[i].id != nullptr && std::strcmp(info->brushes[i].id, id) == 0) {
      info->currentBrush = i;
      return 0;
    }
  }
  return kNotFound;
}

int InkML_Info_setPath(InkML_Info *info, const Wasp_Path *path) {
  if (info == nullptr || path == nullptr || info->path != nullptr) return 0;
  Wasp_Path *copy = Wasp_Path_copy(path);
  BoundingBox box = BoundingBox_empty;
  if (copy == nullptr || Wasp_Path_getBoundingBox(nullptr, copy, nullptr, &box) != 0 || !validBounds(box)) {
    Wasp_Path_destroy(copy);
    info->bounds = BoundingBox_max;
    return 0;
  }
  info->path = copy;
  info->bounds = box;
  return 1;
}

long InkML_Info_emitIntoEdrGroup(InkML_Info *info, Edr *document, Edr_Object *group) {
  if (info == nullptr || document == nullptr || group == nullptr || info->brushes == nullptr || info->brushCount <= 0 ||
      info->path == nullptr)
    return kMissing;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property indent;
  Edr_Style_initialiseProperty(&indent);
  Edr_Style_setPropertyLength(&indent, Edr_Style_PropertyType_TextIndent, 0);
  err = Edr_StyleRule_addProperty(rule, &indent);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  if ((err = Edr_Obj_setGroupAttrRule(document, group, rule)) != 0) return err;
  Edr_Object *child = nullptr;
  if ((err = Edr_Obj_getFirstChild(document, group, &child)) != 0) return err;
  if (child != nullptr) {
    Edr_Obj_releaseHandle(document, child);
  } else {
    int32_t current = info->currentBrush >= 0 && info->currentBrush < info->brushCount ? info->currentBrush : 0;
    if ((err = addBrushStyles(document, group, info->brushes[current])) != 0) return err;
  }
  Wasp_Path *copy = Wasp_Path_copy(info->path);
  if (copy == nullptr) return kNoMemory;
  return Edr_Primitive_path(document, group, Edr_InsertPosition_LastChild, nullptr, copy);
}

long InkML_Info_appendContext(InkML_Info *info, const char *id, InkML_Context **out) {
  if (out != nullptr) *out = nullptr;
  if (info == nullptr) return kMissing;
  if (!grow(info->contexts, info->contextCount, info->contextCapacity)) return kNoMemory;
  InkML_Context &context = info->contexts[info->contextCount];
  context = InkML_Context{};
  if (!copyText(id, &context.id)) return kNoMemory;
  info->contextCount++;
  if (out != nullptr) *out = &context;
  return 0;
}

long InkML_Info_appendChannel(InkML_Context *context, const char *name, const char *type, const char *min,
                              const char *max, const char *units) {
  if (context == nullptr) return kMissing;
  if (!grow(context->channels, context->channelCount, context->channelCapacity)) return kNoMemory;
  InkML_Channel &channel = context->channels[context->channelCount];
  channel = InkML_Channel{};
  if (!copyText(name, &channel.name) || !copyText(type, &channel.type) || !copyText(min, &channel.min) ||
      !copyText(max, &channel.max) || !copyText(units, &channel.units)) {
    freeChannel(channel);
    channel = InkML_Channel{};
    return kNoMemory;
  }
  context->channelCount++;
  return 0;
}

long InkML_Info_appendChannelProperty(InkML_Channel *channel, const char *name, const char *value, const char *units) {
  if (channel == nullptr) return kMissing;
  if (!grow(channel->properties, channel->propertyCount, channel->propertyCapacity)) return kNoMemory;
  InkML_ChannelProperty &property = channel->properties[channel->propertyCount];
  property = InkML_ChannelProperty{};
  if (!copyText(name, &property.name) || !copyText(value, &property.value) || !copyText(units, &property.units)) {
    for (char *text : {property.name, property.value, property.units}) Pal_Mem_free(text);
    property = InkML_ChannelProperty{};
    return kNoMemory;
  }
  channel->propertyCount++;
  return 0;
}

long InkML_Info_setTimestamp(InkML_Context *context, const char *timeString) {
  if (context == nullptr) return kMissing;
  char *copy = nullptr;
  if (!copyText(timeString, &copy)) return kNoMemory;
  Pal_Mem_free(context->timestamp);
  context->timestamp = copy;
  return 0;
}

long InkML_Info_appendBrush(InkML_Info *info, const char *id, InkML_Brush **out) {
  if (out != nullptr) *out = nullptr;
  if (info == nullptr) return kMissing;
  if (!grow(info->brushes, info->brushCount, info->brushCapacity)) return kNoMemory;
  InkML_Brush &brush = info->brushes[info->brushCount];
  brush = InkML_Brush{};
  brush.colour = Edr_Style_Color{0, 0, 0, 255};
  brush.rasterOp = 1;
  brush.antialiased = 1;
  if (!copyText(id, &brush.id)) return kNoMemory;
  info->brushCount++;
  if (out != nullptr) *out = &brush;
  return 0;
}

long InkML_Info_opaqueDataCopier(void *data, void **copy) {
  if (data == nullptr || copy == nullptr) return kMissing;
  *copy = nullptr;
  const auto *source = static_cast<const InkML_Info *>(data);
  InkML_Info *target = nullptr;
  long err = Inkml_Info_create(&target);
  for (int32_t i = 0; err == 0 && i < source->brushCount; i++) {
    InkML_Brush *brush = nullptr;
    err = InkML_Info_appendBrush(target, source->brushes[i].id, &brush);
    if (err == 0) {
      char *id = brush->id;
      *brush = source->brushes[i];
      brush->id = id;
    }
  }
  for (int32_t i = 0; err == 0 && i < source->contextCount; i++) {
    const InkML_Context &from = source->contexts[i];
    InkML_Context *context = nullptr;
    err = InkML_Info_appendContext(target, from.id, &context);
    if (err == 0) err = InkML_Info_setTimestamp(context, from.timestamp);
    for (int32_t c = 0; err == 0 && c < from.channelCount; c++) {
      const InkML_Channel &channel = from.channels[c];
      err = InkML_Info_appendChannel(context, channel.name, channel.type, channel.min, channel.max, channel.units);
      for (int32_t p = 0; err == 0 && p < channel.propertyCount; p++) {
        const InkML_ChannelProperty &property = channel.properties[p];
        err = InkML_Info_appendChannelProperty(&context->channels[c], property.name, property.value, property.units);
      }
    }
  }
  if (err == 0 && source->path != nullptr && (target->path = Wasp_Path_copy(source->path)) == nullptr) err = kNoMemory;
  if (err != 0) {
    Inkml_Info_destroy(&target);
    return err;
  }
  target->currentBrush = source->currentBrush;
  target->bounds = source->bounds;
  target->edited = 1;
  *copy = target;
  return 0;
}

char *InkML_Info_opaqueDataDumper(void *data, Edr_Object *) {
  if (data == nullptr) return nullptr;
  const auto *info = static_cast<const InkML_Info *>(data);
  constexpr size_t kDumpSize = 80;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kDumpSize));
  if (text == nullptr) return nullptr;
  std::snprintf(text, kDumpSize, "InkML: bounds:%d, %d, %d, %d", info->bounds.x0, info->bounds.y0, info->bounds.x1,
                info->bounds.y1);
  return text;
}

void InkML_Info_opaqueDataDestructor(void *data) {
  auto *info = static_cast<InkML_Info *>(data);
  Inkml_Info_destroy(&info);
}
