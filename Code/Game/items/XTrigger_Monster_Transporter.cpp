/*
 * Ties a monster-carrying transporter to its route: Init measures the route's bounding sphere,
 * DistanceSquaredTo turns it into the distance for the range bands, and Activate builds the item
 * with its model, physics and parts. The handler reads its settings back through the item's owner
 * trigger, so the owner is set before the route and the parts. The drops made and the spline
 * position are held in two trigger words rather than in the item, and go from there into the state
 * record.
 */
#include "Code/Game/items/XTrigger_Monster_Transporter.h"

#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XItemHandler_Transporter.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>

const KWClassRecord XTrigger_Monster_Transporter::s_Class = {&XTrigger::s_Class, "XTrigger_Monster_Transporter",
                                                             int32_t(sizeof(XTrigger_Monster_Transporter)),
                                                             &XTrigger_Monster_Transporter::Create, nullptr};

namespace {

constexpr uint32_t kEnvLists = 1, kGameLists = 0x800;
constexpr uint8_t kPriority = 20;
constexpr float kShapeRadius = 1.0f;

}  // namespace

void* XTrigger_Monster_Transporter::Create() { return CreateOf<XTrigger_Monster_Transporter>(); }

void XTrigger_Monster_Transporter::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    // Zero in both words means no drops made and, read as float bits, spline position 0.0.
    m_StateWord = 0;
    m_StartWord = 0;
    if (g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed) return;
    const HashCode route = GetRoute();
    // Zero, all ones and 0x0B000000 all stand for no route; the sphere then keeps the values it
    // had.
    XPath* path = route == 0 || route == 0xFFFFFFFFu || route == 0x0B000000 ? nullptr
                                                                              : g_GameItemEnv.m_PathManager.FindPath(route);
    const int32_t count = path ? path->GetPointCount() : 0;
    if (count <= 0) return;
    KWBox box{};
    for (int32_t i = 0; i < count; ++i) {
        const XPathPoint* p = path->GetPointRecord(i);
        if (!p) continue;
        const KWVector v{p->x, p->y, p->z, 0.0f};
        if (i == 0) {
            box = {v, v};
        } else {
            box.m_Min = {std::min(box.m_Min.x, v.x), std::min(box.m_Min.y, v.y), std::min(box.m_Min.z, v.z), 0.0f};
            box.m_Max = {std::max(box.m_Max.x, v.x), std::max(box.m_Max.y, v.y), std::max(box.m_Max.z, v.z), 0.0f};
        }
    }
    // The call returns the radius and writes the centre through the pointer.
    m_PathRadius = box.GetBoundingSphere(&m_PathCentre);
}

// Only the progress is cleared; the sphere from Init stays, as it depends on the route and not on
// the placement.
void XTrigger_Monster_Transporter::ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_StateWord = 0;
    m_StartWord = 0;
}

float XTrigger_Monster_Transporter::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    (void)useDelegate;
    const float dx = point.x - m_PathCentre.x, dz = point.z - m_PathCentre.z;
    // Height is left out, so a route far overhead still counts as near. With radius 5, a point 8
    // from the centre gives 9, one on the edge 0, and the centre itself 25.
    const float d = std::sqrt(dx * dx + dz * dz) - m_PathRadius;
    return d * d;
}

void XTrigger_Monster_Transporter::Activate()
{
    // A failed creation returns before the base activation, so the trigger is not activated
    // without its item.
    if (!m_pItem && !CreateTransporter()) return;
    XTrigger::Activate();
}

bool XTrigger_Monster_Transporter::CreateTransporter()
{
    // Only model choice 0 has a file.
    if (m_Parameters[0] != 0) return false;
    KWGeoFile* file = GetOrLoadGeoFile(kModelFile, "XTrigger_Monster_Transporter");
    if (!GetLoadedGeoImage(file)) return false;
    XItem* item = XGameItemEnv::CreateItem(file, m_Entity, &XItemHandler_Transporter::s_Class);
    if (!item) return false;
    KWItemAnimator* model = CreateItemAnimator(file, kModelEntity);
    if (!model) {
        // The item is in no environment list yet and the trigger does not point to it, so deleting
        // it is enough.
        delete item;
        return false;
    }
    item->AddAnimator(model);
    item->m_HandlerWords[0] = 1;
    item->m_HandlerWords[1] = XTriggerManager::TypeIdOfClassRow(m_ClassRow);
    // A fresh trigger starts at its map position, any other at the position it last had.
    item->m_Position = (m_State & STATE_FRESH) ? m_Position : m_CurrentPosition;
    item->m_WorldValid = 0;
    // Only the turn about the vertical axis is taken, so a tilted placement still gives a level
    // transporter.
    item->m_Rotation = {0.0f, m_Rotation.y, 0.0f, 0.0f};
    item->SetOwnerTrigger(this);
    if (auto* physics = static_cast<XItemPhysics*>(CreatePhysics(item, &XItemPhysics::s_Class))) {
        physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
        // Starting with the previous position equal to the current one keeps the first step from
        // seeing a jump.
        physics->m_PreviousPosition = item->m_Position;
        physics->m_Velocity = {0, 0, 0, 0};
        physics->m_PushOut = {0, 0, 0, 0};
        physics->SetSphereShape(kShapeRadius);
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    SetItemListMask(item, kGameLists);
    if (XGameApp* app = XGameApp::Get()) app->AddToFileList(kModelFile);
    m_pItem = item;
    // The route, then the parts, once the item is the trigger's (the handler reads the
    // trigger's words through it).
    if (IsKindOf(item->m_pHandler, &XItemHandler_Transporter::s_Class)) {
        auto* handler = static_cast<XItemHandler_Transporter*>(item->m_pHandler);
        // A route word that is no path code leaves the route unset, but the parts are still made.
        // The spline position passed is the stored one, so a transporter made again resumes from
        // there.
        if (XItemHandler_Monster::IsPathCode(GetRoute())) handler->SetRoute(GetRoute(), GetLeadIn(), GetSplinePosition());
        handler->CreateParts();
    }
    return true;
}

uint32_t XTrigger_Monster_Transporter::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if ((message & MSG_RESET) && m_pManager) m_pManager->ReplaceTrigger(this);
    return kNothing;
}

int32_t XTrigger_Monster_Transporter::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateRecordSize);
    PutStateBlock(block);
    // The words at 24, 28 and 32 end at byte 36, the record size. LoadState does not read the one
    // at 24, but it must stay so that the later offsets hold.
    block.PutWord(24, 0);
    block.PutWord(28, m_StateWord);
    block.PutWord(32, m_StartWord);
    return block.Append(buffer);
}

bool XTrigger_Monster_Transporter::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    XTriggerStateBlock block(kStateRecordSize);
    if (!block.Read(buffer, size, "XTrigger_Monster_Transporter")) return false;
    // The record is read before this test, so it is taken from the buffer even when its contents
    // are ignored.
    if (restoreArg != 0) return true;
    TakeStateBlock(block);
    m_StateWord = block.Word(28);
    m_StartWord = block.Word(32);
    return true;
}
