#pragma once
// The three pages packed into the program when it was built.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "config/embedded_pages.h"

namespace parlune {

// The record of the built-in pages; it refers to constant data, it copies no page bytes.
// Defined in the data that the page packer generates.
std::unique_ptr<const EmbeddedPages> builtin_embedded_pages();

// The constant tables the page packer generates: a perfect-hash table whose slot holds a
// page key, its compressed bytes and its hashes, so that the page map and the hash map
// share one slot per key.
struct PackedPage {
  std::string_view key;
  std::span<const std::uint8_t> bytes;  // one bare brotli stream
  std::span<const PageHash> hashes;
};

struct PackedPageTable {
  std::span<const PackedPage> slots;
  std::uint64_t hash_key = 0;
  std::uint32_t displacement_1 = 0;
  std::uint32_t displacement_2 = 0;
  std::span<const PageHash> global_hashes;
};

// A record over a packed table; the table must outlive it (generated tables are static).
std::unique_ptr<const EmbeddedPages> packed_embedded_pages(const PackedPageTable& table);

// The slot of `key` in a table of `slot_count` slots. The packer searches `hash_key` and
// the displacement pair so that its keys land in distinct slots; a lookup then compares
// the key in the slot byte for byte.
constexpr std::size_t packed_page_slot(std::string_view key, std::uint64_t hash_key, std::uint32_t displacement_1,
                                       std::uint32_t displacement_2, std::size_t slot_count) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ hash_key;  // FNV-1a, seeded
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;  // final mix so both halves depend on every byte
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  const std::uint64_t f1 = h & 0xffffffffu;
  const std::uint64_t f2 = h >> 32;
  if (slot_count == 0) return 0;
  return static_cast<std::size_t>((f1 + displacement_1 * f2 + displacement_2) % slot_count);
}

}  // namespace parlune
