/*
 * Stands in for a graphics device entirely in memory: calls go through Note, which counts them,
 * logs them on request and can make a chosen one fail, and the state they carry is then stored.
 * Draws rasterise nothing; they are kept as records of geometry and the state bound at that
 * moment. Pixels change only through Clear, ShowFrame and StretchRect, and Present copies the back
 * buffer to a second surface. Resources are heap objects tracked by live counters, and releasing
 * one also removes it from the bindings that draws read.
 */
#include "Kordwell/pc/PCDeviceRecorder.h"

#include <cstring>

// Starts null, and constructing a recorder does not set it, so code using the global must have a
// device assigned first.
PCDevice* g_Device = nullptr;

PCDeviceRecorder::PCDeviceRecorder(const PCPresentParams& params, const PCDeviceCaps& caps)
    : m_Params(params), m_Caps(caps)
{
    // Builds the identity ramp: multiplying by 257 spreads 0..255 over the full 16-bit range, so
    // 128 becomes 32896 and 255 becomes 65535.
    for (int i = 0; i < 256; ++i) m_Ramp.red[i] = m_Ramp.green[i] = m_Ramp.blue[i] = static_cast<uint16_t>(i * 257);
    m_DepthSurface.depth = true;
    SizeSurfaces();
    m_Target = &m_BackBuffer;
    m_Depth = &m_DepthSurface;
}

PCDeviceRecorder::~PCDeviceRecorder() = default;

// Shared by the constructor and Reset. The depth surface gets a size but no pixels, which is why
// ReadSurface and StretchRect refuse depth surfaces. Earlier back-buffer contents are overwritten,
// and the presented copy starts out equal to the new back buffer.
void PCDeviceRecorder::SizeSurfaces()
{
    m_BackBuffer.width = m_DepthSurface.width = m_Params.BackBufferWidth;
    m_BackBuffer.height = m_DepthSurface.height = m_Params.BackBufferHeight;
    m_BackBuffer.pixels.assign(size_t(m_BackBuffer.width) * m_BackBuffer.height, 0xCDCDCDCDu);
    m_PresentedBuffer.width = m_BackBuffer.width;
    m_PresentedBuffer.height = m_BackBuffer.height;
    m_PresentedBuffer.pixels = m_BackBuffer.pixels;
}

// Every matching call fails for as long as m_FailCall names it, and a failed call is still counted
// and logged. Callers decide what a failure means: some return before touching state, others store
// the state anyway and only pass the result on.
int32_t PCDeviceRecorder::Note(const char* name, uint32_t a, uint32_t b)
{
    ++m_Counts[name];
    ++m_Total;
    if (m_LogCalls) m_Log.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    return !m_FailCall.empty() && m_FailCall == name ? PCDev::kFail : PCDev::kOk;
}

// Compares names as text and adds up all matches, so the total holds even if one name occupies
// several entries. A name that was not called gives 0.
int PCDeviceRecorder::Count(const std::string& name) const
{
    int n = 0;
    for (const auto& [call, count] : m_Counts)
        if (name == call) n += count;
    return n;
}

// Clears only the call history and the recorded draws. Bound state and the live-resource counters
// stay, so resources created before this call are still accounted for when they are released
// later.
void PCDeviceRecorder::ResetCounts()
{
    m_Counts.clear();
    m_Total = 0;
    m_Log.clear();
    m_Draws.clear();
    m_BufferDraws.clear();
}

int32_t PCDeviceRecorder::TestCooperativeLevel()
{
    const int32_t r = Note("TestCooperativeLevel");
    // An injected failure returns before LossState is asked, so the simulated loss is consulted
    // only when the call itself succeeds.
    return r ? r : LossState();
}

