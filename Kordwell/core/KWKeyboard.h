#pragma once
// The keyboard, read once a frame. The least form the frame loop needs; the
// keyboard layer fills it in.
#include "Kordwell/core/KWMemory.h"

class KWKeyboard : public KWObject {
public:
    virtual ~KWKeyboard() = default;
    virtual bool Init() = 0;
    virtual void Read() = 0;
    virtual bool IsPresent() = 0;
    virtual void SetKeyTable(void* table) { (void)table; }
    virtual int GetLanguage() { return 1; }
};

extern KWKeyboard* g_Keyboard;
// The engine's key table, handed to SetKeyTable when the keyboard is created.
extern void* g_EngineKeyTable;
void SetKeyboard(KWKeyboard* keyboard);
void DestroyKeyboard();
