// The player AI's share of the engine's steps and queries: the stoppage handlers, the team brain, the
// ball chase and the goalkeepers' resets live above the match, so the game installs them here and the
// engine's hook dispatcher (MATCH_installHooks) passes every step and query on to them after the match's
// own parts. Without an installation the AI's steps do nothing and its queries keep their neutral answer.
#pragma once

#include <cstdint>

struct MatchAiHooks {
  // Every engine step, after the match's own parts have taken theirs.
  void (*step)(int32_t step, int32_t a, int32_t b);
  // An integer query the match's parts did not answer: true with the answer in *out.
  bool (*queryInt)(int32_t query, int32_t arg, int32_t* out);
};
// Copies the table (null: nothing installed).
void MATCH_setAiHooks(const MatchAiHooks* hooks);
