// Shared fixture of the boot tests: the global tunables database, fresh for every test, over files
// held in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/tests/fixtures.h"
#include "testkit/temp_folder.h"

class GlobalTunables : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::vector<uint64_t> block(Mirelin::GlobalBlockBytes() / 8 + 1);
    Mirelin::Instance().Shutdown();
    ASSERT_TRUE(Mirelin::Instance().InitInPlace(Mirelin::kGlobalMaxKeys, block.data(), block.size() * 8, &files,
                                                8, Mirelin::kCopyPrefixes));
  }
  void TearDown() override {
    Mirelin::Instance().Shutdown();
    Mirelin::Instance().SetFiles(nullptr);
  }
  Mirelin& db() { return Mirelin::Instance(); }
  MemoryFiles files;
};

// A temporary folder under $ZEVO_TEST_TMP, removed with everything in it.
class TempFolder : public testkit::TempFolder {
 public:
  TempFolder() : testkit::TempFolder("boot") {}
};
