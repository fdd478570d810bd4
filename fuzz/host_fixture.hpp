// The stand-in host for the fuzz targets that drive it: started once for a whole run, as a long
// session of the real host takes one edit after another.
#pragma once

#include "support.hpp"

#include <host/host.hpp>

namespace fuzz {

// An offscreen QApplication and the stand-in host, its config folder in the scratch folder and
// its log kept quiet; with the module, its dock is built. Then a first, empty collection opens,
// which ends the host's loading: every collection an input opens is a switch, as in a running
// host. Fails when any of it does: a target without its host would pass any input.
void startHost(bool withModule);

// The content of the dock the module registered.
QWidget* dock();

} // namespace fuzz
