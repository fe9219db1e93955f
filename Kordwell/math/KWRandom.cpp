/*
 * Defines the shared generator, initialised at compile time, before any dynamic initialiser runs.
 */
#include "Kordwell/math/KWRandom.h"

constinit KWRandom g_Random(2389);
