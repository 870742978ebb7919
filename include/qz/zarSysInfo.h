#pragma once
// Exported zarSysInfo functions.
#include "qz/platform/win32.h"
