// One owner at a time of the Tovik plugin's state in Claude Code: its data folder, the copy a
// marketplace move sets aside, and the settings declaration the install flow rewrites. The owner
// may be an install flow, the uninstall flow or the recovery of what a stopped one left, in this
// process or in another program on the same Claude Code folder.
//
// The lock is an flock on <data>.lock, taken through a descriptor of each owner's own, so two
// threads of one process exclude each other as two programs do. It is never released by hand:
// every child an owner starts keeps a copy of its descriptor, so a `claude` run that outlives a
// killed program still holds the lock, and no recovery acts while it can still change the data
// folder. An owner that ends by itself removes the file, so nothing is left beside the data.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/fd.h"

namespace tovik {

class JobHandle;

// How long a flow waits for another owner: long enough for a whole move elsewhere, four `claude`
// runs and the downloads.
inline constexpr std::chrono::minutes kClaudeStateWait{30};

// What a flow answers when another owner kept the state past its wait.
inline constexpr std::string_view kClaudeStateBusy =
    "Another Tovik Hub, or a Claude Code run one started, is still changing the Tovik plugin in Claude Code. "
    "Try again when it has finished.";

std::filesystem::path claude_state_lock_path(const std::filesystem::path& config);

// Why no owner was made.
enum class OwnerRefusal {
    busy,       // another owner kept the lock past the bound
    cancelled,  // the job was cancelled meanwhile
    quitting,   // the program is quitting: nothing new may start changing Claude Code
};

// While one lives, the calling thread owns the state: its `claude` runs keep the lock, and they
// run under a job of their own (within the job the owner began under) that a quit cancels.
// Blocking thread; not nested on one thread.
class ClaudeStateOwner {
public:
    // Waits in short slices up to bound. A lock file that cannot be made (no folder can be made
    // for it) leaves only the other owners of this process to wait for, as nothing can be
    // locked there by anyone.
    static std::expected<ClaudeStateOwner, OwnerRefusal> take(const std::filesystem::path& config,
                                                              std::chrono::nanoseconds bound);

    ClaudeStateOwner(ClaudeStateOwner&& other) noexcept;
    ClaudeStateOwner& operator=(ClaudeStateOwner&&) = delete;
    ClaudeStateOwner(const ClaudeStateOwner&) = delete;
    ClaudeStateOwner& operator=(const ClaudeStateOwner&) = delete;
    ~ClaudeStateOwner();

private:
    struct Held;
    explicit ClaudeStateOwner(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

// Whether the lock is free right now; it is not kept, and no file is made for it.
bool claude_state_lock_free(const std::filesystem::path& config);

// Marks, while one lives, that the owner of this process has the plugin's data aside, so that a
// quit says it puts the data back.
class DataAsideMark {
public:
    DataAsideMark();
    ~DataAsideMark();
    DataAsideMark(const DataAsideMark&) = delete;
    DataAsideMark& operator=(const DataAsideMark&) = delete;
};

struct OwnerUnderWay {
    bool data_aside = false;  // a move has the plugin's data aside
};
// The owner of this process, if any. Any thread.
std::optional<OwnerUnderWay> claude_owner_under_way();

// For a quit: no owner may begin from now on; the one under way has its job cancelled (its
// `claude` run stopped) and is waited for up to bound. True when none is under way any more.
// Any thread.
bool finish_claude_owner(std::chrono::nanoseconds bound);

}  // namespace tovik
