#pragma once
// KW6DConstraint: the fixed-size record that joints and contacts add to the physics
// world's lists. What precedes Type and Level depends on the type:
//   0, 1  joint: anchor A (body A's space), anchor B (body B's space, or a world
//         point without body B), body A, body B, a factor (1.0), four further words
//   2     contact of one body against the world: contact point, the point in body
//         space, the contact normal, the body, the depth, two further words
//   3     contact between two bodies: body A, body B, the two values of the body
//         contact they came from, further words
// KW6DJoint: the frame of one joint, the first four fields of its type-0 record.
#include "Kordwell/math/KWVector.h"

#include <cstdint>
#include <type_traits>

class KW6DObject;
class KW6DParticleBase;

struct KW6DJoint {
    KWVector m_AnchorA{0, 0, 0, 0};
    KWVector m_AnchorB{0, 0, 0, 0};
    KW6DParticleBase* m_pBodyA = nullptr;
    KW6DParticleBase* m_pBodyB = nullptr;

    // Joins A and B at the world point p: anchor A is p in A's frame (built from its
    // orientation and position, w 0); anchor B is p itself without B, p in B's frame
    // when B is a rigid body, else zero. Without A only the body pointers are stored.
    void Attach(KW6DParticleBase* a, KW6DParticleBase* b, const KWVector& p);
};

struct KW6DConstraint {
    enum : uint32_t { kJoint = 0, kJoint1 = 1, kWorldContact = 2, kBodyContact = 3 };

    struct Joint {
        KWVector m_AnchorA;
        KWVector m_AnchorB;
        KW6DObject* m_pBodyA;
        KW6DObject* m_pBodyB;
        float m_Factor;
        uint32_t m_Words[4];
    };
    struct WorldContact {
        KWVector m_Point;
        KWVector m_BodyPoint;
        KWVector m_Normal;
        KW6DObject* m_pBody;
        float m_Depth;
        uint32_t m_Words[2];
    };
    struct BodyContact {
        KW6DObject* m_pBodyA;
        KW6DObject* m_pBodyB;
        uint32_t m_Values[2];
        uint32_t m_Words[4];
    };

    union {
        Joint m_Joint;
        WorldContact m_Contact;
        BodyContact m_Bodies;
    };
    uint32_t m_Type;
    uint32_t m_Level;

    // The type-0 record of a joint: its four fields, factor 1.0, further words 0, level 3.
    static KW6DConstraint FromJoint(const KW6DJoint& joint);
    static KW6DConstraint MakeWorldContact(KW6DObject* body, const KWVector& point, const KWVector& bodyPoint,
                                           const KWVector& normal, float depth, uint32_t level);
    static KW6DConstraint MakeBodyContact(KW6DObject* a, KW6DObject* b, const uint32_t values[2], uint32_t level);

    // The first and second body the record names (null where it names none).
    KW6DObject* GetBodyA() const;
    KW6DObject* GetBodyB() const;
};
static_assert(std::is_trivially_copyable_v<KW6DConstraint>);
