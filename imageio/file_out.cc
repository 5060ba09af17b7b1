#include "imageio/file_out.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>
#endif


namespace {

#ifdef _WIN32

// ---- Windows: paths, errors, may the user write an existing file -----------

// Paths come as the C library takes them, in the ANSI code page.
std::wstring Wide(const std::string &path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// A read-only file may not be written in place: refuse to replace it.
int WriteRefusal(const char *path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
}

// Creates a new file for writing, failing with EEXIST when it exists. Others
// may delete it while it is open, which the console handler below needs.
FILE *OpenNew(const std::string &path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  FILE *f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

// Moves the file over the target, which rename() on Windows refuses to replace.
// Returns 0 or the error.
int ReplaceWith(const std::string &from, const std::string &to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOf(GetLastError());
}

// Moves the file to a name nothing holds; EEXIST when something does.
int PlaceNew(const std::string &from, const std::string &to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return ErrnoOf(GetLastError());
}

#else

// ---- POSIX: may the user write an existing file -----------------------------

// The error that writing the file in place would meet for want of
// permission, judged with the effective ids as open would judge them (root
// may write a read-only file), or 0. Other failures are left to the writing.
int WriteRefusal(const char *path) {
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return 0;
  return errno == EACCES || errno == EPERM ? errno : 0;
}

// Creates a new file for writing; "x" fails with EEXIST when it exists.
FILE *OpenNew(const std::string &path) { return fopen(path.c_str(), "wbx"); }

// Returns 0 or the error.
int ReplaceWith(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the file to a name nothing holds; EEXIST when something does. A
// hard link claims the name at once or fails, where rename would replace;
// a file system without hard links falls back to looking first.
int PlaceNew(const std::string &from, const std::string &to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  int err = errno;
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK) return err;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return ReplaceWith(from, to);
}

#endif

// ---- Temporary files removed when a signal ends the process ----------------
//
// The handler may only use what is safe in a signal handler, so each live
// temporary file has its path copied in advance into a fixed slot. Slots and
// handlers change only while the signals are held back, so a signal never
// sees a slot half written, nor a file created or renamed but not yet
// (dis)armed. Programs that write many files from several threads at once
// share the slots under a lock, which the handler never takes: a slot is
// written before it is marked armed.

const int kCleanupSlots = 256;  // files open at once, one per thread of a batch
const size_t kCleanupPathMax = 4096 + 32;

struct CleanupSlot {
  volatile sig_atomic_t armed;
  char path[kCleanupPathMax];
};

CleanupSlot cleanup_slots[kCleanupSlots];
std::mutex cleanup_mutex;  // guards the slots, the count and the handlers between threads
int cleanup_armed_count = 0;

#ifdef _WIN32

// ---- Windows: the console's Ctrl+C, Ctrl+Break and close -------------------
//
// The handler runs on a thread of its own; the temporary files were opened
// for others to delete, so it can remove them while they are open. Returning
// FALSE passes the event on, in the end to the default handler, which ends
// the process. There are no signals to hold back.

struct SignalMask {};

BOOL WINAPI CleanupOnConsoleEvent(DWORD) {
  for (CleanupSlot &slot : cleanup_slots)
    if (slot.armed) DeleteFileA(slot.path);
  return FALSE;
}

void HoldSignals(SignalMask *) {}
void ReleaseSignals(const SignalMask *) {}
void InstallCleanupHandlers() { SetConsoleCtrlHandler(CleanupOnConsoleEvent, TRUE); }
void RestoreHandlers() { SetConsoleCtrlHandler(CleanupOnConsoleEvent, FALSE); }

#else

// ---- POSIX: SIGINT, SIGTERM and SIGHUP -------------------------------------

typedef sigset_t SignalMask;

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
struct sigaction cleanup_previous[kCleanupSignalCount];
bool cleanup_installed[kCleanupSignalCount];

void CleanupOnSignal(int sig) {
  for (CleanupSlot &slot : cleanup_slots)
    if (slot.armed) unlink(slot.path);
  // End by the same signal, so that the caller sees what ended the run. It
  // is held back until the handler returns, and then takes the default.
  signal(sig, SIG_DFL);
  raise(sig);
}

void HoldSignals(SignalMask *previous) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, previous);
}

void ReleaseSignals(const SignalMask *previous) { sigprocmask(SIG_SETMASK, previous, nullptr); }

// A signal that is ignored (as under nohup) stays ignored: it ends nothing.
void InstallCleanupHandlers() {
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = CleanupOnSignal;
  sigemptyset(&act.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&act.sa_mask, sig);
  for (int i = 0; i < kCleanupSignalCount; i++) {
    cleanup_installed[i] = false;
    struct sigaction now;
    if (sigaction(kCleanupSignals[i], nullptr, &now) != 0) continue;
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    cleanup_installed[i] = sigaction(kCleanupSignals[i], &act, &cleanup_previous[i]) == 0;
  }
}

void RestoreHandlers() {
  for (int i = 0; i < kCleanupSignalCount; i++)
    if (cleanup_installed[i]) sigaction(kCleanupSignals[i], &cleanup_previous[i], nullptr);
}

// ---- POSIX, programs of many threads: one thread takes the signals ---------
//
// A handler runs in whichever thread the signal lands on while the others go
// on: they could create a temporary file after it has removed them, or print
// while the process dies. Instead the signals are held back in every thread
// and one thread waits for them. It silences the messages, takes the lock
// under which files are created and renamed (and keeps it, so that none is
// created or renamed any more), removes the temporary files and ends the
// process by the same signal.

bool signal_thread_running = false;  // set before any worker thread starts

void TakeSignals(sigset_t set, void (*silence)()) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  if (silence) silence();
  cleanup_mutex.lock();
  for (CleanupSlot &slot : cleanup_slots)
    if (slot.armed) unlink(slot.path);
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the signal's default action ends the process
}

