/*
 * Tests of JobRegistry, the per-thread current-job slot and JobHandle. Registering under a taken
 * id cancels the older handle. Unregistering removes an entry only when the given handle is the
 * one still stored. Cancel marks a handle but keeps its entry.
 */
#include "jobs/job.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovik {
namespace {

TEST(JobRegistry, ANewerJobUnderTheSameIdDisplacesTheOlder) {
    JobRegistry jobs;
    auto first = jobs.register_job("a", nullptr);
    auto second = jobs.register_job("a", nullptr);
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(second->cancelled());
    EXPECT_EQ(jobs.find("a"), second);

    // The displaced handle no longer matches the stored one, so this call leaves the newer entry
    // in place.
    jobs.unregister_job("a", first);  // the displaced command finishing late
    EXPECT_EQ(jobs.find("a"), second);
    jobs.unregister_job("a", second);
    EXPECT_EQ(jobs.find("a"), nullptr);
}

TEST(JobRegistry, CancelKeepsTheEntryAndAnswersWhetherThereWasOne) {
    JobRegistry jobs;
    auto job = jobs.register_job("j-1", nullptr);
    EXPECT_TRUE(jobs.cancel_job("j-1"));
    EXPECT_TRUE(job->cancelled());
    EXPECT_EQ(jobs.find("j-1"), job);
    jobs.unregister_job("j-1", job);
    EXPECT_FALSE(jobs.cancel_job("j-1"));
    EXPECT_FALSE(jobs.cancel_job("other"));
}

TEST(CurrentJob, BelongsToItsThread) {
    auto job = std::make_shared<JobHandle>(nullptr);
    set_current_job(job);
    JobRef seen_elsewhere = job;
    // A fresh thread starts with an empty slot, so it sees nullptr rather than this thread's job.
    std::thread([&] { seen_elsewhere = current_job(); }).join();
    EXPECT_EQ(seen_elsewhere, nullptr);
    EXPECT_EQ(current_job(), job);
    set_current_job(nullptr);
    EXPECT_EQ(current_job(), nullptr);
    EXPECT_EQ(job.use_count(), 1);  // the slot released its reference
}

TEST(JobHandle, GraceAndLines) {
    std::vector<std::string> lines;
    JobHandle job([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(job.grace(), std::nullopt);
    job.set_grace(std::chrono::seconds(20));
    EXPECT_EQ(job.grace(), std::chrono::seconds(20));
    job.on_line("x\n");
    EXPECT_EQ(lines, std::vector<std::string>{"x\n"});
    // The first cancel answers false and a repeat answers true, so the answer is the earlier
    // state.
    EXPECT_FALSE(job.cancel());
    EXPECT_TRUE(job.cancel());
}

}  // namespace
}  // namespace tovik
