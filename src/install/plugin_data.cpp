#include "install/plugin_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "common/fd.h"
#include "common/json.h"
#include "common/small_file.h"
#include "core/plugin_run_gate.h"
#include "install/claude_calls.h"
#include "install/claude_files.h"
#include "install/marketplace_settings.h"
#include "install/plugin_launch.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& config, std::string_view suffix) {
    fs::path path = claude_plugin_data_dir(config);
    path += suffix;
    return path;
}

bool is_own_folder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

// Nothing there, or an empty folder: what Claude Code's removal leaves, or what a plugin run
// makes before it writes anything.
bool gone_or_empty(const fs::path& folder) {
    if (!something_at(folder)) return true;
    std::error_code error;
    const bool empty = is_own_folder(folder) && fs::is_empty(folder, error);
    return empty && !error;
}

std::optional<std::string> read_regular_file(const fs::path& path) {
    std::error_code error;
    // Only regular files are read, so that a FIFO put in a file's place cannot stall the flow.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Every entry of part is in whole, with the same bytes for each file; more in whole does not
// matter. Files are compared through links, as the copy followed them.
bool holds(const fs::path& whole, const fs::path& part) {
    std::error_code error;
    fs::directory_iterator entries(part, error);
    if (error) return false;
    for (const fs::directory_entry& entry : entries) {
        const fs::path mine = whole / entry.path().filename();
        if (fs::is_directory(entry.symlink_status(error))) {
            if (error || !is_own_folder(mine) || !holds(mine, entry.path())) return false;
            continue;
        }
        const auto theirs = read_regular_file(entry.path());
        if (!theirs || read_regular_file(mine) != theirs) return false;
    }
    return !error;
}

std::string why(const std::error_code& error) { return error.message(); }

// Writes the tree through to the disk, so that a power cut after the rename cannot leave the
// aside name on empty files.
void sync_tree(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) && !entry.is_directory(error)) continue;
        const Fd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() >= 0) (void)::fsync(fd.get());
    }
    const Fd own(::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (own.get() >= 0) (void)::fsync(own.get());
}

void sync_folder(const fs::path& folder) {
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Moves into data the entries of meanwhile that data lacks, then lets meanwhile go. Renames only.
void fold_meanwhile(const fs::path& data, const fs::path& meanwhile) {
    if (!something_at(meanwhile)) return;
    if (!something_at(data)) {
        std::error_code error;
        fs::rename(meanwhile, data, error);
        if (!error) return;
    }
    if (is_own_folder(meanwhile) && is_own_folder(data)) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(meanwhile, error)) {
            const fs::path target = data / entry.path().filename();
            if (something_at(target)) continue;
            std::error_code ignored;
            fs::rename(entry.path(), target, ignored);
        }
    }
    remove_everything_at(meanwhile);
}

std::string kept_aside_text(const fs::path& data, const fs::path& aside, const std::string& reason) {
    return "The Tovik plugin's data could not be put back in " + data.string() + ": " + reason +
           ". It is kept whole in " + aside.string() + ", and the next start or install puts it back.";
}

// The aside copy takes the data folder's place, whatever is there.
std::expected<void, std::string> swap_in(const fs::path& config) {
    const fs::path data = claude_plugin_data_dir(config);
    const fs::path aside = plugin_data_aside(config);
    const fs::path meanwhile = plugin_data_meanwhile(config);
    std::error_code error;
    if (!gone_or_empty(data)) {
        // An older leftover of the same kind is a fresh start too; the newer one is kept.
        remove_everything_at(meanwhile);
        fs::rename(data, meanwhile, error);
        if (error) return std::unexpected(kept_aside_text(data, aside, why(error)));
    }
    // A rename replaces an empty folder.
    fs::rename(aside, data, error);
    if (error) {
        std::error_code ignored;
        if (!something_at(data)) fs::rename(meanwhile, data, ignored);
        return std::unexpected(kept_aside_text(data, aside, why(error)));
    }
    sync_folder(data.parent_path());
    fold_meanwhile(data, meanwhile);
    return {};
}

}  // namespace

fs::path plugin_data_aside(const fs::path& config) { return with_suffix(config, ".migrating"); }
fs::path plugin_data_aside_partial(const fs::path& config) { return with_suffix(config, ".migrating.partial"); }
fs::path plugin_data_meanwhile(const fs::path& config) { return with_suffix(config, ".meanwhile"); }
fs::path declaration_journal(const fs::path& config) { return with_suffix(config, ".declared"); }

std::expected<void, std::string> copy_folder_tree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (error) return std::unexpected(to.string() + ": " + error.message());
    // Owner only until the end, whatever the umask: the data holds a key.
    if (::mkdir(to.c_str(), 0700) != 0 && !(errno == EEXIST && is_own_folder(to))) {
        return std::unexpected(to.string() + ": " + why(std::error_code(errno, std::generic_category())));
    }
    struct stat own_mode {};
    if (::stat(from.c_str(), &own_mode) != 0) {
        return std::unexpected(from.string() + ": " + why(std::error_code(errno, std::generic_category())));
    }
    fs::directory_iterator entries(from, error);
    if (error) return std::unexpected(from.string() + ": " + error.message());
    for (const fs::directory_entry& entry : entries) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status own = entry.symlink_status(error);
        if (error) return std::unexpected(entry.path().string() + ": " + error.message());
        if (fs::is_directory(own)) {
            if (auto copied = copy_folder_tree(entry.path(), target); !copied) return copied;
            continue;
        }
        // Through links: only a regular file at the end of one can be copied. The copy takes the
        // file's permission bits.
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
        if (error) return std::unexpected(entry.path().string() + ": " + error.message());
    }
    if (::chmod(to.c_str(), own_mode.st_mode & 07777) != 0) {
        return std::unexpected(to.string() + ": " + why(std::error_code(errno, std::generic_category())));
    }
    return {};
}

