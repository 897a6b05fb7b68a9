/*
 * Converts a shot definition into a sequence bank and wraps it in an archive. Sequences are laid
 * down as actor clips, then the ball track if there is one, then the camera. Each is pushed
 * together with a root that refers to it by index, so the sequence and root lists must grow in
 * step. writeSequenceBank does the final encoding.
 */
#include "testkit/shot_writer.h"

#include <cctype>

#include "testkit/big_writer.h"
#include "testkit/sequence_bank_writer.h"

namespace testkit {

std::vector<uint8_t> writeShotBank(const ShotDef& shot) {
  std::string upper = shot.name;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  BankImage bank;
  const size_t count = shot.actors.size();
  for (size_t i = 0; i < count; ++i) {
    const ShotActor& a = shot.actors[i];
    // The first actor's clip has the plain shot name; the next ones are "NAME#1", "NAME#2" and so
    // on.
    BankSequence clip = bankClip(i == 0 ? upper : upper + "#" + std::to_string(i), shot.frames, a.dx, a.dz);
    if (!a.curve.empty()) {
      clip.segments[0].anim = a.curve;
      clip.segments[0].rate = shot.curveRate;
    }
    BankEvent role;
    role.type = 34;
    role.values = {0, static_cast<uint32_t>(a.sideRule), static_cast<uint32_t>(a.castKind), static_cast<uint32_t>(a.flag)};
    role.text = a.name;
    clip.events.push_back(role);
    if (a.turned) clip.events.push_back(BankEvent{35, 0, {1}, "", -1});
    for (const ShotItem& item : a.items) clip.events.push_back(BankEvent{item.type, item.tick, item.values, "", -1});
    bank.sequences.push_back(clip);
    BankRoot root;
    root.sequenceIndex = static_cast<uint16_t>(i);
    // Chains the actors' roots into one group ended by 0xFFFF. Three actors give 1, 2, 0xFFFF,
    // with the first root as firstVariant throughout.
    root.nextVariant = i + 1 < count ? static_cast<uint16_t>(i + 1) : 0xFFFF;
    root.firstVariant = 0;
    root.x = a.x, root.z = a.z, root.heading = a.heading;
    bank.roots.push_back(root);
  }
  // The ball's track comes between the clips (kind 1) and the camera (kind 8).
  uint16_t next = static_cast<uint16_t>(count);
  if (!shot.ball.empty() || !shot.ballItems.empty()) {
    BankSequence ball;
    ball.name = upper + "_BALL";
    ball.kind = 2;
    // A ball without an owner refers to its own sequence index.
    ball.cannedIndex = shot.ballOwner >= 0 ? static_cast<uint16_t>(shot.ballOwner) : next;
    for (const ShotKick& k : shot.ball) {
      BankScriptTrack t;
      t.startTick = k.startTick, t.endTick = k.endTick;
      t.distance = k.distance, t.heading = k.heading, t.height = k.height, t.spin = k.spin;
      t.ground = k.ground ? 1 : 0;
      ball.scriptTracks.push_back(t);
    }
    for (const ShotItem& item : shot.ballItems) ball.scriptEvents.push_back(BankEvent{item.type, item.tick, item.values, "", -1});
    bank.sequences.push_back(ball);
    BankRoot root;
    root.sequenceIndex = root.firstVariant = next;
    root.x = shot.ballX, root.z = shot.ballZ, root.heading = shot.ballHeading;
    bank.roots.push_back(root);
    ++next;
  }
  BankSequence camera;
  camera.name = upper + "_CAMERA";
  camera.kind = 8;
  for (const ShotItem& item : shot.cameraItems) camera.events.push_back(BankEvent{item.type, item.tick, item.values, "", -1});
  for (const ShotKey& k : shot.camera) {
    BankTableEntry e;
    e.a = k.time, e.c = k.channel, e.d = k.cue;
    // Table fields are integers, so the float's bit pattern is stored. The value goes into both e
    // and f.
    e.e = e.f = static_cast<int32_t>(bankFloatBits(k.value));
    e.g = static_cast<int32_t>(bankFloatBits(k.inSlope));
    e.h = static_cast<int32_t>(bankFloatBits(k.outSlope));
    camera.tableEntries.push_back(e);
  }
  // The camera sequence is written even when the shot has no camera keys or items.
  bank.sequences.push_back(camera);
  BankRoot root;
  root.sequenceIndex = root.firstVariant = next;
  bank.roots.push_back(root);
  return writeSequenceBank(bank);
}

std::vector<uint8_t> writeShotArchive(const ShotDef& shot) {
  // The member name keeps the shot's own letter case, unlike the sequence names inside the bank.
  return BigWriter().add(shot.name + ".bnk", writeShotBank(shot)).build();
}

}  // namespace testkit
