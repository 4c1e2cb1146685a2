/*
 * Loads plug-in shared libraries from the game folder on first use and calls their string exports.
 * CallPluginFunction looks the module name up in a process-wide table and loads through LoadModule
 * only on a miss. Loads that fail are not stored, so they are tried again on the next call. Each
 * call resolves the named export and "Delete" before calling, copies the returned string and hands
 * it back to "Delete". FreePluginModules closes every stored library and empties the table.
 */
#include "base/PluginModules.h"

#include "base/CDynamicVariables.h"
#include "base/Encoding.h"
#include "base/FileFunctions.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <map>

namespace solvane {
namespace {

using PluginFunction = const char* (*)(const char*);
using PluginDelete = void (*)(const char*);

// Loaded libraries by module name exactly as scripts passed it; the main thread's alone.
std::map<std::string, platform::LibraryHandle*>& PluginModuleTable()
{
    static std::map<std::string, platform::LibraryHandle*> table;
    return table;
}

void Report(std::string* failure, const std::string& module, const std::string& text)
{
    // A given failure string is overwritten with the message, not appended to.
    const std::string message = "plug-in \"" + module + "\": " + text;
    if (failure != nullptr) {
        *failure = message;
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

bool EndsWithDll(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    const std::string tail = name.substr(name.size() - 4);
    // OR-ing with 0x20 folds ASCII upper case to lower, so ".DLL" and ".Dll" match as well as
    // ".dll".
    return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

// Loads the library for a module name from the game folder; null with a reason on failure.
platform::LibraryHandle* LoadModule(const std::string& module, std::string& error)
{
    // Converted first, so that a trail byte of a double-byte character is never read as '\'.
    const std::string osName = ToOsPath(module, SystemEncoding);
    if (osName.empty() || osName.find('/') != std::string::npos) {
        error = "refused: a plug-in is named without folders";
        return nullptr;
    }
    std::string folder;
    // A true answer from TryGetString ends the load, as does an empty folder.
    if (CDynamicVariables::Instance().TryGetString("GameDataPath", folder) || folder.empty()) {
        error = "no game folder to load plug-ins from";
        return nullptr;
    }
    // "Foo.DLL" and "Foo" both give base "Foo", which is tried as "Foo.so" and then "libFoo.so"; a
    // name that is just ".dll" leaves an empty base.
    const std::string base = EndsWithDll(osName) ? osName.substr(0, osName.size() - 4) : osName;
    if (base.empty()) {
        error = "refused: empty library name";
        return nullptr;
    }
    const std::string osFolder = ToOsPath(folder, SystemEncoding);
    std::string reasons;
    for (const std::string& file : {base + ".so", "lib" + base + ".so"}) {
        const std::string path = platform::ResolvePath(osFolder + "/" + file);
        std::string reason;
        if (platform::LibraryHandle* library = platform::OpenLibrary(path, reason)) {
            return library;
        }
        // Each file's reason is kept, joined by "; ", so the error names why both tries failed.
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    error = "cannot load: " + reasons;
    return nullptr;
}

}  // namespace

std::string CallPluginFunction(const std::string& module, const std::string& function, const std::string& argument,
                               std::string* failure)
{
    auto& table = PluginModuleTable();
    auto found = table.find(module);
    if (found == table.end()) {
        std::string error;
        platform::LibraryHandle* library = LoadModule(module, error);
        if (library == nullptr) {
            Report(failure, module, error);
            return "";
        }
        // Stored only after a successful load, under the name exactly as passed.
        found = table.emplace(module, library).first;
    }
    platform::LibraryHandle* library = found->second;

    auto* call = reinterpret_cast<PluginFunction>(platform::FindLibrarySymbol(library, function));
    if (call == nullptr) {
        Report(failure, module, "no export \"" + function + "\"");
        return "";
    }
    // Without "Delete" a returned string could never be freed, so the export is not called.
    auto* release = reinterpret_cast<PluginDelete>(platform::FindLibrarySymbol(library, "Delete"));
    if (release == nullptr) {
        Report(failure, module, "no export \"Delete\"; \"" + function + "\" not called");
        return "";
    }
    const char* result = call(argument.c_str());
    if (result == nullptr) {
        return "";
    }
    // Copied before release hands the string back to Delete, so the answer does not point into
    // memory that the library frees.
    std::string copy(result);
    release(result);
    return copy;
}

void FreePluginModules()
{
    auto& table = PluginModuleTable();
    for (auto& [name, library] : table) {
        // std::map iterates in key order, so libraries close in byte order of their names.
        platform::CloseLibrary(library);
    }
    table.clear();
}

}  // namespace solvane
