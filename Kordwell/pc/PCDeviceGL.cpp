/*
 * Implements the PCDevice interface, a Direct3D 9 style device, on an OpenGL 2.1 compatibility
 * context made through SDL. SetGLWindowAttributes has to run before the window is created;
 * CreateDeviceGL then makes the context, loads the entry points and builds the device. Setters
 * mostly record Direct3D words, and PrepareDraw turns the stage, sampler and transform records
 * into OpenGL state just before a draw. Draws go through vertex-format paths, or through declared
 * paths with or without ARB vertex programs. The row direction of the current target (Down)
 * decides how viewports, culling, pixel offsets and copies are turned over.
 */
#include "Kordwell/pc/PCDeviceGL.h"

#include "Kordwell/pc/PCFixedProgram.h"
#include "Kordwell/pc/PCShaderInterpreter.h"
#include "Kordwell/pc/PCShaderTranslator.h"
#include "Platform/QuitFromOutside.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace PCDev;

// OpenGL entry points, loaded through SDL_GL_GetProcAddress (no link against libGL).
namespace {

// The entry points are listed once, in the two .inl files, and each list is expanded twice with a
// different GLF: first to declare the pointers, then in Load to fill them. A function added to a
// list is therefore declared and loaded without further edits here.
struct GLFuncs {
#define GLF(ret, name, args) ret(APIENTRY* name) args = nullptr;
#include "Kordwell/pc/PCDeviceGLFuncs.inl"
#include "Kordwell/pc/PCDeviceGLProgramFuncs.inl"
#undef GLF
    bool programs = false;  // the vertex-program entry points were all found
    // Needs a current context, since SDL looks the functions up for it. Returns false when an
    // entry of the first list is missing; the vertex-program list is optional and only decides the
    // programs flag.
    bool Load()
    {
        bool ok = true;
// A function missing under its plain name is tried with the EXT suffix, so an entry such as
// glGenFramebuffers can be served by glGenFramebuffersEXT. One entry found under neither name
// makes the whole load fail.
#define GLF(ret, name, args)                                                        \
    name = reinterpret_cast<ret(APIENTRY*) args>(SDL_GL_GetProcAddress(#name));     \
    if (!name) name = reinterpret_cast<ret(APIENTRY*) args>(SDL_GL_GetProcAddress(#name "EXT")); \
    ok = ok && name != nullptr;
#include "Kordwell/pc/PCDeviceGLFuncs.inl"
#undef GLF
        bool found = true;
// These names already carry their ARB suffix, so no second name is tried. The result goes to found
// instead of ok: without these functions the device still starts and draws declared vertices
// another way.
#define GLF(ret, name, args)                                                        \
    name = reinterpret_cast<ret(APIENTRY*) args>(SDL_GL_GetProcAddress(#name));     \
    found = found && name != nullptr;
#include "Kordwell/pc/PCDeviceGLProgramFuncs.inl"
#undef GLF
        // The pointers alone are not enough, as a lookup may return an address for a function the
        // context does not support; the extension has to be announced too.
        programs = found && SDL_GL_ExtensionSupported("GL_ARB_vertex_program");
        return ok;
    }
};

// One table serves the whole process. CreateDeviceGL fills it again for every new context, and
// nothing may be called through it before that.
GLFuncs gl;
// Holds the result of the last Load. The text and capability queries below test it, so they can be
// called before there is a device.
bool g_GLLoaded = false;

}  // namespace

namespace {

struct GLTexture;

// The kind says which fields count: texture and level for kTexture, the three OpenGL names for
// kOffscreen. Copying a surface copies the names without taking ownership, and there is no
// destructor, so the names must be given back through FreeOffscreen exactly where the surface
// ends.
struct GLSurface : PCSurface {
    // kOffscreen: a colour surface of its own (a framebuffer with colour and
    // depth-stencil renderbuffers), drawn top down like a texture.
    enum Kind { kBack, kDepth, kTexture, kOffscreen } kind;
    // Points back to the texture this level belongs to and is null for the other kinds.
    // ReleaseTexture compares it to find out whether the texture being released is the one drawn
    // into.
    GLTexture* texture;
    uint32_t level;
    uint32_t width, height;
    GLuint fbo = 0, colour = 0, depthStencil = 0;
    GLSurface(Kind k = kBack, GLTexture* t = nullptr, uint32_t l = 0, uint32_t w = 0, uint32_t h = 0)
        : kind(k), texture(t), level(l), width(w), height(h)
    {
    }
};

// A vertex or index buffer: the storage of a buffer object with a copy that locks hand
// out; unlock sends the locked range (discard orphans the storage first, no-overwrite
// writes without waiting for the draws that read the rest).
struct GLBuffer : PCDeviceVertexBuffer, PCDeviceIndexBuffer {
    GLuint name = 0;
    GLenum target = 0;
    uint32_t usage = 0;
    // Spans the whole buffer and stays after an unlock. Draws use its size for their bounds
    // checks, read the indices from it and gather vertices from it, so nothing has to be read back
    // from OpenGL.
    std::vector<uint8_t> copy;
    // A second lock before the unlock is refused, because only one range is remembered.
    bool locked = false;
    // Written by LockBuffer and used up by UnlockBuffer, which chooses its way of uploading by the
    // flags.
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
};

struct GLTexture : PCDeviceTexture {
    GLuint name = 0;
    uint32_t width = 0, height = 0, levels = 1, format = 0, usage = 0;
    std::vector<std::vector<uint8_t>> data;  // the managed copy, one block per level
    // One surface per level, filled while the texture is created and not resized afterwards:
    // GetTextureSurface hands out addresses of these elements and m_Target may hold one, so
    // growing the vector later would leave them dangling.
    std::vector<GLSurface> surfaces;
};

// ---- Vertex shaders, declarations and vertex buffers ----

struct GLDeclaration : PCVertexDeclaration {
    // Copied from the caller; the first count entries are valid. The size matches the limit that
    // CreateVertexDeclaration checks.
    PCVertexElement elements[64];
    uint32_t count = 0;
    bool pretransformed = false;  // holds a positiont element: drawn on pixels, never transformed
};

// OpenGL compiles a shader's program the first time it is drawn with (as Direct3D
// drivers do): device creation then costs only our assembly and translation. A
// program OpenGL refuses draws nothing.
struct GLShader : PCVertexShader {
    // A copy owned by the shader, kept because the translation for OpenGL is made at the first
    // draw, when the caller's program may be gone.
    PCShader::Program* program = nullptr;
    GLuint normal = 0, pretransformed = 0;  // the two translations, loaded when first needed
    // Index 0 is the normal translation, 1 the pre-transformed one. Remembering a refusal keeps
    // DrawDeclared from translating and loading the same text again at every draw.
    bool refused[2] = {false, false};       // OpenGL refused that translation
};

// The first option changes only what EvaluateCapsGL reports. The second also keeps a new device
// from using vertex programs at all. Both are read while the device is built, so
// SetGLDeviceOptions has to come before CreateDeviceGL to count.
bool s_ReportNoVertexShaders = false, s_NoVertexPrograms = false;
// -1 means the last text was accepted. The message beside it is written only on a refusal and
// keeps its old text after a later success, so the position has to be looked at first.
int s_LastProgramErrorPosition = -1;
char s_LastProgramError[256] = {};

// Loads an OpenGL vertex-program text; 0 when OpenGL refuses it.
GLuint LoadVertexProgram(const char* text, size_t length)
{
    // Leaves the new program bound when it succeeds. DrawDeclared binds its program at every draw,
    // so this does not disturb the drawing state.
    GLuint program = 0;
    gl.glGenProgramsARB(1, &program);
    gl.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
    gl.glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(length), text);
    // OpenGL reports a bad program text through this position, -1 when the text was accepted. It
    // describes the last text sent, so it is read straight after the load.
    GLint position = -1;
    gl.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    s_LastProgramErrorPosition = position;
    if (position != -1) {
        const GLubyte* e = gl.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        // The string belongs to OpenGL, so it is copied. Longer messages are cut at 255 characters
        // and the terminator always fits.
        std::snprintf(s_LastProgramError, sizeof s_LastProgramError, "%s", e ? reinterpret_cast<const char*>(e) : "");
        gl.glDeleteProgramsARB(1, &program);
        return 0;
    }
    return program;
}

// The environment parameters a vertex program may address.
uint32_t EnvParameters()
{
    // Stays 0 without the entry points. The callers compare the result with a minimum, so 0 makes
    // those tests fail without a separate check.
    GLint n = 0;
    if (gl.programs) gl.glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &n);
    return n > 0 ? uint32_t(n) : 0;
}

GLuint TranslateAndLoad(const PCShader::Program& program, bool pretransformed)
{
    // Static to keep 64 KiB off the stack, so this must not run on two threads at once. A program
    // whose text does not translate gives length 0 and then 0 as its name, the same answer as a
    // text that OpenGL refuses.
    static char text[65536];
    const size_t length = TranslateShaderProgram(program, pretransformed, text, sizeof text);
    return length ? LoadVertexProgram(text, length) : 0;
}

// Turns a primitive count into OpenGL's vertex count: 4 triangles need 12 vertices as a list, but
// 4 + 2 = 6 as a strip or fan. The outputs may already be written when the result is false, so
// callers must test it before using them.
bool PrimitiveMode(uint32_t type, uint32_t count, GLenum* mode, uint32_t* vertices)
{
    switch (type) {
    case PT_POINTLIST: *mode = GL_POINTS; *vertices = count; break;
    case PT_LINELIST: *mode = GL_LINES; *vertices = count * 2; break;
    case PT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = count + 1; break;
    case PT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = count * 3; break;
    case PT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = count + 2; break;
    case PT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = count + 2; break;
    default: return false;
    }
    // The limit is 1048576 primitives, at most 3145728 vertices, so an accepted count cannot have
    // overflowed in the products above. A huge count may wrap there, but is refused here. Zero is
    // refused as well, which lets later code rely on at least one vertex.
    return count > 0 && count <= 0x100000;
}

void AttribFormat(uint8_t type, GLint* size, GLenum* glType, GLboolean* normalized)
{
    *normalized = GL_FALSE;
    switch (type) {
    case DECLTYPE_FLOAT1: *size = 1; *glType = GL_FLOAT; break;
    case DECLTYPE_FLOAT2: *size = 2; *glType = GL_FLOAT; break;
    case DECLTYPE_FLOAT3: *size = 3; *glType = GL_FLOAT; break;
    // A colour word lies in memory as blue, green, red, alpha. Passing GL_BGRA in place of a
    // component count makes OpenGL swap them while reading, which it allows only for normalised
    // unsigned bytes.
    case DECLTYPE_D3DCOLOR: *size = GL_BGRA; *glType = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; break;
    // Not normalised: a byte of 255 reaches the program as 255.0, not 1.0, which suits indices and
    // other whole numbers. The short formats below are passed the same way.
    case DECLTYPE_UBYTE4: *size = 4; *glType = GL_UNSIGNED_BYTE; break;
    case DECLTYPE_SHORT2: *size = 2; *glType = GL_SHORT; break;
    case DECLTYPE_SHORT4: *size = 4; *glType = GL_SHORT; break;
    default: *size = 4; *glType = GL_FLOAT; break;
    }
}

// The attribute a declaration element feeds in the fixed-function program.
int FixedAttribute(const PCVertexElement& e)
{
    using namespace PCShader;
    // Both kinds of position feed attribute 0; which of them it is travels separately, in the
    // declaration's pretransformed flag. A result of -1 makes DrawDeclared skip the element.
    if ((e.usage == kPosition || e.usage == kPositionT) && e.usageIndex == 0) return 0;
    if (e.usage == kNormal && e.usageIndex == 0) return int(kFixedAttribNormal);
    if (e.usage == kColor && e.usageIndex < 2) return int(kFixedAttribColour0 + e.usageIndex);
    if (e.usage == kTexCoord && e.usageIndex < 8) return int(kFixedAttribTexCoord0 + e.usageIndex);
    return -1;
}

// The register a declaration element feeds in a shader: the input whose dcl_ names
// its usage and index; -1 when none does.
int ShaderAttribute(const PCShader::Program& p, const PCVertexElement& e)
{
    // Bit r of declared says whether input r has a dcl_ at all; without that test, an unused
    // register's usage values could match by accident. With two equal declarations the lower
    // register wins.
    for (uint32_t r = 0; r < PCShader::kInputCount; ++r)
        if ((p.declared & (1u << r)) && p.usage[r] == e.usage && p.usageIndex[r] == e.usageIndex) return int(r);
    return -1;
}

// An unchecked downcast: the object must have been made by this device. Null stays null, so the
// callers can test the result.
GLSurface* AsGL(PCSurface* s) { return static_cast<GLSurface*>(s); }
GLTexture* AsGL(PCDeviceTexture* t) { return static_cast<GLTexture*>(t); }

// On the window's own buffer (rows bottom up) an edge through a pixel centre would
// fall to the other side of OpenGL's fill rule than Direct3D 9's top-left rule; one
// sub-pixel step (1/256, the rasteriser's precision) upwards settles every such tie
// the Direct3D way.
constexpr float kTieShift = 1.0f / 256.0f;

// 0 marks a format with no plain pixel layout for textures here. CreateTextureUsage refuses such a
// format unless it is a block format the context can compress, and the exception sends
// kFmtA2R10G10B10 the same way.
uint32_t BytesPerPixel(uint32_t format) { return format == kFmtA2R10G10B10 ? 0 : PixelBytes(format); }

// The compressed internal format of a block format: DXT1 keeps its three-colour
// blocks' transparent texels (GL's RGBA form); DXT2's blocks are DXT3's (the
// premultiplied colour samples alike).
GLenum CompressedFormat(uint32_t format)
{
    return format == kFmtDXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
}

// Upload layout of a format: internal format, pixel format and type.
void UploadFormat(uint32_t format, GLint* internal, GLenum* pixel, GLenum* type)
{
    // The packed types name whole words, so the layout holds whatever the byte order. With GL_BGRA
    // and a _REV type, blue sits in the lowest bits and alpha in the highest: 0xFFFF0000 is opaque
    // red. Block formats also reach the default case, but their uploads do not use the result.
    switch (format) {
    // An internal format without alpha makes the unused top byte irrelevant: the texture samples
    // as opaque whatever it holds.
    case kFmtX8R8G8B8: *internal = GL_RGB8; *pixel = GL_BGRA; *type = GL_UNSIGNED_INT_8_8_8_8_REV; break;
    // This type is not reversed: the first component, red, takes the top five bits, so 0xF800 is
    // pure red.
    case kFmtR5G6B5: *internal = GL_RGB; *pixel = GL_RGB; *type = GL_UNSIGNED_SHORT_5_6_5; break;
    case kFmtX1R5G5B5: *internal = GL_RGB5; *pixel = GL_BGRA; *type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
    case kFmtA1R5G5B5: *internal = GL_RGB5_A1; *pixel = GL_BGRA; *type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
    case kFmtA4R4G4B4: *internal = GL_RGBA4; *pixel = GL_BGRA; *type = GL_UNSIGNED_SHORT_4_4_4_4_REV; break;
    case kFmtL8: *internal = GL_LUMINANCE8; *pixel = GL_LUMINANCE; *type = GL_UNSIGNED_BYTE; break;
    default: *internal = GL_RGBA8; *pixel = GL_BGRA; *type = GL_UNSIGNED_INT_8_8_8_8_REV; break;
    }
}

// The Direct3D comparisons 1 to 8 run in the same order as OpenGL's constants, so an offset is
// enough: 4 gives GL_NEVER + 3, which is GL_LEQUAL. Values outside the range, 0 included, let
// everything pass.
GLenum CompareFunc(uint32_t v) { return (v >= 1 && v <= 8) ? GLenum(GL_NEVER + (v - 1)) : GL_ALWAYS; }

// The case numbers are Direct3D's blend factors. Unlisted values, including the 0 that m_RS starts
// with, become GL_ONE.
GLenum BlendFactor(uint32_t v)
{
    switch (v) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Value 1 is plain addition in Direct3D and falls into the default with the unlisted values.
GLenum BlendOp(uint32_t v)
{
    switch (v) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Direct3D has saturating and wrapping steps as separate operations: 4 and 5 stop at the ends of
// the range, which is what GL_INCR and GL_DECR do, while 7 and 8 wrap around. Value 1 is keep and
// takes the default.
GLenum StencilOp(uint32_t v)
{
    switch (v) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: return GL_INCR;
    case 5: return GL_DECR;
    case 6: return GL_INVERT;
    case 7: return GL_INCR_WRAP;
    case 8: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Value 3, clamp, takes the default with the unlisted values. GL_CLAMP_TO_EDGE is used because
// plain GL_CLAMP would blend in the border colour at the edges under linear filtering.
GLenum AddressMode(uint32_t v)
{
    switch (v) {
    case 1: return GL_REPEAT;
    case 2: return GL_MIRRORED_REPEAT;
    case 4: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
    }
}

// Direct3D passes float states as the bits of a 32-bit word: 0x3F800000 means 1.0. The copy
// through memcpy avoids reading the integer through a float pointer, which the language does not
// allow.
float FloatBits(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Splits an ARGB word into OpenGL's order of red, green, blue, alpha from 0 to 1: 0x80FF0000 gives
// 1, 0, 0 and about 0.502.
void ColourOf(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Owns the context and its own helper objects, but not the window, nor the textures, buffers,
// shaders and declarations it hands out. It holds plain pointers to those, so each release method
// first clears the pointers that would dangle. Whatever code binds a texture or framebuffer for
// its own purpose must either restore the binding or set m_BoundDirty, or the next draw would use
// the wrong one.
class PCDeviceGLImpl final : public PCDevice {
public:
    // Needs the context current and the entry points loaded. The render, stage and sampler words
    // start at zero and no Direct3D defaults are written, so the state is what the setters have
    // stored.
    PCDeviceGLImpl(SDL_Window* window, SDL_GLContext context, const PCPresentParams& params)
        : m_Window(window), m_Context(context), m_Params(params)
    {
        // A new context's first viewport is the size of the window's drawing surface
        // (which need not follow a later change of the window's size).
        GLint viewport[4] = {0, 0, 0, 0};
        gl.glGetIntegerv(GL_VIEWPORT, viewport);
        m_SurfaceWidth = uint32_t(viewport[2]);
        m_SurfaceHeight = uint32_t(viewport[3]);
        m_Caps = EvaluateCapsGL();
        // The generated fixed-function programs address parameters up to kFixedEnvBase +
        // kFixedEnvCount, so a context with fewer cannot run them. The flag is then false,
        // CreateVertexShader fails and DrawDeclared uses OpenGL's own lighting and arrays.
        m_Programs = gl.programs && !s_NoVertexPrograms && EnvParameters() >= kFixedEnvBase + kFixedEnvCount;
        GLint units = 1;
        gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        // The unit number also indexes the stage, sampler and texture arrays, so the count is held
        // between 1 and 8: a driver that reports 32 units gives 8.
        m_Units = units < 1 ? 1 : units > 8 ? 8 : uint32_t(units);
        m_Back = GLSurface(GLSurface::kBack, nullptr, 0, params.BackBufferWidth, params.BackBufferHeight);
        m_DepthSurf = GLSurface(GLSurface::kDepth, nullptr, 0, params.BackBufferWidth, params.BackBufferHeight);
        m_Target = &m_Back;
        m_Depth = &m_DepthSurf;
        // A 1 x 1 white texture stands in on stages without a texture (which read white).
        gl.glGenTextures(1, &m_White);
        gl.glBindTexture(GL_TEXTURE_2D, m_White);
        const uint32_t white = 0xFFFFFFFFu;
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
        // OpenGL's default minification filter wants a full mipmap chain, and a texture with one
        // level would count as incomplete and not be sampled.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glGenFramebuffers(1, &m_Fbo);
        gl.glGenFramebuffers(1, &m_BackFbo);
        gl.glGenRenderbuffers(2, m_BackBuffers);
        // Attaches storage to m_BackFbo, so the names have to be generated first. It also settles
        // m_BackIsWindow, which the framebuffer choice and the viewport's y below depend on.
        SizeBackBuffer();
        // Rows are taken without padding. With OpenGL's default alignment of 4, a row of three
        // 16-bit pixels would be read as 8 bytes instead of its 6, and each later row would be
        // shifted.
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        SDL_GL_SetSwapInterval(params.PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        // A straight ramp, kept in case SDL cannot read the window's own: multiplying by 257
        // spreads 0 to 255 over the full 16 bits, as 255 * 257 = 65535.
        for (int i = 0; i < 256; ++i) m_Ramp.red[i] = m_Ramp.green[i] = m_Ramp.blue[i] = uint16_t(i * 257);
        SDL_GetWindowGammaRamp(m_Window, m_Ramp.red, m_Ramp.green, m_Ramp.blue);
        m_S3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc");
        // Without this extension a vertex array cannot hold Direct3D's colour byte order, and
        // DrawFromBuffer converts coloured vertices in memory instead.
        m_BgraArrays = SDL_GL_ExtensionSupported("GL_ARB_vertex_array_bgra") ||
                       SDL_GL_ExtensionSupported("GL_EXT_vertex_array_bgra");
        if (SDL_GL_ExtensionSupported("GL_ARB_map_buffer_range")) {
            // The two functions are useful only as a pair, so a missing glUnmapBuffer drops the
            // other as well. A null m_MapBufferRange tells UnlockBuffer to upload with
            // glBufferSubData.
            m_MapBufferRange = reinterpret_cast<MapBufferRangeFn>(SDL_GL_GetProcAddress("glMapBufferRange"));
            m_UnmapBuffer = reinterpret_cast<UnmapBufferFn>(SDL_GL_GetProcAddress("glUnmapBuffer"));
            if (!m_UnmapBuffer) m_MapBufferRange = nullptr;
        }
        gl.glGenFramebuffers(1, &m_ReadFbo);
        gl.glGenFramebuffers(1, &m_DrawFbo);
        SizePresented();
        // SizePresented leaves its own framebuffer bound, so the back buffer is bound again after
        // it.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_BackIsWindow ? 0 : m_BackFbo);
        ApplyViewport();
    }

    // Deletes the device's own OpenGL objects before the context that holds them. Objects handed
    // out to callers are not freed here; their release methods call OpenGL and this device, so
    // they have to be released earlier.
    ~PCDeviceGLImpl() override
    {
        for (FixedProgram& f : m_FixedPrograms)
            if (f.program) gl.glDeleteProgramsARB(1, &f.program);
        gl.glDeleteTextures(1, &m_White);
        // May still be 0 when ShowFrame was never called; OpenGL ignores the name 0 in a delete.
        gl.glDeleteTextures(1, &m_MovieTexture);
        gl.glDeleteFramebuffers(1, &m_Fbo);
        gl.glDeleteFramebuffers(1, &m_BackFbo);
        gl.glDeleteRenderbuffers(2, m_BackBuffers);
        FreePresented();
        gl.glDeleteFramebuffers(1, &m_ReadFbo);
        gl.glDeleteFramebuffers(1, &m_DrawFbo);
        // With the window gone from outside (its connection perhaps with it), the
        // context's release could send requests down a dead connection (the library's
        // state then breaks): it is left to the process's end.
        if (!Platform::WindowGone()) SDL_GL_DeleteContext(m_Context);
    }

    int32_t TestCooperativeLevel() override { return LossState(); }

    // The order matters: the new sizes come first, because SizeBackBuffer compares them with the
    // window and SizePresented copies them. Both may leave another framebuffer bound, so
    // BindTarget follows, and the viewport comes last because its y depends on the target.
    // Textures, buffers and recorded states live through a reset.
    int32_t Reset(const PCPresentParams& params) override
    {
        if (m_Lost && m_LostTests > 0) return kDeviceLost;
        m_Lost = 0;
        m_Params = params;
        m_Back.width = m_DepthSurf.width = params.BackBufferWidth;
        m_Back.height = m_DepthSurf.height = params.BackBufferHeight;
        SDL_GL_SetSwapInterval(params.PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        m_Target = &m_Back;
        m_Depth = &m_DepthSurf;
        SizeBackBuffer();
        SizePresented();
        BindTarget();
        m_Viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
        ApplyViewport();
        return kOk;
    }

    // On a loss nothing is copied or shown. Otherwise the finished frame is first kept as back
    // buffer 1, since its contents are no longer defined after the swap, then copied to the window
    // if the back buffer is a framebuffer of its own, then swapped.
    int32_t Present() override
    {
        if (TakeInjectedLoss() || m_Lost) return kDeviceLost;
        // Back buffer 1 keeps the frame presented now (when something will read it).
        if (m_KeepPresented) Blit(&m_Back, nullptr, &m_Presented, nullptr, GL_NEAREST);
        if (!m_BackIsWindow) {
            // The back buffer of another size runs top down; the window's rows run
            // bottom up: the copy turns it over and scales it.
            const GLint w = GLint(m_SurfaceWidth), h = GLint(m_SurfaceHeight);
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_BackFbo);
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Giving the destination's y from h down to 0 turns the picture over. With a 640 x 480
            // back buffer on a 1280 x 720 window, source row 0, the top, lands at window y 720,
            // which is OpenGL's top edge.
            gl.glBlitFramebuffer(0, 0, GLint(m_Back.width), GLint(m_Back.height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                                 GL_LINEAR);
        }
        if (!Platform::WindowGone()) SDL_GL_SwapWindow(m_Window);
        // The copy left the window's framebuffer bound for drawing. When the back buffer is the
        // window itself, nothing here has changed the binding for good, as Blit restores it.
        if (!m_BackIsWindow) BindTargetFramebuffer();
        return kOk;
    }

    // The comma expression sets the flag and yields kOk, so a second BeginScene without an
    // EndScene is refused, as is an EndScene on its own. Draws do not test the flag.
    int32_t BeginScene() override { return m_InScene ? kInvalidCall : (m_InScene = true, kOk); }
    int32_t EndScene() override { return m_InScene ? (m_InScene = false, kOk) : kInvalidCall; }
    int32_t EvictManagedResources() override { return kOk; }
    const PCDeviceCaps& GetCaps() const override { return m_Caps; }

    int32_t Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override
    {
        // A clear writes every channel whatever the write states say: a mask is opened
        // for the clear (and the state's own set again after it) only where the state
        // narrows it. From the first clear on, the OpenGL masks follow the states (the
        // first clear sets all three, as the states may still differ from OpenGL's
        // defaults).
        GLbitfield mask = 0;
        // Each flag has two uses: it opens the mask before the clear, and it makes the state's own
        // mask be applied afterwards. Starting all three as true at the first clear brings even
        // the buffers that are not being cleared into line with their states.
        bool colourMask = !m_WriteMasksFollow, depthMask = !m_WriteMasksFollow, stencilMask = !m_WriteMasksFollow;
        if (flags & CLEAR_TARGET) {
            float c[4];
            ColourOf(argb, c);
            gl.glClearColor(c[0], c[1], c[2], c[3]);
            // The low four bits are the red, green, blue and alpha channels. A state of 0x7, which
            // protects alpha, has to be opened, or the clear would leave the old alpha.
            colourMask = colourMask || (m_RS[RS_COLORWRITEENABLE] & 0xF) != 0xF;
            if (colourMask) gl.glColorMask(1, 1, 1, 1);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        // Without a depth surface the depth and stencil flags are ignored and the call still
        // succeeds.
        if ((flags & CLEAR_ZBUFFER) && m_Depth) {
            gl.glClearDepth(z);
            depthMask = depthMask || m_RS[RS_ZWRITEENABLE] == 0;
            if (depthMask) gl.glDepthMask(1);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & CLEAR_STENCIL) && m_Depth) {
            gl.glClearStencil(GLint(stencil));
            stencilMask = stencilMask || m_RS[RS_STENCILWRITEMASK] != 0xFFFFFFFFu;
            if (stencilMask) gl.glStencilMask(0xFFFFFFFFu);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        // A clear covers the viewport only (a whole-target clear needs no scissor,
        // which keeps the rasteriser's fast clear).
        const bool whole = m_Viewport.X == 0 && m_Viewport.Y == 0 && m_Viewport.Width == m_Target->width &&
                           m_Viewport.Height == m_Target->height;
        // glClear pays no attention to the viewport, so a partial clear is cut out with the
        // scissor. It is turned off again straight after the clear, as other clears and
        // framebuffer copies expect no scissor.
        if (!whole) {
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(GLint(m_Viewport.X), TargetY(m_Viewport.Y, m_Viewport.Height), GLsizei(m_Viewport.Width),
                         GLsizei(m_Viewport.Height));
        }
        gl.glClear(mask);
        if (!whole) gl.glDisable(GL_SCISSOR_TEST);
        if (colourMask) ApplyRenderState(RS_COLORWRITEENABLE);
        if (depthMask) ApplyRenderState(RS_ZWRITEENABLE);
        if (stencilMask) ApplyRenderState(RS_STENCILWRITEMASK);
        m_WriteMasksFollow = true;
        return kOk;
    }

    int32_t SetViewport(const PCViewport& vp) override
    {
        uint32_t w = 0, h = 0;
        GetSurfaceSize(m_Target, &w, &h);
        // The rectangle has to be non-empty and lie within the current target, not the window. A
        // refused call leaves the old viewport in force.
        if (vp.X + vp.Width > w || vp.Y + vp.Height > h || !vp.Width || !vp.Height) return kInvalidCall;
        m_Viewport = vp;
        ApplyViewport();
        return kOk;
    }

    PCSurface* GetBackBuffer() override { return &m_Back; }
    PCSurface* GetDepthStencilSurface() override { return &m_DepthSurf; }

    // The new target brings a viewport covering all of it, so a caller that wants a smaller one
    // must set it after this call. m_Target has to be stored first, because both BindTarget and
    // the viewport's y read it. Null and indices other than 0 are refused: a device here has
    // exactly one target at any time.
    int32_t SetRenderTarget(uint32_t index, PCSurface* ps) override
    {
        GLSurface* surface = AsGL(ps);
        if (index != 0 || !surface || surface->kind == GLSurface::kDepth) return kInvalidCall;
        m_Target = surface;
        BindTarget();
        m_Viewport = {0, 0, surface->width, surface->height, 0.0f, 1.0f};
        ApplyViewport();
        return kOk;
    }

    // No attachment changes: the depth buffer in use is the one that belongs to the target's
    // framebuffer. The pointer works as a switch, and null, which is allowed, turns the depth test
    // off through RS_ZENABLE.
    int32_t SetDepthStencilSurface(PCSurface* ps) override
    {
        GLSurface* surface = AsGL(ps);
        if (surface && surface->kind != GLSurface::kDepth) return kInvalidCall;
        m_Depth = surface;
        ApplyRenderState(RS_ZENABLE);
        return kOk;
    }

    void GetSurfaceSize(PCSurface* ps, uint32_t* width, uint32_t* height) override
    {
        GLSurface* s = AsGL(ps);
        *width = s ? s->width : 0;
        *height = s ? s->height : 0;
    }

    // Fills argb with width * height words, top row first, without gaps; the caller provides the
    // room. Textures are read with glGetTexImage, the other surfaces through their framebuffer,
    // and BindTarget then restores the drawing state.
    int32_t ReadSurface(PCSurface* ps, uint32_t* argb) override
    {
        GLSurface* s = AsGL(ps);
        if (!s || s->kind == GLSurface::kDepth) return kInvalidCall;
        if (s->kind == GLSurface::kOffscreen) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
            gl.glReadPixels(0, 0, GLsizei(s->width), GLsizei(s->height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
            BindTarget();
            return kOk;
        }
        if (s->kind == GLSurface::kTexture) {
            gl.glBindTexture(GL_TEXTURE_2D, s->texture->name);
            if (s->texture->format == kFmtL8) {
                // Luminance reads back as red alone: spread it over the three colours.
                std::vector<uint8_t> l(size_t(s->width) * s->height);
                gl.glGetTexImage(GL_TEXTURE_2D, GLint(s->level), GL_LUMINANCE, GL_UNSIGNED_BYTE, l.data());
                for (size_t i = 0; i < l.size(); ++i) argb[i] = 0xFF000000u | l[i] * 0x010101u;
                // The texture was bound over whatever the active unit held for drawing, so the
                // stages have to be bound again before the next draw.
                m_BoundDirty = true;
                return kOk;
            }
            std::vector<uint32_t> px(size_t(s->width) * s->height);
            gl.glGetTexImage(GL_TEXTURE_2D, GLint(s->level), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
            std::memcpy(argb, px.data(), px.size() * 4);
            m_BoundDirty = true;
            return kOk;
        }
        if (!m_BackIsWindow) {
            // Drawn top down: row 0 is the top.
            gl.glBindFramebuffer(GL_FRAMEBUFFER, m_BackFbo);
            gl.glReadPixels(0, 0, GLsizei(s->width), GLsizei(s->height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
        } else {
            // The window's rows run bottom up.
            gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.glReadBuffer(GL_BACK);
            std::vector<uint32_t> px(size_t(s->width) * s->height);
            gl.glReadPixels(0, 0, GLsizei(s->width), GLsizei(s->height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            px.data());
            // Row y of the result is row height - 1 - y of what was read: for 480 rows, result row
            // 0 comes from row 479.
            for (uint32_t y = 0; y < s->height; ++y)
                std::memcpy(argb + size_t(y) * s->width, px.data() + size_t(s->height - 1 - y) * s->width,
                            s->width * 4);
        }
        BindTarget();
        return kOk;
    }

    int32_t SetRenderState(uint32_t state, uint32_t value) override
    {
        if (state >= kRenderStateCount) return kInvalidCall;
        // The word has to be stored before it is applied, as ApplyRenderState reads it from m_RS,
        // together with its neighbours where one OpenGL call takes several states.
        m_RS[state] = value;
        ApplyRenderState(state);
        return kOk;
    }

    int32_t SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        if (stage >= kStageCount || type >= kStageStateCount) return kInvalidCall;
        // The stages are sent again at the next draw only when a word changes: sending
        // them makes the driver take new texture and sampler state.
        if (m_TSS[stage][type] == value) return kOk;
        m_TSS[stage][type] = value;
        m_StagesDirty = true;
        return kOk;
    }

    int32_t SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override
    {
        // Words for samplers beyond the units in use are recorded like the others but do not reach
        // OpenGL, since PrepareDraw stops at m_Units.
        if (sampler >= kSamplerCount || type >= kSamplerStateCount) return kInvalidCall;
        if (m_SS[sampler][type] == value) return kOk;
        m_SS[sampler][type] = value;
        m_StagesDirty = true;
        return kOk;
    }

    // Only records the matrix. PrepareDraw and UploadEnvironment multiply the matrices at each
    // draw, so the order in which they are set does not matter.
    int32_t SetTransform(uint32_t which, const KWMatrix& m) override
    {
        if (which == TS_WORLD) m_World = m;
        else if (which == TS_VIEW) m_View = m;
        else if (which == TS_PROJECTION) m_Projection = m;
        else if (which == TS_TEXTURE0) m_TextureTransform = m;
        else return kInvalidCall;
        return kOk;
    }

    // Counts in registers of four floats, 16 bytes each. All 256 registers are stored, but only
    // those below kConstCount can reach a vertex program, and only these get a dirty bit. The
    // values are sent at the next draw with programs.
    int32_t SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        if (start + count > 256) return kInvalidCall;
        std::memcpy(m_Constants[start], data, count * 16);
        if (start < PCShader::kConstCount) {
            const uint32_t end = start + count < PCShader::kConstCount ? start + count : PCShader::kConstCount;
            // One bit a register, 64 to a word: register 64 is bit 0 of word 1. UploadEnvironment
            // sends the marked registers and clears the bits.
            for (uint32_t i = start; i < end; ++i) m_DirtyMask[i >> 6] |= uint64_t(1) << (i & 63);
        }
        return kOk;
    }

    void GetGammaRamp(PCGammaRamp* ramp) override { *ramp = m_Ramp; }
    void SetGammaRamp(const PCGammaRamp& ramp, bool) override
    {
        // Stored before SDL is asked, so GetGammaRamp answers with the ramp last set even when the
        // window does not take it.
        m_Ramp = ramp;
        SDL_SetWindowGammaRamp(m_Window, ramp.red, ramp.green, ramp.blue);
    }

    int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                          PCDeviceTexture** out) override
    {
        return CreateTextureUsage(width, height, levels, 0, format, POOL_MANAGED, out);
    }

    // The pool is ignored: a texture of any pool gets a copy of every level in memory, so all of
    // them can be locked. With levels 0 the full chain down to 1 x 1 is made; asking for more
    // levels than that chain has is refused.
    int32_t CreateTextureUsage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t, PCDeviceTexture** out) override
    {
        *out = nullptr;
        if (!width || !height || width > 4096 || height > 4096 || RefusesTexture(width, height, format))
            return kInvalidCall;
        const bool block = IsBlockFormat(format);
        // Block formats have no bytes per pixel, so they pass only when the context supports S3TC
        // compression.
        if (!BytesPerPixel(format) && !(block && m_S3tc)) return kInvalidCall;
        const uint32_t chain = FullChainLevels(width, height);
        if (levels > chain) return kInvalidCall;
        auto* t = new GLTexture;
        t->width = width;
        t->height = height;
        t->levels = levels ? levels : chain;
        t->format = format;
        t->usage = usage;
        gl.glGenTextures(1, &t->name);
        gl.glBindTexture(GL_TEXTURE_2D, t->name);
        GLint internal;
        GLenum pixel, type;
        UploadFormat(format, &internal, &pixel, &type);
        uint32_t w = width, h = height;
        for (uint32_t i = 0; i < t->levels; ++i) {
            // Pitch and row count come from the format helpers, as a block format stores rows of
            // blocks, not rows of pixels. The size found here is also the size of the compressed
            // upload.
            t->data.emplace_back(size_t(LevelPitch(format, w)) * LevelRows(format, h));
            t->surfaces.push_back(GLSurface(GLSurface::kTexture, t, i, w, h));
            // Storage only; the level's blocks arrive when it is unlocked.
            if (block)
                gl.glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), CompressedFormat(format), GLsizei(w), GLsizei(h), 0,
                                          GLsizei(t->data.back().size()), nullptr);
            else
                gl.glTexImage2D(GL_TEXTURE_2D, GLint(i), internal, GLsizei(w), GLsizei(h), 0, pixel, type, nullptr);
            // Each side halves on its own and stops at 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1
            // x 1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        // OpenGL otherwise expects levels down to 1 x 1 and treats a texture with a shorter chain
        // as incomplete when mipmaps are used.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->levels - 1));
        m_BoundDirty = true;
        *out = t;
        return kOk;
    }

    uint32_t GetLevelCount(PCDeviceTexture* pt) override { return pt ? AsGL(pt)->levels : 0; }

    // Clears the texture from the stages and, if one of its levels is the render target, moves
    // drawing to the back buffer, both before the delete: the surfaces live inside the texture and
    // m_Target would otherwise point into freed memory.
    void ReleaseTexture(PCDeviceTexture* pt) override
    {
        GLTexture* t = AsGL(pt);
        if (!t) return;
        for (auto*& bound : m_Textures)
            if (bound == t) bound = nullptr;
        if (m_Target && m_Target->texture == t) {
            m_Target = &m_Back;
            BindTarget();
        }
        gl.glDeleteTextures(1, &t->name);
        delete t;
        m_BoundDirty = true;
    }

    // Hands out the copy in memory without an OpenGL call; nothing is uploaded until UnlockRect.
    // The copy holds what was last written through a lock. What was drawn into the texture is not
    // brought back into it.
    int32_t LockRect(PCDeviceTexture* pt, uint32_t level, void** bits, int32_t* pitch) override
    {
        GLTexture* t = AsGL(pt);
        if (!t || level >= t->levels) return kInvalidCall;
        *bits = t->data[level].data();
        *pitch = int32_t(LevelPitch(t->format, t->surfaces[level].width));
        return kOk;
    }

    // Sends the whole level however little was changed, and so also replaces anything drawn into
    // that level since. The level is defined anew with the size and format it was created with.
    int32_t UnlockRect(PCDeviceTexture* pt, uint32_t level) override
    {
        GLTexture* t = AsGL(pt);
        if (!t || level >= t->levels) return kInvalidCall;
        GLint internal;
        GLenum pixel, type;
        UploadFormat(t->format, &internal, &pixel, &type);
        gl.glBindTexture(GL_TEXTURE_2D, t->name);
        if (IsBlockFormat(t->format))
            gl.glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), CompressedFormat(t->format),
                                      GLsizei(t->surfaces[level].width), GLsizei(t->surfaces[level].height), 0,
                                      GLsizei(t->data[level].size()), t->data[level].data());
        else
            gl.glTexImage2D(GL_TEXTURE_2D, GLint(level), internal, GLsizei(t->surfaces[level].width),
                            GLsizei(t->surfaces[level].height), 0, pixel, type, t->data[level].data());
        m_BoundDirty = true;
        return kOk;
    }

    PCSurface* GetTextureSurface(PCDeviceTexture* pt, uint32_t level) override
    {
        GLTexture* t = AsGL(pt);
        // The surface belongs to the texture and its address stays good until ReleaseTexture.
        return t && level < t->levels ? &t->surfaces[level] : nullptr;
    }

    // Stores a plain pointer without a reference count; ReleaseTexture clears it. Stages beyond
    // m_Units are accepted and recorded, but not drawn with.
    int32_t SetTexture(uint32_t stage, PCDeviceTexture* pt) override
    {
        GLTexture* t = AsGL(pt);
        if (stage >= 16) return kInvalidCall;
        if (m_Textures[stage] == t) return kOk;
        m_Textures[stage] = t;
        m_BoundDirty = true;
        return kOk;
    }

    int32_t UnbindStream(uint32_t stream) override
    {
        if (stream >= kStreamCount) return kInvalidCall;
        m_Streams[stream] = Stream();
        return kOk;
    }

    // A vertex format and a declaration exclude each other, and the one set last counts: this
    // drops the declaration, and SetVertexDeclaration clears the format. The draw methods choose
    // their path by whether m_Declaration is null.
    int32_t SetFVF(uint32_t fvf) override
    {
        m_FVF = fvf;
        m_Declaration = nullptr;
        return kOk;
    }

    // The vertices are read during the call, so the caller's memory is not needed once it returns.
    // With a declaration they count as stream 0 and elements on other streams have no source.
    int32_t DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override
    {
        if (m_Declaration) {
            GLenum declMode;
            uint32_t declVertices;
            if (!vertices || !stride || !PrimitiveMode(type, count, &declMode, &declVertices)) return kInvalidCall;
            return DrawDeclared(declMode, 0, declVertices, static_cast<const uint8_t*>(vertices), stride, nullptr);
        }
        return DrawFVF(type, count, vertices, stride);
    }

    // Rewrites each vertex into m_Scratch in one fixed layout of position, RGBA colour and the
    // first texture set, then draws from there. This is where screen positions become clip
    // positions and colour words change byte order. DrawFromBuffer and the path without programs
    // come here too, with vertices they have gathered.
    int32_t DrawFVF(uint32_t type, uint32_t count, const void* vertices, uint32_t stride)
    {
        m_Lights = false;
        LeavePrograms();
        SetFogFactorMode(false);
        GLenum mode;
        uint32_t n;
        switch (type) {
        case PT_POINTLIST: mode = GL_POINTS; n = count; break;
        case PT_LINELIST: mode = GL_LINES; n = count * 2; break;
        case PT_LINESTRIP: mode = GL_LINE_STRIP; n = count + 1; break;
        case PT_TRIANGLELIST: mode = GL_TRIANGLES; n = count * 3; break;
        case PT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; n = count + 2; break;
        case PT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; n = count + 2; break;
        default: return kInvalidCall;
        }
        if (!vertices || !count || count > 0x100000) return kInvalidCall;
        const bool rhw = (m_FVF & 0x400E) == FVF_XYZRHW;
        const bool xyzw = (m_FVF & 0x400E) == FVF_XYZW;
        const uint32_t posFloats = rhw || xyzw ? 4 : 3;
        const bool diffuse = (m_FVF & FVF_DIFFUSE) != 0;
        const uint32_t texSets = (m_FVF >> 8) & 0xF;
        const uint32_t need = posFloats * 4 + (diffuse ? 4 : 0) + texSets * 8;
        // The elements are read at packed offsets in the order position, colour, texture sets. A
        // screen-space format with a colour and one set needs 16 + 4 + 8 = 28 bytes, and a shorter
        // stride would read into the next vertex or past the last.
        if (stride < need) return kInvalidCall;

        using Out = ScratchVertex;
        // Keeps its capacity from draw to draw, so memory is taken only for a larger draw than
        // before. The array pointers set below point into it, so it must not be resized again
        // before glDrawArrays.
        m_Scratch.resize(n);
        const auto* src = static_cast<const uint8_t*>(vertices);
        float map[4];
        PixelMap(map);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* v = src + size_t(i) * stride;
            float p[4] = {0, 0, 0, 1};
            std::memcpy(p, v, posFloats * 4);
            Out& o = m_Scratch[i];
            if (rhw) {
                // The screen-space rule, scaled by 1 / rhw for perspective-correct
                // interpolation.
                const float cw = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
                float clip[4];
                ScreenToClip(map, p, clip);
                // All four values are multiplied by w = 1 / rhw, so OpenGL's divide by w brings
                // the same screen position back, while texture coordinates are interpolated in
                // perspective. With rhw 0.5 the factor is 2.
                for (int k = 0; k < 4; ++k) o.pos[k] = clip[k] * cw;
            } else {
                std::memcpy(o.pos, p, 16);
            }
            // White, so that a format without a colour leaves the texture unchanged when the two
            // are multiplied.
            uint32_t c = 0xFFFFFFFFu;
            if (diffuse) std::memcpy(&c, v + posFloats * 4, 4);
            // From the word 0xAARRGGBB to bytes in the order red, green, blue, alpha, which an
            // ordinary colour array takes without the BGRA extension.
            o.rgba[0] = uint8_t(c >> 16);
            o.rgba[1] = uint8_t(c >> 8);
            o.rgba[2] = uint8_t(c);
            o.rgba[3] = uint8_t(c >> 24);
            o.uv[0] = o.uv[1] = 0.0f;
            if (texSets) std::memcpy(o.uv, v + posFloats * 4 + (diffuse ? 4 : 0), 8);
        }

        PrepareDraw(rhw);
        m_ConventionalArraysOff = false;
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        // These are addresses in memory. With a buffer bound to GL_ARRAY_BUFFER, OpenGL would take
        // them as offsets into it, which is why every path that binds one unbinds it before
        // returning.
        gl.glVertexPointer(GLint(rhw || xyzw ? 4 : 3), GL_FLOAT, sizeof(Out), m_Scratch[0].pos);
        gl.glEnableClientState(GL_COLOR_ARRAY);
        gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Out), m_Scratch[0].rgba);
        // All units get the same coordinates, as only the first set of the source was kept.
        for (uint32_t u = 0; u < m_Units; ++u) {
            gl.glClientActiveTexture(GL_TEXTURE0 + u);
            gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.glTexCoordPointer(2, GL_FLOAT, sizeof(Out), m_Scratch[0].uv);
        }
        // Screen-space primitives are clipped to the viewport, as the viewport clips
        // them under Direct3D; the scissor is dropped again at once (it would also
        // limit clears and blits).
        if (rhw) {
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(GLint(m_Viewport.X), TargetY(m_Viewport.Y, m_Viewport.Height), GLsizei(m_Viewport.Width),
                         GLsizei(m_Viewport.Height));
        }
        gl.glDrawArrays(mode, 0, GLsizei(n));
        if (rhw) gl.glDisable(GL_SCISSOR_TEST);
        return kOk;
    }

    // Shows one picture over the whole window and swaps at once, outside the normal Present. The
    // rows come top first, pitchWords apart. It overwrites many OpenGL states directly, without
    // touching the recorded words, so these can be sent again at the end.
    int32_t ShowFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords) override
    {
        if (!argb || !width || !height || pitchWords < width) return kInvalidCall;
        if (!m_MovieTexture) gl.glGenTextures(1, &m_MovieTexture);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, m_MovieTexture);
        // Tells OpenGL how far apart the rows are when the pitch exceeds the width. It has to
        // return to 0 afterwards, because the other uploads rely on rows as long as the texture is
        // wide.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitchWords));
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, argb);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glViewport(0, 0, GLsizei(m_Back.width), GLsizei(m_Back.height));
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_ALPHA_TEST);
        gl.glDisable(GL_CULL_FACE);
        gl.glDisable(GL_LIGHTING);
        gl.glDisable(GL_FOG);
        gl.glColorMask(1, 1, 1, 1);
        for (uint32_t u = 1; u < m_Units; ++u) {
            gl.glActiveTexture(GL_TEXTURE0 + u);
            gl.glDisable(GL_TEXTURE_2D);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glEnable(GL_TEXTURE_2D);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Each corner is x, y, u, v in clip space. The picture's first row is at v = 0, so v = 0
        // goes with y = 1, the top of the window. Both pointers step 16 bytes and the second
        // starts two floats in.
        const float quad[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
        gl.glDisableClientState(GL_COLOR_ARRAY);
        m_ConventionalArraysOff = false;
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glVertexPointer(2, GL_FLOAT, 16, &quad[0][0]);
        gl.glClientActiveTexture(GL_TEXTURE0);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.glTexCoordPointer(2, GL_FLOAT, 16, &quad[0][2]);
        gl.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        if (!Platform::WindowGone()) SDL_GL_SwapWindow(m_Window);
        // Everything the quad changed is set again at the next draw.
        for (uint32_t s = 0; s < kRenderStateCount; ++s) ApplyRenderState(s);
        m_StagesDirty = m_BoundDirty = true;
        BindTarget();
        ApplyViewport();
        return kOk;
    }

    // ---- Vertex shaders, declarations, vertex buffers, streams and lights ----

    int32_t CreateVertexDeclaration(const PCVertexElement* elements, uint32_t count,
                                    PCVertexDeclaration** out) override
    {
        *out = nullptr;
        // The count may not exceed the fixed array in GLDeclaration that the elements are copied
        // into.
        if (!elements || !count || count > 64) return kInvalidCall;
        auto* d = new GLDeclaration;
        std::memcpy(d->elements, elements, count * sizeof(PCVertexElement));
        d->count = count;
        for (uint32_t i = 0; i < count; ++i)
            if (elements[i].usage == PCShader::kPositionT) d->pretransformed = true;
        *out = d;
        return kOk;
    }

    void ReleaseVertexDeclaration(PCVertexDeclaration* declaration) override
    {
        if (!declaration) return;
        if (m_Declaration == declaration) m_Declaration = nullptr;
        delete static_cast<GLDeclaration*>(declaration);
    }

    // Null is allowed and returns to vertex formats; the format is cleared only when a declaration
    // is really set.
    int32_t SetVertexDeclaration(PCVertexDeclaration* declaration) override
    {
        m_Declaration = static_cast<GLDeclaration*>(declaration);
        if (declaration) m_FVF = 0;
        return kOk;
    }

    int32_t CreateVertexShader(const PCShader::Program& program, PCVertexShader** out) override
    {
        *out = nullptr;
        if (!m_Programs) return kFail;
        // A program that cannot be expressed fails here; OpenGL loads it when first drawn.
        static char text[65536];
        // A trial run: the text is thrown away and only its success counts. It tries the normal
        // translation; the pre-transformed one is first made when a declaration needs it.
        if (!TranslateShaderProgram(program, false, text, sizeof text)) return kFail;
        auto* s = new GLShader;
        s->program = new PCShader::Program(program);
        *out = s;
        return kOk;
    }

    // Deletes whichever of the two translations have been loaded. If the shader is the current
    // one, m_Shader becomes null and declared draws go back to the fixed-function programs.
    void ReleaseVertexShader(PCVertexShader* shader) override
    {
        auto* s = static_cast<GLShader*>(shader);
        if (!s) return;
        if (m_Shader == s) m_Shader = nullptr;
        if (s->normal) gl.glDeleteProgramsARB(1, &s->normal);
        if (s->pretransformed) gl.glDeleteProgramsARB(1, &s->pretransformed);
        delete s->program;
        delete s;
    }

    // Takes effect only on declared draws: the vertex-format paths call LeavePrograms and ignore
    // it. Null selects the generated fixed-function programs.
    int32_t SetVertexShader(PCVertexShader* shader) override
    {
        m_Shader = static_cast<GLShader*>(shader);
        return kOk;
    }

    int32_t CreateVertexBuffer(uint32_t length, uint32_t usage, PCDeviceVertexBuffer** out) override
    {
        *out = nullptr;
        GLBuffer* b = NewBuffer(GL_ARRAY_BUFFER, length, usage);
        if (!b) return kInvalidCall;
        *out = b;
        return kOk;
    }

    int32_t LockVertexBuffer(PCDeviceVertexBuffer* pb, uint32_t offset, uint32_t size, void** data,
                             uint32_t flags) override
    {
        *data = nullptr;
        return LockBuffer(static_cast<GLBuffer*>(pb), offset, size, data, flags);
    }
    int32_t UnlockVertexBuffer(PCDeviceVertexBuffer* pb) override { return UnlockBuffer(static_cast<GLBuffer*>(pb)); }
    // The stream pointers and the remembered attribute sources are cleared before the buffer goes,
    // since a new buffer could get the same name and then look like a pointer that is already set.
    void ReleaseVertexBuffer(PCDeviceVertexBuffer* pb) override
    {
        auto* b = static_cast<GLBuffer*>(pb);
        if (!b) return;
        for (Stream& st : m_Streams)
            if (st.buffer == b) st = Stream();
        // OpenGL detaches the pointers into a deleted buffer, and a later buffer may take
        // its name.
        for (AttribSource& a : m_AttribSources)
            if (a.buffer == b->name) a = AttribSource();
        gl.glDeleteBuffers(1, &b->name);
        delete b;
    }

    // Nothing is checked against the buffer here; each draw checks the range it will read. A null
    // buffer leaves the stream without a source.
    int32_t SetStreamSource(uint32_t stream, PCDeviceVertexBuffer* pb, uint32_t offset, uint32_t stride) override
    {
        if (stream >= kStreamCount) return kInvalidCall;
        m_Streams[stream] = {static_cast<GLBuffer*>(pb), offset, stride};
        return kOk;
    }

    int32_t DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) override
    {
        if (!m_Declaration) return DrawFromBuffer(type, int32_t(startVertex), 0, count, false);
        GLenum mode;
        uint32_t vertices;
        if (!PrimitiveMode(type, count, &mode, &vertices)) return kInvalidCall;
        return DrawDeclared(mode, startVertex, vertices, nullptr, 0, nullptr);
    }

    // Lights, their switches and the material are only recorded. They reach OpenGL at the next
    // declared draw that uses them.
    int32_t SetLight(uint32_t index, const PCLight& light) override
    {
        if (index >= kMaxLights) return kInvalidCall;
        m_DeviceLights[index] = light;
        return kOk;
    }

    int32_t LightEnable(uint32_t index, bool enable) override
    {
        if (index >= kMaxLights) return kInvalidCall;
        m_LightOn[index] = enable;
        return kOk;
    }

    int32_t SetMaterial(const PCMaterial& material) override
    {
        m_Material = material;
        return kOk;
    }

    int32_t CreateIndexBuffer(uint32_t length, uint32_t usage, PCDeviceIndexBuffer** out) override
    {
        *out = nullptr;
        GLBuffer* b = NewBuffer(GL_ELEMENT_ARRAY_BUFFER, length, usage);
        if (!b) return kInvalidCall;
        *out = b;
        return kOk;
    }
    int32_t LockIndexBuffer(PCDeviceIndexBuffer* pb, uint32_t offset, uint32_t size, void** data,
                            uint32_t flags) override
    {
        return LockBuffer(static_cast<GLBuffer*>(pb), offset, size, data, flags);
    }
    int32_t UnlockIndexBuffer(PCDeviceIndexBuffer* pb) override { return UnlockBuffer(static_cast<GLBuffer*>(pb)); }
    // Unlike a vertex buffer, it can appear in no stream or attribute source; the current index
    // buffer is the one place to clear.
    void ReleaseIndexBuffer(PCDeviceIndexBuffer* pb) override
    {
        auto* b = static_cast<GLBuffer*>(pb);
        if (!b) return;
        if (m_Indices == b) m_Indices = nullptr;
        gl.glDeleteBuffers(1, &b->name);
        delete b;
    }
    int32_t SetIndices(PCDeviceIndexBuffer* pb) override
    {
        m_Indices = static_cast<GLBuffer*>(pb);
        return kOk;
    }
    // The two unnamed arguments, the caller's hint of the vertex range, are ignored: DrawnVertices
    // finds the real range from the indices, so a wrong hint cannot weaken the bounds checks.
    int32_t DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                 uint32_t count) override
    {
        if (!m_Declaration) return DrawFromBuffer(type, baseVertex, startIndex, count, true);
        GLenum mode;
        uint32_t vertices;
        if (!m_Indices || !PrimitiveMode(type, count, &mode, &vertices)) return kInvalidCall;
        const IndexRange range{baseVertex, startIndex};
        return DrawDeclared(mode, 0, vertices, nullptr, 0, &range);
    }

    // The format argument is ignored: the surface has 8 bits a channel with alpha, and a
    // depth-stencil buffer of its own. MakeOffscreen leaves the new framebuffer bound, so the
    // current target is bound again.
    int32_t CreateRenderTarget(uint32_t width, uint32_t height, uint32_t, PCSurface** out) override
    {
        *out = nullptr;
        if (!width || !height || width > 4096 || height > 4096) return kInvalidCall;
        auto* s = new GLSurface(GLSurface::kOffscreen, nullptr, 0, width, height);
        MakeOffscreen(s);
        BindTarget();
        *out = s;
        return kOk;
    }

    void ReleaseSurface(PCSurface* ps) override
    {
        GLSurface* s = AsGL(ps);
        // Surfaces of textures, the back buffer and its depth surface are not separate
        // allocations, and back buffer 1 is a member of the device, so none of them may be deleted
        // here. Releasing them does nothing.
        if (!s || s->kind != GLSurface::kOffscreen || s == &m_Presented) return;
        if (m_Target == s) m_Target = &m_Back;
        FreeOffscreen(s);
        delete s;
        BindTarget();
    }

    // Copies colour only. A missing rectangle means the whole surface; a given one has to be
    // non-empty and fully inside, as nothing is clipped. Differing sizes scale the picture with
    // the chosen filter.
    int32_t StretchRect(PCSurface* source, const PCSurfaceRect* sourceRect, PCSurface* dest,
                        const PCSurfaceRect* destRect, uint32_t filter) override
    {
        GLSurface* s = AsGL(source);
        GLSurface* d = AsGL(dest);
        if (!s || !d || s->kind == GLSurface::kDepth || d->kind == GLSurface::kDepth) return kInvalidCall;
        const PCSurfaceRect sr = sourceRect ? *sourceRect : PCSurfaceRect{0, 0, int32_t(s->width), int32_t(s->height)};
        const PCSurfaceRect dr = destRect ? *destRect : PCSurfaceRect{0, 0, int32_t(d->width), int32_t(d->height)};
        if (sr.left < 0 || sr.top < 0 || sr.right > int32_t(s->width) || sr.bottom > int32_t(s->height) ||
            sr.right <= sr.left || sr.bottom <= sr.top || dr.left < 0 || dr.top < 0 || dr.right > int32_t(d->width) ||
            dr.bottom > int32_t(d->height) || dr.right <= dr.left || dr.bottom <= dr.top)
            return kInvalidCall;
        Blit(s, &sr, d, &dr, filter == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        return kOk;
    }

    PCSurface* GetBackBufferIndex(uint32_t index) override
    {
        // Index 1 is the frame last shown, which Present fills only while m_KeepPresented is set.
        return index == 0 ? &m_Back : index == 1 ? &m_Presented : nullptr;
    }

    PCSurface* GetRenderTarget() override { return m_Target; }
    PCSurface* GetCurrentDepthSurface() override { return m_Depth; }

    int32_t SetPixelShaderConstantF(uint32_t start, const float*, uint32_t count) override
    {
        // Checks the range against eight registers and drops the values: no draw path here reads
        // pixel shader constants.
        return start + count > 8 ? kInvalidCall : kOk;
    }

private:
    using MapBufferRangeFn = void*(APIENTRY*)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
    using UnmapBufferFn = GLboolean(APIENTRY*)(GLenum);

    // A null buffer means that the stream is not bound. Offset and stride are in bytes.
    struct Stream {
        GLBuffer* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    // An indexed draw: index i reads vertex base + index[start + i].
    struct IndexRange {
        int32_t base;
        uint32_t start;
    };
    // One slot of the program cache; program 0 marks a free slot, whose key means nothing.
    struct FixedProgram {
        PCFixedProgramKey key;
        GLuint program = 0;
    };

    // Has to run before a draw with conventional arrays: an enabled program would replace OpenGL's
    // own transform, and an enabled generic attribute 0 takes the place of the vertex array.
    // m_AttribOn tells which attributes are on, so only those are switched.
    void LeavePrograms()
    {
        if (m_ProgramOn) {
            gl.glDisable(GL_VERTEX_PROGRAM_ARB);
            m_ProgramOn = false;
        }
        for (uint32_t r = 0; r < 16; ++r)
            if (m_AttribOn & (1u << r)) gl.glDisableVertexAttribArrayARB(r);
        m_AttribOn = 0;
    }

    // Fog as a factor from the vertex processing (1 none, 0 full) under linear fog from
    // 1 to 0; otherwise the fog states as they are set.
    void SetFogFactorMode(bool factor)
    {
        if (factor == m_FogFactorMode) return;
        // Has to change before the states are applied again: while it is true, ApplyRenderState
        // only records the fog range and mode.
        m_FogFactorMode = factor;
        if (factor) {
            // Linear fog is (end - c) / (end - start). With start 1 and end 0 that is (0 - c) / (0
            // - 1) = c, so the fog coordinate itself becomes the factor.
            gl.glFogi(GL_FOG_MODE, GL_LINEAR);
            gl.glFogf(GL_FOG_START, 1.0f);
            gl.glFogf(GL_FOG_END, 0.0f);
        } else {
            ApplyRenderState(RS_FOGSTART);
            ApplyRenderState(RS_FOGEND);
            ApplyRenderState(RS_FOGVERTEXMODE);
        }
    }

    // Every change of a program parameter makes the driver take the whole constant set
    // again at the next draw: a parameter is sent only when its value differs from the
    // one this context holds (compared bit for bit).
    void SendEnv(uint32_t index, const float v[4])
    {
        if (index < kEnvSlots) {
            // The bit tells a value that was really sent from an entry of m_EnvSent that still
            // holds its starting zeros. Without it, a first value of zero would be taken as
            // already sent.
            const uint64_t bit = uint64_t(1) << (index & 63);
            uint64_t& known = m_EnvKnown[index >> 6];
            // Comparing bits treats 0.0 and -0.0 as different and an unchanged NaN as equal, where
            // a float comparison would send the NaN every time.
            if ((known & bit) && std::memcmp(m_EnvSent[index], v, 16) == 0) return;
            std::memcpy(m_EnvSent[index], v, 16);
            known |= bit;
        }
        gl.glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, index, v);
    }
    void Env(uint32_t index, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        SendEnv(index, v);
    }
    void EnvRow(uint32_t index, const KWMatrix& m, int row) { Env(index, m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]); }

    // Sends what the bound program may read: the changed shader constants, the clip and pixel
    // offsets and, for a fixed-function program, the matrices, lights, material and fog.
    // Environment parameters are shared by all vertex programs, so they keep their values when
    // another program is bound.
    void UploadEnvironment(bool fixed, const PCFixedProgramKey& key)
    {
        for (uint32_t word = 0; word < kDirtyWords; ++word) {
            // Visits the set bits only: the lowest one gives the register number, and bits & (bits
            // - 1) removes it. Bit 3 of word 1 is register 67.
            for (uint64_t bits = m_DirtyMask[word]; bits; bits &= bits - 1) {
                const uint32_t i = word * 64 + uint32_t(__builtin_ctzll(bits));
                float v[4];
                for (int k = 0; k < 4; ++k) v[k] = HoldShaderValue(m_Constants[i][k]);
                SendEnv(i, v);
            }
            m_DirtyMask[word] = 0;
        }
        // Clip fix-up: as the fixed path's projection fix.
        const float vw = float(m_Viewport.Width ? m_Viewport.Width : 1);
        const float vh = float(m_Viewport.Height ? m_Viewport.Height : 1);
        // The values are the x shift, the y scale and the y shift, equal to the entries of the fix
        // matrix in PrepareDraw. A pixel is 2 / vw wide in clip space, so 1 / vw is half a pixel.
        // On the window's buffer with 480 rows the y shift is -(0.5 - 1/256) * 2 / 480, about
        // -0.00207.
        if (Down()) Env(PCShader::kEnvClipFix, 1.0f / vw, -1.0f, 1.0f / vh, 0.0f);
        else Env(PCShader::kEnvClipFix, 1.0f / vw, 1.0f, -(0.5f - kTieShift) * 2.0f / vh, 0.0f);
        float projected[4];
        // One switch for each of the first four stages, 1 where the projected bit of its transform
        // flags is set.
        for (uint32_t t = 0; t < 4; ++t) projected[t] = (m_TSS[t][TSS_TEXTURETRANSFORMFLAGS] & 0x100) ? 1.0f : 0.0f;
        Env(PCShader::kEnvProjected, projected[0], projected[1], projected[2], projected[3]);
        float map[4];
        PixelMap(map);
        Env(PCShader::kEnvPixelMap, map[0], map[1], map[2], map[3]);
        // A shader brings its own transforms in its constants, and pre-transformed vertices need
        // only the pixel map, so the fixed-function values are left out for both.
        if (!fixed || key.pretransformed) return;
        const uint32_t b = kFixedEnvBase;
        // Vectors are rows here, so the matrix applied first stands on the left: world, then view,
        // then projection.
        const KWMatrix wv = m_World * m_View, wvp = wv * m_Projection;
        for (int r = 0; r < 4; ++r) EnvRow(b + r, wvp, r);
        if (key.lighting) {
            for (int r = 0; r < 4; ++r) EnvRow(b + 4 + r, m_World, r);
            // Normals take the inverse transpose of the world matrix, which keeps them at right
            // angles to the surface when the scale differs between axes. Translation has no part
            // in it, so three rows are enough.
            const KWMatrix normal = m_World.Inverse3x3().Transpose3x3();
            for (int r = 0; r < 3; ++r) EnvRow(b + 8 + r, normal, r);
            float ambient[4];
            ColourOf(m_RS[RS_AMBIENT], ambient);
            Env(b + 13, ambient[0], ambient[1], ambient[2], ambient[3]);
            const PCMaterial& m = m_Material;
            Env(b + 14, m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]);
            Env(b + 15, m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3]);
            Env(b + 16, m.emissive[0], m.emissive[1], m.emissive[2], m.emissive[3]);
            for (uint32_t i = 0; i < kMaxLights; ++i) {
                if (!key.lightType[i]) continue;
                const PCLight& l = m_DeviceLights[i];
                // Five parameters a light: light 1 uses b + 25 to b + 29. Lights that are off have
                // type 0 in the key and their parameters are left alone.
                const uint32_t lb = b + 20 + 5 * i;
                float dx = l.direction[0], dy = l.direction[1], dz = l.direction[2];
                const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                // A direction of length zero stays zero, so that no division by zero spreads NaN
                // into the colours.
                if (len > 0.0f) dx /= len, dy /= len, dz /= len;
                Env(lb, l.position[0], l.position[1], l.position[2], 1.0f);
                Env(lb + 1, dx, dy, dz, 0.0f);
                Env(lb + 2, l.diffuse[0], l.diffuse[1], l.diffuse[2], l.diffuse[3]);
                Env(lb + 3, l.range, l.attenuation0, l.attenuation1, l.attenuation2);
                const float cosTheta = std::cos(l.theta * 0.5f), cosPhi = std::cos(l.phi * 0.5f);
                // The spot fades between the cosines of the half angles. For cones of 60 and 90
                // degrees these are 0.866 and 0.707, the difference is 0.159 and its reciprocal
                // about 6.29. When the cones are practically equal, 1e30 stands in for the
                // reciprocal, which makes a hard edge.
                const float spread = cosTheta - cosPhi;
                Env(lb + 4, cosTheta, cosPhi, spread > 1e-6f ? 1.0f / spread : 1e30f, l.falloff);
            }
        }
        if (key.fog) {
            const float start = FloatBits(m_RS[RS_FOGSTART]), end = FloatBits(m_RS[RS_FOGEND]);
            // The third column of world x view: its dot product with a position gives the depth in
            // view space, from which fog is counted.
            Env(b + 11, wv.m[0][2], wv.m[1][2], wv.m[2][2], wv.m[3][2]);
            // The two numbers of linear fog, (end - depth) * 1 / (end - start). With start 10 and
            // end 110 the second is 0.01, so a depth of 60 gives 0.5.
            Env(b + 12, end, HoldShaderValue(1.0f / (end - start)), 0.0f, 0.0f);
        }
        if (key.textureTransform0) {
            const KWMatrix& t = m_TextureTransform;
            // The first two columns without the fourth row: with two coordinates u' = u * m[0][0]
            // + v * m[1][0] + m[2][0], so the translation stands in the third row.
            Env(b + 17, t.m[0][0], t.m[1][0], t.m[2][0], 0.0f);
            Env(b + 18, t.m[0][1], t.m[1][1], t.m[2][1], 0.0f);
        }
    }

    // The fixed state of a draw; an element counts when it has a source (stream 0 of
    // the caller's memory, or a bound stream).
    PCFixedProgramKey FixedKey(const GLDeclaration& d, bool user) const
    {
        using namespace PCShader;
        // Fields not set below keep their defaults, so two draws with the same relevant state give
        // equal keys and share a program. State that cannot affect the result, such as light types
        // while lighting is off, is left out for that reason.
        PCFixedProgramKey k;
        bool normal = false;
        uint32_t sets = 0;
        for (uint32_t i = 0; i < d.count; ++i) {
            const PCVertexElement& e = d.elements[i];
            // Elements without data must not count, or the program would read an attribute that no
            // array feeds.
            if (user ? e.stream != 0 : !m_Streams[e.stream].buffer) continue;
            if (e.usage == kNormal && e.usageIndex == 0) normal = true;
            if (e.usage == kColor && e.usageIndex == 0) k.colour0 = 1;
            if (e.usage == kColor && e.usageIndex == 1) k.colour1 = 1;
            if (e.usage == kTexCoord && e.usageIndex < 8) sets |= 1u << e.usageIndex;
        }
        k.pretransformed = d.pretransformed;
        // Without normals there is nothing to light by, so such vertices keep their own colour
        // even when lighting is on.
        k.lighting = m_LightingOn && normal && !d.pretransformed;
        k.fog = m_FogOn && !d.pretransformed;
        k.textureTransform0 = (m_TSS[0][TSS_TEXTURETRANSFORMFLAGS] & 0xFF) == 2;
        if (k.lighting) {
            for (uint32_t i = 0; i < kMaxLights; ++i) k.lightType[i] = m_LightOn[i] ? uint8_t(m_DeviceLights[i].type) : 0;
            k.diffuseSource = uint8_t(m_RS[RS_DIFFUSEMATERIALSOURCE] & 3);
            k.ambientSource = uint8_t(m_RS[RS_AMBIENTMATERIALSOURCE] & 3);
            k.emissiveSource = uint8_t(m_RS[RS_EMISSIVEMATERIALSOURCE] & 3);
        }
        // Stops at the first disabled stage, as PrepareDraw does. A stage that asks for a
        // coordinate set the vertices lack keeps the key's default.
        for (uint32_t s = 0; s < 4 && s < m_Units; ++s) {
            if (m_TSS[s][TSS_COLOROP] == TOP_DISABLE || m_TSS[s][TSS_COLOROP] == 0) break;
            const uint32_t set = m_TSS[s][TSS_TEXCOORDINDEX] & 7;
            if (sets & (1u << set)) k.stageCoordinates[s] = uint8_t(set);
        }
        return k;
    }

    // Looks for an equal key among the slots and otherwise generates and loads a program. When all
    // slots are taken the oldest is replaced, in turn. The one deleted may be the one bound, which
    // does no harm because DrawDeclared binds the returned program next.
    GLuint FixedProgramFor(const PCFixedProgramKey& key)
    {
        for (FixedProgram& f : m_FixedPrograms)
            if (f.program && f.key == key) return f.program;
        static char text[16384];
        const size_t length = GenerateFixedProgram(key, text, sizeof text);
        const GLuint program = length ? LoadVertexProgram(text, length) : 0;
        if (!program) return 0;
        FixedProgram& slot = m_FixedPrograms[m_NextFixed];
        // Moves on only after a successful load, so a refused text does not cost a slot.
        m_NextFixed = (m_NextFixed + 1) % kFixedProgramSlots;
        if (slot.program) gl.glDeleteProgramsARB(1, &slot.program);
        slot.key = key;
        slot.program = program;
        return program;
    }

    // The vertices a draw reads, lowest and highest: first .. first + count - 1, or
    // base + index over the indices it takes. False when the indices leave their buffer
    // or a vertex number falls below 0.
    bool DrawnVertices(uint32_t first, uint32_t count, const IndexRange* range, int64_t* low, int64_t* high) const
    {
        if (!range) {
            *low = first;
            *high = int64_t(first) + count - 1;
            return true;
        }
        // Indices are 16 bits wide: starting at 6 and taking 6 needs (6 + 6) * 2 = 24 bytes. The
        // sum is done in size_t so that it cannot wrap.
        if (!m_Indices || (size_t(range->start) + count) * 2 > m_Indices->copy.size()) return false;
        const auto* idx = reinterpret_cast<const uint16_t*>(m_Indices->copy.data()) + range->start;
        // Starting from the opposite ends works because the count is at least 1, which
        // PrimitiveMode makes sure of. With base 10 and the indices 3, 5, 4 the result is 13 and
        // 15.
        uint16_t lo = 0xFFFF, hi = 0;
        for (uint32_t i = 0; i < count; ++i) {
            lo = idx[i] < lo ? idx[i] : lo;
            hi = idx[i] > hi ? idx[i] : hi;
        }
        *low = int64_t(range->base) + lo;
        *high = int64_t(range->base) + hi;
        // Only the lower end is checked here. The upper end depends on each stream's stride and
        // length and is checked where the stream is used.
        return *low >= 0;
    }

    // Where element e's data lies for a draw: the buffer to bind (0: the caller's memory,
    // stream 0 only, or the element's stream), the pointer, moved by the base vertex of
    // an indexed draw (OpenGL 2.1 has no base-vertex draw), and the stride. False when
    // the element has no source or its stream does not hold vertex `high`.
    bool ElementSource(const PCVertexElement& e, const uint8_t* user, uint32_t userStride, const IndexRange* range,
                       int64_t high, GLuint* buffer, const void** pointer, uint32_t* stride)
    {
        if (user) {
            // The caller's memory is one block without a known length, so it can serve stream 0
            // only and no range check is possible.
            if (e.stream != 0) return false;
            *buffer = 0;
            *pointer = user + e.offset;
            *stride = userStride;
            return true;
        }
        const Stream& st = m_Streams[e.stream];
        if (!st.buffer) return false;
        // The end of the last byte read. For a four-byte element at offset 12 with stride 24 and
        // highest vertex 3 that is 12 + 72 + 4 = 88 bytes. Computed in 64 bits so that large
        // strides and vertex numbers do not wrap.
        const int64_t end = int64_t(st.offset) + e.offset + high * st.stride + DeclTypeBytes(e.type);
        if (end > int64_t(st.buffer->copy.size())) return false;
        *buffer = st.buffer->name;
        // Base 100 with stride 24 moves the pointer by 2400 bytes, so index 0 reads vertex 100.
        const int64_t at = int64_t(st.offset) + e.offset + (range ? int64_t(range->base) * st.stride : 0);
        *pointer = reinterpret_cast<const void*>(uintptr_t(at));
        *stride = st.stride;
        return true;
    }

    // The vertex, colour, normal and texture-coordinate arrays of the fixed-function
    // path, all off (the declared draws read generic attributes only).
    void TurnOffConventionalArrays()
    {
        gl.glDisableClientState(GL_VERTEX_ARRAY);
        gl.glDisableClientState(GL_COLOR_ARRAY);
        gl.glDisableClientState(GL_NORMAL_ARRAY);
        for (uint32_t u = 0; u < m_Units; ++u) {
            gl.glClientActiveTexture(GL_TEXTURE0 + u);
            gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // The client unit goes back to 0, and the flag lets the following declared draws skip all
        // these calls.
        gl.glClientActiveTexture(GL_TEXTURE0);
        m_ConventionalArraysOff = true;
    }

    // The draw call itself: vertices first .. first + count - 1, or the indices of range.
    void Issue(GLenum mode, uint32_t first, uint32_t count, const IndexRange* range)
    {
        // The indices are given as a byte offset into the bound buffer, so start 30 becomes 60.
        // The binding lasts only for the draw.
        if (range) {
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Indices->name);
            gl.glDrawElements(mode, GLsizei(count), GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(uintptr_t(range->start) * 2));
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        } else {
            gl.glDrawArrays(mode, GLint(first), GLsizei(count));
        }
        // Unbound so that DrawFVF and ShowFrame can pass addresses in memory. Pointers already set
        // keep the buffer they were set with.
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        // A software rasteriser starts on the draws only once they are flushed: handed
        // over in runs, the first ones are drawn while the rest are still submitted,
        // instead of the whole frame waiting at its first copy or at the present.
        if (++m_DrawsSinceFlush == kDrawsPerFlush) {
            gl.glFlush();
            m_DrawsSinceFlush = 0;
        }
    }

    // A draw under the current declaration: from the caller's memory (stream 0) or
    // from the bound streams, indexed when range is given.
    int32_t DrawDeclared(GLenum mode, uint32_t first, uint32_t count, const uint8_t* user, uint32_t userStride,
                         const IndexRange* range)
    {
        const GLDeclaration& d = *m_Declaration;
        int64_t low, high;
        // Finds the highest vertex before any state is changed; ElementSource later checks it
        // against every stream that the draw reads.
        if (!DrawnVertices(first, count, range, &low, &high)) return kInvalidCall;
        if (!m_Programs) return DrawDeclaredWithoutPrograms(mode, first, count, user, userStride, range, high);
        PCFixedProgramKey key;
        GLuint program = 0;
        const PCShader::Program* shader = nullptr;
        if (m_Shader) {
            // Each shader keeps its two translations apart, since the same shader may be used with
            // either kind of declaration. The references store the outcome in the shader, so
            // translation and loading happen at most once for each kind.
            GLuint& slot = d.pretransformed ? m_Shader->pretransformed : m_Shader->normal;
            bool& refused = m_Shader->refused[d.pretransformed ? 1 : 0];
            if (!slot && !refused) {
                slot = TranslateAndLoad(*m_Shader->program, d.pretransformed);
                refused = slot == 0;
            }
            program = slot;
            shader = m_Shader->program;
        } else {
            key = FixedKey(d, user != nullptr);
            program = FixedProgramFor(key);
        }
        if (!program) return kFail;
        PrepareDraw(d.pretransformed);
        SetFogFactorMode(true);
        if (!m_ProgramOn) {
            gl.glEnable(GL_VERTEX_PROGRAM_ARB);
            m_ProgramOn = true;
        }
        gl.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
        // Runs after the shader or the key has been settled, because the key decides which
        // fixed-function parameters are sent.
        UploadEnvironment(!m_Shader, key);
        // OpenGL may let conventional arrays share storage with generic attributes, so one left on
        // could feed a register the program reads.
        if (!m_ConventionalArraysOff) TurnOffConventionalArrays();
        // Collects the registers that have an array in this draw. It also settles duplicates: when
        // two elements name the same register, the first one wins.
        uint32_t used = 0;
        bool bound = false;
        for (uint32_t i = 0; i < d.count; ++i) {
            const PCVertexElement& e = d.elements[i];
            const int reg = shader ? ShaderAttribute(*shader, e) : FixedAttribute(e);
            if (reg < 0 || reg >= 16 || (used & (1u << reg))) continue;
            AttribSource source;
            if (!ElementSource(e, user, userStride, range, high, &source.buffer, &source.pointer, &source.stride)) {
                // A bound stream that ends too early is an error, while an element whose stream is
                // not bound is skipped and its register reads OpenGL's current value. On the
                // error, the arrays switched on are still those of the last draw, so m_AttribOn
                // stays true to OpenGL.
                if (!user && m_Streams[e.stream].buffer) {
                    if (bound) gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
                    return kInvalidCall;  // the stream is too short for the draw
                }
                continue;
            }
            AttribFormat(e.type, &source.size, &source.type, &source.normalized);
            // A pointer holds the buffer bound when it was set: one that points where the
            // last draw's did is left as it is.
            if (!(source == m_AttribSources[reg])) {
                gl.glBindBuffer(GL_ARRAY_BUFFER, source.buffer);
                bound = true;
                gl.glVertexAttribPointerARB(GLuint(reg), source.size, source.type, source.normalized,
                                            GLsizei(source.stride), source.pointer);
                m_AttribSources[reg] = source;
            }
            used |= 1u << reg;
        }
        // Switches only the differences. With attributes 0, 1 and 3 on and 0, 1 and 2 needed, it
        // turns 2 on and 3 off.
        for (uint32_t r = 0; r < 16; ++r) {
            const uint32_t bit = 1u << r;
            if ((used & bit) && !(m_AttribOn & bit)) gl.glEnableVertexAttribArrayARB(r);
            if (!(used & bit) && (m_AttribOn & bit)) gl.glDisableVertexAttribArrayARB(r);
        }
        m_AttribOn = used;
        Issue(mode, first, count, range);
        return kOk;
    }

    // Without vertex programs: pre-transformed declarations go through the vertex-format
    // path (their vertices gathered from stream 0 when they lie in a buffer), the others
    // through OpenGL's own arrays and lighting (the nearest form).
    int32_t DrawDeclaredWithoutPrograms(GLenum mode, uint32_t first, uint32_t count, const uint8_t* user,
                                        uint32_t userStride, const IndexRange* range, int64_t high)
    {
        using namespace PCShader;
        const GLDeclaration& d = *m_Declaration;
        if (d.pretransformed) {
            std::vector<uint8_t> gathered;
            if (!user) {
                const Stream& st = m_Streams[0];
                if (!st.buffer || !st.stride ||
                    int64_t(st.offset) + (high + 1) * st.stride > int64_t(st.buffer->copy.size()))
                    return kInvalidCall;
                const auto* idx =
                    range ? reinterpret_cast<const uint16_t*>(m_Indices->copy.data()) + range->start : nullptr;
                // Copies the vertices in the order they are drawn, repeating those that the
                // indices repeat. The result needs no indices and can go through DrawFVF like
                // memory from the caller.
                gathered.resize(size_t(count) * st.stride);
                for (uint32_t i = 0; i < count; ++i) {
                    const int64_t v = idx ? int64_t(range->base) + idx[i] : int64_t(first) + i;
                    std::memcpy(gathered.data() + size_t(i) * st.stride,
                                st.buffer->copy.data() + st.offset + size_t(v) * st.stride, st.stride);
                }
                user = gathered.data();
                userStride = st.stride;
            }
            // Describes the declaration as a vertex format. DrawFVF then reads at packed offsets,
            // so the elements have to lie in the order position, colour, texture coordinates
            // without gaps.
            uint32_t sets = 0;
            bool colour = false;
            for (uint32_t i = 0; i < d.count; ++i) {
                if (d.elements[i].usage == kTexCoord) ++sets;
                if (d.elements[i].usage == kColor) colour = true;
            }
            // DrawFVF takes its layout from m_FVF, so the format is set for this one call and then
            // put back, leaving the declaration in force.
            const uint32_t saved = m_FVF;
            m_FVF = FVF_XYZRHW | (colour ? FVF_DIFFUSE : 0) | (sets << 8);
            // DrawFVF wants primitives again, so the counting of PrimitiveMode is reversed: 6
            // vertices of a strip are 4 triangles.
            uint32_t type = PT_TRIANGLELIST, primitives = count / 3;
            if (mode == GL_LINES) type = PT_LINELIST, primitives = count / 2;
            else if (mode == GL_LINE_STRIP) type = PT_LINESTRIP, primitives = count - 1;
            else if (mode == GL_TRIANGLE_STRIP) type = PT_TRIANGLESTRIP, primitives = count - 2;
            else if (mode == GL_TRIANGLE_FAN) type = PT_TRIANGLEFAN, primitives = count - 2;
            else if (mode == GL_POINTS) type = PT_POINTLIST, primitives = count;
            const int32_t r = DrawFVF(type, primitives, user, userStride);
            m_FVF = saved;
            return r;
        }
        LeavePrograms();
        SetFogFactorMode(false);
        m_Lights = false;
        // Has to be known before PrepareDraw, which turns OpenGL's lighting on only when a light
        // is on and the lighting state is set.
        for (bool on : m_LightOn) m_Lights = m_Lights || on;
        PrepareDraw(false);
        ApplyFixedLightsGL();
        TurnOffConventionalArrays();
        m_ConventionalArraysOff = false;  // those the declaration names are turned on below
        bool colour = false;
        for (uint32_t i = 0; i < d.count; ++i) {
            const PCVertexElement& e = d.elements[i];
            GLuint buffer;
            const void* pointer;
            uint32_t stride;
            if (!ElementSource(e, user, userStride, range, high, &buffer, &pointer, &stride)) {
                if (!user && m_Streams[e.stream].buffer) {
                    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
                    return kInvalidCall;  // the stream is too short for the draw
                }
                continue;
            }
            gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            if (e.usage == kPosition && e.usageIndex == 0) {
                gl.glEnableClientState(GL_VERTEX_ARRAY);
                gl.glVertexPointer(e.type == DECLTYPE_FLOAT4 ? 4 : 3, GL_FLOAT, GLsizei(stride), pointer);
            } else if (e.usage == kNormal && e.usageIndex == 0) {
                gl.glEnableClientState(GL_NORMAL_ARRAY);
                gl.glNormalPointer(GL_FLOAT, GLsizei(stride), pointer);
            } else if (e.usage == kColor && e.usageIndex == 0) {
                gl.glEnableClientState(GL_COLOR_ARRAY);
                gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), pointer);
                colour = true;
            } else if (e.usage == kTexCoord) {
                // A unit names the coordinate set it wants, so one set may feed several units, or
                // none.
                for (uint32_t u = 0; u < m_Units; ++u) {
                    if ((m_TSS[u][TSS_TEXCOORDINDEX] & 7) != e.usageIndex) continue;
                    gl.glClientActiveTexture(GL_TEXTURE0 + u);
                    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                    gl.glTexCoordPointer(2, GL_FLOAT, GLsizei(stride), pointer);
                }
            }
        }
        gl.glClientActiveTexture(GL_TEXTURE0);
        // With the colour array off OpenGL uses its current colour, which is set to white so that
        // nothing is tinted by an earlier draw.
        if (!colour) gl.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        Issue(mode, first, count, range);
        // The vertex-format path sets its own texture matrix state.
        gl.glActiveTexture(GL_TEXTURE0);
        // ApplyFixedLightsGL may have loaded a matrix for unit 0. Left there, it would move the
        // texture coordinates of later draws.
        gl.glMatrixMode(GL_TEXTURE);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_MODELVIEW);
        return kOk;
    }

    // OpenGL's lights from the device lights (world space: set under the view matrix),
    // the ambient state, the vertex colour as ambient and diffuse, and the texture-0
    // transform with the translation of two coordinates taken from the third row.
    void ApplyFixedLightsGL()
    {
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glPushMatrix();
        // OpenGL transforms a light's position and direction by the modelview matrix in force when
        // they are set. With the view matrix alone, lights given in world space end up in the
        // right place; the push and pop keep the draw's own matrix.
        gl.glLoadMatrixf(&m_View.m[0][0]);
        for (uint32_t i = 0; i < kMaxLights; ++i) {
            const GLenum light = GL_LIGHT0 + i;
            Enable(light, m_LightOn[i]);
            if (!m_LightOn[i]) continue;
            const PCLight& l = m_DeviceLights[i];
            const float zero[4] = {0, 0, 0, 1};
            gl.glLightfv(light, GL_DIFFUSE, l.diffuse);
            gl.glLightfv(light, GL_AMBIENT, zero);
            gl.glLightfv(light, GL_SPECULAR, zero);
            if (l.type == LIGHT_DIRECTIONAL) {
                // Direct3D gives the way the light travels, OpenGL wants the direction towards the
                // light, hence the minus signs. A fourth value of 0 marks a light at infinity.
                const float p[4] = {-l.direction[0], -l.direction[1], -l.direction[2], 0.0f};
                gl.glLightfv(light, GL_POSITION, p);
                gl.glLightf(light, GL_SPOT_CUTOFF, 180.0f);
            } else {
                const float p[4] = {l.position[0], l.position[1], l.position[2], 1.0f};
                gl.glLightfv(light, GL_POSITION, p);
                gl.glLightfv(light, GL_SPOT_DIRECTION, l.direction);
                float cutoff = 180.0f;
                if (l.type == LIGHT_SPOT) {
                    // From the full cone in radians to the half angle in degrees: 1.5708 gives 45.
                    // OpenGL takes 0 to 90, or exactly 180 for no cone, so wider cones are held at
                    // 90.
                    cutoff = l.phi * 0.5f * 180.0f / 3.14159265f;
                    if (cutoff > 90.0f) cutoff = 90.0f;
                }
                gl.glLightf(light, GL_SPOT_CUTOFF, cutoff);
                gl.glLightf(light, GL_SPOT_EXPONENT, 0.0f);
            }
            gl.glLightf(light, GL_CONSTANT_ATTENUATION, l.attenuation0);
            gl.glLightf(light, GL_LINEAR_ATTENUATION, l.attenuation1);
            gl.glLightf(light, GL_QUADRATIC_ATTENUATION, l.attenuation2);
        }
        gl.glPopMatrix();
        float ambient[4];
        ColourOf(m_RS[RS_AMBIENT], ambient);
        gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        // Any source other than the material makes the vertex colour stand in for both the diffuse
        // and the ambient colour.
        const bool fromColour = (m_RS[RS_DIFFUSEMATERIALSOURCE] & 3) != 0;
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_Material.diffuse);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_Material.ambient);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m_Material.emissive);
        gl.glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        Enable(GL_COLOR_MATERIAL, fromColour);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glMatrixMode(GL_TEXTURE);
        if ((m_TSS[0][TSS_TEXTURETRANSFORMFLAGS] & 0xFF) == 2) {
            KWMatrix t = m_TextureTransform;
            // OpenGL fills two coordinates up to (u, v, 0, 1), so its translation is the fourth
            // row, while the matrix here keeps it in the third. The row is moved down and the old
            // one cleared.
            for (int c = 0; c < 4; ++c) t.m[3][c] = m_TextureTransform.m[2][c], t.m[2][c] = 0.0f;
            // Two coordinates out, q stays 1.
            t.m[0][3] = t.m[1][3] = 0.0f, t.m[3][3] = 1.0f;
            gl.glLoadMatrixf(&t.m[0][0]);
        } else {
            gl.glLoadIdentity();
        }
        gl.glMatrixMode(GL_MODELVIEW);
    }

    // Refuses a length of 0 and anything above 64 MiB. The copy starts as zeros, but the OpenGL
    // storage has undefined contents until a range is unlocked, so a buffer must be filled before
    // it is drawn from.
    GLBuffer* NewBuffer(GLenum target, uint32_t length, uint32_t usage)
    {
        if (!length || length > 0x4000000u) return nullptr;
        auto* b = new GLBuffer;
        b->target = target;
        b->usage = usage;
        b->copy.assign(length, 0);
        gl.glGenBuffers(1, &b->name);
        gl.glBindBuffer(target, b->name);
        gl.glBufferData(target, GLsizeiptr(length), nullptr, (usage & USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        gl.glBindBuffer(target, 0);
        return b;
    }

    // Size 0 means up to the end: at offset 40 of a 100-byte buffer that is 60 bytes. The offset
    // is checked before the subtraction, which therefore cannot wrap. The returned pointer leads
    // into the copy and holds the data written earlier.
    static int32_t LockBuffer(GLBuffer* b, uint32_t offset, uint32_t size, void** data, uint32_t flags)
    {
        if (!b || b->locked || offset > b->copy.size()) return kInvalidCall;
        if (!size) size = uint32_t(b->copy.size()) - offset;
        if (size > b->copy.size() - offset) return kInvalidCall;
        b->locked = true;
        b->lockOffset = offset;
        b->lockSize = size;
        b->lockFlags = flags;
        *data = b->copy.data() + offset;
        return kOk;
    }

    int32_t UnlockBuffer(GLBuffer* b)
    {
        if (!b || !b->locked) return kInvalidCall;
        b->locked = false;
        // A lock at the very end of the buffer covers nothing, so there is nothing to send.
        if (!b->lockSize) return kOk;
        gl.glBindBuffer(b->target, b->name);
        const uint8_t* src = b->copy.data() + b->lockOffset;
        // Only the locked range is written into the fresh storage; the rest is undefined there
        // even though the copy still holds the old bytes. A caller that discards has to write all
        // that it will draw.
        if (b->lockFlags & LOCK_DISCARD) {
            // Fresh storage: draws still queued on the old storage keep theirs.
            gl.glBufferData(b->target, GLsizeiptr(b->copy.size()), nullptr,
                            (b->usage & USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            gl.glBufferSubData(b->target, GLintptr(b->lockOffset), GLsizeiptr(b->lockSize), src);
        } else if ((b->lockFlags & LOCK_NOOVERWRITE) && m_MapBufferRange) {
            // Written past what queued draws read: no wait for them.
            void* p = m_MapBufferRange(b->target, GLintptr(b->lockOffset), GLsizeiptr(b->lockSize),
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
            // Mapping can fail; the ordinary upload then does the same work, perhaps with a wait.
            if (p) {
                std::memcpy(p, src, b->lockSize);
                m_UnmapBuffer(b->target);
            } else {
                gl.glBufferSubData(b->target, GLintptr(b->lockOffset), GLsizeiptr(b->lockSize), src);
            }
        } else {
            // A plain lock may change data that queued draws still read. OpenGL keeps the order of
            // calls, so those draws see the old contents, at the cost of a possible wait or copy.
            gl.glBufferSubData(b->target, GLintptr(b->lockOffset), GLsizeiptr(b->lockSize), src);
        }
        gl.glBindBuffer(b->target, 0);
        return kOk;
    }

    // A draw under a vertex format from stream 0 (and the index buffer): world-space
    // vertices straight from the buffer objects; screen-space vertices (which need the
    // pixel conversion) and colours without BGRA arrays through the user-memory path.
    int32_t DrawFromBuffer(uint32_t type, int32_t base, uint32_t startIndex, uint32_t count, bool indexed)
    {
        const Stream& st = m_Streams[0];
        GLBuffer* vb = st.buffer;
        GLenum mode;
        uint32_t n;
        // An indexed draw may have a negative base, as the sum with the indices counts; without
        // indices the base is the first vertex itself and may not be negative.
        if (!vb || !st.stride || !PrimitiveMode(type, count, &mode, &n) || (!indexed && base < 0)) return kInvalidCall;
        const IndexRange range{base, startIndex};
        int64_t low, high;
        if (!DrawnVertices(indexed ? 0 : uint32_t(base), n, indexed ? &range : nullptr, &low, &high)) return kInvalidCall;
        const uint32_t stride = st.stride;
        // Checked for the whole stride of the highest vertex, since the path below copies whole
        // strides.
        if (int64_t(st.offset) + (high + 1) * stride > int64_t(vb->copy.size())) return kInvalidCall;
        const bool rhw = (m_FVF & 0x400E) == FVF_XYZRHW;
        const bool diffuse = (m_FVF & FVF_DIFFUSE) != 0;
        // The vertices are laid out one after another in drawing order and given to DrawFVF, which
        // handles both cases. This costs a copy at every draw, so the direct path below is kept
        // for all others.
        if (rhw || (diffuse && !m_BgraArrays)) {
            std::vector<uint8_t> flat(size_t(n) * stride);
            const auto* idx = indexed ? reinterpret_cast<const uint16_t*>(m_Indices->copy.data()) + startIndex : nullptr;
            for (uint32_t i = 0; i < n; ++i) {
                const size_t v = size_t(int64_t(base) + (idx ? idx[i] : i));
                std::memcpy(flat.data() + size_t(i) * stride, vb->copy.data() + st.offset + v * stride, stride);
            }
            return DrawFVF(type, count, flat.data(), stride);
        }
        const bool xyzw = (m_FVF & 0x400E) == FVF_XYZW;
        const uint32_t posFloats = xyzw ? 4 : 3;
        const bool normal = (m_FVF & FVF_NORMAL) != 0;
        const uint32_t texSets = (m_FVF >> 8) & 0xF;
        // The order in a vertex format is fixed as position, normal, colour, texture sets, and the
        // pointers below step through it. With three position floats, a normal and a colour the
        // sets begin at 12 + 12 + 4 = 28.
        const uint32_t need = posFloats * 4 + (normal ? 12 : 0) + (diffuse ? 4 : 0) + texSets * 8;
        if (stride < need) return kInvalidCall;
        // Draws under a vertex format are not lit, even if device lights are on; clearing the flag
        // makes PrepareDraw turn OpenGL's lighting off.
        m_Lights = false;
        LeavePrograms();
        SetFogFactorMode(false);
        PrepareDraw(false);
        // The base vertex moves the attribute pointers (no base-vertex draw in GL 2.1).
        const uintptr_t at = st.offset + uintptr_t(indexed ? base : 0) * stride;
        gl.glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        m_ConventionalArraysOff = false;
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glVertexPointer(GLint(posFloats), GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(at));
        uintptr_t off = at + posFloats * 4;
        if (normal) {
            gl.glEnableClientState(GL_NORMAL_ARRAY);
            gl.glNormalPointer(GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(off));
            off += 12;
        }
        if (diffuse) {
            gl.glEnableClientState(GL_COLOR_ARRAY);
            gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), reinterpret_cast<const void*>(off));
            off += 4;
        } else {
            gl.glDisableClientState(GL_COLOR_ARRAY);
            gl.glColor4f(1, 1, 1, 1);
        }
        for (uint32_t u = 0; u < m_Units; ++u) {
            gl.glClientActiveTexture(GL_TEXTURE0 + u);
            if (texSets) {
                gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                gl.glTexCoordPointer(2, GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(off));
            } else {
                gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        gl.glClientActiveTexture(GL_TEXTURE0);
        Issue(mode, indexed ? 0 : uint32_t(base), n, indexed ? &range : nullptr);
        // The other vertex-format path does not set a normal array, so this one must not stay on
        // and point into the buffer.
        gl.glDisableClientState(GL_NORMAL_ARRAY);
        return kOk;
    }

    // Leaves the new framebuffer bound: SizePresented uses that to change the colour attachment,
    // and other callers bind their target again. Depth and stencil share one renderbuffer,
    // attached at both points.
    void MakeOffscreen(GLSurface* s)
    {
        gl.glGenRenderbuffers(1, &s->colour);
        gl.glGenRenderbuffers(1, &s->depthStencil);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, s->colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(s->width), GLsizei(s->height));
        gl.glBindRenderbuffer(GL_RENDERBUFFER, s->depthStencil);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(s->width), GLsizei(s->height));
        gl.glGenFramebuffers(1, &s->fbo);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->colour);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->depthStencil);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s->depthStencil);
    }

    void FreeOffscreen(GLSurface* s)
    {
        if (s->fbo) gl.glDeleteFramebuffers(1, &s->fbo);
        if (s->colour) gl.glDeleteRenderbuffers(1, &s->colour);
        if (s->depthStencil) gl.glDeleteRenderbuffers(1, &s->depthStencil);
        // With the names at 0 a second call does nothing, so FreePresented can run before anything
        // has been made.
        s->fbo = s->colour = s->depthStencil = 0;
    }

    // Back buffer 1 at the back buffer's size. Its colour is a texture given the
    // window's channel order (drivers that choose a texture's storage by the data it
    // is given then store it as the window stores its rows): the copy at every present
    // needs no reordering of channels, which on the software rasteriser makes it a
    // much cheaper copy than into a renderbuffer of OpenGL's own order.
    void SizePresented()
    {
        FreePresented();
        m_Presented = GLSurface(GLSurface::kOffscreen, nullptr, 0, m_Back.width, m_Back.height);
        MakeOffscreen(&m_Presented);
        gl.glGenTextures(1, &m_PresentedColour);
        gl.glBindTexture(GL_TEXTURE_2D, m_PresentedColour);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(m_Back.width), GLsizei(m_Back.height), 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        m_BoundDirty = true;
        // Takes the place of the colour renderbuffer that MakeOffscreen attached. That one is
        // deleted, and its name cleared so that FreeOffscreen does not delete it again.
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_PresentedColour, 0);
        gl.glDeleteRenderbuffers(1, &m_Presented.colour);
        m_Presented.colour = 0;
    }

    void FreePresented()
    {
        FreeOffscreen(&m_Presented);
        if (m_PresentedColour) gl.glDeleteTextures(1, &m_PresentedColour);
        m_PresentedColour = 0;
    }

    // Binds a colour surface's framebuffer to `target` and gives its rectangle in GL's
    // window coordinates (rows turned over on the window's own buffer).
    void BindForBlit(GLenum target, GLuint spare, GLSurface* s, const PCSurfaceRect& r, GLint out[4])
    {
        bool bottomUp = false;
        if (s->kind == GLSurface::kOffscreen) {
            gl.glBindFramebuffer(target, s->fbo);
        } else if (s->kind == GLSurface::kTexture) {
            // A texture level has no framebuffer of its own and is attached to the spare one
            // given. Reading and drawing use different spares, so a copy from one texture to
            // another works.
            gl.glBindFramebuffer(target, spare);
            gl.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture->name, GLint(s->level));
        } else {
            gl.glBindFramebuffer(target, m_BackIsWindow ? 0 : m_BackFbo);
            bottomUp = m_BackIsWindow;
        }
        out[0] = r.left;
        out[2] = r.right;
        if (bottomUp) {
            // Top and bottom swap sides: in a surface of 480 rows, the range 10 to 110 becomes 470
            // to 370. As the values now run downwards, the blit turns the rows over by itself when
            // the other side runs top down.
            out[1] = GLint(s->height) - r.top;
            out[3] = GLint(s->height) - r.bottom;
        } else {
            out[1] = r.top;
            out[3] = r.bottom;
        }
    }

    void Blit(GLSurface* s, const PCSurfaceRect* sr, GLSurface* d, const PCSurfaceRect* dr, GLenum filter)
    {
        const PCSurfaceRect a = sr ? *sr : PCSurfaceRect{0, 0, int32_t(s->width), int32_t(s->height)};
        const PCSurfaceRect b = dr ? *dr : PCSurfaceRect{0, 0, int32_t(d->width), int32_t(d->height)};
        GLint src[4], dst[4];
        BindForBlit(GL_READ_FRAMEBUFFER, m_ReadFbo, s, a, src);
        BindForBlit(GL_DRAW_FRAMEBUFFER, m_DrawFbo, d, b, dst);
        if (s->kind == GLSurface::kBack && m_BackIsWindow) gl.glReadBuffer(GL_BACK);
        gl.glBlitFramebuffer(src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3], GL_COLOR_BUFFER_BIT,
                             filter);
        // Both bindings changed, so the target's framebuffer is bound again. The scissor has to be
        // off during the copy, as it would limit it.
        BindTargetFramebuffer();
    }

    // The pixel map of pre-transformed positions on the current target.
    void PixelMap(float map[4]) const
    {
        uint32_t w = 0, h = 0;
        if (m_Target) w = m_Target->width, h = m_Target->height;
        ScreenPixelMap(w, h, Down(), kTieShift, map);
    }

    // Whether the current target is drawn top down (OpenGL's window y is the target's
    // y): texture targets and a back buffer that is not the window's own.
    bool Down() const { return m_Target->kind != GLSurface::kBack || !m_BackIsWindow; }

    // Window y of a rectangle's bottom edge on the current target.
    GLint TargetY(uint32_t y, uint32_t height) const
    {
        // OpenGL measures from the bottom edge on the window's buffer: for a height of 480, a
        // rectangle at y 10 with height 100 starts at 480 - 110 = 370.
        return Down() ? GLint(y) : GLint(m_Target->height) - GLint(y + height);
    }

    // The back buffer is the window's own when their sizes agree, else a framebuffer
    // of its own copied to the window at present.
    void SizeBackBuffer()
    {
        // Both sides have to agree exactly. In the other case the renderbuffers get storage of the
        // new size under their old names, and m_BackFbo stays bound, so callers have to bind the
        // target afterwards.
        m_BackIsWindow = m_SurfaceWidth == m_Back.width && m_SurfaceHeight == m_Back.height;
        if (m_BackIsWindow) return;
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_BackBuffers[0]);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(m_Back.width), GLsizei(m_Back.height));
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_BackBuffers[1]);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(m_Back.width), GLsizei(m_Back.height));
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_BackFbo);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_BackBuffers[0]);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_BackBuffers[1]);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_BackBuffers[1]);
    }

    void ApplyViewport()
    {
        gl.glViewport(GLint(m_Viewport.X), TargetY(m_Viewport.Y, m_Viewport.Height), GLsizei(m_Viewport.Width),
                      GLsizei(m_Viewport.Height));
        gl.glDepthRange(m_Viewport.MinZ, m_Viewport.MaxZ);
    }

    // Culling depends on whether the target is drawn top down, and the depth test on whether the
    // target has a depth buffer, so both are applied again with every change of target.
    void BindTarget()
    {
        BindTargetFramebuffer();
        ApplyRenderState(RS_CULLMODE);
        ApplyRenderState(RS_ZENABLE);
    }

    // Binds the current target's framebuffer only: after a copy between framebuffers
    // the target, and so the states that depend on it, are what they were.
    void BindTargetFramebuffer()
    {
        if (m_Target->kind == GLSurface::kOffscreen) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, m_Target->fbo);
        } else if (m_Target->kind == GLSurface::kTexture) {
            // All texture targets share this framebuffer, with the level attached anew on every
            // bind. It has no depth buffer, which is why ApplyRenderState keeps the depth test off
            // for them.
            gl.glBindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Target->texture->name,
                                      GLint(m_Target->level));
        } else {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, m_BackIsWindow ? 0 : m_BackFbo);
        }
    }

    void Enable(GLenum cap, bool on) { on ? gl.glEnable(cap) : gl.glDisable(cap); }

    // Sends one recorded state to OpenGL. It reads nothing but members, so any state can be sent
    // again at any time, as Clear, BindTarget and ShowFrame do. Where one OpenGL call covers
    // several states, each of them sends the whole group. States without a case are recorded only.
    void ApplyRenderState(uint32_t s)
    {
        const uint32_t v = m_RS[s];
        const bool depth = m_Depth && (m_Target->kind == GLSurface::kBack || m_Target->kind == GLSurface::kOffscreen);
        switch (s) {
        case RS_ZENABLE: Enable(GL_DEPTH_TEST, v != 0 && depth); break;
        case RS_FILLMODE: gl.glPolygonMode(GL_FRONT_AND_BACK, v == 1 ? GL_POINT : v == 2 ? GL_LINE : GL_FILL); break;
        case RS_SHADEMODE: gl.glShadeModel(v == 1 ? GL_FLAT : GL_SMOOTH); break;
        case RS_ZWRITEENABLE: gl.glDepthMask(v ? 1 : 0); break;
        case RS_ALPHATESTENABLE: Enable(GL_ALPHA_TEST, v != 0); break;
        case RS_ALPHAREF:
        // The reference is a byte compared with alpha between 0 and 1: 128 becomes about 0.502.
        case RS_ALPHAFUNC: gl.glAlphaFunc(CompareFunc(m_RS[RS_ALPHAFUNC]), float(m_RS[RS_ALPHAREF] & 0xFF) / 255.0f); break;
        case RS_SRCBLEND:
        case RS_DESTBLEND: gl.glBlendFunc(BlendFactor(m_RS[RS_SRCBLEND]), BlendFactor(m_RS[RS_DESTBLEND])); break;
        case RS_BLENDOP: gl.glBlendEquation(BlendOp(v)); break;
        case RS_ALPHABLENDENABLE: Enable(GL_BLEND, v != 0); break;
        case RS_CULLMODE: {
            // On-screen winding. A target drawn top down mirrors OpenGL's winding: a
            // clockwise triangle on screen is counter-clockwise in OpenGL's terms.
            Enable(GL_CULL_FACE, v == 2 || v == 3);
            gl.glFrontFace(Down() ? GL_CCW : GL_CW);
            // 2 removes triangles that are clockwise on screen and 3 the others. The front face
            // was just defined as the clockwise one on screen, so 2 culls the front.
            gl.glCullFace(v == 2 ? GL_FRONT : GL_BACK);
            break;
        }
        case RS_ZFUNC: gl.glDepthFunc(CompareFunc(v)); break;
        // Recorded only: whether fog is on also depends on the kind of vertices, which PrepareDraw
        // knows.
        case RS_FOGENABLE: m_FogOn = v != 0; break;
        case RS_FOGCOLOR: {
            float c[4];
            ColourOf(v, c);
            gl.glFogfv(GL_FOG_COLOR, c);
            break;
        }
        case RS_FOGSTART:
            // While the fog factor comes from a program, OpenGL's range has to stay at 1 to 0. The
            // new value waits in m_RS until SetFogFactorMode sends it.
            if (!m_FogFactorMode) gl.glFogf(GL_FOG_START, FloatBits(v));
            break;
        case RS_FOGEND:
            if (!m_FogFactorMode) gl.glFogf(GL_FOG_END, FloatBits(v));
            break;
        case RS_FOGDENSITY: gl.glFogf(GL_FOG_DENSITY, FloatBits(v)); break;
        case RS_FOGTABLEMODE:
        case RS_FOGVERTEXMODE: {
            if (m_FogFactorMode) break;
            // The table mode wins when both are set. 0 or 3 gives linear fog.
            const uint32_t m = m_RS[RS_FOGTABLEMODE] ? m_RS[RS_FOGTABLEMODE] : m_RS[RS_FOGVERTEXMODE];
            gl.glFogi(GL_FOG_MODE, m == 1 ? GL_EXP : m == 2 ? GL_EXP2 : GL_LINEAR);
            break;
        }
        case RS_STENCILENABLE: Enable(GL_STENCIL_TEST, v != 0); break;
        case RS_STENCILFUNC:
        case RS_STENCILREF:
        case RS_STENCILMASK:
            gl.glStencilFunc(CompareFunc(m_RS[RS_STENCILFUNC]), GLint(m_RS[RS_STENCILREF]), m_RS[RS_STENCILMASK]);
            break;
        case RS_STENCILFAIL:
        case RS_STENCILZFAIL:
        case RS_STENCILPASS:
            gl.glStencilOp(StencilOp(m_RS[RS_STENCILFAIL]), StencilOp(m_RS[RS_STENCILZFAIL]),
                           StencilOp(m_RS[RS_STENCILPASS]));
            break;
        case RS_STENCILWRITEMASK: gl.glStencilMask(v); break;
        // The factor is part of each unit's texture environment, so it is sent together with the
        // stages at the next draw.
        case RS_TEXTUREFACTOR: m_StagesDirty = true; break;
        case RS_LIGHTING: m_LightingOn = v != 0; break;
        case RS_COLORWRITEENABLE: gl.glColorMask(v & 1, (v >> 1) & 1, (v >> 2) & 1, (v >> 3) & 1); break;
        default: break;
        }
    }

    // The low four bits name the source; modifier bits above them are dropped. The running result
    // does not exist yet at stage 0, where the vertex colour takes its place.
    static GLenum Source(uint32_t arg, uint32_t stage)
    {
        switch (arg & 0xF) {
        case TA_DIFFUSE: return GL_PRIMARY_COLOR;
        case TA_TEXTURE: return GL_TEXTURE;
        case TA_TFACTOR: return GL_CONSTANT;
        default: return stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        }
    }

    // One channel (colour or alpha) of a stage's combiner.
    void Combine(uint32_t stage, bool alpha, uint32_t op, uint32_t a1, uint32_t a2)
    {
        const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        const GLenum src0 = alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB, src1 = alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB;
        const GLenum operand0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
        const GLenum operand1 = alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB;
        const GLenum scale = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
        const GLenum operand = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        GLenum mode = GL_MODULATE;
        float factor = 1.0f;
        uint32_t first = a1, second = a2;
        // GL_REPLACE uses the first source only, so selecting argument 2 moves it to the front.
        // The doubled and quadrupled products are a plain product with a scale, and the scale is
        // sent every time so that an old one does not remain. Operations without a case multiply.
        switch (op) {
        case TOP_SELECTARG1: mode = GL_REPLACE; break;
        case TOP_SELECTARG2: mode = GL_REPLACE; first = a2; break;
        case TOP_MODULATE2X: factor = 2.0f; break;
        case TOP_MODULATE4X: factor = 4.0f; break;
        case TOP_ADD: mode = GL_ADD; break;
        default: break;
        }
        gl.glTexEnvi(GL_TEXTURE_ENV, combine, GLint(mode));
        gl.glTexEnvi(GL_TEXTURE_ENV, src0, GLint(Source(first, stage)));
        gl.glTexEnvi(GL_TEXTURE_ENV, operand0, GLint(operand));
        gl.glTexEnvi(GL_TEXTURE_ENV, src1, GLint(Source(second, stage)));
        gl.glTexEnvi(GL_TEXTURE_ENV, operand1, GLint(operand));
        gl.glTexEnvf(GL_TEXTURE_ENV, scale, factor);
    }

    // In OpenGL 2.1 wrap modes, border and filters belong to the texture object, not to the unit.
    // They are therefore sent to whatever texture has just been bound, and again when another one
    // takes its place.
    void ApplySampler(uint32_t s, GLTexture* t)
    {
        const uint32_t* ss = m_SS[s];
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(AddressMode(ss[SAMP_ADDRESSU])));
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(AddressMode(ss[SAMP_ADDRESSV])));
        float border[4];
        ColourOf(ss[SAMP_BORDERCOLOR], border);
        gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        const bool linearMag = ss[SAMP_MAGFILTER] >= 2, linearMin = ss[SAMP_MINFILTER] >= 2;
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (t && t->levels > 1 && ss[SAMP_MIPFILTER] != 0) {
            const bool linearMip = ss[SAMP_MIPFILTER] >= 2;
            minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        }
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        gl.glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, FloatBits(ss[SAMP_MIPMAPLODBIAS]));
        // The largest level sampled from is GL's base level.
        if (t) {
            // Held to the last level: a texture with 3 levels and a setting of 5 starts at level
            // 2. A base beyond the chain would leave nothing to sample.
            const uint32_t base = ss[SAMP_MAXMIPLEVEL] < t->levels ? ss[SAMP_MAXMIPLEVEL] : t->levels - 1;
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(base));
        }
    }

    // Brings OpenGL into line with the recorded state, and has to come before the draw call on
    // every path. Stages are sent only when marked dirty; matrices, lighting and fog are set at
    // each call. The caller sets m_Lights first, as the lighting switch reads it.
    void PrepareDraw(bool pretransformed)
    {
        // Stages and their textures.
        if (m_StagesDirty || m_BoundDirty) {
            bool disabled = false;
            for (uint32_t u = 0; u < m_Units; ++u) {
                gl.glActiveTexture(GL_TEXTURE0 + u);
                const uint32_t* ts = m_TSS[u];
                // Once one stage is disabled, all later ones are off as well, whatever their own
                // words say.
                disabled = disabled || ts[TSS_COLOROP] == TOP_DISABLE || ts[TSS_COLOROP] == 0;
                if (disabled) {
                    gl.glDisable(GL_TEXTURE_2D);
                    continue;
                }
                GLTexture* t = m_Textures[u];
                gl.glEnable(GL_TEXTURE_2D);
                gl.glBindTexture(GL_TEXTURE_2D, t ? t->name : m_White);
                ApplySampler(u, t);
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
                float factor[4];
                ColourOf(m_RS[RS_TEXTUREFACTOR], factor);
                gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
                Combine(u, false, ts[TSS_COLOROP], ts[TSS_COLORARG1], ts[TSS_COLORARG2]);
                // A disabled alpha operation means that alpha passes through unchanged. OpenGL has
                // no such mode, so it is written as selecting the first argument, with the running
                // result as that argument.
                const uint32_t aop = ts[TSS_ALPHAOP] == TOP_DISABLE || ts[TSS_ALPHAOP] == 0 ? TOP_SELECTARG1 : ts[TSS_ALPHAOP];
                Combine(u, true, aop, ts[TSS_ALPHAOP] == TOP_DISABLE ? TA_CURRENT : ts[TSS_ALPHAARG1],
                        ts[TSS_ALPHAARG2]);
            }
            // Code elsewhere binds textures without choosing a unit and relies on unit 0 being
            // active.
            gl.glActiveTexture(GL_TEXTURE0);
            m_StagesDirty = m_BoundDirty = false;
        }
        // Transforms: identity for screen-space vertices; otherwise world x view, and the
        // projection followed by the depth fix (z' = 2z - w) and the target's y direction.
        gl.glMatrixMode(GL_PROJECTION);
        if (pretransformed) {
            gl.glLoadIdentity();
        } else {
            // Pixel centres at integer coordinates as for screen-space vertices: half
            // a pixel right and down (and the tie shift on the window's own buffer).
            KWMatrix fix = KWMatrix::Identity();
            const float vw = float(m_Viewport.Width ? m_Viewport.Width : 1);
            const float vh = float(m_Viewport.Height ? m_Viewport.Height : 1);
            // These shifts stand in the fourth row and so are multiplied by w, which the later
            // divide removes: the shift is the same number of pixels at every depth. For a
            // viewport 800 wide, 1 / 800 is half a pixel.
            fix.m[3][0] = 1.0f / vw;
            if (Down()) {
                fix.m[1][1] = -1.0f;
                fix.m[3][1] = 1.0f / vh;
            } else {
                fix.m[3][1] = -(0.5f - kTieShift) * 2.0f / vh;
            }
            // Direct3D's depth runs from 0 to w, OpenGL's from -w to w: 0 becomes -w, and w stays
            // w.
            fix.m[2][2] = 2.0f;
            fix.m[3][2] = -1.0f;
            const KWMatrix p = m_Projection * fix;
            // The matrices are stored by rows for row vectors. OpenGL reads columns for column
            // vectors, which is the same order in memory, so no transpose is needed.
            gl.glLoadMatrixf(&p.m[0][0]);
        }
        gl.glMatrixMode(GL_MODELVIEW);
        if (pretransformed) {
            gl.glLoadIdentity();
        } else {
            const KWMatrix mv = m_World * m_View;
            gl.glLoadMatrixf(&mv.m[0][0]);
        }
        if (pretransformed) {
            // Screen-space vertices cover the whole target and are never lit or fogged.
            uint32_t w = 0, h = 0;
            GetSurfaceSize(m_Target, &w, &h);
            gl.glViewport(0, 0, GLsizei(w), GLsizei(h));
            gl.glDepthRange(0.0, 1.0);
            // Remembers that OpenGL's viewport is no longer the recorded one. The next draw that
            // needs m_Viewport sets it back, and runs of screen-space draws do not switch to and
            // fro.
            m_ViewportOverridden = true;
        } else if (m_ViewportOverridden) {
            ApplyViewport();
            m_ViewportOverridden = false;
        }
        Enable(GL_LIGHTING, m_LightingOn && !pretransformed && m_Lights);
        Enable(GL_FOG, m_FogOn && !pretransformed);
    }

    SDL_Window* m_Window;
    SDL_GLContext m_Context;
    PCPresentParams m_Params;
    PCDeviceCaps m_Caps;
    uint32_t m_Units = 1;
    GLSurface m_Back, m_DepthSurf;
    // Plain pointers: m_Target is set by the constructor and falls back to m_Back when its surface
    // is released, so it is not null afterwards. m_Depth may be null, which means no depth test.
    GLSurface* m_Target = nullptr;
    GLSurface* m_Depth = nullptr;
    PCViewport m_Viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    uint32_t m_RS[kRenderStateCount] = {};
    bool m_WriteMasksFollow = false;  // the OpenGL write masks follow the write states (see Clear)
    // The words as the caller gave them, in Direct3D's numbering; they are translated only when
    // sent.
    uint32_t m_TSS[kStageCount][kStageStateCount] = {};
    uint32_t m_SS[kSamplerCount][kSamplerStateCount] = {};
    GLTexture* m_Textures[16] = {};
    KWMatrix m_World = KWMatrix::Identity(), m_View = KWMatrix::Identity(), m_Projection = KWMatrix::Identity();
    float m_Constants[256][4] = {};
    PCGammaRamp m_Ramp;
    uint32_t m_FVF = 0;
    GLuint m_White = 0, m_Fbo = 0, m_BackFbo = 0, m_MovieTexture = 0;
    GLuint m_BackBuffers[2] = {};  // colour and depth-stencil of the back buffer
    bool m_BackIsWindow = true;
    // Taken once from the new context and not read again, also not by Reset.
    uint32_t m_SurfaceWidth = 0, m_SurfaceHeight = 0;
    bool m_InScene = false, m_StagesDirty = true, m_BoundDirty = true, m_FogOn = false, m_LightingOn = false;
    bool m_ViewportOverridden = false;
    // Device objects.
    bool m_S3tc = false, m_BgraArrays = false;
    MapBufferRangeFn m_MapBufferRange = nullptr;
    UnmapBufferFn m_UnmapBuffer = nullptr;
    GLBuffer* m_Indices = nullptr;
    GLSurface m_Presented;  // back buffer 1: the frame presented last
    GLuint m_PresentedColour = 0;  // its colour texture (SizePresented)
    GLuint m_ReadFbo = 0, m_DrawFbo = 0;
    // OpenGL's own lighting is used (device lights on, drawn without vertex programs).
    bool m_Lights = false;
    // The layout DrawFVF hands to OpenGL; the array pointers use its size as their stride.
    struct ScratchVertex {
        float pos[4];
        uint8_t rgba[4];
        float uv[2];
    };
    std::vector<ScratchVertex> m_Scratch;

    // Vertex shaders, declarations, streams and the fixed-function lights.
    static constexpr uint32_t kFixedProgramSlots = 32;
    bool m_Programs = false;  // vertex programs in use (shaders and the fixed path)
    bool m_ProgramOn = false, m_FogFactorMode = false;
    // Bit r is set while generic attribute array r is on; it has to follow every switch of these
    // arrays.
    uint32_t m_AttribOn = 0;
    static constexpr uint32_t kDrawsPerFlush = 64;
    uint32_t m_DrawsSinceFlush = 0;
    // What each generic attribute points at (buffer 0: the caller's memory), as last set;
    // type 0, which no element has, for one not set since it was made or forgotten.
    struct AttribSource {
        GLuint buffer = 0;
        const void* pointer = nullptr;
        uint32_t stride = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = 0;
        // Compares every field, so any difference in buffer, address, stride or format makes
        // DrawDeclared set the pointer again.
        bool operator==(const AttribSource&) const = default;
    };
    AttribSource m_AttribSources[16];
    // The conventional vertex, colour, normal and texture-coordinate arrays are all off
    // (the declared draws leave them so; the other paths turn them on).
    bool m_ConventionalArraysOff = false;
    // The constants set since the last draw, one bit a register (all at first).
    static constexpr uint32_t kDirtyWords = (PCShader::kConstCount + 63) / 64;
    // The second word has bits only for registers from 64 up to kConstCount - 1, so the upload
    // cannot run past them. Starting with all bits set sends the initial zeros at the first draw.
    uint64_t m_DirtyMask[kDirtyWords] = {~uint64_t(0), (uint64_t(1) << (PCShader::kConstCount - 64)) - 1};
    // The initialiser above is written for exactly two words, so a kConstCount that needs another
    // number stops the build here.
    static_assert(kDirtyWords == 2);
    // The program parameters sent to this context (SendEnv).
    static constexpr uint32_t kEnvSlots = 192;
    float m_EnvSent[kEnvSlots][4] = {};
    uint64_t m_EnvKnown[kEnvSlots / 64] = {};
    // Makes sure that SendEnv can remember every parameter the programs use; one outside the table
    // would be sent at each draw.
    static_assert(kFixedEnvBase + kFixedEnvCount <= kEnvSlots && PCShader::kEnvCount <= kEnvSlots);
    GLDeclaration* m_Declaration = nullptr;
    GLShader* m_Shader = nullptr;
    Stream m_Streams[kStreamCount];
    PCLight m_DeviceLights[kMaxLights] = {};
    bool m_LightOn[kMaxLights] = {};
    PCMaterial m_Material = {};
    KWMatrix m_TextureTransform = KWMatrix::Identity();
    FixedProgram m_FixedPrograms[kFixedProgramSlots];
    // The slot that the next new program takes; it runs around the cache.
    uint32_t m_NextFixed = 0;
};

}  // namespace

