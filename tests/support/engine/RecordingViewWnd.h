/*
 * Keeps the latest texture, blend and depth settings and stamps them on each strip as it is added.
 * Every override also logs its call as text, so m_Calls shows the order across settings and
 * strips.
 */
#pragma once
// A drawing window that records its batch calls (texture, blend mode, depth flags and the
// strips with copies of their vertices) instead of drawing them.
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

class RecordingViewWnd : public KWViewWnd {
public:
    // The state in force when the strip was added; later setter calls leave it unchanged.
    struct Strip {
        KWTexture* texture;
        uint32_t blend;
        bool depthWrite, depthTest;
        std::vector<KWPolyInputVertex> vertices;
    };

    void SetPolyTextureB(KWTexture* texture) override
    {
        m_Texture = texture;
        m_Calls.push_back("SetPolyTextureB");
    }
    void SetPolyBlendB(uint32_t mode) override
    {
        m_Blend = mode;
        m_Calls.push_back("SetPolyBlendB(" + std::to_string(mode) + ")");
    }
    void SetPolyDepthB(bool write, bool test) override
    {
        m_DepthWrite = write;
        m_DepthTest = test;
        // Flags are logged as digits: write on and test off gives "SetPolyDepthB(1,0)".
        m_Calls.push_back(std::string("SetPolyDepthB(") + (write ? "1" : "0") + "," + (test ? "1" : "0") + ")");
    }
    void AddPolygonStrip(uint32_t vertexCount, const void* vertices) override
    {
        const auto* v = static_cast<const KWPolyInputVertex*>(vertices);
        // The vertices are copied, so the caller may reuse its buffer after the call.
        m_Strips.push_back({m_Texture, m_Blend, m_DepthWrite, m_DepthTest, {v, v + vertexCount}});
        m_Calls.push_back("AddPolygonStrip(" + std::to_string(vertexCount) + ")");
    }

    std::vector<std::string> m_Calls;
    std::vector<Strip> m_Strips;
    // A strip added before any setter call gets these defaults.
    KWTexture* m_Texture = nullptr;
    uint32_t m_Blend = 0;
    bool m_DepthWrite = false, m_DepthTest = false;
};

}  // namespace TestSupport
