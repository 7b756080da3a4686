// Veneers over the system library.
#include "pal/veneers.h"

#include <cstring>

const char *Pal_strerror(int error) { return std::strerror(error); }
