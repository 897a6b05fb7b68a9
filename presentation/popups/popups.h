// Statistic pop-ups: whether a requested pop-up has anything worth showing, its texts composed into the
// one pop-up state, and the hand-over to the pop-up movie hooks; the thresholds of the team and player
// statistics are drawn from the simulation's generator and raised after each showing. The match's data
// comes through one PopupHost, which the boot installs. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class AiPlayer;

constexpr int32_t POPUP_TEXTS = 28;
constexpr int32_t POPUP_TEXT_BYTES = 128;
constexpr int32_t POPUP_TYPES = 47;
constexpr int32_t POPUP_HISTORY = 32;

struct PopupState {
  int32_t type;
  uint8_t stop;
  int32_t duration;  // 60ths of a second
  int32_t hint1, hint2, hint3;
  char texts[POPUP_TEXTS][POPUP_TEXT_BYTES];
};

enum class PopupTeamStat { kShots, kShotsOnGoal, kFoulsCommitted, kCorners, kYellowCards, kPossession };
enum class PopupPlayerStat { kFouls1, kFouls2, kShots, kShotsOnGoal, kGoals, kSeasonGoals };

class PopupHost {
 public:
  virtual ~PopupHost() = default;
  virtual int32_t Random() = 0;
  virtual const char* Text(int32_t id) = 0;
  virtual const char* TeamName(int32_t side) = 0;
  virtual const char* TeamShortName(int32_t side) = 0;
  virtual int32_t TeamStat(int32_t side, PopupTeamStat which) = 0;
  virtual int32_t ElapsedSeconds() = 0;
  // The last foul decision: its player, card kind and two players (null when none).
  virtual AiPlayer* FoulPlayer() = 0;
  virtual int32_t FoulCard() = 0;
  virtual AiPlayer* FoulFirst() = 0;
  virtual AiPlayer* FoulSecond() = 0;
  // The last goal: its scorer, credited side (0 without a goal), time in seconds, own goal.
  virtual AiPlayer* Scorer() = 0;
  virtual int32_t ScoringSide() = 0;
  virtual int32_t LastGoalSeconds() = 0;
  virtual const char* CommonName(const AiPlayer* p) = 0;
  virtual int32_t Shirt(const AiPlayer* p) = 0;
  virtual int32_t PlayerSide(const AiPlayer* p) = 0;
  virtual int32_t PlayerId(const AiPlayer* p) = 0;
  virtual int32_t PlayerStat(const AiPlayer* p, PopupPlayerStat which) = 0;
  // Substitution record i of 20: false when inactive.
  virtual bool Substitution(int32_t i, int32_t* team, AiPlayer** first, AiPlayer** second) = 0;
  // Match event 188 with the state as payload; its result.
  virtual int32_t FireOpened(const PopupState* state) = 0;
};

void POPUP_setHost(PopupHost* host);
// The open hook (the type's movie) and the close hook (interrupts the movie on screen).
typedef void (*POPUP_OPENHOOK)(int32_t type);
typedef void (*POPUP_CLOSEHOOK)();
void POPUP_setHooks(POPUP_OPENHOOK open, POPUP_CLOSEHOOK close);

int POPUP_show(int32_t type, int32_t duration);
// The close hook, and the stop flag that the movie's next data query answers.
void POPUP_stop();
void POPUP_resetTexts();
void POPUP_resetCounters();
const PopupState& POPUP_getState();

// Text builders.
void POPUP_formatClock(int32_t seconds, char* out, size_t size);
// A common name abbreviated to 12 characters: initials with "." for all words but the last, "St." and
// "of" kept whole.
void POPUP_abbreviateName(const char* name, char* out, size_t size);

// ---- The pop-up movies
// The movie of a pop-up type ("popups/fixture" ...), null outside 0 to 46.
const char* POPUP_movieFor(int32_t type);
// The movie layer's calls, installed by the boot: load a movie into a level, call a movie function,
// whether the front-end framework is up, and a front-end sound effect.
struct PopupMovieLinks {
  void (*loadMovie)(const char* movie, const char* level);
  void (*callFunction)(const char* name);
  bool (*guiInitialised)();
  void (*playFrontEndSfx)(int32_t sfx);
};
void POPUP_setMovieLinks(const PopupMovieLinks& links);
void POPUP_openMovie(int32_t type);
void POPUP_interruptMovie();
// Registers the two above as the pop-up hooks.
void POPUP_installMovieHooks();
// The answer of the movie's data query "GuiGetPopupData" in the registry's return-value format
// ("rtype=obj" and '&'-separated name=value pairs; '&', '=' and '%' inside a text are escaped as %26,
// %3D and %25). False when it does not fit out.
bool POPUP_getPopupData(char* out, size_t size);
