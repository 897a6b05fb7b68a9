#include "qvgl/anim/eval_util.h"

#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/registry.h"

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load32;

namespace {
uint32_t g_poseWindow = ~0u;
bool BindPoseAfresh(uint8_t* p, const uint8_t* info, PoseRef* out);
}  // namespace

void SetPoseWindow(uint32_t floats) { g_poseWindow = floats; }
uint32_t PoseWindow() { return g_poseWindow; }

DataImage ImageOf(const void* object) {
  if (object == nullptr) return DataImage();
  const uint8_t* info = ObjectInfo::InfoOf(static_cast<const uint8_t*>(object));
  return DataImage::Of(info != nullptr ? static_cast<const void*>(info) : object);
}

bool BindPose(void* poseObject, PoseRef* out) {
  if (poseObject == nullptr) {
    *out = PoseRef();
    return false;
  }
  uint8_t* p = static_cast<uint8_t*>(poseObject);
  // ObjectBytes(p) and ImageOf(p) from one look-up of the information block (every evaluation binds
  // its pose).
  const uint8_t* info = ObjectInfo::InfoOf(p);
  // Every evaluation binds its output pose, nearly always the same object. What the binding is worked out
  // from: the object's address, its information block (its second word and the address table's answer
  // for it), its map word, and the images of the registry's linker (their contents stay while nothing is
  // linked or unlinked). While all of them are as they were, the binding is the one worked out last.
  struct Kept {
    const uint8_t* object = nullptr;
    const uint8_t* info = nullptr;
    uint32_t infoWord = 0;
    uint32_t mapWord = 0;
    const QvglCore::Linker* linker = nullptr;
    uint32_t generation = 0;
    PoseRef ref;
  };
  static Kept kept;
  QvglCore::Registry* registry = QvglCore::GetRegistry();
  const QvglCore::Linker* linker = registry != nullptr ? registry->GetLinker() : nullptr;
  const uint32_t infoWord = Load32(p + 4), mapWord = Load32(p + 12);
  if (kept.object == p && kept.info == info && kept.infoWord == infoWord && kept.mapWord == mapWord &&
      kept.linker == linker && kept.generation == QvglCore::Linker::Generation() && linker != nullptr) {
    *out = kept.ref;
    return true;
  }
  *out = PoseRef();
  if (!BindPoseAfresh(p, info, out)) return false;
  kept = Kept{p, info, infoWord, mapWord, linker, QvglCore::Linker::Generation(), *out};
  return true;
}

namespace {

bool BindPoseAfresh(uint8_t* p, const uint8_t* info, PoseRef* out) {
  DataImage img = DataImage::Of(info != nullptr ? static_cast<const void*>(info) : p);
  size_t room = info != nullptr ? ObjectInfo::OwnBytes(info) : (img.Valid() ? img.Room(p) : 0);
  if (room < 16 || (reinterpret_cast<uintptr_t>(p) & 3) != 0) return false;
  const uint8_t* map = img.At(Load32(p + 12), 28);
  if (map == nullptr) return false;
  // Every evaluation binds its output pose, nearly always the same one: the map's view is checked once
  // for as long as the same image holds it and nothing is linked or unlinked.
  struct Bound {
    const uint8_t* map = nullptr;
    const uint8_t* base = nullptr;
    size_t size = 0;
    const QvglCore::Linker* linker = nullptr;
    uint32_t generation = 0;
    PoseDofMap view;
  };
  static Bound last;
  const uint32_t generation = QvglCore::Linker::Generation();
  if (last.map != map || last.base != img.base || last.size != img.size || last.linker != img.linker ||
      last.generation != generation) {
    PoseDofMap view;
    if (PoseDofMap::Bind(img, map, &view) != 1) return false;
    last = Bound{map, img.base, img.size, img.linker, generation, view};
  }
  out->map = last.view;
  uint64_t floats = out->map.DofCount();
  if (16 + 4 * floats > room) return false;
  out->object = p;
  out->dofs = reinterpret_cast<float*>(p + 16);
  out->floats = static_cast<uint32_t>(floats);
  return true;
}

}  // namespace

bool BindSkeleton(const void* skeleton, Skeleton* out) {
  *out = Skeleton();
  if (skeleton == nullptr) return false;
  return Skeleton::Bind(ImageOf(skeleton), skeleton, out) == 1;
}

bool BindMask(const void* mask, DofMask* out) {
  *out = DofMask();
  if (mask == nullptr) return false;
  DataImage img = ImageOf(mask);
  return DofMask::Bind(mask, img.Room(mask), out) == 1;
}

}  // namespace QvglAnim
