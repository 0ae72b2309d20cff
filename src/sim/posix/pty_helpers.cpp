#include "posix/pty_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrel::sim {

void MakeRaw(int Fd) {
    termios tio{};
    if (::tcgetattr(Fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(Fd, TCSANOW, &tio);
    }
}

std::string OpenPtyLine(int& Master, int& SlaveHold, std::string& Error) {
    Master = -1;
    SlaveHold = -1;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        Error = std::string("posix_openpt: ") + std::strerror(errno);
        if (master >= 0) {
            ::close(master);
        }
        return {};
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof(name)) != 0) {
        Error = std::string("ptsname: ") + std::strerror(errno);
        ::close(master);
        return {};
    }
    SlaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (SlaveHold >= 0) {
        MakeRaw(SlaveHold);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    Master = master;
    return name;
}

}  // namespace tavrel::sim
