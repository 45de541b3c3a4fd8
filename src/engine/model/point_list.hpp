#pragma once
// A polygon's own list of corners. Every polygon of the shape catalogue has at most six
// corners, so they are kept inside the list itself: an icon's sixteen-odd polygons then cost
// no heap blocks of their own. Longer lists move to the heap and behave the same.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ranges>
#include <span>

#include "engine/model/point.hpp"

namespace quiltmark::engine {

class PointList {
 public:
  static constexpr size_t kInlineCapacity = 6;

  using value_type = Point;
  using size_type = size_t;
  using iterator = Point*;
  using const_iterator = const Point*;

  PointList() = default;
  // n points at (0, 0).
  explicit PointList(size_t n) { resize(n); }
  // n points left unset, for a caller that writes every one of them next.
  struct ForOverwrite {};
  PointList(size_t n, ForOverwrite) {
    if (n > capacity()) grow(n);
    size_ = static_cast<uint32_t>(n);
  }
  PointList(std::initializer_list<Point> points) { assign(points.begin(), points.size()); }
  // Any contiguous run of points (a std::vector, an array, a span) copies in.
  template <std::ranges::contiguous_range R>
  requires(!std::same_as<std::remove_cvref_t<R>, PointList> &&
           std::same_as<std::ranges::range_value_t<R>, Point>)
      PointList(const R& points) {  // NOLINT(google-explicit-constructor): a list of points is one
    assign(std::ranges::data(points), std::ranges::size(points));
  }

  // Inline points are copied as the whole fixed room, which is cheaper than a copy of variable
  // length; the room's unused part is copied unset, as it is never read.
  PointList(const PointList& other) {
    if (other.heap_ == nullptr) {
      copyInline(other);
    } else {
      assign(other.data(), other.size());
    }
  }
  // A heap buffer is taken over; inline points are copied.
  PointList(PointList&& other) noexcept { steal(other); }
  PointList& operator=(const PointList& other) {
    if (this == &other) return *this;
    if (heap_ == nullptr && other.heap_ == nullptr) {
      copyInline(other);
    } else {
      assign(other.data(), other.size());
    }
    return *this;
  }
  PointList& operator=(PointList&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  ~PointList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return heap_ ? capacity_ : kInlineCapacity; }

  Point* data() { return heap_ ? heap_ : inline_.points; }
  const Point* data() const { return heap_ ? heap_ : inline_.points; }
  Point& operator[](size_t i) { return data()[i]; }
  const Point& operator[](size_t i) const { return data()[i]; }
  Point* begin() { return data(); }
  Point* end() { return data() + size_; }
  const Point* begin() const { return data(); }
  const Point* end() const { return data() + size_; }

  void push_back(const Point& p) {
    if (size_ == capacity()) grow(size_ * 2);
    data()[size_++] = p;
  }
  // New places hold (0, 0).
  void resize(size_t n) {
    if (n > capacity()) grow(n);
    std::fill(data() + std::min(size(), n), data() + n, Point{});
    size_ = static_cast<uint32_t>(n);
  }
  void clear() { size_ = 0; }

  operator std::span<const Point>() const {  // NOLINT(google-explicit-constructor)
    return {data(), size_};
  }

  friend bool operator==(const PointList& a, const PointList& b) {
    return std::ranges::equal(a, b);
  }

 private:
  void assign(const Point* points, size_t n) {
    size_ = 0;  // nothing of the old points needs to survive a grow
    if (n > capacity()) grow(n);
    std::copy(points, points + n, data());
    size_ = static_cast<uint32_t>(n);
  }
  // Room for at least n points on the heap, keeping the current ones.
  void grow(size_t n) {
    n = std::max(n, kInlineCapacity * 2);
    auto fresh = std::make_unique_for_overwrite<Point[]>(n);
    std::copy(begin(), end(), fresh.get());
    release();
    heap_ = fresh.release();
    capacity_ = static_cast<uint32_t>(n);
  }
  void release() {
    delete[] heap_;
    heap_ = nullptr;
    capacity_ = 0;
  }
  // For a list without heap storage, from a list without heap storage.
  void copyInline(const PointList& other) {
    size_ = other.size_;
    std::memcpy(&inline_, &other.inline_, sizeof inline_);
  }
  void steal(PointList& other) {
    size_ = other.size_;
    if (other.heap_) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      other.heap_ = nullptr;
      other.capacity_ = 0;
    } else {
      // The whole fixed room, used or not: cheaper than a copy of variable length.
      std::memcpy(&inline_, &other.inline_, sizeof inline_);
    }
    other.size_ = 0;
  }

  // The inline room is left unset until points are written: a list is made, moved and
  // dropped several times per polygon, and zeroing the room each time would cost more than
  // the points themselves.
  union InlineRoom {
    InlineRoom() {}
    Point points[kInlineCapacity];
  };

  // Counts of 32 bits keep a shape's list, and so the shape, a few bytes smaller; no list comes
  // near 2^32 points.
  Point* heap_ = nullptr;  // set once the points outgrow the inline room
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // of heap_
  InlineRoom inline_;
};

}  // namespace quiltmark::engine