int32_t PCDeviceRecorder::Reset(const PCPresentParams& params)
{
    const int32_t r = Note("Reset", params.BackBufferWidth, params.BackBufferHeight);
    if (r) return r;
    // While the loss still has tests outstanding, the reset is refused before anything changes,
    // leaving the old parameters and surfaces in place.
    if (m_Lost && m_LostTests > 0) return PCDev::kDeviceLost;
    m_Lost = 0;
    m_Params = params;
    SizeSurfaces();
    // Any other render target or depth surface is dropped in favour of the built-in pair.
    // Textures, streams, render states and live counters are not touched by a reset.
    m_Target = &m_BackBuffer;
    m_Depth = &m_DepthSurface;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::Present()
{
    const int32_t r = Note("Present");
    if (r) return r;
    // TakeInjectedLoss comes first so that it runs even when the device is already lost. An
    // injected call failure returns earlier and leaves the pending loss for a later Present.
    if (TakeInjectedLoss() || m_Lost) return PCDev::kDeviceLost;
    // With m_KeepPresented off, the full-frame copy is skipped and back buffer index 1 keeps
    // showing an older image.
    if (m_KeepPresented) m_PresentedBuffer.pixels = m_BackBuffer.pixels;
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::BeginScene()
{
    // The flag changes before Note, so it follows the call even when the call is made to fail;
    // EndScene does the same.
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
    // Fills the whole target regardless of the viewport. Depth and stencil values are ignored, so
    // a clear without CLEAR_TARGET changes no pixels.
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
    // Only target 0 is kept, and it may not be null, so m_Target stays usable by Clear. Other
    // indices are counted and accepted without effect.
    if (index == 0) {
        if (!surface) return PCDev::kInvalidCall;
        m_Target = static_cast<PCRecorderSurface*>(surface);
    }
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetDepthStencilSurface(PCSurface* surface)
{
    const int32_t r = Note("SetDepthStencilSurface");
    // Unlike render target 0, a null depth surface is accepted and means none is bound.
    if (!r) m_Depth = static_cast<PCRecorderSurface*>(surface);
    return r;
}

// A null surface reports 0 by 0. This query is not counted.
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
    // The destination must hold width * height 32-bit words; rows are packed with no padding
    // between them. For a texture level this reads its surface pixels, not the bytes handed out by
    // LockRect.
    std::memcpy(argb, surface->pixels.data(), surface->pixels.size() * 4);
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::SetRenderState(uint32_t state, uint32_t value)
{
    const int32_t r = Note("SetRenderState", state, value);
    // The value is stored even when the call is made to fail. A state beyond the table is counted
    // but not stored, and the result is still kOk; stage and sampler states follow the same
    // pattern.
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
    // Each register is four floats, or 16 bytes. Registers past 255 are dropped: start 254 with
    // count 4 writes 254 and 255 only, and the result does not show it.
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

int32_t PCDeviceRecorder::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                        PCDeviceTexture** out)
{
    // Goes through the general version, so both ways of creating a texture are counted under the
    // name CreateTexture.
    return CreateTextureUsage(width, height, levels, 0, format, PCDev::POOL_MANAGED, out);
}

// The output is null on every failing path. A level count of 0 asks for the full chain, and a
// count longer than the chain is refused, as are zero sizes and formats that have neither a pixel
// size nor a block layout.
int32_t PCDeviceRecorder::CreateTextureUsage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                             uint32_t format, uint32_t pool, PCDeviceTexture** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateTexture", width, height);
    if (r) return r;
    if (!width || !height || RefusesTexture(width, height, format)) return PCDev::kInvalidCall;
    if (!PCDev::PixelBytes(format) && !PCDev::IsBlockFormat(format)) return PCDev::kInvalidCall;
    const uint32_t chain = PCDev::FullChainLevels(width, height);
    if (levels > chain) return PCDev::kInvalidCall;
    auto* t = new PCRecorderTexture;
    t->width = width;
    t->height = height;
    t->levels = levels ? levels : chain;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < t->levels; ++i) {
        // Each level has two separate stores: bytes in the texture's own format for LockRect, and
        // one 32-bit word per pixel for use as a surface. Nothing copies between them, so locked
        // writes do not appear in ReadSurface.
        t->data.emplace_back(size_t(PCDev::LevelPitch(format, w)) * PCDev::LevelRows(format, h));
        PCRecorderSurface s;
        s.width = w;
        s.height = h;
        s.pixels.assign(size_t(w) * h, 0);
        t->surfaces.push_back(std::move(s));
        // Each side halves, rounding down, and stops at 1, so 16 by 4 continues as 8 by 2, 4 by 1,
        // 2 by 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    ++m_LiveTextures;
    *out = t;
    return PCDev::kOk;
}

uint32_t PCDeviceRecorder::GetLevelCount(PCDeviceTexture* tex)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    return texture ? texture->levels : 0;
}

void PCDeviceRecorder::ReleaseTexture(PCDeviceTexture* tex)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    Note("ReleaseTexture");
    if (!texture) return;
    // The texture may be bound to several stages, so each one is checked; otherwise a later draw
    // would record a pointer to freed memory.
    for (auto*& t : m_Textures)
        if (t == texture) t = nullptr;
    --m_LiveTextures;
    delete texture;
}

