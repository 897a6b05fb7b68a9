// zevo_make_audio: the game's sounds, built from the readable sources in sample/audio/:
//
//   classes.csv   loudness classes          sounds.csv   synthesis recipes of every sound
//   banks.csv     the sound modules' patches  scores.txt  songs, anthems and loops as notes
//   presets/*.ini the mixer presets         calls.csv   the players' calls, spoken in their team's language
//
// into data/audio/ of the game folder: "audio.big" (the presets for each text language and
// "songlist.bin"), "aemsbank.big" (the sound events module "zvmod.voks", written from the game's own
// item table, and one sound module per bank), "aemsstrm.big" (the streamed crowd beds and ambience) and
// the songs' stream files "<file>.sng".
//
// Every sound is synthesised here from its recipe with a generator of our own, so the output is the same
// byte for byte on every run; only the players' calls are spoken by espeak-ng where it has the team's
// voice (their banks then vary with the program's version and are checked, not hashed). The generator refuses to write when a patch names an event or a variable
// the module does not have, when an event the game posts has no patch in a bank loaded for it, when a
// loop does not join its start without a step, when a sample peaks above -1 dBFS, or when a sound's level
// lies outside its class's window.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/game/music_player.h"
#include "audio/game/sound_data.h"
#include "sample/generator_files.h"
#include "sample/make_chants.h"
#include "sample/make_speech.h"
#include "sample/synth.h"
#include "testkit/big_writer.h"
#include "testkit/module_writer.h"
#include "testkit/sound_writer.h"

namespace sample {
namespace {

namespace fs = std::filesystem;
using testkit::putFloat;
using testkit::putWord;

// Each check in this program ends here with a runtime_error. Because the function never returns,
// callers such as number() and noteHz() need no fallback value after it.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }


// ---------------------------------------------------------------------------------------------------
// Sources

struct Sound {
  std::string name, cls, recipe, score;
  double seconds = 0;
  int rate = 22050;
  bool loop = false;
  // The meaning of these four depends on the recipe. For "whistle" they are the pitch in Hz, the
  // number of blasts, the trill rate in Hz and the sounding share of each blast's slot; for "tune"
  // they stay unused and p[0] is set to 0.
  double p[4] = {};
  uint32_t seed = 0;
  std::vector<int16_t> spoken;  // a call spoken by the speech program, in place of the recipe
  std::vector<int16_t> pcm;
};

// makeSound scales a sound so that its peak lands on peakDb, then checks the resulting RMS against
// rmsMin..rmsMax. The RMS is the gated one from measure(), so pauses inside a sound do not pull it
// below the window.
struct LoudnessClass {
  double peakDb, rmsMin, rmsMax;
};

struct Score {
  std::map<std::string, std::string> keys;
};

// Reads a whole field as a number. std::stod stops at the first character it cannot use, so the
// length check is what rejects "12x" (2 of 3 characters used). An empty field and an out-of-range
// value throw types derived from std::logic_error, so both end in the same message, prefixed by
// where.
double number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    double v = std::stod(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::logic_error&) {
    refuse(where + ": \"" + text + "\" is not a number");
  }
}

std::map<std::string, Score> readScores(const fs::path& file) {
  std::istringstream text(readFile(file));
  std::map<std::string, Score> scores;
  std::string line, current;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      if (end == std::string::npos) refuse("scores.txt: unterminated [" + line);
      current = line.substr(1, end - 1);
      // Creates the entry even if no key follows, so a section without keys still exists as a
      // score and a "tune" can find it.
      scores[current];
      continue;
    }
    const size_t eq = line.find('=');
    // Lines without '=' and keys before the first [section] are passed over silently. A key given
    // twice in a section keeps its last value.
    if (eq == std::string::npos || current.empty()) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // The trims also work on blank text: find_last_not_of then answers npos, and npos + 1 wraps to
    // 0, so the whole string is erased. The '\r' in the value's trim lets files with Windows line
    // ends read the same.
    key.erase(key.find_last_not_of(" \t") + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    scores[current].keys[key] = value;
  }
  return scores;
}

// ---------------------------------------------------------------------------------------------------
// Synthesis

double noteHz(const std::string& note, const std::string& where) {
  static const std::map<char, int> kSemis = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  if (note.size() < 2 || !kSemis.count(note[0])) refuse(where + ": bad note " + note);
  int semis = kSemis.at(note[0]);
  size_t at = 1;
  // The accidental shifts the semitone but not the octave, so Cb4 is 59, the same key as B3.
  if (note[at] == '#') ++semis, ++at;
  else if (note[at] == 'b') --semis, ++at;
  const int octave = int(number(note.substr(at), where));
  const int midi = 12 * (octave + 1) + semis;
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Note {
  double hz;  // 0: rest
  double beats;
};

// Reads words of the form "C4:1.5", where "R" as the name makes a rest of that many beats. Empty
// text gives an empty list, which renderScore takes as a part that does not play.
std::vector<Note> parseNotes(const std::string& text, const std::string& where) {
  std::vector<Note> notes;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    const size_t colon = w.find(':');
    if (colon == std::string::npos) refuse(where + ": a note needs its beats: " + w);
    const std::string name = w.substr(0, colon);
    const double beats = number(w.substr(colon + 1), where);
    // Written as a negated comparison so that NaN is refused along with zero and negative beats.
    if (!(beats > 0)) refuse(where + ": beats must be positive: " + w);
    notes.push_back({name == "R" ? 0.0 : noteHz(name, where), beats});
  }
  return notes;
}

// Renders a score into n samples at rate (repeating its notes).
std::vector<double> renderScore(const Score& score, const std::string& name, int rate, size_t n) {
  const std::string where = "scores.txt [" + name + "]";
  auto key = [&](const char* k) {
    auto it = score.keys.find(k);
    return it == score.keys.end() ? std::string() : it->second;
  };
  const double tempo = number(key("tempo").empty() ? "120" : key("tempo"), where);
  // The length of one beat in samples: at the default tempo of 120 and 22050 Hz it is 60 / 120 *
  // 22050 = 11025.
  const double beat = 60.0 / tempo * rate;
  std::vector<double> out(n, 0.0);
  struct Part {
    const char* key;
    double level;
    int wave;  // 0 soft square, 1 triangle, 2 pad
  } parts[] = {{"lead", 0.35, 0}, {"bass", 0.35, 1}, {"pad", 0.12, 2}};
  for (const Part& part : parts) {
    const std::vector<Note> notes = parseNotes(key(part.key), where);
    if (notes.empty()) continue;
    size_t at = 0, index = 0;
    while (at < n) {
      const Note& note = notes[index++ % notes.size()];
      const size_t len = size_t(note.beats * beat);
      double phase = 0.0;
      // The second condition cuts the last note at the end of the buffer, while its release is
      // still computed from the full note length. The tail is therefore left for the caller to
      // fade.
      for (size_t i = 0; i < len && at + i < n; ++i) {
        if (note.hz <= 0) continue;
        const double t = double(i) / rate;
        const double attack = std::min(1.0, t / 0.01);
        const double release = std::min(1.0, double(len - i) / (0.03 * rate));
        const double decay = part.wave == 2 ? 1.0 : 0.55 + 0.45 * expNeg(t * 3.0);
        const double vib = 1.0 + 0.004 * sinTurns(t * 5.5);
        // Phase is summed in turns from the momentary frequency. Multiplying time by the vibrato
        // frequency instead would make the phase jump further and further as t grows.
        phase += note.hz * vib / rate;
        double v;
        if (part.wave == 0) v = sinTurns(phase) + 0.3 * sinTurns(3 * phase) + 0.15 * sinTurns(5 * phase);
        else if (part.wave == 1) v = 2.0 * std::fabs(2.0 * (phase - std::floor(phase + 0.5))) - 1.0;
        else v = 0.6 * sinTurns(phase) + 0.4 * sinTurns(phase * 1.5) + 0.3 * sinTurns(phase * 2.0);
        out[at + i] += part.level * v * attack * release * decay;
      }
      // A note shorter than one sample has len 0; stepping by at least 1 keeps the while loop from
      // running forever.
      at += std::max<size_t>(len, 1);
    }
  }
  const std::string drums = key("drums");
  if (!drums.empty()) {
    std::vector<std::string> steps;
    std::istringstream words(drums);
    for (std::string w; words >> w;) steps.push_back(w);
    // The fixed seed gives the drum noise the same values on every run. Only "s" and "h" draw from
    // it, so changing one such hit to another word alters the noise of all later hits.
    Rng rng(77);
    // Drum words are half a beat apart. A word other than k, s or h leaves its step silent, so it
    // can serve as a rest; a tempo so high that the step truncates to 0 drops the drums
    // altogether.
    const size_t step = size_t(beat / 2);
    for (size_t s = 0, at = 0; at < n && step > 0; ++s, at += step) {
      const std::string& hit = steps[s % steps.size()];
      for (size_t i = 0; i < step && at + i < n; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        if (hit == "k") v = 0.6 * sinTurns(t * (60 + 90 * expNeg(t * 40))) * expNeg(t * 18);
        if (hit == "s") v = 0.25 * rng.bi() * expNeg(t * 25) + 0.15 * sinTurns(t * 190) * expNeg(t * 30);
        if (hit == "h") v = 0.08 * rng.bi() * expNeg(t * 80);
        out[at + i] += v;
      }
    }
  }
  return out;
}

