/*
 * Builds, fills and tears down the holders that character instances live in. A holder counts its
 * parent from construction until ReleaseContents or the destructor gives that count back. Its
 * instance data comes from TakeMovie here and goes through Empty, which both a new movie and the
 * destructor call first.
 */
#include "vyt/holder.h"

#include <new>

#include "vyt/display.h"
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
  VytDestroyInstanceData(this);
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

void VytCIH::ReleaseContents() {
  VytCIH* p = parent;
  // Clearing the field before the release keeps the destructor from giving the same count back a
  // second time.
  parent = nullptr;
  if (p) p->Release();
}

void VytCIH::GcMark() {
  VytMarkValue(parent);
  if (!instance) return;
  for (int i = instance->members.First(); i >= 0; i = instance->members.Next(i))
    VytMarkValue(instance->members.GetAt(i));
  VytMarkValue(instance->members.Get__Proto__());
  VytMarkValue(instance->members.GetPrototype());
  for (VytCIH* c = instance->children.first; c; c = c->next) VytMarkValue(c);
}

VytCIH* VytNewHolder(uint32_t classIndex, VytCIH* parent) { return VytNewCollectable<VytCIH>(classIndex, parent); }
