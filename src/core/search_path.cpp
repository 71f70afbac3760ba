/*
 * Publishes the path once: settle stores the text and its folders under a mutex, then sets an
 * atomic flag that readers block on before they touch either field.
 */
#include "core/search_path.h"

#include <utility>

namespace tovik {

std::vector<std::string> split_path_list(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const auto colon = text.find(':');
        pieces.emplace_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return pieces;
        text.remove_prefix(colon + 1);
    }
}

void SearchPath::settle(std::string text) {
    std::lock_guard lock(settling_);
    if (settled()) return;
    // An empty text gives no folders, whereas split_path_list("") would give one empty path.
    dirs_ = text.empty() ? std::vector<std::string>{} : split_path_list(text);
    text_ = std::move(text);
    // The release store comes after both fields are written and pairs with the readers' acquire
    // loads.
    settled_.store(true, std::memory_order_release);
    settled_.notify_all();
}

void SearchPath::wait() const {
    while (!settled()) settled_.wait(false, std::memory_order_acquire);
}

const std::string& SearchPath::text() const {
    wait();
    return text_;
}

const std::vector<std::string>& SearchPath::dirs() const {
    wait();
    return dirs_;
}

}  // namespace tovik
