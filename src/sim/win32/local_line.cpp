#include "simulator.h"

namespace tavrel::sim {

// No pseudo-terminals here: the tool in this process reaches the simulator through a loopback line.
std::string Simulator::OpenLocal() {
    return OpenLoopback();
}

}  // namespace tavrel::sim
