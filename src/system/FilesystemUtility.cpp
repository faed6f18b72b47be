/*
 * Gathers the program's file-system services around one static path, m_currentBinaryPath.
 * initExeFilePath fills it, and the binary-path getters and removeDirectory's installation guard
 * read it; before that call they work from an empty path. Path helpers (complete, normalize,
 * relativePath) work on text only, except where fs::canonical forms are asked for. Removal helpers
 * range from a single attempt to repeated renaming out of the way. File replacement writes or
 * copies beside the target and renames into place. XML loading reads within a size bound, repairs
 * line ends and UTF-8, and scans nesting and weight under limits before TinyXML parses the text.
 */
#include "system/FilesystemUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <boost/exception/exception.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/mutex.hpp>
#include <tinyxml.h>

#include "core/LaunchParameters.h"
#include "core/Log.h"
#include "core/Sleep.h"
#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"

namespace fs = boost::filesystem;

namespace Tirovander {

namespace {

const char* const BUNDLE_SUFFIX = ".app";
// A relative name, so std::rename puts the file in the current working directory.
const char* const GARBAGE_FILE = "ZorvanGarbageFile";
// Number of rename-and-delete rounds forcedRemove makes, 500 ms apart.
const int FORCED_REMOVE_ROUNDS = 6;

std::wstring wide(const fs::path& path)
{
    return StringHelper::fromUtf8Str(path.string());
}

std::wstring wide(const std::exception& e)
{
    return StringHelper::fromUtf8Str(e.what());
}

// Existence without exceptions; an unreadable path counts as present.
bool present(const fs::path& path)
{
    // For example a permission error on a parent folder counts as present, so callers never treat
    // a file they cannot examine as gone.
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        return error != boost::system::errc::no_such_file_or_directory
               && error != boost::system::errc::not_a_directory;
    }
    return fs::exists(status);
}

// The running executable as the kernel knows it; empty when it cannot be read.
fs::path procSelfExe()
{
    // readlink neither adds a terminator nor reports truncation, so a result that fills the buffer
    // may be cut. The buffer doubles (1024, 2048, ...) until the length comes out strictly
    // smaller.
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return fs::path();
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return fs::path(std::string(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// "<name>.app/Contents/MacOS/<executable>"
bool liesInBundle(const fs::path& executable)
{
    // Only the text of the path is examined, nothing on disk. For example
    // /Apps/Game.app/Contents/MacOS/game matches, while a bundle folder named just ".app" does
    // not.
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") {
        return false;
    }
    const std::string name = bundle.filename().string();
    const std::string suffix = BUNDLE_SUFFIX;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Logs the mode on every call, which is why callers use it even when they ignore the answer.
bool bundleMode()
{
    fs::path unused;
    const bool bundle = obtainMacBundle(unused);
    TV_LOG(LOG_DEBUG, bundle ? L"Bundle mode" : L"Binary mode");
    return bundle;
}

// Whether every element of parent begins child.
bool isWithin(const fs::path& child, const fs::path& parent)
{
    // Compares element by element, not as text, so /opt/game2 is not within /opt/game.
    fs::path::const_iterator c = child.begin();
    for (fs::path::const_iterator p = parent.begin(); p != parent.end(); ++p, ++c) {
        if (c == child.end() || *c != *p) {
            return false;
        }
    }
    return true;
}

} // namespace

// Empty until initExeFilePath sets it.
fs::path FilesystemUtility::m_currentBinaryPath;
// Called, when set, with the temporary file's path once replaceFileContent has written, synced and
// closed it, before the rename.
void (*FilesystemUtility::m_replacementWritten)(const Path&) = nullptr;

bool obtainMacBundle(fs::path& executable)
{
    const fs::path path = procSelfExe();
    // On false, executable is left untouched.
    if (path.empty() || !liesInBundle(path)) {
        return false;
    }
    TV_LOG(LOG_DEBUG, L"Running inside Bundle");
    executable = path;
    return true;
}

FilesystemUtility::Path FilesystemUtility::toPath(const std::wstring& text)
{
    return Path(StringHelper::toUtf8Str(text));
}

std::wstring FilesystemUtility::toWide(const Path& path)
{
    return wide(path);
}

FilesystemUtility::Path FilesystemUtility::complete(const Path& path)
{
    // A relative path is joined to the process's working directory as it is at the time of the
    // call.
    return path.is_absolute() ? path : fs::current_path() / path;
}

FilesystemUtility::Path FilesystemUtility::normalize(const Path& path)
{
    std::vector<Path> elements;
    // Links are not resolved. On a relative path the leading ".." are kept: "../../a/.." gives
    // "../..". Below a root they are dropped: "/../a" gives "/a".
    for (const Path& element : path.relative_path()) {
        if (element == "." || element.empty()) {
            continue;
        }
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
                continue;
            }
            if (path.has_root_directory()) {
                continue;
            }
        }
        elements.push_back(element);
    }
    Path result = path.root_path();
    for (const Path& element : elements) {
        result /= element;
    }
    return result;
}

std::wstring FilesystemUtility::getTmpPath()
{
    return L"/tmp";
}

FilesystemUtility::Path FilesystemUtility::getWorkingDirectory()
{
    const Path current = fs::current_path();
    TV_LOG(LOG_DEBUG, L"CurrentPath detected : %s", wide(current).c_str());
    return current;
}

std::wstring FilesystemUtility::getCurrentBinaryPath()
{
    return wide(m_currentBinaryPath);
}

std::wstring FilesystemUtility::getCurrentBinaryName()
{
    return wide(m_currentBinaryPath.filename());
}

FilesystemUtility::Path FilesystemUtility::getCurrentBinaryDirectory()
{
    return m_currentBinaryPath.parent_path();
}

std::wstring FilesystemUtility::getTirovanderBundleBinaryPathElseCurrentBinaryPath()
{
    return getCurrentBinaryPath();
}

// bundleMode is called only for its log line; the name returned is the same in both modes.
FilesystemUtility::Path FilesystemUtility::getTirovanderBundleBinaryNameElseCurrentBinaryName()
{
    bundleMode();
    return m_currentBinaryPath.filename();
}

std::wstring FilesystemUtility::getTirovanderBundleParentDirectoryElseCurrentBinaryDirectory()
{
    if (bundleMode()) {
        // executable -> MacOS -> Contents -> bundle -> the bundle's folder
        Path directory = m_currentBinaryPath;
        int level = 0;
        // Climbs four levels, so /Apps/Game.app/Contents/MacOS/game gives /Apps. A path with fewer
        // parents falls back to the binary's own folder.
        for (; level < 4 && directory.has_parent_path(); ++level) {
            directory = directory.parent_path();
        }
        if (level == 4) {
            return wide(directory);
        }
    }
    return wide(m_currentBinaryPath.parent_path());
}

bool FilesystemUtility::searchForTirovanderBundle(const Path& directory, const std::wstring& bundleName, Path& bundle)
{
    // For example directory ".." and name "Game" from /opt/x give /opt/Game.app/Contents/MacOS.
    const Path candidate = normalize(complete(directory / toPath(bundleName + L".app/Contents/MacOS")));
    TV_LOG(LOG_DEBUG, L"Bundle searched: %s", wide(candidate).c_str());
    // A name too long for the file system is no bundle, not an exception.
    boost::system::error_code error;
    if (fs::is_directory(candidate, error)) {
        bundle = candidate;
        return true;
    }
    return false;
}

void FilesystemUtility::setAndChangeWorkingDirectory(const Path& directory)
{
    // An empty or non-directory path is only logged, and the working directory stays as it was.
    // fs::is_directory and fs::current_path throw here on a file-system error.
    if (!directory.empty() && fs::is_directory(directory)) {
        const Path complete = FilesystemUtility::complete(directory);
        TV_LOG(LOG_INFO, L"Le répertoire de travail va être réglé sur %s", wide(complete).c_str());
        fs::current_path(complete);
    } else {
        TV_LOG(LOG_ERROR, L"Le chemin fourni n'est pas un répertoire : %s", wide(directory).c_str());
    }
}

void FilesystemUtility::initExeFilePath(LaunchParameters& parameters)
{
    // Launch mode 1 sets nothing; it only reports whether a usable path is already in place.
    if (parameters.m_launchMode == 1) {
        if (!m_currentBinaryPath.empty() && present(m_currentBinaryPath)) {
            TV_LOG(LOG_WARN, L"ExeFilePath already defined");
        } else {
            TV_LOG(LOG_ERROR, L"Windows call is not for other systems.");
        }
        return;
    }
    Path executable;
    // The bundle check comes first; outside a bundle the kernel's answer is used, and argv[0]
    // serves only as a fallback.
    if (obtainMacBundle(executable)) {
        m_currentBinaryPath = normalize(complete(executable));
        return;
    }
    Path fromArguments;
    if (parameters.m_argc >= 1 && parameters.m_argv != nullptr && parameters.m_argv[0] != nullptr) {
        const std::wstring argument = StringHelper::fromUtf8Str(parameters.m_argv[0]);
        TV_LOG(LOG_INFO, L"%s", argument.c_str());
        fromArguments = toPath(argument);
    }
    // The kernel's answer does not depend on how we were started (PATH lookup, relative argv[0]).
    executable = procSelfExe();
    if (executable.empty()) {
        executable = fromArguments;
    }
    // When neither source yields a path, m_currentBinaryPath keeps its earlier value.
    if (!executable.empty()) {
        m_currentBinaryPath = normalize(complete(executable));
    }
}

bool FilesystemUtility::fileExists(const Path& path)
{
    // Unlike present, an error here is logged and counts as absent.
    try {
        return fs::exists(path);
    } catch (const fs::filesystem_error& e) {
        TV_LOG(LOG_ERROR, L"Exception while checking file presence : %s", wide(e).c_str());
        return false;
    }
}

uint64_t FilesystemUtility::GetFileSize(const Path& path)
{
    // Unlike its neighbours, this lets boost's filesystem_error through on a missing or unreadable
    // file.
    return fs::file_size(path);
}

std::time_t FilesystemUtility::getLastWriteTime(const Path& path)
{
    try {
        return fs::last_write_time(path);
    } catch (const fs::filesystem_error& e) {
        TV_LOG(LOG_ERROR, L"Exception while getting last write time : %s", wide(e).c_str());
        return 0;
    }
}

uint64_t FilesystemUtility::getEmptyPlace(Path path)
{
    // available counts only the space an unprivileged process may use.
    return fs::space(path).available;
}

uint64_t FilesystemUtility::getTempFolderSize()
{
    // free also counts blocks reserved for the superuser, so it can exceed what getEmptyPlace
    // would report for the same folder.
    return fs::space(toPath(property(L"TIROVANDER_TEMP_DIR"))).free;
}

unsigned FilesystemUtility::countFiles(const Path& path)
{
    if (!fs::exists(path)) {
        return 0;
    }
    unsigned count = 0;
    // Counts regular files at any depth. is_regular_file follows links, so a link to a file
    // counts, while the exists check skips links to nothing. The iterator throws on a folder it
    // cannot open.
    for (fs::recursive_directory_iterator it(path), end; it != end; ++it) {
        if (fs::exists(it->path()) && fs::is_regular_file(it->path())) {
            ++count;
        }
    }
    return count;
}

bool FilesystemUtility::safeRemove(const Path& path)
{
    try {
        if (!fs::exists(path)) {
            return false;
        }
        // fs::remove deletes a file, a link or an empty folder; any error becomes false.
        return fs::remove(path);
    } catch (...) {
        return false;
    }
}

bool FilesystemUtility::forcedRemove(const std::wstring& path)
{
    return forcedRemove(toPath(path));
}

bool FilesystemUtility::forcedRemove(const Path& path)
{
    if (!present(path)) {
        return false;
    }
    // True also when the path vanished between the two checks, for example when another process
    // removed it.
    if (safeRemove(path) || !present(path)) {
        return true;
    }
    // The name is picked once, before the rounds. A round that finds it taken fails with
    // file_exists and goes on to the std::rename attempt.
    const Path generated = toPath(generateUnusedName(getTmpPath() + L"/"));
    for (int round = 1; round <= FORCED_REMOVE_ROUNDS; ++round) {
        try {
            if (present(generated)) {
                throw fs::filesystem_error("rename", path, generated,
                                           boost::system::errc::make_error_code(boost::system::errc::file_exists));
            }
            // fs::rename throws on a failed move, for example across file systems, and the catch
            // below logs it before the fallback is tried.
            fs::rename(path, generated);
            safeRemove(generated);
            if (!present(path)) {
                return true;
            }
        } catch (const fs::filesystem_error& e) {
            TV_LOG(LOG_ERROR, L"Exception while forceRemoving %s, %s", wide(path).c_str(), wide(e).c_str());
        } catch (const boost::exception&) {
            TV_LOG(LOG_ERROR, L"Exception while removing : %s", wide(path).c_str());
        } catch (...) {
            TV_LOG(LOG_ERROR, L"Unknown exception while forceRemoving %s", wide(path).c_str());
        }
        try {
            // Counts as done when the rename succeeded and nothing is left at the original path.
            if (std::rename(path.c_str(), GARBAGE_FILE) == 0) {
                return !present(path);
            }
        } catch (...) {
            TV_LOG(LOG_ERROR, L"Exception while trying std::remove on %s", wide(path).c_str());
            return false;
        }
        generic_sleep(500);
    }
    return !present(path);
}

std::wstring FilesystemUtility::generateUnusedName(const std::wstring& prefix)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::wstring candidate;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each candidate is the prefix, "wzt" and eight letters from a to z. After five taken
        // names, the fixed fallback name is returned as is.
        candidate = prefix + L"wzt";
        for (int i = 0; i < 8; ++i) {
            candidate += static_cast<wchar_t>(L'a' + static_cast<int>(std::rand() / 2147483648.0 * 26));
        }
        if (!present(toPath(candidate))) {
            return candidate;
        }
    }
    return prefix + L"wzt_please_free_this_folder";
}

