// The crowd's chants and the crowd excitement's envelopes, from sample/audio/chants.csv and excite.csv:
// "chants.bin" (20-byte records: key, kind, list, name) and "c_excite.bin" (8-byte envelopes) in the
// audio archive, and "chants.big" with one stream file per recording. Each recording is a crowd singing
// its melody: detuned voices on the notes through the vowel's formants, breath for the voices not
// modelled one by one, claps on the beat where the row asks, and the stadium's reverberation.
#include "sample/make_chants.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/generator_files.h"
#include "sample/synth.h"
#include "testkit/module_writer.h"
#include "testkit/sound_writer.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

constexpr int kRate = 8000;
constexpr size_t kNameLimit = 11;
constexpr int kListLimit = 21;
constexpr int kEntriesPerList = 60;
constexpr size_t kExciteRecords = 22;

int integer(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::logic_error&) {
    refuse(where + ": \"" + text + "\" is not a whole number");
  }
}

struct Note {
  int semitones;
  int beats;
};

struct ChantRow {
  int list, kind;
  std::string who, where;
  std::vector<Note> melody;
  int tempo, vowel, claps, seconds;
};

struct Chant {
  int32_t key;
  int16_t kind, list;
  std::string name;
  const ChantRow* row;
  int root;  // semitones above 110 Hz
};

// 2^(k/12) by repeated multiplication, so that no library's pow decides a byte.
double semitoneRatio(int k) {
  constexpr double kStep = 1.0594630943592953;
  double r = 1.0;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) r = k < 0 ? r / kStep : r * kStep;
  return r;
}

uint32_t seedOf(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return h;
}

// One recording of a row, for a crowd whose note lies root semitones above 110 Hz.
std::vector<int16_t> sing(const ChantRow& row, int root, uint32_t seed) {
  const size_t n = size_t(row.seconds) * kRate;
  std::vector<double> dry(n, 0.0);
  Rng rng(seed);
  constexpr int kVoices = 8;
  double phase[kVoices], detune[kVoices], wobble[kVoices], step[kVoices] = {};
  for (int v = 0; v < kVoices; ++v) {
    phase[v] = rng.uni();
    detune[v] = 1.0 + 0.025 * rng.bi();
    wobble[v] = 4.0 + 2.0 * rng.uni();
  }
  Resonator f1, f2;
  const int vowel = vowelIndex(row.vowel);
  f1.set(kVowels[vowel][0], 130, kRate);
  f2.set(kVowels[vowel][1], 170, kRate);
  OnePole air, clapTone;
  air.set(1500, kRate);
  clapTone.set(2500, kRate);
  const double beat = 60.0 / row.tempo * kRate;
  size_t at = 0;
  for (size_t k = 0; at < n; ++k) {
    const Note& note = row.melody[k % row.melody.size()];
    const size_t len = size_t(note.beats * beat);
    const double hz = 110.0 * semitoneRatio(root + note.semitones);
    for (size_t i = 0; i < len && at + i < n; ++i) {
      const double t = double(i) / kRate;
      const double shape = std::min(1.0, t / 0.04) * std::min(1.0, double(len - i) / (0.06 * kRate));
      // Each voice's vibrato moves slowly: it is worked out every 64 samples.
      if (i % 64 == 0)
        for (int v = 0; v < kVoices; ++v) step[v] = hz * detune[v] * (1.0 + 0.006 * sinTurns(t * wobble[v])) / kRate;
      double src = 0.0;
      for (int v = 0; v < kVoices; ++v) {
        phase[v] += step[v];
        if (phase[v] >= 1.0) phase[v] -= 1.0;
        src += phase[v] < 0.12 ? 1.0 : -0.136;
      }
      src /= std::sqrt(double(kVoices));
      const double voiced = f1.step(src) * 3.0 + f2.step(src) * 2.0;
      const double breath = air.step(rng.bi()) * 1.5;
      dry[at + i] = (0.75 * voiced + 0.25 * breath) * shape;
    }
    at += std::max<size_t>(len, 1);
  }
  if (row.claps) {
    const size_t every = size_t(beat);
    for (size_t start = 0; every > 0 && start < n; start += every) {
      const size_t burst = std::min(n - start, size_t(0.02 * kRate));
      for (size_t i = 0; i < burst; ++i) {
        const double noise = rng.bi();
        dry[start + i] += (noise - clapTone.step(noise)) * 0.9 * (1.0 - double(i) / double(burst));
      }
    }
  }
  // The stands: four combs of a few tens of milliseconds, mixed under the dry crowd.
  const size_t delays[4] = {size_t(0.0297 * kRate), size_t(0.0371 * kRate), size_t(0.0411 * kRate), size_t(0.0437 * kRate)};
  std::vector<double> rings[4];
  for (int k = 0; k < 4; ++k) rings[k].assign(delays[k], 0.0);
  double peak = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double wet = 0.0;
    for (int k = 0; k < 4; ++k) {
      double& slot = rings[k][i % delays[k]];
      slot = dry[i] + 0.72 * slot;
      wet += slot * 0.25;
    }
    // In and out softly, so that a chant never starts or ends with a click.
    const double u = double(i) / double(n);
    dry[i] = (dry[i] + 0.35 * wet) * std::min(1.0, u / 0.03) * std::min(1.0, (1.0 - u) / 0.08);
    peak = std::max(peak, std::fabs(dry[i]));
  }
  if (!(peak > 0.0)) refuse("a chant of row " + row.where + " is silent");
  const double scale = dbToGain(-4.0) * 32767.0 / peak;
  std::vector<int16_t> pcm(n);
  for (size_t i = 0; i < n; ++i) pcm[i] = int16_t(std::lround(dry[i] * scale));
  return pcm;
}

