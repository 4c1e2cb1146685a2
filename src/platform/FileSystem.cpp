/*
 * Gives case-insensitive file access on a case-sensitive file system. When a path is not found as
 * given, Resolve walks it part by part and, in each folder, swaps a part for the listed name that
 * matches it ignoring ASCII case. Folder listings are read once and cached per absolute folder
 * under a mutex. Calls that create, delete or rename forget the listing of each folder they
 * touched, so the next lookup reads it again. Most calls try the exact path first and resolve only
 * after ENOENT or ENOTDIR. Most bool results are true on failure.
 */
#include "platform/FileSystem.h"

#include "platform/Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace solvane::platform {
namespace {

// Only ASCII letters fold; UTF-8 bytes above 0x7F pass unchanged, so "É" and "é" stay distinct.
std::string FoldCase(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// The names in one folder, exact and folded. Of names that fold alike the smallest wins, so the
// choice does not depend on the order the OS lists them in.
struct Listing {
    // Every exact name, for the direct hit that needs no folding.
    std::unordered_set<std::string> names;
    // Maps each folded name to the exact name it stands for.
    std::unordered_map<std::string, std::string> folded;
};

std::mutex g_listingMutex;
// Keyed by absolute folder path. Entries never expire; only ForgetListing and ForgetFolderListings
// drop them.
std::unordered_map<std::string, std::shared_ptr<const Listing>> g_listings;

std::shared_ptr<const Listing> ReadListing(const std::string& folder)
{
    auto listing = std::make_shared<Listing>();
    // A folder that cannot be opened gives an empty listing, which is cached like any other until
    // it is forgotten.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            listing->names.insert(name);
            auto [slot, added] = listing->folded.emplace(FoldCase(name), name);
            // For example, "Data" and "DATA" both fold to "data". "DATA" is the smaller byte-wise,
            // so it is kept whichever of the two is read first.
            if (!added && name < slot->second) {
                slot->second = name;
            }
        }
        ::closedir(dir);
    }
    return listing;
}

// Caller holds g_listingMutex.
std::shared_ptr<const Listing> ListingOf(const std::string& absoluteFolder)
{
    auto found = g_listings.find(absoluteFolder);
    if (found != g_listings.end()) {
        return found->second;
    }
    auto listing = ReadListing(absoluteFolder);
    g_listings.emplace(absoluteFolder, listing);
    return listing;
}

std::vector<std::string> SplitParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the part after the final slash be taken. Empty parts and "." are dropped, so
    // "a//./b/" gives "a" and "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

void AppendPart(std::string& path, const std::string& part)
{
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += part;
}

// The absolute folder a relative or absolute path starts from, as a listing key.
std::string BaseKey(const std::string& osPath)
{
    return !osPath.empty() && osPath[0] == '/' ? std::string("/") : CurrentFolder();
}

struct Resolution {
    std::string path;  // as the OS names it
    std::string parentKey;  // absolute key of the folder holding the last part
    bool complete = false;  // every part exists
};

Resolution Resolve(const std::string& osPath)
{
    Resolution result;
    const std::vector<std::string> parts = SplitParts(osPath);
    std::string key = BaseKey(osPath);
    if (!osPath.empty() && osPath[0] == '/') {
        result.path.push_back('/');
    }
    // An empty base key, meaning the current folder is unknown, marks the result incomplete from
    // the start. No part is then matched against a listing.
    result.complete = !key.empty();
    std::lock_guard<std::mutex> lock(g_listingMutex);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result.parentKey = key;
        std::string actual = parts[i];
        // Once a part is missing, the remaining parts are appended as given, with no lookup. ".."
        // is never looked up and only extends the key as text: "/a/b" followed by ".." gives the
        // key "/a/b/..", not "/a".
        if (result.complete && actual != "..") {
            const auto listing = ListingOf(key);
            if (listing->names.count(actual) == 0) {
                const auto match = listing->folded.find(FoldCase(actual));
                if (match != listing->folded.end()) {
                    actual = match->second;
                } else {
                    result.complete = false;
                }
            }
        }
        AppendPart(result.path, actual);
        AppendPart(key, actual);
    }
    // For an empty path or "/", parentKey is the base folder itself.
    if (parts.empty()) {
        result.parentKey = key;
    }
    return result;
}

void ForgetListing(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_listingMutex);
    g_listings.erase(key);
}

// Non-blocking, so that a FIFO or a device in a game folder cannot hang the engine; anything but a
// regular file is refused, as a folder is on the system games are made for.
std::FILE* OpenRegular(const std::string& path)
{
    // O_NONBLOCK guards only the open itself; it is cleared again below, before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Any refusal after the open reports EISDIR. The caller therefore sees an error other than
        // ENOENT and does not retry through resolution.
        errno = EISDIR;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

}  // namespace

