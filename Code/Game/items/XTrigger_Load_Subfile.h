#pragma once
// XTrigger_Load_Subfile (type 65): loads sub-files instead of whole files. Word 1
// selects a level file for the sub-file codes of words 2 and 3, word 4 one for words
// 5 to 7; each sub-file of a loaded selected file that is not loaded starts loading.
// With range 0 it declares the pairs to the level loader and no whole files.
#include "Code/Game/items/XTrigger_Load.h"

class XTrigger_Load_Subfile : public XTrigger_Load {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void OnActivatorEntered() override;
    void AddResourceFiles(GrowableArray<HashCode>& files) override { (void)files; }
    // With range 0: {selecting word, sub-file code} for each sub-file word whose selecting
    // word is a level file code.
    void AddSubFiles(GrowableArray<XFilePair>& subFiles) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
