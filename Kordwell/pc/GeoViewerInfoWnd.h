#pragma once
// A report window of the geometry viewer: the asset report (a strip across the top of
// the screen that the viewer prints plain text into every frame) or the file report
// (an info tree of the loaded file's header, counts, memory use and sections). The
// window and its viewer tell each other when they go, so neither writes into the other
// after it was deleted.
#include "Kordwell/pc/PCInfoTreeWnd.h"

#include <cstdint>

class GeoViewer;

class GeoViewerInfoWnd : public PCInfoTreeWnd {
public:
    enum Which : uint8_t { kFileReport = 0, kAssetReport = 1 };

    GeoViewerInfoWnd(GeoViewer* viewer, Which which);
    ~GeoViewerInfoWnd() override;

    // The asset report shows its printed text; the file report its tree.
    bool OnDraw() override;

    GeoViewer* m_pViewer;
    Which m_Which;
};
