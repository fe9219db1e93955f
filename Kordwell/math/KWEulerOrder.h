#pragma once
// KWEulerOrder: the 8-bit selector that says what a 4-float rotation value means.
//
//   1      axis (x, y, z) and angle w; the axis is used as given, not normalised
//   2..7   Euler angles (x, y, z) applied in the order of the name, first axis first;
//          with row vectors the matrix of order 2 is Rz x Ry x Rx
//   other  a quaternion (0 included)
//
// Any byte value is a valid selector, so the enum has the byte as its underlying type.
#include <cstdint>

enum KWEulerOrder : uint8_t {
    KW_EULER_QUAT = 0,        // the value is a quaternion
    KW_EULER_AXIS_ANGLE = 1,  // axis (x, y, z), angle w
    KW_EULER_ZYX = 2,         // Z first, then Y, then X
    KW_EULER_YZX = 3,         // Y, then Z, then X
    KW_EULER_ZXY = 4,         // Z, then X, then Y
    KW_EULER_XZY = 5,         // X, then Z, then Y
    KW_EULER_YXZ = 6,         // Y, then X, then Z
    KW_EULER_XYZ = 7,         // X, then Y, then Z
};

// The three axes of an Euler order (2-7) in the order they apply (0 = x, 1 = y,
// 2 = z), or null for the selectors that are not Euler orders.
const int* EulerAxisSequence(KWEulerOrder order);
