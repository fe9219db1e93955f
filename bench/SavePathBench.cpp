// The save path: a save image prepared from the live continue point (a 51,199-byte
// stream), written to its slot file and loaded back through the slot storage's steps in
// a temporary folder, then its stream read into a continue point; beside the plain
// system calls doing the same file work (write, fsync and rename; read) with zlib's
// crc32 over the same 51,204 bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Kordwell/pc/PCMemCard.h"
#include "bench/LargestContinuePoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kStream = kLargestContinuePoint;

// Points the global g_MemCard at a folder of its own. The process id in the name keeps parallel
// runs apart. Each benchmark declares it first, so the folder outlasts all the file work and is
// removed at the end.
struct SaveFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tovrel_save_bench_" + std::to_string(::getpid()));
    SaveFolder()
    {
        std::filesystem::create_directories(path / "TovrelDemo");
        KWMemCardConfig config = {};
        config.m_SlotCount = 3;
        for (int i = 0; i < 3; ++i) config.m_SlotSizes[i] = XMemcardTovrelSave::kSize;
        std::strncpy(config.m_FolderName, "TovrelDemo", sizeof config.m_FolderName);
        g_MemCard.SetConfig(&config);
        g_MemCard.m_BasePath = (path.string() + "/").c_str();
        g_MemCard.m_pDialogClass = nullptr;  // no message windows
    }
    ~SaveFolder() { std::filesystem::remove_all(path); }
};

void BM_SavePath_Storage(benchmark::State& state)
{
    SaveFolder folder;
    FillLargestContinuePoint(g_ContinuePointManager);
    auto* image = new XMemcardTovrelSave();
    auto* loaded = new XMemcardTovrelSave();
    // A separate manager receives the loaded stream, so reading it back leaves the global continue
    // point, the source of each save, as it was filled.
    XContinuePointManager back;
    for (auto _ : state) {
        if (!image->PrepareSave(0)) state.SkipWithError("the stream does not fit");
        int32_t r;
        // SaveSlot works in steps: it is called again with the same arguments until it stops
        // answering busy, and the last answer is the result. LoadSlot is driven the same way.
        while ((r = g_MemCard.SaveSlot(0, image->GetData(), KW_MEMCARD_OVERWRITE)) == KW_MEMCARD_BUSY) {}
        if (r != KW_MEMCARD_DONE) state.SkipWithError("save failed");
        while ((r = g_MemCard.LoadSlot(0, loaded->GetData())) == KW_MEMCARD_BUSY) {}
        if (r != KW_MEMCARD_DONE) state.SkipWithError("load failed");
        int64_t end = 0;
        if (!back.ReadContinuePoint(loaded->m_Image.m_Area, XMemcardTovrelSave::kAreaSize, end))
            state.SkipWithError("read failed");
    }
    delete image;
    delete loaded;
    // The continue point is global, so it is emptied for whatever runs next in this process.
    g_ContinuePointManager.Clear(false);
}

void BM_SavePath_SystemCalls(benchmark::State& state)
{
    SaveFolder folder;
    // The file is the image followed by its 4-byte checksum, hence the 4 extra bytes in the read
    // buffer.
    std::vector<uint8_t> image(XMemcardTovrelSave::kSize, 0x5A), back(XMemcardTovrelSave::kSize + 4);
    const std::string slot = (folder.path / "TovrelDemo" / "DATA0").string();
    // The temporary file shares the slot's folder, so the rename stays within one file system and
    // replaces the slot in one step.
    const std::string temp = (folder.path / "TovrelDemo" / "SaveTemp0.tmp").string();
    for (auto _ : state) {
        const uint32_t crc = uint32_t(crc32(0L, image.data(), uInt(image.size())));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The chain stops at the first failure. The fsync comes before the rename, so the slot
        // name never points at data not yet flushed.
        bool ok = ::write(fd, image.data(), image.size()) == ssize_t(image.size()) && ::write(fd, &crc, 4) == 4 &&
                  ::fsync(fd) == 0;
        // Close stands first so that it runs even after a failed write. The rename happens only if
        // everything before it succeeded.
        ok = ::close(fd) == 0 && ok && ::rename(temp.c_str(), slot.c_str()) == 0;
        fd = ::open(slot.c_str(), O_RDONLY | O_CLOEXEC);
        ok = ::read(fd, back.data(), back.size()) == ssize_t(back.size()) && ok;
        ::close(fd);
        // The checksum is recomputed over the image part alone, then compared with the 4 bytes
        // stored behind it.
        const uint32_t again = uint32_t(crc32(0L, back.data(), uInt(image.size())));
        if (!ok || std::memcmp(&again, back.data() + image.size(), 4) != 0) state.SkipWithError("file work failed");
    }
}

}  // namespace

BENCHMARK(BM_SavePath_Storage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePath_SystemCalls)->Unit(benchmark::kMillisecond);
