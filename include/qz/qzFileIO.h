#pragma once
// libqzFileIO.so: all reading of data files and the location of the data folder. Paths are in
// the kernel's Windows form (drive form, backslashes) or native; see platform/win/README.md.
#include "qz/platform/win32.h"

// What a tree-walk callback answers.
typedef int DIR_RESULT;
#define DIR_RESULT_CONTINUE 1   // go on
#define DIR_RESULT_STOP 2       // end the walk
#define DIR_RESULT_NODESCEND 4  // do not descend into this folder

// name: the entry's own name (no folder); path: its full path; depth: 0 for the root's own
// entries.
typedef DIR_RESULT (*ZARFILEIO_TREE_CALLBACK)(char* name, char* path, int depth,
                                              ULONG attributes, void* context);

// The first five take the arguments of the system calls of the same name, in the same order.
QZ_API HANDLE zarCreateFile(LPCSTR path, DWORD access, DWORD share, LPVOID security,
                            DWORD disposition, DWORD attributes, HANDLE templateFile);
QZ_API DWORD zarGetFileSize(HANDLE file, LPDWORD sizeHigh);
QZ_API BOOL zarReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID overlapped);
QZ_API BOOL zarCloseHandle(HANDLE file);
QZ_API DWORD zarGetFileAttributes(LPCSTR path);
// Looks for fileName (+ extension when given and the name has none) in each folder of the
// ";"-separated list; writes the full path; returns its length, 0 when not found (or the
// length needed, with nothing written, when the buffer is too small).
QZ_API DWORD zarSearchPath(LPCSTR folders, LPCSTR fileName, LPCSTR extension, DWORD bufferLength,
                           LPSTR buffer, LPSTR* filePart);
// The data root folder (drive form, ending in a backslash) into folder (256 characters);
// baseFolder, when given, is left as the caller filled it. Negative is failure.
QZ_API LONG zarFileIO_GetFolder(LPSTR folder, LPSTR baseFolder);
// Where a writer may create `name`: a relative name is taken from the data folder, "." and
// ".." are folded, and the result, followed through the links that exist, must lie inside
// the data folder. Writes the drive-form path into out (size bytes) and answers its length;
// negative when the name leads outside, is empty or does not fit. Every file the kernel
// writes (variables file, log, screenshots, traces) is named through this; reads take any
// path the host gives.
QZ_API LONG zarFileIO_GetWritePath(LPCSTR name, LPSTR out, DWORD size);
// One callback per entry matching pattern (folder + wildcard), descending into folders.
QZ_API LONG zarFileIO_RecurseTree(LPCSTR pattern, ZARFILEIO_TREE_CALLBACK callback, void* context);
