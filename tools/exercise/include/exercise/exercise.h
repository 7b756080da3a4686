// What the engine does today with bytes that come from outside, reader by reader, walked to the end: the
// fuzz targets drive one reader each through it, and the corpus sweep drives a whole document through
// QzExercise_document. Every function answers the first error the reader gave (0 when it took everything);
// an error is an answer, not a failure of the exercise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WenaxContext;
struct File;
struct Url;
struct Opc;

// The whole engine, brought up once for the process and kept until it ends.
WenaxContext *QzExercise_engine();

// The engine's start-up blocks the alarm signal in the thread that starts it, so that none of its threads
// takes it; this gives it back to the calling thread, where a fuzzer's timeout for one input rides on it.
// Both start-ups here call it.
void QzExercise_takeAlarm();

// Opens the bytes (which must outlive the handle) as a file with a private "ram" URL; *url is that URL,
// the caller's to unregister and destroy with QzExercise_closeBytes.
long QzExercise_openBytes(WenaxContext *ctx, const uint8_t *data, size_t size, const char *extension, File **file,
                          Url **url);
void QzExercise_closeBytes(WenaxContext *ctx, File *file, Url *url);

// A ZIP archive: opened, listed in directory order, every member read whole.
long QzExercise_zip(WenaxContext *ctx, File *file);
// A compound file: opened, every storage walked (each once), every stream read whole.
long QzExercise_compound(WenaxContext *ctx, File *file);
// An OPC package: every part's content type, the package's and every part's relationships, the main part
// and its content type (OOXML, OpenDocument and HWPX lookups), every part read whole and every XML part
// walked by the streaming walker and built into a tag-id node tree.
long QzExercise_packageOpen(WenaxContext *ctx, Opc *package);
long QzExercise_package(WenaxContext *ctx, File *file);
// An encrypted package: the container on file (its URL gives the decrypted package's URL), then the
// passwords in turn until one opens it, and the decrypted package read as a package. The file passes to
// the container, also when this fails.
long QzExercise_encrypted(WenaxContext *ctx, File *file, const std::vector<std::string> &passwords);
// A word-processing package imported into a new document by the WordprocessingML importer. The file passes
// to the importer, which closes it (or, on the encrypted road, the decrypted package it opened instead).
long QzExercise_wordml(WenaxContext *ctx, File *file);
// An OpenDocument text package imported into a new document by the ODT importer; the file passes to the
// call as with QzExercise_wordml.
long QzExercise_odt(WenaxContext *ctx, File *file);
// A spreadsheet package imported into a new document by the SpreadsheetML importer; the file passes to the
// call as with QzExercise_wordml.
long QzExercise_spreadsheetml(WenaxContext *ctx, File *file);
// An XLS workbook imported into a new document by the XLS importer, from its compound file: the globals
// and every sheet's records. The file stays the caller's.
long QzExercise_excel(WenaxContext *ctx, File *file);
// A presentation package imported into a new document by the PresentationML importer; the file passes to the
// call as with QzExercise_wordml.
long QzExercise_presentationml(WenaxContext *ctx, File *file);
// A Word binary document read by the DOC reader: its streams and information block, its piece table and
// bin tables, the main text read through the pieces, and every paragraph and run of the main text walked
// with their properties and heights, within a budget of steps by the file's size. mainText, when given,
// receives the main text in UTF-8 without field codes and characters below 0x20, those that part words as
// spaces. The file stays the caller's.
long QzExercise_wordDocument(WenaxContext *ctx, File *file, std::string *mainText);
// The package's part /ppt/slides/slide1.xml streamed through the shared DrawingML block into a new
// document, as a presentation routes a slide: the children of p:cSld go through the block's group node
// (and so do those of the anchors of a spreadsheet drawing, of a:graphic and of c:userShapes, for drawing
// and chart parts read the same way); any other element is walked through. With strip set, the block's
// callbacks are removed first, so that only the driver works. The file stays the caller's.
long QzExercise_drawingmlSlide(WenaxContext *ctx, File *file, bool strip);
// The document's theme of the package read by the tree-based theme reader, then every look-up of it walked
// (fonts, colours by name and index, palette indexes, the palette, theme colour indexes of both index spaces)
// and every node of its trees read as a colour holder by both tree colour readers; then the part
// /word/theme/theme1.xml streamed through the theme node of the shared DrawingML block into a theme parse state,
// and the state packed onto a rule.
long QzExercise_drawingmlTheme(WenaxContext *ctx, File *file);
// The chart part /xl/charts/chart1.xml of the package read and converted into chart elements of a new
// document, with the theme that applies to it.
long QzExercise_drawingmlChart(WenaxContext *ctx, File *file);
// The InkML part /ppt/ink/ink1.xml streamed through the inkMl node of the shared DrawingML block into the
// group of a new document, as a content part reads its ink; the ink read is then written again as InkML.
long QzExercise_drawingmlInk(WenaxContext *ctx, File *file);
// The part /ppt/tableStyles.xml streamed through the tableStyles node of the shared DrawingML block into a
// table styles parse state over a new document; then every record packed onto a rule and its id looked up
// among the built-in styles.
long QzExercise_drawingmlTableStyles(WenaxContext *ctx, File *file);
// The part /ppt/slides/slide1.xml read into node trees and converted by the tree readers into a new document,
// with the theme of /ppt/theme/theme1.xml when it reads: every a:tbl by the table builder (which converts the
// package's table styles part for the first), every a:p as the text of a presentation and of a workbook,
// every a:lstStyle into list-style rules, and every a:pPr and a:rPr by the property readers in each mode.
long QzExercise_drawingmlTrees(WenaxContext *ctx, File *file);
// The same slide part through the bridge to Office Art, with the same theme: the gradient fill of every
// shape-property element made into a gradient description and a model gradient, and every text body given to
// a rounded rectangle of the drawing builder and emitted with its text box.
long QzExercise_drawingmlOfficeArt(WenaxContext *ctx, File *file);
// The same slide part fed as an importer feeds autoshape contexts: each shape, picture, connector, group and
// graphic frame of its shape tree into a context of its own (the slide's relationships resolving its ids),
// drawn by the autoshape draw path, and the shapes drawn once more as three contexts of one shape.
long QzExercise_drawingmlAutoShapes(WenaxContext *ctx, File *file);
// What the drawing of a package's slides into a PDF came to.
struct QzExercise_SlideShapes {
  int slides = 0;
  int shapes = 0;  // the shapes, pictures, connectors, groups and graphic frames drawn
  int failedSlides = 0;  // slides one of whose contexts gave an error
  std::vector<std::string> failures;  // slide part, element name and error of every shape that failed
  long exportError = 0;  // the layout's or the PDF export's
};
// The slides of the package (the given slide parts in their order, else every slide part) fed as an
// importer feeds autoshape contexts, each slide's shapes onto a page of the slide's size, laid out and
// written as a PDF to the path (none when the package has no slide).
long QzExercise_slideShapesPdf(WenaxContext *ctx, File *file, const std::vector<std::u16string> &slides,
                               const char *pdf, QzExercise_SlideShapes *report);
