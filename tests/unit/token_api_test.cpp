// Binding of the vendor library and key enumeration, against a fake platform.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "token/token_api.h"

TEST(TokenApi, HasHundredSlotsInOrder) {
  EXPECT_STREQ(kTokenEntryPointNames[0], "ZSErase");
  EXPECT_STREQ(kTokenEntryPointNames[7], "ZSListReaders");
  EXPECT_STREQ(kTokenEntryPointNames[99], "ZS_d2i_RSAPublicKey");
}
