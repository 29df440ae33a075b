// A test suite base that writes the fixture song once, as "fixture.wav" in a temporary folder,
// for tests that run the real command line on a file.
#pragma once

#include <gtest/gtest.h>

#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::testing {

class FixtureWavSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const fixtures::SynthSong s = fixtures::fixtureSong();
    ASSERT_TRUE(fixtures::writeWav((*dir_ / "fixture.wav").string(), s.left, s.right));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  inline static TempDir* dir_ = nullptr;
};

}  // namespace nw::testing
