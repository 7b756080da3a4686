// The names of the compiled-in DrawingML presets, for tests that go over every one of them.
#pragma once

#include <expat.h>

#include <string>
#include <vector>

#include "compress/zlib_glue.h"
#include "drawing/shapedefinitions.h"

// The names of the compiled-in presets, read by inflating and parsing the data here.
inline std::vector<std::string> presetNames() {
  std::string xml;
  ZLib *z = nullptr;
  if (ZLib_inflateGzipInit(&z) != 0) return {};
  const uint8_t *in = Edr_PresetShapes_gzip;
  size_t left = Edr_PresetShapes_gzipLength;
  int finished = 0;
  while (!finished) {
    unsigned char chunk[4096];
    size_t inAfter = left, room = sizeof(chunk);
    if (ZLib_inflateStep(in, &inAfter, chunk, &room, &finished, z) != 0) break;
    in += left - inAfter;
    left = inAfter;
    xml.append(reinterpret_cast<char *>(chunk), sizeof(chunk) - room);
  }
  ZLib_inflateFin(z);
  struct Collect {
    int depth = 0;
    std::vector<std::string> names;
  } collect;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &collect);
  XML_SetElementHandler(
      p,
      [](void *d, const XML_Char *name, const XML_Char **) {
        auto *c = static_cast<Collect *>(d);
        if (c->depth++ == 1) c->names.emplace_back(name);
      },
      [](void *d, const XML_Char *) { static_cast<Collect *>(d)->depth--; });
  XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1);
  XML_ParserFree(p);
  return collect.names;
}