std::FILE* OpenFileForReading(const std::string& osPath)
{
    if (osPath.empty()) {
        return nullptr;
    }
    std::FILE* file = OpenRegular(osPath);
    // Only a missing part (ENOENT or ENOTDIR) is worth a case-insensitive retry. Permission errors
    // and non-regular files stop here.
    if (file != nullptr || (errno != ENOENT && errno != ENOTDIR)) {
        return file;
    }
    const Resolution resolved = Resolve(osPath);
    // A resolution identical to the request would only fail the same way again.
    if (!resolved.complete || resolved.path == osPath) {
        return nullptr;
    }
    return OpenRegular(resolved.path);
}

bool IsListedFile(const std::string& osPath)
{
    // Answered from the cached listings alone, without opening or stat-ing the file.
    return !osPath.empty() && Resolve(osPath).complete;
}

std::FILE* CreateFileForWriting(const std::string& osPath)
{
    if (osPath.empty()) {
        return nullptr;
    }
    const Resolution resolved = Resolve(osPath);
    // The "e" mode flag opens the file close-on-exec. Resolving first makes a write replace an
    // existing file that differs only in case, instead of creating a second name.
    std::FILE* file = std::fopen(resolved.path.c_str(), "wbe");
    // The listing is forgotten even when fopen fails; the cost is one re-read.
    ForgetListing(resolved.parentKey);
    return file;
}

bool CreateFolder(const std::string& osPath)
{
    struct stat exact {};
    if (!osPath.empty() && ::stat(osPath.c_str(), &exact) == 0) {
        // An existing exact path answers at once: success only when it is a folder.
        return !S_ISDIR(exact.st_mode);
    }
    const Resolution resolved = Resolve(osPath);
    if (resolved.complete) {
        struct stat info {};
        return ::stat(resolved.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
    }
    // Reached only when some part is missing. mkdir creates just the last part, so it fails if a
    // parent is missing as well.
    const bool failed = ::mkdir(resolved.path.c_str(), 0777) != 0;
    ForgetListing(resolved.parentKey);
    return failed;
}

bool DeleteFile(const std::string& osPath)
{
    if (osPath.empty()) {
        return true;
    }
    Resolution resolved;
    if (::unlink(osPath.c_str()) == 0) {
        // After an exact unlink succeeds, Resolve is used only to find the parent key whose
        // listing must be forgotten.
        resolved = Resolve(osPath);
        ForgetListing(resolved.parentKey);
        return false;
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        return true;
    }
    resolved = Resolve(osPath);
    if (!resolved.complete || resolved.path == osPath) {
        return true;
    }
    const bool failed = ::unlink(resolved.path.c_str()) != 0;
    ForgetListing(resolved.parentKey);
    return failed;
}

namespace {

// The source of a rename: the exact path first, since the cached listings only know files written
// through this layer; false when nothing is there.
bool ResolveRenameSource(const std::string& fromOsPath, Resolution& from)
{
    struct stat exact {};
    from = Resolve(fromOsPath);
    // lstat is used, so a symbolic link is renamed itself rather than its target. parentKey still
    // comes from Resolve.
    if (!fromOsPath.empty() && ::lstat(fromOsPath.c_str(), &exact) == 0) {
        from.path = fromOsPath;
        return true;
    }
    return from.complete;
}

}  // namespace

bool RenameFile(const std::string& fromOsPath, const std::string& toOsPath)
{
    Resolution from;
    if (!ResolveRenameSource(fromOsPath, from)) {
        return true;
    }
    // The target is resolved too, so renaming onto a name that differs only in case replaces that
    // file.
    const Resolution to = Resolve(toOsPath);
    const bool failed = ::rename(from.path.c_str(), to.path.c_str()) != 0;
    ForgetListing(from.parentKey);
    ForgetListing(to.parentKey);
    return failed;
}

bool FlushFileToDisk(std::FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0) {
        return true;
    }
    // fflush moves stdio's buffer to the kernel, then fsync forces the kernel's copy to disk.
    return ::fsync(::fileno(file)) != 0;
}

bool FlushFileEntryToDisk(const std::string& osPath)
{
    const Resolution resolved = Resolve(osPath);
    const std::size_t slash = resolved.path.rfind('/');
    // The folder holding the entry. Syncing it makes a create or rename inside it durable, e.g.
    // "save" gives ".", and "/save" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : resolved.path.substr(0, slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return true;
    }
    // EINVAL and ENOTSUP mean the file system cannot sync a folder, and that counts as success.
    // The fsync errno is saved before close can overwrite it.
    bool failed = ::fsync(descriptor) != 0 && errno != EINVAL && errno != ENOTSUP;
    const int error = errno;
    failed = ::close(descriptor) != 0 || failed;
    if (failed) {
        errno = error;
    }
    return failed;
}

