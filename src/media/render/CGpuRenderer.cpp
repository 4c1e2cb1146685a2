/*
 * OpenGL renderer that draws layers into an off-screen back buffer texture and, at EndFrame, blits
 * it flipped and scaled onto the window, adding the window's overlay on top. Start creates the
 * shared vertex buffer, samplers and back buffer and demands that built-in pass 0 compiles;
 * built-in passes compile lazily, named effects through CompileEffect, and UseEffect picks which
 * one DrawLayer uses. Every GL call first goes through MakeContextCurrent; objects released off
 * the owner thread are queued under a mutex and deleted at the next BeginFrame or ReleaseAll.
 * Functions returning bool give true on failure.
 */
#include "media/render/CGpuRenderer.h"

// Must come before the header so that it declares the GL functions as prototypes that are called
// directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "media/render/CGpuSurface.h"
#include "media/render/GpuEffectSource.h"
#include "platform/GlContext.h"
#include "platform/Window.h"

namespace solvane {
namespace {

// Texture units of the three samplers, the same for every effect.
constexpr GLint kBackUnit = 0;
// Units are fixed per sampler: Start binds the point sampler to the back unit and the linear
// sampler to the fore and mask units.
constexpr GLint kForeUnit = 1;
constexpr GLint kMaskUnit = 2;

// The renderer whose context this thread made current last, so that switching is paid only when
// several renderers share a thread (tests).
thread_local const CGpuRenderer* t_currentRenderer = nullptr;

// The info log of a shader or a program, without its trailing NULs and line ends.
template <typename GetParameter, typename GetLog>
std::string InfoLog(GLuint object, GetParameter getParameter, GetLog getLog)
{
    // The reported length counts the terminating NUL, so the string is sized to it and the NUL is
    // trimmed afterwards; a negative length gives an empty log.
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        getLog(object, length, nullptr, log.data());
    }
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) {
        log.pop_back();
    }
    return log;
}

