#include <QtTest>

class TestFrontend : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestFrontend)
#include "test_frontend.moc"
