// The stand-in ps and osascript of tests/fakes/system, copied into a test's own folder with
// their process table and scenario beside them, and named in a SystemTools.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/system_tools.h"
#include "support/test_support.h"

namespace tovik::testing {

class SystemStandIns {
public:
    SystemStandIns() {
        for (const char* name : {"ps", "osascript"}) {
            const fs::path to = dir_.path / name;
            fs::copy_file(fs::path(TOVIK_FAKES_DIR) / "system" / name, to);
            fs::permissions(to, fs::perms::owner_all);
        }
    }

    SystemTools tools() const {
        SystemTools tools;
        tools.ps = (dir_.path / "ps").string();
        tools.osascript = (dir_.path / "osascript").string();
        return tools;
    }

    const fs::path& dir() const { return dir_.path; }

    // Lines "PID PPID PGID TPGID TTY COMM" and "switch PID WORD"; the runs logged so far are
    // forgotten.
    void processes(const std::string& table) {
        write_file(dir_.path / "ps-table", table);
        fs::remove(dir_.path / "ps.log");
    }

    // Lines "DEVICE WORD [SECONDS]"; the calls logged so far are forgotten.
    void osascript_scenario(const std::string& scenario) {
        write_file(dir_.path / "osascript-scenario", scenario);
        fs::remove(dir_.path / "osascript.log");
        fs::remove(dir_.path / "osascript.devices");
    }

    // The arguments of every ps run, one line each.
    std::vector<std::string> ps_runs() const {
        std::vector<std::string> runs;
        std::istringstream in(read_file(dir_.path / "ps.log").value_or(""));
        for (std::string line; std::getline(in, line);) runs.push_back(line);
        return runs;
    }

    // The argument lists of every osascript call, each argument whole.
    std::vector<std::vector<std::string>> osascript_calls() const {
        const std::string log = read_file(dir_.path / "osascript.log").value_or("");
        std::vector<std::string> records;
        std::size_t at = 0;
        while (at < log.size()) {
            const std::size_t end = log.find('\0', at);
            if (end == std::string::npos) break;
            records.push_back(log.substr(at, end - at));
            at = end + 1;
        }
        std::vector<std::vector<std::string>> calls;
        for (std::size_t i = 0; i < records.size();) {
            const std::size_t count = std::stoul(records[i++]);
            calls.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(i),
                               records.begin() + static_cast<std::ptrdiff_t>(i + count));
            i += count;
        }
        return calls;
    }

private:
    TempDir dir_{"tovik-system-tools"};
};

}  // namespace tovik::testing
