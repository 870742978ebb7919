// qz_golden: the comparison behind the examples' picture tests.
//
//   qz_golden compare REFERENCE ACTUAL [--tolerance T] [--diff FILE]
//       exit 0 when every pixel of ACTUAL is within T (per channel, default 3) of REFERENCE,
//       1 when some are not (or the sizes differ), 2 when a file cannot be read. --diff
//       writes a picture of where they differ (red) over a dimmed copy of the reference.
//   qz_golden plant IN OUT
//       OUT is IN with a one-pixel-wide column through the middle changed by half the range
//       of every channel: the change the comparison must never let through.
//
// Any PNG (or other image file the kernel reads) works as input; alpha is ignored, since
// presented pictures have none.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx/internal.h"

namespace {

using namespace qz::d3dx;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;  // 4 bytes a pixel, top row first
    const uint8_t* at(uint32_t x, uint32_t y) const { return &bgra[((size_t)y * width + x) * 4]; }
    uint8_t* at(uint32_t x, uint32_t y) { return &bgra[((size_t)y * width + x) * 4]; }
};

bool Read(const char* path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FileImage file;
    if (bytes.empty() || decodeImageFile(bytes.data(), bytes.size(), false, file) != kOk || file.levels.empty()) {
        std::fprintf(stderr, "qz_golden: cannot read %s as an image\n", path);
        return false;
    }
    Level& level = file.levels[0];
    Image img;
    if (readPixels(level.view(file.format), 0, 0, level.width, level.height, img) != kOk) {
        std::fprintf(stderr, "qz_golden: cannot convert %s\n", path);
        return false;
    }
    out.width = img.width;
    out.height = img.height;
    out.bgra.assign((size_t)img.width * img.height * 4, 0);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const float* p = img.at(x, y);
            uint8_t* q = out.at(x, y);
            for (int c = 0; c < 3; ++c) q[2 - c] = (uint8_t)(p[c] * 255.0f + 0.5f);  // RGBA -> BGR
            q[3] = 255;
        }
    return true;
}

bool Write(const char* path, const Picture& pic) {
    Image img(pic.width, pic.height);
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x) {
            const uint8_t* p = pic.at(x, y);
            float* q = img.at(x, y);
            q[0] = p[2] / 255.0f;
            q[1] = p[1] / 255.0f;
            q[2] = p[0] / 255.0f;
            q[3] = 1.0f;
        }
    const std::vector<uint8_t> png = encodePng(img, false);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), (std::streamsize)png.size());
    if (png.empty() || !out) {
        std::fprintf(stderr, "qz_golden: cannot write %s\n", path);
        return false;
    }
    return true;
}

int Compare(const char* referencePath, const char* actualPath, int tolerance, const char* diffPath) {
    Picture reference, actual;
    if (!Read(referencePath, reference) || !Read(actualPath, actual)) return 2;
    if (reference.width != actual.width || reference.height != actual.height) {
        std::printf("qz_golden: sizes differ: reference %ux%u, picture %ux%u\n", reference.width,
                    reference.height, actual.width, actual.height);
        return 1;
    }
    Picture diff = reference;
    size_t over = 0;
    int largest = 0;
    uint32_t firstX = 0, firstY = 0;
    for (uint32_t y = 0; y < reference.height; ++y)
        for (uint32_t x = 0; x < reference.width; ++x) {
            const uint8_t* r = reference.at(x, y);
            const uint8_t* a = actual.at(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs((int)r[c] - (int)a[c]));
            uint8_t* q = diff.at(x, y);
            if (d > tolerance) {
                if (over++ == 0) firstX = x, firstY = y;
                q[0] = 0, q[1] = 0, q[2] = 255;
            } else {
                for (int c = 0; c < 3; ++c) q[c] = (uint8_t)(q[c] / 4);
            }
            largest = std::max(largest, d);
        }
    if (over == 0) {
        std::printf("qz_golden: match (%ux%u, largest channel difference %d, tolerance %d)\n", reference.width,
                    reference.height, largest, tolerance);
        return 0;
    }
    std::printf("qz_golden: %zu pixel(s) differ by more than %d, the first at (%u, %u); largest channel "
                "difference %d\n",
                over, tolerance, firstX, firstY, largest);
    if (diffPath && Write(diffPath, diff)) std::printf("qz_golden: where they differ: %s\n", diffPath);
    return 1;
}

int Plant(const char* inPath, const char* outPath) {
    Picture pic;
    if (!Read(inPath, pic)) return 2;
    const uint32_t x = pic.width / 2;
    for (uint32_t y = 0; y < pic.height; ++y)
        for (int c = 0; c < 3; ++c) pic.at(x, y)[c] ^= 0x80;
    return Write(outPath, pic) ? 0 : 2;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qz_golden compare REFERENCE ACTUAL [--tolerance T] [--diff FILE]\n"
                 "       qz_golden plant IN OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0) {
        int tolerance = 3;
        const char* diff = nullptr;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--tolerance") == 0 && i + 1 < argc) tolerance = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--diff") == 0 && i + 1 < argc) diff = argv[++i];
            else return Usage();
        }
        return Compare(argv[2], argv[3], tolerance, diff);
    }
    if (argc == 4 && std::strcmp(argv[1], "plant") == 0) return Plant(argv[2], argv[3]);
    return Usage();
}
