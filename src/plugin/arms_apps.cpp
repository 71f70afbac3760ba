// The gadget's apps: the argument lists of these plugin commands, each after its checks.
#include "plugin/plugin_arms.h"

namespace tovik {

std::span<const ArmRow> apps_arms() { return {}; }

}  // namespace tovik
