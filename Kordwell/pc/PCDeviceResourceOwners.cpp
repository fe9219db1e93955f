// The display's own device resources, built and released through the owners' hooks in
// the display's fixed orders, and the hooks into the shader pipeline and the
// fixed-function path.
#include "Kordwell/render/PCDeviceObject.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCScreenEffects.h"
#include "Kordwell/pc/PCShaderPipeline.h"

#include <initializer_list>

void PCDeviceResourceOwners::InitStaticBuffers()
{
    // m_pDisplay is set by the PCDisplay constructor. Until then this hook and the others that
    // reach into the display do nothing.
    if (m_pDisplay) m_pDisplay->m_VertexBufferPool.Init();
}

void PCDeviceResourceOwners::ReleaseStaticBuffers()
{
    if (m_pDisplay) m_pDisplay->m_VertexBufferPool.Release();
}

// The leading :: picks the global function. Without it ReleaseShaders and SelectShader would find
// the member of the same name and call themselves without end.
void PCDeviceResourceOwners::InitShaders() { ::CreateShaders(); }
void PCDeviceResourceOwners::ReleaseShaders() { ::ReleaseShaders(); }
void PCDeviceResourceOwners::InitFixedFunction() { CreateFixedDeclarations(); }
void PCDeviceResourceOwners::ReleaseFixedFunction() { ReleaseFixedDeclarations(); }
void PCDeviceResourceOwners::SelectShader(int type) { ::SelectShader(type); }

void PCDeviceResourceOwners::PrepareShadowTarget()
{
    if (m_pDisplay) m_pDisplay->m_ShadowTarget.Prepare();
}

void PCDeviceResourceOwners::ReleaseShadowTexture()
{
    if (m_pDisplay) m_pDisplay->m_ShadowTarget.Release();
}

void PCDeviceResourceOwners::ReleaseScreenEffects() { ::ReleaseScreenEffects(); }
void PCDeviceResourceOwners::ReleaseSurfacePair()
{
    if (m_pDisplay) m_pDisplay->m_SurfacePair.Release();
}

void PCDeviceResourceOwners::CreateBatches()
{
    if (!m_pDisplay) return;
    PCDynamicBuffer** batches[2] = {&m_pDisplay->m_pSpriteBatch, &m_pDisplay->m_pMeshBatch};
    // kind runs 1 then 0 while the index is 1 - kind, so the sprite batch is created first with
    // kind 1 and the mesh batch second with kind 0. An existing object is kept and only has Create
    // called on it again.
    for (int kind = 1; kind >= 0; --kind) {
        PCDynamicBuffer*& b = *batches[1 - kind];
        if (!b) b = new PCDynamicBuffer(m_pDisplay);
        b->Create(uint8_t(kind));
    }
}

void PCDeviceResourceOwners::ReleaseBatches()
{
    if (!m_pDisplay) return;
    for (PCDynamicBuffer** b : {&m_pDisplay->m_pSpriteBatch, &m_pDisplay->m_pMeshBatch}) {
        // PCDisplay::ShutdownDevice reaches this hook twice. Each pointer is nulled after its
        // delete, so the second pass finds nothing to free.
        if (!*b) continue;
        (*b)->ReleaseBuffer();
        delete *b;
        *b = nullptr;
    }
}

void PCDeviceResourceOwners::ReleaseDeviceObjects() { PCDeviceObject::ReleaseAll(); }

void PCDeviceResourceOwners::ReleaseMeshBuffers() { ReleaseAllEntityBuffers(); }
