// The primitives: each makes one detached object, fills its payload and links it relative to a target.
#include <cstring>
#include <memory>

#include "document_internal.h"
#include "edr/groupdata.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// Upper limit in bytes for one write to the output file. writeTextFile takes the file layer's own
// block size instead when that is smaller and not zero.
constexpr size_t kTextWriteBlock = 4096;
// The file layer's write failure, for a text-output file that takes no more bytes.
constexpr long kWriteFailed = 786;
constexpr int32_t kImageLoading = 4;
constexpr int32_t kImageDone = 1;
// A fixed-point matrix in which 0x10000 is one: a unit diagonal and no offset. Edr_Primitive_view
// uses it when the caller passes no transform.
constexpr int32_t kIdentity[6] = {0x10000, 0, 0, 0x10000, 0, 0};

// Keeps later size sums from wrapping: the limit is a quarter of the size_t range in bytes, which
// leaves room for the struct and terminator that callers add. With a 64-bit size_t and a unit of
// 2, counts above 2^61 - 1 are refused.
bool tooLong(size_t count, size_t unit) { return count > (SIZE_MAX / 4) / unit; }

// Links a fresh object; on any failure the object is finalised and freed.
long linkFresh(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *obj, Edr_Object **out,
               void (*underLock)(Edr *, Edr_Object *, bool linked) = nullptr) {
  long err = Edr_writeLockDocument(doc);
  if (err == 0) {
    // The target is checked with the lock held, because another thread could take it out of the
    // tree up to that moment.
    err = Edr_Obj_handleValid(doc, target);
    if (err == 0) err = Edr_insertObjectInternal(doc, target, position, obj, obj, 1, out);
    // The hook runs before the unlock, whether or not the insert worked, so its change to obj is
    // complete before another thread can get the lock.
    if (underLock != nullptr) underLock(doc, obj, err == 0);
    Edr_writeUnlockDocument(doc);
  }
  // obj belongs to this function from the call on, so callers return the error as it is and must
  // not destroy the object again.
  if (err != 0) Edr_destroyObject(doc, obj);
  return err;
}

// Texts of up to this many UTF-16 units (at most three bytes each in UTF-8) are encoded on the stack: the
// cell names and values of text mode are that short, and one is sent for each cell.
constexpr size_t kStackTextUnits = 85;

// Sends the text as NUL-terminated UTF-8 to the textOutput callback and returns the callback's
// result. The string is a stack array or a block freed straight afterwards, so the callback has to
// copy what it wants to keep.
long sendText(Edr *doc, int32_t kind, const char16_t *text, size_t count) {
  if (text != nullptr && count <= kStackTextUnits) {
    // 85 units of at most 3 bytes and a terminator make 256 bytes. A surrogate pair needs 4 bytes
    // for 2 units, so it stays within the same bound.
    char local[3 * kStackTextUnits + 1];
    // Names and numbers are ASCII, which is its own UTF-8.
    size_t ascii = 0;
    // Copies while it tests, so a pure ASCII text is done in one pass. At the first unit of 0x80
    // or more the loop stops, and the whole text is converted again from its start over what was
    // copied.
    while (ascii < count && text[ascii] < 0x80) {
      local[ascii] = static_cast<char>(text[ascii]);
      ascii++;
    }
    if (ascii == count) {
      local[count] = '\0';
      return doc->textOutput(doc->textOutputData, kind, local);
    }
    const char16_t *cursor = text;
    Ustring_copyUnicodeToUtf8N(local, static_cast<int32_t>(sizeof local), &cursor, text + count);
    return doc->textOutput(doc->textOutputData, kind, local);
  }
  char *utf8 = Ustring_unicodeNToUtf8(text, count);
  if (utf8 == nullptr) return edr_err::kNoMemory;
  long err = doc->textOutput(doc->textOutputData, kind, utf8);
  Pal_Mem_free(utf8);
  return err;
}

