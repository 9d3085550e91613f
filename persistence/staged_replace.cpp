/*
 * Writes a save file so that a failed write leaves the previous one in place.
 * persist_transaction_v1 drives the steps in a fixed order: staged_open, one fwrite, staged_close,
 * staged_commit. A StagedFile carries both paths and the open handle from step to step, and
 * staged_discard cleans up after a failed write or rename. The two fault variables let a test bend
 * the next matching transaction at a chosen step.
 */
#include "persistence/staged_replace.h"

#include "persistence/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

u32 transaction_fault_mode = 0;
u32 transaction_fault_kind = 0;

namespace {

const char* kind_text(PersistKind kind) { return kind == PERSIST_RTC_DATA ? "RTC data" : "battery RAM"; }

// "saves/a.sav" gives "saves", "/a.sav" gives "/" and a bare "a.sav" gives ".", so sync_folder has
// a folder to open in each case.
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

void sync_folder(const std::string& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened; a failure here cannot be undone, only lost
    // on power failure, so it does not turn a completed replace into false.
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool staged_open(StagedFile& staged, const char* target) {
    staged.target = target;
    staged.stage = staged.target + ".tmp-v1";
    staged.file = open_stage(staged.stage.c_str());
    return staged.file != nullptr;
}

bool staged_close(StagedFile& staged) {
    if (!staged.file) return false;
    // fflush has to come before fsync, which covers just what has already left the stdio buffer.
    // ferror also catches a write that failed earlier.
    bool ok = std::fflush(staged.file) == 0 && !std::ferror(staged.file);
    if (ok && ::fsync(::fileno(staged.file)) != 0) ok = false;
    if (std::fclose(staged.file) != 0) ok = false;
    staged.file = nullptr;
    return ok;
}

bool staged_commit(StagedFile& staged) {
    if (std::rename(staged.stage.c_str(), staged.target.c_str()) != 0) return false;
    sync_folder(staged.target);
    return true;
}

void staged_discard(StagedFile& staged) {
    if (staged.file) {
        std::fclose(staged.file);
        staged.file = nullptr;
    }
    if (!staged.stage.empty()) std::remove(staged.stage.c_str());
}

bool persist_transaction_v1(const char* path, const u8* bytes, size_t size, PersistKind kind) {
    if (!path || !*path || (!bytes && size != 0)) return false;
    const char* what = kind_text(kind);

    u32 fault = 0;
    // The mode is cleared as it is taken, so one transaction sees it. A transaction of the other
    // kind leaves it armed.
    if (transaction_fault_mode != 0 && transaction_fault_kind == static_cast<u32>(kind)) {
        fault = transaction_fault_mode;
        transaction_fault_mode = 0;
    }
    if (fault == 2) {
        std::fprintf(stderr,
                     "[ZEPH] %s transaction v1 failed before staging '%s': injected full-disk condition; "
                     "previous file retained\n",
                     what, path);
        return false;
    }

    // A FIFO, a device or a link to one under the name is not a file of
    // ours: renaming over it would replace the node. (A folder makes the
    // rename itself fail.)
    if (path_is_special(path)) {
        std::fprintf(stderr, "[ZEPH] %s transaction v1 refused '%s': not a regular file; it is left as it is\n",
                     what, path);
        return false;
    }
    StagedFile staged;
    if (!staged_open(staged, path)) {
        // Copied first because fprintf may change errno.
        const int err = errno;
        std::fprintf(stderr, "[ZEPH] %s transaction v1 could not stage '%s': %s; previous file retained\n", what,
                     staged.stage.c_str(), std::strerror(err));
        return false;
    }

    // For 100 bytes, mode 1 writes 99 and mode 4 writes 50. Since count then differs from size,
    // good is false even when fwrite wrote all it was given.
    size_t count = size;
    if (fault == 1 && size != 0) count = size - 1;
    if (fault == 4) count = size / 2;
    const size_t wrote = count ? std::fwrite(bytes, 1, count, staged.file) : 0;
    bool good = count == size && wrote == count;
    if (good) {
        good = staged_close(staged);
    } else {
        std::fclose(staged.file);
        staged.file = nullptr;
    }
    if (!good) {
        staged_discard(staged);
        std::fprintf(stderr,
                     "[ZEPH] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu); "
                     "previous file retained\n",
                     what, staged.stage.c_str(), size, wrote);
        return false;
    }

    // The stage is complete and closed here but not renamed, the state a crash between the two
    // steps would leave.
    if (fault == 3) {
        std::fprintf(stderr,
                     "[ZEPH] %s transaction v1 interrupted after staging '%s'; previous file retained and stage "
                     "left for recovery\n",
                     what, staged.stage.c_str());
        return false;
    }

    if (!staged_commit(staged)) {
        // Saved before staged_discard, whose remove could overwrite the reason the rename failed.
        const int err = errno;
        staged_discard(staged);
        std::fprintf(stderr, "[ZEPH] %s transaction v1 could not atomically replace '%s': %s; previous file retained\n",
                     what, path, std::strerror(err));
        return false;
    }
    return true;
}
