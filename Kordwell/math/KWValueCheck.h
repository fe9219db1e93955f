#pragma once
// Value checks: whether floats, vectors and matrices hold usable numbers. Besides
// infinities and NaNs they reject the bit pattern 0x51515151 with which the engine
// heaps fill fresh memory, so that a value that was never written is caught.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

// The pattern of four fill bytes of fresh heap memory, read as a float.
constexpr uint32_t kHeapFillPattern = 0x51515151u;

bool IsValidFloat(float value);
// All elements valid, tested in order, stopping at the first invalid one.
bool IsValidFloat4(const float* values);
bool IsValidFloat16(const float* values);
bool IsValidVector(const KWVector& v);
bool IsValidMatrix(const KWMatrix& m);
