#include <QtTest>

class TestBinding : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestBinding)
#include "test_binding.moc"
