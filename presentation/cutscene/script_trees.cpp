/*
 * Turns the trees of an expanded script into a flat list of leaves. ScriptDescriptor_evaluate
 * empties the list and ScriptNode_evaluate then descends from each root: a condition node visits
 * several children by recursion, or picks one from which the loop goes on. The picks read the
 * match and draw random numbers through NIS_host(), so the number and order of draws shape the
 * result. g_side and g_substitute feed condition kinds 12 and 14 to 16 and must be set before
 * evaluating. The offline weighted choice also changes the shown marks of the shots, so one
 * evaluation influences the next.
 */
#include "presentation/cutscene/script_trees.h"

#include <vector>

#include "foundation/tunables/game_keys.h"
#include "presentation/cutscene/cutscene_host.h"

namespace {

int32_t g_side = 0;
// Kind 16 adds no leaf while this is null.
AiPlayer* g_substitute = nullptr;

// A draw of the simulation's generator as an unsigned number, so that "mod n" is never negative.
uint32_t draw() { return static_cast<uint32_t>(NIS_host().Random()); }

// Picks uniformly among the children that pass `eligible`; null when none does.
template <typename Test>
ScriptNode* chooseUniformly(const ScriptNode* node, Test eligible) {
  // Counting first lets one draw decide: with children 1, 3 and 4 eligible and a draw of 5, 5 mod
  // 3 = 2 picks child 4.
  int32_t n = 0;
  for (int32_t i = 0; i < node->childCount; ++i) n += eligible(node->children[i]) ? 1 : 0;
  // Leaves before drawing, so a node without an eligible child uses up no random number.
  if (n == 0) return nullptr;
  int32_t pick = static_cast<int32_t>(draw() % static_cast<uint32_t>(n));
  for (int32_t i = 0; i < node->childCount; ++i) {
    if (!eligible(node->children[i])) continue;
    if (pick-- == 0) return node->children[i];
  }
  // Not reached as long as `eligible` answers the same in both passes.
  return nullptr;
}

// Among children of equal value the earliest wins; no random number is used.
ScriptNode* firstOfValue(const ScriptNode* node, int32_t value) {
  for (int32_t i = 0; i < node->childCount; ++i)
    if (ScriptNode_getValue(node->children[i]) == value) return node->children[i];
  return nullptr;
}

bool isShot(const ScriptNode* n) { return n->shot != nullptr; }

// Kind 2: the weighted choice. Online every child counts; offline a shuffle bag of shots.
ScriptNode* weightedChoice(ScriptDescriptor* d, ScriptNode* node, const ScriptContext& c) {
  CutsceneHost& h = NIS_host();
  if (h.OnlineFlow()) {
    int64_t total = 0;
    for (int32_t i = 0; i < node->childCount; ++i)
      if (isShot(node->children[i])) total += ScriptNode_getValue(node->children[i]);
    // Keeps the modulo defined when the weights add up to nothing.
    if (total < 1) total = 1;
    int64_t r = draw() % static_cast<uint64_t>(total);
    for (int32_t i = 0; i < node->childCount; ++i) {
      const int32_t v = ScriptNode_getValue(node->children[i]);
      if (r < v) {
        ScriptNode_evaluate(d, node->children[i], c);
        break;
      }
      r -= v;
    }
    return nullptr;
  }
  // This loop and the picking loop must skip the same shots, or r would no longer fit the total.
  // Children that are not shots have no mark and stay in the draw.
  int64_t total = 0;
  for (int32_t i = 0; i < node->childCount; ++i) {
    const ScriptNode* k = node->children[i];
    if (isShot(k) && ScriptNode_isShown(k)) continue;
    total += ScriptNode_getValue(k);
  }
  if (total < 1) total = 1;
  int64_t r = draw() % static_cast<uint64_t>(total);
  ScriptNode* taken = nullptr;
  for (int32_t i = 0; i < node->childCount; ++i) {
    ScriptNode* k = node->children[i];
    if (isShot(k) && ScriptNode_isShown(k)) continue;
    const int32_t v = ScriptNode_getValue(k);
    if (r < v) {
      taken = k;
      if (isShot(k)) ScriptNode_setShown(k, true);
      ScriptNode_evaluate(d, k, c);
      break;
    }
    r -= v;
  }
  // With shots A, B and C, of which A and B are marked, picking C leaves none unmarked: A and B
  // are cleared and C stays marked. If nothing was taken, `taken` is null and all the node's shots
  // are cleared.
  bool unshown = false;
  for (int32_t i = 0; i < node->childCount; ++i)
    if (isShot(node->children[i]) && !ScriptNode_isShown(node->children[i])) unshown = true;
  if (!unshown) {
    // The bag refills, leaving the one just shown out so that it never plays twice in a row.
    for (int32_t i = 0; i < node->childCount; ++i)
      if (isShot(node->children[i]) && node->children[i] != taken) ScriptNode_setShown(node->children[i], false);
  }
  return nullptr;
}

// Compares name indexes, so a leaf showing other frames of the same shot counts as listed too.
bool listed(const ScriptDescriptor* d, const ScriptNode* shot) {
  for (int32_t i = 0; i < d->leafCount; ++i)
    if (isShot(d->leaves[i]) && ScriptNode_shotName(d->leaves[i]) == ScriptNode_shotName(shot)) return true;
  return false;
}

// Kind 3: weighted choice leaving out shots already in the result.
ScriptNode* freshChoice(const ScriptDescriptor* d, const ScriptNode* node) {
  int64_t total = 0;
  for (int32_t i = 0; i < node->childCount; ++i) {
    const ScriptNode* k = node->children[i];
    if (isShot(k) && listed(d, k)) continue;
    total += ScriptNode_getValue(k);
  }
  if (total < 1) total = 1;
  // Weights 3, 5 and 2 with a draw of 14: 14 mod 10 = 4, which is not below 3, so r becomes 1,
  // which is below 5, and the second child is taken.
  int64_t r = draw() % static_cast<uint64_t>(total);
  for (int32_t i = 0; i < node->childCount; ++i) {
    ScriptNode* k = node->children[i];
    if (isShot(k) && listed(d, k)) continue;
    const int32_t v = ScriptNode_getValue(k);
    if (r < v) return k;
    r -= v;
  }
  // Reached when each child is a listed shot or weighs 0; the draw has been used all the same.
  return nullptr;
}

}  // namespace

