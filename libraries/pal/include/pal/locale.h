// The process's current locale from a fixed table of 74 locales: names, Windows locale ids, 8-bit
// encodings, number conventions, date patterns and the engine's own strftime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Number conventions of a locale.
struct Pal_LocaleConventions {
  uint32_t decimalPoint;
  uint32_t thousandsSeparator;  // 0 for none
  uint8_t grouping[8];          // group sizes from the right; 0 ends (the last repeats), 0x7F stops grouping
};

constexpr int kPalLocaleCount = 74;

// Makes the named locale current and returns its index; an unknown name keeps the current one and gives -1.
int Pal_setLocale(const char *name);
const char *Pal_getLocale(void);
const char *Pal_getLanguage(void);
const char *Pal_getDeviceLocale(void);
const char *Pal_getDeviceLanguage(void);
uint32_t Pal_getLocaleEncoding(void);
const Pal_LocaleConventions *Pal_getLocaleConventions(void);

// Patterns for Pal_strftime: 0 date and time, 1 long date, 2 short date, 3 time; names: 4 and 5 the
// abbreviated and full weekday (index 0 Sunday), 6 and 7 the month, 8 AM (index 0) or PM (1).
// Anything else gives an empty text.
const char *Pal_getLocaleString(int kind, int index);

// Table lookups; names are "ll-CC" or "ll-scri-CC", compared without regard to case.
int Pal_Locale_getIndexFromName(const char *name);
uint32_t Pal_Locale_getIdFromName(const char *name);
int Pal_Locale_getBaseIndexFromName(const char *name);
uint32_t Pal_Locale_getBaseIdFromName(const char *name);
int Pal_Locale_getIndexFromLocaleId(uint32_t id);
const char *Pal_Locale_getNameFromIndex(int index);
uint32_t Pal_Locale_getIdFromIndex(int index);
uint32_t Pal_Locale_getEncodingFromIndex(int index);
int Pal_Locale_getIndexFromEncoding(uint32_t encoding);
const Pal_LocaleConventions *Pal_Locale_getConventionsFromIndex(int index);
int Pal_Locale_isRtl(uint32_t id);

// Formats a broken-down time; returns the bytes written including the terminator, or 0 with an empty
// text when the buffer is too small (size 2 or less always fails).
int Pal_strftime(char *buffer, size_t size, const char *format, const struct tm *tm);
