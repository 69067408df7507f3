// The latency log: each handled event is measured to the end of the show of
// the first frame drawn after it, and only that frame.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "LatencyLog.h"
#include "foundation/TimeLog.h"

namespace {

std::string logged(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LatencyLog, EventsAreMeasuredToTheFirstFrameShownAfterThem) {
  const std::string path = testing::TempDir() + "pelmira-latency-" + std::to_string(getpid()) + ".log";
  std::string error;
  {
    std::unique_ptr<PLLatencyLog> log = PLLatencyLog::open(path, error);
    ASSERT_TRUE(log) << error;
    log->frame(0.990, 0.995, 0.996);  // before any event: no latency
    log->handled(1.000);
    log->handled(1.004);
    log->frame(1.010, 1.017, 1.020);
    log->handled(1.025);
    log->frame(1.027, 1.030, 1.0315);
    log->frame(1.044, 1.050, 1.052);  // nothing new
  }
  EXPECT_EQ(logged(path),
            "frame_at 0.990000 0.996000\ndraw_ms 5.000\nshow_ms 1.000\n"
            "frame_at 1.010000 1.020000\ndraw_ms 7.000\nshow_ms 3.000\nlatency_ms 20.000\nlatency_ms 16.000\n"
            "frame_at 1.027000 1.031500\ndraw_ms 3.000\nshow_ms 1.500\nlatency_ms 6.500\n"
            "frame_at 1.044000 1.052000\ndraw_ms 6.000\nshow_ms 2.000\n");
  std::filesystem::remove(path);
}

TEST(LatencyLog, AFileThatCannotBeWrittenIsNamed) {
  std::string error;
  EXPECT_FALSE(PLLatencyLog::open("/no/such/folder/latency.log", error));
  EXPECT_EQ(error, "/no/such/folder/latency.log: cannot write the latency log: No such file or directory");
}

TEST(LatencyLog, OnlyOnRequest) {
  unsetenv("PELMIRA_LATENCY_LOG");
  EXPECT_FALSE(PLLatencyLog::fromEnvironment());
}

}  // namespace

namespace {

// One facility for every time-stamp log: the file the variable names gets one
// time a line, in order, and an unset variable logs nothing.
TEST(TimeLog, StampsGoToTheFileTheVariableNames) {
  const std::string path = testing::TempDir() + "pelmira-time-log-" + std::to_string(getpid());
  setenv("PELMIRA_TEST_TIME_LOG", path.c_str(), 1);
  PLTimeLog* log = PLTimeLog::named("PELMIRA_TEST_TIME_LOG");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(PLTimeLog::named("PELMIRA_TEST_TIME_LOG"), log) << "one log a variable";
  log->stamp();
  log->stamp();
  std::ifstream in(path);
  std::string line;
  std::vector<double> times;
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+\\.[0-9]{6}"))) << line;
    times.push_back(std::stod(line));
  }
  ASSERT_EQ(times.size(), 2u);
  EXPECT_LE(times[0], times[1]);
  unsetenv("PELMIRA_TEST_UNSET_LOG");
  EXPECT_EQ(PLTimeLog::named("PELMIRA_TEST_UNSET_LOG"), nullptr);
  unlink(path.c_str());
}

}  // namespace
