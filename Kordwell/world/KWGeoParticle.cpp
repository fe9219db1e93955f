/*
 * Checks a particle definition while its file is linked, so that the accessors can later follow
 * its self-relative offsets without tests, and works out the particle pool size. Install ties an
 * object to s_Class, whose s_Ops leads the link step to ParticleLink. That check stops at the
 * first fault, reports it through KWGeoLinkFailed and changes nothing in the definition.
 */
#include "Kordwell/world/KWGeoParticle.h"

#include <bit>
#include <cmath>

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFileHeader.h"

int32_t SaturatingFloatToInt(double value)
{
    // NaN fails both range tests below and would reach the cast, where converting it is undefined,
    // as it is for values out of range.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// Only the present words are stored, packed in bit order, so the index is the number of present
// bits below n. With present bits 0x29, word 5 has bits 0 and 3 below it and is words[2].
uint32_t KWGeoParticle::OptionalWord(int n) const
{
    if (n < 0 || n > 7 || !(m_OptionalWords & (1u << n))) return 0;
    const int below = std::popcount(m_OptionalWords & ((1u << n) - 1u));
    // The signed shift drops the eight presence bits and keeps the offset's sign, so the words may
    // also lie before this field.
    const auto* words = SelfRelative<const uint32_t>(&m_OptionalWords, int32_t(m_OptionalWords) >> 8);
    return words[below];
}

// With rate 0.5, life 2 and jitter 1 the estimate is 0.5 x (200 - 50) = 75: a limit of 100 gives
// 75, a limit of 60 gives 60. An estimate of zero or less gives the full limit.
int32_t KWGeoParticle::PoolSize() const
{
    const int32_t limit = m_NearLimit > 0 ? m_NearLimit : 0;
    const int32_t w = SaturatingFloatToInt(double(m_NearRate) * (double(m_Life) * 100.0 - double(m_LifeJitter) * 50.0));
    return w > 0 && w < limit ? w : limit;
}

namespace {

bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// The checks of a definition against its part (see the header).
void ParticleLink(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry*)
{
    // The particle code reads the definition with 16-byte loads.
    if (reinterpret_cast<uintptr_t>(self) & 15) {
        KWGeoLinkFailed("a particle definition is not 16-byte aligned");
        return;
    }
    auto* d = reinterpret_cast<KWGeoParticle*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    // The fixed fields must be inside the part before one is read. The keys are left out here
    // because their number is known only from the end key.
    if (!extent.Contains(d, offsetof(KWGeoParticle, m_Keys))) {
        KWGeoLinkFailed("a particle definition lies outside its part");
        return;
    }
    // The key list ends inside the part.
    const KWParticleKey* key = d->m_Keys;
    for (;; ++key) {
        // Each key is bounded before its type is read, so a list without an end key stops at the
        // edge of the part.
        if (!extent.Contains(key, sizeof(KWParticleKey))) {
            KWGeoLinkFailed("a particle definition's key list has no end key inside its part");
            return;
        }
        if (key->type == KWParticleKey::kEnd) break;
    }
    if (d->m_TextureCount < 0) {
        KWGeoLinkFailed("a particle definition's texture count %d is negative", d->m_TextureCount);
        return;
    }
    if (d->m_TextureCount > 0) {
        const auto* list = SelfRelative<const uint32_t>(&d->m_TextureList, d->m_TextureList);
        if (!d->m_TextureList || !Aligned4(list) || !extent.Contains(list, size_t(d->m_TextureCount) * 4)) {
            KWGeoLinkFailed("a particle definition's texture list lies outside its part or is misaligned");
            return;
        }
        const int16_t textures = header ? header->m_Tables[KW_GEOTABLE_TEXTURE].m_Count : 0;
        for (int32_t i = 0; i < d->m_TextureCount; ++i) {
            // A negative table count is clamped first; converted to unsigned as it is, it would
            // let nearly every index pass.
            if (list[i] >= uint32_t(textures > 0 ? textures : 0)) {
                KWGeoLinkFailed("a particle definition names texture %u of %d", list[i], int(textures));
                return;
            }
        }
    }
    if (d->m_MeshParticles) {
        const auto* list = SelfRelative<const uint32_t>(&d->m_EntityList, d->m_EntityList);
        if (!d->m_EntityList || !Aligned4(list) || !extent.Contains(list, 4)) {
            KWGeoLinkFailed("a particle definition's entity list lies outside its part or is misaligned");
            return;
        }
    }
    if (const uint32_t present = d->m_OptionalWords & 0xffu) {
        const auto* words = SelfRelative<const uint32_t>(&d->m_OptionalWords, int32_t(d->m_OptionalWords) >> 8);
        // Space is needed only for the words present: bits 0x29 are three words, 12 bytes.
        if (!Aligned4(words) || !extent.Contains(words, size_t(std::popcount(present)) * 4)) {
            KWGeoLinkFailed("a particle definition's optional words lie outside its part or are misaligned");
            return;
        }
    }
    if (d->m_NearLimit < 0 || d->m_FarLimit < 0) {
        KWGeoLinkFailed("a particle definition's live limits %d, %d are negative", d->m_NearLimit, d->m_FarLimit);
        return;
    }
    // The pre-roll runs that many updates in one frame.
    if (!(d->m_PreRoll >= 0.0f && d->m_PreRoll <= 65535.0f)) {
        KWGeoLinkFailed("a particle definition's pre-roll %g is outside 0..65535", double(d->m_PreRoll));
        return;
    }
}

}  // namespace

const KWGeoCommonOps KWGeoParticle::s_Ops = {&ParticleLink, &KWGeoCommonObject::BaseUnlink,
                                             &KWGeoCommonObject::BaseDraw, &KWGeoCommonObject::DataAfterHeader};
const KWClassRecord KWGeoParticle::s_Class = {&KWGeoCommonObject::s_Class, "KWGeoParticle", 280, nullptr,
                                              &KWGeoParticle::s_Ops};

bool KWGeoParticle::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}
