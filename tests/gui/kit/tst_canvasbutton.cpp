#include "gui/kit/gCanvasButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// A red picture with a mask that is black on the left third, grey 128 in the middle third
// and white on the right third.
QImage redPicture()
{
    QImage picture(48, 48, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    return picture;
}

QImage thirdsMask(int width = 48, int height = 48)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.setPixel(x, y,
                x < width / 3           ? qRgb(0, 0, 0)
                    : x < 2 * width / 3 ? qRgb(128, 128, 128)
                                        : qRgb(255, 255, 255));
    return mask;
}

} // namespace

class TestCanvasButton : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    gCanvasButton* button = nullptr;
    QLabel* tag = nullptr;
    QLabel* rolloverTitle = nullptr;
    QLabel* rolloverText = nullptr;

private slots:
    void init()
    {
        window = new QWidget;
        window->resize(200, 120);
        button = new gCanvasButton(window);
        button->setGeometry(10, 10, 48, 48);
        tag = new QLabel(QStringLiteral(" "), window);
        rolloverTitle = new QLabel(QStringLiteral("idle title"), window);
        rolloverText = new QLabel(QStringLiteral("idle text"), window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    void setupFillsCaptionAndTooltip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("with description") << "Start this procedure."
                                          << "Start this procedure.";
        QTest::newRow("without description") << ""
                                             << "Start";
    }

    void setupFillsCaptionAndTooltip()
    {
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        button->Setup(
            redPicture(), thirdsMask(), QStringLiteral("Start"), text, nullptr, nullptr, tag, true);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(tag->text(), QStringLiteral("Start"));
        QVERIFY(tag->isEnabled());
        QVERIFY(!button->disabled);
    }

    // A release counts only strictly inside the button: not on column 0 or row 0, not outside.
    void releaseInsideActs_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("acts");
        QTest::newRow("middle") << QPoint(24, 24) << QPoint(24, 24) << true;
        QTest::newRow("last column and row") << QPoint(47, 47) << QPoint(47, 47) << true;
        QTest::newRow("column 0") << QPoint(0, 24) << QPoint(0, 24) << false;
        QTest::newRow("row 0") << QPoint(24, 0) << QPoint(24, 0) << false;
        QTest::newRow("pressed inside, released outside")
            << QPoint(24, 24) << QPoint(60, 24) << false;
    }

    void releaseInsideActs()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, acts);
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), rolloverTitle,
            rolloverText, tag, true);
        QSignalSpy action(button, &gCanvasButton::Action);
        QTest::mousePress(button, Qt::LeftButton, {}, press);
        QTest::mouseRelease(button, Qt::LeftButton, {}, release);
        QCOMPARE(action.count(), acts ? 1 : 0);
    }

    void disabledButtonDoesNothing()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QStringLiteral("Go now"),
            rolloverTitle, rolloverText, tag, true);
        QSignalSpy refresh(button, &gCanvasButton::RefreshWindow);
        button->Disable(true);
        QCOMPARE(refresh.count(), 1);
        QVERIFY(!tag->isEnabled());
        QVERIFY(!button->MouseDown(24, 24));

        QSignalSpy action(button, &gCanvasButton::Action);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(24, 24));
        QCOMPARE(action.count(), 0);
        button->MouseEnter();
        QCOMPARE(rolloverTitle->text(), QStringLiteral("idle title"));
        QVERIFY(!button->inme);

        button->Disable(false);
        QVERIFY(tag->isEnabled());
        QVERIFY(button->MouseDown(24, 24));
    }

    void rolloverLabelsAndCursor()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QStringLiteral("Go now"),
            rolloverTitle, rolloverText, tag, true);
        button->MouseEnter();
        QVERIFY(button->inme);
        QCOMPARE(rolloverTitle->text(), QStringLiteral("Go"));
        QCOMPARE(rolloverText->text(), QStringLiteral("Go now"));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

        // Disabling while the pointer is over it keeps the rollover state until it leaves again.
        button->Disable(true);
        button->MouseExit();
        QCOMPARE(rolloverTitle->text(), QStringLiteral("Go"));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        button->Disable(false);
        button->MouseExit();
        QVERIFY(!button->inme);
        QCOMPARE(rolloverTitle->text(), QStringLiteral("idle title"));
        QCOMPARE(rolloverText->text(), QStringLiteral("idle text"));
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
    }

    void defaultsAreTakenOnce()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("A"), QString(), rolloverTitle,
            rolloverText, tag, true);
        rolloverTitle->setText(QStringLiteral("changed"));
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("B"), QString(), rolloverTitle,
            rolloverText, tag, true);
        QCOMPARE(button->defaulttitle, QStringLiteral("idle title"));
        QCOMPARE(tag->text(), QStringLiteral("B"));
    }

    // Black in the mask is opaque, white transparent, grey v gives (255 - v) / 255; a disabled
    // button keeps about a quarter of that. A mask of another size is scaled to line up.
    void pixelsFollowTheMask_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<int>("maskSize");
        QTest::newRow("enabled") << false << 48;
        QTest::newRow("disabled") << true << 48;
        QTest::newRow("mask of another size") << false << 96;
    }

    void pixelsFollowTheMask()
    {
        QFETCH(bool, disabled);
        QFETCH(int, maskSize);
        button->Setup(redPicture(), thirdsMask(maskSize, maskSize), QStringLiteral("Go"), QString(),
            nullptr, nullptr, nullptr, !disabled);
        const QImage drawn = button->composed();
        const double strength = disabled ? (255 - 192) / 255.0 : 1.0;
        QCOMPARE(qAlpha(drawn.pixel(5, 24)), qRound(255 * strength));
        QVERIFY(qAbs(qAlpha(drawn.pixel(24, 24)) - qRound(127 * strength)) <= 2);
        QCOMPARE(qAlpha(drawn.pixel(44, 24)), 0);
        QCOMPARE(qRed(drawn.pixel(5, 24)), 255);

        // On screen, over the window's background.
        window->setStyleSheet(QStringLiteral("background: white"));
        const QImage shown = button->grab().toImage();
        const QColor left = shown.pixelColor(5, 24);
        const QColor right = shown.pixelColor(44, 24);
        QCOMPARE(right, QColor(Qt::white));
        QCOMPARE(left.red(), 255);
        QVERIFY(qAbs(left.green() - qRound(255 * (1 - strength))) <= 2);
    }

    void noPictureDrawsNothingAndSetupWithoutAnyFails()
    {
        button->Setup(
            QImage(), QImage(), QStringLiteral("Empty"), QString(), nullptr, nullptr, tag, true);
        // The fields before the failing step are set; no mask was made.
        QCOMPARE(button->title, QStringLiteral("Empty"));
        QCOMPARE(tag->text(), QStringLiteral("Empty"));
        QVERIFY(button->mask.isNull());
        QVERIFY(button->composed().isNull());
    }

    void keysAreNotConsumed()
    {
        button->Setup(redPicture(), QImage(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        QSignalSpy action(button, &gCanvasButton::Action);
        QVERIFY(!button->KeyDown(Qt::Key_Return));
        QCOMPARE(action.count(), 0);
        // Without a mask the whole picture is opaque.
        QCOMPARE(qAlpha(button->composed().pixel(44, 24)), 255);
    }
};

QTEST_MAIN(TestCanvasButton)
#include "tst_canvasbutton.moc"
