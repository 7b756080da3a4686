// Veneers over the system library: engine code calls these, never the C library directly.
#pragma once

const char *Pal_strerror(int error);
