// The engine's hooks of libpng, shared by the PNG decoder and encoder: memory from the engine heap, whose
// failure is recorded in the result that the library's memory pointer names, and the library's texts on
// the debug channel, an error leaving by the library's long jump.
#pragma once

#include <png.h>

#include <cstdint>

// The engine error to return after the library jumps out (0 none).
struct Png_Result {
  int64_t code;
};

png_voidp png_malloc_wrapper(png_structp png, png_alloc_size_t size);
void png_free_wrapper(png_structp png, png_voidp p);
void Png_error(png_structp png, png_const_charp message);
void Png_warning(png_structp png, png_const_charp message);