std::string ShaderLog(GLuint shader)
{
    return InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::string ProgramLog(GLuint program)
{
    return InfoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

// Returns 0 on failure with the compiler's log in log; the failed shader object is deleted so
// nothing leaks.
GLuint CompileStage(GLenum kind, const char* text, std::string& log)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log = ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Components per element of a float uniform type; 0 for types a float array cannot set.
GLint FloatComponents(GLenum type)
{
    // Matrices count all their floats: a mat3 element takes 9 values from the array.
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

}  // namespace

// A linked program with the locations of the engine's fixed uniforms and a name-to-location map of
// all active uniforms; a location of -1 means the program lacks that uniform, and glUniform calls
// with -1 do nothing.
struct CGpuRenderer::Program {
    struct Uniform {
        GLint location = -1;
        GLenum type = 0;
        GLint size = 0;
    };

    explicit Program(GLuint id) : id(id)
    {
        targetSize = glGetUniformLocation(id, "engineTargetSize");
        alpha = glGetUniformLocation(id, "alpha");
        colorMultiply = glGetUniformLocation(id, "colorMultiply");
        vague = glGetUniformLocation(id, "maskTransitionVague");
        step = glGetUniformLocation(id, "maskTransitionStep");
        colorKeyEnabled = glGetUniformLocation(id, "colorKeyEnabled");
        colorKey = glGetUniformLocation(id, "colorKey");
        // The sampler uniforms never change, so they are set once here; this leaves the program
        // bound as a side effect.
        glUseProgram(id);
        glUniform1i(glGetUniformLocation(id, "textureBack"), kBackUnit);
        glUniform1i(glGetUniformLocation(id, "textureFore"), kForeUnit);
        glUniform1i(glGetUniformLocation(id, "textureMask"), kMaskUnit);
        GLint count = 0;
        glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[256] = {};
            GLsizei length = 0;
            Uniform uniform;
            glGetActiveUniform(id, static_cast<GLuint>(i), sizeof name, &length, &uniform.size, &uniform.type, name);
            std::string key(name, static_cast<std::size_t>(length));
            // Arrays are listed as "name[0]"; scripts name them without the index.
            if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0) {
                key.resize(key.size() - 3);
            }
            // Looked up with the listed name, so an array's location is that of its first element
            // even though the map key drops "[0]".
            uniform.location = glGetUniformLocation(id, name);
            uniforms[key] = uniform;
        }
    }
    // Needs the renderer's context current; ReleaseAll sets id to 0 when it is not, and deleting
    // program 0 does nothing.
    ~Program() { glDeleteProgram(id); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GLuint id;
    GLint targetSize;
    GLint alpha;
    GLint colorMultiply;
    GLint vague;
    GLint step;
    GLint colorKeyEnabled;
    GLint colorKey;
    std::map<std::string, Uniform> uniforms;
};

CGpuRenderer::CGpuRenderer() : m_ownerThread(std::this_thread::get_id())
{
    // Sized to kPassCount so a valid pass index always has a slot, empty until its program is
    // compiled.
    m_passes.resize(kPassCount);
}

CGpuRenderer::~CGpuRenderer()
{
    ReleaseAll();
}

bool CGpuRenderer::Initialize(platform::Window* window)
{
    // Drops any earlier context and objects first; m_window is set only once everything has
    // started.
    ReleaseAll();
    if (window == nullptr) {
        return true;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!window->DrawableClientSize(width, height)) {
        return true;
    }
    std::string error;
    auto context = window->CreateGlContext(error);
    if (!context || Start(std::move(context), width, height)) {
        return true;
    }
    m_window = window;
    return false;
}

// A headless context with no window, so EndFrame has nothing to show; the back buffer can still be
// drawn into and captured.
bool CGpuRenderer::InitializeOffscreen(std::int32_t width, std::int32_t height)
{
    ReleaseAll();
    if (width < 1 || height < 1) {
        return true;
    }
    std::string error;
    auto context = platform::GlContext::CreateHeadless(error);
    return !context || Start(std::move(context), width, height);
}

bool CGpuRenderer::Start(std::unique_ptr<platform::GlContext> context, std::int32_t width, std::int32_t height)
{
    m_context = std::move(context);
    m_ownerThread = std::this_thread::get_id();
    // Forgets which renderer was current so the new context is really made current, even when this
    // renderer was current with its previous one.
    t_currentRenderer = nullptr;
    if (MakeContextCurrent()) {
        ReleaseAll();
        return true;
    }
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Room for the four vertices of one quad; DrawLayer refills it on every draw.
    glBufferData(GL_ARRAY_BUFFER, sizeof(Vertex) * 4, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is the position, 1 the back texture coordinates and 2 the fore coordinates, all
    // from one interleaved Vertex.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, backU)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, foreU)));

    glGenSamplers(1, &m_linearSampler);
    glSamplerParameteri(m_linearSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m_linearSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m_linearSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m_linearSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenSamplers(1, &m_pointSampler);
    glSamplerParameteri(m_pointSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(m_pointSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(m_pointSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m_pointSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Sampler objects override each texture's own filter and wrap state, so every texture bound to
    // a unit is read the same way.
    glBindSampler(kBackUnit, m_pointSampler);
    glBindSampler(kForeUnit, m_linearSampler);
    glBindSampler(kMaskUnit, m_linearSampler);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Rows are uploaded and read back with no padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // The plain pass must compile, or this renderer cannot draw anything.
    if (MakeBackBuffer(width, height) || GetPassProgram(0) == 0 || glGetError() != GL_NO_ERROR) {
        // Any failure tears down the context too, leaving the renderer as if never started.
        ReleaseAll();
        return true;
    }
    return false;
}

// Reuses the framebuffer and texture across calls and only reallocates the storage; the stored
// size changes only once the framebuffer is complete.
bool CGpuRenderer::MakeBackBuffer(std::int32_t width, std::int32_t height)
{
    if (m_backFramebuffer == 0) {
        glGenFramebuffers(1, &m_backFramebuffer);
        glGenTextures(1, &m_backTexture);
    }
    glBindTexture(GL_TEXTURE_2D, m_backTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_backTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        return true;
    }
    m_width = width;
    m_height = height;
    // A fresh back buffer shows black, not what the memory held.
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The back buffer's framebuffer is bound now; this restores the chosen render target, if any.
    BindTarget();
    return false;
}

// Keeps the context and compiled programs and only resizes the back buffer to the window's
// drawable client size.
bool CGpuRenderer::ResetForWindow(platform::Window* window)
{
    if (!m_context || window == nullptr || MakeContextCurrent()) {
        return true;
    }
    m_window = window;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!window->DrawableClientSize(width, height)) {
        return true;
    }
    return MakeBackBuffer(width, height);
}

void CGpuRenderer::ReleaseAll()
{
    // With the context current, clearing the containers runs the Program destructors, which delete
    // their programs; deleting the zero handles among the objects is ignored by GL.
    if (m_context && !MakeContextCurrent()) {
        DeletePendingObjects();
        m_passes.clear();
        m_effects.clear();
        const GLuint framebuffers[] = {m_backFramebuffer, m_overlayFramebuffer};
        glDeleteFramebuffers(2, framebuffers);
        const GLuint textures[] = {m_backTexture, m_overlayTexture};
        glDeleteTextures(2, textures);
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteSamplers(1, &m_linearSampler);
        glDeleteSamplers(1, &m_pointSampler);
    } else {
        // Without a current context the objects die with it.
        for (auto& pass : m_passes) {
            if (pass) {
                pass->id = 0;
            }
        }
        for (auto& [name, effect] : m_effects) {
            effect->id = 0;
        }
    }
    m_passes.clear();
    m_passes.resize(kPassCount);
    m_effects.clear();
    m_currentEffectName.clear();
    m_backFramebuffer = 0;
    m_backTexture = 0;
    m_overlayFramebuffer = 0;
    m_overlayTexture = 0;
    m_overlayUploaded.reset();
    m_vertexBuffer = 0;
    m_vertexArray = 0;
    m_linearSampler = 0;
    m_pointSampler = 0;
    m_renderTarget.reset();
    m_renderTargetPointer = nullptr;
    // Cleared so that a later renderer, or this one restarted, makes its context current again.
    if (t_currentRenderer == this) {
        t_currentRenderer = nullptr;
    }
    m_context.reset();
    m_window = nullptr;
    m_width = 0;
    m_height = 0;
}

// Returns true on failure; a renderer already current on this thread skips the switch.
bool CGpuRenderer::MakeContextCurrent()
{
    if (!m_context) {
        return true;
    }
    if (t_currentRenderer == this) {
        return false;
    }
    if (m_context->MakeCurrent()) {
        return true;
    }
    t_currentRenderer = this;
    return false;
}

// Deletes at once on the owner thread with the context current; from any other thread the ids are
// queued under the mutex until the next BeginFrame or ReleaseAll. Zero ids in the lists are
// ignored by glDelete.
void CGpuRenderer::ReleaseObjects(std::uint32_t texture, std::uint32_t framebuffer, std::uint32_t snapshot)
{
    if (texture == 0 && framebuffer == 0 && snapshot == 0) {
        return;
    }
    if (OnOwnerThread() && m_context && !MakeContextCurrent()) {
        const GLuint textures[] = {texture, snapshot};
        glDeleteTextures(2, textures);
        glDeleteFramebuffers(1, &framebuffer);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_releaseMutex);
    m_texturesToDelete.push_back(texture);
    m_texturesToDelete.push_back(snapshot);
    m_framebuffersToDelete.push_back(framebuffer);
}

void CGpuRenderer::DeletePendingObjects()
{
    std::vector<std::uint32_t> textures;
    std::vector<std::uint32_t> framebuffers;
    {
        const std::lock_guard<std::mutex> lock(m_releaseMutex);
        // Taken by swap under the lock, then deleted outside it, so other threads queueing
        // releases do not wait on GL calls.
        textures.swap(m_texturesToDelete);
        framebuffers.swap(m_framebuffersToDelete);
    }
    if (!textures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    if (!framebuffers.empty()) {
        glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
    }
}

// Always returns false, even when the context cannot be made current. Clearing the effect name
// makes every frame start on the built-in passes until UseEffect picks an effect.
bool CGpuRenderer::BeginFrame()
{
    if (MakeContextCurrent()) {
        return false;
    }
    DeletePendingObjects();
    m_currentEffectName.clear();
    BindTarget();
    return false;
}

void CGpuRenderer::EndFrame()
{
    if (!m_context || MakeContextCurrent() || !m_context->HasWindow()) {
        return;
    }
    int drawableWidth = 0;
    int drawableHeight = 0;
    m_context->GetDrawableSize(drawableWidth, drawableHeight);
    // Row 0 of the back buffer is the top of the picture; the window's row 0 is its bottom.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The drawable is larger than the client area on high-density displays: the frame fills it.
    const bool sameSize = drawableWidth == m_width && drawableHeight == m_height;
    // Destination y runs from drawableHeight down to 0, which flips the picture. Example: an
    // 800x600 back buffer on a 1600x1200 drawable is not the same size, so it is scaled with
    // linear filtering.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    DrawWindowOverlay(drawableWidth, drawableHeight, sameSize);
    m_context->SwapBuffers();
    // The blits rebound both framebuffers; drawing after the frame goes back to the chosen target.
    BindTarget();
}

void CGpuRenderer::DrawWindowOverlay(int drawableWidth, int drawableHeight, bool sameSize)
{
    // Controls over the game screen (the text field) are the window's; the window has no surface
    // of its own under OpenGL, so they go straight onto the shown frame, never into the back buffer.
    const platform::Window::Overlay* overlay = m_window != nullptr ? m_window->GetOverlay() : nullptr;
    if (overlay == nullptr || m_width < 1 || m_height < 1) {
        return;
    }
    if (m_overlayFramebuffer == 0) {
        glGenFramebuffers(1, &m_overlayFramebuffer);
        glGenTextures(1, &m_overlayTexture);
    }
    // Uploads only when the window's overlay has changed; after ReleaseAll nothing counts as
    // uploaded, so the first frame uploads it.
    if (m_overlayUploaded != m_window->GetOverlaySerial()) {
        glBindTexture(GL_TEXTURE_2D, m_overlayTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, overlay->width, overlay->height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     overlay->pixels.data());
        m_overlayUploaded = m_window->GetOverlaySerial();
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_overlayFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_overlayTexture, 0);
    // Client pixels to drawable pixels; the overlay's first row is its top, the window's row 0 its
    // bottom.
    const double sx = static_cast<double>(drawableWidth) / m_width;
    const double sy = static_cast<double>(drawableHeight) / m_height;
    const auto left = static_cast<GLint>(std::lround(overlay->x * sx));
    const auto right = static_cast<GLint>(std::lround((overlay->x + overlay->width) * sx));
    const auto top = drawableHeight - static_cast<GLint>(std::lround(overlay->y * sy));
    const auto bottom = drawableHeight - static_cast<GLint>(std::lround((overlay->y + overlay->height) * sy));
    glBlitFramebuffer(0, 0, overlay->width, overlay->height, left, top, right, bottom, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
}

void CGpuRenderer::Finish()
{
    if (!MakeContextCurrent()) {
        // Blocks until the GPU has finished all commands issued so far.
        glFinish();
    }
}

void CGpuRenderer::BindTarget()
{
    // Null when drawing into the back buffer, so the back framebuffer and its size are used.
    auto* target = dynamic_cast<CGpuSurface*>(m_renderTargetPointer);
    GLuint framebuffer = m_backFramebuffer;
    GLsizei width = m_width;
    GLsizei height = m_height;
    if (target != nullptr) {
        framebuffer = target->GetFramebuffer();
        width = target->GetWidth();
        height = target->GetHeight();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
}

void CGpuRenderer::Clear()
{
    if (MakeContextCurrent()) {
        return;
    }
    BindTarget();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuRenderer::SetRenderTarget(std::shared_ptr<ISurface> surface)
{
    // Only render targets of this renderer can be drawn into; anything else means the back buffer.
    auto* target = dynamic_cast<CGpuSurface*>(surface.get());
    // A surface that is not a render target of this kind falls back to the back buffer.
    if (target == nullptr || !target->IsRenderTarget()) {
        surface.reset();
    }
    m_renderTarget = std::move(surface);
    m_renderTargetPointer = m_renderTarget.get();
    if (!MakeContextCurrent()) {
        BindTarget();
    }
}

void CGpuRenderer::ClearSurface(CGpuSurface& surface, std::uint32_t argb)
{
    if (MakeContextCurrent()) {
        return;
    }
    const GLuint framebuffer = surface.GetFramebuffer();
    if (framebuffer == 0) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Example: 0x80FF0000 clears to red 1.0, green 0, blue 0 and alpha 128 / 255, about 0.502.
    glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The surface's framebuffer was bound only for the clear; the chosen target comes back.
    BindTarget();
}

void CGpuRenderer::Capture(const std::shared_ptr<ISurface>& target)
{
    if (!target) {
        return;
    }
    // On any failure the target is left empty rather than holding stale or partial pixels.
    const std::int32_t width = m_width;
    const std::int32_t height = m_height;
    if (MakeContextCurrent() || width < 1 || height < 1 || target->Create(width, height, Xrgb32, 0)) {
        target->Create(0, 0, Xrgb32, 0);
        return;
    }
    // Drains earlier errors so that the check after glReadPixels reflects only the read.
    while (glGetError() != GL_NO_ERROR) {}
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    // glReadPixels starts at framebuffer row 0, which holds the top of the picture, so row y of
    // the read is row y of the target and no flip is needed.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    const bool failed = glGetError() != GL_NO_ERROR;
    BindTarget();
    if (failed) {
        target->Create(0, 0, Xrgb32, 0);
        return;
    }
    target->Lock();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = target->GetRow(y);
        // A missing row empties the target instead of leaving it partly filled.
        if (row == nullptr) {
            target->Create(0, 0, Xrgb32, 0);
            return;
        }
        std::memcpy(row, pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
}

std::shared_ptr<ISurface> CGpuRenderer::CreateSurface()
{
    // shared_from_this requires the renderer to be owned by a std::shared_ptr, else it throws.
    return std::make_shared<CGpuSurface>(shared_from_this());
}

std::uint32_t CGpuRenderer::CompileProgram(const std::string& fragmentText, std::string& log)
{
    // Counts every attempt, failed ones included.
    ++m_statistics.shaderCompiles;
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, LayerVertexSource(), log);
    if (vertex == 0) {
        return 0;
    }
    const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, fragmentText.c_str(), log);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Shaders attached to a program are only flagged here and freed with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        log = ProgramLog(program);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

std::uint32_t CGpuRenderer::GetPassProgram(std::int32_t pass)
{
    if (pass < 0 || pass >= kPassCount || MakeContextCurrent()) {
        return 0;
    }
    auto& slot = m_passes[static_cast<std::size_t>(pass)];
    // Compiled on first use; a failed compile leaves the slot empty and is tried again on the next
    // call.
    if (!slot) {
        std::string log;
        const GLuint id = CompileProgram(BuiltInEffectSource(pass), log);
        if (id == 0) {
            return 0;
        }
        slot = std::make_unique<Program>(id);
    }
    return slot->id;
}

std::string CGpuRenderer::CompileEffect(const std::string& name, const std::string& text)
{
    if (MakeContextCurrent()) {
        return "Shader compile failed. But, no error message.";
    }
    std::string log;
    const GLuint id = CompileProgram(text, log);
    if (id == 0) {
        // Empty on success; on failure the log, or a fixed message when the driver gave none.
        return log.empty() ? "Shader compile failed. But, no error message." : log;
    }
    // A program of the same name is replaced, and its destructor deletes the old program while the
    // context is current.
    m_effects[name] = std::make_unique<Program>(id);
    if (m_currentEffectName == name) {
        // The replaced program is gone; the next layer of this effect selects the new one.
        m_currentEffectName.clear();
    }
    return {};
}

void CGpuRenderer::UseEffect(const std::string& name)
{
    // An empty name goes back to the built-in passes; an unknown name is ignored and the earlier
    // choice stays.
    if (name.empty() || m_effects.count(name) != 0) {
        m_currentEffectName = name;
    }
}

CGpuRenderer::Program* CGpuRenderer::CurrentProgram()
{
    if (m_currentEffectName.empty()) {
        return nullptr;
    }
    const auto found = m_effects.find(m_currentEffectName);
    return found != m_effects.end() ? found->second.get() : nullptr;
}

void CGpuRenderer::SetEffectConstant(const std::string& name, const std::vector<float>& values)
{
    // Only the effect chosen by UseEffect receives constants; with the built-in passes active the
    // call does nothing.
    Program* program = CurrentProgram();
    if (program == nullptr || values.empty() || MakeContextCurrent()) {
        return;
    }
    const auto found = program->uniforms.find(name);
    if (found == program->uniforms.end()) {
        return;
    }
    const Program::Uniform& uniform = found->second;
    const GLint components = FloatComponents(uniform.type);
    if (components == 0) {
        return;
    }
    // Whole elements only, and no more than the uniform holds.
    const GLsizei count =
        std::min<GLsizei>(uniform.size, static_cast<GLsizei>(values.size() / static_cast<std::size_t>(components)));
    if (count < 1) {
        return;
    }
    // Leaves this program bound; DrawLayer binds its own program before drawing.
    glUseProgram(program->id);
    switch (uniform.type) {
    case GL_FLOAT: glUniform1fv(uniform.location, count, values.data()); break;
    case GL_FLOAT_VEC2: glUniform2fv(uniform.location, count, values.data()); break;
    case GL_FLOAT_VEC3: glUniform3fv(uniform.location, count, values.data()); break;
    case GL_FLOAT_VEC4: glUniform4fv(uniform.location, count, values.data()); break;
    case GL_FLOAT_MAT2: glUniformMatrix2fv(uniform.location, count, GL_FALSE, values.data()); break;
    case GL_FLOAT_MAT3: glUniformMatrix3fv(uniform.location, count, GL_FALSE, values.data()); break;
    case GL_FLOAT_MAT4: glUniformMatrix4fv(uniform.location, count, GL_FALSE, values.data()); break;
    default: break;
    }
}

void CGpuRenderer::DrawLayer(const LayerDraw& draw)
{
    if (draw.fore == nullptr || MakeContextCurrent()) {
        return;
    }
    Program* program = CurrentProgram();
    if (program == nullptr) {
        // Out-of-range pass numbers or a failed compile skip the draw.
        if (GetPassProgram(draw.pass) == 0) {
            return;
        }
        program = m_passes[static_cast<std::size_t>(draw.pass)].get();
    }
    auto* target = dynamic_cast<CGpuSurface*>(m_renderTargetPointer);
    const GLuint foreTexture = draw.fore->GetTexture();
    if (foreTexture == 0) {
        return;
    }
    const GLuint maskTexture = draw.mask != nullptr ? draw.mask->GetTexture() : 0;
    // Making a render target's texture on first use binds its framebuffer; draw into ours.
    BindTarget();

    bool snapshot = false;
    // Drawing straight into the back buffer takes no snapshot, so the back unit gets texture 0
    // there.
    if (draw.backTexture && target != nullptr) {
        // Only the part under the quad is copied.
        float minX = draw.vertices[0].x;
        float maxX = minX;
        float minY = draw.vertices[0].y;
        float maxY = minY;
        for (const Vertex& v : draw.vertices) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
        // Clamped to the target: x from -3.5 to 100.2 on a 64-wide target gives left 0 and right
        // 64.
        const auto left = static_cast<std::int32_t>(std::max(0.0f, std::floor(minX)));
        const auto top = static_cast<std::int32_t>(std::max(0.0f, std::floor(minY)));
        const auto right = static_cast<std::int32_t>(std::min(static_cast<float>(target->GetWidth()), std::ceil(maxX)));
        const auto bottom =
            static_cast<std::int32_t>(std::min(static_cast<float>(target->GetHeight()), std::ceil(maxY)));
        // A quad wholly outside the target is not drawn at all.
        if (right <= left || bottom <= top) {
            return;
        }
        if (target->SnapshotRenderTarget(left, top, right - left, bottom - top)) {
            return;
        }
        ++m_statistics.snapshotCopies;
        snapshot = true;
        // Rebinds the target in case the copy left another framebuffer bound.
        BindTarget();
    }

    glUseProgram(program->id);
    glUniform2f(program->targetSize, static_cast<float>(target != nullptr ? target->GetWidth() : m_width),
                static_cast<float>(target != nullptr ? target->GetHeight() : m_height));
    glUniform1f(program->alpha, draw.alpha);
    glUniform1f(program->vague, draw.maskTransitionVague);
    glUniform1f(program->step, draw.maskTransitionStep);
    glUniform3f(program->colorMultiply, draw.colorMultiply[0], draw.colorMultiply[1], draw.colorMultiply[2]);
    glUniform1i(program->colorKeyEnabled, draw.colorKeyEnabled ? 1 : 0);
    // The key goes in as 0-255 channel values, not as 0-1 floats.
    glUniform3f(program->colorKey, static_cast<float>((draw.colorKey >> 16) & 0xFF),
                static_cast<float>((draw.colorKey >> 8) & 0xFF), static_cast<float>(draw.colorKey & 0xFF));

    glActiveTexture(GL_TEXTURE0 + kForeUnit);
    glBindTexture(GL_TEXTURE_2D, foreTexture);
    glActiveTexture(GL_TEXTURE0 + kMaskUnit);
    glBindTexture(GL_TEXTURE_2D, maskTexture);
    glActiveTexture(GL_TEXTURE0 + kBackUnit);
    glBindTexture(GL_TEXTURE_2D, snapshot ? target->GetTexture() : 0);

    if (draw.backTexture) {
        // Blending is off: the program's output replaces the target's pixels, and what lay under
        // the quad reaches the program through the snapshot on the back unit.
        glDisable(GL_BLEND);
    } else {
        // Any other mode keeps the factors of the layer drawn before.
        switch (draw.layerMode) {
        // Modes 0 and 3 blend by source alpha, 1 adds, 2 multiplies by the source colour, and 4
        // blends with the inverse of the destination colour.
        case 0:
        case 3: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 1: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
        case 2: glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
        case 4: glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE); break;
        default: break;
        }
        glEnable(GL_BLEND);
    }
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // The four vertices are uploaded on each draw and drawn as a fan, two triangles covering the
    // quad.
    glBufferData(GL_ARRAY_BUFFER, sizeof(draw.vertices), draw.vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    ++m_statistics.drawCalls;
    if (snapshot) {
        // The snapshot is needed only for this draw and is dropped once it has been issued.
        target->DropSnapshot();
    }
}

}  // namespace solvane
