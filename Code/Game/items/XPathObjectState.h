#pragma once
// XPathObjectState: what the triggers of path objects (platform, lift, vehicle) keep of
// the object they run along a path: the on/off byte, the pending path and the path
// override for the controller, two kept words, and the controller's previous point and
// walking direction, so that range bands and continue points put the object back where
// it stood. With it go the steps these triggers (and the hazard's) share: the 48-byte
// record's fields, the distance through the path, the controller's set-up and speeds,
// the platform physics, and the on/off sounds.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItemHandler;
class XItemPhysics_Platform;
class XPathController;
class XTrigger;
class XTriggerStateBlock;

struct XPathObjectState {
    static constexpr int32_t kStateSize = 48;
    static constexpr uint16_t kNoPoint = 0xFFFF;
    // The trigger's sound indices.
    enum : int32_t { SOUND_START = 0, SOUND_STOP = 1, SOUND_RUNNING = 2, SOUND_IDLE = 3 };
    // Squared distance within which a carried rider makes the object count as at 0.
    static constexpr float kRiderReachSq = 900.0f;

    uint8_t m_On = 0;
    HashCode m_PendingPath = 0xFFFFFFFFu;
    HashCode m_PathOverride = 0xFFFFFFFFu;
    uint32_t m_Kept[2] = {0, 0};
    uint16_t m_PreviousPoint = kNoPoint;
    uint8_t m_Reversing = 0;

    // Fields as a fresh trigger has them; the on/off byte from the configuration.
    void Reset(uint8_t on);
    // 0, -1 and the bare path type name no path.
    static bool IsNoPath(HashCode id) { return id == 0 || id == 0xFFFFFFFFu || id == 0x0B000000u; }
    // The override when set (neither a no-path id nor the configured one), else the
    // configured path.
    HashCode PathFor(HashCode configured) const;
    // The fields at offsets 24-47 of the record (the base 24 bytes are the trigger's).
    void Put(XTriggerStateBlock& block) const;
    // The on/off byte, kept words, previous point and direction of a read record; the
    // override and the pending path go back through the trigger (SetPathOverride,
    // SetPendingPath).
    void Take(XTrigger& trigger, const XTriggerStateBlock& block);
    // With a configured path and a controller: the controller's previous point and its
    // direction.
    void Track(HashCode configured, const XPathController* controller);
    // The pending path, also given to the controller when there is one.
    void SetNextPath(XPathController* controller, HashCode path);
    // Switches the object on or off: nothing when it already is (false); else the
    // sounds when asked, the handler's running byte (when given) and the on/off byte.
    bool Switch(XItemHandler* handler, XTrigger& trigger, uint8_t* running, bool sounds, bool on);

    // The range distance of a platform, lift or hazard: the distance to the path (when
    // found and within 30 units), else the trigger's own; either is 0 within 30 units
    // while the item's physics carries a rider.
    static float DistanceSq(XTrigger& trigger, HashCode pathId, const KWVector& point, bool useDelegate);
    // The controller on the object's path: item, path, direction, and its place (the
    // saved previous point unless the trigger is fresh or has none, else the point
    // nearest the item); a pending path goes on to it.
    void PlaceController(XTrigger& trigger, XPathController* controller, HashCode configured) const;
    // Target speed = target10 / 10 (1.0 for 0); a rate10 of 0 sets rate and starting
    // speed 1.0, else rate = rate10 / 10 from a standing start.
    static void SetSpeeds(XPathController* controller, float target10, float rate10);
    // The platform flags of the option bits that ask for tilting, dipping and parts.
    static uint16_t PlatformFlags(uint32_t options, uint32_t tilt, uint32_t dip, uint32_t parts);
    // Platform physics on the trigger's item (no gravity, unclamped), with the platform
    // flags; animated parts are registered from the item's first animator. Null when
    // none could be made.
    static XItemPhysics_Platform* AttachPlatformPhysics(XTrigger& trigger, uint16_t platformFlags);
    // The loop the object starts with: running when on, idle when off (kept, 100).
    static void StartLoop(XItemHandler* handler, XTrigger& trigger, bool on);
    // Switching on: the idle loop stops, the running loop starts, the start sound plays
    // once; switching off: the running loop stops, the stop sound plays once, the idle
    // loop starts.
    static void SwitchSounds(XItemHandler* handler, XTrigger& trigger, bool on);
};
