// The progress line: on a terminal only, after a second, at most four redraws a second, wiped at
// the end. Driven by a clock the test sets, on a real pseudo-terminal.

#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

using cli::ProgressLine;

namespace {

class FakeClock : public cli::Clock {
public:
    double Now() const override { return now; }
    double now = 100.0;
};

// A pseudo-terminal pair: the tool's side (slave) and what the terminal shows (master).
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    int slave() const { return slave_; }
    // Everything written so far (the terminal's output processing may add nothing to our bytes:
    // they hold no line feed).
    std::string Shown() {
        std::string out;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const size_t kMiB = 1024 * 1024;

}  // namespace

TEST(ProgressLine, ShowsOnATerminalAfterASecondAtMostFourTimesASecond) {
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    FakeClock clock;
    {
        ProgressLine line(pty.slave(), clock, 48 * kMiB, true);
        clock.now = 100.99;
        line.BytesRead(1 * kMiB);
        EXPECT_EQ("", pty.Shown()) << "nothing within the first second";
        clock.now = 101.0;
        line.BytesRead(6 * kMiB);
        EXPECT_EQ("\rkorvutrace: reading 6.0 MiB of 48.0 MiB (12%), 6.0 MiB/s, 1.0 s\033[K", pty.Shown());
        // Reads within a quarter second of the last drawing draw nothing.
        for (int i = 1; i <= 12; ++i) {
            clock.now = 101.0 + i * 0.02;
            line.BytesRead(7 * kMiB);
        }
        EXPECT_EQ("", pty.Shown());
        clock.now = 101.25;
        line.BytesRead(12 * kMiB);
        EXPECT_EQ(1u, Count(pty.Shown(), "korvutrace: reading 12.0 MiB of 48.0 MiB (25%)"));
        // Two more seconds of reads every 10 ms: at most four drawings a second.
        for (int i = 1; i <= 200; ++i) {
            clock.now = 101.25 + i * 0.01;
            line.BytesRead(static_cast<uint64_t>(12 + i / 10) * kMiB);
        }
        size_t drawings = Count(pty.Shown(), "\rkorvutrace: reading");
        EXPECT_LE(drawings, 8u);
        EXPECT_GE(drawings, 7u);
    }
    EXPECT_EQ("\r\033[K", pty.Shown()) << "the line is wiped when the read is over";
}

TEST(ProgressLine, NeverWhenNotATerminalOrSwitchedOff) {
    FakeClock clock;
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    {
        ProgressLine piped(fds[1], clock, 0, true);
        ProgressLine quiet(pty.slave(), clock, 0, false);
        for (int i = 0; i < 40; ++i) {
            clock.now += 0.1;
            piped.BytesRead(static_cast<uint64_t>(i) * kMiB);
            quiet.BytesRead(static_cast<uint64_t>(i) * kMiB);
        }
    }
    close(fds[1]);
    char c;
    EXPECT_EQ(0, read(fds[0], &c, 1)) << "nothing reached the pipe";
    close(fds[0]);
    EXPECT_EQ("", pty.Shown());
}

TEST(ProgressLine, TextWithoutAKnownSize) {
    EXPECT_EQ("3.0 MiB, 1.5 MiB/s, 2.0 s", ProgressLine::Text(3 * kMiB, 0, 2.0));
    EXPECT_EQ("0.0 MiB of 1.0 MiB (0%), 0.0 MiB/s, 0.0 s", ProgressLine::Text(0, kMiB, 0.0));
}
