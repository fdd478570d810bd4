// Any bytes as the data of every request a client of the host's WebSocket can send the dock. The
// reading must neither crash nor hang; a request it lets through holds only values in range, and
// one it turns down names what is wrong.
#include "support.hpp"

#include "rules/queue_record.hpp"
#include "rules/remote_protocol.hpp"

#include <QJsonDocument>

#include <cstdint>

namespace {

bool inRange(const remote::Request& request) {
    switch (request.kind) {
    case remote::RequestKind::GetQueue:
        return request.offset >= 0 && request.limit >= 1 && request.limit <= remote::maxPageLength;
    case remote::RequestKind::PlayTrack:
        return request.id.isEmpty() != (request.position == 0) && request.position >= 0;
    case remote::RequestKind::Seek:
        return request.ms >= 0;
    case remote::RequestKind::SetEndMode:
        return request.endMode >= end_mode::stop && request.endMode <= end_mode::repeat;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonObject fields =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)))
            .object();
    for (const remote::RequestKind kind : remote::requestKinds) {
        const remote::Reading reading = remote::readRequest(kind, fields);
        if (!reading.badField.isEmpty())
            continue;
        if (!inRange(reading.request))
            fuzz::fail(QStringLiteral("%1 let through out of range: %2")
                           .arg(QLatin1String(remote::requestType(kind)),
                                QString::fromUtf8(QJsonDocument(fields).toJson())));
    }
    return 0;
}
