// The counting and descriptive statistics functions and their numeric kernels.
//
// The descriptive functions collect, in argument order, every integer and double, every string that reads
// as a number and 0 for a missing argument; blank cells, booleans and other texts are skipped.
#pragma once

#include <cstddef>

#include "ssheet/functions.h"

// Kernels over n doubles: 0 with the result, or ssheet_kernel::kUndefined where the count leaves it
// undefined (no value for mean, median and mode, one value for the sample variance). Median and mode may
// reorder the values.
long Math_Stats_findAverage(double *values, size_t n, double *result);
long Math_Stats_findMedian(double *values, size_t n, double *result);
// The first of the most frequent values (within 2^-52); with no value repeated ssheet_err::kNotAvailable.
long Math_Stats_findMode(double *values, size_t n, double *result);
// 0 for no value.
long Math_Stats_findMin(double *values, size_t n, double *result);
long Math_Stats_findMax(double *values, size_t n, double *result);
long Math_Stats_findStdev(double *values, size_t n, double *result);
long Math_Stats_findStdevp(double *values, size_t n, double *result);
long Math_Stats_findVar(double *values, size_t n, double *result);
long Math_Stats_findVarp(double *values, size_t n, double *result);

long SSheet_Stats_findAverage(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findMedian(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findMode(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findMin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findMax(const SSheet_FunctionCall *call, SSheet_Value *result);
// Fewer than two arguments fail with #DIV/0!.
long SSheet_Stats_findStdev(const SSheet_FunctionCall *call, SSheet_Value *result);
// Fails with #DIV/0! when no argument is an integer or double (numeric texts alone do not pass).
long SSheet_Stats_findStdevp(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findVar(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Stats_findVarp(const SSheet_FunctionCall *call, SSheet_Value *result);
// Numbers, numeric texts not from text-formatted cells and missing arguments.
long SSheet_Stats_count(const SSheet_FunctionCall *call, SSheet_Value *result);
// Every argument but blank cells.
long SSheet_Stats_counta(const SSheet_FunctionCall *call, SSheet_Value *result);
// Empty texts and the cells an empty value stands for; a #REF! first argument fails with #REF!.
long SSheet_Stats_countblank(const SSheet_FunctionCall *call, SSheet_Value *result);
