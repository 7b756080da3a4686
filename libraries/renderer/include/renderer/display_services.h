// The image, gradient and bitmap services of the display records and the page store: image handles,
// gradient fills and bitmaps of laid-out objects are released, copied, moved and resized through them.
#pragma once

struct Edr_Layout_ImageServices;
struct Edr_Layout_BitmapServices;

// Constant tables that serve every engine of the process; the renderer's start-up installs them.
const Edr_Layout_ImageServices *Edr_Renderer_imageServices(void);
const Edr_Layout_BitmapServices *Edr_Renderer_bitmapServices(void);
void Edr_Renderer_installDisplayServices(void);
