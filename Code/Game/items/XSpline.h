#pragma once
// XSpline: a natural cubic spline through 4-component control points on uniform knots
// (control point i sits at parameter i). It either holds its own points or is bound to
// a path, whose points it reads through the path on every access (a looped path is
// extended by its first three points so that the curve closes). It evaluates positions
// and tangents, finds the parameter nearest to a position and walks the parameter by
// an arc length.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XPath;

class XSpline : public KWObject {
public:
    XSpline() = default;
    ~XSpline();
    XSpline(const XSpline&) = delete;
    XSpline& operator=(const XSpline&) = delete;

    // Binds the spline to a path (count = its points, +3 on a looped path) and solves;
    // false when it is already bound to that path.
    bool SetPath(XPath* path);
    // Appends (x, y, z, 0) to the own points.
    void AddPoint(const KWVector& position);
    // Frees the own points and the derivative table and sets the count: until the next
    // Solve the spline evaluates its control points only (no table can be read past its
    // end when the count grows).
    void Reset(int32_t count);
    // Computes the second derivatives; with a count of 0 there is no table.
    void Solve();

    // Control point i; (0, 0, 0, 1) outside [0, count).
    KWVector GetControlPoint(int32_t i) const;
    // The position at t: below 0 the first point, at or past count - 1 the last one.
    KWVector Evaluate(float t) const;
    KWVector GetTangent(float t, float step) const;
    float GetHeading(float t, float step) const;
    // The control point in [start, end) nearest by 4-component squared distance (ties
    // keep the first, -1 when none is nearer than 999999); a bound spline answers its
    // path's nearest point.
    int32_t FindNearestPoint(const KWVector& position, int32_t start, int32_t end) const;
    int32_t FindNearestPointAll(const KWVector& position) const { return FindNearestPoint(position, 0, m_Count); }
    // The parameter nearest to the position by halving [from, to] at most 8 times; 0
    // without a derivative table.
    float FindNearestParameter(const KWVector& position, float from, float to) const;
    // The straight 3-D distance between the positions at t0 and t1.
    float ArcLength(float t0, float t1) const;
    // The parameter an arc length d from t (steps of 0.1 summing chords), clamped to
    // [0, count - 1].
    float AdvanceByDistance(float t, float d) const;

    int32_t GetCount() const { return m_Count; }
    XPath* GetPath() const { return m_pPath; }
    bool HasTable() const { return m_pSecond != nullptr; }

private:
    void FreeTable();

    XPath* m_pPath = nullptr;
    KWVector* m_pSecond = nullptr;  // count + 1 solved second derivatives, owned
    int32_t m_Count = 0;
    GrowableArray<KWVector> m_Points{0, 16};
};
