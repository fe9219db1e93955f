#pragma once
// A device that draws nothing: it counts every call, keeps the last value of every
// state and transform, and keeps surfaces as plain pixel memory (a clear fills them).
// Unit tests drive the display and the state cache through it.
#include "Kordwell/pc/PCDevice.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct PCRecorderSurface : PCSurface {
    uint32_t width = 0, height = 0;
    bool depth = false;
    std::vector<uint32_t> pixels;
};

struct PCRecorderTexture : PCDeviceTexture {
    uint32_t width = 0, height = 0, levels = 0, format = 0, usage = 0, pool = 0;
    std::vector<std::vector<uint8_t>> data;   // one block per level
    std::vector<PCRecorderSurface> surfaces;  // one per level
};

struct PCRecorderDeclaration : PCVertexDeclaration {
    std::vector<PCVertexElement> elements;
};
struct PCRecorderShader : PCVertexShader {
    PCShader::Program program;
};
// A vertex or index buffer.
struct PCRecorderBuffer : PCDeviceVertexBuffer, PCDeviceIndexBuffer {
    uint32_t usage = 0;
    std::vector<uint8_t> data;
    bool locked = false;
    uint32_t lockFlags = 0, lockOffset = 0, lockSize = 0;
};

class PCDeviceRecorder : public PCDevice {
public:
    PCDeviceRecorder(const PCPresentParams& params, const PCDeviceCaps& caps);
    ~PCDeviceRecorder() override;

    int32_t TestCooperativeLevel() override;
    int32_t Reset(const PCPresentParams& params) override;
    int32_t Present() override;
    int32_t BeginScene() override;
    int32_t EndScene() override;
    int32_t EvictManagedResources() override;
    const PCDeviceCaps& GetCaps() const override { return m_Caps; }

    int32_t Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
    int32_t SetViewport(const PCViewport& viewport) override;
    PCSurface* GetBackBuffer() override { return &m_BackBuffer; }
    PCSurface* GetDepthStencilSurface() override { return &m_DepthSurface; }
    int32_t SetRenderTarget(uint32_t index, PCSurface* surface) override;
    int32_t SetDepthStencilSurface(PCSurface* surface) override;
    void GetSurfaceSize(PCSurface* surface, uint32_t* width, uint32_t* height) override;
    int32_t ReadSurface(PCSurface* surface, uint32_t* argb) override;

    int32_t SetRenderState(uint32_t state, uint32_t value) override;
    int32_t SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    int32_t SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    int32_t SetTransform(uint32_t which, const KWMatrix& matrix) override;
    int32_t SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;

    void GetGammaRamp(PCGammaRamp* ramp) override;
    void SetGammaRamp(const PCGammaRamp& ramp, bool calibrate) override;

