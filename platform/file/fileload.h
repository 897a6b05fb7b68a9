// Whole-file loaders: the synchronous way to get a file's size, a whole file, its first bytes, an
// archive's directory or an unpacked file into memory, and to write a whole buffer to a file.
//
// Each runs its operations inside one FILESYS_atomic section on the device of the name, at the default
// priority (100): the open at that priority, everything after it at one less, so the sequence is not
// interleaved with less urgent work of the device. Names are anything FILE_openpath takes: disk paths,
// "archive|member", or members of open archives.
//
// Loud forms stop the program with a message when the file is missing; quiet forms return 0. Returned
// buffers belong to the caller (free them with FILESYS_free).
//
// Allocation flags go to the allocation hook with the name as tag. Bit 6 (FILELOAD_RAW) rounds the
// buffer up to a multiple of 2048 and opens the file raw; bit 16 (FILELOAD_CACHE) copies a loaded disk
// file into the disk cache.
#pragma once

#include <cstdint>

constexpr uint32_t FILELOAD_RAW = 0x40;
constexpr uint32_t FILELOAD_TOP = 0x100;
constexpr uint32_t FILELOAD_CACHE = 0x10000;

// Bytes of an archive read first by FILE_loaddirectory.
constexpr uint32_t FILELOAD_DIRHEAD = 2704;
// Largest unpacked size a packed file may announce.
constexpr uint32_t FILELOAD_MAXUNPACKED = 512u * 1024u * 1024u;

int FILE_getdefaultpriority();
void FILE_setdefaultpriority(int priority);

uint32_t FILE_size(const char* name);
uint32_t FILE_sizequiet(const char* name);
void* FILE_load(const char* name, uint32_t allocFlags);
void* FILE_loadquiet(const char* name, uint32_t allocFlags);
void* FILE_loadsize(const char* name, uint32_t* size, uint32_t allocFlags);
void* FILE_loadsizequiet(const char* name, uint32_t* size, uint32_t allocFlags);
// Bytes read into buffer: at most limit, the whole file when limit is below 1. 0 on failure.
uint32_t FILE_loadat(const char* name, void* buffer, int32_t limit);
uint32_t FILE_loadatquiet(const char* name, void* buffer, int32_t limit);
// Loads every name into results (each with FILE_loadquiet); true when all loaded.
bool FILE_loadmany(int count, const char* const* names, void** results, uint32_t allocFlags);
bool FILE_loadmanyquiet(int count, const char* const* names, void** results, uint32_t allocFlags);
// The archive's directory image (at least FILELOAD_DIRHEAD bytes); 0 when it is no archive.
void* FILE_loaddirectory(const char* name, uint32_t allocFlags);
void* FILE_loaddirectoryquiet(const char* name, uint32_t allocFlags);
bool FILE_save(const char* name, const void* buffer, uint32_t size);
bool FILE_savequiet(const char* name, const void* buffer, uint32_t size);
// The unpacked size from the file's packed header, 0 when it is not packed.
uint32_t FILE_unpacksize(const char* name);
uint32_t FILE_unpacksizequiet(const char* name);
// The file, unpacked when it is packed (size out: the bytes of the result when given).
void* FILE_loadpack(const char* name, uint32_t allocFlags, uint32_t* size = nullptr);
void* FILE_loadpackquiet(const char* name, uint32_t allocFlags, uint32_t* size = nullptr);
// Bytes stored in buffer (unpacked when packed), at most limit when it is above 0.
uint32_t FILE_loadpackat(const char* name, void* buffer, int32_t limit);
uint32_t FILE_loadpackatquiet(const char* name, void* buffer, int32_t limit);