// Renders n samples of the recipe at whatever level its formula gives, since makeSound normalises
// the peak afterwards. Recipes use t (seconds) for what must sound alike at any length, and u (0
// up to just below 1) for shapes that stretch with the sound. The order of the draws from rng is
// part of the result: an added or moved draw changes every sound that uses that recipe.
std::vector<double> synthesise(const Sound& s, const std::map<std::string, Score>& scores, size_t n) {
  const int rate = s.rate;
  const double* p = s.p;
  Rng rng(s.seed);
  std::vector<double> out(n, 0.0);
  auto envelope = [&](size_t i, double attack, double decayPerSecond) {
    const double t = double(i) / rate;
    return std::min(1.0, t / attack) * expNeg(t * decayPerSecond);
  };
  if (s.recipe == "thump") {
    OnePole lp;
    lp.set(2500, rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      // The pitch starts at p[0] and falls quickly towards p[1]; p[2] is the share of filtered
      // noise against the tone, and p[3] the decay rate of the whole.
      const double f = p[1] + (p[0] - p[1]) * expNeg(t * 30.0);
      phase += f / rate;
      const double body = sinTurns(phase);
      const double noise = lp.step(rng.bi()) * expNeg(t * 60.0) * 3.0;
      out[i] = ((1.0 - p[2]) * body + p[2] * noise) * envelope(i, 0.002, p[3]);
    }
  } else if (s.recipe == "clang") {
    for (int k = 1; k <= int(p[1]); ++k) {
      // Partial k lies at p[0] * k^p[2]: an exponent of 1 gives a harmonic series, others spread
      // or squeeze it into a metallic one. Higher partials are weaker (1 / k) and die sooner, the
      // first at 1.4 and the fifth at 3 times p[3].
      const double f = p[0] * std::pow(double(k), p[2]);
      double phase = rng.uni();
      for (size_t i = 0; i < n; ++i) {
        phase += f / rate;
        out[i] += sinTurns(phase) / k * envelope(i, 0.001, p[3] * (1.0 + 0.4 * k));
      }
    }
  } else if (s.recipe == "swish") {
    Resonator r;
    for (size_t i = 0; i < n; ++i) {
      const double u = double(i) / double(n);
      // The filter's centre glides from p[0] to p[1]. It is set anew once in 32 samples, which is
      // fine enough for a slow sweep and saves recomputing the coefficients for each sample.
      if (i % 32 == 0) r.set(p[0] + (p[1] - p[0]) * u, 200 + 800 * p[3], rate);
      // A one-shot rises to full level at the share p[2] of its length and falls after it. With
      // p[2] = 0 it starts at full level, and with p[2] = 1 the falling branch, which would divide
      // by zero, is never reached because u stays below 1. A loop stays flat, since a fade would
      // be heard at each repeat.
      const double shape = s.loop ? 1.0 : (u < p[2] ? (p[2] > 0 ? u / p[2] : 1.0) : (1.0 - u) / (1.0 - p[2]));
      out[i] = (r.step(rng.bi()) * 8.0 + p[3] * 0.1 * rng.bi()) * shape;
    }
  } else if (s.recipe == "whistle") {
    const int blasts = std::max(1, int(p[1]));
    const double slot = double(n) / blasts;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double within = std::fmod(double(i), slot) / slot;
      // Each blast sounds for the first p[3] of its slot with ramps of 10 ms at both ends. The
      // ramps are counted in samples, so they keep their length however short the slot is.
      const double on = within < p[3] ? std::min(1.0, within * slot / (0.01 * rate)) *
                                              std::min(1.0, (p[3] - within) * slot / (0.01 * rate))
                                        : 0.0;
      const double t = double(i) / rate;
      // The same trill moves the pitch by 1% and, in the next line, the level between 0.4 and 1.0,
      // so both reach their highest point together.
      phase += p[0] * (1.0 + 0.01 * sinTurns(t * p[2])) / rate;
      out[i] = on * (sinTurns(phase) * (0.7 + 0.3 * sinTurns(t * p[2])) + 0.05 * rng.bi());
    }
  } else if (s.recipe == "crowd" || s.recipe == "bed") {
    // Voices: pulse trains near the crowd's pitch through two vowel formants, with breath noise for the
    // voices not modelled one by one.
    const bool bed = s.recipe == "bed";
    // The two recipes place the size differently: "bed" has it in p[1], while "crowd" has its
    // vowel there and the size in p[2]. Just the number of modelled voices is limited to 24;
    // crowdSize keeps the full value for the noise share below.
    const int voices = std::clamp(int(p[1 + (bed ? 0 : 1)]), 1, 24);
    const double crowdSize = bed ? p[1] : p[2];
    const int vowel = bed ? 0 : vowelIndex(p[1]);
    std::vector<double> hz(static_cast<size_t>(voices)), phase(hz.size()), wobble(hz.size());
    for (int v = 0; v < voices; ++v) {
      hz[size_t(v)] = p[0] * (1.0 + 0.12 * rng.bi());
      phase[size_t(v)] = rng.uni();
      wobble[size_t(v)] = 0.5 + 2.0 * rng.uni();
    }
    Resonator f1, f2;
    f1.set(kVowels[vowel][0], 120, rate);
    f2.set(kVowels[vowel][1], 160, rate);
    OnePole air;
    air.set(1800, rate);
    const double rise = bed ? 0.0 : p[3];
    // Larger crowds turn to noise: size 100 gives 0.25 + 0.15 = 0.4, and from 260 on the share
    // stays at 0.8, so some voiced sound is always left.
    const double noiseShare = std::min(0.8, crowdSize / 400.0 + 0.15);
    double lfo = rng.uni();
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate, u = double(i) / double(n);
      double src = 0;
      // A negative rise lets the pitch sink by up to 30% of its size over the sound, a positive
      // one lifts it by up to 8%: -1 ends near 0.7 times the pitch, +1 near 1.08.
      const double glide = rise < 0 ? 1.0 + rise * 0.3 * u : 1.0 + rise * 0.08 * u;
      for (int v = 0; v < voices; ++v) {
        const size_t k = size_t(v);
        phase[k] += hz[k] * glide * (1.0 + 0.01 * sinTurns(t * wobble[k])) / rate;
        phase[k] -= std::floor(phase[k]);
        // The phase was just wrapped into 0..1, so each voice is high for a tenth of its cycle.
        // The low value makes the mean nearly zero (0.1 * 1 - 0.9 * 0.11 = 0.001), which keeps a
        // constant offset out of the filters.
        src += phase[k] < 0.1 ? 1.0 : -0.11;
      }
      // Voices of unrelated pitch add in power and not in amplitude, so the square root keeps the
      // level about even from 1 to 24 voices. The fixed balance between voices and breath below
      // depends on that.
      src /= std::sqrt(double(voices));
      const double voiced = f1.step(src) * 3.0 + f2.step(src) * 2.0;
      const double breath = air.step(rng.bi()) * 2.5;
      double v = (1.0 - noiseShare) * voiced + noiseShare * breath;
      double shape;
      if (bed) {
        // In a bed p[2] sets both how fast and how deep the level swells, from a random starting
        // point. With p[3] above 0, a 70 Hz thump is added twice a second.
        lfo += (0.3 + p[2]) / rate;
        shape = 0.75 + 0.25 * sinTurns(lfo) * (0.3 + p[2]);
        if (p[3] > 0) {
          const double beatT = std::fmod(t * 2.0, 1.0);
          v += p[3] * 0.6 * sinTurns(t * 70.0) * expNeg(beatT * 12.0);
        }
      } else {
        // The attack is a share of the sound's length: a rise of 1 takes 0.43 of it to reach full
        // level, while a falling crowd starts almost at once with 0.04. The last 35% fades out in
        // both cases.
        const double attack = rise >= 0 ? 0.08 + 0.35 * rise : 0.04;
        shape = std::min(1.0, u / attack) * std::min(1.0, (1.0 - u) / 0.35);
      }
      out[i] = v * shape;
    }
  } else if (s.recipe == "claps") {
    std::vector<double> bursts;
    OnePole hp;
    hp.set(600 + 2500 * p[2], rate);
    double lastNoise = 0;
    int left = 0;
    double amp = 0;
    for (size_t i = 0; i < n; ++i) {
      const double u = double(i) / double(n);
      // Each sample starts a clap with the probability p[0] / rate, which gives p[0] claps a
      // second on average. A clap that starts during another one replaces it, restarting the 12 ms
      // burst with a new loudness.
      if (rng.uni() < p[0] / rate) {
        left = int(0.012 * rate);
        amp = 0.4 + 0.6 * rng.uni() * p[1];
      }
      double v = 0;
      if (left > 0) {
        const double noise = rng.bi();
        // Subtracting the low-passed noise leaves its high part, so a higher p[2] gives thinner,
        // sharper claps. The last factor lets the burst fall linearly from 1 towards 0.
        v = (noise - hp.step(noise)) * amp * (double(left) / (0.012 * rate));
        --left;
      }
      lastNoise = v;
      const double swell = std::min(1.0, u / (0.05 + 0.4 * p[3])) * std::min(1.0, (1.0 - u) / 0.3);
      out[i] = lastNoise * swell;
    }
  } else if (s.recipe == "whistles") {
    const int whistlers = std::clamp(int(p[1]), 1, 60);
    for (int w = 0; w < whistlers; ++w) {
      const double f = p[0] * (1.0 + 0.18 * rng.bi());
      // Start and length are shares of the whole sound. A whistler that starts late with a long
      // whistle runs past the end and is cut there, where the edge ramp in makeSound brings the
      // sound to zero.
      const double start = rng.uni() * 0.5, length = 0.25 + 0.5 * rng.uni();
      const double glide = p[2] * rng.bi();
      double phase = 0;
      for (size_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        if (u < start || u > start + length) continue;
        const double within = (u - start) / length;
        phase += f * (1.0 + glide * within) / rate;
        out[i] += sinTurns(phase) * std::min(1.0, within * 10.0) * std::min(1.0, (1.0 - within) * 10.0) / std::sqrt(whistlers);
      }
    }
  } else if (s.recipe == "shout") {
    double phase = 0;
    Resonator f1, f2;
    for (size_t i = 0; i < n; ++i) {
      const double u = double(i) / double(n);
      const int a = vowelIndex(p[1]), b = vowelIndex(p[2]);
      if (i % 32 == 0) {
        // Both formants move in a straight line from the vowel p[1] to the vowel p[2] over the
        // sound, which makes the shout slide from one to the other.
        f1.set(kVowels[a][0] + (kVowels[b][0] - kVowels[a][0]) * u, 90, rate);
        f2.set(kVowels[a][1] + (kVowels[b][1] - kVowels[a][1]) * u, 130, rate);
      }
      // The pitch climbs to its highest point at 30% of the length and returns to p[0] at the end.
      // With p[3] = 1 the top is 1.35 times p[0].
      const double contour = 1.0 + p[3] * (u < 0.3 ? u / 0.3 : 1.0 - (u - 0.3) / 0.7) * 0.35;
      phase += p[0] * contour / rate;
      phase -= std::floor(phase);
      const double src = (2.0 * phase - 1.0) + 0.05 * rng.bi();
      const double v = f1.step(src) * 3.0 + f2.step(src) * 2.0;
      out[i] = v * std::min(1.0, u / 0.06) * std::min(1.0, (1.0 - u) / 0.25);
    }
  } else if (s.recipe == "drum") {
    const double every = rate / std::max(0.5, p[1]);
    for (size_t i = 0; i < n; ++i) {
      const double since = std::fmod(double(i), every) / rate;
      const int beatNo = int(double(i) / every);
      // With p[2] = 4 the beats 0, 4, 8 and so on are at full level and the others at 0.6. With
      // p[2] = 0 no beat is accented; the inner max keeps the remainder's divisor from being zero
      // whatever p[2] holds.
      const double accent = (int(p[2]) > 0 && beatNo % std::max(1, int(p[2])) == 0) ? 1.0 : 0.6;
      out[i] = accent * (sinTurns(since * (p[0] + 60 * expNeg(since * 30))) * expNeg(since * 14) +
                         0.2 * rng.bi() * expNeg(since * 50));
    }
  } else if (s.recipe == "horn") {
    const int blasts = std::max(1, int(p[1]));
    const double slot = double(n) / blasts;
    OnePole lp;
    lp.set(800 + 3000 * p[2], rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double within = std::fmod(double(i), slot) / slot;
      const double on = within < 0.8 ? std::min(1.0, within / 0.05) * std::min(1.0, (0.8 - within) / 0.05) : 0.0;
      phase += p[0] / rate;
      phase -= std::floor(phase);
      // The filter is stepped through the gaps too, where on is 0, so it follows the running
      // sawtooth and does not start from an old state at the next blast.
      out[i] = on * lp.step(2.0 * phase - 1.0) * 2.0;
    }
  } else if (s.recipe == "bell") {
    const int strikes = std::max(1, int(p[1]));
    const double slot = double(n) / strikes;
    const double partials[4] = {1.0, 2.76, 5.40, 8.93};
    for (size_t i = 0; i < n; ++i) {
      const double t = std::fmod(double(i), slot) / rate;
      double v = 0;
      // t starts from 0 at every strike, so each one cuts off what still rings of the last. The
      // partials are not whole multiples of p[0], and the fourth decays four times as fast as the
      // first.
      for (int k = 0; k < 4; ++k) v += sinTurns(t * p[0] * partials[k]) / (k + 1) * expNeg(t * p[2] * (1 + k));
      out[i] = v;
    }
  } else if (s.recipe == "blip") {
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double u = double(i) / double(n);
      phase += (p[0] + (p[1] - p[0]) * u) / rate;
      // p[2] above 0.5 selects a square wave, held at 0.6 because it is louder than a sine of the
      // same peak.
      const double tone = p[2] > 0.5 ? (sinTurns(phase) >= 0 ? 0.6 : -0.6) : sinTurns(phase);
      out[i] = tone * std::min(1.0, u / 0.05) * std::min(1.0, (1.0 - u) / 0.3);
    }
  } else if (s.recipe == "boom") {
    OnePole lp;
    lp.set(900, rate);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      out[i] = ((1.0 - p[1]) * sinTurns(t * p[0] * (1.0 + expNeg(t * 20))) + p[1] * lp.step(rng.bi()) * 3.0) *
               envelope(i, 0.003, p[2]);
    }
  } else if (s.recipe == "tune") {
    // A tune takes nothing from rng or p. It returns the score's rendering directly, repeated to
    // fill n, including the extra samples a loop asks for.
    auto it = scores.find(s.score);
    if (it == scores.end()) refuse("sounds.csv: " + s.name + " names the score \"" + s.score + "\", which scores.txt lacks");
    return renderScore(it->second, s.score, rate, n);
  } else {
    refuse("sounds.csv: " + s.name + " has the unknown recipe \"" + s.recipe + "\"");
  }
  return out;
}