    int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                          PCDeviceTexture** out) override;
    void ReleaseTexture(PCDeviceTexture* texture) override;
    int32_t LockRect(PCDeviceTexture* texture, uint32_t level, void** bits, int32_t* pitch) override;
    int32_t UnlockRect(PCDeviceTexture* texture, uint32_t level) override;
    PCSurface* GetTextureSurface(PCDeviceTexture* texture, uint32_t level) override;
    int32_t SetTexture(uint32_t stage, PCDeviceTexture* texture) override;

    int32_t UnbindStream(uint32_t stream) override;
    int32_t SetFVF(uint32_t fvf) override;
    int32_t DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override;
    int32_t ShowFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords) override;

    // Vertex shaders, declarations, vertex buffers, streams and lights.
    int32_t CreateVertexDeclaration(const PCVertexElement* elements, uint32_t count,
                                    PCVertexDeclaration** out) override;
    void ReleaseVertexDeclaration(PCVertexDeclaration* declaration) override;
    int32_t SetVertexDeclaration(PCVertexDeclaration* declaration) override;
    int32_t CreateVertexShader(const PCShader::Program& program, PCVertexShader** out) override;
    void ReleaseVertexShader(PCVertexShader* shader) override;
    int32_t SetVertexShader(PCVertexShader* shader) override;
    int32_t CreateVertexBuffer(uint32_t length, uint32_t usage, PCDeviceVertexBuffer** out) override;
    void ReleaseVertexBuffer(PCDeviceVertexBuffer* buffer) override;
    int32_t LockVertexBuffer(PCDeviceVertexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                             uint32_t flags) override;
    int32_t UnlockVertexBuffer(PCDeviceVertexBuffer* buffer) override;
    int32_t SetStreamSource(uint32_t stream, PCDeviceVertexBuffer* buffer, uint32_t offset,
                            uint32_t stride) override;
    int32_t DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) override;
    int32_t CreateIndexBuffer(uint32_t length, uint32_t usage, PCDeviceIndexBuffer** out) override;
    int32_t LockIndexBuffer(PCDeviceIndexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                            uint32_t flags) override;
    int32_t UnlockIndexBuffer(PCDeviceIndexBuffer* buffer) override;
    void ReleaseIndexBuffer(PCDeviceIndexBuffer* buffer) override;
    int32_t SetIndices(PCDeviceIndexBuffer* buffer) override;
    int32_t DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                 uint32_t startIndex, uint32_t count) override;
    int32_t SetLight(uint32_t index, const PCLight& light) override;
    int32_t LightEnable(uint32_t index, bool enable) override;
    int32_t SetMaterial(const PCMaterial& material) override;

    // Device objects.
    int32_t CreateTextureUsage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, PCDeviceTexture** out) override;
    uint32_t GetLevelCount(PCDeviceTexture* texture) override;
    int32_t CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, PCSurface** out) override;
    void ReleaseSurface(PCSurface* surface) override;
    int32_t StretchRect(PCSurface* source, const PCSurfaceRect* sourceRect, PCSurface* dest,
                        const PCSurfaceRect* destRect, uint32_t filter) override;
    PCSurface* GetBackBufferIndex(uint32_t index) override;
    PCSurface* GetRenderTarget() override { return m_Target; }
    PCSurface* GetCurrentDepthSurface() override { return m_Depth; }
    int32_t SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;

    // Calls by name ("SetRenderState", "Clear", ...), and the whole call log when
    // m_LogCalls is set (each entry "Name a b").
    int Count(const std::string& name) const;
    int TotalCalls() const { return m_Total; }
    void ResetCounts();

    struct Draw {
        uint32_t type, count, stride, fvf;
        std::vector<uint8_t> vertices;
        PCDeviceTexture* texture0;
        uint32_t address0[2] = {};  // sampler 0's address modes (U, V) at the draw
    };

    // Vertex shaders, declarations, buffers, streams and lights.
    struct Stream {
        PCDeviceVertexBuffer* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    // A draw from buffers (DrawPrimitive, DrawIndexedPrimitive): what it was drawn with,
    // and the vertex numbers it read (indexed draws: base vertex + index).
    struct BufferDraw {
        uint32_t type, count;
        int32_t baseVertex;
        uint32_t startIndex, startVertex, stride;  // stride: stream 0's
        bool indexed;
        PCDeviceVertexBuffer* buffer;              // stream 0's
        PCDeviceTexture* texture0;
        std::vector<uint32_t> vertexIndices;       // indexed draws: base vertex + index
        uint32_t renderStates[4];                  // ALPHABLENDENABLE, BLENDOP, SRCBLEND, DESTBLEND
        uint32_t colourOp0;                        // stage 0's COLOROP
        uint32_t fog[2];                           // FOGENABLE, FOGCOLOR
        PCVertexShader* shader;
        PCVertexDeclaration* declaration;
        Stream streams[PCDev::kStreamCount];
    };
    std::vector<BufferDraw> m_BufferDraws;
    PCDeviceIndexBuffer* m_Indices = nullptr;
    int m_LiveBuffers = 0;
    int m_LiveSurfaces = 0;
    float m_PixelConstants[8][4] = {};

    PCPresentParams m_Params;
    PCDeviceCaps m_Caps;
    uint32_t m_RenderStates[PCDev::kRenderStateCount] = {};
    uint32_t m_StageStates[PCDev::kStageCount][PCDev::kStageStateCount] = {};
    uint32_t m_SamplerStates[PCDev::kSamplerCount][PCDev::kSamplerStateCount] = {};
    std::map<uint32_t, KWMatrix> m_Transforms;
    float m_Constants[256][4] = {};
    PCViewport m_Viewport = {0, 0, 0, 0, 0, 1};
    PCDeviceTexture* m_Textures[16] = {};
    PCRecorderSurface* m_Target = nullptr;
    PCRecorderSurface* m_Depth = nullptr;
    uint32_t m_FVF = 0;
    PCGammaRamp m_Ramp;
    std::vector<Draw> m_Draws;
    int m_LiveTextures = 0;
    bool m_InScene = false;
    bool m_LogCalls = false;
    std::vector<std::string> m_Log;
    // A failing call of this name answers kFail (the state still counts as a call).
    std::string m_FailCall;

    PCVertexShader* m_Shader = nullptr;
    PCVertexDeclaration* m_Declaration = nullptr;
    Stream m_Streams[PCDev::kStreamCount];
    PCLight m_Lights[PCDev::kMaxLights] = {};
    bool m_LightEnabled[PCDev::kMaxLights] = {};
    PCMaterial m_Material = {};
    int m_LiveShaders = 0, m_LiveDeclarations = 0;

private:
    int32_t Note(const char* name, uint32_t a = 0, uint32_t b = 0);
    int32_t RecordBufferDraw(BufferDraw& draw);
    void SizeSurfaces();
    // Calls by the address of their name (Note is given literals): a call costs a hash
    // of a pointer, not a string built and looked up; Count compares the names.
    std::unordered_map<const char*, int> m_Counts;
    int m_Total = 0;
    PCRecorderSurface m_BackBuffer;
    PCRecorderSurface m_DepthSurface;
    PCRecorderSurface m_PresentedBuffer;  // back buffer 1: the frame presented last
};