void SCRIPT_setSide(int32_t side) { g_side = side; }
int32_t SCRIPT_getSide() { return g_side; }
void SCRIPT_setSubstitute(AiPlayer* p) { g_substitute = p; }

int32_t ScriptNode_getValue(const ScriptNode* node) {
  if (node == nullptr) return 0;
  if (node->shot != nullptr) return SCRIPT_i16(node->shot, 3);
  // The index counts 32-bit words: word 0 holds kind and duration, word 1 the weight.
  if (node->transition != nullptr) return SCRIPT_i32(node->transition, 1);
  if (node->condition != nullptr) return SCRIPT_i32(node->condition, 0);
  // An event has no weight, so as a direct child of a weighted choice it is not picked: r never
  // falls below 0.
  return 0;
}

bool ScriptNode_isLeaf(const ScriptNode* node) {
  // Accepts null, so a choice without a result can go straight into the last test of
  // ScriptNode_evaluate.
  return node != nullptr && (node->shot != nullptr || node->transition != nullptr || node->event != nullptr);
}

void ScriptDescriptor_evaluate(ScriptDescriptor* d, const ScriptContext& c) {
  if (d == nullptr) return;
  // Cleared once and not per root, so kind 3 also leaves out shots that earlier roots listed.
  d->leafCount = 0;
  for (int32_t i = 0; i < d->rootCount; ++i) ScriptNode_evaluate(d, d->roots[i], c);
}

