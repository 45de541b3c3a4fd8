#pragma once
// The server's cache of rendered icons, bounded by bytes: the least recently used entries
// leave first. Keys are split over shards by hash, each shard with its own lock and an equal
// part of the budget, so that threads looking up different icons rarely wait for each other.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tool/config/format_flag.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {

// One rendered icon as it is answered and kept.
struct IconEntry {
  std::string body;  // empty for an answer without a body (304)
  std::string etag;  // with its double quotes
  Format format = Format::SVG;
  ContentCoding coding = ContentCoding::Identity;  // of the body
  bool facts = false;  // the icon's facts as JSON rather than the picture in `format`
};

class ResponseCache {
 public:
  // A budget of 0 keeps nothing.
  explicit ResponseCache(std::size_t capacityBytes, std::size_t shards = 16);

  // The entry of the key, which becomes the most recently used of its shard; or nullptr.
  std::shared_ptr<const IconEntry> Find(std::string_view key);
  // Adds or replaces the key's entry and drops the least recently used ones until the shard
  // is within its budget. An entry larger than a shard's budget is not kept.
  void Insert(std::string_view key, std::shared_ptr<const IconEntry> entry);

  struct Usage {
    std::size_t bytes = 0;
    std::size_t entries = 0;
  };
  Usage CurrentUsage() const;
  std::size_t CapacityBytes() const noexcept { return capacity_; }

  // What an entry of that key counts against the budget: the memory it takes as glibc's malloc
  // hands it out (each block rounded up to 16 bytes with an 8-byte header, 32 at least), that
  // is, the list node that holds the key's copy, the index's node with its cached hash and two
  // bucket slots (the bucket array doubles, and never shrinks), the entry and its shared
  // count in one block (std::make_shared), and the heap blocks of the key, the body and the
  // tag, by capacity. A tiny icon's entry so takes some 860 bytes, of which 480 are its SVG.
  static std::size_t CostOf(std::string_view key, const IconEntry& entry) noexcept;

 private:
  struct Node {
    std::string key;
    std::shared_ptr<const IconEntry> entry;
    std::size_t cost = 0;
  };
  struct Shard {
    mutable std::mutex mu;
    std::list<Node> order;  // most recently used first
    std::unordered_map<std::string_view, std::list<Node>::iterator> index;  // views of Node::key
    std::size_t bytes = 0;
  };

  Shard& shardOf(std::string_view key);

  std::size_t capacity_;
  std::size_t shardBudget_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace quiltmark::cli
