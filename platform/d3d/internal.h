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
}  // namespace qz::d3d
