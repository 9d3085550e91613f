/*
 * Wraps the POSIX calls that open files for reading and stage files for writing. The read side
 * judges the descriptor it has opened rather than the path, and the stage side clears the name
 * before creating the file anew. The stream versions build on the descriptor versions, and the
 * caller owns what they return. Failures to open are told through errno, so it is saved wherever
 * cleanup or message text could overwrite it.
 */
#include "persistence/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

void set_reason(std::string* reason, const char* text) {
    if (reason) *reason = text;
}

}  // namespace

int open_regular_read_fd(const char* path, u64 max_size, std::string* reason, u64* size) {
    if (!path || !*path) {
        errno = ENOENT;
        set_reason(reason, "no path");
        return -1;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer for ever. It is dropped again once the file is known regular.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        set_reason(reason, std::strerror(err));
        errno = err;
        return -1;
    }
    struct stat info {};
    // Asking the descriptor means that a change of what the path names after the open cannot
    // affect the answer.
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        set_reason(reason, std::strerror(err));
        errno = err;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        set_reason(reason, S_ISDIR(info.st_mode) ? "it is a folder, not a regular file" : "not a regular file");
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (info.st_size < 0 || static_cast<u64>(info.st_size) > max_size) {
        ::close(fd);
        set_reason(reason, "file too large");
        errno = EFBIG;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<u64>(info.st_size);
    return fd;
}

std::FILE* open_regular_read(const char* path, u64 max_size, std::string* reason) {
    const int fd = open_regular_read_fd(path, max_size, reason);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        set_reason(reason, std::strerror(err));
        // On success the stream owns fd and fclose closes it; only a failed fdopen leaves it to be
        // closed here.
        errno = err;
    }
    return f;
}

PathKind path_kind(const char* path) {
    struct stat info {};
    // Only ENOENT counts as missing. A path that cannot be examined, for lack of permission for
    // instance, is Other, so callers do not take the name as free. stat follows links, so a
    // dangling link is Missing.
    if (!path || ::stat(path, &info) != 0) return errno == ENOENT || !path ? PathKind::Missing : PathKind::Other;
    return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other;
}

bool path_is_special(const char* path) {
    struct stat info {};
    return path && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

int open_stage_fd(const char* stage, int mode) {
    if (!stage || !*stage) {
        errno = ENOENT;
        return -1;
    }
    // A stage left by a killed run, or anything planted under its name, goes
    // first; unlink removes a link itself, never its target.
    if (::unlink(stage) != 0 && errno != ENOENT) return -1;
    // If the name is taken again after the unlink, O_EXCL makes the open fail instead of writing
    // to what is there.
    return ::open(stage, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::FILE* open_stage(const char* stage) {
    const int fd = open_stage_fd(stage);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(stage);
        errno = err;
    }
    return f;
}

void remove_stale_stage(const std::string& stage) {
    struct stat info {};
    // lstat looks at a link itself, so a link to a folder is still removed.
    if (::lstat(stage.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) (void)::unlink(stage.c_str());
}

std::string path_normalize(const char* path) {
    if (!path || !*path) return std::string();
    // Works on the text alone: "a//b/../c" becomes "a/c" even if b is a link that leads elsewhere.
    std::string s = std::filesystem::path(path).lexically_normal().generic_string();
    return s.empty() ? std::string(".") : s;
}
