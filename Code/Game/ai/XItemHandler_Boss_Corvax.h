#pragma once
// Stand-in for the Corvax chase boss (the bosses issue builds it): a character handler
// whose class record has the plain handler as its parent (an is-kind-of test for the
// character class answers false); it keeps the path it is sent along and notes it.
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/core/HashCode.h"

class XItemHandler_Boss_Corvax : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The path the boss follows; noted as "CorvaxSetPath" (path).
    void SetPath(HashCode path);

    HashCode m_Path = 0xFFFFFFFFu;
};
