#pragma once
// The rendering device: the calls the display and the later rendering code make, with
// Direct3D 9's numbers for render, texture-stage and sampler states, formats and
// results. Two implementations: OpenGL 2.1 through SDL2 (PCDeviceGL) and a recorder
// for unit tests (PCDeviceRecorder).
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/pc/PCShaderProgram.h"

#include <cstdint>

namespace PCDev {

// Results.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr int32_t kDeviceNotReset = static_cast<int32_t>(0x88760869u);
constexpr int32_t kInvalidCall = static_cast<int32_t>(0x8876086Cu);

// Formats.
constexpr uint32_t kFmtA8R8G8B8 = 21, kFmtX8R8G8B8 = 22, kFmtR5G6B5 = 23, kFmtX1R5G5B5 = 24, kFmtA1R5G5B5 = 25,
                   kFmtA4R4G4B4 = 26, kFmtA8R3G3B2 = 29, kFmtA2B10G10R10 = 31, kFmtA2R10G10B10 = 35, kFmtP8 = 41,
                   kFmtD32 = 71, kFmtD15S1 = 73, kFmtD24S8 = 75, kFmtD24X8 = 77, kFmtD24X4S4 = 79, kFmtD16 = 80;

// Render states.
enum RenderState : uint32_t {
    RS_ZENABLE = 7, RS_FILLMODE = 8, RS_SHADEMODE = 9, RS_ZWRITEENABLE = 14, RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22, RS_ZFUNC = 23, RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25, RS_DITHERENABLE = 26, RS_ALPHABLENDENABLE = 27, RS_FOGENABLE = 28, RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34, RS_FOGTABLEMODE = 35, RS_FOGSTART = 36, RS_FOGEND = 37, RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48, RS_STENCILENABLE = 52, RS_STENCILFAIL = 53, RS_STENCILZFAIL = 54, RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56, RS_STENCILREF = 57, RS_STENCILMASK = 58, RS_STENCILWRITEMASK = 59, RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128, RS_CLIPPING = 136, RS_LIGHTING = 137, RS_AMBIENT = 139, RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141, RS_LOCALVIEWER = 142, RS_NORMALIZENORMALS = 143, RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146, RS_AMBIENTMATERIALSOURCE = 147, RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151, RS_CLIPPLANEENABLE = 152, RS_POINTSIZE = 154, RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156, RS_POINTSCALEENABLE = 157, RS_POINTSCALE_A = 158, RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160, RS_MULTISAMPLEANTIALIAS = 161, RS_MULTISAMPLEMASK = 162, RS_PATCHEDGESTYLE = 163,
    RS_DEBUGMONITORTOKEN = 165, RS_POINTSIZE_MAX = 166, RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168, RS_TWEENFACTOR = 170, RS_BLENDOP = 171, RS_POSITIONDEGREE = 172,
    RS_NORMALDEGREE = 173, RS_SCISSORTESTENABLE = 174, RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176, RS_ENABLEADAPTIVETESSELLATION = 184, RS_TWOSIDEDSTENCILMODE = 185,
    RS_CCW_STENCILFAIL = 186, RS_CCW_STENCILZFAIL = 187, RS_CCW_STENCILPASS = 188, RS_CCW_STENCILFUNC = 189,
    RS_COLORWRITEENABLE1 = 190, RS_COLORWRITEENABLE2 = 191, RS_COLORWRITEENABLE3 = 192, RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194, RS_DEPTHBIAS = 195, RS_WRAP8 = 198, RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207, RS_DESTBLENDALPHA = 208, RS_BLENDOPALPHA = 209,
};
constexpr uint32_t kRenderStateCount = 210;

// Texture-stage states.
enum StageState : uint32_t {
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5, TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7, TSS_BUMPENVMAT01 = 8, TSS_BUMPENVMAT10 = 9, TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11, TSS_BUMPENVLSCALE = 22, TSS_BUMPENVLOFFSET = 23, TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26, TSS_ALPHAARG0 = 27, TSS_RESULTARG = 28, TSS_CONSTANT = 32,
};
constexpr uint32_t kStageCount = 8, kStageStateCount = 33;
// Stage arguments and operations.
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3;
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5,
                   TOP_MODULATE4X = 6, TOP_ADD = 7;

// Sampler states.
enum SamplerState : uint32_t {
    SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, SAMP_BORDERCOLOR = 4, SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6, SAMP_MIPFILTER = 7, SAMP_MIPMAPLODBIAS = 8, SAMP_MAXMIPLEVEL = 9, SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11, SAMP_ELEMENTINDEX = 12, SAMP_DMAPOFFSET = 13,
};
constexpr uint32_t kSamplerCount = 16, kSamplerStateCount = 14;

// Transforms.
constexpr uint32_t TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256;
constexpr uint32_t TS_TEXTURE0 = 16;  // the texture-0 transform (fixed function)

// Clear flags.
constexpr uint32_t CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4;

// Primitive types.
constexpr uint32_t PT_POINTLIST = 1, PT_LINELIST = 2, PT_LINESTRIP = 3, PT_TRIANGLELIST = 4, PT_TRIANGLESTRIP = 5,
                   PT_TRIANGLEFAN = 6;

// Flexible vertex formats understood by the user-memory draws.
constexpr uint32_t FVF_XYZ = 0x002, FVF_XYZRHW = 0x004, FVF_XYZW = 0x4002, FVF_DIFFUSE = 0x040, FVF_TEX1 = 0x100;

// Presentation intervals.
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0, PRESENT_INTERVAL_ONE = 1, PRESENT_INTERVAL_TWO = 2,
                   PRESENT_INTERVAL_THREE = 4, PRESENT_INTERVAL_FOUR = 8, PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Vertex-processing behaviour flags.
constexpr uint32_t CREATE_FPU_PRESERVE = 0x02, CREATE_PUREDEVICE = 0x10, CREATE_SOFTWARE_VP = 0x20,
                   CREATE_HARDWARE_VP = 0x40, CREATE_MIXED_VP = 0x80;

// Vertex declarations: element types and methods (usages are PCShader::Usage).
constexpr uint8_t DECLTYPE_FLOAT1 = 0, DECLTYPE_FLOAT2 = 1, DECLTYPE_FLOAT3 = 2, DECLTYPE_FLOAT4 = 3,
                  DECLTYPE_D3DCOLOR = 4, DECLTYPE_UBYTE4 = 5, DECLTYPE_SHORT2 = 6, DECLTYPE_SHORT4 = 7;
// Bytes of one element of a declaration type.
inline uint32_t DeclTypeBytes(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
    case DECLTYPE_D3DCOLOR:
    case DECLTYPE_UBYTE4:
    case DECLTYPE_SHORT2: return 4;
    case DECLTYPE_FLOAT2:
    case DECLTYPE_SHORT4: return 8;
    case DECLTYPE_FLOAT3: return 12;
    default: return 16;
    }
}
// Device light types.
constexpr uint32_t LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3;
constexpr uint32_t kMaxLights = 8, kStreamCount = 16;

