// The IPC dispatcher: one table of every command the web interface may call, read by one loop.
// Quick commands are answered on the thread that delivered the call; the others each start a
// task on the run time, which reads the arguments and runs the body.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

enum class Runs : std::uint8_t { at_once, task };

// Answers the call through the responder exactly once: quick bodies on the delivering thread,
// task bodies on a run-time worker (moving blocking work to the blocking pool).
using CommandBody = void (*)(App& app, const CommandArgs& args, const Responder& responder);

// A row whose body has not landed yet: its name is answered like a name outside the table.
inline constexpr CommandBody kBodyToCome = nullptr;

struct CommandRow {
    std::string_view name;
    Runs runs = Runs::task;
    ArgList args;
    CommandBody body = kBodyToCome;
};

// Every command name, in name order.
std::span<const CommandRow> command_table();

// Returns whether the call was handled; false (for a name outside the table) leaves the
// call unanswered for the shell's "Command … not found".
bool dispatch_command(App& app, IpcCall call);

// The same dispatch over another table; the rows must outlive every task they start.
bool dispatch_from(std::span<const CommandRow> table, App& app, IpcCall call);

}  // namespace tovik
