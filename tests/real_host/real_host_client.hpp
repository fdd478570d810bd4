// A small obs-websocket v5 client: Hello, Identify with RPC version 1, then requests, one at a time
// or sent back to back, each answer waited for within a bound, so that a frozen host fails a case
// instead of hanging it.
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <memory>

class RealHostClient {
public:
    // An event's type and data, and when it came in (before its text was parsed).
    using EventHandler = std::function<void(const QString& type, const QJsonObject& data,
                                            std::chrono::steady_clock::time_point received)>;

    // Connects, retrying until the server listens, and identifies with those event
    // subscriptions (obs-websocket's bit mask); false after boundMs. Opened again, it starts over
    // on a socket of its own: the last one may still be closing towards a host that was killed.
    bool open(const QUrl& url, int boundMs, int eventSubscriptions = 0);
    // Events go to the handler as they come in, while the event loop runs (a request's wait
    // included), and never into the answers a request waits for.
    void onEvent(EventHandler handler) { eventHandler = std::move(handler); }
    void close();
    // The answer's responseData with "ok" set to the request's result; {} when none came in time,
    // and at once for every request after one left unanswered: a host that did not answer within
    // the bound is frozen, and waiting again would only stretch the run to ctest's timeout.
    QJsonObject request(const QString& type, const QJsonObject& data, int boundMs);
    // The same in two halves, for requests sent back to back without waiting, as a client that
    // pipelines them does: send gives the request's id, answer its answer before the deadline,
    // whatever order the server answers in.
    QString send(const QString& type, const QJsonObject& data);
    QJsonObject answer(const QString& id, const QDeadlineTimer& deadline);
    QString lastError() const { return error; }

private:
    // The data of the first message that wanted picks, taken from those received, before the
    // deadline; {} when none came.
    QJsonObject await(const std::function<bool(const QJsonObject&)>& wanted,
                      const QDeadlineTimer& deadline);

    std::unique_ptr<QWebSocket> socket;
    QList<QJsonObject> received;
    // The requests sent and not answered yet, by id, with their type for a failure to name.
    QHash<QString, QString> unanswered;
    QString error;
    EventHandler eventHandler;
    quint64 nextId = 0;
    bool stalled = false;
};
