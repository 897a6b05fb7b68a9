#include "match/engine_links.h"


#include "match/ball.h"
#include "match/command_stream.h"
#include "match/engine.h"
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



}  // namespace

void MATCH_installHooks() {


  BallHooks ball = BALL_getHooks();
  PLAYERS_fillBallHooks(&ball);
  STATS_fillBallHooks(&ball);
  MATCHFACTS_fillBallHooks(&ball);
  BALL_setHooks(&ball);

}
