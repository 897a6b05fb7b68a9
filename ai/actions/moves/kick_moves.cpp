#include "ai/actions/moves/kick_moves.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/core/sys.h"

KickMoveTable g_kickMoves;
int32_t g_kickMoveSearches = 0;

namespace {

float wrap(float a) { return Animation::SEQ_wrap(a); }

// The place of a class bit among the class bits (its list in the index).
int32_t classSlot(uint32_t bit) { return std::popcount(KICKMOVE_CLASS_BITS & (bit - 1u)); }

bool indexed() { return g_kickMoves.indexedCount == g_kickMoves.count; }

// The class bit of the shortest list among those asked for (0 when none is asked).
uint32_t rarestClassBit(uint32_t classFlags) {
  uint32_t best = 0;
  for (uint32_t asked = classFlags & KICKMOVE_CLASS_BITS; asked != 0; asked &= asked - 1u) {
    const uint32_t bit = asked & (0u - asked);
    if (best == 0 || g_kickMoves.classRowCount[classSlot(bit)] < g_kickMoves.classRowCount[classSlot(best)])
      best = bit;
  }
  return best;
}

// Calls visit(row) for every row that can carry every bit of classFlags, in bank order: with the index,
// those of the rarest class bit asked for (a row without it cannot carry them all); else every row.
template <typename Visit>
void forRowsCarrying(uint32_t classFlags, Visit visit) {
  const uint32_t bit = indexed() ? rarestClassBit(classFlags) : 0u;
  if (bit == 0) {
    for (int32_t i = 0; i < g_kickMoves.count; ++i) visit(g_kickMoves.rows[i]);
    return;
  }
  const int32_t slot = classSlot(bit);
  const uint16_t* list = g_kickMoves.classRows[slot];
  for (int32_t k = 0; k < g_kickMoves.classRowCount[slot]; ++k) visit(g_kickMoves.rows[list[k]]);
}

}  // namespace

void KICKMOVE_clear() {
  g_kickMoves.count = 0;
  g_kickMoves.indexedCount = -1;
  g_kickMoveSearches = 0;
}

void KICKMOVE_index() {
  KickMoveTable& t = g_kickMoves;
  const int32_t n = std::clamp(t.count, 0, KICKMOVE_ROWS);
  for (int32_t& c : t.classRowCount) c = 0;
  uint16_t order[KICKMOVE_ROWS];
  for (int32_t i = 0; i < n; ++i) {
    order[i] = static_cast<uint16_t>(i);
    for (uint32_t bits = t.rows[i].flags & KICKMOVE_CLASS_BITS; bits != 0; bits &= bits - 1u) {
      const int32_t slot = classSlot(bits & (0u - bits));
      t.classRows[slot][t.classRowCount[slot]++] = static_cast<uint16_t>(i);
    }
  }
  // The rows of one kick side by side, each kick's in bank order, then chained.
  const auto kick = [&](uint16_t i) { return t.rows[i].flags & ~KICKMOVE_TIMING_FLAG; };
  std::stable_sort(order, order + n, [&](uint16_t a, uint16_t b) { return kick(a) < kick(b); });
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t i = order[k];
    const bool first = k == 0 || kick(order[k - 1]) != kick(i);
    t.kickFirst[i] = first ? static_cast<int16_t>(i) : t.kickFirst[order[k - 1]];
    t.kickNext[i] = k + 1 < n && kick(order[k + 1]) == kick(i) ? static_cast<int16_t>(order[k + 1]) : int16_t{-1};
  }
  t.indexedCount = t.count;
}

