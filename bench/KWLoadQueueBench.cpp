// Files through the load queue and the audio library's reader, against pread of the
// same bytes (warm page cache); name lookups in a 20,000-entry packed index against a
// hash map; mounting that index beside std::sort of its entries.
//
// The load benchmarks load libSonvale.so from the benchmark's folder and work in a
// temporary folder that becomes the working folder (the library reads paths relative
// to it).
#include <benchmark/benchmark.h>

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/pc/PCSoundClient.h"
#include "tests/support/PackedIndexBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times file loads, name lookups and index mounting, each beside a plain counterpart on like
// input. The four file benchmarks share one LoadWorld, built on the first call of World(): it
// writes the files, creates the heap BenchFile reads into, starts the sound client and then the
// queue. The queue benchmarks stop with an error if the client did not start, while the pread ones
// need just the files. The index benchmarks use none of that and build their entries in memory
// from fixed seeds, so runs repeat the same names and codes.
constinit KWHeap s_BenchHeap;

class BenchFile : public KWFile {
public:
    BenchFile(const char* name, int32_t size) : KWFile(name, size) {}
    // The bytes go to the bench heap, which LoadWorld must have created before a load is
    // requested.
    bool Read() override { return ReadIntoHeap(&s_BenchHeap); }
};

// The working folder with DATA/ and the library started, for the load benchmarks.
class LoadWorld {
public:
    static constexpr uint32_t kBig = 8u << 20;

    LoadWorld()
    {
        m_Old = std::filesystem::current_path();
        m_Dir = std::filesystem::temp_directory_path() / ("tovrel_load_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Dir / "DATA");
        std::filesystem::current_path(m_Dir);
        Write("SMALL.BIN", 4096);
        for (int i = 0; i < 16; ++i) Write("BIG" + std::to_string(i) + ".BIN", kBig);
        // Room for one round of the parallel benchmark: 16 files of 8 MiB are 128 MiB, with 8 MiB
        // to spare. Two rounds do not fit at once, so a round's files have to be cancelled before
        // the next is requested.
        CreateHeap(&s_BenchHeap, 2, nullptr, 16 * kBig + (8u << 20), "Bench Heap");
        auto* client = new PCSoundClient();
        SetSoundClient(client);
        m_Ok = client->Init();
        SetLoadQueue(new KWLoadQueue());
    }
    // Takes things down in reverse order: the queue, then the client, then the heap. The working
    // folder is put back before remove_all, since the folder to be deleted is the working one
    // until then.
    ~LoadWorld()
    {
        DestroyLoadQueue();
        DestroySoundClient();
        DestroyHeap(&s_BenchHeap);
        std::filesystem::current_path(m_Old);
        std::filesystem::remove_all(m_Dir);
    }
    bool Ok() const { return m_Ok; }
    std::string Path(const std::string& name) const { return (m_Dir / "DATA" / name).string(); }

private:
    void Write(const std::string& name, uint32_t size)
    {
        std::vector<char> bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = char(i * 31 + 7);
        std::ofstream(m_Dir / "DATA" / name, std::ios::binary).write(bytes.data(), std::streamsize(size));
    }
    std::filesystem::path m_Old, m_Dir;
    bool m_Ok = false;
};

// The world is built on the first call, which the file benchmarks make before their timed loops,
// so the 128 MiB of files are written once per process and off the clock.
LoadWorld& World()
{
    static LoadWorld* world = new LoadWorld();
    return *world;
}

void BM_LoadQueue_Load4KWithWait(benchmark::State& state)
{
    if (!World().Ok()) return state.SkipWithError("audio library not loaded");
    KWFile* file = new BenchFile("SMALL.BIN", 4096);
    for (auto _ : state) {
        g_LoadQueue->Load(file);
        if (file->GetState() != KWFile::Loaded) return state.SkipWithError("load failed");
        // Undoes the load inside the timed loop, so its cost is part of the figure and the next
        // pass starts from an unloaded file.
        g_LoadQueue->Cancel(file);
    }
    delete file;
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

void BM_Pread_4K(benchmark::State& state)
{
    const int fd = ::open(World().Path("SMALL.BIN").c_str(), O_RDONLY);
    std::vector<char> buffer(4096);
    for (auto _ : state) benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

void BM_LoadQueue_16x8MBParallel(benchmark::State& state)
{
    if (!World().Ok()) return state.SkipWithError("audio library not loaded");
    std::vector<KWFile*> files;
    for (int i = 0; i < 16; ++i) files.push_back(new BenchFile(("BIG" + std::to_string(i) + ".BIN").c_str(), LoadWorld::kBig));
    for (auto _ : state) {
        for (KWFile* f : files) g_LoadQueue->Request(f, 0, false);
        WaitForLoadQueue(false);
        // Cancelling is kept off the clock here, unlike in the 4 KB benchmark, so the figure
        // covers sixteen requests and the wait for them.
        state.PauseTiming();
        for (KWFile* f : files) g_LoadQueue->Cancel(f);
        state.ResumeTiming();
    }
    for (KWFile* f : files) delete f;
    // The cast comes first so the product is formed in 64 bits: a pass moves 134,217,728 bytes,
    // and 16 passes would already exceed a 32-bit int.
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * LoadWorld::kBig);
}

void BM_Pread_16x8MB(benchmark::State& state)
{
    std::vector<int> fds;
    for (int i = 0; i < 16; ++i) fds.push_back(::open(World().Path("BIG" + std::to_string(i) + ".BIN").c_str(), O_RDONLY));
    std::vector<char> buffer(16ull * LoadWorld::kBig);
    for (auto _ : state)
        for (int i = 0; i < 16; ++i)
            benchmark::DoNotOptimize(::pread(fds[size_t(i)], buffer.data() + size_t(i) * LoadWorld::kBig, LoadWorld::kBig, 0));
    for (int fd : fds) ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * LoadWorld::kBig);
}

// ---------------------------------------------------------------------------------
// Index lookups and mounting

constexpr int kEntries = 20000;

// Entry 19999 becomes LEVELS\LEVEL39\FILE19999.KWG: 40 folders in turn, and a five-digit number
// that makes each name unique.
std::string EntryName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "LEVELS\\LEVEL%02d\\FILE%05d.KWG", i % 40, i);
    return name;
}