// Peak of the samples and RMS over the part louder than -40 dBFS, both in dBFS.
void measure(const std::vector<int16_t>& pcm, double* peakDb, double* rmsDb) {
  // Widening to int before std::abs matters for -32768, whose positive value does not fit 16 bits.
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  *peakDb = gainToDb(peak / 32768.0);
  double sum = 0;
  size_t count = 0;
  // The gate leaves out quiet stretches, so a short hit with a long tail is judged by its audible
  // part. If no sample passes, the RMS is -200 dBFS, which falls below any sensible window instead
  // of dividing by zero.
  const double floor = 32768.0 * dbToGain(-40);
  for (int16_t v : pcm)
    if (std::abs(double(v)) > floor) sum += double(v) * v, ++count;
  *rmsDb = count ? gainToDb(std::sqrt(sum / double(count)) / 32768.0) : -200.0;
}

// Turns a recipe or a spoken call into finished 16-bit samples in s.pcm. The order counts: loop
// join or edge ramps first, then the peak scaling, then the checks on the rounded samples, so that
// what is measured is exactly what is stored.
void makeSound(Sound& s, const std::map<std::string, Score>& scores, const std::map<std::string, LoudnessClass>& classes) {
  auto cls = classes.find(s.cls);
  if (cls == classes.end()) refuse("sounds.csv: " + s.name + " has the unknown class \"" + s.cls + "\"");
  const size_t n = size_t(s.seconds * s.rate);
  // The minimum also protects the divisions below: with 16 samples n / 4 is 4 and n / 8 is 2, so
  // neither fade nor edge becomes zero at the accepted rates.
  if (n < 16) refuse("sounds.csv: " + s.name + " is too short");
  // A loop is made from a longer rendering whose tail is faded into its head, so that the last sample
  // leads into the first.
  const size_t fade = s.loop ? std::min<size_t>(n / 4, size_t(s.rate / 5)) : 0;
  // A loop renders fade samples more than it keeps. fade is 200 ms, at most a quarter of the loop:
  // 4410 samples for one second at 22050 Hz.
  std::vector<double> raw = s.spoken.empty() ? synthesise(s, scores, n + fade)
                                              : std::vector<double>(s.spoken.begin(), s.spoken.end());
  if (s.loop) {
    for (size_t i = 0; i < fade; ++i) {
      // At i = 0 the weight is 0, so the first sample becomes raw[n], the one that followed raw[n
      // - 1] in the long rendering; that makes the join continuous. The weight then grows until
      // the original head has taken over at the end of the fade.
      const double w = double(i) / double(fade);
      raw[i] = raw[i] * w + raw[n + i] * (1.0 - w);
    }
  }
  raw.resize(n);
  // Start and end at rest (a one-shot), then normalise to the class's peak.
  if (!s.loop) {
    // The ramps last about 2 ms, 45 samples at 22050 Hz, and at most an eighth of the sound each.
    // At i = 0 the factor is 0, so the first and last samples are exactly zero and playback starts
    // and stops without a click.
    const size_t edge = std::min<size_t>(n / 8, size_t(s.rate / 500) + 1);
    for (size_t i = 0; i < edge; ++i) {
      raw[i] *= double(i) / double(edge);
      raw[n - 1 - i] *= double(i) / double(edge);
    }
  }
  double peak = 0;
  for (double v : raw) peak = std::max(peak, std::fabs(v));
  // Stops an all-zero rendering before the division by peak, and a peak of NaN would fail the
  // comparison as well.
  if (!(peak > 0)) refuse("sounds.csv: " + s.name + " is silent");
  const double scale = dbToGain(cls->second.peakDb) * 32767.0 / peak;
  s.pcm.resize(n);
  for (size_t i = 0; i < n; ++i) s.pcm[i] = int16_t(std::lround(std::clamp(raw[i] * scale, -32767.0, 32767.0)));

  double peakDb, rmsDb;
  measure(s.pcm, &peakDb, &rmsDb);
  if (peakDb > -1.0) refuse(s.name + ": peaks at " + std::to_string(peakDb) + " dBFS, above -1");
  // Since the peak is already fixed by the class, a level outside the window means the recipe's
  // shape is too spiky or too dense. Changing its overall gain has no effect here; its decay,
  // noise share or length has.
  if (rmsDb < cls->second.rmsMin || rmsDb > cls->second.rmsMax)
    refuse(s.name + ": its level " + std::to_string(rmsDb) + " dBFS lies outside the " + s.cls + " window " +
           std::to_string(cls->second.rmsMin) + ".." + std::to_string(cls->second.rmsMax));
  if (s.loop) {
    // The join is judged against the loop's own movement: with a mean step of 100 between
    // neighbours the limit is 464. A noisy loop may therefore step further than a smooth one, and
    // the added 64 keeps very quiet loops from failing over rounding.
    double meanStep = 0;
    for (size_t i = 1; i < n; ++i) meanStep += std::fabs(double(s.pcm[i]) - s.pcm[i - 1]);
    meanStep /= double(n - 1);
    const double join = std::fabs(double(s.pcm[0]) - s.pcm[n - 1]);
    if (join > 4.0 * meanStep + 64.0)
      refuse(s.name + ": the loop's end steps " + std::to_string(int(join)) + " onto its start (a step above " +
             std::to_string(int(4.0 * meanStep + 64.0)) + ")");
  }
}

