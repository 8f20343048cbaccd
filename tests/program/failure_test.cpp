// Started where no window can open: raylib says why, and the run ends as approved.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sketch_test.h"

namespace {

// A TCP display on loopback whose port is bound but never listened on, so
// every connection is refused at once, and nobody else can take the port meanwhile.
class RefusingDisplay {
public:
    RefusingDisplay()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) throw std::runtime_error("cannot make a socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        port_ = ntohs(a.sin_port);
    }
    ~RefusingDisplay() { close(fd_); }
    // X over TCP uses port 6000 + the display number.
    std::string display() const { return "127.0.0.1:" + std::to_string(port_ - 6000); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

struct NoWindow : ::testing::TestWithParam<const char*> {
    void SetUp() override { skipWhereItCannotHold(); }
};

TEST_P(NoWindow, ExitsAsApprovedAfterRaylibsWarning)
{
    ASSERT_TRUE(haveARecord());
    SKIP_UNLESS_APPROVED(kApproved.noDisplay, "the run with no display");
    RefusingDisplay refusing;
    std::optional<std::string> display;
    if (std::string(GetParam()) == "Unreachable") display = refusing.display();

    xh::Process sketch(sketchOn(display));
    ASSERT_TRUE(asApproved("no display", kApproved.noDisplay, ending(sketch))) << sketch.out() << sketch.err();

    const auto out = xh::lines(sketch.out());
    ASSERT_FALSE(out.empty());
    EXPECT_NE(std::find(out.begin(), out.end(), "WARNING: SYSTEM: Failed to initialize platform"), out.end())
        << sketch.out();
    EXPECT_TRUE(sketch.cwdEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Display, NoWindow, ::testing::Values("DisplayUnset", "Unreachable"),
                         [](const auto& info) { return std::string(info.param); });