std::vector<uint8_t> IndexBytes()
{
    TestSupport::PackedIndexBuilder b;
    std::mt19937 rng(5);
    for (int i = 0; i < kEntries; ++i)
        b.AddEntry(EntryName(i), 0x01000000u | (rng() & 0xFFFFFF), 0, 1000 + i, {{i * 64, i % 4}});
    return b.Build();
}

// Queries in mixed case, every one present.
std::vector<std::string> Queries()
{
    std::vector<std::string> q;
    std::mt19937 rng(9);
    for (int i = 0; i < 1024; ++i) {
        std::string n = EntryName(int(rng() % kEntries));
        for (char& c : n)
            if (rng() & 1) c = char(std::tolower(static_cast<unsigned char>(c)));
        q.push_back(n);
    }
    return q;
}

void BM_PackedIndex_FindByName(benchmark::State& state)
{
    std::vector<uint8_t> bytes = IndexBytes();
    KWPackedFileIndex* index = new KWPackedFileIndex();
    index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN");
    const std::vector<std::string> queries = Queries();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(index->FindByName(queries[i++ & 1023].c_str()));
    delete index;
}

void BM_HashMap_FindByName(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < kEntries; ++i) map.emplace(EntryName(i), i);
    const std::vector<std::string> queries = Queries();
    size_t i = 0;
    std::string key;
    for (auto _ : state) {
        key = queries[i++ & 1023];
        // Stored names are upper case and the map compares exactly, so the query has to be folded
        // first; that is part of this lookup's cost and stays in the timing.
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        benchmark::DoNotOptimize(map.find(key));
    }
}

void BM_PackedIndex_Mount20000(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = IndexBytes();
    std::vector<uint8_t> work(bytes.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = bytes;  // the mount unscrambles names in place
        KWPackedFileIndex* index = new KWPackedFileIndex();
        state.ResumeTiming();
        index->Parse(work.data(), uint32_t(work.size()), "FILELIST.BIN");
        state.PauseTiming();
        delete index;
        state.ResumeTiming();
    }
}

void BM_StdSort_20000Entries(benchmark::State& state)
{
    std::vector<KWPackedFileEntry> entries(kEntries);
    // Same seed and mask as IndexBytes, one draw per entry, so this sorts the very code sequence
    // that the packed index was given.
    std::mt19937 rng(5);
    for (KWPackedFileEntry& e : entries) e.m_HashCode = 0x01000000u | (rng() & 0xFFFFFF);
    std::vector<KWPackedFileEntry> work;
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the unsorted order; otherwise passes after the first would sort an already
        // sorted array.
        work = entries;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(),
                  [](const KWPackedFileEntry& a, const KWPackedFileEntry& b) { return a.m_HashCode < b.m_HashCode; });
        benchmark::DoNotOptimize(work.data());
    }
}

}  // namespace

BENCHMARK(BM_LoadQueue_Load4KWithWait)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pread_4K)->Unit(benchmark::kMicrosecond);
// Rates are taken over wall time: the default, CPU time, leaves out time spent blocked in a wait.
// The pread run uses the same clock so the two compare.
BENCHMARK(BM_LoadQueue_16x8MBParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pread_16x8MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackedIndex_FindByName);
BENCHMARK(BM_HashMap_FindByName);
BENCHMARK(BM_PackedIndex_Mount20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_20000Entries)->Unit(benchmark::kMillisecond);
