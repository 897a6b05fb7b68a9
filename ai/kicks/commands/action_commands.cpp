// The action-command slots and the issue rules.
#include "ai/kicks/commands/action_commands.h"

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"

// One slot for each player place, the first team's places before the second's; slotIndex gives the
// position.
ActionCommandSlot g_actionCommandSlots[ACTIONCMD_SLOTS];

namespace {

int32_t now() { return g_aiEngine.matchTick; }

// 20 degrees.
constexpr float kLimitTurn = 1.0f / 18.0f;

// The states from which a player may strike the ball: the thrower, the keeper playing, holding,
// distributing or waving upfield, the dribbler, the receiver and the free-kick taker.
bool mayStrikeFrom(int32_t state) {
  switch (state) {
    case ACTIONSTATE_THROW_IN:
    case ACTIONSTATE_KEEPER_PLAY:
    case ACTIONSTATE_KEEPER_WITH_BALL:
    case ACTIONSTATE_KEEPER_DISTRIBUTE:
    case ACTIONSTATE_DRIBBLE:
    case ACTIONSTATE_TRAP:
    case ACTIONSTATE_KEEPER_SET_PIECE_KICK:
    case ACTIONSTATE_FREEKICK_TAKER:
      return true;
    default:
      return false;
  }
}

// Place 3 of team 1 gives TEAM_PLAYERS + 3. The same number is stored in the slot as the player's
// code, from which PLAYER_byCode finds him again, so the two numberings must agree. A player
// without a team or with an index out of range gives -1.
int32_t slotIndex(const AiPlayer* p) {
  if (!p || !p->team) return -1;
  const int32_t team = p->team->index, place = p->index;
  if (team < 0 || team > 1 || place < 0 || place >= TEAM_PLAYERS) return -1;
  return team * TEAM_PLAYERS + place;
}

}  // namespace

ActionCommandSlot* ActionCommandSlot::Get(const AiPlayer* p) {
  const int32_t i = slotIndex(p);
  return i < 0 ? nullptr : &g_actionCommandSlots[i];
}

// A reset slot has command -1 and yields null, which callers must check before using the result.
const ActionCommand* ActionCommandSlot::Command() const { return command < 0 ? nullptr : ACTIONCMD_kind(command); }

// The kind, player and ticks keep their last values; the cleared active flag is what makes the
// update, input and execute steps ignore them.
void ActionCommandSlot::Reset(ActionCommandSlot* slot) {
  if (!slot) return;
  slot->active = 0;
  slot->committed = 0;
  slot->command = -1;
  slot->order = KickOrder{};
  // The state of the last command goes too, so that a reset slot never re-aims from a stale press.
  slot->commandBody = CommandState{};
}

void ACTIONCMD_resetAll() {
  for (ActionCommandSlot& s : g_actionCommandSlots) ActionCommandSlot::Reset(&s);
}

bool ACTIONCMD_canIssue(const ActionCommandSlot* slot, int32_t kind, const CommandRequest*, const AiPlayer* player) {
  if (!slot || !player || !mayStrikeFrom(player->actionState.state)) return false;
  // The redirect passes before the committed check, because it is meant to replace a kick already
  // under way. The player must still be in a state that may strike.
  if (kind == ACTIONCMD_REDIRECT) return true;
  if (kind < 0 || kind >= ACTIONCMD_KINDS) return false;
  if (!slot->committed) return true;
  // Once the kick motion is committed only a redirect replaces the command: a cross or lob asked for
  // again, even along the live lob's own line, would change a kick already under way.
  return false;
}

const ActionCommand* ACTIONCMD_place(ActionCommandSlot* slot, int32_t kind) {
  const ActionCommand* c = kind >= 0 && kind < ACTIONCMD_KINDS ? ACTIONCMD_kind(kind) : nullptr;
  if (!slot || !c) return nullptr;
  // Placing only selects the kind: the state stays as the last command left it, so that a follow-up
  // press, of the same kind or of the kind its release turns it into, keeps the aim the press set up.
  slot->command = kind;
  return c;
}

// A refused request leaves the slot untouched, since both checks return before anything is
// written. The committed flag is not changed here either.
bool ACTIONCMD_issue(ActionCommandSlot* slot, int32_t kind, const CommandRequest* request, AiPlayer* player) {
  if (!ACTIONCMD_canIssue(slot, kind, request, player)) return false;
  const ActionCommand* c = ACTIONCMD_place(slot, kind);
  if (!c) return false;
  // Begin runs before the fields below are set, so a command reading the slot's kind, player or
  // ticks here still sees those of the previous command.
  c->Begin(&slot->order, slot, request, player);
  slot->player = slotIndex(player);
  slot->kind = kind;
  slot->active = 1;
  // Both ticks start equal, so the first periodic update comes two ticks after the issue.
  slot->issueTick = slot->lastUpdateTick = now();
  return true;
}

