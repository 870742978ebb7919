#pragma once
// Exported zarTune functions.
#include "qz/platform/win32.h"
