// Building the tree: the primitives that make and link one object each, moving and removing objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

struct Wasp_Path;
struct Wasp_Bitmap;
struct CompactTable;
struct Image;
struct File;
struct Edr_Style_Property;

// The primitives with a target share this leading order: document, target, position, out slot. The
// long result is a status, so the new object comes back through out and not as the return value.
long Edr_Primitive_group(Edr *doc, Edr_Object *target, int32_t position, uint32_t groupType, Edr_Object **out);
// While the document's text-extraction sink has a function, the text goes there and no object is
// built, so a caller must not count on finding one in out.
long Edr_Primitive_text(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const char16_t *text,
                        size_t count);
long Edr_Primitive_path(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Wasp_Path *path);
// The language passes transform as a plain pointer, so the compiler does not check its length and
// the caller must supply six values. In a node trail, the entry after a View's index is 0, the
// root of the nested document.
long Edr_Primitive_view(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Edr *nested, int32_t section,
                        const int32_t transform[6], int32_t page);
long Edr_Primitive_style(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out,
                         const Edr_Style_Property *property);
// Makes the group's content placed from positioned origins: a position style as its last child.
long Edr_Primitive_positionedOrigins(Edr *doc, Edr_Object *group);
// The int32_t arguments around the two 64-bit ones convert silently, so swapped values still
// compile; check the order at each call.
long Edr_Primitive_imageUrl(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const Url *url,
                            int32_t attribute, int64_t wide1, int64_t wide2, int32_t attribute2, int32_t attribute3,
                            int32_t flags);
long Edr_Primitive_imageHandle(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Image *image);
// The image's event callback, which also hears (data, 0, NULL, NULL) when the object cannot be made.
typedef long (*Edr_ImageFileDoneFn)(void *data, int32_t code, void *in, void *out);
// When the object cannot be made, done still hears from this call, with code 0 and both pointers
// NULL, so it must test them before reading through either.
long Edr_Primitive_imageFile(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, File *file,
                             int32_t resolution, Edr_ImageFileDoneFn done, void *doneData, int32_t widthHint,
                             int32_t heightHint, int32_t flags);
long Edr_Primitive_bitmap(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, Wasp_Bitmap *image,
                          Wasp_Bitmap *second);
long Edr_Primitive_compactText(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const void *bytes,
                               size_t count, int32_t attribute);
// The length counts uint32_t elements, not bytes as sizeof would give: 12 bytes of path data are 3
// words.
long Edr_Primitive_compactPath(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const uint32_t *words,
                               int32_t wordCount);
long Edr_Primitive_compactPathReuse(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out,
                                    Edr_Object *existing);
long Edr_Primitive_compactTable(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, CompactTable *table);
long Edr_Primitive_drawing(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const char *shapeType,
                           const char *css, int32_t anchorX, int32_t anchorY);
// Takes neither a position nor an out slot, so the caller gets no new handle back.
long Edr_Primitive_htmlView(Edr *doc, Edr_Object *group);

int Edr_Primitive_compactPathMatches(const uint32_t *words, int32_t wordCount, Edr_Object *compactPath);
// The delta is signed, so one function serves for raising and lowering the count.
long Edr_compactPath_refChange(Edr *doc, Edr_Object *compactPath, int32_t delta);
long Edr_Primitive_textExport(Edr *doc, int32_t kind, const char16_t *text);
// The text comes in as UTF-16 but the sink receives UTF-8, so the two lengths differ: the euro
// sign is one char16_t here and three bytes there.
long Edr_Primitive_textExportN(Edr *doc, int32_t kind, const char16_t *text, size_t count);

long Edr_insertObject(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *object, Edr_Object **out);
long Edr_moveObject(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *object, Edr_Object **out);
long Edr_Obj_destroy(Edr *doc, Edr_Object *object);
long Edr_Obj_destroyGroupContents(Edr *doc, Edr_Object *group);

long Edr_Obj_getInnerHtml(Edr *doc, Edr_Object *group, void **out);
long Edr_Obj_getInnerText(Edr *doc, Edr_Object *group, void **out);
// The text is not const, unlike that of the text primitive, so a string literal does not compile
// here.
long Edr_Obj_setInnerText(Edr *doc, Edr_Object *group, char16_t *text);
// The position comes last here, not straight after the target as in the primitives.
long Edr_Obj_insertHtml(Edr *doc, Edr_Object *target, void *data, void *buffer, int32_t position);

// The document's text-extraction sink: with a function set, text primitives build nothing and send their text.
typedef long (*Edr_TextOutputFn)(void *data, int32_t kind, const char *utf8);
