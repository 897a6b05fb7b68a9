// Screen transitions: the short full-screen effects that cover the match's cuts (fades to and from black
// and white, a hold on black, a cross-fade from a grab of the last frame, and user-interface movies over
// one of those). Callers name a transition by its type, 0 to 19; one runs at a time, and it counts its
// frames in wall-clock 60ths of a second from its start, so its look does not depend on the render rate.
// Nothing of the simulation waits on a transition: starting one fires MEV_SCREEN_TRANSITION at once, and
// whether or how often the running one is drawn changes only the picture.
//
// What the transitions ask of the layers above the scene (whether the machine counts as slow, the front
// end's online-client mouse and overlay input, the user-interface runtime's movie loader) comes through
// TransitionLinks, which the boot installs; until then every answer is neutral (a fast machine, no
// front-end state, no movie). The clock is the platform timer until another is installed: the game
// installs its game clock, which keeps real time with a display and the frame timer's time when the game
// runs free of it (headless), so that a headless run's pictures do not depend on the machine's speed.
//
// Game thread only.
#pragma once

#include <cstdint>

constexpr int32_t TRANSITION_TYPES = 20;
// How long a held transition may show its last frame past its duration.
constexpr int32_t TRANSITION_HOLD_LIMIT = 250;
// The duration every movie transition runs, whatever its caller asked for.
constexpr int32_t TRANSITION_MOVIE_FRAMES = 100;

// One kind of transition. Each kind has one object for the whole run; the type table names them.
class ScreenTransition {
 public:
  virtual ~ScreenTransition() = default;
  virtual void Prepare() {}
  virtual void Start(int32_t duration, bool hold);
  // Draws frame f (0 up to duration - 1).
  virtual void Draw(int32_t frame);
  virtual void End();
  virtual void Release() {}

  // The movie it loads and the transition it draws under the movie (a movie kind's; "" and null else).
  virtual const char* MovieName() const { return ""; }
  virtual const ScreenTransition* Linked() const { return nullptr; }

  int32_t Duration() const { return duration_; }
  bool Hold() const { return hold_; }

 protected:
  int32_t duration_ = 0;
  bool hold_ = false;
};

struct TransitionLinks {
  // The processor counts as slow: the grab cross-fade of type 4 and the movies run as type 0.
  bool (*slowMachine)() = nullptr;
  // The front end's online-client mouse is on, or its movie takes the input over the match: the movie
  // transitions then show no movie.
  bool (*onlineClientMouse)() = nullptr;
  bool (*overlayInput)() = nullptr;
  // Loads a user-interface movie into the runtime's root level; false when it could not be loaded.
  bool (*loadMovie)(const char* name) = nullptr;
};
// Copies the links; null returns to the neutral answers.
void TRANSITION_setLinks(const TransitionLinks* links);

// The clock the frames are counted on: ticks (wrapping round) and ticks per second. Null returns to the
// platform timer.
struct TransitionClock {
  int32_t (*ticks)() = nullptr;
  int (*ticksPerSecond)() = nullptr;
};
void TRANSITION_setClock(const TransitionClock* clock);

// Renderer start-up: fills the type table (the movie objects' names and links are set here too).
void TRANSITION_initTable();
// At every scene load: prepares every row (nothing any kind needs yet).
void TRANSITION_prepareAll();
// At match leave: releases every row and takes the fade overlay away.
void TRANSITION_releaseAll();
// Starts a transition of `type` (0 to 19; another type is refused with a warning and changes nothing)
// over `duration` frames; with hold it shows its last frame until ended, at most TRANSITION_HOLD_LIMIT
// frames past its duration. The running transition is ended first.
void TRANSITION_start(int32_t type, int32_t duration, bool hold);
// TRANSITION_start, then one frame of its own with the transition's first frame, presented at once.
void TRANSITION_startNow(int32_t type, int32_t duration, bool hold);
// Per frame, after the scene: draws the running transition (clearing the depth first unless keepDepth),
// or ends it once its frames are over.
void TRANSITION_update(bool keepDepth);
// Ends the running transition (the fade overlay goes back to none).
void TRANSITION_end();
// No transition runs.
bool TRANSITION_isIdle();
// The running transition's duration; -1 when none runs.
int32_t TRANSITION_getDuration();
// The frame the running transition would draw now (before the end test); -1 when none runs.
int32_t TRANSITION_getFrame();
// The object of a type (null outside 0..19 or before the table is filled), and the running one.
const ScreenTransition* TRANSITION_object(int32_t type);
const ScreenTransition* TRANSITION_current();
