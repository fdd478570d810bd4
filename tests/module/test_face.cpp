#include <QtTest>

class TestFace : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestFace)
#include "test_face.moc"
