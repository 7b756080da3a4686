// The engine's tracked-change state: the feature switch, the author dictionary and the change styles.
#include "edr/trackchanges.h"

#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/veneers.h"
#include "properties/properties.h"
#include "text/ustrdict.h"

// One state per context, shared by those who initialise it and counted in referenceCount. The
// mutex guards the dictionary, the last author and the count, while enabled is accessed atomically
// so that it can be read without the mutex. TrackChanges_initialise must come before authors are
// added or named; the colour and style functions do not need the state.
struct TrackChanges_State {
  uint32_t enabled;
  int32_t referenceCount;
  Ustrdict *authors;  // made on first use
  // The number given to a caller who adds an author without a name; 0 means nobody has been
  // registered since the last initialise.
  int32_t lastAuthor;
  // Documents of one context load on their own jobs and register their authors side by side.
  Pal_Mutex mutex;
};

namespace {

constexpr uint8_t kOutlineAlpha = 0xA0;
// 16.16 inches, about 5.5 points.
constexpr int32_t kOutlineWidth = 5000;
// Background of the change that is current, in the same 0xRRGGBBAA form as the pale author
// colours.
constexpr uint32_t kHighlight = 0x6F8FAFFF;
// Background of an inserted row that is not current; its alpha byte 0x80 is 128 of 255, about half
// opaque.
constexpr uint32_t kInsertedRow = 0xBFDFFF80;

struct AuthorColor {
  int standard;   // a standard colour number of the style model
  uint32_t pale;  // 0xRRGGBBAA
};
// By (author number - 1) modulo 8.
constexpr AuthorColor kAuthorColors[8] = {
    {2, 0xD0D0FFFF}, {11, 0xFFD0FFFF}, {18, 0xFFE8D0FF}, {14, 0xD0FFFFFF},
    {7, 0xFFD0D0FF}, {9, 0xFFFFD0FF},  {4, 0xE8E8E8FF},  {12, 0xFFE0E0FF},
};

TrackChanges_State *stateOf(WenaxContext *context) { return context != nullptr ? context->trackedChanges : nullptr; }

// With the state's mutex held.
bool ensureAuthors(TrackChanges_State *state) {
  if (state->authors == nullptr) state->authors = Ustrdict_create(nullptr);
  return state->authors != nullptr;
}

// The configured user name; NULL when it cannot be read.
char *configuredAuthor(WenaxContext *context) {
  return Pal_Properties_getStringChar(context, context->properties, TrackChanges_AnnotationAuthorKey,
                                      TrackChanges_DefaultAuthor);
}

// Hands one property to the caller's function and frees what it held.
class Emitter {
 public:
  Emitter(TrackChanges_SetPropertyFn fn, void *data) : fn_(fn), data_(data) {}
  long keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    return emit(&p);
  }
  long color(int32_t id, const Edr_Style_Color &color) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &color);
    return emit(&p);
  }
  long rgba(int32_t id, uint32_t value) {
    Edr_Style_Color c{};
    Edr_Style_Color_setRgba(&c, value);
    return color(id, c);
  }
  long length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    return emit(&p);
  }

 private:
  // The property lives on the caller's stack and is destroyed right after the call, also when the
  // function fails, so the receiver must not keep the pointer.
  long emit(Edr_Style_Property *p) {
    long err = fn_(data_, p);
    Edr_Style_destroyProperty(p);
    return err;
  }
  TrackChanges_SetPropertyFn fn_;
  void *data_;
};

// Writes nothing for a change that is not current, so the background stays whatever other styles
// give.
long highlight(Emitter &out, int current) {
  return current ? out.rgba(Edr_Style_PropertyType_BackgroundColor, kHighlight) : 0;
}

// Underline or strike-through in the author's colour, then the highlight.
long marked(Emitter &out, uint16_t underline, uint16_t decoration, int32_t author, int current) {
  Edr_Style_Color c{};
  TrackChanges_getAuthorColor(author, 0, &c);
  // Properties go out one at a time and the first error stops the rest. Those already delivered
  // are not taken back.
  long err = out.keyword(Edr_Style_PropertyType_WenaxUnderlineType, underline);
  if (err == 0) err = out.keyword(Edr_Style_PropertyType_TextDecoration, decoration);
  if (err == 0) err = out.color(Edr_Style_PropertyType_Color, c);
  if (err == 0) err = highlight(out, current);
  return err;
}

