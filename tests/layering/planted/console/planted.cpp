// Planted: another subsystem's private header.
#include "render/local.h"
