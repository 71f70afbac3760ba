// Shared by the release tests: a recorder of progress reports, the stand-in service with curl
// trusting its authority, and a driver that moves a ManualClock past every wait.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "fakes/service/fake_service.h"
#include "install/install_progress.h"
#include "install/release_info.h"
#include "support/test_support.h"

namespace tovik {

// Readable failures.
inline void PrintTo(const StepError& error, std::ostream* out) {
    *out << step_key_name(error.key) << ": " << error.details;
}
inline void PrintTo(const ReleaseInfo& release, std::ostream* out) {
    *out << "{" << release.version << ", " << release.path << ", " << release.sha256 << ", " << release.size << "}";
}

}  // namespace tovik

namespace tovik::testing {

// Reports as they came, from whichever thread.
class ProgressRecorder {
public:
    ProgressCallback callback() {
        return [this](const InstallProgress& item) {
            std::lock_guard lock(mutex_);
            items_.push_back(item);
        };
    }
    std::vector<InstallProgress> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::vector<std::string> logs() const {
        std::vector<std::string> lines;
        for (const auto& item : items()) {
            if (const auto* log = std::get_if<ProgressLog>(&item)) lines.push_back(log->line);
        }
        return lines;
    }
    bool has_log(const std::string& line) const {
        for (const auto& l : logs()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<InstallProgress> items_;
};

// The stand-in service over a temporary folder; curl, here and in every child, trusts its
// authority for as long as the fixture lives.
class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : service_(dir_.path) {
        const char* old = ::getenv("CURL_CA_BUNDLE");
        if (old) old_bundle_ = old;
        ::setenv("CURL_CA_BUNDLE", service_.ca_file().c_str(), 1);
    }
    ~ServiceTest() override {
        if (old_bundle_) {
            ::setenv("CURL_CA_BUNDLE", old_bundle_->c_str(), 1);
        } else {
            ::unsetenv("CURL_CA_BUNDLE");
        }
    }

    const std::optional<std::string> path_env_ = std::string("/usr/bin:/bin");
    TempDir dir_{"tovik-service"};
    TempDir work_{"tovik-work"};
    FakeService service_;
    ProgressRecorder progress_;

private:
    std::optional<std::string> old_bundle_;
};

// Runs work on a thread of its own and, while it runs, moves the clock to each wait's end as soon
// as the work sleeps on it. on_sleep sees each sleeper first (the test may cancel there).
template <typename T>
T run_on_clock(ManualClock& clock, std::function<T()> work, std::function<void()> on_sleep = {}) {
    std::optional<T> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(work());
        done = true;
    });
    while (!done) {
        if (!clock.wait_for_sleepers(1, std::chrono::milliseconds(10))) continue;
        if (on_sleep) on_sleep();
        if (const auto deadline = clock.next_deadline()) clock.set(*deadline);
    }
    worker.join();
    return std::move(*result);
}

}  // namespace tovik::testing
