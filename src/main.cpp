// Entry point of Tovik Hub. Until the window backend lands, it builds the start-up state and
// says so; run() takes over once there is a Shell to run.
#include <cstdio>

#include "lib/startup.h"
#include "tools/login_shell.h"

int main() {
    const tovik::Environment env = tovik::read_environment();
    const auto state = tovik::build_app_state(env, tovik::login_shell_path(env.get("SHELL")));
    std::puts("tovik-hub: the window backend is not built yet");
    return state ? 0 : 1;
}
