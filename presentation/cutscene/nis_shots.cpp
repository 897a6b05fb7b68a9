/*
 * Opens a shot archive held in memory, finds the shot's sequences in its bank and turns its text
 * members into lighting and luminosity tables. NIS_openShot must succeed first: it fills the
 * NisShotData that NIS_shotRoles and NIS_readShotSets then read, in either order. The sequence
 * pointers there lead into the bank, and NIS_closeShot deletes that bank, so role channels must
 * not be used after it. The set reader needs only the archive image, which the caller keeps alive.
 */
#include "presentation/cutscene/nis_shots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/file/bigdir.h"

namespace {

constexpr int32_t kRoleEvent = 34;
constexpr int32_t kTurnedEvent = 35;

// Cuts the text to size - 1 characters and terminates it; size must be at least 1. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
void upper(const char* in, char* out, size_t size) {
  size_t i = 0;
  for (; in[i] != '\0' && i + 1 < size; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
  out[i] = '\0';
}

}  // namespace

// Clears *out before anything else without closing it, so a shot still held there must go through
// NIS_closeShot first or its bank leaks.
bool NIS_openShot(const uint8_t* image, size_t size, const char* shot, NisShotData* out) {
  *out = NisShotData{};
  if (image == nullptr || shot == nullptr || BIGFILE_kind(image, size) == BIGDIR_NONE) return false;
  char name[128];  // room for a whole key and its "_CAMERA"
  // The member name keeps the caller's case while the keys inside the bank are upper case: "intro"
  // looks for "intro.bnk", then "INTRO", "INTRO_CAMERA" and "INTRO_BALL".
  std::snprintf(name, sizeof name, "%s.bnk", shot);
  uint32_t bankSize = 0;
  const uint8_t* bankImage = BIGFILE_dataptr(image, size, name, &bankSize);
  if (bankImage == nullptr) return false;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bankImage, bankSize, nullptr);
  if (bank == nullptr) return false;
  char key[96];
  upper(shot, key, sizeof key);
  // A shot of the stadium alone has a camera and no actors.
  Animation::Sequence* sequence = bank->FindByName(key);
  // A sequence of another kind counts as absent. For the camera and the ball this test also guards
  // the static_cast below, which checks nothing at run time.
  if (sequence != nullptr && sequence->GetKind() != 1) sequence = nullptr;
  std::snprintf(name, sizeof name, "%s_CAMERA", key);
  const Animation::Sequence* camera = bank->FindByName(name);
  if (camera != nullptr && camera->GetKind() != 8) camera = nullptr;
  // A ball alone does not make a shot, so the bank is released here, before *out has received any
  // pointer to it.
  if (sequence == nullptr && camera == nullptr) {
    Animation::SequenceBank::Delete(bank);
    return false;
  }
  std::snprintf(name, sizeof name, "%s_BALL", key);
  const Animation::Sequence* ball = bank->FindByName(name);
  out->bank = bank;
  out->image = image;
  out->imageSize = size;
  out->shot = sequence;
  out->camera = static_cast<const Animation::SequenceTable*>(camera);
  out->ball = ball != nullptr && ball->GetKind() == 2 ? static_cast<const Animation::ScriptedSequence*>(ball) : nullptr;
  return true;
}

void NIS_closeShot(NisShotData* data) {
  if (data->bank != nullptr) Animation::SequenceBank::Delete(data->bank);
  *data = NisShotData{};
}

// Fills roles without gaps: null variants are skipped, so with variants 0 and 2 present they land
// in roles[0] and roles[1]. An index into roles is therefore not a variant index.
int32_t NIS_shotRoles(const NisShotData& data, NisActorRole* roles, int32_t max) {
  if (data.shot == nullptr) return 0;
  const int32_t variants = data.shot->GetVariantCount();
  int32_t n = 0;
  for (int32_t i = 0; i < variants && n < max; ++i) {
    const Animation::Sequence* channel = data.shot->GetVariant(i);
    if (channel == nullptr) continue;
    NisActorRole& r = roles[n++];
    r = NisActorRole{0, 0, 0, {}, false, channel, {0.0f, 0.0f, 0.0f}, channel->GetRootHeading()};
    channel->GetRootOffset(&r.root[0], &r.root[1], &r.root[2]);
    const Animation::SequenceEvent* turned = channel->FindEvent(kTurnedEvent);
    r.turned = turned != nullptr && turned->Int(0) != 0;
    // A channel without role data is a random extra of either side.
    const Animation::SequenceEvent* role = channel->FindEvent(kRoleEvent);
    if (role == nullptr) continue;
    r.sideRule = role->Int(1);
    r.castKind = role->Int(2);
    r.flag = role->Int(3);
    // Values out of range fall back to 0 instead of refusing the shot: a side rule of 5 or a cast
    // kind of 19 becomes 0.
    if (r.sideRule < 0 || r.sideRule > 4) r.sideRule = 0;
    if (r.castKind < 0 || r.castKind > 18) r.castKind = 0;
    std::snprintf(r.name, sizeof r.name, "%s", role->text != nullptr ? role->text : "");
  }
  return n;
}