// Converts the text to UTF-8 and writes it to the document's output file block by block. An error
// part way leaves the earlier blocks written. Without the file services nothing is written and the
// result is still 0.
long writeTextFile(Edr *doc, const char16_t *text, size_t count) {
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  if (d == nullptr || d->fileWrite == nullptr || d->fileWriteDone == nullptr) return 0;
  pal::MemPtr<char> utf8(Ustring_unicodeNToUtf8(text, count));
  if (!utf8) return edr_err::kNoMemory;
  // With a service block of 0, 10000 bytes go out as 4096, 4096 and 1808. With a service block of
  // 1024 they go out as nine full blocks and one of 784.
  size_t block = d->fileWriteBlock != 0 && d->fileWriteBlock < kTextWriteBlock ? d->fileWriteBlock : kTextWriteBlock;
  size_t length = std::strlen(utf8.get());
  for (size_t done = 0; done < length;) {
    size_t n = length - done < block ? length - done : block;
    void *buffer = nullptr;
    size_t room = 0;
    // fileWrite lends a buffer and tells its room; fileWriteDone then reports how much of it was
    // filled. If the room is 100 for a request of 4096, 100 bytes are copied and the next round
    // starts 100 bytes further on.
    long err = d->fileWrite(doc->outputFile, n, &buffer, &room);
    if (err != 0) return err;
    // Each block is as large as the file layer's buffer allows; a buffer with no room would never drain.
    if (room < n) n = room;
    if (n > 0) std::memcpy(buffer, utf8.get() + done, n);
    // Called for zero bytes too, so that a successful fileWrite is matched by its fileWriteDone
    // before the loop gives up.
    err = d->fileWriteDone(doc->outputFile, n);
    if (err != 0) return err;
    if (n == 0) return kWriteFailed;
    done += n;
  }
  return 0;
}

// Hook for linkFresh, run under the document's write lock. It counts only after a successful
// insert, since a caller that receives an error has no handle whose use it could give back.
void raiseSharedForCaller(Edr *, Edr_Object *obj, bool linked) {
  // The caller's own use of the shared path, given back with Edr_compactPath_refChange.
  Edr_CompactPathShared *shared = Edr_getCompactPathData(obj)->shared;
  if (linked && shared != nullptr) shared->referenceCount++;
}

}  // namespace

// When out is given, the caller receives a handle to the group and gives it back with
// Edr_Obj_releaseHandle, as Edr_Primitive_drawing does.
long Edr_Primitive_group(Edr *doc, Edr_Object *target, int32_t position, uint32_t groupType, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createGroup(doc, &obj, groupType);
  if (err != 0) return err;
  return linkFresh(doc, target, position, obj, out);
}

// The document decides where the text goes: to the textOutput callback if there is one, else to
// the output file, and only with neither into a Text object. In the first two cases *out stays
// null although the result is 0, so a caller must test the handle as well as the error.
long Edr_Primitive_text(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const char16_t *text,
                        size_t count) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  if (text == nullptr && (count > 0 || doc->textOutput != nullptr)) return edr_err::kBadArgument;
  if (doc->textOutput != nullptr) return sendText(doc, 0, text, count);
  if (doc->outputFile != nullptr) return writeTextFile(doc, text, count);
  if (tooLong(count, sizeof(char16_t))) return edr_err::kNoMemory;
  Edr_Object *obj = nullptr;
  // One block holds the struct, the characters and a terminator: 5 characters add 12 bytes to the
  // struct. The tooLong test has to come first, or the multiplication could wrap and give too
  // small a block.
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_Text, sizeof(Edr_TextData) + (count + 1) * 2);
  if (err != 0) return err;
  Edr_TextData *t = Edr_getTextData(obj);
  t->characters = reinterpret_cast<char16_t *>(t + 1);
  // The stored count is the one normalisation returns, which need not equal the count passed in.
  // The terminator and the font feed below therefore go by t->count.
  t->count = static_cast<int64_t>(count > 0 ? Ustring_normalise(t->characters, text, count) : 0);
  t->characters[t->count] = 0;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  if (doc->fontLanguage != nullptr && d && d->fontLangFeed)
    d->fontLangFeed(doc->fontLanguage, t->characters, static_cast<size_t>(t->count));
  return linkFresh(doc, target, position, obj, out);
}

