#include <QtTest>

class TestCollection : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestCollection)
#include "test_collection.moc"
