// The work the viewer does once at start-up and on every full paint, without
// a display: decoding the embedded pictures, the scratch BMP round trip, and
// computing the sphere. Run: build/bench/orvandel_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "assets.h"
#include "forms/files.h"
#include "forms/picture.h"
#include "viewer/bmp_readback.h"
#include "viewer/sphere.h"

namespace {

void BM_DecodeLargePanorama(benchmark::State& state) {
    auto blob = assets::panorama_large();
    for (auto _ : state) benchmark::DoNotOptimize(forms::decode_picture(blob.data, blob.size));
}
BENCHMARK(BM_DecodeLargePanorama)->Unit(benchmark::kMillisecond);

void BM_DecodeHelpChartProgressive(benchmark::State& state) {
    auto blob = assets::help_chart();
    for (auto _ : state) benchmark::DoNotOptimize(forms::decode_picture(blob.data, blob.size));
}
BENCHMARK(BM_DecodeHelpChartProgressive)->Unit(benchmark::kMillisecond);

// Saving the large panorama as the scratch BMP and reading it back.
void BM_ScratchFileRoundTrip(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "orvandel-bench-c";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("ORVANDEL_DRIVE_C", dir.c_str(), 1);
    auto blob = assets::panorama_large();
    forms::Picture picture = forms::decode_picture(blob.data, blob.size);
    for (auto _ : state) {
        forms::SavePicture(picture, "C:\\scratch.com");
        std::int16_t n = forms::FreeFile();
        forms::OpenBinary("C:\\scratch.com", n);
        viewer::BmpReadBack bmp;
        viewer::read_back_bmp(bmp, [&](void* b, std::size_t s) { return forms::Get(n, b, s); });
        forms::Close(n);
        forms::Kill("C:\\scratch.com");
        benchmark::DoNotOptimize(bmp.pixels.data());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScratchFileRoundTrip)->Unit(benchmark::kMillisecond);

struct CountingSink : viewer::SphereSink {
    double sum = 0;
    void begin_strip() override {}
    void colour(float, float, float) override {}
    void tex_coord(float s, float t) override { sum += s + t; }
    void vertex(float x, float y, float z) override { sum += x + y + z; }
    void end_strip() override {}
};

// What every full paint recomputes: the 4160 vertices of the sphere.
void BM_SphereVertices(benchmark::State& state) {
    for (auto _ : state) {
        CountingSink sink;
        viewer::emit_sphere(sink);
        benchmark::DoNotOptimize(sink.sum);
    }
}
BENCHMARK(BM_SphereVertices)->Unit(benchmark::kMicrosecond);

}  // namespace
