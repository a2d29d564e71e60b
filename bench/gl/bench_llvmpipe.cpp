// The preview renderer against Mesa's llvmpipe, both on every core: the
// same two million triangles (the benchmark grid, read and evaluated by the
// preview renderer) drawn at the same size with four samples per pixel,
// depth tested and lit per vertex, the picture resolved into memory.
//
// llvmpipe runs through EGL's surfaceless platform into a multisampled
// framebuffer object; LP_NUM_THREADS is left alone, so it uses every core.
// Run with LIBGL_ALWAYS_SOFTWARE=1 where a GPU driver would be picked.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/previewrenderer.h"
#include "preview/gridscene.h"
#include "common/timing.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace MayaPreview;
using namespace BenchTiming;

namespace
{

// The projection is packed into four numbers in place of a matrix. The camera looks down its
// negative z axis, so w is -v.z, the distance in front of it. The light is the cosine between the
// normal and the direction to the camera; abs lights a face from either side, so the winding of
// the grid does not matter.
const char VertexShader[] = R"(#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelView;
uniform vec4 projection; // scale x, scale y, depth a, depth b
out vec3 color;
void main()
{
    vec4 v = modelView * vec4(position, 1.0);
    vec3 n = normalize(mat3(modelView) * normal);
    // Maya's default light: from the camera.
    float light = abs(dot(n, normalize(-v.xyz)));
    color = vec3(0.5) * light;
    gl_Position = vec4(v.x * projection.x, v.y * projection.y, projection.z * v.z + projection.w, -v.z);
}
)";

// Alpha is 1 wherever a triangle lands, while the clear leaves 0; the count of covered pixels at
// the end relies on this.
const char FragmentShader[] = R"(#version 300 es
precision mediump float;
in vec3 color;
out vec4 fragment;
void main()
{
    fragment = vec4(color, 1.0);
}
)";

// The null length tells GL that the source ends at its zero byte. On failure the driver's log is
// printed, cut to the buffer's 1024 bytes, and the shader's name is returned either way.
GLuint compile(GLenum type, const char *source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
    }
    return shader;
}

// Goes from display to config to context, each step needing the one before it. No GL call may be
// made until this has returned true, as there is no current context before that. Each failure
// prints its own message and returns false.
bool makeContext()
{
    // The function belongs to an EGL extension, so it is looked up at run time instead of being
    // linked.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        std::fprintf(stderr, "no eglGetPlatformDisplayEXT\n");
        return false;
    }
    const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        std::fprintf(stderr, "no surfaceless EGL display\n");
        return false;
    }
    // The surface type is spelled out because EGL otherwise looks for configs that can draw to
    // windows, and a surfaceless display has no windows.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                       EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        std::fprintf(stderr, "no EGL config for OpenGL ES 3\n");
        return false;
    }
    // Selects the API that eglCreateContext makes a context for, so it has to come first.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    // Made current without any surface, so there is no default framebuffer to draw to; main has to
    // bring its own.
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::fprintf(stderr, "cannot make an OpenGL ES 3 context current\n");
        return false;
    }
    // Shows which driver really ran: the comparison only holds when the renderer named here is
    // llvmpipe.
    std::printf("OpenGL: %s, %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    return true;
}

} // namespace

