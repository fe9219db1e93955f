// The PC layer's entries of the engine's creation record (KWAppCreation): the display,
// pads, keyboard, sound client and disk streams KWApp and the engine make are the PC ones.
#include "Kordwell/app/KWAppCreation.h"

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCFileStream.h"
#include "Kordwell/pc/PCKeyboard.h"
#include "Kordwell/pc/PCPadInput.h"
#include "Kordwell/pc/PCSoundClient.h"

#include <new>

namespace {

template <typename T, typename Base>
constexpr KWAppCreation::Maker<Base> MakerOf()
{
    return {uint32_t(sizeof(T)), [](void* memory) -> Base* { return new (memory) T(); }};
}

KWFileStream* NewFileStream(uint32_t bufferSize)
{
    void* memory = MemAlloc(sizeof(PCFileStream));
    return memory ? new (memory) PCFileStream(bufferSize) : nullptr;
}

uint32_t InstanceFlags(const void* instance) { return static_cast<const PCEntityCache*>(instance)->m_Words[0]; }

}  // namespace

constinit KWAppCreation g_AppCreation = {
    MakerOf<PCDisplay, KWDisplay>(),
    MakerOf<PCPadInput, KWPadInput>(),
    MakerOf<PCKeyboard, KWKeyboard>(),
    MakerOf<PCSoundClient, KWSoundClient>(),
    &NewFileStream,
    &PCFileStream::GetFileSize,
    &InstanceFlags,
};
