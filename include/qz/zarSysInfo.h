#pragma once
// Exported zarSysInfo functions: a text snapshot of the machine, taken once per process.
#include "qz/platform/win32.h"

// Fixed-size texts, each ending with a zero byte; what this machine cannot tell stays "".
struct zarSysInfo {
    char time[64];                 // when the snapshot was taken
    char machineName[256];
    char operatingSystem[256];
    char systemManufacturer[64];
    char systemModel[64];
    char bios[64];
    char processor[256];
    char physicalMemory[32];
    char pageFile[64];
    char directXVersion[128];
    char displayDescription[256];  // the first display device
    char displayManufacturer[64];
    char displayChipType[64];
    char displayMemory[32];
    char displayDriverName[64];
    char displayDriverVersion[128];
    char displayDriverDate[128];
    char buildStamp[64];           // the library's build date and time
    char buildType[64];
};

// Fills `info`: 0, or 0x80004005 when the system description cannot be read (the fields read
// until then are filled, and the next call tries again). Every call after the first success
// copies the same bytes.
QZ_API LONG zarSysInfo_GetSysInfo(zarSysInfo* info);
