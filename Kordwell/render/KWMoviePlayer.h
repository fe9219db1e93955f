#pragma once
// A movie played in a view window: what the view needs of the platform's player. The
// display makes one (KWDisplay::CreateMoviePlayer); the view opens it, advances it once a
// frame and releases it.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWMoviePlayer : public KWObject {
public:
    virtual ~KWMoviePlayer() = default;
    // Takes the file's data name; true when the movie starts preparing.
    virtual bool Open(const char* path) = 0;
    // 1 while the movie is being prepared or plays, 0 once it is over or cannot play.
    virtual int32_t Update() = 0;
    virtual int32_t SetPaused(bool paused) = 0;
    virtual void Stop() = 0;
    // Stops and frees everything the movie holds.
    virtual void Release() = 0;
};
