#define GL_GLEXT_PROTOTYPES 1
#include "bench/d3d/raw_gl.h"

#include <GL/glcorearb.h>

namespace qz::bench {
namespace {

const char* kVS = R"(#version 450 core
layout(location = 0) in vec4 pos; layout(location = 1) in vec4 bgra;
uniform vec2 size; out vec4 col;
void main() {
    gl_Position = vec4(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0, pos.z, 1.0);
    col = bgra.zyxw;
})";
const char* kFS = R"(#version 450 core
in vec4 col; out vec4 o; void main() { o = col; })";

GLuint Compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

}  // namespace

void RawGLFinish() { glFinish(); }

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
    glNamedBufferData(vbo_, (GLsizeiptr)count * stride, vertices, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao_);
    glVertexArrayVertexBuffer(vao_, 0, vbo_, 0, stride);
    sizeLocation_ = glGetUniformLocation(program_, "size");
    glEnableVertexArrayAttrib(vao_, 0);
    glVertexArrayAttribFormat(vao_, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao_, 0, 0);
    glEnableVertexArrayAttrib(vao_, 1);
    glVertexArrayAttribFormat(vao_, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glVertexArrayAttribBinding(vao_, 1, 0);
}

RawTriangleList::~RawTriangleList() {
    glDeleteProgram(program_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
}

void RawTriangleList::Draw() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(program_);
    glUniform2f(sizeLocation_, (float)width_, (float)height_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, count_);
}

}  // namespace qz::bench
