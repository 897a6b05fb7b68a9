// The commentary triggers: the director's per-situation rules. This header holds what every trigger
// shares (the zone, team, clock and distance questions) and the entry points through which the director's
// handlers, holder tracking and per-tick scans reach the triggers. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

// Zones along a team's attacking direction (side 0 attacks towards +z).
bool AiAUDIO_inownthird(const AiPlayer* p);
bool AiAUDIO_inattackingthird(const AiPlayer* p);
bool AiAUDIO_inmiddlethird(const AiPlayer* p);
// 0 attacking, 1 own, 2 middle third, for a point and a side.
int32_t AiAUDIO_thirdof(float z, int32_t side);
int32_t AiAUDIO_playerthird(const AiPlayer* p);
bool AiAUDIO_inownhalf(const AiPlayer* p);
bool AiAUDIO_inpenaltyarea(const AiPlayer* p);
int32_t AiAUDIO_teamof(const AiPlayer* p);  // 0, 1; -1 without a team
int32_t AiAUDIO_sideof(const AiPlayer* p);
bool AiAUDIO_iskeeper(const AiPlayer* p);
const Vec3* AiAUDIO_position(const AiPlayer* p);
// The approximate x-z distance of two points.
float AiAUDIO_distance(const Vec3* a, const Vec3* b);

// The team whose human controllers play (home without one, unless only the away sheet is the user's).
int32_t AiAUDIO_userteam();
// 0 home leads, 1 away leads, 2 level.
int32_t AiAUDIO_leadingteam();
int32_t AiAUDIO_goals(int32_t team);
// From the player, or from the kick origin when he is the kicker, to the centre of the goal he attacks.
float AiAUDIO_distancetogoal(const AiPlayer* p);
// Seconds of a 45-minute (or 15-minute in extra time) half; 0 while the period has no length.
int32_t AiAUDIO_periodclock();
bool AiAUDIO_islate();
bool AiAUDIO_isearly();
bool AiAUDIO_inextratime();
bool AiAUDIO_inplay();
bool AiAUDIO_inshootout();
int32_t AiAUDIO_matchminute();
int32_t AiAUDIO_tickstep();
// The guard of every remark a trigger makes: silent inside a foul sequence, and silent when a remark of
// this kind was made fewer than window ticks ago, leaving its tick as it was (a remark held back does not
// push its window on). Otherwise the remark's tick becomes now and the trigger may speak.
bool AiAUDIO_mayremark(int32_t* remarkTick, int32_t window);

// The per-situation triggers the director calls (kicks, passes, fouls, goals, saves, misses, restarts,
// clock and summaries). A trigger reached inside a foul sequence says nothing.
void AiAUDIO_onballstruck(AiPlayer* p, int32_t flags);
// The kick origin the ball measures its landing from, null without a kicker.
const Vec3* AiAUDIO_kickorigin();
bool AiAUDIO_checkkickflight();
bool AiAUDIO_onholderchange(AiPlayer* holder);
bool AiAUDIO_passcompleted(AiPlayer* receiver, AiPlayer* passer);
bool AiAUDIO_passintercepted(AiPlayer* passer, AiPlayer* interceptor);
// The pass (dx, dz from the kick origin) was aimed at a team-mate of the passer beyond the interceptor.
bool AiAUDIO_passhadtarget(const AiPlayer* interceptor, const AiPlayer* passer, const float* pass);
// A pass from the attacking third's flank to a team-mate in the middle of the penalty area.
bool AiAUDIO_isboxpass(const AiPlayer* passer, const AiPlayer* receiver);
void AiAUDIO_onholderrun(AiPlayer* holder);
void AiAUDIO_onframe63(int32_t word);
void AiAUDIO_onframe64(int32_t word);
void AiAUDIO_ongoal(AiPlayer* keeper, AiPlayer* scorer);
// The scorers lead by one or are level after the goal, late on, outside the shoot-out and a cup's second leg.
bool AiAUDIO_isclosegamelate(int32_t concedingGoals, int32_t scoringGoals);
int32_t AiAUDIO_describegoal(AiPlayer* keeper, AiPlayer* scorer);
void AiAUDIO_penaltygoal(AiPlayer* keeper, AiPlayer* scorer);
void AiAUDIO_schedulegoalfollowup();
void AiAUDIO_onthrowin();
void AiAUDIO_onballoverline();
// A ball out over a goal line that was a missed shot is remarked; true when it was.
bool AiAUDIO_checkmissedshot();
void AiAUDIO_missedshotlines(AiPlayer* shooter);
void AiAUDIO_penaltymissed(AiPlayer* kicker);
void AiAUDIO_shootoutmiss();
void AiAUDIO_missedchancelines(AiPlayer* shooter);
void AiAUDIO_onkeeperevent(AiPlayer* p, int32_t kind);
void AiAUDIO_onsave(AiPlayer* keeper, int32_t kind, int32_t hold, int32_t byte16);
// The penalty and shoot-out save lines; true when one was said.
bool AiAUDIO_penaltysave(int32_t hold, int32_t kind, AiPlayer* keeper);
void AiAUDIO_onkickoff();
void AiAUDIO_onpenaltytaken(AiPlayer* p);
void AiAUDIO_onaddedtime();
void AiAUDIO_onsubstitution(AiPlayer* p);
bool AiAUDIO_substitutionline();
bool AiAUDIO_periodreminder();
void AiAUDIO_onperiodend();
void AiAUDIO_ongoalcelebrationend();
bool AiAUDIO_foulfollowup();
void AiAUDIO_foulaward();
void AiAUDIO_onsanctionstep();
// The card, penalty and free-kick context; the lines as play restarts after a card or a sending-off.
void AiAUDIO_sanctionlines();
void AiAUDIO_cardrestartlines();
void AiAUDIO_sendingoffline();
bool AiAUDIO_cornerline();
bool AiAUDIO_shootoutkick(AiPlayer* p);
void AiAUDIO_goalfollowup();
void AiAUDIO_latescore();
void AiAUDIO_clockline();
// The summaries at the end of a period and their word builders.
void AiAUDIO_halftimesummary();
void AiAUDIO_fulltimesummary();
void AiAUDIO_extratimecoming();
// The leader of a second leg's tie (0 home, 1 away, 2 level); 2 outside a second leg.
int32_t AiAUDIO_aggregateleader();
int32_t AiAUDIO_halftimeword();
int32_t AiAUDIO_scoreoutcomeword();
int32_t AiAUDIO_resultword();
int32_t AiAUDIO_friendlyresult();
int32_t AiAUDIO_competitionword();
// T3 .. T7, in that order.
void AiAUDIO_tieresultwords(int32_t out[5]);
int32_t AiAUDIO_winnerword();
// R0 (the user's side won), R1 (level), R2 (the other side won).
void AiAUDIO_recordwords(int32_t out[3]);
void AiAUDIO_standingwords(int32_t* n9, int32_t* n8);
int32_t AiAUDIO_groupgameword();
int32_t AiAUDIO_stagewords();
int32_t AiAUDIO_stadiumword();
// The match intro and the goal block (presentation steps and goal events). The intro is said once a
// match; the goal summary only while one is pending after a goal.
void AiAUDIO_matchintro();
void AiAUDIO_buildintro(int32_t out[27]);
struct GoalRecord;
void AiAUDIO_evaluategoal(const GoalRecord* goal);
void AiAUDIO_sendgoalsummary();
void AiAUDIO_ongoalevent(int32_t id, void* payload);
void AiAUDIO_onpresentation(int32_t id, void* payload);
void AiAUDIO_onresults(int32_t id, void* payload);
