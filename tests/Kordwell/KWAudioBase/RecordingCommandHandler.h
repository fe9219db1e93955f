/*
 * Turns each command into one line in log, so a test can compare both the arguments and the order
 * of calls with plain strings. The overrides format through Add and carry out none of the
 * commands. SetSfxVolume can also run a callback, which lets a test act in the middle of a command
 * sequence. Hashes, keys and instances are printed in hex without a prefix.
 */
#pragma once
// A command handler that records every call as a line of text, in order.
#include "Kordwell/KWAudioBase/KWAudioCommandHandler.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class RecordingCommandHandler : public KWAudioCommandHandler {
public:
    std::vector<std::string> log;
    std::function<void()> onSfxVolume;  // runs inside SetSfxVolume

    void SFXInitialise() override { Add("SFXInitialise"); }
    void SFXInitialise2(const KWAudioFileRecord& p, const KWAudioFileRecord& s) override
    {
        // The precision stops the read after 94 characters, so a path that fills its field needs
        // no terminating zero.
        Add("SFXInitialise2(%.94s,%.94s)", p.path[0], s.path[0]);
    }
    void LoadSoundBank(uint32_t h, const KWAudioFileRecord& f) override { Add("LoadSoundBank(%x,%.94s)", h, f.path[0]); }
    void UnloadSoundBank(uint32_t h) override { Add("UnloadSoundBank(%x)", h); }
    void Start3D(const KWAudioStart3D& s) override
    {
        // %g drops trailing zeros: a position of 1.0, 2.5, 0.0 is logged as 1,2.5,0.
        Add("Start3D(%x,%x,v%d,%g,%g,%g,r%d-%d,p%d)", s.hash, s.instance, s.volume, s.position[0], s.position[1],
            s.position[2], s.innerRadius, s.outerRadius, s.pitchOffset);
    }
    void StartMusicXFade(const KWAudioMusicRequest& m) override
    {
        Add("StartMusicXFade(%x,%u,%d,%d,%u,%u,%.94s)", m.key, m.section, m.fadeOut, m.fadeIn, m.fadeFlag,
            m.forceRestart, m.file.path[0]);
    }
    void Remove(uint32_t i, uint32_t h) override { Add("Remove(%x,%x)", i, h); }
    void SetSfxVolume(int32_t v) override
    {
        Add("SetSfxVolume(%d)", v);
        // Runs after the line is logged, so commands issued by the callback appear behind it. The
        // test for emptiness matters because calling an empty std::function throws.
        if (onSfxVolume) onSfxVolume();
    }
    void SetMusicVolume(int32_t v) override { Add("SetMusicVolume(%d)", v); }
    void FadeSfxUp(int32_t t) override { Add("FadeSfxUp(%d)", t); }
    void FadeSfxDown(int32_t t, uint32_t p) override { Add("FadeSfxDown(%d,%u)", t, p); }
    void FadeMusicUp(int32_t t) override { Add("FadeMusicUp(%d)", t); }
    void FadeMusicDown(int32_t t, uint32_t p) override { Add("FadeMusicDown(%d,%u)", t, p); }
    void SetupListener(const KWAudioListenerSetup& l) override
    {
        const float* v[5] = {l.position, l.velocity, l.orientation1, l.orientation2, l.orientation3};
        std::string text = "SetupListener(";
        // Components are cut to whole numbers, 1.75 to 1, unlike the %g positions elsewhere. Each
        // of the 15 values brings its own comma, so the listener number follows directly.
        for (const float* f : v)
            for (int i = 0; i < 3; ++i) text += std::to_string(int(f[i])) + ",";
        Add("%s%u)", text.c_str(), l.number);
    }
    void SetNumberOfListeners(int32_t n) override { Add("SetNumberOfListeners(%d)", n); }
    void Precache(uint32_t h, int32_t t) override { Add("Precache(%x,%d)", h, t); }
    void SetEnvironment(int32_t r, uint32_t u, uint32_t w) override { Add("SetEnvironment(%d,%u,%u)", r, u, w); }
    void StartCutscene() override { Add("StartCutscene"); }
    void EndCutscene() override { Add("EndCutscene"); }
    void SetTestMode(uint32_t m) override { Add("SetTestMode(%u)", m); }
    void PostMovieReset() override { Add("PostMovieReset"); }
    void PreMovieReset() override { Add("PreMovieReset"); }
    void AsyncStartFileRead(const KWAudioFileRecord& f, void* d, uint32_t p, uint32_t r) override
    {
        // The text of %p depends on the C library; a portable expectation has to format its
        // pointer the same way.
        Add("AsyncStartFileRead(%.94s,%u,%p,%x,%x)", f.path[0], f.size, d, p, r);
    }
    void AsyncStopFileRead(uint32_t r) override { Add("AsyncStopFileRead(%x)", r); }
    // Only the first and last of the 16 words are logged; a difference in between does not show.
    void SetDebugSettings(const uint32_t (&w)[16]) override { Add("SetDebugSettings(%u,%u)", w[0], w[15]); }
    void SetVolumeOverride(int32_t v, uint32_t i, uint32_t h) override { Add("SetVolumeOverride(%d,%x,%x)", v, i, h); }
    void SetPitchOverride(int32_t p, uint32_t i, uint32_t h) override { Add("SetPitchOverride(%d,%x,%x)", p, i, h); }
    void SetPosition(const float (&p)[3], uint32_t i, uint32_t h) override
    {
        Add("SetPosition(%g,%g,%g,%x,%x)", p[0], p[1], p[2], i, h);
    }
    void SetMode(uint32_t m) override { Add("SetMode(%u)", m); }
    void SetFileSystemWord(uint32_t v) override { Add("SetFileSystemWord(%u)", v); }
    void SetEnvironmentPreset(uint32_t p) override { Add("SetEnvironmentPreset(%u)", p); }

private:
    // The arguments pass through C varargs, so each must match its conversion in type; floats
    // arrive as double, which suits %g.
    template <typename... A>
    void Add(const char* format, A... args)
    {
        // A longer line is cut to 255 characters.
        char text[256];
        std::snprintf(text, sizeof text, format, args...);
        log.emplace_back(text);
    }
};
