// Builds the goalkeeper's save table data/cmn/be/savetabl.bin from the save clips of the match's bank
// (made by zevo_make_animbank from <sources>/anim/saves.csv, so this runs after it):
//
//   every record is a save clip (catch, deflection, or a miss for the dives and reactions), with or
//   without a preparatory step played before it, and the stances it may start from. A record with a step
//   counts its contact from the step's start: its group is the step's length plus the save's contact tick.
//
// Each record is measured on its clips with the animation library's own CannedSequence::GetDisplacement:
// the contact point (where the body is at the contact tick, the height from the contact event) and the
// end point, both from the start of the record, step included. The 80 groups are filled to exactly their
// counts (SaveGroupCounts, fixed by the file format): first every clip that meets the ball at the group's
// tick without a step (each clip of the sources has that record; a group too small for its clips is an
// error of the sources, named: the records were once cut at the count, and the quickest saves were lost),
// then the step-and-save records in the steps' order until the count is reached. A group with fewer
// candidates than its count takes them again with the next stance mask. The table is read back through
// the goalkeeping's own loader check.
//
// Usage: zevo_make_savetable <sources> <output folder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/defence/save_table.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/memory/mem.h"
#include "sample/generator_files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Clip {
  std::string name;
  std::string kind;
  int contact = 0;
  int pose = 2;
  int points = 0;
  const Animation::CannedSequence* sequence = nullptr;
};

const Animation::CannedSequence* canned(const Animation::SequenceBank& bank, const std::string& name) {
  const Animation::Sequence* s = bank.FindByName(name.c_str());
  if (s == nullptr || s->GetKind() != 1) throw std::runtime_error(name + " is not a canned clip of the bank");
  return static_cast<const Animation::CannedSequence*>(s);
}

// The root's travel from the clip's start to time t as (x, z), in the clip's start frame.
void travel(const Animation::CannedSequence* c, float t, double* x, double* z) {
  float d = 0.0f, h = 0.0f;
  c->GetDisplacement(0.0f, t, 0.0f, false, &d, &h);
  *x = std::sin(h * kTwoPi) * d;
  *z = std::cos(h * kTwoPi) * d;
}

void polar(double x, double z, float* distance, float* heading) {
  *distance = static_cast<float>(std::hypot(x, z));
  *heading = static_cast<float>(std::atan2(x, z) / kTwoPi);
}

// The stance masks in the order records take them: every stance first, then each stance alone, then
// the pairs and the rest.
std::vector<uint8_t> stanceMasks() {
  std::vector<uint8_t> masks{0x1F};
  for (int bits = 1; bits <= 4; ++bits)
    for (int m = 1; m < 0x1F; ++m)
      if (__builtin_popcount(static_cast<unsigned>(m)) == bits) masks.push_back(static_cast<uint8_t>(m));
  return masks;
}

// A record to be: a save alone, or a step and a save.
struct Candidate {
  const Clip* save;
  int step;  // SaveStepNames index, -1 none
};

// The records of one group, at most its count, from its candidates (saves alone first, then by step in
// SaveStepNames order, each step's saves in the sources' order). Every save alone is kept: more of them
// than the group holds is an error of the sources.
std::vector<Candidate> groupRecords(const std::vector<Candidate>& list, int count, int group) {
  size_t alone = 0;
  while (alone < list.size() && list[alone].step < 0) ++alone;
  if (static_cast<int>(alone) > count)
    throw std::runtime_error(std::to_string(alone) + " clips meet the ball at tick " + std::to_string(group) +
                             " without a step; its group holds " + std::to_string(count));
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), static_cast<size_t>(count)))};
}

