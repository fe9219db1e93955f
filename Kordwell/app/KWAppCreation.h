#pragma once
// KWAppCreation: how the engine makes the objects whose implementation belongs to the
// platform layer. KWApp's creation steps keep their order and their work (allocate the
// object's size from the engine heaps, construct it, make it the single instance, Init,
// the follow-ups); only the type constructed comes from this record. The platform layer
// fills it with constant initialisation, so it is complete before any static
// constructor runs and in every program that links the engine. A layer above may put
// its own makers in before the engine starts.
#include <cstdint>

class KWDisplay;
class KWFileStream;
class KWKeyboard;
class KWPadInput;
class KWSoundClient;

struct KWAppCreation {
    // Size of an object, and the constructor that builds one in memory of that size.
    template <typename Base>
    struct Maker {
        uint32_t m_Size;
        Base* (*m_Construct)(void* memory);
    };

    Maker<KWDisplay> m_Display;
    Maker<KWPadInput> m_Pads;
    Maker<KWKeyboard> m_Keyboard;
    Maker<KWSoundClient> m_SoundClient;
    // A disk stream with a buffer of the given size, from the engine heaps (delete it);
    // null when memory runs out.
    KWFileStream* (*m_NewFileStream)(uint32_t bufferSize);
    // Size of the loose data file "DATA/<name>" under the data root; 0 when it cannot be
    // opened, 0xFFFFFFFF for 4 GiB or more.
    uint32_t (*m_LooseFileSize)(const char* name);
    // The flag word of a render instance (the draw instance queries name; bit 0: its
    // animated vertices replace the entity's).
    uint32_t (*m_InstanceFlags)(const void* instance);
};

extern KWAppCreation g_AppCreation;