bool FilesystemUtility::copy(const Path& source, const Path& destination)
{
    try {
        if (!fs::exists(source)) {
            TV_LOG(LOG_ERROR, L"Unable to copy %s : file does not exists", wide(source).c_str());
            return false;
        }
        // An existing destination is refused rather than overwritten; filesystem errors become
        // false with a log.
        if (fs::exists(destination)) {
            TV_LOG(LOG_ERROR, L"Unable to copy to %s : dest file already exists", wide(destination).c_str());
            return false;
        }
        fs::copy_file(source, destination);
        return true;
    } catch (const fs::filesystem_error& e) {
        TV_LOG(LOG_ERROR, L"Exception while copying file %s to %s : %s", wide(source).c_str(),
               wide(destination).c_str(), wide(e).c_str());
        return false;
    }
}

bool FilesystemUtility::rename(const Path& source, const Path& destination, bool copyOnFailure)
{
    try {
        if (!fs::exists(source)) {
            TV_LOG(LOG_ERROR, L"Unable to rename %s : file does not exists", wide(source).c_str());
            return false;
        }
        if (fs::exists(destination)) {
            TV_LOG(LOG_ERROR, L"Unable to rename from %s to %s : dest file already exists", wide(source).c_str(),
                   wide(destination).c_str());
            return false;
        }
        // A failed fs::rename throws and returns false in the catch. The copy fallback below
        // therefore applies only when the rename returned yet the destination is not found.
        fs::rename(source, destination);
    } catch (const fs::filesystem_error& e) {
        TV_LOG(LOG_ERROR, L"Exception while renaming file %s to %s : %s", wide(source).c_str(),
               wide(destination).c_str(), wide(e).c_str());
        return false;
    } catch (...) {
        return false;
    }
    if (present(destination)) {
        return true;
    }
    return copyOnFailure ? copy(source, destination) : false;
}

