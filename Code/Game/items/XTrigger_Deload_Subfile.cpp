/*
 * Narrows the inherited release from whole files to single sub-files: ScanSubFiles picks each file
 * and sub-file pair, and the callback acts on it.
 */
#include "Code/Game/items/XTrigger_Deload_Subfile.h"

#include "Kordwell/world/KWGeoFileHeader.h"

const KWClassRecord XTrigger_Deload_Subfile::s_Class = {&XTrigger_Deload::s_Class, "XTrigger_Deload_Subfile",
                                                        int32_t(sizeof(XTrigger_Deload_Subfile)),
                                                        &XTrigger_Deload_Subfile::Create, nullptr};

void* XTrigger_Deload_Subfile::Create() { return CreateOf<XTrigger_Deload_Subfile>(); }

void XTrigger_Deload_Subfile::OnActivatorEntered()
{
    ScanSubFiles(true, [](KWGeoFileHeader& file, uint32_t subFile) {
        // State 0 is skipped, so a sub-file is released only when it reports some other state.
        if (file.GetSubFileState(subFile, true) != 0) file.ReleaseSubFile(subFile);
    });
}
