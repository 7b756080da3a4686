// The document dictionary and group data: types, ids, names, namespaces, targets, managers and links.
#include <cstring>
#include <string>

#include "edr/groupdata.h"
#include "edr_fixture.h"
#include "url/url.h"

namespace {

using GroupDataTest = EdrTest;

TEST_F(GroupDataTest, DictionaryAtomsAreStableAndTheEmptyStringHasItsOwn) {
  uint32_t a = 0;
  uint32_t again = 0;
  ASSERT_EQ(Edr_Dict_addString(doc_, u"para", &a), 0);
  // The wide and the narrow form of the same text share one atom.
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "para", &again), 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, again);
  uint32_t empty = 0;
  ASSERT_EQ(Edr_Dict_addString(doc_, u"", &empty), 0);
  // The empty string cannot use 0, because 0 is what a lookup gives for a string that is not
  // there.
  EXPECT_EQ(empty, 0xFFFFFFFFu);
  char16_t *s = nullptr;
  ASSERT_EQ(Edr_Dict_getString(doc_, empty, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 0);
  Pal_Mem_free(s);
  // Starts at 5 so that the 0 is seen to be written. A string that is not found is no error: the
  // call returns 0 and gives atom 0.
  uint32_t missing = 5;
  ASSERT_EQ(Edr_Dict_findString(doc_, u"never", &missing), 0);
  EXPECT_EQ(missing, 0u);
  char *c = nullptr;
  ASSERT_EQ(Edr_Dict_getCharString(doc_, a, &c), 0);
  EXPECT_STREQ(c, "para");
  Pal_Mem_free(c);
  // Atom 0 reads back as a null pointer, while the atom of the empty string above gives an
  // allocated, empty text.
  ASSERT_EQ(Edr_Dict_getCharString(doc_, 0, &c), 0);
  EXPECT_EQ(c, nullptr);
}

TEST_F(GroupDataTest, EveryDictionaryCallCopesWithoutADictionary) {
  // Setting null takes the dictionary away. From then on adding fails with 1 and clears the atom,
  // while finding and reading succeed with an empty result.
  ASSERT_EQ(Edr_setStringDictionary(doc_, nullptr), 0);
  EXPECT_FALSE(Edr_hasStringDictionary(doc_));
  uint32_t atom = 9;
  EXPECT_EQ(Edr_Dict_addString(doc_, u"x", &atom), 1);
  EXPECT_EQ(atom, 0u);
  EXPECT_EQ(Edr_Dict_addCharStringLen(doc_, "xy", 1, &atom), 1);
  EXPECT_EQ(Edr_Dict_findCharString(doc_, "x", &atom), 0);
  EXPECT_EQ(atom, 0u);
  // A non-null dummy, so that the null result must come from the call.
  char16_t *s = reinterpret_cast<char16_t *>(0x1);
  EXPECT_EQ(Edr_Dict_getString(doc_, 1, &s), 0);
  EXPECT_EQ(s, nullptr);
}

