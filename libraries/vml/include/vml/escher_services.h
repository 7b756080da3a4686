// What the Office Art layer gives the libraries below it, installed at the engine's start-up: the shape type
// names behind the drawing registry's preset stubs, the destruction of a worksheet's drawing, and the
// model's shape outlines, which its annotation markers draw.
#pragma once

void Escher_installServices(void);
