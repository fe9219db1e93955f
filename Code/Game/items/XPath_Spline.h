#pragma once
// XPath_Spline: a path followed along a cubic spline through its points. It owns the
// spline (bound to this path) and, for each control point, the spline parameter nearest
// to it; its controller operations work on the spline parameter.
#include "Code/Game/items/XPath.h"

class XSpline;

class XPath_Spline : public XPath {
public:
    XPath_Spline() = default;
    ~XPath_Spline() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // Builds the spline; false when it cannot be bound. Without memory for the spline the
    // path works without one.
    bool SetUp(const XPathRecord* record) override;
    float Project(const KWVector& position, KWVector* outPoint, float* outParameter) override;
    bool IsValidIndex(int32_t i) override;
    int32_t GetLastIndex() override;
    // Indexes at or past the point count wrap by the point count.
    const XPathPoint* GetPoint(int32_t i) override;
    XSpline* GetSpline() override { return m_pSpline; }
    void MoveAlong(KWVector* out, const KWVector& position, float parameter, float distance) override;
    void GetDirection(KWVector* out, const KWVector* a, const KWVector* b, float parameter, bool forward) override;
    bool IsArrived(const KWVector& offset, float* outDistanceSq, int32_t previous, int32_t target, float parameter,
                   bool threeD) override;
    KWVector GetStep(const KWVector& position, const KWVector& heading, float speed, int32_t count, bool reversing,
                     float* parameter) override;
    void WrapTarget(int32_t* index, float* parameter, bool reversing) override;

    // The spline parameter of control point i (i itself outside the table).
    float GetPointParameter(int32_t i) const
    {
        return i >= 0 && i < m_Parameters.GetCount() ? m_Parameters[i] : float(i);
    }

    static void* Create();
    static const KWClassRecord s_Class;

private:
    XSpline* m_pSpline = nullptr;
    GrowableArray<float> m_Parameters{0, 4};
};
