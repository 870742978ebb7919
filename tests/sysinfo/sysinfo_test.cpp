// The system snapshot: read once through the provider, cut to its fields, and nothing left
// behind when the provider fails part-way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qz/platform/dxdiag.h"
#include "qz/platform/qzplatform.h"
#include "qz/zarSysInfo.h"

namespace {

class SysInfoTest : public ::testing::Test {
protected:
    void SetUp() override { qzPlatform_SetBackend(QZ_BACKEND_HEADLESS); }
    void TearDown() override {
        qzDxDiag_ClearFaults();
        qzDxDiag_ClearOverrides();
        qzDxDiag_HideDisplayDevices(FALSE);
        qzDxDiag_SetSystemRoot(nullptr);
        // The caller's failure and success paths alike give back all they took.
        EXPECT_EQ(qzDxDiag_LiveObjectCount(), 0u);
        EXPECT_EQ(qzDxDiag_ComInitCount(), 0);
    }
};

// Every text of the record ends inside its field.
void ExpectTerminated(const zarSysInfo& info) {
    const char* p = reinterpret_cast<const char*>(&info);
    const size_t sizes[] = {64, 256, 256, 64, 64, 64, 256, 32, 64, 128, 256, 64, 64, 32, 64, 128, 128, 64, 64};
    size_t offset = 0;
    for (size_t size : sizes) {
        EXPECT_NE(std::memchr(p + offset, 0, size), nullptr) << "field at " << offset;
        offset += size;
    }
    EXPECT_EQ(offset, sizeof(zarSysInfo));
}

TEST_F(SysInfoTest, SecondCallCopiesTheFirstSnapshotByteForByte) {
    zarSysInfo first, second;
    std::memset(&first, 0x5A, sizeof first);
    ASSERT_EQ(zarSysInfo_GetSysInfo(&first), 0);
    ExpectTerminated(first);
    EXPECT_STREQ(first.buildType, "RELEASE");
    EXPECT_NE(first.time[0], 0);
    EXPECT_NE(first.operatingSystem[0], 0);
    EXPECT_NE(first.displayDescription[0], 0) << "the GL renderer names the display device";

    // A later snapshot would differ (other time, other name): the cache must answer.
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szTimeEnglish", "later");
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szMachineNameEnglish", "other");
    std::memset(&second, 0xA5, sizeof second);
    ASSERT_EQ(zarSysInfo_GetSysInfo(&second), 0);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST_F(SysInfoTest, FieldsComeFromTheSystemFiles) {
    char pattern[] = "/tmp/qz_sysinfo.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "proc");
    std::filesystem::create_directories(root / "etc");
    std::ofstream(root / "proc/cpuinfo") << "processor\t: 0\nmodel name\t: Test CPU 3000\n\n"
                                            "processor\t: 1\nmodel name\t: Test CPU 3000\n\n"
                                            "processor\t: 2\nmodel name\t: Test CPU 3000\n";
    std::ofstream(root / "proc/meminfo") << "MemTotal:        2048000 kB\nMemFree: 1 kB\n"
                                            "SwapTotal:       4096 kB\nSwapFree:        1024 kB\n";
    std::ofstream(root / "etc/os-release") << "NAME=\"Test\"\nPRETTY_NAME=\"Test OS 7\"\n";
    qzDxDiag_SetSystemRoot(pattern);

    zarSysInfo info;
    ASSERT_EQ(zarSysInfo_GetSysInfo(&info), 0);
    EXPECT_STREQ(info.processor, "Test CPU 3000 (3 CPUs)");
    EXPECT_STREQ(info.physicalMemory, "2000MB RAM");
    EXPECT_STREQ(info.pageFile, "3MB used, 1MB available");
    EXPECT_EQ(std::string(info.operatingSystem).rfind("Test OS 7 (Linux ", 0), 0u) << info.operatingSystem;
    // No DMI below the root: the machine cannot tell, the fields stay empty.
    EXPECT_STREQ(info.systemManufacturer, "");
    EXPECT_STREQ(info.systemModel, "");
    EXPECT_STREQ(info.bios, "");
    std::filesystem::remove_all(root);
}

TEST_F(SysInfoTest, LongTextsAreCutAtWholeCharactersWithTheirZero) {
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szMachineNameEnglish", std::string(300, 'm').c_str());
    // 30 bytes, then a two-byte character that does not fit before the zero of a 32-byte field.
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szPhysicalMemoryEnglish", (std::string(30, 'a') + "\xC3\xA9").c_str());
    qzDxDiag_OverrideProperty("DxDiag_DisplayDevices", "szDriverName", (std::string(62, 'd') + "\xC3\xA9").c_str());
    zarSysInfo info;
    ASSERT_EQ(zarSysInfo_GetSysInfo(&info), 0);
    EXPECT_EQ(std::string(info.machineName), std::string(255, 'm'));
    EXPECT_EQ(std::string(info.physicalMemory), std::string(30, 'a'));
    EXPECT_EQ(std::string(info.displayDriverName), std::string(62, 'd'));
}

TEST_F(SysInfoTest, TextOfEveryUtf8LengthArrivesWhole) {
    // One, two, three and four bytes, then a lone surrogate, which has no UTF-8 form.
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szMachineNameEnglish", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|\xED\xA0\x80");
    zarSysInfo info;
    ASSERT_EQ(zarSysInfo_GetSysInfo(&info), 0);
    EXPECT_STREQ(info.machineName, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|?");
}

TEST_F(SysInfoTest, AProviderFailureReleasesEverythingAndCachesNothing) {
    struct Case {
        const char* method;
        bool systemFilled;  // the fault comes after the system fields were read
    } cases[] = {
        {"CoCreateInstance", false},          {"Initialize", false},
        {"GetRootContainer", false},          {"GetChildContainer", false},
        {"GetNumberOfChildContainers", true}, {"EnumChildContainerNames", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        qzDxDiag_InjectFault(c.method, 1, E_FAIL);
        zarSysInfo info;
        EXPECT_EQ(zarSysInfo_GetSysInfo(&info), (LONG)E_FAIL);
        EXPECT_EQ(info.time[0] != 0, c.systemFilled);
        EXPECT_STREQ(info.displayDescription, "");
        EXPECT_EQ(qzDxDiag_LiveObjectCount(), 0u);
        EXPECT_EQ(qzDxDiag_ComInitCount(), 0);
    }
    // Nothing was cached: the next call takes the snapshot.
    qzDxDiag_OverrideProperty("DxDiag_SystemInfo", "szTimeEnglish", "now");
    zarSysInfo info;
    ASSERT_EQ(zarSysInfo_GetSysInfo(&info), 0);
    EXPECT_STREQ(info.time, "now");
}

TEST_F(SysInfoTest, WithoutADisplayDeviceTheCallFailsWithTheSystemFieldsFilled) {
    qzDxDiag_HideDisplayDevices(TRUE);
    zarSysInfo info;
    EXPECT_EQ(zarSysInfo_GetSysInfo(&info), (LONG)E_FAIL);
    EXPECT_NE(info.time[0], 0);
    EXPECT_NE(info.operatingSystem[0], 0);
    EXPECT_STREQ(info.displayDescription, "");
    EXPECT_EQ(zarSysInfo_GetSysInfo(nullptr), (LONG)E_FAIL);
}

}  // namespace
