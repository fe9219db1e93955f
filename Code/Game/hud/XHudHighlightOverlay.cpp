/*
 * Marks items near the player with four triangular arrows drawn straight onto the HUD plane.
 * Update first ages m_Highlights, which drops, fades or advances its entries and projects their
 * bounds to a screen centre and radius; then it appends items that have come into range. DrawExtra
 * works from what that pass stored, refreshing only the frame rectangle, and derives angle,
 * distance and opacity from an entry's progress. A new entry has no screen box yet, so it is first
 * drawn after the following Update has placed it.
 */
#include "Code/Game/hud/XHudHighlightOverlay.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemPhysics.h"

#include <algorithm>
#include <cmath>

XHudHighlightOverlay* g_HighlightOverlay = nullptr;

namespace {

// The plane is centred on its origin: ScreenToHud maps the display to about -34.78 to 34.78 across
// and -26.15 to 26.15 upwards.
constexpr float kHudPlaneWidth = 69.559006f, kHudPlaneHeight = 52.3f;

// The point is multiplied as a row vector: rows 0 to 2 are the axes and row 3 is the translation.
KWVector PlacePoint(const KWMatrix& m, float x, float y, float z)
{
    const KWVector r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    return {x * r0.x + y * r1.x + z * r2.x + r3.x, x * r0.y + y * r1.y + z * r2.y + r3.y,
            x * r0.z + y * r1.z + z * r2.z + r3.z, 1.0f};
}

// The item's collision bounds in its own space: the game physics keeps its shape there;
// an engine body's placed shape is taken back to the item's position.
KWBox LocalBounds(XItem* item)
{
    // The physics pointer must not be null here; AddNearbyItems tests it before calling.
    KWItemPhysics* physics = item->m_pPhysics;
    KWBox box{};
    if (const auto* game = dynamic_cast<const XItemPhysics*>(physics)) {
        game->m_Shape.GetBounds(&box);
        return box;
    }
    if (physics->GetShapeCount() > 0) {
        KWCollisionShape shape = KWCollisionShape::MakeNone();
        physics->GetWorldShape(0, &shape);
        shape.GetBounds(&box);
    } else {
        // A body without shapes still gets a box, built around its bounding sphere.
        KWVector centre;
        physics->GetBoundsCentre(&centre);
        box = KWBox::FromSphere(centre, physics->GetBoundsRadius());
    }
    const KWVector& p = item->m_Position;
    box.m_Min = KWVector{box.m_Min.x - p.x, box.m_Min.y - p.y, box.m_Min.z - p.z, 0};
    box.m_Max = KWVector{box.m_Max.x - p.x, box.m_Max.y - p.y, box.m_Max.z - p.z, 0};
    return box;
}

}  // namespace

XHudHighlightOverlay::XHudHighlightOverlay(XHudScriptWnd** owner) : XHudScriptWnd(owner)
{
    // The whole display serves as the frame until DrawExtra obtains the rectangle of the script's
    // frame object.
    m_FrameRect[2] = g_Display ? g_Display->m_Mode.screenWidth : 0;
    m_FrameRect[3] = g_Display ? g_Display->m_Mode.screenHeight : 0;
    g_HighlightOverlay = this;
}

XHudHighlightOverlay::~XHudHighlightOverlay()
{
    m_Highlights.ClearGrowableArray(true);
    // Another overlay may have registered itself since, and its pointer must survive the end of
    // this one.
    if (g_HighlightOverlay == this) g_HighlightOverlay = nullptr;
}

bool XHudHighlightOverlay::CanClose()
{
    if (GetCurrentKey() == kClosedKey) return true;
    GoToKey(float(kClosedKey), false);
    return false;
}

void XHudHighlightOverlay::OnScriptLoaded() { GoToKey(0, false); }

void XHudHighlightOverlay::Update()
{
    // While closing, entries neither age nor move, so they keep their last screen position and
    // opacity.
    if (IsClosing()) return;
    // Ageing comes first so that removed items are gone before their pointers are gathered below.
    // An item that faded out but is near again is also re-added in the same update, starting from
    // progress 0.
    AgeHighlights();
    AddNearbyItems();
}

int32_t XHudHighlightOverlay::FindHighlight(const XItem* item) const
{
    for (int32_t i = 0; i < m_Highlights.GetCount(); ++i)
        if (m_Highlights[i].item == item) return i;
    return -1;
}

void XHudHighlightOverlay::AddHighlight(const XHudHighlight& highlight)
{
    // Full: grow by an eighth of the count, 4 to 1024 entries.
    const int32_t count = m_Highlights.GetCount();
    if (count >= m_Highlights.GetCapacity()) m_Highlights.SetCount(count, std::clamp(count / 8, 4, 1024));
    m_Highlights.Add(highlight);
}

