// The search path every child process gets as PATH. Start-up asks the user's login shell for its
// folders beside the window's creation (a slow start-up file must not delay the first paint), so
// the path may not be known yet when a reader comes: readers wait for it. No child ever runs with
// an unfinished path.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The text split at every ":", in order and unchanged; empty pieces stay as empty paths, so ""
// gives one empty path. Callers skip empty entries themselves.
std::vector<std::string> split_path_list(std::string_view text);

class SearchPath {
public:
    SearchPath() = default;  // not known yet
    explicit SearchPath(std::string text) { settle(std::move(text)); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

    // The first call fixes the path and wakes every waiting reader; later calls change nothing.
    void settle(std::string text);
    bool settled() const { return settled_.load(std::memory_order_acquire); }

    // Wait until the path is settled: never call them on the main thread before it is.
    const std::string& text() const;
    const std::vector<std::string>& dirs() const;  // its folders; none for an empty path

private:
    void wait() const;

    std::mutex settling_;
    std::atomic<bool> settled_{false};
    std::string text_;
    std::vector<std::string> dirs_;
};

}  // namespace tovik
