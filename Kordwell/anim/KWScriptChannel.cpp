/*
 * Plays one channel's curve block onto its animator. Evaluate pairs each track present in the
 * block with its header and state, turns the script frame into a local time, samples the tracks
 * there and writes the results to the animator, its render state, texture swaps, textures, light
 * or camera, and lastly plays the animator itself. Tracks tested through their active bit stop
 * being sampled once finished, while the others are sampled on every call. The helpers keep float
 * values from file data inside the range that the integer conversions and table lookups need.
 */
#include "Kordwell/anim/KWScriptChannel.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/anim/KWItemAnimator_DynLight.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/WrapCurveTime.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Copies the bytes instead of casting the pointer, so a value may lie at any address in the packed
// block without alignment or aliasing trouble.
template <typename T>
T ReadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The headers and states of one curve block, by track bit. Only the entries of the
// block's flags are written and read (left uninitialised otherwise: Evaluate runs for
// every channel every frame).
struct TrackSet {
    const KWCurveTrackHeader* header[19];
    KWCurveTrackState* state[19];
};

// Truncated towards zero and held inside the int range (NaN gives 0): key values are
// file data and may be anything.
int SafeInt(float v)
{
    // NaN is the one value that differs from itself. It has to go first, because both range tests
    // below are false for it and converting it to int is undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2 to the 31st, so anything that passes both limits
    // fits an int.
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483520.0f) return -2147483647;
    return int(v);
}

// An index into a table of n entries, kept inside it.
int ClampIndex(float v, int n) { return std::clamp(SafeInt(v), 0, n - 1); }

// A blend pair's two keys and blend byte from v.
void BlendPair(const KWCurveTrackHeader* h, float v, uint16_t* a, uint16_t* b, uint8_t* blend)
{
    const uint8_t* rec = h->Record<uint8_t>();
    const int mode = rec ? int(int8_t(rec[2])) : 0;
    float fraction;
    // Without a key list the value itself is the key number: 5.25 gives keys 5 and 6 and a blend
    // of 64.
    if (mode <= 0) {
        const int i = SafeInt(v);
        *a = uint16_t(i);
        *b = uint16_t(i + 1);
        fraction = v - float(i);
    } else {
        // With a list, v is wrapped over the entry numbers 0 to mode - 1, with rec[3] as the wrap
        // mode. Four entries, looping, and v 3.5 give w 0.5, so entries 0 and 1 with blend 128.
        // The last entry is paired with itself, which keeps the second read inside the list.
        const float w = WrapCurveTime(0.0f, float(mode - 1), rec[3], v);
        const int i = ClampIndex(w, mode);
        *a = ReadAt<uint16_t>(rec + 4 + 2 * i);
        *b = ReadAt<uint16_t>(rec + 4 + 2 * std::min(i + 1, mode - 1));
        fraction = w - float(SafeInt(w));
    }
    *blend = uint8_t(SafeInt(fraction * 256.0f));
}

// The highest replacement index a texture-swap track's keys can choose.
int SwapTableSize(const KWCurveTrackHeader* track)
{
    // Starting at 0 makes the result at least 1, so ClampIndex never gets an upper bound below its
    // lower one. Key values 0, 2 and 1 give a size of 3.
    float top = 0.0f;
    const float* keys = track->Keys();
    for (int i = 0; keys && i < track->KeyNumber(); ++i)
        if (std::isfinite(keys[2 * i + 1])) top = std::max(top, keys[2 * i + 1]);
    // Capped before the conversion, since a finite key can still be far too large for an int.
    return int(std::fmin(top, 65535.0f)) + 1;
}

