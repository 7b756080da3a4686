// The inline-group deque: the groups an inline walk is inside, each with its model iterator and style.
#pragma once

struct Edr_Iterator;
struct Edr_Style_Context;

struct Layout_InlineGroup {
  Edr_Iterator *iterator;    // owned
  Edr_Style_Context *style;  // a reference, owned
  Layout_InlineGroup *next;
  Layout_InlineGroup *previous;
};

struct Layout_InlineGroupList {
  Layout_InlineGroup *first;
  Layout_InlineGroup *last;
};

void Layout_InlineGroup_addEnd(Layout_InlineGroupList *deque, Layout_InlineGroup *entry);
// Peeks; NULL for an empty or a NULL deque.
Layout_InlineGroup *Layout_InlineGroup_findFirst(const Layout_InlineGroupList *deque);
Layout_InlineGroup *Layout_InlineGroup_findLast(const Layout_InlineGroupList *deque);
// Unlinks and returns an end entry; NULL when empty.
Layout_InlineGroup *Layout_InlineGroup_getFirst(Layout_InlineGroupList *deque);
Layout_InlineGroup *Layout_InlineGroup_getLast(Layout_InlineGroupList *deque);
// Destroys the iterator, releases the style and frees the entry; NULL is ignored.
void Layout_InlineGroup_destroy(Layout_InlineGroup *entry);
// Destroys entries from the back until the entry is last; NULL, or an entry not in the deque, empties it.
void Layout_InlineGroup_rewindList(Layout_InlineGroupList *deque, Layout_InlineGroup *entry);
