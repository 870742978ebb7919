#pragma once
// Exported zarConsole functions.
#include "qz/platform/win32.h"
