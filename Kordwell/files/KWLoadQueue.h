#pragma once
// The load queue, pumped once a frame. The least form the frame loop needs; the
// file layer fills it in.
#include "Kordwell/core/KWMemory.h"

class KWLoadQueue : public KWObject {
public:
    virtual ~KWLoadQueue() = default;
    // Registers the "Load Activity" watch items.
    virtual void RegisterWatchItems() {}
    virtual void Update() {}
    // The per-frame geometry file update; with relinkOnly after a heap compaction moved
    // blocks.
    virtual void UpdateGeoFiles(bool relinkOnly) { (void)relinkOnly; }
};

extern KWLoadQueue* g_LoadQueue;
void SetLoadQueue(KWLoadQueue* queue);
void DestroyLoadQueue();
