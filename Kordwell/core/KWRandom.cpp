/*
 * Defines the global g_Random, constant-initialised from 2389 before dynamic initialisers run.
 */
#include "Kordwell/core/KWRandom.h"

constinit KWRandom g_Random(2389);
