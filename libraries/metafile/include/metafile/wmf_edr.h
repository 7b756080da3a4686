// Plays a WMF or EMF picture into the document model: one group holding style objects (positions, colours,
// fonts, clip pushes and pops), one compact path object per run of shapes, text objects and image objects,
// in drawing order. Importers call it for embedded pictures and the metafile agent for a stand-alone one.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;

// The image flags of a picture's bitmaps: decoded at once, recognised by content, subsampled when large;
// with bit 11 the rows are taken as stored top down (a picture drawn bottom-up).
constexpr int32_t WMF_ImageFlags = 0x205;
constexpr int32_t WMF_ImageFlagsTopDown = 0xA05;

// The most clips a picture keeps in force at once, and the most it pushes in all, with the properties that
// change them: every clip laid out copies the clips around it, so a file of nothing but clip records would
// otherwise cost memory many times its size. Clips beyond either limit (and their pops) are left out.
constexpr uint64_t WMF_DefaultMaxClipDepth = 64;
constexpr const char *WMF_MaxClipDepthKey = "Metafile_MaxClipDepth";
constexpr uint64_t WMF_DefaultMaxClipPushes = 4096;
constexpr const char *WMF_MaxClipPushesKey = "Metafile_MaxClipPushes";

// Plays the picture into a new group appended to the parent, fitted to the target rectangle {x0, y0, x1, y1}
// in 16.16 inches; frame, keepAspect and frameFromViewport are the player's (WMF_Core_Parse). The stand-alone
// agent passes keepAspect 1 and frameFromViewport 1, importers 0 and 0. Returns 0, the first failing model
// call's error or a player error; what was built before a failure stays in the document.
long WMF_parse(const uint8_t *data, uint64_t size, Edr *document, Edr_Object *parent, const int32_t target[4],
               const int32_t *frame, int32_t keepAspect, int32_t frameFromViewport);
