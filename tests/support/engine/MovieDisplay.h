#pragma once
// A display whose windows play movies through the PC player on a fake clock (no sink:
// the pictures go nowhere).
#include "Kordwell/pc/PCMoviePlayer.h"
#include "Platform/PlatformClock.h"
#include "tests/support/engine/StubDisplay.h"

namespace TestSupport {

class MovieDisplay : public StubDisplay {
public:
    explicit MovieDisplay(Platform::FakeClock* clock) : m_pClock(clock) {}
    KWMoviePlayer* CreateMoviePlayer() override { return new PCMoviePlayer(nullptr, m_pClock); }
    Platform::FakeClock* m_pClock;
};

}  // namespace TestSupport
