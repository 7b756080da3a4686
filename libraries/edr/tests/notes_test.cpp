// Footnotes and endnotes: records and their note groups, anchor names and the links back from number marks,
// the text of a note, references, sections, number strings, counts, removal and what purging leaves.
#include "edr/notes.h"

#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/sections.h"
#include "pal/ustr.h"
#include "style_fixture.h"
#include "url/url.h"

namespace {

// One row per kind of note, so that a single test body can run the same checks through the
// footnote and the endnote functions. The name is also compared with the middle part of the
// generated anchor name, so it can't be changed freely.
struct Kind {
  const char *name;
  uint32_t group;
  long (*add)(Edr *, int32_t, int32_t, Edr_Object *);
  int32_t (*count)(Edr *);
  int32_t (*normalCount)(Edr *);
  Edr_Object *(*groupHandle)(Edr *, int32_t);
  long (*anchor)(Edr *, int32_t, char16_t **);
  long (*content)(Edr *, int32_t, char16_t **);
  int (*isNote)(Edr *, Edr_Object *, int32_t *);
  uint16_t numberDisplay;
};
const Kind kKinds[] = {
    {"footnote", Edr_Note_FootnoteGroup, Edr_Note_addFootnote, Edr_Note_footnoteCount, Edr_Note_normalFootnoteCount,
     Edr_Note_getFootnoteGroupHandle, Edr_Note_getFootnoteAnchorName, Edr_Note_getFootnoteContent, Edr_Obj_isFootnote,
     Edr_Style_PropertyValue_WenaxFootnoteNumber},
    {"endnote", Edr_Note_EndnoteGroup, Edr_Note_addEndnote, Edr_Note_endnoteCount, Edr_Note_normalEndnoteCount,
     Edr_Note_getEndnoteGroupHandle, Edr_Note_getEndnoteAnchorName, Edr_Note_getEndnoteContent, Edr_Obj_isEndnote,
     Edr_Style_PropertyValue_WenaxEndnoteNumber},
};

// Keeps ASCII and turns every other UTF-16 unit into '?'. A placeholder such as U+FFFD left in a
// note's text therefore shows up as '?' in a comparison. Null gives an empty string.
std::string narrow(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; s++) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

class NoteTest : public StyleDocTest {
 protected:
  // Makes a group with no parent. Its handle is kept in handles_, whereas run() releases the
  // handle of its text at once.
  Edr_Object *detached(uint32_t type) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, type, &g), 0);
    handles_.push_back(g);
    return g;
  }
  Edr_Object *run(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *r = group(parent, "");
    // Every run gets this group type, the ordinary ones and the paragraph marks included. The type
    // alone therefore can't tell which run is the number mark; its length or its style has to
    // decide.
    Edr_getGroupData(r)->groupType = Edr_Note_NumberMarkGroup;
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, r, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    Edr_Obj_releaseHandle(doc_, t);
    return r;
  }
  // A note's content as the word-processing importer makes it: paragraphs of runs, each ending in its mark.
  Edr_Object *content(std::initializer_list<std::initializer_list<std::u16string>> paragraphs) {
    // For {{u"x"}} this builds an anchor group holding one paragraph with two runs, "x" and
    // U+2029. Calling Edr_getFirstObjectInGroup twice on the result thus leads to the first run,
    // which is how the tests find the mark.
    Edr_Object *anchor = detached(Edr_Note_AnchorGroup);
    for (const auto &runs : paragraphs) {
      Edr_Object *p = group(anchor, "paragraph");
      for (const std::u16string &r : runs) run(p, r);
      run(p, u"\u2029");
    }
    return anchor;
  }
  // Tells a null string, given as "(none)", from an empty one, given as "". The getter must return
  // 0 in both cases. The string it hands out belongs to the caller and is freed here.
  std::string string(long (*get)(Edr *, int32_t, char16_t **), int32_t id) {
    char16_t *out = nullptr;
    EXPECT_EQ(get(doc_, id, &out), 0);
    std::string s = out != nullptr ? narrow(out) : "(none)";
    Pal_Mem_free(out);
    return s;
  }
  // A group without a link is a success with a null url and reads "(none)", while "?" means the
  // url could not be turned into text. Both the url and its text are released here.
  std::string link(Edr_Object *group) {
    Url *url = nullptr;
    EXPECT_EQ(Edr_Obj_getHyperlink(doc_, group, &url, nullptr), 0);
    if (url == nullptr) return "(none)";
    char *text = Url_toUtf8String(url, Url_Segment_All);
    std::string s = text != nullptr ? text : "?";
    Pal_Mem_free(text);
    Url_destroy(url);
    return s;
  }
  std::string name(Edr_Object *group) {
    char16_t *out = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupNameString(doc_, group, &out), 0);
    std::string s = narrow(out);
    Pal_Mem_free(out);
    return s;
  }
};