std::vector<Note> parseMelody(const std::string& text, const std::string& where) {
  std::vector<Note> notes;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    const size_t colon = w.find(':');
    if (colon == std::string::npos) refuse(where + ": a note needs its beats: " + w);
    const Note note{integer(w.substr(0, colon), where), integer(w.substr(colon + 1), where)};
    if (note.beats <= 0 || note.semitones < -24 || note.semitones > 24) refuse(where + ": the note " + w + " is out of range");
    notes.push_back(note);
  }
  if (notes.empty()) refuse(where + ": a chant needs a melody");
  return notes;
}

void put16(std::vector<uint8_t>& out, size_t at, int16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(uint16_t(v) >> 8);
}

}  // namespace

namespace {
// A letter and a number, as the chants' names are made ("t3", "c12"); built by appending, which the release
// compiler's overlap check does not misread as "literal + string" can be.
std::string tagged(char letter, int64_t number) {
  std::string s(1, letter);
  s.append(std::to_string(number));
  return s;
}

}  // namespace

void buildChants(const fs::path& sources, const fs::path& out, testkit::BigWriter& audioArchive) {
  const fs::path audio = sources / "audio";
  std::vector<ChantRow> rows;
  for (const auto& r : csvRows(audio / "chants.csv")) {
    if (r.size() != 9) refuse(r.back() + ": a chant row has 8 fields");
    ChantRow row;
    row.where = r.back();
    row.list = integer(r[0], row.where);
    row.kind = integer(r[1], row.where);
    row.who = r[2];
    row.melody = parseMelody(r[3], row.where);
    row.tempo = integer(r[4], row.where);
    row.vowel = integer(r[5], row.where);
    row.claps = integer(r[6], row.where);
    row.seconds = integer(r[7], row.where);
    if (row.list < 0 || row.list > kListLimit) refuse(row.where + ": the list " + r[0] + " is not one of 0 to 21");
    if (row.kind < 1 || row.kind > 4) refuse(row.where + ": the kind " + r[1] + " is not one of 1 to 4");
    if (row.tempo < 30 || row.tempo > 240 || row.seconds < 1 || row.seconds > 20)
      refuse(row.where + ": the tempo or the length is out of range");
    rows.push_back(row);
  }

  // The sample's teams: asset id, speech country, league and their best two players.
  struct Team {
    int32_t asset, country, league;
    std::vector<int32_t> best;
  };
  std::map<int32_t, Team> teams;  // by team id
  for (const auto& r : csvRows(sources / "db/teams.csv"))
    teams[integer(r[0], r.back())] = {integer(r[3], r.back()), integer(r[5], r.back()), 0, {}};
  for (const auto& r : csvRows(sources / "db/leagueteamlinks.csv")) {
    auto it = teams.find(integer(r[1], r.back()));
    if (it != teams.end()) it->second.league = integer(r[0], r.back());
  }
  std::map<int32_t, int32_t> strength;  // the sum of a player's attributes
  for (const auto& r : csvRows(sources / "db/players.csv")) {
    int32_t sum = 0;
    for (size_t k = 17; k + 1 < r.size(); ++k) sum += integer(r[k], r.back());
    strength[integer(r[0], r.back())] = sum;
  }
  for (const auto& r : csvRows(sources / "db/teamplayerlinks.csv")) {
    auto it = teams.find(integer(r[0], r.back()));
    if (it != teams.end()) it->second.best.push_back(integer(r[1], r.back()));
  }
  for (auto& [id, team] : teams) {
    std::stable_sort(team.best.begin(), team.best.end(), [&](int32_t a, int32_t b) { return strength[a] > strength[b]; });
    if (team.best.size() > 2) team.best.resize(2);
  }

  std::vector<Chant> chants;
  std::set<std::string> names;
  auto add = [&](int32_t key, const ChantRow& row, const std::string& name, int root) {
    if (name.size() > kNameLimit) refuse(row.where + ": the chant name \"" + name + "\" is longer than 11 characters");
    if (!names.insert(name).second) refuse(row.where + ": the chant name \"" + name + "\" is made twice");
    chants.push_back({key, int16_t(row.kind), int16_t(row.list), name, &row, root});
  };
  // A second row of the same kind of chant for the same list makes variants ("v1", "v2", ...).
  std::map<std::pair<std::string, int>, int> seen;
  for (const ChantRow& row : rows) {
    const int variant = seen[{row.who, row.list}]++;
    std::string list = std::to_string(row.list);
    if (variant) list.append(tagged('v', variant));
    if (row.who == "team") {
      for (const auto& [id, t] : teams) add(t.asset, row, tagged('t', t.asset) + "l" + list, int(id % 5) - 2);
    } else if (row.who == "country") {
      std::set<int32_t> countries;
      for (const auto& [id, t] : teams) countries.insert(t.country);
      for (int32_t c : countries) add(c, row, tagged('c', c) + "l" + list, int(c % 4));
    } else if (row.who == "players") {
      for (const auto& [id, t] : teams)
        for (int32_t p : t.best) add(p, row, tagged('p', p), int(p % 6) - 3);
    } else if (row.who == "league") {
      std::set<int32_t> leagues;
      for (const auto& [id, t] : teams) leagues.insert(t.league);
      for (int32_t l : leagues) add(l, row, "anthem" + std::to_string(l), 0);
    } else if (row.who == "once") {
      add(0, row, "once" + list, 1);
    } else {
      refuse(row.where + ": \"" + row.who + "\" is not team, country, players, league or once");
    }
  }

  // No team may have more than 60 chants in one list.
  for (const auto& [id, t] : teams) {
    std::map<int, int> perList;
    for (const Chant& c : chants) {
      const bool mine = (c.kind == 1 && c.key == t.asset && c.list < 19) || (c.kind == 2 && c.key == t.country) ||
                        (c.kind == 3 && std::count(t.best.begin(), t.best.end(), c.key) > 0) ||
                        (c.kind == 4 && c.key == t.league) || c.list >= 19;
      if (mine && ++perList[c.list] > kEntriesPerList)
        refuse("chants.csv: the team " + std::to_string(id) + " has more than 60 chants in list " + std::to_string(c.list));
    }
  }

  std::vector<uint8_t> table(chants.size() * 20, 0);
  testkit::BigWriter archive;
  for (size_t i = 0; i < chants.size(); ++i) {
    const Chant& c = chants[i];
    testkit::putWord(table, 20 * uint32_t(i), uint32_t(c.key));
    put16(table, 20 * i + 4, c.kind);
    put16(table, 20 * i + 6, c.list);
    std::memcpy(table.data() + 20 * i + 8, c.name.data(), c.name.size());
    const std::vector<int16_t> pcm = sing(*c.row, c.root, seedOf(c.name));
    archive.add(c.name + ".asf", testkit::writeStreamFile({streamSection(pcm, kRate)}));
  }
  audioArchive.add("chants.bin", table);
  writeFile(out / "data/audio/chants.big", archive.build());

  std::vector<uint8_t> excite;
  for (const auto& r : csvRows(audio / "excite.csv")) {
    if (r.size() != 8) refuse(r.back() + ": an excitement row has 7 fields");
    for (size_t k = 0; k < 7; ++k) {
      const int v = integer(r[k], r.back());
      if (v < 0 || v > 255) refuse(r.back() + ": \"" + r[k] + "\" does not fit a byte");
      excite.push_back(uint8_t(v));
    }
    excite.push_back(0);
  }
  if (excite.size() / 8 > kExciteRecords) refuse("excite.csv: more than 22 excitement records");
  audioArchive.add("c_excite.bin", excite);
}

}  // namespace sample
