#pragma once
// KWPFluid: a rippling fluid surface. A grid of heights carries damped ripples (the
// damped two-dimensional wave equation on two height buffers), stepped 60 times a
// second whatever the frame rate and written every frame into the deformable mesh of
// the owning item's entity: each cell's vertex height, optionally its normal, and the
// vertices that duplicate another one.
#include "Kordwell/physics/KWItemPhysicsExt.h"

#include <cstdint>

struct KWGeoEntity;

class KWPFluid : public KWItemPhysicsExt {
public:
    struct Normal {
        float x, y, z;
    };

    KWPFluid();
    // Frees the normals and both height buffers.
    ~KWPFluid() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // Slot 0: the ripple steps owed this frame, then the mesh; false while not ready.
    bool Update() override;

    // Allocates the grid, computes the step coefficients from the spacing d, the wave
    // speed c and the damping mu, and binds to the owner's mesh. False, leaving the fluid
    // unready, when columns or rows are below 1, the grid cannot be allocated or the
    // mesh does not match (deformable, with a fluid block of columns x rows cells).
    bool CreateGrid(int32_t columns, int32_t rows, float d, float c, float mu, bool withNormals);
    // Pushes a cell down by depth and its non-border neighbours by depth x falloff;
    // false (nothing changed) before the grid is ready or on a border cell.
    bool DisturbSurface(int32_t x, int32_t y, float depth, float falloff);
    // Writes the current heights (and normals) into the owner's mesh through the
    // entity's vertex-buffer lock.
    void UpdateMesh();
    // One ripple step and, with normals, their update.
    void StepRipples();

    float* CurrentHeights() const { return m_pHeights[m_Current]; }
    float* PreviousHeights() const { return m_pHeights[1 - m_Current]; }

    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_Columns = 0;
    int32_t m_Rows = 0;
    float* m_pHeights[2] = {nullptr, nullptr};
    int32_t m_Current = 0;
    Normal* m_pNormals = nullptr;
    float m_CoeffSelf = 0.0f;
    float m_CoeffPrev = 0.0f;
    float m_CoeffNeighbours = 0.0f;
    float m_Phase = 0.0f;
    float m_Rate = 1.0f;
    float m_Spacing = 0.0f;
    uint8_t m_Ready = 0;
    uint8_t m_HasNormals = 0;

private:
    void FreeGrid();
    KWGeoEntity* OwnerEntity() const;
};