TEST_F(NoteTest, ANormalNoteIsNamedAndItsNumberMarkLinksBack) {
  for (const Kind &k : kKinds) {
    Edr_Object *note = content({{u"\uFFFD", u" A tachyon walks into a bar."}});
    // The mark is looked up before the note is added. The pointer stays good afterwards because
    // the content is moved into the note group, not copied.
    Edr_Object *mark = Edr_getFirstObjectInGroup(Edr_getFirstObjectInGroup(note));
    ASSERT_EQ(k.add(doc_, 10, Edr_Note_Normal, note), 0);
    std::string anchor = string(k.anchor, 10);
    // Compares only from the first hyphen on, for example "-footnote-a" for id 10, so the part in
    // front of it is left open.
    EXPECT_EQ(anchor.substr(anchor.find('-')), std::string("-") + k.name + "-a") << "10 in hexadecimal";
    EXPECT_LE(anchor.size(), Edr_Note_MaxAnchorName);
    EXPECT_EQ(name(note), anchor) << "the content is the target of links to the note";
    EXPECT_EQ(link(mark), "#back_from_" + anchor);
    Edr_Object *group = k.groupHandle(doc_, 10);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Edr_getGroupData(group)->groupType, k.group);
    EXPECT_EQ(Edr_getFirstObjectInGroup(group), note) << "the content moved into the note group";
    int32_t id = 0;
    // The mark lies several levels down, below its paragraph and the anchor group, so the answer
    // has to come from a note group further up.
    EXPECT_EQ(k.isNote(doc_, mark, &id), 1);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(k.count(doc_), 1);
    EXPECT_EQ(k.normalCount(doc_), 1);
  }
}

TEST_F(NoteTest, AnchorNamesOfLiveNotesDiffer) {
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, content({{u"x"}})), 0);
  // Id 1 is removed and used again before id 2 is added, so a name derived from the number of
  // notes could repeat. The comparisons cover two footnotes, and a footnote and an endnote that
  // share an id.
  ASSERT_EQ(Edr_Note_removeFootnoteById(doc_, 1), 0);
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, content({{u"x"}})), 0);
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 2, Edr_Note_Normal, content({{u"x"}})), 0);
  ASSERT_EQ(Edr_Note_addEndnote(doc_, 1, Edr_Note_Normal, content({{u"x"}})), 0);
  EXPECT_NE(string(Edr_Note_getFootnoteAnchorName, 1), string(Edr_Note_getFootnoteAnchorName, 2));
  EXPECT_NE(string(Edr_Note_getFootnoteAnchorName, 1), string(Edr_Note_getEndnoteAnchorName, 1));
}

TEST_F(NoteTest, ANoteWithItsOwnMarkGetsNoNameAndIsNotCounted) {
  Edr_Object *note = content({{u"*", u" starred"}});
  Edr_Object *mark = Edr_getFirstObjectInGroup(Edr_getFirstObjectInGroup(note));
  // The third argument is something other than Edr_Note_Normal. The opening "*" is one character
  // long and would otherwise pass for a number mark, yet it gets no link. The note still adds to
  // the total count, but not to the normal one.
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 3, 1, note), 0);
  EXPECT_EQ(string(Edr_Note_getFootnoteAnchorName, 3), "(none)");
  EXPECT_EQ(link(mark), "(none)");
  EXPECT_EQ(Edr_Note_footnoteCount(doc_), 1);
  EXPECT_EQ(Edr_Note_normalFootnoteCount(doc_), 0);
}

