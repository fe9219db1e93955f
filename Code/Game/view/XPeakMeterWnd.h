#pragma once
// A developer window that follows the use of one engine heap (0 the default heap, 1 the
// large data heap): a history of 100 samples and named markers (value, colour, name)
// placed on the rows of its text grid by value between the "PeakLo" and "PeakHi" marks.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XPeakMeterWnd : public KWViewWnd {
public:
    struct Marker {
        int32_t m_Value;
        uint32_t m_Colour;
        const char* m_pName;
    };
    static constexpr int kHistory = 100;

    XPeakMeterWnd(int32_t heap, uint32_t colour);

    bool OnFirstUpdate() override;
    bool OnUpdate() override;
    bool OnDraw() override;

    // Appends a marker (also when the name is there) and sets the first of that name to 0.
    void AddMarker(const char* name);
    // Removes the first marker of that name.
    void RemoveMarker(const char* name);
    Marker* FindMarker(const char* name);
    // Places the text cursor of each marker; the rows chosen, in marker order, go to rows
    // when given (at most max).
    void PlaceMarkers(int32_t* rows, int max);

    int32_t m_Heap;
    int32_t m_History[kHistory] = {};
    GrowableArray<Marker> m_Markers{0, 16};
};
