#pragma once
// The vertex-shader pipeline: the 256 feature shaders and 14 special shaders assembled
// from our texts at device creation, the 13 vertex declarations, the recorded stream
// bindings, the selection cache that keeps redundant device calls away, and the
// uploads of the shader constants. Free functions over module state; one device.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCShaderProgram.h"

#include <cstdint>

// One recorded vertex-stream binding.
struct KWStreamBinding {
    PCDeviceVertexBuffer* buffer;
    uint32_t stride;
    uint32_t stream;
    uint32_t offset;
    uint8_t set;
};

constexpr uint32_t kFeatureShaderCount = 256, kSpecialSlotCount = 14, kShaderDeclarationCount = 13;

struct PCShaderPipelineState {
    PCVertexShader* feature[kFeatureShaderCount];
    PCVertexShader* special[kSpecialSlotCount];
    PCVertexDeclaration* declarations[kShaderDeclarationCount];
    int32_t currentType;         // special type, -1 none
    int32_t currentFeature;      // feature index, -1 none
    int32_t currentDeclaration;  // declaration number, -1 none
    uint8_t pendingMask;         // AddShaderFeatures ORs into it; nothing reads it
    KWStreamBinding streams[PCDev::kStreamCount];
    float argbInterp;            // uploaded into c14.z by SetFogConstants
    uint8_t boneSlot[14];        // first register of bone i is c(51 + boneSlot[i])
    uint8_t boneSlotInverse[40]; // [slot] = bone
};
extern PCShaderPipelineState g_ShaderPipeline;

// The projection scale k by which clip w is pre-scaled (16777215 / far plane); the
// camera writes it, SetFogConstants reads it.
extern float g_ProjectionDepthScale;

// The error of the last text that failed to assemble (for us; nothing reports it).
extern PCShader::Error g_LastShaderError;

void CreateShaders();
void ReleaseShaders();
void ResetShaderState();
void ClearVertexShader();
bool AssembleVertexShader(const char* text, PCVertexShader** out);
void BuildBoneSlotIndex();

void SetFeatureShader(int32_t index);
void SelectShader(int32_t type);
void SelectFlatShader(int32_t kind);
void SetStream(uint32_t stream, PCDeviceVertexBuffer* buffer, uint32_t stride, uint32_t offset);
void ClearStreams();
void ClearStream(uint32_t stream);
void ApplyStreams(bool keepDeclaration);
void AddShaderFeatures(uint32_t bits);

void SetGlobalDiffuse(const float rgba[4]);
void SetGlobalAmbient(const float rgba[4]);
void SetScrollUV(const KWVector& scroll);
void SetEnvMatrix(const KWMatrix& matrix);
void SetFogConstants(bool fogOn);
void UploadDirectionalLights(const KWVector directions[3], const KWVector colours[3], const KWMatrix& world);
void UploadPointLights(uint32_t count, const KWVector* positions, const KWVector* colours, const float* ranges,
                       const KWMatrix& world);
void UploadSpotLights(uint32_t count, const KWVector* positions, const KWVector* colours, const KWMatrix& world,
                      const KWVector* directions);

// The elements of a declaration number (0-12), for the pipeline and its tests.
uint32_t ShaderDeclarationElements(uint32_t number, PCVertexElement* out, uint32_t capacity);