TEST_F(NoteTest, TheNumberMarkIsTheFirstRunOfOneCharacterOrTheOneStyledAsTheNumber) {
  // Without a one-character opening run there is no mark, and the name stays all the same.
  Edr_Object *plain = content({{u"No mark here."}});
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, plain), 0);
  EXPECT_NE(string(Edr_Note_getFootnoteAnchorName, 1), "(none)");
  EXPECT_EQ(link(Edr_getFirstObjectInGroup(Edr_getFirstObjectInGroup(plain))), "(none)");

  // A run styled as the note's number is the mark whatever its length.
  Edr_Object *styled = content({{u"12", u" twelve"}});
  Edr_Object *mark = Edr_getFirstObjectInGroup(Edr_getFirstObjectInGroup(styled));
  // The style must be set before the note is added, since adding is what finds the mark and links
  // it. "12" has two characters, so the length test alone would miss it.
  setGroupRule(mark, rule({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxEndnoteNumber)}));
  ASSERT_EQ(Edr_Note_addEndnote(doc_, 2, Edr_Note_Normal, styled), 0);
  EXPECT_EQ(link(mark), "#back_from_" + string(Edr_Note_getEndnoteAnchorName, 2));
}

TEST_F(NoteTest, TheTextJoinsParagraphsByTheLineEndingWithoutPlaceholders) {
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, content({{u"\uFFFD", u" Ouch."}, {u"Fin."}})), 0);
  // The opening U+FFFD is dropped and each U+2029 becomes "\r\n", the last one included, so the
  // text ends in a line ending.
  EXPECT_EQ(string(Edr_Note_getFootnoteContent, 1), " Ouch.\r\nFin.\r\n");
  // Null content is accepted: the record exists and can be read, but there is no note group to
  // hand out.
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 2, Edr_Note_Normal, nullptr), 0);
  EXPECT_EQ(string(Edr_Note_getFootnoteContent, 2), "") << "a note without content reads empty";
  EXPECT_EQ(Edr_Note_getFootnoteGroupHandle(doc_, 2), nullptr);
  char16_t *none = nullptr;
  // An id without a record is an error, here 8, unlike the empty note above, which succeeds with
  // an empty string.
  EXPECT_EQ(Edr_Note_getFootnoteContent(doc_, 9, &none), 8);
  Edr_NoteRecord *record = Edr_Internal_footnoteRecordFromID(doc_, 1);
  char16_t *text = nullptr;
  ASSERT_EQ(Edr_Note_getContentFromRecord(record, &text), 0);
  EXPECT_EQ(narrow(text), " Ouch.\r\nFin.\r\n");
  Pal_Mem_free(text);
}

TEST_F(NoteTest, SectionsAndNumberStringsAreKeptPerRecord) {
  ASSERT_EQ(Edr_Note_addEndnote(doc_, 4, Edr_Note_Normal, content({{u"x"}})), 0);
  // Starts at -1 so that reading 0 proves the getter wrote the default section.
  int32_t section = -1;
  ASSERT_EQ(Edr_Note_getEndnoteSection(doc_, 4, &section), 0);
  EXPECT_EQ(section, 0);
  ASSERT_EQ(Edr_Note_setEndnoteSection(doc_, 4, 2), 0);
  ASSERT_EQ(Edr_Note_getEndnoteSection(doc_, 4, &section), 0);
  EXPECT_EQ(section, 2);
  EXPECT_EQ(Edr_Note_setEndnoteSection(doc_, 5, 2), 8);
  EXPECT_EQ(Edr_Note_getFootnoteSection(doc_, 4, &section), 8) << "the lists are apart";
  // An object of the detached note belongs to the note's section.
  Edr_Object *inside = Edr_getFirstObjectInGroup(Edr_Note_getEndnoteGroupHandle(doc_, 4));
  ASSERT_EQ(Edr_Obj_getSectionNumber(doc_, inside, &section), 0);
  EXPECT_EQ(section, 2);

  // Before a number string is set, the getter succeeds and hands out null, which string() shows as
  // "(none)".
  EXPECT_EQ(string(Edr_Note_getEndnoteNumberString, 4), "(none)");
  ASSERT_EQ(Edr_Note_setEndnoteNumberString(doc_, 4, u"iv"), 0);
  EXPECT_EQ(string(Edr_Note_getEndnoteNumberString, 4), "iv");
  EXPECT_EQ(Edr_Note_setEndnoteNumberString(doc_, 5, u"v"), 8);
}

