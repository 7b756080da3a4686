// DrawingML pictures: a:blip loads the picture part its relationship names into the document's blip store
// (pictures and fills in list 0, picture bullets in list 1) and records the index in the target rule;
// a:srcRect gives the crop and a:tile the tiling of a picture fill.
#include "drawingml/drml_blip.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "drawing/drawinginfo.h"
#include "edr/docprops.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/filepath.h"
#include "image/image.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/debug.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"

#include <cstring>

using namespace drml;

namespace {

using namespace drml::prefix;
using T = Drml_Parser_Tables;

constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kWholeFraction = 100000;  // 1/1000 percent
constexpr int32_t kPictureFill = 3;
constexpr uint32_t kPictureList = 0, kBulletList = 1;

const TagSet &pictureElements() {
  static const TagSet set{{CDR, "pic"}, {A, "pic"}, {PIC, "pic"}, {XDR, "pic"}, {P, "pic"}};
  return set;
}

// Frees what a picture read handed out, in every case.
struct ReadPicture {
  int32_t kind = drawing_blip::kNone;
  Image *image = nullptr;
  uint8_t *data = nullptr;
  size_t length = 0;
  ~ReadPicture() {
    Image_destroy(image);
    Pal_Mem_free(data);
  }
};

// The target rule's bullet rule, when it holds one.
Edr_StyleRule *bulletRuleOf(Edr_StyleRule *rule) {
  const Edr_Style_Property *type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
  if (type == nullptr || type->value != Edr_Style_PropertyValue_Kind_Rule) return nullptr;
  return static_cast<Edr_StyleRule *>(type->data.pointer);
}

// The picture's part name after its last '/', as a string property.
long addImageName(Edr_StyleRule *rule, const char16_t *path) {
  char *utf8 = Ustring_unicodeToUtf8(path);
  if (utf8 == nullptr) return kErrNoMemory;
  size_t length = 0;
  const char *name = FilePath_getName(utf8, &length);
  long err = 0;
  if (name != nullptr && length > 0) {
    char16_t *wide = ustrndupchar(name, length);
    if (wide == nullptr) {
      err = kErrNoMemory;
    } else {
      Edr_Style_Property property;
      Edr_Style_initialiseProperty(&property);
      Edr_Style_setPropertyString(&property, Edr_Style_PropertyType_Drawing_EmbedImageName, wide,
                                  static_cast<int64_t>(ustrlen(wide)));
      err = put(rule, property, true);
      Edr_Style_destroyProperty(&property);
    }
  }
  Pal_Mem_free(utf8);
  return err;
}

// The relationships a blip's id is looked up in: the diagram's for a SmartArt drawing shape's fill.
Opc_Rels *relsFor(Drml_Parser *frame) {
  Drml_Parser *holder = ancestor(frame, 2);
  return frameIsTag(holder, DSP, "spPr") ? Drml_Parser_diagramsRels(frame) : Drml_Parser_rels(frame);
}

// The picture a relationship names, when it may be read: a part of the package, or an external file only
// where the document may load from, so that a document cannot pull other files of the machine or the
// network into what it shows.
long pictureUrl(Edr *document, Opc_Rels *rels, const char *id, Url **url) {
  *url = nullptr;
  char16_t *wide = ustrdupchar(id);
  if (wide == nullptr) return kErrNoMemory;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(rels, wide, &rel);
  Pal_Mem_free(wide);
  if (err != 0 || rel == nullptr) return err;
  Url *target = nullptr;
  err = Opc_Rel_getTargetUri(rel, &target);
  if (err != 0) return err;
  if (Opc_Rel_getMode(rel) == Opc_TargetMode_External && Edr_checkDependentUrl(document, target) != 0) {
    Url_destroy(target);
    return 0;
  }
  *url = target;
  return 0;
}

}  // namespace

long Drml_Blipfill_addBlip(Ooxml_Context *context, Drml_RuleTarget *target, const Url *url, int32_t property) {
  if (context == nullptr || target == nullptr || target->rule == nullptr || url == nullptr) return kErrNullArgument;
  Edr *document = target->document != nullptr ? target->document : context->document;
  char16_t *path = nullptr;
  if (!Url_extractSegment(url, Url_Segment_Path, &path) || path == nullptr) return kErrNoMemory;
  char16_t *contentType = nullptr;
  // A picture outside the package has no content type; its bytes and name tell what it is.
  if (context->package == nullptr || Opc_getContentType(context->package, path, &contentType) != 0)
    contentType = nullptr;
  if ((contentType == nullptr || *contentType == 0) && inOdtImport(nullptr, document)) {
    Pal_Mem_free(contentType);
    contentType = ustrdupchar("image/x-ms-bmp");
  }
  ReadPicture picture;
  long err = Edr_Drawing_readBlip(target->context != nullptr ? target->context : context->context, document, url,
                                  contentType, &picture.kind, &picture.image, &picture.data, &picture.length);
  Pal_Mem_free(contentType);
  // A relationship whose media part the package lacks loses that picture, not the document.
  if (err == Zip_Err_NoEntry) err = 0;
  if (err != 0 || (picture.image == nullptr && picture.data == nullptr)) {
    Pal_Mem_free(path);
    return err;
  }
  Edr_StyleRule *bullet = bulletRuleOf(target->rule);
  uint32_t list = bullet != nullptr ? kBulletList : kPictureList;
  Edr_StyleRule *rule = bullet != nullptr ? bullet : target->rule;
  int32_t index = Edr_Drawing_getHighestBlipIndex(document, list) + 1;
  if (index < 0) index = 0;
  err = picture.kind == drawing_blip::kMetafile
            ? Edr_Drawing_addBlipMetaFile(document, list, index, picture.data, picture.length)
            : Edr_Drawing_addBlipImage(document, list, index, picture.image);
  if (err == 0) err = putNumber(rule, property, list == kPictureList ? index + 1 : index, true);
  if (err == 0 && property == Edr_Style_PropertyType_Drawing_fillBlip) {
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_fillType, kPictureFill, true);
    if (err == 0)
      err = Drml_Common_updateFlagsProp(rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest, Drml_FillFlag_Filled, 1);
  }
  if (err == 0) err = addImageName(rule, path);
  Pal_Mem_free(path);
  return err;
}

