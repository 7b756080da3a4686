// Seams between the conversion module and its code tables.
#pragma once

#include "text/uconv.h"

#include <cstdint>

// The single-byte table of an 8-bit id: the Unicode value of each byte from 0x80 (from 0x00 for
// PDFDocEncoding, whose table has 256 entries); undefined bytes hold U+FFFD. NULL for other ids.
const uint16_t *Uconv_get8BitTable(Uconv_Encoding id, int *entries);

// The byte that encodes u in an 8-bit id, the first matching byte when several do; -1 when
// none does. U+FFFD never matches the undefined bytes.
int Uconv_find8BitByte(Uconv_Encoding id, uint32_t u);
