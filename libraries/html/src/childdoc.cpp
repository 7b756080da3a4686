// Child documents: a new document loaded from a URL and shown through a View object in a group of this one
// (objects, and in time frames and inline frames).
#include <cstring>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "html/attributes.h"
#include "html/context.h"
#include "html/styles.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

constexpr int32_t kFrameBorderWidth = 1365;  // 1.5 pt
constexpr uint32_t kBorderLight = 0x808080, kBorderDark = 0xA0A0A0;
constexpr int32_t kDefaultMarginWidth = 6144, kDefaultMarginHeight = 10240;
constexpr int64_t kChildWord = 96;

// One side's width, style and colour, each only when the rule has none yet.
long setFrameborder(Edr_StyleRule **rule, int32_t width, int32_t style, int32_t colour, uint32_t rgb) {
  long err = 0;
  if (Edr_StyleRule_getProperty(*rule, width) == nullptr) err = Html_addLengthProp(*rule, width, kFrameBorderWidth, 2);
  if (err == 0 && Edr_StyleRule_getProperty(*rule, style) == nullptr)
    err = addSimpleProp(*rule, style, Edr_Style_PropertyValue_Solid);
  if (err == 0) {
    Edr_Style_Color c{};
    c.r = static_cast<uint8_t>(rgb >> 16);
    c.g = static_cast<uint8_t>(rgb >> 8);
    c.b = static_cast<uint8_t>(rgb);
    c.a = 255;
    err = Html_Styles_setColourProperty(rule, colour, &c, 0);
  }
  return err;
}

long borderGroup(Edr *document, Edr_Object *group) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(document, group, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  using P = Edr_Style_PropertyType;
  err = setFrameborder(&rule, P::Edr_Style_PropertyType_BorderTopWidth, P::Edr_Style_PropertyType_BorderTopStyle,
                       P::Edr_Style_PropertyType_BorderTopColor, kBorderLight);
  if (err == 0)
    err = setFrameborder(&rule, P::Edr_Style_PropertyType_BorderLeftWidth, P::Edr_Style_PropertyType_BorderLeftStyle,
                         P::Edr_Style_PropertyType_BorderLeftColor, kBorderLight);
  if (err == 0)
    err = setFrameborder(&rule, P::Edr_Style_PropertyType_BorderBottomWidth,
                         P::Edr_Style_PropertyType_BorderBottomStyle, P::Edr_Style_PropertyType_BorderBottomColor,
                         kBorderDark);
  if (err == 0)
    err = setFrameborder(&rule, P::Edr_Style_PropertyType_BorderRightWidth, P::Edr_Style_PropertyType_BorderRightStyle,
                         P::Edr_Style_PropertyType_BorderRightColor, kBorderDark);
  if (err == 0) return Edr_Obj_setGroupAttrStyleRule(document, group, rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

// A URL that this document or one above it is made from: loading it again would never end.
bool loadingAbove(Edr *document, const Url *url) {
  char16_t *wanted = Url_toString(url, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path);
  if (wanted == nullptr) return true;
  bool found = false;
  Edr *at = document;
  Edr_createReference(at);
  while (at != nullptr && !found) {
    Url *source = nullptr;
    if (Edr_getSourceUrl(at, &source) == 0 && source != nullptr) {
      char16_t *text = Url_toString(source, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path);
      found = text != nullptr && ustrcmp(text, wanted) == 0;
      Pal_Mem_free(text);
    }
    Url_destroy(source);
    Edr *parent = nullptr;
    Edr_getParent(at, &parent);
    Edr_destroy(at);
    at = parent;
  }
  if (at != nullptr) Edr_destroy(at);
  Pal_Mem_free(wanted);
  return found;
}

}  // namespace

long Html_Edr_createChildDocument(WenaxContext *ctx, Edr *document, int32_t position, Edr_Object *group, int32_t width,
                                  int32_t height, int32_t marginWidth, int32_t marginHeight, int border,
                                  const Url *url) {
  // 1.
  if (Pal_Thread_testShutdown() != 0) return Html_Err_Stop;
  if (document == nullptr || group == nullptr || url == nullptr) return Html_Err_BadArgument;
  // 2.
  if (border) {
    long err = borderGroup(document, group);
    if (err != 0) return err;
  }
  // A child file comes only from inside the document's own tree (unless a setting allows more), and no child
  // comes from a page that is being made above it.
  if (!Html_isFileUrlAllowed(document, url)) return 0;
  if (loadingAbove(document, url)) return 0;
  // 3.
  Edr *child = nullptr;
  Edr_Object *childRoot = nullptr;
  long err = Edr_create(ctx, &child, &childRoot);
  if (err != 0) return err;
  Edr_Obj_releaseHandle(child, childRoot);
  if (!Edr_isAutoDisplay(document)) Edr_disableAutoDisplay(child);
  Edr_setTemporary(child);
  Url *load = Url_copy(url);
  Url *parentSource = nullptr;
  Edr_getSourceUrl(document, &parentSource);
  if (load != nullptr && parentSource != nullptr) {
    Url_setCacheRule(load, Url_getCacheRule(parentSource));
    Url_setIdentifier(load, Url_getIdentifier(parentSource));
    Edr_setSourceUrl(child, parentSource);
  }
  Url_destroy(parentSource);
  if (load == nullptr) err = Html_Err_NoMemory;
  // 4.
  if (err == 0) err = Edr_Primitive_view(document, group, position, nullptr, child, 0, nullptr, 0);
  // 5.
  if (err == 0) {
    Html_AgentLoadData *data = Html_AgentLoadData_create();
    if (data == nullptr) {
      err = Html_Err_NoMemory;
    } else {
      if (marginWidth < 0 && marginHeight < 0) {
        marginWidth = kDefaultMarginWidth;
        marginHeight = kDefaultMarginHeight;
      } else {
        if (marginWidth < 0) marginWidth = 0;
        if (marginHeight < 0) marginHeight = 0;
      }
      data->marginWidth = marginWidth;
      data->marginHeight = marginHeight;
      data->width = width;
      data->height = height;
      data->childWord = kChildWord;
      // The load takes the URL and the load data over; a failed load leaves the view empty.
      Cde_loadDoc(ctx, child, load, reinterpret_cast<Wenax_AgentLoadData *>(data), 0);
      load = nullptr;
    }
  }
  // 6.
  Url_destroy(load);
  Edr_destroy(child);
  return err;
}
