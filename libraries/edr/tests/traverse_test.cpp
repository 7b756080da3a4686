// Traversal: the walk's skip and stop rules, claims, the writable walk, ancestors, the style-aware iterator
// with its block classification and word boundaries, selectable objects, searches by type and lineages.
#include "edr/traverse.h"

#include <functional>
#include <string>

#include "edr/annotations.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/trackchanges.h"
#include "style_fixture.h"
#include "url/url.h"

namespace {

// Builds small trees under root_ and runs the traversal functions over them. The handles of the
// texts and Style objects it creates are collected in handles_, so the tests can use the plain
// pointers without releasing them.
class TraverseTest : public StyleDocTest {
 public:
  // The case tables reach the fixture through a pointer.
  using StyleDocTest::color;
  using StyleDocTest::doc_;
  using StyleDocTest::group;
  using StyleDocTest::root_;

  Edr_Object *text(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *t = nullptr;
    // The length is passed explicitly, so an empty string gives a text object with no characters,
    // which one of the boundary cases needs.
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    handles_.push_back(t);
    return t;
  }
  // The group's rule sets nothing but Display, so a case chooses how the iterator classifies the
  // group through value, while type gives the name it is printed with.
  Edr_Object *display(Edr_Object *parent, const std::string &type, uint16_t value) {
    Edr_Object *g = group(parent, type);
    setGroupRule(g, rule({keyword(Edr_Style_PropertyType_Display, value)}));
    return g;
  }
  // The Style object is a child among the others and not a rule on a group, so its place between
  // its siblings matters.
  Edr_Object *styleObject(Edr_Object *parent, const Edr_Style_Property &p) {
    Edr_Object *s = nullptr;
    EXPECT_EQ(Edr_Primitive_style(doc_, parent, Edr_InsertPosition_LastChild, &s, &p), 0);
    handles_.push_back(s);
    return s;
  }
  // The iterator's items over the group: a name per item and "|" where a word boundary lies after it.
  std::string items(Edr_Object *g) {
    int changed = 0;
    // The document is locked for reading before its style sheets, and the two are given back in
    // the opposite order at the end.
    EXPECT_EQ(Edr_readLockDocument(doc_), 0);
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
    Edr_Style_Context *base = nullptr;
    // The iterator starts from the context of the group itself. The base is destroyed after the
    // iterator that was created from it.
    EXPECT_EQ(Edr_Style_Context_create(doc_, &base, nullptr, g), 0);
    Edr_Iterator *it = nullptr;
    EXPECT_EQ(Edr_Iterator_create(doc_, g, base, &it), 0);
    std::string out;
    // The guard ends the loop after 100 items, so an iterator that never reports its end gives a
    // wrong string instead of a hanging test.
    for (int guard = 0; it != nullptr && guard < 100; guard++) {
      Edr_IteratorItem item;
      int boundary = 0;
      int end = 0;
      EXPECT_EQ(Edr_Iterator_next(it, &item, &boundary, &end), 0);
      // There are two ways to finish: an item without an object means that nothing was left, while
      // the end flag comes together with the last real item.
      if (item.object == nullptr) break;
      out += nameOf(item);
      // A boundary on the last item is not written, because nothing follows that it could
      // separate. This is why the expected strings never close with "|".
      if (boundary && !end) out += "|";
      if (end) break;
      out += " ";
    }
    Edr_Iterator_destroy(it);
    Edr_Style_Context_destroy(base);
    Edr_StyleSheets_unlock(doc_);
    Edr_readUnlockDocument(doc_);
    return out;
  }
  // A text is printed in quotes with its characters and a group as its type in angle brackets, so
  // an expected string shows at once which groups were entered and which were handed out whole.
  std::string nameOf(const Edr_IteratorItem &item) {
    Edr_Object *obj = item.object;
    switch (Edr_getObjectType(obj)) {
      case Edr_ObjectType_Text: {
        const Edr_TextData *t = Edr_getTextData(obj);
        std::string s = "'";
        for (int64_t i = 0; i < t->count; i++) s += static_cast<char>(t->characters[i]);
        s += "'";
        // The colour is read from the context that comes with the item. Only this blue is marked,
        // which is enough to see where a Style object takes effect.
        if (item.context != nullptr && colorOf(item.context) == 0x0000FFFF) s += "(blue)";
        return s;
      }
      case Edr_ObjectType_Group: {
        // Starts as null, so a group whose type has no string is printed as "group".
        char *name = nullptr;
        Edr_Internal_Dict_getCharString(doc_, Edr_getGroupData(obj)->groupType, &name);
        std::string s = name != nullptr ? name : "group";
        Pal_Mem_free(name);
        return "<" + s + ">";
      }
      default:
        return "?";
    }
  }
};

TEST_F(TraverseTest, WalkRules) {
  // The tree is a with three children: b, which holds a text, then the empty group c, then a
  // second text.
  Edr_Object *a = group(root_, "a");
  Edr_Object *b = group(a, "b");
  text(b, u"t1");
  group(a, "c");
  text(a, u"t2");
  struct Log {
    std::string visits;
    // Null matches no object, so a case that leaves these two unset never raises the skip or stop
    // flag.
    Edr_Object *skipOn = nullptr;
    Edr_Object *stopOn = nullptr;
  };
  auto name = [this](Edr_Object *o) {
    if (Edr_getObjectType(o) == Edr_ObjectType_Text) return std::string("t");
    char *n = nullptr;
    Edr_Internal_Dict_getCharString(doc_, Edr_getGroupData(o)->groupType, &n);
    std::string s = n != nullptr ? n : "?";
    Pal_Mem_free(n);
    return s;
  };
  // The callbacks must convert to plain function pointers and so can't capture anything. They
  // reach the naming function through this static, which is set again on each run because it holds
  // the current fixture.
  static std::function<std::string(Edr_Object *)> s_name;
  s_name = name;
  auto pre = [](Edr *, Edr_Object *o, int *stop, int *skip, void *data) -> long {
    auto *log = static_cast<Log *>(data);
    log->visits += "+" + s_name(o);
    // A skip leaves out what lies below the object but not its post call, so skipping on a gives
    // "+a-a".
    if (o == log->skipOn) *skip = 1;
    // A stop ends everything at once: with b as the stop, neither b nor its open parent a gets a
    // post call, which leaves "+a+b".
    if (o == log->stopOn) *stop = 1;
    return 0;
  };
  auto post = [](Edr *, Edr_Object *o, int *, void *data) -> long {
    static_cast<Log *>(data)->visits += "-" + s_name(o);
    return 0;
  };
  struct Case {
    const char *name;
    int groupsOnly;
    Edr_Object *skipOn;
    Edr_Object *stopOn;
    std::string visits;
  };
  // The full walk of the tree is "+a+b+t-t-b+c-c+t-t-a". Asking for groups only takes out both
  // "+t-t" pairs and leaves the order of the rest unchanged.
  const Case cases[] = {
      {"pre-order with posts after each subtree", 0, nullptr, nullptr, "+a+b+t-t-b+c-c+t-t-a"},
      {"skip on the start still runs its post", 0, a, nullptr, "+a-a"},
      {"groups only", 1, nullptr, nullptr, "+a+b-b+c-c-a"},
      {"a stop ends the walk", 0, nullptr, b, "+a+b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    log.skipOn = c.skipOn;
    log.stopOn = c.stopOn;
    // A walk ended by the stop flag still returns 0; stopping is no error.
    EXPECT_EQ(Edr_traverseHandle(doc_, pre, post, &log, c.groupsOnly, a), 0);
    EXPECT_EQ(log.visits, c.visits);
  }
  // An object being destroyed is refused before any callback runs.
  Log log;
  // The bit is set by hand and taken off again below, so that b is an ordinary object when the
  // document is torn down.
  Edr_Object_setHeaderBits(b, edr_hdr::kBeingDestroyed);
  EXPECT_EQ(Edr_traverseHandle(doc_, pre, post, &log, 0, b), edr_err::kBeingDestroyed);
  EXPECT_EQ(log.visits, "");
  Edr_Object_clearHeaderBits(b, edr_hdr::kBeingDestroyed);
}

TEST_F(TraverseTest, TheWritableWalkChangesTheTreeAfterCollecting) {
  Edr_Object *a = group(root_, "a");
  Edr_Object *t1 = text(a, u"x");
  text(a, u"y");
  group(a, "keep");
  // Only marks the objects to collect. It never raises stop or skip, so the whole subtree is
  // looked at, and the tree does not change until the second callback runs.
  auto onlyText = [](Edr *, Edr_Object *o, int *, int *, int *include, void *) -> long {
    *include = Edr_getObjectType(o) == Edr_ObjectType_Text;
    return 0;
  };
  auto destroy = [](Edr *doc, Edr_Object *o, void *data) -> long {
    ++*static_cast<int *>(data);
    Edr_Object *h = nullptr;
    // The object is claimed before it is destroyed, and no release follows the destroy. If the
    // claim fails, its error goes back to the walk.
    long err = Edr_Obj_claimHandle(doc, o, &h);
    return err == 0 ? Edr_Obj_destroy(doc, h) : err;
  };
  int destroyed = 0;
  ASSERT_EQ(Edr_traverseHandleWriteable(doc_, onlyText, destroy, &destroyed, 0, a), 0);
  EXPECT_EQ(destroyed, 2);
  // Of the three children, the two texts were collected and destroyed, so only the group "keep" is
  // left.
  EXPECT_EQ(Edr_Object_countChildren(a), 1);
  // The handle kept by text() still holds the object, so it can be read after its destruction; it
  // must no longer point to a parent.
  EXPECT_EQ(t1->parent, nullptr);

  // The walk up stops at the first ancestor the callback accepts and hands it out claimed.
  Edr_Object *leaf = text(group(a, "inner"), u"z");
  auto isA = [](Edr *, Edr_Object *o, int *found, void *data) -> long {
    *found = o == data;
    return 0;
  };
  Edr_Object *found = nullptr;
  ASSERT_EQ(Edr_iterateAncestors(doc_, leaf, a, isA, &found), 0);
  EXPECT_EQ(found, a);
  Edr_Obj_releaseHandle(doc_, found);
  EXPECT_EQ(Edr_iterateAncestors(doc_, nullptr, a, isA, &found), 8);
}

TEST_F(TraverseTest, TheIteratorHandsOutInlineItems) {
  struct Case {
    const char *name;
    // The tree is built when its case runs and not when the table is set up. The fixture comes in
    // as an argument, since the lambdas capture nothing.
    std::function<Edr_Object *(TraverseTest *)> build;
    std::string items;
  };
  const Case cases[] = {
      {"a boundary where one text ends or the next begins with a space",
       [](TraverseTest *t) {
         Edr_Object *p = t->group(t->root_, "p");
         t->text(p, u"end ");
         t->text(p, u"a");
         // The leading space puts the boundary after "a". This text ends in a letter and the next
         // begins with one, so there is none between them.
         t->text(p, u" b");
         t->text(p, u"c");
         return p;
       },
       "'end '| 'a'| ' b' 'c'"},
      {"no boundary between letters, one at an empty text",
       [](TraverseTest *t) {
         Edr_Object *p = t->group(t->root_, "p");
         t->text(p, u"ab");
         t->text(p, u"cd");
         // An empty text has no letter to join its neighbours, so there is a boundary on both
         // sides of it: after "cd" and before "e".
         t->text(p, u"");
         t->text(p, u"e");
         return p;
       },
       "'ab' 'cd'| ''| 'e'"},
      {"block displays are items that are not entered, None is skipped, inline groups are entered",
       [](TraverseTest *t) {
         Edr_Object *p = t->group(t->root_, "section");
         // The block is handed out as one item, so the text inside it must not appear in the
         // result.
         t->text(t->display(p, "div", Edr_Style_PropertyValue_Block), u"inside");
         t->text(t->display(p, "hidden", Edr_Style_PropertyValue_None), u"gone");
         // An inline group is never an item itself; only its text shows up, in the group's place.
         Edr_Object *span = t->display(p, "span", Edr_Style_PropertyValue_Inline);
         t->text(span, u"in span");
         t->display(p, "cell", Edr_Style_PropertyValue_TableCell);
         return p;
       },
       "<div>| 'in span'| <cell>"},
      {"a Color Style object changes the following siblings only",
       [](TraverseTest *t) {
         Edr_Object *p = t->group(t->root_, "p");
         t->text(p, u"x");
         // The Style object is not an item either. "x" comes before it and keeps its colour, while
         // "y" after it turns blue.
         t->styleObject(p, t->color(0x0000FFFF));
         t->text(p, u"y");
         return p;
       },
       "'x' 'y'(blue)"},
      {"inline groups nested deeper than the iterator's first stack",
       [](TraverseTest *t) {
         Edr_Object *p = t->group(t->root_, "p");
         Edr_Object *g = p;
         // Nests 40 inline groups. The 21st gets a text before its nested span, so "mid" has to
         // come out on the way down, before "deep" at the bottom.
         for (int i = 0; i < 40; i++) {
           g = t->display(g, "span", Edr_Style_PropertyValue_Inline);
           if (i == 20) t->text(g, u"mid");
         }
         t->text(g, u"deep");
         // After the deepest text the iterator must climb back through all 40 levels and still
         // find its place in p.
         t->text(p, u"after");
         return p;
       },
       "'mid' 'deep' 'after'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds its own group under root_ and iterates over that group alone, so trees left
    // by earlier cases do not show.
    EXPECT_EQ(items(c.build(this)), c.items);
  }
}

// Deleted tracked changes are groups named "del"; comments are the indicators of annotations that are no notes.
uint32_t g_delAtom = 0;
// Starts at the object itself and climbs, so a text inside a "del" group counts as tracked at any
// depth. The group is optional for the caller and is handed out as null.
int fakeTrackedGroup(Edr *, Edr_Object *obj, Edr_Object **group, uint32_t *type) {
  for (Edr_Object *o = obj; o != nullptr; o = o->parent) {
    if (Edr_getObjectType(o) == Edr_ObjectType_Group && Edr_getGroupData(o)->groupType == g_delAtom) {
      if (group != nullptr) *group = nullptr;
      *type = 7;
      return 1;
    }
  }
  return 0;
}

TEST_F(TraverseTest, DeletedChangesAndCommentsAreSteppedOverButWhatFollowsIsKept) {
  // The services live on the stack, so they are uninstalled again before the test returns.
  Edr_SelectionServices selection{};
  selection.isInTrackedGroup = fakeTrackedGroup;
  Edr_Services_installSelection(&selection);
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  // fakeTrackedGroup compares against this atom, so it has to be set before the iterator runs.
  g_delAtom = atom("del");
  ASSERT_EQ(Edr_setDocType(doc_, 330), 0);
  Edr_Object *p = group(root_, "p");
  text(p, u"keep");
  text(display(p, "del", Edr_Style_PropertyValue_Inline), u"deleted");
  // The indicator of an annotation in the paragraph, holding what it shows.
  auto annotation = [&](bool footnote) {
    int32_t id = -1;
    Edr_Object *indicator = nullptr;
    EXPECT_EQ(Edr_Annotation_add(doc_, 0, 0, "a", nullptr, &id, &indicator, nullptr, nullptr), 0);
    if (footnote) {
      // The footnote flag is the only difference between the two annotations, and it decides
      // whether the indicator's content is shown or stepped over.
      EXPECT_EQ(Edr_Annotation_setFootnote(doc_, id, 1), 0);
    }
    // Adding the annotation only hands out its indicator; the insert puts it at the end of p, and
    // so between the surrounding texts.
    EXPECT_EQ(Edr_insertObject(doc_, p, Edr_InsertPosition_LastChild, indicator, nullptr), 0);
    handles_.push_back(indicator);
    return indicator;
  };
  text(annotation(false), u"remark");
  text(p, u" after");
  text(annotation(true), u"footnote");
  // The deleted run and the remark are gone, yet the boundary after "keep" remains, because the
  // next text handed out begins with a space. There is none after " after", which ends in a letter
  // and meets another.
  EXPECT_EQ(items(p), "'keep'| ' after' 'footnote'");
  Edr_Services_installSelection(nullptr);
  TrackChanges_finalise(ctx_);
}

// Text objects are selectable and stand for themselves; nothing else is a candidate.
long textIsSelectable(Edr *, Edr_Object *obj, Edr_Object **candidate, int *selectable) {
  bool text = Edr_getObjectType(obj) == Edr_ObjectType_Text;
  *candidate = text ? obj : nullptr;
  *selectable = text;
  return 0;
}

TEST_F(TraverseTest, TheNearestSelectableObjectsAndTheLastOne) {
  Edr_Object *p1 = group(root_, "p");
  Edr_Object *first = text(p1, u"one");
  Edr_Object *p2 = group(root_, "p");
  Edr_Object *last = text(p2, u"two");
  Edr_Object *out = nullptr;
  int32_t levels = 0;
  int clean = 0;
  ASSERT_EQ(Edr_Obj_getNextObj(doc_, nullptr, textIsSelectable, first, &out, &levels, &clean), 0);
  EXPECT_EQ(out, last);
  // The search climbs from the text to its paragraph and on to the root before it can go down into
  // the second paragraph, which makes two levels.
  EXPECT_EQ(levels, 2);
  Edr_Obj_releaseHandle(doc_, out);
  ASSERT_EQ(Edr_Obj_getPrevObj(doc_, nullptr, textIsSelectable, last, &out, &levels, &clean), 0);
  EXPECT_EQ(out, first);
  EXPECT_EQ(clean, 1);
  Edr_Obj_releaseHandle(doc_, out);
  // From the last selectable object the search climbs to the root and finds nothing.
  ASSERT_EQ(Edr_Obj_getNextObj(doc_, nullptr, textIsSelectable, last, &out, &levels, &clean), 0);
  // Finding nothing is a success with a null object, so a caller has to check the object as well
  // as the return value.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(levels, 2);
}

TEST_F(TraverseTest, SearchesByTypeAndLineages) {
  // The tree is root, body, p, and in p the inline span holding a, followed by b.
  Edr_Object *body = display(root_, "body", Edr_Style_PropertyValue_Block);
  Edr_Object *p = display(body, "p", Edr_Style_PropertyValue_Block);
  Edr_Object *span = display(p, "span", Edr_Style_PropertyValue_Inline);
  Edr_Object *a = text(span, u"a");
  Edr_Object *b = text(p, u"b");
  Edr_Object *found = nullptr;
  // With no starting object the search begins at the front of body. With one, it looks only at
  // what follows, which is why the search from a gives b.
  ASSERT_EQ(Edr_Obj_findNextOfSameType(body, nullptr, Edr_ObjectType_Text, &found), 0);
  EXPECT_EQ(found, a);
  ASSERT_EQ(Edr_Obj_findNextOfSameType(body, a, Edr_ObjectType_Text, &found), 0);
  EXPECT_EQ(found, b);
  // No type is passed here: the object the search starts from supplies it.
  ASSERT_EQ(Edr_Obj_findPreviousOfSameType(body, b, &found), 0);
  EXPECT_EQ(found, a);
  ASSERT_EQ(Edr_Obj_findNextOfSameType(body, b, Edr_ObjectType_Text, &found), 0);
  EXPECT_EQ(found, nullptr);

  Edr_Object *block = nullptr;
  ASSERT_EQ(Edr_Obj_findAncestorBlock(doc_, a, &block), 0);
  // The span is nearer to a but is displayed inline, so the search passes it and stops at p.
  EXPECT_EQ(block, p);
  Edr_Obj_releaseHandle(doc_, block);
  // The root has no ancestor that could be a block, and unlike the searches above this is reported
  // as an error.
  EXPECT_EQ(Edr_Obj_findAncestorBlock(doc_, root_, &block), edr_err::kNotFound);
  Edr_Lineage *lineage = nullptr;
  ASSERT_EQ(Edr_Obj_findLineage(doc_, a, &lineage), 0);
  // The five levels are root, body, p, span and a, stored from the root down. So a is at index 4,
  // and a null entry follows it.
  EXPECT_EQ(lineage->levels, 5);
  EXPECT_EQ(lineage->block, p);
  EXPECT_EQ(lineage->objects[0], root_);
  EXPECT_EQ(lineage->objects[4], a);
  EXPECT_EQ(lineage->objects[5], nullptr);
  EXPECT_TRUE(Edr_Obj_objectInLineage(lineage, span));
  // b shares the paragraph but is a sibling of the span, not an ancestor of a, so it is not in the
  // lineage.
  EXPECT_FALSE(Edr_Obj_objectInLineage(lineage, b));
  Pal_Mem_free(lineage);
  int isBlock = 0;
  ASSERT_EQ(Edr_Obj_isBlockObject(doc_, span, &isBlock), 0);
  EXPECT_EQ(isBlock, 0);
  ASSERT_EQ(Edr_Obj_isBlockObject(doc_, p, &isBlock), 0);
  EXPECT_EQ(isBlock, 1);
}

}  // namespace

namespace {

TEST_F(TraverseTest, TheActiveLinkComesFromTheNearestLinkedGroup) {
  struct Case {
    const char *name;
    int32_t docType;
    const char *href;
    const char *link;  // NULL: no link is handed out
  };
  // With document type 332 the link handed out is the pplinkactiontarget value and not the action
  // itself, but only for the file action: the slide jump gives no link even though it carries a
  // target.
  const Case cases[] = {
      {"an ordinary link", 330, "http://example.com/a", "http://example.com/a"},
      {"a presentation action with a target", 332, "ppaction://hlinkfile?pplinkactiontarget=http://example.com/b",
       "http://example.com/b"},
      {"a presentation slide jump", 332, "ppaction://hlinksldjump?pplinkactiontarget=http://example.com/c", nullptr},
      {"a presentation action without a target", 332, "ppaction://hlinkshowjump?jump=nextslide", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    Edr_Object *a = group(root_, "a");
    Url *href = Url_createFromUtf8(c.href);
    ASSERT_EQ(Edr_Obj_setHyperlink(doc_, a, href, 0), 0);
    Url_destroy(href);
    // The text sits in a span inside the linked group, so the link has to be found by climbing
    // from the leaf.
    Edr_Object *leaf = text(group(a, "span"), u"here");
    Url *link = nullptr;
    // The 99 shows that the manager is written even when there is nothing to report, since 0 must
    // come back.
    uint32_t manager = 99;
    ASSERT_EQ(Edr_Obj_getInfo(doc_, leaf, &link, &manager, nullptr, nullptr), 0);
    EXPECT_EQ(manager, 0u);
    if (c.link == nullptr) {
      EXPECT_EQ(link, nullptr);
    } else {
      ASSERT_NE(link, nullptr);
      // The string is a new allocation that the caller frees, just as the link itself is the
      // caller's to destroy.
      char *text = Url_toUtf8String(link, Url_Segment_All);
      EXPECT_STREQ(text, c.link);
      Pal_Mem_free(text);
    }
    Url_destroy(link);
  }
  int has = 0;
  // The linked groups of all four cases are still in the tree at this point.
  ASSERT_EQ(Edr_hasLink(doc_, &has), 0);
  EXPECT_EQ(has, 1);
}

}  // namespace
