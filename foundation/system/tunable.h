// Typed tunable declarations. Each key the code reads is declared once, near its use, with its type
// and the value it reads as when no source sets it:
//
//   Tunable<float> kBallGravity{"BALL_GRAVITY", 0.0f, TunableRange<float>{-1e6f, 0.0f}};
//   ...
//   const float g = kBallGravity.Get();
//
// A read keeps its value while no key of the store has changed (TUNABLES_changeCount), so a per-tick
// read costs a comparison; a later write of the key is seen by the next read. A key read in several
// files is declared once in a header (an inline variable) that they share.
//
// Keys built at run time (a stem plus a number or a name) are declared as a TunableStem with a pattern
// in which "*" stands for the part built at run time ("OPTIONS/VIBRATION*"); those reads look the key
// up each time.
//
// Every declaration of the program registers itself before main runs, so the declared keys can be
// listed with their types, defaults and ranges (TUNABLES_first). Declaring one key twice is a fault
// that the registry records (TunableDeclaration::DuplicateOf, TUNABLES_reportDuplicates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/system/tunable_access.h"

enum class TunableType : uint8_t { kInt, kFloat, kText };

enum class TunableFlags : uint8_t {
  kNone = 0,
  // The key is created as the int 0 after the tunable files are loaded when no source set it, so
  // that it exists from then on (the game's options and switches).
  kCreatedAtLoad = 1,
};

template <typename T>
struct TunableRange {
  T lo;
  T hi;
  bool openLo = false;  // lo itself is outside
};

class TunableDeclaration {
 public:
  TunableDeclaration(const TunableDeclaration&) = delete;
  TunableDeclaration& operator=(const TunableDeclaration&) = delete;

  // The key, or for a stem its pattern ("*" for the part built at run time).
  const char* Key() const { return key_; }
  TunableType Type() const { return type_; }
  bool IsStem() const { return stem_; }
  bool CreatedAtLoad() const { return flags_ == TunableFlags::kCreatedAtLoad; }
  const char* Help() const { return help_; }
  // The value read when no source sets the key: a number (ints and floats), or a text (null for none).
  double FallbackNumber() const { return fallbackNumber_; }
  const char* FallbackText() const { return fallbackText_; }
  bool HasRange() const { return hasRange_; }
  double RangeLo() const { return lo_; }
  double RangeHi() const { return hi_; }
  bool RangeOpenLo() const { return openLo_; }
  // Whether v lies inside the declared range (always, without one).
  bool NumberInRange(double v) const {
    return !hasRange_ || (v >= lo_ && v <= hi_ && !(openLo_ && v == lo_));
  }
  // The first declaration of the same key when this one declares it again (null otherwise).
  const TunableDeclaration* DuplicateOf() const { return duplicateOf_; }
  const TunableDeclaration* Next() const { return next_; }

 protected:
  TunableDeclaration(const char* key, TunableType type, bool stem, TunableFlags flags, const char* help);
  ~TunableDeclaration();
  void SetFallback(double number, const char* text) {
    fallbackNumber_ = number;
    fallbackText_ = text;
  }
  void SetRange(double lo, double hi, bool openLo) {
    hasRange_ = true;
    lo_ = lo;
    hi_ = hi;
    openLo_ = openLo;
  }

 private:
  const char* key_;
  TunableType type_;
  bool stem_;
  TunableFlags flags_;
  bool hasRange_ = false;
  bool openLo_ = false;
  const char* help_;
  double fallbackNumber_ = 0.0;
  const char* fallbackText_ = nullptr;
  double lo_ = 0.0;
  double hi_ = 0.0;
  const TunableDeclaration* duplicateOf_ = nullptr;
  TunableDeclaration* next_ = nullptr;
  TunableDeclaration* previous_ = nullptr;
};

// Every declaration linked into the program, in the order they were made; Next() walks on.
const TunableDeclaration* TUNABLES_first();
// The declaration of a key (the first, when it is declared twice); null when none.
const TunableDeclaration* TUNABLES_find(const char* key);
// Reports each key declared more than once, naming its types; answers how many declarations repeat a key.
int TUNABLES_reportDuplicates();
// Creates, as the int 0, every key declared kCreatedAtLoad that the reader's store does not hold, through
// create (the store's own writer); answers how many were created.
int TUNABLES_createDeclaredKeys(bool (*create)(const char* key));

namespace tunables_detail {

template <typename T>
constexpr TunableType TypeOf() {
  if constexpr (std::is_same_v<T, int32_t>) return TunableType::kInt;
  else if constexpr (std::is_same_v<T, float>) return TunableType::kFloat;
  else return TunableType::kText;
}

template <typename T>
bool Read(TunableReader* reader, const char* key, T* out) {
  if (reader == nullptr) return false;
  if constexpr (std::is_same_v<T, int32_t>) return reader->ReadInt(key, out);
  else if constexpr (std::is_same_v<T, float>) return reader->ReadFloat(key, out);
  else return reader->ReadString(key, out);
}

// A text key that holds a number has no text: it reads as the fallback.
template <typename T>
bool Usable(T v) {
  if constexpr (std::is_same_v<T, const char*>) return v != nullptr;
  else return true;
}

}  // namespace tunables_detail

