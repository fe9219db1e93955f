#pragma once
// KWItemAnimator_DynLight: ties one light of the level's light manager to a place in an
// item's animator tree. Each drawing pass it moves the light to its world position,
// turns a spot light's direction with its world matrix and, when its own render state
// multiplies colour, colours the light from the combined state. Nobody draws the light;
// it lights meshes through the light sets and draw records.
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWItemAnimator.h"

struct KWLight;

class KWItemAnimator_DynLight : public KWItemAnimator {
public:
    KWItemAnimator_DynLight() = default;
    // Releases the light.
    ~KWItemAnimator_DynLight() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    bool Bind(KWGeoFile*, uint32_t) override { return true; }

    // Releases the current light, attaches this one and keeps its direction as the base
    // direction (in the animator's own frame).
    void SetLight(KWLight* light);
    // The attached light goes out of use and dirty (the next set build drops it).
    void ReleaseLight();
    KWLight* GetLight() const { return m_pLight; }

    static void* Create();
    static const KWClassRecord s_Class;

    KWLight* m_pLight = nullptr;
    KWVector m_BaseDirection{0, 0, 0, 0};
};