void XHudHighlightOverlay::AddNearbyItems()
{
    if (!g_PlayerItem) return;
    // The set is filled once from the surviving entries, so the walk over the game list needs no
    // search through m_Highlights for each node.
    m_Highlighted.Clear();
    for (int32_t i = 0; i < m_Highlights.GetCount(); ++i) m_Highlighted.Add(m_Highlights[i].item);
    m_Highlighted.Seal();
    const KWList* head = g_GameItemEnv.GetGameList(1);
    for (KWListNode* node = head ? head->m_pFirst : nullptr; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (!item || !item->m_pPhysics || m_Highlighted.Contains(item)) continue;
        // Squared distances are compared: 1600 is 40 units. AgeHighlights uses the same limit, so
        // an item at exactly 40 is not added here and would be leaving there.
        if (item->GetDistanceSquared(g_PlayerItem->m_Position) >= kNearSq) continue;
        XHudHighlight highlight;
        highlight.item = item;
        // The bounds are taken once, when the highlight starts; a later change of the item's shape
        // does not reach them.
        highlight.bounds = LocalBounds(item);
        AddHighlight(highlight);
    }
}

void XHudHighlightOverlay::AgeHighlights()
{
    if (!g_PlayerItem) return;
    // Steps scale with the frame factor. At factor 1 an arrow closes in over 17 updates (1 / 0.06)
    // and fades from full in about 10.
    const float factor = g_FrameRate.frameFactor;
    m_LiveItems.CollectWorldItems();
    // Walking backwards lets RemoveRange shift only entries that were already visited.
    for (int32_t i = m_Highlights.GetCount() - 1; i >= 0; --i) {
        XHudHighlight& h = m_Highlights[i];
        // An item being removed is dropped; a deleted one before it is read.
        if (!m_LiveItems.ContainsStaying(h.item)) {
            m_Highlights.RemoveRange(i, 1);
            continue;
        }
        // Leaving is never taken back: an item that returns in range still fades out before it can
        // be highlighted anew.
        if (!h.leaving && h.item->GetDistanceSquared(g_PlayerItem->m_Position) >= kNearSq) h.leaving = 1;
        if (h.leaving) {
            h.progress -= 0.1f * factor;
            if (h.progress <= 0.0f) {
                m_Highlights.RemoveRange(i, 1);
                // The entry is gone, so h must not reach PlaceOnScreen.
                continue;
            }
        } else {
            h.progress += 0.06f * factor;
            if (h.progress >= 1.0f) {
                h.progress = 1.0f;
                h.spin += 0.06f * factor;
            }
        }
        PlaceOnScreen(h);
    }
}

void XHudHighlightOverlay::PlaceOnScreen(XHudHighlight& h)
{
    // Cleared first, so that each early return below leaves the entry undrawn.
    h.rectValid = 0;
    if (!g_Display || !h.item) return;
    const KWMatrix m = h.item->BuildLocalMatrix();
    const KWBox& b = h.bounds;
    const KWVector centre = PlacePoint(m, (b.m_Min.x + b.m_Max.x) * 0.5f, (b.m_Min.y + b.m_Max.y) * 0.5f,
                                       (b.m_Min.z + b.m_Max.z) * 0.5f);
    // Only the centre of the box is tested; an item whose centre is out of view gets no arrows
    // even if a corner shows.
    if (!IsPointBoxVisible(centre, 1.0f)) return;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of the corner number choose the maximum of x, y and z: corner 5 (binary 101) is
        // max x, min y, max z.
        const KWVector p = PlacePoint(m, corner & 1 ? b.m_Max.x : b.m_Min.x, corner & 2 ? b.m_Max.y : b.m_Min.y,
                                      corner & 4 ? b.m_Max.z : b.m_Min.z);
        float x, y;
        g_Display->WorldToScreen(p, &x, &y);
        // Corner 0 seeds all four limits; starting from 0 would stretch the box to the screen's
        // top left.
        minX = corner ? std::min(minX, x) : x;
        minY = corner ? std::min(minY, y) : y;
        maxX = corner ? std::max(maxX, x) : x;
        maxY = corner ? std::max(maxY, y) : y;
    }
    h.rect[0] = int32_t(minX);
    h.rect[1] = int32_t(minY);
    h.rect[2] = int32_t(maxX - minX);
    h.rect[3] = int32_t(maxY - minY);
    h.centre[0] = int32_t((minX + maxX) * 0.5f);
    h.centre[1] = int32_t((minY + maxY) * 0.5f);
    // Half the longer side: a box of 80 by 40 pixels gives radius 40.
    h.radius = std::max(maxX - minX, maxY - minY) * 0.5f;
    h.rectValid = 1;
}

