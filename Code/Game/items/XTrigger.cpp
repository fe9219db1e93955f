/*
 * Builds a map trigger's item, shows and removes it, and packs the trigger's state into fixed-size
 * blocks. CreateItem finds the geometry file, makes the item with its animator, places it and
 * calls OnItemCreated; Activate and RemoveItem then move the two item bits in m_State. The save
 * and load functions for the full state share PutStateBlock and TakeStateBlock, so the two sides
 * of that layout must change together. Messages go out through the manager and are dropped while
 * the trigger has none.
 */
#include "Code/Game/items/XTrigger.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

const KWClassRecord XTrigger::s_Class = {&KWTrigger::s_Class, "XTrigger", int32_t(sizeof(XTrigger)), &XTrigger::Create,
                                         nullptr};

void* XTrigger::Create() { return CreateOf<XTrigger>(); }

void XTrigger::Activate()
{
    // m_Fade comes from the manager's ComputeBand, 0 up close and 1 beyond the far limit. At 0.8,
    // for example, the item keeps the fade level it has.
    if (m_Fade < 0.75f && m_pItem) m_pItem->SetFadeLevel(1.0f);
    // Dropping STATE_FRESH makes an item created after this start at m_CurrentPosition instead of
    // the placed position.
    m_State = (m_State & ~(STATE_ITEM_REMOVED | STATE_FRESH)) | STATE_ITEM_ACTIVE;
    if (m_pManager) ++m_pManager->m_ActivationsThisFrame;
}

void XTrigger::RemoveItem(bool force)
{
    // The early return leaves STATE_ITEM_ACTIVE set and STATE_ITEM_REMOVED untouched. Without an
    // item the bits below still change.
    if (m_pItem) {
        // Without force, an item that still fades stays until a later call.
        if (!force && (m_State & STATE_FADE_KEEPS_ITEM) && m_pItem->m_TargetFade != 0.0f) return;
        m_pItem->Kill();
    }
    m_State = (m_State & ~STATE_ITEM_ACTIVE) | STATE_ITEM_REMOVED;
}

void XTrigger::PutStateBlock(XTriggerStateBlock& block)
{
    // Tracking only: UpdatePosition is the killed item's hook, which some kinds extend.
    TrackItemPosition();
    block.PutWord(0, 0);
    block.PutWord(4, m_State);
    block.PutFloat(8, m_ScriptTime);
    block.PutFloat(12, m_CurrentPosition.x);
    block.PutFloat(16, m_CurrentPosition.y);
    block.PutFloat(20, m_CurrentPosition.z);
}

void XTrigger::TakeStateBlock(const XTriggerStateBlock& block)
{
    // The saved word may carry the bits of an item that lived at save time. The block holds no
    // item, so keeping them would describe one that does not exist.
    m_State = block.Word(4) & ~(STATE_ITEM_ACTIVE | STATE_ITEM_REMOVED);
    m_ScriptTime = block.Float(8);
    m_CurrentPosition = {block.Float(12), block.Float(16), block.Float(20), 0.0f};
}

int32_t XTrigger::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    return block.Append(buffer);
}

bool XTrigger::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    return ReadStateBlock(buffer, size, "XTrigger");
}

bool XTrigger::ReadStateBlock(XBinaryBuffer& buffer, int32_t size, const char* label)
{
    XTriggerStateBlock block(kStateSize);
    // A refused block returns before TakeStateBlock, so the trigger keeps the state it had.
    if (!block.Read(buffer, size, label)) return false;
    TakeStateBlock(block);
    return true;
}

int32_t XTrigger::SaveFlags(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kFlagsSize);
    block.PutWord(4, m_State);
    return block.Append(buffer);
}

bool XTrigger::LoadFlags(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kFlagsSize);
    if (!block.Read(buffer, size, "XTrigger")) return false;
    // The script time and position are not in this block and keep their present values.
    m_State = block.Word(4) & ~(STATE_ITEM_ACTIVE | STATE_ITEM_REMOVED);
    return true;
}

