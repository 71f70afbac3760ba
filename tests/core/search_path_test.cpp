/*
 * Checks SearchPath: text blocks its reader until settle is called, and the first settlement,
 * including one given to the constructor, is kept. An empty path is settled yet names no folder,
 * and a state whose path is empty hands children no path.
 */
#include "core/search_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SearchPath, ReadersWaitUntilThePathIsSettled) {
    SearchPath path;
    EXPECT_FALSE(path.settled());
    std::atomic<bool> read{false};
    std::string seen;
    std::thread reader([&] {
        seen = path.text();
        read = true;
    });
    // The pause gives a reader that did not block time to finish, so read still being false shows
    // it waited.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(read.load()) << "a reader went on before the path was known";
    path.settle("/a:/b");
    reader.join();
    EXPECT_EQ(seen, "/a:/b");
    EXPECT_THAT(path.dirs(), ElementsAre("/a", "/b"));
}

TEST(SearchPath, TheFirstSettlementStands) {
    SearchPath path("/first");
    path.settle("/second");
    EXPECT_EQ(path.text(), "/first");

    SearchPath empty("");
    EXPECT_TRUE(empty.settled());
    EXPECT_THAT(empty.dirs(), IsEmpty()) << "an empty path names no folder, not the working folder";
}

TEST(SearchPath, AStateWithoutAPathGivesChildrenNoneOnlyWhenItIsEmpty) {
    auto with_path = testing::make_test_state(0, "/usr/bin:/bin");
    EXPECT_EQ(with_path->child_path(), "/usr/bin:/bin");
    auto empty = testing::make_test_state(0, "");
    EXPECT_EQ(empty->child_path(), std::nullopt);
}

}  // namespace
}  // namespace tovik
