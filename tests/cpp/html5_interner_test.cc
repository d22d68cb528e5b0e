#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html5/interner.h"

namespace pellomantix::html5 {
namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. of
// each length.
TEST(SipHash, MatchesTheReferenceVectors) {
  const HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (char c = 0; c < 15; ++c) message.push_back(c);
  EXPECT_EQ((sip_hash<2, 4>("", key)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ((sip_hash<2, 4>(message.substr(0, 1), key)), 0x74f839c593dc67fdULL);
  EXPECT_EQ((sip_hash<2, 4>(message, key)), 0xa129ca6149be45e5ULL);
}

TEST(StringInterner, GivesDenseIdsAndFindsWhatItHolds) {
  StringInterner names;
  std::vector<std::string> words;
  // Enough to grow the table several times, with strings that share prefixes.
  for (int i = 0; i < 5000; ++i) words.push_back("x-" + std::to_string(i));
  for (std::uint32_t i = 0; i < words.size(); ++i) EXPECT_EQ(names.intern(words[i]), i);
  EXPECT_EQ(names.size(), words.size());
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(names.intern(words[i]), i);
    EXPECT_EQ(names.find(words[i]), i);
    EXPECT_EQ(names.get(i), words[i]);
  }
  EXPECT_EQ(names.find("x-5000"), StringInterner::kNotFound);
  EXPECT_EQ(names.find(""), StringInterner::kNotFound);
  EXPECT_EQ(names.intern(""), words.size());
  EXPECT_EQ(names.get(static_cast<std::uint32_t>(words.size())), "");
}

// Hashes chosen to collide: in all 32 bits kept (ids told apart only by
// `same`) and in the low bits that place them, across several growths.
TEST(IdTable, TellsCollidingIdsApartAndKeepsThemAcrossGrowth) {
  std::vector<std::uint64_t> hashes;
  for (std::uint64_t i = 0; i < 3000; ++i) {
    hashes.push_back(i % 3 == 0 ? 0x5a5a5a5a : (i << 40) | (i % 7));
  }
  IdTable table;
  auto same_as = [](std::uint32_t want) { return [want](std::uint32_t id) { return id == want; }; };
  for (std::uint32_t id = 0; id < hashes.size(); ++id) {
    EXPECT_EQ(table.find(hashes[id], same_as(id)), IdTable::kNotFound);
    EXPECT_EQ(table.find_or_add(hashes[id], id, same_as(id)), id);
  }
  const auto next = static_cast<std::uint32_t>(hashes.size());
  for (std::uint32_t id = 0; id < hashes.size(); ++id) {
    EXPECT_EQ(table.find(hashes[id], same_as(id)), id);
    EXPECT_EQ(table.find_or_add(hashes[id], next, same_as(id)), id);
  }
  table.clear(0);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(hashes[3], same_as(3)), IdTable::kNotFound);
  EXPECT_EQ(table.find_or_add(hashes[3], 0, same_as(0)), 0u);
  EXPECT_EQ(table.find(hashes[3], same_as(0)), 0u);
}

}  // namespace
}  // namespace pellomantix::html5
