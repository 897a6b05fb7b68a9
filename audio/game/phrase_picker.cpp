// The commentary phrase picker: candidates in eight categories; in each, the line spoken least often
// this match wins, ties drawn from the commentary generator.
#include <cstdarg>

#include "audio/game/director.h"
#include "audio/game/speech_manager.h"
#include "match/core/engine_state.h"

namespace {
bool validCategory(int32_t category) { return category >= 1 && category <= kAiAudioCategories; }
}  // namespace

// Category runs from 1, but the row it fills is category - 1. The variadic arguments are read as
// int32_t, so callers must pass exactly count values of that width. A full row or a value out of
// range returns false and leaves the candidates as they were.
bool AiAUDIO_addphrase(int32_t id, int32_t category, int32_t code, int32_t count, ...) {
  AiAudioContext& c = g_aiAudio;
  if (!validCategory(category) || id < 0 || id >= kAiAudioPhraseIds || count < 0 || count > kAiAudioCandidateArgs)
    return false;
  uint16_t& n = c.phraseCount[category - 1];
  if (n >= kAiAudioCandidates) return false;
  AiAudioPhrase& p = c.phrases[category - 1][n++];
  // Clears what an earlier candidate left in the slot, so arguments past count do not carry over.
  p = AiAudioPhrase{};
  p.id = uint16_t(id);
  p.code = code;
  p.count = uint16_t(count);
  va_list list;
  va_start(list, count);
  for (int32_t i = 0; i < count; ++i) p.args[i] = va_arg(list, int32_t);
  va_end(list);
  return true;
}

bool AiAUDIO_pickphrase(int32_t row) {
  AiAudioContext& c = g_aiAudio;
  if (row < 0 || row >= kAiAudioCategories || c.phraseCount[row] == 0) return false;
  const int n = c.phraseCount[row] < kAiAudioCandidates ? c.phraseCount[row] : kAiAudioCandidates;
  int ties[kAiAudioCandidates];
  // Use counts of 3, 1 and 1 restart the list at index 1 and then append index 2, leaving two ties
  // for the draw.
  int tieCount = 1;
  ties[0] = 0;
  uint16_t least = c.useCount[c.phrases[row][0].id];
  for (int i = 1; i < n; ++i) {
    const uint16_t uses = c.useCount[c.phrases[row][i].id];
    if (uses < least) {
      least = uses;
      tieCount = 1;
      ties[0] = i;
    } else if (uses == least) {
      ties[tieCount++] = i;
    }
  }
  // A draw is taken even with a single candidate, so the generator advances once for each row
  // picked.
  const AiAudioPhrase p = c.phrases[row][ties[AiAUDIO_rand() % uint32_t(tieCount)]];
  AiAUDIO_notephrase(p.id);
  Audio::SpeechEventArgs(p.code, p.count, p.args);
  return true;
}

bool AiAUDIO_playphrases(int32_t) {
  bool sent = false;
  // The pick stands before the || so that a row already sent does not short-circuit the later
  // ones.
  for (int row = 0; row < kAiAudioCategories; ++row)
    if (g_aiAudio.phraseCount[row] > 0) sent = AiAUDIO_pickphrase(row) || sent;
  AiAUDIO_clearphrases();
  return sent;
}

bool AiAUDIO_notephrase(int32_t id) {
  AiAudioContext& c = g_aiAudio;
  // Only the director's own ids reach the use counts.
  if (id < 0 || id >= kAiAudioPhraseIds) return false;
  c.lastPhraseId = uint16_t(id);
  // Stopping at 0xFFFF keeps a worn-out phrase from wrapping to 0 and winning as the least used.
  if (c.useCount[id] < 0xFFFF) ++c.useCount[id];
  c.lastPhraseTick = g_aiEngine.matchTick;
  if (Audio::GetSpeechObserver().phrase) Audio::GetSpeechObserver().phrase(id);
  return true;
}

void AiAUDIO_clearcategory(int32_t category) {
  if (!validCategory(category)) return;
  AiAudioContext& c = g_aiAudio;
  c.phraseCount[category - 1] = 0;
  for (AiAudioPhrase& p : c.phrases[category - 1]) p = AiAudioPhrase{};
}

void AiAUDIO_clearphrases() {
  for (int32_t category = 1; category <= kAiAudioCategories; ++category) AiAUDIO_clearcategory(category);
}

int32_t AiAUDIO_phrasecount(int32_t category) { return validCategory(category) ? g_aiAudio.phraseCount[category - 1] : 0; }

void AiAUDIO_resetphrases() {
  AiAudioContext& c = g_aiAudio;
  for (uint16_t& u : c.useCount) u = 0;
  c.lastPhraseId = kAiAudioNoPhrase;
  c.lastPhraseTick = 0;
  c.goalFollowUpTick = 0;
  AiAUDIO_clearphrases();
}
