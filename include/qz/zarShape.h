#pragma once
// Exported zarShape functions.
#include "qz/platform/win32.h"
