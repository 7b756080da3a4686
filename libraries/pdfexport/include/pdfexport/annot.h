// Annotations, links and attached files: the Annots, Annot, Filespec and EmbeddedFile kinds with their
// setters, the links and anchors of Text objects met by the page walk, and the attachment convention of
// image resources.
//
// An image resource whose URL holds the attachment marker stands for an attached file: the file's real URL
// is the URL text with the marker taken out, its name the part after the last "/" or "\". Only files inside
// the document's own directory or package are embedded, unless the attachments setting allows any place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfexport/export.h"
#include "wasp/types.h"

struct Url;
struct Edr_Layout_StaticObject;

namespace pdf_annot {
// Annotation subtypes that this writer makes.
constexpr uint32_t kText = 1;
constexpr uint32_t kLink = 2;
constexpr uint32_t kFileAttachment = 14;
constexpr uint32_t kSubtypeCount = 19;
// Annotation flags: print; print, no zoom and no rotate.
constexpr uint32_t kFlagsLink = 4;
constexpr uint32_t kFlagsOther = 28;
// The marker of an image resource that stands for an attached file.
constexpr const char16_t *kAttachmentMarker = u"-vorlix-attachment-";
// The setting that lets attached files come from anywhere the file layer reaches; 0 (the default) embeds only
// files of the document's own directory or package.
constexpr const char *kAllowOutsideAttachmentsKey = "VorlixConfigPdfExport_allowAttachmentsOutsideDocument";
// An attachment refused by that rule; the walk skips it and goes on.
constexpr long kAttachmentRefused = 781;
// The embedded file's data is copied in reads of this size.
constexpr size_t kCopyPiece = 4096;
// The Annots list's first block and growth.
constexpr uint32_t kAnnotsInitial = 1;
constexpr uint32_t kAnnotsStep = 4;
}  // namespace pdf_annot

// The kinds' operations, the table's own.
const PdfExportEntryKind *PdfExportAnnots_kind(void);
const PdfExportEntryKind *PdfExportAnnot_kind(void);
const PdfExportEntryKind *PdfExportFilespec_kind(void);
const PdfExportEntryKind *PdfExportEmbeddedFile_kind(void);

// The name of an annotation subtype (1 to 19), none for any other number.
const char *PdfExportAnnot_subtypeName(uint32_t subtype);

// Setters: 16 for a null context or entry, 8 for an entry of another kind.
// Appends an added Annot's number: 8 when the number is not an Annot, 19 when no entry has it.
long PdfExportAnnots_addAnnot(PdfExportContext *ctx, PdfExportEntry *annots, uint32_t annot);
// 8 for a subtype outside 1 to 19.
long PdfExportAnnot_setType(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t subtype);
// The rectangle between the two corners, 16.16 inches in page space.
long PdfExportAnnot_setRect(PdfExportContext *ctx, PdfExportEntry *annot, Wasp_Point low, Wasp_Point high);
// Copies length UTF-16 units; 1 when memory runs out.
long PdfExportAnnot_setContents(PdfExportContext *ctx, PdfExportEntry *annot, const char16_t *text, size_t length);
// Takes the heap string (also when it fails, except for a null context or entry); 16 when it is null.
long PdfExportAnnot_setHyperlinkUrl(PdfExportContext *ctx, PdfExportEntry *annot, char *url);
long PdfExportAnnot_setParent(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t number);
// Only for a FileAttachment annotation, else 8.
long PdfExportAnnot_setFilespec(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t number);
// Copies the name; 16 for a null name, 1 out of memory.
long PdfExportFilespec_setFile(PdfExportContext *ctx, PdfExportEntry *filespec, const char16_t *name,
                               uint32_t embeddedFile);
// Copies the URL; 16 for a null URL, 1 when the copy fails.
long PdfExportEmbeddedFile_setUrl(PdfExportContext *ctx, PdfExportEntry *entry, const Url *url);

// A Link annotation over the Text object's box for the URL, appended to the page's Annots (made on first
// use); 1 when the URL cannot be turned into text.
long PdfExport_processHyperlink(PdfExportTraversalState *state, Edr_Layout_StaticObject *object, const Url *url);
// The walk's links hook: the hyperlink of the nearest linked group holding the Text object, and the named groups just
// before its parent as anchors at the text's top-left corner; for a Path object, the hyperlink of its own group
// (an image map's area) over the box of the path as drawn.
long PdfExport_processLinks(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);

// Whether the image object's URL holds the attachment marker.
bool PdfExport_isAttachmentObject(const Edr_Layout_StaticObject *object);
// The real URL and file name of an attachment object (both new, the caller's); 1 when a step fails.
long PdfExport_getRealUrlFromAttachmentObject(const Edr_Layout_StaticObject *object, Url **url, char16_t **name);
// 0 when the document may embed the file at the URL: it lies inside the document's own directory or package,
// or the setting allows any place; else kAttachmentRefused.
long PdfExport_checkAttachmentUrl(PdfExportTraversalState *state, const Url *url);
// Adds an EmbeddedFile for the URL, then a Filespec naming it with the file name; its number is the result.
long PdfExport_createFilespecObject(PdfExportTraversalState *state, const Url *url, const char16_t *name,
                                    uint32_t *filespec);
