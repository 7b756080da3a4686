// The shared block of DrawingML parser tables: one node per DrawingML context (shapes, text, colours,
// fills, lines, geometry, tables, table styles, themes, SmartArt, ink and a catch-all that keeps unknown
// elements). An importer creates one block per document import, hands it to every parse and points rows of
// its own tables at the block's nodes; nested parses take a node of the same block as their root.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

// The rows of every node together.
constexpr int64_t Drml_Parser_Tables_RowCount = 350;
constexpr int Drml_Parser_Tables_NodeCount = 38;

// The nodes in the order their fillers run, which is where their rows lie, then room for all the rows.
struct Drml_Parser_Tables {
  Drml_Parser_TableNode pPr;
  Drml_Parser_TableNode rPr;
  Drml_Parser_TableNode lvl;
  Drml_Parser_TableNode clr;
  Drml_Parser_TableNode gSp;  // groups, shapes and graphic frames
  Drml_Parser_TableNode spc;
  Drml_Parser_TableNode clrTrans;
  Drml_Parser_TableNode sp;  // inside one shape
  Drml_Parser_TableNode av;
  Drml_Parser_TableNode ln;
  Drml_Parser_TableNode spPr;
  Drml_Parser_TableNode tc;
  Drml_Parser_TableNode tcPr;
  Drml_Parser_TableNode pStyle;
  Drml_Parser_TableNode custGeom;
  Drml_Parser_TableNode pathLst;
  Drml_Parser_TableNode path;
  Drml_Parser_TableNode txBody;
  Drml_Parser_TableNode p;
  Drml_Parser_TableNode r;
  Drml_Parser_TableNode t;
  Drml_Parser_TableNode nvSpPr;
  Drml_Parser_TableNode nvGrpSpPr;
  Drml_Parser_TableNode theme;
  Drml_Parser_TableNode tableStyles;
  Drml_Parser_TableNode clrScheme;
  Drml_Parser_TableNode fontScheme;
  Drml_Parser_TableNode extraClrScheme;
  Drml_Parser_TableNode fillStyleLst;
  Drml_Parser_TableNode lnStyleLst;
  Drml_Parser_TableNode gradient;
  Drml_Parser_TableNode blipFill;
  Drml_Parser_TableNode pattFill;
  Drml_Parser_TableNode tabLst;
  Drml_Parser_TableNode unprocessed;  // keeps every element below it as a hidden group
  Drml_Parser_TableNode dataModel;
  Drml_Parser_TableNode drawing;  // the root of SmartArt drawing parts
  Drml_Parser_TableNode inkMl;
  Drml_Parser_TableRow rows[Drml_Parser_Tables_RowCount];
};

// A new block with every node filled, NULL when it cannot be allocated.
Drml_Parser_Tables *Drml_Parser_Tables_create(void);
// NULL is ignored.
void Drml_Parser_Tables_destroy(Drml_Parser_Tables *tables);
// The node at a position of the block's order (0 to 37), NULL outside it.
Drml_Parser_TableNode *Drml_Parser_Tables_node(Drml_Parser_Tables *tables, int index);

// The fillers, one per node, in the order create runs them: each writes its node and its rows from the
// cursor on and returns the cursor behind its last row.
typedef Drml_Parser_TableRow *(*Drml_Parser_Tables_FillFn)(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_pPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_rPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_lvl_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_clr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_gSp_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_spc_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_clrTrans_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_sp_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_av_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_ln_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_spPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_tc_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_tcPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_pStyle_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_custGeom_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_pathLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_path_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_txBody_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_p_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_r_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_t_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_nvSpPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_nvGrpSpPr_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_theme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_tableStyles_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_clrScheme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_fontScheme_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_extraClrScheme_create(Drml_Parser_Tables *tables,
                                                               Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_fillStyleLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_lnStyleLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_gradient_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_blipFill_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_pattFill_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_tabLst_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_unprocessed_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_dataModel_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_drawing_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);
Drml_Parser_TableRow *Drml_Parser_Tables_inkMl_create(Drml_Parser_Tables *tables, Drml_Parser_TableRow *cursor);

// The callbacks of the unprocessed node's catch-all row: each element becomes a hidden group typed by its
// qualified name and carrying its attributes, as the last child of the group of the frame above.
void Drml_unprocessedStart(Drml_Parser *frame, const char **attributes);
void Drml_unprocessedEnd(Drml_Parser *frame);
// The start of dsp:drawing: the drawing's shapes become children of the SmartArt graphic frame of the
// enclosing parse, whose shape context the drawing takes over (the caller parser's frame keeps owning it).
void Drml_drawingStart(Drml_Parser *frame, const char **attributes);