// ---- Capabilities ----

uint32_t ParseGLVersion(const char* text)
{
    // Gives one number that can be compared: "2.1" followed by any driver text becomes 201, and
    // "4.6.0" becomes 406. A null or unreadable text gives 0, which fails every minimum.
    if (!text) return 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(text, "%u.%u", &major, &minor) != 2) return 0;
    return major * 100 + minor;
}

const char* GLRendererText()
{
    // glGetString has no meaning without a current context, so the answer is then an empty text,
    // not null. The returned text belongs to OpenGL and should be copied if it has to outlive the
    // context.
    if (!g_GLLoaded || !SDL_GL_GetCurrentContext()) return "";
    const GLubyte* s = gl.glGetString(GL_RENDERER);
    return s ? reinterpret_cast<const char*>(s) : "";
}

const char* GLVersionText()
{
    if (!g_GLLoaded || !SDL_GL_GetCurrentContext()) return "";
    const GLubyte* s = gl.glGetString(GL_VERSION);
    return s ? reinterpret_cast<const char*>(s) : "";
}

void SetGLDeviceOptions(bool reportNoVertexShaders, bool noVertexPrograms)
{
    s_ReportNoVertexShaders = reportNoVertexShaders;
    s_NoVertexPrograms = noVertexPrograms;
}

