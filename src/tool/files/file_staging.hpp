#pragma once
// The steps of writing a file so that it is either complete or absent: it is written without a
// name (or, where the file system cannot make one, under a hidden temporary name) into a
// directory held open, made durable, and only then given its name in one step, replacing an
// existing file. file_output.hpp puts the steps together for one file, durable_files.hpp for
// many files at once.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// A file written but not yet named: open as `fd`, unnamed or under the temporary name `tmp`;
// its final name is `name`.
struct StagedFile {
  int fd = -1;
  std::string name;
  std::string tmp;
};

// A failed step, with the system's reason when it gave one (else 0).
struct WriteFailure {
  Error error;
  int errnum = 0;
  bool creating = false;  // the step was creating the file in the directory
};
template <class T = void>
using WriteStep = std::expected<T, WriteFailure>;

Status ToStatus(WriteStep<> step);

// Writes `data` into a new file of the directory open as `dirFd` (any descriptor of it, O_PATH
// included), with permission bits `mode` (the file-creation mask applies). `name` is one path
// element; ".", ".." and "" are refused as directories.
WriteStep<StagedFile> StageFile(int dirFd, std::string_view name, std::span<const uint8_t> data,
                                mode_t mode);
// Adds `data` at the end of the file.
WriteStep<> AppendToFile(StagedFile& file, std::span<const uint8_t> data);
// Makes the file's data durable.
WriteStep<> SyncFileData(int dirFd, StagedFile& file);
// Gives the file its name, replacing a file there, and closes it. Refuses to replace a symbolic
// link or a directory (the link and its target stay as they are), or a regular file that this
// process could not open for writing ("open: permission denied", and it stays as it was). A
// file replaced keeps what writing into it in place would: the new one gets its access ACL
// (or none, as it had), permission bits and, where this process may give them, its owner and
// group. Other extended attributes are not carried over.
WriteStep<> NameFile(int dirFd, StagedFile& file);
// Closes the file and removes whatever name it had; nothing of it is left.
void AbandonFile(int dirFd, StagedFile& file);
// The steps above abandon the file whenever they fail.

// Makes the directory's names durable. A directory that may not be read, or a file system that
// cannot flush one, is left as it is.
WriteStep<> SyncDirectory(int dirFd);
// Makes everything written to the directory's file system durable: data and names alike.
WriteStep<> SyncFileSystem(int dirFd);

// Whether a failed step shows that the directory takes no more files, so that no later file
// could be written there either: its file system is full, the quota is used up, or it is
// read-only; or the directory refuses this process new files (permission denied while
// creating one). Permission denied at a later step (replacing a file the process may not
// replace) concerns that one file only.
bool TakesNoMoreFiles(const WriteFailure& failure);

// Removes the hidden temporary files of this writer's naming that a writer now gone left in
// the directory (one killed between writing a file and naming it). A writer holds a lock on
// its temporary file for as long as the file has that name, whatever process or PID namespace
// it runs in, and a lock ends with its process; so only a file whose lock is free at once is
// removed, and only a regular file of this process's user whose name is exactly of that
// form. Gives the number of files removed.
size_t RemoveStaleTemporaries(int dirFd);

namespace detail {
// Whether files start unnamed where the file system allows it (the default). Off, every file
// takes the hidden-temporary-file path, so that tests can cover it on any file system.
void SetUnnamedFiles(bool on);
// Whether unnamed files are first linked through their descriptor (the default). Off, they are
// linked through /proc, as where the system refuses the first way.
void SetLinkThroughDescriptor(bool on);
}  // namespace detail

}  // namespace quiltmark::cli