// Once the services are found, this function owns path and destroys it on success and on error, so
// the caller must not touch it afterwards. The object keeps a packed copy. A path without elements
// gives 0 and no object.
long Edr_Primitive_path(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Wasp_Path *path) {
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  if (g == nullptr || g->pathDestroy == nullptr || g->pathPack == nullptr || g->pathPackedSize == nullptr)
    return edr_err::kBadState;
  if (doc == nullptr || path == nullptr) {
    g->pathDestroy(path);
    return edr_err::kBadArgument;
  }
  if (g->pathScale(path) != 0x10000) {
    g->pathDestroy(path);
    return edr_err::kNotUnitPath;
  }
  if (g->pathElementCount(path) <= 0) {
    g->pathDestroy(path);
    return 0;
  }
  if (out != nullptr) *out = nullptr;
  // Runs before pathPackedSize and pathPack, so that both see the same completed path and the
  // packed data fits the block.
  if (g->pathComplete) g->pathComplete(path);
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_Path, g->pathPackedSize(path));
  if (err == 0) g->pathPack(Edr_getPathData(obj), path);
  g->pathDestroy(path);
  if (err != 0) return err;
  return linkFresh(doc, target, position, obj, out);
}

// Makes a View object that shows nested inside doc and records doc as its parent. The view takes
// its own reference, so the caller still has to release the one it holds, as
// Edr_Primitive_htmlView does. A null nested gives a view without a document.
long Edr_Primitive_view(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Edr *nested, int32_t section,
                        const int32_t transform[6], int32_t page) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  // nested gets the depth of doc plus one further down, so a document at depth 0 hosts documents
  // at depth 1. Refusing here, before anything is allocated, ends the chain at kEdrMaxNestedDepth.
  if (doc->nestedDepth >= kEdrMaxNestedDepth) return edr_err::kTooDeep;
  pal::MemPtr<char16_t> url;
  if (nested != nullptr && nested->sourceUrl != nullptr) {
    url.reset(Url_toString(nested->sourceUrl, Url_Segment_All));
    if (!url) return edr_err::kNoMemory;
  }
  size_t length = ustrlen(url.get());
  Edr_Object *obj = nullptr;
  // The URL text lies right behind the struct in the same block, with its terminator, so the
  // temporary string can go when this function returns.
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_View, sizeof(Edr_ViewData) + (length + 1) * 2);
  if (err != 0) return err;
  Edr_ViewData *view = Edr_getViewData(obj);
  view->document = nullptr;
  std::memcpy(view->transform, transform != nullptr ? transform : kIdentity, sizeof(view->transform));
  view->section = section;
  view->page = page;
  char16_t *inlineUrl = reinterpret_cast<char16_t *>(view + 1);
  if (length > 0) std::memcpy(inlineUrl, url.get(), length * 2);
  inlineUrl[length] = 0;
  if (nested != nullptr) {
    Edr_createReference(nested);
    view->document = nested;
    // The parent links are state of nested and need its lock, not that of doc. It is released
    // before linkFresh locks doc, so this function does not hold both write locks at once.
    err = Edr_writeLockDocument(nested);
    if (err != 0) {
      Edr_destroyObject(doc, obj);
      return err;
    }
    nested->parent = doc;
    nested->parentView = obj;
    nested->nestedDepth = doc->nestedDepth + 1;
    Edr_writeUnlockDocument(nested);
    edrNotifyManager(nested);
  }
  return linkFresh(doc, target, position, obj, out);
}

