#pragma once
#include "qz/platform/win32.h"
