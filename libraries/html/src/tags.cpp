// The tag names in id order and the fixed tag sets.
#include "html/tags.h"

#include <initializer_list>

#include "edr/nodelist.h"
#include "text/ustrdict.h"

namespace {

// The model's node-list filters name these elements by atom; the tag ids must stay equal to them.
static_assert(Html_Tag_A == edr_element::kA && Html_Tag_Applet == edr_element::kApplet &&
              Html_Tag_Area == edr_element::kArea && Html_Tag_Button == edr_element::kButton &&
              Html_Tag_Embed == edr_element::kEmbed && Html_Tag_Fieldset == edr_element::kFieldset &&
              Html_Tag_Form == edr_element::kForm && Html_Tag_Frame == edr_element::kFrame &&
              Html_Tag_Iframe == edr_element::kIframe && Html_Tag_Image == edr_element::kImage &&
              Html_Tag_Img == edr_element::kImg && Html_Tag_Input == edr_element::kInput &&
              Html_Tag_Object == edr_element::kObject && Html_Tag_Option == edr_element::kOption &&
              Html_Tag_Select == edr_element::kSelect && Html_Tag_Textarea == edr_element::kTextarea);

// The index into this table is the tag id, so a name inserted in the middle shifts every id after
// it and must be matched in the tag enumeration. Row 0 is null because id 0 means "no tag". Names
// are stored in upper case, since the lookup raises only the caller's characters.
constexpr const char *kNames[Html_TagRows] = {
    nullptr,     "!--[IF",       "![CDATA",     "![ENDIF",  "![ENDIF]--", "![IF",
    "![IGNORE",  "![INCLUDE",    "!DOCTYPE",    "?XML",     "]]",         "A",
    "ABBR",      "ACRONYM",      "ADDRESS",     "APPLET",   "AREA",       "B",
    "BASE",      "BASEFONT",     "BDO",         "BIG",      "BLINK",      "BLOCKQUOTE",
    "BODY",      "BR",           "BUTTON",      "CAPTION",  "CENTER",     "CITE",
    "CODE",      "COL",          "COLGROUP",    "DD",       "DEL",        "DFN",
    "DIR",       "DIV",          "DL",          "DT",       "EM",         "EMBED",
    "WENAXFH",   "WENAXSECTION", "WENAXWIDGET", "FIELDSET", "FONT",       "FORM",
    "FRAME",     "FRAMESET",     "H1",          "H2",       "H3",         "H4",
    "H5",        "H6",           "HEAD",        "HR",       "HTML",       "I",
    "IFRAME",    "ILAYER",       "IMAGE",       "IMG",      "INPUT",      "INS",
    "ISINDEX",   "KBD",          "LABEL",       "LAYER",    "LEGEND",     "LI",
    "LINK",      "MAP",          "MARQUEE",     "MENU",     "META",       "MULTICOL",
    "NEXTID",    "NOBR",         "NOEMBED",     "NOFRAMES", "NOLAYER",    "NOSCRIPT",
    "OBJECT",    "OL",           "OPTGROUP",    "OPTION",   "P",          "PARAM",
    "PLAINTEXT", "PRE",          "Q",           "S",        "SAMP",       "SCRIPT",
    "SELECT",    "SMALL",        "SPAN",        "STRIKE",   "STRONG",     "STYLE",
    "SUB",       "SUP",          "TABLE",       "TBODY",    "TD",         "TEXTAREA",
    "TFOOT",     "TH",           "THEAD",       "TITLE",    "TR",         "TT",
    "U",         "UL",           "VAR",         "XMP",
};

// Only ASCII letters change, so the result does not depend on the locale; any other character
// comes back as it is.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// The result points into the static table and must not be freed. Ids of 0 or below, or above
// Html_TagCount, give null.
const char *Html_tagName(int32_t tag) { return tag >= 1 && tag <= Html_TagCount ? kNames[tag] : nullptr; }

// A linear, case-blind search. The name needs no terminator because the length bounds it, and 0
// means that no tag has this name.
int32_t Html_tagFromName(const char16_t *name, size_t length) {
  // The longest name in the table, WENAXSECTION, has 12 characters. Adding a longer one means
  // raising this limit, or it will not be found.
  if (name == nullptr || length == 0 || length > 12) return 0;
  for (int32_t t = 1; t <= Html_TagCount; t++) {
    const char *n = kNames[t];
    size_t i = 0;
    while (i < length && n[i] != 0 && upper(name[i]) == static_cast<char16_t>(n[i])) i++;
    // Both strings must end together: "B" stops inside "BASE" after one character, and "BASEF"
    // outlasts it, so neither matches that row.
    if (i == length && n[i] == 0) return t;
  }
  return 0;
}

// The dictionary keeps its entries sorted and its seed must come sorted: the names are added one by one
// instead, which gives them their ids in list order whatever their spelling.
Ustrdict *Html_createTagDictionary() {
  Ustrdict *dict = Ustrdict_create(nullptr);
  if (dict == nullptr) return nullptr;
  for (int32_t t = 1; t <= Html_TagCount; t++) {
    // Each addition must hand back exactly t, so that a dictionary id can be used directly as a
    // tag id. On any other result the partly filled dictionary is destroyed and the caller gets
    // null.
    if (Ustrdict_addCharString(dict, kNames[t]) != static_cast<uint32_t>(t)) {
      Ustrdict_destroy(dict);
      return nullptr;
    }
  }
  // The caller now owns the dictionary and ends it with Ustrdict_destroy.
  return dict;
}

// The range test relies on consecutive ids from Html_Tag_CondComment to Html_Tag_Include.
// Html_Tag_SectionEnd is tested apart because the name table puts !DOCTYPE and ?XML between
// "![INCLUDE" and "]]".
bool isCDATA(int32_t tag) {
  if ((tag >= Html_Tag_CondComment && tag <= Html_Tag_Include) || tag == Html_Tag_SectionEnd) return true;
  return Html_isOneOf(tag, {Html_Tag_Iframe, Html_Tag_Noembed, Html_Tag_Noframes, Html_Tag_Noscript, Html_Tag_Plaintext,
                            Html_Tag_Script, Html_Tag_Style, Html_Tag_Textarea, Html_Tag_Title, Html_Tag_Xmp});
}

// This set is narrower than HTML's block elements: headings, TABLE, FORM and BLOCKQUOTE answer
// false, so it cannot serve as a general block test.
bool Html_isBlockGroup(int32_t tag) {
  return Html_isOneOf(tag, {Html_Tag_Dd, Html_Tag_Dir, Html_Tag_Div, Html_Tag_Dl, Html_Tag_Dt, Html_Tag_Iframe,
                            Html_Tag_Ol, Html_Tag_P, Html_Tag_Pre, Html_Tag_Ul});
}

// EM, CODE and CITE are not members, although they are inline elements too.
bool Html_isInlineStyle(int32_t tag) {
  return Html_isOneOf(tag, {Html_Tag_B, Html_Tag_Bdo, Html_Tag_Big, Html_Tag_Blink, Html_Tag_Font, Html_Tag_I,
                            Html_Tag_Nobr, Html_Tag_Small, Html_Tag_Span, Html_Tag_Strike, Html_Tag_Strong,
                            Html_Tag_Sub, Html_Tag_Sup, Html_Tag_Tt, Html_Tag_U});
}

// Close to Html_isEmpty but not the same set: DOCTYPE, EMBED and IMAGE are only here, while A,
// ILAYER and NOBR are only there. Choose by the question being asked, not by the overlap.
bool Html_endTagIsForbidden(int32_t tag) {
  return Html_isOneOf(
      tag, {Html_Tag_Doctype, Html_Tag_Xml, Html_Tag_Area, Html_Tag_Base, Html_Tag_Basefont, Html_Tag_Br, Html_Tag_Col,
            Html_Tag_Embed, Html_Tag_Frame, Html_Tag_Hr, Html_Tag_Image, Html_Tag_Img, Html_Tag_Input, Html_Tag_Isindex,
            Html_Tag_Link, Html_Tag_Meta, Html_Tag_Param});
}

bool Html_isEmpty(int32_t tag) {
  return Html_isOneOf(tag, {Html_Tag_Xml, Html_Tag_A, Html_Tag_Area, Html_Tag_Base, Html_Tag_Basefont, Html_Tag_Br,
                            Html_Tag_Col, Html_Tag_Frame, Html_Tag_Hr, Html_Tag_Ilayer, Html_Tag_Img, Html_Tag_Input,
                            Html_Tag_Isindex, Html_Tag_Link, Html_Tag_Meta, Html_Tag_Nobr, Html_Tag_Param});
}

// OPTGROUP and OPTION count as well as the controls themselves; FIELDSET, LABEL and LEGEND do not.
bool Html_Edr_isWidget(int32_t tag) {
  return Html_isOneOf(
      tag, {Html_Tag_Input, Html_Tag_Optgroup, Html_Tag_Option, Html_Tag_Select, Html_Tag_Textarea, Html_Tag_Button});
}

bool Html_isUnRepeatableTag(int32_t tag) { return tag == Html_Tag_Form; }

// Relies on the six heading ids being consecutive, as they are in the name table.
bool Html_isHeading(int32_t tag) { return tag >= Html_Tag_H1 && tag <= Html_Tag_H6; }

// The parts inside a table only: TABLE itself, CAPTION, COL and COLGROUP answer false.
bool Html_isTablePart(int32_t tag) {
  return Html_isOneOf(tag, {Html_Tag_Tbody, Html_Tag_Td, Html_Tag_Tfoot, Html_Tag_Th, Html_Tag_Thead, Html_Tag_Tr});
}
