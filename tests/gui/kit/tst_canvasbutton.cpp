#include "core/paint/Pictures.h"
#include "gui/kit/AnchorLayout.h"
#include "gui/kit/ButtonBar.h"
#include "gui/kit/SystemFonts.h"
#include "gui/kit/gCanvasButton.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

// The 2x picture of the fixture: blue where the 1x one is red, so that a drawing tells which
// was used. Its mask is opaque on the left third, then alternates opaque and clear from one
// device pixel to the next (detail that a 1x picture cannot hold), clear on the right third.
QImage blueHiRes()
{
    QImage picture(96, 96, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    picture.setDevicePixelRatio(2);
    return picture;
}

QImage stripedHiResMask()
{
    QImage mask(96, 96, QImage::Format_Grayscale8);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            mask.setPixel(
                x, y, x < 32 || (x < 64 && x % 2 == 0) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    mask.setDevicePixelRatio(2);
    return mask;
}

// The widget drawn, over its window's background, into an image of ratio device pixels to a
// point.
QImage renderAt(QWidget* widget, qreal ratio)
{
    QImage image((QSizeF(widget->size()) * ratio).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestCanvasButton : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    gCanvasButton* button = nullptr;
    QLabel* tag = nullptr;
    QLabel* rolloverTitle = nullptr;
    QLabel* rolloverText = nullptr;
    QLineEdit* field = nullptr;

    // The button with the focus from the address field, by Tab.
    void tabToButton()
    {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
    }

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
        field = new QLineEdit(window);
        field->setGeometry(70, 10, 100, 24);
        // A focus ring that no picture here has in it.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
        window->setPalette(palette);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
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

    void withoutMaskTheWholePictureIsOpaque()
    {
        button->Setup(redPicture(), QImage(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        QCOMPARE(qAlpha(button->composed().pixel(44, 24)), 255);
    }

    // Space, Return and Enter push the focused button as a click does: Action once, the
    // captions back to their defaults. Other keys, and keys with a modifier, are the window's.
    void keysPushLikeAClick_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("pushes");
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                               << true;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
        QTest::newRow("Control-Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    void keysPushLikeAClick()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, pushes);
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QStringLiteral("Go now"),
            rolloverTitle, rolloverText, tag, true);
        tabToButton();
        rolloverTitle->setText(QStringLiteral("Go"));
        QSignalSpy action(button, &gCanvasButton::Action);
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(button, &press);
        QCOMPARE(action.count(), pushes ? 1 : 0);
        QCOMPARE(press.isAccepted(), pushes);
        QCOMPARE(
            rolloverTitle->text(), pushes ? QStringLiteral("idle title") : QStringLiteral("Go"));

        // Held down, the key repeats without pushing again.
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(button, &repeat);
        QCOMPARE(action.count(), pushes ? 1 : 0);
    }

    // The button takes the focus by Tab only: a click leaves it in the address field. The
    // ring shows only while it has the focus; without it the button is drawn as it always was.
    void focusByTabWithARing()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        const QImage unfocused = button->grab().toImage();
        field->setFocus();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(24, 24));
        QVERIFY(field->hasFocus());
        QCOMPARE(button->grab().toImage(), unfocused);

        tabToButton();
        const QImage focused = button->grab().toImage();
        const QColor ring(0, 200, 0);
        for (const QPoint at : { QPoint(1, 24), QPoint(24, 1), QPoint(46, 24), QPoint(24, 46) })
            QVERIFY2(near(focused.pixelColor(at), ring),
                qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        // Inside the ring the picture is untouched.
        QCOMPARE(focused.pixelColor(6, 24), unfocused.pixelColor(6, 24));
        QCOMPARE(focused.copy(4, 4, 40, 40), unfocused.copy(4, 4, 40, 40));

        QTest::keyClick(button, Qt::Key_Backtab);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(button->grab().toImage(), unfocused);
    }

    // A window that opens with nothing focused hands the focus to its first control; a picture
    // button passes it on to the next control that is not one, and with none keeps no focus,
    // so that no key pushes a button nobody chose.
    void openingWindowDoesNotFocusAButton_data()
    {
        QTest::addColumn<bool>("withField");
        QTest::newRow("buttons, then a field") << true;
        QTest::newRow("buttons only") << false;
    }

    void openingWindowDoesNotFocusAButton()
    {
        QFETCH(bool, withField);
        QWidget other;
        other.resize(200, 100);
        auto* first = new gCanvasButton(&other);
        first->setGeometry(0, 0, 48, 48);
        first->Setup(redPicture(), thirdsMask(), QStringLiteral("A"), QString(), nullptr, nullptr,
            nullptr, true);
        auto* second = new gCanvasButton(&other);
        second->setGeometry(50, 0, 48, 48);
        second->Setup(redPicture(), thirdsMask(), QStringLiteral("B"), QString(), nullptr, nullptr,
            nullptr, true);
        QLineEdit* edit = withField ? new QLineEdit(&other) : nullptr;
        if (edit)
            edit->setGeometry(0, 60, 100, 24);
        const QImage unfocused = first->grab().toImage();
        QSignalSpy firstAction(first, &gCanvasButton::Action);
        QSignalSpy secondAction(second, &gCanvasButton::Action);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        QVERIFY(!first->hasFocus() && !second->hasFocus());
        QTest::keyClick(&other, Qt::Key_Return);
        QTest::keyClick(&other, Qt::Key_Space);
        QCOMPARE(firstAction.count() + secondAction.count(), 0);
        QCOMPARE(first->grab().toImage(), unfocused);

        // Tab still reaches the buttons, and a window that comes back gives the focus back.
        QTest::keyClick(&other, Qt::Key_Tab);
        QTRY_VERIFY(first->hasFocus() || second->hasFocus());
        gCanvasButton* focused = first->hasFocus() ? first : second;
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(focused->hasFocus());
        QTest::keyClick(focused, Qt::Key_Space);
        QCOMPARE(firstAction.count() + secondAction.count(), 1);
    }

    // A disabled button ignores the keys and leaves the Tab chain; one disabled while it has
    // the focus passes the focus on.
    void disabledButtonIgnoresKeys()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        QSignalSpy action(button, &gCanvasButton::Action);
        tabToButton();
        button->Disable(true);
        QVERIFY(!button->hasFocus());
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!button->KeyDown(Qt::Key_Space));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QVERIFY(!press.isAccepted());
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!button->hasFocus());
        QCOMPARE(action.count(), 0);

        button->Disable(false);
        tabToButton();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(action.count(), 1);

        // Set up disabled, the same.
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, false);
        QVERIFY(!button->hasFocus());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }

    // Screen readers see a button named by the title, described by the text (the title when
    // there is none), that they can press while it is enabled.
    void accessibleButton()
    {
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QStringLiteral("Go now"),
            rolloverTitle, rolloverText, tag, true);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Go"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Go now"));
        QVERIFY(accessible->state().focusable);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

        QSignalSpy action(button, &gCanvasButton::Action);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(action.count(), 1);

        button->Disable(true);
        QVERIFY(accessible->state().disabled);
        QVERIFY(!accessible->state().focusable);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(action.count(), 1);

        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Stop"), QString(), rolloverTitle,
            rolloverText, tag, true);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Stop"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Stop"));
        QVERIFY(!accessible->state().disabled);
    }

    // At 1.5 device pixels to a point and more the 2x picture is drawn at the device's own
    // resolution; below that the 1x picture, at 1 exactly as before.
    void denseScreensGetThe2xPicture_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("hiRes");
        QTest::newRow("1") << 1.0 << false;
        QTest::newRow("1.25") << 1.25 << false;
        QTest::newRow("1.5") << 1.5 << true;
        QTest::newRow("2") << 2.0 << true;
    }

    void denseScreensGetThe2xPicture()
    {
        QFETCH(qreal, ratio);
        QFETCH(bool, hiRes);
        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        button->SetHiRes(blueHiRes(), stripedHiResMask());
        const QImage drawn = renderAt(button, ratio);
        const int middle = drawn.height() / 2;
        const QColor expected = hiRes ? QColor(0, 0, 255) : QColor(255, 0, 0);
        QVERIFY(near(drawn.pixelColor(qRound(8 * ratio), middle), expected));
        if (ratio == 1.0)
            QCOMPARE(drawn, button->grab().toImage().convertToFormat(QImage::Format_ARGB32));
        if (ratio == 2.0) {
            // Every device pixel its own: blue, background, blue, background.
            const QColor background = drawn.pixelColor(drawn.width() - 2, middle);
            QVERIFY(background != QColor(0, 0, 255));
            for (int x = 40; x < 44; ++x)
                QCOMPARE(drawn.pixelColor(x, middle), x % 2 == 0 ? QColor(0, 0, 255) : background);
        }

        // Without 2x pictures the 1x one is drawn, still at the device's resolution.
        button->SetHiRes(QImage(), QImage());
        const QImage plain = renderAt(button, ratio);
        QVERIFY(near(plain.pixelColor(qRound(8 * ratio), middle), QColor(255, 0, 0)));
        QCOMPARE(button->composed(ratio).size(), drawn.size());
    }

    // The application's own pictures bring their 2x versions along; others have none.
    void setupFindsThe2xPictures()
    {
        button->Setup(Pictures::buttontick(), Pictures::buttontickmask(), QStringLiteral("Go"),
            QString(), nullptr, nullptr, nullptr, true);
        QVERIFY(!button->image2x.isNull());
        QCOMPARE(button->image2x.cacheKey(), Pictures::hiRes(u"buttontick").cacheKey());
        QCOMPARE(button->mask2x.cacheKey(), Pictures::hiRes(u"buttontickmask").cacheKey());
        QCOMPARE(button->image2x.size(), Pictures::buttontick().size() * 2);

        button->Setup(redPicture(), thirdsMask(), QStringLiteral("Go"), QString(), nullptr, nullptr,
            nullptr, true);
        QVERIFY(button->image2x.isNull());
        QVERIFY(button->mask2x.isNull());
    }

    // "Size 12" is 12 pixels for every control that asks for it: the button bar's frame and
    // the main window's map pop-up (points), as for the fixed-height buttons (pixels).
    void sizeTwelveIsTwelvePixels()
    {
        auto* layout = new AnchorLayout(window);
        const ButtonBar::Slot place { QRect(0, 0, 48, 48), QRect(0, 50, 48, 16),
            Anchors::LeftBottom, QString() };
        auto* bar = new ButtonBar(
            window, layout, QRect(0, 0, 200, 100), Anchors::LeftBottom, { place, place, place });
        auto* popup = new QComboBox(window);
        popup->setFont(SystemFonts::points(popup->font(), 12));
        QCOMPARE(QFontInfo(bar->groupBox->font()).pixelSize(), 12);
        QCOMPARE(QFontInfo(popup->font()).pixelSize(), 12);
        QCOMPARE(SystemFonts::regular(popup->font()), SystemFonts::pixels(popup->font(), 12));
        QCOMPARE(SystemFonts::points(popup->font(), 12), SystemFonts::pixels(popup->font(), 12));
        // The small font is made from the control's own, however that was sized.
        QVERIFY(SystemFonts::small(SystemFonts::regular(popup->font())).pixelSize() > 0);
        QVERIFY(
            QFontInfo(SystemFonts::small(SystemFonts::regular(popup->font()))).pixelSize() < 12);
    }
};

QTEST_MAIN(TestCanvasButton)
#include "tst_canvasbutton.moc"