// The payload is opaque here: the style service gives its size and copies the property into it, so
// the caller keeps its own. A reported size of 0 is treated like a missing service.
long Edr_Primitive_style(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out,
                         const Edr_Style_Property *property) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || property == nullptr) return edr_err::kBadArgument;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  if (s == nullptr || s->copyProperty == nullptr || s->propertySize == 0) return edr_err::kBadState;
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_Style, s->propertySize);
  if (err != 0) return err;
  err = s->copyProperty(Edr_getStyleData(obj), property);
  if (err != 0) {
    Edr_deleteObject(doc, obj);
    return err;
  }
  return linkFresh(doc, target, position, obj, out);
}

// The property can live on the stack because Edr_Primitive_style copies it into the new object,
// which becomes the last child of the group.
long Edr_Primitive_positionedOrigins(Edr *doc, Edr_Object *group) {
  Edr_Style_Property origin;
  Edr_Style_initialiseProperty(&origin);
  Edr_Style_setPropertyPosition(&origin, Edr_Style_PropertyType_Position,
                                Edr_Style_PropertyValue_Kind_PositionedOrigins, 0, 0);
  return Edr_Primitive_style(doc, group, Edr_InsertPosition_LastChild, nullptr, &origin);
}

// The object starts as loading whatever flags holds, while the handle and file primitives choose
// the status from bit 0 of a flag word.
long Edr_Primitive_imageUrl(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const Url *url,
                            int32_t attribute, int64_t wide1, int64_t wide2, int32_t attribute2, int32_t attribute3,
                            int32_t flags) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  return Edr_ImageUrl_create(doc, target, position, out, url, attribute, wide1, wide2, attribute2, attribute3, flags,
                             kImageLoading);
}

namespace {

// An ImageUrl object around an image that is already made; the object owns the image.
long makeImageObject(Edr *doc, Image *image, int32_t status, Edr_Object **made) {
  Edr_Object *obj = nullptr;
  // The two extra bytes hold an empty inline URL, just its terminator. If this fails the image has
  // not been touched, and the caller still has to destroy it.
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_ImageUrl, sizeof(Edr_ImageUrlData) + 2);
  if (err != 0) return err;
  Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
  *iu = Edr_ImageUrlData{};
  iu->document = doc;
  iu->image = image;
  *reinterpret_cast<char16_t *>(iu + 1) = 0;
  Edr_ImageUrl_status(obj, status);
  *made = obj;
  return 0;
}

// obj is the context the callbacks receive, so it must exist first. Both callers bind before they
// link, so an early update already finds its object.
void bindImageCallbacks(Image *image, Edr_Object *obj) {
  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (img && img->setCallBackFunctions) img->setCallBackFunctions(image, Edr_ImageUrl_update, Edr_ImageUrl_resize, obj);
}

}  // namespace

// Takes over image: it is destroyed here on a bad argument or when no object can be made, and
// belongs to the object after that. The caller must not destroy it after an error.
long Edr_Primitive_imageHandle(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Image *image) {
  if (out != nullptr) *out = nullptr;
  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (doc == nullptr || image == nullptr) {
    if (image != nullptr && img && img->destroy) img->destroy(image);
    return edr_err::kBadArgument;
  }
  uint32_t flags = 0;
  // Without a status call flags stays 0, and the image is taken to be still loading.
  long err = img && img->getStatusFlags ? img->getStatusFlags(image, &flags) : 0;
  Edr_Object *obj = nullptr;
  if (err == 0) err = makeImageObject(doc, image, (flags & 1) ? kImageDone : kImageLoading, &obj);
  if (err != 0) {
    if (img && img->destroy) img->destroy(image);
    return err;
  }
  bindImageCallbacks(image, obj);
  return linkFresh(doc, target, position, obj, out);
}

