/*
 * Registers the character physics under XItemPhysics with its instance size and factory; the
 * factory constructs in MemAlloc memory and answers null when that allocation fails.
 */
#include "Code/Game/items/XItemPhysics_Character.h"

#include <new>

const KWClassRecord XItemPhysics_Character::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_Character",
                                                       int32_t(sizeof(XItemPhysics_Character)),
                                                       &XItemPhysics_Character::Create, nullptr};

void* XItemPhysics_Character::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_Character));
    return mem ? new (mem) XItemPhysics_Character() : nullptr;
}