// A picture changes by an outline in the author's colour.
long outlined(Emitter &out, int32_t author, int current) {
  Edr_Style_Color c{};
  TrackChanges_getAuthorColor(author, 0, &c);
  // The author's colour is fetched first and then gets the outline alpha, since fetching sets the
  // whole colour.
  Edr_Style_Color_setAlpha(&c, kOutlineAlpha);
  long err = out.color(Edr_Style_PropertyType_OutlineColor, c);
  if (err == 0) err = out.length(Edr_Style_PropertyType_OutlineWidth, kOutlineWidth);
  if (err == 0) err = out.keyword(Edr_Style_PropertyType_OutlineStyle, Edr_Style_PropertyValue_Solid);
  if (err == 0) err = highlight(out, current);
  return err;
}

// A paragraph mark inserted on its own: the mark's run (the last child, holding only its text) is
// underlined; a picture in that place shows nothing.
long insertedParagraph(Emitter &out, Edr_Object *group, int32_t author, int current) {
  // Applies only to a last child with exactly one child of its own. Any other group, or none at
  // all, gets just the highlight when the change is current.
  if (group != nullptr && Edr_getNextObjectInGroup(group) == nullptr && Edr_Object_countChildren(group) == 1) {
    Edr_Object *child = Edr_getFirstObjectInGroup(group);
    // Returns before the highlight too, so a picture here stays bare even when its change is
    // current.
    if (child == nullptr || Edr_getObjectType(child) != Edr_ObjectType_Text) return 0;
    return marked(out, Edr_Style_PropertyValue_Underline, Edr_Style_PropertyValue_Default, author, current);
  }
  return highlight(out, current);
}

}  // namespace

long TrackChanges_initialise(WenaxContext *context) {
  if (context == nullptr) return TrackChanges_Err_NoState;
  TrackChanges_State *state = context->trackedChanges;
  if (state == nullptr) {
    state = static_cast<TrackChanges_State *>(Pal_Mem_calloc(1, sizeof(TrackChanges_State)));
    if (state == nullptr) return TrackChanges_Err_NoMemory;
    // The state is stored in the context only after its mutex works, so a failure leaves the
    // context without a state and a later call can try again.
    if (Pal_Thread_mutexInit(context, &state->mutex) != 0) {
      Pal_Mem_free(state);
      return TrackChanges_Err_NoMemory;
    }
    context->trackedChanges = state;
  }
  pal::MutexGuard guard(&state->mutex);
  // Each successful call needs its own TrackChanges_finalise. A repeated call also forgets the
  // last author and reads the switch again, but keeps the registered authors.
  state->referenceCount++;
  state->lastAuthor = 0;
  uint32_t on = Pal_Properties_getInt(context, context->properties, TrackChanges_FeatureKey, 0) != 0 ? 1 : 0;
  __atomic_store_n(&state->enabled, on, __ATOMIC_RELAXED);
  return 0;
}

void TrackChanges_finalise(WenaxContext *context) {
  TrackChanges_State *state = stateOf(context);
  if (state == nullptr) return;
  {
    pal::MutexGuard guard(&state->mutex);
    // Returning here leaves the state to its remaining users; the guard releases the mutex on the
    // way out.
    if (--state->referenceCount > 0) return;
    Ustrdict_destroy(state->authors);
    state->authors = nullptr;
  }
  // The inner block has ended, so the guard has unlocked the mutex before it is destroyed and its
  // memory freed.
  Pal_Thread_doMutexDestroy(&state->mutex);
  Pal_Mem_free(state);
  context->trackedChanges = nullptr;
}

int TrackChanges_featureEnabled(WenaxContext *context) {
  TrackChanges_State *state = stateOf(context);
  // Every computed style asks, from any thread: the switch is read without the mutex.
  return state != nullptr && __atomic_load_n(&state->enabled, __ATOMIC_RELAXED) != 0 ? 1 : 0;
}

void TrackChanges_enableFeature(WenaxContext *context, int on) {
  if (context == nullptr) return;
  // The property is written even without a state, so a later TrackChanges_initialise picks the
  // setting up. With a state, the switch is also changed directly, because readers look at that
  // and not at the property.
  Pal_Properties_setInt(context, context->properties, TrackChanges_FeatureKey, on ? 1 : 0, 0);
  if (TrackChanges_State *state = stateOf(context)) {
    __atomic_store_n(&state->enabled, on ? 1u : 0u, __ATOMIC_RELAXED);
  }
}