bool LoadVertexProgramTextGL(const char* text, size_t length)
{
    // Tries whether OpenGL accepts a text and keeps nothing of it but the error, which
    // LastVertexProgramErrorGL then reports. False also means that there was no context or no
    // program support, in which case the last error is left as it was.
    if (!g_GLLoaded || !gl.programs || !SDL_GL_GetCurrentContext()) return false;
    const GLuint program = LoadVertexProgram(text, length);
    if (program) gl.glDeleteProgramsARB(1, &program);
    return program != 0;
}

int LastVertexProgramErrorGL(const char** message)
{
    if (message) *message = s_LastProgramError;
    return s_LastProgramErrorPosition;
}

// How the capability fields are answered on OpenGL 2.1:
//   VertexShaderVersion   1.1 (0xFFFE0101) when GL_ARB_vertex_program exists with at
//                         least 99 environment parameters, else 0
//   MaxStreams            GL_MAX_VERTEX_ATTRIBS_ARB of the vertex programs (0 without them)
//   PixelShaderVersion    1.1 (0xFFFF0101) when GL_ARB_fragment_program exists, else 0
//   DevCaps               hardware transform and lighting and pure device (0x110000):
//                         OpenGL always transforms in the implementation
//   RasterCaps            level-of-detail bias (0x2000), core since 1.4; never a W-buffer
//   AlphaCmpCaps          all eight comparisons (0xFF), glAlphaFunc has them all
//   TextureAddressCaps    wrap, mirror, clamp and border (0x0F), core since 1.4
//   StretchRectFilterCaps linear minification and magnification (0x2000200) when
//                         framebuffer blits exist, point (0x1000100) otherwise
//   PrimitiveMiscCaps     colour-write masking (0x80), glColorMask
//   PresentationIntervals immediate and one (swap interval 0 and 1)
//   MaxVertexBlendMatrixIndex 0: no fixed-function vertex blending
PCDeviceCaps EvaluateCapsGL()
{
    PCDeviceCaps c;
    // Without a context the structure goes back with its own defaults.
    if (!g_GLLoaded || !SDL_GL_GetCurrentContext()) return c;
    // Asks only for the parameters that shaders use. The device's own m_Programs test also counts
    // those of the fixed-function programs.
    if (gl.programs && !s_NoVertexPrograms && !s_ReportNoVertexShaders &&
        EnvParameters() >= PCShader::kEnvCount) {
        c.VertexShaderVersion = 0xFFFE0101u;
        GLint attribs = 0;
        gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS_ARB, &attribs);
        c.MaxStreams = attribs > 0 ? uint32_t(attribs) : 0;
    }
    if (SDL_GL_ExtensionSupported("GL_ARB_fragment_program")) c.PixelShaderVersion = 0xFFFF0101u;
    c.DevCaps = 0x10000 | 0x100000;
    c.RasterCaps = 0x2000;
    c.AlphaCmpCaps = 0xFF;
    c.TextureAddressCaps = 0x0F;
    const bool blit = SDL_GL_ExtensionSupported("GL_EXT_framebuffer_blit") ||
                      SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object");
    c.StretchRectFilterCaps = blit ? 0x2000200u : 0x1000100u;
    c.PrimitiveMiscCaps = 0x80;
    c.PresentationIntervals = PRESENT_INTERVAL_IMMEDIATE | PRESENT_INTERVAL_ONE;
    c.MaxVertexBlendMatrixIndex = 0;
    return c;
}

