#include "presentation/cutscene/nis_shots.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/file/bigdir.h"

namespace {

constexpr int32_t kRoleEvent = 34;

void upper(const char* in, char* out, size_t size) {
  size_t i = 0;
  for (; in[i] != '\0' && i + 1 < size; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
  out[i] = '\0';
}

}  // namespace

bool NIS_openShot(const uint8_t* image, size_t size, const char* shot, NisShotData* out) {
  *out = NisShotData{};
  if (image == nullptr || shot == nullptr || BIGFILE_kind(image, size) == BIGDIR_NONE) return false;
  char name[128];  // room for a whole key and its "_CAMERA"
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
  if (sequence != nullptr && sequence->GetKind() != 1) sequence = nullptr;
  std::snprintf(name, sizeof name, "%s_CAMERA", key);
  const Animation::Sequence* camera = bank->FindByName(name);
  if (camera != nullptr && camera->GetKind() != 8) camera = nullptr;
  if (sequence == nullptr && camera == nullptr) {
    Animation::SequenceBank::Delete(bank);
    return false;
  }
  std::snprintf(name, sizeof name, "%s_BALL", key);
  const Animation::Sequence* ball = bank->FindByName(name);
  out->bank = bank;
  out->shot = sequence;
  out->camera = static_cast<const Animation::SequenceTable*>(camera);
  out->ball = ball != nullptr && ball->GetKind() == 2 ? static_cast<const Animation::ScriptedSequence*>(ball) : nullptr;
  return true;
}

void NIS_closeShot(NisShotData* data) {
  if (data->bank != nullptr) Animation::SequenceBank::Delete(data->bank);
  *data = NisShotData{};
}

int32_t NIS_shotRoles(const NisShotData& data, NisActorRole* roles, int32_t max) {
  if (data.shot == nullptr) return 0;
  const int32_t variants = data.shot->GetVariantCount();
  int32_t n = 0;
  for (int32_t i = 0; i < variants && n < max; ++i) {
    const Animation::Sequence* channel = data.shot->GetVariant(i);
    if (channel == nullptr) continue;
    NisActorRole& r = roles[n++];
    r = NisActorRole{0, 0, 0, {}, channel, {0.0f, 0.0f, 0.0f}, channel->GetRootHeading()};
    channel->GetRootOffset(&r.root[0], &r.root[1], &r.root[2]);
    // A channel without role data is a random extra of either side.
    const Animation::SequenceEvent* role = channel->FindEvent(kRoleEvent);
    if (role == nullptr) continue;
    r.sideRule = role->Int(1);
    r.castKind = role->Int(2);
    r.flag = role->Int(3);
    if (r.sideRule < 0 || r.sideRule > 4) r.sideRule = 0;
    if (r.castKind < 0 || r.castKind > 18) r.castKind = 0;
    std::snprintf(r.name, sizeof r.name, "%s", role->text != nullptr ? role->text : "");
  }
  return n;
}
