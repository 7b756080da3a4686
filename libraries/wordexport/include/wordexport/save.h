// The save-as entry of word-processing package documents (DOCX, DOCM, DOTX, DOTM): the document written
// back into a package of its own type from its source package and the round-trip records of its model.
#pragma once

struct Edr;
struct Url;
struct WenaxContext;

// The save-as callback. 16 for a null argument; 9 when the root carries no word-processing record, or one
// without styles or settings, and for content the package writer does not write (tables, drawings and
// OpenDocument text); file, package, XML-writer and encryption errors pass through.
long WordML_Export_save(WenaxContext *context, Edr *document, const Url *url);

// Installs the save-as callback on a document: the import driver's hook, set by the engine's start-up.
long WordExport_installSaveAs(Edr *document);
