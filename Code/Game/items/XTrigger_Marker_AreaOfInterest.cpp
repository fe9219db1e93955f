/*
 * Supplies the marker's class record, linked to the range-activated base, and the function that
 * creates a marker.
 */
#include "Code/Game/items/XTrigger_Marker_AreaOfInterest.h"

const KWClassRecord XTrigger_Marker_AreaOfInterest::s_Class = {
    &XTrigger_RangeActivated::s_Class, "XTrigger_Marker_AreaOfInterest", int32_t(sizeof(XTrigger_Marker_AreaOfInterest)),
    &XTrigger_Marker_AreaOfInterest::Create, nullptr};

void* XTrigger_Marker_AreaOfInterest::Create() { return CreateOf<XTrigger_Marker_AreaOfInterest>(); }
