/*
 * Carries movies from a load request to the clip that shows them. LoadIntoTarget empties a target
 * and links a request with a counted record; Step, which ProcessLoads runs first, asks the host
 * for new records and promotes relocated ones to the ready list; ProcessLoads then gives each
 * ready record to the requests that name it. The queue, request list and ready list are file
 * globals, and each holds its own counted references. VytRunInitActions is a separate path that
 * runs a character's init blocks out of a relocated image. Shutdown drops requests and the ready
 * list first, then unloads images, then frees records.
 */
#include "vyt/movie_loader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vyt/holder.h"
#include "vyt/input_queue.h"
#include "vyt/movie_image.h"
#include "vyt/runtime.h"
#include "vyt/user_functions.h"
#include "vyt/value.h"

using namespace vytimg;

namespace {

struct QueueNode {
  VytMovieData* record;
  QueueNode* next;
};

// A request stays linked after it has been placed, with done set, and goes on holding both
// references until its target is loaded again or dropped, or the loader shuts down.
struct Request {
  VytMovieData* record;  // counted
  VytCIH* target;        // counted
  bool done;
  Request* next;
};

QueueNode* g_queue = nullptr;
Request* g_requests = nullptr;
// Records waiting to be placed by the next ProcessLoads, each with a counted reference of the
// list's own. The same record may be listed twice; done keeps a request from being served again.
VytMovieData** g_ready = nullptr;
int g_readyCount = 0, g_readyCapacity = 0;

// Pairs VytAlloc with placement new, so the result must go back through unmake, which runs the
// destructor and passes the same size to VytFree. Answers null when memory runs out.
template <class T, class... A>
T* make(A&&... args) {
  void* p = VytAlloc(sizeof(T));
  return p ? new (p) T{static_cast<A&&>(args)...} : nullptr;
}
template <class T>
void unmake(T* p) {
  p->~T();
  VytFree(p, sizeof(T));
}

char foldName(char c) {
  if (c == '\\') return '/';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Testing for the end after the comparison is enough: a terminator only matches another
// terminator, so names of unequal length differ at the shorter one's end. "UI\Map.swf" and
// "ui/map.swf" are equal.
bool sameMovieName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (foldName(*a) != foldName(*b)) return false;
    if (!*a) return true;
  }
}

// Capacity goes 0, 4, 8, 16 and so on. The reference is taken only once a slot is certain, so a
// false answer leaves both the list and the record's count as they were.
bool addReady(VytMovieData* record) {
  if (g_readyCount == g_readyCapacity) {
    int grown = g_readyCapacity ? g_readyCapacity * 2 : 4;
    auto* fresh = static_cast<VytMovieData**>(VytAlloc(static_cast<uint32_t>(grown * sizeof(VytMovieData*))));
    if (!fresh) return false;
    if (g_ready) {
      std::memcpy(fresh, g_ready, g_readyCount * sizeof(VytMovieData*));
      VytFree(g_ready, static_cast<uint32_t>(g_readyCapacity * sizeof(VytMovieData*)));
    }
    g_ready = fresh;
    g_readyCapacity = grown;
  }
  record->AddRef();
  g_ready[g_readyCount++] = record;
  return true;
}

void removeRequestsFor(VytCIH* target) {
  // Walks by the address of the link, so the head needs no special case; after an unlink the same
  // link already names the next request and must not be advanced.
  for (Request** at = &g_requests; *at;) {
    Request* r = *at;
    if (r->target == target) {
      *at = r->next;
      r->record->Release();
      r->target->Release();
      unmake(r);
    } else {
      at = &r->next;
    }
  }
}

void trace(const char* format, const char* a, const char* b) {
  const VytUserFunctions* host = VytGetUserFunctions();
  if (host && host->trace) host->trace(format, a, b);
}

// "" and "_level<n>" name levels; other paths need the interpreter's path lookup.
VytCIH* resolveTarget(const char* path) {
  if (!*path) return VytGetLevel(0);
  if (std::strncmp(path, "_level", 6) == 0 && path[6]) {
    int32_t n = 0;
    for (const char* p = path + 6; *p; ++p) {
      // The bound is tested before the multiplication, so n is at most 100000 there and the result
      // at most 1000009, well inside int32_t. A non-digit rejects the whole path.
      if (*p < '0' || *p > '9' || n > 100000) return nullptr;
      n = n * 10 + (*p - '0');
    }
    return VytGetLevel(n);
  }
  return nullptr;
}