void ActionCommandSlot::Update(ActionCommandSlot* slot) {
  if (!slot || !slot->active) return;
  const ActionCommand* c = slot->Command();
  // Called every tick, a command issued at tick 100 is updated at 102, 104 and so on.
  if (!c || now() < slot->lastUpdateTick + 2) return;
  c->Update(&slot->order, slot);
  slot->lastUpdateTick = now();
}

void ActionCommandSlot::FeedInput(ActionCommandSlot* slot, const CommandInput* input) {
  // Input meant for another kind is dropped, so after a redirect has taken over, button input for
  // the replaced command no longer reaches the slot.
  if (!slot || !input || !slot->active || input->kind != slot->kind) return;
  if (const ActionCommand* c = slot->Command()) c->OnButton(slot, input);
}

void ActionCommandSlot::Execute(ActionCommandSlot* slot, StrikeCommandUpdate* update) {
  if (!slot || !slot->active || !slot->Command()) return;
  // The strike's adjustments come first so that the command executes the corrected order.
  UpdateFromStrike(slot, update);
  // The adjustment may have placed a redirect in place of the live command.
  if (const ActionCommand* c = slot->Command()) c->Execute(&slot->order, slot, update);
}

// Either replaces the whole command by a redirect or adjusts the live order in place, never both
// in one call.
void ActionCommandSlot::UpdateFromStrike(ActionCommandSlot* slot, StrikeCommandUpdate* update) {
  if (!slot || !update) return;
  KickOrder& o = slot->order;
  AiPlayer* p = PLAYER_byCode(slot->player);
  if (update->redirect) {
    // A live redirect is not redirected again, and without an actor there is no position to take a
    // heading from.
    if (slot->kind == ACTIONCMD_REDIRECT || !p || !p->actor) return;
    // The redirect keeps the way the order meant to send the ball.
    CommandRequest r{};
    r.kind = ACTIONCMD_REDIRECT;
    const Vec3& at = p->actor->position;
    // Deflections and shots already carry a heading; the other modes derive it from the player's
    // position to their target. Table and velocity orders do not ask for a strong redirect.
    switch (o.mode) {
      case KICKORDER_DEFLECTION: r.heading = o.deflection.deflectHeading; r.strong = 1; break;
      case KICKORDER_SHOT: r.heading = o.shot.aimedHeading; r.strong = 1; break;
      case KICKORDER_TABLE: r.heading = ANGLE_headingXZ(&at, &o.table.target); break;
      case KICKORDER_LAUNCHED: r.heading = ANGLE_headingXZ(&at, &o.launched.target); r.strong = 1; break;
      case KICKORDER_VELOCITY: r.heading = ANGLE_headingXZ(&at, &o.launched.target); break;
      default: break;
    }
    // The issue starts a new command on this same order, so the heading had to be read from it
    // beforehand.
    ACTIONCMD_issue(slot, ACTIONCMD_REDIRECT, &r, p);
    return;
  }
  switch (o.mode) {
    case KICKORDER_SHOT:
      o.shot.keeperFlag = update->value;
      return;
    case KICKORDER_LAUNCHED:
    case KICKORDER_VELOCITY: {
      // Launched and velocity orders share this record, but only a launched one has its target
      // moved.
      Vec3& target = o.launched.target;
      if (o.mode == KICKORDER_LAUNCHED) {
        // The cap comes before the turn limit, so the limit keeps the distance of the capped
        // target.
        if (update->targetAdjust != 0) KICK_capLoftedTarget(update->targetAdjust, &target, &o.launched.flightTime);
        if (update->limitTurn) {
          // Within 1/18 turn of the ball's travel, at the same distance from the ball.
          const Vec3& ball = g_ballSim.livePos;
          const float travel = g_ballSim.heading;
          // Wrapping gives the signed short way round, without which headings on either side of
          // the full turn would seem far apart. With travel 0.10 and the target at 0.20, d is
          // 0.10, is cut to 0.0556, and the new target lies at heading 0.1556.
          float d = ANGLE_wrap(ANGLE_headingXZ(&ball, &target) - travel);
          d = d < -kLimitTurn ? -kLimitTurn : d > kLimitTurn ? kLimitTurn : d;
          const float dist = MATH_sqrt(MATH_distSqXZ(&ball, &target));
          target = {ball.x + MATH_sin(travel + d) * dist, 0.0f, ball.z + MATH_cos(travel + d) * dist};
        }
      }
      // A negative product means that spin and curl have opposite signs, and the curl is dropped.
      // Equal signs or a zero on either side leave it unchanged.
      if (update->spin * o.launched.curl < 0.0f) o.launched.curl = 0.0f;
      return;
    }
    default:
      return;
  }
}