FilesystemUtility::Path FilesystemUtility::relativePath(const Path& base, const Path& target)
{
    // For example base /a/b/file (a file) and target /a/c/d give ../c/d. The base becomes /a/b,
    // the common /a is skipped, one ".." stands for b, and c/d follows.
    Path from = normalize(complete(base));
    if (!fs::is_directory(from)) {
        from = from.parent_path();
    }
    const Path to = normalize(complete(target));
    Path::const_iterator f = from.begin(), t = to.begin();
    while (f != from.end() && t != to.end() && *f == *t) {
        ++f;
        ++t;
    }
    Path result;
    for (; f != from.end(); ++f) {
        result /= "..";
    }
    for (; t != to.end(); ++t) {
        result /= *t;
    }
    return result;
}

bool FilesystemUtility::removeDirectory(const Path& path)
{
    try {
        // The installation: the executable's folder, or the folder that holds its bundle (the
        // executable's own folder there holds nothing of the game, its temporary folder included).
        const Path executableDirectory =
            fs::weakly_canonical(complete(toPath(getTirovanderBundleParentDirectoryElseCurrentBinaryDirectory())));
        // The folder that holds the victim is resolved (symbolic links, ".."); a victim that is
        // itself a link is removed as a link, and its destination must pass the guard too.
        const Path target = complete(path);
        const Path name = target.filename();
        // For example for /inst/tmp/link pointing elsewhere, the parent /inst/tmp is resolved and
        // "link" kept. The first isWithin then checks the link itself, the second its resolved
        // destination.
        const Path victim = (name.empty() || name == "." || name == "..")
                                ? fs::weakly_canonical(target)
                                : fs::weakly_canonical(target.parent_path()) / name;
        if (!isWithin(victim, executableDirectory) || !isWithin(fs::weakly_canonical(victim), executableDirectory)) {
            TV_LOG(LOG_ERROR, L"Unable to delete a directory not under the executable path");
            return false;
        }
        fs::remove_all(victim);
        return true;
    } catch (...) {
        TV_LOG(LOG_ERROR, L"Error while trying to clean directory %s", wide(path).c_str());
        return false;
    }
}