// done is called for failures too, so doneData is to be released there and not again when an error
// comes back.
long Edr_Primitive_imageFile(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, File *file,
                             int32_t resolution, Edr_ImageFileDoneFn done, void *doneData, int32_t widthHint,
                             int32_t heightHint, int32_t flags) {
  if (out != nullptr) *out = nullptr;
  const Edr_ImageServices *img = EDR_SERVICE(image);
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  Image *image = nullptr;
  long err = doc == nullptr || file == nullptr ? edr_err::kBadArgument : 0;
  if (err == 0 && (img == nullptr || img->createFromFile == nullptr)) err = edr_err::kBadState;
  if (err != 0) {
    if (file != nullptr && d && d->fileClose) d->fileClose(file);
    if (done != nullptr) done(doneData, 0, nullptr, nullptr);
    return err;
  }
  // The image layer owns the file from here on: when it fails it closes the file and tells the completion
  // callback itself, as it does when the image is destroyed.
  err = img->createFromFile(doc->context, file, done, doneData, widthHint, heightHint, flags, &image);
  if (err != 0) return err;
  Edr_Object *obj = nullptr;
  // Bit 0 comes from the flags of the caller, the same word the image layer was given, and not
  // from a status query as in Edr_Primitive_imageHandle.
  err = makeImageObject(doc, image, (flags & 1) ? kImageDone : kImageLoading, &obj);
  if (err != 0) {
    // Destroying the image closes its file and tells the completion callback.
    if (img->destroy) img->destroy(image);
    return err;
  }
  if (img->setDispRes) img->setDispRes(image, resolution);
  bindImageCallbacks(image, obj);
  return linkFresh(doc, target, position, obj, out);
}

// Takes over both bitmaps: they are freed here if no object can be made, and are the object's
// after that. Either may be null and is then stored as null.
long Edr_Primitive_bitmap(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Wasp_Bitmap *image,
                          Wasp_Bitmap *second) {
  if (out != nullptr) *out = nullptr;
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  Edr_Object *obj = nullptr;
  long err = doc == nullptr ? edr_err::kBadArgument
                            : Edr_Object_createObject(doc, &obj, Edr_ObjectType_Bitmap, sizeof(Edr_BitmapData));
  if (err != 0) {
    if (g && g->bitmapFree) {
      if (image != nullptr) g->bitmapFree(image);
      if (second != nullptr) g->bitmapFree(second);
    }
    return err;
  }
  Edr_BitmapData *b = Edr_getBitmapData(obj);
  b->bitmaps[0] = image;
  b->bitmaps[1] = second;
  return linkFresh(doc, target, position, obj, out);
}

// The bytes are copied behind the struct without a terminator, so byteLength alone tells where
// they end. A count of 0 gives an object with only the struct.
long Edr_Primitive_compactText(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const void *bytes,
                               size_t count, int32_t attribute) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || (bytes == nullptr && count > 0)) return edr_err::kBadArgument;
  if (tooLong(count, 1)) return edr_err::kNoMemory;
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_CompactText, sizeof(Edr_CompactTextData) + count);
  if (err != 0) return err;
  Edr_CompactTextData *ct = Edr_getCompactTextData(obj);
  ct->attribute = attribute;
  ct->byteLength = static_cast<int64_t>(count);
  if (count > 0) std::memcpy(ct + 1, bytes, count);
  return linkFresh(doc, target, position, obj, out);
}

