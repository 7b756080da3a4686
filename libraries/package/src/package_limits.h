// The resource limits of the package library, in one place: each a named default with the property that
// changes it and the range a configured value must lie in. Format facts (record sizes, signatures, the widths
// of fields) live beside the code of their format.
#pragma once

#include <cstdint>

#include "package/limits.h"
#include "package/zip.h"
#include "properties/limits.h"

namespace package_limits {

using Limit = Pal_Limit;

// The most bytes one deflated ZIP member may inflate to; a member that declares more is refused, one that
// inflates past what it declares fails, so a small archive cannot make its reader produce unbounded output.
inline constexpr Limit kZipMaxInflatedBytes = {Zip_MaxInflatedBytesKey, Zip_DefaultMaxInflatedBytes, 1, 0xFFFFFFFFu};

// The sectors a compound file is taken to hold when its file system cannot tell its size: no table, chain or
// count read from the file goes beyond it (the default is 4 GiB of 512-byte sectors).
inline constexpr Limit kOleSectorsOfUnsizedFile = {"OleMaxSectorsOfUnsizedFile", uint64_t{1} << 23, 1, 0xFFFFFFFBu};

// The longest EncryptionInfo stream read; the description of real containers takes a few kilobytes.
inline constexpr Limit kCryptMaxInfoBytes = {"OoxmlCryptMaxInfoBytes", 16384, 4, uint64_t{1} << 20};
// The largest package decrypted into memory.
inline constexpr Limit kCryptMaxPackageBytes = {"OoxmlCryptMaxPackageBytes", 0x7FFFFFFF, 1, 0x7FFFFFFF};
// Spin counts above this would let a file keep a thread hashing for minutes.
inline constexpr Limit kCryptMaxSpinCount = {OoxmlCrypt_MaxSpinCountKey, OoxmlCrypt_DefaultMaxSpinCount, 1, 0x7FFFFFFF};
// The longest Base64 value (salt, key, hash) taken from an Agile description.
inline constexpr Limit kCryptMaxBlobBytes = {"OoxmlCryptMaxBlobBytes", 1024, 64, uint64_t{1} << 20};
// The deepest storage nesting of a template container copied when writing.
inline constexpr Limit kCryptMaxStorageDepth = {"OoxmlCryptMaxStorageDepth", 32, 1, 256};

inline uint64_t value(WenaxContext *ctx, const Limit &limit) { return Pal_Limit_value(ctx, limit); }

}  // namespace package_limits
