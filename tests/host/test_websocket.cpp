// The procedure handlers that plug-ins reach each other through.
#include "host_session.hpp"

#include <QtTest>

class TestWebSocket : public QObject {
    Q_OBJECT

private slots:
    void procedureHandlers();
};

void TestWebSocket::procedureHandlers() {
    support::HostSession session;
    QVERIFY(session.started());
    struct Calls {
        static void first(void* data, calldata_t* cd) {
            static_cast<Calls*>(data)->firstGot = calldata_int(cd, "x");
        }
        static void second(void* data, calldata_t*) {
            static_cast<Calls*>(data)->secondCalled = true;
        }
        long long firstGot = 0;
        bool secondCalled = false;
    } calls;

    proc_handler_t* handler = proc_handler_create();
    proc_handler_add(handler, "void twice(in int x)", Calls::first, &calls);
    // The first procedure of a name stays; a declaration that names none adds nothing.
    proc_handler_add(handler, "bool  twice (out bool y)", Calls::second, &calls);
    proc_handler_add(handler, "no_parentheses", Calls::second, &calls);
    QVERIFY(host::log().contains(
        QStringLiteral("error: Function declaration invalid: no_parentheses")));

    calldata_t cd = {};
    calldata_set_int(&cd, "x", 7);
    QVERIFY(proc_handler_call(handler, "twice", &cd));
    QCOMPARE(calls.firstGot, 7LL);
    QVERIFY(!proc_handler_call(handler, "no_parentheses", &cd));
    QVERIFY(!proc_handler_call(handler, "missing", &cd));
    QVERIFY(!calls.secondCalled);
    calldata_free(&cd);
    proc_handler_destroy(handler);
}

QTEST_MAIN(TestWebSocket)
#include "test_websocket.moc"
