// Clean: the window layer's cross-folder header and GL, inside the platform.
#include "platform/win/internal.h"
#include <GL/glcorearb.h>