void XHudHighlightOverlay::ScreenToHud(float x, float y, float& outX, float& outY)
{
    // A missing or zero size becomes 1, which avoids a division by zero.
    const float w = g_Display && g_Display->m_Mode.screenWidth ? float(g_Display->m_Mode.screenWidth) : 1.0f;
    const float hgt = g_Display && g_Display->m_Mode.screenHeight ? float(g_Display->m_Mode.screenHeight) : 1.0f;
    outX = (x / w - 0.5f) * kHudPlaneWidth;
    // Pixels count downwards but the plane's y goes up, hence the flip: pixel (0, 0) maps to about
    // (-34.78, 26.15), the middle of the display to (0, 0).
    outY = (1.0f - y / hgt - 0.5f) * kHudPlaneHeight;
}

void XHudHighlightOverlay::DrawExtra(KWViewWnd* view)
{
    KWGeoFile* file = GetOrLoadGeoFile(HashCode(XHud::kHudFile), "XHudHighlightOverlay::DrawExtra");
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    KWTexture* texture = image ? image->GetTexture(HashCode(kArrowTexture)) : nullptr;
    if (!view || !texture) return;
    // The arrows draw in white at full depth whatever the last item drew with.
    const KWRenderState white = KWRenderState::Default();
    KWRenderState::SetCurrent(&white);
    view->SetPolyBlend(2);
    view->SetPolyTexture(texture);
    float frame[4];
    // When the object has no rectangle, the previous frame stays in use.
    if (GetObjectScreenRect(kFrameBinding, frame))
        for (int i = 0; i < 4; ++i) m_FrameRect[i] = int32_t(frame[i]);
    const float left = float(m_FrameRect[0]), top = float(m_FrameRect[1]);
    const float right = left + float(m_FrameRect[2]), bottom = top + float(m_FrameRect[3]);
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t i = 0; i < m_Highlights.GetCount(); ++i) {
        const XHudHighlight& h = m_Highlights[i];
        if (!h.rectValid || h.hidden) continue;
        const float p = h.progress, cx = float(h.centre[0]), cy = float(h.centre[1]), r = h.radius;
        // Small items get smaller, narrower arrows: radius 24 or less gives u = 0.6, radius 30
        // gives 0.75 and a half angle of 22.5 degrees, radius 40 or more gives 1 and 30 degrees.
        const float u = std::clamp(r * 0.025f, 0.6f, 1.0f), half = 0.5235988f * u;
        // Full progress is only about half opaque: 127 of 255.
        const uint8_t alpha = uint8_t(int32_t(p * 127.0f));
        for (int c = 0; c < 4; ++c) {
            const float kx = corners[c][0], ky = corners[c][1];
            // Blends two directions from the centre: at p = 0 towards the frame corner, at p = 1
            // along the diagonal in signs, whatever the frame's shape.
            float a = std::atan2(p * (cy + signs[c][1] - ky) + ky - cy, p * (cx + signs[c][0] - kx) + kx - cx);
            if (p >= 1.0f) a += h.spin;
            // The distance shrinks from 40 pixels short of the corner to the radius. With the
            // corner 540 away and r = 40 it is 500 at p = 0, 270 at p = 0.5 and 40 at p = 1. A
            // leaving item runs the same path outwards.
            const float d = p >= 1.0f ? r : r + (std::hypot(kx - cx, ky - cy) - 40.0f - r) * (1.0f - p);
            float points[3][2] = {{cx + d * std::cos(a), cy + d * std::sin(a)}, {}, {}};
            for (int k = 1; k < 3; ++k) {
                // The two back points lie farther out than the tip, so the arrow points at the
                // item; clamping keeps them inside the frame.
                const float angle = k == 1 ? a + half : a - half;
                points[k][0] = std::clamp(points[0][0] + 20.0f * u * std::cos(angle), left, right);
                points[k][1] = std::clamp(points[0][1] + 20.0f * u * std::sin(angle), top, bottom);
            }
            KWPolyInputVertex vertices[3]{};
            for (KWPolyInputVertex& v : vertices) {
                const int k = int(&v - vertices);
                ScreenToHud(points[k][0], points[k][1], v.x, v.y);
                v.w = 1.0f;
                v.r = v.g = v.b = 0xff;
                v.a = alpha;
            }
            view->AddPolygon(3, vertices);
        }
    }
}
