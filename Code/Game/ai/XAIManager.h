#pragma once
// Stand-in for the AI manager (the AI issue builds it): its per-frame update, run by
// the world update, and the list of avoid-radius triggers collected at level load and
// cleared at unload; each call is noted in the stand-in record.
class XAIManager {
public:
    void Update();
    void CollectAvoidTriggers();
    void ClearAvoidTriggers();
};

extern XAIManager g_AIManager;
