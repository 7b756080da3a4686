// MIME helpers: Base64 and quoted-printable codecs over whole buffers and piece by piece, and the
// multipart request bodies that post forms and files.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Url;

// One part of a posted body; the caller builds and frees the chain.
struct Multipart_Part {
  const char16_t *fileReference;  // a file whose contents are sent as the part's data, inserted at send time
  const uint8_t *data;            // the part's own data when there is no file reference
  uint64_t dataLength;            // at most 32 bits wide
  const char16_t *fileName;       // the filename parameter; its extension also picks the content type
  const char16_t *fieldName;      // the form field name; without it no Content-Disposition line is written
  const char16_t *contentType;
  int32_t singleFile;  // read by the request functions: zero sends one file without multipart framing
  const Multipart_Part *next;
};

constexpr long Mime_Err_NoMemory = 1;
constexpr long Mime_Err_BodyTooLong = 8;  // a file part would start beyond the 16-bit body position

// Every 19 groups of 3 bytes make one 76-character line.
constexpr size_t Mime_Base64_GroupsPerLine = 19;

// A new NUL-terminated Base64 text of the bytes, its length (without the NUL) through outLength; with
// lineBreaks every 76 characters and the end of the text get CR LF. NULL when memory runs out.
char *Mime_Base64_encode(const uint8_t *data, size_t length, size_t *outLength, int lineBreaks);
// Encodes count (1, 2 or 3) bytes of in into the four characters of out; missing positions become '='.
void Mime_Base64_encodeblock(const uint8_t *in, char *out, int count);
// A new buffer of the decoded bytes (not NUL-terminated) and its length. CR and LF are skipped; any other
// character outside the alphabet, a misplaced '=' or text ending inside a group gives NULL, as does
// running out of memory. Decoding ends at the first padded group.
uint8_t *Mime_Base64_decode(const char *text, size_t length, size_t *outLength);
// A new buffer of the decoded bytes (NUL-terminated for convenience) and its length; NULL and 0 when memory
// runs out.
uint8_t *Mime_QuotedPrintable_decode(const uint8_t *data, size_t length, size_t *outLength);

// Streaming decoders: decode as much of the input as fits the output and say how much of each was used.
// Input they leave unconsumed is to be offered again with what follows it. Both return 0.
long Mime_Base64_filter(const uint8_t *in, size_t inLength, uint8_t *out, size_t outRoom, size_t *consumed,
                        size_t *produced);
long Mime_QuotedPrintable_filter(const uint8_t *in, size_t inLength, uint8_t *out, size_t outRoom, size_t *consumed,
                                 size_t *produced);

// Builds a multipart/form-data (formData non-zero) or multipart/related body of the parts with its header
// line after extraHeaders, and hands both to the URL as its post buffer; parts with a file reference leave
// a file-data record on the URL for the request to fill in. 0 or the first error: 1 out of memory, 8 a file
// part beyond the reach of a record's position, or an error of the encoding conversion.
long Multipart_addPostFiles(WenaxContext *ctx, Url *url, int formData, const char *extraHeaders,
                            const Multipart_Part *parts);
