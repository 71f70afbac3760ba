/*
 * Exercises the descriptor helpers over real pipes. One thread uses write_fully to push a whole
 * buffer while read_fully appends to a string until end of file, a byte limit or an error,
 * returning 0 or an errno value. Pipe owns both ends as Fd objects, so they close when it goes out
 * of scope.
 */
#include "common/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovik {
namespace {

// Both ends get O_CLOEXEC; extra flags such as O_NONBLOCK apply to both ends.
struct Pipe {
    Fd read;
    Fd write;
    explicit Pipe(int flags = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | flags) != 0) throw std::runtime_error("pipe2");
        read = Fd(fds[0]);
        write = Fd(fds[1]);
    }
};

// More than one read buffer and more than a pipe holds, so both loops must go round.
std::string large_text() {
    std::string text(200'000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(Fd, WritesAndReadsEverythingAcrossManyPieces) {
    const std::string text = large_text();
    const std::string kept = "kept:";  // what out held before: appended to, and counted
    struct Case {
        const char* name;
        std::size_t max_bytes;
        int result;
    };
    // The limit counts the bytes out already held: with 5 kept bytes and 200000 written, a limit
    // of 200005 succeeds and 200004 fails with EFBIG.
    const Case cases[] = {
        {"no limit", std::numeric_limits<std::size_t>::max(), 0},
        {"a limit of exactly what out ends with", kept.size() + text.size(), 0},
        {"a limit one byte short", kept.size() + text.size() - 1, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        std::thread writer([&] {
            EXPECT_EQ(write_fully(pipe.write.get(), text), 0);
            // Closing the write end is what gives the reader end of file; without it read_fully
            // would block forever.
            pipe.write.reset();
        });
        std::string out = kept;
        EXPECT_EQ(read_fully(pipe.read.get(), out, c.max_bytes), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out, kept + text);
        } else {
            // After EFBIG, out may hold part of the text but never more than the limit, and the
            // earlier contents stay at its front.
            EXPECT_LE(out.size(), c.max_bytes);
            EXPECT_TRUE(out.starts_with(kept));
            std::string rest;
            EXPECT_EQ(read_fully(pipe.read.get(), rest), 0);  // lets the writer finish
        }
        writer.join();
    }
}

TEST(Fd, AnEmptyNonBlockingPipeStopsWithEagainAndKeepsWhatCame) {
    Pipe pipe(O_NONBLOCK);
    ASSERT_EQ(write_fully(pipe.write.get(), "half"), 0);
    std::string out;
    // The pipe is empty but its write end is still open, so a non-blocking read returns EAGAIN,
    // and the bytes already appended stay in out.
    EXPECT_EQ(read_fully(pipe.read.get(), out), EAGAIN);
    EXPECT_EQ(out, "half");
}

}  // namespace
}  // namespace tovik
