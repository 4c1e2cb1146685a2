/*
 * Wraps dlopen, dlsym and dlclose behind an opaque handle. Loading is split into explicit paths
 * and bare system names, and each kind of name reaches the loader only through its own entry
 * point.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace solvane::platform {

namespace {

LibraryHandle* Load(const std::string& name, std::string& error)
{
    // RTLD_NOW binds every symbol at load time, so a missing dependency fails here rather than at
    // a later call. RTLD_LOCAL keeps the library's symbols out of lookups made for libraries
    // loaded later.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot load " + name;
    }
    return static_cast<LibraryHandle*>(handle);
}

}  // namespace

LibraryHandle* OpenLibrary(const std::string& osPath, std::string& error)
{
    // A name without '/' would make the loader search the system's folders.
    if (osPath.find('/') == std::string::npos) {
        error = "not a path: " + osPath;
        return nullptr;
    }
    return Load(osPath, error);
}

LibraryHandle* OpenSystemLibrary(const std::string& soname, std::string& error)
{
    // The loader would take a name containing '/' as a path and skip the system search this entry
    // point exists for.
    if (soname.empty() || soname.find('/') != std::string::npos) {
        error = "not a library name: " + soname;
        return nullptr;
    }
    return Load(soname, error);
}

void* FindLibrarySymbol(LibraryHandle* library, const std::string& name)
{
    if (library == nullptr) {
        return nullptr;
    }
    return ::dlsym(static_cast<void*>(library), name.c_str());
}

void CloseLibrary(LibraryHandle* library)
{
    if (library != nullptr) {
        ::dlclose(static_cast<void*>(library));
    }
}

}  // namespace solvane::platform
