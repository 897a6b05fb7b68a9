// Files, folders, mapping, disk space and the path resolver over POSIX.
//
// Game names are written the way the data and the game code spell them: backslashes, an optional
// drive letter and any letter case. The resolver turns them into host paths: '\' becomes '/', a drive
// letter is dropped (the host has one file tree) and each component is matched case-insensitively
// against what exists on disk.
//
// Failures leave a code in the thread's last-error value, in the numbering the platform stores in its
// file operations (the usual system error numbers of the design: 2 file not found, 6 invalid handle...).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum : uint32_t {
  ERR_NONE = 0,
  ERR_FILE_NOT_FOUND = 2,
  ERR_PATH_NOT_FOUND = 3,
  ERR_TOO_MANY_OPEN_FILES = 4,
  ERR_ACCESS_DENIED = 5,
  ERR_INVALID_HANDLE = 6,
  ERR_NOT_ENOUGH_MEMORY = 8,
  ERR_WRITE_FAULT = 29,
  ERR_READ_FAULT = 30,
  ERR_NO_MORE_FILES = 18,
  ERR_GEN_FAILURE = 31,
  ERR_HANDLE_EOF = 38,
  ERR_FILE_EXISTS = 80,
  ERR_INVALID_PARAMETER = 87,
  ERR_DISK_FULL = 112,
  ERR_DIR_NOT_EMPTY = 145,
  ERR_ALREADY_EXISTS = 183,
  ERR_FILENAME_TOO_LONG = 206,
  ERR_NOT_ENOUGH_QUOTA = 1816,
  ERR_NOT_A_FILE = 1920,  // a pipe, device or socket where a file was asked for, or a link to write through
};

uint32_t last_error();
void set_last_error(uint32_t code);
// The code for a POSIX errno value.
uint32_t error_from_errno(int err);

constexpr size_t HOST_PATH_MAX = 4096;

// Resolves a game name into out (NUL-terminated, at most outSize bytes). Components that exist are
// given in their stored case; once one is missing, the rest are kept as written. Returns true when the
// whole path exists. An empty name, or one that does not fit, gives false with out empty.
bool resolve_path(const char* name, char* out, size_t outSize);

// Open flags.
enum : int {
  OPEN_READ = 1,
  OPEN_WRITE = 2,
  OPEN_CREATE = 4,     // create when missing
  OPEN_TRUNCATE = 8,   // cut an existing file to 0 bytes
  OPEN_EXCLUSIVE = 16, // fail when the file exists (with OPEN_CREATE)
};

// Opens a resolved or game name; returns a descriptor, or -1 (last error set). Only plain files are
// opened (checked without blocking): a folder gives ERR_ACCESS_DENIED, a pipe, device or socket
// ERR_NOT_A_FILE, and so does
// a symbolic link as the last component when writing, creating or truncating.
int file_open(const char* name, int flags);
bool file_close(int fd);
// Size in bytes, -1 on failure.
int64_t file_size(int fd);
// Positioned transfers; the bytes moved (a short count at the end of a file), -1 on failure. Interrupted
// calls are retried.
int64_t file_pread(int fd, void* buffer, size_t length, uint64_t position);
int64_t file_pwrite(int fd, const void* buffer, size_t length, uint64_t position);
bool file_truncate(int fd, uint64_t size);
// Writes the file's data and record through to the storage device; false when the device reports a failure.
bool file_sync(int fd);
// True when the open descriptor is a plain file (not a folder, device, pipe or socket).
bool file_is_regular(int fd);

// What the system records of a file.
struct FileStatus {
  uint64_t size;
  bool regular;         // a plain file (not a folder, device, pipe or socket)
  int64_t modified;     // last write, seconds since 1970
  int64_t modifiedNs;   // last write, nanoseconds within that second
  int64_t changed;      // last change of the file's record, seconds since 1970 (the nearest to a creation time)
  int64_t accessed;     // last read, seconds since 1970
};
// Reads the status of a host path as written (no resolving); false (last error set) when there is none.
bool file_status(const char* path, FileStatus* status);
// Makes the file at a host path (as written) readable and writable by its owner and readable by
// others; false (last error set) when that is refused, or (ERR_NOT_A_FILE) when the path is a link or
// not a plain file.
bool file_make_writable(const char* path);
// True when the host path (as written) is itself a symbolic link.
bool path_is_link(const char* path);
// True when two game names (resolved as above) name one file: the same file on disk (through links
// and other spellings), or, where one is missing, the same place in the same folder.
bool same_file(const char* a, const char* b);

// Maps size bytes of an open file; nullptr on failure (also for size 0).
void* file_map(int fd, uint64_t size, bool writable);
void file_unmap(void* view, uint64_t size);

bool file_delete(const char* name);
bool file_rename(const char* from, const char* to);
bool file_exists(const char* name);  // a file (not a folder)
bool dir_exists(const char* name);
bool dir_create(const char* name);   // false with ERR_ALREADY_EXISTS when it is there
bool dir_create_private(const char* name);  // as dir_create, open to its owner alone (a runtime folder)
bool dir_remove(const char* name);

// Bytes available to the caller on the volume holding path; 0 on failure.
uint64_t disk_free(const char* path);
// Blocks of the volume holding a host path (as written): those available to the caller and the total;
// false (last error set) when the volume cannot be asked.
bool volume_blocks(const char* path, uint64_t* available, uint64_t* total);

bool current_directory(char* buffer, size_t size);
// The path of the running program (NUL-terminated); false when the system does not tell or it does not fit.
bool executable_path(char* buffer, size_t size);
bool set_current_directory(const char* path);

// Case-insensitive wildcard match: '*' any run, '?' any one character.
bool wildcard_match(const char* pattern, const char* name);

// Directory search: a game pattern such as "data\\saves\\*.sav" (folder resolved as above, the last
// component a wildcard pattern). Entries "." and ".." are skipped.
struct FindData {
  char name[256];
  bool directory;
  uint64_t size;
  int64_t modified;  // seconds since 1970
};
struct DirSearch;
DirSearch* find_first(const char* pattern, FindData* data);  // nullptr when nothing matches
bool find_next(DirSearch* search, FindData* data);
void find_close(DirSearch* search);

}  // namespace host
