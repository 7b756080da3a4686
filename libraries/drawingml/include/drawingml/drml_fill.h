// DrawingML fills and lines: the callbacks of the ln node (line colour, the first stop of a line gradient,
// joins, arrowheads, dashes, no line), of the theme's style lists (lnStyleLst, fillStyleLst, each style one
// rule of the theme parse state), of the gradient node (stops, linear angle, path kind, rectangles) and the
// font reference of a shape's style element (pStyle node). Like every table callback they never return
// errors: the first failure goes to the parse's sticky error slot.
#pragma once

#include "ooxml/drml_parser.h"

// The ln node. The frame above (the a:ln or cell border element) carries the line's rule target.
void Drml_lnSolidFillStart(Drml_Parser *frame, const char **attributes);
void Drml_lnSolidFillEnd(Drml_Parser *frame);
// A stop of a line's gradient: only the first stop in document order becomes the line colour.
void Drml_lnGsEnd(Drml_Parser *frame);
void Drml_lnRoundStart(Drml_Parser *frame, const char **attributes);
void Drml_lnBevelStart(Drml_Parser *frame, const char **attributes);
void Drml_lnMiterStart(Drml_Parser *frame, const char **attributes);
void Drml_lnNoFillEnd(Drml_Parser *frame);
void Drml_lnHeadEndStart(Drml_Parser *frame, const char **attributes);
void Drml_lnTailEndStart(Drml_Parser *frame, const char **attributes);
void Drml_lnPrstDashStart(Drml_Parser *frame, const char **attributes);

// The lnStyleLst node: each a:ln is a new rule of the theme parse state's line styles.
void Drml_lnStyleLstLnStart(Drml_Parser *frame, const char **attributes);

// The theme node's a:fillStyleLst and a:bgFillStyleLst: the list frame's target, and what is left in it.
void Drml_themeStyleListStart(Drml_Parser *frame, const char **attributes);
void Drml_themeStyleListEnd(Drml_Parser *frame);
// The fillStyleLst node: each fill element is one rule, handed to the fill or background fill list at its end.
void Drml_fillStyleLstBlipFillStart(Drml_Parser *frame, const char **attributes);
void Drml_fillStyleLstSolidFillStart(Drml_Parser *frame, const char **attributes);
void Drml_fillStyleLstSolidFillEnd(Drml_Parser *frame);
void Drml_fillStyleLstNoFillStart(Drml_Parser *frame, const char **attributes);
void Drml_fillStyleLstGradFillStart(Drml_Parser *frame, const char **attributes);
void Drml_fillStyleLstGradFillEnd(Drml_Parser *frame);
// The end of a picture or no fill: the rule goes to its list.
void Drml_fillStyleLstTransferEnd(Drml_Parser *frame);

// The gradient node, filling the gradient collector of the a:gradFill above.
void Drml_gradientGsStart(Drml_Parser *frame, const char **attributes);
void Drml_gradientGsEnd(Drml_Parser *frame);
void Drml_gradientLinStart(Drml_Parser *frame, const char **attributes);
void Drml_gradientPathStart(Drml_Parser *frame, const char **attributes);
void Drml_gradientRectStart(Drml_Parser *frame, const char **attributes);

// The pStyle node's a:fontRef: the major or minor theme font and the text colour of the shape.
void Drml_pStyleFontRefStart(Drml_Parser *frame, const char **attributes);
void Drml_pStyleFontRefEnd(Drml_Parser *frame);
