// A vector that remembers what may have been changed in it since its marks
// were last cleared, so that the state store writes back a call's changes
// by looking at those elements only instead of comparing the whole SAN.
//
// Every non-const way in marks: element access by index (operator[], at,
// front, back) marks that element; push_back/emplace_back mark an append;
// anything else that can change or reorder elements (non-const iteration,
// erase, insert, assignment, mutableVec) marks the whole vector. Const
// access marks nothing. A new list, copy or not, counts as wholly written
// until its marks are cleared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace simarray {

template <typename T>
class TrackedVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  /** What may have changed since the marks were cleared. */
  struct Marks {
    bool any = false;                 ///< something was reached for writing
    bool whole = false;               ///< anything may have changed
    std::size_t base = 0;             ///< size when first marked; later elements are appended
    std::vector<std::size_t> touched; ///< indices below `base` reached for writing
  };

  // A new list (made, copied or moved) counts as wholly written: only
  // clearMarks() vouches that nothing was written since.
  TrackedVector() { markAll(); }
  TrackedVector(std::initializer_list<T> items) : v_(items) { markAll(); }
  explicit TrackedVector(std::vector<T> items) : v_(std::move(items)) { markAll(); }
  TrackedVector(const TrackedVector& o) : v_(o.v_) { markAll(); }
  TrackedVector(TrackedVector&& o) noexcept : v_(std::move(o.v_)) {
    markAll();
    o.markAll();
  }
  TrackedVector& operator=(const TrackedVector& o) {
    if (this != &o) {
      markAll();
      v_ = o.v_;
    }
    return *this;
  }
  TrackedVector& operator=(TrackedVector&& o) noexcept {
    if (this != &o) {
      markAll();
      o.markAll();
      v_ = std::move(o.v_);
    }
    return *this;
  }
  TrackedVector& operator=(std::vector<T> items) {
    markAll();
    v_ = std::move(items);
    return *this;
  }
  TrackedVector& operator=(std::initializer_list<T> items) {
    markAll();
    v_ = items;
    return *this;
  }

  // ---- reading -------------------------------------------------------------
  const std::vector<T>& vec() const { return v_; }
  operator const std::vector<T>&() const { return v_; }
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const T& operator[](std::size_t i) const { return v_[i]; }
  const T& at(std::size_t i) const { return v_.at(i); }
  const T& front() const { return v_.front(); }
  const T& back() const { return v_.back(); }
  const T* data() const { return v_.data(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const_iterator cbegin() const { return v_.cbegin(); }
  const_iterator cend() const { return v_.cend(); }

  // ---- writing one element -------------------------------------------------
  T& operator[](std::size_t i) {
    markIndex(i);
    return v_[i];
  }
  T& at(std::size_t i) {
    markIndex(i);
    return v_.at(i);
  }
  T& front() {
    markIndex(0);
    return v_.front();
  }
  T& back() {
    markIndex(v_.size() - 1);
    return v_.back();
  }
  /** Marks the element at `i` as reached for writing (after a const search). */
  void touch(std::size_t i) { markIndex(i); }

  void push_back(const T& item) {
    markAppend();
    v_.push_back(item);
  }
  void push_back(T&& item) {
    markAppend();
    v_.push_back(std::move(item));
  }
  template <typename... A>
  T& emplace_back(A&&... args) {
    markAppend();
    return v_.emplace_back(std::forward<A>(args)...);
  }
  void reserve(std::size_t n) { v_.reserve(n); }

  // ---- writing anything ------------------------------------------------------
  std::vector<T>& mutableVec() {
    markAll();
    return v_;
  }
  T* data() {
    markAll();
    return v_.data();
  }
  iterator begin() {
    markAll();
    return v_.begin();
  }
  iterator end() {
    markAll();
    return v_.end();
  }
  template <typename... A>
  iterator erase(A&&... args) {
    markAll();
    return v_.erase(std::forward<A>(args)...);
  }
  template <typename... A>
  iterator insert(A&&... args) {
    markAll();
    return v_.insert(std::forward<A>(args)...);
  }
  void pop_back() {
    markAll();
    v_.pop_back();
  }
  void clear() {
    markAll();
    v_.clear();
  }
  void resize(std::size_t n) {
    markAll();
    v_.resize(n);
  }
  template <typename It>
  void assign(It first, It last) {
    markAll();
    v_.assign(first, last);
  }

  // ---- marks -------------------------------------------------------------------
  const Marks& marks() const { return marks_; }
  void clearMarks() { marks_ = Marks(); }

  friend bool operator==(const TrackedVector& a, const TrackedVector& b) { return a.v_ == b.v_; }
  friend bool operator!=(const TrackedVector& a, const TrackedVector& b) { return a.v_ != b.v_; }
  friend bool operator==(const TrackedVector& a, const std::vector<T>& b) { return a.v_ == b; }
  friend bool operator==(const std::vector<T>& a, const TrackedVector& b) { return a == b.v_; }
  friend bool operator!=(const TrackedVector& a, const std::vector<T>& b) { return a.v_ != b; }
  friend bool operator!=(const std::vector<T>& a, const TrackedVector& b) { return a != b.v_; }

 private:
  void first() {
    if (!marks_.any) {
      marks_.any = true;
      marks_.base = v_.size();
    }
  }
  void markIndex(std::size_t i) {
    first();
    if (marks_.whole || i >= marks_.base) return;
    marks_.touched.push_back(i);
    // Past a quarter of the elements, looking at them all costs no more.
    if (marks_.touched.size() > 64 && marks_.touched.size() * 4 > marks_.base) markAll();
  }
  void markAppend() { first(); }
  void markAll() {
    first();
    marks_.whole = true;
    marks_.touched.clear();
  }

  std::vector<T> v_;
  Marks marks_;
};

template <typename T>
void to_json(nlohmann::json& j, const TrackedVector<T>& v) {
  j = v.vec();
}

template <typename T>
void from_json(const nlohmann::json& j, TrackedVector<T>& v) {
  v = TrackedVector<T>(j.get<std::vector<T>>());
}

}  // namespace simarray
