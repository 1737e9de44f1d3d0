// Binding of the vendor library and key enumeration, against a fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_key_table.h"
#include "fake_platform.h"
#include "token/key_session.h"
#include "token/token_api.h"

using ::testing::ElementsAre;

TEST(TokenApi, HasHundredSlotsInOrder) {
  EXPECT_STREQ(kTokenEntryPointNames[0], "ZSErase");
  EXPECT_STREQ(kTokenEntryPointNames[7], "ZSListReaders");
  EXPECT_STREQ(kTokenEntryPointNames[99], "ZS_d2i_RSAPublicKey");
}

class ReaderNameTest : public KeyTableTest {};

TEST_F(ReaderNameTest, IndexCountsPresentKeysOnly) {
  keys.AddReader("Reader 0");
  keys.AddReader("Reader 1", 0);
  keys.AddReader("Reader 2");
  char name[kReaderNameSize] = {};
  ASSERT_EQ(GetReaderName(1, name), 0u);
  EXPECT_STREQ(name, "Reader 2");
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)",
                                        "ZSGetDevState(Reader 1)", "ZSGetDevState(Reader 2)"));
}