std::expected<bool, std::string> set_plugin_data_aside(const fs::path& config) {
    const fs::path data = claude_plugin_data_dir(config);
    const fs::path aside = plugin_data_aside(config);
    const fs::path partial = plugin_data_aside_partial(config);
    remove_everything_at(partial);
    if (!is_own_folder(data)) return false;
    if (auto copied = copy_folder_tree(data, partial); !copied) {
        remove_everything_at(partial);
        return std::unexpected(copied.error());
    }
    sync_tree(partial);
    std::error_code error;
    fs::rename(partial, aside, error);
    if (error) {
        remove_everything_at(partial);
        return std::unexpected(aside.string() + ": " + error.message());
    }
    sync_folder(data.parent_path());
    return true;
}

std::expected<void, std::string> put_plugin_data_back(const fs::path& config) {
    const fs::path data = claude_plugin_data_dir(config);
    const fs::path aside = plugin_data_aside(config);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(aside, error);
    // No copy was made when there was no data folder: nothing to put back. A copy that cannot
    // even be looked at is no copy that is gone.
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return std::unexpected(kept_aside_text(data, aside, why(error)));
    if (!fs::is_directory(status)) return {};
    if (holds(data, aside)) {
        remove_everything_at(aside);
        fold_meanwhile(data, plugin_data_meanwhile(config));
        return {};
    }
    return swap_in(config);
}

std::expected<bool, std::string> recover_plugin_data(const fs::path& config) {
    const fs::path data = claude_plugin_data_dir(config);
    const fs::path aside = plugin_data_aside(config);
    const fs::path partial = plugin_data_aside_partial(config);
    const fs::path meanwhile = plugin_data_meanwhile(config);
    bool changed = something_at(partial);
    // The data folder is whole while a copy is still being made.
    remove_everything_at(partial);
    if (is_own_folder(aside)) {
        if (holds(data, aside)) {
            remove_everything_at(aside);
        } else if (gone_or_empty(data) || (is_own_folder(data) && holds(aside, data))) {
            // Gone, or a remnant of a deletion that was cut short: the copy is the data.
            if (auto back = swap_in(config); !back) return std::unexpected(back.error());
        } else {
            return std::unexpected(
                "Tovik Hub set the Tovik plugin's data aside in " + aside.string() +
                " while it moved Claude Code's marketplace, and was stopped before it could put it back. The data "
                "folder " + data.string() +
                " has changed since, so both are kept. Keep the one with the key your phones use as " + data.string() +
                ", delete the other, and install again.");
        }
        changed = true;
    }
    if (something_at(meanwhile)) {
        fold_meanwhile(data, meanwhile);
        changed = true;
    }
    return changed;
}

bool plugin_data_leftovers(const fs::path& config) {
    return something_at(plugin_data_aside(config)) || something_at(plugin_data_aside_partial(config)) ||
           something_at(plugin_data_meanwhile(config)) || something_at(declaration_journal(config));
}

std::expected<void, std::string> journal_declaration(const fs::path& config, std::string_view url) {
    const fs::path journal = declaration_journal(config);
    std::error_code ignored;
    fs::create_directories(journal.parent_path(), ignored);
    return write_new_file(journal, url, 0600);
}

void clear_declaration_journal(const fs::path& config) {
    std::error_code ignored;
    fs::remove(declaration_journal(config), ignored);
    sync_folder(declaration_journal(config).parent_path());
}

std::expected<bool, std::string> recover_declaration(const fs::path& config) {
    const fs::path journal = declaration_journal(config);
    if (!something_at(journal)) return false;
    const auto url = read_regular_file(journal);
    bool changed = false;
    if (url && !url->empty()) {
        // What Claude Code has on record decides: the add completed when it records our
        // address, and with nothing on record a declaration of ours only makes it add ours.
        const auto known = read_text_file(config / kClaudeKnownMarketplacesFile);
        std::expected<Json, JsonError> parsed = std::unexpected(JsonError{});
        if (known) parsed = parse_json(*known);
        const Json* recorded = nullptr;
        if (parsed && parsed->is_object()) {
            const auto entry = parsed->find(std::string(kTovikMarketplace));
            if (entry != parsed->end() && entry->is_object()) {
                if (const auto source = entry->find("source"); source != entry->end()) recorded = &*source;
            }
        }
        if (recorded) {
            auto back = put_declared_source_back(config / kClaudeSettingsFile, *url, *recorded);
            if (!back) return std::unexpected("settings: " + back.error());
            changed = *back;
        }
    }
    clear_declaration_journal(config);
    return changed;
}

std::expected<bool, std::string> recover_claude_state(const fs::path& config) {
    auto declared = recover_declaration(config);
    if (!declared) return declared;
    auto data = recover_plugin_data(config);
    if (!data) return data;
    return *declared || *data;
}

std::expected<bool, std::string> bring_plugin_data_home(const fs::path& config, PluginRunGate& runs) {
    if (!plugin_data_leftovers(config)) return false;
    const auto hold = runs.hold();
    (void)runs.wait_for_runs(kPluginRunsUnderWayBound);
    return recover_claude_state(config);
}

}  // namespace tovik
