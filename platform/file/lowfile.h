// Low-level files: the table of open files behind every file operation.
//
// A handle is the complement of a record's index (-1 for record 0, -2 for record 1 ...); 0 is never a
// handle. A record is either a host file (optionally mapped whole into memory) or a memory file: a byte
// range inside memory standing for a member of a mapped archive. Transfers go through the position
// kept in the record, in chunks of FILE_CHUNKSIZE bytes, so a read can be stopped between chunks.
//
// Failures leave their code in the host's last-error value (host/os/files.h); an invalid handle gives
// host::ERR_INVALID_HANDLE.
#pragma once

#include <cstddef>
#include <cstdint>

// Open mode bits.
enum : uint32_t {
  FILEMODE_READONLY = 0x01,   // read only, others may read too; clear: read and write, not shared
  FILEMODE_CREATENEW = 0x02,  // with FILEMODE_TRUNCATE: create always
  FILEMODE_TRUNCATE = 0x04,
  FILEMODE_MAP = 0x08,        // map the whole file into memory
  FILEMODE_NOBUFFER = 0x10,   // no system buffering (a hint here)
  FILEMODE_SEQUENTIAL = 0x20, // sequential scan hint
  FILEMODE_RAW = 0x40,        // no disk-cache redirection and no clamping of reads
  FILEMODE_NOARCHIVE = 0x80,  // no fallback to members of open archives
};

// Modes in use.
constexpr uint32_t FILEMODE_READ = 0x01;
constexpr uint32_t FILEMODE_RAWREAD = 0x41;
constexpr uint32_t FILEMODE_WRITE = 0x06;
constexpr uint32_t FILEMODE_ARCHIVE = 0x09;

constexpr uint32_t FILE_CHUNKSIZE = 8192;
constexpr int FILE_MAXPATH = 260;

// Bytes the table needs for count records (0 means 64).
size_t FILE_tablememsize(int count);
// Sets the table up in memory (FILE_tablememsize(count) bytes, aligned for pointers); an existing
// table is shut down first.
void FILE_tableinit(int count, void* memory);
// Closes every open record and tears the table down.
void FILE_tableshutdown();

bool FILE_lowopen(const char* name, uint32_t mode, int32_t* handle);
// A memory file over size bytes at data on the given device; owner marks the archive it belongs to
// (FILE_detachowner). The bytes are never written through a memory file.
bool FILE_openmemory(const void* data, uint32_t size, int device, int32_t* handle, const void* owner = nullptr);
uint32_t FILE_lowread(int32_t handle, void* buffer, uint32_t length);
uint32_t FILE_lowwrite(int32_t handle, const void* buffer, uint32_t length);
bool FILE_seek(int32_t handle, uint32_t position);
uint32_t FILE_tell(int32_t handle);
// Sets the end of a host file at position and moves the position there.
bool FILE_lowsetend(int32_t handle, uint32_t position);
bool FILE_lowclose(int32_t handle);
bool FILE_info(int32_t handle, uint32_t* mode, uint32_t* size);
const void* FILE_view(int32_t handle);
int FILE_device(int32_t handle);
bool FILE_isnowin32(int32_t handle);
// Stops a read after its current chunk; returns whether a transfer was running.
bool FILE_canceltransfer(int32_t handle);
// Cuts every memory file of owner loose from its bytes (size 0, no view): its archive is going away.
void FILE_detachowner(const void* owner);
// Number of records in use (for checks).
int FILE_openfilecount();

bool FILE_deletefile(const char* name);
// Drive number of a name: the upper-cased drive letter minus 64, 0 without one (FILE_pathdrive).
int FILE_drivenumber(const char* name);
// Copies path (at most FILE_MAXPATH characters) and cuts it after its volume root.
void FILE_volumeroot(const char* path, char* out);
// Full path of name in the stored letter case (at most length bytes with the terminator). When none can
// be made, copies name (at most FILE_MAXPATH characters) and returns false.
bool FILE_fullpathcase(const char* name, char* out, size_t length);
