// The device-address check, as texts only: nothing is sent to any of these addresses.
#include <gtest/gtest.h>

#include "common/UIPv4.h"

TEST(IPv4Test, AcceptsOnlyDottedQuads) {
  struct Case {
    const char* text;
    const char* accepted;  // nullptr: refused
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.168.1.253", "192.168.1.253"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"  10.0.0.7\t", "10.0.0.7"},
      {"\r\n127.0.0.2 ", "127.0.0.2"},
      {"127.1", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"192.168.1", nullptr},
      {"127.0.0.01", nullptr},
      {"010.0.0.1", nullptr},
      {"00.0.0.1", nullptr},
      {"256.0.0.1", nullptr},
      {"1.2.3.256", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.4.", nullptr},
      {".1.2.3.4", nullptr},
      {"1..2.3", nullptr},
      {"1.2.3.1000", nullptr},
      {"1234.2.3.4", nullptr},
      {"1.2.3.4 5", nullptr},
      {"1.2.3. 4", nullptr},
      {"+1.2.3.4", nullptr},
      {"-1.2.3.4", nullptr},
      {"::1", nullptr},
      {"::ffff:127.0.0.1", nullptr},
      {"fe80::1%eth0", nullptr},
      {"localhost", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"2130706433", nullptr},
      {"1.2.3.4/24", nullptr},
      {"1.2.3.4:21", nullptr},
      {"a.b.c.d", nullptr},
      {"../x", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = CheckedIPv4(c.text);
    if (c.accepted) {
      ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
      EXPECT_EQ(*got, c.accepted) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(got.has_value()) << '"' << c.text << "\" accepted as " << got.value_or("");
    }
    EXPECT_EQ(IsDottedQuadIPv4(c.text), c.accepted != nullptr) << c.text;
  }
  // A zero byte inside the text ends nothing: the whole text must be the address.
  EXPECT_FALSE(CheckedIPv4(std::string_view("1.2.3.4\0" "5", 9)).has_value());
}
