#pragma once
// KWPath: the engine's root of path objects. It has no fields; the game's paths
// derive from it.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"

class KWPath : public KWObject {
public:
    virtual ~KWPath() = default;
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    virtual void Reserved1() {}

    static const KWClassRecord s_Class;
};
