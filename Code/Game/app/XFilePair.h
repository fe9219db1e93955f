#pragma once
// A sub-file as the level file lists keep it: {geometry file, sub-file} hash codes.
// Also its 8-byte record in the continue-point stream.
#include "Kordwell/core/HashCode.h"

struct XFilePair {
    HashCode m_File;
    HashCode m_SubFile;

    bool operator==(const XFilePair&) const = default;
};
static_assert(sizeof(XFilePair) == 8);
