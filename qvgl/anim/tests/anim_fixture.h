// Loaded-data fixtures of the animation runtime's tests: a 16-aligned byte image whose pointer fields are
// offsets from its start, as linked images keep them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "qvgl/core/data_image.h"

namespace anim_test {

struct Image {
  static constexpr uint32_t kCapacity = 65536;
  alignas(16) uint8_t bytes[kCapacity] = {};
  uint32_t used = 16;  // offset 0 is the null pointer
  // Offsets are counted from this point before the bytes (where the bytes will sit in a linked image).
  uint32_t origin = 0;

  uint32_t Take(uint32_t n, uint32_t align = 4) {
    used = (origin + used + align - 1) / align * align - origin;
    uint32_t at = used;
    used += n;
    return origin + at;
  }
  uint8_t* At(uint32_t off) { return bytes + (off - origin); }
  QvglCore::DataImage View() { return QvglCore::DataImage{bytes, used, nullptr}; }
  void U8(uint32_t off, uint8_t v) { *At(off) = v; }
  void U16(uint32_t off, uint16_t v) { std::memcpy(At(off), &v, 2); }
  void U32(uint32_t off, uint32_t v) { std::memcpy(At(off), &v, 4); }
  void F32(uint32_t off, float v) { std::memcpy(At(off), &v, 4); }
  uint32_t U16s(std::initializer_list<uint16_t> vs) {
    uint32_t at = Take(static_cast<uint32_t>(2 * vs.size()), 2);
    uint32_t o = at;
    for (uint16_t v : vs) {
      U16(o, v);
      o += 2;
    }
    return at;
  }
  uint32_t Floats(std::initializer_list<float> vs) {
    uint32_t at = Take(static_cast<uint32_t>(4 * vs.size()), 16);
    uint32_t o = at;
    for (float v : vs) {
      F32(o, v);
      o += 4;
    }
    return at;
  }
  uint32_t Bytes(std::initializer_list<uint8_t> vs) {
    uint32_t at = Take(static_cast<uint32_t>(vs.size()), 1);
    uint32_t o = at;
    for (uint8_t v : vs) U8(o++, v);
    return at;
  }
  // A DOF mask: lists given as runs {first, count, low}, list ends computed.
  struct MaskRun {
    uint16_t first, count;
    uint8_t low;
  };
  uint32_t Mask(const std::vector<std::vector<MaskRun>>& lists, bool shared = false) {
    uint32_t runs = 0;
    for (const auto& l : lists) runs += static_cast<uint32_t>(l.size());
    uint32_t n = static_cast<uint32_t>(lists.size());
    uint32_t at = Take(4 + 2 * n + 4 * runs, 4);
    U16(at, static_cast<uint16_t>((n << 1) | (shared ? 1 : 0)));
    uint32_t end = 0, r = at + 4 + 2 * n;
    for (uint32_t i = 0; i < n; ++i) {
      end += static_cast<uint32_t>(lists[i].size());
      U16(at + 4 + 2 * i, static_cast<uint16_t>(end));
      for (const MaskRun& m : lists[i]) {
        U16(r, m.first);
        U16(r + 2, static_cast<uint16_t>((m.count << 7) | (m.low & 0x7F)));
        r += 4;
      }
    }
    return at;
  }

