#pragma once
// KWQuat4: four quaternions held component-wise in SSE registers (x of all four in one
// register, and so on), for the pose sampler's bone loops. Slerp follows KWQuat::Slerp
// lane by lane (shorter arc, the first quaternion kept when the sine of the angle is
// below 1.1920929e-7) with polynomial arc tangent and sine in place of the library
// calls; the results agree with KWQuat::Slerp to a few units in the last place for
// t in [0, 1], the only range it is used for (callers check it once per loop).
#if defined(__SSE2__)
#include <immintrin.h>

#include <cstddef>

#include "Kordwell/math/KWQuat.h"

struct KWQuat4 {
    __m128 x, y, z, w;

    // Four quaternions `stride` bytes apart.
    static KWQuat4 Load(const KWQuat* first, size_t stride)
    {
        const auto* p = reinterpret_cast<const char*>(first);
        __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p));
        __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + stride));
        __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(p + 2 * stride));
        __m128 d = _mm_loadu_ps(reinterpret_cast<const float*>(p + 3 * stride));
        _MM_TRANSPOSE4_PS(a, b, c, d);
        return {a, b, c, d};
    }
    void Store(KWQuat* first, size_t stride) const
    {
        __m128 a = x, b = y, c = z, d = w;
        _MM_TRANSPOSE4_PS(a, b, c, d);
        auto* p = reinterpret_cast<char*>(first);
        _mm_storeu_ps(reinterpret_cast<float*>(p), a);
        _mm_storeu_ps(reinterpret_cast<float*>(p + stride), b);
        _mm_storeu_ps(reinterpret_cast<float*>(p + 2 * stride), c);
        _mm_storeu_ps(reinterpret_cast<float*>(p + 3 * stride), d);
    }
    // Lanes whose mask is all ones take `other`'s value.
    static KWQuat4 Select(const KWQuat4& keep, const KWQuat4& other, __m128 mask)
    {
        auto pick = [mask](__m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a)); };
        return {pick(keep.x, other.x), pick(keep.y, other.y), pick(keep.z, other.z), pick(keep.w, other.w)};
    }
    static KWQuat4 Identity()
    {
        const __m128 zero = _mm_setzero_ps();
        return {zero, zero, zero, _mm_set1_ps(1.0f)};
    }

    // sin(v) for v in [0, pi/2]: the odd series to the 13th power (its remainder there
    // is below 1e-9), its terms summed in pairs as in Angle.
    __attribute__((always_inline)) static __m128 Sin(__m128 v)
    {
        const __m128 v2 = _mm_mul_ps(v, v), v4 = _mm_mul_ps(v2, v2);
        auto pair = [v2](float c0, float c1) { return _mm_add_ps(_mm_set1_ps(c0), _mm_mul_ps(_mm_set1_ps(c1), v2)); };
        const __m128 p = _mm_add_ps(_mm_add_ps(pair(-1.6666667e-1f, 8.3333333e-3f), _mm_mul_ps(v4, pair(-1.9841270e-4f, 2.7557319e-6f))),
                                    _mm_mul_ps(_mm_mul_ps(v4, v4), pair(-2.5052108e-8f, 1.6059044e-10f)));
        return _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(p, v2), v));
    }
    // atan2(s, d) for s, d >= 0 (not both 0): the arc tangent of the smaller over the
    // larger through a polynomial of absolute error below 2e-8 on [0, 1] (one of
    // Hastings' approximations), turned to pi/2 - angle where s is the larger.
    __attribute__((always_inline)) static __m128 Angle(__m128 s, __m128 d)
    {
        const __m128 steep = _mm_cmpgt_ps(s, d);
        const __m128 r = _mm_div_ps(_mm_min_ps(s, d), _mm_max_ps(s, d));
        // The terms in pairs and the pairs in powers of z^2 (Estrin's scheme): a
        // shorter chain of dependent steps than nested multiplication.
        const __m128 z = _mm_mul_ps(r, r), z2 = _mm_mul_ps(z, z), z4 = _mm_mul_ps(z2, z2);
        auto pair = [z](float c0, float c1) { return _mm_add_ps(_mm_set1_ps(c0), _mm_mul_ps(_mm_set1_ps(c1), z)); };
        const __m128 low = _mm_add_ps(pair(-0.3333314528f, 0.1999355085f), _mm_mul_ps(z2, pair(-0.1420889944f, 0.1065626393f)));
        const __m128 high = _mm_add_ps(pair(-0.0752896400f, 0.0429096138f), _mm_mul_ps(z2, pair(-0.0161657367f, 0.0028662257f)));
        const __m128 p = _mm_add_ps(low, _mm_mul_ps(z4, high));
        const __m128 a = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(p, z), r));
        const __m128 flipped = _mm_sub_ps(_mm_set1_ps(1.57079637f), a);
        return _mm_or_ps(_mm_and_ps(steep, flipped), _mm_andnot_ps(steep, a));
    }

    // KWQuat::Slerp(q0, q1, t) in each lane, for t in [0, 1].
    __attribute__((always_inline)) static KWQuat4 Slerp(const KWQuat4& q0, const KWQuat4& q1, float t)
    {
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(q0.x, q1.x), _mm_mul_ps(q0.y, q1.y)),
                                         _mm_mul_ps(q0.z, q1.z)),
                              _mm_mul_ps(q0.w, q1.w));
        // The shorter arc: a negative dot product turns q1 round.
        const __m128 flip = _mm_and_ps(_mm_cmplt_ps(d, _mm_setzero_ps()), signBit);
        d = _mm_andnot_ps(signBit, d);
        const __m128 one = _mm_set1_ps(1.0f);
        // 1 - d^2 as (1 - d)(1 + d): exact enough near d = 1, where it matters.
        const __m128 s = _mm_sqrt_ps(_mm_andnot_ps(signBit, _mm_mul_ps(_mm_sub_ps(one, d), _mm_add_ps(one, d))));
        const __m128 small = _mm_cmplt_ps(s, _mm_set1_ps(1.1920929e-7f));
        const __m128 a = Angle(s, d);
        // Small lanes divide by 1 here and are replaced by q0 below.
        const __m128 inv = _mm_div_ps(one, _mm_or_ps(_mm_and_ps(small, one), _mm_andnot_ps(small, s)));
        const __m128 k0 = _mm_mul_ps(Sin(_mm_mul_ps(a, _mm_set1_ps(1.0f - t))), inv);
        const __m128 k1 = _mm_xor_ps(_mm_mul_ps(Sin(_mm_mul_ps(a, _mm_set1_ps(t))), inv), flip);
        const KWQuat4 r = {_mm_add_ps(_mm_mul_ps(q0.x, k0), _mm_mul_ps(q1.x, k1)),
                           _mm_add_ps(_mm_mul_ps(q0.y, k0), _mm_mul_ps(q1.y, k1)),
                           _mm_add_ps(_mm_mul_ps(q0.z, k0), _mm_mul_ps(q1.z, k1)),
                           _mm_add_ps(_mm_mul_ps(q0.w, k0), _mm_mul_ps(q1.w, k1))};
        return Select(r, q0, small);
    }
};
#endif