// ---------------------------------------------------------------------------------------------------
// Sound modules

testkit::BankSample bankSample(const Sound& s) {
  testkit::BankRegion r;
  r.tags.field(160, 8, 1).field(132, s.rate, 2).field(133, int64_t(s.pcm.size()), 4).field(6, s.loop ? 60 : 40, 1);
  if (s.loop) r.tags.field(134, 0, 4).field(135, int64_t(s.pcm.size()), 4);
  r.channels.push_back(testkit::pcm16(s.pcm));
  testkit::BankSample b;
  b.regions.push_back(r);
  return b;
}

// How a patch plays, named by the shape column of banks.csv. Struck, Placed and Whistle take pan
// and distance from the event; Level and Loop can pick a group by the event's first parameter;
// Loop, StreamLoop, StreamOne and Silent last until the event is released, while the others end
// with their sample.
enum class Shape { Struck, Placed, Whistle, Level, Call, Plain, Loop, StreamLoop, StreamOne, Silent };

Shape shapeOf(const std::string& text, const std::string& where) {
  static const std::map<std::string, Shape> kShapes = {
      {"struck", Shape::Struck}, {"placed", Shape::Placed}, {"whistle", Shape::Whistle}, {"level", Shape::Level},
      {"call", Shape::Call},     {"plain", Shape::Plain},   {"loop", Shape::Loop},       {"streamloop", Shape::StreamLoop},
      {"streamone", Shape::StreamOne}, {"silent", Shape::Silent}};
  auto it = kShapes.find(text);
  if (it == kShapes.end()) refuse(where + ": unknown shape \"" + text + "\"");
  return it->second;
}

// Answers the position in kSoundItems, not the item's id, or -1 if none matches. Name and kind
// must both agree, so a variable's name in the event column is not found.
int itemIndex(const std::string& name, Aems::ItemKind kind) {
  for (int i = 0; i < Aems::SI_COUNT; ++i)
    if (Aems::kSoundItems[i].kind == kind && name == Aems::kSoundItems[i].name) return i;
  return -1;
}

// Ties an offset in the working area to an item of the sound events module. The item is used as an
// index without a check, so callers must pass a result of itemIndex() that is not -1.
testkit::ModuleBinding binding(uint32_t place, int item) {
  const Aems::SoundItem& s = Aems::kSoundItems[item];
  const uint8_t kind = s.kind == Aems::ITEM_VARIABLE ? 0 : s.kind == Aems::ITEM_EVENT ? 1 : 2;
  return {place, kind, Aems::kSoundModuleId, s.id, s.name};
}

// Builds one patch: a working area laid out as the patch engine reads it, and the program over it.
class PatchBuilder {
 public:
  // Lays out the fixed start of the area in this order: the 20-byte watch block if wanted, 28
  // bytes per variable, the parameter block, then the 16-byte header. With a watch block, one
  // variable and two parameters these start at 0, 20, 48 and 76. Working words that buildPatch
  // takes later follow the header.
  PatchBuilder(testkit::ModuleSpec& spec, int event, bool watch, int params, const std::vector<int>& variables)
      : spec_(spec) {
    p_.trigger = binding(0, event);
    p_.watch = watch ? 1 : 0;
    if (watch) area_.resize(20, 0);
    for (int v : variables) {
      const uint32_t at = Take(28);
      varAt_.push_back(at);
      p_.bindings.push_back(binding(at, v));
    }
    p_.variableBindings = uint16_t(variables.size());
    if (params > 0) {
      p_.copyParams = 1;
      paramsAt_ = Take(20 + 4u * uint32_t(params));
      area_[paramsAt_ + 16] = uint8_t(params);
    }
    header_ = Take(16);
    p_.headerOffset = header_;
  }