bool FilesystemUtility::freeTempFolder()
{
    // Removes the temporary folder itself, not only its content, and only when it lies within the
    // installation.
    return removeDirectory(toPath(property(L"TIROVANDER_TEMP_DIR")));
}

bool FilesystemUtility::createSymlink(const Path& link, const Path& target)
{
    try {
        // The link is given first. The target is made absolute against the working directory, so
        // the link points to the same place wherever it lies.
        fs::create_symlink(complete(target), link);
        return true;
    } catch (...) {
        return false;
    }
}

std::wstring FilesystemUtility::symlinkTarget(const Path& path)
{
    // Normalizes the path given as text; the link itself is not read.
    return wide(normalize(path));
}

namespace {

const char REPLACEMENT_MARK[] = ".tv-replacing.";
const std::size_t RANDOM_PART_LENGTH = 6; // mkostemp's "XXXXXX"

// Temporary files that an earlier rewrite of the file left behind when it was killed.
void removeLeftReplacements(const fs::path& file)
{
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string() + REPLACEMENT_MARK;
    boost::system::error_code failure;
    // Any error ends the scan quietly. Names are matched by exact length: for config.xml, only
    // "config.xml.tv-replacing." followed by six characters.
    for (fs::directory_iterator entry(parent, failure), end; !failure && entry != end; entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        if (name.size() == prefix.size() + RANDOM_PART_LENGTH && name.compare(0, prefix.size(), prefix) == 0) {
            ::unlink(entry->path().c_str());
        }
    }
}

} // namespace

