#pragma once
// Exported zarKernel functions.
#include "qz/platform/win32.h"
