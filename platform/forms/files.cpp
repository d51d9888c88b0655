#include "forms/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "failure.h"

namespace forms {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool is_directory(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tells that drive C:'s folder cannot serve, and why: one line on standard
// error, the first time only. Every fault of the folder, found when it is
// chosen or when a call on drive C: fails for it, is told here and nowhere
// else; the failure itself still reaches the caller as before.
std::atomic<bool> g_drive_fault_told{false};

// Text for a terminal: control characters (C0, DEL, and C1 as UTF-8 encodes
// them) and the backslash written as escapes, so that a name can neither
// break the line nor send a terminal a command.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [&out](unsigned char c) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            hex(c);
            hex(next);
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

void tell_drive_fault(const std::string& dir, const std::string& reason) noexcept {
    if (g_drive_fault_told.exchange(true)) return;
    try {
        const std::string line =
            "orvandel: drive C's folder \"" + escaped(dir) + "\" cannot be used: " + escaped(reason) + "\n";
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t w = ::write(STDERR_FILENO, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            left -= std::size_t(w);
        }
    } catch (...) {
        // No memory for the line: the failure still reaches the caller.
    }
}

// Why dir cannot stand for drive C:, in plain words; empty when it can.
std::string drive_root_fault(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::string("it cannot be found (") + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
        return std::string("it is open to other users (mode ") + mode + ")";
    }
    return {};
}

// Why a call on drive C: that failed with err shows that the drive's folder
// root cannot serve; empty when the failure is no fault of the folder (a
// missing entry, something planted below it, ...).
std::string drive_fault_of(int err, const std::string& root) {
    switch (err) {
        case EROFS:
            return "it is on a read-only file system";
        case ENOSPC:
            return "it is full (no space left on its file system)";
        case EDQUOT:
            return "it is full (the disk quota is used up)";
        case EACCES:
        case EPERM:
            // Refused below the folder only: something planted there, not the
            // folder's fault.
            if (::faccessat(AT_FDCWD, root.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
            return "it is read-only (no permission to write in it)";
        default:
            return {};
    }
}

// Tells of a call on drive C: that failed with err, when that shows the
// drive's folder cannot serve.
void note_drive_errno(int err) noexcept {
    try {
        const std::string root = drive_root();
        if (std::string why = drive_fault_of(err, root); !why.empty()) tell_drive_fault(root, why);
    } catch (...) {
        // No drive: choosing it has told why.
    }
}

// mkdir -p with mode 0700 for the directories it creates; existing entries
// are left as they are (the caller checks what the last one is). When a level
// cannot be made, the levels made before it are removed again, deepest first.
void make_directories(const std::string& dir) {
    std::vector<std::string> made;
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            made.push_back(prefix);
        } else {
            int err = errno;
            if (err == EEXIST || is_directory(prefix)) continue;
            for (auto level = made.rbegin(); level != made.rend(); ++level) ::rmdir(level->c_str());
            tell_drive_fault(dir, "it cannot be made (" + prefix + ": " + std::strerror(err) + ")");
            fail(kPathNotFound, "Path not found: cannot create " + prefix + ": " + std::strerror(err));
        }
    }
}

std::string choose_drive_root() {
    std::string dir = env("ORVANDEL_DRIVE_C");
    if (dir.empty()) {
        std::string runtime = env("XDG_RUNTIME_DIR");
        if (!runtime.empty()) {
            dir = runtime + "/orvandel-c";
        } else {
            std::string home = env("HOME");
            if (home.empty()) {
                if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
            }
            if (home.empty()) fail(kPathNotFound, "Path not found: no home directory for drive C:");
            dir = home + "/.cache/orvandel/c";
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    make_directories(dir);
    if (std::string why = drive_root_fault(dir); !why.empty()) {
        tell_drive_fault(dir, why);
        fail(kPathNotFound, "Path not found: " + dir +
                                " cannot stand for drive C: (it must be a directory of this user, not a "
                                "symbolic link, with no access for group or others)");
    }
    return dir;
}

// The parent directory of a host path, for telling a missing file from a
// missing directory.
std::string parent_of(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

// A runtime path with backslashes turned into slashes, split into the
// components below the root of drive C:; false (parts untouched) for a
// relative path. ".." stops at the root as it does on a real drive.
bool drive_c_parts(const std::string& path, std::string& slashed, std::vector<std::string>& parts) {
    slashed = path;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    // A rooted path without a drive names the root of the current drive, C:.
    std::string p = !slashed.empty() && slashed[0] == '/' ? "C:" + slashed : slashed;
    if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0]))) return false;
    if (std::toupper(static_cast<unsigned char>(p[0])) != 'C')
        fail(kPathNotFound, "Path not found: " + path + " (only drive C: is available)");
    // The rest is taken from the root of C: (the current directory of the
    // drive is its root).
    std::size_t pos = 2;
    while (pos <= p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = end + 1;
    }
    return true;
}