// The holder whose movie a clip belongs to: the clip itself or the nearest parent with a movie.
VytMovieImage* movieOf(VytCIH* clip) {
  for (VytCIH* h = clip; h; h = h->parent)
    if (h->instance && h->instance->movie && h->instance->movie->image) return h->instance->movie->image;
  return nullptr;
}

// Calls visit(command offset, kind) for each command of the first frame of a frame list.
template <class Visit>
void eachFirstFrameCommand(const VytMovieImage& m, uint32_t list, Visit visit) {
  // The list starts with a frame count and the offset of the frame rows; a row holds a command
  // count and the offset of a command offset array. Zero offsets in that array are skipped.
  if (static_cast<int32_t>(m.Word(list)) <= 0) return;
  uint32_t row = m.Word(list + 4);
  uint32_t n = m.Word(row), cmds = m.Word(row + 4);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t o = m.Word(cmds + 4 * i);
    if (o) visit(o, m.Word(o));
  }
}

void runBlock(VytMovieImage& m, uint32_t stream, VytCIH* clip) {
  const VytFrameHooks& hooks = VytGetFrameHooks();
  if (stream && hooks.runBlock) hooks.runBlock(&m, stream, clip);
}

void runInitActionsOf(VytMovieImage& m, uint32_t list, uint32_t c, VytCIH* clip);

// Once per load of a movie: the exports under "__Packages." run their init actions first.
void runPackageInits(VytMovieImage& m, uint32_t list, VytCIH* clip) {
  if (m.initPackagesRun) return;
  // Set before the loop, because runInitActionsOf calls back into this function and would
  // otherwise recurse without end.
  m.initPackagesRun = true;
  uint32_t table = m.Record(kRecExportTable);
  for (uint32_t k = 0; k < m.exportCount; ++k) {
    uint32_t row = table + k * kExportRowSize;
    if (std::strstr(m.Text(m.Word(row)), "__Packages.")) runInitActionsOf(m, list, m.Word(row + 4), clip);
  }
}

