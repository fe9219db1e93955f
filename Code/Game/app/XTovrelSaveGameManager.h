#pragma once
// The game's save manager: the TovrelDemo folder, slots "Tovrel A" to "Tovrel C", the
// game's message dialog and save image.
#include "Code/Game/app/XSaveGameManager.h"

class XTovrelSaveGameManager : public XSaveGameManager {
public:
    const char* GetFolderName() const override { return "TovrelDemo"; }
    void GetGameName(KWWideString& out) const override { out.AppendText("Tovrel"); }
    void GetSlotLabel(KWWideString& out, int32_t slot) const override;
    KWViewWnd* GetMessageView() override;
    const KWClassRecord* GetDialogClass() const override;
    const KWClassRecord* GetSaveImageClass() const override;
    // "TovrelDemo" in both name fields.
    void FillConfig(KWMemCardConfig& config) const override;
};
