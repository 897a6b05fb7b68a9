// Movie-data records, the load queue and the movie loader. The runtime never reads files: it asks the
// host to load a movie by name (slot 8) and the host answers later with VytOnMovieLoaded. One record
// per movie name is shared by every target and importer; a movie becomes ready when all the movies it
// imports from are ready, and is then placed into every target that asked for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyt/qvstring.h"

class VytMovieImage;
struct VytCIH;

enum VytMovieState : int32_t {
  kVytMovieRequested = 1,  // the host has not been asked yet
  kVytMovieAsked = 2,      // the host has been asked (slot 8)
  kVytMovieRelocated = 3,  // the image arrived and is relocated; imports not bound yet
  kVytMovieReady = 4,      // imports bound
  kVytMovieReplaced = 5,   // ready, and its former target was given another movie
};

struct VytMovieData {
  int32_t refCount = 0;
  QVStringC name;
  int32_t state = kVytMovieRequested;
  VytMovieImage* image = nullptr;  // tables beside the relocated image
  uint32_t movieRecord = 0;        // offset of the movie record in the image
  void* hostHandle = nullptr;
  bool hostAsked = false;          // the host holds a reference for a load in progress

  int32_t AddRef() { return ++refCount; }
  int32_t Release();  // answers the new count; frees the record (through slot 2) at zero
};

// Unlinks a record from the load queue, unloads its image and frees it.
void VytFreeMovieData(VytMovieData* record);

namespace VytLoadQueue {
// Names compare without regard to letter case, with "\" and "/" equal.
VytMovieData* Find(const char* name);
VytMovieData* FindReady(const char* name);  // states 4 and 5 only
// Finds, or creates in state 1 at the head of the queue; the answer carries a reference for the
// caller. None when memory runs out.
VytMovieData* Acquire(const char* name);
// Asks the host for requested movies and binds relocated movies whose imports are all ready.
void Step();
// Takes a counted reference to up to `slots` records into `out`; answers how many.
int CopyRefs(VytMovieData** out, int slots);
int Count();
}  // namespace VytLoadQueue

// The host's answer to slot 8: the image and constant file with their sizes (none: the load failed).
// A refused image counts as a failed load; its reason goes to the trace slot.
void VytOnMovieLoaded(VytMovieData* record, void* image, uint32_t imageSize, const void* constants,
                      uint32_t constantsSize, void* hostHandle);

namespace VytMovieLoader {
// Loads a movie into the target named by the path ("" or "_level0" ... "_levelN"); an empty name
// empties the target.
void LoadIntoTarget(const char* movieName, const char* targetPath);
void ProcessLoads();
void DropTarget(VytCIH* holder);
int RequestCount();
}  // namespace VytMovieLoader

// Creates the load queue and the loader (none is needed beyond their lists) and takes them down,
// removing every movie.
void VytLoaderInitialise();
void VytLoaderShutdown();

// Runs the init actions a newly created clip of a character needs, once per load of its movie.
struct VytValue;
void VytRunInitActions(VytCIH* clip, uint32_t charIndex);