int run(const fs::path& sources, const fs::path& out) {
  std::vector<Clip> saves;
  std::map<std::string, int> stepRows;
  for (const auto& row : sample::csvRows(sources / "anim" / "saves.csv")) {
    if (row.size() != 10) throw std::runtime_error(row.back() + ": 9 fields expected");
    Clip c;
    c.name = row[0];
    c.kind = row[1];
    c.contact = std::stoi(row[5]);
    c.pose = std::stoi(row[6]);
    c.points = std::stoi(row[8]);
    if (c.kind == "step") stepRows[c.name] = 1;
    else saves.push_back(c);
  }
  const std::string bankText = sample::readFile(out / "data/cmn/be/animlist.bin");
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  const char* error = nullptr;
  Animation::SequenceBank* bank =
      Animation::SequenceBank::LoadFromImage(reinterpret_cast<const uint8_t*>(bankText.data()), bankText.size(), nullptr, &error);
  if (bank == nullptr) throw std::runtime_error(std::string("the bank does not load: ") + (error ? error : "?"));

  std::map<std::string, int> sequenceIndex;
  for (int i = 0; i < SAVE_SEQUENCES - 1; ++i) sequenceIndex[SaveSequenceNames[i]] = i;
  for (Clip& c : saves) {
    if (!sequenceIndex.count(c.name)) throw std::runtime_error(c.name + " is no save sequence of the goalkeeping");
    c.sequence = canned(*bank, c.name);
  }
  for (const char* name : SaveStepNames)
    if (!stepRows.count(name)) throw std::runtime_error(std::string("no step row for ") + name);

  // The candidates of each group: a save alone, or a step and a save.
  std::vector<Candidate> candidates[SAVE_GROUPS];
  int stepLength[SAVE_STEPS];
  for (int s = 0; s < SAVE_STEPS; ++s)
    stepLength[s] = static_cast<int>(std::lround(canned(*bank, SaveStepNames[s])->SequenceEnd()));
  for (const Clip& c : saves)
    if (c.contact < SAVE_GROUPS) candidates[c.contact].push_back({&c, -1});
  for (int s = 0; s < SAVE_STEPS; ++s)
    for (const Clip& c : saves)
      if (c.contact + stepLength[s] < SAVE_GROUPS) candidates[c.contact + stepLength[s]].push_back({&c, s});

  const std::vector<uint8_t> masks = stanceMasks();
  std::vector<uint8_t> image;
  image.reserve(SAVE_TABLE_BYTES);
  for (int g = 0; g < SAVE_GROUPS; ++g) {
    const std::vector<Candidate> list = groupRecords(candidates[g], SaveGroupCounts[g], g);
    if (SaveGroupCounts[g] > 0 && list.empty()) throw std::runtime_error("no clip meets the ball at tick " + std::to_string(g));
    for (int i = 0; i < SaveGroupCounts[g]; ++i) {
      const Candidate& k = list[static_cast<size_t>(i) % list.size()];
      const Clip& c = *k.save;
      double sx = 0, sz = 0;
      if (k.step >= 0) travel(canned(*bank, SaveStepNames[k.step]), static_cast<float>(stepLength[k.step]), &sx, &sz);
      double cx, cz, ex, ez;
      travel(c.sequence, static_cast<float>(c.contact), &cx, &cz);
      travel(c.sequence, c.sequence->GetEndTime(), &ex, &ez);
      const Animation::SequenceEvent* hit = nullptr;
      if (!c.sequence->FindContactEvent(&hit)) throw std::runtime_error(c.name + " has no ball contact");
      SaveRecord r{};
      polar(sx + cx, sz + cz, &r.contactDistance, &r.contactHeading);
      polar(sx + ex, sz + ez, &r.endDistance, &r.endHeading);
      r.contactHeight = static_cast<float>(hit->ContactZ());
      r.sequence = static_cast<uint16_t>(sequenceIndex.at(c.name));
      r.step = k.step >= 0 ? static_cast<uint8_t>(k.step) : SAVE_NO_STEP;
      r.stanceMask = masks[(static_cast<size_t>(i) / list.size()) % masks.size()];
      r.kind = c.kind == "catch" ? 0 : c.kind == "deflect" ? 1 : 2;
      r.recoveryTick = static_cast<uint8_t>(std::min(255L, std::lround(c.sequence->GetEndTime())));
      r.landingPose = static_cast<uint8_t>(c.pose);
      r.reachPoints = static_cast<uint8_t>(c.points);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
      image.insert(image.end(), bytes, bytes + sizeof r);
    }
  }
  Animation::SequenceBank::Delete(bank);
  char why[96] = "";
  if (!GK_installSaveTable(image.data(), image.size(), why, sizeof why))
    throw std::runtime_error(std::string("the table does not load: ") + why);
  sample::writeFile(out / "data/cmn/be/savetabl.bin", image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_savetable", run); }
