// Planted: a host includes a subsystem header.
#include "console/internal.h"
#include <qz/qzKernel.h>
