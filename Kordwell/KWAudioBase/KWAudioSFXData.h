#pragma once
// The record the engine core fills per playing sample and hands to a voice
// (psiStartSFX, psiUpdateSFX). An in-memory record with native fields: no file or
// peer sees it.
#include <cstdint>

struct psiSFXData {
    int32_t voice = -1;        // voice index, -1 none
    int32_t innerRadius = 0;
    int32_t outerRadius = 0;
    int32_t volume = 0;        // 0..100
    int32_t frequency = 0;     // Hz
    int32_t isStream = 0;
    int32_t pan = 0;           // -100..100, used by voices that are not 3D
    const float* position = nullptr;  // three floats
    int32_t unused = 0;
    void* extra = nullptr;     // the instance's three-word area
    int32_t type = 0;          // flags word of the voice; bit 0: 3D
    int32_t environment[3] = {};
};
