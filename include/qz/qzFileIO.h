#pragma once
// Exported qzFileIO functions.
#include "qz/platform/win32.h"
