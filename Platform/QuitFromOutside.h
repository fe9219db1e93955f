#pragma once
// Quits from outside the program that must be heard while it is busy inside one frame,
// and the loss of its window system's connection, which counts as one.
struct SDL_Window;

namespace Platform {

// When the window lives on an X server, the loss of the connection to it (the server
// ends, or a client such as xkill cuts the program off) is noted in place of the X
// library's exit of the whole process; the X library's later calls on the lost
// connection do nothing, and the main loop's message source turns the loss into a quit
// message as it does a window close.
void WatchWindowSystemConnection(SDL_Window* window);
// True once the connection to the X server was lost.
bool WindowSystemConnectionLost();

// True when a quit from outside waits for the main loop: a quit signal, the lost
// connection, or a quit or window close in SDL's queue (looked into at most every
// 20 ms, as a look pumps the window system's events; between looks the last answer
// stands). The message stays for the main loop. Synchronous waits end when this is true.
bool QuitWaiting();

}  // namespace Platform
