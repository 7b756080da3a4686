// The financial functions and their kernels: the time value of money, net present value, internal rates of
// return and depreciation. Money paid out is negative; the payment type t is 1 for payments at the start
// of each period, else 0. The kernels return ssheet_kernel codes and write their result only on success.
#pragma once

#include <cstddef>

#include "ssheet/functions.h"

// The rate iterations: their steps and the change of the rate that ends them.
constexpr int SSheet_Finance_MaxSteps = 25;
constexpr double SSheet_Finance_Tolerance = 1e-7;

long Math_Finance_findPV(int t, double *result, double rate, double nper, double pmt, double fv);
double Math_Finance_findFV(int t, double rate, double nper, double pmt, double pv);
long Math_Finance_findPmt(int t, double *result, double rate, double nper, double pv, double fv);
long Math_Finance_findNper(int t, double *result, double rate, double pmt, double pv, double fv);
// The rate holds the guess on entry (0 for none) and the rate found on success.
long Math_Finance_findRate(int t, double *rate, double nper, double pmt, double pv, double fv);
// Adds the values discounted from one period on to the result.
long Math_Finance_findNpv(const double *values, size_t count, double *result, double rate);
// The rate holds the guess on entry (0.1 for one of no magnitude) and the rate found on success.
long Math_Finance_findIrr(const double *values, size_t count, double *rate);
long Math_Finance_findSln(double *result, double cost, double salvage, double life);
long Math_Finance_findSyd(double *result, double cost, double salvage, double life, double period);
long Math_Finance_findDDB(double *result, double cost, double salvage, double life, double period, double factor);

long SSheet_Finance_findPV(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findFV(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findNper(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findPmt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findRate(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findNpv(const SSheet_FunctionCall *call, SSheet_Value *result);
// A plain number given last is the guess when the values before it are enough for a rate.
long SSheet_Finance_findIrr(const SSheet_FunctionCall *call, SSheet_Value *result);
// Negative values are discounted at the finance rate, the others carried to the last period at the
// reinvestment rate, each by its period in the whole list; #DIV/0! without a negative value.
long SSheet_Finance_findMirr(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findSln(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findSyd(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Finance_findDdb(const SSheet_FunctionCall *call, SSheet_Value *result);
