// Byte capacities of the customer record and the trimming of typed texts.
#include <gtest/gtest.h>

#include "common/Gbk.h"
#include "customers/UEditCustomer.h"

namespace {
std::string Repeat(const char* utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += gbk::FromUtf8(utf8);
  return s;
}
}  // namespace

TEST(CustomerInfo, TextsAreCutToTheirByteCapacity) {
  TCustomerInfo c;
  c.Name = std::string_view(Repeat("张", 26));  // 52 bytes into 50
  EXPECT_EQ(c.Name.str(), Repeat("张", 25));

  c.Phone1 = std::string_view(std::string(49, '1') + gbk::FromUtf8("号"));  // the character does not fit whole
  EXPECT_EQ(c.Phone1.str(), std::string(49, '1'));

  c.Remark = std::string_view(std::string(300, 'r'));
  EXPECT_EQ(c.Remark.size(), 255u);
  c.Remark = std::string_view(Repeat("备", 150));  // 300 bytes of Chinese: 127 characters fit
  EXPECT_EQ(c.Remark.str(), Repeat("备", 127));

  c.Company = std::string_view(std::string(1, 'x') + Repeat("公", 50));  // 101 bytes into 100
  EXPECT_EQ(c.Company.str(), std::string(1, 'x') + Repeat("公", 49));
}

TEST(CustomerInfo, TrimRemovesEverythingUpToTheSpaceAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\r\n abc\x01\x1f", "abc"},
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {std::string("\x00x\x00", 3), "x"},
      {" " + gbk::FromUtf8("张三") + "\n", gbk::FromUtf8("张三")},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimText(c.in), c.out) << c.in;
}
