#pragma once
// KWParticleSys: the particle system that draws. Sprite particles and the updater
// types become camera-facing quads written straight into the display's kind-1 dynamic
// batch, one request per texture; mesh particles draw an entity of the effect's file
// per particle, as instances in the window's quad batches or one mesh draw each.
//
// Passes: the manager draws with pass 0 at the start of each view draw, the view's
// sorted pass of the system's number with pass 1. Sprites draw in pass 1, meshes in
// pass 0, updater systems once a frame: in pass 1 when their sorted pass is one of the
// view's (0-4), else in pass 0.
#include <cstdint>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWBaseParticleSys.h"

struct KWGeoFileHeader;
struct PCDrawRecord;

class KWParticleSys : public KWBaseParticleSys {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Draw(int pass) override;

    static void* Create();
    static const KWClassRecord s_Class;

    // The inverse of the view matrix without its translation: turns a screen-aligned
    // corner offset into a world offset facing the camera.
    static void BuildBillboardMatrix();
    static const KWMatrix& GetBillboardMatrix() { return s_Billboard; }

    void DrawByType(KWGeoFileHeader* image);
    void DrawSprites(KWGeoFileHeader* image);
    void DrawMeshes(KWGeoFileHeader* image);
    // Four 36-byte vertices.
    void WriteSpriteQuad(const KWParticle* p, uint8_t* vertices) const;
    static constexpr uint32_t kVertexSize = 36;
    static constexpr uint32_t kInstanceRecordSize = 144;
    static constexpr uint32_t kBatchChunk = 199;

private:
    // The batch request as the particle code fills it: quads, the blend of the flags,
    // shader type 5, the zone fog when lit, View x Projection with an identity world.
    void FillRequest(PCDrawRecord* request, int32_t vertices, void* texture) const;
    template <typename Record>
    void DrawUpdaterRecords(KWGeoFileHeader* image);

    KWMatrix m_EmitterRotation = KWMatrix::Identity();
    static KWMatrix s_Billboard;
};
