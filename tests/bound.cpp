// Each case's own bound, well inside its test's CTest timeout: a case that
// runs past it fails there and then, saying what it was waiting for, with the
// end of the output of each command and program still running for it, and
// ends them; CTest's timeout, which kills the case with none of that, is
// only the last resort. The bound is VANTOREL_CASE_SECONDS (CTest sets it
// for each test), or four minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "waiting.h"

namespace {

class Bound : public ::testing::EmptyTestEventListener {
public:
    Bound()
    {
        const char* set = std::getenv("VANTOREL_CASE_SECONDS");
        if (set && std::atoi(set) > 0) seconds_ = std::atoi(set);
    }
    ~Bound() override { stop(); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // A suite's own set-up (a copy of the tree built, say) and tear-down are
    // bounded as a case is.
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override
    {
        start(std::string(suite.name()) + " (its set-up)");
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        start(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        start(std::string(info.test_suite_name()) + "." + info.name() + " (what follows it)");
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { stop(); }

private:
    void start(const std::string& name)
    {
        stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
        running_ = true;
        watcher_ = std::thread([this, name, deadline] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_.wait_until(lock, deadline, [this] { return !running_; })) return;
            std::fflush(stdout);
            const std::string report = xh::waitingReport();
            std::fprintf(stderr, "%s: FAILED: still running after its bound of %d s (VANTOREL_CASE_SECONDS)\n%s",
                         name.c_str(), seconds_, report.c_str());
            std::fprintf(stderr, "[  FAILED  ] %s (past its bound)\n", name.c_str());
            std::fflush(stderr);
            xh::endChildren();
            // The case's own objects cannot be unwound from here; what they
            // started dies with the process (a parent-death signal each).
            std::_Exit(1);
        });
    }
    void stop()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            running_ = false;
        }
        ended_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

    int seconds_ = 240;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::thread watcher_;
};

// Registered before main, so every binary that links the tests' helpers has it.
const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Bound);
    return true;
}();

}  // namespace
