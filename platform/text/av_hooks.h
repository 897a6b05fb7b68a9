// The movie library's settable allocation hooks, which the word wrap allocates its result through.
//
// STAND-IN: the movie library is not built yet. This declares the hooks the way the word wrap calls
// them, with a C library default (av_hooks_standin.cpp); the movie library takes them over when it
// exists, and the stand-in goes.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* (*AV_ALLOCHOOK)(const char* tag, size_t size, int, int, uint32_t heapFlags);
typedef void (*AV_FREEHOOK)(void* block);

extern AV_ALLOCHOOK AV_allochook;
extern AV_FREEHOOK AV_freehook;
extern uint32_t AV_heapflags;
