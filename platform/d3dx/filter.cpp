// Resampling: every filter type is a list of weighted source taps per destination column
// (and per row), applied separably. Taps outside the image wrap, or mirror with the
// MIRROR flags, which is what keeps tiling textures seamless when they are shrunk.
#include <algorithm>
#include <cmath>

#include "platform/d3dx/internal.h"

namespace qz::d3dx {
namespace {

struct Tap {
    uint32_t index;
    float weight;
};
struct Taps {
    std::vector<uint32_t> start;  // first tap of each destination texel; one extra at the end
    std::vector<Tap> taps;
};

uint32_t AddressOf(int64_t i, uint32_t n, bool mirror) {
    if (!mirror) {
        int64_t m = i % (int64_t)n;
        return (uint32_t)(m < 0 ? m + n : m);
    }
    int64_t period = 2 * (int64_t)n;
    int64_t m = i % period;
    if (m < 0) m += period;
    return (uint32_t)(m < n ? m : period - 1 - m);
}

Taps MakeTaps(uint32_t src, uint32_t dst, uint32_t type, bool mirror) {
    Taps t;
    t.start.reserve(dst + 1);
    const double scale = (double)src / dst;
    auto add = [&](int64_t i, double w) {
        if (w > 0) t.taps.push_back({AddressOf(i, src, mirror), (float)w});
    };
    for (uint32_t x = 0; x < dst; ++x) {
        t.start.push_back((uint32_t)t.taps.size());
        const size_t first = t.taps.size();
        const double centre = (x + 0.5) * scale;  // in source texels, edges at integers
        switch (type) {
        case kFilterPoint:
            add(std::min<int64_t>((int64_t)std::floor(centre), src - 1), 1.0);
            break;
        case kFilterLinear: {
            double c = centre - 0.5;
            int64_t i = (int64_t)std::floor(c);
            double f = c - i;
            add(i, 1.0 - f);
            add(i + 1, f);
            break;
        }
        case kFilterTriangle: {
            // A tent as wide as the footprint when shrinking, bilinear when growing.
            double radius = std::max(1.0, scale);
            double c = centre - 0.5;
            for (int64_t i = (int64_t)std::ceil(c - radius); i <= (int64_t)std::floor(c + radius); ++i)
                add(i, 1.0 - std::fabs(i - c) / radius);
            break;
        }
        default: {  // box: the source area under the destination texel
            double lo = x * scale, hi = (x + 1) * scale;
            for (int64_t i = (int64_t)std::floor(lo); (double)i < hi; ++i)
                add(i, std::min<double>(hi, i + 1) - std::max<double>(lo, i));
            break;
        }
        }
        float sum = 0;
        for (size_t k = first; k < t.taps.size(); ++k) sum += t.taps[k].weight;
        if (sum > 0)
            for (size_t k = first; k < t.taps.size(); ++k) t.taps[k].weight /= sum;
    }
    t.start.push_back((uint32_t)t.taps.size());
    return t;
}

Image CopyUnscaled(const Image& src, uint32_t w, uint32_t h) {
    Image out(w, h);
    out.signedMask = src.signedMask;
    const uint32_t cw = std::min(w, src.width), ch = std::min(h, src.height);
    for (uint32_t y = 0; y < ch; ++y)
        std::copy_n(src.at(0, y), (size_t)cw * 4, out.at(0, y));
    return out;
}

}  // namespace

bool ValidFilter(uint32_t filter) {
    uint32_t type = filter & 0xFFFF;
    if (type < kFilterNone || type > kFilterBox) return false;
    return (filter & ~(0xFFFFu | kFilterMirrorU | kFilterMirrorV | kFilterMirrorW | kFilterDither)) == 0;
}

Image Resample(const Image& src, uint32_t w, uint32_t h, uint32_t filter) {
    const uint32_t type = filter & 0xFFFF;
    if (w == src.width && h == src.height) return src;
    if (type == kFilterNone || src.width == 0 || src.height == 0) return CopyUnscaled(src, w, h);

    // Rows first into a w x src.height image, then columns.
    Image mid(w, src.height);
    mid.signedMask = src.signedMask;
    if (w == src.width) {
        mid = src;
    } else {
        Taps tx = MakeTaps(src.width, w, type, (filter & kFilterMirrorU) != 0);
        for (uint32_t y = 0; y < src.height; ++y) {
            const float* in = src.at(0, y);
            float* o = mid.at(0, y);
            for (uint32_t x = 0; x < w; ++x, o += 4) {
                float acc[4] = {0, 0, 0, 0};
                for (uint32_t k = tx.start[x]; k < tx.start[x + 1]; ++k) {
                    const float* p = in + (size_t)tx.taps[k].index * 4;
                    const float wt = tx.taps[k].weight;
                    for (int c = 0; c < 4; ++c) acc[c] += p[c] * wt;
                }
                std::copy_n(acc, 4, o);
            }
        }
    }
    if (h == src.height) return mid;
    Image out(w, h);
    out.signedMask = src.signedMask;
    Taps ty = MakeTaps(src.height, h, type, (filter & kFilterMirrorV) != 0);
    for (uint32_t y = 0; y < h; ++y) {
        float* o = out.at(0, y);
        for (uint32_t k = ty.start[y]; k < ty.start[y + 1]; ++k) {
            const float* in = mid.at(0, ty.taps[k].index);
            const float wt = ty.taps[k].weight;
            for (size_t i = 0; i < (size_t)w * 4; ++i) o[i] += in[i] * wt;
        }
    }
    return out;
}

void ApplyColorKey(Image& img, uint32_t key) {
    if (key == 0) return;
    for (size_t i = 0; i < img.px.size(); i += 4) {
        float* p = &img.px[i];
        auto q = [](float v) { return (uint32_t)(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        uint32_t argb = (q(p[3]) << 24) | (q(p[0]) << 16) | (q(p[1]) << 8) | q(p[2]);
        if (argb == key) p[0] = p[1] = p[2] = p[3] = 0.0f;
    }
}

}  // namespace qz::d3dx