void ScriptNode_evaluate(ScriptDescriptor* d, ScriptNode* node, const ScriptContext& c) {
  CutsceneHost& h = NIS_host();
  while (node != nullptr && node->condition != nullptr) {
    ScriptNode* next = nullptr;
    switch (node->conditionKind) {
      case 0:
        for (int32_t i = 0; i < node->childCount; ++i) ScriptNode_evaluate(d, node->children[i], c);
        return;
      case 1: {
        std::vector<ScriptNode*> order(static_cast<size_t>(node->childCount));
        // Insertion shuffle with one draw per child, the first included. Children A, B, C with
        // draws 0, 0, 1 give A, then B A, then B C A. These draws all come before those made
        // inside the children.
        for (int32_t j = 0; j < node->childCount; ++j) {
          const int32_t at = static_cast<int32_t>(draw() % static_cast<uint32_t>(j + 1));
          for (int32_t k = j; k > at; --k) order[k] = order[k - 1];
          order[at] = node->children[j];
        }
        for (int32_t j = 0; j < node->childCount; ++j) ScriptNode_evaluate(d, order[j], c);
        return;
      }
      case 2:
        next = weightedChoice(d, node, c);
        break;
      case 3:
        next = freshChoice(d, node);
        break;
      case 4: {
        next = firstOfValue(node, kStadium.Get());
        // Falls back to a child of value 0; if there are several, the last one is taken.
        if (next == nullptr)
          for (int32_t i = 0; i < node->childCount; ++i)
            if (ScriptNode_getValue(node->children[i]) == 0) next = node->children[i];
        break;
      }
      case 5: {
        if (c.focusPlayer == nullptr) return;
        const int32_t id = h.PlayerId(c.focusPlayer);
        const int32_t side = h.PlayerSide(c.focusPlayer);
        // A player without a side gets 0 for both scores, which counts as level below.
        const int32_t own = side >= 0 ? h.Score(side) : 0, other = side >= 0 ? h.Score(1 - side) : 0;
        // By score alone, 1-1 and 2-1 look for the player's own child, while 3-1 and 1-2 go to the
        // child of value 0.
        const bool hero = h.Sheet(c.focusPlayer, SheetValue::G) == 3 || h.RecentPlayerIsLast(id) ||
                          own == other || own == other + 1;
        next = firstOfValue(node, hero ? id : 0);
        if (next == nullptr) next = firstOfValue(node, 0);
        break;
      }
      case 6:
        next = chooseUniformly(node, [&](const ScriptNode* k) { return (ScriptNode_getValue(k) != 0) == c.night; });
        break;
      case 7: {
        // Without a focus player a level score also sets the flag, and a set flag selects the
        // children of value 0.
        const bool flag = c.focusPlayer != nullptr ? h.PlayerSide(c.focusPlayer) == 0 : h.Score(0) >= h.Score(1);
        next = chooseUniformly(node, [&](const ScriptNode* k) { return (ScriptNode_getValue(k) == 0) == flag; });
        break;
      }
      case 8: {
        if (c.secondPlayer == nullptr) return;
        const int32_t lead = h.LeadingTeam();
        // The second player only has to be present; the comparison uses the focus player's side.
        const bool flag = lead == 2 || c.focusPlayer == nullptr || lead != h.PlayerSide(c.focusPlayer);
        next = chooseUniformly(node, [&](const ScriptNode* k) { return (ScriptNode_getValue(k) == 0) == flag; });
        break;
      }
      case 9: {
        // The -1 makes no child eligible. A 1 selects the children of value 0, and a 0 selects the
        // others.
        const int32_t m = c.focusPlayer != nullptr ? h.Sheet(c.focusPlayer, SheetValue::F) : -1;
        next = chooseUniformly(node, [&](const ScriptNode* k) {
          return (m == 0 || m == 1) && (ScriptNode_getValue(k) == 0 ? 1 : 0) == m;
        });
        break;
      }
      case 10:
      case 11:
      case 12: {
        // There is no fallback here: a crowd level without a matching child adds nothing.
        const int32_t side = node->conditionKind == 10 ? 0 : node->conditionKind == 11 ? 1 : g_side;
        next = firstOfValue(node, h.CrowdLevel(side));
        break;
      }
      case 13: {
        const int32_t flag = c.focusPlayer != nullptr ? h.TimingFlag(c.focusPlayer) : 1;
        ScriptNode* k = chooseUniformly(node, [&](const ScriptNode* x) { return (ScriptNode_getValue(x) > 0 ? 1 : 0) == flag; });
        if (k != nullptr) ScriptNode_evaluate(d, k, c);
        return;
      }
      case 14:
      case 15:
      case 16: {
        int32_t v = 0;
        if (node->conditionKind == 14) {
          const int32_t r = h.TeamRating(g_side);
          // 77 gives 1, 76 and 40 give 2, 39 gives 0.
          v = r >= 77 ? 1 : r >= 40 ? 2 : 0;
        } else if (node->conditionKind == 15) {
          v = h.MomentumState(g_side);
        } else {
          AiPlayer* s = g_substitute;
          if (s == nullptr) return;
          const int32_t side = h.PlayerSide(s);
          // The tests run by rank: an injury gives 4 in whatever period, low energy counts only
          // from period index 1 on, and the value 1 can come up only before that. Otherwise it
          // stays 2.
          v = 2;
          if (h.Injured(s)) {
            v = 4;
          } else if (h.PeriodIndex() >= 1) {
            if (h.Energy(s) < 0.5f) v = 3;
          } else if ((h.Sheet(s, SheetValue::A) < 1 || h.Sheet(s, SheetValue::B) != 0) && side >= 0 &&
                     h.Score(1 - side) >= h.SideSheetValue(side)) {
            v = 1;
          }
        }
        // Evaluates each child of this value in order, not just the first.
        for (int32_t i = 0; i < node->childCount; ++i)
          if (ScriptNode_getValue(node->children[i]) == v) ScriptNode_evaluate(d, node->children[i], c);
        return;
      }
      case 17: {
        if (c.focusPlayer == nullptr) return;
        next = firstOfValue(node, h.Sheet(c.focusPlayer, SheetValue::P));
        if (next == nullptr) next = firstOfValue(node, 0);
        break;
      }
      default:
        return;
    }
    if (node->conditionKind == 2) return;  // the weighted choice evaluates its own pick
    node = next;
  }
  // A root that is itself a leaf skips the loop and lands here. Once the list holds
  // SCRIPT_MAX_LEAVES, further leaves are dropped silently.
  if (ScriptNode_isLeaf(node) && d->leafCount < SCRIPT_MAX_LEAVES) d->leaves[d->leafCount++] = node;
}
