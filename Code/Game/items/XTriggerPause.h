#pragma once
// The pause of a trigger kind that keeps an on/off byte (groups, platforms): started by
// KWTrigger::StartTimer, ended by KWTrigger::TimerExpired through the trigger's timer.
#include <cstdint>

class KWTrigger;

namespace XTriggerPause {

// A running pause starts over (false). Otherwise the on byte is remembered in the
// timer's flag, the trigger is switched off (message 0x200 to itself while its item is
// active, else the byte cleared), the timer runs for the seconds and the delegate gets
// the same pause (true).
bool Start(KWTrigger& trigger, uint8_t& on, float seconds);
// Nothing without a running pause (false); else the timer stops and a trigger that was
// on is switched on again (message 0x100 while its item is active, else the byte set).
bool End(KWTrigger& trigger, uint8_t& on);

}  // namespace XTriggerPause
