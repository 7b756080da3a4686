// Predicates of the block dispatch.
#pragma once

struct Edr_Style_Context;

// Display is RunIn, Table, TableCell, TableRow, WenaxMultiColumn, WenaxFramesVertical,
// WenaxFramesHorizontal, WenaxNewContextBlock, Block, Compact, Drawing, ListItem or _Wap_Marquee.
int Layout_isDisplayBlock(const Edr_Style_Context *style);
