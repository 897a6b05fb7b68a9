// Screen transitions: the kinds, the type table, the one running transition and its wall-clock frames.
#include "scene/match/transitions.h"

#include <cstdio>

#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_data.h"

namespace {

TransitionLinks g_links;
TransitionClock g_clock;

int32_t clockTicks() { return g_clock.ticks ? g_clock.ticks() : TIMER_get(); }
int clockRate() { return g_clock.ticksPerSecond ? g_clock.ticksPerSecond() : TIMER_frequency(); }

// The fade kinds' position through their duration. A duration of 1 (or less) has no span to divide: it
// stands at its end from the first frame, so the transition shows its final value at once.
float progress(int32_t frame, int32_t duration) {
  if (duration <= 1) return 1.0f;
  return static_cast<float>(frame) / static_cast<float>(duration - 1);
}

class PlainTransition : public ScreenTransition {};

class FadeToBlackTransition : public ScreenTransition {
 public:
  void Draw(int32_t frame) override { SGR_setFade(-progress(frame, duration_)); }
};

class BlackTransition : public ScreenTransition {
 public:
  void Draw(int32_t) override { SGR_setFade(-1.0f); }
};

class FadeFromBlackTransition : public ScreenTransition {
 public:
  void Start(int32_t duration, bool hold) override {
    ScreenTransition::Start(duration, hold);
    SGR_setFade(-1.0f);
  }
  void Draw(int32_t frame) override { SGR_setFade(progress(frame, duration_) - 1.0f); }
};

class FadeToWhiteTransition : public ScreenTransition {
 public:
  void Start(int32_t duration, bool hold) override {
    ScreenTransition::Start(duration, hold);
    SGR_setFade(0.0f);
  }
  void Draw(int32_t frame) override { SGR_setFade(progress(frame, duration_)); }
};

class FadeFromWhiteTransition : public ScreenTransition {
 public:
  void Start(int32_t duration, bool hold) override {
    ScreenTransition::Start(duration, hold);
    SGR_setFade(1.0f);
  }
  void Draw(int32_t frame) override { SGR_setFade(1.0f - progress(frame, duration_)); }
};

// The grabbed last frame of the old picture, drawn over the new one and fading out.
class GrabFadeTransition : public ScreenTransition {
 public:
  void Draw(int32_t frame) override {
    if (!SGR_isScreenGrabReady()) return;
    int32_t alpha = static_cast<int32_t>((1.0f - progress(frame, duration_)) * 255.0f);
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    SGR_set2D(true);
    SGR_setDepthTest(0);
    SGR_setZWrite(0);
    SGR_setBlendMode(0);
    SGR_setScreenGrabTexture();
    const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
    SGR_begin(3);  // a strip
    SGR_setColour(static_cast<uint32_t>(alpha) << 24 | 0x00FFFFFFu);
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, width, 0}, {0, 1, 0, height}, {1, 1, width, height}};
    for (const float* c : corners) {
      SGR_setUVValues(c[0], c[1]);
      SGR_vertexValues(c[2], c[3], 0.0f, 1.0f);
    }
    SGR_end();
    SGR_setZWrite(1);
    SGR_setDepthTest(1);
    SGR_set2D(false);
  }
};

// A user-interface movie over another transition, which draws under it for the movie's 100 frames (past
// its own 50: a grab cross-fade is gone by then, a fade from black goes on towards white until the
// movie's end takes the fade away).
class MovieTransition : public ScreenTransition {
 public:
  void Set(const char* name, ScreenTransition* linked) {
    std::snprintf(name_, sizeof name_, "%s", name);
    linked_ = linked;
  }
  void Start(int32_t, bool) override {
    if (linked_) linked_->Start(50, false);
    duration_ = TRANSITION_MOVIE_FRAMES;
    hold_ = false;
    const bool frontEndBusy = (g_links.onlineClientMouse && g_links.onlineClientMouse()) ||
                              (g_links.overlayInput && g_links.overlayInput());
    // A movie that cannot be loaded leaves the linked transition to show alone.
    if (!frontEndBusy && g_links.loadMovie) g_links.loadMovie(name_);
  }
  void Draw(int32_t frame) override {
    if (linked_) linked_->Draw(frame);
  }
  void End() override {
    if (linked_) linked_->End();
    ScreenTransition::End();
  }
  const char* MovieName() const override { return name_; }
  const ScreenTransition* Linked() const override { return linked_; }

 private:
  char name_[64] = {};
  ScreenTransition* linked_ = nullptr;
};

constexpr int32_t kMovies = 12;

struct State {
  PlainTransition plain;
  FadeToBlackTransition toBlack;
  BlackTransition black;
  FadeFromBlackTransition fromBlack;
  FadeToWhiteTransition toWhite;
  FadeFromWhiteTransition fromWhite;
  GrabFadeTransition grabFade;
  MovieTransition movies[kMovies];
  ScreenTransition* table[TRANSITION_TYPES] = {};
  ScreenTransition* current = nullptr;
  int32_t startTicks = 0;
};
State g_state;