bool FilesystemUtility::replaceFileContent(const Path& file, const std::string& content, unsigned int mode,
                                           std::string* error)
{
    // Rewrites of one file within the process must not take each other's temporary file for a
    // leftover.
    static boost::mutex replacing;
    boost::mutex::scoped_lock lock(replacing);
    // Runs under the lock, so the only temporaries it can find belong to earlier processes.
    removeLeftReplacements(file);
    std::string temporary = file.string() + REPLACEMENT_MARK + std::string(RANDOM_PART_LENGTH, 'X');
    // mkostemp replaces the six X in place, so temporary holds the real name afterwards; it
    // creates the file with mode 0600.
    const int descriptor = ::mkostemp(&temporary[0], O_CLOEXEC);
    // fchmod sets mode exactly, independent of the umask.
    bool done = descriptor >= 0 && ::fchmod(descriptor, static_cast<mode_t>(mode)) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    while (done && left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, which keeps the loop from spinning.
        done = written > 0;
        if (done) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // Synced before the rename, so after a crash the file's name never points at data not yet on
    // disk.
    done = done && ::fsync(descriptor) == 0;
    if (descriptor >= 0) {
        // Close is attempted whatever happened before, and its own failure also fails the
        // replacement.
        done = ::close(descriptor) == 0 && done;
    }
    if (done && m_replacementWritten != nullptr) {
        m_replacementWritten(Path(temporary));
    }
    // rename replaces the file in one step, so readers see either the old content or the new one
    // in full.
    done = done && ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!done) {
        // errno is captured before unlink can change it.
        const int reason = errno;
        // A temporary exists only when mkostemp succeeded.
        if (descriptor >= 0) {
            ::unlink(temporary.c_str());
        }
        if (error != nullptr) {
            *error = std::strerror(reason);
        }
    }
    return done;
}

