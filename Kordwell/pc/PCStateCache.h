#pragma once
// The device state cache: every render, texture-stage and sampler state the program
// sets goes through these setters, which keep a shadow word of each and skip values
// that are already set.
#include <cstdint>

void SetRenderStateCached(uint32_t state, uint32_t value);
void SetTextureStageStateCached(uint32_t stage, uint32_t type, uint32_t value);
void SetSamplerStateCached(uint32_t sampler, uint32_t type, uint32_t value);

// Writes the fixed defaults to the shadow and to the device unconditionally; runs
// whenever device resources are rebuilt. depthMode is the ZENABLE value (1 z-buffer,
// 2 W-buffer); borderAddressing chooses border or clamp addressing on sampler 1.
void ResetRenderStateCache(uint32_t depthMode, bool useShaders, bool borderAddressing);
// The standard states views draw with, through the cached setters.
void PresetRenderStates(uint32_t depthMode, bool useShaders, bool mipBias);

// Shadow words (for tests and diagnostics).
uint32_t CachedRenderState(uint32_t state);
uint32_t CachedTextureStageState(uint32_t stage, uint32_t type);
uint32_t CachedSamplerState(uint32_t sampler, uint32_t type);
// Sets every shadow word back to 0 (the program-start state).
void ClearRenderStateCache();