// The words go into a counted block that several objects can point to. The count has one use for
// each object and one for each handle handed out, so a successful call leaves it at 1 without out
// and at 2 with it.
long Edr_Primitive_compactPath(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const uint32_t *words,
                               int32_t wordCount) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || wordCount < 0 || (words == nullptr && wordCount > 0)) return edr_err::kBadArgument;
  if (tooLong(static_cast<size_t>(wordCount), sizeof(uint32_t))) return edr_err::kNoMemory;
  // Three words add 12 bytes to the header. Negative counts were refused above, because a cast to
  // size_t would turn -1 into a huge size.
  size_t sharedSize = sizeof(Edr_CompactPathShared) + static_cast<size_t>(wordCount) * sizeof(uint32_t);
  // The shared path is its own block: objects that reuse it may outlive the object that made it.
  Edr_CompactPathShared *shared = static_cast<Edr_CompactPathShared *>(Pal_Mem_calloc(1, sharedSize));
  if (shared == nullptr) return edr_err::kNoMemory;
  shared->wordCount = wordCount;
  shared->referenceCount = 1;
  if (wordCount > 0) std::memcpy(Edr_CompactPath_words(shared), words, static_cast<size_t>(wordCount) * 4);
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  long err = 0;
  if (g && g->compactPathSetBBoxes)
    err = g->compactPathSetBBoxes(doc->context, Edr_CompactPath_words(shared), wordCount, shared->box);
  Edr_Object *obj = nullptr;
  if (err == 0) err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_CompactPath, sizeof(Edr_CompactPathData));
  if (err != 0) {
    Pal_Mem_free(shared);
    return err;
  }
  // From here obj holds the counted use, so the error path that frees the block directly has to
  // end above this line.
  Edr_getCompactPathData(obj)->shared = shared;
  return linkFresh(doc, target, position, obj, out, out != nullptr ? raiseSharedForCaller : nullptr);
}

// Makes another object over the path of existing without copying any words. From a count of 1, a
// successful call leads to 2, or to 3 when out is given, because the handle counts as a use.
long Edr_Primitive_compactPathReuse(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out,
                                    Edr_Object *existing) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || existing == nullptr) return edr_err::kBadArgument;
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_CompactPath, sizeof(Edr_CompactPathData));
  if (err != 0) return err;
  // Cleared at once, because a failure before the count is raised ends in Edr_destroyObject, which
  // must not find a path that obj has no use of.
  Edr_getCompactPathData(obj)->shared = nullptr;
  // linkFresh would take the lock too late. The path must be read, counted and linked under one
  // lock, or its last other use could be given back in between and the block freed.
  err = Edr_writeLockDocument(doc);
  if (err == 0) {
    Edr_CompactPathShared *shared = (Edr_Object_loadHeader(existing) & edr_hdr::kTypeMask) == Edr_ObjectType_CompactPath
                                        ? Edr_getCompactPathData(existing)->shared
                                        : nullptr;
    if (shared == nullptr) {
      err = edr_err::kBadArgument;
    } else {
      // Raised before the insert, so obj already has its own use if a failed insert sends it to
      // Edr_destroyObject.
      shared->referenceCount++;
      Edr_getCompactPathData(obj)->shared = shared;
      err = Edr_Obj_handleValid(doc, target);
      if (err == 0) err = Edr_insertObjectInternal(doc, target, position, obj, obj, 1, out);
      if (err == 0 && out != nullptr) shared->referenceCount++;
    }
    Edr_writeUnlockDocument(doc);
  }
  if (err != 0) Edr_destroyObject(doc, obj);
  return err;
}

// Takes over table, which is destroyed here if the object cannot be made. A null table is accepted
// and stored.
long Edr_Primitive_compactTable(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, CompactTable *table) {
  if (out != nullptr) *out = nullptr;
  const Edr_CompactTableServices *ct = EDR_SERVICE(compactTable);
  Edr_Object *obj = nullptr;
  long err = doc == nullptr
                 ? edr_err::kBadArgument
                 : Edr_Object_createObject(doc, &obj, Edr_ObjectType_CompactTable, sizeof(Edr_CompactTableData));
  if (err != 0) {
    if (table != nullptr && ct && ct->destroy) ct->destroy(table);
    return err;
  }
  Edr_getCompactTableData(obj)->table = table;
  return linkFresh(doc, target, position, obj, out);
}

