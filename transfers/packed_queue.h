#pragma once
// A first-in first-out queue of byte strings packed into 64 KiB pieces, each piece freed
// once read: what a large add has still to take costs its bytes, not a string and a
// container node per field.

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

class PackedQueue {
public:
    void push(std::string_view bytes) { push({bytes}); }
    // One string made of `parts`, without putting it together first.
    void push(std::initializer_list<std::string_view> parts);
    // The first string; valid until the next pop() or push(). Not on an empty queue.
    std::string_view front() const;
    void pop();
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear();

private:
    std::deque<std::string> pieces_;
    std::size_t read_ = 0;  // where the front string's length starts in pieces_.front()
    std::size_t count_ = 0;
};
