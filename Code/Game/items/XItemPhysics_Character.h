#pragma once
// XItemPhysics_Character: the physics of characters (the player, monsters, NPCs). It
// moves, falls, collides and rides carriers exactly as XItemPhysics does; its own class
// record lets code tell a character's physics from other items'.
#include "Code/Game/items/XItemPhysics.h"

class XItemPhysics_Character : public XItemPhysics {
public:
    XItemPhysics_Character() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
