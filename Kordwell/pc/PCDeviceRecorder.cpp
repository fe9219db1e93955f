#include "Kordwell/pc/PCDeviceRecorder.h"

#include <cstring>

PCDevice* g_Device = nullptr;

PCDeviceRecorder::PCDeviceRecorder(const PCPresentParams& params, const PCDeviceCaps& caps)
    : m_Params(params), m_Caps(caps)
{
    for (int i = 0; i < 256; ++i) m_Ramp.red[i] = m_Ramp.green[i] = m_Ramp.blue[i] = static_cast<uint16_t>(i * 257);
    m_DepthSurface.depth = true;
    SizeSurfaces();
    m_Target = &m_BackBuffer;
    m_Depth = &m_DepthSurface;
}

PCDeviceRecorder::~PCDeviceRecorder() = default;

void PCDeviceRecorder::SizeSurfaces()
{
    m_BackBuffer.width = m_DepthSurface.width = m_Params.BackBufferWidth;
    m_BackBuffer.height = m_DepthSurface.height = m_Params.BackBufferHeight;
    m_BackBuffer.pixels.assign(size_t(m_BackBuffer.width) * m_BackBuffer.height, 0xCDCDCDCDu);
}

int32_t PCDeviceRecorder::Note(const char* name, uint32_t a, uint32_t b)
{
    ++m_Counts[name];
    ++m_Total;
    if (m_LogCalls) m_Log.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    return m_FailCall == name ? PCDev::kFail : PCDev::kOk;
}

int PCDeviceRecorder::Count(const std::string& name) const
{
    auto it = m_Counts.find(name);
    return it == m_Counts.end() ? 0 : it->second;
}

void PCDeviceRecorder::ResetCounts()
{
    m_Counts.clear();
    m_Total = 0;
    m_Log.clear();
    m_Draws.clear();
    m_StreamDraws.clear();
}

int32_t PCDeviceRecorder::TestCooperativeLevel()
{
    const int32_t r = Note("TestCooperativeLevel");
    return r ? r : LossState();
}

