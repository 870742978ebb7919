// Planted: the device's private header and GL, outside the platform.
#include "platform/d3d/device.h"
#include <GL/glcorearb.h>
