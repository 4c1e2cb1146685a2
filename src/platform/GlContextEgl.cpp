/*
 * Makes an OpenGL 3.3 core context with no surface at all on Mesa's surfaceless EGL platform, so
 * drawing needs neither a window nor a display. CreateHeadless checks each needed extension in
 * turn, initialises the display, creates the context without a config and makes it current before
 * handing it out. Every failure sets error and returns null. The context class owns only the EGL
 * context: MakeCurrent binds it with no draw or read surface, and the window calls do nothing or
 * report 0 x 0.
 */
#include "platform/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace solvane::platform {
namespace {

class EglSurfacelessContext final : public GlContext {
public:
    EglSurfacelessContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EglSurfacelessContext() override
    {
        // Unbinding only when this context is the current one leaves any other current context in
        // place.
        if (eglGetCurrentContext() == m_context) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(m_display, m_context);
        // The display stays initialised: EGL counts no references, and another context of this
        // process may still use it.
    }

    bool MakeCurrent() override
    {
        // True on failure; binding with no surface relies on EGL_KHR_surfaceless_context, checked
        // in CreateHeadless.
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) != EGL_TRUE;
    }
    void SwapBuffers() override {}
    void GetDrawableSize(int& width, int& height) const override
    {
        width = 0;
        height = 0;
    }
    bool HasWindow() const override { return false; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

}  // namespace

std::unique_ptr<GlContext> GlContext::CreateHeadless(std::string& error)
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // A null answer becomes an empty string, which then fails the extension search.
    const std::string extensions = clientExtensions != nullptr ? clientExtensions : "";
    if (extensions.find("EGL_MESA_platform_surfaceless") == std::string::npos) {
        error = "EGL offers no surfaceless platform";
        return nullptr;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        error = "EGL's surfaceless display cannot be initialised";
        return nullptr;
    }
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    // Surfaceless contexts let MakeCurrent bind with no surface, and no-config contexts allow
    // EGL_NO_CONFIG_KHR below. OpenGL must be the bound API, since EGL's default is OpenGL ES.
    if (displayExtensions == nullptr ||
        std::string(displayExtensions).find("EGL_KHR_surfaceless_context") == std::string::npos ||
        std::string(displayExtensions).find("EGL_KHR_no_config_context") == std::string::npos ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = "EGL cannot make an OpenGL context without a surface";
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        error = "EGL cannot make an OpenGL 3.3 core context";
        return nullptr;
    }
    auto result = std::make_unique<EglSurfacelessContext>(display, context);
    // On failure the unique_ptr destroys the context as it goes out of scope, so nothing is left
    // behind but the initialised display.
    if (result->MakeCurrent()) {
        error = "the EGL context cannot be made current";
        return nullptr;
    }
    return result;
}

}  // namespace solvane::platform