// The outputs are written only on success. No lock state is kept for textures, so a level can be
// locked repeatedly and UnlockRect merely counts the call.
int32_t PCDeviceRecorder::LockRect(PCDeviceTexture* tex, uint32_t level, void** bits, int32_t* pitch)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    const int32_t r = Note("LockRect", level);
    if (r) return r;
    if (!texture || level >= texture->levels) return PCDev::kInvalidCall;
    *bits = texture->data[level].data();
    *pitch = static_cast<int32_t>(PCDev::LevelPitch(texture->format, texture->surfaces[level].width));
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::UnlockRect(PCDeviceTexture*, uint32_t level) { return Note("UnlockRect", level); }

PCSurface* PCDeviceRecorder::GetTextureSurface(PCDeviceTexture* tex, uint32_t level)
{
    auto* texture = static_cast<PCRecorderTexture*>(tex);
    Note("GetTextureSurface", level);
    if (!texture || level >= texture->levels) return nullptr;
    // The surface lives inside the texture and stays valid until ReleaseTexture. It must not be
    // passed to ReleaseSurface, which deletes its argument.
    return &texture->surfaces[level];
}

int32_t PCDeviceRecorder::SetTexture(uint32_t stage, PCDeviceTexture* texture)
{
    const int32_t r = Note("SetTexture", stage);
    // A stage of 16 or more is counted and accepted but binds nothing.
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
    // A vertex format and a declaration exclude each other. Clearing the declaration here makes
    // RecordBufferDraw check stream 0 alone; SetVertexDeclaration clears the format in turn, but
    // only when its call succeeds.
    m_FVF = fvf;
    m_Declaration = nullptr;
    return Note("SetFVF", fvf);
}

