#include <QtTest>

class TestSources : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestSources)
#include "test_sources.moc"
