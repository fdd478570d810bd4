/*
 * Makes track ids from random UUIDs, so no counter is kept.
 */
#include "track.hpp"

#include <QUuid>

QString newTrackId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
