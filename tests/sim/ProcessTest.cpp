// caelidor-sim as a process: the pseudo-terminal it prints, its link, faults on
// the line, hang-up, a clean end on SIGTERM, a fast clock, and TCP.
#include "tests/support/SimulatorProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

int msLeft(Clock::time_point deadline) {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// The client's end of the line, raw, as a serial program would set it.
class Line {
public:
    explicit Line(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    // A TCP client of the simulator on the loopback.
    explicit Line(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Line() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes the request and reads up to and including "#", NUL bytes kept.
    std::string ask(const std::string& request, std::chrono::milliseconds timeout = 3s) {
        if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return "write failed";
        const auto deadline = Clock::now() + timeout;
        std::string got;
        char c;
        while (got.empty() || got.back() != '#') {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, msLeft(deadline)) <= 0) return got + "(timeout)";
            const ssize_t n = read(fd_, &c, 1);
            if (n == 0) return got + "(closed)";
            if (n == 1) got += c;
        }
        return got;
    }

private:
    int fd_;
};

class SimProcess : public testing::Test {
protected:
    void SetUp() override {
        if (SimulatorProcess::executable().empty())
            GTEST_SKIP() << "CAELIDOR_SIM does not name the caelidor-sim executable (ctest sets it)";
        dir_ = fs::temp_directory_path() / ("caelidor-sim-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(SimProcess, AnswersOnThePrintedTerminalAndEndsOnSigterm) {
    SimulatorProcess sim({"--track", "0", "--azm", "270", "--alt", "-30"});
    const std::string path = sim.firstLine();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    {
        Line line(path);
        ASSERT_TRUE(line.ok());
        // 270 degrees is 0xC000; -30 degrees is 65536 - 5461.33.
        EXPECT_EQ(line.ask("Z"), "C000,EAAB#");
        EXPECT_EQ(line.ask("Kx"), "x#");
    }
    // A second client after the first one left finds the line as good.
    {
        Line line(path);
        EXPECT_EQ(line.ask("Z"), "C000,EAAB#");
    }
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(), 0);
}

TEST_F(SimProcess, LinkReplacesAStaleOneAndGoesAtExit) {
    const fs::path link = dir_ / "scope";
    fs::create_symlink("/nonexistent/device", link);
    SimulatorProcess sim({"--link", link.string(), "--track", "0"});
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::read_symlink(link), path);
    {
        Line line(link.string());
        EXPECT_EQ(line.ask("Z"), "8000,2000#");
    }
    sim.signal(SIGINT);
    EXPECT_EQ(sim.waitExit(), 0);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(SimProcess, RefusesToReplaceAFileThatIsNoLink) {
    const fs::path file = dir_ / "scope";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    SimulatorProcess sim({"--link", file.string()});
    EXPECT_EQ(sim.waitExit(), 1);
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(SimProcess, FaultsReachTheLine) {
    SimulatorProcess sim({"--track", "0", "--azm", "270", "--lowercase", "--nul", "--split"});
    Line line(sim.firstLine());
    ASSERT_TRUE(line.ok());
    std::string got = line.ask("Z");
    EXPECT_NE(got.find('\0'), std::string::npos);
    std::erase(got, '\0');
    EXPECT_EQ(got, "c000,2000#");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(), 0);
}

TEST_F(SimProcess, HangupClosesTheLineAndEnds) {
    const auto start = Clock::now();
    SimulatorProcess sim({"--hangup", "0.5", "--link", (dir_ / "scope").string()});
    Line line(sim.firstLine());
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.ask("Kh"), "h#");
    // The client sees the hang-up: poll reports it and a read gives end of file or EIO.
    pollfd p{line.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char c;
    EXPECT_LE(read(line.fd(), &c, 1), 0);
    EXPECT_EQ(sim.waitExit(), 0);
    EXPECT_GE(Clock::now() - start, 500ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "scope")));
}

TEST_F(SimProcess, HelpAndBadOptions) {
    SimulatorProcess help({"--help"});
    EXPECT_EQ(help.firstLine(), "Usage: caelidor-sim [options]");
    EXPECT_EQ(help.waitExit(), 0);
    SimulatorProcess bad({"--speed", "fast"});
    EXPECT_EQ(bad.waitExit(), 2);
}

TEST_F(SimProcess, FastClockStillAnswersAtOnceAndSigtermEndsIt) {
    const fs::path link = dir_ / "scope";
    SimulatorProcess sim({"--speed", "10000000", "--link", link.string()});
    Line line(sim.firstLine());
    ASSERT_TRUE(line.ok());
    // East at 16'/s: each millisecond of the wall clock is hours of slewing.
    ASSERT_EQ(line.ask("\x50\x03\x10\x06\x0F\x00\x00\x00"s), "#");
    for (int i = 0; i < 10; ++i) {
        const auto asked = Clock::now();
        const std::string z = line.ask("Z");
        const auto took = Clock::now() - asked;
        EXPECT_EQ(z.size(), 10u) << z;
        // The limit the simulator is held to; a poll costs well under one.
        EXPECT_LT(took, 50ms) << i;
    }
    const auto signalled = Clock::now();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(1s), 0);
    EXPECT_LT(Clock::now() - signalled, 1s);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProcess, DelayCoversAHandControlThatTakesSeconds) {
    // Celestron tells drivers to wait up to 3.5 s for an answer.
    SimulatorProcess sim({"--track", "0", "--delay", "3500"});
    Line line(sim.firstLine());
    ASSERT_TRUE(line.ok());
    const auto asked = Clock::now();
    EXPECT_EQ(line.ask("Z", 10s), "8000,2000#");
    EXPECT_GE(Clock::now() - asked, 3500ms);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(), 0);
}

TEST_F(SimProcess, TcpServesOneClientAtATime) {
    SimulatorProcess sim({"--tcp", "0", "--track", "0", "--nul"});
    const std::string address = sim.firstLine();
    const std::string prefix = "tcp://127.0.0.1:";
    ASSERT_TRUE(address.starts_with(prefix)) << address;
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(prefix.size())));
    ASSERT_GT(port, 0);
    auto withoutNul = [](std::string s) {
        std::erase(s, '\0');
        return s;
    };
    {
        Line first(port);
        ASSERT_TRUE(first.ok());
        const std::string z = first.ask("Z");
        EXPECT_NE(z.find('\0'), std::string::npos); // the faults reach TCP too
        EXPECT_EQ(withoutNul(z), "8000,2000#");
        // A second client is let in and closed at once; the first one stays served.
        Line second(port);
        ASSERT_TRUE(second.ok());
        EXPECT_EQ(second.ask("Z"), "(closed)");
        EXPECT_EQ(withoutNul(first.ask("Kx")), "x#");
    }
    // Once the first has left, the next one is served.
    Line next(port);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(withoutNul(next.ask("Z")), "8000,2000#");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(), 0);
}

} // namespace
