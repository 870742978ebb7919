#pragma once
// Everything a host needs: the platform types and calls, and every exported family. What
// this header includes is what gets installed; a family still to come is added here with
// its first function.
//
// Threads: the kernel runs on the host's thread. Only zarConsole_Print and
// zarConsole_UrgentPrint (and the log they feed) may be called from other threads; every
// other function, routine and handler is for the host's thread only.
#include "qz/platform/win32.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/d3dx8.h"
#include "qz/platform/dinput8.h"
#include "qz/platform/dxdiag.h"

#include "qz/qzFileIO.h"
#include "qz/qzMemLeak.h"

#include "qz/zarKernel.h"
#include "qz/zar3DAPI.h"
#include "qz/GLPort.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "qz/zarShape.h"
#include "qz/zarTune.h"
#include "qz/zarRandom.h"
#include "qz/zarSysInfo.h"
