#include <QtTest>

class TestQueue : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestQueue)
#include "test_queue.moc"
