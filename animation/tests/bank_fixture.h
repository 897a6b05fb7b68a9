// Sequence banks written by the testkit writer and loaded as the game loads its bank, with the instance
// pool their clips play from. Each test starts with an empty bank registry and leaves one behind, so
// that no bank of an earlier test answers a look-up by name.
#pragma once

#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "testkit/sequence_bank_writer.h"

namespace bank_fixture {

// An empty registry and a pool of poolSize instances.
inline void Begin(int poolSize) {
  Animation::g_sequenceBankRegistry.Reset();
  Animation::SequenceInstanceMemPool::Create(poolSize);
}

// The bank of img, or null with the loader's reason in *error.
inline Animation::SequenceBank* Load(const testkit::BankImage& img, const char** error) {
  const auto bytes = testkit::writeSequenceBank(img);
  return Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, error);
}

// Begin and Load together.
inline Animation::SequenceBank* Open(int poolSize, const testkit::BankImage& img, const char** error) {
  Begin(poolSize);
  return Load(img, error);
}

// Releases the pool, the bank (which may be null) and the registry.
inline void End(Animation::SequenceBank* bank) {
  Animation::SequenceInstanceMemPool::Destroy();
  Animation::SequenceBank::Delete(bank);
  Animation::g_sequenceBankRegistry.Reset();
}

}  // namespace bank_fixture
