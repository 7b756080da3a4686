// The resource limits of the package library that a property can change, in one place.
#pragma once

#include <cstdint>

struct WenaxContext;

// The most hash iterations a password key of an encrypted package may ask for. Each iteration is one hash
// of the password's key, and every password tried pays all of them, so a file asking for the format's
// ceiling keeps a reader hashing for more than a second per try. A key asking for more is refused as
// corrupt before any hashing. The default is the format's own ceiling; the property lowers it (0 takes
// the default).
inline constexpr const char *OoxmlCrypt_MaxSpinCountKey = "OoxmlCryptMaxSpinCount";
constexpr uint32_t OoxmlCrypt_DefaultMaxSpinCount = 10000000;

// The limit in force: the property when the context has a properties store, else the default.
uint32_t OoxmlCrypt_getMaxSpinCount(WenaxContext *ctx);
