// The text of a system notification, titled with the product name by everyone who shows one.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kNotificationTitle = "Tovik";

struct NotificationText {
    std::string title;
    std::string body;
};

// Puts the product name in a notification's title, replacing any title set before; the caller
// sets the body and shows it.
NotificationText& titled_notification(NotificationText& notification);

}  // namespace tovik
