/*
 * Holds the generator's single state word, 1 until stepped or set.
 */
#include "Kordwell/render/KWParticleRandom.h"

uint32_t KWParticleRandom::s_State = 1;
