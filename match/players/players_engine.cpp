#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/players/controllers.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