// ---- Device objects: texture formats and usages, buffers, locks and copies ----
// Luminance and the block-compressed formats (four-character codes).
constexpr uint32_t kFmtL8 = 50, kFmtDXT1 = 0x31545844u, kFmtDXT2 = 0x32545844u, kFmtDXT3 = 0x33545844u,
                   kFmtIndex16 = 101;
// Resource usages (textures and buffers) and pools.
constexpr uint32_t USAGE_RENDERTARGET = 0x001, USAGE_WRITEONLY = 0x008, USAGE_DYNAMIC = 0x200;
constexpr uint32_t POOL_DEFAULT = 0, POOL_MANAGED = 1;
// Buffer lock flags: discard hands out fresh storage (the draws queued on the old
// storage keep it); no-overwrite promises not to touch what queued draws read.
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000, LOCK_DISCARD = 0x2000, LOCK_NOSYSLOCK = 0x800;
// Flexible-vertex-format bit of a normal (3 floats after the position).
constexpr uint32_t FVF_NORMAL = 0x010;
// Stretch-copy filters.
constexpr uint32_t TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2;

inline bool IsBlockFormat(uint32_t f) { return f == kFmtDXT1 || f == kFmtDXT2 || f == kFmtDXT3; }
// Bytes of a pixel of an uncompressed format (0: not a texture format).
inline uint32_t PixelBytes(uint32_t f)
{
    switch (f) {
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
    case kFmtA2R10G10B10: return 4;
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
    case kFmtA4R4G4B4: return 2;
    case kFmtL8: return 1;
    default: return 0;
    }
}
// A level's locked layout: bytes of a row (of 4 x 4 blocks for block formats) and rows.
inline uint32_t LevelPitch(uint32_t f, uint32_t width)
{
    if (IsBlockFormat(f)) return ((width + 3) / 4 > 0 ? (width + 3) / 4 : 1) * (f == kFmtDXT1 ? 8u : 16u);
    return width * PixelBytes(f);
}
inline uint32_t LevelRows(uint32_t f, uint32_t height)
{
    return IsBlockFormat(f) ? ((height + 3) / 4 > 0 ? (height + 3) / 4 : 1) : height;
}
// Levels of the whole chain of a size down to 1 x 1.
inline uint32_t FullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t n = 1;
    for (uint32_t m = width > height ? width : height; m > 1; m >>= 1) ++n;
    return n;
}

}  // namespace PCDev

