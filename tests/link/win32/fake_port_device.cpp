// Registers one ports-class device for the Windows checks, as the instrument's driver would, and leaves it
// registered: the tool started afterwards finds its port by the hardware id.
// Usage: fake_port_device HARDWARE_ID PORT_NAME
#include <cstdio>
#include <string>

#include "fake_ports_devices.h"

namespace {

// The ids and port names are ASCII.
std::wstring Wide(const char* Text) {
    const std::string text(Text);
    return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: fake_port_device HARDWARE_ID PORT_NAME\n", stderr);
        return 2;
    }
    tavrel::link::testing::TFakePortsDevices devices;
    const std::string error = devices.Valid() ? devices.Add(Wide(argv[1]), Wide(argv[2])) : "no device list";
    if (!error.empty()) {
        std::fprintf(stderr, "fake_port_device: %s\n", error.c_str());
        return 1;
    }
    devices.Keep();
    return 0;
}