// A blend pair with map value records: v, held to 0..1, goes into the listed slots of
// the value array of each map bound to the animator's file and the record's code.
// Slots past the array are skipped.
void WriteMapValues(KWItemAnimator* a, const uint8_t* rec, float v)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    const float value = !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);  // NaN gives 0
    // The record count is stored negated: -3 in rec[2] means three records.
    const int n = -int(int8_t(rec[2]));
    for (int i = 0; i < n; ++i) {
        const uint8_t* field = rec + 4 + 2 * i;
        // The 16-bit offset counts from its own field, not from the start of rec.
        const uint8_t* record = field + ReadAt<int16_t>(field);
        KWItemAnimator_Map* map = env->FindMapItemByRef(a->m_GeoRef.m_pFile, ReadAt<uint32_t>(record));
        if (!map) continue;
        GrowableArray<float>& values = map->m_State.m_Values;
        const uint32_t slots = ReadAt<uint32_t>(record + 4);
        for (uint32_t k = 0; k < slots; ++k) {
            // The slot numbers start at byte 12 of the record. They are compared unsigned with the
            // array's count, so a huge number fails the test instead of turning into a negative
            // index.
            const uint32_t slot = ReadAt<uint32_t>(record + 12 + 4 * k);
            if (slot < uint32_t(values.GetCount())) values[int(slot)] = value;
        }
    }
}

// Callback for Visit, with user pointing at the blend value. The class test must precede the cast,
// as other kinds of animator are passed over.
void SetStepBlend(KWItemAnimator* a, void* user)
{
    if (a->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class))
        static_cast<KWItemAnimator_Anim*>(a)->SetStepBlendAll(*static_cast<float*>(user));
}

}  // namespace

