// Console output under misuse and load: a hook that prints, urgent text every frame, a log
// that cannot be written, a log named outside the data folder, printing from other threads.
#include <signal.h>
#include <sys/resource.h>

#include <regex>
#include <thread>

#include "fixture.h"

using namespace qz::console;

namespace {

using OutputSafetyTest = ConsoleTest;

// Shared by the hook and the test; the test sets it to zero before its first print so that the
// counts 1 and 2 hold.
int hookCalls = 0;
// Records the text first and then prints from inside the hook. If that inner print came back here,
// the counter would rise by more than one for each outer print.
int PrintingHook(char* text) {
    ++hookCalls;
    Captured() += text;
    zarConsole_Print("[seen]");  // reaches the buffer, not the hook again
    return 1;
}

TEST_F(OutputSafetyTest, AHookThatPrintsIsNotCalledAgainFromItself) {
    zarConsole_SetOutput(PrintingHook);
    hookCalls = 0;
    EXPECT_EQ(zarConsole_Print("one\n"), 0);
    EXPECT_EQ(hookCalls, 1);
    std::string text = ConsoleText();
    // The inner text stands before the outer one because the hook runs before the printed line is
    // added to the buffer.
    EXPECT_NE(text.find("[seen]one\n"), std::string::npos);
    EXPECT_EQ(zarConsole_Print("two\n"), 0);
    EXPECT_EQ(hookCalls, 2);
    zarConsole_SetOutput(nullptr);
}

TEST_F(OutputSafetyTest, UrgentLinesWaitingAreBounded) {
    zarConsole_SetOutput(nullptr);
    for (int i = 0; i < 1000; ++i) zarConsole_UrgentPrint("urgent %d", i);
    std::string urgent = Plain(UrgentText());
    // Counts lines whether or not the last one ends in a newline: 31 newlines and an unterminated
    // last line give 31 + 1 = 32.
    EXPECT_EQ(std::count(urgent.begin(), urgent.end(), '\n') + (urgent.back() != '\n'), 32);
    // The newest are kept, in order.
    EXPECT_EQ(urgent.find("urgent 967"), std::string::npos);
    // 1000 lines with 32 kept leaves numbers 968 to 999, so the oldest survivor starts the text.
    EXPECT_EQ(urgent.find("urgent 968"), 0u);
    EXPECT_NE(urgent.find("urgent 999"), std::string::npos);
    EXPECT_TRUE(UrgentDisplay());
}

TEST_F(OutputSafetyTest, AFailingLogWriteIsReportedOnce) {
    const fs::path log = data / "full.log";
    ASSERT_EQ(zarConsole_EnableLog(log.c_str()), 0);
    // The disk is full after 1000 bytes.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    Captured().clear();
    // With the newline each print is 100 characters, so 200 prints go far past the limit and many
    // writes come after the first failure.
    const std::string line(99, 'x');
    for (int i = 0; i < 200; ++i) zarConsole_Print("%s\n", line.c_str());
    zarConsole_ExecuteString("Clear");
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit holds for the whole process, so it is lifted before the checks, where a failing
    // ASSERT would leave the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    const std::string out = Output();
    const std::string message = "SaveLogFile: Write failed, the log is incomplete.";
    ASSERT_NE(out.find(message), std::string::npos);
    // The first and last positions agree only when the message occurs once; the ASSERT before this
    // rules out both being npos.
    EXPECT_EQ(out.find(message), out.rfind(message));
    EXPECT_NE(err.find("writing the console log"), std::string::npos);
    EXPECT_EQ(err.find("writing the console log"), err.rfind("writing the console log"));
    zarConsole_EnableLog(nullptr);
}

TEST_F(OutputSafetyTest, TheLogIsWrittenInsideTheDataFolderOnly) {
    // A sibling whose path begins with the data folder's own path, so comparing the two as bare
    // string prefixes would wrongly accept it.
    const fs::path outside = data.parent_path() / (data.filename().string() + "_out.log");
    EXPECT_LT(zarConsole_EnableLog(outside.c_str()), 0);
    EXPECT_LT(zarConsole_EnableLog(("..\\" + outside.filename().string()).c_str()), 0);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_NE(Output().find("Console EnableLog: Invalid Handle Value"), std::string::npos);
    // A relative name is taken from the data folder.
    ASSERT_EQ(zarConsole_EnableLog("logs.txt"), 0);
    zarConsole_Print("kept\n");
    zarConsole_EnableLog(nullptr);
    EXPECT_NE(ReadBytes(data / "logs.txt").find("kept\n"), std::string::npos);
}

TEST_F(OutputSafetyTest, PrintsFromOtherThreadsArriveWhole) {
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    const fs::path log = data / "threads.log";
    ASSERT_EQ(zarConsole_EnableLog(log.c_str()), 0);
    constexpr int kThreads = 4, kLines = 3000;
    auto printer = [](int thread) {
        for (int i = 0; i < kLines; ++i) {
            // Of 3000 prints, 30 are urgent (i = 99, 199, ...) and 2970 ordinary.
            if (i % 100 == 99)
                zarConsole_UrgentPrint("urgent %d %d\n", thread, i);
            else
                zarConsole_Print("line %d %d %s\n", thread, i, "abcdefghijklmnopqrstuvwxyz");
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) threads.emplace_back(printer, t);
    printer(0);  // the host's thread prints too
    // All printers must have finished before the log is turned off, or their last lines could miss
    // it.
    for (std::thread& t : threads) t.join();
    zarConsole_EnableLog(nullptr);

    // Every line in the log is one whole print, and none is missing.
    std::istringstream in(ReadBytes(log));
    // Groups 1 and 2 belong to ordinary lines, 3 and 4 to urgent ones; the empty last alternative
    // lets blank lines through uncounted. Thread numbers must stay a single digit.
    const std::regex whole(R"(line (\d) (\d+) abcdefghijklmnopqrstuvwxyz|urgent (\d) (\d+)|)");
    std::vector<int> counts(kThreads + 1, 0);
    std::string got;
    while (std::getline(in, got)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got, m, whole)) << got;
        if (m[1].matched) ++counts[std::stoi(m[1])];
        if (m[3].matched) ++counts[std::stoi(m[3])];
    }
    for (int t = 0; t <= kThreads; ++t) EXPECT_EQ(counts[t], kLines) << t;
}

}  // namespace
