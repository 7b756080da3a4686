// The streamed Office Art reader of presentations: drawing groups, blips and drawings pulled through the
// importer's callbacks and turned straight into the drawing info, the picture store and model groups whose
// style rules carry the Office Art properties as the model's Drawing_ properties; and the map between the
// two property numberings.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct WenaxContext;

// read(user, &buffer, n): with a buffer slot, delivers the next n bytes in a buffer that stays valid until
// released; with NULL, skips n bytes.
typedef long (*Escher_ReadFn)(void *user, uint8_t **buffer, uint32_t n);
typedef void (*Escher_ReleaseFn)(void *user, uint8_t *buffer);
// +1 entering a container, -1 leaving it, 0 after each record header.
typedef void (*Escher_DepthFn)(void *user, int32_t delta);
// Positions the source absolutely (only the picture source needs it).
typedef long (*Escher_SeekFn)(void *user, uint64_t offset);

// One record source; the reader keeps `offset`, the bytes consumed from the source.
struct Escher_ReadCallbacks {
  Escher_ReadFn read;
  Escher_ReleaseFn release;
  Escher_DepthFn depth;
  Escher_SeekFn seek;
  void *user;
  uint64_t offset;
};

// The client callbacks of a drawing. Each body callback consumes exactly `length` bytes of the source.
// anchor(user, length, attribute rule of the shape)
typedef long (*Escher_AnchorFn)(void *user, uint32_t length, Edr_StyleRule *rule);
// client data and client text box (user, length, shape group, &owned buffer, &slot): a buffer stored in the
// owned slot is freed with the shape; the slot starts at 0 for each shape and is the callbacks' own.
typedef long (*Escher_ClientFn)(void *user, uint32_t length, Edr_Object *group, uint8_t **owned, int32_t *slot);
// shape(user, document, shape group, kind, position): after a shape container; kind is -1 for an ordinary
// shape and the group container's position for a group's own shape; position is the shape container's.
typedef long (*Escher_ShapeFn)(void *user, Edr *document, Edr_Object *group, int32_t kind, int32_t position);

// Where a blip is stored: the picture store key (collection, blip number).
struct Escher_BlipTarget {
  WenaxContext *ctx;
  Edr *document;
  int32_t collection;
  int32_t blipNumber;
};

// Reads one drawing group container (0xF000) from the record source; blip data comes from the picture
// source, which shares the depth callback.
long Escher_readDrawingGroup(Escher_ReadFn read, Escher_ReleaseFn release, Escher_DepthFn depth,
                             Escher_ReadFn pictureRead, Escher_ReleaseFn pictureRelease, Escher_SeekFn pictureSeek,
                             void *user, Edr *document);

// Reads one drawing container (0xF002) into groups appended to the parent group. Each callback may be NULL.
long Escher_readDrawingToEdr(Escher_ReadFn read, Escher_ReleaseFn release, Escher_DepthFn depth, Escher_AnchorFn anchor,
                             Escher_ClientFn clientData, Escher_ClientFn text, Escher_ShapeFn shape, void *user,
                             Edr *document, Edr_Object *parent);

// Reads one blip record of `recordLength` bytes (its header included) into the picture store at the target.
long Escher_readOfficeArtBlip(uint32_t blipType, uint32_t recordLength, Escher_BlipTarget *target, Escher_ReadFn read,
                              Escher_ReleaseFn release, Escher_DepthFn depth, void *user);

// The Office Art property id of a model property, -1 when the map has none.
int32_t Escher_convertPropTypeEdrToEscher(int32_t modelId);