// One element of a vertex declaration: where an input lies and what it feeds.
struct PCVertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;        // PCDev::DECLTYPE_*
    uint8_t method;      // 0
    uint8_t usage;       // PCShader::Usage
    uint8_t usageIndex;
};

// A device light as Direct3D 9 describes it (colours r, g, b, a; positions and
// directions in world space; angles in radians).
struct PCLight {
    uint32_t type = PCDev::LIGHT_DIRECTIONAL;
    float diffuse[4] = {};
    float specular[4] = {};
    float ambient[4] = {};
    float position[3] = {};
    float direction[3] = {};
    float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
};
static_assert(sizeof(PCLight) == 104);

// The material: diffuse, ambient, specular, emissive (r, g, b, a) and the power.
struct PCMaterial {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};
static_assert(sizeof(PCMaterial) == 68);

// A rectangle of a surface for stretch copies: left, top, right, bottom (exclusive).
struct PCSurfaceRect {
    int32_t left, top, right, bottom;
};

// The capability fields the display and rendering read, with Direct3D 9's bits.
struct PCDeviceCaps {
    uint32_t DevCaps = 0;                // 0x10000 hardware transform and lighting, 0x100000 pure device
    uint32_t PrimitiveMiscCaps = 0;      // 0x80 colour-write masking
    uint32_t RasterCaps = 0;             // 0x2000 mip-map level-of-detail bias, 0x40000 W-buffer
    uint32_t AlphaCmpCaps = 0;           // one bit per comparison function (8 bits)
    uint32_t TextureAddressCaps = 0;     // 0x08 border
    uint32_t StretchRectFilterCaps = 0;  // 0x200 linear minification, 0x2000000 linear magnification
    uint32_t PresentationIntervals = 0;
    uint32_t MaxVertexBlendMatrixIndex = 0;
    uint32_t MaxStreams = 0;
    uint32_t VertexShaderVersion = 0;  // 0xFFFE0101 for 1.1
    uint32_t PixelShaderVersion = 0;   // 0xFFFF0101 for 1.1
};

struct PCPresentParams {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    uint32_t BackBufferFormat = 0;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0;
    uint32_t MultiSampleQuality = 0;
    uint8_t Windowed = 0;
    uint8_t AutoDepthStencil = 0;
    uint32_t DepthStencilFormat = 0;
    uint32_t FullScreenRefresh = 0;
    uint32_t PresentationInterval = 0;
};

struct PCViewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// 256 entries each of red, green and blue.
struct PCGammaRamp {
    uint16_t red[256], green[256], blue[256];
};

// A colour surface (the back buffer or a texture level) or a depth surface, and a
// texture of the device; each implementation derives its own records from these.
struct PCSurface {};
struct PCDeviceTexture {};
// Vertex declarations and vertex shaders; vertex and 16-bit index buffers.
struct PCVertexDeclaration {};
struct PCVertexShader {};
struct PCDeviceVertexBuffer {};
struct PCDeviceIndexBuffer {};

class PCDevice {
public:
    virtual ~PCDevice() = default;

    // Life cycle.
    virtual int32_t TestCooperativeLevel() = 0;
    virtual int32_t Reset(const PCPresentParams& params) = 0;
    virtual int32_t Present() = 0;
    virtual int32_t BeginScene() = 0;
    virtual int32_t EndScene() = 0;
    virtual int32_t EvictManagedResources() = 0;
    virtual const PCDeviceCaps& GetCaps() const = 0;

