#pragma once
// What other parts of the platform layer (the system description above all) may ask of the
// device layer, beyond the public d3d8.h / qzd3d.h. Not part of the host's interface.

// The GL renderer behind the device, "<GL_RENDERER> | <GL_VERSION>" (for example
// "llvmpipe (LLVM 15.0.6, 256 bits) | 4.5 (Core Profile) Mesa 22.3.6"). Makes the process's
// context if there is none yet; "" when no context can be had.
namespace qz::d3d {
const char* GLRendererString();
// GL_VENDOR of the same context ("Mesa", ...); "" when no context can be had.
const char* GLVendorString();

// For loaders that write every byte of every level of the texture they create before anything
// can read it: while one lives, the next CreateTexture or CreateCubeTexture made on this
// thread through our device leaves the levels' storage as it comes (recycled pages are not
// cleared first). Any other device ignores it; the scope's end forgets it if no creation came.
class UnclearedLevels {
public:
    UnclearedLevels();
    ~UnclearedLevels();
    UnclearedLevels(const UnclearedLevels&) = delete;
    UnclearedLevels& operator=(const UnclearedLevels&) = delete;
};
}  // namespace qz::d3d