#endif

#ifdef _WIN32
bool SignalThreadRunning() { return false; }
#else
bool SignalThreadRunning() { return signal_thread_running; }
#endif

// With the signals held: makes a signal remove the file at path. Returns the
// slot, or -1 when the path is too long or every slot is taken (the file is
// then merely not removed by a signal).
int ArmCleanup(const std::string &path) {
  if (path.size() >= kCleanupPathMax) return -1;
  for (int i = 0; i < kCleanupSlots; i++) {
    CleanupSlot &slot = cleanup_slots[i];
    if (slot.armed) continue;
    memcpy(slot.path, path.c_str(), path.size() + 1);
    if (cleanup_armed_count++ == 0 && !SignalThreadRunning()) InstallCleanupHandlers();
    slot.armed = 1;
    return i;
  }
  return -1;
}

// With the signals held: forgets the slot; the last one restores the handlers.
void DisarmCleanup(int *slot) {
  if (*slot < 0) return;
  cleanup_slots[*slot].armed = 0;
  *slot = -1;
  if (--cleanup_armed_count == 0 && !SignalThreadRunning()) RestoreHandlers();
}

// Creates the temporary file, refusing an existing one, and arms its removal.
FILE *CreateTemporary(FileOut *out) {
  SignalMask held;
  HoldSignals(&held);
  FILE *fd;
  int err;
  {
    std::lock_guard<std::mutex> lock(cleanup_mutex);
    fd = OpenNew(out->temp_path);
    err = errno;
    if (fd) out->cleanup_slot = ArmCleanup(out->temp_path);
  }
  ReleaseSignals(&held);
  errno = err;
  return fd;
}

// Renames the temporary file into place and disarms its removal. Returns 0
// or the error.
int RenameTemporary(FileOut *out) {
  SignalMask held;
  HoldSignals(&held);
  int err;
  {
    std::lock_guard<std::mutex> lock(cleanup_mutex);
    err = out->no_replace ? PlaceNew(out->temp_path, out->final_path)
                          : ReplaceWith(out->temp_path, out->final_path);
    if (err == 0) DisarmCleanup(&out->cleanup_slot);
  }
  ReleaseSignals(&held);
  return err;
}

void RemoveTemporary(FileOut *out) {
  SignalMask held;
  HoldSignals(&held);
  {
    std::lock_guard<std::mutex> lock(cleanup_mutex);
    remove(out->temp_path.c_str());
    DisarmCleanup(&out->cleanup_slot);
  }
  ReleaseSignals(&held);
}

// -----------------------------------------------------------------------------

void Report(FileOut *out, const char *what, const std::string &path, int err) {
  if (out->message) {
    *out->message = std::string(what) + " " + path + ": " + strerror(err);
  } else {
    printf("%s %s: %s\n", what, path.c_str(), strerror(err));
  }
}

}  // namespace

FileOut::~FileOut() { FileOut_Abort(this); }

