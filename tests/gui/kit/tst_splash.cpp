#include "HopscopeConfig.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "UrlCatcher.h"
#include "WhenModal.h"
#include "core/base/Log.h"
#include "core/paint/Pictures.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/Splash.h"
#include "gui/kit/gStartupWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using namespace gBrindlewickGlobals;

namespace {

// The order in which the splash asks for the keys. The questions a test expects are a prefix of
// this list, so the order matters as much as the content.
const QList<Qt::KeyboardModifier> kAskingOrder
    = { Qt::ControlModifier, Qt::MetaModifier, Qt::AltModifier, Qt::ShiftModifier };

constexpr Qt::KeyboardModifiers kAllFour
    = Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;

// The pictures that have a 2x version, by name.
const QStringList kPictureNames = { "buttontick", "buttontickmask", "buttoncross",
    "buttoncrossmask", "iconsstop", "iconstopmask", "iconaccess", "iconaccessmask", "buttonhelp",
    "buttonhelpmask", "buttonstar", "buttonstarmask", "buttonicon", "buttoniconmask" };

QImage& pictureNamed(const QString& name)
{
    using Picture = QImage& (*)();
    static const QHash<QString, Picture> pictures = {
        { "buttontick", Pictures::buttontick },
        { "buttontickmask", Pictures::buttontickmask },
        { "buttoncross", Pictures::buttoncross },
        { "buttoncrossmask", Pictures::buttoncrossmask },
        { "iconsstop", Pictures::iconsstop },
        { "iconstopmask", Pictures::iconstopmask },
        { "iconaccess", Pictures::iconaccess },
        { "iconaccessmask", Pictures::iconaccessmask },
        { "buttonhelp", Pictures::buttonhelp },
        { "buttonhelpmask", Pictures::buttonhelpmask },
        { "buttonstar", Pictures::buttonstar },
        { "buttonstarmask", Pictures::buttonstarmask },
        { "buttonicon", Pictures::buttonicon },
        { "buttoniconmask", Pictures::buttoniconmask },
    };
    // The name has to be a key of the table: value() gives a null function pointer for any other
    // name, and the result is called at once.
    return pictures.value(name)();
}

// The mean difference, per channel and pixel, of two images of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q))
                + qAbs(qBlue(p) - qBlue(q));
        }
    // Three channels for each pixel: two images of one pixel that differ by 30 in red alone give
    // 30 / 3 = 10. The loops and this divisor use the first image's size, so both must have that
    // size and it must not be empty.
    return sum / (3.0 * x.width() * x.height());
}

// Where the label draws its link: the middle of the pixels in the link colour.
QPoint linkPixels(QLabel* label)
{
    const QImage shown = label->grab().toImage();
    const QColor link = label->palette().color(QPalette::Link);
    QRect found;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // A tolerance of 40 on each channel also takes in pixels that text smoothing has
            // blended a little with the background.
            if (qAbs(c.red() - link.red()) < 40 && qAbs(c.green() - link.green()) < 40
                && qAbs(c.blue() - link.blue()) < 40)
                found |= QRect(x, y, 1, 1);
        }
    // The union of the single pixels is their bounding box, so a link from x 20 to x 60 gives x
    // 40. With no pixel found the result is (-1, -1), which callers detect by a negative x.
    return found.isNull() ? QPoint(-1, -1) : found.center();
}

