// The game's replacement of the global operator new and delete: every block of the program goes through
// the global allocator (tag "unnamed block") once the boot has created it and called
// System::EnableGlobalHeapRouting. Linked only into the game executable (object library
// foundation_system_global_new); sanitizer and test builds keep the C++ runtime's own operators so that the
// sanitizers see every block.
#include <cstddef>
#include <new>

#include "foundation/system/allocator.h"

#ifndef ZEVO_SANITIZED

void* operator new(std::size_t size) { return System::GlobalNew(size); }
void* operator new[](std::size_t size) { return System::GlobalNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return System::GlobalNewNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return System::GlobalNewNoThrow(size); }
void operator delete(void* block) noexcept { System::GlobalDelete(block); }
void operator delete[](void* block) noexcept { System::GlobalDelete(block); }
void operator delete(void* block, std::size_t) noexcept { System::GlobalDelete(block); }
void operator delete[](void* block, std::size_t) noexcept { System::GlobalDelete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { System::GlobalDelete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { System::GlobalDelete(block); }

#endif
