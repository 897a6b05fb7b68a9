// The machine's memory as the system reports it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Bytes of physical memory in the machine; 0 when the system does not tell.
uint64_t physical_memory();
// True when the process could reserve bytes more of address space now (the reservation is released
// at once; no memory is committed).
bool address_space_available(uint64_t bytes);
// True when every byte of [p, p + length) is mapped in the process and readable (and writable when
// asked); an empty range is accessible, a null pointer is not.
bool memory_accessible(const void* p, size_t length, bool writable);

}  // namespace host
