#include "ai/actions/moves/kick_moves.h"

#include <cmath>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/core/sys.h"

KickMoveTable g_kickMoves;
int32_t g_kickMoveSearches = 0;

namespace {

float wrap(float a) { return Animation::SEQ_wrap(a); }

}  // namespace

void KICKMOVE_clear() {
  g_kickMoves.count = 0;
  g_kickMoveSearches = 0;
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
  for (int32_t i = 0; i < g_kickMoves.count && n < room; ++i) {
    const KickMoveEntry& e = g_kickMoves.rows[i];
    if (((e.flags ^ best->flags) & ~KICKMOVE_TIMING_FLAG) != 0 || (foot >= 0 && e.foot != foot)) continue;
    if (std::fabs(wrap(e.ballDirection - direction)) != bestDir || std::fabs(e.startSpeed - speed) != bestSpeed)
      continue;
    if (curlSign == 0.0f || e.curlSign == curlSign)
      out[n++] = &e;
    else if (m < KICKMOVE_CHOICES)
      others[m++] = &e;
  }
  for (int32_t i = 0; i < m && n < room; ++i) out[n++] = others[i];
  return n;
}

const KickMoveEntry* KICKMOVE_find(uint32_t classFlags, float speed, float direction, int32_t foot, float curlSign) {
  ++g_kickMoveSearches;
  const KickMoveEntry* best = nullptr;
  float bestDir = 0.0f, bestSpeed = 0.0f;
  bool bestCurl = false;
  for (int32_t i = 0; i < g_kickMoves.count; ++i) {
    const KickMoveEntry& e = g_kickMoves.rows[i];
    if ((e.flags & classFlags) != classFlags || (foot >= 0 && e.foot != foot)) continue;
    const float dir = std::fabs(wrap(e.ballDirection - direction));
    const float sp = std::fabs(e.startSpeed - speed);
    const bool curl = curlSign == 0.0f || e.curlSign == curlSign;
    const bool better = best == nullptr || dir < bestDir || (dir == bestDir && (sp < bestSpeed || (sp == bestSpeed && curl && !bestCurl)));
    if (!better) continue;
    best = &e;
    bestDir = dir;
    bestSpeed = sp;
    bestCurl = curl;
  }
  return best;
}
