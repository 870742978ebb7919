// Planted: a wrapped library in a test of a subsystem.
#include <SDL.h>
