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

// What the match set-up and the competition keep for the fixture pop-ups (zero and empty when the match
// is a plain friendly).
struct PopupFixture {
  bool party;           // party mode
  bool tournamentFlag;  // the set-up's tournament flag
  int32_t region, stage;
  int32_t legNumber, legCount;
  char tieText[64];
  int32_t carriedGoals[2];  // goals carried over from the earlier leg, per side
  char refereeName[64];     // first name, a space, surname
  bool noForm;
  int32_t meetings, homeWins, awayWins, draws;
  char competitionText[64];
  int32_t round;
};
// A side's form record: how many results it holds, the latest result's code and four stored text ids.
struct PopupForm {
  int32_t count;
  int32_t resultCode;
  int32_t textIds[4];
};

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

  // ---- Fixture, form and line-ups (neutral answers: a friendly without records)
  virtual void Fixture(PopupFixture* out) { *out = PopupFixture{}; }
  virtual bool Forfeited(int32_t) { return false; }
  virtual int32_t DecidingScore(int32_t) { return 0; }
  virtual int32_t Goals(int32_t) { return 0; }
  virtual int32_t ShootoutScore(int32_t) { return 0; }
  virtual int32_t LeadingTeam() { return 2; }
  // Whether the last goal was scored in the period being played, and whether it was an own goal.
  virtual bool GoalThisPeriod() { return false; }
  virtual bool LastGoalOwn() { return false; }
  // Four numbers of the side's competition record.
  virtual void CompetitionRecord(int32_t, int32_t out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }
  virtual void Form(int32_t, PopupForm* out) { *out = PopupForm{}; }
  // Sheet entry i (0 to 10) of a side: shirt, common and full name; false past the sheet.
  virtual bool SheetEntry(int32_t, int32_t, int32_t*, const char**, const char**) { return false; }
  // The side's player i (0 to 10) on the pitch, in the side's player order; null when none.
  virtual AiPlayer* OnPitch(int32_t, int32_t) { return nullptr; }
  // The formation diagram of the side's formation: 11 points (x, y); false without formations.
  virtual bool FormationPositions(int32_t, int32_t[11][2]) { return false; }
  // The player's line-up slot (0 the goalkeeper), and the count of his entry that the position text
  // labels.
  virtual int32_t LineupSlot(const AiPlayer*) { return -1; }
  virtual int32_t LabelledCount(const AiPlayer*) { return 0; }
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
// The text id of a line-up slot's position group (1592 keeper, 2203, 2202, 2201; 0 outside 0 to 31).
int32_t POPUP_positionGroupText(int32_t slot);
// The competition title's text id (0: the empty title).
int32_t POPUP_titleText(const PopupFixture& fixture);
// Replaces every "{k}" in format (k from 0) by args[k] (when k < count).
void POPUP_format(const char* format, const char* const* args, int32_t count, char* out, size_t size);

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