  // Reserves zeroed bytes at the end of the area and answers their offset. Sizes are rounded up to
  // 4, so every offset stays word-aligned. Offsets remain valid as the area grows, which pointers
  // into the vector would not.
  uint32_t Take(uint32_t n) {
    const uint32_t at = uint32_t(area_.size());
    area_.resize(at + ((n + 3) & ~3u), 0);
    return at;
  }
  uint32_t Const(int32_t v) {
    const uint32_t at = Take(4);
    putWord(area_, at, uint32_t(v));
    return at;
  }
  void Set(uint32_t at, int32_t v) { putWord(area_, at, uint32_t(v)); }
  void SetF(uint32_t at, float v) { putFloat(area_, at, v); }
  // Meaningful only if the builder was made with params > 0 and i is below that count; otherwise
  // the offset points into some other block. buildPatch asks for at least one parameter for every
  // shape that plays.
  uint32_t Param(int i) const { return paramsAt_ + 20 + 4u * uint32_t(i); }
  uint32_t VarState(size_t i) const { return varAt_[i]; }
  uint32_t Header() const { return header_; }

  // Calls and moves run in the order they are added, so a word must be moved into a state before
  // the call that reads it. The default out is used by calls whose result no later step reads.
  void Call(uint32_t fn, uint32_t state, uint32_t out = 0xFFFFFFFFu) { p_.code.push_back(testkit::callFn(fn, state, out)); }
  void Move(uint32_t from, uint32_t to) { p_.code.push_back(testkit::moveWord(from, to)); }

  // Module data: a table {kind 4 (32-bit), count, lo, hi, steps, elements} interpolated linearly.
  uint32_t Table(int32_t lo, int32_t hi, const std::vector<int32_t>& values) {
    const uint32_t at = uint32_t(spec_.data.size());
    spec_.data.resize(at + 16 + 4 * values.size(), 0);
    spec_.data[at] = 4;
    spec_.data[at + 2] = uint8_t(values.size());
    spec_.data[at + 3] = uint8_t(values.size() >> 8);
    putWord(spec_.data, at + 4, uint32_t(lo));
    putWord(spec_.data, at + 8, uint32_t(hi));
    putFloat(spec_.data, at + 12, float(values.size() - 1) / float(hi - lo));
    for (size_t i = 0; i < values.size(); ++i) putWord(spec_.data, at + 16 + 4 * uint32_t(i), uint32_t(values[i]));
    return testkit::kModuleDataBase + at;
  }
  // A table lookup of a working word: its state {table, last input (never seen), output, input}.
  uint32_t Lookup(uint32_t table, uint32_t inputWord) {
    const uint32_t st = Take(16);
    Set(st, int32_t(table));
    // The state's first word holds a module data address, not a plain number, and dataRefs lists
    // the places of such words. Player() does the same for its choice list; a new state that holds
    // a data address needs an entry as well.
    p_.dataRefs.push_back(st);
    // No input used here equals INT32_MIN, so the first lookup cannot be mistaken for a repeat of
    // the last input.
    Set(st + 4, INT32_MIN);
    Move(inputWord, st + 12);
    Call(15, st, st + 8);
    return st + 8;
  }
  // round(a * b / 32767): a level scaled by another.
  uint32_t Scale(uint32_t a, uint32_t b) {
    const uint32_t st = Take(12);
    SetF(st, 1.0f / 32767.0f);
    Move(a, st + 4);
    Move(b, st + 8);
    Call(35, st, st + 4);
    return st + 4;
  }
  // The current value of variable binding i.
  uint32_t Variable(size_t i) {
    const uint32_t out = Take(4);
    Call(2, VarState(i), out);
    return out;
  }

  // A sound player with its choice list and parameter targets; answers its state offset.
  uint32_t Player(const std::vector<std::array<uint32_t, 3>>& choices, const std::vector<uint8_t>& targets) {
    const uint32_t list = uint32_t(spec_.data.size());
    spec_.data.resize(list + 4 + 12 * choices.size(), 0);
    putWord(spec_.data, list, uint32_t(choices.size()));
    for (size_t i = 0; i < choices.size(); ++i)
      for (int k = 0; k < 3; ++k) putWord(spec_.data, list + 4 + 12 * uint32_t(i) + 4 * k, choices[i][size_t(k)]);
    const uint32_t at = Take(28 + 12 * uint32_t(targets.size()));
    Set(at + 4, int32_t(testkit::kModuleDataBase + list));
    p_.dataRefs.push_back(at + 4);
    area_[at + 16] = 0xFF;
    area_[at + 14] = uint8_t(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) area_[at + 28 + 12 * i] = targets[i];
    p_.playerSlots.push_back(at);
    return at;
  }
  // i is the position in the target list given to Player(), not the target's own number: with the
  // targets {2, 14, 3, 15}, index 2 is the value of target 3.
  static uint32_t ParamValue(uint32_t player, int i) { return player + 28 + 12 * uint32_t(i) + 8; }
  static uint32_t Request(uint32_t player) { return player + 24; }
  static uint32_t Choice(uint32_t player) { return player + 20; }

  // Closes the program and copies the area as the template of new instances. It has to come last
  // and once: later Set or Take calls would not reach the returned patch, and a second call would
  // add another end mark.
  testkit::ModulePatch Finish(uint16_t maxInstances) {
    p_.code.push_back({0});
    p_.maxInstances = maxInstances;
    p_.templ = area_;
    return p_;
  }

 private:
  testkit::ModuleSpec& spec_;
  testkit::ModulePatch p_;
  std::vector<uint8_t> area_;
  std::vector<uint32_t> varAt_;
  uint32_t paramsAt_ = 0;
  uint32_t header_ = 0;
};

struct PatchRow {
  std::string bank, stream, event, shape, where;
  std::vector<std::string> variables;
  std::vector<std::vector<std::string>> groups;  // sounds by level ("/")
};

