/*
 * Checks how the text sent back by IP modules is cut into replies and how each reply's
 * "key=value&" pairs become fields. Parse builds on the two steps tested separately here,
 * splitting at the keyword and looking up one key.
 */
#include "netmoor/stack/ip_string_parser.h"

#include <gtest/gtest.h>

using namespace netmoor;

TEST(IPModuleStringParser, TwoRepliesGiveTwoObjects) {
  TKvIPModuleStringParser p;
  TKvIPModuleStringList list;
  // The space after "&" must not hide the mac key.
  ASSERT_TRUE(p.Parse("corvaneip!ip=10.0.0.5& mac=00-11&corvaneip!ip=10.0.0.6& mac=00-12&", &list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Header, "corvaneip!");
  EXPECT_EQ(list[0]->IP, "10.0.0.5");
  EXPECT_EQ(list[0]->MACAddress, "00-11");
  EXPECT_EQ(list[1]->Header, "corvaneip!");
  EXPECT_EQ(list[1]->IP, "10.0.0.6");
  EXPECT_EQ(list[1]->MACAddress, "00-12");
}

TEST(IPModuleStringParser, KeysMatchWholePairsOnly) {
  TKvIPModuleStringParser p;
  // "https=" inside "porthttps=" is not the https pair.
  EXPECT_EQ(p.GetValue("porthttps=443&https=1&", "https"), "1");
  EXPECT_EQ(p.GetValue("porthttps=443&https=1&", "porthttps"), "443");
  EXPECT_EQ(p.GetValue("corvaneip!porthttps=443&https=yes&", "https"), "yes");
  EXPECT_EQ(p.GetValue("corvaneip!porthttps=443&", "https"), "");
  EXPECT_EQ(p.GetValue("corvaneip!hearth_status=1&status=7&", "status"), "7");
  // A pair without its closing "&" is not read.
  EXPECT_EQ(p.GetValue("porthttps=443&https=1", "https"), "");
  EXPECT_EQ(p.GetValue("corvaneip!ip=1.2.3.4", "ip"), "");
  EXPECT_EQ(p.GetValue("corvaneip!ip=&", "ip"), "");

  TKvIPModuleStringList list;
  // Yes/no values ignore case, "80a" is no number and gives -1, and a status of "x" counts as off.
  ASSERT_TRUE(p.Parse("corvaneip!porthttps=443&https=yes&portweb=80a&dhcp=Yes&portne=3064&hearth_status=x&"
                      "hearth_interval=30&sitename=Main Hall&ver=1.2.3&lang=en&mess=ok&",
                      &list));
  ASSERT_EQ(list.size(), 1u);
  const TKvIPModuleString& m = *list[0];
  EXPECT_TRUE(m.IsHTTPS());
  EXPECT_EQ(m.GetPortHTTPS(), 443);
  EXPECT_EQ(m.GetPortWeb(), -1);
  EXPECT_TRUE(m.IsDHCP());
  EXPECT_EQ(m.GetPortNE(), 3064);
  EXPECT_FALSE(m.IsHearthEnabled());
  EXPECT_EQ(m.GetHearthInterval(), 30);
  EXPECT_EQ(m.SiteName, "Main Hall");
  EXPECT_EQ(m.SoftwareVersion, "1.2.3");
  EXPECT_EQ(m.Language, "en");
  EXPECT_EQ(m.MessageText, "ok");
  EXPECT_EQ(m.IP, "");
}

TEST(IPModuleStringParser, SplitKeepsTextsWithoutTheKeywordWhole) {
  TKvIPModuleStringParser p;
  platform::TStringList parts;
  EXPECT_TRUE(p.SplitReplies("", parts));
  ASSERT_EQ(parts.Count(), 1);
  EXPECT_EQ(parts[0], "");
  // Text ahead of the keyword keeps the whole string in one part. The count stays 1 although parts
  // already held an entry, so each call refills the list.
  EXPECT_TRUE(p.SplitReplies("hello corvaneip!ip=1&", parts));
  ASSERT_EQ(parts.Count(), 1);
  EXPECT_TRUE(p.SplitReplies("corvaneip?corvaneip*ip=2&", parts));
  ASSERT_EQ(parts.Count(), 2);
  EXPECT_EQ(parts[0], "corvaneip?");
  EXPECT_EQ(parts[1], "corvaneip*ip=2&");

  TKvIPModuleStringList list;
  EXPECT_FALSE(p.Parse("x", nullptr));
  // Text without any pairs still gives one object: the header takes it all, a missing port reads
  // -1 and a missing interval 0.
  ASSERT_TRUE(p.Parse("garbage", &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Header, "garbage");
  EXPECT_EQ(list[0]->GetPortWeb(), -1);
  EXPECT_EQ(list[0]->GetHearthInterval(), 0);
}