static std::set<std::string> LoadedObjects();
static std::set<std::string>* s_ObjectsBeforeGL = nullptr;

// SDL uses these attributes when it creates the window and the context, so they have to be set
// before both. The compatibility profile is needed because matrices, lighting, client arrays and
// texture environments are used throughout, and a core profile has none of them.
void SetGLWindowAttributes()
{
    // The objects loaded before the window loads the OpenGL libraries.
    if (!s_ObjectsBeforeGL) s_ObjectsBeforeGL = new std::set<std::string>(LoadedObjects());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The shared objects loaded into the process.
static std::set<std::string> LoadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* user) {
            // The main program is listed with an empty name and is skipped. Returning 0 makes the
            // walk go on to the next object.
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(user)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The driver libraries that the first context loads stay loaded for the life of the
// process: their allocations then keep a name in leak reports (and can be told apart
// from the program's own), and a second context does not load them again.
static void PinDriverLibraries(const std::set<std::string>& before)
{
    for (const std::string& name : LoadedObjects())
        if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// On failure returns null with a reason in startupError: 0 when there is no context, an entry
// point is missing or the version is below 2.1, and 1 when the window has too few colour bits. It
// stays -1 on success and also for a null window.
PCDevice* CreateDeviceGL(SDL_Window* window, const PCPresentParams& params, int* startupError)
{
    *startupError = -1;
    if (!window) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    // Done even when no context came out, since the attempt may have loaded the libraries. The
    // list is dropped afterwards, so this happens for the first context only.
    if (s_ObjectsBeforeGL) {
        PinDriverLibraries(*s_ObjectsBeforeGL);
        delete s_ObjectsBeforeGL;
        s_ObjectsBeforeGL = nullptr;
    }
    if (!context) {
        *startupError = 0;
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    // The context has to be current before this, as the functions and the version text are asked
    // of it.
    g_GLLoaded = gl.Load();
    if (!g_GLLoaded || ParseGLVersion(GLVersionText()) < 201) {
        SDL_GL_DeleteContext(context);
        *startupError = 0;
        return nullptr;
    }
    int r = 0, g = 0, b = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    // 5 + 5 + 5 bits is the least accepted, so 15-bit and 16-bit windows pass and palette windows
    // do not.
    if (r + g + b < 15) {
        SDL_GL_DeleteContext(context);
        *startupError = 1;
        return nullptr;
    }
    // The device takes over the context and deletes it in its destructor; the window stays with
    // the caller and has to outlive the device.
    return new PCDeviceGLImpl(window, context, params);
}

// The destructor is virtual, so deleting through the interface runs the OpenGL clean-up. Null is
// allowed, as for any delete.
void DestroyDeviceGL(PCDevice* device) { delete device; }