// The streaming walker over the bytes in chunks of the given size, callbacks that look at every event.
long QzExercise_xmlWalk(const uint8_t *data, size_t size, size_t chunk);
// The tag-id node tree parser over the bytes, with source ranges recorded, then every node visited.
long QzExercise_nodeTree(const uint8_t *data, size_t size);
// The XML agent's parse of the file into a DOM, the DOM's walks, then the Word 2003 detection and, when it
// says so (or always with word2003 set), the Word 2003 reader into a new document.
long QzExercise_xmlDocument(WenaxContext *ctx, File *file, bool word2003);
// Encoding detection over the bytes, then their conversion from every encoding the engine converts
// (UTF-8, UTF-16 and every code table) to UTF-16 and back.
long QzExercise_encodings(WenaxContext *ctx, const uint8_t *data, size_t size);

// What the sweep learnt of one document.
struct QzExercise_Report {
  std::string agent;  // the name of the chosen agent's file type, "" when none
  std::string container;  // "compound", "encrypted", "package", "zip", "xml", "text" or ""
  long recognitionError = 0;
  long readError = 0;  // the container's or reader's first error
};

// Opening a document as the engine does it today: recognition over the agent registry, then everything
// the file holds read through the reader of its container (compound file, encrypted package with the
// passwords given, OPC package or ZIP archive, XML, text).
long QzExercise_document(WenaxContext *ctx, const char *path, const std::vector<std::string> &passwords,
                         QzExercise_Report *report);

// ---- The whole conversion road ---------------------------------------------------------------------------

struct TaveloLib;

// What one conversion came to. The load error is the library's (event level plus 1, or the password
// request), the engine code the one that came with it.
struct QzExercise_Conversion {
  std::string type;  // the library's name of the recognised type, "Unknown" when none
  long startError = 0;  // TaveloLib_loadDocument's own result
  int loadError = 0;
  int engineCode = 0;
  int pages = 0;
  long exportError = 0;
  int exportState = 0;
  long pdfBytes = 0;
  // With a reload after a save: the load of the saved file, as loadError and pages are of the first.
  long reloadStartError = 0;
  int reloadError = 0;
  int reloadPages = 0;
};

// A started library with the fonts of the directories (":"-separated, may be empty) installed; once per
// process, like QzExercise_engine, and never together with it.
TaveloLib *QzExercise_library(const char *fontDirectories);

// A file through the road qzconvert takes: recognition from its contents, the load (the passwords given
// offered in turn when one is asked for), layout to the last page, and the PDF export into a temporary file
// of a private directory, removed afterwards. Returns 0 when the road could be run at all; the engine's
// refusals are answers in *report.
long QzExercise_convert(TaveloLib *lib, const char *path, const std::vector<std::string> &passwords,
                        QzExercise_Conversion *report);
// Loads the file as QzExercise_convert does and saves it in its own format to a file named saved.<extension>
// of a private directory, waiting for the save; the save's error and state go to exportError and
// exportState, the saved file's size to pdfBytes. With reload, a file saved without error is loaded again,
// laid out to its last page, and what that came to goes to the reload fields.
long QzExercise_save(TaveloLib *lib, const char *path, const char *extension, QzExercise_Conversion *report,
                     bool reload = false);