XItem* XTrigger::CreateItem(KWGeoFile* file, const KWClassRecord* handlerClass, uint32_t envListMask,
                            uint32_t gameListMask, uint8_t priority)
{
    if (!(m_Config & KWTriggerRecord::kHasItem)) return nullptr;
    if (!file) {
        // Without a file from the caller, the trigger's own file is used when its record names
        // one, else the file of the current level.
        HashCode code = GetCurrentLevelCode();
        if (m_Config & KWTriggerRecord::kHasFile) {
            if (!EnsureFileLoaded(m_FileCode)) return nullptr;
            code = m_FileCode;
        }
        file = GetGeoFile(code);
        // A file still on its way: a later activation retries.
        if (!file || !file->GetImage()) return nullptr;
    }
    XItem* item = XGameItemEnv::CreateItem(file, m_Entity, handlerClass ? handlerClass : &XItemHandler::s_Class);
    if (!item) return nullptr;
    if (KWItemAnimator* animator = CreateAnimator(file, m_Entity)) {
        // An item without an animator is kept only for a trigger that spawns its item itself. The
        // test comes before AddItem, so a dropped item never enters the environment's list.
        item->AddAnimator(animator);
    } else if (!(m_State & STATE_SPAWNS_ITEM)) {
        delete item;
        return nullptr;
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, envListMask, priority);
    // Bit 0x4 is set whatever the caller passes: a mask of 0x1 becomes 0x5.
    SetItemListMask(item, gameListMask | 0x4);
    item->m_HandlerWords[0] = XTriggerManager::CategoryOfClassRow(m_ClassRow);
    item->m_HandlerWords[1] = XTriggerManager::TypeIdOfClassRow(m_ClassRow);
    // A trigger that was active before resumes at its last tracked position, so a moved object
    // does not jump back to where the map placed it.
    item->m_Position = (m_State & STATE_FRESH) ? m_Position : m_CurrentPosition;
    item->m_WorldValid = 0;
    item->UpdateLocation(item->m_Position);
    item->m_Rotation = m_Rotation;
    item->SetOwnerTrigger(this);
    if (XGameApp* app = XGameApp::Get()) app->AddToFileList(item->GetGeoFileCode());
    // The hook comes last, so a derived kind finds the item already placed and owned by this
    // trigger.
    OnItemCreated(item);
    return item;
}

KWItemAnimator* XTrigger::CreateAnimator(KWGeoFile* file, int32_t entity)
{
    return file && entity != -1 ? CreateItemAnimator(file, uint32_t(entity)) : nullptr;
}

KWItemPhysics* XTrigger::CreatePhysics(XItem* item, const KWClassRecord* physicsClass)
{
    if (!item) return nullptr;
    // Create hands back an untyped pointer, so the record has to belong to a kind of
    // KWItemPhysics.
    auto* physics = static_cast<KWItemPhysics*>((physicsClass ? physicsClass : &XItemPhysics::s_Class)->Create());
    if (physics) item->SetPhysics(physics);
    return physics;
}

XPathController* XTrigger::CreatePathController(const KWClassRecord* controllerClass)
{
    return static_cast<XPathController*>((controllerClass ? controllerClass : &XPathController::s_Class)->Create());
}

void XTrigger::AddResourceFiles(GrowableArray<HashCode>& files)
{
    if (m_FileCode != 0 && m_FileCode != 0xFFFFFFFFu) files.Add(m_FileCode);
}

bool XTrigger::EnsureFileLoaded(HashCode code) { return EnsureGeoFileLoading(OwnFile(code), ""); }

KWGeoFile* XTrigger::GetOrLoadFile(HashCode code) { return GetOrLoadGeoFile(OwnFile(code), ""); }

bool XTrigger::UnloadFile(HashCode code) { return UnloadGeoFile(OwnFile(code), "XTrigger"); }

void XTrigger::SendMessageToLink(int32_t i, uint32_t message)
{
    KWTrigger* target = GetLink(i);
    if (target && m_pManager) m_pManager->SendMessage(target, message, this);
}

void XTrigger::SendMessageToAllLinks(uint32_t message)
{
    // Each link gets the same message here, while the manager's FireOutputs uses the message
    // stored for each link.
    for (int32_t i = 0; i < kLinkCount; ++i) SendMessageToLink(i, message);
}

void XTrigger::LightItem(XItem* item)
{
    auto* handler = item ? static_cast<XItemHandler*>(item->m_pHandler) : nullptr;
    if (!handler) return;
    if (m_Config & KWTriggerRecord::kHasColour) {
        // The colour is unpacked from bit 16 downwards: 0xFF8000 gives 1, about 0.502 and 0.
        const auto byte = [this](int shift) { return float((m_Colour >> shift) & 0xFF) / 255.0f; };
        handler->SetLightColour({byte(16), byte(8), byte(0), 1.0f});
    } else {
        handler->LightFromFloor();
    }
}

int32_t XTrigger::GetInteractionKind() const
{
    // The choice goes by type id because one class serves several ids: 32 to 35 are all
    // XTrigger_Interact, and 32 gives 0.
    switch (GetTypeId()) {
    case 33: return 1;
    case 34: return 2;
    case 35: return 3;
    case 79: return 5;
    case 78: return 6;
    case 21: return 7;
    default: return 0;
    }
}

int32_t XTrigger::SaveStateWithByte(XBinaryBuffer& buffer, uint8_t value)
{
    XTriggerStateBlock block(kStateSize + 4);
    PutStateBlock(block);
    block.PutByte(24, value);
    return block.Append(buffer);
}

bool XTrigger::LoadStateWithByte(XBinaryBuffer& buffer, int32_t size, const char* label, uint8_t& value)
{
    XTriggerStateBlock block(kStateSize + 4);
    if (!block.Read(buffer, size, label)) return false;
    TakeStateBlock(block);
    // The caller's value is written only after a good read.
    value = block.Byte(24);
    return true;
}

KWTrigger* XTrigger::FollowLinkChain(int32_t n) const
{
    const KWTrigger* t = this;
    // The test is i <= n, so n = 0 takes one step and n = 2 takes three. A negative n takes none
    // and returns this trigger.
    for (int32_t i = 0; i <= n && t; ++i) t = t->GetLink(7);
    return const_cast<KWTrigger*>(t);
}
