#pragma once
// Inputs that a generator has not seen: every call gives the prefix and the next number, so
// that each iteration hashes, builds and renders anew.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class NewInputs {
 public:
  explicit NewInputs(std::string prefix) : text_(std::move(prefix)), prefix_(text_.size()) {}

  const std::string& next() {
    text_.resize(prefix_);
    text_ += std::to_string(counter_++);
    return text_;
  }

 private:
  std::string text_;
  size_t prefix_;
  uint64_t counter_ = 0;
};
