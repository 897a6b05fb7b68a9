// Asynchronous file requests: a whole-file load, or a read of part of an open file, as one request
// that chains its file operations (open, size, allocation, reads of at most 1 MB, close) from their
// completion callbacks. The caller polls its status, installs a callback, cancels it, or releases it
// to take the data.
//
// A request handle holds the pool index in bits 0-7 and a serial above; a released or freed request's
// handle stops matching, so old handles read as unknown even when the record is reused.
#pragma once

#include <cstdint>

typedef void (*ASYNCFILE_CALLBACK)(uint32_t request);

constexpr int ASYNCFILE_MAXREQUESTS = 256;

void ASYNCFILE_init(int count, uint32_t allocFlags);
// Starts loading a whole file into a buffer the request allocates; 0 on failure.
uint32_t ASYNCFILE_load(const char* name, uint32_t allocFlags);
// Starts loading at most size bytes of a file into the caller's buffer; 0 on failure.
uint32_t ASYNCFILE_loadat(const char* name, void* buffer, uint32_t size);
// Starts reading length bytes at position of a file the caller opened; 0 on failure.
uint32_t ASYNCFILE_read(int32_t file, uint32_t position, void* buffer, uint32_t length);
// 1 when no file operation is in flight any more, 0 while one is, -1 for an unknown handle.
int ASYNCFILE_status(uint32_t request);
void ASYNCFILE_setcallback(uint32_t request, ASYNCFILE_CALLBACK callback);
// Waits for the request, frees it and hands over its data: 1 with the data start and the bytes loaded,
// -1 for an unknown or cancelled request. A buffer the request allocated now belongs to the caller
// (free it with FILESYS_free).
int ASYNCFILE_release(uint32_t request, void** buffer, uint32_t* size);
// 1 when the request was cancelled, -1 for an unknown, already cancelled or released one.
int ASYNCFILE_cancel(uint32_t request);
void ASYNCFILE_shutdown();
bool ASYNCFILE_isinitialised();
