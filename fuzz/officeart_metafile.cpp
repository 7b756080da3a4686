// Metafile blips of Office Art sources made ready to play: the 34-byte header, the deflated data inflated
// into the size the header announces, and the container-box test against the EMF header.
//
// Input: the blip's bytes as stored.
#include <cstddef>
#include <cstdint>

#include "pal/mem.h"
#include "vml/escher_emit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Escher_PreparedMetafile m;
  if (Escher_prepareMetafile(nullptr, data, size, &m) != 0) return 0;
  // Touch what is to be played, as the player would.
  volatile uint8_t sum = 0;
  for (size_t i = 0; m.data != nullptr && i < m.length; i += 4096) sum = sum + m.data[i];
  Pal_Mem_free(m.owned);
  return 0;
}
