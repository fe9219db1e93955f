#pragma once
// The steps that the handlers of path objects (lifts, platforms, vehicles) share: the
// platform physics' post-step, the activity change with its dormant periods, and the
// hidden step that keeps a hidden object moving on its schedule.
#include <cstdint>

class XItemHandler;
class XPathController;

namespace XPathObject {

// The handler takes the controller over (a previous one in the slot is deleted) and
// gives it the handler's item.
void AdoptController(XItemHandler* handler, XPathController*& slot, XPathController* controller);
// The dormant period of an activity state: 2 frames when active or dormant, 4 hidden,
// 10 hidden far.
uint8_t DormantPeriod(int32_t state);
// When the handler's item has platform physics: its parts are registered again (the
// parts' motion since the rider's contact is measured against them). True.
bool PostStep(XItemHandler* handler);
// The dormant period of the state, then the base activity change.
bool SetState(XItemHandler* handler, int32_t state);
// Fades the item out when it is far, gone, in a zone not in view or hidden from the
// camera, else in; every dormant-period-th call runs the handler's dormant step. True.
bool HiddenStep(XItemHandler* handler, bool far);

}  // namespace XPathObject
