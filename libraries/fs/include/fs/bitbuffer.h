// A reader of bit fields, most significant bit first, over a pull stream. Bits beyond the end of the
// data read as 1 bits and the position stays at the end.
#pragma once

#include <cstdint>

struct EStream;

struct BitBuffer {
  EStream *stream;
  uint32_t position;     // bits consumed, counted from the start of the stream
  int32_t end;           // bit position where the data ended; -1 until the end has been met
  uint32_t accumulator;  // fetched bits not yet consumed, in its low part
  int32_t bitsLeft;      // how many low bits of the accumulator are not yet consumed
};

// The most bits one read may ask for: they fit beside up to 7 unconsumed bits in 32.
constexpr int BitBuffer_MaxRead = 25;

// Starts at the stream's current byte; the stream's error (and a NULL stream field) when its position
// cannot be had.
long BitBuffer_construct(BitBuffer *bits, EStream *stream);
// The next n bits (1 to 25) as a number, the first bit read the most significant; 0 for another n.
uint32_t BitBuffer_readBits(BitBuffer *bits, int n);
// Moves to a bit position (never past a known end); 0, or the stream's error.
long BitBuffer_setPos(BitBuffer *bits, uint32_t position);
