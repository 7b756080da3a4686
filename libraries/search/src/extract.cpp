// Text of laid-out runs as a reader sees it, and the model text behind a run.
#include "search/extract.h"

#include "compactlayout/compactlayout.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layout/textattrs.h"
#include "pal/mem.h"

namespace {

// Builds the reader's text of one laid-out run in a state the caller holds, and finds the model
// string the run was cut from. A caller starts a state, extracts, restarts it for a further run
// and finishes it. The string from the full-text lookup goes into the extraction, which uses it to
// see the white space that follows the run. The state owns its buffer but merely points at the
// run, so the run has to outlive its use.
bool isTextRun(const Edr_Layout_StaticObject *object) {
  return object != nullptr && object->kind == LayoutObject_Text;
}

bool collapses(const Edr_Layout_StaticObject *object) {
  return isTextRun(object) && object->u.text.attrs != nullptr &&
         (object->u.text.attrs->textFlags & layout_text::kCollapseSpace) != 0;
}

}  // namespace

long Layout_extractStart(Layout_ExtractState **state, Edr_Layout_StaticObject *object) {
  if (state == nullptr) return search_err::kNoMemory;
  // The zeroed block starts the trailing count at 0. *state is set before the check, so a failed
  // allocation leaves a null state, which the finish call accepts.
  auto *s = static_cast<Layout_ExtractState *>(Pal_Mem_calloc(1, sizeof(Layout_ExtractState)));
  *state = s;
  if (s == nullptr) return search_err::kNoMemory;
  Ustrbuffer_initialise(&s->buffer);
  s->object = object;
  return 0;
}

long Layout_extractRestart(Layout_ExtractState *state, Edr_Layout_StaticObject *object) {
  if (state == nullptr) return 0;
  // The trailing count keeps its old value here; the next extraction resets it.
  Ustrbuffer_finalise(&state->buffer);
  Ustrbuffer_initialise(&state->buffer);
  state->object = object;
  return 0;
}

void Layout_extractFinish(Layout_ExtractState *state) {
  if (state == nullptr) return;
  Ustrbuffer_finalise(&state->buffer);
  Pal_Mem_free(state);
}

int32_t Layout_extractCountSubstrings(const Edr_Layout_StaticObject *) { return 1; }

long Layout_extractText(Layout_ExtractState *state, const char16_t *fullText, int64_t fullLength) {
  if (state == nullptr) return 0;
  state->trailing = 0;
  Ustrbuffer_finalise(&state->buffer);
  Ustrbuffer_initialise(&state->buffer);
  const Edr_Layout_StaticObject *run = state->object;
  // A run of another kind gives an empty buffer and success.
  if (!isTextRun(run)) return 0;
  const char16_t *own = run->u.text.characters;
  const auto count = static_cast<int32_t>(run->u.text.count);
  if (own != nullptr && count > 0 && Ustrbuffer_append(&state->buffer, own, count) != 0) return search_err::kNoMemory;
  // The white space after the run that layout did not draw, one space for each unit of it.
  if (fullText != nullptr && own != nullptr && own >= fullText && own - fullText <= fullLength) {
    // With a full text of "ab  cd" and a run "ab" at its start, next begins at 2, two spaces are
    // added, and the loop stops at the c with a trailing count of 2.
    int64_t next = (own - fullText) + count;
    while (next < fullLength && Layout_extractIsWhite(fullText[next])) {
      if (Ustrbuffer_append(&state->buffer, u" ", 1) != 0) return search_err::kNoMemory;
      state->trailing++;
      next++;
    }
  }
  if (collapses(run) && state->buffer.text != nullptr) {
    char16_t *text = state->buffer.text;
    const size_t length = Ustrbuffer_length(&state->buffer);
    size_t kept = 0;
    bool dropped = false;
    for (size_t i = 0; i < length; i++) {
      if (!Layout_extractIsWhite(text[i])) {
        text[kept++] = text[i];
      } else if (kept == 0 || !Layout_extractIsWhite(text[kept - 1])) {
        // The first white unit of a row becomes a plain space and the rest are dropped. kept never
        // passes i, so writing in place overwrites no unit still to be read.
        text[kept++] = u' ';
      } else {
        dropped = true;
      }
    }
    text[kept] = 0;
    // "ab" with two trailing spaces shrinks from 4 units to 3, so the count has to follow from 2
    // to 1.
    if (dropped && state->trailing >= 2) state->trailing = 1;
  }
  return 0;
}

long Layout_extractTextBox(const Layout_ExtractState *state, BoundingBox *box) {
  if (state == nullptr || state->object == nullptr || box == nullptr) return 0;
  const Edr_Layout_StaticObject *o = state->object;
  *box = {o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX, o->box.y1 + o->offsetY};
  return 0;
}

int Layout_extractObjectFullText(const Edr_Layout_StaticObject *object, const char16_t **text, int64_t *length,
                                 Layout_CellState *cells) {
  if (object == nullptr || text == nullptr || length == nullptr) return 1;
  if (isTextRun(object) && object->object != nullptr && Edr_getObjectType(object->object) == Edr_ObjectType_Text) {
    const Edr_TextData *data = Edr_getTextData(object->object);
    *text = data != nullptr ? data->characters : nullptr;
    *length = data != nullptr ? data->count : 0;
    return 1;
  }
  // *text and *length are input here too: they must hold null or the string last read with this
  // cursor. If that string has 10 units, a run at unit 4 reuses it and one at unit 10 reads on.
  if (isTextRun(object) && object->object == nullptr && cells != nullptr && cells->cursor != nullptr) {
    const char16_t *own = object->u.text.characters;
    // The cell's string read for an earlier run of the same cell still holds this one.
    if (*text != nullptr && *text != own && own != nullptr && own >= *text && own < *text + *length) return 1;
    const char16_t *piece = nullptr;
    int32_t pieceLength = 0;
    long err = Layout_CompactTable_extractText(cells->cursor, &piece, &pieceLength, &cells->cell, &cells->piece, own);
    if (err == 0) {
      *text = piece;
      *length = pieceLength;
      return 1;
    }
    // Code 2 returns 0 and leaves *text and *length as they were. Other errors end the cursor and
    // clear it, so later runs of this kind get a null text and 1.
    if (err == 2) return 0;
    Layout_CompactTable_finishExtract(cells->cursor);
    cells->cursor = nullptr;
  }
  *text = nullptr;
  *length = 0;
  return 1;
}
