#pragma once
// Symbols a host may call carry QZ_API; everything else in the libraries stays hidden.
#define QZ_API __attribute__((visibility("default")))
