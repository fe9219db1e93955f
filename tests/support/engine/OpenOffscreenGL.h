#pragma once
// Opens the engine's display offscreen for the running test. On a machine that can
// make no OpenGL context the test is skipped; a display that does not start on one
// fails it. Either way the caller returns when this is false:
//     if (!TestSupport::OpenOffscreenGL(gl)) return;
#include "Kordwell/pc/PCDevice.h"
#include "tests/support/engine/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace TestSupport {

inline bool OpenOffscreenGL(OffscreenGL& gl, const OffscreenGL::Options& options = {})
{
    if (gl.Open(options)) return true;
    if (gl.NoContext())
        [&] { GTEST_SKIP() << gl.Error(); }();
    else
        [&] { FAIL() << gl.Error(); }();
    return false;
}

// A vertex buffer of the device holding bytes copied from data (the caller releases it).
inline PCDeviceVertexBuffer* FilledVertexBuffer(const void* data, uint32_t bytes)
{
    PCDeviceVertexBuffer* b = nullptr;
    EXPECT_EQ(g_Device->CreateVertexBuffer(bytes, PCDev::USAGE_WRITEONLY, &b), PCDev::kOk);
    void* p = nullptr;
    EXPECT_EQ(g_Device->LockVertexBuffer(b, 0, 0, &p, 0), PCDev::kOk);
    if (p) std::memcpy(p, data, bytes);
    g_Device->UnlockVertexBuffer(b);
    return b;
}

// An index buffer of the device holding the given 16-bit indices (the caller releases it).
inline PCDeviceIndexBuffer* FilledIndexBuffer(const uint16_t* indices, uint32_t count)
{
    PCDeviceIndexBuffer* b = nullptr;
    EXPECT_EQ(g_Device->CreateIndexBuffer(count * 2, PCDev::USAGE_WRITEONLY, &b), PCDev::kOk);
    void* p = nullptr;
    EXPECT_EQ(g_Device->LockIndexBuffer(b, 0, 0, &p, 0), PCDev::kOk);
    if (p) std::memcpy(p, indices, count * 2);
    EXPECT_EQ(g_Device->UnlockIndexBuffer(b), PCDev::kOk);
    return b;
}

}  // namespace TestSupport
