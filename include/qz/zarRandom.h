#pragma once
// Exported zarRandom functions.
#include "qz/platform/win32.h"
