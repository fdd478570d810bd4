// A small obs-websocket v5 client: Hello, Identify with RPC version 1, then one request at a time,
// each answer waited for within a bound, so that a frozen host fails a case instead of hanging it.
#pragma once

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <memory>

class RealHostClient {
public:
    // Connects, retrying until the server listens, and identifies; false after boundMs. Opened
    // again, it starts over on a socket of its own: the last one may still be closing towards a
    // host that was killed.
    bool open(const QUrl& url, int boundMs);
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
    quint64 nextId = 0;
    bool stalled = false;
};
