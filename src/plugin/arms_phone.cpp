// Phones, the account and the cloud tier: the argument lists of these plugin commands, each after its checks.
#include "plugin/plugin_arms.h"

namespace tovik {

std::span<const ArmRow> phone_arms() { return {}; }

}  // namespace tovik
