#pragma once
// The device on OpenGL 2.1 (compatibility profile) through SDL2. It keeps Direct3D 9's
// conventions: pixel centres at integer coordinates for pre-transformed vertices,
// clip-space depth 0..w with viewport depth 0..1, cull modes by on-screen winding,
// colour words in a, r, g, b order, and render targets whose first row is the top.
// Device loss does not happen on OpenGL; it is simulated with InjectLoss.
#include "Kordwell/pc/PCDevice.h"

struct SDL_Window;

// Sets the window attributes the context needs; call before the window is created.
void SetGLWindowAttributes();
// Creates the context on the window and the device; null with *startupError 0 when no
// OpenGL 2.1 context can be made, 1 when its colour bits are fewer than 15.
PCDevice* CreateDeviceGL(SDL_Window* window, const PCPresentParams& params, int* startupError);
void DestroyDeviceGL(PCDevice* device);

// The capability table on the current context.
PCDeviceCaps EvaluateCapsGL();
// The OpenGL renderer and version texts of the current context ("" when none).
const char* GLRendererText();
const char* GLVersionText();
// "major.minor" at the start of a version text as major * 100 + minor (0 when none).
uint32_t ParseGLVersion(const char* text);

// ---- Vertex programs ----
// Switches read when a device is created, for tests and diagnosis: report no vertex
// shaders (the display then takes the fixed-function path, still drawn through
// generated vertex programs), and use no OpenGL vertex programs at all (declarations
// are then drawn through OpenGL's own fixed-function processing).
void SetGLDeviceOptions(bool reportNoVertexShaders, bool noVertexPrograms);
// Loads one vertex-program text on the current context and deletes it again: true
// when OpenGL accepts it.
bool LoadVertexProgramTextGL(const char* text, size_t length);
// OpenGL's error position of the last program loaded (-1: none) and its message.
int LastVertexProgramErrorGL(const char** message);
