#pragma once
// The fixed-function path (the device without vertex shaders): the seven vertex
// declarations of the engine's vertex layouts, the zero material, fog, the global
// colour and ambient through texture stages and render states, the texture-0
// transform, and the engine's lights on the eight device lights.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/KWDrawLightBlock.h"

struct PCFixedFunctionState {
    PCVertexDeclaration* mesh;
    PCVertexDeclaration* meshCopy;  // created and released, never set
    PCVertexDeclaration* screenLines;
    PCVertexDeclaration* worldLines;
    PCVertexDeclaration* screenSprites;
    PCVertexDeclaration* screenQuads;
    PCVertexDeclaration* colouredMesh;
    // What SetFixedLights passed on from the last light block.
    float colour[4];
    float alpha;
    float ambient[4];
};
extern PCFixedFunctionState g_FixedFunction;

bool CreateFixedDeclarations();
void ReleaseFixedDeclarations();
void SetMeshDeclaration();
void SetScreenLineDeclaration();
void SetWorldLineDeclaration();
void SetScreenSpriteDeclaration();
void SetScreenQuadDeclaration();
void SetColouredMeshDeclaration();

void SetFixedFog(bool on);
// The global colour, each component 0..1.
void SetFixedColour(float r, float g, float b, float a);
// The ambient, each component 0..255 taken as it is.
void SetFixedAmbient(float r, float g, float b, float a);
void SetTextureTransform(const KWMatrix& matrix);
void DisableFixedLights();
// The entity and instance are not read; blended leaves the lights as they are.
void SetFixedLights(const void* entity, const void* instance, const KWDrawLightBlock& lights, bool blended);