namespace {

bool copyContent(int from, int to)
{
    // Copies to the end of the source in 64 KiB reads, each written out fully. Either call is
    // retried on EINTR, and a zero-byte write fails.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        const char* data = buffer.data();
        while (count > 0) {
            ssize_t written = ::write(to, data, static_cast<size_t>(count));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            count -= written;
        }
    }
}

// Copies a file beside the target under a fresh name; the copy is complete and synced.
bool copyBeside(const fs::path& source, const fs::path& target, fs::path& copy)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info;
    int out = -1;
    if (::fstat(in, &info) == 0) {
        for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
            // Created in the target's folder so the rename that follows stays within one file
            // system.
            copy = target.parent_path() / fs::unique_path(".tvnew-%%%%%%%%%%%%");
            out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (out < 0 && errno != EEXIST) {
                break;
            }
        }
    }
    // The mode, including the setuid, setgid and sticky bits, is applied after the data, and the
    // copy is synced before it may be renamed in.
    bool ok = out >= 0 && copyContent(in, out) && ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0;
    ::close(in);
    if (out >= 0) {
        ok = ::close(out) == 0 && ok;
        // A failed copy is deleted so no partial file is left beside the target.
        if (!ok) {
            ::unlink(copy.c_str());
        }
    }
    return ok;
}

} // namespace

