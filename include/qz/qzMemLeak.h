#pragma once
// Exported qzMemLeak functions.
#include "qz/platform/win32.h"