// Wall-clock 60ths of a second since the start: the tick difference taken as unsigned, so a counter
// that wrapped still counts forwards; counted in whole numbers so no rounding loses a frame.
int32_t elapsedFrames() {
  const uint32_t elapsed = static_cast<uint32_t>(clockTicks()) - static_cast<uint32_t>(g_state.startTicks);
  const int rate = clockRate();
  if (rate <= 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(elapsed) * 60u / static_cast<uint64_t>(rate);
  return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

struct TransitionPayload {
  int32_t type;
  int32_t duration;
};

}  // namespace

void ScreenTransition::Start(int32_t duration, bool hold) {
  duration_ = duration;
  hold_ = hold;
}

void ScreenTransition::Draw(int32_t) {}

void ScreenTransition::End() { SGR_setFade(0.0f); }

void TRANSITION_setLinks(const TransitionLinks* links) { g_links = links ? *links : TransitionLinks{}; }
void TRANSITION_setClock(const TransitionClock* clock) { g_clock = clock ? *clock : TransitionClock{}; }

void TRANSITION_initTable() {
  State& s = g_state;
  for (int32_t m = 0; m < kMovies; ++m) {
    char name[64];
    std::snprintf(name, sizeof name, "betrans/tran%02d", m % 6 + 1);
    s.movies[m].Set(name, m < 6 ? static_cast<ScreenTransition*>(&s.grabFade) : &s.fromBlack);
  }
  ScreenTransition* const fixed[8] = {&s.plain, &s.fromBlack, &s.toBlack, &s.grabFade,
                                      &s.grabFade, &s.fromWhite, &s.toWhite, &s.black};
  for (int32_t t = 0; t < 8; ++t) s.table[t] = fixed[t];
  for (int32_t m = 0; m < kMovies; ++m) s.table[8 + m] = &s.movies[m];
}

void TRANSITION_prepareAll() {
  for (ScreenTransition* t : g_state.table)
    if (t) t->Prepare();
}

void TRANSITION_releaseAll() {
  for (ScreenTransition* t : g_state.table)
    if (t) t->Release();
  SGR_setFade(0.0f);
}

void TRANSITION_start(int32_t type, int32_t duration, bool hold) {
  State& s = g_state;
  if (type < 0 || type >= TRANSITION_TYPES) {
    PRINT_alert("TRANSITION: type %d is not one of 0 to %d; the transition is not started\n", type, TRANSITION_TYPES - 1);
    return;
  }
  if (!s.table[0]) TRANSITION_initTable();
  if (type == 4 || type >= 8)
    if (g_links.slowMachine && g_links.slowMachine()) type = 0;
  // The home team's zone picks the movie; a zone outside 1..6 picks as zone 0 does.
  if (type == 8 || type == 14) {
    int32_t zone = g_matchRenderData.homeZone;
    if (zone < 1 || zone > 6) zone = 0;
    type += zone - 1;
  }
  if (s.current) s.current->End();
  s.current = s.table[type];
  SGR_clearTextureCache();
  SGSM_requestPageScreenGrab();
  s.current->Start(duration, hold);
  s.startTicks = clockTicks();
  TransitionPayload payload = {type, duration};
  MATCHEVENT_fire(MEV_SCREEN_TRANSITION, &payload);
}

void TRANSITION_startNow(int32_t type, int32_t duration, bool hold) {
  TRANSITION_start(type, duration, hold);
  SGR_beginFrame(false);
  TRANSITION_update(false);
  SGR_endFrame();
}

void TRANSITION_update(bool keepDepth) {
  State& s = g_state;
  if (!s.current) return;
  if (!keepDepth) SGR_clearDepth();
  int32_t frame = elapsedFrames();
  const int32_t duration = s.current->Duration();
  if (frame >= duration) {
    const bool held = s.current->Hold() && static_cast<int64_t>(frame) < static_cast<int64_t>(duration) + TRANSITION_HOLD_LIMIT;
    if (!held) {
      TRANSITION_end();
      return;
    }
    frame = duration - 1;
  }
  s.current->Draw(frame);
}

void TRANSITION_end() {
  State& s = g_state;
  if (!s.current) return;
  ScreenTransition* ending = s.current;
  s.current = nullptr;
  ending->End();
}

bool TRANSITION_isIdle() { return g_state.current == nullptr; }

int32_t TRANSITION_getDuration() { return g_state.current ? g_state.current->Duration() : -1; }

int32_t TRANSITION_getFrame() { return g_state.current ? elapsedFrames() : -1; }

const ScreenTransition* TRANSITION_object(int32_t type) {
  if (type < 0 || type >= TRANSITION_TYPES) return nullptr;
  return g_state.table[type];
}

const ScreenTransition* TRANSITION_current() { return g_state.current; }