int32_t PCDeviceRecorder::Reset(const PCPresentParams& params)
{
    const int32_t r = Note("Reset", params.BackBufferWidth, params.BackBufferHeight);
    if (r) return r;
    if (m_Lost && m_LostTests > 0) return PCDev::kDeviceLost;
    m_Lost = 0;
    m_Params = params;
    SizeSurfaces();
    m_Target = &m_BackBuffer;
    m_Depth = &m_DepthSurface;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::Present()
{
    const int32_t r = Note("Present");
    if (r) return r;
    if (TakeInjectedLoss() || m_Lost) return PCDev::kDeviceLost;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::BeginScene()
{
    m_InScene = true;
    return Note("BeginScene");
}

int32_t PCDeviceRecorder::EndScene()
{
    m_InScene = false;
    return Note("EndScene");
}

int32_t PCDeviceRecorder::EvictManagedResources() { return Note("EvictManagedResources"); }

int32_t PCDeviceRecorder::Clear(uint32_t flags, uint32_t argb, float, uint32_t)
{
    const int32_t r = Note("Clear", flags, argb);
    if (r) return r;
    if ((flags & PCDev::CLEAR_TARGET) && m_Target) {
        for (auto& p : m_Target->pixels) p = argb;
    }
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetViewport(const PCViewport& viewport)
{
    const int32_t r = Note("SetViewport", viewport.Width, viewport.Height);
    if (!r) m_Viewport = viewport;
    return r;
}

int32_t PCDeviceRecorder::SetRenderTarget(uint32_t index, PCSurface* surface)
{
    const int32_t r = Note("SetRenderTarget", index);
    if (r) return r;
    if (index == 0) {
        if (!surface) return PCDev::kInvalidCall;
        m_Target = static_cast<PCRecorderSurface*>(surface);
    }
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetDepthStencilSurface(PCSurface* surface)
{
    const int32_t r = Note("SetDepthStencilSurface");
    if (!r) m_Depth = static_cast<PCRecorderSurface*>(surface);
    return r;
}

void PCDeviceRecorder::GetSurfaceSize(PCSurface* s, uint32_t* width, uint32_t* height)
{
    auto* surface = static_cast<PCRecorderSurface*>(s);
    *width = surface ? surface->width : 0;
    *height = surface ? surface->height : 0;
}

int32_t PCDeviceRecorder::ReadSurface(PCSurface* s, uint32_t* argb)
{
    auto* surface = static_cast<PCRecorderSurface*>(s);
    const int32_t r = Note("ReadSurface");
    if (r) return r;
    if (!surface || surface->depth) return PCDev::kInvalidCall;
    std::memcpy(argb, surface->pixels.data(), surface->pixels.size() * 4);
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetRenderState(uint32_t state, uint32_t value)
{
    const int32_t r = Note("SetRenderState", state, value);
    if (state < PCDev::kRenderStateCount) m_RenderStates[state] = value;
    return r;
}

int32_t PCDeviceRecorder::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    const int32_t r = Note("SetTextureStageState", stage, type);
    if (stage < PCDev::kStageCount && type < PCDev::kStageStateCount) m_StageStates[stage][type] = value;
    return r;
}

int32_t PCDeviceRecorder::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    const int32_t r = Note("SetSamplerState", sampler, type);
    if (sampler < PCDev::kSamplerCount && type < PCDev::kSamplerStateCount) m_SamplerStates[sampler][type] = value;
    return r;
}

int32_t PCDeviceRecorder::SetTransform(uint32_t which, const KWMatrix& matrix)
{
    const int32_t r = Note("SetTransform", which);
    m_Transforms[which] = matrix;
    return r;
}

int32_t PCDeviceRecorder::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    const int32_t r = Note("SetVertexShaderConstantF", start, count);
    for (uint32_t i = 0; i < count && start + i < 256; ++i) std::memcpy(m_Constants[start + i], data + 4 * i, 16);
    return r;
}

void PCDeviceRecorder::GetGammaRamp(PCGammaRamp* ramp)
{
    Note("GetGammaRamp");
    *ramp = m_Ramp;
}

void PCDeviceRecorder::SetGammaRamp(const PCGammaRamp& ramp, bool calibrate)
{
    Note("SetGammaRamp", calibrate);
    m_Ramp = ramp;
}

static uint32_t BytesPerPixel(uint32_t format)
{
    switch (format) {
    case PCDev::kFmtA8R8G8B8:
    case PCDev::kFmtX8R8G8B8:
    case PCDev::kFmtA2R10G10B10:
        return 4;
    default:
        return 2;
    }
}

int32_t PCDeviceRecorder::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                        PCDeviceTexture** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateTexture", width, height);
    if (r) return r;
    if (!width || !height) return PCDev::kInvalidCall;
    auto* t = new PCRecorderTexture;
    t->width = width;
    t->height = height;
    t->levels = levels ? levels : 1;
    t->format = format;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < t->levels; ++i) {
        t->data.emplace_back(size_t(w) * h * BytesPerPixel(format));
        PCRecorderSurface s;
        s.width = w;
        s.height = h;
        s.pixels.assign(size_t(w) * h, 0);
        t->surfaces.push_back(std::move(s));
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    ++m_LiveTextures;
    *out = t;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseTexture(PCDeviceTexture* tex)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    Note("ReleaseTexture");
    if (!texture) return;
    for (auto*& t : m_Textures)
        if (t == texture) t = nullptr;
    --m_LiveTextures;
    delete texture;
}

int32_t PCDeviceRecorder::LockRect(PCDeviceTexture* tex, uint32_t level, void** bits, int32_t* pitch)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    const int32_t r = Note("LockRect", level);
    if (r) return r;
    if (!texture || level >= texture->levels) return PCDev::kInvalidCall;
    *bits = texture->data[level].data();
    *pitch = static_cast<int32_t>(texture->surfaces[level].width * BytesPerPixel(texture->format));
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::UnlockRect(PCDeviceTexture*, uint32_t level) { return Note("UnlockRect", level); }

PCSurface* PCDeviceRecorder::GetTextureSurface(PCDeviceTexture* tex, uint32_t level)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    Note("GetTextureSurface", level);
    if (!texture || level >= texture->levels) return nullptr;
    return &texture->surfaces[level];
}

int32_t PCDeviceRecorder::SetTexture(uint32_t stage, PCDeviceTexture* texture)
{
    const int32_t r = Note("SetTexture", stage);
    if (!r && stage < 16) m_Textures[stage] = texture;
    return r;
}

int32_t PCDeviceRecorder::UnbindStream(uint32_t stream)
{
    if (stream < PCDev::kStreamCount) m_Streams[stream] = Stream();
    return Note("UnbindStream", stream);
}

int32_t PCDeviceRecorder::SetFVF(uint32_t fvf)
{
    m_FVF = fvf;
    m_Declaration = nullptr;
    return Note("SetFVF", fvf);
}

int32_t PCDeviceRecorder::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride)
{
    const int32_t r = Note("DrawPrimitiveUP", type, count);
    if (r) return r;
    uint32_t n = 0;
    switch (type) {
    case PCDev::PT_LINELIST: n = count * 2; break;
    case PCDev::PT_LINESTRIP: n = count + 1; break;
    case PCDev::PT_TRIANGLELIST: n = count * 3; break;
    case PCDev::PT_TRIANGLESTRIP:
    case PCDev::PT_TRIANGLEFAN: n = count + 2; break;
    default: n = count; break;
    }
    Draw d{type, count, stride, m_FVF, {}, m_Textures[0]};
    const auto* p = static_cast<const uint8_t*>(vertices);
    d.vertices.assign(p, p + size_t(n) * stride);
    m_Draws.push_back(std::move(d));
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::ShowFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords)
{
    const int32_t r = Note("ShowFrame", width, height);
    if (r) return r;
    for (uint32_t y = 0; y < m_BackBuffer.height; ++y)
        for (uint32_t x = 0; x < m_BackBuffer.width; ++x)
            m_BackBuffer.pixels[size_t(y) * m_BackBuffer.width + x] =
                argb[size_t(y * height / m_BackBuffer.height) * pitchWords + x * width / m_BackBuffer.width];
    return PCDev::kOk;
}