// The runtime failure number for an errno of a call on a path; `missing` is
// the number for a missing entry in a folder that exists.
int failure_for(int err, bool folder_exists, int missing) {
    if (err == ENOENT) return folder_exists ? missing : int(kPathNotFound);
    if (err == ENOTDIR || err == ENAMETOOLONG) return kPathNotFound;
    if (err == EMFILE || err == ENFILE) return kTooManyFiles;
    return kPathFileAccess;
}

[[noreturn]] void fail_number(int number, int err, const std::string& path) {
    const char* what = number == kFileNotFound   ? "File not found"
                       : number == kPathNotFound ? "Path not found"
                       : number == kTooManyFiles ? "Too many files"
                                                 : "Path/File access error";
    fail(number, std::string(what) + ": " + path + " (" + std::strerror(err) + ")");
}

// Raises the runtime failure for a failed call on the entry `at` names.
[[noreturn]] void fail_path(int err, const std::string& path, const ParentDir& at, int missing) {
    note_drive_failure(at, err);
    fail_number(failure_for(err, err == ENOENT && at.folder_exists(), missing), err, path);
}

// The table of numbered files: the descriptor per file number, -1 when free.
constexpr int kMaxFileNumber = 255;
std::mutex files_mutex;
constinit std::array<int, kMaxFileNumber + 1> files = [] {
    std::array<int, kMaxFileNumber + 1> a{};
    a.fill(-1);
    return a;
}();

void check_number(std::int16_t n) {
    if (n < 1 || n > kMaxFileNumber) fail(kBadFileNumber, "Bad file name or number: " + std::to_string(n));
}

int open_descriptor(std::int16_t n) {
    check_number(n);
    int fd = files[std::size_t(n)];
    if (fd < 0) fail(kBadFileNumber, "Bad file name or number: file " + std::to_string(n) + " is not open");
    return fd;
}

bool write_all(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        size -= std::size_t(w);
    }
    return true;
}

// Opens the entry that `at` names without blocking and without following a
// link there: the descriptor, -1 with errno when the open fails, and
// kNotAFile for anything but a regular file (its descriptor closed again). A
// FIFO or a device planted at the name thus hangs neither the open nor the
// reads after it. What the open found is left in *st.
constexpr int kNotAFile = -2;
int open_regular(const ParentDir& at, int flags, struct stat* st) {
    int fd = ::openat(at.fd(), at.name(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return kNotAFile;
    }
    return fd;
}

[[noreturn]] void fail_not_a_file(const std::string& path) {
    fail(kPathFileAccess, "Path/File access error: " + path + " is not a file");
}

// The names the live scratch guard removes, below drive C:'s root.
struct Scratch {
    int root = -1;
    std::vector<std::string> file, folder;
};
Scratch g_scratch;
// Set only while g_scratch is whole; lock-free, so a signal handler may read it.
std::atomic<bool> g_scratch_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Removes the entry that `parts` names below root, walking the folders on
// the way without following links. Async-signal-safe.
void remove_below(int root, const std::vector<std::string>& parts, int flags) noexcept {
    if (parts.empty()) return;
    int at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (at != root) ::close(at);
        if (next < 0) return;
        at = next;
    }
    ::unlinkat(at, parts.back().c_str(), flags);
    if (at != root) ::close(at);
}

}  // namespace

