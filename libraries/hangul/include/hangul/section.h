// The HWP body text: the section streams read paragraph by paragraph into section groups, the lists of
// paragraphs that lie in memory (cells, text boxes, captions, headers and footers), and one paragraph built
// with its shape, page break, heading prefix and text.
#pragma once

#include <cstdint>

struct Edr_Object;
struct Hangul_DocInfo;
struct Hangul_Import;
struct Hangul_SectionContent;

// The paragraph header's fields: the paragraph shape id and the break flags, whose bit 2 starts a page.
constexpr uint32_t Hangul_ParaHeader_ShapeOffset = 8;
constexpr uint32_t Hangul_ParaHeader_BreakOffset = 11;
constexpr uint32_t Hangul_ParaHeader_MinSize = 12;
constexpr uint8_t Hangul_ParaHeader_PageBreak = 4;
// The heading kind of a paragraph shape: bits 23-24 of its attributes.
constexpr uint32_t Hangul_ParaShape_HeadingShift = 23;
constexpr uint32_t Hangul_ParaShape_HeadingMask = 3;
enum : uint32_t {
  Hangul_Heading_None = 0,
  Hangul_Heading_Outline = 1,
  Hangul_Heading_Numbering = 2,
  Hangul_Heading_Bullet = 3,
};

// Reads every section stream of "BodyText" into section groups under the document's root.
long Hangul_Parser_Std_parseContent(Hangul_Import *state);
// Reads the paragraphs of level that lie between first and end and hands each to the paragraph callback;
// position, when given, follows the next record to read.
long Hangul_ParagraphList_parse(Edr_Object *parent, uint32_t level, const uint8_t *first, const uint8_t *end,
                                const uint8_t **position, Hangul_DocInfo *info);
long Hangul_Paragraph_Std_parse(Edr_Object *parent, Hangul_SectionContent *content, uint32_t level,
                                Hangul_DocInfo *info);
long Hangul_Paragraph_Std_addTabStopArray(Edr_Object *paragraph, uint32_t shape, uint32_t level, Hangul_DocInfo *info,
                                          const Hangul_SectionContent *content);
long Hangul_Paragraph_Std_createEmptyTextGroup(Edr_Object *paragraph, const Hangul_SectionContent *content,
                                               uint32_t level, Hangul_DocInfo *info);
