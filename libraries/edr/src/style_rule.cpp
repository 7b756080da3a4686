// Style rules: their property lists, selectors and specificity, and rules made from CSS declarations.
#include <cstdint>
#include <iterator>

#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

namespace {

// Every rule is made with room for its first few property nodes right behind it: an importer makes a rule of
// a few properties for every paragraph and run, and most rules never hold more.
constexpr uint32_t kRoomNodes = 6;
// The nodes are not constructed or cleared one by one; a node's content means something only while
// its bit is set. One 32-bit mask limits the room to 32 nodes should kRoomNodes grow.
struct RuleRoom {
  uint32_t used;  // a bit per node in use
  Edr_StylePropertyNode nodes[kRoomNodes];
};
// The room is reached by stepping one rule forward, so a rule size that is not a multiple of the
// room's alignment would put the nodes at misaligned addresses.
static_assert(sizeof(Edr_StyleRule) % alignof(RuleRoom) == 0, "the room follows the rule");

// Valid only for rules made by Edr_StyleRule_create, which allocates both parts as one block. For
// a rule declared on the stack or allocated by its own size this would point past its end.
RuleRoom *roomOf(Edr_StyleRule *rule) { return reinterpret_cast<RuleRoom *>(rule + 1); }

// A node for the rule with its property not yet set, from the rule's room while it has some.
Edr_StylePropertyNode *takeNode(Edr_StyleRule *rule) {
  // Takes the lowest free node: with used at binary 000101, index 1 is free and used becomes
  // 000111. The node may still hold bytes of an earlier property, so callers must set both the
  // property and the link.
  RuleRoom *room = roomOf(rule);
  for (uint32_t i = 0; i < kRoomNodes; i++) {
    if (room->used & (1u << i)) continue;
    room->used |= 1u << i;
    return &room->nodes[i];
  }
  // The room is full, so the node comes from the heap. dropNode later tells the two sorts apart by
  // address.
  return static_cast<Edr_StylePropertyNode *>(Pal_Mem_malloc(sizeof(Edr_StylePropertyNode)));
}

// Gives back the storage of a node only; its property must already be destroyed or never have been
// filled.
void dropNode(Edr_StyleRule *rule, Edr_StylePropertyNode *node) {
  RuleRoom *room = roomOf(rule);
  // Compared as integers because ordering pointers into unrelated blocks is not defined by the
  // language.
  auto at = reinterpret_cast<uintptr_t>(node), first = reinterpret_cast<uintptr_t>(room->nodes);
  if (at >= first && at < first + sizeof(room->nodes)) {
    // The distance from the first node gives its index: the third node lies two node sizes in, so
    // bit 2 is cleared and takeNode can hand it out again.
    room->used &= ~(1u << static_cast<uint32_t>((at - first) / sizeof(Edr_StylePropertyNode)));
  } else {
    Pal_Mem_free(node);
  }
}

// Makes an unlinked node holding a deep copy; the caller's property stays its own. Null stands for
// a failed copy as well as for lack of a node.
Edr_StylePropertyNode *newNode(Edr_StyleRule *rule, const Edr_Style_Property *property) {
  Edr_StylePropertyNode *node = takeNode(rule);
  if (node == nullptr) return nullptr;
  if (Edr_Style_copyProperty(&node->property, property) != 0) {
    // A failed copy leaves no payload in the node, so only its storage has to go back.
    dropNode(rule, node);
    return nullptr;
  }
  node->next = nullptr;
  return node;
}

// The node must be out of the list, or its successor already read, because its link may be gone
// after this.
void freeNode(Edr_StyleRule *rule, Edr_StylePropertyNode *node) {
  Edr_Style_destroyProperty(&node->property);
  dropNode(rule, node);
}

// Keeps first and last in step: both are null for an empty rule, and last is the node whose link
// is null.
void append(Edr_StyleRule *rule, Edr_StylePropertyNode *node) {
  node->next = nullptr;
  if (rule->last != nullptr)
    rule->last->next = node;
  else
    rule->first = node;
  rule->last = node;
}

// Returns the earliest node with the id. A rule may hold several, since Edr_StyleRule_addProperty
// does not look for an existing one.
Edr_StylePropertyNode *findNode(const Edr_StyleRule *rule, int32_t id) {
  for (Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next)
    if (n->property.id == id) return n;
  return nullptr;
}

// Reads each link before freeing its node. The rule's own pointer is not reset, so a caller that
// keeps the rule must do that itself.
void freeSelectors(Edr_StyleSelector *s) {
  while (s != nullptr) {
    Edr_StyleSelector *next = s->next;
    Pal_Mem_free(s);
    s = next;
  }
}

// Replaces the property of a node in place by a copy of another; 1 (the node unchanged) when out of memory.
long replaceInPlace(Edr_StylePropertyNode *node, const Edr_Style_Property *property) {
  Edr_Style_Property copy;
  // The copy is made before the old value is destroyed, so a failure costs nothing. The node keeps
  // its place in the list, while the flags come from the new property.
  long err = Edr_Style_copyProperty(&copy, property);
  if (err != 0) return err;
  Edr_Style_destroyProperty(&node->property);
  node->property = copy;
  return 0;
}

// The extension tables handed to the CSS parser with every declaration list made into a rule; each ends
// with an empty row.
constexpr CssParseOptionsRow kExtraProperties[] = {
    {"-wenax-break", 12, Edr_Style_PropertyType_WenaxBreak},
    {"-wenax-tabstop-width", 20, Edr_Style_PropertyType_WenaxTabstopWidth},
    {"-wenax-track-change", 19, Edr_Style_PropertyType_WenaxTrackChange},
    {"-table-layout", 13, Edr_Style_PropertyType_TableLayout},
    {"-wenax-textbox-vertical-alignment", 33, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment},
    {"-wenax-insert-page-number", 25, Edr_Style_PropertyType_WenaxInsertPageNumber},
    {"", 0, 0},
};

// The second column is the length of the name without its terminator, such as 5 for "-wrap", and
// has to be updated along with the name.
constexpr CssParseOptionsRow kExtraValues[] = {
    {"-break-column", 13, Edr_Style_PropertyValue_BreakColumn},
    {"-break-page", 11, Edr_Style_PropertyValue_BreakPage},
    {"-wrap", 5, Edr_Style_PropertyValue_Wrap},
    {"-table", 6, Edr_Style_PropertyValue_Table},
    {"-table-row", 10, Edr_Style_PropertyValue_TableRow},
    {"-table-row-group", 16, Edr_Style_PropertyValue_TableRowGroup},
    {"-wenax-multi-column", 19, Edr_Style_PropertyValue_WenaxMultiColumn},
    {"-wenax-word-table-layout", 24, Edr_Style_PropertyValue_WenaxWordTableLayout},
    {"-decimal", 8, Edr_Style_PropertyValue_Decimal},
    {"-insert", 7, Edr_Style_PropertyValue_Insert},
    {"-delete", 7, Edr_Style_PropertyValue_Delete},
    {"-insert-paragraph", 17, Edr_Style_PropertyValue_InsertParagraph},
    {"-insert-table-cell", 18, Edr_Style_PropertyValue_InsertTableCell},
    {"-insert-table-row", 17, Edr_Style_PropertyValue_InsertTableRow},
    {"-change-section-properties", 26, Edr_Style_PropertyValue_ChangeSectionProperties},
    {"-change-paragraph-properties", 28, Edr_Style_PropertyValue_ChangeParagraphProperties},
    {"-change-run-properties", 22, Edr_Style_PropertyValue_ChangeRunProperties},
    {"-change-tablerow-properties", 27, Edr_Style_PropertyValue_ChangeTableRowProperties},
    {"-change-tablecell-properties", 28, Edr_Style_PropertyValue_ChangeTableCellProperties},
    {"", 0, 0},
};

// Every value is acceptable in a rule made from declarations.
long cssPropertyValueCheck(int32_t *, uint16_t *, void *, void *, int *keep) {
  *keep = 1;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Life and content.

long Edr_StyleRule_create(Edr_StyleRule **rule) {
  *rule = static_cast<Edr_StyleRule *>(Pal_Mem_calloc(1, sizeof(Edr_StyleRule) + sizeof(RuleRoom)));
  // Zeroed memory is the valid empty state: no properties, no selectors, specificity 0 and a room
  // with no node in use.
  return *rule == nullptr ? 1 : 0;
}

// The rule's block is freed last, because clearing it still needs the room inside that block to
// return nodes. Null is accepted.
void Edr_StyleRule_destroy(Edr_StyleRule *rule) {
  if (rule == nullptr) return;
  freeSelectors(rule->selectors);
  Edr_StyleRule_clear(rule);
  Pal_Mem_free(rule);
}

// Drops the properties only; selectors and specificity remain. The room's nodes become free again,
// so the rule can be refilled without going to the heap at first.
void Edr_StyleRule_clear(Edr_StyleRule *rule) {
  if (rule == nullptr) return;
  Edr_StylePropertyNode *n = rule->first;
  while (n != nullptr) {
    Edr_StylePropertyNode *next = n->next;
    freeNode(rule, n);
    n = next;
  }
  rule->first = rule->last = nullptr;
}

// The specificity keeps the weights those selectors added; use Edr_StyleRule_setSpecificity to
// change it.
void Edr_StyleRule_removeAllSelectors(Edr_StyleRule *rule) {
  if (rule == nullptr) return;
  freeSelectors(rule->selectors);
  rule->selectors = nullptr;
}

// Makes a deep copy with properties and selectors in the same order. Copying null succeeds and
// gives null, so a zero result alone does not promise a rule.
long Edr_StyleRule_copy(Edr_StyleRule **copy, const Edr_StyleRule *rule) {
  *copy = nullptr;
  if (rule == nullptr) return 0;
  Edr_StyleRule *c;
  if (Edr_StyleRule_create(&c) != 0) return 1;
  // Specificity is taken over whole and the selectors are linked by hand below, since
  // Edr_StyleRule_addSelector would count their weights a second time.
  c->specificity = rule->specificity;
  Edr_StyleSelector **tail = &c->selectors;
  for (const Edr_StyleSelector *s = rule->selectors; s != nullptr; s = s->next) {
    auto *node = static_cast<Edr_StyleSelector *>(Pal_Mem_malloc(sizeof(Edr_StyleSelector)));
    if (node == nullptr) {
      Edr_StyleRule_destroy(c);
      return 1;
    }
    *node = {s->atom, s->pseudo, nullptr};
    *tail = node;
    // Each selector is linked as soon as it is made, so destroying the half-built copy on a later
    // failure also frees those already copied.
    tail = &node->next;
  }
  if (Edr_StyleRule_addRule(c, rule) != 0) {
    Edr_StyleRule_destroy(c);
    return 1;
  }
  *copy = c;
  return 0;
}

// Appends a copy even if the id is already present. The earlier property then still wins in
// lookups. A property that could not be copied is reported as 1, whatever the cause.
long Edr_StyleRule_addProperty(Edr_StyleRule *rule, const Edr_Style_Property *property) {
  if (rule == nullptr || property == nullptr) return edr_style_err::kBadArgument;
  Edr_StylePropertyNode *node = newNode(rule, property);
  if (node == nullptr) return 1;
  append(rule, node);
  return 0;
}

// The property already in the rule wins even if its value differs, and the result is 0 in both
// cases.
long Edr_StyleRule_addPropertyOnce(Edr_StyleRule *rule, const Edr_Style_Property *property) {
  if (rule == nullptr || property == nullptr) return edr_style_err::kBadArgument;
  if (findNode(rule, property->id) != nullptr) return 0;
  return Edr_StyleRule_addProperty(rule, property);
}

// Replaces the first property of the same id or appends a new one. *changed becomes 1 only after
// the rule has really been altered, so it stays 0 on errors and when nothing had to be done.
long Edr_StyleRule_addPropertyUnique(Edr_StyleRule *rule, const Edr_Style_Property *property, int *changed) {
  if (changed != nullptr) *changed = 0;
  if (rule == nullptr || property == nullptr) return edr_style_err::kBadArgument;
  Edr_StylePropertyNode *node = findNode(rule, property->id);
  if (node != nullptr) {
    // An important property gives way only to another important one. A plain newcomer is dropped
    // without an error, while an important newcomer with a different value replaces either sort.
    bool keepImportant =
        (node->property.flags & edr_style_flag::kImportant) != 0 && (property->flags & edr_style_flag::kImportant) == 0;
    if (keepImportant || Edr_Style_arePropertiesEqual(&node->property, property)) return 0;
    long err = replaceInPlace(node, property);
    if (err != 0) return err;
  } else {
    long err = Edr_StyleRule_addProperty(rule, property);
    if (err != 0) return err;
  }
  if (changed != nullptr) *changed = 1;
  return 0;
}

// Removes the first property with the id; later duplicates stay. Finding none is not an error, so
// *removed is the only sign of it.
long Edr_StyleRule_removeProperty(Edr_StyleRule *rule, int32_t id, int *removed) {
  if (removed != nullptr) *removed = 0;
  if (rule == nullptr) return 0;
  Edr_StylePropertyNode *previous = nullptr;
  for (Edr_StylePropertyNode *n = rule->first; n != nullptr; previous = n, n = n->next) {
    if (n->property.id != id) continue;
    if (previous != nullptr)
      previous->next = n->next;
    else
      rule->first = n->next;
    // Removing the tail makes its predecessor the last node. If it was the only node, previous is
    // null and the rule is properly empty again.
    if (rule->last == n) rule->last = previous;
    freeNode(rule, n);
    if (removed != nullptr) *removed = 1;
    // The loop must end here, as its step would read the link of the freed node.
    break;
  }
  return 0;
}

// Appends copies without looking for duplicates. The other rule must not be the same rule: the
// walk would keep meeting the nodes it has just appended. On failure the properties added so far
// remain.
long Edr_StyleRule_addRule(Edr_StyleRule *rule, const Edr_StyleRule *other) {
  if (rule == nullptr) return edr_style_err::kBadArgument;
  if (other == nullptr) return 0;
  for (const Edr_StylePropertyNode *n = other->first; n != nullptr; n = n->next) {
    long err = Edr_StyleRule_addProperty(rule, &n->property);
    if (err != 0) return err;
  }
  return 0;
}

// The other rule's values win, with no regard to the important flag, unlike
// Edr_StyleRule_addPropertyUnique. Merging ids 2 and 3 into a rule with 1 and 2 replaces 2 and
// adds 3; with existingOnly set, 3 is skipped.
long Edr_StyleRule_mergeRule(Edr_StyleRule *rule, const Edr_StyleRule *other, int existingOnly, int *changed) {
  if (changed != nullptr) *changed = 0;
  if (rule == nullptr || other == nullptr) return edr_style_err::kBadArgument;
  for (const Edr_StylePropertyNode *n = other->first; n != nullptr; n = n->next) {
    Edr_StylePropertyNode *mine = findNode(rule, n->property.id);
    long err = 0;
    if (mine != nullptr) {
      if (Edr_Style_compareProperties(&mine->property, &n->property) == 0) continue;
      err = replaceInPlace(mine, &n->property);
    } else if (!existingOnly) {
      err = Edr_StyleRule_addProperty(rule, &n->property);
    } else {
      continue;
    }
    if (err != 0) return err;
    // Set as the merge goes along, so after a later failure the caller still learns that the rule
    // was altered.
    if (changed != nullptr) *changed = 1;
  }
  return 0;
}

// Returns the property inside the rule, not a copy, and it can be modified even through a const
// rule. It is valid until that property is removed or the rule is cleared, sorted or destroyed.
Edr_Style_Property *Edr_StyleRule_getProperty(const Edr_StyleRule *rule, int32_t id) {
  if (rule == nullptr) return nullptr;
  Edr_StylePropertyNode *n = findNode(rule, id);
  return n != nullptr ? &n->property : nullptr;
}

uint16_t Edr_StyleRule_getPropertyValue(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr ? p->value : 0;
}

int Edr_StyleRule_isEmpty(const Edr_StyleRule *rule) { return rule == nullptr || rule->first == nullptr; }

// Ends at the first non-zero result, which is returned, or when the visitor sets stop, which can
// end the walk early with 0. The visitor is also told whether it has the last property. It must
// not remove the current one, since the link is read after the call.
long Edr_StyleRule_foreachProperty(Edr_StyleRule *rule, Edr_StyleRule_PropertyVisitor visitor, void *data) {
  if (rule == nullptr || visitor == nullptr) return 0;
  long result = 0;
  int stop = 0;
  for (Edr_StylePropertyNode *n = rule->first; n != nullptr && result == 0 && stop == 0; n = n->next)
    result = visitor(&n->property, n->next == nullptr, data, &stop);
  return result;
}

// An insertion sort into descending order that keeps one property per id, the one that came first
// in the list. Ids 5, 9, 5 become 9, 5, with the second 5 freed. The cost grows with the square of
// the count.
void Edr_StyleRule_sortProperties(Edr_StyleRule *rule) {
  if (rule == nullptr) return;
  Edr_StylePropertyNode *pending = rule->first, *sorted = nullptr;
  while (pending != nullptr) {
    Edr_StylePropertyNode *node = pending;
    pending = pending->next;
    // Find the first sorted node that orders below this one; an equal id anywhere on the way means a
    // duplicate, which goes.
    Edr_StylePropertyNode **slot = &sorted;
    bool duplicate = false;
    while (*slot != nullptr) {
      if ((*slot)->property.id == node->property.id) duplicate = true;
      // Stops at the first smaller node, and the new one goes in front of it; this is what makes
      // the order descending.
      if (Edr_Style_compareProperties(&(*slot)->property, &node->property) < 0) break;
      slot = &(*slot)->next;
    }
    // Ids order first, so a node of the same id further on would be the one just below.
    if (!duplicate && *slot != nullptr && (*slot)->property.id == node->property.id) duplicate = true;
    if (duplicate) {
      freeNode(rule, node);
      continue;
    }
    node->next = *slot;
    *slot = node;
  }
  rule->first = sorted;
  rule->last = nullptr;
  // The links were rebuilt from scratch, so the tail is found by walking the new list once.
  for (Edr_StylePropertyNode *n = sorted; n != nullptr; n = n->next) rule->last = n;
}

// Returns the node the rule already has or adds one with a new marquee. The node belongs to the
// rule, which must not be null. On failure *node is null and the rule is unchanged.
long Edr_StyleRule_ensureMarqueeProperty(Edr_StyleRule *rule, Edr_StylePropertyNode **node) {
  *node = findNode(rule, Edr_Style_PropertyType_WenaxMarquee);
  if (*node != nullptr) return 0;
  Edr_Style_Marquee *marquee;
  if (Edr_Style_Marquee_create(&marquee) != 0) return 1;
  // Takes a bare node instead of calling newNode, which would copy the property; here the new
  // marquee itself is handed over to the node.
  Edr_StylePropertyNode *n = takeNode(rule);
  if (n == nullptr) {
    Edr_Style_Marquee_destroy(marquee);
    return 1;
  }
  Edr_Style_setPropertyMarquee(&n->property, marquee);
  append(rule, n);
  *node = n;
  return 0;
}

// Compares property lists without regard to their order; selectors and specificity are not
// considered. A null rule equals nothing, not even another null.
int Edr_StyleRule_areRulesEqual(const Edr_StyleRule *a, const Edr_StyleRule *b) {
  if (a == nullptr || b == nullptr) return 0;
  size_t count = 0;
  for (const Edr_StylePropertyNode *n = a->first; n != nullptr; n = n->next) count++;
  for (const Edr_StylePropertyNode *n = b->first; n != nullptr; n = n->next) {
    // Stops as soon as b proves longer, before the unsigned count could wrap below zero.
    if (count == 0) return 0;
    count--;
  }
  if (count != 0) return 0;
  for (const Edr_StylePropertyNode *n = a->first; n != nullptr; n = n->next) {
    const Edr_StylePropertyNode *m = b->first;
    while (m != nullptr && !Edr_Style_arePropertiesEqual(&n->property, &m->property)) m = m->next;
    if (m == nullptr) return 0;
  }
  return 1;
}

uint64_t Edr_StyleRule_digest(const Edr_StyleRule *rule) {
  // Each property's digest mixes what the property comparison looks at (the payload only for the kinds held
  // inline or as text); the rule's is their sum, which does not depend on their order.
  auto mix = [](uint64_t h) {
    // Shifts with xor and multiplications by odd numbers can be undone, so different inputs always
    // give different outputs here.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  };
  uint64_t sum = 0, count = 0;
  for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr; n = n->next, count++) {
    const Edr_Style_Property &p = n->property;
    // The value fills the low 16 bits and the id the bits above: id 3 with value 5 gives 3 * 65536
    // + 5 = 196613. The cast to unsigned keeps a negative id from spreading into the upper bits.
    uint64_t h = uint64_t{static_cast<uint32_t>(p.id)} << 16 | p.value;
    switch (p.value) {
      case Edr_Style_PropertyValue_Kind_Number:
      case Edr_Style_PropertyValue_Kind_Length:
      case Edr_Style_PropertyValue_Kind_LengthRelEm:
      case Edr_Style_PropertyValue_Kind_LengthRelEx:
      case Edr_Style_PropertyValue_Kind_LengthRelLength:
      case Edr_Style_PropertyValue_Kind_Percent:
        h = mix(h) ^ static_cast<uint32_t>(p.data.number);
        break;
      case Edr_Style_PropertyValue_Kind_PositionedOrigins:
        // Mixing between the two numbers makes their order count, so (1, 2) and (2, 1) are not
        // treated alike.
        h = mix(mix(h) ^ static_cast<uint32_t>(p.data.position[0])) ^ static_cast<uint32_t>(p.data.position[1]);
        break;
      case Edr_Style_PropertyValue_Kind_Color:
        h = mix(h) ^ Edr_Style_Color_getRgba(&p.data.color);
        break;
      case Edr_Style_PropertyValue_Kind_String:
        // As the comparison reads it: up to the length, or to a NUL before it.
        for (int64_t k = 0; p.data.string.text != nullptr && k < p.data.string.length && p.data.string.text[k] != 0; k++)
          h = mix(h) ^ p.data.string.text[k];
        h = mix(h) ^ static_cast<uint64_t>(p.data.string.length);
        break;
      // Kinds held behind other pointers add only their id and value. Rules that differ just in
      // such a payload share a digest, so a match must be confirmed by a real comparison.
      default:
        break;
    }
    sum += mix(h);
  }
  // An empty rule and a null one both give 0, as mixing 0 yields 0.
  return mix(sum ^ count);
}

// Compares properties pairwise in list order, so the same properties in another order differ here
// although Edr_StyleRule_areRulesEqual accepts them. A rule that is the beginning of another comes
// first, and null comes before both.
int Edr_StyleRule_compare(const Edr_StyleRule *a, const Edr_StyleRule *b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  const Edr_StylePropertyNode *x = a->first, *y = b->first;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
    if (int c = Edr_Style_compareProperties(&x->property, &y->property)) return c;
  if (x == nullptr && y == nullptr) return 0;
  return x == nullptr ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------------------
// Selectors.

long Edr_StyleRule_addSelector(Edr_StyleRule *rule, uint32_t atom, uint32_t pseudo, int32_t weight) {
  if (rule == nullptr) return edr_style_err::kBadArgument;
  auto *node = static_cast<Edr_StyleSelector *>(Pal_Mem_malloc(sizeof(Edr_StyleSelector)));
  if (node == nullptr) return 1;
  *node = {atom, pseudo, nullptr};
  // Order matters: Edr_StyleRule_matchSelector looks at the last selector and
  // Edr_StyleRule_getSimpleSelector at the first.
  Edr_StyleSelector **tail = &rule->selectors;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  rule->specificity += weight;
  return 0;
}

// Despite the name it appends, leaving earlier selectors in place. Following it with a style name
// selector on a new rule gives a specificity of 1 + 10 = 11.
long Edr_StyleRule_setTypeSelector(Edr_StyleRule *rule, uint32_t atom) {
  return Edr_StyleRule_addSelector(rule, atom, 0, 1);
}

long Edr_StyleRule_setStyleNameSelector(Edr_StyleRule *rule, uint32_t atom) {
  return Edr_StyleRule_addSelector(rule, atom, 0, 10);
}

// Renames the first selector with the atom and returns it, or null if none has it. Its pseudo part
// stays, and no specificity is adjusted.
Edr_StyleSelector *Edr_StyleRule_replaceSelector(Edr_StyleSelector **selectors, uint32_t atom, uint32_t newAtom) {
  if (selectors == nullptr) return nullptr;
  for (Edr_StyleSelector *s = *selectors; s != nullptr; s = s->next) {
    if (s->atom == atom) {
      s->atom = newAtom;
      return s;
    }
  }
  return nullptr;
}

// Only the last selector of the chain is tested, and both parts must agree; the ones before it are
// not checked. A rule without selectors matches nothing.
int Edr_StyleRule_matchSelector(const Edr_StyleRule *rule, uint32_t atom, uint32_t pseudo) {
  if (rule == nullptr || rule->selectors == nullptr) return 0;
  const Edr_StyleSelector *s = rule->selectors;
  while (s->next != nullptr) s = s->next;
  return s->atom == atom && s->pseudo == pseudo;
}

// Gives 0 for a rule without selectors, which looks the same as a first selector whose atom is 0.
uint32_t Edr_StyleRule_getSimpleSelector(const Edr_StyleRule *rule) {
  return rule != nullptr && rule->selectors != nullptr ? rule->selectors->atom : 0;
}

// Overwrites the sum of weights gathered so far; selectors added later count on from the new
// number.
void Edr_StyleRule_setSpecificity(Edr_StyleRule *rule, int32_t specificity) {
  if (rule != nullptr) rule->specificity = specificity;
}

// ---------------------------------------------------------------------------------------------------------
// Rules from CSS declarations.

long Edr_StyleRule_createFromCss(WenaxContext *ctx, const char *css, Edr_StyleRule **rule) {
  *rule = nullptr;
  if (ctx == nullptr || css == nullptr) return edr_style_err::kBadArgument;
  const Dom_Style_CssParserFuncs *parser = ctx->cssParser;
  // The parser is supplied through the context, so a context without one reports kNotFound before
  // anything is allocated.
  if (parser == nullptr || parser->parseLine == nullptr) return edr_style_err::kNotFound;
  char16_t *text = nullptr;
  long err = Uconv_toUnicode(css, &text, Uconv_Utf8, ctx);
  if (err != 0) return err;
  if (text == nullptr) return 1;
  Edr_StyleRule *r;
  if (Edr_StyleRule_create(&r) != 0) {
    Pal_Mem_free(text);
    return 1;
  }
  CssParseOptions options{};
  options.strict = 1;
  options.valueHook = cssPropertyValueCheck;
  options.properties = kExtraProperties;
  // Both counts include the closing empty row: 7 for the six extra properties and 20 for the
  // nineteen extra values.
  options.propertyCount = static_cast<int32_t>(std::size(kExtraProperties));
  options.values = kExtraValues;
  options.valueCount = static_cast<int32_t>(std::size(kExtraValues));
  err = parser->parseLine(ctx, text, ustrlen(text), &options, r);
  // The text is released on success and failure alike. The options are local too, so the parser
  // must not hold on to either after it returns.
  Pal_Mem_free(text);
  if (err != 0) {
    // A failed parse may already have added properties; the partly filled rule is discarded and
    // *rule stays null.
    Edr_StyleRule_destroy(r);
    return err;
  }
  *rule = r;
  return 0;
}