bool FilesystemUtility::replaceFile(const Path& replacement, const Path& target, bool keepTargetMode)
{
    struct stat targetInfo;
    const bool targetExists = ::stat(target.c_str(), &targetInfo) == 0;
    // The mode is set on the replacement before it moves, so the target never appears with other
    // permissions. When no target exists, the replacement keeps its own mode.
    if (keepTargetMode && targetExists && ::chmod(replacement.c_str(), targetInfo.st_mode & 07777) != 0) {
        return false;
    }
    if (::rename(replacement.c_str(), target.c_str()) == 0) {
        return true;
    }
    // EXDEV means the two paths lie on different file systems, the only case where copying is
    // tried.
    if (errno != EXDEV) {
        TV_LOG(LOG_ERROR, L"rename %s -> %s : %s", wide(replacement).c_str(), wide(target).c_str(),
               StringHelper::fromUtf8Str(std::strerror(errno)).c_str());
        return false;
    }
    fs::path copy;
    if (!copyBeside(replacement, target, copy)) {
        return false;
    }
    if (::rename(copy.c_str(), target.c_str()) != 0) {
        ::unlink(copy.c_str());
        return false;
    }
    ::unlink(replacement.c_str());
    return true;
}

namespace {

// Fails the document the way the parser fails it, with the reason logged.
bool refuseXml(TiXmlDocument& document, const std::wstring& source, const wchar_t* reason, int error)
{
    TV_LOG(LOG_ERROR, L"XML %s refused: %s", source.c_str(), reason);
    // Setting an error makes document.Error() true, so callers see a refusal exactly as they see a
    // parse failure.
    document.SetError(error, nullptr, nullptr, TIXML_ENCODING_UTF8);
    return false;
}

// Line ends as TinyXML's LoadFile makes them; it also stops at a null byte.
std::string fileLineEnds(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    // For example "a\r\nb\rc" becomes "a\nb\nc", and everything from the first null byte on is
    // dropped.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            text += bytes[i];
        }
    }
    return text;
}

// Clears the document; false (the document failed) past the size bound.
bool withinSizeBound(TiXmlDocument& document, const std::string& bytes, const std::wstring& source)
{
    // Cleared first so a refused document never keeps an earlier tree or error.
    document.Clear();
    document.ClearError();
    if (bytes.size() > FilesystemUtility::MAXIMUM_XML_SIZE) {
        return refuseXml(document, source, L"Larger than the size bound", TiXmlBase::TIXML_ERROR);
    }
    return true;
}

// Why the text (valid UTF-8) is refused, null when it is within the limits; error: the parser's
// error code for it. documentSize: the document's own size, which sets the weight bound; a
// repaired or converted copy may be larger, and weighs, with what is held beside it meanwhile (the
// text it was repaired from).
const wchar_t* refusalOf(const std::string& text, std::size_t documentSize, const XmlKeptWeight* kept,
                         std::size_t heldBeside, int& error)
{
    // The default code, replaced by the cases that report another.
    error = TiXmlBase::TIXML_ERROR_PARSING_ELEMENT;
    const std::size_t bound = FilesystemUtility::maximumXmlWeight(documentSize);
    // The text and what is held beside it use up the same weight bound, so the scan gets only what
    // is left of it.
    if (text.size() + heldBeside > bound) {
        return L"Too many nodes";
    }
    const XmlNestingScan::Limits limits = {FilesystemUtility::MAXIMUM_XML_NESTING,
                                           FilesystemUtility::MAXIMUM_XML_ATTRIBUTES, bound - text.size() - heldBeside, kept};
    switch (XmlNestingScan::scan(text.c_str(), limits)) {
    case XmlNestingScan::TOO_DEEP:
        return L"Elements nested too deeply";
    case XmlNestingScan::TOO_MANY_ATTRIBUTES:
        error = TiXmlBase::TIXML_ERROR_READING_ATTRIBUTES;
        return L"Too many attributes on one element";
    case XmlNestingScan::TOO_MANY_NODES:
        return L"Too many nodes";
    case XmlNestingScan::UNTERMINATED:
        error = TiXmlBase::TIXML_ERROR_EMBEDDED_NULL;
        return L"A construct left open at its end";
    case XmlNestingScan::WITHIN:
        break;
    }
    return nullptr;
}

