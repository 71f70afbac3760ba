// Desktop notifications on Linux, through the session's notification service (libnotify).
//
// Threads: main thread (the GTK loop's); the call may wait briefly for the service.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell.h"

namespace tovik {

// Shows one notification under app_name. A session without a notification service is not an
// error: the notification is dropped and the answer is ok.
ShellResult<> show_notification(std::string_view app_name, const std::string& title, const std::string& body);

}  // namespace tovik
