// The visual services table the document model calls.
#include "layoutstore/modelservices.h"

#include "layoutstore/displaycallbacks.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/search.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"

namespace {

long pageBox(Edr *doc, int32_t section, int32_t page, int32_t box[4]) {
  BoundingBox b;
  long err = Edr_Layout_getPageBox(doc, section, page, &b);
  if (err != 0) return err;
  box[0] = b.x0;
  box[1] = b.y0;
  box[2] = b.x1;
  box[3] = b.y1;
  return 0;
}

// A new frame of a picture: every display-update listener of the document hears of its box.
void movieFrame(Edr *doc, const int32_t box[4]) {
  Edr_Display_Update update = {doc, 0, 0, {box[0], box[1], box[2], box[3]}};
  Edr_Display_movieFrameUpdate(&update, 0, 0);
}

// The model's forward of a movie frame offered to the listeners of an update record.
long offerMovieFrame(const void *listenerData, int32_t update, int32_t frame) {
  return Edr_Display_movieFrameUpdate(static_cast<const Edr_Display_Update *>(listenerData), update, frame);
}

Edr_VisualServices makeTable() {
  Edr_VisualServices t = {};
  t.createVisualData = Edr_createVisualData;
  t.destroyVisualData = Edr_destroyVisualData;
  t.displayInitDocument = Edr_Display_initDocument;
  t.displayFinDocument = Edr_Display_finDocument;
  t.incrementUpdateId = Edr_Visual_incrementUpdateId;
  t.clearFocus = Edr_Visual_internal_clearFocus;
  t.isLaidOut = Edr_Layout_isLaidOut;
  t.getPageBox = pageBox;
  t.getSectionAndPage = Edr_Layout_getSectionAndPage;
  t.pageOfObject = Edr_Visual_pageOfObject;
  t.pruneSections = Edr_Layout_pruneSections;
  t.movieFrameUpdate = movieFrame;
  t.displayMovieFrameUpdate = offerMovieFrame;
  t.searchInProgress = Edr_Layout_searchInProgress;
  t.searchRestoreHighlight = Edr_Layout_searchRestoreHighlight;
  return t;
}

const Edr_VisualServices kTable = makeTable();

}  // namespace

const Edr_VisualServices *Edr_Layout_visualServices(void) { return &kTable; }