// Splits at sep, trims spaces and drops empty pieces, so repeated spaces and a trailing separator
// do no harm. "a b / c" split at '/' gives "a b" and "c".
std::vector<std::string> words(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string w;
  std::istringstream in(text);
  while (std::getline(in, w, sep)) {
    w.erase(0, w.find_first_not_of(' '));
    w.erase(w.find_last_not_of(' ') + 1);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Goes by the name alone. Such a variable is taken to run from 0 to 100, and buildLevel stretches
// it to 0..32767 before multiplying; any other is used as a full-range level.
bool isIntensity(int item) { return std::strstr(Aems::kSoundItems[item].name, "Intensity") != nullptr; }

// What the patches of one bank share while they are built. stream and streamAt must be complete
// before buildPatch runs, because it looks up the layers' offsets; samples is filled by buildPatch
// and is complete only after the last patch.
struct BankBuild {
  testkit::ModuleSpec spec;
  std::vector<std::string> samples;  // bank A, in order
  std::string streamName;
  std::vector<uint8_t> stream;
  std::map<std::string, std::pair<uint32_t, uint32_t>> streamAt;  // sound: intro, loop offsets
  std::set<std::string> events;
};

// Gives a sound its number in the bank on first use and the same number afterwards, so a sound
// used by several patches is stored once. build() writes the samples in this same order, which is
// what keeps the numbers right.
int sampleNumber(BankBuild& b, const std::string& sound) {
  auto it = std::find(b.samples.begin(), b.samples.end(), sound);
  if (it != b.samples.end()) return int(it - b.samples.begin());
  b.samples.push_back(sound);
  return int(b.samples.size() - 1);
}

// The level of a patch: the product of its variables (an intensity counted 0..100), then the distance
// and force of its event. Answers the working word that holds it.
uint32_t buildLevel(PatchBuilder& pb, const std::vector<int>& vars, int distanceParam, int forceParam) {
  uint32_t level = 0;
  bool have = false;
  for (size_t i = 0; i < vars.size(); ++i) {
    uint32_t v = pb.Variable(i);
    if (isIntensity(vars[i])) v = pb.Lookup(pb.Table(0, 100, {0, 32767}), v);
    level = have ? pb.Scale(level, v) : v;
    have = true;
  }
  // Without variables the level starts at full. Distance then takes it from 32767 at 0 over 20000
  // at 250 to 6000 at 500, and force lifts it from 12000 at 0 to 32767 at 100, so the weakest
  // touch can still be heard.
  if (!have) level = pb.Const(32767);
  if (distanceParam >= 0) level = pb.Scale(level, pb.Lookup(pb.Table(0, 500, {32767, 20000, 6000}), pb.Param(distanceParam)));
  if (forceParam >= 0) level = pb.Scale(level, pb.Lookup(pb.Table(0, 100, {12000, 32767}), pb.Param(forceParam)));
  return level;
}

// Ends the instance when `flag` holds 1.
void endWhen(PatchBuilder& pb, uint32_t flag) {
  pb.Move(flag, pb.Header() + 12);
  pb.Call(4, pb.Header());
}

// Builds one row of banks.csv. Names are checked first, so a bad row is refused before it adds
// anything to the bank. The stream and sample branches then follow one pattern: compute the level,
// fill the player's state, run the player, and last decide whether the instance ends.
testkit::ModulePatch buildPatch(BankBuild& b, const PatchRow& row, const std::map<std::string, Sound>& sounds) {
  const int event = itemIndex(row.event, Aems::ITEM_EVENT);
  if (event < 0) refuse(row.where + ": \"" + row.event + "\" is no event of the sound events module");
  const Aems::SoundItem& item = Aems::kSoundItems[event];
  std::vector<int> vars;
  for (const std::string& v : row.variables) {
    const int index = itemIndex(v, Aems::ITEM_VARIABLE);
    if (index < 0) refuse(row.where + ": \"" + v + "\" is no variable of the sound events module");
    vars.push_back(index);
  }
  const Shape shape = shapeOf(row.shape, row.where);
  for (const auto& g : row.groups)
    for (const std::string& s : g)
      if (!sounds.count(s)) refuse(row.where + ": the sound \"" + s + "\" is not in sounds.csv");
  const bool held = shape == Shape::Loop || shape == Shape::StreamLoop || shape == Shape::StreamOne || shape == Shape::Silent;
  // The crowd intensity is appended last, so the row's own variables keep their positions and the
  // stream branch can find it at vars.size() - 1.
  if (shape == Shape::StreamLoop) vars.push_back(Aems::SI_gCrowdloop_Intensity);
  const int params = std::max<int>(item.params, shape == Shape::Silent ? 0 : 1);
  PatchBuilder pb(b.spec, event, held, params, vars);
  b.events.insert(row.event);

  if (shape == Shape::Silent) {
    // Plays nothing, but gives the bank a patch for the event, so that the coverage check in
    // build() is met. The instance ends when the event is released.
    const uint32_t released = pb.Take(4);
    pb.Call(0, 0, released);
    endWhen(pb, released);
    return pb.Finish(2);
  }

  if (shape == Shape::StreamLoop || shape == Shape::StreamOne) {
    const size_t layers = shape == Shape::StreamLoop ? 2 : 1;
    if (row.groups.size() != 1 || row.groups[0].size() != layers)
      refuse(row.where + ": a " + row.shape + " names " + std::to_string(layers) + " sound(s)");
    // Leaves the appended crowd intensity out of the common level. It shapes the two layers in
    // opposite directions, so it must not also scale both of them.
    const std::vector<int> baseVars(vars.begin(), vars.end() - (layers == 2 ? 1 : 0));
    const uint32_t released = pb.Take(4);
    pb.Call(0, 0, released);
    // The two words hold 1 and the released flag. The difference is written back over the 1: while
    // the flag is 0 this stores 1 again, and on release it becomes 0. endWhen comes after the
    // players, so they still see the request of 0 before the instance ends.
    const uint32_t request = pb.Take(8);
    pb.Set(request, 1);
    pb.Move(released, request + 4);
    pb.Call(23, request, request);  // 1 - released
    std::vector<uint32_t> levelVars;
    uint32_t base = buildLevel(pb, baseVars, -1, -1);
    for (size_t layer = 0; layer < layers; ++layer) {
      const auto& at = b.streamAt.at(row.groups[0][layer]);
      const uint32_t player = pb.Player({{2u | (5u << 8), at.first, at.second}}, {2});
      uint32_t level = base;
      if (layers == 2) {
        // The intensity fades from the first layer to the second: at 0 they are at 32767 and 2000,
        // at 50 at 26000 and 16000, at 100 at 9000 and 32767. Neither is ever silent, so the
        // change is gradual.
        const uint32_t intensity = pb.Variable(vars.size() - 1);
        const std::vector<int32_t> curve = layer == 0 ? std::vector<int32_t>{32767, 26000, 9000}
                                                      : std::vector<int32_t>{2000, 16000, 32767};
        level = pb.Scale(base, pb.Lookup(pb.Table(0, 100, curve), intensity));
      }
      pb.Move(level, PatchBuilder::ParamValue(player, 0));
      pb.Move(request, PatchBuilder::Request(player));
      pb.Call(27, player);
    }
    endWhen(pb, released);
    return pb.Finish(1);
  }

  // Sample players: the choice list is every sound of every group, in order.
  std::vector<std::array<uint32_t, 3>> choices;
  std::vector<int> groupStart;
  for (const auto& g : row.groups) {
    groupStart.push_back(int(choices.size()));
    for (const std::string& s : g) choices.push_back({0u, uint32_t(sampleNumber(b, s)), 0u});
  }
  if (choices.empty()) refuse(row.where + ": a patch that plays needs a sound");
  // Targets: volume now and at the start, pan now and at the start.
  const bool placedShape = shape == Shape::Struck || shape == Shape::Placed || shape == Shape::Whistle;
  const uint32_t player = pb.Player(choices, placedShape ? std::vector<uint8_t>{2, 14, 3, 15} : std::vector<uint8_t>{2, 14});
  int distance = -1, force = -1;
  // For the placed shapes parameter 0 is the pan, 1 the distance and 2 the force, if the event has
  // three. A call has no pan and carries its distance in parameter 0.
  if (placedShape) distance = 1;
  if (shape == Shape::Struck && item.params >= 3) force = 2;
  if (shape == Shape::Call) distance = 0;
  // Which sound: a random one of the group the level (or kind) picks.
  const uint32_t once = pb.Const(1);
  const uint32_t random = pb.Take(16);
  const int perGroup = int(row.groups[0].size());
  pb.Set(random + 4, perGroup);
  pb.Call(3, once, random + 12);
  if (shape == Shape::Whistle) {
    // The event names the sound itself: parameter 2 is used directly as the place in the choice
    // list, so the order of the sounds in the row matters.
    pb.Move(pb.Param(2), PatchBuilder::Choice(player));
  } else if ((shape == Shape::Level || shape == Shape::Loop) && row.groups.size() > 1) {
    // The choice is level * perGroup + a random number within the group. With groups of 2, level 2
    // and random 1 give 2 * 2 + 1 = 5, the last of six sounds. The formula finds a group's start
    // only if all groups have the same size.
    for (const auto& g : row.groups)
      if (int(g.size()) != perGroup) refuse(row.where + ": every level needs as many sounds");
    const uint32_t mul = pb.Take(8);
    pb.Move(pb.Param(0), mul);
    pb.Set(mul + 4, perGroup);
    const uint32_t add = pb.Take(8);
    pb.Call(24, mul, add);
    pb.Call(7, random, add + 4);
    pb.Call(36, add, PatchBuilder::Choice(player));
  } else {
    pb.Call(7, random, PatchBuilder::Choice(player));
  }
  const uint32_t level = buildLevel(pb, vars, distance, force);
  pb.Move(level, PatchBuilder::ParamValue(player, 0));
  // The level goes to both the running and the starting volume. Without the second, the first
  // moment of the sound would not have the computed level. The pan is handled the same way below.
  pb.Move(level, PatchBuilder::ParamValue(player, 1));
  if (placedShape) {
    pb.Move(pb.Param(0), PatchBuilder::ParamValue(player, 2));
    pb.Move(pb.Param(0), PatchBuilder::ParamValue(player, 3));
  }
  // Unlike the one-shots below, a loop asks the player to play for as long as the event is held,
  // and the player runs once more with a request of 0 before the instance ends.
  if (shape == Shape::Loop) {
    const uint32_t released = pb.Take(4);
    pb.Call(0, 0, released);
    const uint32_t request = pb.Take(8);
    pb.Set(request, 1);
    pb.Move(released, request + 4);
    pb.Call(23, request, PatchBuilder::Request(player));
    pb.Call(27, player);
    endWhen(pb, released);
    return pb.Finish(1);
  }
  pb.Set(PatchBuilder::Request(player), 1);
  // The player writes whether it is playing into stop + 4, and 1 minus that goes to the header's
  // end flag. So this has to follow the player's call; the instance then ends by itself when the
  // sound is over.
  const uint32_t stop = pb.Take(8);
  pb.Set(stop, 1);
  pb.Call(27, player, stop + 4);
  pb.Call(23, stop, pb.Header() + 12);  // 1 - playing
  pb.Call(4, pb.Header());
  return pb.Finish(shape == Shape::Call ? 2 : 4);
}

// ---------------------------------------------------------------------------------------------------
// The song list

void putText(std::vector<uint8_t>& record, size_t at, size_t width, const std::string& text, const std::string& where) {
  if (text.size() >= width) refuse(where + ": \"" + text + "\" does not fit its " + std::to_string(width) + " bytes");
  std::memcpy(record.data() + at, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------------

void build(const fs::path& sources, const fs::path& out) {
  const fs::path audio = sources / "audio";

  std::map<std::string, LoudnessClass> classes;
  for (const auto& r : csvRows(audio / "classes.csv")) {
    // The last cell of a row holds its place in the source for messages, which is why the expected
    // size is one above the number of fields here and in the other tables.
    if (r.size() != 5) refuse(r.back() + ": a class row has 4 fields");
    classes[r[0]] = {number(r[1], r.back()), number(r[2], r.back()), number(r[3], r.back())};
  }
  const std::map<std::string, Score> scores = readScores(audio / "scores.txt");
  // The players' calls in their team's language, where the speech program has a voice for it; the others
  // keep their synthesised shout.
  std::map<std::string, std::pair<std::string, std::string>> calls;
  for (const auto& r : csvRows(audio / "calls.csv")) {
    if (r.size() != 4) refuse(r.back() + ": a call row has 3 fields");
    calls[r[0]] = {r[1], r[2]};
  }
  const bool speaks = speechAvailable();
  if (!speaks) std::cerr << "zevo_make_audio: espeak-ng is not installed: the players' calls are synthesised shouts\n";
  std::map<std::string, Sound> sounds;
  for (const auto& r : csvRows(audio / "sounds.csv")) {
    if (r.size() != 12) refuse(r.back() + ": a sound row has 11 fields");
    Sound s;
    s.name = r[0];
    s.cls = r[1];
    s.recipe = r[2];
    s.seconds = number(r[3], r.back());
    s.rate = int(number(r[4], r.back()));
    s.loop = r[5] == "1";
    if (s.recipe == "tune") s.score = r[6];
    // For a tune the first parameter column holds the score's name, which number() would refuse,
    // so p[0] is set to 0 without reading it.
    for (int k = 0; k < 4; ++k) s.p[k] = s.recipe == "tune" && k == 0 ? 0 : number(r[size_t(6 + k)], r.back());
    s.seed = uint32_t(number(r[10], r.back()));
    if (s.rate < 8000 || s.rate > 48000) refuse(r.back() + ": rate out of 8000..48000");
    if (sounds.count(s.name)) refuse(r.back() + ": the sound \"" + s.name + "\" again");
    if (auto call = calls.find(s.name); speaks && call != calls.end()) {
      s.spoken = speakCall(call->second.second, call->second.first, s.rate, out / "call-scratch");
      // The spoken length replaces the one in sounds.csv, so makeSound keeps the whole call. If
      // speech gave no samples, the recipe and its length stay in force and the call is
      // synthesised.
      if (!s.spoken.empty()) s.seconds = double(s.spoken.size()) / s.rate;
      if (s.spoken.empty()) std::cerr << "zevo_make_audio: no voice \"" << call->second.first << "\": " << s.name << " stays a shout\n";
    }
    makeSound(s, scores, classes);
    sounds[s.name] = s;
  }

  // The banks, in the order of their first row.
  std::vector<std::string> bankOrder;
  std::map<std::string, std::vector<PatchRow>> rows;
  for (const auto& r : csvRows(audio / "banks.csv")) {
    if (r.size() != 7) refuse(r.back() + ": a bank row has 6 fields");
    PatchRow row;
    row.bank = r[0];
    row.stream = r[1];
    row.event = r[2];
    row.shape = r[3];
    row.variables = words(r[4], '+');
    for (const std::string& g : words(r[5], '/')) row.groups.push_back(words(g, ' '));
    row.where = r.back();
    // This has to come before the next line, since rows[row.bank] creates the entry. The other way
    // round, no bank would ever be put in bankOrder.
    if (!rows.count(row.bank)) bankOrder.push_back(row.bank);
    rows[row.bank].push_back(row);
  }

  testkit::BigWriter bankArchive, streamArchive, audioArchive;
  // The sound events module, from the game's own item table.
  {
    std::vector<testkit::VoksItem> functions, events, variables;
    for (const Aems::SoundItem& s : Aems::kSoundItems) {
      if (s.kind == Aems::ITEM_FUNCTION) functions.push_back({s.id, s.name, 0});
      if (s.kind == Aems::ITEM_EVENT) events.push_back({s.id, s.name, 0});
      // The third value is 50 for a variable with a range up to 100, the middle of the scale
      // isIntensity works on; 1 for the two on/off switches named here; and full level for the
      // rest.
      if (s.kind == Aems::ITEM_VARIABLE) variables.push_back({s.id, s.name, s.range[0].max == 100 ? 50 : std::strcmp(s.name, "Element_On") == 0 || std::strcmp(s.name, "PlayerCall_On") == 0 ? 1 : 32767});
    }
    bankArchive.add("zvmod.voks", testkit::writeVoksModule(Aems::kSoundModuleId, functions, events, variables));
  }

  std::map<std::string, std::set<std::string>> bankEvents;
  for (const std::string& name : bankOrder) {
    BankBuild b;
    const std::vector<PatchRow>& patches = rows[name];
    // Only the bank's first row decides the name of its stream file; all streamed layers of the
    // bank go into that one file.
    b.streamName = patches.front().stream;
    // The streamed layers: each an intro (the loop's last half second, faded in) and the loop.
    for (const PatchRow& row : patches) {
      if (row.shape != "streamloop" && row.shape != "streamone") continue;
      if (b.streamName.empty()) refuse(row.where + ": a streamed patch in a bank without a stream file");
      // A streamed row without sounds is passed over here and refused by buildPatch, which checks
      // the number of layers.
      for (const std::string& layer : row.groups.empty() ? std::vector<std::string>{} : row.groups[0]) {
        auto it = sounds.find(layer);
        if (it == sounds.end()) refuse(row.where + ": the sound \"" + layer + "\" is not in sounds.csv");
        if (!it->second.loop) refuse(row.where + ": the streamed sound \"" + layer + "\" does not loop");
        const std::vector<int16_t>& pcm = it->second.pcm;
        // The intro is half a second or the whole loop if that is shorter. Since the loop's end
        // leads into its start, fading in its last part brings the sound up from silence and runs
        // on into the loop without a step.
        const size_t introLength = std::min(pcm.size(), size_t(it->second.rate / 2));
        std::vector<int16_t> intro(pcm.end() - long(introLength), pcm.end());
        for (size_t i = 0; i < intro.size(); ++i) intro[i] = int16_t(intro[i] * double(i) / double(intro.size()));
        // Offsets count from the start of the bank's joined stream data. Intro and loop are each a
        // complete stream file of their own, appended one after the other, and buildPatch passes
        // both offsets to the player.
        const uint32_t introAt = uint32_t(b.stream.size());
        auto introFile = testkit::writeStreamFile({streamSection(intro, it->second.rate)});
        b.stream.insert(b.stream.end(), introFile.begin(), introFile.end());
        const uint32_t loopAt = uint32_t(b.stream.size());
        auto loopFile = testkit::writeStreamFile({streamSection(pcm, it->second.rate)});
        b.stream.insert(b.stream.end(), loopFile.begin(), loopFile.end());
        b.streamAt[layer] = {introAt, loopAt};
      }
    }
    // Has to follow the loop above, which fills streamAt, and come before the samples are written,
    // because building the patches decides which samples the bank holds and in what order.
    for (const PatchRow& row : patches) b.spec.patches.push_back(buildPatch(b, row, sounds));
    std::vector<testkit::BankSample> bankSamples;
    for (const std::string& s : b.samples) bankSamples.push_back(bankSample(sounds.at(s)));
    if (!bankSamples.empty()) b.spec.bankA = testkit::writeSampleBank(bankSamples);
    bankArchive.add(name + ".abk", testkit::writeSoundModule(b.spec));
    if (!b.stream.empty()) streamArchive.add(b.streamName, b.stream);
    bankEvents[name] = b.events;
  }

  // Every event the game posts has a patch in each bank the game loads for it.
  auto need = [&](const std::string& bank, const std::string& event) {
    auto it = bankEvents.find(bank);
    if (it == bankEvents.end()) refuse("banks.csv: the bank \"" + bank + "\" is missing; the game loads it for \"" + event + "\"");
    if (!it->second.count(event)) refuse("banks.csv: the bank \"" + bank + "\" has no patch for \"" + event + "\"");
  };
  std::set<std::string> covered;
  // Besides checking each bank for each event, this marks the events as covered for the final test
  // over the item table. An event posted by the game but named in no such call is refused there,
  // so a new event cannot go unnoticed.
  auto needAll = [&](const std::vector<std::string>& banks, const std::vector<std::string>& events) {
    for (const std::string& e : events) {
      covered.insert(e);
      for (const std::string& bank : banks) need(bank, e);
    }
  };
  needAll({"pitch_sfx_dry", "pitch_sfx_wet", "pitch_sfx_funny"},
          {"sfx_kick", "sfx_bounce", "sfx_chest", "sfx_head", "sfx_catch", "sfx_net", "sfx_pass", "sfx_post", "sfx_punch",
           "sfx_slide", "sfx_trap", "sfx_whistle", "sfx_collision"});
  needAll({"crowdreactions_boos", "crowdreactions_whistles", "reactionsSmStad_boos", "reactionsSmStad_whistles"},
          {"Crowdevt_Cheer", "Crowdevt_Applause", "Crowdevt_Boos", "Crowdevt_Oh_Short", "Crowdevt_jeers", "Crowdevt_HomeGoal",
           "crowdevt_multiplepasses", "crowdevt_angry"});
  needAll({"crowdloops", "crowdloops_Africa", "crowdloops_Asia", "crowdloops_SA", "crowdloopsSmStad", "crowdloops_ZV"},
          {"crowd_ramloop", "crowd_streamloop"});
  // Relies on the regional events standing one after another in the item table in the order of
  // kElementRegions: id 1 is the item at SI_elements_SubSaharanAfrica itself, id 11 the tenth
  // after it.
  for (int id = 1; id <= 11; ++id)
    needAll({std::string("elements_") + Aems::kElementRegions[id]}, {Aems::kSoundItems[Aems::SI_elements_SubSaharanAfrica + id - 1].name});
  {
    // The players' calls of every sample team's speech country.
    std::set<int> countries;
    // The set keeps one entry per country, however many teams share it. Country 7 asks for a bank
    // and an event that are both called "playercalls07".
    for (const auto& r : csvRows(sources / "db/teams.csv")) countries.insert(int(number(r[5], r.back())));
    for (int c : countries) {
      char name[32];
      std::snprintf(name, sizeof name, "playercalls%02d", c);
      needAll({name}, {name});
    }
    for (int c = 0; c <= Aems::kPlayerCallLast; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "playercalls%02d", c);
      covered.insert(name);  // countries without a sample team have no bank to load
    }
  }
  {
    std::vector<std::string> fe;
    for (Aems::SoundItemIndex i : Aems::kFrontEndSounds)
      if (i != Aems::SI_COUNT) fe.push_back(Aems::kSoundItems[i].name);
    fe.push_back("counter");
    needAll({"fesfx"}, fe);
  }
  needAll({"besfx"}, {"ducker", "pause", "sfx_Taunts", "NIS_PlayersArgue", "NIS_PlayersCelebrate", "confirm", "updown", "whoosh"});
  needAll({"Transition_sfx"}, {"sfx_transition"});
  needAll({"ZV_NIS"}, {"ZV_NIS_BOOM", "ZV_NIS_ACTION"});
  needAll({"rainloop"}, {"rainloop"});
  needAll({"practicepitch"}, {"practicepitch"});
  {
    // The number of loading loops comes from the game's own settings, so raising it there makes
    // the matching banks required here. Bank 14 is required whatever that number is.
    const int loops = int(iniFloat(sources / "ini/common.ini", "LOADING_MUSIC_LOOPS"));
    std::vector<std::string> banks = {"music_loadloop14"};
    for (int n = 1; n <= loops; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "music_loadloop%02d", n);
      banks.push_back(name);
    }
    needAll(banks, {"music_loadloop"});
  }
  for (const Aems::SoundItem& s : Aems::kSoundItems)
    if (s.use == Aems::OP_POST && !covered.count(s.name))
      refuse(std::string("the game posts \"") + s.name + "\", which no bank it loads is checked for");

  // The mixer presets, for each text language.
  for (const fs::path& file : std::vector<fs::path>(fs::directory_iterator(audio / "presets"), fs::directory_iterator())) {
    if (file.extension() != ".ini") continue;
    const std::string stem = file.stem().string();
    if (std::find(std::begin(Aems::kMixPresets), std::end(Aems::kMixPresets), stem) == std::end(Aems::kMixPresets))
      refuse(file.filename().string() + ": no mixer preset has that name");
  }
  // Goes through the game's list and not the folder, whose order is unspecified, so the archive's
  // order is the same on every machine. Both languages get the same text.
  for (const char* preset : Aems::kMixPresets) {
    const fs::path file = audio / "presets" / (std::string(preset) + ".ini");
    const std::string text = readFile(file);
    for (const char* language : {"eng", "fre"}) audioArchive.add(std::string(preset) + "_" + language + ".ini", text);
  }

  // The songs and anthems: their stream files and the song list (songs first, anthems after).
  std::vector<std::vector<uint8_t>> playlist, anthems;
  for (const auto& [name, score] : scores) {
    // A structured binding cannot be captured by every compiler the tree builds with.
    const auto& keys = score.keys;
    auto key = [&](const char* k) {
      auto it = keys.find(k);
      return it == keys.end() ? std::string() : it->second;
    };
    const std::string file = key("file");
    // Scores without a file key serve just as material for "tune" sounds and get no song file. The
    // rest are handled in the order of their section names, since scores is a sorted map.
    if (file.empty()) continue;
    const std::string where = "scores.txt [" + name + "]";
    const int rate = 16000;
    const size_t n = size_t(number(key("seconds"), where) * rate);
    std::vector<double> raw = renderScore(score, name, rate, n);
    // One second of fade-out, or the whole song if it is shorter. At i = 0 the last sample becomes
    // zero; this also covers a last note cut off by the end of the buffer.
    const size_t fade = std::min<size_t>(n, rate);
    for (size_t i = 0; i < fade; ++i) raw[n - 1 - i] *= double(i) / double(fade);
    double peak = 0;
    for (double v : raw) peak = std::max(peak, std::fabs(v));
    if (!(peak > 0)) refuse(where + ": silent");
    std::vector<int16_t> pcm(n);
    const double scale = dbToGain(classes.at("music").peakDb) * 32767.0 / peak;
    for (size_t i = 0; i < n; ++i) pcm[i] = int16_t(std::lround(raw[i] * scale));
    double peakDb, rmsDb;
    measure(pcm, &peakDb, &rmsDb);
    if (peakDb > -1.0 || rmsDb < classes.at("music").rmsMin || rmsDb > classes.at("music").rmsMax)
      refuse(where + ": its level " + std::to_string(rmsDb) + " dBFS lies outside the music window");
    writeFile(out / "data/audio" / (file + ".sng"), testkit::writeStreamFile({streamSection(pcm, rate)}));
    // The record starts as zeros, so unused text bytes are defined. The fields are the file name
    // at 0, artist at 8, title at 48, album at 88, the id at 128 and the special flag at 132.
    std::vector<uint8_t> record(Audio::kSongRecordBytes, 0);
    putText(record, 0, 8, file, where);
    putText(record, 8, 40, key("artist"), where);
    putText(record, 48, 40, key("title"), where);
    putText(record, 88, 40, key("album"), where);
    const bool special = key("special") == "1";
    // The cast to a signed integer comes first because converting a negative double straight to an
    // unsigned type is undefined; this way a negative id keeps its bit pattern.
    putWord(record, 128, uint32_t(int32_t(number(key("id"), where))));
    putWord(record, 132, special ? 1u : 0u);
    (special ? anthems : playlist).push_back(record);
  }
  std::vector<uint8_t> songlist;
  for (const auto& r : playlist) songlist.insert(songlist.end(), r.begin(), r.end());
  for (const auto& r : anthems) songlist.insert(songlist.end(), r.begin(), r.end());
  audioArchive.add("songlist.bin", songlist);

  fs::remove_all(out / "call-scratch");
  // Both receive audioArchive, so they have to run before it is built and written below.
  buildSpeech(sources, out, audioArchive);
  buildChants(sources, out, audioArchive);
  writeFile(out / "data/audio/audio.big", audioArchive.build());
  writeFile(out / "data/audio/aemsbank.big", bankArchive.build());
  writeFile(out / "data/audio/aemsstrm.big", streamArchive.build());
}

}  // namespace
}  // namespace sample

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_audio", sample::build); }
