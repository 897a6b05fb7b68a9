// The action-command slots and the issue rules.
#include "ai/kicks/commands/action_commands.h"

#include "ai/actions/interface.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

ActionCommandSlot g_actionCommandSlots[ACTIONCMD_SLOTS];

namespace {

int32_t now() { return g_aiEngine.matchTick; }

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
    case ACTIONSTATE_KEEPER_WAVE_UPFIELD:
    case ACTIONSTATE_FREEKICK_TAKER:
      return true;
    default:
      return false;
  }
}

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

const ActionCommand* ActionCommandSlot::Command() const { return command < 0 ? nullptr : ACTIONCMD_kind(command); }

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
  if (kind == ACTIONCMD_REDIRECT) return true;
  // Once the kick motion is committed only a redirect replaces the command (a lob re-aimed within
  // 1/24 turn of its target is refused as well).
  if (kind >= 0 && kind < ACTIONCMD_KINDS) return !slot->committed;
  return false;
}

const ActionCommand* ACTIONCMD_place(ActionCommandSlot* slot, int32_t kind) {
  const ActionCommand* c = kind >= 0 && kind < ACTIONCMD_KINDS ? ACTIONCMD_kind(kind) : nullptr;
  if (!slot || !c) return nullptr;
  // Another kind starts from a clean state; the live kind re-issued keeps its state for follow-ups.
  if (slot->command != kind) slot->commandBody = CommandState{};
  slot->command = kind;
  return c;
}

bool ACTIONCMD_issue(ActionCommandSlot* slot, int32_t kind, const CommandRequest* request, AiPlayer* player) {
  if (!ACTIONCMD_canIssue(slot, kind, request, player)) return false;
  const ActionCommand* c = ACTIONCMD_place(slot, kind);
  if (!c) return false;
  c->Begin(&slot->order, slot, request, player);
  slot->player = slotIndex(player);
  slot->kind = kind;
  slot->active = 1;
  slot->issueTick = slot->lastUpdateTick = now();
  return true;
}

void ActionCommandSlot::Update(ActionCommandSlot* slot) {
  if (!slot || !slot->active) return;
  const ActionCommand* c = slot->Command();
  if (!c || now() < slot->lastUpdateTick + 2) return;
  c->Update(&slot->order, slot);
  slot->lastUpdateTick = now();
}

void ActionCommandSlot::FeedInput(ActionCommandSlot* slot, const CommandInput* input) {
  if (!slot || !input || !slot->active || input->kind != slot->kind) return;
  if (const ActionCommand* c = slot->Command()) c->OnButton(slot, input);
}

void ActionCommandSlot::Execute(ActionCommandSlot* slot, StrikeCommandUpdate* update) {
  if (!slot || !slot->active) return;
  if (const ActionCommand* c = slot->Command()) c->Execute(&slot->order, slot, update);
}

bool ActionCommandSlot::IsArmed(const ActionCommandSlot* slot) {
  return slot && slot->active && slot->Command() && slot->commandBody.armed != 0;
}

int32_t ActionCommandSlot::GetKickClass(const ActionCommandSlot* slot) {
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

const Vec3* ActionCommandSlot::GetAimPoint(const ActionCommandSlot* slot) { return slot ? &slot->order.aimPoint : nullptr; }

int32_t ActionCommandSlot::GetShotFlags(const ActionCommandSlot* slot) { return slot ? slot->order.shotFlags : 0; }
