// VML shape formulas: the formula table of v:formulas, one v:f record, and the lazy evaluation of a
// formula with its arguments.
#pragma once

#include <cstdint>

#include "vml/vml_obj.h"

// Operations of a formula record, by code.
enum Vml_FormulaOp : int32_t {
  Vml_FormulaOp_None = 0,
  Vml_FormulaOp_Val = 1,
  Vml_FormulaOp_Sum = 2,
  Vml_FormulaOp_Prod = 3,
  Vml_FormulaOp_Mid = 4,
  Vml_FormulaOp_Abs = 5,
  Vml_FormulaOp_Min = 6,
  Vml_FormulaOp_Max = 7,
  Vml_FormulaOp_If = 8,
  Vml_FormulaOp_Mod = 9,
  Vml_FormulaOp_Atan2 = 10,
  Vml_FormulaOp_Sin = 11,
  Vml_FormulaOp_Cos = 12,
  Vml_FormulaOp_CosAtan2 = 13,
  Vml_FormulaOp_SinAtan2 = 14,
  Vml_FormulaOp_Sqrt = 15,
  Vml_FormulaOp_SumAngle = 16,
  Vml_FormulaOp_Ellipse = 17,
  Vml_FormulaOp_Tan = 18,
};

// Kinds of a formula argument.
enum Vml_FormulaArg : int32_t {
  Vml_FormulaArg_None = 0,
  Vml_FormulaArg_Literal = 1,
  Vml_FormulaArg_Formula = 2,
  Vml_FormulaArg_Adjust = 3,
  Vml_FormulaArg_Width = 4,
  Vml_FormulaArg_Height = 5,
  Vml_FormulaArg_XCenter = 6,
  Vml_FormulaArg_YCenter = 7,
  Vml_FormulaArg_LineDrawn = 8,
  Vml_FormulaArg_PixelLineWidth = 9,
  Vml_FormulaArg_PixelWidth = 10,
  Vml_FormulaArg_PixelHeight = 11,
};

// Gives the object a new, empty table of 128 records, freeing any it had; 1 when out of memory (the old
// table stays).
long Vml_createFormulas(Vml_Obj *object);
// Appends one record from a v:f element's "eqn"; nothing without a table or when it is full. NULL
// arguments are ignored.
void Vml_parseSingleFormula(Vml_Obj *object, const char **attributes);
// The result of formula index of the object, evaluated on first use; 0 for an index outside its table and
// for a formula met again while it is being worked out.
int32_t Vml_getFormulaResult(Vml_Obj *object, int32_t index);
