/*
 * Stamps the fixed product name into a notification's title, overwriting any earlier one.
 */
#include "core/notification.h"

namespace tovik {

NotificationText& titled_notification(NotificationText& notification) {
    notification.title = std::string(kNotificationTitle);
    return notification;
}

}  // namespace tovik