// Answers like a comparison: 0 means equal and anything else means different. A null object, an
// object without a path or another word count gives 1 before any words are compared.
int Edr_Primitive_compactPathMatches(const uint32_t *words, int32_t wordCount, Edr_Object *compactPath) {
  if (compactPath == nullptr) return 1;
  Edr_CompactPathShared *shared = Edr_getCompactPathData(compactPath)->shared;
  if (shared == nullptr || shared->wordCount != wordCount) return 1;
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  if (g && g->compactPathCmp) return g->compactPathCmp(words, Edr_CompactPath_words(shared), wordCount);
  return std::memcmp(words, Edr_CompactPath_words(shared), static_cast<size_t>(wordCount) * 4) != 0;
}

// Changes the number of uses by delta. Passing -1 gives back the use that came with a handle: from
// 2 the count falls to 1 and the object keeps its path, while from 1 it falls to 0 and the block
// is freed.
long Edr_compactPath_refChange(Edr *doc, Edr_Object *compactPath, int32_t delta) {
  if (doc == nullptr || compactPath == nullptr) return edr_err::kBadArgument;
  long err = 0;
  // Giving back a use must not be refused, or the count would stay too high and the block would
  // not be freed. Only a rise can fail on the lock.
  if (delta < 0) {
    Edr_writeLockDocumentNonInterruptible(doc);
  } else if ((err = Edr_writeLockDocument(doc)) != 0) {
    return err;
  }
  Edr_CompactPathData *cp = Edr_getCompactPathData(compactPath);
  Edr_CompactPathShared *freed = nullptr;
  if (cp->shared != nullptr) {
    cp->shared->referenceCount += delta;
    if (cp->shared->referenceCount <= 0) {
      // The pointer is cleared under the lock and the block is freed after it, so a thread that
      // locks next cannot reach freed memory through this object.
      freed = cp->shared;
      cp->shared = nullptr;
    }
  }
  Edr_writeUnlockDocument(doc);
  Pal_Mem_free(freed);
  return 0;
}

long Edr_Primitive_textExport(Edr *doc, int32_t kind, const char16_t *text) {
  if (text == nullptr) return edr_err::kBadArgument;
  return Edr_Primitive_textExportN(doc, kind, text, ustrlen(text));
}

// Without a textOutput callback this succeeds and does nothing, so callers need not ask which mode
// the document is in. kind reaches the callback unchanged; Edr_Primitive_text sends 0.
long Edr_Primitive_textExportN(Edr *doc, int32_t kind, const char16_t *text, size_t count) {
  if (doc == nullptr || text == nullptr) return edr_err::kBadArgument;
  if (doc->textOutput == nullptr) return 0;
  return sendText(doc, kind, text, count);
}

