#include "vyt/holder.h"

#include <new>

#include "vyt/movie_loader.h"

VytCIH::VytCIH(uint32_t classIndex, VytCIH* p) : VytValue(classIndex, CIH_ONLY), parent(p) {
  if (parent) parent->AddRef();
  setGCRoot(1);
}

VytCIH::~VytCIH() {
  Empty();
  if (parent) parent->Release();
  parent = nullptr;
}

void VytCIH::Empty() {
  if (!instance) return;
  VytMovieInstance* gone = instance;
  instance = nullptr;
  VytMovieData* movie = gone->movie;
  gone->~VytMovieInstance();
  VytFree(gone, sizeof(VytMovieInstance));
  if (movie) movie->Release();
  if (getVtblIndex() == kVytCIHMovie) setVtblIndex(kVytCIHEmptyLevel);
}

bool VytCIH::TakeMovie(VytMovieData* movie) {
  Empty();
  void* block = VytAlloc(sizeof(VytMovieInstance));
  if (!block) return false;
  instance = new (block) VytMovieInstance();
  instance->movie = movie;
  movie->AddRef();
  instance->movieRecord = movie->movieRecord;
  instance->currentFrame = -1;
  instance->flags |= 1u << 24;
  setVtblIndex(kVytCIHMovie);
  return true;
}

void VytCIH::ReleaseMembers() {
  VytCIH* p = parent;
  parent = nullptr;
  if (p) p->Release();
}

void VytCIH::MarkChildren() {
  VytMarkValue(parent);
  if (!instance) return;
  for (int i = instance->members.First(); i >= 0; i = instance->members.Next(i))
    VytMarkValue(instance->members.GetAt(i));
}

VytCIH* VytNewHolder(uint32_t classIndex, VytCIH* parent) { return VytNewCollectable<VytCIH>(classIndex, parent); }
