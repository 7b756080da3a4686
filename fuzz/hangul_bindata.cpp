// Hangul binary items: the input after its first byte is put into a compound file as the stream
// "BinData/BIN0001.<ext>" and handed to the picture content of a drawing object in a fresh document. The
// first byte chooses: bits 0-1 the compression (0 the document default, taken as compressed, 1 compressed,
// 2 stored), bit 2 an OLE storage item instead of an embedded one, bit 3 the extension "wmf" instead of
// "png".
#include <unistd.h>

#include <string>

#include "edr/edr.h"
#include "fuzz_support.h"
#include "hangul/docinfo.h"
#include "hangul/drawing.h"
#include "hwp_compound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  const uint8_t flags = data[0];
  const bool metafile = (flags & 8) != 0;
  const std::u16string name = metafile ? u"BIN0001.wmf" : u"BIN0001.png";
  static const std::string path = "/tmp/qz-fuzz-hangul-bindata-" + std::to_string(getpid()) + ".hwp";
  hwpWithCompound(ctx, path, u"BinData", name.c_str(), data + 1, size - 1, [&](Ole_docFile *file) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    if (Edr_create(ctx, &doc, &root) != 0) return;
    char16_t extension[4] = {u'p', u'n', u'g', 0};
    if (metafile) extension[0] = u'w', extension[1] = u'm', extension[2] = u'f';
    Hangul_BinData item{};
    item.kind = (flags & 4) != 0 ? 2 : 1;
    item.compression = static_cast<uint8_t>(flags & 3);
    item.id = 1;
    item.extension = extension;
    Hangul_ObjectProperties object{};
    object.common.width = 7200;
    object.common.height = 7200;
    (void)Hangul_Edr_Image_addImageData(doc, nullptr, root, &object, &item, file, 1);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  });
  return 0;
}
