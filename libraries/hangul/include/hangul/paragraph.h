// Hangul paragraphs: the paragraph group with the rule built once per paragraph shape, the counters of
// numbered paragraphs and their number or bullet text, queries and edits of a paragraph's indent, the last
// paragraph of a subtree, and empty sections folded into the previous one.
#pragma once

#include <cstdint>

#include "hangul/builder.h"
#include "hangul/docinfo.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Hangul_DocInfo;

// The codes of a group query without a document or out pointer, and without a group.
constexpr long Hangul_Err_NoDocument = 16;
constexpr long Hangul_Err_NoGroup = 8;

long Hangul_Edr_Paragraph_Std_create(Edr *document, Edr_Object *parent, Edr_StyleSheet *sheet,
                                     const Hangul_BorderFill *fills, uint32_t fillCount, Hangul_DocInfo *info,
                                     uint32_t shape, Edr_Object **paragraph);
long Hangul_Edr_Paragraph_Std_createStyleRule(Edr *document, Hangul_ParaShape *shape, Hangul_DocInfo *info,
                                              const Hangul_BorderFill *fills, uint32_t fillCount, uint32_t initial,
                                              Edr_StyleSheet *sheet);
long Hangul_Edr_Paragraph_Std_addStyle(Edr_StyleRule *rule, const Hangul_ParaShape *shape, const Hangul_DocInfo *info,
                                       const Hangul_BorderFill *fills, uint32_t fillCount);
long Hangul_Edr_Paragraph_Build_tabStopArray(Hangul_DocInfo *info, uint32_t shape);
long Hangul_Edr_Paragraph_Std_addTabStopArray(Edr *document, const Hangul_CharShape *charShapes,
                                              uint32_t charShapeCount, uint32_t charShape, Edr_Object *paragraph,
                                              Hangul_DocInfo *info, uint32_t shape);
long Hangul_Edr_Paragraph_getHangingIndent(Edr *document, Edr_Object *group, int32_t *length);
long Hangul_Edr_Paragraph_getMarginLeft(Edr *document, Edr_Object *group, int32_t *length);
long Hangul_Edr_Paragraph_adjustIndent(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int32_t amount);
long Hangul_Edr_getLastParagraph(Edr *document, Edr_Object *subtree, Edr_Object **paragraph);
int Hangul_Edr_sectionIsEmpty(Edr *document, Edr_Object *section);
Edr_Object *Hangul_Edr_mergeSectionWithPrevious(Edr *document, Edr_Object *section);
