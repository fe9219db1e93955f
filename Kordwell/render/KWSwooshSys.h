#pragma once
// KWSwooshSys: the drawn swoosh trail: triangle strips between adjacent edges' rows
// through the display's dynamic batch of 36-byte vertices, optionally smoothed by a
// Catmull-Rom subdivision of the samples.
#include "Kordwell/render/KWBaseSwooshSys.h"

// A vertex as the batch takes it: position, w, two unused words, colour (device order
// A, R, G, B), texture coordinates.
struct KWSwooshDrawVertex {
    float x, y, z, w;
    float unused[2];
    uint32_t argb;
    float u, v;
};
static_assert(sizeof(KWSwooshDrawVertex) == 36);

class KWSwooshSys : public KWBaseSwooshSys {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    ~KWSwooshSys() override = default;
    static const KWClassRecord s_Class;

    // Draws the ribbon when it has 3 points or more.
    virtual void Draw();

    uint32_t m_Spare = 0;
};
