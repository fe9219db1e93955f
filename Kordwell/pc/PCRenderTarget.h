#pragma once
// PCRenderTarget: the display's 1024 x 1024 target into which views draw reflected or
// projected geometry as flat colour, and which meshes sample on stage 1 through a
// projective mapping. It exists only on the vertex-shader path. This also builds the
// projector's matrices and uploads the target's mapping for drawing into it and for
// sampling from it.
#include <cstdint>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/pc/PCDevice.h"

class KWTexture;
class KWProjector;
class PCDisplay;

class PCRenderTarget {
public:
    static constexpr uint32_t kSize = 1024;
    // Texture-space scale S, the orthographic texture matrix, sampling bias B and
    // offset A.
    static const KWMatrix kScale, kOrthoTexture, kBias, kOffset;

    explicit PCRenderTarget(PCDisplay* display) : m_pDisplay(display) {}
    ~PCRenderTarget() { Release(); }
    PCRenderTarget(const PCRenderTarget&) = delete;
    PCRenderTarget& operator=(const PCRenderTarget&) = delete;

    void Prepare();
    void Release();
    void BuildProjectorMatrices(const KWProjector& projector);
    void Begin();
    int32_t End();
    void Composite();
    int32_t UploadDrawMatrix(const KWMatrix& world);
    void UploadSampleMatrixShader(const KWMatrix& world);
    void SetSampleMatrixFixed(const KWMatrix& world);
    void BuildFlattenedMatrix(KWMatrix* out, const KWMatrix& m, float height, const KWVector& point) const;
    // R = view x (the sampling projection, scaled for depth) x B x A.
    KWMatrix SampleMatrix() const;

    KWTexture* m_pTexture = nullptr;
    PCSurface* m_pSavedTarget = nullptr;
    PCSurface* m_pSavedDepth = nullptr;
    PCSurface* m_pSurface = nullptr;
    KWMatrix m_View = KWMatrix::Identity();
    KWMatrix m_Projection = KWMatrix::Identity();
    float m_Position[3] = {0.0f, 0.0f, 0.0f};  // of the projector last given
    uint8_t m_Active = 0;
    uint8_t m_Perspective = 1;
    KWMatrix m_ViewProjection = KWMatrix::Identity();
    KWMatrix m_TextureProjection = KWMatrix::Identity();

private:
    PCDeviceTexture* DeviceTexture() const;
    PCDisplay* m_pDisplay;
};
