// Numbers written as the text of a list-style value (decimal, circled, CJK ideographic, Korean, alphabetic,
// Roman, Chicago symbols) and read back: list labels, note reference marks and page numbers.
#pragma once

#include <cstdint>

// A label longer than this many code units is written in decimal instead (alphabetic, Roman and Chicago
// forms grow without bound with the number).
constexpr int32_t kNumber_MaxTextLength = 255;

// The text of number in the format (a list-style value), written to buffer without a terminator; returns its
// length in code units. A null buffer only counts: size a buffer with a first call, fill it with a second.
int32_t Number_num2string(int32_t number, uint16_t format, char16_t *buffer);
// The number that the terminated text stands for in the format; 0 for a null text.
int32_t Number_string2num(uint16_t format, const char16_t *text);
