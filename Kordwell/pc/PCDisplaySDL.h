#pragma once
// The program's display platform: one adapter (SDL's display 0 with its modes), the
// main window on SDL2 and the OpenGL 2.1 device.
class PCDisplayPlatform;

PCDisplayPlatform* NewDisplaySDL();

void DeleteDisplaySDL(PCDisplayPlatform* platform);
