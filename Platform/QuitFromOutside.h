#pragma once
// Quits from outside the program that must be heard while it is busy inside one frame,
// and the loss of its window to the window system, which counts as one.
struct SDL_Window;

namespace Platform {

// When the window lives on an X server, its loss is noted in place of the X library's
// exit of the whole process: the loss of the connection (the server ends, or a client
// such as xkill cuts the program off), after which the library's calls on the dead
// connection do nothing, and the window's destruction by another client (xdotool's
// windowclose), whose errors on the window's later requests are then ignored. The main
// loop's message source turns either into a quit message as it does a window close.
void WatchWindowSystem(SDL_Window* window);
// True once the window is gone from outside: destroyed by another client, or with the
// connection to the X server lost. SDL's own release of the window would wait for the
// server to report it unmapped, which never comes: it is left to the process's end.
bool WindowGone();

// True when a quit from outside waits for the main loop: a quit signal, the lost
// connection, or a quit or window close in SDL's queue (looked into at most every
// 20 ms, as a look pumps the window system's events; between looks the last answer
// stands). The message stays for the main loop. Synchronous waits end when this is true.
bool QuitWaiting();

}  // namespace Platform
