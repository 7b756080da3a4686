// Resource limits: a named default with the property that changes it and the range a configured value must
// lie in. Each library keeps its limits in one header of such records.
#pragma once

#include <cstdint>

struct WenaxContext;

struct Pal_Limit {
  const char *key;  // the property that changes the limit
  uint64_t defaultValue;
  uint64_t minimum;
  uint64_t maximum;
};

// The value in force for a context: its property when set to a decimal number within the range, else the
// default (also for a context without properties, and for text such as "-1").
uint64_t Pal_Limit_value(WenaxContext *ctx, const Pal_Limit &limit);
