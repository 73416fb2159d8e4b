// Streams against plain stdio over the same bytes: each run writes and reads
// back 100 MB three ways, value by value through a stream, value by value
// through fwrite/fread, and in 64 KiB pieces through fwrite/fread. "ratio" is
// stream time / value-by-value stdio time, "ratio_bulk" stream time / piece time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_stream.h"

namespace {

// 104,857,600 bytes in each direction, or 1,600 pieces of kChunk.
constexpr size_t kTotalBytes = 100u * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

std::string BenchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kestro_bench_") + name)).string();
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// fwrite, then fread, of the image in 64 KiB pieces.
double PlainRoundTrip(const std::string& path, const std::vector<uint8_t>& image) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // The last piece may be shorter than kChunk, because the strings image is not a multiple of
    // it.
    for (size_t at = 0; at < image.size(); at += kChunk)
        std::fwrite(image.data() + at, 1, std::min(kChunk, image.size() - at), out);
    // Closing is part of the measured time, since stdio may still hold buffered bytes until then.
    std::fclose(out);
    std::vector<uint8_t> back(kChunk);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    size_t total = 0;
    while (size_t n = std::fread(back.data(), 1, back.size(), in)) total += n;
    std::fclose(in);
    // Keeps the total in use, so the compiler cannot treat the result of the read loop as
    // unneeded.
    benchmark::DoNotOptimize(total);
    return Seconds(start);
}

// The same values through fwrite and fread one by one.
template <typename WriteAll, typename ReadAll>
double StdioRoundTrip(const std::string& path, WriteAll writeAll, ReadAll readAll) {
    // Opening and closing are timed here too, as in the piecewise and stream runs, so the three
    // times cover the same steps.
    auto start = std::chrono::steady_clock::now();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    writeAll(out);
    std::fclose(out);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    readAll(in);
    std::fclose(in);
    return Seconds(start);
}

// Runs the three round trips one after the other on the same path within each iteration, so that
// slow phases of the machine tend to touch all of them. The callbacks must write and read the same
// bytes that image holds, or the ratios compare different work.
template <typename WriteAll, typename ReadAll, typename StdioWriteAll, typename StdioReadAll>
void RunRoundTrip(benchmark::State& state, const char* name, const std::vector<uint8_t>& image, WriteAll writeAll,
                  ReadAll readAll, StdioWriteAll stdioWriteAll, StdioReadAll stdioReadAll) {
    std::string path = BenchFile(name);
    // The times are summed over the iterations, so the ratios below compare totals. A ratio of 0.5
    // means the stream needed half the time.
    double bulk = 0;
    double stdio = 0;
    double stream = 0;
    for (auto _ : state) {
        bulk += PlainRoundTrip(path, image);
        stdio += StdioRoundTrip(path, stdioWriteAll, stdioReadAll);
        auto start = std::chrono::steady_clock::now();
        {
            TFile out;
            out.Open(path, Qub::File::kCreate);
            writeAll(out);
            // HasError flushes pending writes, so the time includes handing the data to the device
            // and a late write failure is noticed. The block then ends the writer before the
            // reader opens the same path.
            if (out.HasError()) state.SkipWithError("write failed");
        }
        {
            TFile in;
            in.Open(path, Qub::File::kRead);
            readAll(in);
            if (in.HasError()) state.SkipWithError("read failed");
        }
        double t = Seconds(start);
        stream += t;
        // Only the stream's time is reported as the benchmark's own; the stdio runs show up in the
        // ratios alone.
        state.SetIterationTime(t);
    }
    std::filesystem::remove(path);
    // Doubled because each iteration writes the image and reads it back.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size() * 2));
    state.counters["ratio"] = stream / stdio;
    state.counters["ratio_bulk"] = stream / bulk;
}

void BM_StreamUInt32VersusStdio(benchmark::State& state) {
    const size_t count = kTotalBytes / 4;
    std::vector<uint8_t> image(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // The product is cut to its low 32 bits: i = 0, 1, 2 give 0, 2654435761 and 1013904226.
        // The multiplier is odd, so no value repeats within the run. The writers below use the
        // same expression and must stay in step with it.
        uint32_t v = static_cast<uint32_t>(i * 2654435761u);
        std::memcpy(image.data() + i * 4, &v, 4);
    }
    RunRoundTrip(
        state, "u32", image,
        [&](TStream& out) {
            for (size_t i = 0; i < count; ++i) out.WriteInt32(static_cast<uint32_t>(i * 2654435761u));
        },
        [&](TStream& in) {
            uint32_t sum = 0;
            uint32_t v = 0;
            for (size_t i = 0; i < count; ++i) {
                in.ReadUInt32(v);
                sum += v;
            }
            // The sum makes each value read count, so the loop cannot be dropped.
            benchmark::DoNotOptimize(sum);
        },
        [&](std::FILE* out) {
            for (size_t i = 0; i < count; ++i) {
                uint32_t v = static_cast<uint32_t>(i * 2654435761u);
                std::fwrite(&v, 4, 1, out);
            }
        },
        [&](std::FILE* in) {
            uint32_t sum = 0;
            uint32_t v = 0;
            for (size_t i = 0; i < count; ++i) {
                if (std::fread(&v, 4, 1, in) == 1) sum += v;
            }
            benchmark::DoNotOptimize(sum);
        });
}
// Manual time is needed for SetIterationTime to take effect. Two iterations are fixed because each
// one moves about 600 MB through the three round trips.
BENCHMARK(BM_StreamUInt32VersusStdio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_StreamStringsVersusStdio(benchmark::State& state) {
    // Names of 8 to 71 characters, as in index and tag files.
    std::vector<std::string> texts;
    std::vector<uint8_t> image;
    // Stops after the first string that reaches the total, so the image can be up to 74 bytes
    // larger than kTotalBytes.
    while (image.size() < kTotalBytes) {
        // The first text is 8 times 'a', the next 9 times 'b'. Text 64 is back at 8 characters,
        // now of 'm'.
        std::string text(8 + texts.size() % 64, static_cast<char>('a' + texts.size() % 26));
        uint32_t n = static_cast<uint32_t>(text.size());
        // Length, then bytes without a NUL: the layout WriteString produces, so the image matches
        // what the stream writes.
        image.insert(image.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        image.insert(image.end(), text.begin(), text.end());
        texts.push_back(std::move(text));
    }
    RunRoundTrip(
        state, "strings", image,
        [&](TStream& out) {
            for (const std::string& t : texts) out.WriteString(t);
        },
        [&](TStream& in) {
            // One string serves all reads, so its storage can be reused from text to text.
            Qub::String text;
            size_t total = 0;
            for (size_t i = 0; i < texts.size(); ++i) {
                in.ReadString(text);
                total += text.Length();
            }
            benchmark::DoNotOptimize(total);
        },
        [&](std::FILE* out) {
            for (const std::string& t : texts) {
                uint32_t n = static_cast<uint32_t>(t.size());
                std::fwrite(&n, 4, 1, out);
                std::fwrite(t.data(), 1, n, out);
            }
        },
        [&](std::FILE* in) {
            // Far above the 71 characters of the longest text. The loop checks n against this size
            // before it reads the bytes, and ends when no further length can be read.
            char text[0x10000];
            size_t total = 0;
            uint32_t n = 0;
            while (std::fread(&n, 4, 1, in) == 1 && n <= sizeof text) total += std::fread(text, 1, n, in);
            benchmark::DoNotOptimize(total);
        });
}
BENCHMARK(BM_StreamStringsVersusStdio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
