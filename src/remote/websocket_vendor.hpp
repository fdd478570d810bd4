// The remote control's link with the host's WebSocket plug-in, through the plug-in API that the
// plug-in publishes on the host's global proc handler. The plug-in calls a vendor's requests on
// threads of its own; each is answered by the remote control on its thread, while the plug-in's
// thread waits.
#pragma once

class RemoteControl;

namespace websocket_vendor {

// Registers the vendor and its requests, answered by control from now on, and carries control's
// events to the plug-in. On the user-interface thread, once every module is loaded. False, with a
// line in the log, where the plug-in is missing or turns the vendor down.
bool open(RemoteControl* control);

// What becomes of the requests once they are no longer answered.
enum class Requests {
    // Taken back from the plug-in, which runs on: the module is unloaded on its own.
    Unregistered,
    // Left with the plug-in, which may be gone already as the host exits. Called until the
    // plug-in stops its threads, they turn every client down.
    Kept,
};
// Ends the answers: a request waiting for one, and every later one, is turned down. On the
// user-interface thread, before control goes.
void close(Requests requests);

} // namespace websocket_vendor
