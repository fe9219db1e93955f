#pragma once
// The fixed-function path (the device without vertex shaders): the seven vertex
// declarations of the engine's vertex layouts, the zero material, fog, the global
// colour and ambient through texture stages and render states, the texture-0
// transform, and the engine's lights on the eight device lights.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/pc/PCDevice.h"

struct KWDrawRecord;

struct PCFixedFunctionState {
    PCVertexDeclaration* mesh;
    PCVertexDeclaration* meshCopy;  // created and released, never set
    PCVertexDeclaration* screenLines;
    PCVertexDeclaration* worldLines;
    PCVertexDeclaration* screenSprites;
    PCVertexDeclaration* screenQuads;
    PCVertexDeclaration* colouredMesh;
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
// Maps a draw record's lights onto the device lights: its state's flags 0x4 and 0x2
// put the state's colour and alpha into its global diffuse (0x2 also blends and leaves
// the lights as they are, as blended does), its lighting block's ambient becomes its
// global ambient when it has one, then its spot, point and (with a directional count
// of 3) the lighting block's directional lights. The entity and instance are not read.
void SetFixedLights(const void* entity, const void* instance, KWDrawRecord* record, bool blended);
