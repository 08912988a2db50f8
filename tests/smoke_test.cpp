#include <gtest/gtest.h>

#include "vexa/vexa.h"

TEST(Smoke, CreateAndRelease) {
  DecoderInstance* inst = nullptr;
  ASSERT_EQ(vexaCreateInstance(&inst), 0);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(vexaReleaseInstance(&inst), 0);
  EXPECT_EQ(inst, nullptr);
}