#ifdef _WIN32
bool FileOut_CatchSignals(void (*)()) { return false; }
#else
bool FileOut_CatchSignals(void (*silence)()) {
  if (signal_thread_running) return true;
  // A signal that is ignored (as under nohup) stays ignored.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0) continue;
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  try {
    std::thread(TakeSignals, set, silence).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  signal_thread_running = true;
  return true;
}
#endif

bool FileOut_Open(FileOut *out, const char *path) {
  namespace fs = std::filesystem;
  out->path = path;
  out->temp_path.clear();
  std::error_code ec;
  if (out->no_replace && fs::exists(fs::symlink_status(path, ec))) {
    Report(out, "cannot create", path, EEXIST);
    return false;
  }
  fs::file_status st = fs::status(path, ec);
  bool in_place = fs::exists(st) && !fs::is_regular_file(st);
  // A symbolic link is followed, to an existing file or to none (as cp
  // does): the file it names is written, the link stays.
  out->final_path = out->path;
  if (!in_place) {
    fs::path p = path;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); hops++) {
      fs::path target = fs::read_symlink(p, ec);
      if (ec) break;
      p = target.is_absolute() ? target : p.parent_path() / target;
    }
    out->final_path = p.string();
  }
  if (in_place) {
    out->fd = fopen(path, "wb");
  } else {
    // The rename would replace a file that the user may not write: refuse it
    // as writing in place would.
    if (fs::is_regular_file(st)) {
      int refusal = WriteRefusal(out->final_path.c_str());
      if (refusal) {
        Report(out, "cannot write", path, refusal);
        return false;
      }
    }
    // "x" refuses an existing file, so a name held by someone else is skipped.
    for (int i = 0; i < 100 && !out->fd; i++) {
      out->temp_path = out->final_path + ".tmp" + std::to_string(i);
      out->fd = CreateTemporary(out);
      if (!out->fd && errno != EEXIST) break;
    }
  }
  if (!out->fd) {
    Report(out, "cannot create", path, errno);
    out->temp_path.clear();
    return false;
  }
  // A replaced file keeps its permissions.
  if (!out->temp_path.empty() && fs::is_regular_file(st))
    fs::permissions(out->temp_path, st.permissions(), ec);
  return true;
}

void FileOut_Write(FileOut *out, const void *data, size_t n) {
  if (!out->fd || n == 0) return;
  errno = 0;
  if (fwrite(data, 1, n, out->fd) != n && !out->write_error) out->write_error = errno ? errno : EIO;
}

bool FileOut_Seekable(const FileOut *out) { return out->fd && !out->temp_path.empty(); }

void FileOut_WriteAt(FileOut *out, uint64_t offset, const void *data, size_t n) {
  if (!out->fd || n == 0 || out->write_error) return;
  errno = 0;
#ifdef _WIN32
  if (_fseeki64(out->fd, int64_t(offset), SEEK_SET) != 0 || fwrite(data, 1, n, out->fd) != n)
    out->write_error = errno ? errno : EIO;
#else
  int fd = fileno(out->fd);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t k = pwrite(fd, p, n, off_t(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      out->write_error = k < 0 && errno ? errno : EIO;
      return;
    }
    p += k;
    n -= size_t(k);
    offset += uint64_t(k);
  }
#endif
}

bool FileOut_Commit(FileOut *out) {
  if (!out->fd) return false;
  // The reason is that of the first write that failed: a close after it
  // knows no better than "Input/output error".
  bool ok = !ferror(out->fd) && !out->write_error;
  int err = out->write_error;
  errno = 0;
  if (fflush(out->fd) != 0) {
    ok = false;
    if (err == 0) err = errno;
  }
  if (fclose(out->fd) != 0) {
    ok = false;
    if (err == 0) err = errno;
  }
  out->fd = nullptr;
  if (!ok) {
    Report(out, "cannot write", out->path, err ? err : EIO);
    FileOut_Abort(out);
    return false;
  }
  if (!out->temp_path.empty()) {
    int err = RenameTemporary(out);
    if (err != 0) {
      Report(out, "cannot write", out->path, err);
      FileOut_Abort(out);
      return false;
    }
    out->temp_path.clear();
  }
  return true;
}

void FileOut_Abort(FileOut *out) {
  if (out->fd) {
    fclose(out->fd);
    out->fd = nullptr;
  }
  if (!out->temp_path.empty()) {
    RemoveTemporary(out);
    out->temp_path.clear();
  }
}
