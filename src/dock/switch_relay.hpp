// Carries the bound source's media signals to the dock's own thread: the end of a track switch,
// from the host's signal thread or from the dock's thread itself, inside the stop it asked for;
// the start and the end of a track, from whichever thread the source raises them on.
#pragma once

#include <QObject>

// A queued signal rather than a posted closure: the toolkit copies the generation into the event
// itself, so the dock's thread reads nothing that the host's thread wrote outside the switch lock.
class SwitchRelay : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SwitchRelay() override;

signals:
    void stopped(qint64 generation);
    // handed: the switch whose settings the source had been handed when it raised the signal.
    void started(qint64 handed);
    void ended();
};
