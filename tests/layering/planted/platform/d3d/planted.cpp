// Planted: another platform folder's private header.
#include "platform/win/local.h"
