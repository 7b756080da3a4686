// The importer's tag vocabulary: the ids of the tag names (a group's type atom is its tag id, the document's
// dictionary being seeded with the names in this order) and the fixed sets of tags the importer tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct Edr;
struct Ustrdict;

enum Html_Tag : int32_t {
  Html_Tag_Unknown = 0,
  Html_Tag_CondComment = 1,   // !--[IF
  Html_Tag_CData = 2,         // ![CDATA
  Html_Tag_EndIf = 3,         // ![ENDIF
  Html_Tag_EndIfComment = 4,  // ![ENDIF]--
  Html_Tag_If = 5,            // ![IF
  Html_Tag_Ignore = 6,        // ![IGNORE
  Html_Tag_Include = 7,       // ![INCLUDE
  Html_Tag_Doctype = 8,       // !DOCTYPE
  Html_Tag_Xml = 9,           // ?XML
  Html_Tag_SectionEnd = 10,   // ]]
  Html_Tag_A = 11,
  Html_Tag_Abbr,
  Html_Tag_Acronym,
  Html_Tag_Address,
  Html_Tag_Applet,
  Html_Tag_Area,
  Html_Tag_B,
  Html_Tag_Base,
  Html_Tag_Basefont,
  Html_Tag_Bdo,
  Html_Tag_Big,
  Html_Tag_Blink,
  Html_Tag_Blockquote,
  Html_Tag_Body,
  Html_Tag_Br,
  Html_Tag_Button,
  Html_Tag_Caption,
  Html_Tag_Center,
  Html_Tag_Cite,
  Html_Tag_Code,
  Html_Tag_Col,
  Html_Tag_Colgroup,
  Html_Tag_Dd,
  Html_Tag_Del,
  Html_Tag_Dfn,
  Html_Tag_Dir,
  Html_Tag_Div,
  Html_Tag_Dl,
  Html_Tag_Dt,
  Html_Tag_Em,
  Html_Tag_Embed,
  Html_Tag_FramesRow = 42,  // WENAXFH: a row of frames
  Html_Tag_Section = 43,    // WENAXSECTION: the section that holds an imported document
  Html_Tag_Widget = 44,     // WENAXWIDGET: the rule target of form controls
  Html_Tag_Fieldset,
  Html_Tag_Font,
  Html_Tag_Form,
  Html_Tag_Frame,
  Html_Tag_Frameset,
  Html_Tag_H1,
  Html_Tag_H2,
  Html_Tag_H3,
  Html_Tag_H4,
  Html_Tag_H5,
  Html_Tag_H6,
  Html_Tag_Head,
  Html_Tag_Hr,
  Html_Tag_Html = 58,
  Html_Tag_I,
  Html_Tag_Iframe,
  Html_Tag_Ilayer,
  Html_Tag_Image,
  Html_Tag_Img,
  Html_Tag_Input,
  Html_Tag_Ins,
  Html_Tag_Isindex,
  Html_Tag_Kbd,
  Html_Tag_Label,
  Html_Tag_Layer,
  Html_Tag_Legend,
  Html_Tag_Li,
  Html_Tag_Link,
  Html_Tag_Map,
  Html_Tag_Marquee,
  Html_Tag_Menu,
  Html_Tag_Meta,
  Html_Tag_Multicol,
  Html_Tag_Nextid,
  Html_Tag_Nobr,
  Html_Tag_Noembed,
  Html_Tag_Noframes,
  Html_Tag_Nolayer,
  Html_Tag_Noscript,
  Html_Tag_Object,
  Html_Tag_Ol,
  Html_Tag_Optgroup,
  Html_Tag_Option,
  Html_Tag_P,
  Html_Tag_Param,
  Html_Tag_Plaintext,
  Html_Tag_Pre,
  Html_Tag_Q,
  Html_Tag_S,
  Html_Tag_Samp,
  Html_Tag_Script,
  Html_Tag_Select,
  Html_Tag_Small,
  Html_Tag_Span,
  Html_Tag_Strike,
  Html_Tag_Strong,
  Html_Tag_Style,
  Html_Tag_Sub,
  Html_Tag_Sup,
  Html_Tag_Table,
  Html_Tag_Tbody,
  Html_Tag_Td,
  Html_Tag_Textarea,
  Html_Tag_Tfoot,
  Html_Tag_Th,
  Html_Tag_Thead,
  Html_Tag_Title,
  Html_Tag_Tr,
  Html_Tag_Tt,
  Html_Tag_U,
  Html_Tag_Ul,
  Html_Tag_Var,
  Html_Tag_Xmp = 117,
};

constexpr int32_t Html_TagCount = 117;
// Tables indexed by tag id have a row for id 0 too.
constexpr int32_t Html_TagRows = Html_TagCount + 1;
// A set of tag ids, one bit per id (bit t of byte t / 8).
constexpr size_t Html_TagSetBytes = 15;

// The name of a tag id as the document writes it back (upper case), NULL outside 1 to 117.
const char *Html_tagName(int32_t tag);
// The id of a name, compared case-insensitively over its length; 0 for a name not in the list.
int32_t Html_tagFromName(const char16_t *name, size_t length);
// A new string dictionary whose atoms are the tag ids; NULL when out of memory.
Ustrdict *Html_createTagDictionary();

inline bool Html_TagSet_has(const uint8_t *set, int32_t tag) {
  return tag >= 0 && tag < 120 && (set[tag >> 3] & (1u << (tag & 7))) != 0;
}
inline void Html_TagSet_add(uint8_t *set, int32_t tag) {
  if (tag >= 0 && tag < 120) set[tag >> 3] = static_cast<uint8_t>(set[tag >> 3] | (1u << (tag & 7)));
}

inline bool Html_isOneOf(int32_t tag, std::initializer_list<int32_t> tags) {
  for (int32_t t : tags)
    if (t == tag) return true;
  return false;
}

// The tag sets.
bool isCDATA(int32_t tag);  // raw-text elements
bool Html_isBlockGroup(int32_t tag);
bool Html_isInlineStyle(int32_t tag);
bool Html_endTagIsForbidden(int32_t tag);
bool Html_isEmpty(int32_t tag);       // closed at once when written with "/>"
bool Html_Edr_isWidget(int32_t tag);  // form controls
bool Html_isUnRepeatableTag(int32_t tag);
bool Html_isHeading(int32_t tag);
bool Html_isTablePart(int32_t tag);  // TBODY, TD, TFOOT, TH, THEAD, TR