int32_t PCDeviceRecorder::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride)
{
    const int32_t r = Note("DrawPrimitiveUP", type, count);
    if (r) return r;
    // Turns primitives into vertices to know how much to copy: two triangles take 6 vertices as a
    // list but 4 as a strip or fan, and three joined line segments take 4.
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
    d.address0[0] = m_SamplerStates[0][PCDev::SAMP_ADDRESSU];
    d.address0[1] = m_SamplerStates[0][PCDev::SAMP_ADDRESSV];
    const auto* p = static_cast<const uint8_t*>(vertices);
    // The vertices are copied, so the caller may reuse its memory right after the call. The source
    // must hold n * stride bytes.
    d.vertices.assign(p, p + size_t(n) * stride);
    m_Draws.push_back(std::move(d));
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::ShowFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords)
{
    const int32_t r = Note("ShowFrame", width, height);
    if (r) return r;
    // Scales the frame to the back buffer by rounding source positions down: with a 320-wide frame
    // and a 640-wide buffer, columns 638 and 639 both read column 319. The pitch counts words, not
    // bytes. The result goes to the back buffer whatever render target is set, and Present is
    // still needed to copy it on.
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
    // Copies the elements, so the caller's array need not outlive the call.
    d->elements.assign(elements, elements + count);
    ++m_LiveDeclarations;
    *out = d;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseVertexDeclaration(PCVertexDeclaration* declaration)
{
    Note("ReleaseVertexDeclaration");
    if (!declaration) return;
    // Unbinds before deleting, because RecordBufferDraw reads the elements of whatever declaration
    // is bound. With no declaration left, draws fall back to the stream 0 check.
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
    // Unbinds the shader so that later draw records do not carry a pointer to a deleted object.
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

// Common to vertex and index buffers. A buffer can be locked once at a time, and the returned
// pointer leads straight into its storage. The flags are only remembered; none of them discards or
// changes the contents.
static int32_t LockBuffer(PCRecorderBuffer* b, uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!b || b->locked || offset > b->data.size()) return PCDev::kInvalidCall;
    // Size 0 means the rest of the buffer: offset 16 in a 64-byte buffer locks 48 bytes.
    if (!size) size = uint32_t(b->data.size()) - offset;
    // Comparing with the remaining space avoids adding offset and size, which could wrap in 32
    // bits. The subtraction cannot go below zero because the offset was checked first.
    if (size > b->data.size() - offset) return PCDev::kInvalidCall;
    b->locked = true;
    b->lockFlags = flags;
    b->lockOffset = offset;
    b->lockSize = size;
    *data = b->data.data() + offset;
    return PCDev::kOk;
}

static int32_t UnlockBuffer(PCRecorderBuffer* b)
{
    // Unlocking a buffer that is not locked is an error, so locks and unlocks must pair up.
    if (!b || !b->locked) return PCDev::kInvalidCall;
    b->locked = false;
    return PCDev::kOk;
}

// The contents start as zeros. The caller adjusts m_LiveBuffers, a single counter shared by vertex
// and index buffers.
static PCRecorderBuffer* NewBuffer(uint32_t length, uint32_t usage)
{
    auto* b = new PCRecorderBuffer;
    b->usage = usage;
    b->data.assign(length, 0);
    return b;
}

int32_t PCDeviceRecorder::CreateVertexBuffer(uint32_t length, uint32_t usage, PCDeviceVertexBuffer** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateVertexBuffer", length, usage);
    if (r) return r;
    if (!length) return PCDev::kInvalidCall;
    ++m_LiveBuffers;
    *out = NewBuffer(length, usage);
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseVertexBuffer(PCDeviceVertexBuffer* buffer)
{
    Note("ReleaseVertexBuffer");
    if (!buffer) return;
    // One buffer may feed several streams, so all of them are searched. Each match loses its
    // offset and stride too, and later draws see an unbound stream.
    for (Stream& s : m_Streams)
        if (s.buffer == buffer) s = Stream();
    --m_LiveBuffers;
    delete static_cast<PCRecorderBuffer*>(buffer);
}

int32_t PCDeviceRecorder::LockVertexBuffer(PCDeviceVertexBuffer* buffer, uint32_t offset, uint32_t size,
                                           void** data, uint32_t flags)
{
    *data = nullptr;
    const int32_t r = Note("LockVertexBuffer", offset, flags);
    if (r) return r;
    return LockBuffer(static_cast<PCRecorderBuffer*>(buffer), offset, size, data, flags);
}

int32_t PCDeviceRecorder::UnlockVertexBuffer(PCDeviceVertexBuffer* buffer)
{
    const int32_t r = Note("UnlockVertexBuffer");
    return r ? r : UnlockBuffer(static_cast<PCRecorderBuffer*>(buffer));
}

int32_t PCDeviceRecorder::SetStreamSource(uint32_t stream, PCDeviceVertexBuffer* buffer, uint32_t offset,
                                          uint32_t stride)
{
    const int32_t r = Note("SetStreamSource", stream, offset);
    if (r) return r;
    if (stream >= PCDev::kStreamCount) return PCDev::kInvalidCall;
    // A null buffer is allowed and unbinds the stream. Offset and stride are not compared with the
    // buffer's size until a draw uses them.
    m_Streams[stream] = {buffer, offset, stride};
    return PCDev::kOk;
}

static uint32_t VerticesOf(uint32_t type, uint32_t count)
{
    switch (type) {
    case PCDev::PT_LINELIST: return count * 2;
    case PCDev::PT_LINESTRIP: return count + 1;
    case PCDev::PT_TRIANGLELIST: return count * 3;
    case PCDev::PT_TRIANGLESTRIP:
    case PCDev::PT_TRIANGLEFAN: return count + 2;
    default: return count;
    }
}

// Checks a buffer draw against the streams it reads and keeps it: under a declaration
// the bound streams its elements name, under a vertex format stream 0 (which must be
// bound); each must hold the highest vertex the draw reads.
int32_t PCDeviceRecorder::RecordBufferDraw(BufferDraw& d)
{
    const uint32_t n = VerticesOf(d.type, d.count);
    // The last vertex read without indices: start 10 with two listed triangles gives 10 + 6 - 1 =
    // 15. The 64-bit sum cannot wrap.
    int64_t high = int64_t(d.startVertex) + n - 1;
    if (d.indexed) {
        auto* ib = static_cast<PCRecorderBuffer*>(m_Indices);
        // Indices are 16 bits wide, so starting at index 6 and reading 6 more needs (6 + 6) * 2 =
        // 24 bytes.
        if (!ib || (size_t(d.startIndex) + n) * 2 > ib->data.size()) return PCDev::kInvalidCall;
        // Starts below any valid vertex so that the loop finds the highest one the indices really
        // reach.
        high = -1;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t index;
            std::memcpy(&index, ib->data.data() + (size_t(d.startIndex) + i) * 2, 2);
            // The base may be negative: with base -4, index 4 reads vertex 0, while index 3 gives
            // -1 and the draw is refused.
            const int64_t v = int64_t(d.baseVertex) + index;
            if (v < 0) return PCDev::kInvalidCall;
            high = v > high ? v : high;
            d.vertexIndices.push_back(uint32_t(v));
        }
    }
    // Tests that the last byte needed from the highest vertex is inside the buffer. At offset 0
    // with stride 32 and highest vertex 5, an element ending at byte 24 needs 5 * 32 + 24 = 184
    // bytes, so the final vertex need not be complete. The stream must have a buffer.
    auto holds = [&](const Stream& st, uint32_t end) {
        const auto* b = static_cast<const PCRecorderBuffer*>(st.buffer);
        return int64_t(st.offset) + high * st.stride + end <= int64_t(b->data.size());
    };
    if (m_Declaration) {
        for (const PCVertexElement& e : static_cast<PCRecorderDeclaration*>(m_Declaration)->elements) {
            const Stream& st = m_Streams[e.stream < PCDev::kStreamCount ? e.stream : 0];
            // Elements on an unbound stream are passed over, not refused.
            if (st.buffer && !holds(st, e.offset + PCDev::DeclTypeBytes(e.type))) return PCDev::kInvalidCall;
        }
    } else if (!m_Streams[0].buffer || !m_Streams[0].stride || !holds(m_Streams[0], m_Streams[0].stride)) {
        return PCDev::kInvalidCall;
    }
    // Takes a snapshot of the bound state, so later state changes do not alter the record.
    // Buffers, textures, shaders and declarations are kept as pointers, not copies. A refused draw
    // returns before this and is not recorded.
    d.stride = m_Streams[0].stride;
    d.buffer = m_Streams[0].buffer;
    d.texture0 = m_Textures[0];
    d.renderStates[0] = m_RenderStates[PCDev::RS_ALPHABLENDENABLE];
    d.renderStates[1] = m_RenderStates[PCDev::RS_BLENDOP];
    d.renderStates[2] = m_RenderStates[PCDev::RS_SRCBLEND];
    d.renderStates[3] = m_RenderStates[PCDev::RS_DESTBLEND];
    d.colourOp0 = m_StageStates[0][PCDev::TSS_COLOROP];
    d.fog[0] = m_RenderStates[PCDev::RS_FOGENABLE];
    d.fog[1] = m_RenderStates[PCDev::RS_FOGCOLOR];
    d.shader = m_Shader;
    d.declaration = m_Declaration;
    for (uint32_t i = 0; i < PCDev::kStreamCount; ++i) d.streams[i] = m_Streams[i];
    m_BufferDraws.push_back(std::move(d));
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count)
{
    const int32_t r = Note("DrawPrimitive", type, count);
    if (r) return r;
    // Value-initialised, so fields that belong to indexed draws keep their defaults and the vertex
    // range is worked out from startVertex.
    BufferDraw d{};
    d.type = type;
    d.count = count;
    d.startVertex = startVertex;
    return RecordBufferDraw(d);
}

int32_t PCDeviceRecorder::CreateIndexBuffer(uint32_t length, uint32_t usage, PCDeviceIndexBuffer** out)
{
    *out = nullptr;
    const int32_t r = Note("CreateIndexBuffer", length, usage);
    if (r) return r;
    if (!length) return PCDev::kInvalidCall;
    ++m_LiveBuffers;
    *out = NewBuffer(length, usage);
    return PCDev::kOk;
}

int32_t PCDeviceRecorder::LockIndexBuffer(PCDeviceIndexBuffer* buffer, uint32_t offset, uint32_t size, void** data,
                                          uint32_t flags)
{
    *data = nullptr;
    const int32_t r = Note("LockIndexBuffer", offset, flags);
    if (r) return r;
    return LockBuffer(static_cast<PCRecorderBuffer*>(buffer), offset, size, data, flags);
}

int32_t PCDeviceRecorder::UnlockIndexBuffer(PCDeviceIndexBuffer* buffer)
{
    const int32_t r = Note("UnlockIndexBuffer");
    return r ? r : UnlockBuffer(static_cast<PCRecorderBuffer*>(buffer));
}

void PCDeviceRecorder::ReleaseIndexBuffer(PCDeviceIndexBuffer* buffer)
{
    Note("ReleaseIndexBuffer");
    if (!buffer) return;
    // Clears the binding first; an indexed draw after this is refused until another index buffer
    // is set.
    if (m_Indices == buffer) m_Indices = nullptr;
    --m_LiveBuffers;
    delete static_cast<PCRecorderBuffer*>(buffer);
}

int32_t PCDeviceRecorder::SetIndices(PCDeviceIndexBuffer* buffer)
{
    const int32_t r = Note("SetIndices");
    if (!r) m_Indices = buffer;
    return r;
}

// The two unnamed arguments are ignored, since RecordBufferDraw measures the vertex range from the
// indices themselves.
int32_t PCDeviceRecorder::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t,
                                               uint32_t startIndex, uint32_t count)
{
    const int32_t r = Note("DrawIndexedPrimitive", type, count);
    if (r) return r;
    BufferDraw d{};
    d.type = type;
    d.count = count;
    d.baseVertex = baseVertex;
    d.startIndex = startIndex;
    d.indexed = true;
    return RecordBufferDraw(d);
}

