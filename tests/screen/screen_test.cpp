/*
 * Tests the screen blob checks and the screen commands built on them. Local helpers build blobs as
 * an outside writer would: little-endian lengths and a CRC-32 trailer, in the full, partial and
 * extended frame forms. Table tests first exercise the frame validator and the body checks, which
 * take either raw bytes or a JSON object holding base64 text, each kind with its own magic and
 * size limit. The commands then run against FakeBridge, which they find through a key file and
 * TOVIK_PORT. Last, the page-facing path is covered through the dispatcher and a headless shell.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.h"
#include "fakes/bridge/fake_bridge.h"
#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "screen/blobs.h"
#include "screen/commands.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using testing::BridgeFault;
using testing::FakeBridge;
using testing::TempDir;
using testing::err;
using testing::ok;

// ---- blobs as a foreign writer makes them ----

std::string le16(std::size_t value) {
    // Low byte first, and only the low 16 bits are kept: 0x1234 gives the bytes 0x34 then 0x12.
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The low half comes first, so the whole value is little-endian, and sealed appends the body's
// CRC-32 in that order.
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string sealed(const std::string& body) { return body + le32(screen_crc32(body)); }

std::string palette_of(std::size_t colours) {
    std::string palette;
    // Each entry takes two bytes, and i * 997 stays below 65,536 for every count tested, so the
    // entries differ from one another.
    for (std::size_t i = 0; i < colours; ++i) palette += le16(i * 997);
    return palette;
}

// Run bytes the frame check does not read: pairs of one pixel of entry 0.
std::string runs_of(std::size_t bytes) {
    std::string runs;
    // An odd count leaves a lone 0x01 at the end, which the frame check tolerates since it does
    // not read the runs.
    for (std::size_t i = 0; i < bytes; ++i) runs += (i % 2 == 0) ? '\x01' : '\x00';
    return runs;
}

std::string full_frame(std::size_t colours, std::size_t run_bytes) {
    // The full form is "TFRM1", a colour-count byte, two bytes per colour, a two-byte run length,
    // the runs and a four-byte CRC, so 64 colours and 60,000 run bytes give 5 + 1 + 128 + 2 +
    // 60,000 + 4 = 60,140 bytes.
    return sealed("TFRM1" + std::string(1, static_cast<char>(colours)) + palette_of(colours) +
                  le16(run_bytes) + runs_of(run_bytes));
}

std::string partial_frame(std::size_t colours, std::size_t run_bytes) {
    // Byte 5 carries 0x80 plus the colour count, and four more head bytes come before the palette,
    // so 64 colours with 59,996 run bytes also make 60,140 bytes.
    return sealed("TFRM1" + std::string(1, static_cast<char>(0x80 + colours)) +
                  std::string("\x0a\x14\x03\x02", 4) + palette_of(colours) + le16(run_bytes) +
                  runs_of(run_bytes));
}

std::string extended_frame(std::size_t colours, std::size_t run_bytes) {
    // Byte 5 is 0xff, and four 0x07 bytes come before a separate count byte, one byte longer than
    // the partial head: 64 colours and 60,000 run bytes give 60,145 bytes.
    return sealed("TFRM1\xff" + std::string(4, '\x07') + std::string(1, static_cast<char>(colours)) +
                  palette_of(colours) + le16(run_bytes) + runs_of(run_bytes));
}

std::string with_byte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// Drops the old trailer and seals again, so an edited body still passes the CRC and the case
// reaches the check it targets.
std::string resealed(const std::string& frame) { return sealed(frame.substr(0, frame.size() - 4)); }

std::string json_member(const std::string& key, const std::string& text) {
    return to_json_text(Json::object({{key, text}}));
}

const std::string kPng = std::string(kPngSignature) + "IHDR";

TEST(ScreenBlobs, CrcIsZlibs) {
    // 0xCBF43926 is the well-known CRC-32 check value for "123456789", and the empty input gives
    // 0.
    EXPECT_EQ(screen_crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(screen_crc32(""), 0u);
}

TEST(ScreenBlobs, TextBoundsOfEachKind) {
    // Each bound is one character over the base64 length of a blob at that limit: a tiles blob at
    // kTilesLimit encodes to 21,848 characters, as AnswerCheck asserts.
    EXPECT_EQ(base64_text_bound(kTilesLimit), 21'849u);
    EXPECT_EQ(base64_text_bound(kAnimLimit), 87'385u);
    EXPECT_EQ(base64_text_bound(kPreviewLimit), 699'054u);
    // The frame bound comes from 60,140 bytes, the size of the largest valid full or partial
    // frame.
    EXPECT_EQ(base64_text_bound(60'140), kFrameTextBound);
}

TEST(ScreenBlobs, FrameCheck) {
    const std::string full = full_frame(2, 4);
    std::string big_endian = full;
    // Reversing the last four bytes writes the same CRC high byte first.
    std::reverse(big_endian.end() - 4, big_endian.end());
    struct Case {
        const char* name;
        std::string frame;
        bool valid;
    };
    // The cases show full frames passing with 2 to 64 colours and up to 60,000 run bytes. A
    // partial frame reaches the same 60,140 bytes with 59,996 run bytes, because of its four extra
    // head bytes. Any mismatch between the stated lengths and the actual size fails, even under a
    // correct CRC. A run edited under the old trailer fails on the CRC alone.
    const std::vector<Case> cases = {
        {"full, two colours", full, true},
        {"full, 64 colours and 60,000 bytes of runs: 60,140 bytes", full_frame(64, 60'000), true},
        {"full, 60,001 bytes of runs", full_frame(64, 60'001), false},
        {"full, one colour", full_frame(1, 4), false},
        {"full, 65 colours", full_frame(65, 4), false},
        {"full, no runs", full_frame(2, 0), true},
        {"a byte more than the lengths add up to", resealed(full.substr(0, full.size() - 4) + "x" + "1234"),
         false},
        {"a byte less", resealed(full.substr(0, full.size() - 5) + "1234"), false},
        {"the wrong magic", resealed(with_byte(full, 4, '2')), false},
        {"a broken trailer", with_byte(full, full.size() - 1, static_cast<char>(full.back() ^ 1)), false},
        {"a trailer written big-endian", big_endian, false},
        {"a changed run under the old trailer", with_byte(full, 12, '\x02'), false},
        {"eleven bytes", sealed("TFRM1\x02\x00"), false},
        {"the palette past the end", resealed("TFRM1@" + std::string(6, '\0') + "1234"), false},
        {"the run length past the end", sealed("TFRM1\x02" + palette_of(2)), false},
        {"partial, two colours", partial_frame(2, 6), true},
        {"partial, 64 colours and 59,996 bytes of runs: 60,140 bytes", partial_frame(64, 59'996), true},
        {"partial, 59,998 bytes of runs", partial_frame(64, 59'998), false},
        {"partial, one colour", partial_frame(1, 6), false},
        {"partial, 65 colours", partial_frame(65, 6), false},
        {"partial, no colour (byte 5 is 0x80)", partial_frame(0, 6), false},
        {"partial read with the full form's offsets", resealed(with_byte(partial_frame(2, 6), 5, '\x02')),
         false},
        {"extended, 64 colours and 60,000 bytes: 60,145 bytes", extended_frame(64, 60'000), true},
        {"extended, 60,001 bytes of runs", extended_frame(64, 60'001), false},
        {"extended, one colour", extended_frame(1, 4), false},
        {"extended head cut before its count", sealed("TFRM1\xff\x07"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_frame(c.frame), c.valid);
    }
    // These sizes come straight from the layouts above, so the table's boundary cases sit exactly
    // at the sizes named in their labels.
    EXPECT_EQ(full_frame(64, 60'000).size(), 60'140u);
    EXPECT_EQ(partial_frame(64, 59'996).size(), 60'140u);
    EXPECT_EQ(extended_frame(64, 60'000).size(), 60'145u);
}

TEST(ScreenBlobs, AnswerCheck) {
    // The magic plus filler makes exactly kTilesLimit bytes, and tiles_over is one byte more.
    const std::string tiles_at_limit = "TTIL1" + std::string(kTilesLimit - 5, 'x');
    const std::string tiles_over = tiles_at_limit + "x";
    ASSERT_EQ(base64_encode(tiles_at_limit).size(), 21'848u);
    // Zero padding brings the picture to exactly kPreviewLimit bytes.
    const std::string png = kPng + std::string(kPreviewLimit - kPng.size(), '\0');
    // Inside the enclosing object these arrays reach 128 levels, which passes, and one more array
    // makes 129, which fails.
    const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
    const std::string tiles_json = json_member("data", base64_encode("TTIL1ab"));
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::string_view magic;
        std::size_t limit;
        std::optional<std::string> blob;
    };
    // The cases show raw bytes passing only with status 200, the magic at the very first byte and
    // a size within the limit. JSON passes only as one object whose "data" member is a string of
    // strict base64: padding present, unused bits clear, no line breaks. The decoded bytes must
    // then meet the same magic and limit. White space around the JSON is allowed.
    const std::vector<Case> cases = {
        {"raw, the magic alone", 200, "TTIL1", kTilesMagic, kTilesLimit, "TTIL1"},
        {"raw, at the limit", 200, tiles_at_limit, kTilesMagic, kTilesLimit, tiles_at_limit},
        {"raw, a byte over", 200, tiles_over, kTilesMagic, kTilesLimit, std::nullopt},
        {"raw, status 201", 201, "TTIL1", kTilesMagic, kTilesLimit, std::nullopt},
        {"raw, status 404", 404, "TTIL1", kTilesMagic, kTilesLimit, std::nullopt},
        {"raw, another kind's magic", 200, "TANM1", kTilesMagic, kTilesLimit, std::nullopt},
        {"raw, a space first", 200, " TTIL1", kTilesMagic, kTilesLimit, std::nullopt},
        {"JSON", 200, tiles_json, kTilesMagic, kTilesLimit, "TTIL1ab"},
        {"JSON, white space around", 200, " \n" + tiles_json + "\t", kTilesMagic, kTilesLimit, "TTIL1ab"},
        {"JSON, at the limit", 200, json_member("data", base64_encode(tiles_at_limit)), kTilesMagic,
         kTilesLimit, tiles_at_limit},
        {"JSON, a byte over", 200, json_member("data", base64_encode(tiles_over)), kTilesMagic, kTilesLimit,
         std::nullopt},
        {"JSON, 21,850 characters", 200, json_member("data", std::string(21'850, 'A')), kTilesMagic,
         kTilesLimit, std::nullopt},
        {"JSON, decoded without the magic", 200, json_member("data", base64_encode("TANM1ab")), kTilesMagic,
         kTilesLimit, std::nullopt},
        {"JSON, padding left off", 200, json_member("data", "VFRJTDFhYg"), kTilesMagic, kTilesLimit,
         std::nullopt},
        {"JSON, unused bits set", 200, json_member("data", "VFRJTDFhYh=="), kTilesMagic, kTilesLimit,
         std::nullopt},
        {"JSON, a line break inside", 200, json_member("data", "VFRJ\nTDFhYg=="), kTilesMagic, kTilesLimit,
         std::nullopt},
        {"JSON, frames' key", 200, json_member("tfrm", base64_encode("TTIL1ab")), kTilesMagic, kTilesLimit,
         std::nullopt},
        {"JSON, data not a string", 200, R"({"data": 5})", kTilesMagic, kTilesLimit, std::nullopt},
        {"JSON, an array", 200, "[" + tiles_json + "]", kTilesMagic, kTilesLimit, std::nullopt},
        {"JSON, two values", 200, tiles_json + tiles_json, kTilesMagic, kTilesLimit, std::nullopt},
        {"empty", 200, "", kTilesMagic, kTilesLimit, std::nullopt},
        {"JSON, 128 levels deep", 200,
         R"({"data": ")" + base64_encode("TTIL1ab") + R"(", "x": )" + nested_127 + "}", kTilesMagic,
         kTilesLimit, "TTIL1ab"},
        {"JSON, 129 levels deep", 200,
         R"({"data": ")" + base64_encode("TTIL1ab") + R"(", "x": [)" + nested_127 + "]}", kTilesMagic,
         kTilesLimit, std::nullopt},
        {"animation, JSON at its limit", 200,
         json_member("data", base64_encode("TANM1" + std::string(kAnimLimit - 5, 'a'))), kAnimMagic,
         kAnimLimit, "TANM1" + std::string(kAnimLimit - 5, 'a')},
        {"picture, raw at its limit", 200, png, kPngSignature, kPreviewLimit, png},
        {"picture, JSON at its limit", 200, json_member("data", base64_encode(png)), kPngSignature,
         kPreviewLimit, png},
        {"picture, a byte over", 200, png + "x", kPngSignature, kPreviewLimit, std::nullopt},
        {"picture, half a signature", 200, std::string(kPngSignature.substr(0, 4)), kPngSignature,
         kPreviewLimit, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check yields the decoded or raw blob, or nullopt when it refuses the body.
        EXPECT_EQ(check_screen_body(c.status, c.body, c.magic, c.limit), c.blob);
    }
}

TEST(ScreenBlobs, FrameAnswerCheck) {
    const std::string frame = full_frame(3, 8);
    const std::string largest = full_frame(64, 60'000);
    // The largest frame encodes to 80,188 characters, so the 80,191-character case lies past the
    // frame bound.
    ASSERT_EQ(base64_encode(largest).size(), 80'188u);
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::optional<std::string> blob;
    };
    // Frames are read from the "tfrm" key rather than "data", and a raw body must also pass the
    // frame check, not just show the magic.
    const std::vector<Case> cases = {
        {"raw", 200, frame, frame},
        {"JSON", 200, json_member("tfrm", base64_encode(frame)), frame},
        {"JSON under the other kinds' key", 200, json_member("data", base64_encode(frame)), std::nullopt},
        {"JSON, the largest frame", 200, json_member("tfrm", base64_encode(largest)), largest},
        {"JSON, 80,191 characters", 200, json_member("tfrm", std::string(80'191, 'A')), std::nullopt},
        {"raw, a space first", 200, " " + frame, std::nullopt},
        {"raw, status 204", 204, frame, std::nullopt},
        {"raw, the magic alone", 200, "TFRM1", std::nullopt},
        {"raw, failing the frame check", 200, frame.substr(0, frame.size() - 1), std::nullopt},
        {"partial, raw", 200, partial_frame(2, 6), partial_frame(2, 6)},
        {"partial, JSON", 200, json_member("tfrm", base64_encode(partial_frame(2, 6))), partial_frame(2, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_frame_body(c.status, c.body), c.blob);
    }
}

// ---- the commands against the stand-in bridge ----

// A state whose plugin data folder holds the stand-in bridge's key, with TOVIK_PORT pointing
// at it, as the commands find a running bridge.
class ScreenCommandTest : public ::testing::Test {
protected:
    ScreenCommandTest() {
        state->live.with([&](LiveState& live) {
            // The launch's folder is the temporary directory, where write_key_file places the key
            // the commands read.
            live.launch = PluginLaunchNode{"node", "tovik.js", dir.path.string()};
        });
        bridge.write_key_file(dir.path);
        ::setenv("TOVIK_PORT", std::to_string(bridge.port()).c_str(), 1);
    }
    // The variable is cleared so the port does not leak into later tests.
    ~ScreenCommandTest() override { ::unsetenv("TOVIK_PORT"); }

    // Every recorded call must be an authenticated GET with an empty body, and the paths come back
    // in the order they were asked.
    std::vector<std::string> asked() const {
        std::vector<std::string> paths;
        for (const auto& call : bridge.calls()) {
            EXPECT_TRUE(call.authenticated);
            EXPECT_EQ(call.method, "GET");
            EXPECT_EQ(call.body, "");
            paths.push_back(call.path);
        }
        return paths;
    }

    TempDir dir;
    std::shared_ptr<AppState> state = testing::make_test_state();
    FakeBridge bridge;
};

// A command's answer is the JSON string of the blob's base64.
Json base64_answer(const std::string& blob) { return base64_encode(blob); }

TEST_F(ScreenCommandTest, SlotsAndPaths) {
    const std::string frame = full_frame(2, 4);
    struct Case {
        const char* command;
        std::uint8_t slot;
        std::optional<std::string> path;  // nothing: no request
    };
    // Slots 0 through 47 map to a path ending in the slot number, and any slot from 48 up answers
    // null without asking the bridge.
    const std::vector<Case> cases = {
        {"frame", 0, "/sdk/v1/screen/frames/0"},
        {"frame", 47, "/sdk/v1/screen/frames/47"},
        {"frame", 48, std::nullopt},
        {"frame", 255, std::nullopt},
        {"tiles", 0, "/sdk/v1/screen/tiles/0"},
        {"tiles", 47, "/sdk/v1/screen/tiles/47"},
        {"tiles", 48, std::nullopt},
        {"anim", 7, "/sdk/v1/screen/anim/7"},
        {"anim", 47, "/sdk/v1/screen/anim/47"},
        {"anim", 200, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string kind = c.command;
        SCOPED_TRACE(kind + " " + std::to_string(c.slot));
        // Clearing per case makes requests() and asked() reflect this case alone.
        bridge.clear_requests();
        const std::string blob = kind == "frame" ? frame : kind == "tiles" ? "TTIL1" : "TANM1";
        // A route exists only when a request is expected, so a stray request would fail the check
        // on requests rather than succeed.
        if (c.path) bridge.route("GET", *c.path, 200, blob);
        const Json answer = kind == "frame"   ? screen_frame(*state, c.slot)
                            : kind == "tiles" ? screen_tiles(*state, c.slot)
                                              : screen_anim(*state, c.slot);
        if (!c.path) {
            EXPECT_EQ(answer, Json(nullptr));
            EXPECT_TRUE(bridge.requests().empty()) << "nothing is asked for a slot past 47";
            continue;
        }
        EXPECT_EQ(answer, base64_answer(blob));
        EXPECT_EQ(asked(), std::vector<std::string>{*c.path});
    }

    bridge.clear_requests();
    bridge.route("GET", "/sdk/v1/screen/preview", 200, kPng);
    EXPECT_EQ(screen_preview(*state), base64_answer(kPng));
    EXPECT_EQ(asked(), std::vector<std::string>{"/sdk/v1/screen/preview"});
}

TEST_F(ScreenCommandTest, TheMagicAloneComesBackAsItsBase64) {
    bridge.route("GET", "/sdk/v1/screen/tiles/3", 200, "TTIL1");
    EXPECT_EQ(screen_tiles(*state, 3), Json("VFRJTDE="));
}

TEST_F(ScreenCommandTest, RefusalsAnswerNull) {
    const std::string frame = full_frame(2, 4);
    std::string big_endian = frame;
    std::reverse(big_endian.end() - 4, big_endian.end());
    struct Case {
        const char* name;
        std::string path;
        std::uint16_t status;
        std::string body;
    };
    // Each body breaks one rule of the checks above, and every case answers null instead of an
    // error.
    const std::vector<Case> cases = {
        {"a frame under the other kinds' key", "/sdk/v1/screen/frames/1", 200,
         json_member("data", base64_encode(frame))},
        {"a frame's trailer written big-endian", "/sdk/v1/screen/frames/1", 200, big_endian},
        {"a frame after a space", "/sdk/v1/screen/frames/1", 200, " " + frame},
        {"a frame answered 404", "/sdk/v1/screen/frames/1", 404, frame},
        {"tiles in 21,850 characters", "/sdk/v1/screen/tiles/1", 200,
         json_member("data", std::string(21'850, 'A'))},
        {"tiles without padding", "/sdk/v1/screen/tiles/1", 200, json_member("data", "VFRJTDE")},
        {"tiles with unused bits set", "/sdk/v1/screen/tiles/1", 200, json_member("data", "VFRJTDF=")},
        {"an animation of another kind", "/sdk/v1/screen/anim/1", 200, "TTIL1"},
        {"a picture that is not a PNG", "/sdk/v1/screen/preview", 200, "GIF89a"},
        {"a picture answered 500", "/sdk/v1/screen/preview", 500, kPng},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.route("GET", c.path, c.status, c.body);
        // The command is picked from the path, so each case calls the command that asks for that
        // path.
        const Json answer = c.path.ends_with("preview")                  ? screen_preview(*state)
                            : c.path.find("frames") != std::string::npos ? screen_frame(*state, 1)
                            : c.path.find("tiles") != std::string::npos  ? screen_tiles(*state, 1)
                                                                         : screen_anim(*state, 1);
        EXPECT_EQ(answer, Json(nullptr));
    }
    // An unrouted path is the stand-in's 404.
    EXPECT_EQ(screen_anim(*state, 9), Json(nullptr));
}

TEST_F(ScreenCommandTest, PartialAndExtendedFramesReachThePage) {
    const std::string partial = partial_frame(5, 12);
    const std::string extended = extended_frame(4, 10);
    // Partial and extended frames are served both raw and as JSON under "tfrm", and each one comes
    // back as the base64 of the frame.
    bridge.route("GET", "/sdk/v1/screen/frames/2", 200, partial);
    bridge.route("GET", "/sdk/v1/screen/frames/3", 200, json_member("tfrm", base64_encode(partial)));
    bridge.route("GET", "/sdk/v1/screen/frames/4", 200, extended);
    bridge.route("GET", "/sdk/v1/screen/frames/5", 200, json_member("tfrm", base64_encode(extended)));
    EXPECT_EQ(screen_frame(*state, 2), base64_answer(partial));
    EXPECT_EQ(screen_frame(*state, 3), base64_answer(partial));
    EXPECT_EQ(screen_frame(*state, 4), base64_answer(extended));
    EXPECT_EQ(screen_frame(*state, 5), base64_answer(extended));
}

TEST_F(ScreenCommandTest, NoBridgeOrNoAnswerIsNull) {
    bridge.route("GET", "/sdk/v1/screen/tiles/0", 200, "TTIL1");
    bridge.route("GET", "/sdk/v1/screen/preview", 200, kPng);

    // An answer signed with the wrong MAC is refused like any other bad answer.
    bridge.set_fault(BridgeFault::wrong_answer_mac);
    EXPECT_EQ(screen_tiles(*state, 0), Json(nullptr)) << "an answer that is not the bridge's";
    EXPECT_EQ(screen_preview(*state), Json(nullptr));
    bridge.set_fault(BridgeFault::none);
    // Restoring the fault first proves the route still works, so the nulls that follow come from
    // the missing key and launch.
    ASSERT_EQ(screen_tiles(*state, 0), Json("VFRJTDE="));

    bridge.clear_requests();
    std::filesystem::remove(dir.path / "bridge.key");
    EXPECT_EQ(screen_tiles(*state, 0), Json(nullptr)) << "no key file";
    state->live.with([](LiveState& live) { live.launch.reset(); });
    EXPECT_EQ(screen_frame(*state, 0), Json(nullptr)) << "no plugin set up";
    EXPECT_EQ(screen_anim(*state, 0), Json(nullptr));
    EXPECT_EQ(screen_preview(*state), Json(nullptr));
    // Without a key file or a launch, no request is made at all.
    EXPECT_TRUE(bridge.requests().empty());
}

// Frames the page's own encoder wrote (make_fixtures.mjs) pass the check as they are, raw and
// as JSON.
TEST_F(ScreenCommandTest, FramesOfThePagesEncoderPass) {
    // The fixtures directory is given by the build through TOVIK_SCREEN_FIXTURES.
    const std::filesystem::path fixtures = TOVIK_SCREEN_FIXTURES;
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"plain.tfrm", 496}, {"bands.tfrm", 14'952}, {"busiest.tfrm", 60'140}};
    std::uint8_t slot = 0;
    for (const auto& [name, size] : files) {
        SCOPED_TRACE(name);
        const auto frame = testing::read_file(fixtures / name);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), size);
        EXPECT_TRUE(is_valid_frame(*frame));
        // Flipping one bit of the middle byte must fail the check, which shows the CRC covers the
        // encoder's bytes.
        EXPECT_FALSE(is_valid_frame(
            with_byte(*frame, frame->size() / 2, static_cast<char>((*frame)[frame->size() / 2] ^ 4))));
        // Each file is served raw on an even slot and as JSON on the next, so the slot steps by
        // two.
        bridge.route("GET", "/sdk/v1/screen/frames/" + std::to_string(slot), 200, *frame);
        bridge.route("GET", "/sdk/v1/screen/frames/" + std::to_string(slot + 1), 200,
                     json_member("tfrm", base64_encode(*frame)));
        EXPECT_EQ(screen_frame(*state, slot), base64_answer(*frame));
        EXPECT_EQ(screen_frame(*state, static_cast<std::uint8_t>(slot + 1)), base64_answer(*frame));
        slot = static_cast<std::uint8_t>(slot + 2);
    }
}

// ---- as the page calls them ----

TEST_F(ScreenCommandTest, CommandsAnswerThroughTheDispatcher) {
    // A headless window named "main" routes each IPC call through dispatch_command, as the page's
    // calls would travel.
    const TempDir shell_dir;
    HeadlessShell shell(shell_dir.path);
    App app{shell, state, std::make_shared<PendingLink>()};
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    shell.set_ipc_handler([&](IpcCall call) { return dispatch_command(app, std::move(call)); });
    const std::string frame = full_frame(2, 4);
    bridge.route("GET", "/sdk/v1/screen/frames/47", 200, frame);
    bridge.route("GET", "/sdk/v1/screen/tiles/1", 200, "TTIL1");
    bridge.route("GET", "/sdk/v1/screen/anim/2", 200, json_member("data", base64_encode("TANM1")));
    bridge.route("GET", "/sdk/v1/screen/preview", 200, kPng);

    // Builds the error a bad slot argument gives, with the command name and the reader's message.
    const auto reader = [](const std::string& command, const std::string& message) {
        return err("invalid args `slot` for command `" + command + "`: " + message);
    };
    struct Case {
        std::string command, args;
        IpcAnswer expected;
    };
    // Slot 48 and the unrouted anim slot 3 answer null. A slot of 256, -1 or 1.5, or no slot at
    // all, fails in argument reading with an error.
    const std::vector<Case> cases = {
        {"screen_frame", R"({"slot": 47})", ok("\"" + base64_encode(frame) + "\"")},
        {"screen_frame", R"({"slot": 48})", ok("null")},
        {"screen_tiles", R"({"slot": 1})", ok(R"("VFRJTDE=")")},
        {"screen_anim", R"({"slot": 2})", ok(R"("VEFOTTE=")")},
        {"screen_preview", "{}", ok("\"" + base64_encode(kPng) + "\"")},
        {"screen_anim", R"({"slot": 3})", ok("null")},
        {"screen_frame", R"({"slot": 256})",
         reader("screen_frame", "invalid value: integer `256`, expected u8")},
        {"screen_tiles", R"({"slot": -1})",
         reader("screen_tiles", "invalid value: integer `-1`, expected u8")},
        {"screen_anim", R"({"slot": 1.5})",
         reader("screen_anim", "invalid type: floating point `1.5`, expected u8")},
        {"screen_anim", "{}", reader("screen_anim", "missing field `slot`")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        EXPECT_EQ(shell.invoke("main", c.command, c.args), c.expected);
    }
    // Only five requests reach the bridge, in order: slot 48 and the bad arguments ask nothing,
    // while anim slot 3 is asked and answered 404.
    EXPECT_EQ(asked(), (std::vector<std::string>{"/sdk/v1/screen/frames/47", "/sdk/v1/screen/tiles/1",
                                                 "/sdk/v1/screen/anim/2", "/sdk/v1/screen/preview",
                                                 "/sdk/v1/screen/anim/3"}));
}

}  // namespace
}  // namespace tovik