ScratchGuard::ScratchGuard(const std::string& file, const std::string& folder) noexcept {
    g_scratch_armed = false;
    try {
        Scratch s;
        std::string slashed;
        if (!drive_c_parts(file, slashed, s.file) || !drive_c_parts(folder, slashed, s.folder)) return;
        s.root = ::open(drive_root().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (s.root < 0) return;
        if (g_scratch.root >= 0) ::close(g_scratch.root);
        g_scratch = std::move(s);
        g_scratch_armed = true;
    } catch (...) {
        // Off drive C: or no drive at all: nothing to remove.
    }
}

ScratchGuard::~ScratchGuard() {
    g_scratch_armed = false;
    if (g_scratch.root >= 0) ::close(g_scratch.root);
    g_scratch = Scratch{};
}

void remove_scratch_now() noexcept {
    if (!g_scratch_armed) return;
    int saved = errno;
    remove_below(g_scratch.root, g_scratch.file, 0);
    remove_below(g_scratch.root, g_scratch.folder, AT_REMOVEDIR);
    errno = saved;
}

bool drive_root_acceptable(const std::string& dir) { return drive_root_fault(dir).empty(); }

void note_drive_failure(const ParentDir& at, int err) noexcept {
    if (at.on_drive()) note_drive_errno(err);
}

std::string drive_root() {
    static const std::string root = choose_drive_root();
    return root;
}

std::string host_path(const std::string& path) {
    std::string slashed;
    std::vector<std::string> parts;
    if (!drive_c_parts(path, slashed, parts)) return slashed;
    std::string out = drive_root();
    for (const std::string& part : parts) out += '/' + part;
    return out;
}

ParentDir::ParentDir(const std::string& path) : fd_(AT_FDCWD) {
    std::vector<std::string> parts;
    if (!drive_c_parts(path, name_, parts)) return;
    // Opened for the walk only (search permission, as a path lookup needs).
    constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    fd_ = ::open(drive_root().c_str(), kStep);
    if (fd_ < 0) {
        int err = errno;
        note_drive_errno(err);
        fail_number(failure_for(err, false, kPathNotFound), err, path);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(fd_, parts[i].c_str(), kStep);
        if (next < 0) {
            int err = errno;
            ::close(fd_);
            note_drive_errno(err);
            // ELOOP too: a link where a folder belongs is no folder.
            fail_number(failure_for(err == ELOOP ? ENOTDIR : err, false, kPathNotFound), err, path);
        }
        ::close(fd_);
        fd_ = next;
    }
    name_ = parts.empty() ? "." : parts.back();
}

ParentDir::~ParentDir() {
    if (fd_ >= 0) ::close(fd_);
}

bool ParentDir::on_drive() const { return fd_ != AT_FDCWD; }

bool ParentDir::folder_exists() const { return fd_ != AT_FDCWD || is_directory(parent_of(name_)); }

std::int16_t FreeFile() {
    std::lock_guard lock(files_mutex);
    for (int n = 1; n <= kMaxFileNumber; ++n)
        if (files[std::size_t(n)] < 0) return std::int16_t(n);
    fail(kTooManyFiles, "Too many files");
}

void OpenBinary(const std::string& path, std::int16_t file_number) {
    ParentDir at(path);
    std::lock_guard lock(files_mutex);
    check_number(file_number);
    if (files[std::size_t(file_number)] >= 0)
        fail(kFileAlreadyOpen, "File already open: file " + std::to_string(file_number));
    struct stat st {};
    int fd = open_regular(at, O_RDWR | O_CREAT, &st);
    if (fd == kNotAFile) fail_not_a_file(path);
    if (fd < 0) fail_path(errno, path, at, kPathNotFound);
    files[std::size_t(file_number)] = fd;
}

void Close(std::int16_t file_number) {
    std::lock_guard lock(files_mutex);
    check_number(file_number);
    int& fd = files[std::size_t(file_number)];
    if (fd >= 0) ::close(fd);  // closing a number that is not open does nothing
    fd = -1;
}

std::size_t Get(std::int16_t file_number, void* buffer, std::size_t size) {
    std::lock_guard lock(files_mutex);
    int fd = open_descriptor(file_number);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t r = ::read(fd, out + done, size - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(kPathFileAccess, "Path/File access error: reading file " + std::to_string(file_number) +
                                      " (" + std::strerror(errno) + ")");
        }
        if (r == 0) break;  // end of file: the rest of the buffer stays as it was
        done += std::size_t(r);
    }
    return done;
}

// A link at the name is what Kill deletes, never what it points to.
void Kill(const std::string& path) {
    ParentDir at(path);
    if (::unlinkat(at.fd(), at.name(), 0) != 0) fail_path(errno, path, at, kFileNotFound);
}

void MkDir(const std::string& path) {
    ParentDir at(path);
    if (::mkdirat(at.fd(), at.name(), 0700) != 0) fail_path(errno, path, at, kPathNotFound);
}

void RmDir(const std::string& path) {
    ParentDir at(path);
    if (::unlinkat(at.fd(), at.name(), AT_REMOVEDIR) != 0) fail_path(errno, path, at, kPathNotFound);
}

void FileCopy(const std::string& source, const std::string& target) {
    ParentDir from(source);
    ParentDir to(target);
    struct stat in_st {}, out_st {};
    int in = open_regular(from, O_RDONLY, &in_st);
    if (in == kNotAFile) fail_not_a_file(source);
    if (in < 0) fail_path(errno, source, from, kFileNotFound);
    // Opened without truncation first, so that copying a file onto itself
    // cannot empty it.
    bool existed = ::faccessat(to.fd(), to.name(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    int out = open_regular(to, O_WRONLY | O_CREAT, &out_st);
    if (out < 0) {
        int err = errno;
        ::close(in);
        if (out == kNotAFile) fail_not_a_file(target);
        fail_path(err, target, to, kPathNotFound);
    }
    if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
        ::close(in);
        ::close(out);
        fail(kPathFileAccess, "Path/File access error: cannot copy " + source + " onto itself");
    }
    bool ok = ::ftruncate(out, 0) == 0;
    int err = ok ? 0 : errno;
    char buf[65536];
    while (ok) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ok = false;
            break;
        }
        if (r == 0) break;
        if (!write_all(out, buf, std::size_t(r))) {
            err = errno;
            ok = false;
        }
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        note_drive_failure(to, err);
        if (!existed) ::unlinkat(to.fd(), to.name(), 0);
        fail(kPathFileAccess, "Path/File access error: copying " + source + " to " + target + " (" +
                                  std::strerror(err) + ")");
    }
}

}  // namespace forms