TEST_F(NoteTest, ObjectsOutsideNotesAndReferences) {
  Edr_Object *outside = group(root_, "paragraph");
  int32_t id = 0;
  // The id is written even when the answer is 0, so a caller can't rely on an earlier value
  // surviving the call.
  EXPECT_EQ(Edr_Obj_isFootnote(doc_, outside, &id), 0);
  EXPECT_EQ(id, Edr_Note_NoId);
  EXPECT_EQ(Edr_Obj_isFootnoteReference(doc_, outside, &id), 0);
  EXPECT_EQ(id, Edr_Note_NoId);

  // A reference group holding the reference run, whose style names the note.
  Edr_Object *reference = group(outside, "");
  Edr_getGroupData(reference)->groupType = Edr_Note_FootnoteReferenceGroup;
  Edr_Object *refRun = run(reference, u"\uFFFD");
  Edr_Style_Property p;
  // The number is kept as a property in the run's rule, and no footnote 7 is ever added. The
  // reference is therefore recognised without looking for the note it names.
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxFootnoteReferenceId, 7);
  setGroupRule(refRun, rule({p}));
  // The question is put about the text inside the run. The id comes from the run's rule one level
  // up, and the group type from the reference group above that.
  EXPECT_EQ(Edr_Obj_isFootnoteReference(doc_, Edr_getFirstObjectInGroup(refRun), &id), 1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Edr_Obj_isEndnoteReference(doc_, refRun, &id), 0);

  // A note group that no record has.
  Edr_Object *orphan = detached(Edr_Note_FootnoteGroup);
  // The group type alone makes this a footnote, while the id has to come from a record. A result
  // of 1 therefore doesn't promise a usable id.
  EXPECT_EQ(Edr_Obj_isFootnote(doc_, orphan, &id), 1);
  EXPECT_EQ(id, Edr_Note_NoId);
}

TEST_F(NoteTest, EditableNotesAreNormalNoteGroupsOrTheGroupBeforeOne) {
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, content({{u"x"}})), 0);
  // Same content as the first note; only the third argument differs, and that alone makes the note
  // not editable.
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 2, 2, content({{u"x"}})), 0);
  EXPECT_EQ(Edr_Obj_isEditableNote(doc_, Edr_Note_getFootnoteGroupHandle(doc_, 1)), 1);
  EXPECT_EQ(Edr_Obj_isEditableNote(doc_, Edr_Note_getFootnoteGroupHandle(doc_, 2)), 0);
  Edr_Object *anchor = Edr_getFirstObjectInGroup(Edr_Note_getFootnoteGroupHandle(doc_, 1));
  EXPECT_EQ(Edr_Obj_isEditableNote(doc_, anchor), 0) << "its content is no note group";
  EXPECT_EQ(Edr_Obj_isEditableNote(doc_, root_), 0);
}

TEST_F(NoteTest, RemovalEnumerationAndCounts) {
  for (int32_t id : {5, 6, 7}) ASSERT_EQ(Edr_Note_addEndnote(doc_, id, Edr_Note_Normal, content({{u"x"}})), 0);
  std::vector<int32_t> seen;
  // Returning 0 and leaving the stop flag alone lets the enumeration go on. The lambda captures
  // nothing, as it has to convert to a plain function pointer, so the vector travels through the
  // data argument.
  auto collect = [](Edr_NoteRecord *r, int *, void *data) -> long {
    int32_t id = 0;
    Edr_Note_getIdFromRecord(r, &id);
    static_cast<std::vector<int32_t> *>(data)->push_back(id);
    return 0;
  };
  EXPECT_EQ(Edr_Note_endnoteEnumerate(doc_, collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 6, 7}));
  ASSERT_EQ(Edr_Note_removeEndnoteById(doc_, 6), 0);
  // Removing an id that isn't there succeeds, unlike setting a section or number string for one,
  // which gives 8.
  ASSERT_EQ(Edr_Note_removeEndnoteById(doc_, 60), 0);
  ASSERT_EQ(Edr_Note_removeFootnoteById(doc_, 5), 0) << "a list never made";
  EXPECT_EQ(Edr_Note_endnoteCount(doc_), 2);
  EXPECT_EQ(Edr_Note_footnoteCount(doc_), 0);
  EXPECT_EQ(Edr_Note_getEndnoteGroupHandle(doc_, 6), nullptr);
  // Setting the stop flag ends the enumeration early and still counts as success, so the result is
  // 0.
  EXPECT_EQ(Edr_Note_endnoteEnumerate(
                doc_,
                [](Edr_NoteRecord *, int *stop, void *) -> long {
                  *stop = 1;
                  return 0;
                },
                nullptr),
            0);
  EXPECT_EQ(Edr_Note_footnoteEnumerate(doc_, collect, &seen), 0);
}

