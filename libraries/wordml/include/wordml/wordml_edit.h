// The edit callbacks and the save-as entry of word-processing package documents (DOCX, DOCM, DOTX, DOTM
// and OpenDocument text): the table that the importers install at the end of a load, the format's two
// editability tests, and the built-in editing and save-back hooks of the import driver.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Url;
struct WenaxContext;
struct Wordml_Hooks;
struct Word_Edit;

// Installs the format's edit-callback table; the result of the installation.
long WordML_Edit_addDocumentCallbacks(Edr *document);

// The editing context kept in the document's round-trip record (NULL without one).
Word_Edit *Wordml_Edit_getContext(Edr *document);

// The format's tests for the editability walk (16 for a NULL document or answer).
long EdrParser_WordMl_TextObj_isEditable(Edr *document, Edr_Object *object, uint32_t *answer);
long EdrParser_WordMl_isSelectable(Edr *document, Edr_Object *object, uint32_t *answer);

// The import driver's editing hooks: the edit context with its round-trip and list hooks, the removal of the
// save-as callback and the edit callbacks. The save-as callback itself is installed by the engine's
// start-up, from the package writer above this library.
void Wordml_Edit_fillHooks(Wordml_Hooks *hooks);
