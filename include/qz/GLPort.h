#pragma once
// Exported GLPort functions.
#include "qz/platform/win32.h"
