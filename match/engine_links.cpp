#include "match/engine_links.h"

#include "animation/anim_system.h"

#include "match/ai_hooks.h"
#include "match/analysis_engine.h"
#include "match/ball.h"
#include "match/body_links.h"
#include "match/command_stream.h"
#include "match/engine.h"
#include "match/engine_hooks.h"
#include "match/engine_state.h"
#include "match/event_bus.h"
#include "match/formation.h"
#include "match/lineup.h"
#include "match/match_facts.h"
#include "match/momentum.h"
#include "match/officials.h"
#include "match/players.h"
#include "match/restart.h"
#include "match/rules.h"
#include "match/situation.h"
#include "match/stats.h"
#include "match/subs.h"

namespace {

MatchAiHooks g_aiHooks{};

// The animation system of the match: the images the engine was given and the match's bank. Either can
// be missing or broken: the start-up says which and the match goes on without animation.
void startAnimation() {
  const AiInitArgs& args = AI_getInitArgs();
  AnimConfig config;
  if (args.motionArchives != nullptr && args.count > 0) {
    const AiMotionArchive& a = args.motionArchives[0];
    config.animationImage = const_cast<void*>(a.animation);
    config.animationSize = a.animationSize;
    config.skeletonImage = const_cast<void*>(a.skeleton);
    config.skeletonSize = a.skeletonSize;
    config.skinSkeletonImage = const_cast<void*>(a.skinSkeleton);
    config.skinSkeletonSize = a.skinSkeletonSize;
  }
  if (!ANIM_init(config)) return;
  if (!ANIM_loadGlobalBank(nullptr, 0, kMatchBankPath, false)) {
    ANIM_shutdown();
    return;
  }
  MATCH_linkBodies(true);
}

void stopAnimation() {
  MATCH_linkBodies(false);
  ANIM_shutdown();
}

void runStep(int32_t step, int32_t a, int32_t b) {
  if (step == AI_STEP_ANIM_INIT) startAnimation();
  if (step == AI_STEP_ADVANCE_ACTORS) MATCH_advanceBodies(g_aiEngine.stepTicks, a != 0, b != 0);
  PLAYERS_runEngineStep(step, a, b);
  SUBS_runEngineStep(step, a, b);
  OFFICIALS_runEngineStep(step, a, b);
  SITUATION_runEngineStep(step, a, b);
  BALL_handleStep(step, a, b);
  RULES_runEngineStep(step, a, b);
  ANALYSIS_runEngineStep(step, a, b);
  RESTART_runEngineStep(step, a, b);
  if (g_aiHooks.step) g_aiHooks.step(step, a, b);
  // Every body is gone by now.
  if (step == AI_STEP_RELEASE_ALL) stopAnimation();
}

int32_t queryInt(int32_t query, int32_t arg) {
  int32_t out = 0;
  if (PLAYERS_queryInt(query, arg, &out) || BALL_answerQueryInt(query, arg, &out) ||
      SITUATION_queryInt(query, arg, &out) || RULES_queryInt(query, arg, &out) ||
      (g_aiHooks.queryInt && g_aiHooks.queryInt(query, arg, &out)))
    return out;
  return AI_defaultQueryInt(static_cast<AiQuery>(query));
}

float queryFloat(int32_t query, int32_t arg) {
  float out = 0.0f;
  return BALL_answerQueryFloat(query, arg, &out) ? out : 0.0f;
}

const Vec3* queryPoint(int32_t query, int32_t arg) {
  const Vec3* out = nullptr;
  if (BALL_answerQueryPoint(query, arg, &out) || OFFICIALS_queryPoint(query, arg, &out)) return out;
  // Without an answer the engine keeps its own idea of where the ball is.
  return query == AI_QP_BALL_POSITION ? &g_aiEngine.ballFallback : nullptr;
}

// A situation being played sets each team's substitutions left.
bool situationAllowance(int32_t allowance[2]) {
  if (!SituationMode::GetActive()) return false;
  allowance[0] = g_situationRecord.subsLeft[0];
  allowance[1] = g_situationRecord.subsLeft[1];
  return true;
}

}  // namespace

void MATCH_setAiHooks(const MatchAiHooks* hooks) { g_aiHooks = hooks ? *hooks : MatchAiHooks{}; }

void MATCH_installHooks() {
  static const AiEngineHooks engine = {runStep, queryInt, queryFloat, queryPoint};
  AI_setEngineHooks(&engine);
  LINEUP_install();
  LineupPassHooks lineup{};
  lineup.lineupChanged = SituationMode::AssignFutureInjuries;
  lineup.formationSlots = FORMATION_lineupSlots;
  lineup.setTeamFormation = FORMATION_setTeamFormation;
  LINEUP_setPassHooks(&lineup);
  SubsHooks subs{};
  subs.situationAllowance = situationAllowance;
  SUBS_setHooks(&subs);
  PlayerHooks player{};
  player.formationPlace = FORMATION_playerPlace;
  PLAYER_setHooks(&player);
  MATCHEVENT_setEngineRegistrars(PLAYPHASE_register, LINESMEN_registerHandlers, RULES_registerHandlers);

  StatsHooks stats{};
  stats.momentumCue = Momentum::OnCue;
  STATS_setHooks(&stats);

  BallHooks ball = BALL_getHooks();
  PLAYERS_fillBallHooks(&ball);
  STATS_fillBallHooks(&ball);
  MATCHFACTS_fillBallHooks(&ball);
  BALL_setHooks(&ball);

  AicmdHooks commands{};
  PLAYERS_fillCommandHooks(&commands);
  SUBS_fillCommandHooks(&commands);
  AICMD_setHooks(&commands);
}