float KICK_curlForTarget(const AiPlayer* p, const Vec3* target) {
  if (!p || !p->actor || !target) return 0.0f;
  const float d = ANGLE_wrap(p->actor->heading - ANGLE_headingXZ(&g_ballSim.livePos, target));
  const float size = d < 0.0f ? -d : d;
  float curl = 0.0f;
  // Only a target between 22 and 160 degrees off the body's heading gets curl, so straight ahead
  // and nearly straight behind get none. With the body at 0 and the target at heading 0.1, d is
  // -0.1 and the curl +0.045.
  if (size > 0.0611111f && size < 0.4444444f) curl = d < 0.0f ? 0.045f : -0.045f;
  // For a target in a crossing position the attribute scales the curl: 50 leaves it as it is, 80
  // makes 0.045 into 0.072.
  if (TEAMAI_isCrossPosition(p, target) || TEAMAI_isWideCrossPosition(p, target))
    curl *= 2.0f * static_cast<float>(AiPlayer::GetAttribute(p, 9, false)) * 0.01f;
  return curl;
}

bool ActionCommandSlot::IsArmed(const ActionCommandSlot* slot) {
  // The active check is needed because placing a command keeps the old command state, armed flag
  // included.
  return slot && slot->active && slot->Command() && slot->commandBody.armed != 0;
}

int32_t ActionCommandSlot::GetKickClass(const ActionCommandSlot* slot) {
  // An idle slot answers 0, as do the two category queries below.
  const ActionCommand* c = slot && slot->active ? slot->Command() : nullptr;
  return c ? c->GetKickClass() : 0;
}

int32_t ActionCommandSlot::GetPassCategory(const ActionCommandSlot* slot) {
  const ActionCommand* c = slot && slot->active ? slot->Command() : nullptr;
  return c ? c->GetPassCategory() : 0;
}

int32_t ActionCommandSlot::GetLogCategory(const ActionCommandSlot* slot) {
  const ActionCommand* c = slot && slot->active ? slot->Command() : nullptr;
  return c ? c->GetLogCategory() : 0;
}

// Points into the slot, so the contents change with the next order. Neither this nor the shot
// flags checks that the slot is active; after a reset they show the cleared order.
const Vec3* ActionCommandSlot::GetAimPoint(const ActionCommandSlot* slot) { return slot ? &slot->order.aimPoint : nullptr; }

int32_t ActionCommandSlot::GetShotFlags(const ActionCommandSlot* slot) { return slot ? slot->order.shotFlags : 0; }

// The order and set of fields are part of the result: adding, removing or moving one changes the
// hash of an otherwise equal state. New slot state that influences play belongs here too.
void ACTIONCMD_hashSlots(StateHasher& h) {
  for (const ActionCommandSlot& s : g_actionCommandSlots) {
    h.U8(s.active);
    h.I32(s.kind);
    h.U8(s.committed);
    h.I32(s.player);
    h.I32(s.issueTick);
    h.I32(s.lastUpdateTick);
    const KickOrder& o = s.order;
    h.I32(o.mode);
    h.I32(o.aimKind);
    h.F32(o.launchSpeed);
    h.F32(o.aimHeading);
    h.Vec(o.aimPoint);
    h.I32(o.shotFlags);
    // Only the record selected by the mode is hashed, so leftovers in the others cannot make equal
    // orders differ. Deflection and any remaining mode share the default branch.
    switch (o.mode) {
      case KICKORDER_TABLE:
        h.Vec(o.table.target);
        h.I32(o.table.flightTime);
        h.U8(o.table.lowKick);
        h.I32(o.table.receiver);
        h.F32(o.table.spin);
        h.F32(o.table.backspin);
        break;
      case KICKORDER_LAUNCHED:
      case KICKORDER_VELOCITY:
        h.U8(o.launched.backspinOn);
        h.F32(o.launched.backspinMultiplier);
        h.Vec(o.launched.target);
        h.I32(o.launched.flightTime);
        h.F32(o.launched.curl);
        h.F32(o.launched.apex);
        h.I32(o.launched.receiver);
        break;
      case KICKORDER_SHOT:
        h.F32(o.shot.aimedHeading);
        h.F32(o.shot.power);
        h.I32(o.shot.keeperFlag);
        h.Vec(o.shot.shotTarget);
        break;
      default: {
        const BallDeflectRequest& r = o.deflection.deflectRequest;
        h.F32(o.deflection.deflectHeading);
        h.U8(r.forceHeading);
        h.F32(r.heading);
        h.Vec(r.normal);
        h.Vec(r.surfaceDir);
        h.F32(r.surfaceSpeed);
        h.F32(r.restitution);
        h.F32(r.retention);
        break;
      }
    }
    h.U8(o.passNote);
    // Hashed apart from the kind, since placing a command changes this field alone.
    h.I32(s.command);
    const CommandState& c = s.commandBody;
    h.U8(c.armed);
    h.I32(c.presses);
    h.F32(c.heading);
    h.F32(c.power);
    h.I32(c.extra);
    h.U8(c.steerFlag);
    h.U8(c.setPlayFlag);
    h.U8(c.strong);
    h.U8(c.lowKick);
    h.Vec(c.origin);
    h.Vec(c.target);
    h.F32(c.flightTime);
    h.F32(c.extraFloat);
  }
  POWERUP_hash(h);
}
