#pragma once
// Construction order of the program's static objects.
//
// C++ leaves the order of static construction across translation units open, so
// every static that depends on another is constructed at an explicit priority
// (GCC's init_priority; lower runs first, destruction runs in reverse):
//   1. the engine heaps, so that they are destroyed last of all;
//   2. game-side tables and objects, then the final application (sets g_App);
//   3. engine statics.
// Priorities 101-65535 are ours; the C++ runtime and libraries use the default.

#define KW_STATIC_ORDER(n) __attribute__((init_priority(n)))

enum KWStaticPriority {
    KW_PRIO_HEAPS = 1001,         // CreateEngineHeaps; DestroyAllHeaps runs last
    KW_PRIO_GAME_TABLES = 2001,   // game words, key-name table, item environment, AI manager
    KW_PRIO_GAME_ARRAYS = 2101,   // navigation-mesh scratch array and table, further game arrays
    KW_PRIO_APPLICATION = 2201,   // the final game application (sets g_App)
    KW_PRIO_GAME_LATE = 2301,     // the save-game manager
    KW_PRIO_ENGINE = 3001,        // engine statics, in the order of their own steps below
    KW_PRIO_ENGINE_POOLS = 3101,  // sound-bank table, animator and geometry-file pools, physics pools
    KW_PRIO_ENGINE_CLASSES = 3201,  // render defaults, class-code registrations, static record tables
    KW_PRIO_ENGINE_TIMER = 3301,  // g_Timer and the two timing statistics
    KW_PRIO_ENGINE_HEAPOBJS = 3401,  // load-activity settings (the Default and Large Data heap
                                     // objects are constant-initialised: CreateEngineHeaps at
                                     // KW_PRIO_HEAPS sets them up before anything runs)
    KW_PRIO_ENGINE_LATE = 3501,   // display-mode lists, settings file, save slots, menu pool, caches
};
