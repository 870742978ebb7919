// Draws two kinds of picture in plain OpenGL, for comparison with the layers above it: a list of
// triangles given in pixels, and many small lit quads with a world matrix each. The constructors
// create the programs, buffers and fixed uniforms once; Draw then sets the state it depends on and
// issues the draws. Construction, drawing and destruction all need the same GL context current.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/d3d/raw_gl.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

namespace qz::bench {
namespace {

// Turns pixels with the origin at the top left into clip space: in a size of 800 x 600, (200, 150)
// becomes (-0.5, 0.5). The incoming w is ignored and replaced by 1. The colour's bytes arrive as
// B, G, R, A, so zyxw puts them in order.
const char* kVS = R"(#version 450 core
layout(location = 0) in vec4 pos; layout(location = 1) in vec4 bgra;
uniform vec2 size; out vec4 col;
void main() {
    gl_Position = vec4(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0, pos.z, 1.0);
    col = bgra.zyxw;
})";
const char* kFS = R"(#version 450 core
in vec4 col; out vec4 o; void main() { o = col; })";

// The device scene's lighting: ambient material 0.2 under ambient 0.25, white diffuse light.
const char* kLitVS = R"(#version 450 core
layout(location = 0) in vec3 pos; layout(location = 1) in vec3 nrm; layout(location = 2) in vec2 uv;
uniform mat4 world; uniform mat4 proj; uniform vec3 lightDir;
out vec4 col; out vec2 tc;
void main() {
    vec4 p = world * vec4(pos, 1.0);
    gl_Position = proj * p;
    vec3 n = mat3(world) * nrm;
    col = vec4(vec3(0.2 * 0.25) + vec3(max(dot(n, -lightDir), 0.0)), 1.0);
    tc = uv;
})";
// The light can exceed 1: a quad facing the viewer gets 0.05 + 1.0 = 1.05. Clamping before the
// texture is applied keeps a grey texel at its own value instead of 5% brighter.
const char* kLitFS = R"(#version 450 core
in vec4 col; in vec2 tc; layout(binding = 0) uniform sampler2D t; out vec4 o;
void main() { o = clamp(col, 0.0, 1.0) * texture(t, tc); })";

GLuint Compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

GLuint Link(const char* vsSource, const char* fsSource) {
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, vsSource), fs = Compile(GL_FRAGMENT_SHADER, fsSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // While attached, the shaders are only marked for deletion; they go when the program does, so
    // the caller has just the program to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

}  // namespace

void RawGLFinish() { glFinish(); }

// Builds a new program on each call, so callers share no uniform values, and each must delete its
// own.
uint32_t RawLitProgram() { return Link(kLitVS, kLitFS); }

// count is in vertices, not triangles. Each vertex starts with four floats of position and has
// four colour bytes at offset 16, so stride must be at least 20; anything beyond is skipped. The
// data is copied into the buffer and need not outlive the call.
RawTriangleList::RawTriangleList(const void* vertices, int count, int stride, int width, int height)
    : count_(count), width_(width), height_(height) {
    program_ = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, kVS), fs = Compile(GL_FRAGMENT_SHADER, kFS);
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glCreateBuffers(1, &vbo_);
    // Widened before the multiplication, so that a large list does not overflow int.
    glNamedBufferData(vbo_, (GLsizeiptr)count * stride, vertices, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao_);
    glVertexArrayVertexBuffer(vao_, 0, vbo_, 0, stride);
    sizeLocation_ = glGetUniformLocation(program_, "size");
    glEnableVertexArrayAttrib(vao_, 0);
    glVertexArrayAttribFormat(vao_, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao_, 0, 0);
    glEnableVertexArrayAttrib(vao_, 1);
    // Normalised: byte 255 reaches the shader as 1.0.
    glVertexArrayAttribFormat(vao_, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glVertexArrayAttribBinding(vao_, 1, 0);
}

RawTriangleList::~RawTriangleList() {
    glDeleteProgram(program_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
}

void RawTriangleList::Draw() {
    // The context's viewport is the device's until it draws (0 x 0 before its first draw).
    glViewport(0, 0, width_, height_);
    // Switches off what the device may have left on in the shared context. The framebuffer is not
    // touched: the triangles go into whichever one is bound.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(program_);
    glUniform2f(sizeLocation_, (float)width_, (float)height_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, count_);
}

// quad points to one quad of 4 vertices of 32 bytes: position, normal, texture coordinates. Unlike
// RawTriangleList, this class draws into a framebuffer of its own.
RawLitQuads::RawLitQuads(const void* quad, int quads, int width, int height)
    : quads_(quads), width_(width), height_(height) {
    program_ = RawLitProgram();
    worldLocation_ = glGetUniformLocation(program_, "world");
    constexpr size_t kQuadBytes = 4 * 32;
    std::vector<unsigned char> vertices((size_t)quads * kQuadBytes);
    // The same quad repeated, so that each draw reads vertices of its own: quad 3 is vertices 12
    // to 15.
    for (int i = 0; i < quads; ++i) std::memcpy(&vertices[(size_t)i * kQuadBytes], quad, kQuadBytes);
    glCreateBuffers(1, &vbo_);
    glNamedBufferData(vbo_, (GLsizeiptr)vertices.size(), vertices.data(), GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao_);
    glVertexArrayVertexBuffer(vao_, 0, vbo_, 0, 32);
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexArrayAttrib(vao_, i);
        glVertexArrayAttribFormat(vao_, i, i == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, i * 12);
        glVertexArrayAttribBinding(vao_, i, 0);
    }
    uint32_t texels[64];
    for (int i = 0; i < 64; ++i) texels[i] = (i & 1) ? 0xFFFFFFFFu : 0xFF808080u;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    glTextureStorage2D(texture_, 1, GL_RGBA8, 8, 8);
    glTextureSubImage2D(texture_, 0, 0, 0, 8, 8, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    // Direct3D's default (and the render API scene's) point sampling.
    glTextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateFramebuffers(1, &fbo_);
    glCreateTextures(GL_TEXTURE_2D, 1, &color_);
    glTextureStorage2D(color_, 1, GL_RGB8, width, height);
    glCreateRenderbuffers(1, &depth_);
    glNamedRenderbufferStorage(depth_, GL_DEPTH24_STENCIL8, width, height);
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_, 0);
    glNamedFramebufferRenderbuffer(fbo_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    // Set directly on the program, without making it current. The values stay with it, so Draw
    // sends only the world matrices.
    glProgramUniformMatrix4fv(program_, glGetUniformLocation(program_, "proj"), 1, GL_FALSE, proj);
    glProgramUniform3f(program_, glGetUniformLocation(program_, "lightDir"), 0.3f, -0.3f, 1.0f);
}

RawLitQuads::~RawLitQuads() {
    glDeleteProgram(program_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteTextures(1, &texture_);
    glDeleteTextures(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteFramebuffers(1, &fbo_);
}

// worlds holds 16 floats for each quad, with the translation in elements 12 to 14. The framebuffer
// stays bound afterwards, so a caller that draws elsewhere must bind its own again.
void RawLitQuads::Draw(const float* worlds) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    // The scissor and the masks limit glClear too, so they are set before it.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Direct3D's default depth comparison.
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0.125f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glBindTextureUnit(0, texture_);
    for (int i = 0; i < quads_; ++i) {
        glUniformMatrix4fv(worldLocation_, 1, GL_FALSE, worlds + 16 * i);
        glDrawArrays(GL_TRIANGLE_STRIP, 4 * i, 4);
    }
}

}  // namespace qz::bench