void KICKMOVE_build() {
  KICKMOVE_clear();
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return;
  int32_t left = 0;
  for (int32_t i = 0; i < bank->Count(); ++i) {
    Animation::Sequence* s = bank->At(i);
    if (s == nullptr || s->GetKind() != 1 || s->category != 15 || (s->flags & KICKMOVE_CLASS_BITS) == 0) continue;
    if (!s->IsFirstVariant()) continue;
    if (g_kickMoves.count >= KICKMOVE_ROWS) {
      ++left;
      continue;
    }
    KickMoveEntry& e = g_kickMoves.rows[g_kickMoves.count++];
    e.sequence = s;
    e.flags = s->flags;
    e.foot = (s->flags & 0x10000u) != 0 ? 1 : 0;
    const Animation::SequenceEvent* d = s->FindEvent(21);
    e.ballDirection = d != nullptr ? d->Float(0) : 0.0f;
    const auto* m = Animation::AsMoveGroupTarget(s->GetMotionData());
    e.startSpeed = m != nullptr ? m->StartSpeed() : 0.0f;
    e.curlSign = ((s->flags & 0x4000u) != 0) != ((s->flags & 0x10000u) != 0) ? 1.0f : -1.0f;
  }
  if (left > 0)
    PRINT_alert("KICKMOVE_build: the kick move table's %d rows are taken; %d kicks are left out\n",
                static_cast<int>(KICKMOVE_ROWS), static_cast<int>(left));
  KICKMOVE_index();
}

int32_t KICKMOVE_findTimings(uint32_t classFlags, float speed, float direction, int32_t foot, float curlSign,
                             const KickMoveEntry** out, int32_t room) {
  const KickMoveEntry* best = KICKMOVE_find(classFlags, speed, direction, foot, curlSign);
  if (best == nullptr || out == nullptr || room <= 0) return 0;
  const float bestDir = std::fabs(wrap(best->ballDirection - direction));
  const float bestSpeed = std::fabs(best->startSpeed - speed);
  // One scan: the rows of the wanted curl sign (all of them when either will do) go out first, the
  // others after them.
  const KickMoveEntry* others[KICKMOVE_CHOICES];
  int32_t n = 0, m = 0;
  const auto take = [&](const KickMoveEntry& e) {
    if (((e.flags ^ best->flags) & ~KICKMOVE_TIMING_FLAG) != 0 || (foot >= 0 && e.foot != foot)) return;
    if (std::fabs(wrap(e.ballDirection - direction)) != bestDir || std::fabs(e.startSpeed - speed) != bestSpeed)
      return;
    if (curlSign == 0.0f || e.curlSign == curlSign)
      out[n++] = &e;
    else if (m < KICKMOVE_CHOICES)
      others[m++] = &e;
  };
  if (indexed()) {
    // Only the rows of the best one's kick can pass, and its chain holds them in bank order.
    for (int32_t i = g_kickMoves.kickFirst[best - g_kickMoves.rows]; i >= 0 && n < room; i = g_kickMoves.kickNext[i])
      take(g_kickMoves.rows[i]);
  } else {
    for (int32_t i = 0; i < g_kickMoves.count && n < room; ++i) take(g_kickMoves.rows[i]);
  }
  for (int32_t i = 0; i < m && n < room; ++i) out[n++] = others[i];
  return n;
}

const KickMoveEntry* KICKMOVE_find(uint32_t classFlags, float speed, float direction, int32_t foot, float curlSign) {
  ++g_kickMoveSearches;
  const KickMoveEntry* best = nullptr;
  float bestDir = 0.0f, bestSpeed = 0.0f;
  bool bestCurl = false;
  forRowsCarrying(classFlags, [&](const KickMoveEntry& e) {
    if ((e.flags & classFlags) != classFlags || (foot >= 0 && e.foot != foot)) return;
    const float dir = std::fabs(wrap(e.ballDirection - direction));
    const float sp = std::fabs(e.startSpeed - speed);
    const bool curl = curlSign == 0.0f || e.curlSign == curlSign;
    const bool better = best == nullptr || dir < bestDir || (dir == bestDir && (sp < bestSpeed || (sp == bestSpeed && curl && !bestCurl)));
    if (!better) return;
    best = &e;
    bestDir = dir;
    bestSpeed = sp;
    bestCurl = curl;
  });
  return best;
}