void Drml_blipStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *fill = parentOf(frame);
  Drml_RuleTarget *target = recordIn<Drml_RuleTarget>(fill, {&T::blipFill});
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    // Names compare as written: an id under another prefix than "r:" names no relationship here.
    if (std::strcmp(name, "r:embed") == 0) {
      Opc_Rels *rels = relsFor(frame);
      if (target == nullptr || target->rule == nullptr || rels == nullptr) continue;
      Edr *document = target->document;
      Url *url = nullptr;
      long err = pictureUrl(document, rels, value, &url);
      if (err == 0 && url != nullptr) {
        int32_t property = pictureElements().hasFrame(parentOf(fill)) ? Edr_Style_PropertyType_Drawing_pib
                                                                      : Edr_Style_PropertyType_Drawing_fillBlip;
        err = Drml_Blipfill_addBlip(Drml_Parser_ooxmlContext(frame), target, url, property);
      }
      Url_destroy(url);
      if (Drml_Parser_checkError(frame, err)) return;
    } else if (std::strcmp(name, "cstate") != 0 && std::strcmp(name, "r:link") != 0 &&
               std::strcmp(name, "xmlns:r") != 0 && std::strcmp(name, "xmlns:a") != 0) {
      Debug_printf("blip unexpected attribute %s = %s\n", name, value);
    }
  }
}

void Drml_srcRectStart(Drml_Parser *frame, const char **attributes) {
  Drml_RuleTarget *target = recordIn<Drml_RuleTarget>(parentOf(frame), {&T::blipFill});
  if (target == nullptr || target->rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    int32_t id = std::strcmp(name, "b") == 0   ? Edr_Style_PropertyType_Drawing_cropFromBottom
                 : std::strcmp(name, "l") == 0 ? Edr_Style_PropertyType_Drawing_cropFromLeft
                 : std::strcmp(name, "r") == 0 ? Edr_Style_PropertyType_Drawing_cropFromRight
                 : std::strcmp(name, "t") == 0 ? Edr_Style_PropertyType_Drawing_cropFromTop
                                               : 0;
    if (id == 0) {
      if (std::strcmp(name, "xmlns:a") != 0) Debug_printf("srcRect unexpected attribute %s = %s\n", name, value);
      continue;
    }
    if (Drml_Parser_checkError(
            frame, putNumber(target->rule, id, FixedMath_divRounded(leadingDecimal(value), kWholeFraction), true)))
      return;
  }
}

void Drml_tileStart(Drml_Parser *frame, const char **attributes) {
  Drml_RuleTarget *target = recordIn<Drml_RuleTarget>(parentOf(frame), {&T::blipFill});
  if (target == nullptr || target->rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  int32_t tx = 0, ty = 0, sx = kWholeFraction, sy = kWholeFraction;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i];
    int32_t value = leadingDecimal(attributes[i + 1]);
    if (std::strcmp(name, "tx") == 0) tx = value;
    if (std::strcmp(name, "ty") == 0) ty = value;
    if (std::strcmp(name, "sx") == 0) sx = value;
    if (std::strcmp(name, "sy") == 0) sy = value;
  }
  const struct {
    int32_t id;
    int32_t value;
  } values[] = {
      {Edr_Style_PropertyType_Drawing_fillTileEnable, 1},
      {Edr_Style_PropertyType_Drawing_fillTileSx, FixedMath_divRounded(sx, kWholeFraction)},
      {Edr_Style_PropertyType_Drawing_fillTileSy, FixedMath_divRounded(sy, kWholeFraction)},
      {Edr_Style_PropertyType_Drawing_fillTileTx, FixedMath_divRounded(tx, kEmuPerInch)},
      {Edr_Style_PropertyType_Drawing_fillTileTy, FixedMath_divRounded(ty, kEmuPerInch)},
  };
  for (const auto &v : values)
    if (Drml_Parser_checkError(frame, putNumber(target->rule, v.id, v.value, true))) return;
}