void KWScriptChannel::Evaluate(KWItemAnimator_Script* /*script*/, const KWGeoScript* resource, float time)
{
    const uint8_t* block = resource->CurveBlock(m_Curve);
    // Bits outside KW_CURVE_ALL are dropped before any bit number is used to index the track
    // arrays.
    const uint32_t flags = ReadAt<uint32_t>(block + 4) & KW_CURVE_ALL;
    // An active bit whose track is absent from this block would pass live() and lead to an
    // uninitialised TrackSet entry.
    m_ActiveTracks &= flags;
    TrackSet tracks;
    const auto* h = reinterpret_cast<const KWCurveTrackHeader*>(block + 12);
    KWCurveTrackState* st = States();
    // Takes the set bits from lowest to highest, clearing one each round. Headers are packed
    // without gaps, so with bits 0, 1 and 3 set the track of bit 3 uses the third header.
    for (uint32_t rest = flags; rest; rest &= rest - 1) {
        const int bit = __builtin_ctz(rest);
        tracks.header[bit] = h++;
        tracks.state[bit] = st;
        // The texture-swap track has one state for each swap, counted by the first int of its
        // record; with three swaps the next track's state lies three further on. This walk must
        // match the layout of the states, or later tracks would use each other's state.
        st += (1u << bit) == KW_CURVE_TEX_SWAPS ? ReadAt<int32_t>(tracks.header[bit]->Record<uint8_t>()) : 1;
    }
    // has() asks whether the block contains a track, live() whether that track is also still
    // running. Given several flags, has() is true if one of them is present.
    auto has = [&](uint32_t f) { return (flags & f) != 0; };
    auto live = [&](uint32_t f) { return (m_ActiveTracks & f) != 0; };
    auto bitOf = [](uint32_t f) { return __builtin_ctz(f); };
    auto scalar = [&](uint32_t f, float t, float* v) {
        const int b = bitOf(f);
        const bool finished = SampleScalarTrack(tracks.header[b], tracks.state[b], t, v);
        return finished;
    };

    float t = time - m_Start;
    if (has(KW_CURVE_LOCAL_TIME)) t = SampleTimeTrack(tracks.header[0], tracks.state[0], t);
    // Stored before the animator test, so the local time stays current for a channel that has no
    // animator.
    m_LocalTime = t;
    KWItemAnimator* a = m_pAnimator;
    if (!a) return;
    float at = t;
    // The animation time is remapped from t, which has already been through the local time track.
    // It affects only the PlayToTime call at the end.
    if (has(KW_CURVE_ANIM_TIME)) at = SampleTimeTrack(tracks.header[1], tracks.state[1], t);

    uint8_t changed = 0;
    // A track without keys sets nothing and counts as finished.
    auto noKeys = [&](uint32_t f) {
        const KWCurveTrackHeader* th = tracks.header[bitOf(f)];
        return th->KeyNumber() == 0 || !th->m_KeyOffset;
    };
    // The call that clears the active bit still writes its sample, so the finishing value reaches
    // the animator. Rotation and scale follow the same pattern.
    if (live(KW_CURVE_POSITION)) {
        KWVector v = a->m_Position;
        if (noKeys(KW_CURVE_POSITION) || SampleVec3Track(tracks.header[2], tracks.state[2], t, &v))
            m_ActiveTracks &= ~KW_CURVE_POSITION;
        if (!noKeys(KW_CURVE_POSITION)) {
            a->SetPosition(v);
            changed |= KWPlacementItem::XF_OWN;
        }
    }
    if (live(KW_CURVE_ROTATION)) {
        KWQuat q{a->m_Rotation.x, a->m_Rotation.y, a->m_Rotation.z, a->m_Rotation.w};
        if (noKeys(KW_CURVE_ROTATION) || SampleQuatTrack(tracks.header[3], tracks.state[3], t, &q))
            m_ActiveTracks &= ~KW_CURVE_ROTATION;
        if (!noKeys(KW_CURVE_ROTATION)) {
            a->SetRotation({q.x, q.y, q.z, q.w});
            changed |= KWPlacementItem::XF_OWN;
        }
    }
    if (live(KW_CURVE_SCALE)) {
        KWVector v = a->m_Scale;
        if (noKeys(KW_CURVE_SCALE) || SampleVec3Track(tracks.header[4], tracks.state[4], t, &v))
            m_ActiveTracks &= ~KW_CURVE_SCALE;
        if (!noKeys(KW_CURVE_SCALE)) {
            a->m_Scale = {v.x, v.y, v.z, 1.0f};
            // The scale is assigned straight to its field, so the world state is marked invalid by
            // hand here.
            a->m_WorldValid = 0;
            changed |= KWPlacementItem::XF_OWN | KWPlacementItem::XF_SCALE;
        }
    }

    // Colour and alpha do not look at the active bits and are sampled on every call. c starts from
    // the current colour, so a component without a track keeps its value.
    if (has(KW_CURVE_COLOUR | KW_CURVE_ALPHA)) {
        KWRenderState& rs = a->m_RenderState;
        float c[4] = {rs.colour[0], rs.colour[1], rs.colour[2], rs.colour[3]};
        if (has(KW_CURVE_COLOUR) && !noKeys(KW_CURVE_COLOUR)) {
            SampleVectorTrack(tracks.header[6], tracks.state[6], t, c, 3);
            rs.flags |= 0x4;
        }
        if (has(KW_CURVE_ALPHA) && !noKeys(KW_CURVE_ALPHA)) {
            scalar(KW_CURVE_ALPHA, t, &c[3]);
            // An alpha of 0.5 sets bit 0x2, while 0.9995 counts as opaque and clears it again.
            if (c[3] < 0.999f) rs.flags |= 0x2;
            else rs.flags &= uint16_t(~0x2);
        }
        std::memcpy(rs.colour, c, sizeof c);
    }

    // Extra property tracks, each while its active bit is set.
    auto finish = [&](uint32_t f, bool finished) {
        if (finished) m_ActiveTracks &= ~f;
    };
    // Brightness goes into the global g_ParentRenderState and not into this animator's own render
    // state.
    if (live(KW_CURVE_BRIGHTNESS)) {
        float v = 1.0f;
        if (noKeys(KW_CURVE_BRIGHTNESS)) {
            finish(KW_CURVE_BRIGHTNESS, true);
        } else {
            finish(KW_CURVE_BRIGHTNESS, scalar(KW_CURVE_BRIGHTNESS, t, &v));
            g_ParentRenderState.colour[0] = g_ParentRenderState.colour[1] = g_ParentRenderState.colour[2] = v;
            g_ParentRenderState.colour[3] = 1.0f;
            g_ParentRenderState.flags |= 0x4;
        }
    }
    for (const uint32_t f : {uint32_t(KW_CURVE_BLEND1), uint32_t(KW_CURVE_BLEND2)}) {
        if (!live(f)) continue;
        const KWCurveTrackHeader* th = tracks.header[bitOf(f)];
        const uint8_t* rec = th->Record<uint8_t>();
        float v = 0.0f;
        // Without keys the value simply runs with time: 4 frames per step and t 10 give 2.5. Such
        // a track never finishes here.
        if (th->KeyNumber() == 0) {
            const uint16_t perStep = rec ? ReadAt<uint16_t>(rec) : 0;
            v = perStep ? t / float(perStep) : 0.0f;
        } else {
            finish(f, scalar(f, t, &v));
        }
        // A negative count marks map value records, which leave the render state and its flags
        // alone.
        if (rec && int8_t(rec[2]) < 0) {
            WriteMapValues(a, rec, v);
            continue;
        }
        KWRenderState& rs = a->m_RenderState;
        if (f == KW_CURVE_BLEND1) {
            BlendPair(th, v, &rs.keyA[0], &rs.keyA[1], &rs.blendA);
            rs.flags |= 0x800;
        } else {
            BlendPair(th, v, &rs.keyB[0], &rs.keyB[1], &rs.blendB);
            rs.flags |= 0x1000;
        }
    }
    if (live(KW_CURVE_TEX_SWAPS)) {
        const uint8_t* rec = tracks.header[11]->Record<uint8_t>();
        const int32_t n = ReadAt<int32_t>(rec);
        KWTextureSwapList* list = a->GetTextureSwapList();
        bool allFinished = true;
        for (int32_t i = 0; list && i < n; ++i) {
            const uint8_t* swap = rec + 4 + 16 * i;
            const auto* track = reinterpret_cast<const KWCurveTrackHeader*>(swap + 8);
            float v = 0.0f;
            // The compound assignment calls the sampler for each swap, even after an earlier one
            // has reported that it is still running.
            allFinished &= SampleScalarTrack(track, tracks.state[11] + i, t, &v);
            if (track->KeyNumber() == 0 || !track->m_KeyOffset) continue;
            const uint8_t* table = swap + 4 + ReadAt<int32_t>(swap + 4);
            // The table has no stored length in what is read here, so the largest key value bounds
            // it; a sample that overshoots the keys, or a NaN, still picks an entry within that
            // bound.
            const int index = ClampIndex(v, SwapTableSize(track));
            list->Add(ReadAt<uint32_t>(swap) | 0x86000000u, a->m_GeoRef.m_pFile,
                      ReadAt<uint32_t>(table + 4 * index) | 0x86000000u);
        }
        // Without a list no swap was sampled, so the track stays active for a later call.
        finish(KW_CURVE_TEX_SWAPS, allFinished && list);
    }
    if (has(KW_CURVE_TEX_FRAMES) && a->m_GeoRef.m_pFile && a->m_GeoRef.m_pFile->GetImage()) {
        const uint8_t* rec = tracks.header[12]->Record<uint8_t>();
        const uint32_t n = ReadAt<uint32_t>(rec);
        const KWGeoFileHeader* header = a->m_GeoRef.m_pFile->GetImage();
        // Entries are 12 bytes: texture number, wrap mode, start frame and a rate factor. Start 2,
        // 8 frames, looping, rate 10, factor 0.5 and t 2 give an offset of 10; the span is 6, so
        // the remainder 4 leads to frame 6.
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* entry = rec + 4 + 12 * i;
            KWTexture* texture = header->GetTexture(ReadAt<uint32_t>(entry));
            if (!texture || !texture->m_pRecord) continue;
            const float count = texture->m_pImage ? float(texture->GetFrameCount()) : 1.0f;
            const float rate = texture->m_pImage ? float(texture->m_pImage->m_Rate) : 0.0f;
            const float frame = WrapCurveTime(float(ReadAt<uint16_t>(entry + 6)), count, ReadAt<uint16_t>(entry + 4),
                                              rate * ReadAt<float>(entry + 8) * t);
            texture->m_Frame = uint8_t(std::clamp(SafeInt(frame), 0, 255));
        }
    }
    if (live(KW_CURVE_STEP_BLEND)) {
        float v[3] = {0, 0, 0};
        if (noKeys(KW_CURVE_STEP_BLEND)) {
            finish(KW_CURVE_STEP_BLEND, true);
        } else {
            finish(KW_CURVE_STEP_BLEND, SampleVectorTrack(tracks.header[13], tracks.state[13], t, v, 3));
            // Visit runs the callback with the address of a local, which is valid just for the
            // duration of this call.
            a->Visit(&SetStepBlend, &v[0]);
        }
    }
    // Light range: the light's reach. On an animator that drives no light the track is
    // ignored (a data error the file cannot be rejected for: the kind is known only
    // when the channel runs).
    if (live(KW_CURVE_LIGHT_RANGE)) {
        if (noKeys(KW_CURVE_LIGHT_RANGE)) {
            finish(KW_CURVE_LIGHT_RANGE, true);
        } else if (a->GetClass()->IsKindOf(&KWItemAnimator_DynLight::s_Class)) {
            float v = 0.0f;
            finish(KW_CURVE_LIGHT_RANGE, scalar(KW_CURVE_LIGHT_RANGE, t, &v));
            // The track is sampled before the light is looked up, so it advances and can finish
            // even while there is no light.
            if (KWLight* light = static_cast<KWItemAnimator_DynLight*>(a)->GetLight()) light->SetRange(v);
        }
    }

    // One class test covers the four camera tracks and must come before the cast. They ignore the
    // active bits, so they are sampled on every call.
    if ((flags & (KW_CURVE_CAMERA1 | KW_CURVE_CAMERA_PAIR | KW_CURVE_CAMERA2 | KW_CURVE_VIEWPORT)) &&
        a->GetClass()->IsKindOf(&KWItemAnimator_Camera::s_Class)) {
        auto* cam = static_cast<KWItemAnimator_Camera*>(a);
        if (has(KW_CURVE_CAMERA1)) scalar(KW_CURVE_CAMERA1, t, &cam->m_Value1);
        if (has(KW_CURVE_CAMERA_PAIR)) SampleVectorTrack(tracks.header[16], tracks.state[16], t, cam->m_Pair, 2);
        if (has(KW_CURVE_CAMERA2)) scalar(KW_CURVE_CAMERA2, t, &cam->m_Value2);
        if (has(KW_CURVE_VIEWPORT)) {
            // Starts from the present viewport, because the sampler works on floats and the camera
            // holds integers.
            float v[4] = {float(cam->m_Viewport[0]), float(cam->m_Viewport[1]), float(cam->m_Viewport[2]),
                          float(cam->m_Viewport[3])};
            SampleVectorTrack(tracks.header[18], tracks.state[18], t, v, 4);
            cam->SetViewport(SafeInt(v[0]), SafeInt(v[1]), SafeInt(v[2]), SafeInt(v[3]));
        }
    }

    // Runs after the tracks so that the animator plays with this frame's values in place. The
    // frame is divided by the frame rate: 45 at rate 30 plays to 1.5. A channel with m_Self set
    // passes on no change bits and does not play its animator.
    if (!m_Self) {
        a->m_TransformFlags |= changed;
        a->PlayToTime(at / resource->m_FrameRate);
        a->m_Flags &= uint16_t(~KWPlacementItem::FLAG_FRESH);
    }
}
