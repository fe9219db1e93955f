#pragma once
// XTBallThrottle: spreads the track balls' floor probe and lighting refresh over frames.
// Every ball takes a ticket at set-up; each frame the balls ask in update order, and
// at most n of them are admitted per round, in ticket order, the next round going on
// after the last ball served. A round begins whenever a ticket at or below the last
// one seen asks again.
#include <cstdint>

class XTBallThrottle {
public:
    // The ticket counter + 1, stored.
    static int32_t NextTicket() { return ++s_TicketCounter; }
    static bool Admit(int32_t ticket, int32_t n);
    // Back to the program-start state (no tickets given).
    static void Reset();

    static int32_t s_TicketCounter;
    static int32_t s_LastSeen;
    static int32_t s_HighestAdmitted;
    static int32_t s_AdmittedCount;
};
