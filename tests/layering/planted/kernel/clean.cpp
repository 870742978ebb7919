// Clean: its own private header, cross-folder headers, public headers.
#include "kernel/local.h"
#include "render/internal.h"
#include "qz/platform/d3d8.h"
#include <vector>
