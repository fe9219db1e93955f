// libFuzzer target for the audio library's data files: every input is checked as a
// whole sound bank, sound project, stream-initialisation and music stream file.
#include <cstddef>
#include <cstdint>

#include "Kordwell/KWAudioBase/KWAudioBankFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAudioDataFile(data, size);
    return 0;
}
