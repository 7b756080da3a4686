// Saving a document loaded from a DOC file back as a DOC file.
#pragma once

struct WenaxContext;
struct Edr;
struct Url;

// The DOC save-as callback that the import installs.
long Export_save(WenaxContext *ctx, Edr *document, const Url *url);
