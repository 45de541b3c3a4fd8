#include "tool/serve/response_cache.hpp"

#include <algorithm>
#include <functional>

namespace quiltmark::cli {
namespace {

// A heap block as glibc's malloc gives it for a request of `bytes` on a 64-bit system: from
// 128 KiB on (its first mmap threshold) whole pages of its own, below that 16-byte steps.
constexpr std::size_t blockOf(std::size_t bytes) {
  if (bytes >= 128 * 1024) return (bytes + 16 + 4095) & ~std::size_t{4095};
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

// The heap block of a string of that capacity: none while it fits in the string itself.
std::size_t stringBlockOf(std::size_t capacity) {
  static const std::size_t inPlace = std::string().capacity();
  return capacity <= inPlace ? 0 : blockOf(capacity + 1);
}

}  // namespace

std::size_t ResponseCache::CostOf(std::string_view key, const IconEntry& entry) noexcept {
  using Slot = std::pair<const std::string_view, std::list<Node>::iterator>;
  constexpr std::size_t kFixed = blockOf(2 * sizeof(void*) + sizeof(Node)) +  // list
                                 blockOf(sizeof(void*) + sizeof(Slot) + sizeof(std::size_t)) +
                                 2 * sizeof(void*) +  // buckets
                                 blockOf(sizeof(void*) + 2 * sizeof(int) + sizeof(IconEntry));
  return kFixed + stringBlockOf(key.size()) + stringBlockOf(entry.body.capacity()) +
         stringBlockOf(entry.etag.capacity());
}

ResponseCache::ResponseCache(std::size_t capacityBytes, std::size_t shards)
    : capacity_(capacityBytes), shardBudget_(capacityBytes / std::max<std::size_t>(shards, 1)) {
  shards_.resize(std::max<std::size_t>(shards, 1));
  for (auto& shard : shards_) shard = std::make_unique<Shard>();
}

ResponseCache::Shard& ResponseCache::shardOf(std::string_view key) {
  return *shards_[std::hash<std::string_view>{}(key) % shards_.size()];
}

std::shared_ptr<const IconEntry> ResponseCache::Find(std::string_view key) {
  if (shardBudget_ == 0) return nullptr;
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mu);
  const auto it = shard.index.find(key);
  if (it == shard.index.end()) return nullptr;
  shard.order.splice(shard.order.begin(), shard.order, it->second);
  return it->second->entry;
}

void ResponseCache::Insert(std::string_view key, std::shared_ptr<const IconEntry> entry) {
  if (entry == nullptr) return;
  const std::size_t cost = CostOf(key, *entry);
  if (cost > shardBudget_) return;
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mu);
  if (const auto it = shard.index.find(key); it != shard.index.end()) {
    const auto node = it->second;
    shard.bytes -= node->cost;
    // The node goes after its index slot: the slot's key is a view of the node's.
    shard.index.erase(it);
    shard.order.erase(node);
  }
  shard.order.push_front(Node{std::string(key), std::move(entry), cost});
  shard.index.emplace(shard.order.front().key, shard.order.begin());
  shard.bytes += cost;
  while (shard.bytes > shardBudget_) {
    const Node& last = shard.order.back();
    shard.bytes -= last.cost;
    shard.index.erase(last.key);
    shard.order.pop_back();
  }
}

ResponseCache::Usage ResponseCache::CurrentUsage() const {
  Usage usage;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->mu);
    usage.bytes += shard->bytes;
    usage.entries += shard->order.size();
  }
  return usage;
}

}  // namespace quiltmark::cli