// Walks the text (valid UTF-8) against the limits, then parses it.
bool parseGuardedXml(TiXmlDocument& document, const std::string& text, std::size_t documentSize, bool keepWhiteSpace,
                     const XmlKeptWeight* kept, const std::wstring& source, std::size_t heldBeside = 0)
{
    int error = 0;
    if (const wchar_t* reason = refusalOf(text, documentSize, kept, heldBeside, error)) {
        return refuseXml(document, source, reason, error);
    }
    // The parser's white-space rule is one setting for the whole process.
    static boost::mutex parsing;
    boost::mutex::scoped_lock lock(parsing);
    TiXmlBase::SetCondenseWhiteSpace(!keepWhiteSpace);
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // Set back to condensing inside the lock, so the next parse starts from it unless it asks
    // otherwise.
    TiXmlBase::SetCondenseWhiteSpace(true);
    return !document.Error();
}

} // namespace

bool FilesystemUtility::readXmlBytes(const Path& path, std::string& bytes)
{
    bytes.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // One byte past the bound tells a larger file.
    bool readable = true;
    char buffer[65536];
    // A whole 64 KiB read may land past the bound. Reading stops once the size exceeds
    // MAXIMUM_XML_SIZE, and withinSizeBound then refuses the bytes.
    while (bytes.size() <= MAXIMUM_XML_SIZE) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Any error other than EINTR fails. End of file succeeds whatever was read, an empty file
        // included.
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return readable;
}

bool FilesystemUtility::loadXmlFile(TiXmlDocument& document, const Path& path, bool keepWhiteSpace,
                                    const XmlKeptWeight* kept)
{
    std::string bytes;
    const std::wstring source = L"file " + wide(path);
    if (!readXmlBytes(path, bytes) || !withinSizeBound(document, bytes, source)) {
        return false;
    }
    // The size of the raw bytes, before line ends and UTF-8 are changed, sets the weight bound.
    const std::size_t size = bytes.size();
    const std::string text = StringHelper::validUtf8(fileLineEnds(bytes));
    // Given back before the tree is built beside the text.
    std::string().swap(bytes);
    return parseGuardedXml(document, text, size, keepWhiteSpace, kept, source);
}

bool FilesystemUtility::loadXmlText(TiXmlDocument& document, const std::string& text, bool keepWhiteSpace,
                                    std::size_t documentSize, const XmlKeptWeight* kept, std::size_t heldBeside)
{
    if (!withinSizeBound(document, text, L"text")) {
        return false;
    }
    // A documentSize of 0 means the text is the whole document.
    const std::size_t size = documentSize != 0 ? documentSize : text.size();
    // Parsed where it lies when it is valid already.
    if (StringHelper::isValidUtf8(text)) {
        return parseGuardedXml(document, text, size, keepWhiteSpace, kept, L"text", heldBeside);
    }
    // The original text is still held while its repaired copy is parsed, so its size is added to
    // heldBeside.
    return parseGuardedXml(document, StringHelper::validUtf8(text), size, keepWhiteSpace, kept, L"text",
                           text.size() + heldBeside);
}

const wchar_t* FilesystemUtility::xmlFileRefusal(const std::string& bytes, const XmlKeptWeight* kept)
{
    // Applies the checks loadXmlFile would, without parsing: the size bound first, then the scan
    // on the text as reading the file would produce it.
    if (bytes.size() > MAXIMUM_XML_SIZE) {
        return L"Larger than the size bound";
    }
    // Copied only when reading the file would change it.
    std::string read;
    // The two-character string is built with an explicit length so the null byte is searched for
    // too.
    const bool asWritten = bytes.find_first_of(std::string("\r\0", 2)) == std::string::npos
                           && StringHelper::isValidUtf8(bytes);
    if (!asWritten) {
        read = StringHelper::validUtf8(fileLineEnds(bytes));
    }
    const std::string& text = asWritten ? bytes : read;
    int error = 0;
    // heldBeside is 0, as in loadXmlFile, which frees the raw bytes before parsing.
    return refusalOf(text, bytes.size(), kept, 0, error);
}

} // namespace Tirovander
