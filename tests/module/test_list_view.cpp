#include <QtTest>

class TestListView : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestListView)
#include "test_list_view.moc"