namespace {

constexpr char kSetEnd[] = ".pc.set";

// The numbers of a set, at most max; the list ends at anything that is not a finite number.
int32_t readNumbers(const uint8_t* text, uint32_t size, float* out, int32_t max) {
  int32_t n = 0;
  uint32_t i = 0;
  while (i < size) {
    const char c = static_cast<char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
      ++i;
      continue;
    }
    char token[32];
    size_t len = 0;
    while (i < size && len + 1 < sizeof token) {
      const char t = static_cast<char>(text[i]);
      if (t == ' ' || t == '\t' || t == '\r' || t == '\n' || t == ',' || t == ';') break;
      token[len++] = t;
      ++i;
    }
    token[len] = '\0';
    char* end = nullptr;
    const float v = std::strtof(token, &end);
    // strtof also accepts "inf" and "nan", hence the isfinite test; the end test rejects a token
    // such as "1.5x".
    if (end == token || *end != '\0' || !std::isfinite(v)) break;
    // A set longer than its use is read to the end of what is used.
    if (n < max) out[n] = v;
    ++n;
  }
  return n;
}

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

const char* NIS_lightLetters(bool night, int32_t lightingSet) {
  if (night) return "nl";
  return lightingSet == 0 || lightingSet == 2 || lightingSet == 5 ? "ol" : "dl";
}

void NIS_readShotSets(const NisShotData& data, const char* letters, int32_t stadium, NisShotSets* out) {
  *out = NisShotSets{};
  if (data.image == nullptr) return;
  // A damaged directory cannot make the search long.
  const uint32_t members = std::min<uint32_t>(BIGFILE_count(data.image, data.imageSize), 4096u);
  bool haveLum = false;
  for (uint32_t m = 0; m < members; ++m) {
    char name[128];
    if (BIGFILE_entryname(data.image, data.imageSize, static_cast<int>(m), name, sizeof name) == nullptr) continue;
    const size_t length = std::strlen(name);
    const size_t endLength = sizeof kSetEnd - 1;
    const char* dot = std::strchr(name, '.');
    // The length test comes first so that the suffix pointer cannot fall before the start of the
    // name. In "goal.lum.pc.set" the part after the first dot is "lum.pc.set".
    if (dot == nullptr || length < endLength || std::strcmp(name + length - endLength, kSetEnd) != 0) continue;
    const char* part = dot + 1;
    uint32_t size = 0;
    const uint8_t* text = BIGFILE_indexdataptr(data.image, data.imageSize, static_cast<int>(m), &size);
    if (text == nullptr) continue;
    if (startsWith(part, "lum")) {
      // The first luminosity member wins, while a later lighting set replaces an earlier one.
      if (haveLum) continue;
      haveLum = true;
      out->luminosityCount = std::min(readNumbers(text, size, out->luminosity, NIS_LUMINOSITY_VALUES), NIS_LUMINOSITY_VALUES);
      continue;
    }
    if (!startsWith(part, letters)) continue;
    const char* after = part + std::strlen(letters);
    const bool numbered = std::isdigit(static_cast<unsigned char>(*after)) != 0;
    // For letters "nl" and stadium 7, "nl7.pc.set" and "nl.pc.set" pass and "nl3.pc.set" is
    // skipped; atoi stops at the dot.
    if (numbered && std::atoi(after) != stadium) continue;
    float values[NIS_LIGHTING_VALUES];
    // The numbers go through a local array so that a set that is too short leaves the lighting of
    // an earlier one whole.
    if (readNumbers(text, size, values, NIS_LIGHTING_VALUES) >= NIS_LIGHTING_VALUES) {
      std::memcpy(out->lighting, values, sizeof values);
      out->freezeLighting = true;
    }
    // Reached only for the stadium's own number, even if that set was too short to apply; members
    // after it are not read, luminosity included.
    if (numbered) break;
  }
}
