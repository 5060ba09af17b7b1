// Output files that never leave a partial result behind. A regular file (or
// a path that does not exist yet) is written to a temporary file beside it
// and renamed into place on success (through a symbolic link, the file it
// names is replaced); anything else, such as a device or a pipe, is written
// in place and never replaced. An existing file that the user may not write
// is refused, as writing it in place would be, rather than replaced.
//
// While a temporary file exists, SIGINT, SIGTERM and SIGHUP (unless ignored)
// remove it before they end the process, so an interrupted run leaves
// nothing behind; the process still ends by that signal. The handlers the
// program had for them are set aside meanwhile and restored once no
// temporary file is left.
#ifndef ZQTX_IMAGEIO_FILE_OUT_H
#define ZQTX_IMAGEIO_FILE_OUT_H

#include <cstdint>
#include <cstdio>
#include <string>

struct FileOut {
  FILE *fd = nullptr;
  std::string path;        // the target, as named
  std::string final_path;  // the file it names, links followed
  std::string temp_path;   // empty when writing in place
  int cleanup_slot = -1;   // where a signal finds temp_path; -1 when none
  int write_error = 0;     // the errno of the first write to fd that failed, for its line
  // Set before FileOut_Open: the file is created, never replaced. Anything at
  // the path (a file, a link, even one to nothing) fails the open, and one
  // that appears while the file is written fails the commit (File exists),
  // with nothing left behind and nothing at the path touched.
  bool no_replace = false;
  // When set, a failure's line (no newline) is stored here instead of being
  // printed to standard output, for programs whose standard output is data.
  std::string *message = nullptr;
  ~FileOut();             // abandons the file unless committed
};

// For programs that write files from several threads: holds SIGINT, SIGTERM
// and SIGHUP (those not ignored) back in the calling thread, and so in every
// thread it starts afterwards, and starts one thread that waits for them. On
// a signal that thread calls silence (which stops the program's messages),
// stops every creation and renaming of files, removes the temporary files
// and ends the process by that signal: nothing is left behind, every output
// renamed into place is whole, and nothing is printed after the signal. Call
// it before starting any thread. Returns false where it is not done (on
// Windows, or when no thread can be started); the handlers above then serve.
bool FileOut_CatchSignals(void (*silence)());

// Opens the target for binary writing. Prints one line and returns false on failure.
bool FileOut_Open(FileOut *out, const char *path);
// Writes n bytes to the file, keeping the reason of a failure for the line
// FileOut_Commit prints (a full disk is "No space left on device").
void FileOut_Write(FileOut *out, const void *data, size_t n);
// Whether the file is a temporary one beside the target, a regular file
// that FileOut_WriteAt may write anywhere in (a device or a pipe is not).
bool FileOut_Seekable(const FileOut *out);
// Writes n bytes at offset bytes from the start of a seekable file, as
// FileOut_Write does (a failure is kept for FileOut_Commit); nothing may be
// left in FileOut_Write's buffer, and calls must not overlap.
void FileOut_WriteAt(FileOut *out, uint64_t offset, const void *data, size_t n);
// Flushes, closes and moves the file into place. Prints one line and returns
// false when any write, the close or the rename failed; nothing is left then.
bool FileOut_Commit(FileOut *out);
// Closes and removes the temporary file.
void FileOut_Abort(FileOut *out);

#endif
