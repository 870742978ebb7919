// Clean: tests look inside subsystems.
#include "render/local.h"
#include "kernel/local.h"
