// The open-table stack: one node of the container tree per TABLE start tag not yet closed, the innermost
// first, each holding the enclosing table's node as its only child.
#pragma once

#include "html/container.h"

typedef Container_Node *Html_TableStack;

long Html_Tables_construct(Html_TableStack *stack);
// 1 when out of memory.
long Html_Tables_pushTable(Html_TableStack *stack);
long Html_Tables_popTable(Html_TableStack *stack);
bool Html_Tables_inTable(const Html_TableStack *stack);
long Html_Tables_destruct(Html_TableStack *stack);
// Frees one node's record.
long Html_Table_Visitor_destruct(Container_Node **node, void *user);