// bench_llvmpipe [grid size, default 1000] [width, default 3840] [height, default 2160] [rounds, default 7]
int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int width = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8192) : 3840;
    const int height = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 8192) : 2160;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;

    // Soft edges, so that both light per vertex.
    const std::string text = generateScene(n, true);
    MayaScene scene;
    EvaluatedScene evaluated;
    std::string error;
    // Exactly one item is required, because the GL side draws items[0] alone while drawScene draws
    // the whole scene.
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error)
        || !evaluateScene(scene, std::string(), &evaluated, &error) || evaluated.items.size() != 1) {
        std::fprintf(stderr, "cannot read the grid: %s\n", error.c_str());
        return 1;
    }
    // Maya's default light only, which the shader above stands for.
    evaluated.lights.clear();
    // Replaces the scene's own picture size, so that both renderers fill the same number of
    // pixels.
    evaluated.width = width;
    evaluated.height = height;
    // Both references point into evaluated, which must stay alive and unchanged until the GL
    // buffers are filled.
    const DrawItem &item = evaluated.items[0];
    const Geometry &g = *item.geometry;
    // Three indices make a triangle: a grid of 1000 x 1000 quads has 6,000,000 indices and
    // 2,000,000 triangles.
    const size_t triangles = g.triangles.size() / 3;

    RenderSettings settings;
    std::vector<double> ours;
    // Runs before the GL context exists, so no llvmpipe work competes for the cores. Reading and
    // evaluating the scene are already done and not counted.
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        const Image image = drawScene(evaluated, settings);
        ours.push_back(secondsSince(start));
    }

    if (!makeContext())
        return 1;
    GLuint buffers[3];
    glGenBuffers(3, buffers);
    // glVertexAttribPointer remembers the buffer bound to GL_ARRAY_BUFFER when it is called, so
    // each bind, upload and pointer call must stay together. Attributes 0 and 1 match the
    // locations in the vertex shader.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g.positions.size() * sizeof(float)), g.positions.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g.normals.size() * sizeof(float)), g.normals.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    // Stays bound, which is why glDrawElements below can pass a null pointer as the offset of the
    // first index. One index picks both position and normal, so the two arrays must run in
    // parallel.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(g.triangles.size() * sizeof(uint32_t)), g.triangles.data(),
                 GL_STATIC_DRAW);

    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FragmentShader));
    glLinkProgram(program);
    // glUniform calls act on the program in use, so this has to come before the uniforms are set.
    glUseProgram(program);
    // The grid's camera as the preview renderer sets it up: horizontal film
    // fit, default near and far clip planes.
    const CameraView &camera = evaluated.camera;
    // With row vectors the product reads from left to right: object to world, then world to
    // camera.
    const Mat4 modelView = item.world * camera.world.inverted();
    // A row-vector matrix stored row by row has the same memory layout as GL's column-vector
    // matrix stored column by column: the translation sits in m[12] to m[14] in both. That is why
    // the upload passes GL_FALSE for the transpose.
    float m[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m[r * 4 + c] = float(modelView.m[r][c]); // row vectors, read as GL's columns
    }
    // Half the film width over the focal length, the aperture turned from inches to millimetres.
    // An aperture of 36 mm with a 35 mm lens gives 0.514, and at 3840x2160 the half height is
    // 0.514 * 0.5625 = 0.289.
    const double halfWidth = camera.horizontalAperture * 25.4 / camera.focalLength * 0.5;
    const double halfHeight = halfWidth * double(height) / double(width);
    const double nearClip = camera.nearClip, farClip = camera.farClip;
    glUniformMatrix4fv(glGetUniformLocation(program, "modelView"), 1, GL_FALSE, m);
    // The last two values map depth to GL's range: a point at the near plane gets z = -near with w
    // = near, which is -1 after the division, and one at the far plane gets +1.
    glUniform4f(glGetUniformLocation(program, "projection"), float(1.0 / halfWidth), float(1.0 / halfHeight),
                float(-(farClip + nearClip) / (farClip - nearClip)),
                float(-2.0 * farClip * nearClip / (farClip - nearClip)));

    // Framebuffer 0 holds four-sample colour and depth, framebuffer 1 plain colour. The second is
    // needed because glReadPixels cannot read a multisampled framebuffer.
    GLuint framebuffers[2], renderbuffers[3];
    glGenFramebuffers(2, framebuffers);
    glGenRenderbuffers(3, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    // GL may grant more samples than were asked for, which would give llvmpipe more work than the
    // other side. The count belongs to the bound framebuffer, so it is read while framebuffer 0 is
    // bound.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || samples != 4) {
        std::fprintf(stderr, "no %dx%d framebuffer of 4 samples (%d)\n", width, height, samples);
        return 1;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[2]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[2]);

    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    std::vector<double> theirs;
    size_t covered = 0;
    // One round more than asked for: with 7 rounds it draws 8 times and keeps 7 times.
    for (int round = 0; round <= rounds; ++round) {
        const Clock::time_point start = Clock::now();
        // Needed in each round, because the resolve below leaves framebuffer 1 bound for drawing.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, GLsizei(g.triangles.size()), GL_UNSIGNED_INT, nullptr);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        // Averages the four samples of each pixel into one. Resolving allows no scaling, so both
        // rectangles are the same.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
        // Waits for the drawing to finish and brings the picture into memory, as drawScene also
        // returns a finished image. Without it the clock could stop while llvmpipe was still
        // working.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The first round compiles llvmpipe's shaders and is not counted.
        if (round > 0)
            theirs.push_back(secondsSince(start));
    }
    // Looks at the last round's picture. Alpha is the fourth byte and so the top one on a
    // little-endian machine; a pixel with one covered sample of four counts too. A count of zero
    // would show that nothing was drawn.
    for (const uint32_t p : pixels)
        covered += (p >> 24) != 0;
    if (glGetError() != GL_NO_ERROR)
        std::fprintf(stderr, "OpenGL error\n");

    const double ourTime = median(ours), theirTime = median(theirs);
    std::printf("%zu triangles at %dx%d, 4 samples per pixel, %d cores, median of %d rounds\n", triangles, width,
                height, availableCores(), rounds);
    std::printf("  mayapreview: %.3f s  %.1f M triangles/s\n", ourTime, double(triangles) / ourTime / 1e6);
    std::printf("  llvmpipe:    %.3f s  %.1f M triangles/s  (%zu pixels covered)\n", theirTime,
                double(triangles) / theirTime / 1e6, covered);
    // Both drew the same triangles, so the ratio of the rates is the inverse ratio of the times:
    // 0.50 s against 0.08 s is 6.25x.
    std::printf("  mayapreview is %.2fx llvmpipe's rate (goal 5x)\n", theirTime / ourTime);
    return 0;
}
