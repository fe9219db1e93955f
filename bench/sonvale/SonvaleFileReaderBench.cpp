// The audio library's asynchronous reader and command hand-over, each beside a
// reference doing the same job:
// - a channel-2 read of a whole file through the reader (131,072-byte chunks)
//   against one plain fread of the same file (goal: at least 90 % of its rate),
//   and against plain freads in the reader's chunk size;
// - the time from SendBatchCommands to the dispatch of its first command on an
//   idle library against a bare condition-variable wake-up round trip.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioCommand.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFileBytes = 32u << 20;

struct BenchFile {
    std::filesystem::path dir;
    std::string name = "SONVALE_BENCH.BIN";
    BenchFile()
    {
        dir = std::filesystem::temp_directory_path() / ("sonvale_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> data(kFileBytes);
        for (uint32_t i = 0; i < kFileBytes; ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    ~BenchFile() { std::filesystem::remove_all(dir); }
};

void BM_Channel2ReadVsFread(benchmark::State& state)
{
    BenchFile file;
    KWAudioFileSystemStdio reader(KWAudioSystemClock(), file.dir.string());
    reader.Configure(0, 0, 0, 0x20000, 0, 0);
    std::vector<uint8_t> ours(kFileBytes), reference(kFileBytes);
    KWAudioFileRecord record = {};
    std::strcpy(record.path[0], file.name.c_str());
    record.size = kFileBytes;
    const std::string path = (file.dir / file.name).string();

    auto readOurs = [&] {
        const int32_t h = reader.OpenFile(&record, 2, 0x0100);
        reader.ReadFile(h, 0, kFileBytes, ours.data(), 0);
        while (!reader.IsDone(h)) reader.Service();
        reader.Service();  // frees the entry
    };
    auto readWhole = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(reference.data(), 1, kFileBytes, f));
        std::fclose(f);
    };
    auto readChunked = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::setvbuf(f, nullptr, _IONBF, 0);
        for (uint32_t at = 0; at < kFileBytes; at += 0x20000)
            benchmark::DoNotOptimize(std::fread(&reference[at], 1, 0x20000, f));
        std::fclose(f);
    };
    auto timed = [](auto&& fn) {
        const auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };

    // The order alternates: whichever read follows another runs a little faster.
    double ourSeconds = 0, refSeconds = 0, chunkedSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double t = 0;
        if (oursFirst) t = timed(readOurs);
        refSeconds += timed(readWhole);
        chunkedSeconds += timed(readChunked);
        if (!oursFirst) t = timed(readOurs);
        oursFirst = !oursFirst;
        ourSeconds += t;
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
    state.counters["rate_vs_fread"] = ourSeconds > 0 ? refSeconds / ourSeconds : 0;  // goal >= 0.9
    // The same reads as plain freads of 131,072 bytes: the reader's own overhead.
    state.counters["rate_vs_chunked_fread"] = ourSeconds > 0 ? chunkedSeconds / ourSeconds : 0;
}
BENCHMARK(BM_Channel2ReadVsFread)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BatchToDispatchVsConditionVariable(benchmark::State& state)
{
    KWAudioFileSystemStdio reader(KWAudioSystemClock());
    KWAudioLibrary library(reader);
    library.InitSound(2, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the threads settle

    // Reference: a waiting thread woken by a condition variable answers through an atomic.
    std::mutex mutex;
    std::condition_variable cond;
    uint32_t request = 0;
    std::atomic<uint32_t> answer{0};
    bool stop = false;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return stop || request != answer.load(); });
            if (stop) return;
            answer.store(request);
        }
    });

    uint32_t value = 1;
    double ourSeconds = 0, refSeconds = 0;
    for (auto _ : state) {
        ++value;
        const uint32_t batch[5] = {CMD_SET_FILESYSTEM_WORD, 12, value, CMD_END, 8};
        const auto t0 = Clock::now();
        library.SendBatchCommands(batch, sizeof batch);
        while (reader.Word() != value) std::this_thread::yield();
        const auto t1 = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            request = value;
        }
        cond.notify_one();
        while (answer.load() != value) std::this_thread::yield();
        const auto t2 = Clock::now();
        ourSeconds += std::chrono::duration<double>(t1 - t0).count();
        refSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cond.notify_one();
    waiter.join();
    library.Shutdown();
    state.counters["cv_round_trip_us"] = state.iterations() ? refSeconds * 1e6 / state.iterations() : 0;
    state.counters["latency_vs_cv"] = refSeconds > 0 ? ourSeconds / refSeconds : 0;
}
BENCHMARK(BM_BatchToDispatchVsConditionVariable)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
