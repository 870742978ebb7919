#pragma once
// Exported zar3DAPI functions.
#include "qz/platform/win32.h"
