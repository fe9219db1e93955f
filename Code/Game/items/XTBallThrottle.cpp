#include "Code/Game/items/XTBallThrottle.h"

int32_t XTBallThrottle::s_TicketCounter = -1;
int32_t XTBallThrottle::s_LastSeen = -1;
int32_t XTBallThrottle::s_HighestAdmitted = -1;
int32_t XTBallThrottle::s_AdmittedCount = 0;

bool XTBallThrottle::Admit(int32_t ticket, int32_t n)
{
    if (s_LastSeen >= ticket) {
        // A new round of updates has begun; a round that served its last ball starts
        // again from the first.
        s_AdmittedCount = 0;
        if (s_LastSeen == s_HighestAdmitted) s_HighestAdmitted = -1;
    }
    s_LastSeen = ticket;
    if (s_AdmittedCount >= n || s_HighestAdmitted >= ticket) return false;
    s_HighestAdmitted = ticket;
    ++s_AdmittedCount;
    return true;
}

void XTBallThrottle::Reset()
{
    s_TicketCounter = -1;
    s_LastSeen = -1;
    s_HighestAdmitted = -1;
    s_AdmittedCount = 0;
}
