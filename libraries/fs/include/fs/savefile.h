// The local files a save writes: the local path of a URL, whether two paths name one file however they are
// spelled, and a fresh empty file beside a target that a save writes and then renames over it.
#pragma once

struct WenaxContext;
struct Url;

// The URL's local path in UTF-8, for the caller to free; none when it has none (or memory runs out).
char *File_localPathUtf8(WenaxContext *ctx, const Url *url);
// Whether both paths name one existing file: links, "..", and repeated slashes do not tell them apart.
bool File_pathsNameOneFile(const char *a, const char *b);
// An empty file "<stem>." and six letters or digits of a name nobody else has, with the permissions of the
// file `like` when that is a regular file and otherwise those the creation mask leaves of 0666, and its path
// (the caller frees it): 0, 1 when memory runs out, `notMade` when the file cannot be made.
long File_createUnique(const char *stem, const char *like, long notMade, char **path);
// The file of File_createUnique beside the target, with the target's permissions when it exists, with its
// path (the caller frees it) and its URL: 0, 1 when memory runs out, `notMade` when the file cannot be made,
// or the URL's error (the file is then removed again).
long File_makeTemporaryBeside(const char *target, long notMade, char **path, Url **url);