// Links an untyped group first and then gives it style, shape id, type, anchor and inline css in
// turn. err runs through the chain, so the first failure skips the remaining steps and the group
// is taken out again. A missing optional service only skips its own step.
long Edr_Primitive_drawing(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const char *shapeType,
                           const char *css, int32_t anchorX, int32_t anchorY) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || shapeType == nullptr) return edr_err::kBadArgument;
  Edr_Object *group = nullptr;
  // Asks for a handle even when the caller wants none, because the later steps work on the group.
  long err = Edr_Primitive_group(doc, target, position, 0, &group);
  if (err != 0) return err;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_ShapeServices *sh = EDR_SERVICE(shape);
  uint32_t atom = 0;
  err = Edr_Dict_addCharString(doc, "Shape", &atom);
  if (err == 0 && s && s->setGroupStyle) err = s->setGroupStyle(doc, group, atom);
  if (err == 0 && v && v->drawingAssignShapeId) err = v->drawingAssignShapeId(doc, nullptr, group);
  if (err == 0 && sh && sh->validateAutoshapeType)
    err = sh->validateAutoshapeType(shapeType, Edr_Internal_docType(doc) == 332);
  // atom is used again, now for the shape's own type, which replaces the 0 the group was made
  // with. This follows the validation, so a refused name is not added to the dictionary here.
  if (err == 0) err = Edr_Dict_addCharString(doc, shapeType, &atom);
  if (err == 0) err = Edr_Obj_setGroupType(doc, group, atom);
  if (err == 0 && v && v->drawingShapeTypeAdded) v->drawingShapeTypeAdded(doc);
  if (err == 0 && s && s->makeAnchorRule && s->setAttributeStyleRule) {
    Edr_StyleRule *rule = nullptr;
    err = s->makeAnchorRule(doc, anchorX, anchorY, &rule);
    if (err == 0) err = s->setAttributeStyleRule(doc, group, rule);
  }
  if (err == 0 && v && v->drawingParseCssToRule && s && s->setInlineStyleRule) {
    Edr_StyleRule *rule = nullptr;
    // A null css still goes to the parser, with length 0, and the resulting rule is set on the
    // group.
    err = v->drawingParseCssToRule(doc, css, css != nullptr ? std::strlen(css) : 0, &rule);
    if (err == 0) err = s->setInlineStyleRule(doc, group, rule);
  }
  if (err == 0 && v && v->drawingSetShapeDefaults) err = v->drawingSetShapeDefaults(doc, group);
  if (err != 0) {
    // A drawing that cannot be completed does not stay half-built in the tree.
    Edr_writeLockDocumentNonInterruptible(doc);
    Edr_Obj_destroyInternal(doc, group, 1);
    Edr_writeUnlockDocument(doc);
    Edr_destroyPurgeableObject(doc, group);
    return err;
  }
  if (out != nullptr) {
    *out = group;
  } else {
    // The caller wants no handle, so the one requested above is given back; the group itself stays
    // in the tree.
    Edr_Obj_releaseHandle(doc, group);
  }
  return 0;
}

// Makes a temporary document, places it as the last child of group through a View object and
// starts loading about:blank in it.
long Edr_Primitive_htmlView(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return edr_err::kBadArgument;
  // A URL owns its parts: it goes with Url_destroy, not as a plain block.
  std::unique_ptr<Url, void (*)(Url *)> blank(Url_createFromUtf8("about:blank"), Url_destroy);
  // Tested before the null check, so that a shutdown is reported as a stop even when the URL could
  // not be made.
  if (Pal_Thread_testShutdown() != 0) return pal_err::kStopRequested;
  if (!blank) return edr_err::kNoMemory;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  long err = 0;
  if (s && s->addFrameBorders) err = s->addFrameBorders(doc, group);
  if (err != 0) return err;
  Edr *frame = nullptr;
  Edr_Object *frameRoot = nullptr;
  err = Edr_create(doc->context, &frame, &frameRoot);
  if (err != 0) return err;
  if (!doc->autoDisplay) frame->autoDisplay = 0;
  frame->temporary = 1;
  Url_setCacheRule(blank.get(), Url_getCacheRule(doc->sourceUrl));
  Url_setIdentifier(blank.get(), Url_getIdentifier(doc->sourceUrl));
  if (doc->sourceUrl != nullptr) {
    // The frame takes the address of its parent as its source, so the view stores a copy of that
    // URL. about:blank goes only to startFrameLoad.
    frame->sourceUrl = Url_copy(doc->sourceUrl);
    if (frame->sourceUrl == nullptr) err = edr_err::kNoMemory;
  }
  if (err == 0) err = Edr_Primitive_view(doc, group, Edr_InsertPosition_LastChild, nullptr, frame, 0, nullptr, 0);
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  // Loading starts after the view exists, because Edr_Primitive_view is what sets the frame's
  // parent and depth.
  if (err == 0 && d && d->startFrameLoad) d->startFrameLoad(doc, frame, blank.get());
  // Reached on success and on failure. The view took its own reference, so Edr_destroy gives up
  // only the one from Edr_create.
  Edr_Obj_releaseHandle(frame, frameRoot);
  Edr_destroy(frame);
  return err;
}
