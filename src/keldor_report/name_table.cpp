#include "keldor_report/name_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace keldor {
namespace {

std::uint64_t rotate_left(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

// Returns the eight bytes at `bytes`, the first lowest, as one number.
std::uint64_t little_endian_at(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap64(value);
  }
  return value;
}

char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns eight bytes with A to Z made a to z, as `folded` makes each.
std::uint64_t folded_block(std::uint64_t bytes) {
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  const std::uint64_t low_seven = bytes & (0x7f * kEach);
  // Each byte's top bit: set from 'A' up, and from past 'Z' up; neither
  // sum carries into the next byte.
  const std::uint64_t from_a = low_seven + (0x80 - 'A') * kEach;
  const std::uint64_t past_z = low_seven + (0x80 - 'Z' - 1) * kEach;
  const std::uint64_t upper = from_a & ~past_z & ~bytes & (0x80 * kEach);
  return bytes | (upper >> 2);
}

// True when two names are the same in one case.
bool same_folded(std::string_view known, std::string_view name) {
  if (known.size() != name.size()) return false;
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t mine, theirs;
    std::memcpy(&mine, name.data() + at, 8);
    std::memcpy(&theirs, known.data() + at, 8);
    if (mine != theirs && folded_block(mine) != folded_block(theirs)) {
      return false;
    }
  }
  if (at == name.size()) return true;
  // The last bytes: as the 8 that end the names when they are as long, so
  // they are compared in one block, not one at a time.
  if (name.size() >= 8) {
    std::uint64_t mine, theirs;
    std::memcpy(&mine, name.data() + name.size() - 8, 8);
    std::memcpy(&theirs, known.data() + name.size() - 8, 8);
    return mine == theirs || folded_block(mine) == folded_block(theirs);
  }
  for (; at < name.size(); ++at) {
    if (folded(name[at]) != folded(known[at])) return false;
  }
  return true;
}

// SipHash-1-3 of a name's `bytes` in one case, under `key`: a keyed hash, so
// which names share a place in the table cannot be worked out without the key.
std::uint64_t folded_name_hash(const std::array<std::uint64_t, 2>& key,
                               std::string_view bytes) {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  // Inlined: called once a call, the hash is a good part of its cost.
  auto round = [&]() __attribute__((always_inline)) {
    v0 += v1;
    v1 = rotate_left(v1, 13) ^ v0;
    v0 = rotate_left(v0, 32);
    v2 += v3;
    v3 = rotate_left(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate_left(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate_left(v1, 17) ^ v2;
    v2 = rotate_left(v2, 32);
  };
  auto take = [&](std::uint64_t block) __attribute__((always_inline)) {
    v3 ^= block;
    round();
    v0 ^= block;
  };
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    take(folded_block(little_endian_at(bytes.data() + at)));
  }
  // The last bytes, low first: from the 8 that end the name when it has
  // as many, so they are read in one load, not one at a time.
  const size_t tail = bytes.size() - whole;
  std::uint64_t rest = 0;
  if (tail != 0 && bytes.size() >= 8) {
    rest =
        little_endian_at(bytes.data() + bytes.size() - 8) >> (8 * (8 - tail));
  } else {
    for (size_t i = 0; i < tail; ++i) {
      rest |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]))
              << (8 * i);
    }
  }
  take((static_cast<std::uint64_t>(bytes.size()) << 56) | folded_block(rest));
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

bool before_folded(std::string_view one, std::string_view other) {
  const size_t common = std::min(one.size(), other.size());
  size_t at = 0;
  // Eight bytes at a time, the first highest, so that the numbers compare
  // as the bytes do.
  for (; at + 8 <= common; at += 8) {
    std::uint64_t mine = folded_block(little_endian_at(one.data() + at));
    std::uint64_t theirs = folded_block(little_endian_at(other.data() + at));
    if (mine != theirs) {
      return __builtin_bswap64(mine) < __builtin_bswap64(theirs);
    }
  }
  // The last bytes in common: as the 8 that end them when there are as
  // many, in one block; those before are the same in both.
  if (at < common && common >= 8) {
    std::uint64_t mine =
        folded_block(little_endian_at(one.data() + common - 8));
    std::uint64_t theirs =
        folded_block(little_endian_at(other.data() + common - 8));
    if (mine != theirs) {
      return __builtin_bswap64(mine) < __builtin_bswap64(theirs);
    }
    at = common;
  }
  for (; at < common; ++at) {
    const auto mine = static_cast<unsigned char>(folded(one[at]));
    const auto theirs = static_cast<unsigned char>(folded(other[at]));
    if (mine != theirs) return mine < theirs;
  }
  return one.size() < other.size();
}

NameTable::NameTable(std::array<std::uint64_t, 2> hash_key)
    : hash_key_(hash_key) {}

std::uint64_t NameTable::hash_of(std::string_view name) const {
  return folded_name_hash(hash_key_, name);
}

CallerLine& NameTable::named(std::string_view name, std::uint64_t hash,
                             size_t more_room) {
  // Kept at most half full, so a search ends soon at an empty slot.
  if (slots_.size() < 2 * (places_.size() + 1)) {
    std::vector<std::uint64_t> grown(std::max<size_t>(64, slots_.size() * 2),
                                     0);
    const size_t mask = grown.size() - 1;
    for (std::uint64_t slot : slots_) {
      if (slot == 0) continue;
      const std::uint64_t known =
          hash_of(places_[(slot & kPlaceBits) - 1]->name());
      size_t at = known & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = slot;
    }
    slots_.swap(grown);
  }
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    if (tag_of(slots_[at]) != tag_of(hash)) continue;
    CallerLine& known = *places_[(slots_[at] & kPlaceBits) - 1];
    if (same_folded(known.name(), name)) return known;
  }
  slots_[at] = tag_of(hash) | (places_.size() + 1);
  CallerLine& caller = callers_.emplace_back();
  places_.push_back(&caller);
  caller.room = static_cast<std::uint32_t>(name.size() + more_room);
  caller.texts = texts_.room(caller.room);
  caller.set_texts(texts_, name, {}, {}, {});
  return caller;
}

void NameTable::take(LogReport& report) && {
  places_ = {};
  slots_ = {};
  report.texts = std::move(texts_);
  report.callers = std::move(callers_);
}

}  // namespace keldor