// Turns a name into its dictionary number and remembers it as the last author. The annotation
// author key passed as the name stands for the configured user name. A NULL name repeats the last
// author, or registers the default author if there is none.
long TrackChanges_addAuthor(WenaxContext *context, const char *name, int32_t *number) {
  TrackChanges_State *state = stateOf(context);
  if (state == nullptr || number == nullptr) return TrackChanges_Err_NoState;
  pal::MutexGuard guard(&state->mutex);
  if (!ensureAuthors(state)) return TrackChanges_Err_NoMemory;
  // Declared outside the if because name points into this memory until the dictionary call below.
  pal::MemPtr<char> configured;
  if (name != nullptr && Pal_strcmp(name, TrackChanges_AnnotationAuthorKey) == 0) {
    configured.reset(configuredAuthor(context));
    if (!configured) return TrackChanges_Err_NoMemory;
    name = configured.get();
  }
  if (name == nullptr) {
    if (state->lastAuthor != 0) {
      *number = state->lastAuthor;
      return 0;
    }
    name = TrackChanges_DefaultAuthor;
  }
  uint32_t id = Ustrdict_addCharString(state->authors, name);
  // The dictionary uses 0 for failure, which is why 0 can also mean "no last author" in the state.
  if (id == 0) return TrackChanges_Err_NoMemory;
  state->lastAuthor = static_cast<int32_t>(id);
  *number = state->lastAuthor;
  return 0;
}

char *TrackChanges_getAuthorName(WenaxContext *context, int32_t number) {
  TrackChanges_State *state = stateOf(context);
  if (state == nullptr) return nullptr;
  pal::MutexGuard guard(&state->mutex);
  if (!ensureAuthors(state)) return nullptr;
  // With no author registered in either entry count, the default author is added first, so the
  // lookup does not run on an empty dictionary.
  if (state->authors->byteEntries + state->authors->unitEntries == 0 &&
      Ustrdict_addCharString(state->authors, TrackChanges_DefaultAuthor) == 0)
    return nullptr;
  return Ustrdict_getStringChar(state->authors, static_cast<uint32_t>(number));
}

// Colours repeat every eight authors: number 1 gives index 0, number 8 index 7, and number 9 index
// 0 again. The result depends on the number alone and needs no context or lock.
void TrackChanges_getAuthorColor(int32_t number, int pale, Edr_Style_Color *color) {
  if (color == nullptr) return;
  // A mathematical modulo: author 0 takes the last entry, and no number reaches outside the table.
  int64_t index = (static_cast<int64_t>(number) - 1) % 8;
  // The remainder in C++ keeps the sign of the dividend: author 0 gives -1, which becomes 7. The
  // 64-bit subtraction keeps the smallest 32-bit number from overflowing.
  if (index < 0) index += 8;
  const AuthorColor &entry = kAuthorColors[index];
  if (pale)
    Edr_Style_Color_setRgba(color, entry.pale);
  else
    Edr_Style_setStandardColor(color, entry.standard);
}

// Turns a change kind into properties handed one by one to setProperty, and returns the first
// error that function reports. Kinds not listed produce nothing and succeed.
long TrackChanges_applyStyle(WenaxContext *, Edr_Object *group, uint16_t kind, int32_t author, int current,
                             TrackChanges_SetPropertyFn setProperty, void *data) {
  if (setProperty == nullptr) return TrackChanges_Err_NoState;
  Emitter out(setProperty, data);
  bool image = group != nullptr && Edr_Object_isImageGroup(group) != 0;
  switch (kind) {
    case Edr_Style_PropertyValue_Insert:
      // Inserted and deleted pictures get the same outline, as underline and strike-through are
      // for text.
      if (image) return outlined(out, author, current);
      return marked(out, Edr_Style_PropertyValue_Underline, Edr_Style_PropertyValue_Default, author, current);
    case Edr_Style_PropertyValue_Delete:
      if (image) return outlined(out, author, current);
      return marked(out, Edr_Style_PropertyValue_Default, Edr_Style_PropertyValue_LineThrough, author, current);
    case Edr_Style_PropertyValue_InsertParagraph:
      return insertedParagraph(out, group, author, current);
    case Edr_Style_PropertyValue_InsertTableCell:
    case Edr_Style_PropertyValue_ChangeParagraphProperties:
    case Edr_Style_PropertyValue_ChangeRunProperties:
    case Edr_Style_PropertyValue_ChangeTableRowProperties:
    case Edr_Style_PropertyValue_ChangeTableCellProperties:
      return highlight(out, current);
    case Edr_Style_PropertyValue_InsertTableRow:
      // A row always gets a background: the highlight replaces the inserted-row colour when the
      // change is current, so only one of them is sent.
      return out.rgba(Edr_Style_PropertyType_BackgroundColor, current ? kHighlight : kInsertedRow);
    default:
      return 0;
  }
}