TEST_F(GroupDataTest, IdStringsAreStoredWithAHash) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, g, u"a1", 2), 0);
  uint32_t atom = 0;
  ASSERT_EQ(Edr_Obj_getGroupId(doc_, g, &atom), 0);
  uint32_t hashed = 0;
  ASSERT_EQ(Edr_Dict_findString(doc_, u"#a1", &hashed), 0);
  // The group holds the atom of "#a1", though it was given "a1". Code that compares ids by atom
  // has to look up the form with the hash.
  EXPECT_EQ(atom, hashed);
  char16_t *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdString(doc_, g, &id), 0);
  EXPECT_EQ(std::u16string(id), u"a1");
  Pal_Mem_free(id);
  char *stored = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, g, &stored), 0);
  EXPECT_STREQ(stored, "a1") << "both readers give the id without the hash";
  Pal_Mem_free(stored);
  // A null object passed to the reader gives 1547, a null string passed to the setter gives 8.
  EXPECT_EQ(Edr_Obj_getGroupIdString(doc_, nullptr, &id), 1547);
  EXPECT_EQ(Edr_Obj_setGroupIdString(doc_, g, nullptr, 0), 8);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(GroupDataTest, UniqueIdsFollowTheHighestOne) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_Obj_setUniqueId(doc_, g, 41), 0);
  int32_t n = 0;
  // The group's own 41 is the highest id so far, so the next is 42. It replaces the 41 on the same
  // group and is stored as decimal text.
  ASSERT_EQ(Edr_Obj_assignUniqueId(doc_, g, &n), 0);
  EXPECT_EQ(n, 42);
  char *stored = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, g, &stored), 0);
  EXPECT_STREQ(stored, "42");
  Pal_Mem_free(stored);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(GroupDataTest, ExtrasAreMadeOnlyWhenAFieldIsSet) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  // Setting id 0 on a new group leaves extras null. The name set next is the first field that
  // needs the record.
  ASSERT_EQ(Edr_Obj_setGroupId(doc_, g, 0), 0);
  EXPECT_EQ(Edr_getGroupData(g)->extras, nullptr);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, g, u"nm", 2), 0);
  ASSERT_NE(Edr_getGroupData(g)->extras, nullptr);
  // The id is still 0, so the name alone makes this true.
  EXPECT_TRUE(Edr_Obj_hasNameOrId(g));
  char16_t *name = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupNameString(doc_, g, &name), 0);
  EXPECT_EQ(std::u16string(name), u"nm");
  Pal_Mem_free(name);
  // The lengths count characters without the terminator: 5 for urn:x, 4 for _top. The alt text is
  // passed without one.
  ASSERT_EQ(Edr_Obj_setNamespace(doc_, g, u"urn:x", 5), 0);
  ASSERT_EQ(Edr_Obj_setGroupTarget(doc_, g, u"_top", 4), 0);
  ASSERT_EQ(Edr_Obj_setAltData(doc_, g, u"alt"), 0);
  char16_t *s = nullptr;
  ASSERT_EQ(Edr_Obj_getNamespace(doc_, g, &s), 0);
  EXPECT_EQ(std::u16string(s), u"urn:x");
  Pal_Mem_free(s);
  ASSERT_EQ(Edr_Obj_getGroupTarget(doc_, g, &s), 0);
  EXPECT_EQ(std::u16string(s), u"_top");
  Pal_Mem_free(s);
  ASSERT_EQ(Edr_Obj_getAltData(doc_, g, &s), 0);
  EXPECT_EQ(std::u16string(s), u"alt");
  Pal_Mem_free(s);

  Edr_Object *t = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &t, u"x", 1), 0);
  // A text object is not a group and is refused with 0x604, whereas a null object gives 8.
  EXPECT_EQ(Edr_Obj_setGroupNameRef(doc_, t, 3), 0x604);
  EXPECT_EQ(Edr_Obj_setGroupType(doc_, t, 3), 0x604);
  EXPECT_EQ(Edr_Obj_setGroupNameRef(doc_, nullptr, 3), 8);
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(GroupDataTest, ScriptManagersHoldACopyAndLinksOnlyActOnLinkGroups) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  Url *first = Url_create(u"http://a.example/x.js");
  Url *second = Url_create(u"http://a.example/y.js");
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, g, Edr_ManagerType_Script, first), 0);
  // The second call replaces the first URL. The group keeps copies, so the test still owns first
  // and second and destroys both below.
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, g, Edr_ManagerType_Script, second), 0);
  uint32_t kind = 0;
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupManager(doc_, g, &kind, &data), 0);
  EXPECT_EQ(kind, 5u);
  ASSERT_NE(data, nullptr);
  // What is handed out is equal to the second URL but is another object, which the caller has to
  // destroy.
  EXPECT_NE(data, second);
  EXPECT_EQ(Url_cmp(static_cast<Url *>(data), second, 31), 0);
  Url_destroy(static_cast<Url *>(data));
  Url_destroy(first);
  Url_destroy(second);

  Edr_Object *form = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, form, Edr_ManagerType_Form, nullptr), 0);
  // On a form the call returns 0 but has no effect: the type reads back as 0, not 3. A return of 0
  // therefore does not prove that the type was stored.
  EXPECT_EQ(Edr_Obj_setGroupLinkType(doc_, form, 3), 0);
  int32_t type = -1;
  ASSERT_EQ(Edr_Obj_getGroupLinkType(doc_, form, &type), 0);
  EXPECT_EQ(type, 0);

  Edr_Object *link = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, link, Edr_ManagerType_Link, nullptr), 0);
  ASSERT_EQ(Edr_Obj_setGroupLinkType(doc_, link, 3), 0);
  ASSERT_EQ(Edr_Obj_getGroupLinkType(doc_, link, &type), 0);
  EXPECT_EQ(type, 3);
  // Setting the kind again replaces the record without leaking the first.
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, link, Edr_ManagerType_Link, nullptr), 0);
  ASSERT_EQ(Edr_Obj_getGroupLinkType(doc_, link, &type), 0);
  // The new record starts at type 0 again, so the link type has to be set after the manager, not
  // before it.
  EXPECT_EQ(type, 0);
  ASSERT_EQ(Edr_Obj_setGroupLinkType(doc_, link, 3), 0);
  ASSERT_EQ(Edr_Obj_setGroupLinkTitle(doc_, link, u"t"), 0);
  uint32_t title = 0;
  // The title is set as text but read back as a dictionary atom, where 0 would mean none.
  ASSERT_EQ(Edr_Obj_getGroupLinkTitle(doc_, link, &title), 0);
  EXPECT_NE(title, 0u);
  for (Edr_Object *o : {g, form, link}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(GroupDataTest, HyperlinksAreStoredPackedAndHandedOutAsCopies) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  Url *url = Url_create(u"http://a.example/page");
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, g, url, 0), 0);
  EXPECT_TRUE(Edr_Object_isHyperlink(g));
  Url *copy = nullptr;
  // Starts at -1, so the 0 expected below shows that the flags were written.
  int32_t flags = -1;
  ASSERT_EQ(Edr_Obj_getHyperlink(doc_, g, &copy, &flags), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Url_cmp(copy, url, 31), 0);
  EXPECT_EQ(flags, 0);
  Url_destroy(copy);
  // The group does not depend on this object or on the copy, so the test destroys both while the
  // group still has its link.
  Url_destroy(url);
  Edr_Obj_releaseHandle(doc_, g);
}

}  // namespace
