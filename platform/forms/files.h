// File and directory access of the forms runtime: numbered files opened for
// raw byte access, record reads, and the directory calls. Paths are runtime
// paths: "C:\dir\file" lands under the per-user directory that stands in for
// drive C: (see drive_root), with backslashes turned into slashes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace forms {

// The directory that stands for drive C:. It is $ORVANDEL_DRIVE_C when set
// (tests), else $XDG_RUNTIME_DIR/orvandel-c, else ~/.cache/orvandel/c.
// Created with mode 0700 on first use; a directory that is not a real
// directory owned by this user with no access for others is refused.
//
// A folder that cannot serve as drive C: is named on standard error, with the
// reason, on one line, once per run: when it is refused here (open to
// others, not a folder, a symbolic link, another user's, impossible to make),
// and when a call on drive C: fails for a fault of the folder itself (a
// read-only folder or file system, no space left). Failures that are no fault
// of the folder (a missing file or folder, something planted below it) say
// nothing. Either way the call still fails as it always did.
std::string drive_root();
// The check drive_root applies to its directory: true when dir is a real
// directory (not a symbolic link) owned by this user with no group or other
// permission bits. Exposed so the check can be tried on other directories.
bool drive_root_acceptable(const std::string& dir);
// The host path for a runtime path. Relative paths stay relative; a drive
// other than C: is a path-not-found failure.
std::string host_path(const std::string& path);

// The folder that holds the last component of a runtime path, open, and that
// component's name: the one place where runtime paths meet the host's file
// system calls (*at). On drive C: the folder is reached from a descriptor of
// the drive's root one component at a time, following no symbolic link and
// making nothing, so a link or a file where a folder belongs fails like a
// missing folder (path not found). A relative path is left to the host: the
// current directory and the whole path.
class ParentDir {
public:
    explicit ParentDir(const std::string& path);
    ~ParentDir();
    ParentDir(const ParentDir&) = delete;
    ParentDir& operator=(const ParentDir&) = delete;
    int fd() const { return fd_; }  // AT_FDCWD for a relative path
    const char* name() const { return name_.c_str(); }  // "." for the root itself
    // Whether the folder is known to exist (it is open), or, for a relative
    // path, is found there now.
    bool folder_exists() const;
    // Whether the path is on drive C: (not relative).
    bool on_drive() const;

private:
    int fd_;
    std::string name_;
};

// For a call on the entry `at` names that failed with errno err: when `at` is
// on drive C: and err shows that the drive's folder cannot serve, names the
// folder and the reason (see drive_root). Call it before raising the failure.
void note_drive_failure(const ParentDir& at, int err) noexcept;

// Scratch files that must not outlive an abrupt end of the program (a signal,
// the display lost). While a guard lives, remove_scratch_now() deletes its
// file, then its folder if that is empty. What the removal needs (a
// descriptor of drive C:'s root, the names below it) is taken when the guard
// is made, so the removal allocates nothing, follows no link, cannot fail
// loudly and is safe inside a signal handler. One guard lives at a time; a
// path off drive C: makes a guard that removes nothing.
class ScratchGuard {
public:
    ScratchGuard(const std::string& file, const std::string& folder) noexcept;
    ~ScratchGuard();
    ScratchGuard(const ScratchGuard&) = delete;
    ScratchGuard& operator=(const ScratchGuard&) = delete;
};
// Async-signal-safe; does nothing while no guard lives.
void remove_scratch_now() noexcept;

std::int16_t FreeFile();
// Read/write; creates the file when it is missing. Never blocks: anything but
// a regular file at the name (a FIFO, a device, a folder) is refused.
void OpenBinary(const std::string& path, std::int16_t file_number);
void Close(std::int16_t file_number);
// Reads up to size bytes from the current position; bytes past the end of the
// file are left as they were (zero for fresh buffers). Returns the count read.
std::size_t Get(std::int16_t file_number, void* buffer, std::size_t size);

void Kill(const std::string& path);   // delete a file
void MkDir(const std::string& path);
void RmDir(const std::string& path);  // fails unless empty
void FileCopy(const std::string& source, const std::string& target);

}  // namespace forms
