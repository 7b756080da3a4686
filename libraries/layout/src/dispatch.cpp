// Predicates of the block dispatch.
#include "layout/dispatch.h"

#include "edr/style.h"
#include "edr/stylecontext.h"

// Tells whether a style's display value is laid out as a block, by matching it against a fixed
// list. Table rows and cells, list items, drawings and marquees count as blocks; a value outside
// the list gives 0, so a new block kind must be added here.
int Layout_isDisplayBlock(const Edr_Style_Context *style) {
  switch (Edr_Style_getProperty(style, Edr_Style_PropertyType_Display, nullptr, nullptr)) {
    case Edr_Style_PropertyValue_RunIn:
    case Edr_Style_PropertyValue_Table:
    case Edr_Style_PropertyValue_TableCell:
    case Edr_Style_PropertyValue_TableRow:
    case Edr_Style_PropertyValue_WenaxMultiColumn:
    case Edr_Style_PropertyValue_WenaxFramesVertical:
    case Edr_Style_PropertyValue_WenaxFramesHorizontal:
    case Edr_Style_PropertyValue_WenaxNewContextBlock:
    case Edr_Style_PropertyValue_Block:
    case Edr_Style_PropertyValue_Compact:
    case Edr_Style_PropertyValue_Drawing:
    case Edr_Style_PropertyValue_ListItem:
    case Edr_Style_PropertyValue_Kind_Wap_Marquee:
      return 1;
    default:
      return 0;
  }
}
