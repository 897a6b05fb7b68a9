/*
 * Decides whether a match pop-up has something to show and fills its numbered text slots.
 * POPUP_show clears the slots, lets the composer for the type read the match through the installed
 * host, and calls the open hook only when the composer accepts. A composer refuses when its data
 * is absent or its count is too low, and composite types then try their next member. One global
 * state holds the current pop-up, so a new one replaces the last. The thresholds that space out
 * repeated statistics live apart from it and last until POPUP_resetCounters.
 */
#include "presentation/popups/popups.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/system/tunable.h"
#include "presentation/cutscene/nis.h"

namespace {

// The first pair bounds the count at which a statistic is shown for the first time, the next pair
// the step added to the threshold after each showing.
struct Range {
  Tunable<int32_t> firstMin, firstMax, nextMin, nextMax;
};
Range kTeamShots{Tunable<int32_t>{"POPUP/FIRST_MIN_TEAM_SHOTS"}, Tunable<int32_t>{"POPUP/FIRST_MAX_TEAM_SHOTS"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_TEAM_SHOTS"}, Tunable<int32_t>{"POPUP/NEXT_MAX_TEAM_SHOTS"}};
Range kTeamShotsOnGoal{Tunable<int32_t>{"POPUP/FIRST_MIN_TEAM_SHOTS_ON_GOAL"}, Tunable<int32_t>{"POPUP/FIRST_MAX_TEAM_SHOTS_ON_GOAL"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_TEAM_SHOTS_ON_GOAL"}, Tunable<int32_t>{"POPUP/NEXT_MAX_TEAM_SHOTS_ON_GOAL"}};
Range kTeamFoulsCommitted{Tunable<int32_t>{"POPUP/FIRST_MIN_TEAM_FOULS_COMMITTED"}, Tunable<int32_t>{"POPUP/FIRST_MAX_TEAM_FOULS_COMMITTED"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_TEAM_FOULS_COMMITTED"}, Tunable<int32_t>{"POPUP/NEXT_MAX_TEAM_FOULS_COMMITTED"}};
Range kTeamFoulsAgainst{Tunable<int32_t>{"POPUP/FIRST_MIN_TEAM_FOULS_AGAINST"}, Tunable<int32_t>{"POPUP/FIRST_MAX_TEAM_FOULS_AGAINST"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_TEAM_FOULS_AGAINST"}, Tunable<int32_t>{"POPUP/NEXT_MAX_TEAM_FOULS_AGAINST"}};
Range kPlayerFouls{Tunable<int32_t>{"POPUP/FIRST_MIN_PLAYER_FOULS"}, Tunable<int32_t>{"POPUP/FIRST_MAX_PLAYER_FOULS"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_PLAYER_FOULS"}, Tunable<int32_t>{"POPUP/NEXT_MAX_PLAYER_FOULS"}};
Range kTeamCorners{Tunable<int32_t>{"POPUP/FIRST_MIN_TEAM_CORNERS"}, Tunable<int32_t>{"POPUP/FIRST_MAX_TEAM_CORNERS"},
     Tunable<int32_t>{"POPUP/NEXT_MIN_TEAM_CORNERS"}, Tunable<int32_t>{"POPUP/NEXT_MAX_TEAM_CORNERS"}};
Tunable<int32_t> kMinYellowCards{"POPUP/MIN_TEAM_YELLOW_CARDS"};
Tunable<int32_t> kMaxTeamAndPlayerShown{"POPUP/MAX_TIMES_TEAMANDPLAYER_FOULS_SHOWN_PER_GAME"};
Tunable<int32_t> kMinTeamAndPlayerTeamFouls{"POPUP/MIN_TEAMANDPLAYER_TEAM_FOULS"};
Tunable<int32_t> kMinTeamAndPlayerPlayerFouls{"POPUP/MIN_TEAMANDPLAYER_PLAYER_FOULS"};
Tunable<int32_t> kMinPossessionTime{"POPUP/MIN_TIME_TEAM_BALL_POSSESSION"};
Tunable<int32_t> kMinPlayerShotsOnGoal{"POPUP/MIN_PLAYER_SHOTS_ON_GOAL"};
Tunable<int32_t> kMinPlayerGoals{"POPUP/MIN_PLAYER_GOALS"};
Tunable<int32_t> kAbbreviateNames{"POPUP/PLAYER_NAME_ABBREV"};

// Stands in while no host is installed, so the code below can call g_host without testing for
// null. Its null players make the types that need one refuse.
class NoPopupHost : public PopupHost {
 public:
  int32_t Random() override { return 0; }
  const char* Text(int32_t) override { return ""; }
  const char* TeamName(int32_t) override { return ""; }
  const char* TeamShortName(int32_t) override { return ""; }
  int32_t TeamStat(int32_t, PopupTeamStat) override { return 0; }
  int32_t ElapsedSeconds() override { return 0; }
  AiPlayer* FoulPlayer() override { return nullptr; }
  int32_t FoulCard() override { return 0; }
  AiPlayer* FoulFirst() override { return nullptr; }
  AiPlayer* FoulSecond() override { return nullptr; }
  AiPlayer* Scorer() override { return nullptr; }
  int32_t ScoringSide() override { return 0; }
  int32_t LastGoalSeconds() override { return 0; }
  const char* CommonName(const AiPlayer*) override { return ""; }
  int32_t Shirt(const AiPlayer*) override { return 0; }
  int32_t PlayerSide(const AiPlayer*) override { return 0; }
  int32_t PlayerId(const AiPlayer*) override { return -1; }
  int32_t PlayerStat(const AiPlayer*, PopupPlayerStat) override { return 0; }
  bool Substitution(int32_t, int32_t*, AiPlayer**, AiPlayer**) override { return false; }
  int32_t FireOpened(const PopupState*) override { return 0; }
};
NoPopupHost g_noHost;
PopupHost* g_host = &g_noHost;

PopupState g_state;
POPUP_OPENHOOK g_open = nullptr;
POPUP_CLOSEHOOK g_close = nullptr;

struct History {
  int32_t id, next;
};
// A threshold of 0 means not drawn yet; thresholdPasses draws it on first use.
int32_t g_teamNext[5];  // shots, shots on goal, fouls committed, fouls against, corners
History g_history[POPUP_HISTORY];
int32_t g_historyCount = 0;
int32_t g_teamAndPlayerShown = 0;

// Text too long for a slot is cut, and a null pointer gives an empty slot, so callers may pass on
// what the host answers.
void set(int32_t slot, const char* text) {
  std::snprintf(g_state.texts[slot], POPUP_TEXT_BYTES, "%s", text != nullptr ? text : "");
}
void setInt(int32_t slot, int32_t v) { std::snprintf(g_state.texts[slot], POPUP_TEXT_BYTES, "%d", v); }
void setText(int32_t slot, int32_t id) { set(slot, g_host->Text(id)); }

// A threshold drawn inside its range: min when min equals max, else min + r mod (max - min + 1) with
// the span taken unsigned, so a range with max below min still gives min + r.
int32_t drawIn(int32_t lo, int32_t hi) {
  if (lo == hi) return lo;
  // With bounds 3 and 5 the span is 3, and a draw of 7 gives 3 + 7 % 3 = 4. A negative draw is
  // taken as unsigned too, so the remainder cannot be negative.
  const uint32_t span = static_cast<uint32_t>(hi - lo + 1);
  const uint32_t r = static_cast<uint32_t>(g_host->Random());
  // The span is 0 when hi is one below lo, and the test avoids a division by zero.
  return lo + static_cast<int32_t>(span != 0 ? r % span : r);
}

// Changes the caller's threshold. If 4 is drawn first, a count of 3 is refused and a count of 4
// passes; a step of 3 then makes the threshold 7. The step is added to the threshold and not to
// the count, so a count that has jumped to 9 passes again on the next call.
bool thresholdPasses(int32_t& next, const Range& range, int32_t count) {
  if (next < 1) next = drawIn(range.firstMin.Get(), range.firstMax.Get());
  if (count < next) return false;
  next += drawIn(range.nextMin.Get(), range.nextMax.Get());
  return true;
}

// An unknown id gets a new entry whose threshold is still to be drawn. When the table is full,
// further players share the first entry and so its threshold. The reference points into the global
// table, so a change through it is kept for the next pop-up.
History& findHistory(int32_t id) {
  for (int32_t i = 0; i < g_historyCount; ++i)
    if (g_history[i].id == id) return g_history[i];
  if (g_historyCount < POPUP_HISTORY) {
    g_history[g_historyCount] = {id, 0};
    return g_history[g_historyCount++];
  }
  return g_history[0];
}

// Slot 0 takes the title, slots 1 and 2 the home count and name, slots 3 and 4 the away ones.
void comparison(int32_t title, int32_t home, int32_t away) {
  setText(0, title);
  setInt(1, home);
  set(2, g_host->TeamName(0));
  setInt(3, away);
  set(4, g_host->TeamName(1));
}

// Fills slots 1 to 3 and leaves slot 0 for the title and slot 4 for the figure, which the caller
// sets. The name is shortened here whatever kAbbreviateNames says.
void playerTexts(const AiPlayer* p) {
  char name[POPUP_TEXT_BYTES];
  setInt(1, g_host->Shirt(p));
  POPUP_abbreviateName(g_host->CommonName(p), name, sizeof name);
  set(2, name);
  set(3, g_host->TeamShortName(g_host->PlayerSide(p)));
}

// Declared ahead because composite and compose call each other.
bool compose(int32_t type);

std::string text(int32_t id) { return g_host->Text(id); }
std::string number(int32_t v) { return std::to_string(v); }

// A text id's format with its "{k}" places filled.
void setFormatted(int32_t slot, int32_t id, std::initializer_list<std::string> args) {
  // At most eight arguments are passed on. The pointers lead into the argument list's own strings,
  // which live until this call ends.
  const char* list[8];
  int32_t n = 0;
  for (const std::string& a : args)
    if (n < 8) list[n++] = a.c_str();
  POPUP_format(g_host->Text(id), list, n, g_state.texts[slot], POPUP_TEXT_BYTES);
}

std::string versus() { return std::string(g_host->TeamName(0)) + " " + text(2135) + " " + g_host->TeamName(1); }

void setTitle(int32_t slot, const PopupFixture& f) {
  const int32_t id = POPUP_titleText(f);
  set(slot, id != 0 ? g_host->Text(id) : "");
}

std::string abbreviated(const char* name) {
  char out[POPUP_TEXT_BYTES];
  POPUP_abbreviateName(name, out, sizeof out);
  return out;
}

// The side's 11 players on the pitch from slot s: shirts, names, then the formation's points.
void fillLineup(int32_t side, int32_t s) {
  PopupHost& h = *g_host;
  for (int32_t i = 0; i < 11; ++i) {
    const AiPlayer* p = h.OnPitch(side, i);
    // An absent player leaves his two slots empty and does not shift the others, so an index keeps
    // its place in the line-up.
    if (p == nullptr) continue;
    setInt(s + i, h.Shirt(p));
    const char* name = h.CommonName(p);
    set(s + 11 + i, kAbbreviateNames.Get() != 0 ? abbreviated(name).c_str() : name);
  }
  int32_t points[11][2];
  // The points go into one slot after the 22 for shirts and names. From slot 2 the shirts fill 2
  // to 12, the names 13 to 23 and the points 24.
  if (s + 22 >= POPUP_TEXTS || !h.FormationPositions(side, points)) return;
  std::string places;
  // Each point is written as "x,y," with x stretched by a tenth and cut to a whole number: 15 and
  // 40 give "16,40,". The comma after the last point stays.
  for (const auto& pt : points)
    places += number(static_cast<int32_t>(static_cast<float>(pt[0]) * 1.1f)) + "," + number(pt[1]) + ",";
  set(s + 22, places.c_str());
}

// A composite: the first member that passes leaves its type in the state.
bool composite(std::initializer_list<int32_t> members) {
  bool first = true;
  for (int32_t m : members) {
    // Clears hints and texts that a refused member may have left. The first member needs no
    // clearing, since POPUP_show has just done it.
    if (!first) POPUP_resetTexts();
    first = false;
    // Set before composing, so after a success the state names the member shown and not the
    // composite.
    g_state.type = m;
    if (compose(m)) return true;
  }
  return false;
}

bool substitutions() {
  int32_t counts[2] = {0, 0};
  // Home uses slots 0 to 9 and away 10 to 19. Each row lists where the first, second and third
  // change go; the slots between them hold labels.
  static const int32_t firstSlots[2][3] = {{2, 4, 5}, {12, 14, 15}};
  static const int32_t secondSlots[2][3] = {{6, 8, 9}, {16, 18, 19}};
  for (int32_t i = 0; i < 20; ++i) {
    int32_t team = 0;
    AiPlayer *a = nullptr, *b = nullptr;
    if (!g_host->Substitution(i, &team, &a, &b) || (team != 0 && team != 1)) continue;
    // A fourth or later change overwrites the third, so at most three per side are shown, the last
    // of them being the latest in host order.
    const int32_t k = counts[team] < 3 ? counts[team] : 2;
    set(firstSlots[team][k], a != nullptr ? g_host->CommonName(a) : "");
    set(secondSlots[team][k], b != nullptr ? g_host->CommonName(b) : "");
    ++counts[team];
  }
  if (counts[0] + counts[1] == 0) return false;
  for (int32_t side = 0; side < 2; ++side) {
    if (counts[side] == 0) continue;
    const int32_t base = side * 10;
    setText(base + 0, 795);
    set(base + 1, g_host->TeamName(side));
    setText(base + 3, 8358);
    setText(base + 7, 8357);
  }
  // Two names per change, so three changes give 6. Changes beyond the third are counted here
  // although their names share the third place.
  setInt(20, counts[0] * 2);
  setInt(21, counts[1] * 2);
  return true;
}

// Fills the slots for one type, or answers false when it must not be shown. A true answer can also
// move a threshold or raise a shown count, so this must not be called merely to ask whether a type
// would pass.
bool compose(int32_t type) {
  PopupHost& h = *g_host;
  const auto stat = [&](int32_t side, PopupTeamStat s) { return h.TeamStat(side, s); };
  // May be null; types 31 to 33 depend on it and refuse without it.
  AiPlayer* focus = NIS_getHighlightedPlayer();
  switch (type) {
    case 0:
      setText(0, 2130), setText(1, 2154), setText(2, 2131), setText(3, 2155);
      return true;
    case 6:
      // If neither goal count of the scorer can be shown, the time of the last goal is used under
      // this type's own title.
      if (composite({35, 34})) return true;
      POPUP_resetTexts();
      // The composite left its last member's type in the state, so 6 is put back before the texts
      // are filled.
      g_state.type = 6;
      if (!compose(43)) return false;
      setText(0, 8671);
      return true;
    case 7: {
      AiPlayer* p = h.FoulPlayer();
      if (p == nullptr) return false;
      playerTexts(p);
      setText(0, h.FoulCard() == 2 ? 1657 : 1656);
      setInt(4, h.FoulCard());
      return true;
    }
    case 12: return substitutions();
    case 1: {
      PopupFixture f;
      h.Fixture(&f);
      // Only a second or later leg of a tie with more than one leg has a carried score to show.
      if (f.legNumber < 2 || f.legCount <= 1) return false;
      g_state.hint1 = 1, g_state.hint2 = 2;
      setText(0, 1113);
      set(1, (versus() + " " + f.tieText).c_str());
      setFormatted(2, 2132, {number(f.carriedGoals[0]), number(f.carriedGoals[1])});
      return true;
    }
    case 9: {
      // Side 0 is asked first and is the one named if both sides have forfeited.
      const int32_t side = h.Forfeited(0) ? 0 : h.Forfeited(1) ? 1 : -1;
      if (side < 0) return false;
      g_state.hint1 = 1, g_state.hint2 = 2;
      setText(0, 2151);
      setFormatted(1, 2152, {h.TeamName(side)});
      setFormatted(2, 2132, {number(h.DecidingScore(0)), number(h.DecidingScore(1))});
      return true;
    }
    case 13: {
      PopupFixture f;
      h.Fixture(&f);
      g_state.hint1 = 1, g_state.hint2 = 2;
      set(0, "");
      setTitle(1, f);
      set(2, (std::string(h.TeamName(0)) + " - " + h.TeamName(1)).c_str());
      return true;
    }
    case 14: {
      PopupFixture f;
      h.Fixture(&f);
      g_state.hint1 = 1, g_state.hint2 = 2;
      setTitle(1, f);
      set(4, h.TeamName(0));
      set(5, h.TeamName(1));
      setFormatted(2, 2132, {number(h.Goals(0)), number(h.Goals(1))});
      const int32_t pens[2] = {h.ShootoutScore(0), h.ShootoutScore(1)};
      // The shoot-out line and the goal minute share slot 3; when both apply, the goal written
      // below replaces the shoot-out line.
      if (pens[0] > 0 || pens[1] > 0) setFormatted(3, 1041, {number(pens[0]), number(pens[1])});
      AiPlayer* scorer = h.Scorer();
      if (h.GoalThisPeriod() && scorer != nullptr) {
        // The texts from id 10101 on are used by whole minute, so a goal at 125 seconds reads id
        // 10103. The ids must stay consecutive.
        setFormatted(3, 10221, {text(h.LastGoalSeconds() / 60 + 10101)});
        std::string name = abbreviated(h.CommonName(scorer));
        if (h.LastGoalOwn()) name.append(" ").append(text(10024));
        set(h.ScoringSide() == 1 ? 7 : 6, name.c_str());
      }
      return true;
    }
    case 15: {
      PopupFixture f;
      h.Fixture(&f);
      setText(0, 8345);
      set(2, f.refereeName);
      return true;
    }
    case 16:
    case 17: {
      const int32_t side = type - 16;
      int32_t record[4];
      h.CompetitionRecord(side, record);
      g_state.hint1 = 1, g_state.hint2 = 2;
      set(0, versus().c_str());
      setFormatted(1, 8346, {h.TeamName(side)});
      // The first figure is shown one higher than the host gives it, so 0 reads as 1.
      setFormatted(2, 8347, {number(record[0] + 1), number(record[1]), number(record[2]), number(record[3])});
      return true;
    }
    case 18:
    case 19: {
      const int32_t side = type - 18;
      PopupFixture f;
      PopupForm form;
      h.Fixture(&f);
      h.Form(side, &form);
      // At least five results are needed, although only the latest code and four text ids are
      // written below.
      if (f.noForm || form.count <= 4) return false;
      g_state.hint1 = 1, g_state.hint2 = 2;
      set(0, (text(8351) + " " + h.TeamName(side)).c_str());
      setText(1, 8352);
      // A result code other than 0, 1 or 2 falls back to text id 0.
      const int32_t result = form.resultCode == 0 ? 1086 : form.resultCode == 1 ? 1087 : form.resultCode == 2 ? 1088 : 0;
      setFormatted(2, 8372, {text(result), text(form.textIds[3]), text(form.textIds[2]), text(form.textIds[1]),
                             text(form.textIds[0])});
      return true;
    }
    case 20: {
      PopupFixture f;
      h.Fixture(&f);
      if (f.meetings < 1) return false;
      g_state.hint1 = 1, g_state.hint2 = 2;
      set(0, versus().c_str());
      setFormatted(1, 8348, {number(f.meetings)});
      set(4, h.TeamName(0));
      set(2, (text(1086) + " " + number(f.homeWins)).c_str());
      set(6, h.TeamName(1));
      set(3, (text(1086) + " " + number(f.awayWins)).c_str());
      // A draw counts alike for both teams, so one text serves slots 5 and 7.
      const std::string draws = text(1088) + " " + number(f.draws);
      set(5, draws.c_str());
      set(7, draws.c_str());
      return true;
    }
    case 21: {
      // The tunable is in minutes and the host answers in seconds: a minimum of 10 needs 600
      // seconds.
      if (h.ElapsedSeconds() < kMinPossessionTime.Get() * 60) return false;
      // This array hides the text() helper inside the case, so ids have to go through setText
      // here.
      char text[POPUP_TEXT_BYTES];
      setText(0, 763);
      std::snprintf(text, sizeof text, "%d%%", stat(0, PopupTeamStat::kPossession));
      set(1, text);
      set(2, h.TeamName(0));
      std::snprintf(text, sizeof text, "%d%%", stat(1, PopupTeamStat::kPossession));
      set(3, text);
      set(4, h.TeamName(1));
      return true;
    }
    case 22:
    case 23:
    case 25:
    case 29: {
      const PopupTeamStat s = type == 22   ? PopupTeamStat::kShots
                              : type == 23 ? PopupTeamStat::kShotsOnGoal
                              : type == 25 ? PopupTeamStat::kFoulsCommitted
                                           : PopupTeamStat::kCorners;
      // These are places in g_teamNext; place 3 belongs to type 26, which counts the same fouls
      // but keeps its own threshold.
      const int32_t slot = type == 22 ? 0 : type == 23 ? 1 : type == 25 ? 2 : 4;
      const Range& range = type == 22 ? kTeamShots : type == 23 ? kTeamShotsOnGoal : type == 25 ? kTeamFoulsCommitted : kTeamCorners;
      const int32_t home = stat(0, s), away = stat(1, s);
      // The threshold is tested against both teams together, so 3 shots against 1 count as 4.
      if (!thresholdPasses(g_teamNext[slot], range, home + away)) return false;
      comparison(type == 22 ? 758 : type == 23 ? 757 : type == 25 ? 8355 : 762, home, away);
      return true;
    }
    case 24: {
      const int32_t home = stat(0, PopupTeamStat::kYellowCards), away = stat(1, PopupTeamStat::kYellowCards);
      // A fixed minimum without a step: once reached, this type passes each time it is asked.
      if (home + away < kMinYellowCards.Get()) return false;
      comparison(8354, home, away);
      return true;
    }
    case 26: {
      const int32_t home = stat(0, PopupTeamStat::kFoulsCommitted), away = stat(1, PopupTeamStat::kFoulsCommitted);
      if (!thresholdPasses(g_teamNext[3], kTeamFoulsAgainst, home + away)) return false;
      // The fouls against a team are those the other committed, so the figures change places: with
      // 5 by home and 2 by away, home shows 2.
      comparison(8356, away, home);
      return true;
    }
    case 27: {
      AiPlayer* p = NIS_shotHasCastKind(4) ? h.FoulFirst() : h.FoulSecond();
      if (p == nullptr) return false;
      const int32_t a = h.PlayerStat(p, PopupPlayerStat::kFouls1), b = h.PlayerStat(p, PopupPlayerStat::kFouls2);
      // Each player has his own threshold, kept under his id, and both foul counts are added for
      // it: 2 and 1 count as 3.
      if (!thresholdPasses(findHistory(h.PlayerId(p)).next, kPlayerFouls, a + b)) return false;
      set(0, h.CommonName(p));
      setInt(1, a);
      setText(2, 10004);
      setInt(3, b);
      setText(4, 10005);
      return true;
    }
    case 28: {
      AiPlayer* p = h.FoulPlayer();
      if (p == nullptr || g_teamAndPlayerShown > kMaxTeamAndPlayerShown.Get()) return false;
      const int32_t side = h.PlayerSide(p);
      const int32_t team = stat(side, PopupTeamStat::kFoulsCommitted);
      const int32_t own = h.PlayerStat(p, PopupPlayerStat::kFouls1);
      if (team <= kMinTeamAndPlayerTeamFouls.Get() || own <= kMinTeamAndPlayerPlayerFouls.Get()) return false;
      setText(0, 8355);
      setInt(1, team);
      set(2, h.TeamName(side));
      setInt(3, own);
      set(4, h.CommonName(p));
      // Raised only here, after every refusal, so attempts that showed nothing do not use up the
      // allowance.
      ++g_teamAndPlayerShown;
      return true;
    }
    case 30: {
      AiPlayer* p = h.FoulPlayer();
      if (p == nullptr) return false;
      playerTexts(p);
      setText(0, 8359);
      return true;
    }
    case 31: {
      if (focus == nullptr) return false;
      set(0, h.CommonName(focus));
      setInt(1, h.Shirt(focus));
      const int32_t group = POPUP_positionGroupText(h.LineupSlot(focus));
      set(2, group != 0 ? h.Text(group) : "");
      set(3, h.TeamShortName(h.PlayerSide(focus)));
      set(4, (text(829) + " " + number(h.LabelledCount(focus))).c_str());
      return true;
    }
    case 32:
    case 33: {
      if (focus == nullptr) return false;
      const int32_t v = h.PlayerStat(focus, type == 32 ? PopupPlayerStat::kShots : PopupPlayerStat::kShotsOnGoal);
      // Type 32 has no minimum and is shown even for 0 shots.
      if (type == 33 && v < kMinPlayerShotsOnGoal.Get()) return false;
      playerTexts(focus);
      setText(0, type == 32 ? 758 : 757);
      setInt(4, v);
      return true;
    }
    case 34:
    case 35: {
      AiPlayer* p = h.Scorer();
      if (p == nullptr) return false;
      const int32_t goals = h.PlayerStat(p, type == 34 ? PopupPlayerStat::kGoals : PopupPlayerStat::kSeasonGoals);
      // The goals must exceed the tunable: with 1, a scorer needs 2. Type 35 has no such test.
      if (type == 34 && goals <= kMinPlayerGoals.Get()) return false;
      playerTexts(p);
      setText(0, type == 35 ? 8671 : goals == 1 ? 8360 : 756);
      setInt(4, goals);
      return true;
    }
    case 36:
    case 37: {
      const int32_t side = type - 36;
      // One-based, so either side differs from the 0 that a reset leaves in the hint.
      g_state.hint1 = side + 1;
      set(0, h.TeamName(side));
      for (int32_t i = 0; i < 11; ++i) {
        int32_t shirt = 0;
        // The full name is used only when it is given and shorter than 26 characters; otherwise
        // the common name is, and a null one gives an empty slot.
        const char *common = nullptr, *full = nullptr;
        if (!h.SheetEntry(side, i, &shirt, &common, &full)) continue;
        setInt(1 + i, shirt);
        set(12 + i, full != nullptr && std::strlen(full) < 26 ? full : common);
      }
      return true;
    }
    case 38:
    case 39: {
      const int32_t side = type - 38;
      g_state.hint1 = side + 1;
      setText(0, 10006);
      set(1, h.TeamName(side));
      fillLineup(side, 2);
      return true;
    }
    case 40: return composite({20, 1});
    case 41: return composite({24, 34, 21, 31});
    case 42: return composite({22, 23, 32, 33});
    case 43: {
      AiPlayer* p = h.Scorer();
      if (p == nullptr) return false;
      char clock[16];
      playerTexts(p);
      setText(0, 10018);
      POPUP_formatClock(h.LastGoalSeconds(), clock, sizeof clock);
      set(4, clock);
      return true;
    }
    case 44: return composite({9, 14});
    case 45: {
      // A level score has no leading side: the home side's formation is shown.
      const int32_t lead = h.LeadingTeam();
      const int32_t side = lead == 1 ? 1 : 0;
      PopupFixture f;
      h.Fixture(&f);
      g_state.hint1 = 1, g_state.hint2 = 2, g_state.hint3 = 3;
      setText(0, 10030);
      setFormatted(1, 10048, {f.competitionText});
      fillLineup(side, 2);
      setFormatted(25, 10031, {h.TeamName(side)});
      setInt(26, side);
      setInt(27, f.round);
      return true;
    }
    // The order is the priority. Members after the accepted one are not composed, so their
    // thresholds do not move.
    case 46: return composite({28, 27, 24, 25, 26});
    default: return false;
  }
}

}  // namespace

// A null host brings the empty one back. The pointer is kept and not owned, so the host must
// outlive its use or be replaced first.
void POPUP_setHost(PopupHost* host) { g_host = host != nullptr ? host : &g_noHost; }

void POPUP_setHooks(POPUP_OPENHOOK open, POPUP_CLOSEHOOK close) {
  g_open = open;
  g_close = close;
}

const PopupState& POPUP_getState() { return g_state; }

// Only the hints and texts are cleared; type, duration and stop keep their values.
void POPUP_resetTexts() {
  g_state.hint1 = g_state.hint2 = g_state.hint3 = 0;
  for (auto& t : g_state.texts) t[0] = '\0';
}

// Forgets every drawn threshold and shown count, so the next pop-ups draw from the first ranges
// again. The current pop-up's state is not touched.
void POPUP_resetCounters() {
  for (int32_t& t : g_teamNext) t = 0;
  for (History& e : g_history) e = {-1, 0};
  g_historyCount = 0;
  g_teamAndPlayerShown = 0;
}

int POPUP_show(int32_t type, int32_t duration) {
  // Cleared before the checks, so even a refused request ends the stopped state.
  g_state.stop = 0;
  if (g_open == nullptr || type < 0 || type >= POPUP_TYPES) return 0;
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 10:
    case 11: return 0;
    default: break;
  }
  POPUP_resetTexts();
  g_state.type = type;
  g_state.duration = duration;
  // A refusal leaves the new type and duration in the state with the old texts gone, but nothing
  // is opened.
  if (!compose(type)) return 0;
  // The hook gets the requested type, while the state it can read may name a composite's member.
  g_open(type);
  return g_host->FireOpened(&g_state);
}

void POPUP_stop() {
  // The hook runs before the state changes, so it still sees the texts of the pop-up being closed.
  if (g_close != nullptr) g_close();
  g_state.stop = 1;
  POPUP_resetTexts();
}

int32_t POPUP_positionGroupText(int32_t slot) {
  if (slot == 0) return 1592;
  if (slot >= 1 && slot <= 8) return 2203;
  if (slot >= 9 && slot <= 25) return 2202;
  if (slot >= 26 && slot <= 31) return 2201;
  return 0;
}

int32_t POPUP_titleText(const PopupFixture& f) {
  // The tests run in order of precedence: party, tournament flag, then regions 4, 7 and 9, and
  // only then the stage. Region 8 matters just for stages 1 and 2.
  if (f.party) return 8391;
  if (f.tournamentFlag) return 834301;
  switch (f.region) {
    case 4: return 333201;
    case 7: return 333203;
    case 9: return 834301;
    default: break;
  }
  switch (f.stage) {
    case 1: return f.region == 8 ? 834303 : 834302;
    case 2: return f.region == 8 ? 333290 : 834302;
    case 3: return 834304;
    case 4: return 834305;
    case 5: return 834308;
    case 6: return 834306;
    default: return 0;
  }
}

void POPUP_format(const char* format, const char* const* args, int32_t count, char* out, size_t size) {
  if (size == 0) return;
  std::string text;
  for (const char* c = format != nullptr ? format : ""; *c != '\0'; ++c) {
    if (*c == '{' && c[1] >= '0' && c[1] <= '9' && c[2] == '}') {
      const int32_t k = c[1] - '0';
      // A place without an argument vanishes: "{0} - {3}" with "2" and "1" gives "2 - ".
      if (k < count && args[k] != nullptr) text += args[k];
      // Skips two characters, and the loop's own step skips the third.
      c += 2;
      continue;
    }
    text += *c;
  }
  std::snprintf(out, size, "%s", text.c_str());
}

void POPUP_formatClock(int32_t seconds, char* out, size_t size) {
  // Negative times read 0:00. Otherwise 125 gives 2:05, and the minutes start again from 0 at
  // 1000.
  if (seconds < 0) seconds = 0;
  std::snprintf(out, size, "%d:%02d", (seconds / 60) % 1000, seconds % 60);
}

void POPUP_abbreviateName(const char* name, char* out, size_t size) {
  if (name == nullptr) name = "";
  const size_t length = std::strlen(name);
  // Names of up to 12 characters stay as they are, and so do longer ones without a space, since
  // there is nothing to shorten to an initial.
  if (length <= 12) {
    std::snprintf(out, size, "%s", name);
    return;
  }
  const char* last = std::strrchr(name, ' ');
  if (last == nullptr) {
    std::snprintf(out, size, "%s", name);
    return;
  }
  ++last;
  // The kept words do not count against the room: "Ab of Defghijkl" becomes "A.of Defghijkl".
  std::string prefix;
  // Counts two characters for each initial and its point, to be weighed against the 12 available.
  size_t counted = 0;
  for (const char* w = name; w < last - 1;) {
    const char* end = std::strchr(w, ' ');
    // The last word is never shortened, so a word is cut off at the space before it. Double spaces
    // give empty words, which add nothing.
    if (end == nullptr || end > last - 1) end = last - 1;
    const std::string word(w, static_cast<size_t>(end - w));
    if (word == "St." || word == "of") prefix += word + " ";
    else if (!word.empty()) prefix += std::string(1, word[0]) + ".", counted += 2;
    w = end + 1;
  }
  const size_t lastLength = std::strlen(last);
  // "Abcdefgh Ijklm" becomes "A.Ijklm", as 2 + 5 fits in 12; "Ab Ijklmnopqrst" keeps only its last
  // word, as 2 + 12 does not. The first test guards the unsigned subtraction, which would wrap
  // after seven initials.
  if (counted <= 12 && 12 - counted >= lastLength) std::snprintf(out, size, "%s%s", prefix.c_str(), last);
  else std::snprintf(out, size, "%s", last);
}
