#include <gtest/gtest.h>

#include <dlfcn.h>

// The shared library loads by path and binds every export by its plain name.
TEST(SonvaleLibrary, ExportsBindByPlainName)
{
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"InitSound", "SendBatchCommands", "SendCommand", "ExitSound",
                             "GetVoiceFlags", "InitDebugText", "IsSoundBankLoaded",
                             "EnumerateSoundDevices", "SelectSoundDevice",
                             "TEST_psiInitialiseReverb"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}
