/*
 * Serves embedded pages from a generated perfect-hash table without copying any page bytes. The
 * adapter holds only a reference to the table, so the table must outlive it. Each lookup hashes
 * the key to exactly one slot and then confirms the slot's stored key.
 */
#include "config/builtin_pages.h"

namespace parlune {
namespace {

class PackedEmbeddedPages final : public EmbeddedPages {
 public:
  explicit PackedEmbeddedPages(const PackedPageTable& table) : table_(table) {}

  // An unknown key, or one that hashes onto another key's slot, yields nullopt rather than a wrong
  // page.
  std::optional<std::span<const std::uint8_t>> page(std::string_view key) const override {
    const PackedPage* slot = find(key);
    if (slot == nullptr) return std::nullopt;
    return slot->bytes;
  }

  std::vector<PageHash> hashes(std::string_view key) const override {
    // The global hashes always come first; an unknown key returns only them.
    std::vector<PageHash> out(table_.global_hashes.begin(), table_.global_hashes.end());
    if (const PackedPage* slot = find(key)) out.insert(out.end(), slot->hashes.begin(), slot->hashes.end());
    return out;
  }

 private:
  const PackedPage* find(std::string_view key) const {
    // Returning early here keeps the lookup from indexing an empty span, since packed_page_slot
    // returns 0 for zero slots.
    if (table_.slots.empty()) return nullptr;
    const PackedPage& slot = table_.slots[packed_page_slot(key, table_.hash_key, table_.displacement_1,
                                                           table_.displacement_2, table_.slots.size())];
    // Any key lands in some slot, so the byte comparison is what rejects keys the packer never
    // placed.
    return slot.key == key ? &slot : nullptr;
  }

  const PackedPageTable& table_;
};

}  // namespace

std::unique_ptr<const EmbeddedPages> packed_embedded_pages(const PackedPageTable& table) {
  return std::make_unique<PackedEmbeddedPages>(table);
}

}  // namespace parlune
