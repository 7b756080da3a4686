// OBJECT, APPLET and EMBED elements: the stack of nested object records that their attributes and PARAM
// elements fill, the choice of the one record of a nest that is kept, and the content the kept records get
// when the document is built.
#pragma once

#include <cstddef>
#include <cstdint>

struct Container_Node;
struct Edr;
struct Edr_Object;
struct Html_ImportContext;
struct Url;
struct WenaxContext;

// Parameter keys, in the order PARAM names are tried as prefixes.
enum Html_ObjectParamKey : int32_t {
  Html_Param_Src = 0,
  Html_Param_Movie = 1,
  Html_Param_Loop = 2,
  Html_Param_Wmode = 3,
  Html_Param_Bgcolor = 4,
  Html_Param_Flashvars = 5,
};

struct Html_ObjectParam {
  int32_t key;
  char16_t *text;
};

struct Html_Object {
  Url *documentBase;
  Edr_Object *group;  // claimed
  int32_t width;
  int32_t widthUnit;  // 0 not given, else a unit kind of lengths
  int32_t height;
  int32_t heightUnit;
  Url *classId;
  Url *codeBase;
  int32_t codeType;  // a file type
  Url *data;
  int32_t dataType;  // a file type
  char16_t *archive;
  int32_t declare;
  char16_t *standby;
  int32_t tag;
  Container_Node *params;  // children carry Html_ObjectParam records
};
static_assert(sizeof(Html_Object) == 112, "object records are 112 bytes");

struct Html_Objects {
  Edr *document;
  Container_Node *root;     // of the current nest
  Container_Node *current;  // of the current nest
  Container_Node *kept;     // children carry the kept records
};
static_assert(sizeof(Html_Objects) == 32, "the object stack is 32 bytes");

// File types of the file layer that are shown inline, and the unknown type.
namespace html_filetype {
constexpr int32_t kBmp = 4, kDoc = 6, kFlash = 9, kGif = 10, kHtml = 11, kJpeg = 17, kJps = 19, kPngs = 20,
                  kPdf = 26, kPng = 27, kTxt = 31, kUnknown = 69;
}

// The smallest absolute size of an object: one pixel (0.75 pt).
constexpr int32_t Html_ObjectSmallestSize = 682;
// The size of a Flash placeholder without one of its own: 143.25 pt.
constexpr int32_t Html_FlashDefaultSize = 130389;

long Html_Objects_construct(Edr *document, Html_Objects *stack);
long Html_Objects_push(Html_Objects *stack, WenaxContext *ctx);
long Html_Objects_pop(Html_Objects *stack, WenaxContext *ctx);
// Gives the kept records their content and frees everything.
long Html_Objects_destruct(Html_Objects *stack, WenaxContext *ctx, Html_ImportContext *pc);

// Setters on the current record; URL setters take the URL over (and destroy it without a current record).
long Html_Objects_setDocumentbase(Html_Objects *stack, Url *url);
long Html_Objects_setClassid(Html_Objects *stack, Url *url);
long Html_Objects_setCodebase(Html_Objects *stack, Url *url);
long Html_Objects_setDatabase(Html_Objects *stack, Url *url);
long Html_Objects_setCodetype(Html_Objects *stack, const char16_t *text, size_t length);
long Html_Objects_setDatatype(Html_Objects *stack, const char16_t *text, size_t length);
long Html_Objects_setArchive(Html_Objects *stack, const char16_t *text, size_t length);
long Html_Objects_setStandby(Html_Objects *stack, const char16_t *text, size_t length);
long Html_Objects_setDeclaration(Html_Objects *stack, int32_t flag);
long Html_Objects_setTagRef(Html_Objects *stack, int32_t tag);
long Html_Objects_setWidth(Html_Objects *stack, int32_t value, int32_t unitKind);
long Html_Objects_setHeight(Html_Objects *stack, int32_t value, int32_t unitKind);
long Html_Objects_setGroup(Html_Objects *stack, Edr_Object *group);
long Html_Objects_setFlashvars(Html_Objects *stack, const char16_t *text, size_t length);
long Html_Objects_processParam(Html_Objects *stack, const char16_t *name, size_t nameLength, const char16_t *value,
                               size_t valueLength);
// The current record, or NULL.
Html_Object *Html_Objects_current(const Html_Objects *stack);

long Html_Object_addParam(Html_Object *object, int32_t key, const char16_t *text, size_t length);
// The values of all parameters with the key joined with "&", or NULL (also when out of memory).
char16_t *Html_Object_getParam(const Html_Object *object, int32_t key);
void Html_Object_destruct(Html_Object *object, Edr *document);