template <typename T>
class Tunable : public TunableDeclaration {
  static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, const char*>,
                "a tunable is an int32_t, a float or a text");

 public:
  explicit Tunable(const char* key, T fallback = T{}, const char* help = nullptr)
      : Tunable(key, fallback, TunableFlags::kNone, help) {}
  Tunable(const char* key, T fallback, TunableFlags flags, const char* help = nullptr)
      : TunableDeclaration(key, tunables_detail::TypeOf<T>(), false, flags, help), fallback_(fallback) {
    if constexpr (std::is_same_v<T, const char*>) SetFallback(0.0, fallback);
    else SetFallback(static_cast<double>(fallback), nullptr);
  }
  Tunable(const char* key, T fallback, TunableRange<T> range, const char* help = nullptr)
    requires(!std::is_same_v<T, const char*>)
      : Tunable(key, fallback, TunableFlags::kNone, range, help) {}
  Tunable(const char* key, T fallback, TunableFlags flags, TunableRange<T> range, const char* help = nullptr)
    requires(!std::is_same_v<T, const char*>)
      : Tunable(key, fallback, flags, help) {
    SetRange(static_cast<double>(range.lo), static_cast<double>(range.hi), range.openLo);
  }

  // The key's value; the fallback when no source sets it (for a text, also when the key holds a number).
  T Get() const {
    if (seen_ != TUNABLES_changeCount()) Refresh();
    return value_;
  }
  bool Exists() const {
    if (seen_ != TUNABLES_changeCount()) Refresh();
    return exists_;
  }
  T Fallback() const { return fallback_; }
  bool InRange(T v) const
    requires(!std::is_same_v<T, const char*>)
  {
    return NumberInRange(static_cast<double>(v));
  }

 private:
  void Refresh() const {
    seen_ = TUNABLES_changeCount();
    T v{};
    exists_ = tunables_detail::Read<T>(SHELL_tunableReader(), Key(), &v);
    value_ = exists_ && tunables_detail::Usable(v) ? v : fallback_;
  }

  T fallback_;
  mutable T value_{};
  mutable bool exists_ = false;
  mutable uint64_t seen_ = 0;  // the change count starts above 0, so the first read looks the key up
};

// The key of a pattern with one "*", with the number n in its place (see TunableStem::KeyFor).
bool TUNABLES_stemKey(const char* pattern, int32_t n, char* out, size_t size);
// Whether key matches pattern, where "*" stands for any run of characters (possibly empty).
bool TUNABLES_matchesPattern(const char* key, const char* pattern);
// Reports a key read through a stem whose pattern it does not match.
void TUNABLES_reportStemMismatch(const char* key, const char* pattern);

// A family of keys built at run time: the pattern names the fixed part, "*" the part the caller builds.
// The caller passes the whole key, which must match the pattern; each read looks it up.
template <typename T>
class TunableStem : public TunableDeclaration {
 public:
  explicit TunableStem(const char* pattern, T fallback = T{}, const char* help = nullptr)
      : TunableDeclaration(pattern, tunables_detail::TypeOf<T>(), true, TunableFlags::kNone, help),
        fallback_(fallback) {
    if constexpr (std::is_same_v<T, const char*>) SetFallback(0.0, fallback);
    else SetFallback(static_cast<double>(fallback), nullptr);
  }

  T Get(const char* key) const {
    T v{};
    return Lookup(key, &v) && tunables_detail::Usable(v) ? v : fallback_;
  }
  bool Exists(const char* key) const {
    T v{};
    return Lookup(key, &v);
  }
  // The key of a pattern with one "*" for the number n, in out; false (out empty) when it does not fit.
  bool KeyFor(int32_t n, char* out, size_t size) const { return TUNABLES_stemKey(Key(), n, out, size); }
  // Stores the value in *out only when the key exists; answers whether it does.
  bool GetIf(const char* key, T* out) const {
    T v{};
    if (!Lookup(key, &v)) return false;
    *out = v;
    return true;
  }

 private:
  bool Lookup(const char* key, T* out) const {
    if (!Matches(key)) return false;
    return tunables_detail::Read<T>(SHELL_tunableReader(), key, out);
  }
  bool Matches(const char* key) const;  // a key outside the pattern reads as absent, reported once

  T fallback_;
  mutable bool reported_ = false;
};

template <typename T>
bool TunableStem<T>::Matches(const char* key) const {
  if (key != nullptr && TUNABLES_matchesPattern(key, Key())) return true;
  if (!reported_) TUNABLES_reportStemMismatch(key, Key());
  reported_ = true;
  return false;
}
