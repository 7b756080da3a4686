// What the model builder asks of the document tables of a DOC file: the four readers of the document
// properties, the section that holds a CP with its properties and its mark, the CP range of a header or
// footer story, and CPs relative to their sub-document.
#pragma once

#include <cstdint>

struct wordDocInfo;
struct SEP;

// The header and footer stories of a section, in the order the header table lists them.
enum MSWord_HeaderStory : int32_t {
  MSWord_Story_EvenHeader = 0,
  MSWord_Story_OddHeader = 1,
  MSWord_Story_EvenFooter = 2,
  MSWord_Story_OddFooter = 3,
  MSWord_Story_FirstHeader = 4,
  MSWord_Story_FirstFooter = 5,
};
constexpr int32_t MSWord_StoriesPerSection = 6;
// The note separator stories before the first section's in a Word 97 header table.
constexpr uint32_t MSWord_SeparatorStories = 6;

// The readers of the DOP's four ranges, in file order; each reads its range only when the table stream
// holds all of it, and always gives 0.
long readDOPFib_0_102(wordDocInfo *info);
long readDOPFib_103_105(wordDocInfo *info);
long readDOPFib_106_217(wordDocInfo *info);
long readDOPFib_218_on(wordDocInfo *info);

// Applies the modifiers of the section holding cp to sep, then, in a complex file, those of the piece that
// holds the section's last CP; 0, 1, 3844 (no such section or piece) or an applier's error.
long getSectionProperties(uint32_t cp, SEP *sep, wordDocInfo *info);
// The section holding cp: 0 or 3844; either output may be null.
long getSectionBoundsCp(uint32_t cp, uint32_t *start, uint32_t *end, const wordDocInfo *info);
// Whether cp is the last CP of a section that another section follows; always 0.
long isSectionMarkCp(uint32_t cp, int *isMark, const wordDocInfo *info);
// The absolute CPs of a header or footer story of a section; both 0 when the file has no such story. 0, or
// 3845 for a file of neither generation.
long getHeaderOrFooterBoundsCp(uint32_t section, int32_t story, uint32_t *start, uint32_t *end,
                               const wordDocInfo *info);
// A CP relative to the start of its sub-document: 0, or 3852 for a sub-document outside 0 to 7.
long MSWord_Header_convertCP_absToRel(int32_t subDocument, uint32_t cp, uint32_t *relative, const wordDocInfo *info);
