// A large PNG and a large JPEG, made here, decoded by bare libpng / libjpeg (the baseline)
// and loaded into a mip-mapped A8R8G8B8 texture the way D3DXCreateTextureFromFileInMemoryEx
// does (decode, convert, full box-filtered chain). Ratios of the two are printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>

#include <jpeglib.h>

#include "platform/d3dx/internal.h"
#include "qz/platform/d3dx8.h"

using namespace qz::d3dx;

namespace {

constexpr uint32_t kSize = 2048;

// A picture with smooth areas and detail, so neither codec has it too easy.
Image makePicture() {
    Image img(kSize, kSize);
    uint32_t s = 1;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            s = s * 1664525u + 1013904223u;
            float* p = img.at(x, y);
            const float n = ((s >> 24) & 15) / 255.0f;
            p[0] = 0.5f + 0.4f * std::sin(x * 0.01f) + n;
            p[1] = 0.5f + 0.4f * std::cos(y * 0.013f) - n;
            p[2] = (x ^ y) % 256 / 255.0f;
            p[3] = 1.0f;
        }
    return img;
}

const std::vector<uint8_t>& pngFile() {
    static const std::vector<uint8_t> f = encodePng(makePicture(), false);
    return f;
}
const std::vector<uint8_t>& jpegFile() {
    static const std::vector<uint8_t> f = encodeJpeg(makePicture(), 85);
    return f;
}

// Baselines: the libraries alone, to B, G, R, A bytes.
void bareLibpng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) std::abort();
}

void bareLibjpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    out.resize((size_t)cinfo.output_width * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + (size_t)cinfo.output_scanline * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// The texture's levels in system memory, as a managed texture holds them.
struct Chain {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<PixelView> views;
    Chain() {
        for (uint32_t w = kSize; w >= 1; w /= 2) {
            bytes.emplace_back((size_t)w * w * 4);
            views.push_back(PixelView{fmt::A8R8G8B8, w, w, (int64_t)w * 4, bytes.back().data()});
        }
    }
};

void loadIntoChain(const std::vector<uint8_t>& file, Chain& chain) {
    FileImage img;
    if (decodeImageFile(file.data(), file.size(), false, img) != kOk) std::abort();
    if (fillLevels(img, 0, chain.views, kFilterTriangle | kFilterDither, kFilterBox, 0) != kOk) std::abort();
}

void BM_PngBareLibpng(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bareLibpng(pngFile(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_PngMipMappedTexture(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        loadIntoChain(pngFile(), chain);
        benchmark::DoNotOptimize(chain.bytes.back().data());
    }
}
void BM_JpegBareLibjpeg(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bareLibjpeg(jpegFile(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_JpegMipMappedTexture(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        loadIntoChain(jpegFile(), chain);
        benchmark::DoNotOptimize(chain.bytes.back().data());
    }
}
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngMipMappedTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegMipMappedTexture)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("%ux%u picture: PNG %zu bytes, JPEG %zu bytes\n", kSize, kSize, pngFile().size(), jpegFile().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* subject, const char* base) {
        auto s = reporter.times.find(subject), b = reporter.times.find(base);
        if (s != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%s: mip-mapped texture / bare decode = %.2f\n", what, s->second / b->second);
    };
    ratio("PNG", "BM_PngMipMappedTexture", "BM_PngBareLibpng");
    ratio("JPEG", "BM_JpegMipMappedTexture", "BM_JpegBareLibjpeg");
    benchmark::Shutdown();
    return 0;
}
