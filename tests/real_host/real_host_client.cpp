/*
 * Turns an obs-websocket connection into calls that wait: each wait runs a nested event loop until
 * the wanted message is there or a deadline passes. The slot that open connects sorts what comes
 * in, passing events to the handler at once and queueing the rest in received, from which await
 * takes the first match. Requests and answers are paired by id, so several may be under way
 * together. Once an answer fails to come in time, stalled makes later requests fail at once until
 * open is called again. open has to come first, since it creates the socket the waits run on.
 */
#include "real_host_client.hpp"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace {

// These numbers go over the wire as the message's "op", so they have to stay as the protocol sets
// them.
enum Op { Hello = 0, Identify = 1, Identified = 2, Event = 5, Request = 6, RequestResponse = 7 };

// Runs the event loop until done() or the deadline, whichever comes first; every message that
// comes in wakes it to look again.
template <typename Done>
bool waitUntil(QWebSocket& socket, const QDeadlineTimer& deadline, Done done) {
    // Looked at before the deadline, so a message that is already there counts even when the time
    // is up.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
        // A change of state only wakes the loop for another look: if the connection drops, done()
        // still decides, and the wait may last until the deadline.
        QObject::connect(&socket, &QWebSocket::stateChanged, &loop, &QEventLoop::quit);
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
    return true;
}

} // namespace

// One deadline covers connecting, Hello and Identified together: with a bound of 30000 and a
// server that is up after 12 s, 18 s remain for the other two. nextId is not reset, so ids are not
// reused across connections.
bool RealHostClient::open(const QUrl& url, int boundMs, int eventSubscriptions) {
    const QDeadlineTimer deadline(boundMs);
    // A new host answers anew, whatever the last one left unanswered.
    received.clear();
    unanswered.clear();
    stalled = false;
    socket = std::make_unique<QWebSocket>();
    // Connected before the socket opens, so a Hello that arrives during the connecting wait is
    // queued, not lost. The lambda holds this, so the client must not be moved while the socket
    // lives.
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        const auto now = std::chrono::steady_clock::now();
        QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value("op").toInt() != Event) {
            received.append(std::move(message));
            return;
        }
        const QJsonObject event = message.value("d").toObject();
        if (eventHandler)
            eventHandler(event.value("eventType").toString(), event.value("eventData").toObject(),
                         now);
    });
    // The server comes up some seconds into the host's start: refused until then.
    while (socket->state() != QAbstractSocket::ConnectedState) {
        socket->open(url);
        waitUntil(*socket, deadline, [this] {
            return socket->state() == QAbstractSocket::ConnectedState ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        });
        if (socket->state() == QAbstractSocket::ConnectedState)
            break;
        // Ends an attempt that may still be connecting at the deadline, and leaves the socket
        // ready for the next open.
        socket->abort();
        if (deadline.hasExpired()) {
            error = QStringLiteral("no WebSocket server at %1: %2")
                        .arg(url.toString(), socket->errorString());
            return false;
        }
        // A pause between attempts, since its condition is never true: 250 ms, or less when the
        // deadline is nearer, with the event loop still running.
        waitUntil(*socket, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 250)),
                  [] { return false; });
    }
    const auto opIs = [](int op) {
        return [op](const QJsonObject& message) { return message.value("op").toInt() == op; };
    };
    if (await(opIs(Hello), deadline).isEmpty()) {
        error = QStringLiteral("no Hello from the server in time");
        return false;
    }
    // Identifies without an authentication string, so the server has to be one that asks for no
    // password.
    const QJsonObject identify{
        {"op", Identify},
        {"d", QJsonObject{{"rpcVersion", 1}, {"eventSubscriptions", eventSubscriptions}}}};
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(identify).toJson(QJsonDocument::Compact)));
    if (await(opIs(Identified), deadline).isEmpty()) {
        error = QStringLiteral("the server did not confirm the identification in time");
        return false;
    }
    return true;
}

void RealHostClient::close() {
    if (socket)
        socket->close();
}

QJsonObject RealHostClient::request(const QString& type, const QJsonObject& data, int boundMs) {
    const QString id = send(type, data);
    // An empty id means that nothing was sent; send has then set the error already.
    return id.isEmpty() ? QJsonObject() : answer(id, QDeadlineTimer(boundMs));
}

QString RealHostClient::send(const QString& type, const QJsonObject& data) {
    if (stalled || !socket) {
        error = QStringLiteral("%1 not sent: no host answers").arg(type);
        return {};
    }
    // Counts from "1", so an id is never empty and the empty string can stand for a failed send.
    const QString id = QString::number(++nextId);
    const QJsonObject message{
        {"op", Request},
        {"d", QJsonObject{{"requestType", type}, {"requestId", id}, {"requestData", data}}}};
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    unanswered.insert(id, type);
    return id;
}

QJsonObject RealHostClient::answer(const QString& id, const QDeadlineTimer& deadline) {
    // Taken out whatever comes of the wait, so an id can be waited for only once; the type is kept
    // for the error texts.
    const QString type = unanswered.take(id);
    if (stalled) {
        error = QStringLiteral("%1 (request %2) not waited for: no host answers").arg(type, id);
        return {};
    }
    // Matching by id lets answers come in any order: if 2 is answered while 1 is waited for, it
    // stays in received until its own turn.
    const QJsonObject answer = await(
        [&id](const QJsonObject& message) {
            return message.value("op").toInt() == RequestResponse &&
                   message.value("d").toObject().value("requestId").toString() == id;
        },
        deadline);
    // A match has a requestId in its data, so empty data can only mean that no answer came in
    // time.
    if (answer.isEmpty()) {
        stalled = true;
        error = QStringLiteral("the host left %1 (request %2) unanswered").arg(type, id);
        return {};
    }
    const QJsonObject status = answer.value("requestStatus").toObject();
    QJsonObject response = answer.value("responseData").toObject();
    // With "ok" added, even a refusal without data is not empty: {"ok": false} means refused, {}
    // means unanswered. A refusal does not set stalled.
    response.insert("ok", status.value("result").toBool());
    if (!status.value("result").toBool())
        error = QStringLiteral("%1 refused: %2 %3")
                    .arg(type, QString::number(status.value("code").toInt()),
                         status.value("comment").toString());
    return response;
}

QJsonObject RealHostClient::await(const std::function<bool(const QJsonObject&)>& wanted,
                                  const QDeadlineTimer& deadline) {
    const auto arrived = [this, &wanted] {
        return std::any_of(received.cbegin(), received.cend(), wanted);
    };
    if (!waitUntil(*socket, deadline, arrived))
        return {};
    const auto found = std::find_if(received.begin(), received.end(), wanted);
    // Copied out before the erase, which makes found invalid.
    const QJsonObject data = found->value("d").toObject();
    received.erase(found);
    return data;
}
