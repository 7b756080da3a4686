// Encrypted OOXML packages: the compound file that holds "EncryptionInfo" and "EncryptedPackage", opened
// with a password (Standard and Agile encryption) and read through the encrypted-package file system, and
// written again from a plain package with a new password.
//
// A container is reference-counted: its opener holds one reference and every file handle open on a URL
// that carries it holds another. Only the count is locked; a container is filled or unlocked by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct File;
struct WenaxContext;
struct OoxmlCrypt;

// Error codes of the encryption module; 1 is out of memory, 8 a Standard key length out of range and 16 a
// null argument, as elsewhere. Compound-file and File API errors pass through.
constexpr long OoxmlCrypt_Err_NoMemory = 1;
constexpr long OoxmlCrypt_Err_BadPassword = 0x9B01;  // 39681: wrong password
constexpr long OoxmlCrypt_Err_BadXml = 0x9B02;       // 39682: the Agile description is not well-formed
constexpr long OoxmlCrypt_Err_Unsupported = 0x9B03;  // 39683: cipher, key size, hash or misuse
constexpr long OoxmlCrypt_Err_BadVersion = 0x9B04;   // 39684: unknown EncryptionInfo version
constexpr long OoxmlCrypt_Err_Corrupt = 0x9B05;      // 39685: sizes, Base64, integrity check
constexpr long OoxmlCrypt_Err_KeyLength = 8;         // Standard key length outside 1 to 40 bytes
constexpr long OoxmlCrypt_Err_BadArgument = 16;

// Properties that hold the two passwords the package layer knows of, with the values they default to.
// The template's password opens the built-in template and must be changed only together with it.
constexpr const char *OoxmlCrypt_Property_TemplatePassword = "OoxmlCrypt_templatePassword";
constexpr const char *OoxmlCrypt_DefaultTemplatePassword = "Qelvar";
// The password a package encrypted without a user password opens with.
constexpr const char *OoxmlCrypt_Property_DefaultOpenPassword = "OoxmlCrypt_defaultOpenPassword";
constexpr const char *OoxmlCrypt_DefaultOpenPassword = "CobaltWindmills";

// Registers (and deregisters) the encrypted-package file system in switch slot 19.
long OoxmlCrypt_initialise(WenaxContext *ctx);
void OoxmlCrypt_finalise(WenaxContext *ctx);
long OoxmlCryptFss_register(WenaxContext *ctx, int on);

// Whether file is a compound file with "EncryptionInfo" under its root; the file is sought to 0 first and
// everything opened is closed again. A file that is no compound file gives the compound-file error.
long OoxmlCrypt_isEncrypted(WenaxContext *ctx, File *file, int *encrypted);

// A container on file, which belongs to the container from then on, also when the open fails. A file opened
// for writing makes a writing container with an empty package; otherwise EncryptionInfo is read.
long OoxmlCrypt_openFile(WenaxContext *ctx, File *file, OoxmlCrypt **crypt);
// Checks a UTF-8 password and decrypts the package (a template derives its key only); 39681 when wrong,
// leaving the container open for another try. A key asking for more hash iterations than the limit in
// force (package/limits.h) is refused with 39685 before any hashing.
long OoxmlCrypt_tryPassword(OoxmlCrypt *crypt, const char *password);
// A check that every password try asks every few thousand hash iterations: a non-zero result ends the
// try with that result (a loader passes its abort). NULL removes it.
typedef long (*OoxmlCrypt_AbortFn)(void *data);
void OoxmlCrypt_setAbortCheck(OoxmlCrypt *crypt, OoxmlCrypt_AbortFn check, void *data);
// Drops one reference; the last one destroys the container with its file. NULL is accepted.
long OoxmlCrypt_closeFile(OoxmlCrypt *crypt);

// The built-in encrypted template, unlocked with the template password (key only).
long OoxmlCrypt_openGenericSource(WenaxContext *ctx, OoxmlCrypt **crypt);
// Gives a writing container the layout and algorithms of an unlocked reading container and the new
// password, with fresh salts, keys and verifier; 39683 when the containers are the wrong way round.
long OoxmlCrypt_setPassword(OoxmlCrypt *source, OoxmlCrypt *writer, const char *password);
// Writes the writer's compound file: the source's storages and streams, the encrypted package, then
// EncryptionInfo with the writer's values. The compound file is closed also after a failure.
long OoxmlCrypt_writeDocument(OoxmlCrypt *source, OoxmlCrypt *writer);
