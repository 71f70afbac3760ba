/*
 * Checks how an AppUpdateState is written to JSON and copied, and how runs_from_temporary_place
 * judges a platform code and executable path. to_json_string writes the keys in a fixed order with
 * null for each unset optional, and clone_app_update_state must give a state equal to its source.
 */
#include "core/app_update.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(AppUpdateState, JsonKeepsItsKeyOrderAndNulls) {
    AppUpdateState state;
    state.current = "1.21.2";
    state.latest = "1.22.0";
    state.notes = "Faster \"pairing\"\nand fixes";
    state.installable = true;
    state.checked = true;
    EXPECT_EQ(to_json_string(state),
              R"({"current":"1.21.2","latest":"1.22.0","notes":"Faster \"pairing\"\nand fixes",)"
              R"("installable":true,"error":null,"checked":true})");

    // latest and notes stay unset and come out as null, and installable defaults to false.
    AppUpdateState failed;
    failed.current = "1.21.2";
    failed.error = "the feed's signature is malformed";
    failed.checked = true;
    const AppUpdateState copy = clone_app_update_state(failed);
    EXPECT_EQ(copy, failed);
    EXPECT_EQ(to_json_string(copy), R"({"current":"1.21.2","latest":null,"notes":null,"installable":false,)"
                                    R"("error":"the feed's signature is malformed","checked":true})");
}

TEST(AppPlacement, OnlyMacDiskImagesAndTranslocatedCopies) {
    const struct {
        std::uint8_t platform;
        const char* path;
        bool temporary;
    } cases[] = {
        {0, "/Volumes/Tovik/Tovik.app/Contents/MacOS/tovik", true},
        {0, "/private/var/folders/x/T/AppTranslocation/1A2B/d/Tovik.app/Contents/MacOS/tovik", true},
        {0, "/Applications/Tovik.app/Contents/MacOS/tovik", false},
        {0, "/Volumes", false},
        {0, "/volumes/Tovik/tovik", false},
        {0, "/Users/u/Volumes/tovik", false},
        {0, "/x/AppTranslocationX/tovik", false},
        {0, "", false},
        {1, "/Volumes/Tovik/tovik", false},
        {2, "/x/AppTranslocation/tovik", false},
    };
    // Only platform 0 counts: the path must start with /Volumes/ followed by more, with case
    // mattering, or hold a whole component named AppTranslocation, so /Users/u/Volumes or
    // AppTranslocationX do not qualify.
    for (const auto& c : cases) {
        EXPECT_EQ(runs_from_temporary_place(c.platform, c.path), c.temporary)
            << int(c.platform) << ' ' << c.path;
    }
}

}  // namespace
}  // namespace tovik