// ---- Vertex shaders, declarations, vertex buffers, streams and lights ----

int32_t PCDeviceRecorder::CreateVertexDeclaration(const PCVertexElement* elements, uint32_t count,
                                                  PCVertexDeclaration** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateVertexDeclaration", count);
    if (r) return r;
    if (!elements || !count) return PCDev::kInvalidCall;
    auto* d = new PCRecorderDeclaration;
    d->elements.assign(elements, elements + count);
    ++m_LiveDeclarations;
    *out = d;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseVertexDeclaration(PCVertexDeclaration* declaration)
{
    Note("ReleaseVertexDeclaration");
    if (!declaration) return;
    if (m_Declaration == declaration) m_Declaration = nullptr;
    --m_LiveDeclarations;
    delete static_cast<PCRecorderDeclaration*>(declaration);
}

int32_t PCDeviceRecorder::SetVertexDeclaration(PCVertexDeclaration* declaration)
{
    const int32_t r = Note("SetVertexDeclaration");
    if (!r) {
        m_Declaration = declaration;
        m_FVF = 0;
    }
    return r;
}

int32_t PCDeviceRecorder::CreateVertexShader(const PCShader::Program& program, PCVertexShader** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateVertexShader", program.count);
    if (r) return r;
    auto* s = new PCRecorderShader;
    s->program = program;
    ++m_LiveShaders;
    *out = s;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseVertexShader(PCVertexShader* shader)
{
    Note("ReleaseVertexShader");
    if (!shader) return;
    if (m_Shader == shader) m_Shader = nullptr;
    --m_LiveShaders;
    delete static_cast<PCRecorderShader*>(shader);
}

int32_t PCDeviceRecorder::SetVertexShader(PCVertexShader* shader)
{
    const int32_t r = Note("SetVertexShader");
    if (!r) m_Shader = shader;
    return r;
}

int32_t PCDeviceRecorder::CreateVertexBuffer(uint32_t length, uint32_t usage, PCVertexBuffer** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateVertexBuffer", length, usage);
    if (r) return r;
    if (!length) return PCDev::kInvalidCall;
    auto* b = new PCRecorderVertexBuffer;
    b->data.assign(length, 0);
    b->usage = usage;
    ++m_LiveVertexBuffers;
    *out = b;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseVertexBuffer(PCVertexBuffer* buffer)
{
    Note("ReleaseVertexBuffer");
    if (!buffer) return;
    for (Stream& s : m_Streams)
        if (s.buffer == buffer) s = Stream();
    --m_LiveVertexBuffers;
    delete static_cast<PCRecorderVertexBuffer*>(buffer);
}

int32_t PCDeviceRecorder::LockVertexBuffer(PCVertexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                                           uint32_t flags)
{
    *data = nullptr;
    const int32_t r = Note("LockVertexBuffer", offset, flags);
    if (r) return r;
    auto* b = static_cast<PCRecorderVertexBuffer*>(buffer);
    if (!b || offset > b->data.size() || size > b->data.size() - offset) return PCDev::kInvalidCall;
    ++b->locks;
    *data = b->data.data() + offset;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::UnlockVertexBuffer(PCVertexBuffer* buffer)
{
    const int32_t r = Note("UnlockVertexBuffer");
    auto* b = static_cast<PCRecorderVertexBuffer*>(buffer);
    if (!r && b && b->locks > 0) --b->locks;
    return r;
}

int32_t PCDeviceRecorder::SetStreamSource(uint32_t stream, PCVertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    const int32_t r = Note("SetStreamSource", stream, offset);
    if (r) return r;
    if (stream >= PCDev::kStreamCount) return PCDev::kInvalidCall;
    m_Streams[stream] = {buffer, offset, stride};
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count)
{
    const int32_t r = Note("DrawPrimitive", type, count);
    if (r) return r;
    StreamDraw d{type, startVertex, count, m_Shader, m_Declaration, {}};
    for (uint32_t i = 0; i < PCDev::kStreamCount; ++i) d.streams[i] = m_Streams[i];
    m_StreamDraws.push_back(d);
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetLight(uint32_t index, const PCLight& light)
{
    const int32_t r = Note("SetLight", index);
    if (r) return r;
    if (index >= PCDev::kMaxLights) return PCDev::kInvalidCall;
    m_Lights[index] = light;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::LightEnable(uint32_t index, bool enable)
{
    const int32_t r = Note("LightEnable", index, enable);
    if (r) return r;
    if (index >= PCDev::kMaxLights) return PCDev::kInvalidCall;
    m_LightEnabled[index] = enable;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetMaterial(const PCMaterial& material)
{
    const int32_t r = Note("SetMaterial");
    if (!r) m_Material = material;
    return r;
}