int32_t PCDeviceRecorder::SetLight(uint32_t index, const PCLight& light)
{
    const int32_t r = Note("SetLight", index);
    if (r) return r;
    // An index out of range is counted and then refused, leaving all lights unchanged. Setting a
    // light does not switch it on; LightEnable holds that separately.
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

// The format has no effect: every target stores one 32-bit word per pixel, starting at 0. The
// caller owns the surface and gives it back through ReleaseSurface.
int32_t PCDeviceRecorder::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, PCSurface** out)
{
    (void)format;
    *out = nullptr;
    const int32_t r = Note("CreateRenderTarget", width, height);
    if (r) return r;
    if (!width || !height) return PCDev::kInvalidCall;
    auto* s = new PCRecorderSurface;
    s->width = width;
    s->height = height;
    s->pixels.assign(size_t(width) * height, 0);
    ++m_LiveSurfaces;
    *out = s;
    return PCDev::kOk;
}

void PCDeviceRecorder::ReleaseSurface(PCSurface* surface)
{
    Note("ReleaseSurface");
    if (!surface) return;
    // Falls back to the back buffer instead of null, so Clear does not write into the deleted
    // surface. Only surfaces from CreateRenderTarget belong here.
    if (m_Target == surface) m_Target = &m_BackBuffer;
    --m_LiveSurfaces;
    delete static_cast<PCRecorderSurface*>(surface);
}

