/*
 * Works on pairs of a selecting file word and a sub-file word. Entry requests the sub-files
 * through the scan, and the level loader's query lists the same kind of pair.
 */
#include "Code/Game/items/XTrigger_Load_Subfile.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Kordwell/world/KWGeoFileHeader.h"

const KWClassRecord XTrigger_Load_Subfile::s_Class = {&XTrigger_Load::s_Class, "XTrigger_Load_Subfile",
                                                      int32_t(sizeof(XTrigger_Load_Subfile)),
                                                      &XTrigger_Load_Subfile::Create, nullptr};

void* XTrigger_Load_Subfile::Create() { return CreateOf<XTrigger_Load_Subfile>(); }

void XTrigger_Load_Subfile::OnActivatorEntered()
{
    ScanSubFiles(false, [](KWGeoFileHeader& file, uint32_t subFile) {
        if (file.GetSubFileState(subFile, true) == 0) file.LoadSubFile(subFile, true, 0);
    });
}

void XTrigger_Load_Subfile::AddSubFiles(GrowableArray<XFilePair>& subFiles)
{
    if (m_Parameters[0] != 0) return;
    for (int32_t j = 2; j <= 7; ++j) {
        // Word 4 selects a file, so it is no sub-file itself: j = 3 pairs with word 1, j = 6 with
        // word 4.
        if (j == 4) continue;
        const uint32_t file = FileWord(j < 4 ? 1 : 4);
        if (IsLevelGeoFile(file) && IsLevelSubFile(FileWord(j))) subFiles.Add({file, FileWord(j)});
    }
}
