/*
 * Moves and turns a platform item through a path controller that the handler owns. The mode bits
 * choose path following, spinning or both, and the running flag decides whether they advance or
 * the spin is brought down. An active update steps the controller for one frame, while a dormant
 * one hands it the whole dormant period at once. Post-update, hidden steps, state changes and the
 * adoption of a controller go through XPathObject's shared functions.
 */
#include "Code/Game/items/XItemHandler_Platform.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XPathObject.h"

#include <new>

const KWClassRecord XItemHandler_Platform::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Platform",
                                                      int32_t(sizeof(XItemHandler_Platform)),
                                                      &XItemHandler_Platform::Create, nullptr};

namespace {

// The controller's spin operations: only the platform kinds spin.
XPathController_Platform* Spinner(XPathController* controller)
{
    // Null for a controller of another class, which can still be stepped along its path but takes
    // no part in the spin.
    return IsKindOf(controller, &XPathController_Platform::s_Class) ? static_cast<XPathController_Platform*>(controller)
                                                                    : nullptr;
}

}  // namespace

void* XItemHandler_Platform::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Platform));
    return mem ? new (mem) XItemHandler_Platform() : nullptr;
}

// The controller is deleted with its handler, so it must not be shared between platforms.
XItemHandler_Platform::~XItemHandler_Platform() { delete m_pController; }

void XItemHandler_Platform::SetPathController(XPathController* controller)
{
    XPathObject::AdoptController(this, m_pController, controller);
}

XItemPhysics* XItemHandler_Platform::GetPhysics() const
{
    XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
}

bool XItemHandler_Platform::PostUpdate() { return XPathObject::PostStep(this); }

bool XItemHandler_Platform::RunHidden(bool far) { return XPathObject::HiddenStep(this, far); }

bool XItemHandler_Platform::UpdateActive()
{
    XItemPhysics* physics = GetPhysics();
    if (!physics) return true;
    XPathController_Platform* spinner = Spinner(m_pController);
    if (m_Running) {
        if ((m_Mode & MODE_PATH) && m_pController) m_pController->Update(0, 0);
        if ((m_Mode & MODE_SPIN) && spinner) spinner->ApplySpin(physics);
    } else if ((m_Mode & MODE_SPIN) && spinner) {
        // The path has no such branch: a stopped platform's controller is simply not stepped.
        spinner->ApplySpinDown(physics);
    }
    return true;
}

bool XItemHandler_Platform::UpdateDormant()
{
    XItemPhysics* physics = GetPhysics();
    if (!physics) return true;
    XPathController_Platform* spinner = Spinner(m_pController);
    if (m_Running) {
        if ((m_Mode & MODE_PATH) && m_pController) m_pController->Update(1, m_DormantPeriod);
        if ((m_Mode & MODE_SPIN) && spinner) spinner->CatchUpSpin(physics, m_DormantPeriod);
    } else if (m_Mode & MODE_SPIN) {
        // Zeroes the turn directly, so this works without a spinner, unlike the stopped branch of
        // UpdateActive.
        physics->m_TurnVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return true;
}

bool XItemHandler_Platform::SetActivityState(int32_t state)
{
    if (m_Running && (m_Mode & MODE_PATH) && m_pController) {
        // False tells the caller that the state was not changed. A stopped platform, or one that
        // does not follow a path, skips this test.
        if (!m_pController->m_Arrived) return false;
        if (GetPhysics()) m_pController->ComputeHeading();
    }
    return XPathObject::SetState(this, state);
}