// Looks for the first init entry of character c in the given list, then in the movie's main frame
// list when that is a different one. A character without an entry runs nothing, and does not start
// the package inits either.
void runInitActionsOf(VytMovieImage& m, uint32_t list, uint32_t c, VytCIH* clip) {
  uint32_t entry = 0;
  auto find = [&](uint32_t inList) {
    eachFirstFrameCommand(m, inList, [&](uint32_t o, uint32_t kind) {
      if (!entry && kind == kCmdInitActions && m.Word(o + 4) == c) entry = o;
    });
  };
  find(list);
  if (!entry && list != m.movieRecord + kRecFrameCount) find(m.movieRecord + kRecFrameCount);
  if (!entry) return;
  runPackageInits(m, list, clip);
  if (m.Word(entry + 4) != c) return;  // a package init ran this very entry already
  // Negated before it runs, so that a clip its actions create does not run it a second time.
  m.SetWord(entry + 4, static_cast<uint32_t>(-static_cast<int32_t>(c)));
  runBlock(m, m.Word(entry + 8), clip);
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

int32_t VytMovieData::Release() {
  int32_t n = --refCount;
  if (n == 0) VytFreeMovieData(this);
  return n;
}

void VytFreeMovieData(VytMovieData* record) {
  // The node is removed here without touching the count, since the record is being freed whatever
  // references its node stood for.
  for (QueueNode** at = &g_queue; *at; at = &(*at)->next) {
    if ((*at)->record == record) {
      QueueNode* gone = *at;
      *at = gone->next;
      unmake(gone);
      break;
    }
  }
  record->refCount = 1 << 20;  // no release during the unload frees it twice
  if (record->image) {
    // The image is unrelocated before the host gets its handle back, because the host may discard
    // the memory as soon as releaseMovie is called.
    VytUnrelocateMovie(record->image);
    record->image = nullptr;
    const VytUserFunctions* host = VytGetUserFunctions();
    if (host && host->releaseMovie) host->releaseMovie(record->hostHandle);
  }
  unmake(record);
}

// ---- the load queue -----------------------------------------------------------------------------

VytMovieData* VytLoadQueue::Find(const char* name) {
  for (QueueNode* n = g_queue; n; n = n->next)
    if (sameMovieName(n->record->name.c_str(), name)) return n->record;
  return nullptr;
}

VytMovieData* VytLoadQueue::FindReady(const char* name) {
  VytMovieData* r = Find(name);
  return r && (r->state == kVytMovieReady || r->state == kVytMovieReplaced) ? r : nullptr;
}

// A known name gets one more reference, whatever its state. For a new name the node is allocated
// before anything is linked, so a failure has only the bare record to undo.
VytMovieData* VytLoadQueue::Acquire(const char* name) {
  VytMovieData* r = Find(name);
  if (r) {
    r->AddRef();
    return r;
  }
  r = make<VytMovieData>();
  if (!r) return nullptr;
  QueueNode* node = make<QueueNode>(r, g_queue);
  if (!node) {
    unmake(r);
    return nullptr;
  }
  r->name = name;
  r->refCount = 2;  // the queue's and the caller's
  g_queue = node;
  return r;
}

// Restarts from the head after every change, since a host call may alter the list being walked.
// With A importing from B and both relocated, the first walk may pass over A and make B ready; the
// next walk then finds A ready too.
void VytLoadQueue::Step() {
  const VytUserFunctions* host = VytGetUserFunctions();
  bool changed = true;
  while (changed) {
    changed = false;
    for (QueueNode* n = g_queue; n && !changed; n = n->next) {
      VytMovieData* r = n->record;
      if (r->state == kVytMovieRequested) {
        // State, reference and hostAsked are all set before the call, because the host may answer
        // from inside loadMovie and VytOnMovieLoaded checks and consumes them.
        r->state = kVytMovieAsked;
        r->AddRef();  // held for the host until it answers
        r->hostAsked = true;
        if (host && host->loadMovie) host->loadMovie(r->name.c_str(), r);
        changed = true;  // the host may have answered at once, or the queue grown
      } else if (r->state == kVytMovieRelocated && r->image) {
        bool ready = true;
        // A movie without imports passes at once, as the loop does not run. An import slot with no
        // record keeps the movie waiting.
        for (uint32_t k = 0; k < r->image->importCount && ready; ++k) {
          VytMovieData* from = r->image->imports[k];
          ready = from && (from->state == kVytMovieReady || from->state == kVytMovieReplaced);
        }
        if (!ready) continue;
        r->state = kVytMovieReady;
        VytBindImports(*r->image, r->hostHandle);
        addReady(r);
        VytInputMovieReady(r->name.c_str());
        changed = true;
      }
    }
  }
}

// The caller owes one Release for each record written to out. Records beyond the slots are left
// out without notice, so compare with Count for the full number.
int VytLoadQueue::CopyRefs(VytMovieData** out, int slots) {
  int n = 0;
  for (QueueNode* q = g_queue; q && n < slots; q = q->next) {
    q->record->AddRef();
    out[n++] = q->record;
  }
  return n;
}

int VytLoadQueue::Count() {
  int n = 0;
  for (QueueNode* q = g_queue; q; q = q->next) ++n;
  return n;
}

void VytOnMovieLoaded(VytMovieData* record, void* image, uint32_t imageSize, const void* constants,
                      uint32_t constantsSize, void* hostHandle) {
  if (!record) return;
  const VytUserFunctions* host = VytGetUserFunctions();
  // Clearing hostAsked here means that the host's reference is given up once, however many answers
  // arrive. The Release itself waits until the end, so the record stays valid throughout the call.
  bool hostRef = record->hostAsked;
  record->hostAsked = false;
  if (image && (record->state != kVytMovieAsked || !hostRef)) {
    // An answer nobody waits for (a second one, or one after the load was dropped): give it back.
    if (host && host->releaseConstants) host->releaseConstants(constants);
    if (host && host->releaseMovie) host->releaseMovie(hostHandle);
  } else if (image) {
    char error[200] = "";
    VytMovieImage* m = VytRelocateMovie(static_cast<uint8_t*>(image), imageSize,
                                        static_cast<const uint8_t*>(constants), constantsSize, hostHandle, error,
                                        sizeof error);
    if (m) {
      record->state = kVytMovieRelocated;
      record->image = m;
      m->record = record;
      record->movieRecord = m->movieRecord;
      record->hostHandle = hostHandle;
      // The constant file goes back as soon as relocation is over, while the image's handle is
      // kept in the record until the movie is unloaded.
      if (host && host->releaseConstants) host->releaseConstants(constants);
    } else {
      trace("<WARNING> movie \"%s\" refused: %s\n", record->name.c_str(), error);
      if (host && host->releaseConstants) host->releaseConstants(constants);
      if (host && host->releaseMovie) host->releaseMovie(hostHandle);
    }
  }
  if (hostRef) record->Release();
}

// ---- the loader ---------------------------------------------------------------------------------

void VytMovieLoader::LoadIntoTarget(const char* movieName, const char* targetPath) {
  // A path that names no existing level leaves everything as it was, including a request already
  // pending.
  VytCIH* target = resolveTarget(targetPath);
  if (!target || !isCIH(target)) return;
  VytMovieData* record = nullptr;
  if (*movieName) {
    record = VytLoadQueue::FindReady(movieName);
    if (record) {
      // The request's reference is taken before the target is emptied below; emptying may drop the
      // target's own hold on this very record when a movie is loaded over itself. The ready list
      // takes a second one.
      record->AddRef();
      addReady(record);
    } else {
      record = VytLoadQueue::Acquire(movieName);
    }
  }
  // The movie the target showed stays loaded for reuse.
  if (target->instance && target->instance->movie && target->instance->movie->state == kVytMovieReady)
    target->instance->movie->state = kVytMovieReplaced;
  target->Empty();
  target->setVtblIndex(kVytCIHEmptyLevel);
  // The latest load wins: an earlier request for this target, placed or still waiting, is dropped
  // even when the new name is empty.
  removeRequestsFor(target);
  if (!record) return;
  Request* r = make<Request>(record, target, false, g_requests);
  if (!r) {
    record->Release();
    return;
  }
  target->AddRef();
  // From here the list owns the record reference taken above and the target reference taken just
  // now; removeRequestsFor or shutdown gives both back.
  g_requests = r;
}

void VytMovieLoader::ProcessLoads() {
  VytLoadQueue::Step();
  // A playback places movies only where the recording did.
  if (!VytInputMayPlaceMovies()) return;
  if (g_readyCount == 0) return VytInputMoviesPlaced();
  const VytUserFunctions* host = VytGetUserFunctions();
  // The count is read again on each turn, so a record added while a first frame is being placed is
  // handled in the same pass.
  for (int i = 0; i < g_readyCount; ++i) {
    VytMovieData* record = g_ready[i];
    for (Request* q = g_requests; q; q = q->next) {
      if (q->record != record || q->done) continue;
      // A movie's script version is adopted only while the current version is 6; once it has
      // become another value, later movies leave it alone.
      if (VytGetScriptVersion() == 6 && record->image) VytSetScriptVersion(record->image->scriptVersion);
      VytCIH* target = q->target;
      target->Empty();
      // A target that cannot take the movie leaves its request undone, so a later pass that lists
      // the record tries again.
      if (!record->image || !target->TakeMovie(record)) continue;
      const VytFrameHooks& hooks = VytGetFrameHooks();
      if (hooks.placeFirstFrame) hooks.placeFirstFrame(target);
      q->done = true;
      if (host && host->moviePlaced) host->moviePlaced(record->name.c_str(), target->name.c_str());
    }
  }
  // The list is detached before actions run, because they may load movies and so append to it;
  // those entries then belong to the next call. The old references are held until the actions have
  // finished.
  int n = g_readyCount;
  VytMovieData** held = g_ready;
  int capacity = g_readyCapacity;
  g_ready = nullptr;
  g_readyCount = g_readyCapacity = 0;
  const VytFrameHooks& hooks = VytGetFrameHooks();
  if (hooks.runActions) hooks.runActions();
  for (int i = 0; i < n; ++i) held[i]->Release();
  VytFree(held, static_cast<uint32_t>(capacity * sizeof(VytMovieData*)));
  VytInputMoviesPlaced();
}

void VytMovieLoader::DropTarget(VytCIH* holder) { removeRequestsFor(holder); }

int VytMovieLoader::RequestCount() {
  int n = 0;
  for (Request* r = g_requests; r; r = r->next) ++n;
  return n;
}

// Only forgets the lists and frees nothing, so anything they still held must have gone through
// VytLoaderShutdown before.
void VytLoaderInitialise() {
  g_queue = nullptr;
  g_requests = nullptr;
  g_ready = nullptr;
  g_readyCount = g_readyCapacity = 0;
}

void VytLoaderShutdown() {
  while (Request* r = g_requests) {
    // The head moves on before the releases, so the list never shows a request whose references
    // are already gone.
    g_requests = r->next;
    r->record->Release();
    r->target->Release();
    unmake(r);
  }
  for (int i = 0; i < g_readyCount; ++i) g_ready[i]->Release();
  if (g_ready) VytFree(g_ready, static_cast<uint32_t>(g_readyCapacity * sizeof(VytMovieData*)));
  g_ready = nullptr;
  g_readyCount = g_readyCapacity = 0;
  const VytUserFunctions* host = VytGetUserFunctions();
  // Unload every image while the queue still holds every record: import references (even cycles
  // of movies importing from each other) are dropped without freeing anything yet.
  for (QueueNode* n = g_queue; n; n = n->next) {
    VytMovieData* r = n->record;
    if (r->image) {
      VytUnrelocateMovie(r->image);
      r->image = nullptr;
      if (host && host->releaseMovie) host->releaseMovie(r->hostHandle);
    }
  }
  // With g_queue empty, VytFreeMovieData finds no node to unlink; the nodes are freed by this loop
  // instead, each before its record loses the queue's reference.
  QueueNode* nodes = g_queue;
  g_queue = nullptr;
  while (QueueNode* n = nodes) {
    nodes = n->next;
    VytMovieData* r = n->record;
    unmake(n);
    if (r->hostAsked) {
      // A load still in progress: the host drops it and its reference goes with it.
      r->hostAsked = false;
      if (host && host->releaseMovie && r->hostHandle) host->releaseMovie(r->hostHandle);
      r->Release();
    }
    r->Release();
  }
}

void VytRunInitActions(VytCIH* clip, uint32_t c) {
  VytMovieImage* m = movieOf(clip);
  if (!m) return;
  uint32_t list = m->movieRecord + kRecFrameCount;
  // A character imported from another movie runs its init actions there.
  uint32_t table = m->Record(kRecImportTable);
  for (uint32_t k = 0; k < m->importCount; ++k) {
    uint32_t row = table + k * kImportRowSize;
    // The third word of an import row is the index under which this movie knows the character. On
    // a match, m and c switch to the owning movie and its own index; an import that is not bound
    // runs nothing.
    if (m->Word(row + 8) != c) continue;
    VytCharRef ref = m->chars[c];
    if (!ref.owner) return;
    m = ref.owner;
    c = ref.index;
    uint32_t kind = m->Word(ref.offset);
    // An imported sprite or movie brings its own frame list, 8 bytes into its record. Any other
    // character is looked up through the owner's main list.
    list = (kind == kSprite || kind == kMovie) ? ref.offset + 8 : m->movieRecord + kRecFrameCount;
    break;
  }
  // Characters placed on the first frame run their init actions before the clip's own. A negative
  // character word, such as 0xFFFFFFFF read as -1, names no character and is skipped.
  eachFirstFrameCommand(*m, list, [&](uint32_t o, uint32_t kind) {
    if (kind == kCmdPlace) {
      int32_t placed = static_cast<int32_t>(m->Word(o + 12));
      if (placed >= 0) runInitActionsOf(*m, list, static_cast<uint32_t>(placed), clip);
    }
  });
  runInitActionsOf(*m, list, c, clip);
}