TEST_F(NoteTest, AnIdNamesTheFirstNoteAddedWithIt) {
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 3, Edr_Note_Normal, content({{u"first"}})), 0);
  // A second note with the same id is accepted, not refused and not put in place of the first.
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 3, Edr_Note_Normal, content({{u"second"}})), 0);
  EXPECT_EQ(string(Edr_Note_getFootnoteContent, 3), "first\r\n");
  Edr_Object *firstGroup = Edr_Note_getFootnoteGroupHandle(doc_, 3);
  // Removal takes only the first match. After that the same id leads to the second note, whose
  // text and group were kept all along.
  ASSERT_EQ(Edr_Note_removeFootnoteById(doc_, 3), 0);
  EXPECT_EQ(string(Edr_Note_getFootnoteContent, 3), "second\r\n");
  int32_t id = 0;
  Edr_Object *second = Edr_Note_getFootnoteGroupHandle(doc_, 3);
  EXPECT_NE(second, firstGroup);
  EXPECT_EQ(Edr_Obj_isFootnote(doc_, second, &id), 1);
  EXPECT_EQ(id, 3);
}

TEST_F(NoteTest, PurgingKeepsTheNoteGroupsOfLiveRecords) {
  Edr_Object *note = content({{u"kept"}});
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, note), 0);
  Edr_Object *group = Edr_Note_getFootnoteGroupHandle(doc_, 1);
  Edr_Object *purgeable = nullptr;
  // The note group has no parent in the document tree, so it is the live record that has to keep
  // it out of this list.
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &purgeable), 0);
  for (Edr_Object *o = purgeable; o != nullptr; o = o->next) EXPECT_NE(o, group);
  // The collected objects are handed back, so nothing is really purged, and the note must still
  // read the same afterwards.
  Edr_restorePurgeableObjects(doc_, purgeable);
  EXPECT_EQ(string(Edr_Note_getFootnoteContent, 1), "kept\r\n");
}

TEST_F(NoteTest, AChangedNoteMarksItsSection) {
  Edr_Object *first = group(root_, "section");
  Edr_Object *second = group(root_, "section");
  ASSERT_EQ(Edr_Note_addFootnote(doc_, 1, Edr_Note_Normal, content({{u"x"}})), 0);
  // Section numbers count from 0, so 1 stands for the second group.
  ASSERT_EQ(Edr_Note_setFootnoteSection(doc_, 1, 1), 0);
  // Clears whatever the setup may have marked, so that a bit found later was set by the detection.
  for (Edr_Object *s : {first, second}) Edr_Object_clearHeaderBits(s, edr_hdr::kChanged);
  // The lock is held over both detection calls and the header checks between them.
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  EXPECT_EQ(Edr_Internal_detectChangedNotes(doc_), 1);
  EXPECT_EQ(Edr_Object_loadHeader(first) & edr_hdr::kChanged, 0u);
  EXPECT_NE(Edr_Object_loadHeader(second) & edr_hdr::kChanged, 0u);
  Edr_Object_clearHeaderBits(second, edr_hdr::kChanged);
  // The first call used up the change. With no edit in between, the second one finds nothing to
  // report.
  EXPECT_EQ(Edr_Internal_detectChangedNotes(doc_), 0);
  ASSERT_EQ(Edr_writeUnlockDocument(doc_), 0);
}

}  // namespace
