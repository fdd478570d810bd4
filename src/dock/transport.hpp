// The transport's commands: what the buttons, the list's keys and the hotkeys ask of the dock.
#pragma once

enum class TransportCommand {
    PlayPause,
    Previous,
    Next,
    Stop,
    // What Return in the list does: the list's chosen row starts, with its scene.
    PlaySelected,
};
