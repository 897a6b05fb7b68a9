// The menu video player and the movie memory hooks of the players.
#include <cstdio>
#include <cstring>

#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"
#include "platform/memory/mem.h"
#include "qvgl/render/draw_array.h"
#include "scene/interface.h"
#include "video/avmem.h"
#include "video/display.h"
#include "video/players/players.h"

namespace {

// Handed over with the hooks and given back to frontEndAlloc as its heap argument.
constexpr uint32_t kFrontEndHeap = 256;
constexpr int kPixelFormat = 2;

// The allocator the front end's hooks were last installed for; null once the full-screen hooks
// have replaced them.
const System::ZevoAllocator* g_installed = nullptr;
int g_live = 0;

// Returns null while there is no global allocator. A zero alignment becomes 16, and a long tag is
// cut to fit the 96-byte name.
void* frontEndAlloc(const char* tag, size_t size, size_t alignment, uint32_t heap) {
  System::ZevoAllocator* a = System::GlobalAllocator();
  if (!a) return nullptr;
  char full[96];
  std::snprintf(full, sizeof full, "GUI::VIDEO::%s", tag ? tag : "");
  return a->AllocAligned(full, size, heap, int32_t(alignment ? alignment : 16), 0);
}

void frontEndFree(void* block) {
  if (System::ZevoAllocator* a = System::GlobalAllocator(); a && block) a->Free(block);
}

void* fullScreenAlloc(const char* tag, size_t size, size_t alignment, uint32_t heap) {
  // MEM_allocalign takes a 32-bit signed size, so a larger request is refused before the cast
  // could change it.
  if (size > size_t(INT32_MAX)) return nullptr;
  char full[96];
  std::snprintf(full, sizeof full, "GUI::VIDEO %s", tag ? tag : "");
  return MEM_allocalign(full, int32_t(size), int32_t(alignment ? alignment : 16), 0, heap);
}

void fullScreenFree(void* block) {
  if (block) MEM_free(block);
}

}  // namespace

void VIDEO_installFrontEndHooks() {
  const System::ZevoAllocator* a = System::GlobalAllocator();
  // Installs again when the allocator has changed or the hooks have been cleared since; with no
  // allocator, whatever is installed stays.
  if (!a || (a == g_installed && AV_hashooks())) return;
  AV_setallochooks(frontEndAlloc, frontEndFree, kFrontEndHeap);
  g_installed = a;
}

void VIDEO_installFullScreenHooks() {
  AV_setallochooks(fullScreenAlloc, fullScreenFree, 0);
  // The front end's hooks go in again at its next player.
  g_installed = nullptr;
}

namespace GUI::VIDEO {

// Null means a missing or overlong name, or no memory for the player. A movie that can't be opened
// still gives a player, which ends at its first Update.
VideoPlayer* VideoPlayer::Create(const char* name, bool withSound, uint32_t bufferSize) {
  if (!name || std::strlen(name) > VIDEO_MAX_NAME) return nullptr;
  char path[VIDEO_MAX_NAME + 1];
  // Copied because the path is resolved in place.
  std::memcpy(path, name, std::strlen(name) + 1);
  FILEIO_resolvePath(path, sizeof path);
  // Must come before the first AV_new below, which allocates through these hooks.
  VIDEO_installFrontEndHooks();
  VideoPlayer* p = AV_new<VideoPlayer>("GUI::VIDEO:VideoPlayer");
  if (!p) return nullptr;
  // Counted here and uncounted in the destructor, so every player that exists is in the count.
  ++g_live;
  p->movie_ = AV_new<AV::Movie>("GUI::VIDEO", path, bufferSize, AV::MOVIE_STREAM_FILE, !withSound);
  FRAME* first = p->movie_ ? p->movie_->Start(1, int(VIDEO_TIME_OFFSET)) : nullptr;
  p->batch_ = AV_new<TextureBatch>("GUI::VIDEO::QVGLDraw");
  if (p->batch_ && !p->batch_->Init()) {
    AV_delete(p->batch_);
    p->batch_ = nullptr;
  }
  if (first) {
    p->width_ = first->width;
    p->height_ = first->height;
    p->frame_ = first;
    p->display_ = AV::FrameDisplay::Create(p->movie_->Driver(), first, SGR_getViewport(SGR_getCurrentViewportIndex()),
                                          SGR_getDisplay(), p->batch_, kPixelFormat);
    if (p->display_) {
      p->display_->SetScale(1.0f, 1.0f);
      p->display_->SetPosition(320.0f, 240.0f, 0.0f);
    } else {
      // A picture the renderer cannot hold: the movie is over before it starts.
      p->movie_->ReleaseFrame(first);
      p->frame_ = nullptr;
      p->ended_ = true;
    }
  }
  p->speed_ = 1.0f;
  // The movie was started above to get its first picture; pausing it holds it there until Play.
  p->Pause();
  return p;
}

void VideoPlayer::Destroy(VideoPlayer* player) { AV_delete(player); }

int VideoPlayer::LiveCount() { return g_live; }

VideoPlayer::~VideoPlayer() {
  // The frame goes back while its movie still exists. The display goes before the batch and the
  // movie whose driver it was created with.
  if (frame_ && movie_) movie_->ReleaseFrame(frame_);
  frame_ = nullptr;
  AV::FrameDisplay::Destroy(display_);
  AV_delete(batch_);
  AV_delete(movie_);
  --g_live;
}

void VideoPlayer::Play() {
  if (movie_) movie_->Resume();
  paused_ = false;
}

void VideoPlayer::Pause() {
  if (movie_) movie_->Pause();
  paused_ = true;
}

void VideoPlayer::SetPlaySpeed(float speed) {
  // The movie takes whole speeds: 1.5 reaches it as 1, while speed_ keeps 1.5.
  if (movie_) movie_->SetSpeed(int(speed));
  speed_ = speed;
}

void VideoPlayer::Update() {
  if (!movie_ || !display_) {
    ended_ = true;
    return;
  }
  if (!movie_->IsFrameDue()) return;
  // A frame fetched and never drawn goes back first: the codec's pool holds only the frames in flight.
  if (frame_) movie_->ReleaseFrame(frame_);
  // No frame when one is due means the movie is over.
  frame_ = movie_->FetchFrame(movie_->DueFrame());
  drawn_ = false;
  if (!frame_) ended_ = true;
}

void VideoPlayer::Draw(float x, float y, float width, float height) {
  if (!display_ || width_ <= 0 || height_ <= 0) return;
  // Turns the wanted size into a scale: 640 wide for a 320-wide movie gives 2.
  display_->SetScale(width / float(width_), height / float(height_));
  display_->SetPosition(x, y, 0.0f);
  if (!drawn_) {
    display_->DrawNewFrame(frame_);
    // The display has taken the frame over, so it is forgotten here; Update and the destructor
    // would otherwise release it a second time.
    frame_ = nullptr;
    drawn_ = true;
  } else {
    display_->DrawAgain();
  }
}

}  // namespace GUI::VIDEO
