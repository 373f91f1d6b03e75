#include "StandInXdgOpen.h"
#include "TempHome.h"
#include "WhenModal.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/kit/gDialogWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;

namespace {

QImage redIcon(int size = 32)
{
    QImage icon(size, size, QImage::Format_RGB32);
    icon.fill(QColor(255, 0, 0));
    return icon;
}

// Black (opaque) on the left half, white (transparent) on the right half.
QImage halfMask(int size = 32)
{
    // A new QImage has undefined contents, so the loops must write every pixel. At size 32,
    // columns 0 to 15 become black and 16 to 31 white.
    QImage mask(size, size, QImage::Format_Grayscale8);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            mask.setPixel(x, y, x < size / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return mask;
}

// (24, 24) is the middle of a 48 by 48 button, well away from row 0 and column 0, where a release
// does not count.
void click(gCanvasButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(24, 24));
}

// Gives 0 for a null picture, as neither loop runs. Taking the maximum avoids having to know where
// a button's picture is opaque.
int highestAlpha(const QImage& picture)
{
    int highest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            highest = qMax(highest, qAlpha(picture.pixel(x, y)));
    return highest;
}

} // namespace

class TestDialogWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<StandInXdgOpen> xdgOpen;
    // Written through the pointer handed to failSafe and cleared at the start of each runDialog,
    // so it describes the latest run only.
    bool forced = false;

    // Runs Global_Dialog and acts on the dialog once it is up; forced tells that the test
    // had to close it.
    bool runDialog(bool cancancel, const QString& url, std::function<void(gDialogWindow*)> act,
        QWidget* parent = nullptr)
    {
        // Both helpers must be armed before Global_Dialog, which does not return while the dialog
        // is up. They are tied to this local object, whose life ends with the call.
        QObject guard;
        whenModal<gDialogWindow>(&guard, std::move(act));
        forced = false;
        failSafe(&guard, 8000, &forced);
        return Global_Dialog(redIcon(), halfMask(), QStringLiteral("Shall the tools be installed?"),
            cancancel, url, parent);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        xdgOpen = std::make_unique<StandInXdgOpen>("exit 0");
    }

    void cleanup()
    {
        xdgOpen.reset();
        home.reset();
    }

    void answers_data()
    {
        QTest::addColumn<bool>("cancancel");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("expected");
        // The way column picks the branch in answers(); text that matches none of the four named
        // ways falls through to the last one, Cancel and then OK.
        QTest::newRow("OK") << true << "ok" << true;
        QTest::newRow("Cancel") << true << "cancel" << false;
        QTest::newRow("close command") << true << "close" << false;
        QTest::newRow("Escape") << true << "escape" << false;
        QTest::newRow("Cancel disabled, then OK") << false << "cancel then ok" << true;
    }

    void answers()
    {
        QFETCH(bool, cancancel);
        QFETCH(QString, way);
        QFETCH(bool, expected);
        bool openAfterCancel = false;
        // A failed QCOMPARE in here leaves only the lambda, before anything is clicked, so the
        // dialog then stays up until the fail-safe steps in.
        const bool answer = runDialog(cancancel, QString(), [&](gDialogWindow* dialog) {
            QCOMPARE(dialog->StaticText1->text(), QStringLiteral("Shall the tools be installed?"));
            if (way == QStringLiteral("ok")) {
                click(dialog->buttons[0]);
            } else if (way == QStringLiteral("cancel")) {
                click(dialog->buttons[1]);
            } else if (way == QStringLiteral("close")) {
                QCOMPARE(dialog->FileClose_Action(), false);
            } else if (way == QStringLiteral("escape")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                click(dialog->buttons[1]);
                // Runs the event loop for a moment, so that a close set off by the disabled button
                // would show before visibility is read.
                QTest::qWait(50);
                openAfterCancel = dialog->isVisible();
                click(dialog->buttons[0]);
            }
        });
        // Checked before the answer, because a run ended by the fail-safe could otherwise pass for
        // a cancelled one.
        QVERIFY(!forced);
        QCOMPARE(answer, expected);
        if (!cancancel)
            QVERIFY(openAfterCancel);
    }

    void cancelDisabledLooksFaded()
    {
        runDialog(false, QString(), [](gDialogWindow* dialog) {
            const QStringList titles = { QStringLiteral("OK"), QStringLiteral("Cancel"),
                QStringLiteral("Show Help...") };
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(dialog->caption[i]->text(), titles[i]);
                QCOMPARE(dialog->buttons[i]->toolTip(), titles[i]);
            }
            QVERIFY(dialog->buttons[1]->disabled);
            QVERIFY(!dialog->caption[1]->isEnabled());
            QVERIFY(dialog->caption[0]->isEnabled());
            // A disabled button keeps 63/255 of its opacity, so an opaque pixel comes to 63; the
            // limit of 64 leaves one step for rounding.
            QVERIFY(highestAlpha(dialog->buttons[1]->composed()) <= 64);
            QCOMPARE(highestAlpha(dialog->buttons[0]->composed()), 255);
            click(dialog->buttons[0]);
        });
        QVERIFY(!forced);
    }

    void helpKeepsTheDialogOpen()
    {
        bool stillOpen = false;
        bool resultUnchanged = false;
        const bool answer
            = runDialog(true, QStringLiteral("maps.html"), [&](gDialogWindow* dialog) {
                  click(dialog->buttons[2]);
                  click(dialog->buttons[2]);
                  QTest::qWait(50);
                  stillOpen = dialog->isVisible();
                  resultUnchanged = !dialog->result;
                  click(dialog->buttons[1]);
              });
        QVERIFY(!forced);
        QVERIFY(!answer);
        QVERIFY(stillOpen);
        QVERIFY(resultUnchanged);
        QTRY_COMPARE(xdgOpen->opened().size(), 2);
        for (const QString& path : xdgOpen->opened())
            QVERIFY2(path.endsWith(QStringLiteral("/HelpFiles/maps.html")), qPrintable(path));
    }

    void blocksWithinItsParent()
    {
        QWidget parent;
        parent.resize(500, 400);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Starts at a value the test does not expect, so the comparison fails if the callback
        // never ran.
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* dialogParent = nullptr;
        const bool answer = runDialog(
            true, QString(),
            [&](gDialogWindow* dialog) {
                modality = dialog->windowModality();
                dialogParent = dialog->parentWidget();
                click(dialog->buttons[0]);
            },
            &parent);
        QVERIFY(!forced);
        QVERIFY(answer);
        QCOMPARE(modality, Qt::WindowModal);
        QCOMPARE(dialogParent, &parent);
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("canvasLeft");
        // canvasLeft is (width - 128) / 2 rounded down: 450 gives 161, and 451 gives 161.5, hence
        // 161 again.
        QTest::newRow("450") << 450 << 161;
        QTest::newRow("600") << 600 << 236;
        QTest::newRow("odd 451") << 451 << 161;
        QTest::newRow("smallest 350") << 350 << 111;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, canvasLeft);
        gDialogWindow dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(width, 340);
        QTRY_COMPARE(dialog.width(), width);
        QCOMPARE(dialog.Canvas1->geometry(), QRect(canvasLeft, 9, 128, 128));
        // Offsets are relative to a width of 450 and may be negative: at 350 grown is -100, so OK
        // moves to x 266 and the text narrows to 330, while Help stays at 36.
        const int grown = width - 450;
        QCOMPARE(dialog.buttons[0]->geometry(), QRect(366 + grown, 250, 48, 48));
        QCOMPARE(dialog.caption[0]->geometry(), QRect(330 + grown, 305, 120, 20));
        QCOMPARE(dialog.buttons[2]->geometry(), QRect(36, 250, 48, 48));
        QCOMPARE(dialog.GroupBox2->geometry(), QRect(0, 240, width, 100));
        QCOMPARE(dialog.StaticText1->geometry(), QRect(10, 149, 430 + grown, 79));
    }

    void neverSmallerThanItsMinimum()
    {
        gDialogWindow dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(100, 100);
        // Each dimension is raised to its own minimum, so 100 by 100 becomes 350 by 300.
        QCOMPARE(dialog.size(), QSize(350, 300));
        QCOMPARE(dialog.maximumSize(), QSize(32000, 32000));
    }

    void iconIsDrawnScaledThroughItsMask_data()
    {
        QTest::addColumn<QImage>("icon");
        QTest::addColumn<QImage>("mask");
        QTest::addColumn<QRgb>("left");
        QTest::addColumn<QRgb>("right");
        QTest::newRow("with mask")
            << redIcon() << halfMask() << qRgba(255, 0, 0, 255) << qRgba(0, 0, 0, 0);
        // Icon and mask are each stretched to the 128 pixel canvas: the mask's edge at 32 of 64
        // lands on 64, although the icon is only 16 wide.
        QTest::newRow("mask of another size")
            << redIcon(16) << halfMask(64) << qRgba(255, 0, 0, 255) << qRgba(0, 0, 0, 0);
        QTest::newRow("without mask")
            << redIcon() << QImage() << qRgba(255, 0, 0, 255) << qRgba(255, 0, 0, 255);
        // Without an icon the mask has no effect, and both halves are expected to be opaque white.
        QTest::newRow("no icon") << QImage() << halfMask() << qRgba(255, 255, 255, 255)
                                 << qRgba(255, 255, 255, 255);
    }

    void iconIsDrawnScaledThroughItsMask()
    {
        QFETCH(QImage, icon);
        QFETCH(QImage, mask);
        QFETCH(QRgb, left);
        QFETCH(QRgb, right);
        gDialogWindow dialog;
        // The fields are set before the grab, which paints the canvas even though the dialog is
        // never shown.
        dialog.theicon = icon;
        dialog.theiconmask = mask;
        const QImage drawn
            = dialog.Canvas1->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The sample points below are canvas pixels, so they hold only if the grab is exactly 128
        // by 128. They keep at least 4 pixels from the middle, where scaling could blend the two
        // halves.
        QCOMPARE(drawn.size(), QSize(128, 128));
        for (const QPoint at : { QPoint(2, 2), QPoint(40, 64), QPoint(60, 125) })
            QCOMPARE(drawn.pixel(at), left);
        // Where the mask is white, the window's background shows through.
        const QRgb background = dialog.Canvas1->palette().color(QPalette::Window).rgba();
        // With a white window background, a see-through right half could not be told from the
        // white canvas of the row without an icon.
        QVERIFY(background != qRgba(255, 255, 255, 255));
        for (const QPoint at : { QPoint(70, 2), QPoint(100, 64), QPoint(125, 125) })
            QCOMPARE(drawn.pixel(at), qAlpha(right) == 0 ? background : right);
    }
};

QTEST_MAIN(TestDialogWindow)
#include "tst_dialogwindow.moc"
