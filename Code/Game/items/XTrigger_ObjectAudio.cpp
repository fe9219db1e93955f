/*
 * Answers sound lookups from a trigger's parameter words, where both kNoSound and -1 mean no
 * sound. Other trigger kinds call SoundOf with their own default, which stands whenever no linked
 * trigger supplies a usable id.
 */
#include "Code/Game/items/XTrigger_ObjectAudio.h"

const KWClassRecord XTrigger_ObjectAudio::s_Class = {&XTrigger::s_Class, "XTrigger_ObjectAudio",
                                                     int32_t(sizeof(XTrigger_ObjectAudio)),
                                                     &XTrigger_ObjectAudio::Create, nullptr};

void* XTrigger_ObjectAudio::Create() { return CreateOf<XTrigger_ObjectAudio>(); }

HashCode XTrigger_ObjectAudio::GetSoundId(int32_t index)
{
    // A negative index falls back to word 0 as well, whereas SoundOf answers an out-of-range index
    // with the caller's default.
    const HashCode id = m_Parameters[index >= 0 && index < kLinkCount ? index : 0];
    return id == kNoSound ? 0xFFFFFFFFu : id;
}

HashCode XTrigger_ObjectAudio::SoundOf(const KWTrigger& owner, int32_t index, HashCode own)
{
    const KWTrigger* audio = owner.FindLinkOfClass(&s_Class, nullptr);
    if (!audio || index < 0 || index >= kLinkCount) return own;
    const HashCode id = audio->m_Parameters[index];
    return id == 0xFFFFFFFFu || id == kNoSound ? own : id;
}
