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

// Ends the answers: a request waiting for one, and every later one, is turned down. On the
// user-interface thread, before control goes. The requests stay with the plug-in, which has no
// call to forget a vendor and may be gone already: the host unloads modules only as it exits,
// in no order a module can rely on. Until the plug-in stops its threads, they turn every client
// down.
void close();

} // namespace websocket_vendor