// The first dark pixel of the label's top line of text, which is plain.
QPoint plainTextPixel(QLabel* label)
{
    const QImage shown = label->grab().toImage();
    for (int y = 0; y < shown.height() / 3; ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(shown.pixel(x, y)) < 80)
                return { x, y };
    return { -1, -1 };
}

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // The keys the fake keyboard reports as down. A test sets this before the splash is shown.
    Qt::KeyboardModifiers held;
    QList<Qt::KeyboardModifier> asked;
    int dialogs = 0;
    QString dialogType;
    QString dialogName;
    // What the fake save dialog returns; empty counts as cancelled.
    QString chosenFile;

    // Shows the splash and closes it with a key as soon as it is up.
    void showAndCloseByKey()
    {
        QObject guard;
        whenModal<gStartupWindow>(
            &guard, [](gStartupWindow* window) { QTest::keyClick(window, Qt::Key_Space); });
        bool forced = false;
        // A showing that had to be ended by the time limit counts as a failure.
        failSafe(&guard, 8000, &forced);
        gBrandingGeneric::gSplashScreen();
        // A failed QVERIFY returns from this helper alone, so the calling test goes on to its own
        // checks.
        QVERIFY(!forced);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        held = {};
        asked.clear();
        dialogs = 0;
        dialogType.clear();
        dialogName.clear();
        chosenFile.clear();
        CloseLogFile();
        // The hook is static state of the window class and outlives a test, so the members it uses
        // are reset first and cleanup takes it out again.
        gStartupWindow::setModifierQuery([this](Qt::KeyboardModifier key) {
            asked.append(key);
            return held.testFlag(key);
        });
        gStartupWindow::setSaveDialog([this](const QString& type, const QString& name) {
            ++dialogs;
            dialogType = type;
            dialogName = name;
            return chosenFile;
        });
    }

    void cleanup()
    {
        // Empty functions take the hooks out; they capture this object and must not stay installed
        // after it.
        gStartupWindow::setModifierQuery({});
        gStartupWindow::setSaveDialog({});
        // Closed before the home goes, since the open log can be a file inside it.
        CloseLogFile();
        home.reset();
    }

    // Nothing in the callback closes the window, so gSplashScreen has to return through the
    // window's own timer.
    void closesByItselfAfterThreeSeconds()
    {
        QObject guard;
        QPointer<gStartupWindow> shown;
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
            shown = window;
            QCOMPARE(window->size(), QSize(300, 240));
            QCOMPARE(window->minimumSize(), window->maximumSize());
            QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
            QCOMPARE(window->StaticText1->text(), QStringLiteral("Hopscope"));
            QCOMPARE(window->StaticText2->text(), QStringLiteral("Version " HOPSCOPE_VERSION));
            const QString credits = window->StaticText3->text();
            QVERIFY(credits.contains(QStringLiteral("2005")));
            QVERIFY(credits.contains(QStringLiteral("MIT licence")));
            QVERIFY(!credits.contains(QStringLiteral("All rights reserved")));
            QVERIFY(credits.contains(QStringLiteral("IP Geolocation by")));
            QVERIFY(credits.contains(QStringLiteral("https://db-ip.com")));
            // The system font at size 12 is 12 pixels, here as in every window.
            QCOMPARE(QFontInfo(window->StaticText1->font()).pixelSize(), 12);
            QVERIFY(window->StaticText1->font().bold());
            const QImage icon = window->Canvas1->grab().toImage();
            QCOMPARE(icon.pixel(64, 64), Pictures::buttonicon().pixel(64, 64));
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        QElapsedTimer clock;
        clock.start();
        gBrandingGeneric::gSplashScreen();
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!forced);
        // The lower bound leaves 50 ms for a timer that fires a little early; the time limit
        // covers the other side at 8 seconds.
        QVERIFY2(elapsed >= 2950, qPrintable(QString::number(elapsed)));
        // The QPointer turns null when the window is destroyed, so closing has to delete it too,
        // not just hide it.
        QVERIFY(shown.isNull());
    }

    void closesAtOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("key") << "key";
        QTest::newRow("click") << "click";
        QTest::newRow("click on the icon") << "icon";
        QTest::newRow("click on the credits' plain text") << "text";
        QTest::newRow("close command") << "close";
    }

    void closesAtOnce()
    {
        QFETCH(QString, way);
        QObject guard;
        std::unique_ptr<QSignalSpy> ticks;
        bool stillOpenAfterShift = false;
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
            // The timer belongs to the window, so the spy is made in here. It is kept outside the
            // callback to be read after the window has closed.
            ticks = std::make_unique<QSignalSpy>(window->Timer1, &QTimer::timeout);
            if (way == QStringLiteral("key")) {
                // A modifier on its own is not the key that closes it.
                QTest::keyClick(window, Qt::Key_Shift);
                stillOpenAfterShift = window->isVisible();
                QTest::keyClick(window, Qt::Key_A);
            } else if (way == QStringLiteral("click")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(3, 3));
            } else if (way == QStringLiteral("icon")) {
                QTest::mouseClick(window->Canvas1, Qt::LeftButton, {}, QPoint(64, 64));
            } else if (way == QStringLiteral("text")) {
                const QPoint at = plainTextPixel(window->StaticText3);
                QVERIFY(at.x() >= 0);
                QTest::mouseMove(window->StaticText3, at);
                QTest::mouseClick(window->StaticText3, Qt::LeftButton, {}, at);
            } else {
                // Called directly, since the window has no frame and so no close button to press.
                QCOMPARE(window->FileClose_Action(), false);
            }
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        QElapsedTimer clock;
        clock.start();
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        if (way == QStringLiteral("key"))
            QVERIFY(stillOpenAfterShift);
        QVERIFY(ticks);
        // Waits until 3.5 seconds after the start, past the moment the timer would have fired.
        // Closed after 400 ms, it waits 3100 ms; the check above keeps the wait at about 1500 ms
        // or more.
        QTest::qWait(static_cast<int>(3500 - clock.elapsed()));
        QCOMPARE(ticks->count(), 0);
    }

    // The database's link is a control: a click on it follows the link, and the window stays
    // until a click elsewhere.
    void clickOnTheLinkFollowsIt()
    {
        // Takes the https addresses that would otherwise go to a real browser, and must exist
        // before the click.
        UrlCatcher browser(QStringLiteral("https"));
        QObject guard;
        bool openAfterLink = false;
        QPoint link;
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
            link = linkPixels(window->StaticText3);
            QVERIFY(link.x() >= 0);
            QTest::mouseMove(window->StaticText3, link);
            QTest::mouseClick(window->StaticText3, Qt::LeftButton, {}, link);
            // Gives a close that was merely queued by the click the chance to happen before the
            // visibility is read.
            QApplication::processEvents();
            openAfterLink = window->isVisible();
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(3, 3));
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        QElapsedTimer clock;
        clock.start();
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(openAfterLink);
        QCOMPARE(browser.urls, QList<QUrl> { QUrl(QStringLiteral("https://db-ip.com")) });
    }

    // The whole notice, its last credit line and the database's link included, fits the
    // label at one and at two device pixels to a point.
    void creditsFitTheirLabel_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 2") << 2.0;
    }

    void creditsFitTheirLabel()
    {
        QFETCH(qreal, ratio);
        gStartupWindow window;
        const QLabel* label = window.StaticText3;
        QCOMPARE(label->geometry(), QRect(10, 200, 280, 40));
        QImage device(label->size() * ratio, QImage::Format_ARGB32);
        device.setDevicePixelRatio(ratio);
        QTextDocument notice;
        notice.documentLayout()->setPaintDevice(&device);
        notice.setDefaultFont(label->font());
        notice.setDocumentMargin(0);
        notice.setHtml(label->text());
        notice.setTextWidth(label->contentsRect().width());
        const QSizeF needs = notice.documentLayout()->documentSize();
        QVERIFY2(needs.width() <= 280 && needs.height() <= 40,
            qPrintable(QStringLiteral("%1 x %2").arg(needs.width()).arg(needs.height())));
        QVERIFY(notice.toPlainText().contains(QStringLiteral("AS data by RouteViews")));
        QVERIFY(notice.toPlainText().contains(QStringLiteral("IP Geolocation by DB-IP")));
        bool linked = false;
        for (QTextBlock block = notice.begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                linked = linked
                    || (fragment.fragment().charFormat().anchorHref()
                            == QStringLiteral("https://db-ip.com")
                        && fragment.fragment().text() == QStringLiteral("DB-IP"));
        QVERIFY(linked);

        // The label draws the same: its own layout of the notice needs no more room.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto* drawn = label->findChild<QTextDocument*>();
        QVERIFY(drawn);
        QVERIFY2(drawn->documentLayout()->documentSize().height() <= label->contentsRect().height(),
            qPrintable(QString::number(drawn->documentLayout()->documentSize().height())));
    }

    // On a screen of two device pixels to a point the icon is the 2x picture, pixel for pixel.
    void denseScreenShowsThe2xIcon()
    {
        gStartupWindow window;
        // 256 pixels at ratio 2 cover 128 points. The canvas is rendered straight into the image,
        // so the test needs no dense screen.
        QImage drawn(256, 256, QImage::Format_ARGB32);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::white);
        window.Canvas1->render(&drawn);
        const QImage hiRes = Pictures::hiRes(u"buttonicon").convertToFormat(QImage::Format_ARGB32);
        // These are positions in device pixels, since QImage::pixel takes no notice of the ratio:
        // (128, 128) is point (64, 64) of the icon.
        for (const QPoint at : { QPoint(128, 128), QPoint(61, 97), QPoint(200, 40) })
            QCOMPARE(drawn.pixel(at), hiRes.pixel(at));
        window.close();
    }

    // Every button picture and mask has a 2x version: twice the size, ratio 2, the same
    // drawing. Asked by name or for the 1x picture, it is the same kept image.
    void hiResPictures()
    {
        for (const QString& name : kPictureNames) {
            const QImage& picture = pictureNamed(name);
            const QImage hiRes = Pictures::hiRes(name);
            QVERIFY2(!hiRes.isNull(), qPrintable(name));
            QCOMPARE(hiRes.size(), picture.size() * 2);
            QCOMPARE(hiRes.devicePixelRatio(), 2.0);
            // Scaled back to 1x, the drawing should come out nearly the same; resampling accounts
            // for small differences, hence a limit of 3 out of 255.
            const QImage reduced
                = hiRes.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const double difference = meanDifference(reduced, picture);
            QVERIFY2(
                difference < 3.0, qPrintable(QStringLiteral("%1: %2").arg(name).arg(difference)));
            // Equal cache keys mean shared pixel data, so no copy was built for the second
            // request.
            QCOMPARE(Pictures::hiResOf(picture).cacheKey(), hiRes.cacheKey());
            // A copied QImage has another address but the same cache key as its source, so the
            // lookup must not go by address.
            QCOMPARE(Pictures::hiResOf(QImage(picture)).cacheKey(), hiRes.cacheKey());
            QCOMPARE(Pictures::hiRes(name).cacheKey(), hiRes.cacheKey());
        }
        // The tick is not the cross.
        QVERIFY(
            meanDifference(Pictures::hiRes(u"buttontick"), Pictures::hiRes(u"buttoncross")) > 10.0);
        // Unknown names and foreign images give a null image, even if the foreign one has a
        // plausible size.
        QVERIFY(Pictures::hiRes(u"nothing").isNull());
        QImage other(128, 128, QImage::Format_RGB32);
        other.fill(Qt::white);
        QVERIFY(Pictures::hiResOf(other).isNull());
        QVERIFY(Pictures::hiResOf(QImage()).isNull());
    }

    void logKeys_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<int>("askedKeys");
        QTest::addColumn<bool>("dialogShown");
        // Asking stops at the first key that is not held. With Control and nothing else held,
        // Control is answered yes and Meta no, which makes two questions.
        QTest::newRow("none") << Qt::KeyboardModifiers() << 1 << false;
        QTest::newRow("Command only") << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << false;
        QTest::newRow("all but Shift")
            << (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier) << 4 << false;
        QTest::newRow("all but Command")
            << (Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier) << 1 << false;
        QTest::newRow("all four") << kAllFour << 4 << true;
    }

    void logKeys()
    {
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(int, askedKeys);
        QFETCH(bool, dialogShown);
        held = keys;
        showAndCloseByKey();
        QCOMPARE(asked, kAskingOrder.mid(0, askedKeys));
        QCOMPARE(dialogs, dialogShown ? 1 : 0);
        if (dialogShown) {
            QCOMPARE(dialogType, QStringLiteral("text/plain"));
            QCOMPARE(dialogName, QStringLiteral("Hopscope Logs"));
        }
        // Nothing was chosen, so no log either way.
        QVERIFY(!LogIsOpen());
    }

    void chosenFileGetsTheLogAfterItsText()
    {
        chosenFile = home->path() + QStringLiteral("/chosen.log");
        QVERIFY(TestFiles::writeFile(chosenFile, "what the file held\n"));
        held = kAllFour;
        showAndCloseByKey();
        QVERIFY(LogIsOpen());
        Application_Log(QStringLiteral("after the splash"));
        // The last line ends in a newline, which would add an empty entry to the list if it were
        // kept.
        const QStringList lines = readAll(chosenFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("what the file held"));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" - after the splash")), qPrintable(lines[1]));
    }

    void cancelledOrUnusableFile_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("earlierLogKept");
        // Cancelling leaves the log that was open in use; a choice that cannot be opened leaves
        // none open.
        QTest::newRow("cancelled") << true << true;
        QTest::newRow("a folder") << false << false;
    }

    void cancelledOrUnusableFile()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, earlierLogKept);
        const QString earlier = home->path() + QStringLiteral("/earlier.log");
        QVERIFY(OpenLogFile(earlier));
        chosenFile = cancelled ? QString() : home->path();
        held = kAllFour;
        showAndCloseByKey();
        QCOMPARE(dialogs, 1);
        QCOMPARE(LogIsOpen(), earlierLogKept);
        Application_Log(QStringLiteral("later"));
        // With the folder, the line must be absent from the earlier file too, so that log has
        // really been closed.
        QCOMPARE(readAll(earlier).contains(QStringLiteral(" - later")), earlierLogKept);
    }

    void realSaveDialogProposesTheName()
    {
        // Without the hook the splash opens its real dialog, which this test then operates.
        gStartupWindow::setSaveDialog({});
        held = kAllFour;
        const QString path = home->path() + QStringLiteral("/picked.log");
        QObject guard;
        QString proposed;
        QStringList filters;
        bool saving = false;
        whenModal<QFileDialog>(&guard, [&](QFileDialog* dialog) {
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            filters = dialog->mimeTypeFilters();
            // The object name belongs to Qt's own dialog. The proposed name is read before
            // selectFile puts another one into the field.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                proposed = name->text();
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, it still
            // runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
            // Queued from in here because the dialog comes first and the splash is closed by key
            // after it.
            whenModal<gStartupWindow>(
                &guard, [](gStartupWindow* window) { QTest::keyClick(window, Qt::Key_Space); });
        });
        bool forced = false;
        failSafe(&guard, 10000, &forced);
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
        QVERIFY(saving);
        QCOMPARE(proposed, QStringLiteral("Hopscope Logs"));
        QCOMPARE(filters, QStringList { QStringLiteral("text/plain") });
        Application_Log(QStringLiteral("into the picked file"));
        QVERIFY(readAll(path).contains(QStringLiteral(" - into the picked file")));
    }

    void eachShowingIsANewWindow()
    {
        QObject guard;
        QList<QPointer<gStartupWindow>> windows;
        for (int showing = 0; showing < 2; ++showing) {
            whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
                windows.append(window);
                QTest::keyClick(window, Qt::Key_Return);
            });
            bool forced = false;
            failSafe(&guard, 8000, &forced);
            gBrandingGeneric::gSplashScreen();
            QVERIFY(!forced);
        }
        QCOMPARE(windows.size(), 2);
        // Null pointers show that both windows were destroyed rather than kept for another
        // showing.
        QVERIFY(windows[0].isNull() && windows[1].isNull());
        // No key is held, so a showing asks one question and two showings ask two.
        QCOMPARE(asked.size(), 2);
    }

    void brandingPicturesAreTheSharedOnes()
    {
        using namespace gBrandingGeneric;
        const QList<std::pair<QImage*, QImage*>> pairs = {
            { &gGoButton(), &Pictures::buttontick() },
            { &gGoButtonMask(), &Pictures::buttontickmask() },
            { &gCloseButton(), &Pictures::buttoncross() },
            { &gCloseButtonMask(), &Pictures::buttoncrossmask() },
            { &gStopButton(), &Pictures::iconsstop() },
            { &gStopButtonMask(), &Pictures::iconstopmask() },
            { &gAccessButton(), &Pictures::iconaccess() },
            { &gAccessButtonMask(), &Pictures::iconaccessmask() },
        };
        for (const auto& [branding, picture] : pairs) {
            // Compares addresses, not pixels: the branding functions have to return the very
            // objects that Pictures keeps.
            QCOMPARE(branding, picture);
            QVERIFY(!branding->isNull());
        }
        QCOMPARE(&gGoButton(), &gGoButton());
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
