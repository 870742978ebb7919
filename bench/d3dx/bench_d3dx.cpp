// A large PNG and a large JPEG, made here, decoded by bare libpng / libjpeg into a fresh
// buffer with a plain box-filtered mip chain in fresh buffers (the baseline: the same work a
// load into a mip-mapped texture has to do) and loaded into a mip-mapped A8R8G8B8 texture:
// into system-memory levels through the D3DX core (decode, convert, full box-filtered chain),
// and, when the device is built, through D3DXCreateTextureFromFileInMemoryEx into a headless
// device's managed texture, warm (the levels of the last load's texture reused) and cold
// (fresh pages, as a first load of its size). Decoding alone into a kept buffer is the floor.
// The ratios against the baseline are printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "platform/d3dx/internal.h"
#include "qz/platform/d3dx8.h"
#include "bench/support/ratio_reporter.h"
#ifdef QZ_BENCH_WITH_DEVICE
#include "platform/d3d/pixel_store.h"
#include "tests/support/headless_device.h"
#endif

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
    static const std::vector<uint8_t> f = EncodePng(makePicture(), false);
    return f;
}
const std::vector<uint8_t>& jpegFile() {
    static const std::vector<uint8_t> f = EncodeJpeg(makePicture(), 85);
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

// The baseline's mip chain: each level a fresh buffer, each texel the mean of four.
void boxChain(const std::vector<uint8_t>& top, uint32_t size) {
    std::vector<std::vector<uint8_t>> levels;
    const std::vector<uint8_t>* above = &top;
    for (uint32_t w = size / 2; w >= 1; w /= 2) {
        std::vector<uint8_t> level((size_t)w * w * 4);
        const uint8_t* src = above->data();
        const size_t srcPitch = (size_t)w * 8;
        for (uint32_t y = 0; y < w; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const uint8_t* p = src + y * 2 * srcPitch + x * 8 + c;
                    level[((size_t)y * w + x) * 4 + c] = (uint8_t)((p[0] + p[4] + p[srcPitch] + p[srcPitch + 4] + 2) / 4);
                }
        levels.push_back(std::move(level));
        above = &levels.back();
        benchmark::DoNotOptimize(levels.back().data());
    }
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

// As the entry point does it: the header, then the picture straight into level 0.
void loadIntoChain(const std::vector<uint8_t>& file, Chain& chain) {
    FileImage img;
    if (DecodeImageFile(file.data(), file.size(), true, img) != kOk) std::abort();
    const PixelView* into = DecodesInto(img.info, chain.views[0]) ? &chain.views[0] : nullptr;
    if (DecodeImageFile(file.data(), file.size(), false, img, into) != kOk) std::abort();
    if (FillLevels(img, 0, chain.views, kFilterTriangle | kFilterDither, kFilterBox, 0) != kOk) std::abort();
}

void BM_PngBareLibpng(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> out;
        bareLibpng(pngFile(), out);
        boxChain(out, kSize);
        benchmark::DoNotOptimize(out.data());
    }
}
// The floor: decoding alone, into one buffer kept across loads, no mip chain.
void BM_PngDecodeOnly(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bareLibpng(pngFile(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_JpegDecodeOnly(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bareLibjpeg(jpegFile(), out);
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
    for (auto _ : state) {
        std::vector<uint8_t> out;
        bareLibjpeg(jpegFile(), out);
        boxChain(out, kSize);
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
#ifdef QZ_BENCH_WITH_DEVICE
// The same through the D3DX entry point and a headless device's managed texture.
qz::test::HeadlessDevice gHeadless;
IDirect3DDevice8*& gDevice = gHeadless.device;

bool makeDevice() {
    qz::test::DeviceOptions options;
    options.depth = false;
    options.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return SUCCEEDED(gHeadless.Create(options));
}

// cold: every load finds no freed levels to reuse, as the first load of a size does.
void deviceLoad(benchmark::State& state, const std::vector<uint8_t>& file, bool cold = false) {
    if (!gDevice) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            qz::d3d::TrimPixelCache();
            state.ResumeTiming();
        }
        IDirect3DTexture8* tex = nullptr;
        if (FAILED(D3DXCreateTextureFromFileInMemoryEx(gDevice, file.data(), (UINT)file.size(), D3DX_DEFAULT,
                                                       D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8,
                                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                       nullptr, &tex))) {
            state.SkipWithError("load failed");
            return;
        }
        tex->Release();
    }
}
void BM_PngDeviceTexture(benchmark::State& state) { deviceLoad(state, pngFile()); }
void BM_JpegDeviceTexture(benchmark::State& state) { deviceLoad(state, jpegFile()); }
void BM_PngDeviceTextureCold(benchmark::State& state) { deviceLoad(state, pngFile(), true); }
void BM_JpegDeviceTextureCold(benchmark::State& state) { deviceLoad(state, jpegFile(), true); }
BENCHMARK(BM_PngDeviceTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDeviceTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDeviceTextureCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDeviceTextureCold)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngMipMappedTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegMipMappedTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("%ux%u picture: PNG %zu bytes, JPEG %zu bytes\n", kSize, kSize, pngFile().size(), jpegFile().size());
#ifdef QZ_BENCH_WITH_DEVICE
    if (!makeDevice()) std::printf("no headless device: the device rows are skipped\n");
#endif
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    auto ratio = [&](const char* what, const char* subject, const char* base) {
        double r;
        if (reporter.Ratio(subject, base, &r)) std::printf("%-60s %7.2fx\n", what, r);
    };
    // The goals are for the whole load into a device texture; the system-memory chain shows
    // how much of it the D3DX core alone takes.
    reporter.Goal("d3dx: PNG 2048^2 into a mip-mapped texture / bare decode+mips", "BM_PngDeviceTexture",
                  "BM_PngBareLibpng", 1.10);
    reporter.Goal("d3dx: JPEG 2048^2 into a mip-mapped texture / bare decode+mips", "BM_JpegDeviceTexture",
                  "BM_JpegBareLibjpeg", 1.30);
    ratio("for scale: PNG into system-memory levels / bare decode+mips", "BM_PngMipMappedTexture", "BM_PngBareLibpng");
    ratio("for scale: JPEG into system-memory levels / bare decode+mips", "BM_JpegMipMappedTexture",
          "BM_JpegBareLibjpeg");
    // A first load of its size (no freed levels to reuse), and the load against decoding alone.
    ratio("for scale: PNG first load (fresh pages) / bare decode+mips", "BM_PngDeviceTextureCold", "BM_PngBareLibpng");
    ratio("for scale: JPEG first load (fresh pages) / bare decode+mips", "BM_JpegDeviceTextureCold",
          "BM_JpegBareLibjpeg");
    ratio("for scale: PNG into a mip-mapped texture / decode alone", "BM_PngDeviceTexture", "BM_PngDecodeOnly");
    ratio("for scale: JPEG into a mip-mapped texture / decode alone", "BM_JpegDeviceTexture", "BM_JpegDecodeOnly");
#ifdef QZ_BENCH_WITH_DEVICE
    gHeadless.Release();
#endif
    benchmark::Shutdown();
    return 0;
}
