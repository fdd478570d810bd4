#include <QtTest>

class TestData : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestData)
#include "test_data.moc"
