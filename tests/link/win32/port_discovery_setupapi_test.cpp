// Port discovery's SetupAPI walk and the SERIALCOMM list, on the Windows registry (under Wine: the test
// prefix's own registry).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ports_devices.h"
#include "link/port_discovery.h"

namespace tavrel::link {
namespace {

const std::string kInstrument = "VID_0483&PID_5740";
const TGUID kPortsClass = TGUID::Parse("{4D36E978-E325-11CE-BFC1-08002BE10318}");
// A class no device belongs to.
const TGUID kEmptyClass = TGUID::Parse("{6D2A1F0E-9B1C-4C55-8E3B-2F7A53C0D4E1}");

// A class with no devices gives no devices and no matching ports, rather than an error.
TEST(SetupApiWalk, AClassWithoutDevicesYieldsNoPort) {
    EXPECT_TRUE(EnumerateSerialDevices(kEmptyClass).empty());
    EXPECT_TRUE(FindPorts(kInstrument, kEmptyClass).empty());
}

// This relies on the test machine or Wine prefix having no real instrument registered in the ports
// class.
TEST(SetupApiWalk, NoInstrumentAmongThePortsClass) {
    EXPECT_TRUE(FindPorts(kInstrument, kPortsClass).empty());
}

// Ports-class devices registered for one test and removed afterwards.
class FakedPortsDevices : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Devices.Valid()) << ::GetLastError(); }
    // An assertion failure here ends only this helper. The calling test continues, so later checks
    // also fail.
    void Add(const std::wstring& Ids, const std::wstring& PortName) {
        const std::string error = Devices.Add(Ids, PortName);
        ASSERT_TRUE(error.empty()) << error;
    }
    testing::TFakePortsDevices Devices;
};

TEST_F(FakedPortsDevices, TheInstrumentIsFoundByItsHardwareId) {
    // The first device lists two ids and matches on its second. "PID_57401" must not count as the
    // instrument, so FindPorts returns only COM7.
    Add(std::wstring(L"USB\\VID_0483&PID_5740&REV_0200") + L'\0' + L"USB\\VID_0483&PID_5740", L"COM7");
    Add(L"USB\\VID_0483&PID_57401", L"COM8");
    Add(L"ACPI\\PNP0501", L"COM1234567");  // too long for the name buffer
    const std::vector<TSerialDevice> devices = EnumerateSerialDevices(kPortsClass);
    std::vector<std::string> names;
    for (const TSerialDevice& device : devices) {
        names.push_back(device.PortName);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "COM7"), names.end());
    // A ten-character port name is left out of the listing, while the nine-character COM123456 in
    // the next test is found.
    EXPECT_EQ(std::find(names.begin(), names.end(), "COM1234567"), names.end());
    EXPECT_EQ(FindPorts(kInstrument, kPortsClass), std::vector<std::string>{"COM7"});
}

TEST_F(FakedPortsDevices, TwoInstrumentsAreBothFoundAndNoneIsChosen) {
    Add(L"USB\\VID_0483&PID_5740", L"COM123456");
    // Hardware ids match regardless of letter case, so both devices are found. ChooseSinglePort
    // then gives an empty name instead of picking one.
    Add(L"usb\\vid_0483&pid_5740", L"COM9");
    const std::vector<std::string> ports = FindPorts(kInstrument, kPortsClass);
    EXPECT_EQ(ports.size(), 2U);
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM123456"), ports.end());
    EXPECT_EQ(ChooseSinglePort(ports), "");
}

// Values written into HKLM\HARDWARE\DEVICEMAP\SERIALCOMM for one test and removed afterwards.
class SerialCommMap : public ::testing::Test {
  protected:
    void SetUp() override {
        // The key is volatile, so values written to it do not survive a restart even if TearDown
        // is skipped.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // Only the values this test wrote are deleted. Other entries under SERIALCOMM are left
        // alone.
        for (const std::wstring& name : Written) {
            ::RegDeleteValueW(Key, name.c_str());
        }
        if (Key != nullptr) {
            ::RegCloseKey(Key);
        }
    }
    // The byte count is passed explicitly so a test can store a value with or without its
    // terminating NUL.
    void Put(const std::wstring& Name, const std::wstring& Value, DWORD Bytes) {
        ASSERT_EQ(::RegSetValueExW(Key, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), Bytes),
                  ERROR_SUCCESS);
        Written.push_back(Name);
    }
    HKEY Key = nullptr;
    std::vector<std::wstring> Written;
};

TEST_F(SerialCommMap, ListsEveryPortNameUpToItsFirstNul) {
    const std::string before = ListComPorts();
    const std::wstring plain = L"COM41";
    Put(L"\\Device\\TavrelTest0", plain, static_cast<DWORD>((plain.size() + 1) * sizeof(wchar_t)));
    // Ten characters with an embedded NUL. The listing must stop at that NUL and never show
    // "junk".
    const std::wstring twoStrings(L"COM42\0junk", 10);
    Put(L"\\Device\\TavrelTest1", twoStrings, static_cast<DWORD>((twoStrings.size() + 1) * sizeof(wchar_t)));
    const std::wstring spaced = L"My Port";
    // Stored without a NUL, this value must still be read correctly. Its space makes the listing
    // show it in quotes.
    Put(L"\\Device\\TavrelTest2", spaced, static_cast<DWORD>(spaced.size() * sizeof(wchar_t)));  // no NUL stored
    const std::string after = ListComPorts();
    for (const std::string item : {"COM41", "COM42", "\"My Port\""}) {
        EXPECT_NE(after.find(item), std::string::npos) << after;
    }
    EXPECT_EQ(after.find("junk"), std::string::npos) << after;
    // The listing must grow, since the three new names are added to whatever ports were already
    // listed.
    EXPECT_GT(after.size(), before.size());
}

}  // namespace
}  // namespace tavrel::link