    // Targets and frame state.
    virtual int32_t Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
    virtual int32_t SetViewport(const PCViewport& viewport) = 0;
    virtual PCSurface* GetBackBuffer() = 0;
    virtual PCSurface* GetDepthStencilSurface() = 0;
    virtual int32_t SetRenderTarget(uint32_t index, PCSurface* surface) = 0;
    virtual int32_t SetDepthStencilSurface(PCSurface* surface) = 0;
    // Width and height of a surface (0, 0 for none).
    virtual void GetSurfaceSize(PCSurface* surface, uint32_t* width, uint32_t* height) = 0;
    // The surface's pixels as A8R8G8B8 words, top row first, width words a row.
    virtual int32_t ReadSurface(PCSurface* surface, uint32_t* argb) = 0;

    // States and transforms.
    virtual int32_t SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual int32_t SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual int32_t SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual int32_t SetTransform(uint32_t which, const KWMatrix& matrix) = 0;
    virtual int32_t SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;

    // Gamma ramp of the swap chain.
    virtual void GetGammaRamp(PCGammaRamp* ramp) = 0;
    virtual void SetGammaRamp(const PCGammaRamp& ramp, bool calibrate) = 0;

    // Textures: levels of width x height in the given format. Locked memory is the
    // level's pixels in the format, top row first.
    virtual int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                  PCDeviceTexture** out) = 0;
    virtual void ReleaseTexture(PCDeviceTexture* texture) = 0;
    virtual int32_t LockRect(PCDeviceTexture* texture, uint32_t level, void** bits, int32_t* pitch) = 0;
    virtual int32_t UnlockRect(PCDeviceTexture* texture, uint32_t level) = 0;
    virtual PCSurface* GetTextureSurface(PCDeviceTexture* texture, uint32_t level) = 0;
    virtual int32_t SetTexture(uint32_t stage, PCDeviceTexture* texture) = 0;

    // Streams and draws from user memory.
    virtual int32_t UnbindStream(uint32_t stream) = 0;
    virtual int32_t SetFVF(uint32_t fvf) = 0;
    virtual int32_t DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) = 0;

    // Shows one picture (A8R8G8B8 words, top row first) over the whole back buffer
    // and presents it at once, outside any scene: the movie player's own path while
    // the display is suspended.
    virtual int32_t ShowFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords) = 0;

    // ---- Vertex shaders, declarations, vertex and index buffers, streams and lights ----
    // A declaration's elements are copied. Setting a declaration replaces the vertex
    // format (SetFVF) and the other way round; DrawPrimitiveUP reads stream 0 from the
    // caller's memory under either.
    virtual int32_t CreateVertexDeclaration(const PCVertexElement* elements, uint32_t count,
                                            PCVertexDeclaration** out) = 0;
    virtual void ReleaseVertexDeclaration(PCVertexDeclaration* declaration) = 0;
    virtual int32_t SetVertexDeclaration(PCVertexDeclaration* declaration) = 0;
    // A shader from an assembled program; fails when the device cannot run it.
    virtual int32_t CreateVertexShader(const PCShader::Program& program, PCVertexShader** out) = 0;
    virtual void ReleaseVertexShader(PCVertexShader* shader) = 0;
    // Null: no shader (the fixed-function path).
    virtual int32_t SetVertexShader(PCVertexShader* shader) = 0;
    // Vertex buffers of length bytes: static, or dynamic (USAGE_DYNAMIC) for data
    // rewritten every frame. A lock gives memory for bytes offset to offset + size
    // (size 0: to the end) under the LOCK_ flags; the unlock hands it to the device. A
    // buffer is locked once at a time.
    virtual int32_t CreateVertexBuffer(uint32_t length, uint32_t usage, PCDeviceVertexBuffer** out) = 0;
    virtual void ReleaseVertexBuffer(PCDeviceVertexBuffer* buffer) = 0;
    virtual int32_t LockVertexBuffer(PCDeviceVertexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                                     uint32_t flags) = 0;
    virtual int32_t UnlockVertexBuffer(PCDeviceVertexBuffer* buffer) = 0;
    // Streams 0-15 at byte offsets; a null buffer unbinds the stream.
    virtual int32_t SetStreamSource(uint32_t stream, PCDeviceVertexBuffer* buffer, uint32_t offset,
                                    uint32_t stride) = 0;
    // Draws count primitives from vertex startVertex of the bound streams: under the
    // current declaration from the streams its elements name, under a vertex format
    // (SetFVF) from stream 0.
    virtual int32_t DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) = 0;
    // A buffer of `length` bytes of 16-bit indices, locked as vertex buffers are.
    virtual int32_t CreateIndexBuffer(uint32_t length, uint32_t usage, PCDeviceIndexBuffer** out) = 0;
    virtual int32_t LockIndexBuffer(PCDeviceIndexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                                    uint32_t flags) = 0;
    virtual int32_t UnlockIndexBuffer(PCDeviceIndexBuffer* buffer) = 0;
    virtual void ReleaseIndexBuffer(PCDeviceIndexBuffer* buffer) = 0;
    virtual int32_t SetIndices(PCDeviceIndexBuffer* buffer) = 0;
    // Indexed draw from the same streams as DrawPrimitive: index i reads vertex
    // baseVertex + index[startIndex + i] of every stream.
    virtual int32_t DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                         uint32_t startIndex, uint32_t count) = 0;
    // Device lights 0-7 and the material of the fixed-function path.
    virtual int32_t SetLight(uint32_t index, const PCLight& light) = 0;
    virtual int32_t LightEnable(uint32_t index, bool enable) = 0;
    virtual int32_t SetMaterial(const PCMaterial& material) = 0;

    // ---- Device objects: textures of any usage, off-screen targets and copies ----
    // A texture with a usage (USAGE_RENDERTARGET, USAGE_DYNAMIC) in a pool; levels 0 is
    // the whole chain down to 1 x 1. Block formats lock a level as rows of 4 x 4 blocks
    // (a level smaller than a block is one whole block). Refused sizes and formats
    // (see the test seams below) fail with kInvalidCall.
    virtual int32_t CreateTextureUsage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, PCDeviceTexture** out) = 0;
    // The number of levels of a texture (0 for none).
    virtual uint32_t GetLevelCount(PCDeviceTexture* texture) = 0;
    // An off-screen colour surface a target can be (not lockable, no multisampling).
    virtual int32_t CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, PCSurface** out) = 0;
    virtual void ReleaseSurface(PCSurface* surface) = 0;
    // Copies a rectangle (null: the whole surface) of one colour surface into another,
    // stretched with the filter.
    virtual int32_t StretchRect(PCSurface* source, const PCSurfaceRect* sourceRect, PCSurface* dest,
                                const PCSurfaceRect* destRect, uint32_t filter) = 0;
    // Back buffer 0 is the one drawn into; 1 holds the frame presented last (copied at
    // Present while m_KeepPresented is set; otherwise it keeps an older frame).
    virtual PCSurface* GetBackBufferIndex(uint32_t index) = 0;
    // The colour and depth surfaces drawn into now (saved and restored around targets).
    virtual PCSurface* GetRenderTarget() = 0;
    virtual PCSurface* GetCurrentDepthSurface() = 0;
    // Pixel-shader constants; with no pixel shader bound they change nothing.
    virtual int32_t SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;

    // Whether Present copies the frame it presents into back buffer 1. The display
    // clears it for a present after which nothing reads that copy.
    uint8_t m_KeepPresented = 1;

    // Test seams: a device that refuses textures whose sides are not powers of two,
    // or L8 textures (the fallbacks of the texture and screen-effect code).
    uint8_t m_RefuseNonPowerOfTwo = 0;
    uint8_t m_RefuseL8 = 0;
    bool RefusesTexture(uint32_t width, uint32_t height, uint32_t format) const
    {
        if (m_RefuseL8 && format == PCDev::kFmtL8) return true;
        return m_RefuseNonPowerOfTwo && ((width & (width - 1)) || (height & (height - 1)));
    }

    // Simulated device loss: the next Present reports the device lost, then
    // TestCooperativeLevel answers lost for `lostTests` calls and not-reset after that
    // until Reset.
    void InjectLoss(int lostTests)
    {
        m_LossPending = 1;
        m_LostTests = lostTests;
    }

protected:
    // Called by Present: true when an injected loss takes effect now.
    bool TakeInjectedLoss()
    {
        if (!m_LossPending) return false;
        m_LossPending = 0;
        m_Lost = 1;
        return true;
    }
    // Called by TestCooperativeLevel.
    int32_t LossState()
    {
        if (!m_Lost) return PCDev::kOk;
        if (m_LostTests > 0) {
            --m_LostTests;
            return PCDev::kDeviceLost;
        }
        return PCDev::kDeviceNotReset;
    }
    uint8_t m_LossPending = 0;
    uint8_t m_Lost = 0;
    int m_LostTests = 0;
};

// The device in use, null when there is none.
extern PCDevice* g_Device;

// Every device call's result passes through here; it does nothing, a failure simply
// leaves a resource missing.
inline void CheckResult(int32_t result) { (void)result; }
