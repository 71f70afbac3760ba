// The relay server, voice, the terminal helper, away sessions and the bridge: the argument lists of these plugin commands, each after its checks.
#include "plugin/plugin_arms.h"

namespace tovik {

std::span<const ArmRow> server_arms() { return {}; }

}  // namespace tovik
