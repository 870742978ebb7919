#pragma once
// Exported zarTimer functions.
#include "qz/platform/win32.h"