bool RenameFileToFreeName(const std::string& fromOsPath, const std::string& toOsPath, int tries, std::string& suffix)
{
    Resolution from;
    if (!ResolveRenameSource(fromOsPath, from)) {
        errno = ENOENT;
        return true;
    }
    // EEXIST stays in errno if every candidate is already listed as taken, so the caller sees why
    // nothing was renamed.
    errno = EEXIST;
    bool failed = true;
    // For example, with tries 3 and the name "save", the candidates are "save", "save.2" and
    // "save.3". A name already listed is skipped without any system call.
    for (int n = 1; n <= tries && failed; ++n) {
        suffix.clear();
        if (n > 1) {
            suffix.append(1, '.').append(std::to_string(n));
        }
        const Resolution to = Resolve(toOsPath + suffix);
        if (to.complete) {
            continue;
        }
        // The kernel refuses a taken name in the same step (a file made behind our back since the
        // folder was listed included); a file system without that refusal gets a hard link,
        // which refuses it too, and then the old name goes.
        failed = ::renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) != 0;
        // EINVAL or ENOSYS means renameat2 or its flag is unsupported here, not that the name is
        // taken.
        if (failed && (errno == EINVAL || errno == ENOSYS)) {
            failed = ::link(from.path.c_str(), to.path.c_str()) != 0;
            if (!failed && ::unlink(from.path.c_str()) != 0) {
                const int error = errno;
                ::unlink(to.path.c_str());
                errno = error;
                failed = true;
            }
        }
        const int error = errno;
        ForgetListing(to.parentKey);
        errno = error;
        // A taken name (EEXIST) moves on to the next suffix; any other failure ends the loop.
        if (failed && error != EEXIST) {
            break;
        }
    }
    // errno is saved around ForgetListing so the caller reads the rename's own error.
    const int error = errno;
    ForgetListing(from.parentKey);
    errno = error;
    return failed;
}

std::string LastFileErrorText()
{
    // errno is read first, before anything else can change it.
    const int error = errno;
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::int64_t ReadFileAt(std::FILE* file, std::int64_t offset, void* buffer, std::int64_t n)
{
    if (file == nullptr || buffer == nullptr || offset < 0 || n < 0) {
        return -1;
    }
    const int descriptor = ::fileno(file);
    auto* bytes = static_cast<char*>(buffer);
    std::int64_t done = 0;
    // pread leaves the stream's position untouched. Short reads repeat until n bytes or end of
    // file; for example, 100 bytes asked at offset 950 of a 1000-byte file return 50.
    while (done < n) {
        const ssize_t got =
            ::pread(descriptor, bytes + done, static_cast<std::size_t>(n - done), static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An error after some bytes returns the partial count, so those bytes are still used.
            return done > 0 ? done : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

bool FileModifiedTime(const std::string& osPath, std::int64_t& seconds)
{
    // The exact name first: the cached listings only know files written through this layer.
    struct stat info {};
    if (osPath.empty()) {
        return true;
    }
    if (::stat(osPath.c_str(), &info) != 0) {
        const Resolution resolved = Resolve(osPath);
        if (!resolved.complete || resolved.path == osPath || ::stat(resolved.path.c_str(), &info) != 0) {
            return true;
        }
    }
    // Folders and other non-regular entries fail just like missing files.
    if (!S_ISREG(info.st_mode)) {
        return true;
    }
    seconds = static_cast<std::int64_t>(info.st_mtime);
    return false;
}

bool LocalCalendarTime(std::int64_t seconds, std::tm& out)
{
    const std::time_t moment = static_cast<std::time_t>(seconds);
    // localtime_r fills storage the caller owns, so concurrent calls do not share a static buffer.
    return ::localtime_r(&moment, &out) == nullptr;
}

std::string ResolvePath(const std::string& osPath)
{
    // Parts that are missing are kept as given.
    return Resolve(osPath).path;
}

bool IsOpenFileInsideFolder(std::FILE* file, const std::string& folderOsPath)
{
    if (file == nullptr) {
        return false;
    }
    char opened[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(::fileno(file));
    // The /proc link names the file the descriptor actually reaches. readlink does not terminate
    // it, hence the explicit length below.
    const ssize_t length = ::readlink(link.c_str(), opened, PATH_MAX);
    const std::unique_ptr<char, decltype(&std::free)> folder(
        ::realpath(Resolve(folderOsPath.empty() ? "." : folderOsPath).path.c_str(), nullptr), &std::free);
    if (length <= 0 || folder == nullptr) {
        return false;
    }
    std::string prefix = folder.get();
    // The trailing slash keeps a file in "/games/ab" from matching the folder "/games/a".
    if (prefix.back() != '/') {
        prefix += '/';
    }
    return std::string_view(opened, static_cast<std::size_t>(length)).starts_with(prefix);
}

void ForgetFolderListings()
{
    std::lock_guard<std::mutex> lock(g_listingMutex);
    // Drops every cached listing, so changes made outside this layer become visible.
    g_listings.clear();
}

}  // namespace solvane::platform