int32_t PCDeviceRecorder::StretchRect(PCSurface* source, const PCSurfaceRect* sourceRect, PCSurface* dest,
                                      const PCSurfaceRect* destRect, uint32_t filter)
{
    const int32_t r = Note("StretchRect", filter);
    if (r) return r;
    auto* s = static_cast<PCRecorderSurface*>(source);
    auto* d = static_cast<PCRecorderSurface*>(dest);
    if (!s || !d || s->depth || d->depth) return PCDev::kInvalidCall;
    // A null rectangle stands for the whole surface. Right and bottom are exclusive, and empty,
    // reversed or overhanging rectangles are refused, so the copy neither clips nor mirrors.
    const PCSurfaceRect sr = sourceRect ? *sourceRect : PCSurfaceRect{0, 0, int32_t(s->width), int32_t(s->height)};
    const PCSurfaceRect dr = destRect ? *destRect : PCSurfaceRect{0, 0, int32_t(d->width), int32_t(d->height)};
    if (sr.left < 0 || sr.top < 0 || sr.right > int32_t(s->width) || sr.bottom > int32_t(s->height) ||
        sr.right <= sr.left || sr.bottom <= sr.top || dr.left < 0 || dr.top < 0 || dr.right > int32_t(d->width) ||
        dr.bottom > int32_t(d->height) || dr.right <= dr.left || dr.bottom <= dr.top)
        return PCDev::kInvalidCall;
    // Nearest sample at each destination pixel's centre.
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            // (2x + 1) / 2 is the pixel centre, kept in whole numbers. Shrinking 4 columns to 2
            // reads columns 1 and 3; stretching 2 to 4 reads 0, 0, 1, 1. The result stays below
            // sw, so it cannot leave the source rectangle. The filter argument is only noted.
            const int32_t sx = sr.left + int32_t((int64_t(2 * x + 1) * sw) / (2 * dw));
            const int32_t sy = sr.top + int32_t((int64_t(2 * y + 1) * sh) / (2 * dh));
            d->pixels[size_t(dr.top + y) * d->width + size_t(dr.left + x)] = s->pixels[size_t(sy) * s->width + size_t(sx)];
        }
    return PCDev::kOk;
}

PCSurface* PCDeviceRecorder::GetBackBufferIndex(uint32_t index)
{
    Note("GetBackBuffer", index);
    // Index 1 gives the copy kept by Present, and higher indices give null. Both surfaces are
    // members of the recorder, so the caller must not release them.
    return index == 0 ? &m_BackBuffer : index == 1 ? &m_PresentedBuffer : nullptr;
}

int32_t PCDeviceRecorder::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    const int32_t r = Note("SetPixelShaderConstantF", start, count);
    // Works like the vertex constants but with 8 registers: start 6 with count 4 stores registers
    // 6 and 7 and drops the rest.
    for (uint32_t i = 0; i < count && start + i < 8; ++i) std::memcpy(m_PixelConstants[start + i], data + 4 * i, 16);
    return r;
}