  // A DOF table: count, then the DOFs.
  uint32_t DofTable(const std::vector<uint16_t>& dofs) {
    uint32_t at = Take(2 + 2 * static_cast<uint32_t>(dofs.size()), 2);
    U16(at, static_cast<uint16_t>(dofs.size()));
    for (size_t i = 0; i < dofs.size(); ++i) U16(at + 2 + 2 * static_cast<uint32_t>(i), dofs[i]);
    return at;
  }
  // A key-time record: loop flag, then the stored times (none: every frame a key).
  uint32_t KeyTimes(bool loop, const std::vector<uint16_t>& times, bool storesFirst = false) {
    uint32_t at = Take(4 + 2 * static_cast<uint32_t>(times.size()), 2);
    U8(at, loop ? 1 : 0);
    U8(at + 1, storesFirst ? 1 : 0);
    U16(at + 2, static_cast<uint16_t>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) U16(at + 4 + 2 * static_cast<uint32_t>(i), times[i]);
    return at;
  }
  // A DeltaF1 group whose every key is a block start (s = 0): values[key][channel] = bias + scale *
  // start, with bias 0 and the given scale; values are rounded to the scale.
  uint32_t DeltaF1Keys(const std::vector<uint16_t>& dofs, const std::vector<std::vector<float>>& values,
                       float scale = 1.0f / 64) {
    uint32_t ch = static_cast<uint32_t>(dofs.size()), keys = static_cast<uint32_t>(values.size());
    uint32_t table = DofTable(dofs);
    uint32_t g = Take(12 + 12 * ch + 2 * ch * keys, 4);
    U32(g, table);
    U16(g + 4, static_cast<uint16_t>(ch));
    U16(g + 6, static_cast<uint16_t>(ch * keys));
    for (uint32_t i = 0; i < ch; ++i) {
      F32(g + 12 + 8 * i, -512.0f);
      F32(g + 16 + 8 * i, scale);
    }
    for (uint32_t k = 0; k < keys; ++k)
      for (uint32_t i = 0; i < ch; ++i)
        U16(g + 12 + 12 * ch + 2 * (ch * k + i), static_cast<uint16_t>((values[k][i] + 512.0f) / scale + 0.5f));
    return g;
  }
  // Three words of a 12-bit quaternion, each component rounded to the nearest step.
  void Quat12(uint32_t at, const float q[4]) {
    uint32_t v[4];
    for (int c = 0; c < 4; ++c) {
      float u = (q[c] + 1.0f) / (2.0f / 4095.0f) + 0.5f;
      v[c] = u < 0 ? 0 : (u > 4095 ? 4095 : static_cast<uint32_t>(u));
    }
    U16(at, static_cast<uint16_t>((v[0] << 4) | (v[3] >> 8)));
    U16(at + 2, static_cast<uint16_t>((v[1] << 4) | ((v[3] >> 4) & 15)));
    U16(at + 4, static_cast<uint16_t>((v[2] << 4) | (v[3] & 15)));
  }
  // A DeltaQ group whose every key is a block start: quats[key][channel].
  uint32_t DeltaQKeys(const std::vector<uint16_t>& dofs, const std::vector<std::vector<std::array<float, 4>>>& quats) {
    uint32_t ch = static_cast<uint32_t>(dofs.size()), keys = static_cast<uint32_t>(quats.size());
    uint32_t table = DofTable(dofs);
    uint32_t g = Take(16 + 2 * ch + 6 * ch * keys, 4);
    U32(g, table);
    U16(g + 4, static_cast<uint16_t>(ch));
    U16(g + 6, static_cast<uint16_t>(ch * keys));
    for (uint32_t k = 0; k < keys; ++k)
      for (uint32_t i = 0; i < ch; ++i) Quat12(g + 16 + 2 * ch + 6 * (k * ch + i), quats[k][i].data());
    return g;
  }
  uint32_t ConstQuats(const std::vector<uint16_t>& dofs, const std::vector<std::array<float, 4>>& quats) {
    uint32_t table = DofTable(dofs);
    uint32_t g = Take(8 + 6 * static_cast<uint32_t>(quats.size()), 4);
    U32(g, table);
    U16(g + 4, static_cast<uint16_t>(quats.size()));
    for (size_t i = 0; i < quats.size(); ++i) Quat12(g + 8 + 6 * static_cast<uint32_t>(i), quats[i].data());
    return g;
  }
  uint32_t ConstFloats(const std::vector<uint16_t>& dofs, const std::vector<float>& values) {
    uint32_t table = DofTable(dofs);
    uint32_t g = Take(8 + 4 * static_cast<uint32_t>(values.size()), 4);
    U32(g, table);
    U16(g + 4, static_cast<uint16_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) F32(g + 8 + 4 * static_cast<uint32_t>(i), values[i]);
    return g;
  }
};

// A 12-bit quaternion component as it decodes.
inline float Q12(float v) {
  float u = (v + 1.0f) / (2.0f / 4095.0f) + 0.5f;
  uint32_t q = u < 0 ? 0 : (u > 4095 ? 4095 : static_cast<uint32_t>(u));
  return static_cast<float>(q) * 0.0004884005f - 1.0f;
}

// A body whose bones all animate rotation and translation in one run of the pose DOF map: the pose
// holds the rotations of bones 0 .. n - 1, then their translations. Every vector mirrors onto the one
// that mirror names (itself by default).
struct Body {
  uint32_t map = 0, skeleton = 0, pose = 0;
  uint32_t bones = 0;
  uint32_t Rot(uint32_t bone) const { return 4 * bone; }
  uint32_t Trans(uint32_t bone) const { return 4 * (bones + bone); }
};

inline Body MakeBody(Image& img, const std::vector<int16_t>& parents, const std::vector<std::array<float, 3>>& trans,
                     bool inverseBind = true, std::vector<uint16_t> mirror = {}) {
  Body b;
  b.bones = static_cast<uint32_t>(parents.size());
  uint32_t vectors = 2 * b.bones;
  if (mirror.empty())
    for (uint32_t v = 0; v < vectors; ++v) mirror.push_back(static_cast<uint16_t>(4 * v));
  uint32_t mirrorAt = img.Take(2 * vectors, 2);
  for (uint32_t v = 0; v < vectors; ++v) img.U16(mirrorAt + 2 * v, mirror[v]);
  uint32_t runs = img.U16s({static_cast<uint16_t>(0x30 | (b.bones << 6))});
  uint32_t records = img.Take(8 * b.bones, 4);
  for (uint32_t i = 0; i < b.bones; ++i) {
    img.U8(records + 8 * i, 0x78);
    img.U16(records + 8 * i + 2, 0xFFFF);
    img.U16(records + 8 * i + 4, static_cast<uint16_t>(b.Rot(i)));
    img.U16(records + 8 * i + 6, static_cast<uint16_t>(b.Trans(i)));
  }
  b.map = img.Take(28, 4);
  img.U16(b.map + 2, static_cast<uint16_t>(vectors));
  img.U16(b.map + 4, 1);
  img.U32(b.map + 12, records);
  img.U32(b.map + 16, mirrorAt);
  img.U32(b.map + 20, runs);

  b.skeleton = img.Take(64 + (inverseBind ? 64 * b.bones : 0) + 2 * b.bones, 16);
  uint32_t parentAt = b.skeleton + 64 + (inverseBind ? 64 * b.bones : 0);
  img.U16(b.skeleton + 10, static_cast<uint16_t>(b.bones));
  img.U32(b.skeleton + 12, parentAt);
  for (uint32_t i = 0; i < b.bones; ++i) img.U16(parentAt + 2 * i, static_cast<uint16_t>(parents[i]));
  if (inverseBind) {
    // Global bind matrices of the translations, inverted.
    std::vector<std::array<float, 3>> global(b.bones);
    for (uint32_t i = 0; i < b.bones; ++i) {
      global[i] = trans[i];
      if (parents[i] >= 0)
        for (int c = 0; c < 3; ++c) global[i][c] += global[static_cast<uint32_t>(parents[i])][c];
      float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -global[i][0], -global[i][1], -global[i][2], 1};
      std::memcpy(img.At(b.skeleton + 64 + 64 * i), m, 64);
    }
  }

  b.pose = img.Take(16 + 16 * vectors, 16);
  img.U32(b.pose + 12, b.map);
  for (uint32_t i = 0; i < b.bones; ++i) {
    img.F32(b.pose + 16 + 4 * (b.Rot(i) + 3), 1.0f);
    for (int c = 0; c < 3; ++c) img.F32(b.pose + 16 + 4 * (b.Trans(i) + static_cast<uint32_t>(c)), trans[i][static_cast<size_t>(c)]);
    img.F32(b.pose + 16 + 4 * (b.Trans(i) + 3), 1.0f);
  }
  return b;
}

// A second pose object of the same map.
inline uint32_t MakePose(Image& img, const Body& b) {
  uint32_t p = img.Take(16 + 32 * b.bones, 16);
  img.U32(p + 12, b.map);
  return p;
}

}  // namespace anim_test
