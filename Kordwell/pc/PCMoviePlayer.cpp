/*
 * Plays a movie as a small state machine that Update advances once a frame: prepare the display,
 * open the file, then play until the clock reaches the stop position. Time is m_RunBefore plus the
 * ticks since m_RunStart, and GetCurrentPosition winds it back when decoding lags behind. Pictures
 * come from PCMovieDecoder and go to the sink, whose movie flag is set in Open and cleared in
 * Release.
 */
#include "Kordwell/pc/PCMoviePlayer.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCMovieDecoder.h"
#include "Kordwell/pc/PCMovieSink.h"
#include "Kordwell/render/KWDisplay.h"
#include "Platform/PlatformClock.h"
#include "Platform/PlatformPath.h"

#include <string>
#include <unistd.h>

// The cast gives null both when there is no display and when the display does not implement the
// sink, so callers test the result.
PCMovieSink* PCMovieSink::FromDisplay() { return dynamic_cast<PCMovieSink*>(g_Display); }

PCMoviePlayer::PCMoviePlayer(PCMovieSink* sink, Platform::Clock* clock) : m_pSink(sink), m_pClock(clock) {}

PCMoviePlayer::~PCMoviePlayer()
{
    Release();
    delete m_pDecoder;
}

PCMovieSink* PCMoviePlayer::Sink() { return m_pSink ? m_pSink : PCMovieSink::FromDisplay(); }

// With 1.5 s played before, a start at tick 1000, now 3500 and 1000 ticks a second, the answer is
// 1.5 + 2.5 = 4.0.
double PCMoviePlayer::ClockSeconds() const
{
    const Platform::Clock& clock = m_pClock ? *m_pClock : Platform::GetClock();
    if (!m_Running) return m_RunBefore;
    return m_RunBefore + static_cast<double>(clock.Now() - m_RunStart) / static_cast<double>(clock.Frequency());
}

// Only notes the name; the file is first looked up by BuildGraph, so a missing movie shows up as a
// 0 from Update.
bool PCMoviePlayer::Open(const char* path)
{
    m_State = kPrepareDisplay;
    m_Path.AssignText(path ? path : "");
    if (PCMovieSink* sink = Sink()) sink->SetMovieSuspended(true);
    return true;
}

bool PCMoviePlayer::BuildGraph()
{
    // The data name, narrowed back from the path text, resolved below the data root.
    std::string name;
    for (int i = 0; i < m_Path.Length(); ++i) name += static_cast<char>(m_Path.GetChar(i));
    PCApp* app = PCApp::Get();
    std::string root = app ? app->m_DataRoot : std::string();
    if (root.empty()) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        root = cwd;
    }
    std::string file;
    if (!Platform::ResolveDataPath(root, Platform::ToSlashes(name), file)) {
        KWLogWarning("PCMoviePlayer: movie \"%s\" not found", name.c_str());
        return false;
    }
    if (!m_pDecoder) m_pDecoder = new PCMovieDecoder;
    if (!m_pDecoder || !m_pDecoder->Open(file.c_str(), m_CodecThreads) || !m_pDecoder->Start()) {
        if (m_pDecoder) m_pDecoder->Close();
        return false;
    }
    return true;
}

int32_t PCMoviePlayer::Update()
{
    switch (m_State) {
    case kPrepareDisplay:
        m_State = kBuildGraph;
        if (PCMovieSink* sink = Sink()) sink->PrepareMovieDevice();
        return 1;
    case kBuildGraph:
        if (!BuildGraph()) return 0;
        m_NoVideo = 1;
        m_VideoRect[0] = m_VideoRect[1] = 0;
        m_VideoRect[2] = static_cast<int32_t>(m_pDecoder->Width());
        m_VideoRect[3] = static_cast<int32_t>(m_pDecoder->Height());
        // SetPaused ignores calls outside kPlaying and kEnded, so the state has to change first.
        m_State = kPlaying;
        // Run: the play clock starts now.
        m_RunBefore = 0.0;
        SetPaused(false);
        return 1;
    case kPlaying: {
        PCMovieSink* sink = Sink();
        if (sink) sink->SetMovieSuspended(true);
        double now = 0.0, stop = 0.0;
        const bool haveNow = GetCurrentPosition(&now);
        if (const uint32_t* picture = m_pDecoder->TakeFrame(now)) {
            ++m_FramesShown;
            if (sink)
                sink->ShowMovieFrame(picture, m_pDecoder->Width(), m_pDecoder->Height(), m_pDecoder->PitchWords());
        }
        // The position is capped at the decoded end, which is the stop position once the file is
        // done, so the two can meet exactly. TakeFrame ran first, so a picture due in this last
        // frame is still shown.
        if (haveNow && GetStopPosition(&stop) && now >= stop) {
            // The position stays at the stop position.
            m_Running = false;
            m_RunBefore = stop;
            m_State = kEnded;
            return 0;
        }
        return 1;
    }
    default: return 1;
    }
}

bool PCMoviePlayer::GetCurrentPosition(double* seconds)
{
    if (!m_pDecoder || (m_State != kPlaying && m_State != kEnded)) return false;
    double position = ClockSeconds();
    if (m_Running) {
        // The clock never runs ahead of the pictures decoded so far: while the decoder
        // catches up, the clock waits.
        const double decoded = m_pDecoder->DecodedEnd();
        // At 2.30 s with pictures decoded to 2.10, the clock gives back 0.20 and goes on from
        // 2.10. At the start the decoded end is 0, so play waits for the first picture.
        if (position > decoded) {
            m_RunBefore -= position - decoded;
            position = decoded;
        }
    }
    *seconds = position;
    return true;
}

bool PCMoviePlayer::GetStopPosition(double* seconds)
{
    return m_pDecoder && (m_State == kPlaying || m_State == kEnded) && m_pDecoder->GetStopPosition(seconds);
}

int32_t PCMoviePlayer::SetPaused(bool paused)
{
    if (!m_pDecoder || (m_State != kPlaying && m_State != kEnded)) return 1;
    const Platform::Clock& clock = m_pClock ? *m_pClock : Platform::GetClock();
    if (paused && m_Running) {
        // Read while m_Running is still set; afterwards ClockSeconds would leave out the time
        // since m_RunStart.
        double position = 0.0;
        GetCurrentPosition(&position);
        m_RunBefore = position;
        m_Running = false;
    } else if (!paused && !m_Running) {
        m_RunStart = clock.Now();
        m_Running = true;
    }
    m_pDecoder->SetSoundRunning(!paused);
    return 1;
}

void PCMoviePlayer::Stop()
{
    if (!m_pDecoder) return;
    SetPaused(true);
}

void PCMoviePlayer::Release()
{
    // Keeps a second call, such as the destructor's, from clearing the display's flag again.
    if (m_State == kReleased) return;
    Stop();
    if (m_pDecoder) m_pDecoder->Close();
    m_Running = false;
    m_RunBefore = 0.0;
    if (PCMovieSink* sink = Sink()) sink->SetMovieSuspended(false);
    m_State = kReleased;
}
