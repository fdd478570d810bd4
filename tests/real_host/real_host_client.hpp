// A small obs-websocket v5 client: Hello, Identify with RPC version 1, then one request at a time,
// each answer waited for within a bound, so that a frozen host fails a case instead of hanging it.
#pragma once

#include <QDeadlineTimer>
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
    QString lastError() const { return error; }

private:
    // The next message whose op code is op, within the deadline's milliseconds.
    QJsonObject await(int op, const QDeadlineTimer& deadline);

    std::unique_ptr<QWebSocket> socket;
    QList<QJsonObject> received;
    QString error;
    EventHandler eventHandler;
    quint64 nextId = 0;
    bool stalled = false;
};
