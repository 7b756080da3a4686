// Headers and footers: every header and footer a section references becomes a numbered master page whose
// group holds the content of its part, and the section's style names the master pages of its first, even
// and odd pages. The OpenDocument text importer builds its master pages from its styles part the same way.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/sectpr.h"

struct Edr_Object;
struct Edr_StyleRule;
struct WordmlInfo;
struct WordmlGlobalUserData;
struct HeaderFooter_OdtTable;

struct HeaderFooter {
  WordmlInfo *info;
  int32_t nextNumber;  // the number the next master page takes; starts at 1
  Edr_Object *group;   // the master-page group being filled (claimed), else NULL
  // While an OpenDocument styles part is read for one master page: its private table and the slot wanted.
  HeaderFooter_OdtTable *odt;
  int32_t odtSlot;
};

// 16 for NULL arguments, 1 out of memory.
long HeaderFooter_create(WordmlInfo *info, HeaderFooter **headerFooter);
// NULL is ignored.
void HeaderFooter_destroy(HeaderFooter *headerFooter);

// The master pages of one section: 16 when headerFooter or sectPr is NULL, 8 when the section group is.
// The first part that fails stops the section's master pages and its error is returned.
long HeaderFooter_createMasterPages(WordmlGlobalUserData *global, HeaderFooter *headerFooter,
                                    Edr_Object *sectionGroup, SectionPr *sectPr);
// The master-page group of a header (isFooter 0) or footer with its distance from the page edge; *group is
// claimed for the caller.
long createHeaderOrFooter(WordmlInfo *info, int32_t number, int32_t isFooter, const SectionPr *sectPr,
                          Edr_Object **group);
// Adds the master-page numbers (one per reference slot, 0 none) to a section's rule.
long HeaderFooter_createStyles(Edr_StyleRule *rule, void *numbers);

// The list style of PAGE fields in the headers and footers of a section.
uint16_t Document_pageNumberFormatFromSectPr(const SectionPr *sectPr);

// Element handlers: the roots of header and footer parts, a change of section properties, and the master
// page element of an OpenDocument styles part.
void Document_hdr(Drml_Parser *frame, const char **attributes);
void Document_hdrEnd(Drml_Parser *frame);
void Document_sectPrChange(Drml_Parser *frame, const char **attributes);
void Document_sectPrChangeEnd(Drml_Parser *frame);
void OdtHeader_masterPage(Drml_Parser *frame, const char **attributes);

void Wordml_HeaderFooter_fillHooks(struct Wordml_Hooks *hooks);
