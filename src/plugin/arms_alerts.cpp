// App alerts and quiet hours: the argument lists of these plugin commands, each after its checks.
#include "plugin/plugin_arms.h"

namespace tovik {

std::span<const ArmRow> alerts_arms() { return {}; }

}  // namespace tovik
